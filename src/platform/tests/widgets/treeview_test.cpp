/*
 * Tests the TreeView wrapper on a fixture tree made of one root, two groups and two entries under
 * each group, all of them expanded. The tests cover key lookup and key uniqueness without regard
 * to case, refusals that leave the tree as it was, removal that frees keys, one-based indexes,
 * levels, sorting and the expanded image. They also drive user input through QTest: clicks, the
 * right button, the keyboard, label editing, drag mode and collapsing. Each test connects handlers
 * that record raised events into local vectors and then compares what they recorded.
 */
#include "errorof.h"
#include "imagelists.h"
#include "treeview.h"
#include "vberror.h"
#include "vbinput.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;

namespace {

using test::errorOf;

// Walks Child then Next, so the list follows the children's current order, sorted or not. A node
// with no children gives an empty list.
QStringList childTexts(const Node& parent)
{
    QStringList out;
    for (Node c = parent.Child(); c; c = c.Next())
        out << c.Text();
    return out;
}

// The catalogue's shape: root, groups under it, entries under the groups.
class TreeFixture : public ::testing::Test {
protected:
    // The tree is shown and events are processed before any node exists. They are processed again
    // after the expansions, so the rectangles that centre reads come from a laid-out view. The
    // fixture holds seven nodes: the root, two groups and four entries.
    void SetUp() override
    {
        tree.setImageList(&images);
        tree.resize(320, 480);
        tree.show();
        QApplication::processEvents();
        root = tree.Nodes_Add(Node(), tvwLast, QString(), QStringLiteral("VB Code"),
                              QStringLiteral("SmallClosed"));
        root.setExpandedImage(QStringLiteral("SmallOpen"));
        for (const QString& g : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
            Node gn = tree.Nodes_Add(root, tvwChild, QStringLiteral("Group") + g, g,
                                     QStringLiteral("SmallClosed"));
            gn.setExpandedImage(QStringLiteral("SmallOpen"));
            for (const QString& e : {QStringLiteral("One"), QStringLiteral("Two")})
                tree.Nodes_Add(gn, tvwChild, g + e, e, QStringLiteral("Text"));
            // Each group is expanded only after its entries have been added under it.
            gn.setExpanded(true);
        }
        root.setExpanded(true);
        QApplication::processEvents();
    }

    // Gives the middle of the node's rectangle in viewport coordinates, which is what the QTest
    // mouse calls on viewport() expect. The point is only meaningful for a node whose row is on
    // screen.
    QPoint centre(const Node& n) const { return tree.visualItemRect(n.item()).center(); }
    void click(const Node& n, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(tree.viewport(), b, {}, centre(n));
    }

    QApplication* app = qApp;
    ImageList images = makeTreeviewImageList();
    TreeView tree;
    Node root;
};

} // namespace

// The lookup with "groupalpha" finds the node keyed "GroupAlpha", which shows that keys match
// without regard to case.
TEST_F(TreeFixture, KeysAreUniqueWithoutRegardToCaseAndNothingChangesOnRefusal)
{
    // The count is taken first so the refused add can be shown to leave the count and the root's
    // two children unchanged.
    const int count = tree.Count();
    Node alpha = tree.Nodes(QStringLiteral("groupalpha"));
    ASSERT_FALSE(alpha.isNull());
    EXPECT_EQ(alpha.Text(), QStringLiteral("Alpha"));

    EXPECT_EQ(errorOf([&] { tree.Nodes_Add(root, tvwChild, QStringLiteral("GROUPBETA"), "x"); }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(tree.Count(), count);
    EXPECT_EQ(root.Children(), 2);

    // A taken key refused by setKey leaves both nodes as they were.
    Node one = tree.Nodes(QStringLiteral("AlphaOne"));
    EXPECT_EQ(errorOf([&] { one.setKey(QStringLiteral("alphatwo")); }), err::TreeKeyNotUnique);
    EXPECT_EQ(one.Key(), QStringLiteral("AlphaOne"));
    EXPECT_EQ(tree.Nodes(QStringLiteral("AlphaTwo")).Text(), QStringLiteral("Two"));

    // A new key frees the old one; setting a node's own key again is no clash.
    one.setKey(QStringLiteral("AlphaUno"));
    EXPECT_EQ(errorOf([&] { tree.Nodes(QStringLiteral("AlphaOne")); }), err::TreeElementNotFound);
    EXPECT_EQ(tree.Nodes(QStringLiteral("alphauno")), one);
    // Setting a node's own key again, even in different case, raises nothing.
    EXPECT_NO_THROW(one.setKey(QStringLiteral("ALPHAUNO")));
    // "AlphaOne" is free again after the rename, so it can be used by a new child.
    EXPECT_NO_THROW(tree.Nodes_Add(alpha, tvwChild, QStringLiteral("AlphaOne"), "One again"));
}

// Two refusals are checked. The first names its relative by a key that no node holds. The second
// names an image that is not in the image list. Both raise TreeElementNotFound, and neither leaves
// a node or a key behind.
TEST_F(TreeFixture, MissingRelativeOrImageAddsNothing)
{
    const int count = tree.Count();
    EXPECT_EQ(
        errorOf([&] { tree.Nodes_Add(QStringLiteral("GroupGamma"), tvwChild, "GammaX", "X"); }),
        err::TreeElementNotFound);
    EXPECT_EQ(
        errorOf([&] { tree.Nodes_Add(root, tvwChild, "GroupGamma", "Gamma", "NoSuchPicture"); }),
        err::TreeElementNotFound);
    EXPECT_EQ(tree.Count(), count);
    EXPECT_TRUE(tree.findNode(QStringLiteral("GroupGamma")).isNull());
}

// Removing by key also matches without regard to case. Removing the group takes its two entries as
// well, so the count drops by 3.
TEST_F(TreeFixture, RemoveTakesChildrenAndFreesTheirKeys)
{
    Node beta = tree.Nodes(QStringLiteral("GroupBeta"));
    Node betaOne = tree.Nodes(QStringLiteral("BetaOne"));
    const int count = tree.Count();
    tree.Remove(QStringLiteral("groupbeta"));
    EXPECT_EQ(tree.Count(), count - 3);
    // Handles to removed nodes become null, the child's as well as the group's.
    EXPECT_TRUE(beta.isNull());
    EXPECT_TRUE(betaOne.isNull());
    EXPECT_EQ(errorOf([&] { tree.Nodes(QStringLiteral("BetaOne")); }), err::TreeElementNotFound);
    // A removed node is refused with TreeElementNotFound whether it is named by key or by its
    // stale handle. Reading a property through the null handle raises ObjectNotSet instead.
    EXPECT_EQ(errorOf([&] { tree.Remove(QStringLiteral("GroupBeta")); }), err::TreeElementNotFound);
    EXPECT_EQ(errorOf([&] { tree.Remove(beta); }), err::TreeElementNotFound);
    EXPECT_EQ(errorOf([&] { beta.Text(); }), err::ObjectNotSet);
    // The keys are free again.
    EXPECT_NO_THROW(tree.Nodes_Add(root, tvwChild, QStringLiteral("GroupBeta"), "Beta"));
    EXPECT_NO_THROW(tree.Nodes_Add(QStringLiteral("GroupBeta"), tvwChild, "BetaOne", "One"));
}

// The root has index 1 because it was added first. After Clear, old handles are null and numbering
// starts again at 1.
TEST_F(TreeFixture, IndexCountsFromOneAfterClearAndFindsTheRoot)
{
    EXPECT_EQ(root.Index(), 1);
    EXPECT_EQ(tree.Nodes(1), root);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_TRUE(root.isNull());
    Node first = tree.Nodes_Add(Node(), tvwLast, QString(), "VB Code");
    Node second = tree.Nodes_Add(first, tvwChild, "GroupX", "X");
    EXPECT_EQ(first.Index(), 1);
    EXPECT_EQ(second.Index(), 2);
    EXPECT_EQ(tree.Nodes(1), first);
    EXPECT_EQ(tree.Count(), 2);
}

TEST_F(TreeFixture, LevelsParentsAndChildren)
{
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    Node two = tree.Nodes(QStringLiteral("AlphaTwo"));
    // Levels count down from 0 at the root, so an entry under a group is at level 2.
    EXPECT_EQ(root.Level(), 0);
    EXPECT_EQ(alpha.Level(), 1);
    EXPECT_EQ(two.Level(), 2);
    EXPECT_TRUE(root.Parent().isNull());
    EXPECT_EQ(two.Parent(), alpha);
    EXPECT_EQ(alpha.Children(), 2);
    // Child(n) counts from one: with two children, Child(2) is the last and Child(3) is null.
    EXPECT_EQ(alpha.Child(2), two);
    EXPECT_TRUE(alpha.Child(3).isNull());
    two.setTag(QStringLiteral("CodeTable"));
    EXPECT_EQ(tree.Nodes(QStringLiteral("AlphaTwo")).Tag(), QStringLiteral("CodeTable"));
}

// Until Sorted is set, children keep the order they were added in.
TEST_F(TreeFixture, SortingHappensOnceThenInsertsFindTheirPlace)
{
    Node g = tree.Nodes_Add(root, tvwChild, "GroupS", "S");
    for (const char* t : {"delta", "Bravo", "alpha", "Charlie"})
        tree.Nodes_Add(g, tvwChild, QStringLiteral("S") + t, QString::fromLatin1(t));
    EXPECT_EQ(childTexts(g), QStringList({"delta", "Bravo", "alpha", "Charlie"}));

    // Sorting keeps a child's selection and expanded state.
    Node bravo = tree.Nodes(QStringLiteral("SBravo"));
    tree.Nodes_Add(bravo, tvwChild, "SBravoKid", "kid");
    bravo.setExpanded(true);
    tree.setSelectedItem(bravo);
    // Sorting compares texts without regard to case, so "alpha" < "Bravo" < "Charlie" < "delta".
    // Bravo keeps its expanded state and the selection while it moves.
    g.setSorted(true);
    EXPECT_EQ(childTexts(g), QStringList({"alpha", "Bravo", "Charlie", "delta"}));
    EXPECT_TRUE(bravo.Expanded());
    EXPECT_EQ(tree.SelectedItem(), bravo);

    // After sorting, each new child goes straight to its place. For example, "beta" lands before
    // "Bravo" because e sorts before r, and "AAA" lands before "alpha".
    tree.Nodes_Add(g, tvwChild, "SBeta", "beta");
    tree.Nodes_Add(g, tvwChild, "SZulu", "Zulu");
    tree.Nodes_Add(g, tvwChild, "SAaa", "AAA");
    EXPECT_EQ(childTexts(g),
              QStringList({"AAA", "alpha", "beta", "Bravo", "Charlie", "delta", "Zulu"}));

    // The tree's own Sorted orders the top level the same way.
    tree.Nodes_Add(Node(), tvwLast, "TopB", "b-top");
    tree.setSorted(true);
    tree.Nodes_Add(Node(), tvwLast, "TopA", "A-top");
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << tree.topLevelItem(i)->text(0);
    EXPECT_EQ(top, QStringList({"A-top", "b-top", "VB Code"}));
}

// Icons are compared by cache key. Beta starts expanded, so SmallOpen shows; once it is collapsed
// its Image shows. Changing Image while collapsed changes the icon at once, and a refused image
// keeps the old one.
TEST_F(TreeFixture, ExpandedImageShowsWhileExpanded)
{
    Node beta = tree.Nodes(QStringLiteral("GroupBeta"));
    const auto shown = [&] { return beta.item()->icon(0).cacheKey(); };
    EXPECT_EQ(shown(), images.Item(QStringLiteral("SmallOpen")).cacheKey());
    beta.setExpanded(false);
    EXPECT_EQ(shown(), images.Item(QStringLiteral("SmallClosed")).cacheKey());
    beta.setImage(QStringLiteral("App"));
    EXPECT_EQ(beta.Image(), QStringLiteral("App"));
    EXPECT_EQ(shown(), images.Item(QStringLiteral("App")).cacheKey());
    EXPECT_EQ(errorOf([&] { beta.setImage(QStringLiteral("Nope")); }), err::TreeElementNotFound);
    EXPECT_EQ(beta.Image(), QStringLiteral("App"));
}

// The MouseDown handler records the selection before the click changes it. Selecting from code
// must raise no NodeClick.
TEST_F(TreeFixture, ClickSelectsAndRaisesNodeClickButProgramSelectionDoesNot)
{
    std::vector<QString> clicked;
    QString selectedAtMouseDown = QStringLiteral("unset");
    QObject::connect(&tree, &TreeView::NodeClick, [&](Node n) { clicked.push_back(n.Key()); });
    QObject::connect(&tree, &TreeView::MouseDown, [&](int, int, int, int) {
        Node s = tree.SelectedItem();
        selectedAtMouseDown = s ? s.Key() : QString();
    });

    tree.setSelectedItem(tree.Nodes(QStringLiteral("AlphaOne")));
    EXPECT_TRUE(clicked.empty());

    Node betaTwo = tree.Nodes(QStringLiteral("BetaTwo"));
    click(betaTwo);
    // At MouseDown the selection is still the one set from code.
    EXPECT_EQ(selectedAtMouseDown, QStringLiteral("AlphaOne")); // MouseDown comes first
    EXPECT_TRUE(betaTwo.Selected());
    EXPECT_EQ(tree.SelectedItem(), betaTwo);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], QStringLiteral("BetaTwo"));

    // Clicking the selected node again is still a click.
    click(betaTwo);
    EXPECT_EQ(clicked.size(), 2u);
}

// A Ctrl right-click reports MouseUp with the button, the shift mask and the viewport point. It
// raises no NodeClick and leaves the selection alone, but HitTest still finds the node under that
// point.
TEST_F(TreeFixture, RightButtonReportsButDoesNotSelect)
{
    int clicks = 0;
    std::vector<std::array<int, 4>> ups;
    QObject::connect(&tree, &TreeView::NodeClick, [&](Node) { ++clicks; });
    QObject::connect(&tree, &TreeView::MouseUp, [&](int b, int s, int x, int y) {
        ups.push_back({b, s, x, y});
    });
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    tree.setSelectedItem(alpha);
    Node betaOne = tree.Nodes(QStringLiteral("BetaOne"));
    const QPoint p = centre(betaOne);
    QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::ControlModifier, p);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(tree.SelectedItem(), alpha);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0], (std::array<int, 4>{vb::RightButton, vb::CtrlMask, p.x(), p.y()}));
    EXPECT_EQ(tree.HitTest(p), betaOne);
}

// Down moves the selection from AlphaOne to AlphaTwo and raises exactly one NodeClick. Each KeyUp
// is recorded as a pair of key code and shift mask.
TEST_F(TreeFixture, KeyboardMovesSelectionAndReportsOldKeyCodes)
{
    std::vector<QString> clicked;
    std::vector<std::pair<int, int>> keys;
    QObject::connect(&tree, &TreeView::NodeClick, [&](Node n) { clicked.push_back(n.Key()); });
    QObject::connect(&tree, &TreeView::KeyUp, [&](int k, int s) { keys.push_back({k, s}); });
    tree.setSelectedItem(tree.Nodes(QStringLiteral("AlphaOne")));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.SelectedItem().Key(), QStringLiteral("AlphaTwo"));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], QStringLiteral("AlphaTwo"));
    // Delete and Shift+Ctrl+F2 move nothing. The modifier releases add further KeyUp entries,
    // which is why the check is at least three entries rather than exactly three.
    QTest::keyClick(&tree, Qt::Key_Delete);
    QTest::keyClick(&tree, Qt::Key_F2, Qt::ShiftModifier | Qt::ControlModifier);
    // The modifier keys report their own KeyUp (16, 17) after F2's.
    ASSERT_GE(keys.size(), 3u);
    // The first KeyUp is the Down press's, with no shift state.
    EXPECT_EQ(keys[0], std::make_pair(40, 0));
    EXPECT_EQ(keys[1], std::make_pair(vb::KeyDelete, 0));
    EXPECT_EQ(keys[2], std::make_pair(vb::KeyF2, vb::ShiftMask | vb::CtrlMask));
    for (size_t i = 3; i < keys.size(); ++i)
        EXPECT_TRUE(keys[i].first == 16 || keys[i].first == 17) << keys[i].first;
    EXPECT_EQ(clicked.size(), 1u); // keys that do not move the selection are no click
}

// The program's wiring: F2 starts an edit; BeforeLabelEdit refuses the root.
class LabelEditFixture : public TreeFixture {
protected:
    // F2 on KeyUp calls StartLabelEdit. BeforeLabelEdit cancels when the selected node has index
    // 1, which is the root. AfterLabelEdit records the text the node still shows and the text
    // offered, and cancels any text that contains a comma.
    void SetUp() override
    {
        TreeFixture::SetUp();
        QObject::connect(&tree, &TreeView::KeyUp, [this](int key, int) {
            if (key == vb::KeyF2)
                tree.StartLabelEdit();
        });
        QObject::connect(&tree, &TreeView::BeforeLabelEdit, [this](bool& cancel) {
            ++befores;
            cancel = tree.SelectedItem().Index() == 1;
        });
        QObject::connect(&tree, &TreeView::AfterLabelEdit,
                         [this](bool& cancel, const QString& newString) {
                             textDuringEvent = tree.SelectedItem().Text();
                             offered = newString;
                             cancel = newString.contains(u',');
                         });
    }

    // selectAll makes the typed text replace the old label, and Return commits it. The ASSERT
    // inside the helper only returns from the helper, not from the test.
    void typeAndCommit(const QString& text)
    {
        auto* editor = qobject_cast<QLineEdit*>(tree.labelEditor());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Lets the commit finish before the caller checks the node's text.
        QApplication::processEvents();
    }

    int befores = 0;
    QString textDuringEvent;
    // The starting value lets a test tell that AfterLabelEdit never ran.
    QString offered = QStringLiteral("(not raised)");
};

TEST_F(LabelEditFixture, F2EditsAndTheNewTextIsTakenAfterTheEvent)
{
    Node one = tree.Nodes(QStringLiteral("AlphaOne"));
    tree.setSelectedItem(one);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_F2);
    EXPECT_EQ(befores, 1);
    ASSERT_TRUE(tree.isEditingLabel());
    typeAndCommit(QStringLiteral("Renamed"));
    EXPECT_EQ(offered, QStringLiteral("Renamed"));
    // The node shows its new text only after AfterLabelEdit returns without cancelling.
    EXPECT_EQ(textDuringEvent, QStringLiteral("One")); // still the old name while it runs
    EXPECT_EQ(one.Text(), QStringLiteral("Renamed"));
    EXPECT_FALSE(tree.isEditingLabel());
}

// Here the edit is started from code rather than by F2. The comma in the text makes the handler
// cancel, so the label stays "Two".
TEST_F(LabelEditFixture, CancelInAfterLabelEditKeepsTheOldLabel)
{
    Node two = tree.Nodes(QStringLiteral("BetaTwo"));
    tree.setSelectedItem(two);
    tree.StartLabelEdit();
    typeAndCommit(QStringLiteral("Bad, name"));
    EXPECT_EQ(offered, QStringLiteral("Bad, name"));
    EXPECT_EQ(two.Text(), QStringLiteral("Two"));
}

// For the root, BeforeLabelEdit runs once and cancels, so no editor opens. Escape then abandons
// the second edit without raising AfterLabelEdit.
TEST_F(LabelEditFixture, RefusedOrEscapedEditsChangeNothing)
{
    tree.setSelectedItem(root);
    tree.StartLabelEdit();
    EXPECT_EQ(befores, 1);
    EXPECT_FALSE(tree.isEditingLabel());

    Node one = tree.Nodes(QStringLiteral("BetaOne"));
    tree.setSelectedItem(one);
    tree.StartLabelEdit();
    auto* editor = qobject_cast<QLineEdit*>(tree.labelEditor());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("zzz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(tree.isEditingLabel());
    EXPECT_EQ(offered, QStringLiteral("(not raised)"));
    EXPECT_EQ(one.Text(), QStringLiteral("One"));
}

// In manual mode, the wait runs longer than the double-click interval, so a delayed automatic edit
// would already have begun. In automatic mode, a click on the selected node opens the editor
// within that wait. befores stays 1 because the manual click raised no BeforeLabelEdit.
TEST_F(LabelEditFixture, ClickOnTheSelectedNodeStartsAnAutomaticEditOnlyInThatMode)
{
    Node two = tree.Nodes(QStringLiteral("AlphaTwo"));
    tree.setSelectedItem(two);
    tree.setLabelEdit(tvwManual);
    click(two);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_FALSE(tree.isEditingLabel());
    tree.setLabelEdit(tvwAutomatic);
    click(two);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree.isEditingLabel(); }, 10000));
    EXPECT_EQ(befores, 1);
}

// The 6-pixel move from the pressed entry begins the drag without a DragOver. Later moves report
// vbEnter at the first point and vbOver after it. The second DragOver handler highlights the
// parent group of any level-2 node under the point.
TEST_F(TreeFixture, DragModeReportsMovesAndTheDropWhereTheyHappen)
{
    // The program's wiring: a left-button move over a pressed entry begins the drag.
    QObject::connect(&tree, &TreeView::MouseMove, [this](int button, int, int, int) {
        if (button & vb::LeftButton)
            tree.Drag(vbBeginDrag);
    });
    std::vector<std::array<int, 3>> overs;
    std::vector<QPoint> drops;
    int ups = 0;
    QObject::connect(&tree, &TreeView::DragOver, [&](int x, int y, int s) {
        overs.push_back({x, y, s});
    });
    QObject::connect(&tree, &TreeView::DragDrop, [&](int x, int y) { drops.push_back({x, y}); });
    QObject::connect(&tree, &TreeView::MouseUp, [&](int, int, int, int) { ++ups; });
    QObject::connect(&tree, &TreeView::DragOver, [this](int x, int y, int) {
        Node n = tree.HitTest({x, y});
        tree.setDropHighlight(n && n.Level() == 2 ? n.Parent() : Node());
    });

    Node source = tree.Nodes(QStringLiteral("AlphaOne"));
    Node target = tree.Nodes(QStringLiteral("BetaTwo"));
    const QPoint from = centre(source);
    const QPoint mid = centre(tree.Nodes(QStringLiteral("BetaOne")));
    // The offset makes the drop point differ from the row's centre, which shows that DragDrop
    // receives the exact release coordinates.
    const QPoint to = centre(target) + QPoint(3, 1);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(tree.viewport(), from + QPoint(0, 6)); // begins the drag
    ASSERT_TRUE(tree.isDragging());
    QTest::mouseMove(tree.viewport(), mid);
    QTest::mouseMove(tree.viewport(), to);
    EXPECT_EQ(tree.DropHighlight(), tree.Nodes(QStringLiteral("GroupBeta")));
    EXPECT_TRUE(tree.Nodes(QStringLiteral("GroupBeta")).item()->background(0).style() !=
                Qt::NoBrush);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, to);

    ASSERT_EQ(overs.size(), 2u);
    EXPECT_EQ(overs[0], (std::array<int, 3>{mid.x(), mid.y(), vbEnter}));
    EXPECT_EQ(overs[1], (std::array<int, 3>{to.x(), to.y(), vbOver}));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], to);
    EXPECT_EQ(tree.HitTest(drops[0]), target);
    // The release that ends a drag raises DragDrop, not MouseUp.
    EXPECT_EQ(ups, 0); // the release belonged to the drag
    EXPECT_FALSE(tree.isDragging());

    // Removing the highlighted node leaves no highlight behind.
    tree.Remove(QStringLiteral("GroupBeta"));
    EXPECT_TRUE(tree.DropHighlight().isNull());
}

// With the button held, moving onto another row and releasing there leaves the selection on the
// node pressed, not on the node under the release.
TEST_F(TreeFixture, MovesWithTheButtonHeldDoNotChangeTheSelection)
{
    Node one = tree.Nodes(QStringLiteral("AlphaOne"));
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, centre(one));
    QTest::mouseMove(tree.viewport(), centre(tree.Nodes(QStringLiteral("BetaTwo"))));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {},
                        centre(tree.Nodes(QStringLiteral("BetaTwo"))));
    EXPECT_EQ(tree.SelectedItem(), one);
}

TEST_F(TreeFixture, HitTestOnEmptySpaceIsNull)
{
    // A point near the bottom of the 480-pixel view lies below the seven rows, so nothing is hit.
    EXPECT_TRUE(tree.HitTest(QPoint(5, tree.viewport()->height() - 3)).isNull());
    EXPECT_EQ(tree.HitTest(centre(root)), root);
}

// Collapsing and expanding from code raise no events. Only the user's click on the branch sign
// raises Collapse.
TEST_F(TreeFixture, UserCollapseRaisesCollapseAndLiftsAHiddenSelection)
{
    std::vector<QString> collapsed, expanded;
    QObject::connect(&tree, &TreeView::Collapse, [&](Node n) { collapsed.push_back(n.Key()); });
    QObject::connect(&tree, &TreeView::Expand, [&](Node n) { expanded.push_back(n.Key()); });
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    alpha.setExpanded(false);
    alpha.setExpanded(true);
    EXPECT_TRUE(collapsed.empty() && expanded.empty()); // the program's own changes are silent

    tree.setSelectedItem(tree.Nodes(QStringLiteral("AlphaTwo")));
    QRect r = tree.visualItemRect(alpha.item());
    // The branch sign sits in the indentation left of the node's own rectangle.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      QPoint(r.left() - tree.indentation() / 2, r.center().y()));
    ASSERT_EQ(collapsed, std::vector<QString>{QStringLiteral("GroupAlpha")});
    EXPECT_FALSE(alpha.Expanded());
    // The selected AlphaTwo is hidden by the collapse, so the selection moves up to Alpha.
    EXPECT_EQ(tree.SelectedItem(), alpha);

    // Double-clicking the collapsed group expands it and raises Expand once.
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centre(alpha));
    EXPECT_EQ(expanded, std::vector<QString>{QStringLiteral("GroupAlpha")});
}
