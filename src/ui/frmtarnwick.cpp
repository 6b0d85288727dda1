#include "frmtarnwick.h"

#include "errortrapping.h"
#include "imagelists.h"
#include "keyedtoolbar.h"
#include "olecontainer.h"
#include "richtextbox.h"
#include "settings.h"
#include "statusbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <functional>

namespace tw {

namespace {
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

QAction* addSeparator(QMenu* menu, const char* name)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}
} // namespace

frmTarnwick::frmTarnwick(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmTarnwick"));
    setWindowTitle(QStringLiteral("Tarnwick"));
    setAttribute(Qt::WA_DeleteOnClose, false);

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
    tmrMultiUser->setInterval(500);

    wireEvents();
}

frmTarnwick::~frmTarnwick()
{
    // Widgets using the image lists go first.
    delete tvTreeView;
    delete Toolbar1;
    delete TreeviewImageList;
    delete ToolbarImageList;
}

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

void frmTarnwick::buildStatusBar()
{
    sbStatusBar = new StatusBarPanels(this);
    sbStatusBar->setObjectName(QStringLiteral("sbStatusBar"));
    setStatusBar(sbStatusBar);
    sbStatusBar->AddPanel(QString(), sbrText, QStringLiteral("Ready"));
    sbStatusBar->AddPanel(QStringLiteral("Locked"), sbrText, QStringLiteral("Locked"));
    sbStatusBar->AddPanel(QString(), sbrDate);
    sbStatusBar->AddPanel(QString(), sbrTime);

    prgLoad = new QProgressBar(this);
    prgLoad->setObjectName(QStringLiteral("prgLoad"));
    prgLoad->setTextVisible(false);
    prgLoad->hide();

    picLocked = new QLabel(this);
    picLocked->setObjectName(QStringLiteral("picLocked"));
    picLocked->setPixmap(lockedPicture());
    picLocked->hide();
}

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
    strip->addWidget(OriginalFileName, 1);
    FilenameBox->hide();

    WebBrowser = new QWebEngineView(clientArea);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->hide();

    picSplitter = new QWidget(clientArea);
    picSplitter->setObjectName(QStringLiteral("picSplitter"));
    picSplitter->setAutoFillBackground(true);
    QPalette grey = picSplitter->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    picSplitter->setPalette(grey);
    picSplitter->hide();
    picSplitter->move(toPixels(settings::DesignSplitterPos), 0);

    imgSplitter = new QWidget(clientArea);
    imgSplitter->setObjectName(QStringLiteral("imgSplitter"));
    imgSplitter->setCursor(Qt::SizeHorCursor);
    imgSplitter->resize(toPixels(135), 100);
    imgSplitter->installEventFilter(this);
    imgSplitter->raise();

    // The editor shows the current record's code, the container its attachment.
    Data1.bind({QStringLiteral("Code"), [this] { return txtFields->value(); },
                [this](const QVariant& v) { txtFields->setValue(v); },
                [this] { return txtFields->DataChanged(); },
                [this] { txtFields->setDataChanged(false); }});
    Data1.bind({QStringLiteral("OLEModule"), [this] { return oleField2->value(); },
                [this](const QVariant& v) { oleField2->setValue(v); },
                [this] { return oleField2->DataChanged(); },
                [this] { oleField2->setDataChanged(false); }});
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

void frmTarnwick::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    IgnoreErrors("frmTarnwick (frmtarnwick)", [this] { ArrangeControls(); });
}

void frmTarnwick::closeEvent(QCloseEvent* event)
{
    Unload();
    event->accept();
}

bool frmTarnwick::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgSplitter) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            picSplitter->setGeometry(imgSplitter->x(), imgSplitter->y(), imgSplitter->width() / 2,
                                     imgSplitter->height() - 1);
            picSplitter->show();
            picSplitter->raise();
            SplitterMoving = true;
            return true;
        }
        case QEvent::MouseMove: {
            if (!SplitterMoving)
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
            if (!SplitterMoving)
                return false;
            double p = m_splitterTwips;
            ArrangeControls(p);
            picSplitter->hide();
            SplitterMoving = false;
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmTarnwick::wireEvents()
{
    const auto guarded = [this](const char* source, const std::function<void()>& body) {
        Guarded(QString::fromLatin1(source), body);
    };
    // The tree.
    connect(tvTreeView, &TreeView::NodeClick, this, [this, guarded](Node node) {
        guarded("frmTarnwick:tvTreeView_NodeClick", [&] { NodeClick(node); });
        setMousePointer(0);
    });
    connect(tvTreeView, &TreeView::Collapse, this, [this, guarded](Node node) {
        guarded("frmTarnwick:tvTreeView_Collapse", [&] { CollapseNode(node); });
    });
    connect(tvTreeView, &TreeView::BeforeLabelEdit, this,
            [this](bool& cancel) { tvTreeView_BeforeLabelEdit(cancel); });
    connect(tvTreeView, &TreeView::AfterLabelEdit, this,
            [this](bool& cancel, const QString& text) { tvTreeView_AfterLabelEdit(cancel, text); });
    connect(tvTreeView, &TreeView::KeyUp, this, [this, guarded](int key, int shift) {
        guarded("frmTarnwick:tvTreeView_KeyUp", [&] { tvTreeView_KeyUp(key, shift); });
    });
    connect(tvTreeView, &TreeView::MouseDown, this,
            [this](int b, int s, int x, int y) { tvTreeView_MouseDown(b, s, x, y); });
    connect(tvTreeView, &TreeView::MouseMove, this,
            [this](int b, int s, int x, int y) { tvTreeView_MouseMove(b, s, x, y); });
    connect(tvTreeView, &TreeView::MouseUp, this, [this, guarded](int b, int s, int x, int y) {
        guarded("frmTarnwick:tvTreeView_MouseUp", [&] { tvTreeView_MouseUp(b, s, x, y); });
    });
    connect(tvTreeView, &TreeView::DragOver, this,
            [this](int x, int y, int state) { tvTreeView_DragOver(x, y, state); });
    connect(tvTreeView, &TreeView::DragDrop, this,
            [this](int x, int y) { IgnoreErrors("frmTarnwick (frmtarnwick)", [&] { tvTreeView_DragDrop(x, y); }); });

    // File menu and the tree's context menu.
    connect(mnuFileNew, &QAction::triggered, this, [this] { mnuFileNew_Click(); });
    connect(mnuFileDelete, &QAction::triggered, this, [this] { mnuFileDelete_Click(); });
    connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    connect(mnuTreeviewPopupInsert, &QAction::triggered, this,
            [this] { mnuTreeviewPopupInsert_Click(); });
    connect(mnuTreeviewPopupDelete, &QAction::triggered, this, [this] { mnuFileDelete_Click(); });
    connect(mnuTreeviewPopupRename, &QAction::triggered, this,
            [this] { tvTreeView->StartLabelEdit(); });
    connect(mnuTreeviewPopupRefresh, &QAction::triggered, this, [this, guarded] {
        guarded("frmTarnwick:mnuTreeviewPopupRefresh_Click", [&] { RefreshCommand(); });
    });

    // The web view reports its first completed page, which the start-page wait relies on.
    connect(WebBrowser, &QWebEngineView::loadFinished, this, [this](bool) { HTMLFinished = true; });

    wireCodeView();
}

} // namespace tw
