#pragma once

// The main window. It holds the widgets and the state the program's procedures share; each
// subsystem's procedures and event handlers are defined in that subsystem's folder
// (src/tree, src/store, src/codeview, ...), this folder keeps the frame and its layout.

#include "datacontrol.h"
#include "dbengine.h"
#include "errortrapping.h"
#include "nodekind.h"
#include "treeview.h"
#include "views.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QWebEngineView;

namespace tw {

class Connect;
class ImageList;
class KeyedToolBar;
class OleContainer;
class RichTextBox;
class StatusBarPanels;
class VBE;

class frmTarnwick : public QMainWindow {
    Q_OBJECT

public:
    explicit frmTarnwick(QWidget* parent = nullptr);
    ~frmTarnwick() override;

    // ---- Load and unload ----------------------------------------------------------------
    // Runs the load sequence (placement, layout, upgrade, lock reset, OpenTheData). Errors end
    // the sequence; the window stays up and says what went wrong.
    void Load();
    // Runs the unload sequence once and deletes the window later. Safe to call twice.
    void Unload();
    bool isLoaded() const { return m_loaded; }

    // ---- Store (src/store) ------------------------------------------------------------------
    void OpenTheData();
    void MultiUserMode();
    void GetNetworkUserName();
    void AddUserToList();
    void RemoveUserFromList();
    void ResetLocksIfAlone();
    int CountUsers();
    void CloseTheData();     // closes dbCode and releases Data1
    void savePendingEdits(); // writes them, or lets the user retry or keep them on the clipboard

    // ---- Tree (src/tree) --------------------------------------------------------------------
    void LoadTree(const dao::Sql& filter = {});
    void LoadGroup(const QString& groupName, const dao::Sql& filter, bool progress);
    void ShowStatus(const QString& text = QString());
    bool IsModuleFile(const QString& fileName);
    bool IsModuleFile();
    void NodeClick(Node node);
    void ShowCurrentNode();
    void SwitchView(int newView);
    void SetNewCommand(bool enabled, const QString& toolTip);
    void SetInsertFileCommand(bool enabled, const QString& toolTip);
    void SetDeleteCommand(bool enabled, const QString& toolTip);
    void SetAddToProjectCommand(bool enabled, const QString& caption, const QString& imageKey);
    void SaveCurrentRecord();
    bool RecordFound();
    void UnlockRecord();
    void RefreshCommand();
    void CollapseNode(Node node);
    QString AttachmentFileName();
    void waitForStartPage();

    // Creating, renaming, deleting and moving (src/tree)
    void mnuFileNew_Click();
    void AddNewEntry();
    void AddNewGroup();
    void mnuTreeviewPopupInsert_Click();
    void tvTreeView_MouseUp(int button, int shift, int x, int y);
    void tvTreeView_MouseDown(int button, int shift, int x, int y);
    void tvTreeView_MouseMove(int button, int shift, int x, int y);
    void tvTreeView_DragOver(int x, int y, int state);
    void tvTreeView_DragDrop(int x, int y);
    void tvTreeView_BeforeLabelEdit(bool& cancel);
    void tvTreeView_AfterLabelEdit(bool& cancel, const QString& newString);
    void tvTreeView_KeyUp(int keyCode, int shift);
    void mnuFileDelete_Click();

    // ---- Code view (src/codeview) -----------------------------------------------------------
    void UpdateColourCoding();
    void ReApplyColourCoding(bool showEditor = true);
    void SetEditCommands();
    void mnuRecordColour_Click();
    void mnuToolsReApplyColour_Click();
    void mnuToolsFont_Click();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditUndo();
    void mnuEditFind_Click();
    void mnuFileAttach_Click();
    void mnuFileAddToProject_Click();
    void Toolbar1_ButtonClick(const QString& key);
    void txtFields_Change();
    void txtFields_KeyDown(int keyCode, int shift);
    void txtFields_MouseUp(int button, int shift, int x, int y);
    void txtFields_GotFocus();

    // ---- Multi-user (src/multiuser) ---------------------------------------------------------
    bool RecordIsMine() const;
    bool RecordsLocked(const QString& groupName);

    // ---- Layout (this folder) ---------------------------------------------------------------
    // Places every control for splitter position `p` (twips); may correct p.
    void ArrangeControls(double& p);
    void ArrangeControls(); // with the grip's current left edge
    void RestorePlacement();
    void SavePlacement();
    int currentView() const { return m_view; }

    // ---- Commands wired to menus and toolbar -----------------------------------------------
    void mnuFileExit_Click();

    // ---- Shared state the procedures name ---------------------------------------------------
    bool MultiUser = false;
    QString DatabaseName;
    qint64 RecordTotal = 0; // 64-bit: a library of any size loads
    qint64 LoadCount = 0;
    qint64 NewNameCounter = 1;
    Node LockedNode;
    QString LockedGroup;
    QString LockedDescription;
    bool LockedByOther = false;
    Node DragNode;
    bool Dragging = false;
    bool ColourCodingOn = false;
    bool RecordColourCoded = false;
    bool ColouringBusy = false;
    bool HTMLFinished = false;
    bool SplitterMoving = false;

    std::unique_ptr<dao::Database> dbCode;
    DataControl Data1;

    VBE* VBInstance = nullptr;
    QObject* ConnectObject = nullptr; // the host connection that showed the window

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
    QWidget* imgSplitter = nullptr;
    QWidget* picSplitter = nullptr;
    QTimer* tmrMultiUser = nullptr;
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

    // Twips, the program's window measure: 15 twips make one pixel.
    static constexpr double TwipsPerPixel = 15.0;
    static int toPixels(double twips) { return int(twips / TwipsPerPixel); }
    static double toTwips(int pixels) { return pixels * TwipsPerPixel; }

    // The window's mouse pointer: 0 default, 13 arrow and hourglass.
    void setMousePointer(int pointer);
    int mousePointer() const { return m_mousePointer; }

signals:
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void buildClientArea();
    void wireEvents();
    void wireCodeView(); // src/codeview
    void showOpenFailure(const VbError& e);
    Handled newNameClash(const VbError& e);
    QHash<QString, QString> attachmentsWithoutCode(const dao::Sql& clause);
    void renameEntry(Node node, const QString& newName);
    void renameGroup(Node node, const QString& newName, bool& cancel);
    void mergeGroupInto(Node node, const QString& newName);
    void deleteSelected();

    int m_view = view::Blank;
    Node m_shownNode;            // the node the selection handler last showed
    double m_gripTwips = 0;      // left edge of imgSplitter, the position in force
    double m_splitterTwips = 0;  // left edge of picSplitter, the position that is saved
    bool m_userRowAdded = false; // this window added a row to UserList
    int m_mousePointer = 0;
    bool m_loaded = false;
    bool m_unloading = false;
};

} // namespace tw
