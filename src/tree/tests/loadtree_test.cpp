// The tree built from small libraries: node keys, texts, tags and images, order, filters, the
// status text, and Refresh.

#include "errortrapping.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QProgressBar>
#include <QTest>
#include <algorithm>

using namespace tw;
using namespace tw::test;

namespace {

// Tests here write their own library before calling openWindow.
class LoadTreeTest : public WindowTest {};

TEST_F(LoadTreeTest, RootGroupsAndEntriesCarryTheirKeysTagsAndImages)
{
    // The rows cover the cases the icon checks below depend on. Sort has code only. Form1, Notes
    // and NoExt have no code but a file name: a .frm, a .txt and one with no extension. Both has
    // code and also a file name.
    makeLibrary(home->libraryPath(),
                {{"Utilities", "Sort", QStringLiteral("Sub Sort()\r\nEnd Sub"), {}, {}},
                 {"Utilities", "Form1", QVariant(), "Form1.frm", "VERSION 5.00"},
                 {"Utilities", "Notes", QVariant(), "notes.txt", "some notes"},
                 {"Utilities", "Both", QStringLiteral("' code wins"), "App.bas", "x"},
                 {"Utilities", "NoExt", QVariant(), "XBAS", "x"},
                 {"Misc", "Hello", QStringLiteral("MsgBox 1"), {}, {}}});
    openWindow();

    // The root has Index 1, an empty key, the text "VB Code" and the library path as its tag. It
    // starts expanded.
    const Node r = root();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Index(), 1);
    EXPECT_EQ(r.Key(), QString());
    EXPECT_EQ(r.Text(), QStringLiteral("VB Code"));
    EXPECT_EQ(r.Tag(), home->libraryPath());
    EXPECT_EQ(r.Image(), QStringLiteral("SmallClosed"));
    EXPECT_EQ(r.ExpandedImage(), QStringLiteral("SmallOpen"));
    EXPECT_TRUE(r.Expanded());

    // Groups in alphabetical order under the root.
    EXPECT_EQ(childTexts(r), (QStringList{"Misc", "Utilities"}));
    // The group key is "Group" + name. The group's tag is the table name "CodeTable", the same tag
    // as its entries.
    const Node g = node("GroupUtilities");
    ASSERT_TRUE(g);
    EXPECT_EQ(g.Text(), QStringLiteral("Utilities"));
    EXPECT_EQ(g.Tag(), QStringLiteral("CodeTable"));
    EXPECT_EQ(g.Image(), QStringLiteral("SmallClosed"));
    EXPECT_EQ(g.ExpandedImage(), QStringLiteral("SmallOpen"));

    // Entries by description, with the icon rule.
    EXPECT_EQ(childTexts(g), (QStringList{"Both", "Form1", "NoExt", "Notes", "Sort"}));
    // Pairs an entry key with the image the tree should give that entry.
    struct Expect {
        const char* key;
        const char* image;
    };
    // The expected images: entries with code get "Text", even Both, which also has a file name.
    // Form1.frm and the extension-less XBAS get "VBOLECodeModule", and notes.txt gets "App".
    for (const Expect& e :
         {Expect{"UtilitiesSort", "Text"}, Expect{"UtilitiesForm1", "VBOLECodeModule"},
          Expect{"UtilitiesNotes", "App"}, Expect{"UtilitiesBoth", "Text"},
          Expect{"UtilitiesNoExt", "VBOLECodeModule"}, Expect{"MiscHello", "Text"}}) {
        const Node n = node(QString::fromLatin1(e.key));
        ASSERT_TRUE(n) << e.key;
        EXPECT_EQ(n.Image(), QString::fromLatin1(e.image)) << e.key;
        EXPECT_EQ(n.Tag(), QStringLiteral("CodeTable")) << e.key;
    }
    // All six rows are counted and shown in the status text, and the load leaves the progress bar
    // hidden.
    EXPECT_EQ(w->treeController().RecordTotal(), 6);
    EXPECT_EQ(statusText(), QStringLiteral("6 Records in the database"));
    EXPECT_TRUE(widget<QProgressBar>("prgLoad")->isHidden());
}

TEST_F(LoadTreeTest, ProgressBarMovesInVisibleStepsAndEndsAtItsMaximum)
{
    // An empty library is filled with 1000 rows over seven groups, G0 to G6 by i % 7, in a single
    // transaction.
    makeLibrary(home->libraryPath(), {});
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->BeginTrans();
        for (int i = 0; i < 1000; ++i)
            db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                                "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                                 {QStringLiteral("G%1").arg(i % 7), QStringLiteral("E%1").arg(i),
                                  QStringLiteral("x = 1")}));
        db->CommitTrans();
        db->Close();
    }
    // The window's own load runs here, before the spy connects. Only the explicit LoadTree below
    // is recorded.
    openWindow();
    std::vector<int> values;
    bool shownThroughout = true;
    QProgressBar* bar = widget<QProgressBar>("prgLoad");
    // Records every value the bar takes. Visibility is checked only for values above 0, so the bar
    // may be hidden while it is reset.
    QObject::connect(bar, &QProgressBar::valueChanged, w, [&](int v) {
        values.push_back(v);
        if (v > 0)
            shownThroughout = shownThroughout && bar->isVisible();
    });
    w->treeController().LoadTree();
    // More than 10 steps shows the bar moving during the load. At most 257 keeps the number of
    // repaints small for 1000 rows.
    ASSERT_GT(values.size(), 10u);
    EXPECT_LE(values.size(), 257u) << "each update repaints the bar";
    // The values never go back during one load.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << values.front();
    EXPECT_EQ(bar->maximum(), 1000);
    // The last step reaches the maximum of 1000, one per row, before the bar is hidden.
    EXPECT_EQ(values.back(), 1000);
    EXPECT_TRUE(shownThroughout);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(LoadTreeTest, EmptyLibraryShowsOnlyTheRoot)
{
    openWindow(); // no library yet: a new one is made in the application folder
    ASSERT_TRUE(root());
    // With no rows, the tree holds the root alone, and the root is still expanded.
    EXPECT_EQ(tree()->Count(), 1);
    EXPECT_TRUE(root().Expanded());
    EXPECT_EQ(statusText(), QStringLiteral("0 Records in the database"));
    EXPECT_TRUE(widget<QProgressBar>("prgLoad")->isHidden());
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(LoadTreeTest, NamesWithQuotesApostrophesAndCommasLoadLikeAnyOther)
{
    makeLibrary(home->libraryPath(),
                {{"It's \"quoted\"", "A, B", QStringLiteral("x"), {}, {}},
                 {"It's \"quoted\"", "O'Brien \"Q\"", QStringLiteral("y"), {}, {}}});
    openWindow();
    // The key is built from the raw group text, quotes and apostrophe included.
    const Node g = node(QStringLiteral("GroupIt's \"quoted\""));
    ASSERT_TRUE(g);
    EXPECT_EQ(childTexts(g), (QStringList{"A, B", "O'Brien \"Q\""}));
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(LoadTreeTest, FilterNarrowsGroupsEntriesAndCount)
{
    makeLibrary(home->libraryPath(), {{"A", "one", QStringLiteral("apple"), {}, {}},
                                      {"A", "two", QStringLiteral("pear"), {}, {}},
                                      {"B", "three", QStringLiteral("plum"), {}, {}}});
    openWindow();
    // LoadTree takes a WHERE clause with bound values. "*p*e*" matches "apple" and "pear" but not
    // "plum", so group B drops out and the total becomes 2.
    w->treeController().LoadTree(
        dao::Sql(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {QStringLiteral("*p*e*")}));
    EXPECT_EQ(childTexts(root()), (QStringList{"A"}));
    EXPECT_EQ(childTexts(node("GroupA")), (QStringList{"one", "two"}));
    EXPECT_EQ(w->treeController().RecordTotal(), 2);

    // A filter matching nothing leaves only the root and a total of 0.
    w->treeController().LoadTree(
        dao::Sql(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {QStringLiteral("nothing")}));
    EXPECT_EQ(tree()->Count(), 1);
    EXPECT_EQ(w->treeController().RecordTotal(), 0);
}

TEST_F(LoadTreeTest, KeyClashBetweenGroupAndEntryIsReportedAndLoadingGoesOn)
{
    // Group "Group" with entry "Sort" and group "Sort" both want the key GroupSort.
    makeLibrary(home->libraryPath(), {{"Group", "Sort", QStringLiteral("x"), {}, {}},
                                      {"Sort", "Other", QStringLiteral("y"), {}, {}},
                                      {"Zed", "Last", QStringLiteral("z"), {}, {}}});
    // Ignore is queued so the one error prompt raised by the clash is answered and the load
    // carries on.
    prompts->answerMsgBox(mb::Ignore);
    openWindow();
    const auto messages = prompts->messages();
    ASSERT_EQ(messages.size(), 1u);
    // The single prompt names the error and the routine that hit the clash.
    EXPECT_TRUE(
        messages[0].prompt.startsWith(QStringLiteral("Error 35602 in modTarnwick:LoadGroup")))
        << messages[0].prompt.toStdString();
    // The groups after the failing one are still loaded.
    EXPECT_TRUE(node("GroupZed"));
    // The entry of group "Group" is an entry, not a group, whatever its key says.
    const Node entry = node("GroupSort");
    // The node holding the key GroupSort was added as an entry, and the group "Sort" that wanted
    // the same key is the one that failed.
    ASSERT_TRUE(entry);
    EXPECT_EQ(kindOf(entry), NodeKind::Entry);
}

TEST_F(LoadTreeTest, RefreshGroupKeepsSelectionAndExpansionAndShowsNewRows)
{
    makeLibrary(home->libraryPath(), {{"A", "one", QStringLiteral("x"), {}, {}},
                                      {"B", "two", QStringLiteral("y"), {}, {}}});
    openWindow();
    // The same steps run with the group collapsed, then expanded, to show Refresh keeps either
    // state.
    for (bool expanded : {false, true}) {
        Node g = node("GroupA");
        g.setExpanded(expanded);
        tree()->setSelectedItem(g);
        // Another copy adds a row to the group.
        {
            // A second connection inserts "new0" on the first pass and "new1" on the second, so
            // the two rows never clash on the library's key.
            auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
            db->Execute(dao::Sql(
                QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                               "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                {QStringLiteral("A"), QStringLiteral("new%1").arg(expanded), QStringLiteral("z")}));
        }
        // Refresh Group from the group's context menu.
        const QPoint at = tree()->visualItemRect(g.item()).center();
        // A right press and release on the group's row opens the tree's popup menu, and processing
        // events lets it show.
        QTest::mousePress(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QApplication::processEvents();
        ASSERT_TRUE(menu("mnuTreeviewPopup")->isVisible());
        // On a group, the popup's refresh item reads "&Refresh Group".
        ASSERT_EQ(action("mnuTreeviewPopupRefresh")->text(), QStringLiteral("&Refresh Group"));
        action("mnuTreeviewPopupRefresh")->trigger();
        // Hiding the menu lets the next pass open it fresh.
        menu("mnuTreeviewPopup")->hide();
        // The group is looked up again after the refresh instead of reusing the earlier node.
        g = node("GroupA");
        ASSERT_TRUE(g);
        EXPECT_EQ(tree()->SelectedItem(), g);
        EXPECT_EQ(g.Expanded(), expanded);
        EXPECT_TRUE(childTexts(g).contains(QStringLiteral("new%1").arg(expanded)));
    }
}

// Refresh Group during a find result, the status text and the module-file test are tested
// with a fake window (treecontroller_test.cpp).

} // namespace

namespace {

// ---- One rule for the same name ---------------------------------------------------------------
// The tree's keys take two names for the same as the library's key does: ASCII letters without
// regard to case, every other letter as it is. Every row the library holds gets a node.

class SameNameTest : public WindowTest {
protected:
    // True when any prompt's title ends with "Application Error", the kind of message these tests
    // must not see.
    bool reported() const
    {
        for (const auto& m : prompts->messages())
            if (m.title.endsWith(QLatin1String("Application Error")))
                return true;
        return false;
    }
};

TEST_F(SameNameTest, NamesThatDifferInLettersBeyondAsciiAreAllShown)
{
    // The two entries differ only in the case of non-ASCII letters, and so do the two groups.
    // Under the key rule each pair makes two distinct keys, so all four rows get nodes and nothing
    // is reported.
    makeLibrary(home->libraryPath(), {{"G", "été", QStringLiteral("lower"), {}, {}},
                                      {"G", "ÉTÉ", QStringLiteral("upper"), {}, {}},
                                      {"Åland", "A", QStringLiteral("big"), {}, {}},
                                      {"åland", "B", QStringLiteral("small"), {}, {}}});
    openWindow();
    EXPECT_FALSE(reported());
    QStringList groups = childTexts(root());
    // Sorted before comparison, so only which names are present is checked, not their order in the
    // tree.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (QStringList{"G", "Åland", "åland"}));
    QStringList inG = childTexts(node("GroupG"));
    std::sort(inG.begin(), inG.end());
    EXPECT_EQ(inG, (QStringList{"ÉTÉ", "été"}));
    EXPECT_EQ(statusText(), QStringLiteral("4 Records in the database"));
    // Each is reachable: its own node shows its own row.
    for (const auto& [key, code] :
         {std::pair{"Gété", "lower"}, {"GÉTÉ", "upper"}, {"ÅlandA", "big"}, {"ålandB", "small"}}) {
        SCOPED_TRACE(key);
        // The key is built from UTF-8 text so the accented letters match. Clicking the node must
        // show that row's own code.
        const Node n = node(QString::fromUtf8(key));
        ASSERT_TRUE(n);
        click(n);
        EXPECT_EQ(txtFields()->Text(), QString::fromLatin1(code));
    }
}

TEST_F(SameNameTest, ALibraryWithACaseSensitiveKeyShowsEveryRow)
{
    // Made by another tool: its key tells "Old" from "old".
    QFile::remove(home->libraryPath());
    {
        // A table and unique index built directly, without makeLibrary. The index on Group and
        // Description lets "Old" and "old" both hold E1.
        auto db = dao::DBEngine::CreateDatabase(home->libraryPath());
        db->Execute(dao::Sql(QStringLiteral(
            "CREATE TABLE \"CodeTable\" (\"Group\" TEXT(255), \"Description\" TEXT(255), "
            "\"Code\" LONGTEXT, \"OLEModule\" LONGBLOB, \"FileName\" TEXT(255))")));
        db->Execute(dao::Sql(QStringLiteral("CREATE UNIQUE INDEX \"CodeTableKey\" ON "
                                            "\"CodeTable\" (\"Group\", \"Description\")")));
        // Old gets E1 to E7 and old gets one E1, eight rows in all.
        for (int i = 1; i <= 7; ++i)
            db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                                "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                                 {QStringLiteral("Old"), QStringLiteral("E%1").arg(i),
                                  QStringLiteral("Old %1").arg(i)}));
        db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                            "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                             {QStringLiteral("old"), QStringLiteral("E1"),
                              QStringLiteral("old 1")}));
        db->Close();
    }
    openWindow();
    EXPECT_FALSE(reported());
    EXPECT_EQ(statusText(), QStringLiteral("8 Records in the database"));
    // The groups are found by text, not by key: their names differ only in ASCII case, which the
    // tree's keys do not tell apart.
    Node oldUpper, oldLower;
    for (int i = 1; i <= root().Children(); ++i) {
        const Node g = root().Child(i);
        if (g.Text() == QStringLiteral("Old"))
            oldUpper = g;
        if (g.Text() == QStringLiteral("old"))
            oldLower = g;
    }
    ASSERT_TRUE(oldUpper);
    ASSERT_TRUE(oldLower);
    // Each group holds its own rows, 7 and 1, so none was lost to the key clash.
    EXPECT_EQ(oldUpper.Children(), 7);
    EXPECT_EQ(oldLower.Children(), 1);
    // Both E1s show their own rows, and an edit reaches the right one.
    click(oldLower.Child(1));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("old 1"));
    // The window and editor take focus first so the keys reach the editor.
    w->activateWindow();
    txtFields()->setFocus();
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(txtFields(), QStringLiteral("!"));
    click(oldUpper.Child(1));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Old 1"));
    EXPECT_EQ(libraryField(home->libraryPath(), "old", "E1", "Code").toString(),
              QStringLiteral("old 1!"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Old", "E1", "Code").toString(),
              QStringLiteral("Old 1"));

    // Refresh Group on either keeps both groups whole.
    click(oldLower);
    // A right press and release at the group's centre opens the popup for oldLower, which is
    // already selected.
    const QPoint at = tree()->visualItemRect(oldLower.item()).center();
    QTest::mousePress(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QApplication::processEvents();
    ASSERT_EQ(action("mnuTreeviewPopupRefresh")->text(), QStringLiteral("&Refresh Group"));
    action("mnuTreeviewPopupRefresh")->trigger();
    menu("mnuTreeviewPopup")->hide();
    // After the refresh, "old" is still selected, both groups remain, and all 8 records are still
    // counted.
    EXPECT_EQ(tree()->SelectedItem().Text(), QStringLiteral("old"));
    EXPECT_FALSE(reported());
    EXPECT_EQ(root().Children(), 2);
    EXPECT_EQ(w->treeController().RecordTotal(), 8);
}

} // namespace
