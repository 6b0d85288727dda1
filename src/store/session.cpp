#include "session.h"

#include "errortrapping.h"
#include "msgbox.h"
#include "schema.h"
#include "settings.h"
#include "username.h"

namespace tw {

LibrarySession::LibrarySession(SessionUser& user) : m_user(user) {}

LibrarySession::~LibrarySession()
{
    // The window closes the session before it goes; this only lets go of what is left.
    IgnoreErrors("LibrarySession: closing at the end", [this] { CloseTheData(); });
}

Catalogue& LibrarySession::catalogue()
{
    if (!m_catalogue)
        throw VbError(err::ObjectNotSet, QStringLiteral("No library is open."));
    return *m_catalogue;
}

dao::Database& LibrarySession::dbCode()
{
    return catalogue().database();
}

void LibrarySession::open()
{
    UpgradeDatabase(libraryPath());
    ResetLocksIfAlone();
    OpenTheData();
}

void LibrarySession::close()
{
    // Pending edits reach their row before the library is let go.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    ResetLocksIfAlone();
}

void LibrarySession::savePendingEdits()
{
    for (;;) {
        try {
            m_data1.UpdateRecord();
            return;
        } catch (const std::exception& ex) {
            // The library is about to be let go: the user decides, and what was typed is never
            // dropped without a word.
            const VbError e = toVbError(ex);
            const int answer = m_user.MsgBox(
                QStringLiteral("Your changes to the entry shown could not be saved in the "
                               "library:\r\n") +
                    e.description() +
                    QStringLiteral("\r\n\r\nPress Retry to try again, or Cancel to go on "
                                   "without them: the entry's code is then put on the "
                                   "clipboard."),
                mb::RetryCancel | mb::Exclamation);
            if (answer == mb::Retry)
                continue;
            if (const auto code = m_data1.pendingValue(QStringLiteral("Code")))
                m_user.keepText(code->toString());
            m_data1.Discard();
            return;
        }
    }
}

void LibrarySession::CloseTheData()
{
    // Data1 is detached as well, so that the closing lock reset sees no connection of ours.
    IgnoreErrors("LibrarySession: closing the data control", [this] { m_data1.Close(); });
    m_catalogue.reset();
    if (m_db)
        IgnoreErrors("LibrarySession: closing the library", [this] { m_db->Close(); });
    m_db.reset();
}

void LibrarySession::OpenTheData()
{
    // A reopening first saves pending edits into the library they belong to, and takes back
    // the row this session added.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    m_data1.RecordSource = dao::Sql();
    m_data1.DatabaseName.clear();

    m_databaseName = libraryPath();
    MultiUserMode();
    UpgradeDatabase(m_databaseName);
    // Single-user mode keeps the library to this copy from the open on, not only once an entry
    // is shown: no other copy or command changes it under a window that counts on being alone.
    m_db = dao::DBEngine::OpenDatabase(m_databaseName, !m_multiUser);
    m_catalogue = std::make_unique<Catalogue>(*m_db);
    m_data1.DatabaseName = m_databaseName;
    m_data1.Exclusive = !m_multiUser;
    if (m_multiUser) {
        GetNetworkUserName();
        AddUserToList();
    }
    m_user.libraryOpened();
}

void LibrarySession::MultiUserMode()
{
    m_multiUser = settings::MultiUser.read();
    m_user.modeChosen(m_multiUser);
}

void LibrarySession::GetNetworkUserName()
{
    m_currentUserName = tw::GetNetworkUserName();
}

void LibrarySession::AddUserToList()
{
    catalogue().addUser(m_currentUserName);
    m_userRowAdded = true;
}

void LibrarySession::RemoveUserFromList()
{
    // Only the row this session added is taken back: in single-user mode there is none.
    if (!m_userRowAdded || !m_catalogue)
        return;
    // Leaving is never stopped by the user list.
    IgnoreErrors("LibrarySession:RemoveUserFromList",
                 [this] { m_catalogue->removeUser(m_currentUserName); });
    m_userRowAdded = false;
}

void LibrarySession::ResetLocksIfAlone()
{
    m_databaseName = libraryPath();
    ResetLocksIfAlone(m_databaseName);
}

int LibrarySession::CountUsers()
{
    return m_catalogue ? m_catalogue->countUsers() : 0;
}

void LibrarySession::showEntry(const QString& group, const QString& description)
{
    m_data1.RecordSource = Catalogue::entryQuery(group, description);
    m_data1.Refresh();
}

void LibrarySession::showNothing()
{
    m_data1.RecordSource = dao::Sql();
    m_data1.Refresh();
}

void LibrarySession::SaveCurrentRecord()
{
    if (m_data1.RecordSource.isEmpty())
        return;
    m_data1.UpdateRecord();
    if (dao::Recordset* rs = m_data1.Recordset())
        IgnoreErrors("LibrarySession:SaveCurrentRecord: nothing was modified",
                     [rs] { rs->SetBookmark(rs->LastModified()); });
}

void LibrarySession::ResetAllLocks(Catalogue& catalogue)
{
    if (catalogue.countUsers() == 0)
        catalogue.clearAllLocks();
    catalogue.database().RefreshTableDefs();
}

bool LibrarySession::ResetLocksIfAlone(const QString& path)
{
    return IgnoreErrors("LibrarySession:ResetLocksIfAlone", [&] {
        auto db = dao::DBEngine::OpenDatabase(path, true);
        Catalogue catalogue(*db);
        ResetAllLocks(catalogue);
        db->Close();
    });
}

} // namespace tw
