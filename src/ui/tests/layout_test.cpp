// The main window's frame and layout: menus as designed, the panes following the window and
// the splitter, and the placement surviving a restart.

#include "keyedtoolbar.h"
#include "richtextbox.h"
#include "settings.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

using namespace tw;
using namespace tw::test;

namespace {

// Checks the main window's frame. The menu bar, pop-up menu, tool bar and status bar are checked
// on a window that has just been constructed, and the layout in twips is checked after openWindow.
// A splitter drag and its clamping are covered, as is the placement that closeWindow saves to the
// settings and the next openWindow reads back. Settings written before openWindow set up each
// starting state. The fixture adds only a helper that turns the tree's pixel width into twips, so
// expectations use the settings' own unit. Most tolerances are 15 twips, which is one pixel here:
// 66 pixels read back as 990 twips.
class LayoutTest : public WindowTest {
protected:
    double treeWidthTwips() const { return frmTarnwick::toTwips(tree()->width()); }
};

// Separators come out as "-", so the expected lists check their places too. A submenu shows only
// as its title, which is why mnuHelpWeb is listed on its own further down.
QStringList menuCaptions(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST_F(LayoutTest, MenuBarHasEveryCaptionShortcutAndDesignState)
{
    // Assigned directly rather than through openWindow, so these are the states before any library
    // or setting is applied.
    w = new frmTarnwick(); // as designed, before anything is loaded
    const QList<QAction*> menus = w->menuBar()->actions();
    QStringList titles;
    for (QAction* m : menus)
        titles << m->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Record", "&Tools", "&Help"}));
    EXPECT_EQ(menuCaptions(menus[0]->menu()),
              (QStringList{"&New...", "&Delete", "&Attach File...", "-",
                           "Add File To Current &Project", "-", "E&xit"}));
    EXPECT_EQ(menuCaptions(menus[1]->menu()),
              (QStringList{"Undo", "Redo", "-", "Cu&t", "&Copy", "&Paste", "-", "&Find...",
                           "Clea&r Find Results"}));
    EXPECT_EQ(menuCaptions(menus[2]->menu()),
              (QStringList{"Colour Code Comments", "Re-apply &Colour Coding"}));
    EXPECT_EQ(menuCaptions(menus[3]->menu()),
              (QStringList{"Text Fo&nt...", "-", "Co&mpact Database...", "&Repair Database...", "-",
                           "&Options..."}));
    EXPECT_EQ(
        menuCaptions(menus[4]->menu()),
        (QStringList{"Icon &Descriptions...", "-", "Pellacor On The &Web", "-", "&About..."}));
    // The web item under Help is a submenu, and its one item is only reachable through the submenu
    // itself.
    EXPECT_EQ(menuCaptions(menu("mnuHelpWeb")), (QStringList{"Pellacor Home Page"}));

    EXPECT_EQ(action("mnuEditUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(action("mnuEditCut")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(action("mnuEditCopy")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(action("mnuEditPaste")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(action("mnuEditFind")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(action("mnuToolsReApplyColour")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_FALSE(action("mnuEditUndo")->isEnabled());
    EXPECT_FALSE(action("mnuEditRedo")->isEnabled());
    EXPECT_FALSE(action("mnuEditClearFind")->isEnabled());
    EXPECT_TRUE(action("mnuEditFind")->isEnabled());

    EXPECT_EQ(
        menuCaptions(menu("mnuPopup")),
        (QStringList{"&Undo", "-", "Cu&t", "&Copy", "&Paste", "&Delete", "-", "&Find...",
                     "Clea&r Find Results", "-", "Te&xt Font...", "Re-apply &Colour Coding"}));
    EXPECT_FALSE(action("mnuPopupUndo")->isEnabled());
    EXPECT_FALSE(action("mnuPopupDelete")->isEnabled());

    // keys() gives the buttons in tool bar order, so this also pins the order of the buttons.
    EXPECT_EQ(toolbar()->keys(),
              (QStringList{"tbrNew", "tbrDelete", "tbrInsertFile", "tbrAddToProject", "tbrCut",
                           "tbrCopy", "tbrPaste", "tbrUndo", "tbrRedo", "tbrFind"}));
    EXPECT_EQ(button("tbrFind").ToolTipText(), QStringLiteral("Find"));
    // A tool button shares its command's state with the menu item: off where the item is off.
    // Undo and Redo have buttons of their own, on.
    struct Shared {
        const char* button;
        const char* item;
    };
    // Undo and Redo are left out of this list because their buttons stay on while the menu items
    // are off, as the two checks after the loop show.
    for (const Shared& c : {Shared{"tbrNew", "mnuFileNew"}, Shared{"tbrDelete", "mnuFileDelete"},
                            Shared{"tbrInsertFile", "mnuFileAttach"},
                            Shared{"tbrAddToProject", "mnuFileAddToProject"},
                            Shared{"tbrCut", "mnuEditCut"}, Shared{"tbrCopy", "mnuEditCopy"},
                            Shared{"tbrPaste", "mnuEditPaste"}, Shared{"tbrFind", "mnuEditFind"}})
        EXPECT_EQ(button(QString::fromLatin1(c.button)).Enabled(), action(c.item)->isEnabled())
            << c.button;
    EXPECT_FALSE(button("tbrCut").Enabled());
    EXPECT_TRUE(button("tbrUndo").Enabled());
    EXPECT_TRUE(button("tbrRedo").Enabled());
    // Disabled and checked as designed, item by item.
    struct State {
        const char* name;
        bool enabled;
        bool checked;
    };
    // The table covers both menus' items, and the last check inside the loop adds that
    // mnuRecordColour is the only checkable one of them.
    for (const State& st : {State{"mnuFileNew", true, false}, State{"mnuFileDelete", false, false},
                            State{"mnuFileAttach", false, false},
                            State{"mnuFileAddToProject", false, false},
                            State{"mnuFileExit", true, false}, State{"mnuEditUndo", false, false},
                            State{"mnuEditRedo", false, false}, State{"mnuEditCut", false, false},
                            State{"mnuEditCopy", false, false}, State{"mnuEditPaste", false, false},
                            State{"mnuEditFind", true, false},
                            State{"mnuEditClearFind", false, false},
                            State{"mnuRecordColour", true, true},
                            State{"mnuToolsReApplyColour", true, false},
                            State{"mnuPopupUndo", false, false}, State{"mnuPopupCut", false, false},
                            State{"mnuPopupCopy", false, false}, State{"mnuPopupPaste", false, false},
                            State{"mnuPopupDelete", false, false},
                            State{"mnuPopupClearFind", false, false}}) {
        SCOPED_TRACE(st.name);
        QAction* a = action(st.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), st.enabled);
        EXPECT_EQ(a->isChecked(), st.checked);
        EXPECT_EQ(a->isCheckable(), QByteArray(st.name) == "mnuRecordColour");
    }
    // Four status bar panels as designed.
    EXPECT_EQ(statusBar()->PanelCount(), 4);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tarnwick"));
}

TEST_F(LayoutTest, FirstRunPlacesTheWindowAndCorrectsTheSplitter)
{
    openWindow();
    // A default left of 1000 twips becomes 66 whole pixels, and toTwips reads that back as 66 × 15
    // = 990. The default width of 6495 twips is 433 pixels.
    EXPECT_EQ(frmTarnwick::toTwips(w->x()), 990); // 1000 twips is 66 whole pixels
    EXPECT_EQ(frmTarnwick::toTwips(w->width()), 6495);
    // The designed splitter (6120) is corrected to window width - 1500.
    EXPECT_NEAR(treeWidthTwips(), frmTarnwick::toTwips(w->width()) - 1500, 15);
    // The tree gets the width minus 1500 twips, and the editor starts 40 twips right of that and
    // stops 100 twips short of the right edge. For a 6495 twip window, p is 4995, the editor's x
    // is toPixels(5035) and its width is toPixels(1360).
    const double p = frmTarnwick::toTwips(w->width()) - 1500;
    EXPECT_EQ(txtFields()->x(), frmTarnwick::toPixels(p + 40));
    EXPECT_EQ(txtFields()->width(),
              frmTarnwick::toPixels(frmTarnwick::toTwips(w->width()) - (p + 140)));
}

TEST_F(LayoutTest, NarrowWindowGivesTreeWindowWidthMinus1500)
{
    openWindow();
    // 2700 twips is 180 pixels, so the tree should be about 1200 twips wide.
    w->resize(frmTarnwick::toPixels(2700), w->height());
    QApplication::processEvents();
    EXPECT_NEAR(treeWidthTwips(), frmTarnwick::toTwips(w->width()) - 1500, 15);
}

TEST_F(LayoutTest, DraggingTheSplitterClampsTheLayoutAndSavesThePositionInForce)
{
    openWindow();
    // Widened to 9000 twips (600 pixels) so that the only clamp that can apply is the 1500 twip
    // minimum on the tree.
    w->resize(frmTarnwick::toPixels(9000), w->height());
    QApplication::processEvents();
    QWidget* grip = widget("imgSplitter");
    const QPoint start(2, grip->height() / 2);
    // Drag the bar to 800 twips from the window's left edge.
    const int targetX = frmTarnwick::toPixels(800) - grip->x();
    QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(widget("picSplitter")->isVisibleTo(w));
    // The move is sent as a raw event with the left button in its buttons, so the grip sees a move
    // with the button still down.
    QMouseEvent move(QEvent::MouseMove, QPointF(targetX, start.y()),
                     grip->mapToGlobal(QPointF(targetX, start.y())), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, QPoint(targetX, start.y()));
    EXPECT_FALSE(widget("picSplitter")->isVisibleTo(w));
    // The drop at 800 twips is raised to the 1500 twip minimum.
    EXPECT_NEAR(treeWidthTwips(), 1500, 15);

    closeWindow();
    // The tree's width as the layout corrected it, not where the bar was let go.
    EXPECT_NEAR(settings::SplitterPos.read(), 1500, 15);

    // A press and release without a move leaves the bar where it is, and that is what is saved.
    openWindow();
    w->resize(frmTarnwick::toPixels(9000), w->height());
    QApplication::processEvents();
    grip = widget("imgSplitter");
    const double gripAt = frmTarnwick::toTwips(grip->x());
    // Press and release at the same point, with no move in between.
    QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_NEAR(frmTarnwick::toTwips(grip->x()), gripAt, 15);
    closeWindow();
    EXPECT_NEAR(settings::SplitterPos.read(), gripAt, 15);
    // Shows that the value reloaded after the clamped drag was about 1500, not the 800 the bar was
    // dropped at.
    EXPECT_GT(gripAt, 1400); // not the 800 of the drag before
}

// The tree comes back as wide as it was: what is saved is the position in force, also when the
// splitter was never dragged and the window was widened since the first start.
TEST_F(LayoutTest, TheTreeComesBackAsWideAsItWasLeft)
{
    openWindow();
    const int firstTree = tree()->width();
    w->resize(frmTarnwick::toPixels(10500), w->height());
    QApplication::processEvents();
    // Widening the window keeps the tree's width, so the value saved on close is this width and
    // not a fresh width minus 1500.
    ASSERT_EQ(tree()->width(), firstTree);
    // Two close and open rounds check that the width read back is saved again unchanged.
    for (int run = 0; run < 2; ++run) {
        closeWindow();
        openWindow();
        EXPECT_EQ(w->width(), frmTarnwick::toPixels(10500));
        EXPECT_EQ(tree()->width(), firstTree) << "run " << run;
    }
}

// A placement saved on a screen that is gone (a second monitor unplugged) comes back whole on
// the screen there is.
TEST_F(LayoutTest, AWindowSavedOffEveryScreenComesBackWholeOnTheScreen)
{
    // 30000 by 20000 twips lies at 2000 by about 1333 pixels, off the primary screen. 9000 by 6000
    // twips is 600 by 400 pixels, the size expected after opening.
    settings::MainLeft.writeText(QStringLiteral("30000"));
    settings::MainTop.writeText(QStringLiteral("20000"));
    settings::MainWidth.writeText(QStringLiteral("9000"));
    settings::MainHeight.writeText(QStringLiteral("6000"));
    openWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->size(), QSize(600, 400)); // the size stays as saved where it fits
    EXPECT_TRUE(screen.contains(QRect(w->pos(), w->size())))
        << w->x() << "," << w->y() << " on " << screen.width() << "x" << screen.height();

    // One that the screen shows stays where it was put.
    w->move(40, 30);
    closeWindow();
    openWindow();
    EXPECT_EQ(w->pos(), QPoint(40, 30));
    EXPECT_EQ(w->size(), QSize(600, 400));
}

TEST_F(LayoutTest, PlacementSurvivesARestartAndIsKeptWhenClosedMinimised)
{
    openWindow();
    w->move(120, 80);
    w->resize(700, 500);
    QApplication::processEvents();
    closeWindow();
    // 120 pixels × 15 = 1800 twips, and 700 × 15 = 10500.
    EXPECT_EQ(settings::MainLeft.readText(), QStringLiteral("1800"));
    EXPECT_EQ(settings::MainWidth.readText(), QStringLiteral("10500"));

    openWindow();
    EXPECT_EQ(w->x(), 120);
    EXPECT_EQ(w->y(), 80);
    EXPECT_EQ(w->size(), QSize(700, 500));

    // A resize while minimised must not reach the settings: the saved width stays 10500, not the
    // 4500 that 300 pixels would give.
    w->showMinimized();
    w->resize(300, 300);
    closeWindow();
    EXPECT_EQ(settings::MainWidth.readText(), QStringLiteral("10500"));
}

TEST_F(LayoutTest, StoredValuesThatAreNotNumbersFallBackToDefaults)
{
    // Each of the three values falls back on its own. The width comes back as the default 6495,
    // and MultiUser counts as off because its text is not "1".
    settings::MainWidth.writeText(QStringLiteral("wide"));
    settings::SplitterPos.writeText(QStringLiteral("??"));
    settings::MultiUser.writeText(QStringLiteral("yes"));
    openWindow();
    EXPECT_EQ(frmTarnwick::toTwips(w->width()), 6495);
    EXPECT_FALSE(w->session().MultiUser());
    EXPECT_EQ(tree()->Count(), 1); // the library still opened
}

TEST_F(LayoutTest, FilenameStripMovesOnlyTheWebView)
{
    openWindow();
    // With HtmlAttachment, the file name strip sits above the web view. The view keeps its left
    // edge, width and bottom, and its top moves down by the strip's height.
    w->SwitchView(view::StartPage);
    const QRect plain = widget<QWebEngineView>("WebBrowser")->geometry();
    w->SwitchView(view::HtmlAttachment);
    const QRect withStrip = widget<QWebEngineView>("WebBrowser")->geometry();
    EXPECT_EQ(withStrip.left(), plain.left());
    EXPECT_EQ(withStrip.width(), plain.width());
    EXPECT_EQ(withStrip.top(), plain.top() + widget("FilenameBox")->height());
    EXPECT_EQ(withStrip.bottom(), plain.bottom());
}

} // namespace
