// Selecting a node and showing it: the entry's row is loaded into the data control, and the
// right-hand pane and the four file commands are brought up to date for the kind of node.

#include "appfolder.h"
#include "commandstates.h"
#include "filekinds.h"
#include "nodekind.h"
#include "olecontainer.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "session.h"
#include "settings.h"
#include "treecontroller.h"
#include "views.h"

#include <QUrl>

namespace tw {

void TreeController::NodeClick(Node node)
{
    m_window.setMousePointer(13);
    m_window.stopLockTimer();
    m_dragNode = Node();
    m_dragging = false;
    m_window.stopWebBrowser();

    // The node already shown is not loaded again. The text alone would also match an entry of
    // the same name in another group, or a node of a tree loaded since (a reopened library, a
    // find result): those are other nodes and are shown.
    if (!node || (tree().Tag() == node.Text() && node == m_shownNode)) {
        m_lock.resumeWaiting();
        m_window.setMousePointer(0);
        return;
    }
    tree().setTag(node.Text());
    m_shownNode = node;
    m_window.SwitchView(view::Blank);
    try {
        if (kindOf(node) == NodeKind::Entry) {
            const QString group = node.Parent().Text();
            m_session.showEntry(group, node.Text());
            m_session.SaveCurrentRecord();
            if (RecordFound()) {
                m_window.ShowHTMLAttachment();
                if (m_session.MultiUser()) {
                    m_lock.UnlockRecord();
                    // Remembered first, so that a row found gone by the reading is forgotten
                    // with the group's reload.
                    const auto row = m_session.Data1().boundRow();
                    m_lock.remember(node, group, node.Text(), row ? *row : 0);
                    m_lock.CheckForLockedRecord();
                }
            } else {
                reloadGroupOfGoneEntry(group);
            }
        } else {
            m_session.showNothing();
            if (m_session.MultiUser()) {
                m_lock.UnlockRecord();
                m_lock.CheckForLockedRecord();
            }
        }
    } catch (...) {
        // Nothing was shown: a second click on the node tries again.
        tree().setTag(QString());
        m_shownNode = Node();
        throw;
    }
    ShowCurrentNode();
    m_window.setMousePointer(0);
}

void TreeController::reloadGroupOfGoneEntry(const QString& group)
{
    prompts().MsgBox(QStringLiteral("The record you have selected has been renamed or deleted by "
                                    "another user. The ") +
                         group + QStringLiteral(" group will be reloaded."),
                     mb::Information, appTitle());
    if (m_session.MultiUser())
        m_lock.UnlockRecord();
    LoadGroup(group, dao::Sql());
    // The entry's node is gone with the reload: its group is what is shown now, so that the
    // editor never shows a row that is not there.
    m_session.showNothing();
    if (Node reloaded = findGroupNode(group); kindOf(reloaded) == NodeKind::Group) {
        tree().setSelectedItem(reloaded);
        tree().setTag(reloaded.Text());
        m_shownNode = reloaded;
    }
    if (m_session.MultiUser())
        m_lock.CheckForLockedRecord(); // a group: no lock, no picture, no poll
}

void TreeController::shownEntryGone()
{
    // The poll found the row of the entry shown deleted by another copy: as for a click on it.
    const Node shown = m_shownNode;
    if (kindOf(shown) != NodeKind::Entry)
        return;
    m_window.setMousePointer(13);
    m_window.SwitchView(view::Blank);
    reloadGroupOfGoneEntry(shown.Parent().Text());
    ShowCurrentNode();
    dropDeletedPage();
    m_window.setMousePointer(0);
}

void TreeController::ShowCurrentNode()
{
    // Each step that fails is skipped; the routine goes on with the next. Colouring fails on
    // purpose where no entry is shown (no current record).
    IgnoreErrors("TreeController:ShowCurrentNode: colouring",
                 [this] { m_window.UpdateColourCoding(); });
    const Node selected = tree().SelectedItem();
    const NodeKind kind = kindOf(selected);
    const QString noAdd = QStringLiteral("Add To Project/Save To Disk");

    if (kind == NodeKind::Root || kind == NodeKind::None) {
        IgnoreErrors("TreeController:ShowCurrentNode: layout",
                     [this] { m_window.ArrangeControls(); });
        if (settings::ShowWebPage.read()) {
            ShowStatus(QStringLiteral("Creating Internet Explorer Object..."));
            m_window.SwitchView(view::StartPage);
            m_window.showStartPage(QUrl::fromLocalFile(appPath(QStringLiteral("html/start.html"))));
            ShowStatus();
        } else {
            m_window.SwitchView(view::Blank);
        }
        SetInsertFileCommand(false, QStringLiteral("Insert File"));
        SetNewCommand(!m_session.readOnly(), QStringLiteral("Create A New Group"));
        SetAddToProjectCommand(false, noAdd, QStringLiteral("SaveToDisk"));
        SetDeleteCommand(false, QStringLiteral("Delete"));
    } else if (kind == NodeKind::Group) {
        m_window.SwitchView(view::Blank);
        SetInsertFileCommand(false, QStringLiteral("Insert File"));
        SetNewCommand(!m_session.readOnly(), QStringLiteral("Create A New Entry"));
        SetAddToProjectCommand(false, noAdd, QStringLiteral("SaveToDisk"));
        SetDeleteCommand(!m_session.readOnly(), QStringLiteral("Delete Current Group"));
    } else if (!m_session.Data1().hasBoundRow()) {
        // An entry with no row behind it (gone from the library, or not shown): nothing can be
        // typed or attached, and there is nothing to delete.
        m_window.SwitchView(view::Blank);
        SetInsertFileCommand(false, QStringLiteral("Insert File"));
        SetNewCommand(false, QStringLiteral("New"));
        SetAddToProjectCommand(false, noAdd, QStringLiteral("SaveToDisk"));
        SetDeleteCommand(false, QStringLiteral("Delete Current Entry"));
    } else {
        SetNewCommand(false, QStringLiteral("New"));
        SetDeleteCommand(m_lock.RecordIsMine(), QStringLiteral("Delete Current Entry"));
        if (m_window.oleField2().OLEType() == vbOLENone) {
            m_window.SwitchView(view::Code);
            SetAddToProjectCommand(false, noAdd, QStringLiteral("SaveToDisk"));
        } else {
            const QString name = m_window.AttachmentFileName();
            // An HTML attachment keeps the web view that the selection gave it.
            if (!IsHtmlFile(name) || m_window.currentView() != view::HtmlAttachment)
                m_window.SwitchView(view::Attachment);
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
        if (!m_window.txtFields().Text().isEmpty())
            SetInsertFileCommand(false, QStringLiteral("Insert File"));
        else
            SetInsertFileCommand(m_lock.RecordIsMine(), QStringLiteral("Insert File"));
    }
    IgnoreErrors("TreeController:ShowCurrentNode: edit commands",
                 [this] { m_window.SetEditCommands(); });
}

void TreeController::SetNewCommand(bool enabled, const QString& toolTip)
{
    m_window.commands().setEnabled(Cmd::New, enabled);
    m_window.commands().setToolTip(Cmd::New, toolTip);
}

void TreeController::SetInsertFileCommand(bool enabled, const QString& toolTip)
{
    m_window.commands().setEnabled(Cmd::InsertFile, enabled);
    m_window.commands().setToolTip(Cmd::InsertFile, toolTip);
}

void TreeController::SetDeleteCommand(bool enabled, const QString& toolTip)
{
    m_window.commands().setEnabled(Cmd::Delete, enabled);
    m_window.commands().setToolTip(Cmd::Delete, toolTip);
}

void TreeController::SetAddToProjectCommand(bool enabled, const QString& caption,
                                            const QString& imageKey)
{
    CommandStates& c = m_window.commands();
    c.setEnabled(Cmd::AddToProject, enabled);
    c.setToolTip(Cmd::AddToProject,
                 caption.endsWith(QLatin1String("...")) ? caption.chopped(3) : caption);
    c.setImage(Cmd::AddToProject, imageKey);
    c.setCaption(Cmd::AddToProject, caption);
}

bool TreeController::RecordFound()
{
    dao::Recordset* rs = m_session.Data1().Recordset();
    return rs && rs->RecordCount() != 0;
}

} // namespace tw
