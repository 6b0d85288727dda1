// The main window's wiring: the command table, the widgets' events handed to the components, the
// load and unload sequences, the pane's views, and the window's own events.

#include "attachmentscontroller.h"
#include "codeviewcontroller.h"
#include "commandtable.h"
#include "dialogscontroller.h"
#include "errortrapping.h"
#include "findcontroller.h"
#include "frmtarnwick.h"
#include "keyedtoolbar.h"
#include "librarysets.h"
#include "olecontainer.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"
#include "startwebbrowser.h"
#include "statusbar.h"
#include "treecontroller.h"
#include "views.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineView>

namespace tw {

namespace {
// Every event handler runs through the one guard, under its own name.
void guarded(const char* source, const std::function<void()>& body)
{
    Guarded(QString::fromLatin1(source), body);
}

// A menu item of its own (not shared with another place), run as its own event handler.
void onTriggered(QAction* item, const std::function<void()>& handler)
{
    QObject::connect(item, &QAction::triggered, item, [item, handler] {
        Guarded(QStringLiteral("frmTarnwick:") + item->objectName() + QStringLiteral("_Click"),
                handler);
    });
}
} // namespace

// ---- Commands and events -------------------------------------------------------------------

void frmTarnwick::buildCommands()
{
    CommandTable& c = *m_commands;
    TreeController& t = *m_tree;
    CodeViewController& v = *m_codeView;
    AttachmentsController& a = *m_attachments;
    FindController& f = *m_find;
    DialogsController& d = *m_dialogs;
    c.add(Cmd::New, mnuFileNew, nullptr, QStringLiteral("tbrNew"), [&t] { t.mnuFileNew_Click(); });
    c.add(Cmd::Delete, mnuFileDelete, nullptr, QStringLiteral("tbrDelete"),
          [&t] { t.mnuFileDelete_Click(); });
    c.add(Cmd::InsertFile, mnuFileAttach, nullptr, QStringLiteral("tbrInsertFile"),
          [&a] { a.mnuFileAttach_Click(); });
    // Adds the module to the project or saves the file, as the item's caption says.
    c.add(Cmd::AddToProject, mnuFileAddToProject, nullptr, QStringLiteral("tbrAddToProject"),
          [&a] { a.mnuFileAddToProject_Click(); });
    c.add(Cmd::Exit, mnuFileExit, nullptr, {}, [this] { mnuFileExit_Click(); });
    c.add(Cmd::Undo, mnuEditUndo, mnuPopupUndo, {}, [&v] { v.EditUndo(); });
    c.add(Cmd::UndoButton, nullptr, nullptr, QStringLiteral("tbrUndo"), [&v] { v.EditUndo(); });
    c.add(Cmd::Redo, mnuEditRedo, nullptr, {});
    c.add(Cmd::RedoButton, nullptr, nullptr, QStringLiteral("tbrRedo"));
    c.add(Cmd::Cut, mnuEditCut, mnuPopupCut, QStringLiteral("tbrCut"), [&v] { v.EditCut(); });
    c.add(Cmd::Copy, mnuEditCopy, mnuPopupCopy, QStringLiteral("tbrCopy"), [&v] { v.EditCopy(); });
    c.add(Cmd::Paste, mnuEditPaste, mnuPopupPaste, QStringLiteral("tbrPaste"),
          [&v] { v.EditPaste(); });
    c.add(Cmd::PopupDelete, nullptr, mnuPopupDelete, {});
    c.add(Cmd::Find, mnuEditFind, mnuPopupFind, QStringLiteral("tbrFind"),
          [&f] { f.FindCommand(); });
    // The editor's pop-up item clears the find result as the Edit menu's does.
    c.add(Cmd::ClearFind, mnuEditClearFind, mnuPopupClearFind, {},
          [&f] { f.mnuEditClearFind_Click(); });
    c.add(Cmd::RecordColour, mnuRecordColour, nullptr, {}, [&v] { v.mnuRecordColour_Click(); });
    c.add(Cmd::ReApplyColour, mnuToolsReApplyColour, mnuPopupReApplyColour, {},
          [&v] { v.mnuToolsReApplyColour_Click(); });
    c.add(Cmd::Font, mnuToolsFont, mnuPopupFont, {}, [&v] { v.mnuToolsFont_Click(); });
    c.add(Cmd::Compact, mnuToolsCompact, nullptr, {}, [&d] { d.mnuToolsCompact_Click(); });
    c.add(Cmd::Repair, mnuToolsRepair, nullptr, {}, [&d] { d.mnuToolsRepair_Click(); });
    c.add(Cmd::Options, mnuToolsOptions, nullptr, {}, [&d] { d.mnuToolsOptions_Click(); });
    c.add(Cmd::IconDescriptions, mnuHelpDescriptions, nullptr, {},
          [&d] { d.mnuHelpDescriptions_Click(); });
    c.add(Cmd::WebHome, mnuHelpWebHome, nullptr, {}, [] { mnuHelpWebHome_Click(); });
    c.add(Cmd::About, mnuHelpAbout, nullptr, {}, [&d] { d.mnuHelpAbout_Click(); });

    // The tree's own pop-up menu: its items are set for the node clicked.
    onTriggered(mnuTreeviewPopupInsert, [&t] { t.mnuTreeviewPopupInsert_Click(); });
    onTriggered(mnuTreeviewPopupUnlock, [this] { m_lock->mnuTreeviewPopupUnlock_Click(); });
    onTriggered(mnuTreeviewPopupDelete, [&t] { t.mnuFileDelete_Click(); });
    onTriggered(mnuTreeviewPopupRename, [this] { tvTreeView->StartLabelEdit(); });
    onTriggered(mnuTreeviewPopupRefresh, [&t] { t.RefreshCommand(); });
}

void frmTarnwick::wireEvents()
{
    TreeController* t = m_tree.get();
    CodeViewController* v = m_codeView.get();
    // The tree.
    connect(tvTreeView, &TreeView::NodeClick, this, [this, t](Node node) {
        guarded("frmTarnwick:tvTreeView_NodeClick", [&] { t->NodeClick(node); });
        setMousePointer(0);
    });
    connect(tvTreeView, &TreeView::Collapse, this, [t](Node node) {
        guarded("frmTarnwick:tvTreeView_Collapse", [&] { t->tvTreeView_Collapse(node); });
    });
    connect(tvTreeView, &TreeView::BeforeLabelEdit, this, [t](bool& cancel) {
        guarded("frmTarnwick:tvTreeView_BeforeLabelEdit",
                [&] { t->tvTreeView_BeforeLabelEdit(cancel); });
    });
    connect(tvTreeView, &TreeView::AfterLabelEdit, this, [t](bool& cancel, const QString& text) {
        guarded("frmTarnwick:tvTreeView_AfterLabelEdit",
                [&] { t->tvTreeView_AfterLabelEdit(cancel, text); });
    });
    connect(tvTreeView, &TreeView::KeyUp, this, [t](int key, int shift) {
        guarded("frmTarnwick:tvTreeView_KeyUp", [&] { t->tvTreeView_KeyUp(key, shift); });
    });
    connect(tvTreeView, &TreeView::MouseDown, this, [t](int b, int s, int x, int y) {
        guarded("frmTarnwick:tvTreeView_MouseDown", [&] { t->tvTreeView_MouseDown(b, s, x, y); });
    });
    connect(tvTreeView, &TreeView::MouseMove, this, [t](int b, int s, int x, int y) {
        guarded("frmTarnwick:tvTreeView_MouseMove", [&] { t->tvTreeView_MouseMove(b, s, x, y); });
    });
    connect(tvTreeView, &TreeView::MouseUp, this, [t](int b, int s, int x, int y) {
        guarded("frmTarnwick:tvTreeView_MouseUp", [&] { t->tvTreeView_MouseUp(b, s, x, y); });
    });
    connect(tvTreeView, &TreeView::DragOver, this, [t](int x, int y, int state) {
        guarded("frmTarnwick:tvTreeView_DragOver", [&] { t->tvTreeView_DragOver(x, y, state); });
    });
    connect(tvTreeView, &TreeView::DragDrop, this, [t](int x, int y) {
        guarded("frmTarnwick:tvTreeView_DragDrop", [&] { t->tvTreeView_DragDrop(x, y); });
    });

    // The editor.
    connect(txtFields, &RichTextBox::Change, this,
            [v] { guarded("frmTarnwick:txtFields_Change", [&] { v->txtFields_Change(); }); });
    connect(txtFields, &RichTextBox::KeyDown, this, [v](int key, int shift) {
        guarded("frmTarnwick:txtFields_KeyDown", [&] { v->txtFields_KeyDown(key, shift); });
    });
    connect(txtFields, &RichTextBox::GotFocus, this,
            [v] { guarded("frmTarnwick:txtFields_GotFocus", [&] { v->txtFields_GotFocus(); }); });
    connect(txtFields, &RichTextBox::MouseUp, this, [v](int b, int s, int x, int y) {
        guarded("frmTarnwick:txtFields_MouseUp", [&] { v->txtFields_MouseUp(b, s, x, y); });
    });

    // The poll of an entry another user holds.
    connect(tmrMultiUser, &QTimer::timeout, this, [this] {
        guarded("frmTarnwick:tmrMultiUser_Timer", [this] { m_lock->tmrMultiUser_Timer(); });
    });

    // The window's presence on a shared library; it never raises and asks nothing.
    connect(tmrPresence, &QTimer::timeout, this, [this] {
        if (!m_unloading)
            m_session->keepPresence();
    });

    // The tool bar runs the command of the button clicked.
    connect(Toolbar1, &KeyedToolBar::ButtonClick, this, [this](const QString& key) {
        guarded("frmTarnwick:Toolbar1_ButtonClick", [&] { Toolbar1_ButtonClick(key); });
    });

    // The web view reports its first completed page, which the start-page wait relies on.
    connect(WebBrowser, &QWebEngineView::loadFinished, this,
            [this](bool) { m_htmlFinished = true; });
}

void frmTarnwick::Toolbar1_ButtonClick(const QString& key)
{
    m_commands->runToolButton(key);
}

// ---- Load and unload -----------------------------------------------------------------------

void frmTarnwick::Load()
{
    m_loaded = true;
    m_unloading = false;
    // Abort in an error report closes this window.
    setMainWindowUnloader([this] { Unload(); });
    RestorePlacement();
    sbStatusBar->setStyle(sbrSimple); // panels appear once the tree is filled
    picLocked->resize(picLocked->pixmap().size());
    show();
    repaint();
    tmrPresence->start();
    // A server that cannot be reached may be a moment from being back: Retry opens again.
    for (bool again = true; again;) {
        try {
            m_session->open();
            again = false;
        } catch (const std::exception& ex) {
            again = showOpenFailure(toVbError(ex), true);
        }
    }
}

bool frmTarnwick::showOpenFailure(const VbError& e, bool offerRetry)
{
    // The window stays up with an empty tree and a blank pane, and says what went wrong. The
    // entry shown before is let go (its pending text went to its own library before the
    // reopening): nothing can be typed where no row is behind it. Commands that work on the
    // library's entries wait until one is open (showing a node sets them again).
    m_tree->clear();
    SwitchView(view::Blank);
    txtFields->setValue(QVariant());
    txtFields->setLocked(true);
    for (Cmd c : {Cmd::New, Cmd::Delete, Cmd::InsertFile, Cmd::AddToProject, Cmd::Find,
                  Cmd::ClearFind})
        m_commands->setEnabled(c, false);
    // Repair may be what the library needs (one opened read-only before had them off).
    m_commands->setEnabled(Cmd::Compact, true);
    m_commands->setEnabled(Cmd::Repair, true);
    sbStatusBar->Panels(1).setText(QStringLiteral("No library open"));
    setMousePointer(0);
    const QString crlf = QStringLiteral("\r\n");
    const QString howMultiUser =
        QStringLiteral("Several copies can share a library in multi-user mode: switch it on in "
                       "each of them under Tools > Options, Multi User, \"Enable Multi User "
                       "Mode\".");
    QString why = e.description() + QStringLiteral(" (error ") + QString::number(e.number()) +
                  QStringLiteral(")");
    if (e.number() == err::OpenedExclusively)
        why = QStringLiteral("The library is open in another copy of Tarnwick in single-user "
                             "mode, which has it to itself until that copy is closed.") +
              crlf + crlf + howMultiUser;
    else if (e.number() == err::InUseExclusive)
        why = QStringLiteral("The library is open in another copy of Tarnwick, and single-user "
                             "mode needs it to itself. Close the other copy first.") +
              crlf + crlf + howMultiUser;
    const bool unreachable = e.number() == err::ServerUnreachable;
    if (offerRetry && unreachable)
        return prompts().MsgBox(QStringLiteral("The library could not be opened:") + crlf +
                                    m_session->DatabaseName() + crlf + crlf + why + crlf + crlf +
                                    QStringLiteral("Press Retry to try again once the server "
                                                   "can be reached, or Cancel to go on without "
                                                   "a library."),
                                mb::RetryCancel | mb::Exclamation, appTitle()) == mb::Retry;
    prompts().MsgBox(QStringLiteral("The library could not be opened:") + crlf +
                         dao::displayName(m_session->DatabaseName()) + crlf + crlf +
                         dao::maskPasswords(why),
                     mb::Information, appTitle());
    return false;
}

void frmTarnwick::Unload()
{
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    tmrMultiUser->stop();
    tmrPresence->stop();
    // Other open windows of the program go first.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<QDialog*>(w))
            static_cast<QDialog*>(w)->reject();
    IgnoreErrors("frmTarnwick:Unload: saving the placement", [this] { SavePlacement(); });
    m_session->close();
    m_loaded = false;
    setMainWindowUnloader({});
    hide();
    emit unloaded();
}

void frmTarnwick::mnuFileExit_Click()
{
    if (m_connect)
        QMetaObject::invokeMethod(m_connect, "Hide");
    Unload();
}

// ---- The pane --------------------------------------------------------------------------------

void frmTarnwick::SwitchView(int newView)
{
    m_view = newView;
    txtFields->setVisible(newView == view::Code);
    oleField2->setVisible(newView == view::Attachment);
    GroupBox->setVisible(newView == view::Blank);
    FilenameBox->setVisible(newView == view::HtmlAttachment);
    if (newView == view::StartPage || newView == view::HtmlAttachment) {
        ArrangeControls();
        WebBrowser->setVisible(true);
    } else {
        WebBrowser->setVisible(false);
    }
}

void frmTarnwick::showStartPage(const QUrl& page)
{
    lockDownWebBrowser();
    WebBrowser->load(page);
    if (m_htmlFinished)
        return; // only the first page is waited for
    // Window events run meanwhile. A web view that never reports back must not hang the
    // window: the wait gives up after a generous bound.
    QEventLoop wait;
    QTimer bound;
    bound.setSingleShot(true);
    connect(WebBrowser, &QWebEngineView::loadFinished, &wait, &QEventLoop::quit);
    connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
    bound.start(20000);
    wait.exec();
}

void frmTarnwick::setMousePointer(int pointer)
{
    if (pointer == m_mousePointer)
        return;
    m_mousePointer = pointer;
    if (pointer == 13)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// ---- The window's own events -----------------------------------------------------------------

void frmTarnwick::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    IgnoreErrors("frmTarnwick:Form_Resize", [this] { ArrangeControls(); });
}

void frmTarnwick::closeEvent(QCloseEvent* event)
{
    Unload();
    event->accept();
}

void frmTarnwick::hideEvent(QHideEvent* event)
{
    // Hiding the window (the host's Hide, a minimised window) hands the editor's changes to the
    // row at once, so that a program ended while hidden loses nothing.
    IgnoreErrors("frmTarnwick:Form_Hide: saving the entry shown",
                 [this] { m_session->Data1().UpdateRecord(); });
    QMainWindow::hideEvent(event);
}

bool frmTarnwick::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgSplitter) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            picSplitter->setGeometry(imgSplitter->x(), imgSplitter->y(), imgSplitter->width() / 2,
                                     imgSplitter->height() - 1);
            // The bar is where the press put it: a release without a move leaves it there.
            m_splitterTwips = toTwips(picSplitter->x());
            picSplitter->show();
            picSplitter->raise();
            m_splitterMoving = true;
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_splitterMoving)
                return false;
            const auto* me = static_cast<QMouseEvent*>(event);
            double pos = toTwips(imgSplitter->x()) + toTwips(int(me->position().x()));
            const double w = toTwips(width());
            if (pos < 500)
                pos = 500;
            else if (pos > w - 500)
                pos = w - 500;
            picSplitter->move(toPixels(pos), picSplitter->y());
            m_splitterTwips = pos;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_splitterMoving)
                return false;
            double p = m_splitterTwips;
            ArrangeControls(p);
            picSplitter->hide();
            m_splitterMoving = false;
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace tw
