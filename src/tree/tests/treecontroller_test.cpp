// The tree's procedures with a fake window: a bare tree, editor and attachment view, a plain
// command table and a recorded status bar. For what no main window is needed to see.

#include "catalogue.h"
#include "commandstates.h"
#include "msgbox.h"
#include "olecontainer.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "schema.h"
#include "session.h"
#include "settings.h"
#include "temphome.h"
#include "treecontroller.h"
#include "views.h"

#include <QAction>
#include <QMap>
#include <QMenu>
#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;

namespace {

// Commands the tree asks about count as enabled until set otherwise (the default true), and as
// unchecked until set; each setter only records its value by the command's number, for the tests
// to read back.
struct FakeCommands : CommandStates {
    bool isEnabled(Cmd c) const override { return enabled.value(int(c), true); }
    void setEnabled(Cmd c, bool on) override { enabled[int(c)] = on; }
    void setToolTip(Cmd c, const QString& t) override { tips[int(c)] = t; }
    void setCaption(Cmd c, const QString& t) override { captions[int(c)] = t; }
    void setImage(Cmd c, const QString& k) override { images[int(c)] = k; }
    bool isChecked(Cmd c) const override { return checked.value(int(c)); }
    void setChecked(Cmd c, bool on) override { checked[int(c)] = on; }
    QMap<int, bool> enabled, checked;
    QMap<int, QString> tips, captions, images;
};

// The window as the tree sees it, with real widgets but no main window.
struct FakeWindow : TreeWindow {
    // Gives the pop-up menu real actions in the same order as the real menu. The controller reads
    // and renames them, and the tests set Refresh's caption through them.
    FakeWindow()
    {
        popup.mnuTreeviewPopup = &menu;
        for (QAction** a : {&popup.Insert, &popup.Delete, &popup.Sep1, &popup.Rename, &popup.Unlock,
                            &popup.Sep2, &popup.Refresh})
            *a = menu.addAction(QString());
    }
    TreeView& tvTreeView() override { return tree; }
    RichTextBox& txtFields() override { return editor; }
    OleContainer& oleField2() override { return attachment; }
    int currentView() const override { return view; }
    void SwitchView(int v) override { view = v; }
    void ArrangeControls() override {}
    void showStartPage(const QUrl&) override { ++startPages; }
    void stopWebBrowser() override {}
    void setStatusText(const QString& text) override { status = text; }
    void setMousePointer(int p) override { pointer = p; }
    void showProgress(int maximum) override { progressMax = maximum; }
    void setProgress(int value) override { progress = value; }
    void hideProgress() override { progressMax = -1; }
    void showStatusPanels() override {}
    CommandStates& commands() override { return states; }
    // Returns a copy of the struct, but its pointers are the same actions as `popup`'s. A caption
    // set here is therefore seen by the controller.
    TreePopupMenu treePopup() override { return popup; }
    bool isUnloading() const override { return false; }
    void stopLockTimer() override {}
    void UpdateColourCoding() override {}
    void SetEditCommands() override {}
    QString AttachmentFileName() override { return QString(); }
    void ShowHTMLAttachment() override {}

    TreeView tree;
    RichTextBox editor;
    OleContainer attachment;
    QMenu menu;
    TreePopupMenu popup;
    FakeCommands states;
    int view = view::Blank;
    int startPages = 0;
    QString status;
    int pointer = 0;
    // -1 stands for a hidden progress bar: hideProgress resets it, so a finished load can be told
    // from one still showing.
    int progressMax = -1;
    int progress = 0;
};

// Answers every message box with Cancel, so no procedure waits on a user.
struct QuietUser : SessionUser {
    int MsgBox(const QString&, int) override { return mb::Cancel; }
    void keepText(const QString&) override {}
};

class TreeControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<test::TempHome>();
        prompts = &useScriptedPrompts();
        // Turns the start page off, which is why showing the library is expected to leave
        // startPages at 0.
        settings::ShowWebPage.write(false);
    }
    void TearDown() override
    {
        // The session closes before the temporary home is removed, so the library file is not
        // deleted while still open.
        session.close();
        home.reset();
    }

    // Brings the new library up to the current schema, fills it through a connection of its own,
    // and only then opens the session on it.
    void open(const char* insert)
    {
        UpgradeDatabase(home->libraryPath());
        {
            auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
            db->Execute(Sql(QString::fromLatin1(insert)));
            db->Close();
        }
        session.open(); // the user's libraryOpened is quiet: the tree is loaded by hand
    }

    // The declaration order matters: the session is built after the user it refers to, the lock
    // after the session, and the controller last. They are destroyed in reverse, so nothing
    // outlives what it refers to.
    std::unique_ptr<test::TempHome> home;
    ScriptedPrompts* prompts = nullptr;
    QuietUser user;
    LibrarySession session{user};
    RecordLock lock{session};
    FakeWindow window;
    TreeController tree{window, session, lock};
};

TEST_F(TreeControllerTest, RecordCountAndStatusAreNotLimitedTo16Bits)
{
    // 40,000 entries in 40 groups, in one statement.
    open("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
         "SELECT 'G' || (i % 40), 'E' || i, '' FROM n");
    tree.LoadTree();
    EXPECT_EQ(tree.RecordTotal(), 40000);
    // The bar's last value is the full count, so progress is not capped at 32767.
    EXPECT_EQ(window.progress, 40000);
    EXPECT_EQ(window.progressMax, -1); // hidden again
    // i % 40 yields G0 to G39, so there is one root, 40 groups and 40,000 entries.
    EXPECT_EQ(window.tree.Count(), 1 + 40 + 40000);

    tree.ShowStatus(QStringLiteral("Working..."));
    EXPECT_EQ(window.status, QStringLiteral("Working..."));
    EXPECT_EQ(window.pointer, 13);
    // Text of only spaces is treated as empty, so the record count and the default pointer come
    // back.
    tree.ShowStatus(QStringLiteral("   "));
    EXPECT_EQ(window.status, QStringLiteral("40000 Records in the database"));
    EXPECT_EQ(window.pointer, 0);
}

TEST_F(TreeControllerTest, RefreshGroupIsRefusedWhileAFindResultIsShown)
{
    open("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") VALUES "
         "('A', 'one', 'x'), ('A', 'two', 'needle'), ('B', 'three', 'y')");
    // A find result: the tree narrowed by a filter, and Clear Find Results on.
    tree.LoadTree(Sql(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {QStringLiteral("*needle*")}));
    // Set by hand, since no find command runs here. The controller reads this state to know a find
    // result is shown.
    window.states.setEnabled(Cmd::ClearFind, true);
    ASSERT_EQ(window.tree.Count(), 3);
    ASSERT_FALSE(window.tree.findNode(QStringLiteral("Bthree"))); // narrowed first
    window.tree.setSelectedItem(window.tree.findNode(QStringLiteral("GroupA")));
    // The Refresh item's caption tells the controller whether a group or the whole library is
    // meant.
    window.popup.Refresh->setText(QStringLiteral("&Refresh Group"));
    tree.RefreshCommand();
    ASSERT_NE(prompts->lastMessage(), nullptr);
    EXPECT_EQ(prompts->lastMessage()->prompt,
              QStringLiteral("Sory this feature does not work while a find result set is shown."));
    EXPECT_EQ(window.tree.Count(), 3); // still the find result

    // Refresh on the root shows the whole library again.
    window.popup.Refresh->setText(QStringLiteral("&Refresh"));
    tree.RefreshCommand();
    // One root, groups A and B, and all three entries: the refresh reads the whole library despite
    // the filter.
    EXPECT_EQ(window.tree.Count(), 1 + 2 + 3);
    EXPECT_EQ(tree.RecordTotal(), 3);
    EXPECT_TRUE(window.tree.findNode(QStringLiteral("Bthree")));
    EXPECT_TRUE(window.tree.findNode(QStringLiteral("Aone")));
    // The find filter stays in force: Clear Find Results is still on.
    EXPECT_TRUE(window.states.isEnabled(Cmd::ClearFind));
}

TEST_F(TreeControllerTest, ShowingTheLibrarySelectsAndShowsTheRoot)
{
    open("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") VALUES "
         "('A', 'one', 'x')");
    tree.showLibrary();
    // Node 1 is expected to be the root.
    EXPECT_EQ(window.tree.SelectedItem(), window.tree.Nodes(1));
    EXPECT_EQ(window.view, view::Blank);
    EXPECT_TRUE(window.states.isEnabled(Cmd::New));
    EXPECT_EQ(window.states.tips.value(int(Cmd::New)), QStringLiteral("Create A New Group"));
    EXPECT_FALSE(window.states.isEnabled(Cmd::Delete));
    EXPECT_EQ(window.status, QStringLiteral("1 Records in the database"));
    EXPECT_EQ(window.startPages, 0);
}

} // namespace
