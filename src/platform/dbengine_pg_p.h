#pragma once

// The server back end: a library is a database on a PostgreSQL server, reached through libpq.
//
// Rows are keyed by a hidden identity column ("__tw_rowid", first in every table the engine
// makes) that no table definition or field list shows. Presence is a pair of session advisory
// locks, so a copy that dies gives up its presence with its connection. The old engine's LIKE
// and the case-blind key come from objects the engine makes in the library's schema (see
// dbengine_pg_schema.cpp).

#include "dbengine_p.h"

#include <QHash>
#include <QSet>
#include <libpq-fe.h>

namespace tw::dao::pg {

// The advisory lock keys: the program's mark and the library's presence.
constexpr int LockClass = 0x54574b31;
constexpr int PresenceKey = 1;
constexpr int SupportKey = 2; // held while the support objects are being made
// The class of the presence keys of the copies' users (Database::HoldPresenceKey).
constexpr int UserKeyClass = 0x54574b32;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// SQL of the engine's dialect in the server's: `?` becomes `$n`, the bare names rowid and
// _rowid_ the hidden key, COLLATE NOCASE the case-blind collation, [NOT] LIKE the old engine's
// LIKE of the library's schema `schema` (named, since the system's own operators come first
// in the search path), and in CREATE/ALTER TABLE the engine's type names (TEXT(n), LONGTEXT,
// LONGBLOB, ...) the server's; CREATE TABLE gains the hidden key. `params` is set to the number
// of placeholders.
QByteArray translate(const QString& sql, int& params, const QString& schema = {});

// Bound parameters as libpq takes them: text, type left to the server, except binary bytes.
class Params {
public:
    explicit Params(const QVariantList& values);
    int count() const { return int(m_values.size()); }
    const Oid* types() const { return m_types.data(); }
    const char* const* values() const { return m_values.data(); }
    const int* lengths() const { return m_lengths.data(); }
    const int* formats() const { return m_formats.data(); }

private:
    std::vector<QByteArray> m_data;
    std::vector<const char*> m_values;
    std::vector<int> m_lengths, m_formats;
    std::vector<Oid> m_types;
};

// A value of a text-format result, by the column's type.
QVariant fromText(const char* data, int length, Oid type);
qint64 valueSize(const char* data, int length, Oid type);

// Raises the numbered error for a failed result (3022 duplicate, 3260 lock timeout, ...).
[[noreturn]] void raiseResult(const PGresult* result, const QString& context = {});

// A streamed read in progress on a connection; another command first reads its rows into memory.
class PgStream {
public:
    virtual void detach() = 0;

protected:
    ~PgStream() = default;
};

class PgConnection;
// The rows of one statement (dbengine_pg_cursor.cpp).
std::unique_ptr<Cursor> makeCursor(PgConnection& conn, QByteArray sql, QVariantList params,
                                   bool streamed);

class PgConnection final : public Connection {
public:
    // The copy's connection to the library at `uri`, opened or shared, with one more holder.
    static std::shared_ptr<PgConnection> acquire(const QString& uri, bool exclusive);
    ~PgConnection() override;

    const QString& name() const { return m_name; }
    const QString& schema() const { return m_schema; }

    void addHolder(bool exclusive) override;
    void removeHolder(bool exclusive) override;
    void holdKey(quint32 key) override;
    void releaseKey(quint32 key) override;
    std::optional<bool> keyHeld(quint32 key) override;

    std::unique_ptr<Cursor> query(const Sql& sql, bool streamed) override;
    qint64 execute(const Sql& sql) override;
    qint64 insert(const QString& table, const QStringList& columns,
                  const QVariantList& values) override;
    void write(const std::function<void()>& work) override;
    // Rows added to `table` with the server's COPY, inside the open transaction or as one of
    // their own (see dao::insertRows); returns how many.
    qint64 copyRows(const QString& table, const QStringList& columns,
                    const std::function<bool(QVariantList&)>& next);
    void beginTrans() override;
    void commitTrans() override;
    void rollback() override;
    bool holdRow(const QString& table, qint64 rowId) override;
    bool updatable() override;

    std::vector<TableInfo> describeTables() override;
    bool tableExists(const QString& name) override;
    bool indexExists(const QString& name) override;
    void createTable(const TableDef& table) override;
    void addColumn(const QString& table, const Field& field) override;

    // Runs one statement of the server's own SQL (no placeholders translated) and returns its
    // result; raises on failure. Inside a transaction the statement is guarded by a savepoint,
    // so a failure does not end the transaction, as with a file.
    Result run(const QByteArray& sql, const QVariantList& params = {});
    // The same without the savepoint (transaction control, maintenance outside transactions).
    Result runBare(const QByteArray& sql, const QVariantList& params = {});
    bool inTransactionBlock() const { return m_inBlock; }
    // Names of a result column's table and table column, for rows written back.
    void origin(Oid table, int column, QString& tableName, QString& columnName);

    // The streamed read in progress, if any: another command first reads its rows into memory.
    void setStream(PgStream* stream) { m_stream = stream; }
    PGconn* raw() { return m_conn; }
    void ready(); // live (reconnected when it was lost) and free for a command
    // Raises the error of a failed result: 3151 when the connection itself was lost.
    [[noreturn]] void fail(const PGresult* result);

private:
    PgConnection() = default;
    void connect();
    void setUpSession();
    void ensureSupport();
    void lockShared();
    void lockExclusive(bool dropSharedOnRefusal);
    [[noreturn]] void lost(const PGresult* result);
    template <typename F> auto guarded(F&& f) -> decltype(f());
    Result exec(const QByteArray& sql, const QVariantList& params);

    QString m_name; // the URI as given
    QString m_key;  // server, port, database and user: one connection per copy and library
    QString m_schema;
    PGconn* m_conn = nullptr;
    bool m_broken = false;  // lost: made again at the next use
    bool m_txLost = false;  // lost (or ended by a failed commit) inside BeginTrans
    bool m_inBlock = false; // a transaction block (BEGIN) is open
    int m_guard = 0;        // statements run inside a guard or an internal transaction
    int m_shared = 0, m_exclusive = 0;
    bool m_sharedLocked = false, m_exclusiveLocked = false;
    QSet<quint32> m_keys; // held, and taken again after a reconnect
    PgStream* m_stream = nullptr;
    struct TableNames {
        QString name;
        QHash<int, QString> columns;
    };
    QHash<Oid, TableNames> m_origins;
};

// Connection options checked before connecting: a bad URI is 3044, a password in it is
// refused (passwords come from the pgpass file or the environment, never from settings).
// Returns the key naming the server, port, database and user.
QString checkUri(const QString& uri);

} // namespace tw::dao::pg
