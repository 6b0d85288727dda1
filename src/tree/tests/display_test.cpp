// Selecting a node and showing it: the view and the four file commands for every kind of node,
// what a repeated click does, the entry another user removed, and edits that always reach
// their row (moving on, closing, hiding, reopening the library).

#include "keyedtoolbar.h"
#include "olecontainer.h"
#include "richtextbox.h"
#include "settings.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace tw;
using namespace tw::test;

namespace {

// Stored with carriage return and line feed pairs. The editor shows them as bare line feeds and
// writes the pairs back, as the edit tests check.
const QString kCode = QStringLiteral("Sub Sort()\r\n    ' sorts\r\nEnd Sub");

// Two entries named Sort in different groups, one with no code at all, and three with a file name
// and content in the last two fields, which makes them attachments of three kinds.
std::vector<Row> sampleRows()
{
    return {{"Utilities", "Sort", kCode, {}, {}},
            {"Utilities", "Empty", QVariant(), {}, {}},
            {"Utilities", "Form1", QVariant(), "Form1.frm", "VERSION 5.00"},
            {"Utilities", "Notes", QVariant(), "notes.txt", "some notes"},
            {"Utilities", "Page", QVariant(), "page.htm", "<html></html>"},
            {"Misc", "Hello", QStringLiteral("MsgBox 1"), {}, {}},
            {"Misc", "Sort", QStringLiteral("' the other Sort"), {}, {}}};
}

// What the pane and the four file commands show.
struct Shown {
    // One of the view:: constants; expectShown also checks that only that view's part of the pane
    // is visible.
    int view;
    bool newOn;
    // Tooltip of the New button, which names what New would create from the selected node.
    QString newTip;
    bool insertOn;
    bool addOn;
    // Both the menu caption and the button tooltip change with the attachment's kind; kNoAdd is
    // used where nothing can be added or saved.
    QString addCaption;
    QString addTip;
    // Image name of the Add To Project button: AddToProject for a form file, SaveToDisk otherwise.
    QString addImage;
    bool deleteOn;
    QString deleteTip;
};

class DisplayTest : public WindowTest {
protected:
    void openSample()
    {
        makeLibrary(home->libraryPath(), sampleRows());
        openWindow();
    }

    // Each of the four commands is checked on both its toolbar button and its menu action, so the
    // two can't drift apart.
    void expectShown(const Shown& e, const char* what) const
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(w->currentView(), e.view);
        EXPECT_EQ(button("tbrNew").Enabled(), e.newOn);
        EXPECT_EQ(action("mnuFileNew")->isEnabled(), e.newOn);
        EXPECT_EQ(button("tbrNew").ToolTipText(), e.newTip);
        EXPECT_EQ(button("tbrInsertFile").Enabled(), e.insertOn);
        EXPECT_EQ(action("mnuFileAttach")->isEnabled(), e.insertOn);
        // The Insert File tooltip is the same for every node, so it is not part of Shown.
        EXPECT_EQ(button("tbrInsertFile").ToolTipText(), QStringLiteral("Insert File"));
        EXPECT_EQ(button("tbrAddToProject").Enabled(), e.addOn);
        EXPECT_EQ(action("mnuFileAddToProject")->isEnabled(), e.addOn);
        EXPECT_EQ(action("mnuFileAddToProject")->text(), e.addCaption);
        EXPECT_EQ(button("tbrAddToProject").ToolTipText(), e.addTip);
        EXPECT_EQ(button("tbrAddToProject").Image(), e.addImage);
        EXPECT_EQ(button("tbrDelete").Enabled(), e.deleteOn);
        EXPECT_EQ(action("mnuFileDelete")->isEnabled(), e.deleteOn);
        EXPECT_EQ(button("tbrDelete").ToolTipText(), e.deleteTip);
        // Exactly one part of the pane is up.
        EXPECT_EQ(!txtFields()->isHidden(), e.view == view::Code);
        EXPECT_EQ(!widget<OleContainer>("oleField2")->isHidden(), e.view == view::Attachment);
        EXPECT_EQ(!widget<RichTextBox>("GroupBox")->isHidden(), e.view == view::Blank);
        // The one web view serves both the start page and an HTML attachment; the file name box
        // appears only with the attachment.
        EXPECT_EQ(!widget<QWebEngineView>("WebBrowser")->isHidden(),
                  e.view == view::StartPage || e.view == view::HtmlAttachment);
        EXPECT_EQ(!widget("FilenameBox")->isHidden(), e.view == view::HtmlAttachment);
        // The mouse pointer must be back at 0 once a node has been shown.
        EXPECT_EQ(w->mousePointer(), 0);
    }
};

const QString kNoAdd = QStringLiteral("Add To Project/Save To Disk");

TEST_F(DisplayTest, EveryKindOfNodeGetsItsViewAndFileCommands)
{
    openSample();
    // The root allows only New, which creates a group. Nothing can be inserted, added or deleted
    // there.
    const Shown rootShown{view::Blank, true,   "Create A New Group", false, false,
                          kNoAdd,      kNoAdd, "SaveToDisk",         false, "Delete"};
    expectShown(rootShown, "root after loading");

    struct Case {
        const char* key;
        Shown shown;
    };
    // Sort and Empty differ only in insertOn: a file can be inserted only into an entry whose code
    // is empty.
    const Case cases[] = {
        {"GroupUtilities",
         {view::Blank, true, "Create A New Entry", false, false, kNoAdd, kNoAdd, "SaveToDisk", true,
          "Delete Current Group"}},
        {"UtilitiesSort",
         {view::Code, false, "New", false, false, kNoAdd, kNoAdd, "SaveToDisk", true,
          "Delete Current Entry"}},
        {"UtilitiesEmpty",
         {view::Code, false, "New", true, false, kNoAdd, kNoAdd, "SaveToDisk", true,
          "Delete Current Entry"}},
        {"UtilitiesForm1",
         {view::Attachment, false, "New", true, true, "Add File To Current &Project",
          "Add File To Current &Project", "AddToProject", true, "Delete Current Entry"}},
        {"UtilitiesNotes",
         {view::Attachment, false, "New", true, true, "&Save File To Disk...", "&Save File To Disk",
          "SaveToDisk", true, "Delete Current Entry"}},
        // An attached web page is shown in the web view with its name above it.
        {"UtilitiesPage",
         {view::HtmlAttachment, false, "New", true, true, "&Save File To Disk...",
          "&Save File To Disk", "SaveToDisk", true, "Delete Current Entry"}},
    };
    for (const Case& c : cases) {
        click(node(QString::fromLatin1(c.key)));
        expectShown(c.shown, c.key);
    }
    // Back to the root from an entry.
    click(root());
    expectShown(rootShown, "root clicked");
    // Showing every kind of node and returning to the root raises no message.
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(DisplayTest, ShownEntriesCarryTheirCodeAndAttachment)
{
    openSample();
    click(node("UtilitiesSort"));
    // The stored pairs appear as bare line feeds in the editor.
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Sub Sort()\n    ' sorts\nEnd Sub"));
    // A code entry leaves the attachment box empty.
    EXPECT_EQ(widget<OleContainer>("oleField2")->OLEType(), vbOLENone);
    click(node("UtilitiesNotes"));
    EXPECT_EQ(txtFields()->Text(), QString());
    EXPECT_EQ(widget<OleContainer>("oleField2")->shownName(), QStringLiteral("notes.txt"));
    // The icon follows the attachment's kind when shown.
    EXPECT_EQ(node("UtilitiesNotes").Image(), QStringLiteral("App"));
    EXPECT_EQ(node("UtilitiesForm1").Image(), QStringLiteral("VBOLECodeModule"));
}

TEST_F(DisplayTest, StartPageIsShownForTheRootWhenSwitchedOn)
{
    // The start page is read from html/start.html under the app folder, so it is written before
    // the window is built.
    QDir().mkpath(home->appFolder() + QStringLiteral("/html"));
    QFile page(home->appFolder() + QStringLiteral("/html/start.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>start</body></html>");
    page.close();
    makeLibrary(home->libraryPath(), sampleRows());
    settings::ShowWebPage.writeText(QStringLiteral("1"));
    // The window is built by hand rather than with openWindow, so the load spy is attached before
    // Load runs.
    w = new frmTarnwick();
    QSignalSpy pages(widget<QWebEngineView>("WebBrowser"), &QWebEngineView::loadFinished);
    w->Load();
    // The load sequence came back only once the web view had finished the start page.
    EXPECT_EQ(pages.count(), 1);
    // Lets events left over from the load run before the pane is checked.
    QApplication::processEvents();

    const Shown startPage{view::StartPage, true,   "Create A New Group", false, false,
                          kNoAdd,          kNoAdd, "SaveToDisk",         false, "Delete"};
    expectShown(startPage, "start page");
    EXPECT_EQ(widget<QWebEngineView>("WebBrowser")->url(), QUrl::fromLocalFile(page.fileName()));
    // The load wrote the total for all seven sample rows.
    EXPECT_EQ(statusText(), QStringLiteral("7 Records in the database"));

    // Text that is not a number counts as switched on; 0 gives the blank view.
    click(node("GroupMisc"));
    // With "yes", a click back on the root shows the start page again.
    settings::ShowWebPage.writeText(QStringLiteral("yes"));
    click(root());
    EXPECT_EQ(w->currentView(), view::StartPage);
    click(node("GroupMisc"));
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    // The blank view does not rewrite the status panel, so text put there by hand survives the
    // click on the root.
    statusBar()->Panels(1).setText(QStringLiteral("left as it was"));
    click(root());
    EXPECT_EQ(w->currentView(), view::Blank);
    EXPECT_EQ(statusText(), QStringLiteral("left as it was"));
}

TEST_F(DisplayTest, ClickingTheNodeShownOnlyResetsThePointerAndStopsTheTimer)
{
    openSample();
    click(node("UtilitiesSort"));
    ASSERT_EQ(w->currentView(), view::Code);
    // Another copy changes the row; the pane is put on the blank view by hand.
    {
        // A separate connection changes the shown row, as another copy would; the window is not
        // told.
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(
            QStringLiteral("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE "
                           "\"Description\" = ? AND \"Group\" = ?"),
            {QStringLiteral("changed"), QStringLiteral("Sort"), QStringLiteral("Utilities")}));
        db->Close();
    }
    // The pane is forced to the blank view and the multi-user timer is started, so a repeated
    // click can be seen to change neither the view nor the text.
    w->SwitchView(view::Blank);
    widget<QTimer>("tmrMultiUser")->start();
    click(node("UtilitiesSort"));
    EXPECT_FALSE(widget<QTimer>("tmrMultiUser")->isActive());
    EXPECT_EQ(w->mousePointer(), 0);
    // A click on the node already shown only stops the timer and resets the pointer. The view
    // stays blank and the text is not reloaded, so the other copy's change is not picked up.
    EXPECT_EQ(w->currentView(), view::Blank); // not shown again
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Sub Sort()\n    ' sorts\nEnd Sub"));

    // The same description in another group is another entry, and is shown.
    click(node("MiscSort"));
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("' the other Sort"));
    // Coming back after another entry reloads the row, so the other copy's text now appears.
    click(node("UtilitiesSort"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("changed"));
}

TEST_F(DisplayTest, KeysInTheTreeShowTheNodeTheyMoveTo)
{
    openSample();
    click(node("MiscHello"));
    tree()->setFocus();
    // The Down key moves from Hello to the next node, Misc's Sort, and that node is shown as if
    // clicked.
    QTest::keyClick(tree(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(tree()->SelectedItem(), node("MiscSort"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("' the other Sort"));
    EXPECT_EQ(w->currentView(), view::Code);
}

TEST_F(DisplayTest, InsertFileFollowsTheEditorsText)
{
    openSample();
    click(node("UtilitiesEmpty"));
    ASSERT_TRUE(action("mnuFileAttach")->isEnabled());
    txtFields()->setFocus();
    // One typed character turns Insert File off on both menu and button; deleting it turns them
    // back on.
    QTest::keyClicks(txtFields(), QStringLiteral("x"));
    EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
    EXPECT_FALSE(button("tbrInsertFile").Enabled());
    QTest::keyClick(txtFields(), Qt::Key_Backspace);
    EXPECT_TRUE(action("mnuFileAttach")->isEnabled());
    EXPECT_TRUE(button("tbrInsertFile").Enabled());

    // A code entry with text: off; its text deleted and the entry shown again: on.
    click(node("UtilitiesSort"));
    EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
    txtFields()->setFocus();
    // Select all, then Delete, empties a code entry, so Insert File comes on.
    QTest::keyClick(txtFields(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(txtFields(), Qt::Key_Delete);
    EXPECT_TRUE(action("mnuFileAttach")->isEnabled());
    click(node("MiscHello"));
    EXPECT_FALSE(action("mnuFileAttach")->isEnabled());
    // The emptied text was written when Hello was selected, so Sort now comes back empty and with
    // Insert File on.
    click(node("UtilitiesSort"));
    EXPECT_TRUE(action("mnuFileAttach")->isEnabled());
    EXPECT_EQ(txtFields()->Text(), QString());
}

TEST_F(DisplayTest, EntryRemovedByAnotherUserIsReportedAndItsGroupReloaded)
{
    openSample();
    click(node("MiscHello"));
    // The user has seen the entry: its group was read before the other user removed it.
    const Node sort = node("UtilitiesSort");
    ASSERT_TRUE(sort);
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                            "\"Description\" = ?"),
                             {QStringLiteral("Utilities"), QStringLiteral("Sort")}));
        // A new row is added so the reload can be seen to bring in what the other user stored.
        db->Execute(
            dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                    "\"Description\", \"Code\", \"ColourCode\") VALUES "
                                    "(?, ?, ?, 1)"),
                     {QStringLiteral("Utilities"), QStringLiteral("Added"), QStringLiteral("x")}));
        db->Close();
    }
    // Clicking the stale node gives one information message titled with the app name, naming the
    // group that will be reloaded.
    click(sort);
    ASSERT_EQ(prompts->messages().size(), 1u);
    const auto* m = prompts->lastMessage();
    EXPECT_EQ(m->prompt, QStringLiteral("The record you have selected has been renamed or "
                                        "deleted by another user. The Utilities group will be "
                                        "reloaded."));
    EXPECT_EQ(m->flags, mb::Information);
    EXPECT_EQ(m->title, appTitle());
    // After the reload Sort is gone and Added is present.
    EXPECT_FALSE(node("UtilitiesSort"));
    EXPECT_TRUE(node("UtilitiesAdded"));
    // The reloaded group is what the pane shows; no editor is left on a missing row.
    EXPECT_EQ(tree()->SelectedItem(), node("GroupUtilities"));
    EXPECT_EQ(w->currentView(), view::Blank);
    EXPECT_EQ(button("tbrDelete").ToolTipText(), QStringLiteral("Delete Current Group"));
    // The new entry can be shown with its stored code.
    click(node("UtilitiesAdded"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("x"));
}

// ---- Edits reach their row -----------------------------------------------------------------

class EditsSurviveTest : public DisplayTest {
protected:
    // Clicks the entry, checks it opened in the code view, then types at the very end of its text
    // after Ctrl+End.
    void typeInto(const char* key, const QString& text)
    {
        click(node(QString::fromLatin1(key)));
        ASSERT_EQ(w->currentView(), view::Code);
        txtFields()->setFocus();
        QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(txtFields(), text);
    }
    // Reads the Code field straight from the library file, not from the window.
    QVariant code(const char* group, const char* description) const
    {
        return libraryField(home->libraryPath(), QString::fromLatin1(group),
                            QString::fromLatin1(description), QStringLiteral("Code"));
    }
};

TEST_F(EditsSurviveTest, SelectingAnotherNodeWritesTheEditAndComingBackShowsIt)
{
    openSample();
    typeInto("UtilitiesSort", QStringLiteral(" 'more"));
    click(node("MiscHello"));
    // Leaving the entry wrote the edit, with the stored pairs kept before the appended text.
    EXPECT_EQ(code("Utilities", "Sort"), QVariant(kCode + QStringLiteral(" 'more")));
    click(node("UtilitiesSort"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Sub Sort()\n    ' sorts\nEnd Sub 'more"));

    // Moving to a group or the root writes as well.
    typeInto("MiscHello", QStringLiteral("!"));
    click(node("GroupMisc"));
    EXPECT_EQ(code("Misc", "Hello"), QVariant(QStringLiteral("MsgBox 1!")));
    typeInto("MiscHello", QStringLiteral("?"));
    click(root());
    EXPECT_EQ(code("Misc", "Hello"), QVariant(QStringLiteral("MsgBox 1!?")));
}

TEST_F(EditsSurviveTest, RowsOnlyLookedAtAreNeverWritten)
{
    // Bare line feeds and a change made by another copy while this one shows the row: only an
    // edit may replace what is stored.
    makeLibrary(home->libraryPath(), {{"G", "Lf", QStringLiteral("a\nb\n"), {}, {}},
                                      {"G", "Other", QStringLiteral("' x"), {}, {}}});
    openWindow();
    click(node("GLf"));
    click(node("GOther"));
    // Only looking at an entry does not rewrite its bare line feeds as pairs.
    EXPECT_EQ(code("G", "Lf"), QVariant(QStringLiteral("a\nb\n")));
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE "
                                            "\"Description\" = ?"),
                             {QStringLiteral("by the other copy"), QStringLiteral("Other")}));
        db->Close();
    }
    click(node("GLf"));
    action("mnuToolsReApplyColour")->trigger(); // recolouring saves, but changes no text
    closeWindow();
    // The other copy's change to Other survives, and Lf keeps its bare line feeds.
    EXPECT_EQ(code("G", "Other"), QVariant(QStringLiteral("by the other copy")));
    EXPECT_EQ(code("G", "Lf"), QVariant(QStringLiteral("a\nb\n")));
}

TEST_F(EditsSurviveTest, ClosingTheWindowWritesTheEdit)
{
    openSample();
    typeInto("MiscHello", QStringLiteral(" + 1"));
    // Closing the window as the user does writes the pending edit before the fixture tears the
    // window down.
    w->close(); // as the user closes it
    closeWindow();
    EXPECT_EQ(code("Misc", "Hello"), QVariant(QStringLiteral("MsgBox 1 + 1")));
    openWindow();
    click(node("MiscHello"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("MsgBox 1 + 1"));
}

TEST_F(EditsSurviveTest, HidingTheWindowWritesTheEdit)
{
    openSample();
    typeInto("MiscHello", QStringLiteral(" + 2"));
    // Hiding alone, once pending events have run, is enough to write the edit.
    w->hide();
    QApplication::processEvents();
    EXPECT_EQ(code("Misc", "Hello"), QVariant(QStringLiteral("MsgBox 1 + 2")));
}

TEST_F(EditsSurviveTest, ReopeningTheLibraryWritesTheEditAndShowsTheEntryAgain)
{
    openSample();
    // The typed carriage return becomes a new line, stored as a carriage return and line feed pair
    // after End Sub.
    typeInto("UtilitiesSort", QStringLiteral("\r' end"));
    w->session().OpenTheData(); // as the Options dialog does after saving its settings
    // After the reload the pane is on the blank view, and the edit has already been written.
    EXPECT_EQ(w->currentView(), view::Blank);
    EXPECT_EQ(code("Utilities", "Sort"),
              QVariant(QStringLiteral("Sub Sort()\r\n    ' sorts\r\nEnd Sub\r\n' end")));
    // The entry last shown before the reload is shown again when clicked.
    click(node("UtilitiesSort"));
    EXPECT_EQ(w->currentView(), view::Code);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("Sub Sort()\n    ' sorts\nEnd Sub\n' end"));
}

} // namespace
