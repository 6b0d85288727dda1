// Children read when first needed: a node whose children are left unread answers every
// question as if they had been added with it. Each test compares with the nodes a tree makes at
// once, or asks the tree as a caller would and watches which nodes its reader was asked for.

#include "errorof.h"
#include "imagelists.h"
#include "treedump.h"
#include "treeview.h"
#include "vberror.h"

#include <QApplication>
#include <QMap>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace tw;

namespace {

using test::dump;
using test::errorOf;

// A small library: group -> its entries in order. A test may change it before a group is read,
// as another copy of the program would.
using Library = QMap<QString, QStringList>;

Library sample()
{
    return {
        {QStringLiteral("Alpha"), {QStringLiteral("One"), QStringLiteral("Two")}},
        {QStringLiteral("Beta"), {QStringLiteral("x")}},
        {QStringLiteral("Été"), {QStringLiteral("Ça"), QStringLiteral("ÉCOLE")}},
        {QStringLiteral("Zeta"), {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c")}}};
}

Node addGroup(TreeView& tree, const QString& name)
{
    Node g = tree.Nodes_Add(tree.Nodes(1), tvwChild, QStringLiteral("Group") + name, name,
                            QStringLiteral("SmallClosed"));
    g.setExpandedImage(QStringLiteral("SmallOpen"));
    g.setTag(QStringLiteral("CodeTable"));
    return g;
}

void addEntry(TreeView& tree, const Node& group, const QString& text)
{
    Node n = tree.Nodes_Add(group, tvwChild, group.Text() + text, text, QStringLiteral("Text"));
    n.setTag(QStringLiteral("CodeTable"));
}

Node addRoot(TreeView& tree)
{
    tree.Clear();
    tree.setSorted(true);
    return tree.Nodes_Add(Node(), tvwLast, QString(), QStringLiteral("VB Code"),
                          QStringLiteral("SmallClosed"));
}

class UnreadTree : public ::testing::Test {
public: // the cases' lambdas use the fixture
    void SetUp() override
    {
        for (TreeView* t : {&tree, &eager}) {
            t->setImageList(&images);
            t->resize(320, 480);
        }
        tree.show();
        library = sample();
        build();
        // The same, every entry added at once.
        Node root = addRoot(eager);
        for (auto it = library.cbegin(); it != library.cend(); ++it) {
            Node g = addGroup(eager, it.key());
            for (const QString& e : it.value())
                addEntry(eager, g, e);
        }
        root.setSorted(true);
        root.setExpanded(true);
        QApplication::processEvents();
    }

    // The groups with their numbers of entries; the entries are read from `library`.
    void build()
    {
        Node root = addRoot(tree);
        tree.setChildReader(
            [this](const Node& group) {
                reads << group.Text();
                for (const QString& e : library.value(group.Text()))
                    addEntry(tree, group, e);
            },
            [this](const Node& group, const QString& text) {
                probes << group.Text() + QLatin1Char('/') + text;
                for (const QString& e : library.value(group.Text()))
                    if (e.compare(text, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            });
        for (auto it = library.cbegin(); it != library.cend(); ++it)
            tree.setUnreadChildren(addGroup(tree, it.key()), int(it.value().size()), it.key());
        root.setSorted(true);
        root.setExpanded(true);
        reads.clear();
        probes.clear();
    }

    Node group(const char* name) const
    {
        return tree.Nodes(QStringLiteral("Group") + QString::fromUtf8(name));
    }

    QPoint centre(const Node& n) const { return tree.visualItemRect(n.item()).center(); }

    ImageList images = makeTreeviewImageList();
    TreeView tree, eager;
    Library library;
    QStringList reads, probes;
};

} // namespace

TEST_F(UnreadTree, CountsAndIndexesReadAsIfEveryChildWereThereAndTheRestAgreesOnceRead)
{
    EXPECT_EQ(tree.Count(), eager.Count());
    for (const char* g : {"Alpha", "Beta", "Été", "Zeta"}) {
        SCOPED_TRACE(g);
        const QString key = QStringLiteral("Group") + QString::fromUtf8(g);
        EXPECT_EQ(tree.Nodes(key).Index(), eager.Nodes(key).Index());
        EXPECT_TRUE(tree.hasUnreadChildren(tree.Nodes(key)));
        // The sign that it can be opened shows before anything is read.
        EXPECT_EQ(tree.Nodes(key).item()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    }
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_EQ(dump(tree.Nodes(1)), dump(eager.Nodes(1)));
    EXPECT_EQ(reads, QStringList({"Alpha", "Beta", "Zeta", "Été"})); // in the tree's order
    EXPECT_EQ(tree.Count(), eager.Count());
    for (const char* g : {"Alpha", "Zeta"})
        group(g).setExpanded(true);
    EXPECT_EQ(dump(tree.Nodes(1)), dump(eager.Nodes(1)));
    EXPECT_EQ(reads.size(), 4) << "each group is read once";
}

TEST_F(UnreadTree, EachWayOfNeedingTheChildrenReadsThatNodeAlone)
{
    struct Case {
        const char* what;
        std::function<void(UnreadTree&)> use;
        const char* read;
    };
    const std::vector<Case> cases = {
        {"expanded", [](UnreadTree& t) { t.group("Zeta").setExpanded(true); }, "Zeta"},
        {"the number of children", [](UnreadTree& t) { EXPECT_EQ(t.group("Zeta").Children(), 3); },
         "Zeta"},
        {"a child", [](UnreadTree& t) { EXPECT_EQ(t.group("Zeta").Child(2).Text(), "A"); }, "Zeta"},
        {"a child's key, case aside",
         [](UnreadTree& t) { EXPECT_EQ(t.tree.Nodes(QStringLiteral("ZETAa")).Text(), "A"); },
         "Zeta"},
        {"a child's Index",
         [](UnreadTree& t) {
             const int index = t.eager.Nodes(QStringLiteral("ZetaA")).Index();
             EXPECT_EQ(t.tree.Nodes(index).Key(), QStringLiteral("ZetaA"));
         },
         "Zeta"},
        {"a child added",
         [](UnreadTree& t) { addEntry(t.tree, t.group("Zeta"), QStringLiteral("d")); }, "Zeta"},
        {"sorted", [](UnreadTree& t) { t.group("Zeta").setSorted(true); }, "Zeta"},
        {"a child selected",
         [](UnreadTree& t) { t.tree.setSelectedItem(t.tree.Nodes(QStringLiteral("ÉtéÇa"))); },
         "Été"},
        {"opened with the mouse",
         [](UnreadTree& t) {
             QTest::mouseDClick(t.tree.viewport(), Qt::LeftButton, {}, t.centre(t.group("Beta")));
             EXPECT_TRUE(t.group("Beta").Expanded());
             EXPECT_EQ(t.group("Beta").item()->childCount(), 1);
         },
         "Beta"},
        {"opened with the keyboard",
         [](UnreadTree& t) {
             t.tree.setSelectedItem(t.group("Alpha"));
             t.tree.setFocus();
             QTest::keyClick(&t.tree, Qt::Key_Right);
             QTest::keyClick(&t.tree, Qt::Key_Down);
             EXPECT_EQ(t.tree.SelectedItem().Key(), QStringLiteral("AlphaOne"));
         },
         "Alpha"},
        {"asked for by the reader's caller",
         [](UnreadTree& t) { t.tree.readChildren(t.group("Beta")); }, "Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        c.use(*this);
        EXPECT_EQ(reads, QStringList({QString::fromUtf8(c.read)}));
        EXPECT_FALSE(tree.hasUnreadChildren(group(c.read)));
        // Reading the whole tree now reads the others, each once, and agrees with the eager one
        // but for what the case changed.
        const int before = tree.Count();
        dump(tree.Nodes(1));
        EXPECT_EQ(reads.size(), 4);
        EXPECT_EQ(tree.Count(), before);
    }
    // Selecting, reading and naming a group reads nothing.
    build();
    Node zeta = group("Zeta");
    tree.setSelectedItem(zeta);
    EXPECT_EQ(zeta.Text(), QStringLiteral("Zeta"));
    EXPECT_FALSE(zeta.Expanded());
    zeta.setText(QStringLiteral("Zeta"));
    EXPECT_TRUE(reads.isEmpty());
}

TEST_F(UnreadTree, AKeyLookupAsksTheLibraryAndReadsOnlyTheGroupHoldingIt)
{
    // Groups whose names begin one another: "A" and "AB" may both hold "ABx".
    library = {{QStringLiteral("A"), {QStringLiteral("Bx"), QStringLiteral("y")}},
               {QStringLiteral("AB"), {QStringLiteral("z")}},
               {QStringLiteral("Other"), {QStringLiteral("Bx")}}};
    build();
    EXPECT_EQ(tree.Nodes(QStringLiteral("abx")).Parent().Text(), QStringLiteral("A"));
    EXPECT_EQ(reads, QStringList({"A"}));
    // Only the groups whose names begin the key are asked ("AB" also for the key of A's
    // entry "Bx" as it is read); "AB" holds no "x".
    EXPECT_TRUE(probes.contains(QStringLiteral("A/bx")));
    for (const QString& p : probes)
        EXPECT_TRUE(p == QLatin1String("A/bx") || p == QLatin1String("AB/x")) << p.toStdString();

    // A key no group holds: asked for, nothing read, not found.
    reads.clear();
    probes.clear();
    EXPECT_FALSE(tree.findNode(QStringLiteral("ABq")));
    EXPECT_EQ(errorOf([&] { tree.Nodes(QStringLiteral("OtherQ")); }), err::TreeElementNotFound);
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_EQ(probes, QStringList({"AB/q", "Other/Q"}));
    EXPECT_TRUE(tree.hasUnreadChildren(tree.Nodes(QStringLiteral("GroupOther"))));
    // A key that begins with no group's name asks nothing.
    probes.clear();
    EXPECT_FALSE(tree.findNode(QStringLiteral("Nothing")));
    EXPECT_TRUE(probes.isEmpty());
}

TEST_F(UnreadTree, AKeyHeldInAnUnreadGroupIsRefusedWithNothingAdded)
{
    const int count = tree.Count();
    Node alpha = group("Alpha");
    // As a new child elsewhere, as a top-level node, and as a node's new key.
    EXPECT_EQ(errorOf([&] { tree.Nodes_Add(alpha, tvwChild, QStringLiteral("ZETAB"), "b"); }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(reads, QStringList({"Alpha", "Zeta"}));
    EXPECT_EQ(errorOf([&] { tree.Nodes_Add(Node(), tvwLast, QStringLiteral("betaX"), "x"); }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(reads, QStringList({"Alpha", "Zeta", "Beta"}));
    build();
    EXPECT_EQ(errorOf([&] { group("Alpha").setKey(QStringLiteral("ÉTéÇA")); }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(reads, QStringList({"Été"}));
    EXPECT_EQ(group("Alpha").Key(), QStringLiteral("GroupAlpha"));
    EXPECT_EQ(tree.Count(), count);
    // addChildIfKeyFree answers with no node.
    EXPECT_FALSE(tree.addChildIfKeyFree(group("Alpha"), QStringLiteral("ZetaC"), "c",
                                        QStringLiteral("Text"), QString()));
    EXPECT_EQ(tree.Count(), count);
}

TEST_F(UnreadTree, AGroupChangedBeforeItIsReadShowsItsRowsAsTheyAreThen)
{
    // Another copy renamed "b", deleted "c" and added three entries after the count was taken.
    library[QStringLiteral("Zeta")] = {QStringLiteral("A"), QStringLiteral("B2"),
                                       QStringLiteral("d"), QStringLiteral("e"),
                                       QStringLiteral("f")};
    const int count = tree.Count();
    Node zeta = group("Zeta");
    zeta.setExpanded(true);
    QStringList texts;
    for (Node c = zeta.Child(); c; c = c.Next())
        texts << c.Text();
    EXPECT_EQ(texts, QStringList({"A", "B2", "d", "e", "f"}));
    EXPECT_EQ(tree.Count(), count + 2);
    EXPECT_FALSE(tree.findNode(QStringLiteral("ZetaB")));
    // Every Index names one node: the entries beyond the number set aside take new ones.
    QSet<int> indexes;
    const QStringList all = dump(tree.Nodes(1));
    for (const QString& line : all)
        indexes.insert(line.section(QLatin1Char('|'), 5, 5).toInt());
    EXPECT_EQ(indexes.size(), all.size());
    for (Node c = zeta.Child(); c; c = c.Next())
        EXPECT_EQ(tree.Nodes(c.Index()), c) << c.Text().toStdString();

    // A group emptied meanwhile reads as one without children.
    library = sample();
    build();
    library[QStringLiteral("Beta")].clear();
    EXPECT_EQ(group("Beta").Children(), 0);
    EXPECT_EQ(tree.Count(), eager.Count() - 1);
}

TEST_F(UnreadTree, RemovingOrClearingAnUnreadNodeReadsNothing)
{
    const int count = tree.Count();
    tree.Remove(group("Zeta"));
    EXPECT_EQ(tree.Count(), count - 4);
    EXPECT_FALSE(tree.findNode(QStringLiteral("ZetaA")));
    EXPECT_TRUE(reads.isEmpty());
    // Its key and its children's keys are free again.
    Node again = addGroup(tree, QStringLiteral("Zeta"));
    addEntry(tree, again, QStringLiteral("A"));
    EXPECT_EQ(tree.Nodes(QStringLiteral("zetaa")).Parent(), again);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_FALSE(tree.findNode(QStringLiteral("AlphaOne")));
    EXPECT_TRUE(reads.isEmpty());
}
