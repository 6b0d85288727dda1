// The node selected and the row shown agree after every command that changes the tree: a rename
// finished by a click elsewhere, a collapse, a delete, Re-apply Colour Coding on a group, a
// Refresh Group. Nothing can be typed into an editor with no row behind it, and text typed
// always reaches the row of the entry the tree shows. Driven by real clicks and keys.

#include "codeviewcontroller.h"
#include "colourcoding.h"
#include "richtextbox.h"
#include "treeediting.h"

#include <QSignalSpy>
#include <QTextCharFormat>

using namespace tw;
using namespace tw::test;

namespace {

class ShownRowTest : public TreeEditingTest {
protected:
    // Types at the end of the editor, as a user who clicked into it would.
    void typeIntoEditor(const QString& text)
    {
        w->activateWindow();
        txtFields()->setFocus();
        QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(txtFields(), text);
        QApplication::processEvents();
    }

    // The editor is either hidden or shows the row of the selected entry.
    void expectNothingEditableOrTheSelectedRow(const char* what)
    {
        SCOPED_TRACE(what);
        const bool editorUp = !txtFields()->isHidden();
        if (kindOf(selected()) != NodeKind::Entry) {
            EXPECT_FALSE(editorUp);
            EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
            EXPECT_FALSE(action("mnuEditPaste")->isEnabled());
            return;
        }
        if (!editorUp) {
            EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
            EXPECT_FALSE(action("mnuEditPaste")->isEnabled());
            return;
        }
        EXPECT_TRUE(w->session().Data1().hasBoundRow());
        EXPECT_EQ(txtFields()->Text(),
                  libraryField(home->libraryPath(), selected().Parent().Text(), selected().Text(),
                               "Code")
                      .toString());
    }

    // Expands `group` and collapses it again with a click on its branch sign, as a user does.
    void collapseByHand(const Node& group)
    {
        Node g = group;
        g.setExpanded(true);
        QApplication::processEvents();
        tree()->scrollToItem(g.item());
        const QRect r = tree()->visualItemRect(g.item());
        const QPoint sign(r.left() - tree()->indentation() / 2, r.center().y());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, sign);
        QApplication::processEvents();
        ASSERT_FALSE(g.Expanded()) << "the click did not collapse the group";
    }
};

TEST_F(ShownRowTest, RenameFinishedByAClickElsewhereLeavesTheEditorOnTheEntryClicked)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("code of A"), {}, {}},
                                      {"G", "B", QStringLiteral("code of B"), {}, {}}});
    openWindow();
    click(node("GA"));
    rightClick(node("GB"));
    action("mnuTreeviewPopupRename")->trigger();
    QLineEdit* ed = labelEditor();
    ASSERT_NE(ed, nullptr);
    QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(ed, QStringLiteral("B2"));
    click(node("GA")); // ends the edit
    QApplication::processEvents();

    ASSERT_EQ(selected(), node("GA"));
    EXPECT_EQ(node("GB2").Text(), QStringLiteral("B2"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("code of A"));
    typeIntoEditor(QStringLiteral(" EDIT"));
    click(node("GroupG"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "A", "Code").toString(),
              QStringLiteral("code of A EDIT"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "B2", "Code").toString(),
              QStringLiteral("code of B"));

    // Finished with Enter, the renamed entry stays selected and is the one shown.
    click(node("GA"));
    rightClick(node("GB2"));
    action("mnuTreeviewPopupRename")->trigger();
    typeLabel(QStringLiteral("B3"));
    QApplication::processEvents();
    ASSERT_EQ(selected(), node("GB3"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("code of B"));
    typeIntoEditor(QStringLiteral(" EDIT"));
    click(node("GroupG"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "B3", "Code").toString(),
              QStringLiteral("code of B EDIT"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "A", "Code").toString(),
              QStringLiteral("code of A EDIT"));
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, RenamingTheEntryShownKeepsItsEditsColoursAndRow)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("x = 1 ' one"), {}, {}}});
    openWindow();
    click(node("GA"));
    typeIntoEditor(QStringLiteral(" more"));
    const auto green = [&] {
        return txtFields()->charFormatAt(7).foreground().color() == colorFromVb(VbDarkGreen);
    };
    ASSERT_TRUE(green());
    renameSelected(QStringLiteral("Renamed"));

    EXPECT_EQ(selected(), node("GRenamed"));
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("x = 1 ' one more"));
    EXPECT_TRUE(green()); // the pane stays as it was
    // Attaching and every other command that rereads the row find it under its new name.
    typeIntoEditor(QStringLiteral("!"));
    click(node("GroupG"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "Renamed", "Code").toString(),
              QStringLiteral("x = 1 ' one more!"));
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"G|Renamed"}));
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, AnEmptyNameIsRefusedWithAPlainMessageAndTheOldLabelStays)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("a"), {}, {}}});
    openWindow();
    for (const char* key : {"GA", "GroupG"}) {
        for (const char* typed : {"", "   "}) {
            SCOPED_TRACE(std::string(key) + " '" + typed + "'");
            prompts->clear();
            click(node(QString::fromLatin1(key)));
            renameSelected(QString::fromLatin1(typed));
            ASSERT_EQ(prompts->messages().size(), 1u);
            EXPECT_FALSE(reported());
            EXPECT_EQ(prompts->lastMessage()->prompt,
                      QStringLiteral("You cannot have an empty description."));
            EXPECT_TRUE(w->isLoaded()); // Enter on the message did not end the program
            EXPECT_TRUE(node(QString::fromLatin1(key)));
            EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"G|A"}));
        }
    }
    EXPECT_EQ(node("GA").Text(), QStringLiteral("A"));
    EXPECT_EQ(node("GroupG").Text(), QStringLiteral("G"));
}

TEST_F(ShownRowTest, CollapsingAnotherGroupLeavesNoEditorWithoutARow)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("code of A"), {}, {}},
                                      {"H", "X", QStringLiteral("x"), {}, {}}});
    openWindow();

    // The tree collapses another group while the entry stays selected (as when the group is
    // folded by any means that leaves the selection): the entry stays shown with its row.
    click(node("GA"));
    Node h = node("GroupH");
    h.setExpanded(true);
    QApplication::processEvents();
    tree()->collapseItem(h.item());
    QApplication::processEvents();
    ASSERT_EQ(selected(), node("GA"));
    EXPECT_EQ(w->currentView(), view::Code);
    expectNothingEditableOrTheSelectedRow("the collapse left the selection");
    typeIntoEditor(QStringLiteral(" EDIT"));
    click(node("GroupG"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "A", "Code").toString(),
              QStringLiteral("code of A EDIT"));

    // A click on another group's branch sign: the group pressed is selected and shown.
    click(node("GA"));
    collapseByHand(node("GroupH"));
    expectNothingEditableOrTheSelectedRow("after a click on the branch sign");
    EXPECT_EQ(w->treeController().shownNode(), selected());
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, CollapsingTheGroupOfTheEntryShowsTheGroupAndAClickOnItDoesNotShowItAgain)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("code of A"), {}, {}}});
    openWindow();
    click(node("GA"));
    typeIntoEditor(QStringLiteral(" EDIT"));
    collapseByHand(node("GroupG"));

    EXPECT_EQ(selected(), node("GroupG"));
    EXPECT_EQ(w->treeController().shownNode(), node("GroupG"));
    EXPECT_EQ(w->currentView(), view::Blank);
    expectNothingEditableOrTheSelectedRow("after the collapse");
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "A", "Code").toString(),
              QStringLiteral("code of A EDIT"));

    // A click on the collapsed group finds it shown already: the edit commands are left as the
    // collapse set them, and no new selection runs (the busy pointer is not taken).
    QSignalSpy clicks(tree(), &TreeView::NodeClick);
    click(node("GroupG"));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(w->treeController().shownNode(), node("GroupG"));
    EXPECT_EQ(tree()->Tag(), QStringLiteral("G"));
}

TEST_F(ShownRowTest, ReApplyColourCodingIsOffWhereNoEntryIsShownAndCtrlKShowsNoEditor)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("x ' c"), {}, {}}});
    openWindow();
    click(node("GA"));
    EXPECT_TRUE(action("mnuToolsReApplyColour")->isEnabled());
    for (const char* key : {"GroupG", ""}) {
        SCOPED_TRACE(key);
        click(*key ? node(QString::fromLatin1(key)) : root());
        EXPECT_FALSE(action("mnuToolsReApplyColour")->isEnabled());
        EXPECT_FALSE(action("mnuPopupReApplyColour")->isEnabled());
        EXPECT_FALSE(action("mnuRecordColour")->isEnabled());
        w->activateWindow();
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_K, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_TRUE(txtFields()->isHidden());
        EXPECT_NE(w->currentView(), view::Code);
        // The command run by other means does nothing either.
        action("mnuToolsReApplyColour")->trigger();
        EXPECT_TRUE(txtFields()->isHidden());
    }
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, AfterADeleteTheSelectedNodeIsTheOneShown)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("code of A"), {}, {}},
                                      {"G", "B", QStringLiteral("code of B"), {}, {}},
                                      {"G", "C", QStringLiteral("code of C"), {}, {}},
                                      {"H", "X", QStringLiteral("code of X"), {}, {}}});
    openWindow();
    click(node("GB"));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    ASSERT_FALSE(node("GB"));
    ASSERT_TRUE(selected());
    expectNothingEditableOrTheSelectedRow("after deleting the entry shown");
    if (kindOf(selected()) == NodeKind::Entry && !txtFields()->isHidden()) {
        const Node now = selected();
        typeIntoEditor(QStringLiteral(" EDIT"));
        click(node("GroupH"));
        EXPECT_EQ(libraryField(home->libraryPath(), "G", now.Text(), "Code").toString(),
                  QStringLiteral("code of ") + now.Text() + QStringLiteral(" EDIT"));
    }

    // A whole group: whatever the tree selects next is shown.
    click(node("GA"));
    click(node("GroupG"));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    ASSERT_FALSE(node("GroupG"));
    expectNothingEditableOrTheSelectedRow("after deleting the group");
    EXPECT_EQ(w->treeController().shownNode(), selected());
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, RefreshGroupOnANewGroupThatKeptItsDefaultNameKeepsOneNode)
{
    makeLibrary(home->libraryPath(), {{"Tools", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    click(root());
    action("mnuFileNew")->trigger();
    escapeLabel(); // "New Group #1" stays
    const Node g = selected();
    ASSERT_EQ(g.Text(), QStringLiteral("New Group #1"));
    click(g);
    EXPECT_EQ(rightClick(g).last(), QStringLiteral("&Refresh Group"));
    action("mnuTreeviewPopupRefresh")->trigger();
    EXPECT_EQ(childTexts(root()), (QStringList{"New Group #1", "Tools"}));
    EXPECT_EQ(selected().Text(), QStringLiteral("New Group #1"));
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, ARenamedNodeTakesItsSortedPlaceAtOnce)
{
    makeLibrary(home->libraryPath(), {{"Beta", "A", QStringLiteral("a"), {}, {}},
                                      {"Beta", "B", QStringLiteral("b"), {}, {}},
                                      {"Beta", "C", QStringLiteral("c"), {}, {}},
                                      {"Delta", "X", QStringLiteral("x"), {}, {}}});
    openWindow();
    click(node("BetaA"));
    renameSelected(QStringLiteral("d"));
    QTest::qWait(50); // the move follows once the edit has ended
    EXPECT_EQ(childTexts(node("GroupBeta")), (QStringList{"B", "C", "d"}));
    EXPECT_EQ(selected(), node("Betad"));

    click(node("GroupDelta"));
    renameSelected(QStringLiteral("alpha"));
    QTest::qWait(50);
    EXPECT_EQ(childTexts(root()), (QStringList{"alpha", "Beta"}));
    EXPECT_EQ(selected().Text(), QStringLiteral("alpha"));
    EXPECT_FALSE(reported());
}

TEST_F(ShownRowTest, TheLockedPanelIsEmptyWhileNoLockIsShown)
{
    makeLibrary(home->libraryPath(), {{"G", "A", QStringLiteral("a"), {}, {}}});
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow();
    click(node("GA"));
    ASSERT_TRUE(statusBar()->Panels(QStringLiteral("Locked")).Visible());
    EXPECT_TRUE(statusBar()->Panels(QStringLiteral("Locked")).Text().isEmpty());
    EXPECT_FALSE(widget("picLocked")->isVisible());
}

} // namespace
