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
#include <QToolBar>
#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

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
        QTest::mouseRelease(w->txtFields->viewport(), b, Qt::NoModifier, QPoint(5, 5));
        QApplication::processEvents();
    }
    void selectInEditor(int start, int length)
    {
        w->txtFields->setFocus();
        w->txtFields->setSelStart(start);
        w->txtFields->setSelLength(length);
    }

    struct Place {
        const char* name;
        std::function<bool(frmTarnwick&)> cut, copy, paste, find;
    };
    static std::vector<Place> places()
    {
        return {
            {"Edit menu", [](frmTarnwick& f) { return f.mnuEditCut->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuEditCopy->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuEditPaste->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuEditFind->isEnabled(); }},
            {"context menu", [](frmTarnwick& f) { return f.mnuPopupCut->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuPopupCopy->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuPopupPaste->isEnabled(); },
             [](frmTarnwick& f) { return f.mnuPopupFind->isEnabled(); }},
            {"toolbar", [](frmTarnwick& f) { return f.Toolbar1->Buttons("tbrCut").Enabled(); },
             [](frmTarnwick& f) { return f.Toolbar1->Buttons("tbrCopy").Enabled(); },
             [](frmTarnwick& f) { return f.Toolbar1->Buttons("tbrPaste").Enabled(); },
             [](frmTarnwick& f) { return f.Toolbar1->Buttons("tbrFind").Enabled(); }},
        };
    }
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
    auto* old = new QMimeData;
    old->setHtml(QStringLiteral("<b>old</b>"));
    old->setText(QStringLiteral("old"));
    QGuiApplication::clipboard()->setMimeData(old);
    selectInEditor(6, 4);
    releaseInEditor();
    w->mnuEditCopy->trigger();
    const QMimeData* now = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(now->text(), QStringLiteral("beta"));
    EXPECT_FALSE(now->hasHtml());
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("alpha beta"));
    EXPECT_FALSE(w->txtFields->DataChanged());
}

TEST_F(EditCommandsTest, CutKeepsCutAndCopyOnUntilTheNextMouseRelease)
{
    click(node("GCode"));
    selectInEditor(0, 6);
    releaseInEditor();
    w->mnuPopupCut->trigger();
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("beta"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("alpha "));
    EXPECT_EQ(w->txtFields->SelLength(), 0);
    EXPECT_TRUE(w->mnuEditCut->isEnabled());
    EXPECT_TRUE(w->mnuEditCopy->isEnabled());
    // A Copy now has nothing selected: the clipboard is left with an empty text.
    w->Toolbar1->click("tbrCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    releaseInEditor();
    EXPECT_FALSE(w->mnuEditCut->isEnabled());
    EXPECT_FALSE(w->mnuEditCopy->isEnabled());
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
    w->Toolbar1->click("tbrCut");
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral(" beta"));
    selectInEditor(5, 0);
    releaseInEditor();
    w->Toolbar1->click("tbrPaste");
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral(" betaalpha"));
    w->Toolbar1->click("tbrRedo");
    w->Toolbar1_ButtonClick(QStringLiteral("tbrNoSuchButton"));
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral(" betaalpha"));
}

TEST_F(EditCommandsTest, CtrlVInTheEditorPastesOnce)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    click(node("GCode"));
    ASSERT_TRUE(w->mnuEditPaste->isEnabled());
    selectInEditor(5, 0);
    QTest::keyClick(w->txtFields, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("alphaXY beta"));
    EXPECT_EQ(w->txtFields->Tag, QString());
    // The next Paste command pastes again: the mark was used up by the key press.
    w->mnuEditPaste->trigger();
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("alphaXYXY beta"));
}

TEST_F(EditCommandsTest, StaleMarkMakesTheNextPasteCommandOnlyClearIt)
{
    const std::vector<std::pair<const char*, std::function<void(frmTarnwick&)>>> commands = {
        {"Edit menu", [](frmTarnwick& f) { f.mnuEditPaste->trigger(); }},
        {"context menu", [](frmTarnwick& f) { f.mnuPopupPaste->trigger(); }},
        {"toolbar", [](frmTarnwick& f) { f.Toolbar1->click("tbrPaste"); }},
    };
    for (const auto& [name, paste] : commands) {
        SCOPED_TRACE(name);
        // The clipboard gets its text after the entry was shown: Paste is still off.
        QGuiApplication::clipboard()->clear();
        click(root());
        click(node("GCode"));
        w->txtFields->selectAll();
        w->txtFields->setSelText(QStringLiteral("ab"));
        QGuiApplication::clipboard()->setText(QStringLiteral("Z"));
        ASSERT_FALSE(w->mnuEditPaste->isEnabled());
        selectInEditor(1, 0);
        QTest::keyClick(w->txtFields, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(w->txtFields->Text(), QStringLiteral("aZb")); // the editor's own paste
        EXPECT_EQ(w->txtFields->Tag, QStringLiteral("Pasted"));
        releaseInEditor();
        ASSERT_TRUE(w->mnuEditPaste->isEnabled());
        paste(*w);
        EXPECT_EQ(w->txtFields->Text(), QStringLiteral("aZb"));
        EXPECT_EQ(w->txtFields->Tag, QString());
        paste(*w);
        EXPECT_EQ(w->txtFields->Text(), QStringLiteral("aZZb"));
    }
}

TEST_F(EditCommandsTest, UndoButtonUndoesTheEditorsLastChange)
{
    click(node("GCode"));
    w->activateWindow();
    selectInEditor(10, 0);
    QTest::keyClicks(w->txtFields, QStringLiteral("!"));
    ASSERT_EQ(w->txtFields->Text(), QStringLiteral("alpha beta!"));
    QWidget* undoButton = w->Toolbar1->widgetForAction(w->Toolbar1->Buttons("tbrUndo").action());
    ASSERT_TRUE(undoButton);
    QTest::mouseClick(undoButton, Qt::LeftButton);
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("alpha beta"));
    EXPECT_FALSE(w->mnuEditUndo->isEnabled());
    EXPECT_FALSE(w->mnuPopupUndo->isEnabled());
}

TEST_F(EditCommandsTest, TabTypesATabAndTheFocusStays)
{
    click(node("GCode"));
    w->activateWindow();
    selectInEditor(5, 0);
    QTest::keyClick(w->txtFields, Qt::Key_Tab);
    EXPECT_EQ(w->txtFields->Text(), QStringLiteral("alpha\t beta"));
    EXPECT_TRUE(w->txtFields->hasFocus());
}

TEST_F(EditCommandsTest, RightButtonOpensTheContextMenuWithCurrentStates)
{
    click(node("GCode"));
    selectInEditor(0, 5);
    releaseInEditor(Qt::RightButton);
    EXPECT_TRUE(w->mnuPopup->isVisible());
    EXPECT_TRUE(w->mnuPopupCopy->isEnabled());
    EXPECT_TRUE(w->mnuPopupCut->isEnabled());
    w->mnuPopup->hide();
    releaseInEditor(Qt::LeftButton);
    EXPECT_FALSE(w->mnuPopup->isVisible());
}

} // namespace
