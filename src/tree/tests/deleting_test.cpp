// Deleting entries and groups through the real tree: the Delete key, File > Delete and the
// context menu, with the questions asked, the record count and the library checked after each.

#include "treeediting.h"

using namespace tw;
using namespace tw::test;

namespace {

// The exact question asked before a single entry is deleted; tests compare it verbatim, so any
// change to the wording in the window must be made here too.
const QString kDeleteEntry =
    QStringLiteral("Are you sure you want to delete the selected entry from the database.");

// Adds nothing to TreeEditingTest; the fixture's helpers (library, window, prompts, clicks) are
// used as they stand.
class DeletingTest : public TreeEditingTest {};

// ---- Deleting --------------------------------------------------------------------------------

TEST_F(DeletingTest, DeletingAnEntryAsksAndCountsDown)
{
    // Two entries in one group, so deleting one leaves the group in place and the count drops from
    // 2 to 1 rather than to zero.
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}}});
    openWindow();
    click(node("MiscA"));

    // The answer is queued before the key press that asks; with No, the node, the record count and
    // the stored rows must all stay as they were.
    prompts->answerMsgBox(mb::No);
    key(Qt::Key_Delete);
    EXPECT_EQ(prompts->lastMessage()->prompt, kDeleteEntry);
    EXPECT_EQ(prompts->lastMessage()->flags, mb::YesNo | mb::Question);
    EXPECT_TRUE(node("MiscA"));
    EXPECT_EQ(w->treeController().RecordTotal(), 2);
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|A", "Misc|B"}));

    // The same key with Yes removes A from the tree, the count and the library, and the status bar
    // is rewritten with the new total.
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    EXPECT_FALSE(node("MiscA"));
    EXPECT_EQ(w->treeController().RecordTotal(), 1);
    EXPECT_EQ(statusText(), QStringLiteral("1 Records in the database"));
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|B"}));

    // The last entry goes; its group node stays until the next load.
    click(node("MiscB"));
    prompts->answerMsgBox(mb::Yes);
    // File > Delete takes the same path as the key. Once B goes the library is empty, yet
    // GroupMisc is still found, now with no children.
    action("mnuFileDelete")->trigger();
    EXPECT_TRUE(libraryEntries(home->libraryPath()).isEmpty());
    EXPECT_EQ(node("GroupMisc").Children(), 0);
    EXPECT_EQ(statusText(), QStringLiteral("0 Records in the database"));

    // Delete on the root does nothing.
    click(root());
    // Earlier questions are cleared so the empty check sees only what the root's Delete produced,
    // which is nothing at all.
    prompts->clear();
    key(Qt::Key_Delete);
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(DeletingTest, DeletingAGroupStatesItsEntriesAndDeletesItsRows)
{
    // Three entries in Misc and one in Tools: the question must state 3, and a confirmed delete
    // takes the total from 4 to 1, leaving only Tools|Z.
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}},
                                      {"Misc", "C", QStringLiteral("c"), {}, {}},
                                      {"Tools", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    click(node("GroupMisc"));
    // The count is part of the text, and the two sentences are split by a carriage return and line
    // feed.
    const QString question = QStringLiteral(
        "There are 3 entries in this group.\r\nAre you sure you want to delete the selected group "
        "and all entries in that group from the database.");

    prompts->answerMsgBox(mb::No);
    key(Qt::Key_Delete);
    EXPECT_EQ(prompts->lastMessage()->prompt, question);
    EXPECT_EQ(prompts->lastMessage()->flags, mb::YesNo | mb::Question);
    // After No, the group keeps all three children and all four rows remain.
    EXPECT_EQ(libraryEntries(home->libraryPath()).size(), 4);
    EXPECT_EQ(node("GroupMisc").Children(), 3);
    EXPECT_EQ(w->treeController().RecordTotal(), 4);

    prompts->answerMsgBox(mb::Yes);
    action("mnuFileDelete")->trigger();
    // Both the group node and the nodes of its entries are gone from the tree.
    EXPECT_FALSE(node("GroupMisc"));
    EXPECT_FALSE(node("MiscA"));
    EXPECT_EQ(w->treeController().RecordTotal(), 1);
    EXPECT_EQ(statusText(), QStringLiteral("1 Records in the database"));
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Tools|Z"}));
}

TEST_F(DeletingTest, GroupWithALockedRowIsNotDeletedEvenInSingleUserMode)
{
    // The apostrophe in the group name is kept in node keys such as GroupO'Brien and in the stored
    // group value.
    makeLibrary(home->libraryPath(), {{"O'Brien", "A", QStringLiteral("a"), {}, {}},
                                      {"O'Brien", "B", QStringLiteral("b"), {}, {}}});
    openWindow(); // opening clears stale locks, so the lock is taken after it
    // The case holds only if the session is single user, so a different mode stops the test here.
    ASSERT_FALSE(w->session().MultiUser());
    // B is marked as locked under another name directly in the table, after the window has opened.
    execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 1, "
                                 "\"MultiUserName\" = 'alice' WHERE \"Description\" = 'B'"));
    click(node("GroupO'Brien"));
    key(Qt::Key_Delete);
    // No answer is queued, yet exactly one message appears: the lock notice. The group is refused
    // before any yes/no question is asked.
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->lastMessage()->prompt,
              QStringLiteral("There are records locked by other users in this group."));
    EXPECT_EQ(libraryEntries(home->libraryPath()).size(), 2);
    EXPECT_TRUE(node("GroupO'Brien"));
}

TEST_F(DeletingTest, DeleteRemovesOnlyTheRowOfTheNodeItRemoves)
{
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}}});
    openWindow();
    // Clicking A makes its row the one shown in the pane.
    click(node("MiscA")); // A's row is the one shown
    // A right-click on B selects B without showing it; its menu deletes B, not A.
    EXPECT_EQ(rightClick(node("MiscB")), (QStringList{"Delete Entry", "-", "Re&name Entry"}));
    EXPECT_EQ(selected(), node("MiscB"));
    prompts->answerMsgBox(mb::Yes);
    // Triggering mnuTreeviewPopupInsert deletes the selected B. The row shown, A's, stays in the
    // library and the tree.
    action("mnuTreeviewPopupInsert")->trigger();
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|A"}));
    EXPECT_FALSE(node("MiscB"));
    EXPECT_TRUE(node("MiscA"));
}

TEST_F(DeletingTest, DeletingAnotherEntryKeepsTheHeldLockToBeReleased)
{
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}}});
    // The multi-user setting is written before opening, so the session opens in multi-user mode
    // and the window has a lock holder name.
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow(); // the window remembers the entry it shows as the one it holds
    click(node("MiscA"));
    // A's row is locked under the window's own holder name, as if the window held it. The ? is
    // bound to that name.
    execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 1, "
                                 "\"MultiUserName\" = ? WHERE \"Description\" = 'A'"),
                  {w->recordLock().holder()});
    rightClick(node("MiscB"));
    prompts->answerMsgBox(mb::Yes);
    action("mnuTreeviewPopupInsert")->trigger();
    // Deleting B must not drop the lock record for A, which is still the entry held.
    EXPECT_EQ(w->recordLock().LockedDescription(), QStringLiteral("A"));
    // Moving to a group releases the held lock, so A's MultiUserLocked field goes back to 0 in the
    // library.
    click(node("GroupMisc"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Misc", "A", "MultiUserLocked").toInt(), 0);

    // Deleting the held entry itself forgets it.
    click(node("MiscA"));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    // Once A itself is deleted, both the remembered description and the node are cleared, so
    // nothing is left to release.
    EXPECT_TRUE(w->recordLock().LockedDescription().isEmpty());
    EXPECT_FALSE(w->recordLock().LockedNode());
}

TEST_F(DeletingTest, FailedDeleteLeavesTheTreeAndSaysWhy)
{
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}}});
    openWindow();

    // Gone from the library already (another copy deleted it): nothing is deleted.
    click(node("MiscA"));
    // A's row is removed behind the window's back, while its node stays in the tree.
    execOnLibrary(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = 'A'"));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    // The message explains the row is gone. The node stays, and the count stays at 2 even though
    // the library now has one row.
    EXPECT_TRUE(prompts->lastMessage()->prompt.contains(QLatin1String("no longer in the library")));
    EXPECT_TRUE(node("MiscA"));
    EXPECT_EQ(w->treeController().RecordTotal(), 2);
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|B"}));

    // The library refuses: the error is reported and the tree and count stay.
    refuseOnLibrary(QStringLiteral("DELETE"));
    // Each pass selects one node: first the entry B, then its group.
    for (const char* k : {"MiscB", "GroupMisc"}) {
        SCOPED_TRACE(k);
        click(node(QString::fromLatin1(k)));
        // Two answers are queued in order: Yes for the question, then Ignore for the error dialog
        // that follows the failed delete.
        prompts->clear();
        prompts->answerMsgBox(mb::Yes);
        prompts->answerMsgBox(mb::Ignore);
        key(Qt::Key_Delete);
        EXPECT_TRUE(reported());
        EXPECT_TRUE(node(QString::fromLatin1(k)));
        // A failed delete changes nothing: the node stays, the count stays at 2 and Misc|B is
        // still stored.
        EXPECT_EQ(w->treeController().RecordTotal(), 2);
        EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|B"}));
    }
}

} // namespace
