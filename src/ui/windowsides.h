#pragma once

// The window's side of each component: the narrow interface through which it reaches the
// window. Each is a small class of the window, so that the window class itself keeps a short
// public surface.

#include "codeviewwindow.h"
#include "frmtarnwick.h"
#include "session.h"
#include "treewindow.h"

namespace tw {

class frmTarnwick::SessionSide : public SessionUser {
public:
    explicit SessionSide(frmTarnwick& w) : m_w(w) {}
    int MsgBox(const QString& prompt, int flags) override;
    void keepText(const QString& text) override;
    void modeChosen(bool multiUser) override;
    void libraryOpened() override;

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

private:
    frmTarnwick& m_w;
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

} // namespace tw
