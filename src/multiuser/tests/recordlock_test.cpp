// The record lock without a window: a session on a real library, a bare tree for the nodes.
// What is "mine", what the release writes, and how the memory follows renames, moves and
// deletions of the entry held.

#include "catalogue.h"
#include "msgbox.h"
#include "recordlock.h"
#include "schema.h"
#include "session.h"
#include "settings.h"
#include "statement.h"
#include "temphome.h"

#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;

namespace {

// Answers every message box with Cancel and drops any kept text, so no test stops on a dialog and
// every offer is refused.
struct QuietUser : SessionUser {
    int MsgBox(const QString&, int) override { return mb::Cancel; }
    void keepText(const QString&) override {}
};

class RecordLockTest : public ::testing::Test {
protected:
    // Each test starts from a fresh library that holds entries A and B in group Misc. The tree
    // holds the group and A's node only; B has no node.
    void SetUp() override
    {
        home = std::make_unique<test::TempHome>();
        // The library is brought to the current schema before rows are written into CodeTable.
        UpgradeDatabase(home->libraryPath());
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        for (const char* n : {"A", "B"})
            db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\") VALUES "
                            "('Misc', ?)",
                            {n}));
        // The direct connection is closed so that the session opened by a test is the library's
        // only user.
        db->Close();
        group = tree.Nodes_Add(Node(), 0, QStringLiteral("GroupMisc"), QStringLiteral("Misc"));
        nodeA = tree.Nodes_Add(group, tvwChild, QStringLiteral("MiscA"), QStringLiteral("A"));
    }
    // The session goes before the temporary home, so the library is closed before its folder is
    // removed.
    void TearDown() override
    {
        session.reset();
        home.reset();
    }

    // MultiUser is written before the session is made. Calling open again replaces the session and
    // the lock, which is how a test switches mode part way.
    void open(bool multiUser)
    {
        settings::MultiUser.write(multiUser);
        session = std::make_unique<LibrarySession>(user);
        session->open();
        lock = std::make_unique<RecordLock>(*session);
        rowA = *session->catalogue().findEntry("Misc", "A");
    }
    // Gives the name in MultiUserName only while MultiUserLocked is set, and an empty string for
    // an unlocked row, so a test compares one value.
    QString holderOf(qint64 rowId)
    {
        Query q(session->dbCode(), Sql("SELECT \"MultiUserLocked\" AS L, \"MultiUserName\" AS N "
                                       "FROM \"CodeTable\" WHERE rowid = ?",
                                       {rowId}));
        return q.value("L").toBool() ? q.value("N").toString() : QString();
    }

    std::unique_ptr<test::TempHome> home;
    QuietUser user;
    std::unique_ptr<LibrarySession> session;
    std::unique_ptr<RecordLock> lock;
    TreeView tree;
    Node group, nodeA;
    qint64 rowA = 0;
};

// In single-user mode a read lock still leaves the entry mine. In multi-user mode lockRead(true)
// makes it another's until lockRead(false).
TEST_F(RecordLockTest, AnEntryIsMineInSingleUserModeOrUnlessAnotherUserHoldsIt)
{
    open(false);
    lock->lockRead(true);
    EXPECT_TRUE(lock->RecordIsMine());
    open(true);
    EXPECT_TRUE(lock->RecordIsMine());
    lock->lockRead(true);
    EXPECT_FALSE(lock->RecordIsMine());
    lock->lockRead(false);
    EXPECT_TRUE(lock->RecordIsMine());
}

TEST_F(RecordLockTest, ReleasingFreesOnlyALockThisWindowStillHolds)
{
    open(true);
    Catalogue& c = session->catalogue();
    // takeLock returns the count of rows it changed: 1 means this window now holds A.
    ASSERT_EQ(c.takeLock(rowA, lock->holder()), 1);
    lock->remember(nodeA, "Misc", "A", rowA);
    EXPECT_EQ(lock->LockedNode(), nodeA);
    EXPECT_EQ(lock->lockedRow(), rowA);
    EXPECT_EQ(c.lockedCount("Misc"), 1);
    lock->UnlockRecord();
    EXPECT_EQ(holderOf(rowA), QString());
    EXPECT_FALSE(lock->LockedNode());
    EXPECT_TRUE(lock->LockedGroup().isEmpty());

    // Taken over by another window meanwhile: its lock stays.
    ASSERT_EQ(c.takeLock(rowA, lock->holder()), 1);
    lock->remember(nodeA, "Misc", "A", rowA);
    // Another window takes the lock over: it is released under this holder, then taken under
    // "other window".
    ASSERT_EQ(c.releaseLock(rowA, lock->holder()), 1);
    ASSERT_EQ(c.takeLock(rowA, QStringLiteral("other window")), 1);
    lock->UnlockRecord();
    EXPECT_EQ(holderOf(rowA), QStringLiteral("other window"));

    // The lock another user holds is never released from the waiting state.
    lock->remember(nodeA, "Misc", "A", rowA);
    // The lock enters the waiting state. The row is then given back to this holder behind its
    // back, and UnlockRecord still leaves it held.
    lock->lockRead(true);
    c.releaseLock(rowA, QStringLiteral("other window"));
    c.takeLock(rowA, lock->holder());
    lock->UnlockRecord();
    EXPECT_EQ(holderOf(rowA), lock->holder());
    EXPECT_FALSE(lock->LockedNode()); // but it is forgotten
}

TEST_F(RecordLockTest, InSingleUserModeNothingIsReleasedOrForgotten)
{
    open(false);
    session->catalogue().takeLock(rowA, QStringLiteral("someone"));
    lock->remember(nodeA, "Misc", "A", rowA);
    lock->UnlockRecord();
    EXPECT_EQ(holderOf(rowA), QStringLiteral("someone"));
    EXPECT_EQ(lock->LockedNode(), nodeA);
    // "misc" in lower case still finds group Misc.
    EXPECT_TRUE(lock->RecordsLocked("misc")); // counted in either mode
}

TEST_F(RecordLockTest, TheMemoryFollowsOnlyTheHeldEntry)
{
    open(true);
    lock->remember(nodeA, "Misc", "A", rowA);
    // A rename of B leaves the held description as it was.
    lock->entryRenamed("Misc", "B", "B2"); // another entry
    EXPECT_EQ(lock->LockedDescription(), QStringLiteral("A"));
    lock->entryRenamed("Misc", "A", "A2");
    EXPECT_EQ(lock->LockedDescription(), QStringLiteral("A2"));
    lock->groupRenamed("Other", "Misc2");
    EXPECT_EQ(lock->LockedGroup(), QStringLiteral("Misc"));
    lock->groupRenamed("Misc", "Utils");
    EXPECT_EQ(lock->LockedGroup(), QStringLiteral("Utils"));

    const Node moved = tree.Nodes_Add(group, tvwChild, QStringLiteral("ToolsA2"), "A2");
    // B is moved, not the held entry, so the remembered node stays nodeA.
    lock->entryMoved("Utils", "B", "Tools", moved);
    EXPECT_EQ(lock->LockedNode(), nodeA);
    lock->entryMoved("Utils", "A2", "Tools", moved);
    EXPECT_EQ(lock->LockedGroup(), QStringLiteral("Tools"));
    EXPECT_EQ(lock->LockedNode(), moved);

    lock->entryDeleted("Tools", "B");
    EXPECT_EQ(lock->LockedDescription(), QStringLiteral("A2"));
    // The held group is Tools by now, so deleting utils changes nothing.
    lock->groupDeleted("utils");
    EXPECT_EQ(lock->LockedGroup(), QStringLiteral("Tools"));
    lock->groupDeleted("TOOLS"); // a group is deleted whatever the case of its name
    EXPECT_FALSE(lock->LockedNode());
    EXPECT_EQ(lock->lockedRow(), 0);

    lock->remember(nodeA, "Misc", "A", rowA);
    lock->entryDeleted("Misc", "A");
    EXPECT_TRUE(lock->LockedDescription().isEmpty());
}

TEST_F(RecordLockTest, TwoWindowsOfOneUserAreToldApartAndTheWaiterTakesOverOnItsTick)
{
    open(true);
    // A second window of the same user in this process: a session of its own, as each
    // window has.
    LibrarySession otherSession(user);
    otherSession.open();
    RecordLock other(otherSession);
    // Two windows of one user get different holder names, so one window's lock is another's to the
    // second.
    ASSERT_NE(other.holder(), lock->holder());
    session->showEntry("Misc", "A");
    lock->CheckForLockedRecord();
    EXPECT_FALSE(lock->LockedByOther());
    EXPECT_EQ(holderOf(rowA), lock->holder());
    lock->remember(nodeA, "Misc", "A", rowA);

    otherSession.showEntry("Misc", "A");
    other.CheckForLockedRecord(); // the same row
    EXPECT_TRUE(other.LockedByOther());
    EXPECT_EQ(other.otherHolder(), lock->holder());
    EXPECT_EQ(holderOf(rowA), lock->holder());
    // A tick while the first window still holds the row leaves the second waiting.
    other.tmrMultiUser_Timer();
    EXPECT_TRUE(other.LockedByOther());

    lock->UnlockRecord();
    EXPECT_EQ(holderOf(rowA), QString());
    // Once the row is free, the waiting window takes it on its next tick.
    other.tmrMultiUser_Timer();
    EXPECT_FALSE(other.LockedByOther());
    EXPECT_EQ(holderOf(rowA), other.holder());

    // Gone: nothing is held and nothing is waited for.
    session->catalogue().deleteEntry("Misc", "A");
    other.CheckForLockedRecord();
    EXPECT_FALSE(other.LockedByOther());
    otherSession.close();
}

TEST_F(RecordLockTest, AnOlderCopysLockUnderThisUsersNameIsNotMine)
{
    open(true);
    // A lock under the bare user name, with no window suffix, counts as another holder's.
    // QuietUser cancels the offer to remove it, and the row stays held under that name.
    session->catalogue().takeLock(rowA, session->CurrentUserName()); // no window suffix
    session->showEntry("Misc", "A");
    lock->CheckForLockedRecord();
    EXPECT_TRUE(lock->LockedByOther());
    EXPECT_FALSE(lock->RecordIsMine());
    EXPECT_TRUE(lock->RemoveRecordLockOffered());
    EXPECT_EQ(holderOf(rowA), session->CurrentUserName());
}

} // namespace
