#pragma once

// What the tree's procedures need of the main window: the tree and the pane's views, the
// status bar and pointer, the commands, the tree's pop-up menu, and the other components of the
// window that showing a node brings up to date.

#include <QString>

class QAction;
class QMenu;
class QUrl;

namespace tw {

class CommandStates;
class OleContainer;
class RichTextBox;
class TreeView;

// The tree's pop-up menu: its items, which the tree shows and names for the node clicked.
struct TreePopupMenu {
    QMenu* mnuTreeviewPopup = nullptr;
    QAction* Insert = nullptr; // Insert New Group / Insert New Entry / Delete Entry
    QAction* Delete = nullptr; // Delete Group
    QAction* Sep1 = nullptr;
    QAction* Rename = nullptr;
    QAction* Unlock = nullptr; // Remove Record Lock
    QAction* Sep2 = nullptr;
    QAction* Refresh = nullptr; // Refresh / Refresh Group
};

class TreeWindow {
public:
    virtual ~TreeWindow() = default;

    // ---- Views -----------------------------------------------------------------------------
    virtual TreeView& tvTreeView() = 0;
    virtual RichTextBox& txtFields() = 0;
    virtual OleContainer& oleField2() = 0;
    virtual int currentView() const = 0;
    virtual void SwitchView(int view) = 0; // a view:: number
    virtual void ArrangeControls() = 0;
    // Shows `page` in the web view and waits, letting window events run, until it is loaded
    // (or a generous bound has passed).
    virtual void showStartPage(const QUrl& page) = 0;
    virtual void stopWebBrowser() = 0;

    // ---- Status ----------------------------------------------------------------------------
    // The status bar's first panel, painted at once.
    virtual void setStatusText(const QString& text) = 0;
    // The window's pointer: 0 default, 13 arrow and hourglass.
    virtual void setMousePointer(int pointer) = 0;
    // The load progress over the status bar; hidden until shown.
    virtual void showProgress(int maximum) = 0;
    virtual void setProgress(int value) = 0;
    virtual void hideProgress() = 0;
    // The status bar shows its panels (it shows one text while the window loads).
    virtual void showStatusPanels() = 0;

    // ---- Commands --------------------------------------------------------------------------
    virtual CommandStates& commands() = 0;
    virtual TreePopupMenu treePopup() = 0;

    // ---- The rest of the window ------------------------------------------------------------
    // The window is being unloaded (Abort in an error report): long work stops.
    virtual bool isUnloading() const = 0;
    // The poll of another user's lock stops.
    virtual void stopLockTimer() = 0;
    // The code view follows the entry shown: colouring and the edit commands.
    virtual void UpdateColourCoding() = 0;
    virtual void SetEditCommands() = 0;
    // The attachments follow the entry shown: the name of its attached file ("" for code), and
    // its web page shown in the web view when it is one.
    virtual QString AttachmentFileName() = 0;
    virtual void ShowHTMLAttachment() = 0;
    // An entry was deleted: the web page last shown of an attachment goes from the web view
    // and from disk (it may have been the deleted entry's).
    virtual void dropHTMLPage() {}
};

} // namespace tw
