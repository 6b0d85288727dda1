// Renaming groups and entries by editing their labels, and deleting them.

#include "catalogue.h"
#include "holdername.h"
#include "nodekind.h"
#include "prompts.h"
#include "recordlock.h"
#include "session.h"
#include "treecontroller.h"
#include "views.h"

#include <QTimer>

namespace tw {

namespace {
const QString kRenameSource = QStringLiteral("frmTarnwick:tvTreeView_AfterLabelEdit");

void duplicateNameMessage()
{
    prompts().MsgBox(
        QStringLiteral("You cannot have two entries with the same name within the same group."),
        mb::Information, appTitle());
}
} // namespace

// Once the row the data control shows is deleted, its pending edits go with it: they are not
// written to a row that is gone. A failed delete keeps them.
void TreeController::discardIfGone()
{
    IgnoreErrors("TreeController: checking the row shown", [this] {
        const auto row = m_session.Data1().boundRow();
        if (row && !m_session.catalogue().rowExists(*row))
            m_session.Data1().Discard();
    });
}

void TreeController::tvTreeView_BeforeLabelEdit(bool& cancel)
{
    if (!m_lock.RecordIsMine() || kindOf(tree().SelectedItem()) == NodeKind::Root)
        cancel = true;
}

void TreeController::tvTreeView_AfterLabelEdit(bool& cancel, const QString& newString)
{
    // The node whose label was edited: a click that ends the edit may already have moved the
    // selection on.
    Node node = tree().labelEditNode();
    // Whatever the edit did, the node selected once it has ended is the one shown: a rename
    // never leaves the pane on another entry's row.
    QTimer::singleShot(0, &tree(), [this] { showSelectedNode(); });
    if (newString.contains(QLatin1Char(','))) {
        cancel = true;
        prompts().MsgBox(QStringLiteral("You cannot have a comma in the description."),
                         mb::Information, appTitle());
        return;
    }
    const NodeKind kind = kindOf(node);
    if (kind != NodeKind::Entry && kind != NodeKind::Group) {
        cancel = true;
        return;
    }
    if (newString.trimmed().isEmpty()) {
        cancel = true;
        prompts().MsgBox(QStringLiteral("You cannot have an empty description."),
                         mb::Information, appTitle());
        return;
    }
    if (newString == node.Text())
        return;
    try {
        if (kind == NodeKind::Entry)
            cancel = !renameEntry(node, newString);
        else
            renameGroup(node, newString, cancel);
        // The renamed node takes its place among its siblings once its label reads the new
        // name.
        if (!cancel)
            QTimer::singleShot(0, &tree(), [this, node] {
                if (node)
                    IgnoreErrors("TreeController: sorting the renamed node",
                                 [&] { tree().placeSorted(node); });
            });
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        // The label always tells the truth about the library: a refused rename keeps it.
        cancel = true;
        if (e.number() == err::DuplicateKey)
            duplicateNameMessage();
        else if (e.number() > 0)
            ReportError(kRenameSource, e);
    }
}

void TreeController::showSelectedNode()
{
    if (m_window.isUnloading() || tree().isEditingLabel())
        return;
    const Node selected = tree().SelectedItem();
    if (selected && selected != m_shownNode)
        Guarded(QStringLiteral("frmTarnwick:tvTreeView_NodeClick"), [&] { NodeClick(selected); });
}

// The data control keeps the row it shows under that row's name as the library now has it.
void TreeController::followShownRow()
{
    const auto row = m_session.Data1().boundRow();
    if (!row)
        return;
    if (const auto e = m_session.catalogue().entry(*row))
        m_session.Data1().follow(Catalogue::entryQuery(e->group, e->description));
}

bool TreeController::renameEntry(Node node, const QString& newName)
{
    const QString group = node.Parent().Text();
    const QString oldName = node.Text();
    // The row is renamed where it is: the entry shown stays shown as it is (its pending edits
    // with it), and an entry not shown is not loaded.
    const auto row = m_session.catalogue().findEntry(group, oldName);
    if (!row) {
        prompts().MsgBox(QStringLiteral("The entry \"") + oldName +
                             QStringLiteral("\" is no longer in the library: another user "
                                            "renamed or deleted it. Refresh the group to see its "
                                            "entries."),
                         mb::Information, appTitle());
        return false;
    }
    m_session.catalogue().renameEntry(*row, newName);
    IgnoreErrors("TreeController:renameEntry: the row shown", [this] { followShownRow(); });
    // The row has its new name, so the label follows it. A key that another node already has
    // (names run together without a separator can meet) leaves this node its old key.
    IgnoreErrors("TreeController:renameEntry: the key is taken",
                 [&] { node.setKey(group + newName); });
    m_lock.entryRenamed(group, oldName, newName);
    if (node == m_shownNode)
        tree().setTag(newName);
    return true;
}

// The rows joined another group's node: one node shows them all, once the edit has ended.
void TreeController::mergeGroupInto(Node node, const QString& newName)
{
    const QString newKey = QStringLiteral("Group") + newName;
    QTimer::singleShot(0, &tree(), [this, node, newName, newKey] {
        IgnoreErrors("TreeController:mergeGroupInto: removing the node",
                     [&] { tree().Remove(node); });
        Guarded(kRenameSource, [&] { LoadGroup(newName, dao::Sql()); });
        if (Node merged = tree().findNode(newKey))
            tree().setSelectedItem(merged);
    });
}

void TreeController::renameGroup(Node node, const QString& newName, bool& cancel)
{
    const QString oldName = node.Text();
    const QString newKey = QStringLiteral("Group") + newName;
    // The group's entries are read under its old name, before its rows take the new one.
    tree().readChildren(node);
    if (node == m_shownNode)
        tree().setTag(newName);
    const Node existing = tree().findNode(newKey);
    const bool joins = existing && existing != node && kindOf(existing) == NodeKind::Group;

    // All or nothing: when one row meets an entry of the same name in the target group, no row
    // moves (3022). In multi-user mode an entry of the group that another user holds keeps the
    // whole group where it is: that user's typing is saved under the names it was loaded with.
    Catalogue& catalogue = m_session.catalogue();
    std::optional<QString> lockedBy;
    const qint64 moved = catalogue.renameGroup(oldName, newName, [&] {
        if (m_session.MultiUser())
            lockedBy = catalogue.otherLockInGroup(oldName, m_lock.holder());
        return !lockedBy;
    });
    if (lockedBy) {
        cancel = true;
        if (node == m_shownNode)
            tree().setTag(oldName);
        prompts().MsgBox(QStringLiteral("The group \"") + oldName +
                             QStringLiteral("\" cannot be renamed: an entry in it is locked by ") +
                             (lockedBy->isEmpty() ? QStringLiteral("another user")
                                                  : logOnNameOf(*lockedBy).toUpper()) +
                             QStringLiteral(", who is editing it."),
                         mb::Information, appTitle());
        return;
    }
    if (moved < 1) {
        // A group with no entries yet: only the tree changes. Its key follows the name, so that
        // reloading the group finds this node; onto another group's name it joins that group.
        if (joins) {
            cancel = true;
            mergeGroupInto(node, newName);
        } else {
            // A key held by an entry of a group named "Group..." stays with it; this node
            // keeps its old key then.
            IgnoreErrors("TreeController:renameGroup: the key is taken",
                         [&] { node.setKey(newKey); });
        }
        return;
    }
    m_lock.groupRenamed(oldName, newName);
    IgnoreErrors("TreeController:renameGroup: the row shown", [this] { followShownRow(); });

    if (joins) {
        cancel = true;
        mergeGroupInto(node, newName);
        return;
    }
    // The rows have moved, so the label must follow whatever happens to the key.
    IgnoreErrors("TreeController:renameGroup: the key is taken", [&] { node.setKey(newKey); });
    // The entries' keys follow their group's new name.
    for (int i = 1; i <= node.Children(); ++i) {
        Node child = node.Child(i);
        IgnoreErrors("TreeController:renameGroup: an entry's key is taken",
                     [&] { child.setKey(newName + child.Text()); });
    }
}

void TreeController::tvTreeView_KeyUp(int keyCode, int /*shift*/)
{
    const Node selected = tree().SelectedItem();
    if (keyCode == 113) {
        tree().StartLabelEdit();
    } else if (keyCode == 46) {
        const NodeKind kind = kindOf(selected);
        if (kind == NodeKind::Entry || kind == NodeKind::Group)
            mnuFileDelete_Click();
    } else if (selected) {
        NodeClick(selected);
    }
}

void TreeController::mnuFileDelete_Click()
{
    if (m_session.readOnly()) // the Delete key too: nothing goes from a read-only library
        return;
    Guarded(QStringLiteral("frmTarnwick:mnuFileDelete_Click"), [this] { deleteSelected(); });
    ShowStatus();
}

// The row shown went with a delete: the node the tree selects now is shown instead, so that
// the editor is never left without a row behind it.
void TreeController::showAfterDelete()
{
    if (m_session.Data1().hasBoundRow() && m_shownNode)
        return;
    tree().setTag(QString());
    m_shownNode = Node();
    if (const Node selected = tree().SelectedItem())
        NodeClick(selected);
    else
        ShowCurrentNode();
}

void TreeController::dropDeletedPage()
{
    // Unless the node shown now is a web page of its own (which replaced it), the page last
    // shown may be the deleted entry's: it goes from the web view and from disk.
    if (m_window.currentView() != view::HtmlAttachment)
        m_window.dropHTMLPage();
}

void TreeController::deleteSelected()
{
    Catalogue& catalogue = m_session.catalogue();
    Node node = tree().SelectedItem();
    const NodeKind kind = kindOf(node);
    if (kind == NodeKind::Entry) {
        if (!m_lock.RecordIsMine()) {
            prompts().MsgBox(QStringLiteral("The record is locked by another user."),
                             mb::Information, appTitle());
            return;
        }
        if (prompts().MsgBox(QStringLiteral("Are you sure you want to delete the selected entry "
                                            "from the database."),
                             mb::YesNo | mb::Question, appTitle()) != mb::Yes)
            return;
        const QString group = node.Parent().Text();
        const QString name = node.Text();
        // Only the row of the entry whose node goes is deleted, whatever the data control shows.
        if (catalogue.deleteEntry(group, name) == 0) {
            prompts().MsgBox(QStringLiteral("The entry \"") + name +
                                 QStringLiteral("\" is no longer in the library: another user "
                                                "renamed or deleted it. Refresh the group to "
                                                "see its entries."),
                             mb::Information, appTitle());
            return;
        }
        discardIfGone(); // the entry shown may have been this one
        tree().Remove(node);
        m_lock.entryDeleted(group, name);
        --m_recordTotal;
        showAfterDelete();
        dropDeletedPage();
    } else if (kind == NodeKind::Group) {
        if (m_lock.RecordsLocked(node.Text())) {
            prompts().MsgBox(
                QStringLiteral("There are records locked by other users in this group."),
                mb::Information, appTitle());
            return;
        }
        const int count = node.Children();
        if (prompts().MsgBox(QStringLiteral("There are ") + QString::number(count) +
                                 QStringLiteral(" entries in this group.") +
                                 QStringLiteral("\r\n") +
                                 QStringLiteral("Are you sure you want to delete the selected "
                                                "group and all entries in that group from the "
                                                "database."),
                             mb::YesNo | mb::Question, appTitle()) != mb::Yes)
            return;
        catalogue.deleteGroup(node.Text());
        discardIfGone(); // the entry shown may have been in the group
        m_lock.groupDeleted(node.Text());
        tree().Remove(node);
        m_recordTotal -= count;
        showAfterDelete();
        dropDeletedPage();
    }
}

} // namespace tw
