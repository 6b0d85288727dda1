// Find and Clear Find Results in the window: the real Find dialog from the Edit menu, the
// editor's pop-up, the tool bar and Ctrl+F; the tree narrowed to what was found; Refresh Group
// refused while a find result is shown.

#include "dialogscontroller.h"
#include "frmfind.h"
#include "frmoptions.h"
#include "modaldriver.h"
#include "windowfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::test;

namespace {

class FindWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        makeLibrary(home->libraryPath(),
                    {{"Strings", "Quote \"here\"", QStringLiteral("MsgBox \"Hello\""), {}, {}},
                     {"Strings", "O'Brien's helper", QStringLiteral("x = 1"), {}, {}},
                     {"Basics", "Dim helper", QStringLiteral("Dim s As String ' it's a string"), {}, {}},
                     {"Basics", "Loop", QStringLiteral("For i = 1 To 10"), {}, {}},
                     {"Numbers", "Item7", QStringLiteral("Value = 7"), {}, {}},
                     // Group names and attachment file names are not searched.
                     {"Dim Things", "Other", QStringLiteral("x = 2"), {}, {}},
                     {"Files", "Module", QVariant(), "DimModule.bas", "Attribute VB_Name"}});
        openWindow();
        all = shownEntries();
    }

    // Runs the find command the way given, types `text` into the dialog and presses `key`.
    // Returns whether the dialog came up with an empty text box.
    bool find(const std::function<void()>& how, const QString& text, Qt::Key key = Qt::Key_Return)
    {
        bool startedEmpty = false;
        whenModal<frmFind>([&](frmFind* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            // The text box has the focus once the dialog is up, so typing goes into it.
            for (int i = 0; i < 100 && !d->FindText->hasFocus(); ++i)
                QTest::qWait(10);
            startedEmpty = d->FindText->text().isEmpty() && d->FindText->hasFocus();
            QTest::keyClicks(d->FindText, text);
            QTest::keyClick(d->FindText, key);
        });
        how();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the Find dialog is still up";
        return startedEmpty;
    }
    void findFromMenu(const QString& text, Qt::Key key = Qt::Key_Return)
    {
        find([this] { action("mnuEditFind")->trigger(); }, text, key);
    }
    bool clearFindOffered() const
    {
        const bool edit = action("mnuEditClearFind")->isEnabled();
        EXPECT_EQ(action("mnuPopupClearFind")->isEnabled(), edit);
        return edit;
    }
    // Refresh from the context menu of the node selected, as the user chooses it.
    void refreshFromPopup(const Node& n)
    {
        tree()->setSelectedItem(n);
        const QPoint at = tree()->visualItemRect(n.item()).center();
        QTest::mousePress(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(tree()->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QApplication::processEvents();
        action("mnuTreeviewPopupRefresh")->trigger();
        menu("mnuTreeviewPopup")->hide();
    }

    QStringList all;
};

TEST_F(FindWindowTest, EachWayToFindNarrowsTheTreeToDescriptionsAndCodeHoldingTheText)
{
    ASSERT_EQ(all.size(), 7);
    ASSERT_FALSE(clearFindOffered());
    const std::function<void()> menuItem = [this] { action("mnuEditFind")->trigger(); };
    const std::function<void()> popupItem = [this] { action("mnuPopupFind")->trigger(); };
    const std::function<void()> toolButton = [this] { w->Toolbar1_ButtonClick("tbrFind"); };
    const std::function<void()> ctrlF = [this] {
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    };
    const struct {
        const char* name;
        const std::function<void()>& how;
        QString text;
        QStringList found;
    } cases[] = {
        // Letter case does not matter; a group named "Dim ..." and a file "DimModule.bas" are
        // not found by their names.
        {"menu, letter case", menuItem, "dIM", {"Basics|Dim helper"}},
        {"pop-up, double quotes", popupItem, "\"Hello\"", {"Strings|Quote \"here\""}},
        {"tool bar, apostrophe", toolButton, "'", {"Basics|Dim helper", "Strings|O'Brien's helper"}},
        {"Ctrl+F, the description only", ctrlF, "'s help", {"Strings|O'Brien's helper"}},
        {"number sign", menuItem, "Item#", {"Numbers|Item7"}},
        {"question mark and brackets", menuItem, "[0-9] ?o 1", {"Basics|Loop"}},
        {"asterisk", menuItem, "Msg*Hello", {"Strings|Quote \"here\""}},
        {"nothing matches", menuItem, "no such text", {}},
        // An empty text finds every entry with a description, and is a find all the same.
        {"empty text", menuItem, "", all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each find starts from an empty box and replaces the result before it.
        EXPECT_TRUE(find(c.how, c.text));
        EXPECT_EQ(shownEntries(), c.found);
        EXPECT_TRUE(clearFindOffered());
        EXPECT_EQ(w->mousePointer(), 0);
    }
    // Nothing in the library changed.
    EXPECT_EQ(libraryEntries(home->libraryPath()).size(), 7);
}

// A find that reads a library of many entries shows its progress under the dialog and answers
// the dialog's Cancel between its slices: the tree and the find state stay as they were.
TEST_F(FindWindowTest, ALongFindShowsProgressAndCancelLeavesTheTreeAsItWas)
{
    std::vector<Row> rows;
    for (int i = 0; i < 1200; ++i) // read in more than one slice
        rows.push_back({QStringLiteral("Group %1").arg(i % 12),
                        QStringLiteral("Entry %1").arg(i),
                        QStringLiteral("' line %1\nx = %1").arg(i),
                        {},
                        {}});
    closeWindow();
    makeLibrary(home->libraryPath(), rows);
    openWindow();
    // The groups as loaded (their entries are read when first opened).
    const auto treeNow = [this] { return std::make_pair(childTexts(root()), tree()->Count()); };
    const auto before = treeNow();
    ASSERT_EQ(before.first.size(), 12);
    auto* bar = w->findChild<QProgressBar*>(QStringLiteral("prgLoad"));
    ASSERT_NE(bar, nullptr);
    bool barShown = false;
    bool treeKept = false;
    whenModal<frmFind>([&](frmFind* d) {
        QTest::keyClicks(d->FindText, QStringLiteral("x = 11##"));
        // Heard between the find's slices, once it runs.
        auto whileRunning = std::make_shared<std::function<void()>>();
        *whileRunning = [&, d, whileRunning] {
            if (d->cmdOk->isEnabled()) {
                QTimer::singleShot(1, d, *whileRunning);
                return;
            }
            barShown = bar->isVisible();
            treeKept = treeNow() == before; // the tree is touched only at the end
            QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
        };
        QTimer::singleShot(0, d, *whileRunning);
        QTest::keyClick(d->FindText, Qt::Key_Return);
    });
    action("mnuEditFind")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(treeKept);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(treeNow(), before);
    EXPECT_FALSE(clearFindOffered());
    EXPECT_EQ(w->mousePointer(), 0);

    // Run to its end, the same find narrows the tree.
    findFromMenu(QStringLiteral("x = 11##"));
    EXPECT_EQ(shownEntries().size(), 100);
    EXPECT_TRUE(clearFindOffered());
}

TEST_F(FindWindowTest, CancelEscAndTheCloseBoxChangeNothing)
{
    const auto dismiss = [this](const std::function<void(frmFind*)>& how) {
        whenModal<frmFind>([&](frmFind* d) {
            QTest::keyClicks(d->FindText, "Loop");
            how(d);
        });
        action("mnuEditFind")->trigger();
        QApplication::processEvents();
    };
    const std::function<void(frmFind*)> ways[] = {
        [](frmFind* d) { QTest::keyClick(d->FindText, Qt::Key_Escape); },
        [](frmFind* d) { QTest::mouseClick(d->cmdCancel, Qt::LeftButton); },
        [](frmFind* d) { d->close(); },
    };
    for (const auto& how : ways) {
        dismiss(how);
        EXPECT_EQ(shownEntries(), all);
        EXPECT_FALSE(clearFindOffered());
    }
    // With a find result shown, a cancelled find keeps it and the filter.
    findFromMenu("helper");
    for (const auto& how : ways) {
        dismiss(how);
        EXPECT_EQ(shownEntries(), (QStringList{"Basics|Dim helper", "Strings|O'Brien's helper"}));
        EXPECT_TRUE(clearFindOffered());
    }
    // OK by a click runs the find as Enter does.
    whenModal<frmFind>([](frmFind* d) {
        QTest::keyClicks(d->FindText, "Loop");
        QTest::mouseClick(d->cmdOk, Qt::LeftButton);
    });
    action("mnuEditFind")->trigger();
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Loop"}));
}

TEST_F(FindWindowTest, RefreshGroupIsRefusedUntilTheFindResultIsCleared)
{
    // An entry is shown and being edited when the find runs.
    click(node("BasicsLoop"));
    QTest::keyClicks(txtFields(), "' edited");
    findFromMenu("helper");
    ASSERT_EQ(shownEntries(), (QStringList{"Basics|Dim helper", "Strings|O'Brien's helper"}));

    // Another copy adds an entry that holds the text.
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") "
                             "VALUES (?, ?, ?)",
                             {"Basics", "Another helper", "x"}));
    }
    prompts->clear();
    refreshFromPopup(node("GroupBasics"));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->lastMessage()->prompt,
              "Sory this feature does not work while a find result set is shown.");
    EXPECT_EQ(prompts->lastMessage()->flags, mb::Information);
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Dim helper", "Strings|O'Brien's helper"}));

    // Refresh on the root shows the whole library; the filter stays until it is cleared.
    refreshFromPopup(root());
    EXPECT_EQ(shownEntries().size(), 8);
    EXPECT_TRUE(clearFindOffered());
    prompts->clear();
    refreshFromPopup(node("GroupBasics"));
    EXPECT_EQ(prompts->messages().size(), 1u);

    // Clear Find Results from the editor's pop-up: the whole tree, the root shown, the
    // filter lifted; the edit made before the find is in the library.
    findFromMenu("zzz");
    EXPECT_TRUE(shownEntries().isEmpty());
    action("mnuPopupClearFind")->trigger();
    EXPECT_EQ(shownEntries().size(), 8);
    EXPECT_FALSE(clearFindOffered());
    EXPECT_EQ(tree()->SelectedItem(), root());
    EXPECT_EQ(w->currentView(), view::Blank);
    EXPECT_EQ(libraryField(home->libraryPath(), "Basics", "Loop", "Code").toString(),
              "' editedFor i = 1 To 10");

    // Refresh Group works again.
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") "
                             "VALUES (?, ?, ?)",
                             {"Basics", "Third helper", "y"}));
    }
    prompts->clear();
    refreshFromPopup(node("GroupBasics"));
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_TRUE(shownEntries().contains("Basics|Third helper"));
    // And the Edit menu's item clears as well.
    findFromMenu("Third");
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Third helper"}));
    action("mnuEditClearFind")->trigger();
    EXPECT_EQ(shownEntries().size(), 9);
    EXPECT_FALSE(clearFindOffered());
}

// After a find the pane shows what the tree's selection shows (the root), with its commands;
// the text typed into the entry shown before is in the library, and found.
TEST_F(FindWindowTest, AfterAFindThePaneFollowsTheTreeAndTheTypingIsSaved)
{
    const auto rootShownAlone = [this] {
        EXPECT_EQ(tree()->SelectedItem(), root());
        EXPECT_EQ(w->currentView(), view::Blank);
        EXPECT_TRUE(txtFields()->isHidden());
        EXPECT_FALSE(action("mnuFileDelete")->isEnabled());
        EXPECT_FALSE(button("tbrDelete").Enabled());
        EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
        EXPECT_TRUE(action("mnuFileNew")->isEnabled());
        EXPECT_FALSE(w->session().Data1().hasBoundRow());
    };
    click(node("BasicsLoop"));
    ASSERT_TRUE(action("mnuFileDelete")->isEnabled());
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), "' zap ");
    // A text only just typed is found: it was saved before the search.
    findFromMenu("zap");
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Loop"}));
    rootShownAlone();

    // A find that leaves the entry shown out of the tree: nothing of it stays in the pane.
    click(node("BasicsLoop"));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), "more ");
    findFromMenu("helper");
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Dim helper", "Strings|O'Brien's helper"}));
    rootShownAlone();
    EXPECT_EQ(libraryField(home->libraryPath(), "Basics", "Loop", "Code").toString(),
              "more ' zap For i = 1 To 10");

    // And after Clear Find Results, from an entry of the find result.
    click(node("BasicsDim helper"));
    QTest::keyClicks(txtFields(), "x");
    action("mnuEditClearFind")->trigger();
    EXPECT_EQ(shownEntries().size(), 7);
    rootShownAlone();
    EXPECT_TRUE(libraryField(home->libraryPath(), "Basics", "Dim helper", "Code")
                    .toString()
                    .startsWith("x"));
    EXPECT_TRUE(prompts->messages().empty());
}

// With no library open there is nothing to search: Find and Clear Find Results are off in every
// place they are offered, even while a find result was shown when the library went, and Find
// comes back with the next library that opens.
TEST_F(FindWindowTest, FindIsOffWhileNoLibraryIsOpen)
{
    const auto findOffered = [this] {
        const bool edit = action("mnuEditFind")->isEnabled();
        EXPECT_EQ(action("mnuPopupFind")->isEnabled(), edit);
        return edit;
    };
    ASSERT_TRUE(findOffered());
    findFromMenu("dIM");
    ASSERT_TRUE(clearFindOffered());

    OptionValues options{home->libraryPath(), false, true, false};
    options.database = home->appFolder() + QStringLiteral("/no/such/folder/Code.mdb");
    prompts->clear();
    w->dialogsController().ApplyOptions(options);
    ASSERT_EQ(prompts->messages().size(), 1u); // the library could not be opened
    EXPECT_FALSE(w->session().isOpen());
    EXPECT_FALSE(findOffered());
    EXPECT_FALSE(clearFindOffered());
    // Ctrl+F brings up no Find dialog (one that did come up is closed again, and noted).
    bool dialogCameUp = false;
    QTimer::singleShot(300, [&dialogCameUp] {
        if (auto* d = qobject_cast<frmFind*>(QApplication::activeModalWidget())) {
            dialogCameUp = true;
            d->close();
        }
    });
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    QTest::qWait(500);
    EXPECT_FALSE(dialogCameUp);

    options.database = home->libraryPath();
    w->dialogsController().ApplyOptions(options);
    ASSERT_TRUE(w->session().isOpen());
    EXPECT_TRUE(findOffered());
    EXPECT_FALSE(clearFindOffered()); // the whole library is shown
    findFromMenu("Loop");
    EXPECT_EQ(shownEntries(), (QStringList{"Basics|Loop"}));
}

} // namespace
