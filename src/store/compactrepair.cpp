#include "compactrepair.h"

#include "catalogue.h"
#include "dbengine.h"
#include "presencelock.h"
#include "prompts.h"
#include "session.h"
#include "stepprogress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

using namespace dao;

namespace {

const QString kNotChanged = QStringLiteral("The library has not been changed.");

bool syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString systemError(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// The library held for this copy alone, through the presence lock every copy takes beside it.
// Held by path, so it covers whichever file has the library's name, also across renames.
class ExclusiveHold {
public:
    // Raises 3196 / 3356 while another copy has the library open.
    explicit ExclusiveHold(std::shared_ptr<PresenceLock> lock) : m_lock(std::move(lock))
    {
        m_lock->addHolder(true);
    }
    ~ExclusiveHold() { m_lock->removeHolder(true); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    std::shared_ptr<PresenceLock> m_lock;
};

// Takes the hold, asking Retry or Cancel while others are connected. Null when the user
// cancelled. Raises 3196 while this copy itself still has the library open (a rename would
// leave that database on the old file, a repair would pull the file from under it).
std::unique_ptr<ExclusiveHold> holdAlone(const QString& canonical, Prompts& prompts)
{
    for (;;) {
        auto lock = PresenceLock::forLibrary(canonical);
        if (lock->holders() > 0)
            throw VbError(err::InUseExclusive,
                          QStringLiteral("the library is still open in this program; it must "
                                         "be closed first."));
        try {
            return std::make_unique<ExclusiveHold>(lock);
        } catch (const VbError& e) {
            if (e.number() != err::InUseExclusive && e.number() != err::OpenedExclusively)
                throw;
        }
        if (prompts.MsgBox(QString::fromUtf8(UsersStillConnected),
                           mb::RetryCancel | mb::Information) != mb::Retry)
            return nullptr;
    }
}

// The library file itself, or a failure when there is none.
QString existingLibrary(const QString& library)
{
    const QFileInfo fi(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(library)));
    if (library.trimmed().isEmpty() || !fi.exists() || !fi.isFile())
        throw VbError(err::LibraryNotFound,
                      QStringLiteral("Could not find the library file '%1'.").arg(library));
    return fi.canonicalFilePath();
}

StoreWork failed(Prompts& prompts, const QString& text)
{
    prompts.MsgBox(text, mb::OKOnly | mb::Information);
    return StoreWork::Failed;
}

// Clears the entries' locks in the compacted copy while only this procedure knows it.
void resetLocksIn(const QString& copy)
{
    {
        auto db = DBEngine::OpenDatabase(copy, true);
        Catalogue catalogue(*db);
        LibrarySession::ResetAllLocks(catalogue);
        db->Close();
    }
    QFile::remove(copy + QStringLiteral(".lck")); // the copy's own; the library keeps its own
}

// Makes `backup` the library as it is now, without ever leaving the library's name empty: a
// second name for the same file (or, where the file system has none, a synced copy) is put in
// place of the old backup in one rename.
void keepAsBackup(const QString& library, const QString& backup)
{
    const QFileInfo b(backup);
    const QString part =
        b.absolutePath() + QStringLiteral("/.") + b.fileName() + QStringLiteral(".tarnwick-part");
    const QByteArray partName = QFile::encodeName(part);
    ::unlink(partName.constData()); // left by a compaction that did not finish
    if (::link(QFile::encodeName(library).constData(), partName.constData()) != 0) {
        const int e = errno;
        if (e != EPERM && e != EOPNOTSUPP && e != EMLINK && e != EXDEV)
            throw VbError(
                err::NoPermission,
                QStringLiteral("The backup '%1' cannot be made: %2.").arg(backup, systemError(e)));
        if (!QFile::copy(library, part) || !syncPath(part)) {
            QFile::remove(part);
            throw VbError(err::NoPermission,
                          QStringLiteral("The backup '%1' cannot be written.").arg(backup));
        }
    }
    if (std::rename(partName.constData(), QFile::encodeName(backup).constData()) != 0) {
        const int e = errno;
        ::unlink(partName.constData());
        throw VbError(
            err::NoPermission,
            QStringLiteral("The backup '%1' cannot be replaced: %2.").arg(backup, systemError(e)));
    }
    // When the backup already was this very file (a compaction stopped just after this step),
    // the rename leaves both names in place.
    ::unlink(partName.constData());
    syncPath(b.absolutePath());
}

// A library on a server is compacted (its space given back) or repaired (its indexes rebuilt
// and every row read) where it is, by the server. It is held for this copy alone from the
// first step to the last, as a file is; its entries' locks are then cleared when nobody is in
// its user list. Nothing on the server is copied or renamed, so a failure leaves it as it was.
StoreWork serverMaintenance(const QString& library, Prompts& prompts, bool compact)
{
    const QString done = compact ? QStringLiteral("compacted") : QStringLiteral("repaired");
    const auto notDone = [&](const QString& why) {
        return failed(prompts, QStringLiteral("The library '%1' was not %2: %3\n\n%4")
                                   .arg(library, done, why, kNotChanged));
    };
    std::unique_ptr<Database> held;
    for (;;) {
        try {
            held = DBEngine::OpenDatabase(library, true);
            break;
        } catch (const VbError& e) {
            if (e.number() != err::InUseExclusive && e.number() != err::OpenedExclusively)
                return notDone(e.description());
        }
        if (prompts.MsgBox(QString::fromUtf8(UsersStillConnected),
                           mb::RetryCancel | mb::Information) != mb::Retry)
            return StoreWork::Cancelled;
    }
    try {
        if (compact)
            DBEngine::CompactInPlace(library);
        else
            DBEngine::RepairDatabase(library);
    } catch (const VbError& e) {
        held->Close();
        return notDone(e.description());
    }
    try {
        Catalogue catalogue(*held);
        LibrarySession::ResetAllLocks(catalogue);
        held->Close();
    } catch (const VbError& e) {
        return failed(prompts, QStringLiteral("The library '%1' was %2, but the locks on its "
                                              "entries could not be cleared: %3")
                                   .arg(library, done, e.description()));
    }
    // Nothing on the disk shows the work (no backup, no new file): the user is told.
    prompts.MsgBox(QStringLiteral("The library '%1' was %2 on its server.").arg(library, done),
                   mb::OKOnly | mb::Information);
    return StoreWork::Done;
}

} // namespace

CompactionFiles CompactionFilesFor(const QString& library)
{
    const QFileInfo fi(library);
    const QString stem = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName();
    return {fi.absoluteFilePath(), stem + QStringLiteral("New.MDB"), stem + QStringLiteral(".BAK")};
}

StoreWork CompactLibrary(const QString& library, Prompts& prompts, StepProgress* progress)
{
    const auto notCompacted = [&](const QString& why) {
        return failed(prompts, QStringLiteral("The library '%1' was not compacted: %2\n\n%3")
                                   .arg(library, why, kNotChanged));
    };
    if (DBEngine::IsServerName(library))
        return serverMaintenance(library, prompts, true);
    CompactionFiles files;
    try {
        files = CompactionFilesFor(existingLibrary(library));
    } catch (const VbError& e) {
        return notCompacted(e.description());
    }
    if (files.target == files.library || files.backup == files.library)
        return notCompacted(QStringLiteral("its backup or its compacted copy would have its own "
                                           "name. Rename the library first."));
    std::unique_ptr<ExclusiveHold> hold;
    try {
        hold = holdAlone(files.library, prompts);
        if (!hold)
            return StoreWork::Cancelled;
        // Checked under the hold: another copy's compaction in progress is "in use", not this.
        if (QFileInfo(files.target).exists() || QFileInfo(files.target).isSymLink())
            return failed(prompts,
                          QStringLiteral("The library '%1' was not compacted: the file '%2' is "
                                         "left over from a compaction that did not finish.\n\n%3 "
                                         "Move or delete '%2', then compact again.")
                              .arg(library, files.target, kNotChanged));
        DBEngine::Progress told;
        if (progress)
            told = [progress](qint64 done, qint64 total) { return progress->advance(done, total); };
        // Removes a partial copy itself, also when told to stop.
        DBEngine::CompactDatabase(files.library, files.target, told);
    } catch (const VbError& e) {
        if (e.number() == err::OperationCancelled)
            return StoreWork::Cancelled;
        return notCompacted(e.description());
    }

    try {
        resetLocksIn(files.target);
        // The compacted library keeps the library's permissions: others sharing it must still
        // write to it.
        struct stat st {};
        if (::stat(QFile::encodeName(files.library).constData(), &st) == 0)
            ::chmod(QFile::encodeName(files.target).constData(), st.st_mode & 07777);
        // The copy must be whole on the disk before any name changes.
        if (!syncPath(files.target))
            throw VbError(err::NoPermission,
                          QStringLiteral("The compacted copy '%1' cannot be written to the disk.")
                              .arg(files.target));
        keepAsBackup(files.library, files.backup);
    } catch (const VbError& e) {
        // What the failed steps made goes with them: the copy, its journal and its lock file.
        for (const QString& suffix :
             {QString(), QStringLiteral("-journal"), QStringLiteral(".lck")})
            QFile::remove(files.target + suffix);
        return notCompacted(e.description());
    }

    if (std::rename(QFile::encodeName(files.target).constData(),
                    QFile::encodeName(files.library).constData()) != 0) {
        const int e = errno;
        QFile::remove(files.target);
        return notCompacted(
            QStringLiteral("the compacted copy cannot take its name (%1).").arg(systemError(e)));
    }
    syncPath(QFileInfo(files.library).absolutePath());
    return StoreWork::Done;
}

StoreWork RepairLibrary(const QString& library, Prompts& prompts)
{
    if (DBEngine::IsServerName(library))
        return serverMaintenance(library, prompts, false);
    QString canonical;
    std::unique_ptr<ExclusiveHold> hold;
    try {
        canonical = existingLibrary(library);
        hold = holdAlone(canonical, prompts);
        if (!hold)
            return StoreWork::Cancelled;
        DBEngine::RepairDatabase(canonical);
    } catch (const VbError& e) {
        return failed(prompts, QStringLiteral("The library '%1' was not repaired: %2\n\n%3")
                                   .arg(library, e.description(), kNotChanged));
    }
    // Locks are cleared once the file can be read again: on a damaged file the clearing itself
    // would fail and stand in the way of the repair.
    try {
        auto db = DBEngine::OpenDatabase(canonical, true);
        Catalogue catalogue(*db);
        LibrarySession::ResetAllLocks(catalogue);
        db->Close();
    } catch (const VbError& e) {
        return failed(prompts, QStringLiteral("The library '%1' was repaired, but the locks on "
                                              "its entries could not be cleared: %2")
                                   .arg(library, e.description()));
    }
    return StoreWork::Done;
}

} // namespace tw
