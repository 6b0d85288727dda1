// Making, compacting and repairing library files. Repair is in place: every row that can still
// be read is copied, table by table, into a new file beside the library, which then replaces
// it in one rename.

#include "dbengine_sqlite_p.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::dao::sqlite {

namespace {

struct RawDb {
    sqlite3* db = nullptr;
    RawDb() = default;
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    ~RawDb() { close(); }
    void close()
    {
        sqlite3_close_v2(db);
        db = nullptr;
    }
};

struct HolderGuard {
    std::shared_ptr<PresenceLock> lock;
    ~HolderGuard() { lock->removeHolder(true); }
};

void syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

constexpr qint64 MinRowid = std::numeric_limits<qint64>::min();
constexpr qint64 MaxRowid = std::numeric_limits<qint64>::max();

// The first row id above `after` that a seek reaches without meeting damage; MinRowid when the
// seek itself fails, MaxRowid when there is no row above.
qint64 seekAbove(sqlite3_stmt* probe, qint64 after)
{
    sqlite3_reset(probe);
    sqlite3_bind_int64(probe, 1, after);
    const int rc = sqlite3_step(probe);
    const qint64 r = rc == SQLITE_ROW ? sqlite3_column_int64(probe, 0) : 0;
    sqlite3_reset(probe);
    if (rc == SQLITE_ROW)
        return r;
    return rc == SQLITE_DONE ? MaxRowid : MinRowid;
}

// Where to go on after a scan failed beyond `after`: the smallest bound above which seeks work
// again, found by doubling steps and then halving back. Returns false when nothing is left.
bool skipDamage(sqlite3_stmt* probe, qint64& after)
{
    const qint64 next = seekAbove(probe, after);
    if (next == MaxRowid)
        return false;
    if (next != MinRowid && next > after) {
        after = next; // the row itself cannot be read: step over it alone
        return true;
    }
    qint64 lo = after; // seeks above lo fail
    qint64 hi = 0;
    for (qint64 step = 1;; step *= 2) {
        if (lo > MaxRowid - step)
            return false;
        const qint64 x = lo + step;
        const qint64 r = seekAbove(probe, x);
        if (r == MaxRowid)
            return false;
        if (r != MinRowid && r > x) {
            hi = x;
            break;
        }
        lo = x;
        if (step > (std::numeric_limits<qint64>::max() / 4))
            return false;
    }
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        const qint64 r = seekAbove(probe, mid);
        if (r == MinRowid || r <= mid)
            lo = mid;
        else
            hi = mid;
    }
    after = hi;
    return true;
}

void copyRows(sqlite3* from, sqlite3* to, const QString& table)
{
    QStringList cols;
    {
        Statement info(from, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"));
        info.bind(1, table);
        while (info.step())
            cols << quoteName(info.value(0).toString());
    }
    if (cols.isEmpty())
        return;
    const QString list = cols.join(QLatin1String(", "));
    const QString t = quoteName(table);
    Statement scan(from, QStringLiteral("SELECT _rowid_, %1 FROM %2 WHERE _rowid_ > ? ORDER BY "
                                        "_rowid_")
                             .arg(list, t));
    Statement probe(from, QStringLiteral("SELECT _rowid_ FROM %1 WHERE _rowid_ > ? ORDER BY "
                                         "_rowid_ LIMIT 1")
                              .arg(t));
    Statement insert(to, QStringLiteral("INSERT OR IGNORE INTO %1 (_rowid_, %2) VALUES (?%3)")
                             .arg(t, list, QStringLiteral(", ?").repeated(cols.size())));
    Statement unwrite(to, QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?").arg(t));
    sqlite3_stmt* s = scan.handle();
    sqlite3_stmt* in = insert.handle();
    qint64 after = MinRowid;
    qint64 before = MinRowid; // the row copied before `after`
    for (;;) {
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, after);
        int rc;
        int stale = 0;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(s, 0);
            if (rowid <= after) {
                if (rowid > before && after != MinRowid) {
                    // Out of order: the row just copied was a damaged cell with a row id from
                    // nowhere, and following it would skip every row after it. Take it back.
                    sqlite3_bind_int64(unwrite.handle(), 1, after);
                    const int drc = sqlite3_step(unwrite.handle());
                    sqlite3_reset(unwrite.handle());
                    if (drc != SQLITE_DONE)
                        raiseError(to, drc, QStringLiteral("Writing the repaired library"));
                    after = before;
                } else {
                    // A damaged page can hand back nonsense; too much of it counts as damage.
                    if (++stale > 1000) {
                        rc = SQLITE_CORRUPT;
                        break;
                    }
                    continue;
                }
            }
            stale = 0;
            for (int i = 0; i <= cols.size(); ++i)
                sqlite3_bind_value(in, i + 1, sqlite3_column_value(s, i));
            const int irc = sqlite3_step(in);
            sqlite3_reset(in);
            if (irc != SQLITE_DONE)
                raiseError(to, irc, QStringLiteral("Writing the repaired library"));
            before = after;
            after = rowid;
        }
        sqlite3_reset(s);
        if (rc == SQLITE_DONE)
            return;
        if (!skipDamage(probe.handle(), after))
            return;
        before = after;
    }
}

constexpr int ApplicationId = 0x54574b31; // marks files made by this program

int execRaw(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void execOn(sqlite3* db, const QString& sql)
{
    Statement s(db, sql);
    while (s.step()) {
    }
}

} // namespace

void repair(const QString& path)
{
    const QString canonical = checkLibraryPath(path);
    if (SqliteConnection::existing(canonical))
        throw VbError(err::InUseExclusive,
                      QStringLiteral("The library '%1' is still open in this program; close it "
                                     "before repairing it.")
                          .arg(path));
    HolderGuard guard{PresenceLock::forLibrary(canonical)};
    guard.lock->addHolder(true); // 3196 / 3356 while another copy has it open
    guard.lock->markOpened();

    RawDb src;
    int rc = sqlite3_open_v2(QFile::encodeName(canonical).constData(), &src.db,
                             SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        raiseError(src.db, rc, QStringLiteral("Opening the library to repair it"));
    sqlite3_extended_result_codes(src.db, 1);
    sqlite3_busy_timeout(src.db, 5000);
    guardConnection(src.db, false);
    // A file cut off short of the size its header gives is refused as corrupt unless the schema
    // is writable; nothing is written to the damaged file, this only lets its rows be read.
    execOn(src.db, QStringLiteral("PRAGMA writable_schema=ON"));

    struct SchemaRow {
        QString type, name, sql;
    };
    std::vector<SchemaRow> schema;
    qint64 appId = 0;
    try {
        Statement s(src.db, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql "
                                           "IS NOT NULL ORDER BY rowid"));
        while (s.step())
            schema.push_back({s.value(0).toString(), s.value(1).toString(), s.value(2).toString()});
        Statement a(src.db, QStringLiteral("PRAGMA application_id"));
        if (a.step())
            appId = a.value(0).toLongLong();
    } catch (const VbError& e) {
        if (e.number() == err::NotALibrary)
            throw VbError(err::NotALibrary,
                          QStringLiteral("The file '%1' is not a library file.").arg(path));
        throw VbError(err::CorruptLibrary,
                      QStringLiteral("The library '%1' is damaged beyond repair: its list of "
                                     "tables cannot be read.")
                          .arg(path));
    }

    const QFileInfo fi(canonical);
    QTemporaryFile tmp(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                       QStringLiteral(".repair-XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open())
        throw VbError(
            err::NoPermission,
            QStringLiteral("The repaired copy of '%1' cannot be written in its folder.").arg(path));
    const QString target = tmp.fileName();
    tmp.close();
    {
        RawDb dst;
        rc = sqlite3_open_v2(QFile::encodeName(target).constData(), &dst.db, SQLITE_OPEN_READWRITE,
                             nullptr);
        if (rc != SQLITE_OK)
            raiseError(dst.db, rc, QStringLiteral("Writing the repaired library"));
        sqlite3_extended_result_codes(dst.db, 1);
        guardConnection(dst.db);
        execOn(dst.db, QStringLiteral("PRAGMA journal_mode=DELETE"));
        execOn(dst.db, QStringLiteral("PRAGMA synchronous=FULL"));
        execOn(dst.db, QStringLiteral("PRAGMA application_id=%1").arg(appId));
        execOn(dst.db, QStringLiteral("BEGIN"));
        // Tables and their indexes first, so a damaged file cannot smuggle in duplicates.
        for (const auto& r : schema)
            if (r.type == QLatin1String("table") && !r.name.startsWith(QLatin1String("sqlite_")))
                execOn(dst.db, r.sql);
        for (const auto& r : schema)
            if (r.type == QLatin1String("index"))
                execOn(dst.db, r.sql);
        for (const auto& r : schema)
            if (r.type == QLatin1String("table") && !r.name.startsWith(QLatin1String("sqlite_")))
                copyRows(src.db, dst.db, r.name);
        // Only the program's own triggers and views: code a file brought along is left out.
        for (const auto& r : schema)
            if ((r.type == QLatin1String("view") || r.type == QLatin1String("trigger")) &&
                isOwnSchemaObject(r.type, r.name, r.sql))
                execOn(dst.db, r.sql);
        execOn(dst.db, QStringLiteral("COMMIT"));
        Statement check(dst.db, QStringLiteral("PRAGMA integrity_check"));
        if (!check.step() || check.value(0).toString() != QLatin1String("ok"))
            throw VbError(err::CorruptLibrary,
                          QStringLiteral("The library '%1' could not be repaired: the "
                                         "rebuilt copy fails its own check.")
                              .arg(path));
    }
    src.close();
    // The repaired file keeps the library's permissions: others sharing it must still write.
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) == 0)
        ::chmod(QFile::encodeName(target).constData(), st.st_mode & 07777);
    syncPath(target);
    // A journal left beside the damaged file must not be played into the new one.
    QFile::remove(canonical + QStringLiteral("-journal"));
    if (std::rename(QFile::encodeName(target).constData(),
                    QFile::encodeName(canonical).constData()) != 0)
        throw VbError(err::NoPermission,
                      QStringLiteral("The repaired library could not replace '%1'.").arg(path));
    tmp.setAutoRemove(false);
    syncPath(fi.absolutePath());
}

std::unique_ptr<Database> create(const QString& path)
{
    if (path.trimmed().isEmpty())
        throw VbError(err::InvalidPath, QStringLiteral("No library file name was given."));
    const QFileInfo fi(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path)));
    if (!QFileInfo(fi.absolutePath()).isDir())
        throw VbError(err::InvalidPath,
                      QStringLiteral("'%1' is not a valid path: the folder '%2' does not exist.")
                          .arg(path, fi.absolutePath()));
    if (fi.exists())
        throw VbError(err::TargetExists, QStringLiteral("The file '%1' already exists.").arg(path));
    {
        const QString clean = fi.absoluteFilePath();
        auto presence = PresenceLock::forLibrary(clean);
        presence->addHolder(true); // a second creator at the same moment is refused here
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(QFile::encodeName(clean).constData(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc == SQLITE_OK) {
            // A file with no table would be empty on disk; the header is written at once.
            rc = execRaw(raw, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                              "PRAGMA application_id=" +
                                  QByteArray::number(ApplicationId));
        }
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(raw));
            sqlite3_close_v2(raw);
            presence->removeHolder(true);
            QFile::remove(clean);
            throw VbError(
                err::NoPermission,
                QStringLiteral("The library '%1' cannot be created (%2).").arg(path, msg));
        }
        sqlite3_close_v2(raw);
        presence->markOpened();
        presence->removeHolder(true);
    }
    return DBEngine::OpenDatabase(path, false);
}

namespace {
// The library held exclusively for one maintenance step, released at the end of the scope.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const QString& path)
        : m_conn(std::static_pointer_cast<SqliteConnection>(open(path, true)))
    {
        if (m_conn->transDepth() > 0) {
            m_conn->removeHolder(true);
            throw VbError(3034, QStringLiteral("The library cannot be compacted while a "
                                               "transaction is open."));
        }
    }
    ~ExclusiveHold() { m_conn->removeHolder(true); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    SqliteConnection& connection() { return *m_conn; }

private:
    std::shared_ptr<SqliteConnection> m_conn;
};
} // namespace

void compact(const QString& source, const QString& target,
             const std::function<bool(qint64, qint64)>& progress)
{
    const QFileInfo tfi(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(target)));
    if (target.trimmed().isEmpty() || !QFileInfo(tfi.absolutePath()).isDir())
        throw VbError(
            err::InvalidPath,
            QStringLiteral("'%1' is not a valid path for the compacted library.").arg(target));
    if (tfi.exists())
        throw VbError(err::TargetExists,
                      QStringLiteral("The file '%1' already exists; the library is not "
                                     "compacted onto an existing file.")
                          .arg(target));
    ExclusiveHold hold(source); // refuses while another copy has it open
    SqliteConnection& c = hold.connection();
    const QString out = tfi.absoluteFilePath();
    const auto copy = [&] {
        Statement s(c.db(), QStringLiteral("VACUUM INTO ?"));
        s.bind(1, out);
        s.step();
    };
    bool stopped = false;
    try {
        if (!progress) {
            copy();
        } else {
            // The copy is one statement: it runs on a thread of its own while this one tells
            // how far it has come (the copy's size) every 25 ms, and interrupts it on a stop.
            const qint64 total = QFileInfo(source).size();
            auto running = std::async(std::launch::async, copy);
            do {
                if (stopped)
                    continue;
                struct stat st {};
                const qint64 done =
                    ::stat(QFile::encodeName(out).constData(), &st) == 0 ? qint64(st.st_size) : 0;
                if (!progress(std::min(done, total), total)) {
                    stopped = true;
                    sqlite3_interrupt(c.db());
                }
            } while (running.wait_for(std::chrono::milliseconds(25)) != std::future_status::ready);
            running.get();
        }
    } catch (...) {
        QFile::remove(out);
        QFile::remove(out + QStringLiteral("-journal"));
        if (stopped)
            throw VbError(err::OperationCancelled, QStringLiteral("The compaction was stopped."));
        throw;
    }
    if (stopped) { // the copy ended before it could be interrupted: not kept all the same
        QFile::remove(out);
        throw VbError(err::OperationCancelled, QStringLiteral("The compaction was stopped."));
    }
    // The copy must be on disk before the caller renames files around it.
    for (const QString& p : {out, tfi.absolutePath()}) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

void compactInPlace(const QString& path)
{
    ExclusiveHold hold(path);
    hold.connection().exec(QStringLiteral("VACUUM"));
}

} // namespace tw::dao::sqlite
