// The engine's public classes over the back end seam (dbengine_p.h): a library name opens the
// server back end when it is a PostgreSQL connection URI, the file back end otherwise.

#include "dbengine_p.h"
#include "byterange.h"

namespace tw::dao {

QString quoteName(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

Cursor::~Cursor() = default;
Connection::~Connection() = default;
Recordset::~Recordset() = default;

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
    conn->removeHolder(m_exclusive);
}

namespace {
Connection& live(const std::shared_ptr<Connection>& c)
{
    if (!c)
        throw VbError(err::ObjectNotSet, QStringLiteral("The database is closed."));
    return *c;
}
} // namespace

qint64 Database::Execute(const Sql& sql)
{
    return live(m_conn).execute(sql);
}

std::unique_ptr<Recordset> Database::OpenRecordset(const Sql& source, int type, int options)
{
    live(m_conn);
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
    Connection& c = live(m_conn);
    c.write([&] { c.writeBlob(table, column, rowId, size, fill); });
}

std::optional<StoredBlob> Database::ReadBlob(const QString& table, const QString& column,
                                             qint64 rowId)
{
    const qint64 size = live(m_conn).blobSize(table, column, rowId);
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

StoredBlob storedBlob(const std::shared_ptr<Connection>& conn, const QString& table,
                      const QString& column, qint64 rowId, qint64 size)
{
    StoredBlob b;
    b.size = size;
    std::weak_ptr<Connection> weak = conn;
    b.read = [weak, table, column, rowId, size](qint64 offset, qint64 length,
                                                const StoredBlob::Sink& sink) {
        const auto c = weak.lock();
        if (!c)
            throw VbError(err::ObjectInvalid,
                          QStringLiteral("The library this value was read from is closed."));
        checkByteRange(offset, length, size);
        c->readBlob(table, column, rowId, offset, length, sink);
    };
    return b;
}

std::optional<StoredBlob> Recordset::FieldBlob(const QString& name) const
{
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

namespace {
QVariant wholeBlob(Connection& c, const QString& table, const QString& column, qint64 rowId)
{
    auto cur = c.query(Sql(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                               .arg(quoteName(column), quoteName(table)),
                           {rowId}),
                       false);
    if (!cur->next())
        blobRowGone(table, rowId);
    QVariant v = cur->value(0);
    while (cur->next()) {
    }
    return v;
}
} // namespace

qint64 Connection::blobSize(const QString& table, const QString& column, qint64 rowId)
{
    auto cur = query(Sql(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                             .arg(quoteName(column), quoteName(table)),
                         {rowId}),
                     true);
    if (!cur->next())
        blobRowGone(table, rowId);
    const qint64 size = cur->isNull(0) ? -1 : cur->size(0);
    while (cur->next()) {
    }
    return size;
}

void Connection::readBlob(const QString& table, const QString& column, qint64 rowId,
                          qint64 offset, qint64 length, const StoredBlob::Sink& sink)
{
    const QByteArray bytes = wholeBlob(*this, table, column, rowId).toByteArray();
    if (offset + length > bytes.size())
        throw VbError(err::RecordDeleted,
                      QStringLiteral("The value in row %1 of %2 was changed while it was read.")
                          .arg(rowId)
                          .arg(table));
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(BlobPiece, length - done);
        sink(bytes.constData() + offset + done, n);
        done += n;
    }
}

void Connection::writeBlob(const QString& table, const QString& column, qint64 rowId,
                           qint64 size, const Database::BlobFill& fill)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 done = 0; done < size;) {
        const qint64 want = std::min(BlobPiece, size - done);
        if (fill(bytes.data() + done, want) != want)
            throw VbError(err::InvalidCall,
                          QStringLiteral("The value ended before its %1 bytes.").arg(size));
        done += want;
    }
    if (execute(Sql(QStringLiteral("UPDATE %1 SET %2 = ? WHERE _rowid_ = ?")
                        .arg(quoteName(table), quoteName(column)),
                    {bytes, rowId})) == 0)
        blobRowGone(table, rowId);
}

// ---- DBEngine -----------------------------------------------------------------------------

bool DBEngine::IsServerName(const QString& name)
{
    const QString n = name.trimmed();
    return n.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           n.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::unique_ptr<Database> DBEngine::OpenDatabase(const QString& name, bool exclusive)
{
    std::unique_ptr<Database> db(new Database);
    db->m_conn = IsServerName(name) ? pg::open(name, exclusive) : sqlite::open(name, exclusive);
    db->m_name = name;
    db->m_exclusive = exclusive;
    return db;
}

std::unique_ptr<Database> DBEngine::CreateDatabase(const QString& name)
{
    if (IsServerName(name)) {
        pg::prepareLibrary(name);
        return OpenDatabase(name, false);
    }
    return sqlite::create(name);
}

void DBEngine::CompactDatabase(const QString& source, const QString& target)
{
    if (IsServerName(source) || IsServerName(target))
        throw VbError(err::InvalidPath,
                      QStringLiteral("A library on a server is compacted where it is "
                                     "(CompactInPlace), not into a new file."));
    sqlite::compact(source, target);
}

void DBEngine::CompactInPlace(const QString& name)
{
    if (IsServerName(name))
        pg::compactInPlace(name);
    else
        sqlite::compactInPlace(name);
}

void DBEngine::RepairDatabase(const QString& name)
{
    if (IsServerName(name))
        pg::repair(name);
    else
        sqlite::repair(name);
}

} // namespace tw::dao
