#include "backendtestutil.h"

#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

class RecordsetTest : public OpenLibraryTest {
protected:
    void SetUp() override
    {
        OpenLibraryTest::SetUp();
        if (IsSkipped())
            return;
        addEntry(*db, "Strings", "Trim", "Function TrimAll()");
        addEntry(*db, "Strings", "Sort", "Sub SortList()");
        addEntry(*db, "Files", "Copy", "123");
    }
    QVariant codeOf(const QString& group, const QString& desc)
    {
        auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                        "\"Description\" = ?",
                                        {group, desc}),
                                    dbOpenSnapshot);
        return rs->Eof() ? QVariant() : rs->Fields("Code");
    }
};

TEST_P(RecordsetTest, DynasetEditAndDeleteWriteTheRowBack)
{
    auto rs = db->OpenRecordset(
        Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? ORDER BY \"Description\"",
            {"strings"}), // group names compare without regard to case
        dbOpenDynaset);
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Fields("description").toString(), "Sort");
    rs->Edit();
    rs->SetField("Code", "Sub SortList(ByVal a)");
    EXPECT_EQ(rs->EditMode(), dbEditInProgress);
    rs->Update();
    EXPECT_EQ(rs->Fields("Code").toString(), "Sub SortList(ByVal a)");
    EXPECT_EQ(codeOf("Strings", "Sort").toString(), "Sub SortList(ByVal a)");

    rs->MoveNext();
    EXPECT_EQ(rs->Fields("Description").toString(), "Trim");
    rs->Delete();
    EXPECT_EQ(errorOf([&] { rs->Fields("Code"); }), 3167);
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(errorOf([&] { rs->Fields("Code"); }), err::NoCurrentRecord);
    EXPECT_FALSE(codeOf("Strings", "Trim").isValid());
    EXPECT_EQ(rs->RecordCount(), 1);
}

// An UPDATE of a row that another connection deleted changes nothing and raises nothing in
// SQL; the recordset says so (3167) and its rows keep what they held. An index of the same name
// is told apart from one that is missing, without writing.
TEST_P(RecordsetTest, AnEditOfARowDeletedMeanwhileIs3167AndIndexesAreFoundByName)
{
    auto rs = db->OpenRecordset(
        Sql("SELECT * FROM \"CodeTable\" WHERE \"Description\" = ?", {"Trim"}), dbOpenDynaset);
    db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" = ?", {"Trim"}));
    rs->Edit();
    rs->SetField("Code", "lost");
    EXPECT_EQ(errorOf([&] { rs->Update(); }), err::RecordDeleted);
    rs->CancelUpdate();
    EXPECT_EQ(rs->Fields("Code").toString(), "Function TrimAll()");
    EXPECT_FALSE(codeOf("Strings", "Trim").isValid());

    EXPECT_FALSE(db->HasIndex("CodeTableGroups"));
    db->Execute(Sql("CREATE INDEX \"CodeTableGroups\" ON \"CodeTable\" (\"Group\")"));
    EXPECT_TRUE(db->HasIndex("CodeTableGroups"));
    EXPECT_FALSE(db->HasIndex("CodeTable")); // a table is no index
}

TEST_P(RecordsetTest, MemoTextStaysTextAndBooleansReadAsBooleans)
{
    EXPECT_EQ(codeOf("Files", "Copy").typeId(), QMetaType::QString); // never turned into 123
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
    EXPECT_EQ(rs->Fields("ColourCode").typeId(), QMetaType::Bool);
    EXPECT_TRUE(rs->Fields("ColourCode").toBool());
    EXPECT_TRUE(rs->FieldIsNull("OLEModule"));
    EXPECT_EQ(errorOf([&] { rs->Fields("NoSuchField"); }), err::ItemNotFound);
    EXPECT_EQ(errorOf([&] { rs->Edit(); }), err::ReadOnlyLibrary); // a snapshot is read-only
}

TEST_P(RecordsetTest, DuplicateKeyIs3022AndChangesNothing)
{
    auto rs = db->OpenRecordset(
        Sql("SELECT * FROM \"CodeTable\" WHERE \"Description\" = ?", {"Trim"}), dbOpenDynaset);
    rs->Edit();
    rs->SetField("Description", "sort"); // "Sort" exists in the group: case does not matter
    rs->SetField("Code", "changed");
    EXPECT_EQ(errorOf([&] { rs->Update(); }), err::DuplicateKey);
    EXPECT_EQ(codeOf("Strings", "Trim").toString(), "Function TrimAll()");

    // The same pair through an insert, and through a move to another group.
    EXPECT_EQ(errorOf([&] { addEntry(*db, "STRINGS", "TRIM", "x"); }), err::DuplicateKey);
    EXPECT_EQ(errorOf([&] {
                  db->Execute(Sql("UPDATE \"CodeTable\" SET \"Group\" = ? WHERE "
                                  "\"Description\" = ?",
                                  {"Strings", "Copy"}));
              }),
              0);
    auto count = db->OpenRecordset(Sql("SELECT COUNT(*) AS n FROM \"CodeTable\""), dbOpenSnapshot);
    EXPECT_EQ(count->Fields("n").toInt(), 3);
}

TEST_P(RecordsetTest, AppendOnlyAddLastModifiedAndBookmark)
{
    db->Execute(Sql("CREATE TABLE \"UserList\" (\"UserName\" TEXT(80))"));
    auto add = db->OpenRecordset(Sql("UserList"), dbOpenDynaset, dbAppendOnly);
    EXPECT_EQ(add->RecordCount(), 0);
    add->AddNew();
    add->SetField("UserName", "O'Brien");
    add->Update();
    add->Close();

    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" ORDER BY \"Description\""),
                                dbOpenDynaset);
    const Bookmark first = rs->GetBookmark();
    rs->AddNew();
    rs->SetField("Group", "Files");
    rs->SetField("Description", "Move");
    rs->Update();
    EXPECT_EQ(rs->Fields("Description").toString(), "Copy"); // the row current before AddNew
    rs->SetBookmark(rs->LastModified());
    EXPECT_EQ(rs->Fields("Description").toString(), "Move");
    rs->SetBookmark(first);
    EXPECT_EQ(rs->Fields("Description").toString(), "Copy");

    auto users = db->OpenRecordset(Sql("SELECT * FROM \"UserList\""), dbOpenSnapshot);
    ASSERT_FALSE(users->Eof());
    EXPECT_EQ(users->Fields("UserName").toString(), "O'Brien");
}

TEST_P(RecordsetTest, RequeryReadsRowsChangedElsewhere)
{
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ?", {"Files"}),
                                dbOpenDynaset);
    EXPECT_EQ(rs->RecordCount(), 1);
    addEntry(*db, "Files", "Move", "");
    EXPECT_EQ(rs->RecordCount(), 1);
    rs->Requery();
    EXPECT_EQ(rs->RecordCount(), 2);
}

TEST_P(RecordsetTest, ForwardOnlyStreamsAndCounts)
{
    auto rs =
        db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" ORDER BY \"Group\", \"Description\""),
                          dbOpenForwardOnly, dbForwardOnly);
    QStringList seen;
    for (; !rs->Eof(); rs->MoveNext()) {
        seen << rs->Fields("Description").toString();
        EXPECT_GT(rs->FieldSize("Code"), 0);
    }
    EXPECT_EQ(seen, QStringList({"Copy", "Sort", "Trim"}));
    EXPECT_EQ(errorOf([&] { rs->Fields("Code"); }), err::NoCurrentRecord);

    auto users = db->OpenRecordset(Sql("SELECT COUNT(\"Code\") AS RecordCount FROM \"CodeTable\""),
                                   dbOpenForwardOnly, dbForwardOnly);
    EXPECT_EQ(users->Fields("RecordCount").toInt(), 3);
}

// The same read run again, and two runs of it open at once, each answer for their own values;
// a finished read holds nothing on the library, however often its text was run before.
TEST_P(RecordsetTest, TheSameReadRunAgainAnswersForItsOwnValuesAndHoldsNothingOnceDone)
{
    const QString text = QStringLiteral("SELECT \"Description\" FROM \"CodeTable\" WHERE "
                                        "\"Group\" = ? ORDER BY \"Description\"");
    auto names = [&](const std::unique_ptr<Recordset>& rs) {
        QStringList out;
        for (; !rs->Eof(); rs->MoveNext())
            out << rs->Fields(QStringLiteral("Description")).toString();
        return out;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto strings = db->OpenRecordset(Sql(text, {"Strings"}), dbOpenForwardOnly);
        auto files = db->OpenRecordset(Sql(text, {"Files"}), dbOpenForwardOnly);
        ASSERT_FALSE(strings->Eof());
        EXPECT_EQ(strings->Fields(QStringLiteral("Description")).toString(), "Sort");
        EXPECT_EQ(names(files), QStringList({"Copy"}));
        strings->MoveNext();
        EXPECT_EQ(names(strings), QStringList({"Trim"}));
        auto none = db->OpenRecordset(Sql(text, {"Nothing"}), dbOpenForwardOnly);
        EXPECT_TRUE(none->Eof());
    }
    {
        auto half = db->OpenRecordset(Sql(text, {"Strings"}), dbOpenForwardOnly);
        ASSERT_FALSE(half->Eof()); // closed in the middle of its rows
    }
    if (place.isServer())
        return;
    // Another client can write the file at once: no read is left open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

TEST_P(RecordsetTest, WriteDuringAStreamingReadIsCommitted)
{
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenForwardOnly);
    ASSERT_FALSE(rs->Eof()); // the read is in progress on the shared connection
    addEntry(*db, "Late", "Entry", "x");
    auto edit =
        db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ?", {"Files"}));
    edit->Edit();
    edit->SetField("Code", "456");
    edit->Update();

    // Another client sees both changes while the read is still open.
    EXPECT_EQ(place.otherClient("Code.mdb",
                                "SELECT (SELECT count(*) FROM \"CodeTable\" WHERE \"Group\" = "
                                "'Late'), (SELECT \"Code\" FROM \"CodeTable\" WHERE \"Group\" "
                                "= 'Files')"),
              QStringList({"1", "456"}));
    rs->MoveNext();
    EXPECT_FALSE(rs->Eof());
}

TEST_P(RecordsetTest, TransactionsCommitAndRollBack)
{
    db->BeginTrans();
    addEntry(*db, "T", "a", "");
    addEntry(*db, "T", "b", "");
    db->Rollback();
    EXPECT_FALSE(codeOf("T", "a").isValid());
    db->BeginTrans();
    addEntry(*db, "T", "a", "1");
    db->CommitTrans();
    EXPECT_EQ(codeOf("T", "a").toString(), "1");
    EXPECT_EQ(errorOf([&] { db->CommitTrans(); }), 3034);
}

TEST_P(RecordsetTest, DatabasesOfOneCopyShareTheFile)
{
    // An exclusive open inside the copy that already has the file open is granted: the copy
    // is alone; and both databases keep working on the one connection.
    auto second = DBEngine::OpenDatabase(path, true);
    addEntry(*second, "Second", "Row", "");
    EXPECT_FALSE(codeOf("Second", "Row").isNull());
    second->Close();
    EXPECT_EQ(errorOf([&] { second->Execute(Sql("SELECT 1")); }), err::ObjectNotSet);
    EXPECT_EQ(errorOf([&] { addEntry(*db, "Third", "Row", ""); }), 0);
}

TEST_P(RecordsetTest, TheProgramsSqlFormsRunOnBothBackEnds)
{
    // The row key by its SQL name, as the data control and the delete command ask for a row.
    auto rs = db->OpenRecordset(
        Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND \"Description\" = ?",
            {"Files", "Copy"}));
    const Bookmark row = rs->GetBookmark();
    auto byKey = db->OpenRecordset(Sql("SELECT rowid FROM \"CodeTable\" WHERE rowid = ?", {row}),
                                   dbOpenSnapshot);
    EXPECT_EQ(byKey->RecordCount(), 1);
    auto remaining = db->OpenRecordset(
        Sql("SELECT COUNT(*) AS Remaining FROM \"CodeTable\" WHERE rowid = ?", {row}),
        dbOpenSnapshot);
    EXPECT_EQ(remaining->Fields("Remaining").toInt(), 1);
    // Booleans compared with numbers and literals, and bound.
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, \"MultiUserName\" = ? "
                    "WHERE rowid = ?",
                    {true, "alice", row}));
    auto locked = db->OpenRecordset(
        Sql("SELECT COUNT(\"Description\") AS TotalRecords FROM \"CodeTable\" WHERE \"Group\" = "
            "? AND \"MultiUserLocked\" = 1",
            {"files"}),
        dbOpenSnapshot);
    EXPECT_EQ(locked->Fields("TotalRecords").toInt(), 1);
    auto free = db->OpenRecordset(
        Sql("SELECT DISTINCT \"Group\" FROM \"CodeTable\" WHERE \"MultiUserLocked\" = False "
            "ORDER BY \"Group\""),
        dbOpenForwardOnly);
    EXPECT_EQ(free->Fields("Group").toString(), "Strings");
    // An attachment's bytes come back as they went in, a large one too.
    QByteArray bytes(3 * 1024 * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) % 251);
    rs->Edit();
    rs->SetField("OLEModule", bytes);
    rs->SetField("FileName", "x.bas");
    rs->Update();
    auto back = db->OpenRecordset(
        Sql("SELECT \"OLEModule\" FROM \"CodeTable\" WHERE rowid = ?", {row}), dbOpenForwardOnly);
    EXPECT_EQ(back->FieldSize("OLEModule"), bytes.size());
    EXPECT_EQ(back->Fields("OLEModule").toByteArray(), bytes);
    // A statement the engine cannot run says so by number.
    EXPECT_EQ(errorOf([&] { db->Execute(Sql("SELEC 1")); }), err::SyntaxError);
    EXPECT_EQ(errorOf([&] { db->Execute(Sql("SELECT ? AS x", {})); }), err::SyntaxError);
}

TW_BOTH_BACKENDS(RecordsetTest);

} // namespace
