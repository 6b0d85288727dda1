/*
 * Closes a forward-only read when its Query goes out of scope, and pairs BeginTrans with either
 * CommitTrans or a rollback on scope exit, swallowing errors raised while closing or rolling back.
 */
#include "statement.h"

#include "errortrapping.h"

namespace tw {

Query::Query(dao::Database& db, const dao::Sql& sql)
    : m_rows(db.OpenRecordset(sql, dao::dbOpenForwardOnly))
{
}

Query::~Query()
{
    IgnoreErrors("Query: closing a read", [this] { m_rows->Close(); });
}

qint64 Query::number(dao::Database& db, const dao::Sql& sql, const QString& field)
{
    Query q(db, sql);
    return q.atEnd() ? 0 : q.value(field).toLongLong();
}

Transaction::Transaction(dao::Database& db) : m_db(db)
{
    m_db.BeginTrans();
}

Transaction::~Transaction()
{
    if (!m_done)
        IgnoreErrors("Transaction: rolling back", [this] { m_db.Rollback(); });
}

void Transaction::commit()
{
    m_db.CommitTrans();
    // Set only after CommitTrans returns, so a commit that throws still leaves the destructor to
    // roll back.
    m_done = true;
}

} // namespace tw
