#include "schema.h"
#include "userlist.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::dao;

namespace {

class UserListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        UpgradeDatabase(path);
        db = DBEngine::OpenDatabase(path);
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
};

TEST_F(UserListTest, UsersAreAddedAndRemovedOneRowAtATime)
{
    EXPECT_EQ(CountUsers(*db), 0);
    AddUserToList(*db, "bob");
    AddUserToList(*db, "bob");
    AddUserToList(*db, "O'Brien, Pat");
    EXPECT_EQ(CountUsers(*db), 3);
    RemoveUserFromList(*db, "bob");
    EXPECT_EQ(CountUsers(*db), 2);
    RemoveUserFromList(*db, "O'Brien, Pat");
    EXPECT_EQ(CountUsers(*db), 1);
    RemoveUserFromList(*db, "nobody here"); // finds nothing, and says nothing
    EXPECT_EQ(CountUsers(*db), 1);
}

TEST_F(UserListTest, CountIsZeroWithoutTheTable)
{
    db->Execute(Sql("DROP TABLE \"UserList\""));
    EXPECT_EQ(CountUsers(*db), 0);
    RemoveUserFromList(*db, "bob");
}

TEST_F(UserListTest, LocksAreClearedOnlyWhenNobodyIsListed)
{
    AddUserToList(*db, "crashed");
    ResetAllLocks(*db);
    EXPECT_EQ(lockedRows(), 1);
    RemoveUserFromList(*db, "crashed");
    ResetAllLocks(*db);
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
    db->Execute(Sql("CREATE TABLE Touched (Description TEXT)"));
    db->Execute(Sql("CREATE TRIGGER Touch AFTER UPDATE ON \"CodeTable\" BEGIN INSERT INTO "
                    "Touched VALUES (new.\"Description\"); END"));
    ResetAllLocks(*db);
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
    EXPECT_EQ(touched, QStringList({"Locked", "NameOnly", "Unset"}));
}

TEST_F(UserListTest, ResetLocksIfAloneNeedsTheLibraryToItself)
{
    {
        QProcess other;
        other.start(QStringLiteral(TW_ENGINE_PEER), {"hold", path, "shared"});
        ASSERT_TRUE(other.waitForReadyRead(10000));
        ASSERT_EQ(other.readLine().trimmed(), "ready");
        EXPECT_FALSE(ResetLocksIfAlone(path)); // another copy is connected: quietly nothing
        EXPECT_EQ(lockedRows(), 1);
        other.write("quit\n");
        other.waitForFinished(10000);
    }
    // This copy's own open database does not count as another user.
    EXPECT_TRUE(ResetLocksIfAlone(path));
    EXPECT_EQ(lockedRows(), 0);
    EXPECT_FALSE(ResetLocksIfAlone(dir.filePath("missing/Code.mdb")));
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
    EXPECT_FALSE(GetNetworkUserName().isEmpty());
}

} // namespace
