#pragma once

// Guards for the catalogue's statements: a read that is finished when it goes out of scope, and
// a transaction that is rolled back unless it was committed.

#include "dbengine.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace tw {

// One read statement with its bound values, streamed row by row. It holds a read on the
// library only while it lives.
class Query {
public:
    Query(dao::Database& db, const dao::Sql& sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool atEnd() const { return m_rows->Eof(); }
    void next() { m_rows->MoveNext(); }
    QVariant value(const QString& field) const { return m_rows->Fields(field); }

    // The first column of the first row, as a number (0 when there is no row).
    static qint64 number(dao::Database& db, const dao::Sql& sql, const QString& field);

private:
    std::unique_ptr<dao::Recordset> m_rows;
};

// One transaction: begun when made, rolled back when it goes out of scope uncommitted (an
// error on the way, or a commit that failed), so that nothing is ever half written.
class Transaction {
public:
    explicit Transaction(dao::Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    dao::Database& m_db;
    bool m_done = false;
};

} // namespace tw
