// Record locks between real copies of the program: each copy is a process of its own with its
// main window (tests/tools/lockpeer.cpp), all on one library in multi-user mode. What one copy
// shows, refuses and takes is read from it; what is stored is read from the library. Every
// test runs on a library file and on a library on the test server.

#include "backendtestutil.h"
#include "holdername.h"
#include "lockpeer_client.h"
#include "windowfixture.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::test;

namespace {

using dao::testutil::Backend;

class RecordLocksTest : public WindowTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
        m_path = place.name();
        makeLibrary(m_path, {{"A", "one", QStringLiteral("first"), {}, {}},
                             {"A", "two", QStringLiteral("second"), {}, {}},
                             {"B", "three", QStringLiteral("third"), {}, {}}});
        settings::Database.write(m_path); // for the window of this process
    }
    std::unique_ptr<LockPeer> peer()
    {
        auto p = std::make_unique<LockPeer>(m_path);
        EXPECT_TRUE(p->ready()) << p->error().toStdString();
        return p;
    }
    QString path() const { return m_path; }

    dao::testutil::LibraryPlace place{GetParam()};
    QString m_path;
};

TEST_P(RecordLocksTest, AFreeEntryIsLockedOnSelectionAndFreedOnLeavingIt)
{
    auto a = peer();
    a->send("click Aone");
    EXPECT_EQ(lockHolder(path(), "A", "one"), a->holder());
    EXPECT_TRUE(a->holder().startsWith(logOnNameOf(a->holder()) + QStringLiteral(" @")));
    EXPECT_LE(a->holder().size(), HolderNameMax);
    const PeerState s = a->state();
    EXPECT_FALSE(s.byOther);
    EXPECT_FALSE(s.picture);
    EXPECT_FALSE(s.readOnly);
    EXPECT_FALSE(s.timer);

    a->send("click Atwo"); // another entry: the first is freed, the second taken
    EXPECT_EQ(lockHolder(path(), "A", "one"), QString());
    EXPECT_EQ(libraryField(path(), "A", "one", "MultiUserName").toString(), QString());
    EXPECT_EQ(lockHolder(path(), "A", "two"), a->holder());
    a->send("click GroupA"); // a group: freed, nothing taken
    EXPECT_EQ(lockedCount(path()), 0);
    a->send("click Atwo");
    EXPECT_EQ(a->state().selected, QStringLiteral("Atwo"));
    EXPECT_EQ(lockHolder(path(), "A", "two"), a->holder());
    a->send("click -"); // the root
    EXPECT_EQ(a->state().selected, QStringLiteral("(root)"));
    EXPECT_EQ(lockedCount(path()), 0);
    a->send("click Bthree");
    EXPECT_EQ(lockHolder(path(), "B", "three"), a->holder());
    a->send("collapse GroupB"); // collapsing frees it too
    EXPECT_EQ(lockedCount(path()), 0);
}

TEST_P(RecordLocksTest, AnotherUsersLockIsShownTheEditorReadOnlyAndChangesRefused)
{
    auto b = peer();
    setLock(path(), "A", "one", QStringLiteral("alice @ws7:311/0000beef"));
    b->send("click Aone");
    PeerState s = b->state();
    EXPECT_TRUE(s.byOther);
    EXPECT_TRUE(s.picture);
    EXPECT_EQ(s.tip, QStringLiteral("Record locked by ALICE"));
    EXPECT_EQ(s.panelTip, QStringLiteral("Record locked by ALICE"));
    EXPECT_TRUE(s.readOnly);
    EXPECT_TRUE(s.timer);
    EXPECT_EQ(s.text, QStringLiteral("first"));

    // Nothing changes the entry: F2, typing, pasting, Delete; Remove Record Lock is not offered
    // (the lock is not under this user's name).
    EXPECT_EQ(b->send("f2"), QStringLiteral("editing 0"));
    b->send("type typed");
    b->send("paste pasted");
    b->send("delete YES");
    EXPECT_EQ(b->lastMessage(), QStringLiteral("The record is locked by another user."));
    EXPECT_EQ(b->send("unlock YES"), QStringLiteral("offered 0"));
    EXPECT_EQ(b->state().text, QStringLiteral("first"));
    EXPECT_EQ(libraryField(path(), "A", "one", "Code").toString(), QStringLiteral("first"));
    EXPECT_EQ(lockHolder(path(), "A", "one"), QStringLiteral("alice @ws7:311/0000beef"));

    // Alice's copy lets it go: the poll takes it without the user doing anything.
    setLock(path(), "A", "one", QString());
    ASSERT_TRUE(b->send("waitheld 5000").startsWith(QStringLiteral("held")));
    s = b->state();
    EXPECT_FALSE(s.byOther);
    EXPECT_FALSE(s.picture);
    EXPECT_EQ(s.tip, QString());
    EXPECT_EQ(s.panelTip, QString());
    EXPECT_FALSE(s.readOnly);
    EXPECT_FALSE(s.timer);
    EXPECT_EQ(lockHolder(path(), "A", "one"), b->holder());
    EXPECT_EQ(b->send("f2"), QStringLiteral("editing 1"));
}

TEST_P(RecordLocksTest, TheWaiterTakesOverWhenTheHolderMovesOnAndShowsTheHoldersText)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    a->send("type  and more");
    b->send("click Aone");
    ASSERT_TRUE(b->state().byOther);
    EXPECT_EQ(b->state().text, QStringLiteral("first")); // what was stored when b looked
    EXPECT_EQ(b->send("unlock NO"), QStringLiteral("offered 1")) << "same user, other window";
    // Not taken over: b waits until a moves on.
    a->send("click Atwo");
    ASSERT_TRUE(b->send("waitheld 5000").startsWith(QStringLiteral("held")));
    EXPECT_EQ(libraryField(path(), "A", "one", "Code").toString(),
              QStringLiteral("first and more"));
    const PeerState s = b->state();
    EXPECT_EQ(s.text, QStringLiteral("first and more"));
    EXPECT_FALSE(s.readOnly);
    EXPECT_EQ(lockHolder(path(), "A", "one"), b->holder());
    EXPECT_EQ(lockHolder(path(), "A", "two"), a->holder());

    // b edits in turn and leaves: a, coming back, sees both edits.
    b->send("type !");
    b->send("click GroupB");
    a->send("click Aone");
    EXPECT_EQ(a->state().text, QStringLiteral("first and more!"));
    EXPECT_EQ(lockHolder(path(), "A", "one"), a->holder());
}

TEST_P(RecordLocksTest, RemoveRecordLockHandsTheLockToTheSecondWindowOfTheSameUser)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    b->send("click Aone");
    ASSERT_TRUE(b->state().byOther);
    // No: nothing changes.
    EXPECT_EQ(b->send("unlock NO"), QStringLiteral("offered 1"));
    EXPECT_EQ(lockHolder(path(), "A", "one"), a->holder());
    EXPECT_EQ(b->send("unlock YES"), QStringLiteral("offered 1"));
    EXPECT_EQ(b->lastMessage(),
              QStringLiteral("This record is currently locked to a user with the same name as "
                             "yourself. If you are logged onto several machines, you may have "
                             "this record locked elsewhere.\r\nDo you want to lock this record "
                             "to this machine?"));
    PeerState s = b->state();
    EXPECT_FALSE(s.byOther);
    EXPECT_FALSE(s.readOnly);
    EXPECT_EQ(lockHolder(path(), "A", "one"), b->holder());
    // The first window still believes it holds it; its release does not free b's lock.
    EXPECT_FALSE(a->state().byOther);
    a->send("click Atwo");
    EXPECT_EQ(lockHolder(path(), "A", "one"), b->holder());
    EXPECT_EQ(lockHolder(path(), "A", "two"), a->holder());
}

TEST_P(RecordLocksTest, AClosedWindowLeavesItsRowLockedUntilTheLastCopyLeaves)
{
    auto b = peer();
    {
        auto a = peer();
        a->send("click Aone");
        a->quit();
    }
    EXPECT_EQ(lockedCount(path()), 1);
    b->send("click Aone");
    EXPECT_TRUE(b->state().byOther);
    EXPECT_EQ(lockedCount(path()), 1);
    b->quit();
    EXPECT_EQ(lockedCount(path()), 0); // the last one out cleared it
}

TEST_P(RecordLocksTest, AnEntryRenamedOrMovedWhileWaitedForIsStillFoundByItsRow)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    b->send("click Aone");
    ASSERT_TRUE(b->state().byOther);
    a->send("rename uno");
    ASSERT_EQ(libraryEntries(path()), (QStringList{"A|two", "A|uno", "B|three"}));
    // Moved to another group by a third hand, then let go.
    execOn(path(), "UPDATE \"CodeTable\" SET \"Group\" = 'B' WHERE \"Description\" = 'uno'");
    a->send("click GroupA"); // a releases the row under its new group and name
    EXPECT_NE(lockHolder(path(), "B", "uno"), a->holder()); // free, or b's already
    ASSERT_TRUE(b->send("waitheld 5000").startsWith(QStringLiteral("held")));
    EXPECT_EQ(lockHolder(path(), "B", "uno"), b->holder());
    b->send("click GroupA"); // and b's release finds it too
    EXPECT_EQ(lockedCount(path()), 0);
}

TEST_P(RecordLocksTest, AnEntryDeletedWhileWaitedForEndsTheWaitWithTheSelectionsMessage)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    b->send("click Aone");
    ASSERT_TRUE(b->state().byOther);
    a->send("delete YES");
    ASSERT_EQ(libraryEntries(path()), (QStringList{"A|two", "B|three"}));
    EXPECT_EQ(b->send("waitgone 5000"), QStringLiteral("gone"));
    EXPECT_EQ(b->lastMessage(),
              QStringLiteral("The record you have selected has been renamed or deleted by "
                             "another user. The A group will be reloaded."));
    const PeerState s = b->state();
    EXPECT_EQ(s.selected, QStringLiteral("GroupA"));
    EXPECT_FALSE(s.byOther);
    EXPECT_FALSE(s.picture);
    EXPECT_FALSE(s.timer);
    // Nothing is held by b; a holds only what its window shows after the deletion.
    EXPECT_EQ(lockHolder(path(), "A", "two") + lockHolder(path(), "B", "three"),
              a->state().selected == QStringLiteral("Atwo") ? a->holder() : QString());
}

TEST_P(RecordLocksTest, CopiesSelectingOneFreeEntryAtOnceLeaveExactlyOneHolder)
{
    constexpr int Copies = 4;
    constexpr int Rounds = 15;
    std::vector<std::unique_ptr<LockPeer>> peers;
    for (int i = 0; i < Copies; ++i)
        peers.push_back(peer());
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE(round);
        for (auto& p : peers)
            p->send("click GroupB");
        ASSERT_EQ(lockedCount(path()), 0);
        const qint64 at = nowUs() + 300000;
        for (auto& p : peers)
            p->post(QStringLiteral("clickat %1 Aone").arg(at));
        for (auto& p : peers)
            ASSERT_TRUE(p->reply().startsWith(QStringLiteral("ok")));
        int holders = 0;
        QString holder;
        for (auto& p : peers) {
            const PeerState s = p->state();
            ASSERT_EQ(s.selected, QStringLiteral("Aone"));
            if (!s.byOther) {
                ++holders;
                holder = p->holder();
            }
            EXPECT_EQ(s.readOnly, s.byOther);
        }
        EXPECT_EQ(holders, 1);
        EXPECT_EQ(lockHolder(path(), "A", "one"), holder);
    }
}

TEST_P(RecordLocksTest, SingleUserModeWritesNoLockAndNeverPolls)
{
    setLock(path(), "A", "two", QStringLiteral("alice"));
    openWindow(); // single-user: the stale lock is cleared at the start
    EXPECT_EQ(lockedCount(path()), 0);
    setLock(path(), "A", "two", QStringLiteral("alice"));
    click(node(QStringLiteral("GroupA")));
    for (const char* key : {"Aone", "Atwo", "GroupA", "Aone"}) {
        click(node(QString::fromLatin1(key)));
        EXPECT_FALSE(widget<QTimer>("tmrMultiUser")->isActive()) << key;
        EXPECT_FALSE(widget<QLabel>("picLocked")->isVisible()) << key;
        EXPECT_FALSE(txtFields()->Locked()) << key;
    }
    EXPECT_EQ(lockHolder(path(), "A", "one"), QString());
    EXPECT_EQ(lockHolder(path(), "A", "two"), QStringLiteral("alice"));
    EXPECT_TRUE(w->recordLock().RecordIsMine());
}

TW_BOTH_BACKENDS(RecordLocksTest);

TEST(HolderName, FitsTheFieldAndKeepsTheLogOnNameInFront)
{
    struct Case {
        QString logOn, host;
    };
    const QString longHost = QStringLiteral("build-machine-with-a-very-long-name.team.example.org");
    for (const Case& c : {Case{"alice", "ws7"}, Case{"Unknown", longHost},
                          Case{"abcdefghijklmnopqrstuvwx", longHost + longHost},
                          Case{"bob", "odd host @name:1/2"}}) {
        SCOPED_TRACE(c.host.toStdString());
        const QString h = makeHolderName(c.logOn, c.host, 4194304, 0xdeadbeefu);
        EXPECT_LE(h.size(), HolderNameMax);
        EXPECT_EQ(logOnNameOf(h), c.logOn);
        EXPECT_TRUE(h.endsWith(QStringLiteral(":4194304/deadbeef"))) << h.toStdString();
    }
    EXPECT_EQ(logOnNameOf(QStringLiteral("alice")), QStringLiteral("alice")); // an older copy's
    // Two windows of one user in one process are told apart.
    EXPECT_NE(newHolderName(QStringLiteral("alice")), newHolderName(QStringLiteral("alice")));
}

} // namespace
