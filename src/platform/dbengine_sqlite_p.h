#pragma once

// The file back end: one SQLite connection per copy and library file, the RAII statement and
// the translation of SQLite results into numbered errors.

#include "dbengine_p.h"
#include "presencelock.h"

#include <QByteArray>
#include <QHash>
#include <memory>
#include <sqlite3.h>

namespace tw::dao::sqlite {

// Raises the numbered error matching an SQLite result (3022 duplicate, 3049 damaged, ...).
[[noreturn]] void raiseError(sqlite3* db, int rc, const QString& context = {});

// Read statements of one connection kept prepared between their runs, by their SQL text: a
// tree load runs the same few reads for every group. A kept statement is reset, holds no read
// on the library and no bound value. Only texts with an explicit column list are kept (no
// "*"), so that a kept statement's columns stay those of a new one.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache(); // finalizes what it keeps
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    static bool keeps(const QString& sql);
    sqlite3_stmt* take(const QString& sql); // null when none is kept
    void give(const QString& sql, sqlite3_stmt* stmt);

private:
    static constexpr qsizetype Capacity = 32;
    QHash<QString, sqlite3_stmt*> m_kept;
};

// One prepared statement; binds are parameters, never text pasted into SQL.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    // Takes a kept statement of the same text from `cache` when there is one, and gives it
    // back when done.
    Statement(sqlite3* db, const QString& sql, const std::shared_ptr<StatementCache>& cache);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindAll(const QVariantList& params);
    void bind(int index, const QVariant& value); // 1-based
    bool step();                                 // true while a row is there
    void reset();
    int columnCount() const { return sqlite3_column_count(m_stmt); }
    QVariant value(int column, bool asBool = false) const;
    sqlite3_stmt* handle() const { return m_stmt; }
    sqlite3* db() const { return m_db; }

private:
    void prepare(const QString& sql);

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;                         // while the statement may go back to m_cache
    std::weak_ptr<StatementCache> m_cache; // gone with its connection
    // Bound blobs by parameter: SQLite reads them in place (no copy of an attachment's bytes)
    // for as long as this statement may use them.
    QHash<int, QByteArray> m_blobs;
};

QVariant columnValue(sqlite3_stmt* stmt, int column, bool asBool);
bool isBooleanType(const char* declType);

// A library file runs no code of its own: its schema is not trusted (functions with side
// effects are refused in its views, triggers, indexes and checks), the defensive mode keeps
// statements from writing the file's structure by hand, and the stop check (DBEngine::
// SetStopCheck) is asked while a statement runs. Set on every connection to a library file;
// only Repair's reading of a damaged file goes without the defensive mode (it needs a writable
// schema to read a file cut off short).
void guardConnection(sqlite3* db, bool defensive = true);
// Refuses (3251, naming them) a file whose schema holds a trigger or a view the program did
// not make, or a table declared WITHOUT ROWID (rows are kept by their row ids).
void refuseForeignSchema(sqlite3* db, const QString& path);
// Whether a trigger or view of the schema is one the program makes itself (by name and text).
bool isOwnSchemaObject(const QString& type, const QString& name, const QString& sql);

// Checks a library path before the engine looks inside the file (3044, 3024, 3343, 3051);
// returns the canonical path. Only for writing are the file and its folder checked writable.
QString checkLibraryPath(const QString& path, bool forWriting = true);

class SqliteConnection final : public Connection {
public:
    // `readOnly`: opened for reading only, shared and without presence (never a connection of
    // the copy that others reuse).
    static std::shared_ptr<SqliteConnection> open(const QString& canonicalPath, bool exclusive,
                                                  bool readOnly = false);
    static std::shared_ptr<SqliteConnection> existing(const QString& canonicalPath);
    ~SqliteConnection() override;

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }

    void addHolder(bool exclusive) override
    {
        if (m_presence)
            m_presence->addHolder(exclusive);
    }
    void removeHolder(bool exclusive) override
    {
        if (m_presence)
            m_presence->removeHolder(exclusive);
    }
    void holdKey(quint32 key) override
    {
        if (m_presence)
            m_presence->holdKey(key);
    }
    void releaseKey(quint32 key) override
    {
        if (m_presence)
            m_presence->releaseKey(key);
    }
    std::optional<bool> keyHeld(quint32 key) override
    {
        if (!m_presence)
            return std::nullopt;
        return m_presence->keyHeld(key);
    }
    bool updatable() override;

    std::unique_ptr<Cursor> query(const Sql& sql, bool streamed) override;
    qint64 execute(const Sql& sql) override;
    qint64 insert(const QString& table, const QStringList& columns,
                  const QVariantList& values) override;
    void write(const std::function<void()>& work) override;
    void beginTrans() override;
    void commitTrans() override;
    void rollback() override;

    qint64 blobSize(const QString& table, const QString& column, qint64 rowId) override;
    void readBlob(const QString& table, const QString& column, qint64 rowId, BlobIdentity& expected,
                  qint64 offset, qint64 length, const StoredBlob::Sink& sink) override;

    std::vector<TableInfo> describeTables() override;
    bool tableExists(const QString& name) override;
    bool indexExists(const QString& name) override;
    void createTable(const TableDef& table) override;
    void addColumn(const QString& table, const Field& field) override;

    void exec(const QString& sql);

    // Reads of stored values and of rows holding them go through the file's mapped pages while
    // one is under way (on a local disk); otherwise the library is read with read(), so that
    // the pages the tree or a find touch are not kept mapped and resident in this process.
    void beginMappedRead() override;
    void endMappedRead() override;

private:
    SqliteConnection() = default;
    QString m_path;
    sqlite3* m_db = nullptr;
    bool m_mapLocal = false;
    int m_mappedReads = 0;
    bool m_readOnly = false;
    std::shared_ptr<PresenceLock> m_presence;
    std::shared_ptr<StatementCache> m_statements = std::make_shared<StatementCache>();
};

} // namespace tw::dao::sqlite
