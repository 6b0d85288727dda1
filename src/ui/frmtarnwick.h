#pragma once

// The main window: the widgets, the menus and tool bar, their wiring and the layout. The
// program's procedures live in the components it is made of, each in its own folder: the library
// session (src/store), the record lock (src/multiuser), the tree (src/tree) and the code view
// (src/codeview). Each component reaches the window through a narrow interface of its own, which
// the window implements here.

#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QUrl;
class QWebEngineView;

namespace tw {

class AttachmentsController;
class DialogsController;
class FindController;
class CodeViewController;
class CommandTable;
class ImageList;
class KeyedToolBar;
class LibrarySession;
class OleContainer;
class RecordLock;
class RichTextBox;
class StatusBarPanels;
class TreeController;
class TreeView;
class VBE;
class VbError;

class frmTarnwick : public QMainWindow {
    Q_OBJECT

public:
    explicit frmTarnwick(QWidget* parent = nullptr);
    ~frmTarnwick() override;

    // ---- Load and unload ----------------------------------------------------------------
    // Runs the load sequence (placement, layout, upgrade, lock reset, OpenTheData). Errors end
    // the sequence; the window stays up and says what went wrong.
    void Load();
    // Runs the unload sequence once and hides the window. Safe to call twice.
    void Unload();
    bool isLoaded() const { return m_loaded; }

    // The host's objects, handed over when the host shows the window.
    void setHost(VBE* vbInstance, QObject* connect);
    VBE* VBInstance() const { return m_vbInstance; }

    // ---- The pane and the pointer ---------------------------------------------------------
    void SwitchView(int newView); // a view:: number
    int currentView() const { return m_view; }
    // The window's mouse pointer: 0 default, 13 arrow and hourglass.
    int mousePointer() const { return m_mousePointer; }
    // The tool bar's ButtonClick: runs the command of the button with that key.
    void Toolbar1_ButtonClick(const QString& key);

    // ---- the components the window is made of ---------------------------------------------------
    LibrarySession& session() { return *m_session; }
    RecordLock& recordLock() { return *m_lock; }
    TreeController& treeController() { return *m_tree; }
    CodeViewController& codeViewController() { return *m_codeView; }
    AttachmentsController& attachmentsController() { return *m_attachments; }
    FindController& findController() { return *m_find; }
    DialogsController& dialogsController() { return *m_dialogs; }

    // Twips, the program's window measure: 15 twips make one pixel.
    static constexpr double TwipsPerPixel = 15.0;
    static int toPixels(double twips) { return int(twips / TwipsPerPixel); }
    static double toTwips(int pixels) { return pixels * TwipsPerPixel; }

signals:
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SessionSide;
    class TreeSide;
    class CodeSide;
    class AttachSide;
    class LockSide;
    class EditorFileDrop;
    class FindSide;
    class DialogsSide;

    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildClientArea();
    void buildCommands();
    void wireEvents();
    void wireAttachments(); // attachside.cpp
    // Gives the web view its locked-down page before its first page is shown (attachside.cpp):
    // the web engine starts only when a page is wanted, not with every window.
    void lockDownWebBrowser();
    // Tells why the library could not be opened; with `offerRetry`, a server that cannot be
    // reached is offered Retry: true when the user asks for it.
    bool showOpenFailure(const VbError& e, bool offerRetry = false);
    void showStartPage(const QUrl& page);
    void setMousePointer(int pointer);
    void mnuFileExit_Click();

    // Layout (frmlayout.cpp). Places every control for splitter position `p` (twips); may
    // correct p.
    void ArrangeControls(double& p);
    void ArrangeControls(); // with the grip's current left edge
    void RestorePlacement();
    void SavePlacement();

    // ---- Controls ---------------------------------------------------------------------------
    TreeView* tvTreeView = nullptr;
    RichTextBox* txtFields = nullptr;
    RichTextBox* GroupBox = nullptr;
    OleContainer* oleField2 = nullptr;
    QWebEngineView* WebBrowser = nullptr;
    QWidget* FilenameBox = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* OriginalFileName = nullptr;
    KeyedToolBar* Toolbar1 = nullptr;
    StatusBarPanels* sbStatusBar = nullptr;
    QProgressBar* prgLoad = nullptr;
    QLabel* picLocked = nullptr;
    QLabel* imgLocked = nullptr; // the picture's image, with its own tool tip
    QWidget* imgSplitter = nullptr;
    QWidget* picSplitter = nullptr;
    QTimer* tmrMultiUser = nullptr;
    QTimer* tmrPresence = nullptr;
    ImageList* TreeviewImageList = nullptr;
    ImageList* ToolbarImageList = nullptr;
    QWidget* clientArea = nullptr;

    // Menus
    QAction *mnuFileNew, *mnuFileDelete, *mnuFileAttach, *mnuFileAddToProject, *mnuFileExit;
    QAction *mnuEditUndo, *mnuEditRedo, *mnuEditCut, *mnuEditCopy, *mnuEditPaste, *mnuEditFind,
        *mnuEditClearFind;
    QAction *mnuRecordColour, *mnuToolsReApplyColour;
    QAction *mnuToolsFont, *mnuToolsCompact, *mnuToolsRepair, *mnuToolsOptions;
    QAction *mnuHelpDescriptions, *mnuHelpWebHome, *mnuHelpAbout;
    QMenu* mnuHelpWeb = nullptr;
    QMenu* mnuTreeviewPopup = nullptr;
    QAction *mnuTreeviewPopupInsert, *mnuTreeviewPopupDelete, *mnuTreeviewPopup1,
        *mnuTreeviewPopupRename, *mnuTreeviewPopupUnlock, *mnuTreeviewPopup2,
        *mnuTreeviewPopupRefresh;
    QMenu* mnuPopup = nullptr;
    QAction *mnuPopupUndo, *mnuPopupSep1, *mnuPopupCut, *mnuPopupCopy, *mnuPopupPaste,
        *mnuPopupDelete, *mnuPopupSep2, *mnuPopupFind, *mnuPopupClearFind, *mnuPopupSep4,
        *mnuPopupFont, *mnuPopupReApplyColour;

    // ---- The components, and how they reach the window
    // -------------------------------------------
    std::unique_ptr<SessionSide> m_sessionSide;
    std::unique_ptr<TreeSide> m_treeSide;
    std::unique_ptr<CodeSide> m_codeSide;
    std::unique_ptr<CommandTable> m_commands;
    std::unique_ptr<LibrarySession> m_session;
    std::unique_ptr<RecordLock> m_lock;
    std::unique_ptr<LockSide> m_lockSide;
    std::unique_ptr<CodeViewController> m_codeView;
    std::unique_ptr<TreeController> m_tree;
    std::unique_ptr<AttachSide> m_attachSide;
    std::unique_ptr<AttachmentsController> m_attachments;
    std::unique_ptr<FindSide> m_findSide; // dialogside.cpp
    std::unique_ptr<FindController> m_find;
    std::unique_ptr<DialogsSide> m_dialogsSide;
    std::unique_ptr<DialogsController> m_dialogs;

    // ---- The window's own state -------------------------------------------------------------
    VBE* m_vbInstance = nullptr;
    QObject* m_connect = nullptr; // the host connection that showed the window
    int m_view = 5;               // view::Blank
    double m_gripTwips = 0;       // left edge of imgSplitter, the position in force
    double m_splitterTwips = 0;   // left edge of picSplitter, where the drag bar was left
    bool m_splitterMoving = false;
    bool m_webLockedDown = false;
    bool m_htmlFinished = false; // the web view has finished its first page
    int m_mousePointer = 0;
    bool m_loaded = false;
    bool m_unloading = false;
};

} // namespace tw
