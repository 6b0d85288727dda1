// Selecting a node and showing it: the entry's row is loaded into the data control, and the
// right-hand pane and the four file commands are brought up to date for the kind of node.

#include "appfolder.h"
#include "errortrapping.h"
#include "frmtarnwick.h"
#include "keyedtoolbar.h"
#include "olecontainer.h"
#include "prompts.h"
#include "richtextbox.h"
#include "settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

namespace tw {

namespace {
dao::Sql entryQuery(const QString& group, const QString& description)
{
    return dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                   "\"Description\" = ? ORDER BY \"Group\", \"Description\""),
                    {group, description});
}

bool isHtmlName(const QString& name)
{
    return name.right(3).toUpper() == QLatin1String("HTM") ||
           name.right(4).toUpper() == QLatin1String("HTML");
}
} // namespace

void frmTarnwick::NodeClick(Node node)
{
    setMousePointer(13);
    tmrMultiUser->stop();
    DragNode = Node();
    Dragging = false;
    WebBrowser->stop();

    // The node already shown is not loaded again. The text alone would also match an entry of
    // the same name in another group, or a node of a tree loaded since (a reopened library, a
    // find result): those are other nodes and are shown.
    if (!node || (tvTreeView->Tag() == node.Text() && node == m_shownNode)) {
        setMousePointer(0);
        return;
    }
    tvTreeView->setTag(node.Text());
    m_shownNode = node;
    SwitchView(view::Blank);
    try {
        if (kindOf(node) == NodeKind::Entry) {
            const QString group = node.Parent().Text();
            Data1.RecordSource = entryQuery(group, node.Text());
            Data1.Refresh();
            SaveCurrentRecord();
            if (RecordFound()) {
                // An HTML attachment gets its own view once the web view can show attached
                // pages; until then it is shown like any other attachment.
                if (MultiUser) {
                    UnlockRecord();
                    LockedNode = node;
                    LockedDescription = node.Text();
                    LockedGroup = node.Parent().Text();
                }
            } else {
                prompts().MsgBox(
                    QStringLiteral("The record you have selected has been renamed or deleted by "
                                   "another user. The ") +
                        group + QStringLiteral(" group will be reloaded."),
                    mb::Information, appTitle());
                if (MultiUser)
                    UnlockRecord();
                LoadGroup(group, dao::Sql(), false);
                // The entry's node is gone with the reload: its group is what is shown now, so
                // that the editor never shows a row that is not there.
                Data1.RecordSource = dao::Sql();
                Data1.Refresh();
                if (Node reloaded = tvTreeView->findNode(QStringLiteral("Group") + group);
                    kindOf(reloaded) == NodeKind::Group) {
                    tvTreeView->setSelectedItem(reloaded);
                    tvTreeView->setTag(reloaded.Text());
                    m_shownNode = reloaded;
                }
            }
        } else {
            Data1.RecordSource = dao::Sql();
            Data1.Refresh();
            if (MultiUser)
                UnlockRecord();
        }
    } catch (...) {
        // Nothing was shown: a second click on the node tries again.
        tvTreeView->setTag(QString());
        m_shownNode = Node();
        throw;
    }
    ShowCurrentNode();
    setMousePointer(0);
}

void frmTarnwick::ShowCurrentNode()
{
    // Each step that fails is skipped; the routine goes on with the next.
    IgnoreErrors("frmTarnwick (display)", [this] { UpdateColourCoding(); });
    const Node selected = tvTreeView->SelectedItem();
    const NodeKind kind = kindOf(selected);

    if (kind == NodeKind::Root || kind == NodeKind::None) {
        IgnoreErrors("frmTarnwick (display)", [this] { ArrangeControls(); });
        if (settings::ShowWebPage.read()) {
            ShowStatus(QStringLiteral("Creating Internet Explorer Object..."));
            SwitchView(view::StartPage);
            WebBrowser->load(QUrl::fromLocalFile(appPath(QStringLiteral("html/start.html"))));
            waitForStartPage();
            ShowStatus();
        } else {
            SwitchView(view::Blank);
        }
        SetInsertFileCommand(false, QStringLiteral("Insert File"));
        SetNewCommand(true, QStringLiteral("Create A New Group"));
        SetAddToProjectCommand(false, QStringLiteral("Add To Project/Save To Disk"),
                               QStringLiteral("SaveToDisk"));
        SetDeleteCommand(false, QStringLiteral("Delete"));
    } else if (kind == NodeKind::Group) {
        SwitchView(view::Blank);
        SetInsertFileCommand(false, QStringLiteral("Insert File"));
        SetNewCommand(true, QStringLiteral("Create A New Entry"));
        SetAddToProjectCommand(false, QStringLiteral("Add To Project/Save To Disk"),
                               QStringLiteral("SaveToDisk"));
        SetDeleteCommand(true, QStringLiteral("Delete Current Group"));
    } else {
        SetNewCommand(false, QStringLiteral("New"));
        SetDeleteCommand(RecordIsMine(), QStringLiteral("Delete Current Entry"));
        if (oleField2->OLEType() == vbOLENone) {
            SwitchView(view::Code);
            SetAddToProjectCommand(false, QStringLiteral("Add To Project/Save To Disk"),
                                   QStringLiteral("SaveToDisk"));
        } else {
            const QString name = AttachmentFileName();
            // An HTML attachment keeps the web view that the selection gave it.
            if (!isHtmlName(name) || m_view != view::HtmlAttachment)
                SwitchView(view::Attachment);
            Node node = selected;
            if (IsModuleFile(name)) {
                if (node.Image() != QLatin1String("VBOLECodeModule"))
                    node.setImage(QStringLiteral("VBOLECodeModule"));
                SetAddToProjectCommand(true, QStringLiteral("Add File To Current &Project"),
                                       QStringLiteral("AddToProject"));
            } else {
                if (node.Image() != QLatin1String("App"))
                    node.setImage(QStringLiteral("App"));
                SetAddToProjectCommand(true, QStringLiteral("&Save File To Disk..."),
                                       QStringLiteral("SaveToDisk"));
            }
        }
        if (!txtFields->Text().isEmpty())
            SetInsertFileCommand(false, QStringLiteral("Insert File"));
        else
            SetInsertFileCommand(RecordIsMine(), QStringLiteral("Insert File"));
    }
    IgnoreErrors("frmTarnwick (display)", [this] { SetEditCommands(); });
}

void frmTarnwick::waitForStartPage()
{
    // The first page load is waited for, letting window events run. A web view that never
    // reports back must not hang the window: the wait gives up after a generous bound.
    QElapsedTimer waited;
    waited.start();
    while (!HTMLFinished && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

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

void frmTarnwick::SetNewCommand(bool enabled, const QString& toolTip)
{
    Toolbar1->Buttons(QStringLiteral("tbrNew")).setEnabled(enabled);
    Toolbar1->Buttons(QStringLiteral("tbrNew")).setToolTipText(toolTip);
    mnuFileNew->setEnabled(enabled);
}

void frmTarnwick::SetInsertFileCommand(bool enabled, const QString& toolTip)
{
    Toolbar1->Buttons(QStringLiteral("tbrInsertFile")).setEnabled(enabled);
    Toolbar1->Buttons(QStringLiteral("tbrInsertFile")).setToolTipText(toolTip);
    mnuFileAttach->setEnabled(enabled);
}

void frmTarnwick::SetDeleteCommand(bool enabled, const QString& toolTip)
{
    Toolbar1->Buttons(QStringLiteral("tbrDelete")).setEnabled(enabled);
    Toolbar1->Buttons(QStringLiteral("tbrDelete")).setToolTipText(toolTip);
    mnuFileDelete->setEnabled(enabled);
}

void frmTarnwick::SetAddToProjectCommand(bool enabled, const QString& caption,
                                         const QString& imageKey)
{
    auto& button = Toolbar1->Buttons(QStringLiteral("tbrAddToProject"));
    button.setEnabled(enabled);
    button.setToolTipText(caption.endsWith(QLatin1String("...")) ? caption.chopped(3) : caption);
    button.setImage(imageKey);
    mnuFileAddToProject->setText(caption);
    mnuFileAddToProject->setEnabled(enabled);
}

void frmTarnwick::SaveCurrentRecord()
{
    if (Data1.RecordSource.isEmpty())
        return;
    Data1.UpdateRecord();
    if (dao::Recordset* rs = Data1.Recordset())
        IgnoreErrors("frmTarnwick (display)", [rs] { rs->SetBookmark(rs->LastModified()); });
}

bool frmTarnwick::RecordFound()
{
    dao::Recordset* rs = Data1.Recordset();
    return rs && rs->RecordCount() != 0;
}

void frmTarnwick::UnlockRecord()
{
    if (!MultiUser)
        return;
    if (LockedNode && !LockedByOther) {
        auto rs = dbCode->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                    "\"Description\" = ?"),
                     {LockedGroup, LockedDescription}),
            dao::dbOpenDynaset);
        if (!rs->Eof()) {
            rs->Edit();
            rs->SetField(QStringLiteral("MultiUserName"), QString());
            rs->SetField(QStringLiteral("MultiUserLocked"), false);
            rs->Update();
        }
        rs->Close();
    }
    LockedNode = Node();
    LockedGroup.clear();
    LockedDescription.clear();
}

QString frmTarnwick::AttachmentFileName()
{
    if (!txtFields->Text().isEmpty())
        return QString();
    QString name;
    IgnoreErrors("frmTarnwick (display)", [&] {
        if (dao::Recordset* rs = Data1.Recordset())
            name = rs->Fields(QStringLiteral("FileName")).toString();
    });
    return name;
}

} // namespace tw
