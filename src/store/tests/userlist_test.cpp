// The user list and the clearing of stale locks, and the log-on name.

#include "catalogue.h"
#include "errorof.h"
#include "schema.h"
#include "session.h"
#include "username.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::dao;

namespace {

// Tests the user list, the clearing of stale record locks and the log-on name rule. Each fixture
// test starts from a new library in a temporary folder, built by the upgrade, with one "CodeTable"
// row locked by "bob". lockedRows counts the rows still locked, so a test can see whether a reset
// cleared that row. The lock tests run the reset both through an open database and by path, where
// a helper process holds the file open in place of another running copy. The name tests do not use
// the fixture.
class UserListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        // The tables the tests use, "UserList" among them, come from the upgrade and exist before
        // the database is opened.
        UpgradeDatabase(path);
        db = DBEngine::OpenDatabase(path);
        catalogue = std::make_unique<Catalogue>(*db);
        // This is the one locked row every test starts with, so lockedRows is 1 until a reset
        // clears it.
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                        "\"MultiUserLocked\", \"MultiUserName\") VALUES (?, ?, ?, ?)",
                        {"G", "Locked", true, "bob"}));
    }
    int lockedRows()
    {
        auto rs = db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"MultiUserLocked\" = ?", {true}),
            dbOpenSnapshot);
        return int(rs->RecordCount());
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Database> db;
    std::unique_ptr<Catalogue> catalogue;
};

TEST_F(UserListTest, UsersAreAddedAndRemovedOneRowAtATime)
{
    EXPECT_EQ(catalogue->countUsers(), 0);
    catalogue->addUser("bob");
    // Adding the same name twice keeps two rows, because the list does not merge duplicates; that
    // makes 3 rows in all.
    catalogue->addUser("bob");
    catalogue->addUser("O'Brien, Pat");
    EXPECT_EQ(catalogue->countUsers(), 3);
    // One call removes one row of a duplicated name, so 1 comes back and "bob" is still listed
    // once.
    EXPECT_EQ(catalogue->removeUser("bob"), 1);
    EXPECT_EQ(catalogue->countUsers(), 2);
    catalogue->removeUser("O'Brien, Pat");
    EXPECT_EQ(catalogue->countUsers(), 1);
    EXPECT_EQ(catalogue->removeUser("nobody here"), 0); // finds nothing, and says nothing
    EXPECT_EQ(catalogue->countUsers(), 1);
}

TEST_F(UserListTest, CountIsZeroWithoutTheTable)
{
    // With the table gone, the count fails inside and reads as 0.
    db->Execute(Sql("DROP TABLE \"UserList\""));
    EXPECT_EQ(catalogue->countUsers(), 0);
    // The statement fails; leaving the library ignores that (see the session's tests).
    EXPECT_NE(tw::test::errorOf([&] { catalogue->removeUser("bob"); }), 0);
}

TEST_F(UserListTest, LocksAreClearedOnlyWhenNobodyIsListed)
{
    catalogue->addUser("crashed");
    // A single listed user, even one left behind by a copy that never left, keeps every lock in
    // place.
    LibrarySession::ResetAllLocks(*catalogue);
    EXPECT_EQ(lockedRows(), 1);
    catalogue->removeUser("crashed");
    LibrarySession::ResetAllLocks(*catalogue);
    EXPECT_EQ(lockedRows(), 0);
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
    EXPECT_EQ(rs->Fields("MultiUserName").toString(), "");
}

TEST_F(UserListTest, ResetClearsEveryLockFieldAndRewritesNoOtherRow)
{
    // Rows of every state: locked, a name left alone, fields never set, clear.
    db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                    "\"MultiUserLocked\", \"MultiUserName\") VALUES (?, ?, ?, ?)",
                    {"G", "NameOnly", false, "ann"}));
    db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\") VALUES (?, ?)",
                    {"G", "Unset"}));
    db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                    "\"MultiUserLocked\", \"MultiUserName\") VALUES (?, ?, ?, ?)",
                    {"G", "Clear", false, ""}));
    // The trigger records every row an UPDATE touches, so the test sees which rows the reset
    // rewrote and not only their final values.
    db->Execute(Sql("CREATE TABLE Touched (Description TEXT)"));
    db->Execute(Sql("CREATE TEMP TRIGGER Touch AFTER UPDATE ON \"CodeTable\" BEGIN INSERT INTO "
                    "Touched VALUES (new.\"Description\"); END"));
    LibrarySession::ResetAllLocks(*catalogue);
    auto rs = db->OpenRecordset(Sql("SELECT \"Description\", \"MultiUserLocked\", "
                                    "\"MultiUserName\" FROM \"CodeTable\" ORDER BY 1"),
                                dbOpenSnapshot);
    for (; !rs->Eof(); rs->MoveNext()) {
        const std::string d = rs->Fields("Description").toString().toStdString();
        EXPECT_EQ(rs->Fields("MultiUserLocked"), QVariant(false)) << d;
        EXPECT_EQ(rs->Fields("MultiUserName"), QVariant(QString())) << d;
    }
    QStringList touched;
    auto t = db->OpenRecordset(Sql("SELECT Description FROM Touched ORDER BY 1"), dbOpenSnapshot);
    for (; !t->Eof(); t->MoveNext())
        touched << t->Fields("Description").toString();
    // The "Clear" row is already false with an empty name, so the update leaves it out and
    // rewrites only the other three.
    EXPECT_EQ(touched, QStringList({"Locked", "NameOnly", "Unset"}));
}

TEST_F(UserListTest, ResetLocksIfAloneNeedsTheLibraryToItself)
{
    {
        QProcess other;
        // The peer holds the library open in shared mode and prints "ready" once it does; waiting
        // for that line keeps the exclusive open from racing the peer's start.
        other.start(QStringLiteral(TW_ENGINE_PEER), {"hold", path, "shared"});
        ASSERT_TRUE(other.waitForReadyRead(10000));
        ASSERT_EQ(other.readLine().trimmed(), "ready");
        // While the peer is connected the exclusive open fails, so false comes back and the locked
        // row stays.
        EXPECT_FALSE(
            LibrarySession::ResetLocksIfAlone(path)); // another copy is connected: quietly nothing
        EXPECT_EQ(lockedRows(), 1);
        other.write("quit\n");
        other.waitForFinished(10000);
    }
    // This copy's own open database does not count as another user.
    EXPECT_TRUE(LibrarySession::ResetLocksIfAlone(path));
    EXPECT_EQ(lockedRows(), 0);
    // A path whose folder does not exist makes the open fail, and the result is false rather than
    // an exception.
    EXPECT_FALSE(LibrarySession::ResetLocksIfAlone(dir.filePath("missing/Code.mdb")));
}

TEST(NetworkUserName, FollowsTheBufferRule)
{
    struct Case {
        const char* logOn;
        const char* expected;
    } cases[] = {
        {"alice", "alice"},
        {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"}, // 24 fit with the terminator
        {"abcdefghijklmnopqrstuvwxy", "Unknown"},                 // 25 do not
        {"   ", "Unknown"},
        {"", "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserNameFromLogOn(c.logOn), c.expected) << c.logOn;
}

// The name is the system's log-on name of the user running the program, as another program
// reads it, through the rule above; a USER variable set to something else does not change it.
TEST(NetworkUserName, IsTheLogOnNameOfTheUserRunningTheProgram)
{
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    ASSERT_TRUE(id.waitForFinished(10000));
    const QString logOn = QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(logOn.isEmpty());
    const QByteArray user = qgetenv("USER");
    // USER names someone else during the call, so a match shows that the name came from the
    // account database and not from the environment; the old value is put back right after.
    qputenv("USER", "not-" + logOn.toLocal8Bit());
    const QString name = GetNetworkUserName();
    qputenv("USER", user);
    EXPECT_EQ(name, UserNameFromLogOn(logOn));
    // Only names short enough for the rule can come through unchanged; a name of 25 characters or
    // more becomes "Unknown".
    if (logOn.size() < 25) {
        EXPECT_NE(name, QStringLiteral("Unknown")) << logOn.toStdString();
    }
}

} // namespace
