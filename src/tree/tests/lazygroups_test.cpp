// A group's entries are read from the library the first time the tree needs them: the tree
// starts with the groups and their counts, and each way of reaching a group's entries reads
// that group, as the library has it then, and no other.

#include "errorof.h"
#include "findcontroller.h"
#include "richtextbox.h"
#include "treeediting.h"

#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// Fixture whose every test begins with a window open on a fresh seven-row library of three groups.
// Groups are found through their "Group"+name key, and each group is checked for whether its
// entries are still unread.
class LazyGroupsTest : public TreeEditingTest {
protected:
    void SetUp() override
    {
        // The sample is written before the window opens, so the window's first load sees exactly
        // these seven rows.
        TreeEditingTest::SetUp();
        makeSample();
        openWindow();
    }

    void makeSample()
    {
        // Three groups of sizes 2, 2 and 3, seven rows in all. Beta and Gamma both hold an entry
        // named "Same" with different code ("beta's", "gamma's"), so a test can tell which group's
        // "Same" a lookup or a find reached.
        makeLibrary(home->libraryPath(), {{"Alpha", "A1", QStringLiteral("a1"), {}, {}},
                                          {"Alpha", "A2", QStringLiteral("a2"), {}, {}},
                                          {"Beta", "B1", QStringLiteral("b1"), {}, {}},
                                          {"Beta", "Same", QStringLiteral("beta's"), {}, {}},
                                          {"Gamma", "G1", QStringLiteral("g1"), {}, {}},
                                          {"Gamma", "G2", QStringLiteral("g2"), {}, {}},
                                          {"Gamma", "Same", QStringLiteral("gamma's"), {}, {}}});
    }

    // The key of group "Beta" is "GroupBeta". A group that is absent, as after Gamma is renamed or
    // deleted, gives a node that tests false.
    Node group(const char* name) const { return node(QStringLiteral("Group") + name); }
    // Asks the tree itself whether the group's entries are still waiting to be read, without
    // touching them.
    bool unread(const char* name) const { return tree()->hasUnreadChildren(group(name)); }
    // The groups whose entries have not been read, in the tree's order.
    QStringList unreadGroups() const
    {
        // Checks the three sample names in a fixed order and skips any group that no longer
        // exists, so the list stays valid after a case renames or deletes Gamma.
        QStringList out;
        for (const char* g : {"Alpha", "Beta", "Gamma"})
            if (group(g) && unread(g))
                out << QString::fromLatin1(g);
        return out;
    }
    // Double-clicks the centre of the node's row, then handles the queued events so the tree's
    // response is done before the caller checks it.
    void doubleClick(const Node& n)
    {
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(n));
        QApplication::processEvents();
    }
};

TEST_F(LazyGroupsTest, TheTreeStartsWithGroupsAndCountsAndReadsNoEntry)
{
    // None of the three groups has had its entries read yet.
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(childTexts(root()), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(statusText(), QStringLiteral("7 Records in the database"));
    EXPECT_EQ(w->treeController().RecordTotal(), 7);
    // 1 root + 3 groups + 7 entries = 11. The count includes entries whose rows have not been
    // read.
    EXPECT_EQ(tree()->Count(), 1 + 3 + 7);
    // Each group can be opened before it is read, and its Index follows the entries before it.
    for (const char* g : {"Alpha", "Beta", "Gamma"})
        EXPECT_EQ(group(g).item()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << g;
    // The Index values leave room for each group's unread entries. Root is 1 and Alpha is 2,
    // Alpha's two entries take 3 and 4, and Beta is 5. Beta's two entries take 6 and 7, so Gamma
    // is 8.
    EXPECT_EQ(group("Alpha").Index(), 2);
    EXPECT_EQ(group("Beta").Index(), 5);
    EXPECT_EQ(group("Gamma").Index(), 8);
    EXPECT_EQ(unreadGroups().size(), 3);
    // The entries, once asked for, are where they always were.
    EXPECT_EQ(tree()->Nodes(10).Key(), QStringLiteral("GammaG2"));
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta"}));
    // Every entry is listed in group|description form, with the entries of all three groups
    // present.
    EXPECT_EQ(shownEntries(), (QStringList{"Alpha|A1", "Alpha|A2", "Beta|B1", "Beta|Same",
                                           "Gamma|G1", "Gamma|G2", "Gamma|Same"}));
    // Nothing in the checks above may raise a prompt.
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(LazyGroupsTest, EachWayOfReachingAGroupsEntriesReadsThatGroupAlone)
{
    // One way of reaching Gamma's entries. unreadAfter defaults to Alpha and Beta because a case
    // should read Gamma alone.
    struct Case {
        const char* what;
        std::function<void()> use;
        QStringList gammaAfter; // Gamma's entries in the tree afterwards
        QStringList rowsAfter;  // Gamma's rows in the library afterwards
        QStringList unreadAfter{"Alpha", "Beta"};
    };
    // Gamma's entries as the tree should show them when a case leaves the group unchanged.
    const QStringList gamma{"G1", "G2", "Same"};
    // Gamma's library rows in group|description form when a case leaves them unchanged.
    const QStringList gammaRows{"Gamma|G1", "Gamma|G2", "Gamma|Same"};
    const std::vector<Case> cases = {
        {"opened with a double click",
         [this] {
             // The double click both expands Gamma and reads it.
             doubleClick(group("Gamma"));
             EXPECT_TRUE(group("Gamma").Expanded());
         },
         gamma, gammaRows},
        {"an entry clicked after finding it by key",
         [this] {
             // The key is looked up in lower case, yet it finds GammaG2 and comes back in its
             // stored case. This shows that lookups ignore ASCII case and still read only the
             // group that holds the key.
             click(node("gammag2"));
             EXPECT_EQ(txtFields()->Text(), QStringLiteral("g2"));
             EXPECT_EQ(selected().Key(), QStringLiteral("GammaG2"));
         },
         gamma, gammaRows},
        {"a new entry",
         [this] {
             // With Gamma selected, File New adds an entry to Gamma. Escape keeps the default name
             // "New Item #1", which the tree appends after the existing entries while the library
             // lists it in sorted place.
             click(group("Gamma"));
             action("mnuFileNew")->trigger();
             QApplication::processEvents();
             escapeLabel();
             EXPECT_EQ(selected().Key(), QStringLiteral("GammaNew Item #1"));
         },
         {"G1", "G2", "Same", "New Item #1"},
         {"Gamma|G1", "Gamma|G2", "Gamma|New Item #1", "Gamma|Same"}},
        {"an entry dropped on it",
         [this] {
             // A1 is selected before it is dragged. The drop gives it the key GammaA1 and expands
             // Gamma. Reaching A1 reads Alpha as well, which is why only Beta stays unread.
             click(node("AlphaA1"));
             drag(node("AlphaA1"), group("Gamma"));
             EXPECT_EQ(selected().Key(), QStringLiteral("GammaA1"));
             EXPECT_TRUE(group("Gamma").Expanded());
         },
         {"G1", "G2", "Same", "A1"},
         {"Gamma|A1", "Gamma|G1", "Gamma|G2", "Gamma|Same"},
         {"Beta"}}, // the entry dragged is Alpha's
        {"renamed",
         [this] {
             // Renaming the group re-keys its entries under the new name. With no Gamma left, the
             // children check below is skipped and no "Gamma|" rows remain in the library.
             click(group("Gamma"));
             renameSelected(QStringLiteral("Delta"));
             EXPECT_EQ(node("DeltaG1").Parent().Text(), QStringLiteral("Delta"));
             EXPECT_FALSE(node("GammaG1"));
         },
         {},
         {}},
        {"deleted",
         [this] {
             // The Yes answer is queued before Delete is pressed so the confirmation is answered.
             // The prompt counts all 3 entries although none was read, and the record total drops
             // from 7 to 4.
             click(group("Gamma"));
             prompts->answerMsgBox(mb::Yes);
             key(Qt::Key_Delete);
             EXPECT_TRUE(prompts->lastMessage()->prompt.startsWith(
                 QStringLiteral("There are 3 entries in this group.")));
             EXPECT_EQ(w->treeController().RecordTotal(), 4);
             EXPECT_FALSE(group("Gamma"));
         },
         {},
         {}},
    };
    // Each case changes the library, so each gets a freshly written library and a new window.
    // Prompts are cleared so only this case's messages are checked at the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeWindow();
        makeSample();
        openWindow();
        prompts->clear();
        c.use();
        EXPECT_EQ(unreadGroups(), c.unreadAfter);
        if (group("Gamma")) {
            QStringList texts;
            // Walks Gamma's children through Child and Next, in tree order.
            for (Node e = group("Gamma").Child(); e; e = e.Next())
                texts << e.Text();
            EXPECT_EQ(texts, c.gammaAfter);
        }
        QStringList rows;
        // Keeps only Gamma's library rows, in the order the library lists them.
        for (const QString& r : libraryEntries(home->libraryPath()))
            if (r.startsWith(QLatin1String("Gamma|")))
                rows << r;
        EXPECT_EQ(rows, c.rowsAfter);
        // The delete confirmation is the only prompt a case may raise; any other message fails the
        // case.
        for (const auto& m : prompts->messages())
            EXPECT_TRUE(m.prompt.startsWith(QLatin1String("There are"))) << m.prompt.toStdString();
    }
}

TEST_F(LazyGroupsTest, AKeyInAnUnreadGroupIsNotUniqueAndALookupReadsOnlyItsGroup)
{
    // errorOf runs the call and yields the error code it raised. "GAMMAsame" matches the key
    // GammaSame of Gamma's unread entry, ignoring ASCII case, so the add fails with
    // TreeKeyNotUnique. The uniqueness check reads Gamma to find this.
    EXPECT_EQ(errorOf([&] {
                  tree()->Nodes_Add(root(), tvwChild, QStringLiteral("GAMMAsame"),
                                    QStringLiteral("x"));
              }),
              err::TreeKeyNotUnique);
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta"}));
    // The failed add leaves the count at 11.
    EXPECT_EQ(tree()->Count(), 1 + 3 + 7);
    // A key no group holds reads nothing; one that differs from a group's entry only by a
    // letter is not that entry.
    EXPECT_FALSE(node("BetaB2"));
    // "AlphaA" is only a prefix of "AlphaA1", so neither this lookup nor "BetaB2" reads Alpha or
    // Beta.
    EXPECT_FALSE(node("AlphaA"));
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta"}));
    // Finding Beta's "Same" reads Beta alone, leaving Alpha unread.
    EXPECT_EQ(node("BetaSame").Parent(), group("Beta"));
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha"}));
}

TEST_F(LazyGroupsTest, FindResultsReadOnlyTheMatchingEntriesOfAGroupWhenItOpens)
{
    // "'s" occurs only in "beta's" and "gamma's". Only those two groups appear, each with one hit:
    // 1 root + 2 groups + 2 entries = 5.
    w->findController().RunFind(QStringLiteral("'s"));
    EXPECT_EQ(childTexts(root()), (QStringList{"Beta", "Gamma"}));
    EXPECT_EQ(unreadGroups(), (QStringList{"Beta", "Gamma"}));
    EXPECT_EQ(w->treeController().RecordTotal(), 2);
    EXPECT_EQ(tree()->Count(), 1 + 2 + 2);
    // The entry found, by its key: only its group is read, within the find.
    click(node("GammaSame"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("gamma's"));
    // Reading Gamma within the find brings in only the matching entry, so G1 never appears.
    EXPECT_EQ(childTexts(group("Gamma")), (QStringList{"Same"}));
    EXPECT_FALSE(node("GammaG1"));
    EXPECT_EQ(unreadGroups(), (QStringList{"Beta"}));
    // Opening Beta reads only its matching entry, not B1.
    doubleClick(group("Beta"));
    EXPECT_EQ(childTexts(group("Beta")), (QStringList{"Same"}));
    // Cleared: the whole library again, unread.
    action("mnuEditClearFind")->trigger();
    QApplication::processEvents();
    // After the find is cleared, Gamma opens with all three entries again.
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(childTexts(group("Gamma")), (QStringList{"G1", "G2", "Same"}));
}

TEST_F(LazyGroupsTest, AnotherCopysChangesToAGroupShowWhenItIsFirstOpened)
{
    // Another copy of the program, on its own connection, changes Gamma and Beta after this
    // copy started: an entry added, one renamed, one deleted, and one moved between them.
    execOnLibrary(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                                 "\"Code\") VALUES (?, ?, ?)"),
                  {QStringLiteral("Gamma"), QStringLiteral("G3"), QStringLiteral("g3")});
    // Renames G1 to G1b on the other connection.
    execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"Description\" = ? WHERE "
                                 "\"Group\" = ? AND \"Description\" = ?"),
                  {QStringLiteral("G1b"), QStringLiteral("Gamma"), QStringLiteral("G1")});
    // Deletes G2 on the other connection.
    execOnLibrary(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                 "\"Description\" = ?"),
                  {QStringLiteral("Gamma"), QStringLiteral("G2")});
    // Moves B1 from Beta into Gamma on the other connection.
    execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ? WHERE \"Group\" = ? AND "
                                 "\"Description\" = ?"),
                  {QStringLiteral("Gamma"), QStringLiteral("Beta"), QStringLiteral("B1")});
    // Adds an Alpha entry named "New Item #1" that this copy has not read, for the new-entry check
    // at the end.
    execOnLibrary(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", "
                                 "\"Code\") VALUES (?, ?, ?)"),
                  {QStringLiteral("Alpha"), QStringLiteral("New Item #1"), QStringLiteral("")});

    // The entry added, found by its key alone.
    EXPECT_EQ(node("GammaG3").Parent(), group("Gamma"));
    // Reading Gamma now shows the library as it is: the moved B1, the renamed G1b and the added
    // G3, in sorted order.
    EXPECT_EQ(childTexts(group("Gamma")), (QStringList{"B1", "G1b", "G3", "Same"}));
    EXPECT_FALSE(node("GammaG2"));
    EXPECT_FALSE(node("GammaG1"));
    EXPECT_EQ(unreadGroups(), (QStringList{"Alpha", "Beta"}));
    // B1 is gone from Beta as well, because Beta is read from the library as it is now.
    EXPECT_FALSE(node("BetaB1"));
    EXPECT_EQ(childTexts(group("Beta")), (QStringList{"Same"}));
    // Every key names one node, and each Index one node.
    QSet<QString> keys;
    QSet<int> indexes;
    int nodes = 0;
    // Walks every entry of every group. Keys are lower-cased so two keys that differ only in ASCII
    // case would count as one. Nodes(Index) must give back the very node that holds that Index.
    for (int g = 1; g <= root().Children(); ++g)
        for (Node e = root().Child(g).Child(); e; e = e.Next(), ++nodes) {
            keys.insert(e.Key().toLower());
            indexes.insert(e.Index());
            EXPECT_EQ(tree()->Nodes(e.Index()), e);
        }
    EXPECT_EQ(keys.size(), nodes);
    EXPECT_EQ(indexes.size(), nodes);

    // A new entry in Alpha, whose "New Item #1" this copy has not read: the next name.
    click(group("Alpha"));
    // Alpha is still unread when File New runs. The new name is chosen from Alpha as the library
    // holds it, so "New Item #1" is taken and the result is "New Item #2".
    action("mnuFileNew")->trigger();
    QApplication::processEvents();
    escapeLabel();
    EXPECT_EQ(selected().Text(), QStringLiteral("New Item #2"));
    EXPECT_EQ(childTexts(group("Alpha")), (QStringList{"A1", "A2", "New Item #1", "New Item #2"}));
    EXPECT_FALSE(reported());
}

TEST_F(LazyGroupsTest, DroppingOnAnUnreadGroupThatHoldsTheNameRefusesAndKeepsBothNodes)
{
    // BetaSame is selected, then dropped on Gamma, which is unread but holds a "Same" of its own.
    // The move is refused with a message, both groups keep their entries, and the library still
    // has 7 rows.
    click(node("BetaSame"));
    drag(node("BetaSame"), group("Gamma"));
    EXPECT_EQ(prompts->lastMessage()->prompt,
              QStringLiteral("There is an item in this group with the same name as the item you "
                             "dropped."));
    EXPECT_EQ(childTexts(group("Beta")), (QStringList{"B1", "Same"}));
    EXPECT_EQ(childTexts(group("Gamma")), (QStringList{"G1", "G2", "Same"}));
    EXPECT_EQ(libraryEntries(home->libraryPath()).size(), 7);
}

} // namespace
