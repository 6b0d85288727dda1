#pragma once

// A library for the find tests and the reads the tree makes with a filter: the count, the
// groups, and each group's entries with the group's own condition added to the filter.

#include "dbengine.h"
#include "schema.h"

#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tw::findtest {

struct Entry {
    QString group;
    QString description;
    QVariant code; // null: no code
    QString fileName;
};

inline void makeFindLibrary(const QString& path, const std::vector<Entry>& entries)
{
    UpgradeDatabase(path);
    auto db = dao::DBEngine::OpenDatabase(path);
    db->BeginTrans();
    for (const Entry& e : entries)
        db->Execute(dao::Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                             "\"OLEModule\", \"FileName\") VALUES (?, ?, ?, ?, ?)",
                             {e.group, e.description, e.code,
                              e.fileName.isEmpty() ? QVariant() : QVariant(QByteArray("pkg")),
                              e.fileName.isEmpty() ? QVariant() : QVariant(e.fileName)}));
    db->CommitTrans();
}

// What the tree shows for `filter`: "Group|Description" in load order, and the record count.
struct TreeRows {
    QStringList rows;
    qint64 count = 0;
};

inline TreeRows readLikeTheTree(dao::Database& db, const dao::Sql& filter)
{
    TreeRows out;
    auto total = db.OpenRecordset(
        dao::Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM "
                                "\"CodeTable\" ") +
                     filter.text,
                 filter.params),
        dao::dbOpenSnapshot);
    out.count = total->Fields(QStringLiteral("TotalRecords")).toLongLong();
    auto groups =
        db.OpenRecordset(dao::Sql(QStringLiteral("SELECT DISTINCT \"Group\" FROM \"CodeTable\" ") +
                                      filter.text + QStringLiteral(" ORDER BY \"Group\""),
                                  filter.params),
                         dao::dbOpenForwardOnly);
    QStringList names;
    for (; !groups->Eof(); groups->MoveNext())
        names << groups->Fields(QStringLiteral("Group")).toString();
    for (const QString& g : names) {
        dao::Sql clause = filter;
        clause.text += filter.isEmpty() ? QStringLiteral("WHERE (\"Group\" = ?)")
                                        : QStringLiteral(" AND \"Group\" = ?");
        clause.params.append(g);
        auto rs = db.OpenRecordset(
            dao::Sql(QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" ") +
                         clause.text + QStringLiteral(" ORDER BY \"Group\", \"Description\""),
                     clause.params),
            dao::dbOpenForwardOnly);
        for (; !rs->Eof(); rs->MoveNext())
            out.rows << rs->Fields(QStringLiteral("Group")).toString() + QLatin1Char('|') +
                            rs->Fields(QStringLiteral("Description")).toString();
    }
    return out;
}

} // namespace tw::findtest
