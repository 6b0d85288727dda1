// The children of a collapsed node wait in a compact form until they are seen; nothing of that
// may show. Each test compares with the nodes a tree makes at once (children added under an
// expanded node), or drives the tree as a user would.

#include "errorof.h"
#include "imagelists.h"
#include "treedump.h"
#include "treeview.h"
#include "vberror.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace tw;

namespace {

using test::dump;
using test::errorOf;

struct Shape {
    QString group;
    QStringList entries;
};

const std::vector<Shape> kShapes = {
    {QStringLiteral("Zeta"), {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c")}},
    {QStringLiteral("Alpha"), {QStringLiteral("One"), QStringLiteral("Two")}},
    {QStringLiteral("Été"), {QStringLiteral("Ça"), QStringLiteral("ÉCOLE")}},
    {QStringLiteral("Empty"), {}},
};

// The catalogue's shape: groups under the root, entries keyed group + name. `openFirst` makes
// every entry an item at once by adding it under an expanded group.
void build(TreeView& tree, bool openFirst)
{
    tree.Clear();
    tree.setSorted(true);
    Node root = tree.Nodes_Add(Node(), tvwLast, QString(), QStringLiteral("VB Code"),
                               QStringLiteral("SmallClosed"));
    for (const Shape& s : kShapes) {
        Node g = tree.Nodes_Add(root, tvwChild, QStringLiteral("Group") + s.group, s.group,
                                QStringLiteral("SmallClosed"));
        g.setExpandedImage(QStringLiteral("SmallOpen"));
        g.setTag(QStringLiteral("CodeTable"));
        if (openFirst)
            g.setExpanded(true);
        int i = 0;
        for (const QString& e : s.entries) {
            Node n = tree.Nodes_Add(g, tvwChild, s.group + e, e,
                                    ++i % 2 ? QStringLiteral("Text") : QStringLiteral("App"));
            n.setTag(QStringLiteral("CodeTable"));
        }
        if (openFirst)
            g.setExpanded(false);
    }
    root.setSorted(true);
    root.setExpanded(true);
}

class LazyTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.setImageList(&images);
        tree.resize(320, 480);
        tree.show();
        build(tree, false);
        QApplication::processEvents();
    }
    QPoint centre(const Node& n) const { return tree.visualItemRect(n.item()).center(); }

    ImageList images = makeTreeviewImageList();
    TreeView tree;
};

} // namespace

TEST_F(LazyTree, ReadsTheSameAsATreeMadeAtOnce)
{
    TreeView eager;
    eager.setImageList(&images);
    build(eager, true);
    // Reading every node (texts, keys, children, order, indexes) agrees and leaves the entries
    // waiting: no group has items under it yet.
    EXPECT_EQ(dump(tree.Nodes(1)), dump(eager.Nodes(1)));
    EXPECT_EQ(tree.Count(), eager.Count());
    QTreeWidgetItem* rootItem = tree.topLevelItem(0);
    ASSERT_EQ(rootItem->childCount(), 4);
    for (int i = 0; i < rootItem->childCount(); ++i)
        EXPECT_EQ(rootItem->child(i)->childCount(), 0) << i;
    EXPECT_EQ(tree.Nodes(QStringLiteral("GroupZeta")).Child(2).Text(), QStringLiteral("A"));
    // ... and again once every group has been opened.
    for (const Shape& s : kShapes)
        tree.Nodes(QStringLiteral("Group") + s.group).setExpanded(true);
    EXPECT_EQ(dump(tree.Nodes(1)), dump(eager.Nodes(1)));
    EXPECT_EQ(tree.Count(), eager.Count());
}

TEST_F(LazyTree, KeysOfWaitingNodesAreFoundAndRefusedLikeAnyOther)
{
    // Found by key without regard to the case of ASCII letters; letters beyond ASCII compare as
    // they are, as in the library's key.
    Node ecole = tree.Nodes(QStringLiteral("ÉTéÉcOLE"));
    EXPECT_EQ(ecole.Text(), QStringLiteral("ÉCOLE"));
    EXPECT_EQ(ecole.Parent().Key(), QStringLiteral("GroupÉté"));
    EXPECT_FALSE(tree.findNode(QStringLiteral("étéécole")));
    EXPECT_EQ(errorOf([&] { tree.Nodes(QStringLiteral("ZetaD")); }), err::TreeElementNotFound);

    // A taken key is refused, whether the node holding it waits or not, and nothing is added.
    const int count = tree.Count();
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    EXPECT_EQ(errorOf([&] { tree.Nodes_Add(alpha, tvwChild, QStringLiteral("ZETAB"), "b"); }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(errorOf([&] { alpha.setKey(QStringLiteral("zetac")); }), err::TreeKeyNotUnique);
    EXPECT_EQ(
        errorOf([&] { tree.Nodes_Add(tree.Nodes(1), tvwChild, QStringLiteral("alphaone"), "x"); }),
        err::TreeKeyNotUnique);
    EXPECT_EQ(tree.Count(), count);
    EXPECT_EQ(alpha.Key(), QStringLiteral("GroupAlpha"));
    EXPECT_EQ(tree.Nodes(QStringLiteral("GroupZeta")).Children(), 3);
}

TEST_F(LazyTree, AddingAChildIfItsKeyIsFreeAddsWhatNodesAddAddsAndNothingOnAClash)
{
    TreeView eager;
    eager.setImageList(&images);
    build(eager, true);
    struct Case {
        const char* group;
        bool opened; // the group's entries are items already
        const char* key;
        const char* text;
        bool added;
    };
    const Case cases[] = {
        {"Alpha", false, "AlphaThree", "Three", true},
        {"Alpha", false, "ALPHAONE", "ONE", false},  // held by a waiting entry, case aside
        {"Zeta", true, "zetab", "b", false},         // held by an item
        {"Zeta", true, "ZetaD", "D", true},          // added as an item under an open group
        {"Alpha", false, "GroupEmpty", "x", false},  // a group's key
        {"Été", false, "ÉTÉÉCOLE", "ÉCOLE", true},   // letters beyond ASCII keep their case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Node group = tree.Nodes(QStringLiteral("Group") + QString::fromUtf8(c.group));
        Node same = eager.Nodes(QStringLiteral("Group") + QString::fromUtf8(c.group));
        group.setExpanded(c.opened);
        same.setExpanded(c.opened);
        const QString key = QString::fromUtf8(c.key), text = QString::fromUtf8(c.text);
        const int before = tree.Count();
        Node n = tree.addChildIfKeyFree(group, key, text, QStringLiteral("App"),
                                        QStringLiteral("CodeTable"));
        EXPECT_EQ(bool(n), c.added);
        EXPECT_EQ(tree.Count(), before + (c.added ? 1 : 0));
        if (!c.added)
            continue;
        Node m = eager.Nodes_Add(same, tvwChild, key, text, QStringLiteral("App"));
        m.setTag(QStringLiteral("CodeTable"));
        EXPECT_EQ(tree.findNode(key), n);
        EXPECT_EQ(dump(tree.Nodes(1)), dump(eager.Nodes(1)));
    }
    // Errors other than a taken key are raised as Nodes_Add raises them; nothing is added.
    const int count = tree.Count();
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    EXPECT_EQ(errorOf([&] {
                  tree.addChildIfKeyFree(alpha, QStringLiteral("AlphaFour"), "Four",
                                         QStringLiteral("NoSuchImage"), QString());
              }),
              err::TreeElementNotFound);
    TreeView other;
    Node stranger = other.Nodes_Add(Node(), tvwLast, QStringLiteral("S"), QStringLiteral("S"));
    EXPECT_EQ(errorOf([&] {
                  tree.addChildIfKeyFree(stranger, QStringLiteral("AlphaFive"), "Five", QString(),
                                         QString());
              }),
              err::TreeElementNotFound);
    EXPECT_EQ(tree.Count(), count);
}

TEST_F(LazyTree, HandlesStayTheSameNodeWhenItBecomesAnItem)
{
    Node zeta = tree.Nodes(QStringLiteral("GroupZeta"));
    Node a = zeta.Child(2);
    Node next = a.Next();
    a.setTag(QStringLiteral("mine"));
    zeta.setExpanded(true);
    EXPECT_EQ(tree.Nodes(QStringLiteral("ZetaA")), a);
    EXPECT_EQ(a.Tag(), QStringLiteral("mine"));
    EXPECT_EQ(a.Next(), next);
    EXPECT_NE(a, next);
    EXPECT_EQ(tree.Nodes(a.Index()), a);

    // By index and by selection, a waiting node becomes an item with its siblings.
    Node one = tree.Nodes(QStringLiteral("GroupAlpha")).Child(1);
    Node byIndex = tree.Nodes(one.Index());
    EXPECT_EQ(byIndex, one);
    Node ca = tree.Nodes(QStringLiteral("GroupÉté")).Child(1);
    tree.setSelectedItem(ca);
    EXPECT_EQ(tree.SelectedItem(), ca);
    EXPECT_TRUE(ca.Selected());
    EXPECT_TRUE(tree.Nodes(QStringLiteral("GroupÉté")).Expanded()); // opened to show it
}

TEST_F(LazyTree, RemovingOrClearingTakesWaitingNodesAndFreesTheirKeys)
{
    Node zeta = tree.Nodes(QStringLiteral("GroupZeta"));
    Node b = zeta.Child(1);
    const int count = tree.Count();
    tree.Remove(zeta);
    EXPECT_EQ(tree.Count(), count - 4);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(errorOf([&] { b.Text(); }), err::ObjectNotSet);
    EXPECT_EQ(errorOf([&] { tree.Nodes(QStringLiteral("ZetaB")); }), err::TreeElementNotFound);
    Node again = tree.Nodes_Add(tree.Nodes(1), tvwChild, QStringLiteral("ZetaB"), "b");
    EXPECT_EQ(tree.Nodes(QStringLiteral("zetab")), again);

    // A waiting node removed alone.
    Node two = tree.Nodes(QStringLiteral("GroupAlpha")).Child(2);
    tree.Remove(two);
    EXPECT_TRUE(two.isNull());
    EXPECT_EQ(tree.Nodes(QStringLiteral("GroupAlpha")).Children(), 1);

    Node c = tree.Nodes(QStringLiteral("GroupÉté")).Child(1);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(tree.findNode(QStringLiteral("ÉtéÇa")).isNull());
}

TEST_F(LazyTree, AUserOpensAWaitingGroupWithTheMouseOrTheKeyboard)
{
    std::vector<QStringList> seen; // the children each Expand handler finds
    QObject::connect(&tree, &TreeView::Expand, [&](Node n) {
        QStringList kids;
        for (Node c = n.Child(); c; c = c.Next())
            kids << c.Text();
        seen.push_back(kids);
    });
    Node zeta = tree.Nodes(QStringLiteral("GroupZeta"));
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, centre(zeta));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QStringList({"b", "A", "c"}));
    EXPECT_TRUE(zeta.Expanded());
    // The entries are on screen, where a click selects them.
    Node c = tree.Nodes(QStringLiteral("ZetaC"));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, centre(c));
    EXPECT_EQ(tree.SelectedItem(), c);

    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    tree.setSelectedItem(alpha);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Right);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QStringList({"One", "Two"}));
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.SelectedItem().Key(), QStringLiteral("AlphaOne"));
}

TEST_F(LazyTree, ChildrenAddedBeforeAndAfterOpeningKeepTheirOrder)
{
    Node alpha = tree.Nodes(QStringLiteral("GroupAlpha"));
    Node three = tree.Nodes_Add(alpha, tvwChild, QStringLiteral("AlphaThree"), "Three");
    // Keys that are not the parent's name and the text become items at once; order stays.
    tree.Nodes_Add(alpha, tvwChild, QStringLiteral("elsewhere"), "Four");
    tree.Nodes_Add(three, tvwNext, QStringLiteral("AlphaThreeB"), "Three b");
    QStringList texts;
    for (Node c = alpha.Child(); c; c = c.Next())
        texts << c.Text();
    EXPECT_EQ(texts, QStringList({"One", "Two", "Three", "Three b", "Four"}));
    EXPECT_EQ(tree.Nodes(QStringLiteral("ELSEWHERE")).Parent(), alpha);
    alpha.setSorted(true);
    texts.clear();
    for (Node c = alpha.Child(); c; c = c.Next())
        texts << c.Text();
    EXPECT_EQ(texts, QStringList({"Four", "One", "Three", "Three b", "Two"}));
}
