/*
 * Opens the library a command works on and turns library errors into one-line messages. The
 * constructor checks the path, then upgrades and opens the library. In multi-user mode, for any
 * use but Read, it also adds the command's user to the catalogue's user list. The destructor
 * undoes these in reverse order and swallows errors, and every failure during construction leaves
 * as a Refusal.
 */
#include "commandlibrary.h"

#include "errortrapping.h"
#include "librarysets.h"
#include "schema.h"
#include "settings.h"
#include "username.h"
#include "vberror.h"

#include <QFileInfo>

namespace tw::cli {

namespace {

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

QString describeError(const std::exception& e, const QString& libraryPath)
{
    // The two exclusive-use errors get their own sentences naming the library, and all others fall
    // through to their description.
    const VbError v = toVbError(e);
    switch (v.number()) {
    case err::OpenedExclusively:
        return QStringLiteral("The library %1 is open in a window in single-user mode, which "
                              "keeps it to itself; close it there, or switch that window to "
                              "multi-user mode (Options), and try again.")
            .arg(dao::displayName(libraryPath));
    case err::InUseExclusive:
        return QStringLiteral("The library %1 is open in another copy of the program.")
            .arg(dao::displayName(libraryPath));
    default:
        break;
    }
    // simplified() turns newlines and runs of spaces into single spaces, so a description spread
    // over lines still prints as one line.
    QString text = dao::maskPasswords(v.description()).simplified();
    if (text.isEmpty())
        text = QStringLiteral("Unexpected error");
    // For example, a description "Disk full" with number 61 gives "Disk full (error 61)".
    return text + QStringLiteral(" (error %1)").arg(v.number());
}

CommandLibrary::CommandLibrary(const QString& path, Use use)
    : m_path(path.isEmpty() ? libraryPath() : path)
{
    if (m_path.trimmed().isEmpty())
        throw Refusal{QStringLiteral("No library is configured; name one with --library PATH.")};
    const bool server = dao::DBEngine::IsServerName(m_path);
    // A server name skips the file checks, and Fill skips the existence check so add and import
    // can make a new library; a file that exists but is empty counts as missing.
    if (!server && use != Use::Fill &&
        (!QFileInfo::exists(m_path) || dao::DBEngine::IsEmptyLibraryFile(m_path)))
        throw Refusal{QStringLiteral("There is no library at %1.").arg(m_path)};
    // This check holds for Fill too, so a folder is never taken for a new library.
    if (!server && QFileInfo(m_path).isDir())
        throw Refusal{QStringLiteral("%1 is a folder, not a library.").arg(m_path)};
    try {
        // As the window does at its start: a new library is made, an older one brought up to
        // date (a library that is up to date is only read).
        UpgradeDatabase(m_path);
        m_db = dao::DBEngine::OpenDatabase(m_path, false);
        m_catalogue = std::make_unique<Catalogue>(*m_db);
        // In multi-user mode a command that changes the library is one more user of it while
        // it runs; a read leaves no trace.
        if (use != Use::Read && settings::MultiUser.read()) {
            m_userName = GetNetworkUserName();
            m_catalogue->addUser(m_userName);
            m_userRowAdded = true;
        }
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        throw Refusal{describeError(e, m_path)};
    }
}

CommandLibrary::~CommandLibrary()
{
    // The user row goes before the catalogue that removes it is reset, and the database is closed
    // last.
    if (m_userRowAdded)
        IgnoreErrors("CommandLibrary: leaving the user list",
                     [this] { m_catalogue->removeUser(m_userName); });
    m_catalogue.reset();
    if (m_db)
        IgnoreErrors("CommandLibrary: closing the library", [this] { m_db->Close(); });
}

void CommandLibrary::refuseIfLocked(qint64 rowId, const QString& group, const QString& description)
{
    // A holder with an empty name is reported as "another user".
    if (const auto holder = m_catalogue->lockHolder(rowId))
        throw Refusal{QStringLiteral("The entry %1 in group %2 is locked by %3, who is editing "
                                     "it in a window.")
                          .arg(quoted(description), quoted(group),
                               holder->isEmpty() ? QStringLiteral("another user") : *holder)};
}

} // namespace tw::cli
