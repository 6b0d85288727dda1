#include "session.h"

#include "errortrapping.h"
#include "holdername.h"
#include "jetsignature.h"
#include "msgbox.h"
#include "schema.h"
#include "settings.h"
#include "username.h"

#include <QFileInfo>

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
    offerToImport(m_databaseName);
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

QString LibrarySession::importTargetFor(const QString& oldPath)
{
    const QFileInfo old(oldPath);
    const QString stem = old.absolutePath() + QLatin1Char('/') + old.completeBaseName();
    QString target = stem + QStringLiteral(" (imported).mdb");
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + QStringLiteral(" (imported %1).mdb").arg(n);
    return target;
}

void LibrarySession::offerToImport(const QString& path)
{
    if (dao::DBEngine::IsServerName(path))
        return;
    const QString format = jetFormatOf(path);
    if (format.isEmpty())
        return;
    const QString target = importTargetFor(path);
    const QString crlf = QStringLiteral("\r\n");
    const int answer = m_user.MsgBox(
        QStringLiteral("The file %1 is a library in the old format (%2), which this program "
                       "does not open as it is.")
                .arg(path, format) +
            crlf + crlf + QStringLiteral("Import its entries into a new library beside it?") +
            crlf + crlf + target + crlf + crlf +
            QStringLiteral("The old file is only read: it stays as it is. The new library is "
                           "then used in its place."),
        mb::YesNo | mb::Question);
    const QString notImported =
        QStringLiteral("The file %1 is a library in the old format (%2) and was not imported. "
                       "Choose another library under Tools > Options, or import this one with "
                       "\"tarnwick import-jet\".")
            .arg(path, format);
    if (answer != mb::Yes || !m_user.importOldLibrary(path, target))
        throw VbError(err::NotALibrary, notImported);
    // The new library takes the old one's place where it was named: for this run, or in the
    // setting.
    if (!libraryForThisRun().isEmpty())
        libraryForThisRun() = target;
    else
        settings::Database.write(target);
    m_databaseName = target;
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

void LibrarySession::offerLostEdits(const VbError& why)
{
    const QVariantMap lost = m_data1.takeLostEdits();
    const QString code = lost.value(QStringLiteral("Code")).toString();
    // A lock taken away names who has the entry now (the check that refused the write says
    // it); a row gone or renamed is told as such.
    QString prompt = why.number() == err::LockTakenOver
                         ? why.description()
                         : QStringLiteral("The entry you were editing has been renamed or deleted "
                                          "by another user, so your changes could not be saved "
                                          "in it.");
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
        offerLostEdits(e); // the control has moved on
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
                // No retry can write to a row that is gone (or is another user's now).
                m_data1.loseEdits();
                offerLostEdits(e);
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
    offerToImport(m_databaseName);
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

const QString& LibrarySession::holderName()
{
    if (m_holderName.isEmpty() || m_holderFor != m_currentUserName) {
        m_holderFor = m_currentUserName;
        m_holderName = newHolderName(m_holderFor);
    }
    return m_holderName;
}

void LibrarySession::AddUserToList()
{
    // The row is this window's: under the name its locks are held under, with its presence
    // key held while the window has the library open, so that other copies can tell a row of
    // a window that is gone.
    m_userRowName = holderName();
    catalogue().addUser(m_userRowName);
    m_userRowAdded = true;
    m_presenceFailed.invalidate();
    if (const auto key = presenceKeyOf(m_userRowName))
        dbCode().HoldPresenceKey(*key);
}

void LibrarySession::RemoveUserFromList()
{
    // Only the row this session added is taken back: in single-user mode there is none.
    if (!m_userRowAdded || !m_catalogue)
        return;
    // Leaving is never stopped by the user list. A connection lost to a server's restart is
    // made again by the second try.
    for (int tries = 0; tries < 2; ++tries)
        if (IgnoreErrors("LibrarySession:RemoveUserFromList",
                         [this] { m_catalogue->removeUser(m_userRowName); }))
            break;
    if (const auto key = presenceKeyOf(m_userRowName))
        IgnoreErrors("LibrarySession:RemoveUserFromList: the presence key",
                     [&] { dbCode().ReleasePresenceKey(*key); });
    m_userRowAdded = false;
}

void LibrarySession::sweepGoneUsers()
{
    if (m_multiUser && m_catalogue)
        removeGoneUsers(*m_catalogue, false);
}

void LibrarySession::keepPresence()
{
    if (!m_multiUser || !m_catalogue || !m_userRowAdded)
        return;
    if (m_presenceFailed.isValid() && m_presenceFailed.elapsed() < m_presenceWait)
        return;
    QElapsedTimer took;
    took.start();
    const bool kept = IgnoreErrors("LibrarySession:keepPresence", [this] {
        // The first statement after a lost connection connects again and takes the copy's
        // presence and keys again; a row taken out by another copy meanwhile is put back.
        if (!m_catalogue->userNames().contains(m_userRowName))
            m_catalogue->addUser(m_userRowName);
        if (const auto key = presenceKeyOf(m_userRowName))
            dbCode().HoldPresenceKey(*key);
    });
    if (kept) {
        m_presenceFailed.invalidate();
        m_presenceWait = 0;
        return;
    }
    // A refusal that came at once (a server restarting) is tried again at the next tick; one
    // that took long (a host that does not answer) keeps the window waiting: less and less
    // often then.
    m_presenceWait = took.elapsed() < 1000
                         ? 0
                         : std::min<qint64>(std::max<qint64>(m_presenceWait * 2, 10000), 300000);
    m_presenceFailed.start();
}

void LibrarySession::ResetLocksIfAlone()
{
    m_databaseName = libraryPath();
    ResetLocksIfAlone(m_databaseName);
}

int LibrarySession::CountUsers()
{
    IgnoreErrors("LibrarySession:CountUsers: users that are gone", [this] { sweepGoneUsers(); });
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
        // A row whose lock another user has now stays shown as that user stored it.
        if (e.number() == err::LockTakenOver)
            IgnoreErrors("LibrarySession:SaveCurrentRecord: showing the row as stored",
                         [this] { m_data1.loseEditsKeepRow(); });
        else
            m_data1.loseEdits();
        offerLostEdits(e);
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
        // On a server that restarted a short while ago the exclusive open proves less: the
        // copies that did nothing since have not connected again yet. Their rows stay then,
        // and so does every lock.
        auto db = dao::DBEngine::OpenDatabase(path, true);
        Catalogue catalogue(*db);
        if (removeGoneUsers(catalogue, true))
            ResetAllLocks(catalogue);
        db->Close();
    });
}

bool LibrarySession::removeGoneUsers(Catalogue& catalogue, bool alone)
{
    bool certain = true;
    QStringList older;
    for (const QString& name : catalogue.userNames()) {
        const auto key = presenceKeyOf(name);
        if (!key) {
            older << name;
            continue;
        }
        const std::optional<bool> held = catalogue.database().PresenceKeyHeld(*key);
        if (!held)
            certain = false;
        else if (!*held)
            catalogue.removeUserAndLocks(name);
    }
    if (alone && !older.isEmpty()) {
        // Rows without a key can only be told gone by this copy being alone, and only while
        // every copy's presence can be told: asked of a key nobody uses.
        if (certain)
            certain = catalogue.database().PresenceKeyHeld(0).has_value();
        if (certain)
            for (const QString& name : std::as_const(older))
                catalogue.removeUserAndLocks(name);
    }
    return certain;
}

} // namespace tw
