// Library files crafted to run code of their own, or made in a form the engine does not read:
// each is refused at the open with its reason, is left as it was, and Repair rebuilds it
// without the code. A statement that would run for ever stops when the stop check says so.

#include "enginetestutil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

// Runs SQL on the file as another tool would (no guard of the program's own).
void craft(const QString& path, const char* sql)
{
    // Opens the file with plain SQLite rather than through the engine, so its open-time refusal
    // cannot stop the crafting. If the open fails, the ASSERT returns from the function before any
    // SQL runs. A failing statement reports SQLite's own message.
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close_v2(db);
}

// Builds the library and adds a UserList table for the spinning trigger to hang on, plus two
// entries in group G. It closes the database so the file is complete on disk before craft()
// touches it. The repair test relies on the descriptions "mine" and "other".
QString libraryWithEntries(const QTemporaryDir& dir, const QString& name)
{
    const QString path = newLibrary(dir, name);
    auto db = DBEngine::OpenDatabase(path);
    db->Execute(Sql("CREATE TABLE \"UserList\" (\"UserName\" TEXT(80))"));
    addEntry(*db, "G", "mine", QStringLiteral("my code"));
    addEntry(*db, "G", "other", QStringLiteral("other code"));
    db->Close();
    return path;
}

// Turns a VbError into "number description", and returns "no error" when the call succeeds. Any
// other exception type passes through to the test.
QString errorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const VbError& e) {
        return QString::number(e.number()) + QLatin1Char(' ') + e.description();
    }
    return QStringLiteral("no error");
}

// One crafted case: a label for the trace, the SQL that plants it, and the text the refusal
// message must contain.
struct Crafted {
    const char* what;
    const char* sql;
    const char* named; // the object the refusal names
};

// (A trigger takes no WITH clause: the endless one joins a table of 1,000 rows four times.)
const Crafted kCrafted[] = {
    {"a trigger that grows the file on the upgrade's UPDATE",
     "CREATE TABLE Junk (b BLOB);"
     "CREATE TRIGGER grow AFTER UPDATE ON CodeTable BEGIN INSERT INTO Junk SELECT "
     "zeroblob(50000000) FROM CodeTable; END;",
     "trigger \"grow\""},
    {"a trigger that never ends on the user list's insert",
     "CREATE TABLE Spin (i INTEGER);"
     "INSERT INTO Spin WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT "
     "1000) SELECT i FROM n;"
     "CREATE TRIGGER spin AFTER INSERT ON UserList BEGIN SELECT count(*) FROM Spin a, Spin b, "
     "Spin c, Spin d; END;",
     "trigger \"spin\""},
    {"a trigger that rewrites another entry",
     "CREATE TRIGGER swap AFTER UPDATE ON CodeTable BEGIN UPDATE CodeTable SET Code = 'owned' "
     "WHERE Description = 'other'; END;",
     "trigger \"swap\""},
    {"a view over the entries", "CREATE VIEW peek AS SELECT Code FROM CodeTable;", "view \"peek\""},
};

// Each case gets a fresh directory, and the snapshot is taken after crafting. Both open modes must
// then fail with 3251, naming both the object and the path. The final byte comparison shows the
// refused opens wrote nothing, so no UPDATE ran that could fire a trigger.
TEST(HostileLibrary, CodeInTheSchemaIsRefusedAtTheOpenAndTheFileIsLeftAsItWas)
{
    for (const Crafted& c : kCrafted) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = libraryWithEntries(dir, QStringLiteral("Code.mdb"));
        craft(path, c.sql);
        const QByteArray before = fileBytes(path);
        for (const bool exclusive : {false, true}) {
            const QString e = errorText([&] { DBEngine::OpenDatabase(path, exclusive); });
            EXPECT_TRUE(e.startsWith(QStringLiteral("3251 "))) << e.toStdString();
            EXPECT_TRUE(e.contains(QLatin1String(c.named))) << e.toStdString();
            EXPECT_TRUE(e.contains(path)) << e.toStdString();
        }
        EXPECT_EQ(fileBytes(path), before);
    }
}

// All four objects are planted in one file before the repair. After it, the UPDATE fires where
// grow and swap hung, and the INSERT fires where spin hung. Rows are ordered by Description, so
// "mine" comes before "other". "other" must still hold "other code", which the swap trigger would
// have replaced with 'owned'.
TEST(HostileLibrary, RepairLeavesTheFilesCodeOutAndKeepsEveryRow)
{
    QTemporaryDir dir;
    const QString path = libraryWithEntries(dir, QStringLiteral("Code.mdb"));
    for (const Crafted& c : kCrafted)
        craft(path, c.sql);
    DBEngine::RepairDatabase(path);
    auto db = DBEngine::OpenDatabase(path); // no longer refused
    auto schema = db->OpenRecordset(
        Sql("SELECT count(*) AS n FROM sqlite_master WHERE type IN ('trigger', 'view')"),
        dbOpenSnapshot);
    EXPECT_EQ(schema->Fields("n").toLongLong(), 0);
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE \"Description\" = ?",
                    {QStringLiteral("changed"), QStringLiteral("mine")}));
    db->Execute(Sql("INSERT INTO \"UserList\" (\"UserName\") VALUES (?)", {QStringLiteral("u")}));
    auto rows = db->OpenRecordset(
        Sql("SELECT \"Description\", \"Code\" FROM \"CodeTable\" ORDER BY \"Description\""),
        dbOpenSnapshot);
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Fields("Code").toString(), QStringLiteral("changed"));
    rows->MoveNext();
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Fields("Code").toString(), QStringLiteral("other code"));
}

// The library is created without the entry table, so craft() can create CodeTable itself in the
// WITHOUT ROWID form.
TEST(HostileLibrary, ATableWithoutRowIdsIsRefusedWithItsName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Code.mdb"));
    DBEngine::CreateDatabase(path)->Close();
    craft(path, "CREATE TABLE CodeTable (\"Group\" TEXT NOT NULL, Description TEXT NOT NULL, "
                "Code LONGTEXT, PRIMARY KEY (\"Group\", Description)) WITHOUT ROWID;");
    const QString e = errorText([&] { DBEngine::OpenDatabase(path); });
    EXPECT_TRUE(e.startsWith(QStringLiteral("3251 "))) << e.toStdString();
    EXPECT_TRUE(e.contains(QLatin1String("\"CodeTable\" is declared WITHOUT ROWID")))
        << e.toStdString();
}

// The check counts its calls and asks for a stop once 200 ms have passed. Requiring more than one
// call shows it is polled during the statement, not just once. The 20 s bound shows the stop
// actually takes effect.
TEST(HostileLibrary, AStatementThatRunsOnStopsWhenTheStopCheckSaysSo)
{
    QTemporaryDir dir;
    auto db = DBEngine::OpenDatabase(libraryWithEntries(dir, QStringLiteral("Code.mdb")));
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    DBEngine::SetStopCheck([&] {
        ++asked;
        return clock.elapsed() > 200;
    });
    const Sql endless("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                      "SELECT count(*) AS c FROM n");
    const int number = errorOf([&] { db->OpenRecordset(endless, dbOpenSnapshot); });
    // Cleared before the next statement, because the clock is already past 200 ms and the check
    // would interrupt the follow-up count.
    DBEngine::SetStopCheck({});
    EXPECT_EQ(number, err::Interrupted);
    EXPECT_GT(asked, 1);
    EXPECT_LT(clock.elapsed(), 20000);
    // The connection goes on serving statements.
    auto rs = db->OpenRecordset(Sql("SELECT count(*) AS n FROM \"CodeTable\""), dbOpenSnapshot);
    // Two entries came from libraryWithEntries, so a result of 2 shows the interrupted statement
    // left the connection and its data usable.
    EXPECT_EQ(rs->Fields("n").toLongLong(), 2);
}

// The blob claims one byte more than the 1,000,000,000-byte limit. Its fill callback only records
// that it was called. An error of 3035 quoting the limit, with filled still false, shows the size
// is checked before any byte is requested.
TEST(HostileLibrary, AValueOverTheLibrarysLimitIsRefusedBeforeAByteOfItIsRead)
{
    EXPECT_EQ(DBEngine::MaxValueBytes(), 1000000000);
    QTemporaryDir dir;
    auto db = DBEngine::OpenDatabase(libraryWithEntries(dir, QStringLiteral("Code.mdb")));
    bool filled = false;
    const BlobValue huge{DBEngine::MaxValueBytes() + 1, [&](char*, qint64 n) {
                             filled = true;
                             return n;
                         }};
    const QString e = errorText([&] {
        db->Execute(Sql("UPDATE \"CodeTable\" SET \"OLEModule\" = ?", {QVariant::fromValue(huge)}));
    });
    EXPECT_TRUE(e.startsWith(QStringLiteral("3035 "))) << e.toStdString();
    EXPECT_TRUE(e.contains(QLatin1String("1000000000"))) << e.toStdString();
    EXPECT_FALSE(filled);
}

// A zero-byte file and a created database with no tables both count as empty. Text, a real
// library, a missing path and a directory do not.
TEST(HostileLibrary, AFileHoldingNoTableAtAllIsAnEmptyLibraryFile)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    writeBytes(empty, {});
    const QString noTable = dir.filePath(QStringLiteral("notable.mdb"));
    DBEngine::CreateDatabase(noTable)->Close();
    const QString text = dir.filePath(QStringLiteral("text.mdb"));
    // The text only needs to be long enough to cover a header, so the refusal does not come from
    // the file being short.
    writeBytes(text, "not a library at all, and long enough to have a header's size....");
    const QString library = libraryWithEntries(dir, QStringLiteral("Code.mdb"));
    const struct {
        QString path;
        bool empty;
    } cases[] = {{empty, true},
                 {noTable, true},
                 {text, false},
                 {library, false},
                 {dir.filePath(QStringLiteral("missing.mdb")), false},
                 {dir.path(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(DBEngine::IsEmptyLibraryFile(c.path), c.empty) << c.path.toStdString();
}

} // namespace
