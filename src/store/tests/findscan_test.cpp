// A find's read of the whole library in slices: the same groups and counts as the one
// statement, in the library's order; progress after each slice; a stop that changes nothing;
// the table read in file order.

#include "catalogue.h"
#include "findscan.h"
#include "schema.h"
#include "statement.h"
#include "stepprogress.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tw;
using tw::dao::Sql;

namespace {

class Recorded : public StepProgress {
public:
    bool advance(qint64 done, qint64 total) override
    {
        steps.append({done, total});
        return stopAt < 0 || steps.size() < stopAt;
    }
    QList<QPair<qint64, qint64>> steps;
    qsizetype stopAt = -1;
};

const Sql kNeedle(QStringLiteral("WHERE (\"Description\" LIKE ? OR \"Code\" LIKE ?)"),
                  {QStringLiteral("*needle*"), QStringLiteral("*needle*")});

class FindScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        UpgradeDatabase(path);
        db = dao::DBEngine::OpenDatabase(path);
        Transaction t(*db);
        // Groups whose names differ in letter case only are one group to the library.
        const QStringList groups = {"Alpha", "beta", "ALPHA", "Gamma", "zeta", "Éclair", "Zeta"};
        for (int i = 0; i < 3000; ++i)
            db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                            "\"ColourCode\", \"MultiUserLocked\", \"MultiUserName\") VALUES "
                            "(?, ?, ?, 1, 0, '')",
                            {groups.at(i % groups.size()), QStringLiteral("e%1").arg(i),
                             i % 5 == 0 ? QStringLiteral("x = 1 ' NEEDLE") : QStringLiteral("y")}));
        // Gaps in the row ids.
        db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE rowid > 1000 AND rowid < 1500"));
        t.commit();
    }

    // What the one statement of the tree's load reads.
    QList<QPair<QString, qint64>> byStatement(const Sql& filter)
    {
        QList<QPair<QString, qint64>> out;
        Query q(*db, Sql(QStringLiteral("SELECT \"Group\", COUNT(*) AS N FROM \"CodeTable\" ") +
                             filter.text + QStringLiteral(" GROUP BY \"Group\" ORDER BY \"Group\""),
                         filter.params));
        for (; !q.atEnd(); q.next())
            out.append({q.value("Group").toString().toLower(), q.value("N").toLongLong()});
        return out;
    }

    static QList<QPair<QString, qint64>> folded(QList<QPair<QString, qint64>> groups)
    {
        for (auto& g : groups)
            g.first = g.first.toLower();
        return groups;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<dao::Database> db;
};

TEST_F(FindScanTest, SlicesCountTheGroupsAsTheOneStatementDoes)
{
    for (const Sql& filter : {kNeedle, Sql(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {"*zzz*"}),
                              Sql(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {"*"})}) {
        SCOPED_TRACE(filter.params.first().toString().toStdString());
        FindScan scan(*db, filter);
        Recorded progress;
        ASSERT_TRUE(scan.run(&progress, 0)); // slices of the fewest rows
        EXPECT_EQ(folded(scan.groupCounts()), byStatement(filter));
        // Told after each slice but the last, always further and never at the end.
        ASSERT_GT(progress.steps.size(), 10);
        for (qsizetype i = 0; i < progress.steps.size(); ++i) {
            EXPECT_LT(progress.steps[i].first, progress.steps[i].second);
            if (i > 0) {
                EXPECT_GT(progress.steps[i].first, progress.steps[i - 1].first);
            }
        }
        EXPECT_EQ(scan.position(), scan.total());
    }
    // An empty library is read at once.
    db->Execute(Sql("DELETE FROM \"CodeTable\""));
    FindScan empty(*db, kNeedle);
    EXPECT_TRUE(empty.done());
    EXPECT_TRUE(empty.groupCounts().isEmpty());
}

TEST_F(FindScanTest, AStopEndsTheReadAndVisitsNothing)
{
    Catalogue catalogue(*db);
    Recorded progress;
    progress.stopAt = 3;
    FindScan scan(*db, kNeedle);
    EXPECT_FALSE(scan.run(&progress, 0));
    EXPECT_EQ(progress.steps.size(), 3);
    EXPECT_FALSE(scan.done());

    // The tree's load reads in slices of about 25 ms: stopped after its first.
    progress.steps.clear();
    progress.stopAt = 1;
    int visited = 0;
    EXPECT_FALSE(catalogue.forEachGroupCount(
        kNeedle,
        [&](const QString&, qint64) {
            ++visited;
            return true;
        },
        &progress));
    EXPECT_EQ(visited, 0);
    // Run to its end, the tree's load sees the groups in the library's order.
    QStringList names;
    EXPECT_TRUE(catalogue.forEachGroupCount(kNeedle, [&](const QString& group, qint64) {
        names << group.toLower();
        return true;
    }));
    EXPECT_EQ(names, QStringList({"alpha", "beta", "gamma", "zeta", "éclair"}));
}

// The window's slices and the command line's find read the table itself, in file order; only
// the hits are sorted. Through the key index, SQLite fetches every row in key order.
TEST_F(FindScanTest, FindsReadTheTableInFileOrderNotThroughAnIndex)
{
    sqlite3* bare = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const std::pair<const char*, Sql> statements[] = {
        {"window's slice", FindScan::sliceStatement(kNeedle, 1, 500)},
        {"command line's find", Catalogue::matchQuery(kNeedle)},
    };
    for (const auto& [name, statement] : statements) {
        SCOPED_TRACE(name);
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "EXPLAIN QUERY PLAN " + statement.text.toUtf8();
        ASSERT_EQ(sqlite3_prepare_v2(bare, sql.constData(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(bare);
        QStringList plan;
        while (sqlite3_step(st) == SQLITE_ROW)
            plan << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
        const QString all = plan.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains("SCAN CodeTable") || all.contains("USING INTEGER PRIMARY KEY"))
            << all.toStdString();
        EXPECT_FALSE(all.contains("INDEX")) << all.toStdString();
        EXPECT_TRUE(all.contains("TEMP B-TREE")) << all.toStdString(); // the hits sorted
    }
    sqlite3_close(bare);
}

} // namespace
