#pragma once

// Engine internals shared by the engine's source files: the per-copy SQLite connection, the
// RAII statement and the translation of SQLite results into numbered errors.

#include "dbengine.h"
#include "presencelock.h"

#include <QByteArray>
#include <QHash>
#include <functional>
#include <sqlite3.h>

namespace tw::dao {

// Raises the numbered error matching an SQLite result (3022 duplicate, 3049 damaged, ...).
[[noreturn]] void raiseSqlite(sqlite3* db, int rc, const QString& context = {});

// One prepared statement; binds are parameters, never text pasted into SQL.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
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
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    // Bound blobs by parameter: SQLite reads them in place (no copy of an attachment's bytes)
    // for as long as this statement may use them.
    QHash<int, QByteArray> m_blobs;
};

// Quotes a table or column name for SQL text ("Group" is a keyword).
QString quoteName(const QString& name);

// The one SQLite connection of this copy of the program on one library file. Every Database
// of the copy on that file shares it, so they never wait on one another.
class Connection {
public:
    static std::shared_ptr<Connection> open(const QString& canonicalPath, bool exclusive);
    static std::shared_ptr<Connection> existing(const QString& canonicalPath);
    ~Connection();

    sqlite3* db() const { return m_db; }
    const QString& path() const { return m_path; }
    PresenceLock& presence() { return *m_presence; }

    void exec(const QString& sql);
    // Runs `work` as one committed transaction (or inside the caller's open one). A failure
    // rolls the work back before the error goes on.
    void write(const std::function<void()>& work);

    void beginTrans();
    void commitTrans();
    void rollback();
    int transDepth() const { return m_transDepth; }

    quint64 schemaVersion() const { return m_schemaVersion; }
    void schemaChanged() { ++m_schemaVersion; }

private:
    Connection() = default;
    QString m_path;
    sqlite3* m_db = nullptr;
    std::shared_ptr<PresenceLock> m_presence;
    int m_transDepth = 0;
    quint64 m_schemaVersion = 0;
};

// Column helpers for the row recordsets.
QVariant columnValue(sqlite3_stmt* stmt, int column, bool asBool);
bool isBooleanType(const char* declType);

std::unique_ptr<Recordset> makeHeldRecordset(std::shared_ptr<Connection> conn, const Sql& source,
                                             int type, int options);
std::unique_ptr<Recordset> makeForwardOnlyRecordset(std::shared_ptr<Connection> conn,
                                                    const Sql& source);

// Checks a library path before the engine looks inside the file (3044, 3024, 3343, 3051);
// returns the canonical path.
QString checkLibraryPath(const QString& path);

// Reads the table definitions of a library from its file.
std::vector<std::shared_ptr<TableDef>> readTableDefs(const std::shared_ptr<Connection>& conn);

} // namespace tw::dao
