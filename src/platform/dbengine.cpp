// The engine's public classes over the back end seam (dbengine_p.h): a library name opens the
// server back end when it is a PostgreSQL connection URI, the file back end otherwise.

#include "byterange.h"
#include "dbengine_p.h"
#include "largebuffer.h"

#include <algorithm>

namespace tw::dao {

// Wraps a name in double quotes and doubles any quote inside it, e.g. a"b becomes "a""b".
QString quoteName(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

Cursor::~Cursor() = default;
Connection::~Connection() = default;
Recordset::~Recordset() = default;

// Raises 3034, naming the operation that had no transaction.
void noTransaction(const char* what)
{
    throw VbError(3034, QStringLiteral("There is no transaction to %1: BeginTrans was not called.")
                            .arg(QLatin1String(what)));
}

// ---- Database -----------------------------------------------------------------------------

Database::~Database()
{
    Close();
}

// A second call does nothing. The connection is moved out first, so this Database counts as closed
// even if a rollback below raises.
void Database::Close()
{
    if (!m_conn)
        return;
    auto conn = std::move(m_conn);
    m_conn.reset();
    m_tableDefs.clear();
    m_tableDefsLoaded = false;
    // The last database of this copy leaves no transaction behind.
    if (conn.use_count() == 1) {
        while (conn->transDepth() > 0)
            conn->rollback();
    }
    // The exclusive flag is handed back, so the connection can drop the hold this database placed
    // on the library.
    conn->removeHolder(m_exclusive);
}

namespace {
// Every public method goes through this check first, so a closed database raises ObjectNotSet
// instead of touching a null connection.
Connection& live(const std::shared_ptr<Connection>& c)
{
    if (!c)
        throw VbError(err::ObjectNotSet, QStringLiteral("The database is closed."));
    return *c;
}
} // namespace

bool Database::Updatable() const
{
    return live(m_conn).updatable();
}

namespace {

// The bytes of every BlobValue parameter, taken before the statement runs: a failure of a fill
// leaves the library untouched.
Sql withBlobsTaken(const Sql& sql, std::vector<LargeBuffer>& buffers)
{
    // Each BlobValue parameter is replaced by its bytes, read in pieces of BlobPiece into a
    // LargeBuffer owned by the caller. The buffers therefore stay alive until execute returns.
    Sql out = sql;
    for (QVariant& p : out.params) {
        if (p.metaType() != QMetaType::fromType<BlobValue>())
            continue;
        const BlobValue v = p.value<BlobValue>();
        if (v.size < 0)
            throw VbError(err::InvalidCall, QStringLiteral("A value cannot have a negative size."));
        // The size limit is checked before fill is called at all.
        if (v.size > DBEngine::MaxValueBytes()) // told before a byte of it is read
            throw VbError(err::ValueTooLarge,
                          QStringLiteral("The value of %1 bytes is larger than a library can "
                                         "hold (at most %2 bytes).")
                              .arg(v.size)
                              .arg(DBEngine::MaxValueBytes()));
        LargeBuffer& b = buffers.emplace_back(v.size);
        for (qint64 done = 0; done < v.size;) {
            const qint64 want = std::min(Connection::BlobPiece, v.size - done);
            // A short fill raises. For example, with a size of 10 and a larger BlobPiece, a single
            // request of 10 is made, and a fill that returns 7 raises InvalidCall.
            if (v.fill(b.data() + done, want) != want)
                throw VbError(err::InvalidCall,
                              QStringLiteral("The value ended before its %1 bytes.").arg(v.size));
            done += want;
        }
        p = QVariant(b.bytes());
    }
    return out;
}

bool holdsBlobValues(const Sql& sql)
{
    return std::any_of(sql.params.begin(), sql.params.end(), [](const QVariant& p) {
        return p.metaType() == QMetaType::fromType<BlobValue>();
    });
}

} // namespace

qint64 Database::Execute(const Sql& sql)
{
    Connection& c = live(m_conn);
    if (!holdsBlobValues(sql))
        return c.execute(sql);
    std::vector<LargeBuffer> buffers;
    // One place is reserved per parameter, so emplace_back never reallocates the vector and moves
    // buffers already filled.
    buffers.reserve(size_t(sql.params.size()));
    return c.execute(withBlobsTaken(sql, buffers));
}

std::unique_ptr<Recordset> Database::OpenRecordset(const Sql& source, int type, int options)
{
    live(m_conn);
    if (holdsBlobValues(source))
        throw VbError(err::InvalidCall,
                      QStringLiteral("A value given in pieces is a parameter of Execute only."));
    // A forward-only request gets a forward cursor unless it is append-only; every other type gets
    // a held recordset.
    if (type == dbOpenForwardOnly && !(options & dbAppendOnly))
        return makeForwardOnlyRecordset(m_conn, source);
    return makeHeldRecordset(m_conn, source, type, options);
}

void Database::BeginTrans()
{
    live(m_conn).beginTrans();
}

void Database::CommitTrans()
{
    live(m_conn).commitTrans();
}

void Database::Rollback()
{
    live(m_conn).rollback();
}

void Database::WriteBlob(const QString& table, const QString& column, qint64 rowId, qint64 size,
                         const BlobFill& fill)
{
    if (size < 0)
        throw VbError(err::InvalidCall, QStringLiteral("A value cannot have a negative size."));
    // No row updated means the row is gone, which raises RecordDeleted through blobRowGone.
    if (Execute(Sql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE _rowid_ = ?")
                        .arg(quoteName(table), quoteName(column)),
                    {QVariant::fromValue(BlobValue{size, fill}), rowId})) == 0)
        blobRowGone(table, rowId);
}

void Database::HoldPresenceKey(quint32 key)
{
    live(m_conn).holdKey(key);
}

void Database::ReleasePresenceKey(quint32 key)
{
    live(m_conn).releaseKey(key);
}

std::optional<bool> Database::PresenceKeyHeld(quint32 key)
{
    return live(m_conn).keyHeld(key);
}

bool Database::HoldRow(const QString& table, qint64 rowId)
{
    Connection& c = live(m_conn);
    // Holding a row needs an open transaction; without one, 3034 is raised.
    if (c.transDepth() == 0)
        noTransaction("hold a row in");
    return c.holdRow(table, rowId);
}

std::optional<StoredBlob> Database::ReadBlob(const QString& table, const QString& column,
                                             qint64 rowId)
{
    const qint64 size = live(m_conn).blobSize(table, column, rowId);
    // A size of -1 stands for Null. Any other size gives a reader that fetches the value only when
    // read.
    if (size < 0)
        return std::nullopt;
    return storedBlob(m_conn, table, column, rowId, size);
}

// ---- long binary values in pieces ----------------------------------------------------------

void blobRowGone(const QString& table, qint64 rowId)
{
    throw VbError(err::RecordDeleted,
                  QStringLiteral("Row %1 of %2 is not there any more.").arg(rowId).arg(table));
}

void blobValueGone(const QString& table, qint64 rowId)
{
    throw VbError(err::RecordDeleted,
                  QStringLiteral("The value in row %1 of %2 was removed by another user since "
                                 "it was first read.")
                      .arg(rowId)
                      .arg(table));
}

void blobChanged(const QString& table, qint64 rowId, const QString& how)
{
    throw VbError(err::RecordChanged,
                  QStringLiteral("The value in row %1 of %2 was changed by another user since "
                                 "it was first read (%3); nothing of the new value was read "
                                 "with the old. Show the entry again to read it.")
                      .arg(rowId)
                      .arg(table, how));
}

// The size must match what was first seen. The first bytes are learned on the first read and
// compared on each later read. For example, 100 bytes at first and 120 now gives "it holds 120
// bytes now, not 100".
void checkBlobIdentity(BlobIdentity& expected, qint64 sizeNow, const QByteArray& headNow,
                       const QString& table, qint64 rowId)
{
    if (sizeNow != expected.size)
        blobChanged(
            table, rowId,
            QStringLiteral("it holds %1 bytes now, not %2").arg(sizeNow).arg(expected.size));
    if (!expected.headKnown) {
        expected.head = headNow;
        expected.headKnown = true;
    } else if (headNow != expected.head) {
        blobChanged(table, rowId, QStringLiteral("its first bytes differ"));
    }
}

StoredBlob storedBlob(const std::shared_ptr<Connection>& conn, const QString& table,
                      const QString& column, qint64 rowId, qint64 size)
{
    StoredBlob b;
    b.size = size;
    // A weak reference, so a kept value does not keep the library open; reading after close raises
    // ObjectInvalid.
    std::weak_ptr<Connection> weak = conn;
    // Shared by all copies of read, so the first bytes are learned once for the value.
    auto expected = std::make_shared<BlobIdentity>();
    expected->size = size;
    b.read = [weak, table, column, rowId, expected](qint64 offset, qint64 length,
                                                    const StoredBlob::Sink& sink) {
        const auto c = weak.lock();
        if (!c)
            throw VbError(err::ObjectInvalid,
                          QStringLiteral("The library this value was read from is closed."));
        checkByteRange(offset, length, expected->size);
        c->readBlob(table, column, rowId, *expected, offset, length, sink);
    };
    return b;
}

std::optional<StoredBlob> Recordset::FieldBlob(const QString& name) const
{
    // The field's bytes are held in memory, so reads never go back to the library; Null gives
    // nullopt.
    const QVariant v = Fields(name);
    if (v.isNull())
        return std::nullopt;
    const QByteArray bytes = v.toByteArray();
    StoredBlob b;
    b.size = bytes.size();
    b.read = [bytes](qint64 offset, qint64 length, const StoredBlob::Sink& sink) {
        checkByteRange(offset, length, bytes.size());
        if (length > 0)
            sink(bytes.constData() + offset, length);
    };
    return b;
}

std::optional<QVariant> rowValue(Connection& c, const QString& table, const QString& column,
                                 qint64 rowId)
{
    // Gives nullopt when no row matches. The remaining rows are then read to the end before the
    // cursor goes.
    auto cur = c.query(Sql(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                               .arg(quoteName(column), quoteName(table)),
                           {rowId}),
                       false);
    if (!cur->next())
        return std::nullopt;
    QVariant v = cur->value(0);
    while (cur->next()) {
    }
    return v;
}

qint64 Connection::blobSize(const QString& table, const QString& column, qint64 rowId)
{
    auto cur = query(Sql(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                             .arg(quoteName(column), quoteName(table)),
                         {rowId}),
                     true);
    if (!cur->next())
        blobRowGone(table, rowId);
    // Null gives -1. A missing row raises RecordDeleted.
    const qint64 size = cur->isNull(0) ? -1 : cur->size(0);
    while (cur->next()) {
    }
    return size;
}

void Connection::readBlob(const QString& table, const QString& column, qint64 rowId,
                          BlobIdentity& expected, qint64 offset, qint64 length,
                          const StoredBlob::Sink& sink)
{
    // One query reads the whole value: what it hands out is all of one value.
    const std::optional<QVariant> value = rowValue(*this, table, column, rowId);
    if (!value)
        blobRowGone(table, rowId);
    const QVariant& v = *value;
    if (v.isNull())
        blobValueGone(table, rowId);
    const QByteArray bytes = v.toByteArray();
    // The value is checked against the first min(size, BlobHead) bytes before any piece is handed
    // out. The range was checked by the caller.
    checkBlobIdentity(expected, bytes.size(),
                      bytes.left(std::min(expected.size, BlobIdentity::BlobHead)), table, rowId);
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(BlobPiece, length - done);
        // The value is handed to sink in pieces of at most BlobPiece bytes.
        sink(bytes.constData() + offset + done, n);
        done += n;
    }
}

bool Connection::holdRow(const QString& table, qint64 rowId)
{
    // Here holding only checks that the row exists; the result is true when it does.
    auto cur = query(
        Sql(QStringLiteral("SELECT 1 FROM %1 WHERE _rowid_ = ?").arg(quoteName(table)), {rowId}),
        false);
    const bool there = cur->next();
    while (cur->next()) {
    }
    return there;
}

// ---- DBEngine -----------------------------------------------------------------------------

bool DBEngine::IsServerName(const QString& name)
{
    const QString n = name.trimmed();
    return n.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           n.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

namespace {
// Before SQLite's first use in the process (see useLargePagesForSqlite).
const QString& fileLibrary(const QString& name)
{
    // Called before every file open; it passes the name through unchanged.
    useLargePagesForSqlite();
    return name;
}
} // namespace

std::unique_ptr<Database> DBEngine::OpenDatabase(const QString& name, bool exclusive, bool readOnly)
{
    // A read-only library is never opened exclusively.
    if (readOnly)
        exclusive = false;
    std::unique_ptr<Database> db(new Database);
    db->m_conn = IsServerName(name) ? pg::open(name, exclusive)
                                    : sqlite::open(fileLibrary(name), exclusive, readOnly);
    db->m_name = name;
    db->m_exclusive = exclusive;
    return db;
}

std::unique_ptr<Database> DBEngine::CreateDatabase(const QString& name)
{
    if (IsServerName(name)) {
        // A server library is prepared first, then opened shared.
        pg::prepareLibrary(name);
        return OpenDatabase(name, false);
    }
    return sqlite::create(fileLibrary(name));
}

void DBEngine::CompactDatabase(const QString& source, const QString& target,
                               const Progress& progress)
{
    // Compacting into a new file is refused when either the source or the target names a server.
    if (IsServerName(source) || IsServerName(target))
        throw VbError(err::InvalidPath,
                      QStringLiteral("A library on a server is compacted where it is "
                                     "(CompactInPlace), not into a new file."));
    sqlite::compact(fileLibrary(source), target, progress);
}

void DBEngine::CompactInPlace(const QString& name)
{
    if (IsServerName(name))
        pg::compactInPlace(name);
    else
        sqlite::compactInPlace(fileLibrary(name));
}

void DBEngine::RepairDatabase(const QString& name)
{
    if (IsServerName(name))
        pg::repair(name);
    else
        sqlite::repair(fileLibrary(name));
}

} // namespace tw::dao
