// The file back end: a library is an SQLite 3 file. One SQLite connection per copy and file;
// presence through the lock file beside it (presencelock.h).

#include "dbengine_sqlite_p.h"
#include "jetlike.h"
#include "largebuffer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tw::dao::sqlite {

// ---- text that is not UTF-8 ---------------------------------------------------------------
// Another tool may store bytes in a text column that are not UTF-8. Each such byte is read as
// a lone surrogate U+DC80..U+DCFF and written back as the byte, so that a name read from the
// library finds its row again (a replacement character would not).

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at p[0..n), or 0.
int validSequence(const unsigned char* p, qsizetype n)
{
    const unsigned char b = p[0];
    int len;
    char32_t cp;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

QString escapedText(const char* text, qsizetype n)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int len = validSequence(p + i, n - i);
        if (len == 0) {
            out += QChar(char16_t(kEscapeBase | p[i]));
            ++i;
        } else {
            out += QString::fromUtf8(text + i, len);
            i += len;
        }
    }
    return out;
}

bool holdsEscapedBytes(const QString& s)
{
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (u[i] >= 0xDC80 && u[i] <= 0xDCFF && (i == 0 || u[i - 1] < 0xD800 || u[i - 1] > 0xDBFF))
            return true;
    }
    return false;
}

QByteArray unescapedBytes(const QString& s)
{
    QByteArray out;
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    qsizetype run = 0; // start of the text not yet written
    for (qsizetype i = 0; i < s.size(); ++i) {
        const bool escaped = u[i] >= 0xDC80 && u[i] <= 0xDCFF &&
                             (i == 0 || u[i - 1] < 0xD800 || u[i - 1] > 0xDBFF);
        if (!escaped)
            continue;
        out += QStringView(s).mid(run, i - run).toUtf8();
        out += char(u[i] & 0xFF);
        run = i + 1;
    }
    out += QStringView(s).mid(run).toUtf8();
    return out;
}

QString textOf(const char* text, qsizetype n)
{
    QString s = QString::fromUtf8(text, n);
    // Only a text holding a replacement character can have held bytes that are not UTF-8.
    if (!s.contains(QChar::ReplacementCharacter) || s.toUtf8() == QByteArrayView(text, n))
        return s;
    return escapedText(text, n);
}

} // namespace

// ---- errors -------------------------------------------------------------------------------

void raiseError(sqlite3* db, int rc, const QString& context)
{
    const QString msg =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const QString where = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw VbError(err::DuplicateKey,
                          QStringLiteral("The change was not made because it would create a "
                                         "duplicate entry: another row already has the same "
                                         "key (%1).")
                              .arg(msg));
        if (rc == SQLITE_CONSTRAINT_NOTNULL)
            throw VbError(err::FieldRequired,
                          QStringLiteral("A required field has no value (%1).").arg(msg));
        if (rc == SQLITE_CONSTRAINT_CHECK)
            throw VbError(err::ZeroLengthNotAllowed,
                          QStringLiteral("A field that must not be empty was given an empty "
                                         "text (%1).")
                              .arg(msg));
        throw VbError(err::EngineError, where + msg);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw VbError(err::RecordLocked,
                      QStringLiteral("%1The library is locked by another user's change; try "
                                     "again in a moment.")
                          .arg(where));
    case SQLITE_CORRUPT:
        throw VbError(err::CorruptLibrary,
                      QStringLiteral("%1The library file is damaged (%2). Repair it from the "
                                     "Tools menu.")
                          .arg(where, msg));
    case SQLITE_NOTADB:
        throw VbError(err::NotALibrary,
                      QStringLiteral("%1The file is not a library file.").arg(where));
    case SQLITE_READONLY:
        throw VbError(err::ReadOnlyLibrary,
                      QStringLiteral("%1The library cannot be changed: it is read-only (%2).")
                          .arg(where, msg));
    case SQLITE_FULL:
        throw VbError(err::DiskFull, QStringLiteral("%1The disk is full.").arg(where));
    case SQLITE_INTERRUPT:
        throw VbError(err::Interrupted,
                      QStringLiteral("%1The statement was stopped before its end.").arg(where));
    case SQLITE_TOOBIG:
        throw VbError(err::ValueTooLarge,
                      QStringLiteral("%1The value is larger than a library can hold (at most "
                                     "%2 bytes).")
                          .arg(where)
                          .arg(DBEngine::MaxValueBytes()));
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        throw VbError(err::NoPermission,
                      QStringLiteral("%1The library file cannot be used (%2). Check the "
                                     "permissions of the file and its folder.")
                          .arg(where, msg));
    case SQLITE_IOERR:
        throw VbError(3043, QStringLiteral("%1Disk or network error (%2).").arg(where, msg));
    case SQLITE_ERROR:
        if (msg.startsWith(QLatin1String("no such table")))
            throw VbError(err::TableNotFound, where + msg);
        if (msg.startsWith(QLatin1String("no such column")))
            throw VbError(err::ItemNotFound, where + msg);
        throw VbError(err::SyntaxError, where + msg);
    default:
        throw VbError(err::EngineError, where + msg);
    }
}

// ---- statements ---------------------------------------------------------------------------

StatementCache::~StatementCache()
{
    for (sqlite3_stmt* st : std::as_const(m_kept))
        sqlite3_finalize(st);
}

bool StatementCache::keeps(const QString& sql)
{
    return !sql.contains(QLatin1Char('*'));
}

sqlite3_stmt* StatementCache::take(const QString& sql)
{
    const auto it = m_kept.find(sql);
    if (it == m_kept.end())
        return nullptr;
    sqlite3_stmt* st = it.value();
    m_kept.erase(it);
    return st;
}

void StatementCache::give(const QString& sql, sqlite3_stmt* stmt)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (m_kept.size() >= Capacity || m_kept.contains(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    m_kept.insert(sql, stmt);
}

Statement::Statement(sqlite3* db, const QString& sql) : m_db(db)
{
    prepare(sql);
}

Statement::Statement(sqlite3* db, const QString& sql, const std::shared_ptr<StatementCache>& cache)
    : m_db(db)
{
    if (!cache || !StatementCache::keeps(sql)) {
        prepare(sql);
        return;
    }
    m_stmt = cache->take(sql);
    if (!m_stmt)
        prepare(sql);
    m_sql = sql;
    m_cache = cache;
}

void Statement::prepare(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK)
        raiseError(m_db, rc);
    if (!m_stmt)
        throw VbError(err::SyntaxError, QStringLiteral("The SQL text is empty."));
    if (tail && QByteArray(tail).trimmed().replace(';', "").trimmed().size() > 0) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw VbError(err::SyntaxError,
                      QStringLiteral("Only one SQL statement may be run at a time."));
    }
}

Statement::~Statement()
{
    if (m_stmt) {
        if (const auto cache = m_cache.lock())
            cache->give(m_sql, m_stmt); // reset and cleared before the bound blobs go
        else
            sqlite3_finalize(m_stmt);
    }
}

void Statement::bind(int index, const QVariant& v)
{
    int rc = SQLITE_OK;
    if (v.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray& b = m_blobs[index] = v.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()),
                                     SQLITE_STATIC);
            break;
        }
        default: {
            // An empty text stays an empty text, never Null.
            const QString s = v.toString();
            if (holdsEscapedBytes(s)) {
                const QByteArray& b = m_blobs[index] = unescapedBytes(s);
                rc = sqlite3_bind_text64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()),
                                         SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            static const ushort empty[] = {0};
            rc = sqlite3_bind_text16(m_stmt, index, s.isEmpty() ? empty : s.utf16(),
                                     int(s.size() * 2), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc == SQLITE_RANGE)
        throw VbError(err::SyntaxError,
                      QStringLiteral("The SQL text has fewer parameters than values given."));
    if (rc != SQLITE_OK)
        raiseError(m_db, rc);
}

void Statement::bindAll(const QVariantList& params)
{
    if (params.size() != sqlite3_bind_parameter_count(m_stmt))
        throw VbError(err::SyntaxError,
                      QStringLiteral("The SQL text has %1 parameters but %2 values were given.")
                          .arg(sqlite3_bind_parameter_count(m_stmt))
                          .arg(params.size()));
    for (int i = 0; i < params.size(); ++i)
        bind(i + 1, params.at(i));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raiseError(m_db, rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

QVariant Statement::value(int column, bool asBool) const
{
    return columnValue(m_stmt, column, asBool);
}

bool isBooleanType(const char* declType)
{
    if (!declType)
        return false;
    const QByteArray t = QByteArray(declType).trimmed().toUpper();
    return t == "BOOLEAN" || t == "BIT" || t == "YESNO" || t == "LOGICAL";
}

QVariant columnValue(sqlite3_stmt* stmt, int column, bool asBool)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(stmt, column);
        return asBool ? QVariant(v != 0) : QVariant(qlonglong(v));
    }
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt, column);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt, column));
    }
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return textOf(p, sqlite3_column_bytes(stmt, column));
    }
    }
}

// ---- connections --------------------------------------------------------------------------

namespace {
QHash<QString, std::weak_ptr<SqliteConnection>>& connections()
{
    static QHash<QString, std::weak_ptr<SqliteConnection>> c;
    return c;
}

constexpr int BusyTimeoutMs = 5000;
constexpr int ApplicationId = 0x54574b31; // marks files made by this program

// The most of a library file that is mapped for reading (SQLite's own limit on Linux).
constexpr qint64 MappedBytes = 0x7fff0000;

// Whether the file lies on a file system of a local disk (or memory), where mapping it is safe.
bool isLocalDisk(const QString& path)
{
    struct statfs fs;
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0x794C7630UL: // overlayfs (containers)
        return true;
    default:
        return false; // network shares (nfs, smb, cifs), fuse and anything unknown
    }
}

int execRaw(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}
} // namespace

std::shared_ptr<SqliteConnection> SqliteConnection::existing(const QString& canonicalPath)
{
    return connections().value(canonicalPath).lock();
}

std::shared_ptr<SqliteConnection> SqliteConnection::open(const QString& path, bool exclusive,
                                                         bool readOnly)
{
    std::shared_ptr<SqliteConnection> c(new SqliteConnection);
    c->m_path = path;
    c->m_readOnly = readOnly;
    // A reader changes nothing: it needs no presence (and may not be able to make the lock
    // file in a folder it cannot write).
    if (!readOnly) {
        c->m_presence = PresenceLock::forLibrary(path);
        c->m_presence->addHolder(exclusive);
    }
    try {
        const QByteArray native = QFile::encodeName(path);
        // Used from the window's thread only: no mutex around every call (a tree load makes
        // several calls per entry).
        int rc = sqlite3_open_v2(native.constData(), &c->m_db,
                                 (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                                     SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK)
            raiseError(c->m_db, rc);
        sqlite3_extended_result_codes(c->m_db, 1);
        sqlite3_busy_timeout(c->m_db, BusyTimeoutMs);
        guardConnection(c->m_db);
        if (!readOnly && sqlite3_db_readonly(c->m_db, "main") == 1)
            throw VbError(err::NoPermission,
                          QStringLiteral("The library '%1' is read-only for you; the program "
                                         "needs to write to it.")
                              .arg(path));
        // Reading the schema is the first real look at the file: a foreign file fails here.
        {
            Statement s(c->m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            s.step();
        }
        refuseForeignSchema(c->m_db, path);
        {
            Statement ps(c->m_db, QStringLiteral("PRAGMA page_size"));
            ps.step();
            Statement pc(c->m_db, QStringLiteral("PRAGMA page_count"));
            pc.step();
            const qint64 expected = ps.value(0).toLongLong() * pc.value(0).toLongLong();
            if (expected > QFileInfo(path).size())
                throw VbError(err::CorruptLibrary,
                              QStringLiteral("The library file '%1' is damaged: it is shorter "
                                             "than its contents (it was cut off). Repair it "
                                             "from the Tools menu.")
                                  .arg(path));
        }
        // Libraries live on shared drives: a rollback journal and full syncs.
        if (!readOnly)
            c->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        c->exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // Stored values are read straight from the file's pages in the system's cache, without
        // a copy through read(): a 50 MB attachment is saved in about half the time. Only on a
        // local disk: on a network share an input/output error on mapped pages is a signal
        // that ends the program, where read() gives an error to report. Writes go through
        // write() either way (the journal keeps them safe), and the file's changes by other
        // copies are seen alike. The mapping is made for each such read only (see readBlob).
        c->m_mapLocal = isLocalDisk(path);
        registerJetLike(c->m_db);
    } catch (const VbError& e) {
        sqlite3_close_v2(c->m_db);
        c->m_db = nullptr;
        if (c->m_presence)
            c->m_presence->removeHolder(exclusive);
        if (e.number() == err::NotALibrary || e.number() == err::SyntaxError)
            throw VbError(err::NotALibrary,
                          QStringLiteral("The file '%1' is not a library file.").arg(path));
        if (e.number() == err::CorruptLibrary || e.number() == err::EngineError)
            throw VbError(err::CorruptLibrary,
                          e.description().contains(path)
                              ? e.description()
                              : QStringLiteral("The library file '%1' is damaged and cannot be "
                                               "opened. Repair it from the Tools menu.")
                                    .arg(path));
        throw;
    }
    if (readOnly)
        return c;
    c->m_presence->markOpened();
    connections().insert(path, c);
    return c;
}

bool SqliteConnection::updatable()
{
    if (!m_readOnly)
        return true;
    // As this process may (its effective user): the file, and its folder for the journal.
    const QFileInfo fi(m_path);
    const QByteArray file = QFile::encodeName(fi.absoluteFilePath());
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    return ::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

SqliteConnection::~SqliteConnection()
{
    if (!m_readOnly)
        connections().remove(m_path);
    m_statements.reset(); // kept statements are finalized before the close
    if (m_db) {
        if (!sqlite3_get_autocommit(m_db))
            execRaw(m_db, "ROLLBACK");
        sqlite3_close_v2(m_db);
    }
}

void SqliteConnection::exec(const QString& sql)
{
    Statement s(m_db, sql);
    while (s.step()) {
    }
}

void SqliteConnection::write(const std::function<void()>& work)
{
    if (m_transDepth > 0) {
        work();
        return;
    }
    // An explicit transaction: in autocommit mode SQLite would keep the change open for as long
    // as any reading statement of this connection is active.
    int rc = execRaw(m_db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        raiseError(m_db, rc);
    try {
        work();
    } catch (...) {
        execRaw(m_db, "ROLLBACK");
        throw;
    }
    rc = execRaw(m_db, "COMMIT");
    if (rc != SQLITE_OK) {
        const int code = rc;
        QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        execRaw(m_db, "ROLLBACK");
        raiseError(nullptr, code, QStringLiteral("Saving the change failed (%1)").arg(msg));
    }
}

void SqliteConnection::beginTrans()
{
    const int rc =
        m_transDepth == 0
            ? execRaw(m_db, "BEGIN IMMEDIATE")
            : execRaw(m_db,
                      QStringLiteral("SAVEPOINT tw_%1").arg(m_transDepth).toUtf8().constData());
    if (rc != SQLITE_OK)
        raiseError(m_db, rc);
    ++m_transDepth;
}

void SqliteConnection::commitTrans()
{
    if (m_transDepth == 0)
        noTransaction("commit");
    const int rc =
        m_transDepth == 1
            ? execRaw(m_db, "COMMIT")
            : execRaw(m_db,
                      QStringLiteral("RELEASE tw_%1").arg(m_transDepth - 1).toUtf8().constData());
    if (rc != SQLITE_OK)
        raiseError(m_db, rc); // the transaction stays open; the caller may roll it back
    --m_transDepth;
}

void SqliteConnection::rollback()
{
    if (m_transDepth == 0)
        noTransaction("roll back");
    if (m_transDepth == 1) {
        execRaw(m_db, "ROLLBACK");
    } else {
        const QByteArray n = QByteArray::number(m_transDepth - 1);
        execRaw(m_db, ("ROLLBACK TO tw_" + n).constData());
        execRaw(m_db, ("RELEASE tw_" + n).constData());
    }
    --m_transDepth;
}

// The checks made before the engine looks inside a file: each bad input gets its own number.
QString checkLibraryPath(const QString& path, bool forWriting)
{
    if (path.trimmed().isEmpty())
        throw VbError(err::InvalidPath, QStringLiteral("No library file name was given."));
    const QFileInfo fi(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path)));
    const QFileInfo folder(fi.absolutePath());
    if (!folder.isDir())
        throw VbError(err::InvalidPath,
                      QStringLiteral("'%1' is not a valid path: the folder '%2' does not exist.")
                          .arg(path, fi.absolutePath()));
    if (!fi.exists())
        throw VbError(err::LibraryNotFound,
                      QStringLiteral("Could not find the library file '%1'.").arg(path));
    if (fi.isDir())
        throw VbError(err::NotALibrary,
                      QStringLiteral("'%1' is a folder, not a library file.").arg(path));
    if (fi.size() == 0)
        throw VbError(
            err::NotALibrary,
            QStringLiteral("The file '%1' is empty: it is not a library file.").arg(path));
    const QByteArray file = QFile::encodeName(fi.absoluteFilePath());
    const QByteArray dir = QFile::encodeName(fi.absolutePath());
    if (::access(file.constData(), R_OK) != 0)
        throw VbError(err::NoPermission,
                      QStringLiteral("You have no permission to read the library '%1'.").arg(path));
    if (!forWriting)
        return fi.canonicalFilePath();
    if (::access(file.constData(), W_OK) != 0)
        throw VbError(err::NoPermission,
                      QStringLiteral("The library '%1' is read-only; the program needs to "
                                     "write to it.")
                          .arg(path));
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        throw VbError(err::NoPermission,
                      QStringLiteral("The folder of the library '%1' is read-only; the program "
                                     "needs to write its journal and lock files there.")
                          .arg(path));
    return fi.canonicalFilePath(); // two names of one file share one connection and lock
}

std::shared_ptr<Connection> open(const QString& path, bool exclusive, bool readOnly)
{
    const QString canonical = checkLibraryPath(path, !readOnly);
    if (auto conn = SqliteConnection::existing(canonical)) {
        conn->addHolder(exclusive);
        return conn;
    }
    return SqliteConnection::open(canonical, exclusive, readOnly);
}

// ---- queries ------------------------------------------------------------------------------

namespace {

class SqliteCursor final : public Cursor {
public:
    SqliteCursor(sqlite3* db, const Sql& sql, const std::shared_ptr<StatementCache>& cache)
        : m_stmt(db, sql.text, cache)
    {
        m_stmt.bindAll(sql.params);
        sqlite3_stmt* st = m_stmt.handle();
        const int n = sqlite3_column_count(st);
        m_columns.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(sqlite3_column_name(st, i));
            const char* origin = sqlite3_column_origin_name(st, i);
            const char* table = sqlite3_column_table_name(st, i);
            c.origin = origin ? QString::fromUtf8(origin) : QString();
            c.table = table ? QString::fromUtf8(table) : QString();
            const char* type = sqlite3_column_decltype(st, i);
            c.isBool = isBooleanType(type);
            c.deferrable = type && !c.table.isEmpty() && !c.origin.isEmpty() &&
                           (qstricmp(type, "LONGBLOB") == 0 || qstricmp(type, "BLOB") == 0);
            m_columns.push_back(std::move(c));
        }
    }
    const std::vector<ColumnInfo>& columns() const override { return m_columns; }
    bool next() override
    {
        if (m_stmt.step())
            return true;
        m_stmt.reset(); // done: release the read lock at once
        return false;
    }
    void restart() override { m_stmt.reset(); }
    bool isNull(int column) const override
    {
        return sqlite3_column_type(m_stmt.handle(), column) == SQLITE_NULL;
    }
    qint64 size(int column) const override
    {
        sqlite3_stmt* st = m_stmt.handle();
        if (sqlite3_column_type(st, column) == SQLITE_NULL)
            return 0;
        return sqlite3_column_bytes(st, column);
    }
    QVariant value(int column) const override
    {
        return columnValue(m_stmt.handle(), column, m_columns[size_t(column)].isBool);
    }

private:
    Statement m_stmt;
    std::vector<ColumnInfo> m_columns;
};

} // namespace

std::unique_ptr<Cursor> SqliteConnection::query(const Sql& sql, bool)
{
    return std::make_unique<SqliteCursor>(m_db, sql, m_statements);
}

qint64 SqliteConnection::execute(const Sql& sql)
{
    // Changes of rows are kept prepared like the reads: an import or a copy runs one INSERT
    // for every row. Other statements (the schema's) run once and are not kept.
    const QString verb = sql.text.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    const bool changesRows = verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") ||
                             verb == QLatin1String("DELETE");
    Statement s(m_db, sql.text, changesRows ? m_statements : nullptr);
    s.bindAll(sql.params);
    if (sqlite3_stmt_readonly(s.handle())) {
        while (s.step()) {
        }
        return 0;
    }
    qint64 changed = 0;
    write([&] {
        while (s.step()) {
        }
        changed = sqlite3_changes64(m_db);
    });
    return changed;
}

qint64 SqliteConnection::insert(const QString& table, const QStringList& columns,
                                const QVariantList& values)
{
    QStringList names;
    for (const QString& c : columns)
        names << quoteName(c);
    const QString sql =
        columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(table))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteName(table), names.join(QLatin1String(", ")),
                       QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")));
    qint64 rowid = 0;
    write([&] {
        Statement s(m_db, sql);
        s.bindAll(values);
        s.step();
        rowid = sqlite3_last_insert_rowid(m_db);
    });
    return rowid;
}

// ---- long binary values in pieces (incremental blob I/O) -----------------------------------

namespace {

// An open read handle of one value; closed with the object.
class BlobHandle {
public:
    BlobHandle(sqlite3* db, const QString& table, const QString& column, qint64 rowId)
    {
        m_rc = sqlite3_blob_open(db, "main", table.toUtf8().constData(),
                                 column.toUtf8().constData(), rowId, 0, &m_blob);
    }
    ~BlobHandle()
    {
        if (m_blob)
            sqlite3_blob_close(m_blob);
    }
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3_blob* get() const { return m_blob; }

private:
    sqlite3_blob* m_blob = nullptr;
    int m_rc = SQLITE_OK;
};

} // namespace

qint64 SqliteConnection::blobSize(const QString& table, const QString& column, qint64 rowId)
{
    {
        BlobHandle h(m_db, table, column, rowId);
        if (h.ok())
            return sqlite3_blob_bytes(h.get());
    }
    // No handle: the row is gone, or the value is Null (or a number); ask which.
    Statement s(m_db, QStringLiteral("SELECT %1 IS NULL FROM %2 WHERE _rowid_ = ?")
                          .arg(quoteName(column), quoteName(table)));
    s.bind(1, rowId);
    if (!s.step())
        blobRowGone(table, rowId);
    if (s.value(0).toBool())
        return -1;
    return Connection::blobSize(table, column, rowId);
}

void SqliteConnection::beginMappedRead()
{
    if (m_mapLocal && m_mappedReads++ == 0)
        sqlite3_exec(m_db, ("PRAGMA mmap_size=" + QByteArray::number(MappedBytes)).constData(),
                     nullptr, nullptr, nullptr);
}

void SqliteConnection::endMappedRead()
{
    // Unmapped once no page of the mapping is in use (the blob handle is closed first), so the
    // pages read leave this process's memory.
    if (m_mapLocal && --m_mappedReads == 0)
        sqlite3_exec(m_db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
}

void SqliteConnection::readBlob(const QString& table, const QString& column, qint64 rowId,
                                BlobIdentity& expected, qint64 offset, qint64 length,
                                const StoredBlob::Sink& sink)
{
    MappedReads mapped(*this);
    mapped.begin();
    BlobHandle h(m_db, table, column, rowId);
    if (!h.ok()) {
        // No handle: the row is gone (3167 from blobSize), the value is Null now, or it is no
        // blob (a text another tool wrote), which the whole-value read takes.
        if (blobSize(table, column, rowId) < 0)
            blobValueGone(table, rowId);
        Connection::readBlob(table, column, rowId, expected, offset, length, sink);
        return;
    }
    // The open handle holds a read of the library until it closes: no other copy commits a
    // change meanwhile, and a change made by this copy's own connection aborts the reads.
    const auto readAt = [&](char* into, qint64 n, qint64 at) {
        const int rc = sqlite3_blob_read(h.get(), into, int(n), int(at));
        if (rc == SQLITE_ABORT)
            blobChanged(table, rowId, QStringLiteral("it was changed while it was read"));
        if (rc != SQLITE_OK)
            raiseError(m_db, rc, QStringLiteral("Reading row %1 of %2").arg(rowId).arg(table));
    };
    const qint64 sizeNow = sqlite3_blob_bytes(h.get());
    QByteArray head;
    if (sizeNow == expected.size && sizeNow > 0) {
        head.resize(std::min(sizeNow, BlobIdentity::BlobHead));
        readAt(head.data(), head.size(), 0);
    }
    checkBlobIdentity(expected, sizeNow, head, table, rowId);
    if (length == 0)
        return;
    // Large pieces straight from the file's pages into the sink (mapped pages where the
    // library is on a local disk, for this read only), through one buffer taken in 2 MB pages.
    LargeBuffer piece(std::min(BlobPiece, length));
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(piece.size(), length - done);
        readAt(piece.data(), n, offset + done);
        sink(piece.data(), n);
        done += n;
    }
}

} // namespace tw::dao::sqlite
