// The host connection: started from outside the host's menus the window opens at once; through
// the host's add-in manager one menu command is added and nothing opens until it is clicked.

#include "connect.h"
#include "frmtarnwick.h"
#include "vbide.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>

using namespace tw;
using namespace tw::test;

namespace {

// Each test gets a fresh temporary home and scripted prompts, and the start page is turned off
// before any window loads.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<TempHome>();
        prompts = &useScriptedPrompts();
        settings::ShowWebPage.writeText(QStringLiteral("0"));
    }
    // Disconnecting before the home is removed gets rid of the window and the menu command;
    // processEvents runs any deleteLater still pending.
    void TearDown() override
    {
        QVariantList custom;
        addin.OnDisconnection(0, custom);
        QApplication::processEvents();
        home.reset();
    }
    // Counts the Tools controls with this caption that are not deleted. Controls are numbered from
    // 1.
    int toolsItems(const QString& caption) const
    {
        int n = 0;
        CommandBarControls& controls = ide.CommandBars(QStringLiteral("Tools"))->Controls();
        for (int i = 1; i <= controls.Count(); ++i)
            if (controls.Item(i)->Caption() == caption && !controls.Item(i)->isDeleted())
                ++n;
        return n;
    }

    std::unique_ptr<TempHome> home;
    ScriptedPrompts* prompts = nullptr;
    // Declared before addin, so addin is destroyed first, while the IDE it points to still exists.
    VBE ide;
    Connect addin;
    // The same list serves both OnConnection and OnDisconnection.
    QVariantList custom;
};

TEST_F(ConnectTest, StartedFromOutsideOpensTheWindowAndAddsNoMenuItem)
{
    addin.OnConnection(&ide, Connect::ConnectModeExternal, nullptr, custom);
    ASSERT_NE(addin.mainWindow(), nullptr);
    EXPECT_TRUE(addin.mainWindow()->isVisible());
    EXPECT_TRUE(addin.mainWindow()->isLoaded());
    EXPECT_EQ(addin.mainWindow()->VBInstance(), &ide);
    EXPECT_TRUE(addin.FormDisplayed);
    // In external mode the window opens at once and no Tools item is added.
    EXPECT_EQ(toolsItems(QStringLiteral("&Tarnwick...")), 0);
    // The window comes up loaded, with the tree's root already present.
    EXPECT_EQ(findNamed<TreeView>(*addin.mainWindow(), "tvTreeView")->Nodes(1).Text(),
              QStringLiteral("VB Code"));
}

TEST_F(ConnectTest, MenuConnectionAddsOneThirdToolsItemAndOpensNothingUntilClicked)
{
    const int before = ide.CommandBars(QStringLiteral("Tools"))->Controls().Count();
    addin.OnConnection(&ide, 0, nullptr, custom);
    EXPECT_EQ(addin.mainWindow(), nullptr);
    CommandBarControls& controls = ide.CommandBars(QStringLiteral("Tools"))->Controls();
    EXPECT_EQ(controls.Count(), before + 1);
    // Item 3 is where Add(1, 3) puts the command.
    CommandBarControl* item = controls.Item(3);
    EXPECT_EQ(item->Caption(), QStringLiteral("&Tarnwick..."));
    EXPECT_TRUE(item->BeginGroup());
    EXPECT_FALSE(item->Face().isNull());
    // The command's picture went through Icon.bmp in the app folder.
    EXPECT_TRUE(QFile::exists(home->appFolder() + QStringLiteral("/Icon.bmp")));

    // Execute fires the Click that the connection hooked to Show.
    item->Execute(); // the user chooses the command
    ASSERT_NE(addin.mainWindow(), nullptr);
    EXPECT_TRUE(addin.mainWindow()->isVisible());
}

TEST_F(ConnectTest, ExitUnloadsAndTheCommandLoadsTheWindowAnew)
{
    addin.OnConnection(&ide, 0, nullptr, custom);
    CommandBarControl* item = ide.CommandBars(QStringLiteral("Tools"))->Controls().Item(3);
    item->Execute();
    frmTarnwick* first = addin.mainWindow();
    ASSERT_NE(first, nullptr);
    // The new group moves the counter to 2, so the later value of 1 shows a freshly loaded window
    // rather than a reused one.
    actionIn(*first, "mnuFileNew")->trigger(); // a new group: the counter moves on
    ASSERT_EQ(first->treeController().NewNameCounter(), 2);
    actionIn(*first, "mnuFileExit")->trigger();
    // Runs the deleteLater and the windowUnloaded handling queued when the window unloaded.
    QApplication::processEvents();
    EXPECT_FALSE(addin.FormDisplayed);
    EXPECT_EQ(addin.mainWindow(), nullptr);

    item->Execute();
    ASSERT_NE(addin.mainWindow(), nullptr);
    EXPECT_TRUE(addin.mainWindow()->isLoaded());
    EXPECT_EQ(addin.mainWindow()->treeController().NewNameCounter(), 1); // loaded anew
    EXPECT_TRUE(addin.FormDisplayed);
}

TEST_F(ConnectTest, DisconnectingWithTheWindowHiddenOrUnloadedRaisesNothing)
{
    // Round 0 disconnects with the window hidden; round 1 disconnects after it was unloaded.
    for (int round = 0; round < 2; ++round) {
        Connect connection;
        VBE host;
        connection.OnConnection(&host, 0, nullptr, custom);
        host.CommandBars(QStringLiteral("Tools"))->Controls().Item(3)->Execute();
        ASSERT_NE(connection.mainWindow(), nullptr);
        if (round == 0) {
            connection.Hide();
            EXPECT_FALSE(connection.mainWindow()->isVisible());
        } else {
            connection.mainWindow()->Unload();
            QApplication::processEvents();
        }
        connection.OnDisconnection(0, custom);
        QApplication::processEvents();
        EXPECT_EQ(connection.mainWindow(), nullptr);
        // The command counts as gone whether it is marked deleted in place or removed from the
        // bar.
        EXPECT_TRUE(host.CommandBars(QStringLiteral("Tools"))->Controls().Item(3)->isDeleted() ||
                    host.CommandBars(QStringLiteral("Tools"))
                            ->Controls()
                            .find(QStringLiteral("&Tarnwick...")) == nullptr);
    }
    // No step of either disconnection produced a message for the user.
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(ConnectTest, AddInCommandBarGetsAButtonAtTheEnd)
{
    addin.OnConnection(&ide, 0, nullptr, custom);
    CommandBar* bar = ide.CommandBars(QStringLiteral("Add-Ins"));
    const int before = bar->Controls().Count();
    // On Add-Ins the button is appended as the last control, with no group separator.
    CommandBarControl* c = addin.AddToAddInCommandBar(QStringLiteral("&Tarnwick..."));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(bar->Controls().Count(), before + 1);
    EXPECT_EQ(bar->Controls().Item(before + 1), c);
    EXPECT_FALSE(c->BeginGroup());
}

} // namespace
