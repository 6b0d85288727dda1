// The server back end's connection: connecting, presence on advisory locks, statements with
// the file back end's transaction behaviour, streamed reads, and a lost connection.

#include "dbengine_pg_p.h"

#include <QThread>

namespace tw::dao::pg {

namespace {

QHash<QString, std::weak_ptr<PgConnection>>& registry()
{
    static QHash<QString, std::weak_ptr<PgConnection>> r;
    return r;
}

constexpr const char* ConnectTimeoutSeconds = "10";
constexpr int LockTimeoutMs = 5000; // as the file's busy wait

// libpq's own messages run over several lines, the later ones indented with tabs ("\tIs the
// server running ...?"): a message box and the command line show them as one line.
QString oneLine(const char* message)
{
    QStringList parts;
    for (const QString& line : QString::fromUtf8(message).split(QLatin1Char('\n')))
        if (const QString t = line.simplified(); !t.isEmpty())
            parts << t;
    return parts.join(QLatin1Char(' '));
}

bool yes(const PGresult* r, int column = 0)
{
    return PQntuples(r) > 0 && PQgetvalue(r, 0, column)[0] == 't';
}

// A refusal of a server that is starting up, shutting down or recovering.
bool serverBusy(const QString& why)
{
    for (const char* transient : {"starting up", "shutting down", "in recovery",
                                  "not yet accepting connections", "too many clients"})
        if (why.contains(QLatin1String(transient)))
            return true;
    return false;
}

// The server's own words of a refusal: what follows "FATAL:", on one line.
QString serverSaid(const QString& why)
{
    QString said = why.mid(why.lastIndexOf(QLatin1String("FATAL:")) + 6);
    return said.simplified();
}

// How long after a restart of the server a presence key not held proves nothing: several of
// the copies' keep-alive intervals. TARNWICK_PRESENCE_GRACE_S sets another (tests).
int presenceGraceSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("TARNWICK_PRESENCE_GRACE_S", &ok);
    return ok && s >= 0 ? s : 60;
}

} // namespace

// ---- connecting ---------------------------------------------------------------------------

std::shared_ptr<PgConnection> PgConnection::acquire(const QString& uri, bool exclusive)
{
    const QString key = checkUri(uri);
    if (auto c = registry().value(key).lock()) {
        c->addHolder(exclusive);
        return c;
    }
    std::shared_ptr<PgConnection> c(new PgConnection);
    c->m_name = uri.trimmed();
    c->m_key = key;
    c->connect();
    c->addHolder(exclusive);
    c->ensureSupport();
    registry().insert(key, c);
    return c;
}

PgConnection::~PgConnection()
{
    if (registry().value(m_key).expired())
        registry().remove(m_key);
    PQfinish(m_conn); // the server rolls back what is open and drops the presence locks
}

void PgConnection::connect()
{
    const QByteArray uri = m_name.toUtf8();
    const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname",
                          "client_encoding", nullptr};
    const char* values[] = {ConnectTimeoutSeconds, "Tarnwick", uri.constData(), "UTF8", nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString why = oneLine(PQerrorMessage(m_conn));
        const bool needs = PQconnectionNeedsPassword(m_conn);
        const bool used = PQconnectionUsedPassword(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        if (needs)
            throw VbError(3029, QStringLiteral("The server of the library '%1' asks for a "
                                               "password and none was found. Put it in your "
                                               "password file (pgpass) or the PGPASSWORD "
                                               "variable (%2).")
                                    .arg(m_name, why));
        if (used)
            throw VbError(3029, QStringLiteral("The server of the library '%1' refused the "
                                               "password (%2).")
                                    .arg(m_name, why));
        if (why.contains(QLatin1String("database")) &&
            why.contains(QLatin1String("does not exist")))
            throw VbError(err::LibraryNotFound,
                          QStringLiteral("Could not find the library '%1': the database does "
                                         "not exist on the server (%2).")
                              .arg(m_name, why));
        // The server answered and refused (an unknown user, a rule of its access file): what
        // it said is the reason, not that it could not be reached. A server that is starting
        // or stopping is one to try again in a moment.
        if (why.contains(QLatin1String("FATAL:")) && !serverBusy(why))
            throw VbError(3029, QStringLiteral("The server of the library '%1' refused the "
                                               "connection: %2")
                                    .arg(m_name, serverSaid(why)));
        throw VbError(3151, QStringLiteral("Could not reach the server of the library '%1' (%2).")
                                .arg(m_name, why));
    }
    // The server's notices ("already exists, skipping") are no business of the user's.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    if (PQserverVersion(m_conn) < 120000)
        throw VbError(err::EngineError,
                      QStringLiteral("The server of the library '%1' is too old: PostgreSQL 12 "
                                     "or later is needed.")
                          .arg(m_name));
    setUpSession();
}

void PgConnection::setUpSession()
{
    // The library's schema is the first of the account's search path. The connection then
    // searches that schema alone: the system's catalogue, left out of the path, is searched
    // before it, so an operator or function that another user made in the schema (everyone may
    // create there on some servers) never stands in for a built-in one. The library's own
    // operators are named with their schema (see translate). The first statement names the
    // system's functions, as the account's own path may still hold anything. Waits for a row
    // lock end as the file's busy wait does.
    Result r(PQexec(m_conn, "SELECT pg_catalog.current_schema()"));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        raiseResult(r.get(), QStringLiteral("Setting up the connection"));
    m_schema =
        PQgetisnull(r.get(), 0, 0) ? QString() : QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    const Params p({m_schema.isEmpty() ? QString() : quoteName(m_schema),
                    QStringLiteral("%1ms").arg(LockTimeoutMs)});
    r.reset(PQexecParams(m_conn,
                         "SELECT pg_catalog.set_config('search_path', $1, false), "
                         "pg_catalog.set_config('lock_timeout', $2, false)",
                         p.count(), p.types(), p.values(), p.lengths(), p.formats(), 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        raiseResult(r.get(), QStringLiteral("Setting up the connection"));
    m_origins.clear();
}

void PgConnection::ready()
{
    if (m_txLost)
        throw VbError(3151, QStringLiteral("The connection to the server of the library '%1' "
                                           "was lost during a transaction: its changes were not "
                                           "saved. Roll the transaction back and try again.")
                                .arg(m_name));
    if (m_broken || PQstatus(m_conn) != CONNECTION_OK) {
        // Reconnect, and take the copy's presence again.
        m_broken = true;
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw VbError(3151,
                          QStringLiteral("The server of the library '%1' cannot be "
                                         "reached (%2).")
                              .arg(m_name, oneLine(PQerrorMessage(m_conn))));
        m_broken = false;
        m_stream = nullptr;
        m_sharedLocked = m_exclusiveLocked = false;
        try {
            setUpSession();
            if (m_shared + m_exclusive > 0)
                lockShared();
            if (m_exclusive > 0)
                lockExclusive(false);
            for (const quint32 key : std::as_const(m_keys))
                exec("SELECT pg_advisory_lock_shared($1, $2)", {UserKeyClass, qint32(key)});
        } catch (...) {
            m_broken = true;
            throw;
        }
    }
    if (m_stream)
        m_stream->detach();
}

void PgConnection::lost(const PGresult* result)
{
    const QString why = result && PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                            ? QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
                            : oneLine(PQerrorMessage(m_conn));
    m_broken = true;
    m_stream = nullptr;
    m_sharedLocked = m_exclusiveLocked = false;
    const bool inTransaction = m_inBlock && m_transDepth > 0;
    m_inBlock = false;
    m_guard = 0;
    if (inTransaction)
        m_txLost = true;
    throw VbError(3151,
                  QStringLiteral("The connection to the server of the library '%1' was lost "
                                 "(%2).%3 It is made again at the next use.")
                      .arg(m_name, why,
                           inTransaction ? QStringLiteral(" The changes of the open transaction "
                                                          "were not saved.")
                                         : QString()));
}

// ---- statements ---------------------------------------------------------------------------

Result PgConnection::exec(const QByteArray& sql, const QVariantList& params)
{
    ready();
    const Params p(params);
    Result r(PQexecParams(m_conn, sql.constData(), p.count(), p.types(), p.values(), p.lengths(),
                          p.formats(), 0));
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        return r;
    fail(r.get());
}

void PgConnection::fail(const PGresult* result)
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        lost(result);
    raiseResult(result);
}

Result PgConnection::runBare(const QByteArray& sql, const QVariantList& params)
{
    return exec(sql, params);
}

template <typename F> auto PgConnection::guarded(F&& f) -> decltype(f())
{
    // A failed statement ends a server transaction; with a file it fails alone. A savepoint
    // around each statement keeps the file's behaviour.
    if (!m_inBlock || m_guard > 0)
        return f();
    exec("SAVEPOINT tw_statement", {});
    ++m_guard;
    struct Leave {
        int& guard;
        ~Leave() { guard = std::max(0, guard - 1); }
    } leave{m_guard};
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            exec("RELEASE SAVEPOINT tw_statement", {});
        } else {
            auto r = f();
            exec("RELEASE SAVEPOINT tw_statement", {});
            return r;
        }
    } catch (...) {
        if (!m_broken && m_inBlock) {
            try {
                exec("ROLLBACK TO SAVEPOINT tw_statement", {});
                exec("RELEASE SAVEPOINT tw_statement", {});
            } catch (...) {
                // The first error is the one to report.
            }
        }
        throw;
    }
}

Result PgConnection::run(const QByteArray& sql, const QVariantList& params)
{
    return guarded([&] { return exec(sql, params); });
}

namespace {
void checkParams(int placeholders, qsizetype given)
{
    if (placeholders != given)
        throw VbError(err::SyntaxError,
                      QStringLiteral("The SQL text has %1 parameters but %2 values were given.")
                          .arg(placeholders)
                          .arg(given));
}
} // namespace

std::unique_ptr<Cursor> PgConnection::query(const Sql& sql, bool streamed)
{
    int n = 0;
    QByteArray text = translate(sql.text, n, m_schema);
    checkParams(n, sql.params.size());
    return makeCursor(*this, std::move(text), sql.params, streamed);
}

qint64 PgConnection::execute(const Sql& sql)
{
    int n = 0;
    const QByteArray text = translate(sql.text, n, m_schema);
    checkParams(n, sql.params.size());
    Result r = run(text, sql.params);
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK)
        return 0;
    return QByteArray(PQcmdTuples(r.get())).toLongLong();
}

bool PgConnection::holdRow(const QString& table, qint64 rowId)
{
    // The row's lock, as an UPDATE takes it, without writing a new version of the row.
    int n = 0;
    const QByteArray text = translate(
        QStringLiteral("SELECT 1 FROM %1 WHERE _rowid_ = ? FOR UPDATE").arg(quoteName(table)), n);
    Result r = run(text, {rowId});
    return PQntuples(r.get()) > 0;
}

qint64 PgConnection::insert(const QString& table, const QStringList& columns,
                            const QVariantList& values)
{
    QStringList names, marks;
    for (int i = 0; i < columns.size(); ++i) {
        names << quoteName(columns.at(i));
        marks << QStringLiteral("$%1").arg(i + 1);
    }
    const QString head = columns.isEmpty()
                             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(table))
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(quoteName(table), names.join(QLatin1String(", ")),
                                        marks.join(QLatin1String(", ")));
    try {
        Result r =
            run((head + QStringLiteral(" RETURNING ") + quoteName(rowKeyAlias())).toUtf8(), values);
        return QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong();
    } catch (const VbError& e) {
        if (e.number() != err::ItemNotFound)
            throw;
    }
    run(head.toUtf8(), values); // a table made elsewhere, without the hidden key
    return 0;
}

namespace {
// One value in COPY's text form: \N for Null, bytes in the hex form of bytea, Booleans as t
// and f, text with backslash, tab and line ends escaped.
void appendCopyValue(QByteArray& out, const QVariant& v)
{
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QByteArray:
        out += "\\\\x";
        out += v.toByteArray().toHex();
        return;
    case QMetaType::Bool:
        out += v.toBool() ? 't' : 'f';
        return;
    default:
        break;
    }
    const QByteArray text = v.toString().toUtf8();
    out.reserve(out.size() + text.size() + 16);
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}
} // namespace

qint64 PgConnection::copyRows(const QString& table, const QStringList& columns,
                              const std::function<bool(QVariantList&)>& next)
{
    QStringList names;
    for (const QString& c : columns)
        names << quoteName(c);
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                               .arg(quoteName(table), names.join(QLatin1String(", ")))
                               .toUtf8();
    qint64 added = 0;
    write([&] {
        ready();
        Result start(PQexec(m_conn, sql.constData()));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            fail(start.get());
        // Ends the COPY (with an error when `why` is given) and takes its result.
        const auto finish = [&](const char* why) {
            if (PQputCopyEnd(m_conn, why) != 1)
                lost(nullptr);
            Result r(PQgetResult(m_conn));
            while (Result more{PQgetResult(m_conn)}) {
            }
            return r;
        };
        QByteArray buffer;
        try {
            QVariantList row;
            while (next(row)) {
                if (row.size() != columns.size())
                    throw VbError(err::InvalidCall,
                                  QStringLiteral("A row of %1 values was given for %2 fields.")
                                      .arg(row.size())
                                      .arg(columns.size()));
                for (qsizetype i = 0; i < row.size(); ++i) {
                    if (i)
                        buffer += '\t';
                    appendCopyValue(buffer, row.at(i));
                }
                buffer += '\n';
                row.clear();
                if (buffer.size() >= (1 << 20)) {
                    if (PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) != 1)
                        lost(nullptr);
                    buffer.clear();
                }
            }
            if (!buffer.isEmpty() &&
                PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) != 1)
                lost(nullptr);
        } catch (...) {
            if (PQstatus(m_conn) == CONNECTION_OK)
                finish("the rows could not be read");
            throw;
        }
        Result done = finish(nullptr);
        if (PQresultStatus(done.get()) != PGRES_COMMAND_OK)
            fail(done.get());
        added = QByteArray(PQcmdTuples(done.get())).toLongLong();
    });
    return added;
}

void PgConnection::write(const std::function<void()>& work)
{
    if (m_inBlock) {
        guarded([&] { work(); });
        return;
    }
    exec("BEGIN", {});
    m_inBlock = true;
    ++m_guard; // the statements of the work share the one transaction
    try {
        work();
    } catch (...) {
        m_guard = 0;
        if (m_inBlock && !m_broken) {
            try {
                exec("ROLLBACK", {});
            } catch (...) {
            }
        }
        m_inBlock = false;
        throw;
    }
    m_guard = 0;
    try {
        exec("COMMIT", {});
    } catch (...) {
        m_inBlock = false; // a failed COMMIT has ended the transaction on the server
        throw;
    }
    m_inBlock = false;
}

void PgConnection::beginTrans()
{
    if (m_transDepth == 0) {
        exec("BEGIN", {});
        m_inBlock = true;
    } else {
        exec(QByteArray("SAVEPOINT tw_") + QByteArray::number(m_transDepth), {});
    }
    ++m_transDepth;
}

void PgConnection::commitTrans()
{
    if (m_transDepth == 0)
        noTransaction("commit");
    if (m_transDepth == 1) {
        try {
            exec("COMMIT", {});
        } catch (...) {
            // The server has ended the transaction; the caller's Rollback finds it gone.
            if (m_inBlock) {
                m_inBlock = false;
                m_txLost = true;
            }
            throw;
        }
        m_inBlock = false;
    } else {
        exec(QByteArray("RELEASE SAVEPOINT tw_") + QByteArray::number(m_transDepth - 1), {});
    }
    --m_transDepth;
}

void PgConnection::rollback()
{
    if (m_transDepth == 0)
        noTransaction("roll back");
    if (m_txLost) {
        // Nothing is left to roll back on the server.
        if (--m_transDepth == 0)
            m_txLost = false;
        return;
    }
    if (m_transDepth == 1) {
        m_inBlock = false;
        if (!m_broken && PQstatus(m_conn) == CONNECTION_OK) {
            Result r(PQexec(m_conn, "ROLLBACK"));
        }
    } else {
        const QByteArray n = QByteArray::number(m_transDepth - 1);
        exec("ROLLBACK TO SAVEPOINT tw_" + n, {});
        exec("RELEASE SAVEPOINT tw_" + n, {});
    }
    --m_transDepth;
}

void PgConnection::origin(Oid table, int column, QString& tableName, QString& columnName)
{
    auto it = m_origins.find(table);
    if (it == m_origins.end() || !it->columns.contains(column)) {
        Result r = run("SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a "
                       "ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
                       "WHERE c.oid = $1",
                       {qlonglong(table)});
        TableNames names;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            names.name = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
            names.columns.insert(QByteArray(PQgetvalue(r.get(), i, 1)).toInt(),
                                 QString::fromUtf8(PQgetvalue(r.get(), i, 2)));
        }
        it = m_origins.insert(table, names);
    }
    tableName = it->name;
    columnName = it->columns.value(column);
}

// ---- presence -----------------------------------------------------------------------------

void PgConnection::lockShared()
{
    // Another copy's exclusive hold is often only the short lock reset at its start or close:
    // it is waited for a little before the open is refused.
    Result r = exec("SELECT pg_try_advisory_lock_shared($1, $2)", {LockClass, PresenceKey});
    for (int tries = 0; !yes(r.get()) && tries < 40; ++tries) {
        QThread::msleep(50);
        r = exec("SELECT pg_try_advisory_lock_shared($1, $2)", {LockClass, PresenceKey});
    }
    if (!yes(r.get()))
        throw VbError(err::OpenedExclusively,
                      QStringLiteral("The library '%1' is opened exclusively by another user. "
                                     "Try again when that user has closed it.")
                          .arg(m_name));
    m_sharedLocked = true;
}

void PgConnection::lockExclusive(bool dropSharedOnRefusal)
{
    Result r = exec("SELECT pg_try_advisory_lock($1, $2), EXISTS (SELECT 1 FROM pg_locks WHERE "
                    "locktype = 'advisory' AND database = (SELECT oid FROM pg_database WHERE "
                    "datname = current_database()) AND classid = $1::oid AND objid = $2::oid "
                    "AND objsubid = 2 AND mode = 'ExclusiveLock' AND granted AND pid <> "
                    "pg_backend_pid())",
                    {LockClass, PresenceKey});
    if (yes(r.get())) {
        m_exclusiveLocked = true;
        return;
    }
    if (dropSharedOnRefusal && m_sharedLocked) {
        exec("SELECT pg_advisory_unlock_shared($1, $2)", {LockClass, PresenceKey});
        m_sharedLocked = false;
    }
    if (yes(r.get(), 1))
        throw VbError(err::OpenedExclusively,
                      QStringLiteral("The library '%1' is opened exclusively by another user. "
                                     "Try again when that user has closed it.")
                          .arg(m_name));
    throw VbError(err::InUseExclusive,
                  QStringLiteral("The library '%1' is in use by another user and cannot be "
                                 "opened exclusively.")
                      .arg(m_name));
}

void PgConnection::holdKey(quint32 key)
{
    if (m_keys.contains(key))
        return;
    // Shared, so that it never waits: nobody takes a key exclusively.
    exec("SELECT pg_advisory_lock_shared($1, $2)", {UserKeyClass, qint32(key)});
    m_keys.insert(key);
}

void PgConnection::releaseKey(quint32 key)
{
    if (!m_keys.remove(key) || m_broken || PQstatus(m_conn) != CONNECTION_OK)
        return; // a lost session dropped it already
    exec("SELECT pg_advisory_unlock_shared($1, $2)", {UserKeyClass, qint32(key)});
}

std::optional<bool> PgConnection::keyHeld(quint32 key)
{
    if (m_keys.contains(key))
        return true;
    // A restart of the server drops every key; the copies take theirs again as they connect
    // again, which an idle copy does within its keep-alive (see the session). Until the server
    // has been up for longer than that, a key not held proves nothing.
    Result r = exec("SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND "
                    "database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                    "AND classid = $1::bigint::oid AND objid = $2::bigint::oid AND objsubid = 2 "
                    "AND granted), now() - pg_postmaster_start_time() < make_interval(secs => $3)",
                    {UserKeyClass, qlonglong(key), presenceGraceSeconds()});
    if (yes(r.get()))
        return true;
    if (yes(r.get(), 1))
        return std::nullopt;
    return false;
}

void PgConnection::addHolder(bool exclusive)
{
    ready();
    const bool first = m_shared + m_exclusive == 0;
    if (!m_sharedLocked)
        lockShared();
    if (exclusive && !m_exclusiveLocked)
        lockExclusive(first); // a refusal keeps the presence the copy had
    ++(exclusive ? m_exclusive : m_shared);
}

void PgConnection::removeHolder(bool exclusive)
{
    int& count = exclusive ? m_exclusive : m_shared;
    count = std::max(0, count - 1);
    if (m_broken || PQstatus(m_conn) != CONNECTION_OK)
        return; // the server dropped the locks with the session
    try {
        if (m_stream)
            m_stream->detach();
        if (m_exclusive == 0 && m_exclusiveLocked) {
            exec("SELECT pg_advisory_unlock($1, $2)", {LockClass, PresenceKey});
            m_exclusiveLocked = false;
        }
        if (m_shared + m_exclusive == 0 && m_sharedLocked) {
            exec("SELECT pg_advisory_unlock_shared($1, $2)", {LockClass, PresenceKey});
            m_sharedLocked = false;
        }
    } catch (const VbError&) {
        // Releasing never fails but for a lost connection, which drops the locks anyway.
    }
}

// ---- the back end's entry points ----------------------------------------------------------

std::shared_ptr<Connection> open(const QString& uri, bool exclusive)
{
    return PgConnection::acquire(uri, exclusive);
}

} // namespace tw::dao::pg
