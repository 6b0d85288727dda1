// Creating and renaming groups and entries through the real tree: File > New, the context
// menu, F2 and the label editor, with the library checked after each; hostile names through
// every command.

#include "keyedtoolbar.h"
#include "richtextbox.h"
#include "treeediting.h"

using namespace tw;
using namespace tw::test;

namespace {

// Messages compared word for word with the prompts the window shows.
const QString kComma = QStringLiteral("You cannot have a comma in the description.");
const QString kEmpty = QStringLiteral("You cannot have an empty description.");
const QString kSameName =
    QStringLiteral("You cannot have two entries with the same name within the same group.");
const QString kDeleteEntry =
    QStringLiteral("Are you sure you want to delete the selected entry from the database.");

// Adds no setup of its own: each test writes its own library and then opens the window.
class EditingTest : public TreeEditingTest {};

// ---- Creating --------------------------------------------------------------------------------

TEST_F(EditingTest, NewEntryInAGroupGetsANumberedNameARowAndALabelEdit)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Hello", QStringLiteral("x"), {}, {}}});
    openWindow();
    click(node("GroupMisc"));
    // The new-name counter starts at 1 with a freshly opened window.
    ASSERT_EQ(w->treeController().NewNameCounter(), 1);

    action("mnuFileNew")->trigger();

    // The key is the group's text plus the new name.
    const Node n = node("MiscNew Item #1");
    ASSERT_TRUE(n);
    EXPECT_EQ(n.Text(), QStringLiteral("New Item #1"));
    EXPECT_EQ(n.Parent(), node("GroupMisc"));
    EXPECT_EQ(n.Tag(), QStringLiteral("CodeTable"));
    // New entries get the "Text" image.
    EXPECT_EQ(n.Image(), QStringLiteral("Text"));
    EXPECT_EQ(selected(), n);
    EXPECT_TRUE(tree()->isEditingLabel());
    // The counter moves on by one for each name it hands out.
    EXPECT_EQ(w->treeController().NewNameCounter(), 2);
    // The new row is counted at once, and the status line is rewritten with the new total.
    EXPECT_EQ(w->treeController().RecordTotal(), 2);
    EXPECT_EQ(statusText(), QStringLiteral("2 Records in the database"));
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_TRUE(txtFields()->Text().isEmpty());
    // With an entry selected, New is off in both the menu and the toolbar, while Attach is on.
    EXPECT_FALSE(action("mnuFileNew")->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("tbrNew")).Enabled());
    EXPECT_TRUE(action("mnuFileAttach")->isEnabled());
    // The row is written as soon as the entry is made, with ColourCode 1 and no code.
    EXPECT_EQ(libraryField(home->libraryPath(), "Misc", "New Item #1", "ColourCode").toInt(), 1);
    EXPECT_TRUE(libraryField(home->libraryPath(), "Misc", "New Item #1", "Code").isNull());

    escapeLabel(); // the default name stays
    EXPECT_EQ(n.Text(), QStringLiteral("New Item #1"));
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|Hello", "Misc|New Item #1"}));
}

// Names #1 and #3 are taken. #1 is shown in the tree, while #3 is in the library but later hidden
// by a filter.
TEST_F(EditingTest, CounterSkipsNamesTakenInTheTreeOrTheLibrary)
{
    makeLibrary(home->libraryPath(), {{"Misc", "New Item #1", QStringLiteral("x"), {}, {}},
                                      {"Tools", "New Item #3", QStringLiteral("x"), {}, {}},
                                      {"Tools", "Other", QStringLiteral("x"), {}, {}}});
    openWindow();

    // Shown in the tree: the key clash moves the counter on.
    click(node("GroupMisc"));
    // Misc already shows New Item #1, so the first name handed out is #2 and the counter ends at
    // 3.
    action("mnuFileNew")->trigger();
    escapeLabel();
    EXPECT_TRUE(node("MiscNew Item #2"));
    EXPECT_EQ(w->treeController().NewNameCounter(), 3);

    // Hidden by a find filter but in the library: the name the counter comes to next (#3) is
    // skipped as well, and no node is left without a row.
    w->treeController().LoadTree(
        dao::Sql(QStringLiteral("WHERE \"Description\" = ?"), {QStringLiteral("Other")}));
    click(node("GroupTools"));
    action("mnuFileNew")->trigger();
    escapeLabel();
    EXPECT_FALSE(reported());
    // #3 is skipped because it is in the library, and #4 is taken, leaving the counter at 5. No
    // error is reported.
    EXPECT_EQ(childTexts(node("GroupTools")), (QStringList{"Other", "New Item #4"}));
    EXPECT_EQ(w->treeController().NewNameCounter(), 5);
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"Misc|New Item #1", "Misc|New Item #2", "Tools|New Item #3",
                           "Tools|New Item #4", "Tools|Other"}));
}

TEST_F(EditingTest, NewGroupsTakeTheCounterAndKeyScheme)
{
    openWindow();
    click(root());
    const qint64 before = w->treeController().RecordTotal();

    action("mnuFileNew")->trigger();
    // The first new group is labelled #1 but keyed Group2, with the counter at 2 afterwards.
    Node g1 = node("Group2");
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1.Text(), QStringLiteral("New Group #1"));
    EXPECT_EQ(g1.Parent(), root());
    // Groups get a closed image and a separate image for when they are expanded.
    EXPECT_EQ(g1.Image(), QStringLiteral("SmallClosed"));
    EXPECT_EQ(g1.ExpandedImage(), QStringLiteral("SmallOpen"));
    EXPECT_EQ(g1.Tag(), QStringLiteral("CodeTable"));
    EXPECT_EQ(selected(), g1);
    EXPECT_TRUE(tree()->isEditingLabel());
    EXPECT_EQ(w->treeController().NewNameCounter(), 2);
    // A new group adds no row: the total stays the same, and the library is still empty after the
    // label edit is escaped.
    EXPECT_EQ(w->treeController().RecordTotal(), before);
    escapeLabel();
    EXPECT_TRUE(libraryEntries(home->libraryPath()).isEmpty());

    // Right after: Group2 is taken, so the next group is number 3.
    click(root());
    action("mnuFileNew")->trigger();
    escapeLabel();
    // The second group is labelled #3 and keyed Group4, and the counter ends at 4.
    EXPECT_EQ(node("Group4").Text(), QStringLiteral("New Group #3"));
    EXPECT_EQ(w->treeController().NewNameCounter(), 4);

    // An entry between takes its number; the next group follows it.
    click(g1);
    action("mnuFileNew")->trigger();
    escapeLabel();
    // An entry made inside the first group takes #4, and its key is the group text "New Group #1"
    // followed by the entry name.
    EXPECT_TRUE(node("New Group #1New Item #4"));
    click(root());
    action("mnuFileNew")->trigger();
    escapeLabel();
    // The next group after that entry is labelled #5 and keyed Group6.
    EXPECT_EQ(node("Group6").Text(), QStringLiteral("New Group #5"));
}

TEST_F(EditingTest, NewGroupMovesPastAKeyHeldByAnExistingGroup)
{
    // The group named 2 has the key Group2, which the first new group would take next.
    makeLibrary(home->libraryPath(), {{"2", "Two", QStringLiteral("x"), {}, {}}});
    openWindow();
    click(root());
    action("mnuFileNew")->trigger();
    escapeLabel();
    EXPECT_FALSE(reported());
    // No error is reported. The new group is labelled #3 and keyed Group4, while the existing
    // group 2 keeps the key Group2.
    EXPECT_EQ(childTexts(root()), (QStringList{"2", "New Group #3"}));
    EXPECT_EQ(node("Group4").Text(), QStringLiteral("New Group #3"));
    EXPECT_EQ(node("Group2").Text(), QStringLiteral("2"));
}

TEST_F(EditingTest, NewOnAnEntryCreatesNothingAndRewritesTheCount)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Hello", QStringLiteral("x"), {}, {}}});
    openWindow();
    click(node("MiscHello"));
    // New is off with an entry selected, so the handler is called directly below.
    EXPECT_FALSE(action("mnuFileNew")->isEnabled());
    // The command itself (its menu item and button are off here).
    w->treeController().ShowStatus(QStringLiteral("busy"));
    w->treeController().mnuFileNew_Click();
    // Three nodes remain (root, group and entry), and the counter is not used.
    EXPECT_EQ(tree()->Count(), 3);
    EXPECT_EQ(statusText(), QStringLiteral("1 Records in the database"));
    EXPECT_EQ(w->treeController().NewNameCounter(), 1);
}

// ---- The context menu ------------------------------------------------------------------------

TEST_F(EditingTest, ContextMenuItemsFollowTheKindOfNode)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Hello", QStringLiteral("x"), {}, {}}});
    openWindow();

    click(root());
    // The root's menu has group insertion and refresh. Each "-" is a separator.
    EXPECT_EQ(rightClick(root()),
              (QStringList{"Insert New Group", "-", "Re&name Entry", "-", "&Refresh"}));
    click(node("GroupMisc"));
    // A group's menu has entry insertion, deletion, renaming and a refresh of that group only.
    EXPECT_EQ(rightClick(node("GroupMisc")), (QStringList{"Insert New Entry", "Delete Group", "-",
                                                          "Re&name Group", "-", "&Refresh Group"}));
    click(node("MiscHello"));
    // An entry's menu has only delete and rename.
    EXPECT_EQ(rightClick(node("MiscHello")), (QStringList{"Delete Entry", "-", "Re&name Entry"}));
    // And back to the root: every item hidden for the entry shows again.
    click(root());
    EXPECT_EQ(rightClick(root()),
              (QStringList{"Insert New Group", "-", "Re&name Entry", "-", "&Refresh"}));

    // Other buttons show no menu but end any drag: a press on the entry shown makes it the
    // node to drag, the release forgets it. (The left button last: its release elsewhere
    // moves the selection.)
    click(node("MiscHello"));
    for (Qt::MouseButton b : {Qt::MiddleButton, Qt::LeftButton}) {
        // Pressed well after the last click, so that it is not taken for a double click.
        QTest::mousePress(tree()->viewport(), b, Qt::NoModifier, centreOf(node("MiscHello")),
                          QApplication::doubleClickInterval() + 50);
        // The press alone sets the drag node, whichever button is used.
        EXPECT_EQ(w->treeController().DragNode(), node("MiscHello"));
        QTest::mouseRelease(tree()->viewport(), b, Qt::NoModifier, centreOf(root()));
        QApplication::processEvents();
        // A release with either button over the root shows no menu and clears both the drag node
        // and the drag state.
        EXPECT_FALSE(menu("mnuTreeviewPopup")->isVisible());
        EXPECT_FALSE(w->treeController().DragNode());
        EXPECT_FALSE(w->treeController().Dragging());
    }
}

TEST_F(EditingTest, RemoveRecordLockIsOfferedOnlyForALockUnderTheUsersOwnName)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Mine", QStringLiteral("x"), {}, {}},
                                      {"Misc", "Alice's", QStringLiteral("y"), {}, {}}});
    // Multi-user mode is switched on before the window opens, so it applies to this window.
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow();
    // Locked after the window opened (opening clears stale locks): one under this user's name.
    execOnLibrary(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 1, "
                                 "\"MultiUserName\" = CASE \"Description\" WHEN 'Mine' THEN ? "
                                 "ELSE 'alice' END"),
                  {w->session().CurrentUserName()});
    struct Case {
        const char* key;
        bool lockedByOther;
        bool offered;
    };
    // The menu offers the item only for the entry locked under this user's name, and only when
    // reading the lock reported it as locked. The other user's entry is not offered it, and
    // neither is this user's entry when the read reported it as unlocked.
    for (const Case& c : {Case{"MiscMine", true, true}, Case{"MiscAlice's", true, false},
                          Case{"MiscMine", false, false}}) {
        SCOPED_TRACE(c.key);
        // Clicking the group first means the entry's click is a real change of selection.
        click(node("GroupMisc"));
        click(node(QString::fromLatin1(c.key)));
        // What reading the entry's lock found (the reading itself comes with the record locks).
        w->recordLock().lockRead(c.lockedByOther);
        const QStringList items = rightClick(node(QString::fromLatin1(c.key)));
        EXPECT_EQ(items.contains(QStringLiteral("Remove Record &Lock")), c.offered)
            << items.join('|').toStdString();
    }
}

TEST_F(EditingTest, ContextMenuCommandsCreateRenameAndDelete)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Hello", QStringLiteral("x"), {}, {}}});
    openWindow();

    click(root());
    rightClick(root());
    // The first popup item. On the root it inserts a group, and its label edit names that group
    // Tools.
    action("mnuTreeviewPopupInsert")->trigger();
    ASSERT_TRUE(tree()->isEditingLabel());
    typeLabel(QStringLiteral("Tools"));
    EXPECT_EQ(selected().Text(), QStringLiteral("Tools"));

    rightClick(selected());
    action("mnuTreeviewPopupInsert")->trigger(); // "Insert New Entry"
    ASSERT_TRUE(tree()->isEditingLabel());
    typeLabel(QStringLiteral("Sort"));
    // An entry gets a row, but the group Tools has none until that entry is made.
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|Hello", "Tools|Sort"}));

    click(node("MiscHello"));
    rightClick(node("MiscHello"));
    action("mnuTreeviewPopupRename")->trigger();
    typeLabel(QStringLiteral("Greeting"));
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|Greeting", "Tools|Sort"}));

    rightClick(node("MiscGreeting"));
    prompts->answerMsgBox(mb::Yes);
    // The answer is queued before the trigger because the confirmation is asked during it.
    action("mnuTreeviewPopupInsert")->trigger(); // "Delete Entry"
    EXPECT_EQ(prompts->lastMessage()->prompt, kDeleteEntry);
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Tools|Sort"}));
    EXPECT_FALSE(node("MiscGreeting"));
    // The status count follows the deletion.
    EXPECT_EQ(statusText(), QStringLiteral("1 Records in the database"));
}

// ---- Renaming --------------------------------------------------------------------------------

TEST_F(EditingTest, LabelEditStartsOnlyWhereARenameIsAllowed)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Hello", QStringLiteral("x"), {}, {}}});
    // Multi-user mode is on so that the lockRead below decides what is allowed.
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow();

    click(root());
    // F2 on the root starts no edit, while groups and entries can be renamed.
    key(Qt::Key_F2);
    EXPECT_FALSE(tree()->isEditingLabel());

    click(node("GroupMisc"));
    key(Qt::Key_F2);
    EXPECT_TRUE(tree()->isEditingLabel());
    escapeLabel();

    click(node("MiscHello"));
    key(Qt::Key_F2);
    EXPECT_TRUE(tree()->isEditingLabel());
    escapeLabel();

    // An entry another user holds: no edit, and Delete says why.
    w->recordLock().lockRead(true);
    key(Qt::Key_F2);
    EXPECT_FALSE(tree()->isEditingLabel());
    key(Qt::Key_Delete);
    EXPECT_EQ(prompts->lastMessage()->prompt,
              QStringLiteral("The record is locked by another user."));
    // The refused delete leaves the row in place.
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Misc|Hello"}));
}

TEST_F(EditingTest, RefusedEntryNamesKeepTheOldLabelAndRow)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Alpha", QStringLiteral("a"), {}, {}},
                                      {"Misc", "Beta", QStringLiteral("b"), {}, {}},
                                      {"Tools", "Gamma", QStringLiteral("g"), {}, {}}});
    openWindow();
    const QStringList rows{"Misc|Alpha", "Misc|Beta", "Tools|Gamma"};

    struct Case {
        const char* typed;
        QString message;
    };
    // A comma, an exact duplicate, a duplicate differing only in case, and an empty name. Each one
    // is refused with a single message.
    for (const Case& c : {Case{"Al,pha", kComma}, Case{"Beta", kSameName}, Case{"BETA", kSameName},
                          Case{"", kEmpty}}) {
        SCOPED_TRACE(c.typed);
        prompts->clear();
        click(node("MiscAlpha"));
        renameSelected(QString::fromUtf8(c.typed));
        ASSERT_EQ(prompts->messages().size(), 1u);
        // A refusal is a plain message and not an error report.
        EXPECT_FALSE(reported());
        EXPECT_EQ(prompts->lastMessage()->prompt, c.message);
        const Node n = node("MiscAlpha");
        ASSERT_TRUE(n);
        EXPECT_EQ(n.Text(), QStringLiteral("Alpha"));
        // The node keeps its old text and key, and the library is unchanged.
        EXPECT_EQ(libraryEntries(home->libraryPath()), rows);
    }

    // The library refuses any change: reported, and the label keeps the old name.
    refuseOnLibrary(QStringLiteral("UPDATE"));
    prompts->clear();
    // Answers the error report that the refused UPDATE raises.
    prompts->answerMsgBox(mb::Ignore);
    click(node("MiscBeta"));
    renameSelected(QStringLiteral("Delta"));
    // The failure is reported, and the node keeps both its old label and its old key.
    EXPECT_TRUE(reported());
    EXPECT_EQ(node("MiscBeta").Text(), QStringLiteral("Beta"));
    EXPECT_FALSE(node("MiscDelta"));
}

TEST_F(EditingTest, RenamedEntryKeepsItsRowAndMayShareANameWithAnotherGroup)
{
    makeLibrary(home->libraryPath(), {{"Misc", "Alpha", QStringLiteral("code of alpha"), {}, {}},
                                      {"Tools", "Gamma", QStringLiteral("g"), {}, {}}});
    openWindow();
    click(node("MiscAlpha"));
    // Tools already holds Gamma. That is allowed because names need be unique only within a group.
    renameSelected(QStringLiteral("Gamma"));
    EXPECT_TRUE(prompts->messages().empty());
    const Node n = node("MiscGamma");
    ASSERT_TRUE(n);
    EXPECT_EQ(n.Text(), QStringLiteral("Gamma"));
    // The key follows the new name, so the old key finds nothing.
    EXPECT_FALSE(node("MiscAlpha"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Misc", "Gamma", "Code").toString(),
              QStringLiteral("code of alpha"));
    // Selecting it again finds its row.
    click(node("ToolsGamma"));
    click(n);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("code of alpha"));
}

TEST_F(EditingTest, GroupRenameMovesEveryRowOrNone)
{
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Misc", "B", QStringLiteral("b"), {}, {}},
                                      {"Misc", "C", QStringLiteral("c"), {}, {}},
                                      {"Tools", "B", QStringLiteral("tb"), {}, {}}});
    openWindow();

    Node g = node("GroupMisc");
    click(g);
    renameSelected(QStringLiteral("Utils"));
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_EQ(g.Text(), QStringLiteral("Utils"));
    // The group's key follows its new text.
    EXPECT_EQ(g.Key(), QStringLiteral("GroupUtils"));
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"Tools|B", "Utils|A", "Utils|B", "Utils|C"}));
    // The entries' keys follow, so each entry can be found and selected under its new group.
    for (const char* k : {"UtilsA", "UtilsB", "UtilsC"})
        EXPECT_EQ(node(QString::fromLatin1(k)).Parent(), g) << k;
    click(node("UtilsC"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("c"));

    // Onto Tools, where B meets B: nothing moves.
    click(g);
    renameSelected(QStringLiteral("Tools"));
    // Misc's B would clash with Tools' B, so the whole rename is refused and no row moves.
    EXPECT_EQ(prompts->lastMessage()->prompt, kSameName);
    EXPECT_EQ(g.Text(), QStringLiteral("Utils"));
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"Tools|B", "Utils|A", "Utils|B", "Utils|C"}));
}

TEST_F(EditingTest, GroupRenameOntoAnotherGroupLeavesOneNodeWithAllRows)
{
    makeLibrary(home->libraryPath(), {{"Misc", "A", QStringLiteral("a"), {}, {}},
                                      {"Tools", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    click(node("GroupMisc"));
    renameSelected(QStringLiteral("Tools"));
    // Lets queued events run before the merged tree is checked.
    QApplication::processEvents();
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Tools|A", "Tools|Z"}));
    // The two groups end as one node named Tools, holding both entries, with that node selected.
    EXPECT_EQ(childTexts(root()), (QStringList{"Tools"}));
    EXPECT_EQ(childTexts(node("GroupTools")), (QStringList{"A", "Z"}));
    EXPECT_EQ(selected(), node("GroupTools"));
}

TEST_F(EditingTest, GroupWithoutRowsChangesOnlyInTheTree)
{
    makeLibrary(home->libraryPath(), {{"Tools", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    click(root());
    action("mnuFileNew")->trigger();
    typeLabel(QStringLiteral("Empty"));
    const Node g = selected();
    EXPECT_EQ(g.Text(), QStringLiteral("Empty"));
    // A group with no entries writes nothing to the library. Its key still follows the typed name.
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Tools|Z"}));
    EXPECT_EQ(node("GroupEmpty"), g);

    // Refresh Group on it keeps one node of that name.
    click(g);
    rightClick(g);
    action("mnuTreeviewPopupRefresh")->trigger();
    // Refreshing the empty group keeps a single node of that name.
    EXPECT_EQ(childTexts(root()), (QStringList{"Empty", "Tools"}));

    // A row-less group renamed onto an existing group joins it: one node.
    click(root());
    action("mnuFileNew")->trigger();
    typeLabel(QStringLiteral("Tools"));
    QApplication::processEvents();
    // The second new group, named Tools, merges into the existing Tools node, so the root still
    // shows two groups and Tools keeps just Z.
    EXPECT_EQ(childTexts(root()), (QStringList{"Empty", "Tools"}));
    EXPECT_EQ(childTexts(node("GroupTools")), (QStringList{"Z"}));
}

// ---- Hostile and look-alike names ------------------------------------------------------------

TEST_F(EditingTest, QuotesAndApostrophesGoThroughEveryCommand)
{
    makeLibrary(home->libraryPath(), {{"Tools", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    // Names mixing apostrophes and double quotes, run through create, rename, select, drag and
    // delete.
    const QString group = QStringLiteral("O'Brien's \"best\"");
    const QString first = QStringLiteral("Don't \"quote\"");
    const QString second = QStringLiteral("It's \"x\"");

    click(root());
    action("mnuFileNew")->trigger();
    typeLabel(group);
    click(selected());
    action("mnuFileNew")->trigger();
    typeLabel(first);
    // Selects the new entry's group, so that New creates another entry in it.
    click(node(group + first).Parent());
    action("mnuFileNew")->trigger();
    // Made as temp and then renamed, so the rename path also sees the quoted name.
    typeLabel(QStringLiteral("temp"));
    click(node(group + QStringLiteral("temp")));
    renameSelected(second);
    EXPECT_FALSE(reported());
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{group + "|" + first, group + "|" + second, "Tools|Z"}));

    // Found again when selected: type code into one, move on, come back.
    click(node(group + first));
    // Code is typed into one entry, and after moving on and back it is read from the same row.
    QTest::keyClicks(txtFields(), QStringLiteral("said \"hi\""));
    click(node(group + second));
    click(node(group + first));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("said \"hi\""));

    // Renamed group: rows follow.
    const QString renamed = QStringLiteral("\"Q\" 'n' A");
    // A group's key is "Group" followed by its text, quotes included.
    click(node(QStringLiteral("Group") + group));
    renameSelected(renamed);
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{renamed + "|" + first, renamed + "|" + second, "Tools|Z"}));

    // Moved by dragging onto Tools, and back.
    click(node(renamed + second));
    drag(node(renamed + second), node("GroupTools"));
    // The moved row is found in Tools by its quoted description.
    EXPECT_EQ(libraryField(home->libraryPath(), "Tools", second, "Description").toString(), second);

    // Deleted: the entry, then the group.
    click(node(QStringLiteral("Tools") + second));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    // The group's node is looked up by its key after the entry is deleted.
    click(node(QStringLiteral("Group") + renamed));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    // No error report across both deletions. Only Tools' row and node remain.
    EXPECT_FALSE(reported());
    EXPECT_EQ(libraryEntries(home->libraryPath()), (QStringList{"Tools|Z"}));
    EXPECT_EQ(childTexts(root()), (QStringList{"Tools"}));
}

TEST_F(EditingTest, EntriesOfAGroupNamedGroupSomethingAreNeverTakenForGroups)
{
    // The group's name itself starts with "Group", so each entry's key also starts with "Group".
    makeLibrary(home->libraryPath(), {{"GroupX", "A", QStringLiteral("a"), {}, {}},
                                      {"GroupX", "B", QStringLiteral("b"), {}, {}},
                                      {"GroupX", "C", QStringLiteral("c"), {}, {}},
                                      {"Other", "Z", QStringLiteral("z"), {}, {}}});
    openWindow();
    const Node a = node("GroupXA");
    ASSERT_TRUE(a);
    // The node is classed as an entry even though its key looks like a group's key.
    EXPECT_EQ(kindOf(a), NodeKind::Entry);

    click(a);
    // It gets the entry menu, and renaming it changes only its own row.
    EXPECT_EQ(rightClick(a), (QStringList{"Delete Entry", "-", "Re&name Entry"}));
    renameSelected(QStringLiteral("A2"));
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"GroupX|A2", "GroupX|B", "GroupX|C", "Other|Z"}));

    click(node("GroupXB"));
    prompts->answerMsgBox(mb::Yes);
    key(Qt::Key_Delete);
    // Delete asks the entry question, not the group one, and removes only that row.
    EXPECT_EQ(prompts->lastMessage()->prompt, kDeleteEntry);
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"GroupX|A2", "GroupX|C", "Other|Z"}));

    click(node("GroupXC"));
    // Dragged like any entry, so its row moves to Other and its node moves under Other's group
    // node.
    drag(node("GroupXC"), node("GroupOther"));
    EXPECT_EQ(libraryEntries(home->libraryPath()),
              (QStringList{"GroupX|A2", "Other|C", "Other|Z"}));
    EXPECT_EQ(node("OtherC").Parent(), node("GroupOther"));
}

} // namespace
