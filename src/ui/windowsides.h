/*
 * Nested classes of the window, each implementing one component's interface (SessionUser,
 * TreeWindow, CodeViewWindow, AttachmentsWindow, LockWindow, FindWindow, DialogsWindow) by holding
 * a reference to the window and forwarding each call to its widgets, its controllers or its own
 * methods. Every side shares the one window and its state: the same command states, the same field
 * editor and the same status bar, so one side's changes show through another's. Two sides keep
 * state of their own. TreeSide times the progress bar so that a load paints it only at a pace a
 * person can see. LockSide owns a file watcher that setLockTimer turns on and off with the lock
 * timer, so a write by another copy is read before the next tick.
 */
#pragma once

// The window's side of each component: the narrow interface through which it reaches the
// window. Each is a small class of the window, so that the window class itself keeps a short
// public surface.

#include "attachmentswindow.h"
#include "codeviewwindow.h"
#include "dialogscontroller.h"
#include "findcontroller.h"
#include "frmtarnwick.h"
#include "lockwindow.h"
#include "session.h"
#include "treewindow.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>

namespace tw {

class frmTarnwick::SessionSide : public SessionUser {
public:
    // Holds the window by reference and owns none of it: the window must outlive this side.
    explicit SessionSide(frmTarnwick& w) : m_w(w) {}
    int MsgBox(const QString& prompt, int flags) override;
    void keepText(const QString& text) override;
    void modeChosen(bool multiUser) override;
    void libraryOpened() override;
    bool importOldLibrary(const QString& oldPath, const QString& newPath) override;

private:
    frmTarnwick& m_w;
};

class frmTarnwick::TreeSide : public TreeWindow {
public:
    explicit TreeSide(frmTarnwick& w) : m_w(w) {}
    TreeView& tvTreeView() override { return *m_w.tvTreeView; }
    RichTextBox& txtFields() override { return *m_w.txtFields; }
    OleContainer& oleField2() override { return *m_w.oleField2; }
    int currentView() const override { return m_w.m_view; }
    void SwitchView(int view) override { m_w.SwitchView(view); }
    void ArrangeControls() override { m_w.ArrangeControls(); }
    void showStartPage(const QUrl& page) override { m_w.showStartPage(page); }
    void stopWebBrowser() override;
    void setStatusText(const QString& text) override;
    void setMousePointer(int pointer) override { m_w.setMousePointer(pointer); }
    void showProgress(int maximum) override;
    void setProgress(int value) override;
    void hideProgress() override;
    void showStatusPanels() override;
    CommandStates& commands() override;
    TreePopupMenu treePopup() override;
    bool isUnloading() const override { return m_w.m_unloading; }
    void stopLockTimer() override;
    void UpdateColourCoding() override;
    void SetEditCommands() override;
    QString AttachmentFileName() override;
    void ShowHTMLAttachment() override;
    void dropHTMLPage() override;

private:
    frmTarnwick& m_w;
    QElapsedTimer m_progressShown;   // when the bar was shown for a load
    QElapsedTimer m_progressPainted; // when it was last painted during the load
};

class frmTarnwick::CodeSide : public CodeViewWindow {
public:
    explicit CodeSide(frmTarnwick& w) : m_w(w) {}
    RichTextBox& txtFields() override { return *m_w.txtFields; }
    OleContainer& oleField2() override { return *m_w.oleField2; }
    void SwitchView(int view) override { m_w.SwitchView(view); }
    void setMousePointer(int pointer) override { m_w.setMousePointer(pointer); }
    CommandStates& commands() override;
    void popupEditMenu() override;

private:
    frmTarnwick& m_w;
};

class frmTarnwick::AttachSide : public AttachmentsWindow {
public:
    explicit AttachSide(frmTarnwick& w) : m_w(w) {}
    void ShowStatus(const QString& text) override;
    // Busy and idle map to two fixed pointer values passed to the window, the same pair FindSide
    // uses, so either component shows one pointer while it works.
    void setBusyPointer(bool busy) override { m_w.setMousePointer(busy ? 13 : 0); }
    OleContainer& oleField2() override { return *m_w.oleField2; }
    QString currentFileName() override;
    QString editorText() override;
    bool RecordIsMine() override;
    void storeAttachment(const QString& fileName, bool replaceCode) override;
    void setOriginalFileName(const QString& caption) override;
    void setSelectedNodeImage(const QString& imageKey) override;
    QString addToProjectCaption() override;
    void ShowCurrentNode() override;
    void SwitchView(int view) override { m_w.SwitchView(view); }
    void navigateWebView(const QUrl& url) override;
    VBProject* ActiveVBProject() override;
    int ReportError(const QString& source, const VbError& error) override;

private:
    frmTarnwick& m_w;
};

class frmTarnwick::LockSide : public LockWindow {
public:
    // Defined out of line because it also connects the file watcher: a change of the watched
    // library runs the lock poll under Guarded, and only while tmrMultiUser is active.
    explicit LockSide(frmTarnwick& w);
    Node selectedNode() override;
    RichTextBox& txtFields() override { return *m_w.txtFields; }
    void showLockPicture(bool shown) override;
    void setLockToolTips(const QString& text) override;
    // Starting the timer also starts watching the library file, and stopping it removes every
    // watched path. A library named as a server, or an empty name, is never watched.
    void setLockTimer(bool running) override;
    void shownEntryGone() override;
    void lockChangedHands() override;

private:
    // Adds a path only when none is watched yet, so repeated starts never watch one file twice.
    void watchLibrary(bool watch);

    frmTarnwick& m_w;
    // While the poll runs, a change of the library file (another copy wrote to it) reads the
    // row at once instead of at the next tick.
    QFileSystemWatcher m_libraryWatch;
};

class frmTarnwick::FindSide : public FindWindow {
public:
    explicit FindSide(frmTarnwick& w) : m_w(w) {}
    // Find's dialogs open over the window itself.
    QWidget* dialogOwner() override { return &m_w; }
    bool LoadTree(const dao::Sql& filter, StepProgress* progress) override;
    void setClearFindEnabled(bool enabled) override;
    void setBusyPointer(bool busy) override { m_w.setMousePointer(busy ? 13 : 0); }
    void selectRootAndShow() override;
    int ReportError(const QString& source, const VbError& error) override;

private:
    frmTarnwick& m_w;
};

class frmTarnwick::DialogsSide : public DialogsWindow {
public:
    explicit DialogsSide(frmTarnwick& w) : m_w(w) {}
    QWidget* dialogOwner() override { return &m_w; }
    void stopLockTimer() override;
    // The error goes straight to the window, which shows the failure of the open.
    void libraryOpenFailed(const VbError& error) override { m_w.showOpenFailure(error); }

private:
    frmTarnwick& m_w;
};

} // namespace tw
