// The engine's public classes over the back end seam (dbengine_p.h): a library name opens the
// server back end when it is a PostgreSQL connection URI, the file back end otherwise.

#include "dbengine_p.h"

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
