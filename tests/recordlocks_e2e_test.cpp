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
#include <QUrl>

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

TEST_P(RecordLocksTest, TheHolderFollowsItsOwnRenameAndTheWaiterIsToldOfIt)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    b->send("click Aone");
    ASSERT_TRUE(b->state().byOther);
    a->send("rename uno");
    ASSERT_EQ(libraryEntries(path()), (QStringList{"A|two", "A|uno", "B|three"}));
    // The holder keeps the row under its new name and releases it there.
    EXPECT_EQ(lockHolder(path(), "A", "uno"), a->holder());
    // The waiter waited for "one": a row under another name is not what it asked for, so the
    // wait ends with the message of an entry renamed or deleted, and nothing is taken.
    EXPECT_EQ(b->send("waitgone 5000"), QStringLiteral("gone"));
    EXPECT_EQ(b->lastMessage(),
              QStringLiteral("The record you have selected has been renamed or deleted by "
                             "another user. The A group will be reloaded."));
    a->send("click GroupA");
    EXPECT_EQ(lockedCount(path()), 0);
}

// A row id can come back: the entry waited for was deleted and a new entry took its id at
// once (a file hands out the highest id again). The waiter must not take the new entry.
TEST_P(RecordLocksTest, ARowIdTakenByAnotherEntryEndsTheWaitAndTakesNothing)
{
    auto a = peer();
    auto b = peer();
    a->send("click Bthree");
    b->send("click Bthree");
    ASSERT_TRUE(b->state().byOther);
    // Deleted and made anew under the same id, free, by another writer: one statement.
    execOn(path(),
           dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ?, "
                                   "\"Description\" = ?, \"Code\" = ?, "
                                   "\"MultiUserLocked\" = ?, \"MultiUserName\" = ? "
                                   "WHERE \"Group\" = ? AND \"Description\" = ?"),
                    {QStringLiteral("C"), QStringLiteral("other"), QStringLiteral("someone else's"),
                     false, QString(), QStringLiteral("B"), QStringLiteral("three")}));
    EXPECT_EQ(b->send("waitgone 5000"), QStringLiteral("gone"));
    EXPECT_EQ(b->lastMessage(),
              QStringLiteral("The record you have selected has been renamed or deleted by "
                             "another user. The B group will be reloaded."));
    const PeerState s = b->state();
    EXPECT_EQ(s.selected, QStringLiteral("GroupB"));
    EXPECT_NE(s.text, QStringLiteral("someone else's"));
    EXPECT_EQ(lockHolder(path(), "C", "other"), QString());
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

// Remove Record Lock in the same user's other window takes the entry away from a window that
// has typed into it: that window's text is not saved over what the new holder stored; its user
// is told who has the entry and finds the text on the clipboard.
TEST_P(RecordLocksTest, ALockTakenAwayKeepsTheFirstWindowsTextOffTheRow)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    a->send("type  by a");
    b->send("click Aone");
    ASSERT_EQ(b->send("unlock YES"), QStringLiteral("offered 1"));
    ASSERT_EQ(lockHolder(path(), "A", "one"), b->holder());
    b->send("type  by b");
    b->send("save"); // b keeps the entry shown
    ASSERT_EQ(libraryField(path(), "A", "one", "Code").toString(), QStringLiteral("first by b"));
    a->send("click GroupB"); // a moves on with its pending text
    EXPECT_EQ(libraryField(path(), "A", "one", "Code").toString(), QStringLiteral("first by b"));
    EXPECT_EQ(a->lastMessage(),
              QStringLiteral("The entry you were editing has been taken over by ") +
                  logOnNameOf(b->holder()).toUpper() +
                  QStringLiteral(", so your changes could not be saved in it.\r\n\r\nYour "
                                 "text has been put on the clipboard: paste it into an entry to "
                                 "keep it."));
    EXPECT_EQ(QUrl::fromPercentEncoding(a->send("clipboard").mid(10).toLatin1()),
              QStringLiteral("first by a"));
    // Shown again once b has moved on, the entry is as b left it, and a holds it.
    b->send("click Atwo");
    a->send("click Aone");
    EXPECT_EQ(a->state().text, QStringLiteral("first by b"));
    EXPECT_EQ(lockHolder(path(), "A", "one"), a->holder());
}

// A lock taken by another copy while the holder keeps the entry shown: its next save (Re-apply
// Colour Coding saves the entry) is refused, the editor shows what is stored and turns
// read-only, and the window waits until it can take the entry back.
TEST_P(RecordLocksTest, ALockClearedUnderTheHolderMakesItsEditorReadOnlyUntilItIsTakenBack)
{
    auto a = peer();
    a->send("click Aone");
    a->send("type  by a");
    setLock(path(), "A", "one", QStringLiteral("carol @ws9:77/0badf00d"));
    execOn(path(), dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE "
                                           "\"Description\" = ?"),
                            {QStringLiteral("carol's"), QStringLiteral("one")}));
    a->send("save");
    EXPECT_EQ(libraryField(path(), "A", "one", "Code").toString(), QStringLiteral("carol's"));
    EXPECT_TRUE(a->lastMessage().startsWith(
        QStringLiteral("The entry you were editing has been taken over by CAROL")));
    PeerState s = a->state();
    EXPECT_TRUE(s.byOther);
    EXPECT_TRUE(s.readOnly);
    EXPECT_EQ(s.text, QStringLiteral("carol's"));
    EXPECT_EQ(QUrl::fromPercentEncoding(a->send("clipboard").mid(10).toLatin1()),
              QStringLiteral("first by a"));
    setLock(path(), "A", "one", QString());
    ASSERT_TRUE(a->send("waitheld 5000").startsWith(QStringLiteral("held")));
    EXPECT_FALSE(a->state().readOnly);
}

// Locks are released on every path: after Refresh Group on the shown entry's group, and when
// a waiting window clicks its entry again it goes on waiting.
TEST_P(RecordLocksTest, LocksAreReleasedAfterARefreshAndAWaiterThatClicksAgainKeepsWaiting)
{
    auto a = peer();
    a->send("click Aone");
    a->send("refreshgroup GroupA");
    a->send("click Atwo");
    EXPECT_EQ(lockHolder(path(), "A", "one"), QString());
    EXPECT_EQ(lockHolder(path(), "A", "two"), a->holder());

    auto b = peer();
    b->send("click Atwo");
    ASSERT_TRUE(b->state().byOther);
    b->send("click Atwo"); // the same entry again
    EXPECT_TRUE(b->state().timer);
    a->send("click GroupB");
    ASSERT_TRUE(b->send("waitheld 5000").startsWith(QStringLiteral("held")));
    EXPECT_EQ(lockHolder(path(), "A", "two"), b->holder());
}

// A copy killed while it holds an entry: the next copy's poll finds its presence gone and
// takes its user row and its lock out, so the entry can be had without every copy closing.
TEST_P(RecordLocksTest, AKilledCopysRowAndLockGoAtTheNextPoll)
{
    // The test server may have started a moment ago: presence is known from the start here.
    qputenv("TARNWICK_PRESENCE_GRACE_S", "0");
    auto b = peer();
    {
        auto a = peer();
        a->send("click Aone");
        ASSERT_EQ(lockHolder(path(), "A", "one"), a->holder());
        EXPECT_EQ(a->send("users"), QStringLiteral("users 2"));
        a->killHard();
    }
    EXPECT_EQ(userRows(path()), 2);
    b->send("click Aone");
    ASSERT_TRUE(b->send("waitheld 10000").startsWith(QStringLiteral("held")));
    EXPECT_EQ(lockHolder(path(), "A", "one"), b->holder());
    EXPECT_EQ(userRows(path()), 1);
    EXPECT_EQ(b->send("users"), QStringLiteral("users 1"));
    qunsetenv("TARNWICK_PRESENCE_GRACE_S");
}

// A group rename in the window waits for the group's entries that another user holds, as the
// command line and the group's Delete do: the holder's typing is saved under its names.
TEST_P(RecordLocksTest, AGroupWithAnEntryAnotherUserHoldsIsNotRenamed)
{
    auto a = peer();
    auto b = peer();
    a->send("click Aone");
    a->send("type  by a");
    b->send("click GroupA");
    b->send("rename Alpha");
    EXPECT_EQ(b->lastMessage(), QStringLiteral("The group \"A\" cannot be renamed: an entry in "
                                               "it is locked by ") +
                                    logOnNameOf(a->holder()).toUpper() +
                                    QStringLiteral(", who is editing it."));
    EXPECT_EQ(libraryEntries(path()), (QStringList{"A|one", "A|two", "B|three"}));
    a->send("click Bthree");
    EXPECT_EQ(libraryField(path(), "A", "one", "Code").toString(), QStringLiteral("first by a"));
    // Free now: the rename goes through.
    b->send("click GroupA");
    b->send("rename Alpha");
    EXPECT_EQ(libraryEntries(path()), (QStringList{"Alpha|one", "Alpha|two", "B|three"}));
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
