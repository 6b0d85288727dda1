#include "enginetestutil.h"
#include "schema.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

QString schemaText(const QString& path)
{
    auto db = DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(Sql("SELECT sql FROM sqlite_master ORDER BY name"), dbOpenSnapshot);
    QString all;
    for (; !rs->Eof(); rs->MoveNext())
        all += rs->Fields("sql").toString() + "\n";
    return all;
}

// A library as older copies of the program left it: the five base fields and some entries.
QString baseLibrary(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("Code.mdb");
    CreateNewLibrary(path);
    auto db = DBEngine::OpenDatabase(path);
    for (const char* d : {"Trim", "Sort", "Split"})
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") "
                        "VALUES (?, ?, ?)",
                        {"Strings", d, "' code"}));
    return path;
}

// `ordinal`: the position the field asked for, which is not always its place in the table.
void expectField(const std::shared_ptr<TableDef>& t, int index, const char* name, int type,
                 int size, int attributes, bool zeroLength, int ordinal = 0)
{
    auto f = t->Fields(index);
    EXPECT_EQ(f->Name(), name);
    EXPECT_EQ(f->Type(), type) << name;
    EXPECT_EQ(f->Size(), size) << name;
    EXPECT_EQ(f->Attributes(), attributes) << name;
    EXPECT_EQ(f->OrdinalPosition(), ordinal > 0 ? ordinal : index + 1) << name;
    EXPECT_FALSE(f->Required()) << name;
    EXPECT_EQ(f->AllowZeroLength(), zeroLength) << name;
    EXPECT_EQ(f->DefaultValue(), "") << name;
    EXPECT_EQ(f->ValidationRule(), "") << name;
    EXPECT_EQ(f->ValidationText(), "") << name;
}

TEST(Upgrade, BaseFileGainsTheLaterFieldsAndTheUserList)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    UpgradeDatabase(path);

    auto db = DBEngine::OpenDatabase(path);
    auto t = db->TableDefs("CodeTable");
    ASSERT_EQ(t->FieldCount(), 8);
    expectField(t, 5, "ColourCode", dbBoolean, 1, dbFixedField, false);
    expectField(t, 6, "MultiUserLocked", dbBoolean, 1, dbFixedField, false);
    expectField(t, 7, "MultiUserName", dbText, 80, dbVariableField, true);
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
    ASSERT_EQ(rs->RecordCount(), 3);
    for (; !rs->Eof(); rs->MoveNext()) {
        EXPECT_EQ(rs->Fields("ColourCode"), QVariant(true));
        EXPECT_EQ(rs->Fields("MultiUserLocked"), QVariant(false));
        EXPECT_EQ(rs->Fields("MultiUserName"), QVariant(QString("")));
    }
    ASSERT_TRUE(db->HasTable("UserList"));
    auto users = db->TableDefs("UserList");
    EXPECT_EQ(users->Attributes(), 0);
    ASSERT_EQ(users->FieldCount(), 1);
    expectField(users, 0, "UserName", dbText, 80, dbVariableField, true);
}

// A library whose CodeTable has a further field of its own beside the five base ones: the later
// fields are added after it, and still get the positions the upgrade gives them (6, 7 and 8),
// which every later reading of the library reports.
TEST(Upgrade, TheLaterFieldsKeepTheirPositionsBehindAFurtherBaseField)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    DBEngine::OpenDatabase(path)->Execute(
        Sql("ALTER TABLE \"CodeTable\" ADD COLUMN \"Author\" TEXT(50)"));
    UpgradeDatabase(path);
    for (int reading = 0; reading < 2; ++reading) {
        SCOPED_TRACE(reading == 0 ? "after the upgrade" : "after the upgrade ran again");
        auto db = DBEngine::OpenDatabase(path);
        auto t = db->TableDefs("CodeTable");
        ASSERT_EQ(t->FieldCount(), 9);
        expectField(t, 5, "Author", dbText, 50, dbVariableField, true, 6);
        expectField(t, 6, "ColourCode", dbBoolean, 1, dbFixedField, false, 6);
        expectField(t, 7, "MultiUserLocked", dbBoolean, 1, dbFixedField, false, 7);
        expectField(t, 8, "MultiUserName", dbText, 80, dbVariableField, true, 8);
        EXPECT_EQ(t->Fields("Code")->OrdinalPosition(), 3);
        // The record of positions is no table of the library.
        QStringList names;
        for (int i = 0; i < db->TableDefCount(); ++i)
            names << db->TableDefs(i)->Name();
        EXPECT_EQ(names, (QStringList{"CodeTable", "UserList"}));
        auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
        EXPECT_EQ(rs->RecordCount(), 3);
        db->Close();
        UpgradeDatabase(path);
    }
}

TEST(Upgrade, OnlyTheMissingFieldsAreAddedAndFilled)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    {
        auto db = DBEngine::OpenDatabase(path);
        db->Execute(Sql("ALTER TABLE \"CodeTable\" ADD COLUMN \"ColourCode\" BOOLEAN"));
        db->Execute(Sql("UPDATE \"CodeTable\" SET \"ColourCode\" = ? WHERE \"Description\" = ?",
                        {false, "Trim"}));
        // Sort keeps a Null ColourCode; an UPDATE of ColourCode would set it.
        db->Execute(Sql("UPDATE \"CodeTable\" SET \"ColourCode\" = ? WHERE \"Description\" = ?",
                        {true, "Split"}));
    }
    UpgradeDatabase(path);
    auto db = DBEngine::OpenDatabase(path);
    EXPECT_EQ(db->TableDefs("CodeTable")->FieldCount(), 8);
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" ORDER BY \"Description\""),
                                dbOpenSnapshot);
    const QVariant expected[] = {QVariant(), QVariant(true), QVariant(false)}; // Sort, Split, Trim
    for (const QVariant& colour : expected) {
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(rs->Fields("ColourCode"), colour)
            << rs->Fields("Description").toString().toStdString();
        EXPECT_EQ(rs->Fields("MultiUserLocked"), QVariant(false));
        EXPECT_EQ(rs->Fields("MultiUserName"), QVariant(QString("")));
        rs->MoveNext();
    }
}

TEST(Upgrade, RunningItAgainChangesNothing)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    UpgradeDatabase(path);
    {
        auto db = DBEngine::OpenDatabase(path);
        db->Execute(Sql("INSERT INTO \"UserList\" (\"UserName\") VALUES (?)", {"kept"}));
        db->Execute(Sql("UPDATE \"CodeTable\" SET \"ColourCode\" = ?", {false}));
    }
    const QString schema = schemaText(path);
    const QByteArray bytes = fileBytes(path);
    // Another connection holds the library's write lock meanwhile: any step that writes, even
    // one that would change nothing (CREATE ... IF NOT EXISTS, an UPDATE of no row), has to
    // wait for it and fails after the busy wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(errorOf([&] { UpgradeDatabase(path); }), 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(schemaText(path), schema);
    EXPECT_EQ(fileBytes(path), bytes); // not one value was rewritten
}

TEST(Upgrade, LockIndexIsMadeWhenMissingAndServesTheLockReset)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir); // as older copies left it: no lock fields, no index
    UpgradeDatabase(path);
    EXPECT_TRUE(schemaText(path).contains(QStringLiteral("\"CodeTableLocked\"")));

    sqlite3* bare = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &bare), SQLITE_OK);
    // The reset's WHERE lets SQLite read just the index's rows.
    const QByteArray plan =
        (QStringLiteral("EXPLAIN QUERY PLAN UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 0, "
                        "\"MultiUserName\" = '' WHERE ") +
         lockedRowsCondition())
            .toUtf8();
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(bare, plan.constData(), -1, &st, nullptr), SQLITE_OK);
    QString details;
    while (sqlite3_step(st) == SQLITE_ROW)
        details += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    EXPECT_TRUE(details.contains(QStringLiteral("CodeTableLocked"))) << details.toStdString();

    // Once it is there, the upgrade only looks for it: another connection may hold the write
    // lock meanwhile (a write attempt would wait and fail).
    ASSERT_EQ(sqlite3_exec(bare, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto db = DBEngine::OpenDatabase(path);
        EXPECT_EQ(errorOf([&] { CreateLockIndex(*db); }), 0);
    }
    sqlite3_exec(bare, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(bare);
}

TEST(Upgrade, MissingFileIsMadeAndBadFilesAreRefused)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath("New.mdb");
    UpgradeDatabase(fresh);
    {
        auto db = DBEngine::OpenDatabase(fresh);
        EXPECT_EQ(db->TableDefs("CodeTable")->FieldCount(), 8);
        EXPECT_TRUE(db->HasTable("UserList"));
        // The key: the pair is unique without regard to case, and neither part may be empty.
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\") VALUES (?, ?)",
                        {"Strings", "Sort"}));
        auto insert = [&](const QVariant& g, const QVariant& d) {
            return errorOf([&] {
                db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\") VALUES "
                                "(?, ?)",
                                {g, d}));
            });
        };
        EXPECT_EQ(insert("strings", "SORT"), err::DuplicateKey);
        EXPECT_EQ(insert("Strings", ""), err::ZeroLengthNotAllowed);
        EXPECT_EQ(insert(QVariant(), "x"), err::FieldRequired);
        EXPECT_EQ(insert("Strings", "Sort2"), 0);
    }
    EXPECT_EQ(errorOf([&] { UpgradeDatabase(dir.filePath("nowhere/Code.mdb")); }),
              err::InvalidPath);

    // A library of something else: no CodeTable.
    const QString other = dir.filePath("Other.mdb");
    DBEngine::CreateDatabase(other)->Execute(Sql("CREATE TABLE \"Notes\" (\"Text\" LONGTEXT)"));
    const QByteArray before = fileBytes(other);
    EXPECT_EQ(errorOf([&] { UpgradeDatabase(other); }), err::TableNotFound);
    EXPECT_EQ(fileBytes(other), before);
}

// Opening an up-to-date library only reads it: another copy (a real process) holding the
// library's write lock for longer than the busy wait does not stop it.
TEST(Upgrade, AnUpToDateLibraryIsOnlyReadWhileAnotherCopyWrites)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    UpgradeDatabase(path);
    QProcess writer;
    writer.start(QStringLiteral(TW_ENGINE_PEER), {"writing", path, "-"});
    ASSERT_TRUE(writer.waitForReadyRead(10000));
    ASSERT_EQ(writer.readLine().trimmed(), "ready");
    EXPECT_EQ(errorOf([&] { UpgradeDatabase(path); }), 0);
    writer.write("\n");
    writer.waitForFinished(10000);
}

TEST(Upgrade, AFieldNamedInOtherLetterCaseIsAnErrorAndChangesNothing)
{
    QTemporaryDir dir;
    const QString path = baseLibrary(dir);
    DBEngine::OpenDatabase(path)->Execute(
        Sql("ALTER TABLE \"CodeTable\" ADD COLUMN \"colourcode\" BOOLEAN"));
    const QString schema = schemaText(path);
    EXPECT_EQ(errorOf([&] { UpgradeDatabase(path); }), err::FieldExists);
    EXPECT_EQ(schemaText(path), schema);
}

TEST(Upgrade, ConfiguredLibraryDefaultsToTheApplicationFolder)
{
    QTemporaryDir home, config;
    qputenv("TARNWICK_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    UpgradeDatabase();
    EXPECT_TRUE(QFileInfo::exists(home.filePath("Code.mdb")));
    qunsetenv("TARNWICK_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
