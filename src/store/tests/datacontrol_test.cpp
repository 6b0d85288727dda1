// The data control's rule, without a window: an edit is never lost by moving on, and nothing
// is written to a row the user did not edit. The bound control is a plain value here.

#include "catalogue.h"
#include "datacontrol.h"
#include "errorof.h"
#include "otherpeer.h"
#include "schema.h"
#include "statement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;
using tw::test::errorOf;
using tw::test::otherCopyRuns;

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
        data.IdentityFields = {QStringLiteral("Group"), QStringLiteral("Description")};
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
    db->Execute(Sql("CREATE TEMP TRIGGER \"refuse\" BEFORE UPDATE ON \"CodeTable\" BEGIN SELECT "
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

// Another copy deletes the entry shown here, whose row has the highest id, and makes a new entry
// in the same group, which SQLite gives the same row id; or renames it; or only deletes it. The
// edit typed here reaches none of those rows: it is set aside for the user, and the error says
// why.
TEST_F(DataControlTest, AnEditReachesOnlyTheRowItWasMadeIn)
{
    struct Case {
        const char* name;
        QStringList statements;
        int number;
        const char* survivor; // the entry whose code must stay as the other copy left it
    };
    const QString insert = QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                                          "\"Code\") VALUES ('G', 'A_WORK', 'work of A')");
    const std::vector<Case> cases = {
        {"deleted, and its id given to a new entry",
         {QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = 'B'"), insert},
         err::RecordChanged, "A_WORK"},
        {"renamed",
         {QStringLiteral("UPDATE \"CodeTable\" SET \"Description\" = 'A_WORK', \"Code\" = "
                         "'work of A' WHERE \"Description\" = 'B'")},
         err::RecordChanged, "A_WORK"},
        {"deleted", {QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = 'B'")},
         err::RecordDeleted, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" <> 'A'"));
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") "
                        "VALUES ('G', 'B', 'code of B')"));
        show("B");
        const qint64 row = *data.boundRow();
        type(" B_LATE");
        for (const QString& sql : c.statements)
            ASSERT_EQ(otherCopyRuns(path, sql), QStringLiteral("changed 1"));
        if (c.number == err::RecordChanged) {
            // The row id is taken by the other copy's entry.
            ASSERT_EQ(db->OpenRecordset(Sql("SELECT rowid FROM \"CodeTable\" WHERE rowid = ?",
                                            {row}),
                                        dao::dbOpenSnapshot)
                          ->RecordCount(),
                      1);
        }
        EXPECT_EQ(errorOf([&] { show("A"); }), c.number);
        // The control has moved on, and the edit waits for the user.
        EXPECT_EQ(shown, QVariant(QStringLiteral("code of A")));
        EXPECT_EQ(data.takeLostEdits().value(QStringLiteral("Code")),
                  QVariant(QStringLiteral("code of B B_LATE")));
        EXPECT_TRUE(data.takeLostEdits().isEmpty());
        if (c.survivor) {
            EXPECT_EQ(stored(c.survivor), QStringLiteral("work of A"));
        }
        EXPECT_EQ(stored("A"), QStringLiteral("code of A"));
        EXPECT_EQ(stored("B"), QStringLiteral("<gone>"));
    }
}

// The check that finds another row is the same for a field set at once, and an edit that fails
// for any other reason keeps its row and its text.
TEST_F(DataControlTest, ABoundFieldIsNotWrittenToAnotherRowEither)
{
    show("B");
    ASSERT_EQ(otherCopyRuns(path, QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = ?"),
                            {QStringLiteral("B")}),
              QStringLiteral("changed 1"));
    ASSERT_EQ(otherCopyRuns(path,
                            QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                                           "\"ColourCode\") VALUES ('G', 'C', 1)")),
              QStringLiteral("changed 1"));
    EXPECT_EQ(errorOf([&] { data.setBoundField(QStringLiteral("ColourCode"), false); }),
              err::RecordChanged);
    Query q(*db, Sql("SELECT \"ColourCode\" FROM \"CodeTable\" WHERE \"Description\" = 'C'"));
    EXPECT_EQ(q.value("ColourCode").toInt(), 1);
}

// Renames made by this copy (through the catalogue, as the tree does) keep the entry shown its
// own: its edits are still written.
TEST_F(DataControlTest, RenamesByThisCopyKeepTheEntryShownWritable)
{
    Catalogue catalogue(*db);
    catalogue.onRenamed([this](std::optional<qint64> row, const QVariantMap& where,
                               const QString& field, const QString& value) {
        data.identityChanged(row, where, field, value);
    });
    show("A");
    const qint64 row = *data.boundRow();
    catalogue.renameEntry(row, QStringLiteral("A2"));
    type(" one");
    data.UpdateRecord();
    catalogue.renameGroup(QStringLiteral("g"), QStringLiteral("H")); // names compare without case
    type(" two");
    data.UpdateRecord();
    catalogue.moveEntry(QStringLiteral("H"), QStringLiteral("A2"), QStringLiteral("J"));
    type(" three");
    data.UpdateRecord();
    // A rename of other rows leaves the check as it was.
    catalogue.renameGroup(QStringLiteral("H"), QStringLiteral("K"));
    type(" four");
    data.Close();
    EXPECT_EQ(stored("A2"), QStringLiteral("code of A one two three four"));
}

} // namespace
