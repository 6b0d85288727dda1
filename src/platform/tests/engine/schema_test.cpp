#include "backendtestutil.h"

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

using TableDefs = BackendTest;

TEST_P(TableDefs, DefinitionsAreWrittenToTheLibraryAndReadBack)
{
    const QString path = place.name("Lib.mdb");
    {
        auto db = DBEngine::CreateDatabase(path);
        auto t = db->CreateTableDef("Things");
        auto name = t->CreateField("Name", dbText, 80);
        name->setRequired(true);
        t->AppendField(name);
        auto note = t->CreateField("Note", dbMemo);
        note->setAllowZeroLength(true);
        t->AppendField(note);
        auto flag = t->CreateField("Flag", dbBoolean, 1);
        flag->setDefaultValue("True");
        t->AppendField(flag);
        t->AppendField(t->CreateField("Blob", dbLongBinary));
        db->AppendTableDef(t);
        EXPECT_EQ(errorOf([&] { db->AppendTableDef(t); }), err::TableExists);
        EXPECT_EQ(errorOf([&] {
                      auto again = db->CreateTableDef("THINGS");
                      again->AppendField(again->CreateField("x", dbText, 10));
                      db->AppendTableDef(again);
                  }),
                  err::TableExists);
    }
    auto db = DBEngine::OpenDatabase(path);
    ASSERT_TRUE(db->HasTable("Things"));
    EXPECT_FALSE(db->HasTable("things")); // names compare exactly
    auto t = db->TableDefs("things");     // the collection itself ignores case
    ASSERT_EQ(t->FieldCount(), 4);
    struct Expect {
        const char* name;
        int type, size, attributes, ordinal;
        bool required, zeroLength;
        const char* def;
    };
    const Expect expected[] = {
        {"Name", dbText, 80, dbVariableField, 1, true, false, ""},
        {"Note", dbMemo, 0, dbVariableField, 2, false, true, ""},
        {"Flag", dbBoolean, 1, dbFixedField, 3, false, false, "1"},
        {"Blob", dbLongBinary, 0, dbVariableField, 4, false, false, ""},
    };
    for (int i = 0; i < 4; ++i) {
        auto f = t->Fields(i);
        const Expect& e = expected[i];
        EXPECT_EQ(f->Name(), e.name);
        EXPECT_EQ(f->Type(), e.type) << e.name;
        EXPECT_EQ(f->Size(), e.size) << e.name;
        EXPECT_EQ(f->Attributes(), e.attributes) << e.name;
        EXPECT_EQ(f->OrdinalPosition(), e.ordinal) << e.name;
        EXPECT_EQ(f->Required(), e.required) << e.name;
        EXPECT_EQ(f->AllowZeroLength(), e.zeroLength) << e.name;
        EXPECT_EQ(f->DefaultValue(), e.def) << e.name;
    }
    // The properties act: a Null or empty name is refused, the default fills the flag.
    EXPECT_EQ(errorOf([&] { db->Execute(Sql("INSERT INTO \"Things\" (\"Note\") VALUES ('x')")); }),
              err::FieldRequired);
    EXPECT_EQ(errorOf([&] { db->Execute(Sql("INSERT INTO \"Things\" (\"Name\") VALUES ('')")); }),
              err::ZeroLengthNotAllowed);
    db->Execute(Sql("INSERT INTO \"Things\" (\"Name\", \"Note\") VALUES (?, ?)", {"a", ""}));
    auto rs = db->OpenRecordset(Sql("Things"), dbOpenSnapshot);
    EXPECT_TRUE(rs->Fields("Flag").toBool());
}

TEST_P(TableDefs, AppendFieldAddsAColumnAtTheEnd)
{
    const QString path = place.newLibrary();
    auto db = DBEngine::OpenDatabase(path);
    addEntry(*db, "G", "D", "x");
    auto t = db->TableDefs("CodeTable");
    auto f = t->CreateField("Extra", dbText, 20);
    f->setAllowZeroLength(true);
    t->AppendField(f);
    EXPECT_EQ(f->OrdinalPosition(), 9);
    EXPECT_EQ(errorOf([&] { t->AppendField(t->CreateField("extra", dbText, 5)); }),
              err::FieldExists);
    db->RefreshTableDefs();
    auto again = db->TableDefs("CodeTable");
    ASSERT_EQ(again->FieldCount(), 9);
    EXPECT_EQ(again->Fields(8)->Name(), "Extra");
    EXPECT_EQ(again->Fields(8)->Size(), 20);
    EXPECT_TRUE(again->Fields(8)->AllowZeroLength());
    EXPECT_EQ(errorOf([&] { again->Fields(9); }), err::ItemNotFound);
    // The row key a back end keeps for itself is never a field, nor a column of a query.
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenDynaset);
    EXPECT_EQ(rs->FieldNames().size(), 9);
    EXPECT_FALSE(rs->HasField("__tw_rowid"));
    auto stream = db->OpenRecordset(Sql("CodeTable"), dbOpenForwardOnly);
    EXPECT_EQ(stream->FieldNames(), rs->FieldNames());
}

// A field may ask for a position other than its place at the end of the table (an upgrade
// gives a later field its place among the first ones): the position asked for is kept in the
// library and reported by every later reading, while the column stays where it was added.
TEST_P(TableDefs, AnAppendedFieldKeepsThePositionItAskedFor)
{
    const QString path = place.newLibrary();
    {
        auto db = DBEngine::OpenDatabase(path);
        auto t = db->TableDefs("CodeTable");
        auto early = t->CreateField("Early", dbLong);
        early->setOrdinalPosition(3);
        t->AppendField(early);
        EXPECT_EQ(early->OrdinalPosition(), 3);
        auto last = t->CreateField("Last", dbText, 10); // asks for nothing: the next place
        t->AppendField(last);
        EXPECT_EQ(last->OrdinalPosition(), 10);
        auto asked = t->CreateField("AtTheEnd", dbLong);
        asked->setOrdinalPosition(11); // its place anyway
        t->AppendField(asked);
        EXPECT_EQ(asked->OrdinalPosition(), 11);
    }
    auto db = DBEngine::OpenDatabase(path);
    auto t = db->TableDefs("CodeTable");
    ASSERT_EQ(t->FieldCount(), 11);
    const std::pair<const char*, int> expected[] = {
        {"Group", 1}, {"Code", 3}, {"MultiUserName", 8}, {"Early", 3}, {"Last", 10},
        {"AtTheEnd", 11}};
    for (const auto& [name, ordinal] : expected)
        EXPECT_EQ(t->Fields(QString::fromLatin1(name))->OrdinalPosition(), ordinal) << name;
    EXPECT_EQ(t->Fields(8)->Name(), "Early"); // the column itself is where it was added
    // The record of positions is not one of the library's tables.
    QStringList names;
    for (int i = 0; i < db->TableDefCount(); ++i)
        names << db->TableDefs(i)->Name();
    EXPECT_EQ(names.filter(QStringLiteral("Position"), Qt::CaseInsensitive), QStringList());
}

TW_BOTH_BACKENDS(TableDefs);

} // namespace
