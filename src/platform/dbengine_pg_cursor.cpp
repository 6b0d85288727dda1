// Rows of the server back end: read at once, or streamed one by one (forward-only reads) in
// libpq's single-row mode while the connection has nothing else to do.

#include "dbengine_pg_p.h"

#include <deque>

namespace tw::dao::pg {

namespace {

class PgCursor final : public Cursor, public PgStream {
public:
    PgCursor(PgConnection& conn, QByteArray sql, QVariantList params, bool streamed)
        : m_conn(conn), m_sql(std::move(sql)), m_params(std::move(params)), m_streamed(streamed)
    {
        start();
        const PGresult* d = m_pending.front().get();
        const int n = PQnfields(d);
        m_types.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            ColumnInfo c;
            c.name = QString::fromUtf8(PQfname(d, i));
            m_types[size_t(i)] = PQftype(d, i);
            c.isBool = m_types[size_t(i)] == 16;
            // Streamed reads are read-only; they need no origins (and the connection is busy).
            if (!m_streaming && PQftable(d, i) != InvalidOid)
                m_conn.origin(PQftable(d, i), PQftablecol(d, i), c.table, c.origin);
            m_columns.push_back(std::move(c));
        }
    }
    ~PgCursor() override { finish(); }

    const std::vector<ColumnInfo>& columns() const override { return m_columns; }

    bool next() override
    {
        if (m_cur && ++m_row < PQntuples(m_cur.get()))
            return true;
        m_cur.reset();
        while (Result r = take()) {
            const ExecStatusType st = PQresultStatus(r.get());
            if (st != PGRES_TUPLES_OK && st != PGRES_SINGLE_TUPLE) {
                finish(); // the connection is free again for the next command
                m_conn.fail(r.get());
            }
            if (PQntuples(r.get()) > 0) {
                m_cur = std::move(r);
                m_row = 0;
                return true;
            }
        }
        return false;
    }

    void restart() override
    {
        finish();
        m_pending.clear();
        m_cur.reset();
        start();
    }

    bool isNull(int column) const override { return PQgetisnull(row(), m_row, column) != 0; }
    qint64 size(int column) const override
    {
        const PGresult* r = row();
        if (PQgetisnull(r, m_row, column))
            return 0;
        return valueSize(PQgetvalue(r, m_row, column), PQgetlength(r, m_row, column),
                         m_types[size_t(column)]);
    }
    QVariant value(int column) const override
    {
        const PGresult* r = row();
        if (PQgetisnull(r, m_row, column))
            return QVariant();
        return fromText(PQgetvalue(r, m_row, column), PQgetlength(r, m_row, column),
                        m_types[size_t(column)]);
    }

    // The connection is wanted for another command: the rest of the rows come into memory.
    void detach() override
    {
        while (m_streaming)
            if (Result r = readStream())
                m_pending.push_back(std::move(r));
    }

private:
    void start()
    {
        if (!m_streamed || m_conn.inTransactionBlock()) {
            // Inside a transaction every statement is guarded, which needs the connection
            // free: the rows are read at once.
            m_pending.push_back(m_conn.run(m_sql, m_params));
            return;
        }
        m_conn.ready();
        const Params p(m_params);
        PGconn* c = m_conn.raw();
        if (!PQsendQueryParams(c, m_sql.constData(), p.count(), p.types(), p.values(), p.lengths(),
                               p.formats(), 0)) {
            m_pending.push_back(m_conn.run(m_sql, m_params)); // raises the connection's error
            return;
        }
        PQsetSingleRowMode(c);
        m_streaming = true;
        m_conn.setStream(this);
        Result first = readStream();
        if (!first)
            throw VbError(err::EngineError, QStringLiteral("The server sent no answer."));
        {
            const ExecStatusType st = PQresultStatus(first.get());
            if (st != PGRES_TUPLES_OK && st != PGRES_SINGLE_TUPLE) {
                finish();
                m_conn.fail(first.get());
            }
            m_pending.push_back(std::move(first));
        }
    }

    // The next result of the streamed read; null once the read is over.
    Result readStream()
    {
        Result r(PQgetResult(m_conn.raw()));
        if (!r) {
            m_streaming = false;
            m_conn.setStream(nullptr);
        }
        return r;
    }

    Result take()
    {
        if (!m_pending.empty()) {
            Result r = std::move(m_pending.front());
            m_pending.pop_front();
            return r;
        }
        return m_streaming ? readStream() : Result();
    }

    void finish()
    {
        if (!m_streaming)
            return;
        // Ending a read early: the rest is read and dropped. (A cancel request could reach the
        // server after the read is over and cancel the next statement instead.)
        while (m_streaming)
            readStream();
    }

    const PGresult* row() const
    {
        if (!m_cur)
            throw VbError(err::NoCurrentRecord, QStringLiteral("No current record."));
        return m_cur.get();
    }

    PgConnection& m_conn;
    QByteArray m_sql;
    QVariantList m_params;
    bool m_streamed;
    bool m_streaming = false;
    std::deque<Result> m_pending;
    Result m_cur;
    int m_row = -1;
    std::vector<ColumnInfo> m_columns;
    std::vector<Oid> m_types;
};

} // namespace

std::unique_ptr<Cursor> makeCursor(PgConnection& conn, QByteArray sql, QVariantList params,
                                   bool streamed)
{
    return std::make_unique<PgCursor>(conn, std::move(sql), std::move(params), streamed);
}

} // namespace tw::dao::pg
