// Moving entries between groups by dragging their nodes with the mouse.

#include "richtextbox.h"
#include "treeediting.h"

using namespace tw;
using namespace tw::test;

namespace {

// Fixture library of seven entries in three groups. Alpha holds a single entry, so moving it
// empties the group. Beta and Gamma both hold an entry named Same. Gamma also holds an entry whose
// description is Beta, the same as a group's name.
class DragDropTest : public TreeEditingTest {
protected:
    void SetUp() override
    {
        TreeEditingTest::SetUp();
        // Each row gives group, description, code, file name and a fifth value. Only Alpha's entry
        // has a file name, which the first test expects to survive the move.
        makeLibrary(home->libraryPath(),
                    {{"Alpha", "Only", QVariant(), "Form1.frm", "VERSION 5.00"},
                     {"Beta", "B1", QStringLiteral("b1"), {}, {}},
                     {"Beta", "Same", QStringLiteral("beta's same"), {}, {}},
                     {"Gamma", "G1", QStringLiteral("g1"), {}, {}},
                     {"Gamma", "G2", QStringLiteral("g2"), {}, {}},
                     {"Gamma", "Same", QStringLiteral("gamma's same"), {}, {}},
                     {"Gamma", "Beta", QStringLiteral("named like a group"), {}, {}}});
        // Opened only after the library is written, so the tree loads these rows.
        openWindow();
    }

    // The library as "group|description" strings, sorted by group and then by description. Any
    // test that expects no move compares libraryEntries against this list.
    const QStringList rows{"Alpha|Only", "Beta|B1",  "Beta|Same", "Gamma|Beta",
                           "Gamma|G1",   "Gamma|G2", "Gamma|Same"};
};

TEST_F(DragDropTest, EntryDroppedOnAGroupMovesThereWithItsIconAndTag)
{
    // A node's key is its group's name followed by its description, so after the move the same
    // entry is looked up as "BetaOnly".
    const Node e = node("AlphaOnly");
    ASSERT_EQ(e.Image(), QStringLiteral("VBOLECodeModule"));
    // The entry is selected before the drag, because a press made while a group or the root is
    // selected starts no drag (see PressingWhileAGroupOrTheRootIsSelectedStartsNoDrag).
    click(e);
    const Node beta = node("GroupBeta");
    // Beta is checked to be closed here, so its expansion after the drop shows that the drop
    // opened it.
    ASSERT_FALSE(beta.Expanded());

    drag(e, beta);

    // The row keeps its other fields: only its group changes, and the file name set in SetUp is
    // still there.
    EXPECT_EQ(libraryField(home->libraryPath(), "Beta", "Only", "FileName").toString(),
              QStringLiteral("Form1.frm"));
    const Node moved = node("BetaOnly");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.Parent(), beta);
    EXPECT_EQ(moved.Text(), QStringLiteral("Only"));
    EXPECT_EQ(moved.Image(), QStringLiteral("VBOLECodeModule"));
    // The moved node keeps the image and tag of the one it replaces.
    EXPECT_EQ(moved.Tag(), QStringLiteral("CodeTable"));
    EXPECT_TRUE(beta.Expanded());
    EXPECT_EQ(selected(), moved);
    EXPECT_FALSE(node("AlphaOnly"));
    EXPECT_FALSE(node("GroupAlpha")); // its only entry left
    EXPECT_FALSE(tree()->DropHighlight());
    // Both the highlight and the drag state are cleared once the button is released.
    EXPECT_FALSE(w->treeController().Dragging());
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(DragDropTest, DropHighlightShowsTheGroupThatWouldReceiveTheEntry)
{
    const Node e = node("GammaG1");
    click(e);
    Node beta = node("GroupBeta");
    beta.setExpanded(true);

    // The false argument stops the drag before the release, so the highlight can be checked while
    // the mouse hovers over other nodes.
    drag(e, node("BetaB1"), false); // over an entry of Beta
    EXPECT_TRUE(w->treeController().Dragging());
    EXPECT_EQ(tree()->DropHighlight(), beta);
    QTest::mouseMove(tree()->viewport(), centreOf(node("GroupGamma")));
    EXPECT_EQ(tree()->DropHighlight(), node("GroupGamma"));
    // Over the root no group would receive the entry, so nothing is highlighted.
    QTest::mouseMove(tree()->viewport(), centreOf(root()));
    EXPECT_FALSE(tree()->DropHighlight());
    QTest::mouseMove(tree()->viewport(), centreOf(node("BetaSame")));
    EXPECT_EQ(tree()->DropHighlight(), beta);
    QTest::mouseRelease(tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                        centreOf(node("BetaSame")));
    // Lets the drop that the release starts finish before the library and tree are checked.
    QApplication::processEvents();

    // Dropped on an entry of Beta: the same as on Beta.
    EXPECT_EQ(node("BetaG1").Parent(), beta);
    // The row now sits in Beta and keeps its code.
    EXPECT_EQ(libraryField(home->libraryPath(), "Beta", "G1", "Code").toString(),
              QStringLiteral("g1"));
    EXPECT_TRUE(node("GroupGamma")); // Gamma keeps its other entries
    EXPECT_FALSE(tree()->DropHighlight());
}

// Each case drags an entry of Gamma to a place that leaves it in Gamma. The library must stay
// unchanged, and no message or leftover drag state may remain.
TEST_F(DragDropTest, DropsThatMoveNothing)
{
    Node gamma = node("GroupGamma");
    gamma.setExpanded(true);
    struct Case {
        const char* what;
        QString dragged;
        // A function rather than a point, so each position is worked out when its case runs, after
        // Gamma has been expanded and earlier cases have run.
        std::function<QPoint()> where;
    };
    const std::vector<Case> cases{
        {"its own group", "GammaG1", [&] { return centreOf(gamma); }},
        {"an entry of its own group", "GammaG1", [&] { return centreOf(node("GammaG2")); }},
        {"the root", "GammaG1", [&] { return centreOf(root()); }},
        {"empty space", "GammaG1", [&] { return QPoint(5, tree()->viewport()->height() - 3); }},
        {"a group of its own name", "GammaBeta", [&] { return centreOf(node("GroupBeta")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Selected first so that the press starts a drag.
        click(node(c.dragged));
        drag(node(c.dragged), c.where());
        EXPECT_EQ(libraryEntries(home->libraryPath()), rows);
        EXPECT_EQ(node(c.dragged).Parent(), gamma);
        EXPECT_FALSE(tree()->DropHighlight());
        EXPECT_FALSE(w->treeController().Dragging());
        EXPECT_TRUE(prompts->messages().empty());
    }
}

// Gamma's Same dropped on Beta, which already holds an entry named Same.
TEST_F(DragDropTest, GroupHoldingTheSameNameRefusesTheDrop)
{
    click(node("GammaSame"));
    drag(node("GammaSame"), node("GroupBeta"));
    // Exactly one message, shown as information only. The row, the node and Beta's children all
    // stay as they were.
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->lastMessage()->prompt,
              QStringLiteral("There is an item in this group with the same name as the item you "
                             "dropped."));
    EXPECT_EQ(prompts->lastMessage()->flags, mb::Information);
    EXPECT_EQ(libraryEntries(home->libraryPath()), rows);
    EXPECT_EQ(node("GammaSame").Parent(), node("GroupGamma"));
    EXPECT_EQ(childTexts(node("GroupBeta")), (QStringList{"B1", "Same"}));
    EXPECT_FALSE(tree()->DropHighlight());
}

TEST_F(DragDropTest, PressingWhileAGroupOrTheRootIsSelectedStartsNoDrag)
{
    // An empty key stands for the root in the conditional below, so both a group and the root are
    // tried as the selection before the press.
    for (const char* k : {"GroupGamma", ""}) {
        SCOPED_TRACE(k);
        const Node start = *k ? node(QString::fromLatin1(k)) : root();
        click(start);
        // Expanded after the click so that G1 is visible to be pressed.
        node("GroupGamma").setExpanded(true);
        // The press lands on G1 while the selection is still the group or the root, so nothing is
        // dragged and the library keeps its rows.
        drag(node("GammaG1"), node("GroupBeta"));
        EXPECT_EQ(libraryEntries(home->libraryPath()), rows);
        EXPECT_FALSE(w->treeController().Dragging());
    }
}

TEST_F(DragDropTest, OnlyTheDraggedEntrysRowChangesHoweverTheSelectionGotThere)
{
    // G2 is shown and edited; G1 is pressed (selected by the press alone) and dragged.
    click(node("GammaG2"));
    // Typed into G2's code field, so an unsaved edit is pending when G1 is pressed.
    QTest::keyClicks(txtFields(), QStringLiteral("more "));
    drag(node("GammaG1"), node("GroupBeta"));

    EXPECT_EQ(libraryField(home->libraryPath(), "Beta", "G1", "Code").toString(),
              QStringLiteral("g1"));
    // G2's row stays in Gamma: the move updates only the dragged entry's row.
    EXPECT_EQ(libraryField(home->libraryPath(), "Gamma", "G2", "Group").toString(),
              QStringLiteral("Gamma"));
    // G2's edit is kept in G2's row once the window moves on.
    click(node("GroupBeta"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Gamma", "G2", "Code").toString(),
              QStringLiteral("more g2"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Beta", "G1", "Code").toString(),
              QStringLiteral("g1"));
}

TEST_F(DragDropTest, MovedEntryIsShownAndTheHeldLockFollowsIt)
{
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow(); // the window remembers the entry it shows as the one it holds
    // Marks the named row as locked under this window's holder name, the state the window's own
    // lock leaves in the library.
    const auto lockUnderThisWindow = [this](const char* description) {
        execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 1, "
                                     "\"MultiUserName\" = ? WHERE \"Description\" = ?"),
                      {w->recordLock().holder(), QString::fromLatin1(description)});
    };
    click(node("GammaG1"));
    // Selecting G1 makes the window hold its group.
    ASSERT_EQ(w->recordLock().LockedGroup(), QStringLiteral("Gamma"));
    lockUnderThisWindow("G1");

    // Another entry, pressed and moved: it is shown now, so the window holds it in its new
    // group and has let go of the entry it held before.
    drag(node("GammaG2"), node("GroupBeta"));
    ASSERT_TRUE(node("BetaG2"));
    EXPECT_EQ(w->recordLock().LockedGroup(), QStringLiteral("Beta"));
    EXPECT_EQ(w->recordLock().LockedDescription(), QStringLiteral("G2"));
    EXPECT_EQ(txtFields()->Text(),
              libraryField(home->libraryPath(), "Beta", "G2", "Code").toString());
    // G1's row, locked above, is released when G2 is pressed and shown.
    EXPECT_EQ(libraryField(home->libraryPath(), "Gamma", "G1", "MultiUserLocked").toInt(), 0);

    // The held entry moved: the lock is released from its new group when the selection moves.
    click(node("GammaG1"));
    drag(node("GammaG1"), node("GroupBeta"));
    EXPECT_EQ(w->recordLock().LockedGroup(), QStringLiteral("Beta"));
    EXPECT_EQ(w->recordLock().LockedNode(), node("BetaG1"));
    // Marks the moved G1 row locked again, so that its release on the next selection change can be
    // seen.
    lockUnderThisWindow("G1");
    ASSERT_EQ(libraryField(home->libraryPath(), "Beta", "G1", "MultiUserLocked").toInt(), 1);
    click(node("GroupGamma"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Beta", "G1", "MultiUserLocked").toInt(), 0);
}

TEST_F(DragDropTest, OtherErrorsAreReportedWithRetryAndNothingMovesUnlessTheRowDid)
{
    // The library now refuses UPDATE statements through a trigger named refuse_UPDATE, which is
    // dropped further down.
    refuseOnLibrary(QStringLiteral("UPDATE"));
    click(node("GammaG1"));
    // Answers are queued in order. The first report is answered Retry, which repeats the move; the
    // move fails again, and the second report is answered Ignore. That makes two messages.
    prompts->answerMsgBox(mb::Retry);
    prompts->answerMsgBox(mb::Ignore);
    drag(node("GammaG1"), node("GroupBeta"));
    ASSERT_EQ(prompts->messages().size(), 2u);
    EXPECT_TRUE(
        prompts->messages()[0].prompt.contains(QLatin1String("frmTarnwick:tvTreeView_DragDrop")));
    EXPECT_EQ(libraryEntries(home->libraryPath()), rows);
    EXPECT_EQ(node("GammaG1").Parent(), node("GroupGamma"));
    EXPECT_FALSE(node("BetaG1"));
    EXPECT_FALSE(tree()->DropHighlight());

    // Retry after the cause is gone: the move goes through.
    execOnLibrary(QStringLiteral("DROP TRIGGER refuse_UPDATE"));
    // Earlier messages are cleared so that the next check sees only this drag.
    prompts->clear();
    click(node("GammaG2"));
    drag(node("GammaG2"), node("GroupBeta"));
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_TRUE(node("BetaG2"));
}

} // namespace
