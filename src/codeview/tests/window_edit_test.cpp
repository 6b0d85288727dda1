// The edit commands in the main window: Cut, Copy and Paste in the Edit menu, the editor's
// context menu and the toolbar, their enabled states, the paste mark of Ctrl+V, Undo and Redo
// on the toolbar, Tab inside the editor.

#include "keyedtoolbar.h"
#include "richtextbox.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QToolBar>
#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// Fixture with an entry holding "alpha beta" and an attachment entry. The clipboard is emptied
// first, so Paste starts off in every test.
class EditCommandsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QGuiApplication::clipboard()->clear();
        makeLibrary(home->libraryPath(), {{"G", "Code", QStringLiteral("alpha beta"), {}, {}},
                                          {"G", "File", QVariant(), "notes.txt", "some notes"}});
        openWindow();
    }

    // A mouse button let go over the editor, where the user left it.
    void releaseInEditor(Qt::MouseButton b = Qt::LeftButton)
    {
        // The command states are refreshed on a release in the editor, so the tests call this
        // after changing the selection or the clipboard. Pending events are run so the refresh is
        // done before any check.
        QTest::mouseRelease(txtFields()->viewport(), b, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    void selectInEditor(int start, int length)
    {
        txtFields()->setFocus();
        txtFields()->setSelStart(start);
        txtFields()->setSelLength(length);
    }

    // One of the places the edit commands appear, with a getter for each command's enabled state
    // there.
    struct Place {
        const char* name;
        std::function<bool(frmTarnwick&)> cut, copy, paste, find;
    };
    static std::vector<Place> places()
    {
        return {
            {"Edit menu", [](frmTarnwick& f) { return actionIn(f, "mnuEditCut")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuEditCopy")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuEditPaste")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuEditFind")->isEnabled(); }},
            {"context menu", [](frmTarnwick& f) { return actionIn(f, "mnuPopupCut")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuPopupCopy")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuPopupPaste")->isEnabled(); },
             [](frmTarnwick& f) { return actionIn(f, "mnuPopupFind")->isEnabled(); }},
            {"toolbar",
             [](frmTarnwick& f) {
                 return findNamed<KeyedToolBar>(f, "Toolbar1")->Buttons("tbrCut").Enabled();
             },
             [](frmTarnwick& f) {
                 return findNamed<KeyedToolBar>(f, "Toolbar1")->Buttons("tbrCopy").Enabled();
             },
             [](frmTarnwick& f) {
                 return findNamed<KeyedToolBar>(f, "Toolbar1")->Buttons("tbrPaste").Enabled();
             },
             [](frmTarnwick& f) {
                 return findNamed<KeyedToolBar>(f, "Toolbar1")->Buttons("tbrFind").Enabled();
             }},
        };
    }
    // Checks the same states in all three places; Find is expected on in every view and state.
    void expectStates(bool cut, bool copy, bool paste, const char* what)
    {
        for (const Place& p : places()) {
            SCOPED_TRACE(std::string(what) + ", " + p.name);
            EXPECT_EQ(p.cut(*w), cut);
            EXPECT_EQ(p.copy(*w), copy);
            EXPECT_EQ(p.paste(*w), paste);
            EXPECT_TRUE(p.find(*w));
        }
    }
};

TEST_F(EditCommandsTest, StatesFollowTheSelectionTheClipboardAndTheView)
{
    click(node("GCode"));
    expectStates(false, false, false, "code, nothing selected, empty clipboard");
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    selectInEditor(0, 5);
    releaseInEditor();
    expectStates(true, true, true, "code, selection, text on the clipboard");
    selectInEditor(3, 0);
    releaseInEditor();
    // An empty selection at 3 turns Cut and Copy off, while Paste stays on for the clipboard text.
    expectStates(false, false, true, "code, no selection");

    // Nothing to cut, copy or paste where the editor is not shown.
    for (const char* key : {"GFile", "GroupG", ""}) {
        click(*key ? node(QString::fromLatin1(key)) : root());
        expectStates(false, false, false, key);
    }
}

TEST_F(EditCommandsTest, CopyLeavesExactlyTheSelectionAsPlainText)
{
    click(node("GCode"));
    // The old clipboard holds HTML as well as text, so the hasHtml check shows that Copy replaced
    // the whole content.
    auto* old = new QMimeData;
    old->setHtml(QStringLiteral("<b>old</b>"));
    old->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(old);
    // 6..10 is beta.
    selectInEditor(6, 4);
    releaseInEditor();
    action("mnuEditCopy")->trigger();
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->text(), QStringLiteral("beta"));
    EXPECT_FALSE(now->hasHtml());
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("alpha beta"));
    // Copy does not mark the entry changed.
    EXPECT_FALSE(txtFields()->DataChanged());
}

TEST_F(EditCommandsTest, CutKeepsCutAndCopyOnUntilTheNextMouseRelease)
{
    click(node("GCode"));
    // 0..6 is "alpha " with its trailing space.
    selectInEditor(0, 6);
    releaseInEditor();
    action("mnuPopupCut")->trigger();
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("beta"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha "));
    EXPECT_EQ(txtFields()->SelLength(), 0);
    // After a cut the selection is empty, but Cut and Copy stay on until the next release
    // refreshes them.
    EXPECT_TRUE(action("mnuEditCut")->isEnabled());
    EXPECT_TRUE(action("mnuEditCopy")->isEnabled());
    // A Copy now has nothing selected: the clipboard is left with an empty text.
    toolbar()->click("tbrCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    releaseInEditor();
    EXPECT_FALSE(action("mnuEditCut")->isEnabled());
    EXPECT_FALSE(action("mnuEditCopy")->isEnabled());
    // The cut reaches the row.
    click(node("GFile"));
    EXPECT_EQ(libraryField(home->libraryPath(), "G", "Code", "Code"),
              QVariant(QStringLiteral("beta")));
}

TEST_F(EditCommandsTest, ToolbarRunsCutAndPasteAndIgnoresRedo)
{
    click(node("GCode"));
    selectInEditor(0, 5);
    releaseInEditor();
    // Cutting alpha leaves " beta", and the caret at 5 is its end, where the paste lands.
    toolbar()->click("tbrCut");
    EXPECT_EQ(txtFields()->Text(), QStringLiteral(" beta"));
    selectInEditor(5, 0);
    releaseInEditor();
    toolbar()->click("tbrPaste");
    EXPECT_EQ(txtFields()->Text(), QStringLiteral(" betaalpha"));
    toolbar()->click("tbrRedo");
    // A button key with no command is ignored rather than raising an error.
    w->Toolbar1_ButtonClick(QStringLiteral("tbrNoSuchButton"));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral(" betaalpha"));

    // After an Undo there is something the editor could redo: the Redo button still does
    // nothing, and neither does the menu's Redo.
    txtFields()->setFocus();
    // This Undo takes back the paste, which leaves the editor something to redo.
    toolbar()->click("tbrUndo");
    ASSERT_EQ(txtFields()->Text(), QStringLiteral(" beta"));
    ASSERT_TRUE(txtFields()->canRedo());
    toolbar()->click("tbrRedo");
    EXPECT_EQ(txtFields()->Text(), QStringLiteral(" beta"));
    action("mnuEditRedo")->trigger();
    EXPECT_EQ(txtFields()->Text(), QStringLiteral(" beta"));
}

TEST_F(EditCommandsTest, CommandsLeftOnBeforeAnotherUsersLockWasReadChangeNothing)
{
    // Multi-user mode is read when the window opens, so the window is opened again after the
    // setting is written.
    settings::MultiUser.writeText(QStringLiteral("1"));
    openWindow();
    click(node("GCode"));
    selectInEditor(0, 5);
    releaseInEditor();
    QGuiApplication::clipboard()->setText(QStringLiteral("zz"));
    // The second release picks up the clipboard text that was set after the first one.
    releaseInEditor();
    ASSERT_TRUE(action("mnuEditCut")->isEnabled());
    ASSERT_TRUE(action("mnuEditPaste")->isEnabled());
    ASSERT_TRUE(action("mnuRecordColour")->isEnabled());
    const bool colour = action("mnuRecordColour")->isChecked();
    // The states were set before the entry was found held by another user.
    w->recordLock().lockRead(true);
    for (const char* item : {"mnuEditCut", "mnuEditPaste", "mnuRecordColour",
                             "mnuToolsReApplyColour"}) {
        SCOPED_TRACE(item);
        // trigger does nothing on a disabled QAction, so each item is forced on to reach its
        // handler. The handler must then leave the text, clipboard, check mark and stored flag as
        // they were.
        action(item)->setEnabled(true);
        action(item)->trigger();
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("alpha beta"));
        EXPECT_EQ(action("mnuRecordColour")->isChecked(), colour);
        EXPECT_EQ(libraryField(home->libraryPath(), "G", "Code", "ColourCode").toBool(), colour);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("zz"));
}

TEST_F(EditCommandsTest, CtrlVInTheEditorPastesOnce)
{
    // The clipboard has text before the entry is shown, so Paste is already on when Ctrl+V is
    // pressed.
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    click(node("GCode"));
    ASSERT_TRUE(action("mnuEditPaste")->isEnabled());
    selectInEditor(5, 0);
    QTest::keyClick(txtFields(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("alphaXY beta"));
    // With Paste on, the key press leaves no paste mark behind.
    EXPECT_EQ(txtFields()->Tag, QString());
    // The next Paste command pastes again: the mark was used up by the key press.
    action("mnuEditPaste")->trigger();
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("alphaXYXY beta"));
}

TEST_F(EditCommandsTest, StaleMarkMakesTheNextPasteCommandOnlyClearIt)
{
    // The same sequence is run through each of the three Paste commands.
    const std::vector<std::pair<const char*, std::function<void(frmTarnwick&)>>> commands = {
        {"Edit menu", [](frmTarnwick& f) { actionIn(f, "mnuEditPaste")->trigger(); }},
        {"context menu", [](frmTarnwick& f) { actionIn(f, "mnuPopupPaste")->trigger(); }},
        {"toolbar",
         [](frmTarnwick& f) { findNamed<KeyedToolBar>(f, "Toolbar1")->click("tbrPaste"); }},
    };
    for (const auto& [name, paste] : commands) {
        SCOPED_TRACE(name);
        // The clipboard gets its text after the entry was shown: Paste is still off.
        QGuiApplication::clipboard()->clear();
        click(root());
        click(node("GCode"));
        txtFields()->selectAll();
        txtFields()->setSelText(QStringLiteral("ab"));
        QGuiApplication::clipboard()->setText(QStringLiteral("Z"));
        ASSERT_FALSE(action("mnuEditPaste")->isEnabled());
        selectInEditor(1, 0);
        // With the command off, Ctrl+V falls through to the editor, which pastes and sets the Tag
        // mark.
        QTest::keyClick(txtFields(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("aZb")); // the editor's own paste
        EXPECT_EQ(txtFields()->Tag, QStringLiteral("Pasted"));
        releaseInEditor();
        ASSERT_TRUE(action("mnuEditPaste")->isEnabled());
        // The first Paste only clears the stale mark, so the key's paste is not repeated; the
        // second one pastes.
        paste(*w);
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("aZb"));
        EXPECT_EQ(txtFields()->Tag, QString());
        paste(*w);
        EXPECT_EQ(txtFields()->Text(), QStringLiteral("aZZb"));
    }
}

TEST_F(EditCommandsTest, UndoButtonUndoesTheEditorsLastChange)
{
    click(node("GCode"));
    w->activateWindow();
    selectInEditor(10, 0);
    QTest::keyClicks(txtFields(), QStringLiteral("!"));
    ASSERT_EQ(txtFields()->Text(), QStringLiteral("alpha beta!"));
    // Clicks the button widget itself, so the toolbar's own click handling runs rather than only
    // the action.
    QWidget* undoButton = toolbar()->widgetForAction(button("tbrUndo").action());
    ASSERT_TRUE(undoButton);
    QTest::mouseClick(undoButton, Qt::LeftButton);
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("alpha beta"));
    // The only change has been undone, so both Undo items go off.
    EXPECT_FALSE(action("mnuEditUndo")->isEnabled());
    EXPECT_FALSE(action("mnuPopupUndo")->isEnabled());
}

// Typing into a coloured entry, the comment recoloured after each key: one Ctrl+Z takes back
// the run typed, colours included, and nothing is printed.
TEST_F(EditCommandsTest, OneCtrlZTakesBackOneRunOfTypingInAColouredEntry)
{
    // Static because the handler must be a capture-less lambda that converts to a function
    // pointer.
    static QStringList printed;
    printed.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { printed << text; });
    click(node("GCode"));
    w->activateWindow();
    ASSERT_TRUE(w->codeViewController().RecordColourCoded());
    selectInEditor(10, 0);
    const auto type = [this](const QString& text) {
        for (const QChar c : text) {
            QTest::keyClicks(txtFields(), QString(c));
            QApplication::processEvents(); // the lines typed are recoloured between the keys
        }
    };
    const auto greenAt = [this](int pos) {
        return txtFields()->charFormatAt(pos).foreground().color() == colorFromVb(VbDarkGreen);
    };
    type(QStringLiteral(" ' abc def"));
    ASSERT_EQ(txtFields()->Text(), QStringLiteral("alpha beta ' abc def"));
    // Position 14 is the b of abc, inside the comment.
    ASSERT_TRUE(greenAt(14));
    QTest::keyClick(txtFields(), Qt::Key_Return);
    QApplication::processEvents();
    type(QStringLiteral("x = 1"));

    // Each Ctrl+Z takes back one run: the typed x = 1, then the Return, then the whole commented
    // run. The recolouring adds no undo steps of its own, so canUndo is false at the end.
    const QStringList steps = {QStringLiteral("alpha beta ' abc def\n"),
                               QStringLiteral("alpha beta ' abc def"),
                               QStringLiteral("alpha beta")};
    for (const QString& expected : steps) {
        QTest::keyClick(txtFields(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(txtFields()->Text(), expected);
    }
    EXPECT_FALSE(greenAt(3));
    EXPECT_FALSE(txtFields()->canUndo());
    // The old handler is restored before the check so that a failure message is not captured.
    qInstallMessageHandler(before);
    EXPECT_TRUE(printed.isEmpty()) << printed.join(u'\n').toStdString();
}

TEST_F(EditCommandsTest, TabTypesATabAndTheFocusStays)
{
    click(node("GCode"));
    w->activateWindow();
    selectInEditor(5, 0);
    QTest::keyClick(txtFields(), Qt::Key_Tab);
    // The Tab is inserted as a character instead of moving the focus.
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("alpha\t beta"));
    EXPECT_TRUE(txtFields()->hasFocus());
}

TEST_F(EditCommandsTest, RightButtonOpensTheContextMenuWithCurrentStates)
{
    click(node("GCode"));
    selectInEditor(0, 5);
    // A right-button release opens the popup, with states refreshed from the selection 0..5.
    releaseInEditor(Qt::RightButton);
    EXPECT_TRUE(menu("mnuPopup")->isVisible());
    EXPECT_TRUE(action("mnuPopupCopy")->isEnabled());
    EXPECT_TRUE(action("mnuPopupCut")->isEnabled());
    menu("mnuPopup")->hide();
    // A left-button release does not open it.
    releaseInEditor(Qt::LeftButton);
    EXPECT_FALSE(menu("mnuPopup")->isVisible());
}

} // namespace
