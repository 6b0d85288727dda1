// The data control's rule, without a window: an edit is never lost by moving on, and nothing
// is written to a row the user did not edit. The bound control is a plain value here.

#include "catalogue.h"
#include "datacontrol.h"
#include "errorof.h"
#include "schema.h"
#include "statement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;
using tw::test::errorOf;

namespace {

class DataControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        UpgradeDatabase(path);
        db = dao::DBEngine::OpenDatabase(path);
        for (const char* n : {"A", "B"})
            db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                            "\"ColourCode\") VALUES ('G', ?, ?, 1)",
                            {n, QStringLiteral("code of %1").arg(n)}));
        data.bind({QStringLiteral("Code"), [this] { return shown; },
                   [this](const QVariant& v) {
                       shown = v;
                       changed = false;
                   },
                   [this] { return changed; }, [this] { changed = false; }});
        data.DatabaseName = path;
    }

    void show(const char* name)
    {
        data.RecordSource = Catalogue::entryQuery("G", QString::fromLatin1(name));
        data.Refresh();
    }
    void type(const QString& text)
    {
        shown = shown.toString() + text;
        changed = true;
    }
    QString stored(const char* name)
    {
        Query q(*db, Sql("SELECT \"Code\" FROM \"CodeTable\" WHERE \"Description\" = ?",
                         {QString::fromLatin1(name)}));
        return q.atEnd() ? QStringLiteral("<gone>") : q.value("Code").toString();
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<dao::Database> db;
    DataControl data;
    QVariant shown;
    bool changed = false;
};

TEST_F(DataControlTest, AnEditReachesItsOwnRowWhenTheControlMovesOnOrCloses)
{
    show("A");
    EXPECT_EQ(shown, QVariant(QStringLiteral("code of A")));
    type(" edited");
    show("B"); // moving on writes the edit to A's row, then shows B
    EXPECT_EQ(stored("A"), QStringLiteral("code of A edited"));
    EXPECT_EQ(shown, QVariant(QStringLiteral("code of B")));

    type(" too");
    // The recordset's position moved meanwhile: the edit still goes to the row it was made in.
    data.Recordset()->MoveNext();
    data.UpdateRecord();
    EXPECT_EQ(stored("B"), QStringLiteral("code of B too"));
    EXPECT_FALSE(changed);

    type("!");
    data.Close();
    EXPECT_EQ(stored("B"), QStringLiteral("code of B too!"));
}

TEST_F(DataControlTest, ARowOnlyLookedAtIsNeverWritten)
{
    show("A");
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = 'by another copy' WHERE "
                    "\"Description\" = 'A'"));
    show("B");
    data.UpdateRecord();
    data.Close();
    EXPECT_EQ(stored("A"), QStringLiteral("by another copy"));
    EXPECT_EQ(stored("B"), QStringLiteral("code of B"));
}

TEST_F(DataControlTest, AnEditWhoseRowStillExistsIsKeptWhenItCannotBeWritten)
{
    show("A");
    type(" kept");
    db->Execute(Sql("CREATE TRIGGER \"refuse\" BEFORE UPDATE ON \"CodeTable\" BEGIN SELECT "
                    "RAISE(ABORT, 'refused'); END"));
    EXPECT_NE(errorOf([&] { show("B"); }), 0);
    // Still on A, with the edit: a retry can write it.
    EXPECT_EQ(shown, QVariant(QStringLiteral("code of A kept")));
    EXPECT_TRUE(changed);
    EXPECT_EQ(data.pendingValue(QStringLiteral("Code")),
              QVariant(QStringLiteral("code of A kept")));
    db->Execute(Sql("DROP TRIGGER \"refuse\""));
    show("B");
    EXPECT_EQ(stored("A"), QStringLiteral("code of A kept"));
    EXPECT_FALSE(data.pendingValue(QStringLiteral("Code")));
}

TEST_F(DataControlTest, ABoundFieldIsWrittenAtOnceToTheRowShown)
{
    show("A");
    type(" pending");
    data.setBoundField(QStringLiteral("ColourCode"), false);
    Query q(*db, Sql("SELECT \"ColourCode\", \"Code\" FROM \"CodeTable\" WHERE "
                     "\"Description\" = 'A'"));
    EXPECT_EQ(q.value("ColourCode").toInt(), 0);
    EXPECT_EQ(q.value("Code").toString(), QStringLiteral("code of A")); // the edit waits
    EXPECT_FALSE(data.Recordset()->Fields(QStringLiteral("ColourCode")).toBool());
    data.RecordSource = Sql();
    data.Refresh();
    EXPECT_EQ(errorOf([&] { data.setBoundField(QStringLiteral("ColourCode"), true); }),
              err::NoCurrentRecord);
}

TEST_F(DataControlTest, ARowChangedByItsOwnStatementIsShownAsStoredWithNothingPending)
{
    show("A");
    type(" typed");
    // A statement of the program's own stores the row, the pending edit with it.
    const qint64 row = *data.boundRow();
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ?, \"FileName\" = 'a.bas' WHERE "
                    "rowid = ?",
                    {*data.pendingValue(QStringLiteral("Code")), row}));
    data.reloadBoundRow();
    EXPECT_EQ(shown, QVariant(QStringLiteral("code of A typed")));
    EXPECT_FALSE(changed);
    EXPECT_EQ(data.Recordset()->Fields(QStringLiteral("FileName")).toString(),
              QStringLiteral("a.bas"));
    EXPECT_EQ(data.boundRow(), row);

    // The row no longer belongs to the query (renamed by another copy): nothing is shown.
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"Description\" = 'A2' WHERE rowid = ?", {row}));
    EXPECT_EQ(errorOf([&] { data.reloadBoundRow(); }), 3159);
    EXPECT_FALSE(data.hasBoundRow());
    EXPECT_EQ(shown, QVariant());
    data.Close();
    EXPECT_EQ(stored("A2"), QStringLiteral("code of A typed"));
}

} // namespace
