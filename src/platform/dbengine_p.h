#pragma once

// Engine internals shared by the engine's source files. The public classes (Database,
// Recordset, TableDef) are written once over the back end seam below; each back end (an SQLite
// file, a PostgreSQL server) implements `Connection` and `Cursor`.
//
// The SQL the seam takes is the engine's own dialect (see dbengine.h): `?` placeholders, quoted
// names, `_rowid_` for the hidden row key. A back end translates it where its server differs.

#include "dbengine.h"

#include <functional>

namespace tw::dao {

// Quotes a table or column name for SQL text ("Group" is a keyword).
QString quoteName(const QString& name);

// The name under which the hidden row key rides along in a query's columns. A column of this
// name is never shown as a field.
inline const QString& rowKeyAlias()
{
    static const QString alias = QStringLiteral("__tw_rowid");
    return alias;
}

struct ColumnInfo {
    QString name;   // as the query names it
    QString origin; // the table column it comes from; empty for an expression
    QString table;  // the table of that column; empty for an expression
    bool isBool = false;
    // A long binary column (LONGBLOB) that the back end can read in pieces: held recordsets
    // keep only its size and read it when asked.
    bool deferrable = false;
};

// The rows of one query, read one at a time. Values are read only when asked for.
class Cursor {
public:
    virtual ~Cursor();
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    // Moves to the next row; false at the end, when the read is over and holds nothing.
    virtual bool next() = 0;
    // Runs the query again; the next `next` gives its first row.
    virtual void restart() = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 size(int column) const = 0; // bytes of the text (UTF-8) or binary value
    virtual QVariant value(int column) const = 0;
};

// What a back end reads of one table's definition.
struct TableInfo {
    QString name;
    std::vector<std::shared_ptr<Field>> fields;
};

// What a reader of a stored value expects to find at each read (see StoredBlob): a value of
// `size` bytes, and once a read has found them, its first bytes (up to BlobHead).
struct BlobIdentity {
    static constexpr qint64 BlobHead = 4096;
    qint64 size = 0;
    bool headKnown = false;
    QByteArray head;
};
// Checks the value a read finds (`sizeNow` bytes, the first of them `headNow`: min(size, 4 KB)
// when the sizes agree) against `expected`, and records the head at the first read. 3197 when
// it is another value.
void checkBlobIdentity(BlobIdentity& expected, qint64 sizeNow, const QByteArray& headNow,
                       const QString& table, qint64 rowId);
[[noreturn]] void blobValueGone(const QString& table, qint64 rowId);
[[noreturn]] void blobChanged(const QString& table, qint64 rowId, const QString& how);

// One connection of this copy of the program to one library, shared by every Database of the
// copy on that library: databases of one copy never wait on one another. It also carries the
// copy's presence on the library, counted by holders (the open databases).
class Connection {
public:
    virtual ~Connection();

    // Presence: a shared holder fails with 3356 while another copy holds the library
    // exclusively; an exclusive one with 3196 while another copy has it open (3356 when that
    // copy holds it exclusively). A refusal leaves the copy's presence as it was.
    virtual void addHolder(bool exclusive) = 0;
    virtual void removeHolder(bool exclusive) = 0;
    // Presence keys (Database::HoldPresenceKey).
    virtual void holdKey(quint32 key) = 0;
    virtual void releaseKey(quint32 key) = 0;
    virtual std::optional<bool> keyHeld(quint32 key) = 0;
    // Whether this user may change the library (Database::Updatable).
    virtual bool updatable() { return true; }

    // Prepares and runs a query with its parameters. `streamed`: rows are read from the back
    // end as the caller moves (forward-only recordsets); otherwise the caller reads them all.
    virtual std::unique_ptr<Cursor> query(const Sql& sql, bool streamed) = 0;
    // Runs one statement; returns the number of rows changed.
    virtual qint64 execute(const Sql& sql) = 0;
    // Adds one row (no column: every default) and returns its row key.
    virtual qint64 insert(const QString& table, const QStringList& columns,
                          const QVariantList& values) = 0;
    // Runs `work` as one committed transaction, or inside the caller's open one. A failure
    // rolls the work back before the error goes on.
    virtual void write(const std::function<void()>& work) = 0;

    virtual void beginTrans() = 0;
    virtual void commitTrans() = 0;
    virtual void rollback() = 0;
    int transDepth() const { return m_transDepth; }

    // A long binary value in pieces (see StoredBlob). The default reads the whole value in one
    // query; a back end with incremental access overrides it. blobSize is -1 for Null; 3167
    // when the row is not there. readBlob reads only the value `expected` describes: it checks
    // (and on the first read records) the value's identity before a byte goes to `sink`, and
    // reads nothing changed midway (see checkBlobIdentity).
    static constexpr qint64 BlobPiece = 1 << 20;
    virtual qint64 blobSize(const QString& table, const QString& column, qint64 rowId);
    virtual void readBlob(const QString& table, const QString& column, qint64 rowId,
                          BlobIdentity& expected, qint64 offset, qint64 length,
                          const StoredBlob::Sink& sink);

    // Reads that walk a long binary value's pages (a row holding one, the value itself) may go
    // through the file's mapped pages while they last, where the back end offers it.
    virtual void beginMappedRead() {}
    virtual void endMappedRead() {}

    // Inside a transaction: holds the row against other copies' changes until the transaction
    // ends (Database::HoldRow); false when the row is not there. The default only looks: a
    // write transaction that holds the whole library needs no more.
    virtual bool holdRow(const QString& table, qint64 rowId);

    // Table definitions as the back end keeps them.
    virtual std::vector<TableInfo> describeTables() = 0;
    virtual bool tableExists(const QString& name) = 0; // letter case ignored
    virtual bool indexExists(const QString& name) = 0; // exact name
    virtual void createTable(const TableDef& table) = 0;
    virtual void addColumn(const QString& table, const Field& field) = 0;

    quint64 schemaVersion() const { return m_schemaVersion; }
    void schemaChanged() { ++m_schemaVersion; }

protected:
    int m_transDepth = 0;

private:
    quint64 m_schemaVersion = 0;
};

[[noreturn]] void noTransaction(const char* what);
[[noreturn]] void blobRowGone(const QString& table, qint64 rowId);
// table.column of row `rowId`, read whole; nothing when the row is not there.
std::optional<QVariant> rowValue(Connection& c, const QString& table, const QString& column,
                                 qint64 rowId);
// A reader of table.column in row `rowId` of `conn`, of `size` bytes; it holds the connection
// weakly (3420 once the library is closed).
StoredBlob storedBlob(const std::shared_ptr<Connection>& conn, const QString& table,
                      const QString& column, qint64 rowId, qint64 size);

std::unique_ptr<Recordset> makeHeldRecordset(std::shared_ptr<Connection> conn, const Sql& source,
                                             int type, int options);
std::unique_ptr<Recordset> makeForwardOnlyRecordset(std::shared_ptr<Connection> conn,
                                                    const Sql& source);

// Reads the table definitions of a library.
std::vector<std::shared_ptr<TableDef>> readTableDefs(const std::shared_ptr<Connection>& conn);

// Shared helpers for field definitions (dbengine_schema.cpp).
int naturalSize(int type, int size);
int naturalAttributes(int type);
bool isTextType(int type);
// Whether a SELECT source names one table (a bare or quoted name) rather than SQL.
bool isTableName(const QString& source);
QString unquoteName(QString name);

// The back ends.
namespace sqlite {
std::shared_ptr<Connection> open(const QString& path, bool exclusive, bool readOnly = false);
std::unique_ptr<Database> create(const QString& path);
void compact(const QString& source, const QString& target,
             const std::function<bool(qint64, qint64)>& progress);
void compactInPlace(const QString& path);
void repair(const QString& path);
} // namespace sqlite

namespace pg {
std::shared_ptr<Connection> open(const QString& uri, bool exclusive);
void prepareLibrary(const QString& uri);
void compactInPlace(const QString& uri);
void repair(const QString& uri);
} // namespace pg

// Mapped reads on `c` from begin() until it goes; made before the cursor or handle it covers,
// so that it ends after it.
class MappedReads {
public:
    explicit MappedReads(Connection& c) : m_c(c) {}
    ~MappedReads()
    {
        if (m_on)
            m_c.endMappedRead();
    }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;
    void begin()
    {
        if (!m_on) {
            m_c.beginMappedRead();
            m_on = true;
        }
    }

private:
    Connection& m_c;
    bool m_on = false;
};

} // namespace tw::dao
