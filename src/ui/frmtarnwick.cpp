// The main window's widgets: menus, tool bar, status bar and the client area, as designed.

#include "frmtarnwick.h"

#include "attachmentscontroller.h"
#include "codeviewcontroller.h"
#include "commandtable.h"
#include "dialogscontroller.h"
#include "findcontroller.h"
#include "imagelists.h"
#include "keyedtoolbar.h"
#include "olecontainer.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"
#include "settings.h"
#include "statusbar.h"
#include "treecontroller.h"
#include "windowsides.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace tw {

namespace {
// Names each action after its field, which is the name CommandTable puts into a guarded handler's
// label (frmTarnwick:mnuEditCut_Click). An empty shortcut leaves the action without one, and items
// start enabled unless told otherwise.
QAction* addItem(QMenu* menu, const char* name, const QString& caption, bool enabled = true,
                 const QKeySequence& shortcut = {})
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setEnabled(enabled);
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    return a;
}

// Separators get object names too, like items, so findChild can reach them, though they carry no
// text or handler.
QAction* addSeparator(QMenu* menu, const char* name)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
} // namespace

// Builds in a fixed order. The image lists come before the tool bar and tree that take them, and
// the widgets come before the bindings and components that touch them. The command table comes
// before buildCommands fills it. The unique_ptr members are destroyed after the destructor body
// and before QMainWindow deletes the remaining child widgets.
frmTarnwick::frmTarnwick(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmTarnwick"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    // A close then hides the window without deleting the object, so pointers kept to it stay valid
    // after a close.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // Both lists must exist before buildToolbar and buildClientArea run, since those hand them to
    // Toolbar1 and tvTreeView.
    TreeviewImageList = new ImageList(makeTreeviewImageList());
    ToolbarImageList = new ImageList(makeToolbarImageList());
    setMinimumSize(1, 1); // the layout itself keeps the panes usable in a narrow window
    setWindowIcon(programIcon());

    buildMenus();
    buildToolbar();
    buildClientArea();
    buildStatusBar();

    tmrMultiUser = new QTimer(this);
    tmrMultiUser->setObjectName(QStringLiteral("tmrMultiUser"));
    // The timer is created stopped and ticks every 500 ms once started; DialogsSide::stopLockTimer
    // stops it.
    tmrMultiUser->setInterval(500);
    // Keeps the window's presence on a shared library (a server restarted meanwhile).
    tmrPresence = new QTimer(this);
    tmrPresence->setObjectName(QStringLiteral("tmrPresence"));
    // Like tmrMultiUser, it is not started here.
    tmrPresence->setInterval(5000);

    // the components the window is made of, each with its side of the window.
    m_sessionSide = std::make_unique<SessionSide>(*this);
    // The session reaches the window only through m_sessionSide, made on the line before, so that
    // side must exist first.
    m_session = std::make_unique<LibrarySession>(*m_sessionSide);
    // The editor shows the current record's code, the container its attachment.
    DataControl& data = m_session->Data1();
    // Each binding gives, in order, the field name, a getter, a setter, a changed test and a reset
    // of the changed flag. The lambdas use txtFields and oleField2, which buildClientArea has
    // already made.
    data.bind({QStringLiteral("Code"), [this] { return txtFields->value(); },
               [this](const QVariant& v) { txtFields->setValue(v); },
               [this] { return txtFields->DataChanged(); },
               [this] { txtFields->setDataChanged(false); }});
    data.bind(
        {QStringLiteral("OLEModule"), [this] { return oleField2->value(); },
         [this](const QVariant& v) { oleField2->setValue(v); },
         [this] { return oleField2->DataChanged(); }, [this] { oleField2->setDataChanged(false); },
         [this](const std::optional<dao::StoredBlob>& b) {
             // A stored blob reaches the container as its size and its read function. When there
             // is no blob, the container gets nullopt.
             oleField2->setStored(b ? std::optional<PieceSource>(PieceSource{b->size, b->read})
                                    : std::nullopt);
         }});
    // The lock gets its side afterwards through setWindow, as a raw pointer into m_lockSide,
    // rather than in its constructor.
    m_lock = std::make_unique<RecordLock>(*m_session);
    m_lockSide = std::make_unique<LockSide>(*this);
    m_lock->setWindow(m_lockSide.get());
    // This needs Toolbar1, so buildToolbar must already have run; the table keeps only a reference
    // to it.
    m_commands = std::make_unique<CommandTable>(*Toolbar1);
    m_codeSide = std::make_unique<CodeSide>(*this);
    // The code view and the tree controller share the one session and the one lock.
    m_codeView = std::make_unique<CodeViewController>(*m_codeSide, *m_session, *m_lock);
    m_treeSide = std::make_unique<TreeSide>(*this);
    m_tree = std::make_unique<TreeController>(*m_treeSide, *m_session, *m_lock);
    m_attachSide = std::make_unique<AttachSide>(*this);
    m_attachments = std::make_unique<AttachmentsController>(*m_attachSide);
    m_findSide = std::make_unique<FindSide>(*this);
    m_find = std::make_unique<FindController>(*m_findSide);
    m_dialogsSide = std::make_unique<DialogsSide>(*this);
    m_dialogs = std::make_unique<DialogsController>(*m_dialogsSide, *m_session, *m_lock);

    // This runs only once every component and m_commands exist; event wiring follows it.
    buildCommands();
    wireEvents();
    wireAttachments();
}

// Deleting a child widget also removes it from its parent, so QMainWindow does not delete these
// two again later.
frmTarnwick::~frmTarnwick()
{
    // Widgets using the image lists go first.
    delete tvTreeView;
    delete Toolbar1;
    // The image lists were made without a parent, so nothing else deletes them.
    delete TreeviewImageList;
    delete ToolbarImageList;
}

// Only stores the two pointers. The window never deletes them and does not check them for null.
void frmTarnwick::setHost(VBE* vbInstance, QObject* connect)
{
    m_vbInstance = vbInstance;
    m_connect = connect;
}

// Most file and edit items start disabled. CommandTable::add takes a command's starting state from
// its first item, so these flags are where each command's state begins.
void frmTarnwick::buildMenus()
{
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    mnuFileNew = addItem(file, "mnuFileNew", QStringLiteral("&New..."));
    mnuFileDelete = addItem(file, "mnuFileDelete", QStringLiteral("&Delete"), false);
    mnuFileAttach = addItem(file, "mnuFileAttach", QStringLiteral("&Attach File..."), false);
    file->addSeparator();
    mnuFileAddToProject =
        addItem(file, "mnuFileAddToProject", QStringLiteral("Add File To Current &Project"), false);
    file->addSeparator();
    mnuFileExit = addItem(file, "mnuFileExit", QStringLiteral("E&xit"));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    mnuEditUndo = addItem(edit, "mnuEditUndo", QStringLiteral("Undo"), false,
                          QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuEditRedo = addItem(edit, "mnuEditRedo", QStringLiteral("Redo"), false);
    edit->addSeparator();
    mnuEditCut = addItem(edit, "mnuEditCut", QStringLiteral("Cu&t"), false,
                         QKeySequence(Qt::CTRL | Qt::Key_X));
    mnuEditCopy = addItem(edit, "mnuEditCopy", QStringLiteral("&Copy"), false,
                          QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuEditPaste = addItem(edit, "mnuEditPaste", QStringLiteral("&Paste"), false,
                           QKeySequence(Qt::CTRL | Qt::Key_V));
    edit->addSeparator();
    mnuEditFind = addItem(edit, "mnuEditFind", QStringLiteral("&Find..."), true,
                          QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuEditClearFind =
        addItem(edit, "mnuEditClearFind", QStringLiteral("Clea&r Find Results"), false);

    QMenu* record = bar->addMenu(QStringLiteral("&Record"));
    mnuRecordColour = addItem(record, "mnuRecordColour", QStringLiteral("Colour Code Comments"));
    mnuRecordColour->setCheckable(true);
    // It starts checked. CommandTable::isChecked reads a command's first item, so this is the
    // command's starting checked state.
    mnuRecordColour->setChecked(true);
    mnuToolsReApplyColour =
        addItem(record, "mnuToolsReApplyColour", QStringLiteral("Re-apply &Colour Coding"), true,
                QKeySequence(Qt::CTRL | Qt::Key_K));

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    mnuToolsFont = addItem(tools, "mnuToolsFont", QStringLiteral("Text Fo&nt..."));
    tools->addSeparator();
    mnuToolsCompact = addItem(tools, "mnuToolsCompact", QStringLiteral("Co&mpact Database..."));
    mnuToolsRepair = addItem(tools, "mnuToolsRepair", QStringLiteral("&Repair Database..."));
    tools->addSeparator();
    mnuToolsOptions = addItem(tools, "mnuToolsOptions", QStringLiteral("&Options..."));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    mnuHelpDescriptions =
        addItem(help, "mnuHelpDescriptions", QStringLiteral("Icon &Descriptions..."));
    help->addSeparator();
    // The submenu is a QMenu, not an action made by addItem, so it is named separately.
    mnuHelpWeb = help->addMenu(QStringLiteral("Pellacor On The &Web"));
    mnuHelpWeb->setObjectName(QStringLiteral("mnuHelpWeb"));
    mnuHelpWebHome = addItem(mnuHelpWeb, "mnuHelpWebHome", QStringLiteral("Pellacor Home Page"));
    help->addSeparator();
    mnuHelpAbout = addItem(help, "mnuHelpAbout", QStringLiteral("&About..."));

    // Context menus, shown only as pop-ups.
    mnuTreeviewPopup = new QMenu(this);
    mnuTreeviewPopup->setObjectName(QStringLiteral("mnuTreeviewPopup"));
    mnuTreeviewPopupInsert =
        addItem(mnuTreeviewPopup, "mnuTreeviewPopupInsert", QStringLiteral("Insert &Group"));
    mnuTreeviewPopupDelete =
        addItem(mnuTreeviewPopup, "mnuTreeviewPopupDelete", QStringLiteral("&Delete Group"));
    mnuTreeviewPopup1 = addSeparator(mnuTreeviewPopup, "mnuTreeviewPopup1");
    mnuTreeviewPopupRename =
        addItem(mnuTreeviewPopup, "mnuTreeviewPopupRename", QStringLiteral("Re&name Entry"));
    mnuTreeviewPopupUnlock =
        addItem(mnuTreeviewPopup, "mnuTreeviewPopupUnlock", QStringLiteral("Remove Record &Lock"));
    mnuTreeviewPopup2 = addSeparator(mnuTreeviewPopup, "mnuTreeviewPopup2");
    mnuTreeviewPopupRefresh =
        addItem(mnuTreeviewPopup, "mnuTreeviewPopupRefresh", QStringLiteral("&Refresh Group"));

    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    mnuPopupUndo = addItem(mnuPopup, "mnuPopupUndo", QStringLiteral("&Undo"), false);
    mnuPopupSep1 = addSeparator(mnuPopup, "mnuPopupSep1");
    mnuPopupCut = addItem(mnuPopup, "mnuPopupCut", QStringLiteral("Cu&t"), false);
    mnuPopupCopy = addItem(mnuPopup, "mnuPopupCopy", QStringLiteral("&Copy"), false);
    mnuPopupPaste = addItem(mnuPopup, "mnuPopupPaste", QStringLiteral("&Paste"), false);
    mnuPopupDelete = addItem(mnuPopup, "mnuPopupDelete", QStringLiteral("&Delete"), false);
    mnuPopupSep2 = addSeparator(mnuPopup, "mnuPopupSep2");
    mnuPopupFind = addItem(mnuPopup, "mnuPopupFind", QStringLiteral("&Find..."));
    mnuPopupClearFind =
        addItem(mnuPopup, "mnuPopupClearFind", QStringLiteral("Clea&r Find Results"), false);
    mnuPopupSep4 = addSeparator(mnuPopup, "mnuPopupSep4");
    mnuPopupFont = addItem(mnuPopup, "mnuPopupFont", QStringLiteral("Te&xt Font..."));
    mnuPopupReApplyColour =
        addItem(mnuPopup, "mnuPopupReApplyColour", QStringLiteral("Re-apply &Colour Coding"));
}

// Each button is found by its key (tbrNew, tbrCut and so on), the keys CommandTable::runToolButton
// matches case-folded. The bar cannot be moved, so it stays in the top area that ArrangeControls
// expects the client area to start below.
void frmTarnwick::buildToolbar()
{
    Toolbar1 = new KeyedToolBar(ToolbarImageList, this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    addToolBar(Qt::TopToolBarArea, Toolbar1);
    Toolbar1->setMovable(false);
    Toolbar1->AddButton(QStringLiteral("tbrNew"), QStringLiteral("New"), QString());
    Toolbar1->AddButton(QStringLiteral("tbrDelete"), QStringLiteral("Delete"), QString());
    Toolbar1->AddButton(QStringLiteral("tbrInsertFile"), QStringLiteral("InsertFile"), QString());
    Toolbar1->AddSeparator();
    Toolbar1->AddButton(QStringLiteral("tbrAddToProject"), QStringLiteral("AddToProject"),
                        QString());
    Toolbar1->AddSeparator();
    Toolbar1->AddButton(QStringLiteral("tbrCut"), QStringLiteral("Cut"), QStringLiteral("Cut"));
    Toolbar1->AddButton(QStringLiteral("tbrCopy"), QStringLiteral("Copy"), QStringLiteral("Copy"));
    Toolbar1->AddButton(QStringLiteral("tbrPaste"), QStringLiteral("Paste"),
                        QStringLiteral("Paste"));
    Toolbar1->AddSeparator();
    Toolbar1->AddButton(QStringLiteral("tbrUndo"), QStringLiteral("Undo"), QStringLiteral("Undo"));
    Toolbar1->AddButton(QStringLiteral("tbrRedo"), QStringLiteral("Redo"), QStringLiteral("Redo"));
    Toolbar1->AddSeparator();
    Toolbar1->AddButton(QStringLiteral("tbrFind"), QStringLiteral("Find"), QStringLiteral("Find"));
}

// Four panels are added in order: text, the keyed Locked panel, date and time. ArrangeControls
// finds the Locked panel's left edge by its key to place picLocked over it.
void frmTarnwick::buildStatusBar()
{
    sbStatusBar = new StatusBarPanels(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    setStatusBar(sbStatusBar);
    sbStatusBar->AddPanel(QString(), sbrText, QStringLiteral("Ready"));
    // Empty: the lock picture covers it while an entry shown is locked.
    sbStatusBar->AddPanel(QStringLiteral("Locked"), sbrText, QString());
    sbStatusBar->AddPanel(QString(), sbrDate);
    sbStatusBar->AddPanel(QString(), sbrTime);

    // The progress bar is a child of the window rather than of the status bar, and it starts
    // hidden. ArrangeControls lays it over the status bar.
    prgLoad = new QProgressBar(this);
    prgLoad->setObjectName(QStringLiteral("prgLoad"));
    prgLoad->setTextVisible(false);
    prgLoad->hide();

    // The lock picture is also a child of the window, floating over the status bar. imgLocked sits
    // inside it, showing the same picture.
    picLocked = new QLabel(this);
    picLocked->setObjectName(QStringLiteral("picLocked"));
    picLocked->setPixmap(lockedPicture());
    imgLocked = new QLabel(picLocked);
    imgLocked->setObjectName(QStringLiteral("imgLocked"));
    imgLocked->setPixmap(lockedPicture());
    // Nothing lays out picLocked, so the inner label is sized to its picture by hand.
    imgLocked->resize(imgLocked->pixmap().size());
    picLocked->hide();
}

// No layout is used here. Every pane is a plain child of clientArea that ArrangeControls places by
// hand. txtFields, oleField2 and GroupBox get the same rectangle, and of those only GroupBox
// starts visible.
void frmTarnwick::buildClientArea()
{
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(clientArea);

    tvTreeView = new TreeView(clientArea);
    tvTreeView->setObjectName(QStringLiteral("tvTreeView"));
    tvTreeView->setImageList(TreeviewImageList);

    txtFields = new RichTextBox(clientArea);
    txtFields->setObjectName(QStringLiteral("txtFields"));
    txtFields->hide();

    oleField2 = new OleContainer(clientArea);
    oleField2->setObjectName(QStringLiteral("oleField2"));
    oleField2->hide();

    GroupBox = new RichTextBox(clientArea);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setLocked(true);

    // The file-name strip is the one pane with its own layout. While it is visible,
    // ArrangeControls makes it 22 px high and moves WebBrowser down by that much.
    FilenameBox = new QWidget(clientArea);
    FilenameBox->setObjectName(QStringLiteral("FilenameBox"));
    auto* strip = new QHBoxLayout(FilenameBox);
    strip->setContentsMargins(4, 2, 4, 2);
    Label1 = new QLabel(QStringLiteral("Filename:"), FilenameBox);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    OriginalFileName = new QLabel(FilenameBox);
    OriginalFileName->setObjectName(QStringLiteral("OriginalFileName"));
    strip->addWidget(Label1);
    // A stretch of 1 gives the file name all the spare width, while the bold label keeps its
    // natural size.
    strip->addWidget(OriginalFileName, 1);
    FilenameBox->hide();

    WebBrowser = new QWebEngineView(clientArea);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->hide();

    // The grey bar starts hidden at the design splitter position. RestorePlacement later moves it
    // to the stored or first-run position.
    picSplitter = new QWidget(clientArea);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette grey = picSplitter->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    picSplitter->setPalette(grey);
    picSplitter->hide();
    picSplitter->move(toPixels(settings::DesignSplitterPos), 0);

    // The grip is toPixels(135) = int(135 / 15) = 9 px wide. Its height of 100 holds only until
    // ArrangeControls gives it the tree's height. Its mouse events reach the window's eventFilter,
    // and raise keeps it above the panes created before it.
    imgSplitter = new QWidget(clientArea);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SizeHorCursor);
    imgSplitter->resize(toPixels(135), 100);
    imgSplitter->installEventFilter(this);
    imgSplitter->raise();
}

} // namespace tw
