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
    // The path and the mode are known before the first step that can fail, so that a failure
    // names the library and the window shows the mode's panels.
    m_databaseName = libraryPath();
    MultiUserMode();
    offerToCreate(m_databaseName);
    if (!mayOnlyRead(m_databaseName)) // one this user may only read is shown as it is
        UpgradeDatabase(m_databaseName);
    ResetLocksIfAlone();
    openData(true);
}

void LibrarySession::offerToCreate(const QString& path)
{
    // Only the default library in the application folder is made without asking (a first
    // start). Anywhere else a missing library is more likely a share that is not mounted, a
    // moved file or a typing mistake than a wish for a new, empty one that nobody else sees.
    if (!libraryMissing(path) || isDefaultLibrary(path))
        return;
    const int answer = m_user.MsgBox(QStringLiteral("There is no library at ") + path +
                                         QStringLiteral(". Create a new, empty library there?"),
                                     mb::YesNo | mb::Question);
    if (answer != mb::Yes)
        throw VbError(err::LibraryNotFound,
                      QStringLiteral("There is no library at ") + path +
                          QStringLiteral(". Correct the library's path under Tools > Options, "
                                         "or make sure the drive or share that holds it is "
                                         "there."));
    CreateNewLibrary(path);
}

void LibrarySession::close()
{
    // Pending edits reach their row before the library is let go.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    if (!m_readOnly) // a library this user may only read is left as it was found
        ResetLocksIfAlone();
}

void LibrarySession::offerLostEdits()
{
    const QVariantMap lost = m_data1.takeLostEdits();
    const QString code = lost.value(QStringLiteral("Code")).toString();
    QString prompt = QStringLiteral("The entry you were editing has been renamed or deleted by "
                                    "another user, so your changes could not be saved in it.");
    if (!code.isEmpty()) {
        m_user.keepText(code);
        prompt += QStringLiteral("\r\n\r\nYour text has been put on the clipboard: paste it "
                                 "into an entry to keep it.");
    }
    m_user.MsgBox(prompt, mb::OKOnly | mb::Exclamation);
}

void LibrarySession::refreshData()
{
    try {
        m_data1.Refresh();
    } catch (const VbError& e) {
        if (!DataControl::isLostRow(e))
            throw;
        offerLostEdits(); // the control has moved on
    }
}

void LibrarySession::savePendingEdits()
{
    for (;;) {
        try {
            m_data1.UpdateRecord();
            return;
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (DataControl::isLostRow(e)) {
                // No retry can write to a row that is gone.
                m_data1.loseEdits();
                offerLostEdits();
                return;
            }
            // The library is about to be let go: the user decides, and what was typed is never
            // dropped without a word.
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
    openData(false);
}

void LibrarySession::openData(bool modeChosen)
{
    // A reopening first saves pending edits into the library they belong to, and takes back
    // the row this session added.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    m_data1.RecordSource = dao::Sql();
    m_data1.DatabaseName.clear();

    m_readOnly = false;
    m_databaseName = libraryPath();
    if (!modeChosen)
        MultiUserMode();
    offerToCreate(m_databaseName);
    // A library this user may only read is shown as it is: not upgraded, not held to this copy,
    // no user row, no locks.
    const bool readOnly = mayOnlyRead(m_databaseName);
    if (!readOnly)
        UpgradeDatabase(m_databaseName);
    // Single-user mode keeps the library to this copy from the open on, not only once an entry
    // is shown: no other copy or command changes it under a window that counts on being alone.
    m_db = dao::DBEngine::OpenDatabase(m_databaseName, !m_multiUser && !readOnly, readOnly);
    m_readOnly = readOnly;
    m_catalogue = std::make_unique<Catalogue>(*m_db);
    // Renames made by this copy do not make the entry shown look like another entry.
    m_catalogue->onRenamed([this](std::optional<qint64> row, const QVariantMap& where,
                                  const QString& field, const QString& value) {
        m_data1.identityChanged(row, where, field, value);
    });
    m_data1.IdentityFields = {QStringLiteral("Group"), QStringLiteral("Description")};
    m_data1.DatabaseName = m_databaseName;
    m_data1.Exclusive = !m_multiUser && !m_readOnly;
    m_data1.ReadOnly = m_readOnly;
    if (MultiUser()) {
        GetNetworkUserName();
        AddUserToList();
    }
    m_user.libraryOpened();
}

bool LibrarySession::mayOnlyRead(const QString& path)
{
    // Asked of the library opened for reading: whatever stops that open is told by the open
    // that follows.
    try {
        auto db = dao::DBEngine::OpenDatabase(path, false, true);
        const bool mayWrite = db->Updatable();
        db->Close();
        return !mayWrite;
    } catch (const std::exception&) {
        return false;
    }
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
    refreshData();
}

void LibrarySession::showNothing()
{
    m_data1.RecordSource = dao::Sql();
    refreshData();
}

void LibrarySession::SaveCurrentRecord()
{
    if (m_data1.RecordSource.isEmpty())
        return;
    try {
        m_data1.UpdateRecord();
    } catch (const VbError& e) {
        if (!DataControl::isLostRow(e))
            throw;
        m_data1.loseEdits();
        offerLostEdits();
        return;
    }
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
        // The exclusive open succeeds only while no other copy is present on the library, so
        // every row of the user list belongs to a copy that is gone (one that was killed or
        // lost its machine): they are taken out first, or the locks would never be cleared
        // again.
        auto db = dao::DBEngine::OpenDatabase(path, true);
        Catalogue catalogue(*db);
        if (catalogue.countUsers() > 0)
            catalogue.removeAllUsers();
        ResetAllLocks(catalogue);
        db->Close();
    });
}

} // namespace tw
