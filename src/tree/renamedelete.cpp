// Renaming groups and entries by editing their labels, and deleting them.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "prompts.h"

#include <QTimer>

namespace tw {

namespace {
const QString kRenameSource = QStringLiteral("frmTarnwick:tvTreeView_AfterLabelEdit");

dao::Sql entryRows(const QString& group, const QString& description)
{
    return dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                   "\"Description\" = ?"),
                    {group, description});
}

dao::Sql groupRows(const QString& group)
{
    return dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ?"), {group});
}

// Once the row the data control shows is deleted, its pending edits go with it: they are not
// written to a row that is gone. A failed delete keeps them.
void discardIfGone(frmTarnwick& w)
{
    IgnoreErrors("frmTarnwick (renamedelete)", [&] {
        const auto row = w.Data1.boundRow();
        if (!row)
            return;
        auto rs = w.dbCode->OpenRecordset(
            dao::Sql(
                QStringLiteral("SELECT COUNT(*) AS Remaining FROM \"CodeTable\" WHERE rowid = ?"),
                {*row}),
            dao::dbOpenSnapshot);
        if (rs->Fields(QStringLiteral("Remaining")).toLongLong() == 0)
            w.Data1.Discard();
    });
}

void duplicateNameMessage()
{
    prompts().MsgBox(
        QStringLiteral("You cannot have two entries with the same name within the same group."),
        mb::Information, appTitle());
}
} // namespace

void frmTarnwick::tvTreeView_BeforeLabelEdit(bool& cancel)
{
    if (!RecordIsMine() || kindOf(tvTreeView->SelectedItem()) == NodeKind::Root)
        cancel = true;
}

void frmTarnwick::tvTreeView_AfterLabelEdit(bool& cancel, const QString& newString)
{
    Node node = tvTreeView->SelectedItem();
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
    if (newString == node.Text())
        return;
    try {
        if (kind == NodeKind::Entry)
            renameEntry(node, newString);
        else
            renameGroup(node, newString, cancel);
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

void frmTarnwick::renameEntry(Node node, const QString& newName)
{
    const QString group = node.Parent().Text();
    const QString oldName = node.Text();
    // The entry's row is loaded into the data control (pending edits of the entry shown are
    // written first), then renamed.
    Data1.RecordSource = entryRows(group, oldName);
    Data1.Refresh();
    dao::Recordset* rs = Data1.Recordset();
    if (rs && rs->RecordCount() > 0) {
        rs->Edit();
        rs->SetField(QStringLiteral("Description"), newName);
        try {
            rs->Update();
        } catch (...) {
            IgnoreErrors("frmTarnwick (renamedelete)", [&] { rs->CancelUpdate(); });
            throw;
        }
    }
    // The row has its new name, so the label follows it. A key that another node already has
    // (names run together without a separator can meet) leaves this node its old key.
    IgnoreErrors("frmTarnwick (renamedelete)", [&] { node.setKey(group + newName); });
    // Only the entry whose lock this window holds moves its remembered name.
    if (LockedGroup == group && LockedDescription == oldName)
        LockedDescription = newName;
    if (tvTreeView->Tag() == oldName)
        tvTreeView->setTag(newName); // the data control already shows the renamed row
}

// The rows joined another group's node: one node shows them all, once the edit has ended.
void frmTarnwick::mergeGroupInto(Node node, const QString& newName)
{
    const QString newKey = QStringLiteral("Group") + newName;
    QTimer::singleShot(0, this, [this, node, newName, newKey] {
        IgnoreErrors("frmTarnwick (renamedelete)", [&] { tvTreeView->Remove(node); });
        Guarded(kRenameSource, [&] { LoadGroup(newName, dao::Sql(), false); });
        if (Node merged = tvTreeView->findNode(newKey))
            tvTreeView->setSelectedItem(merged);
    });
}

void frmTarnwick::renameGroup(Node node, const QString& newName, bool& cancel)
{
    const QString oldName = node.Text();
    const QString newKey = QStringLiteral("Group") + newName;
    const Node existing = tvTreeView->findNode(newKey);
    const bool joins = existing && existing != node && kindOf(existing) == NodeKind::Group;

    auto rs = dbCode->OpenRecordset(groupRows(oldName), dao::dbOpenDynaset);
    if (rs->RecordCount() < 1) {
        // A group with no entries yet: only the tree changes. Its key follows the name, so that
        // reloading the group finds this node; onto another group's name it joins that group.
        if (joins) {
            cancel = true;
            mergeGroupInto(node, newName);
        } else {
            // A key held by an entry of a group named "Group..." stays with it; this node
            // keeps its old key then.
            IgnoreErrors("frmTarnwick (renamedelete)", [&] { node.setKey(newKey); });
        }
        return;
    }
    // All or nothing: when one row meets an entry of the same name in the target group, no row
    // moves.
    dbCode->BeginTrans();
    try {
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            rs->Edit();
            rs->SetField(QStringLiteral("Group"), newName);
            rs->Update();
        }
        dbCode->CommitTrans();
    } catch (...) {
        IgnoreErrors("frmTarnwick (renamedelete)", [&] { dbCode->Rollback(); });
        throw;
    }
    rs->Close();
    if (LockedGroup == oldName)
        LockedGroup = newName;

    if (joins) {
        cancel = true;
        mergeGroupInto(node, newName);
        return;
    }
    // The rows have moved, so the label must follow whatever happens to the key.
    IgnoreErrors("frmTarnwick (renamedelete)", [&] { node.setKey(newKey); });
    // The entries' keys follow their group's new name.
    for (int i = 1; i <= node.Children(); ++i) {
        Node child = node.Child(i);
        IgnoreErrors("frmTarnwick (renamedelete)", [&] { child.setKey(newName + child.Text()); });
    }
}

void frmTarnwick::tvTreeView_KeyUp(int keyCode, int /*shift*/)
{
    const Node selected = tvTreeView->SelectedItem();
    if (keyCode == 113) {
        tvTreeView->StartLabelEdit();
    } else if (keyCode == 46) {
        const NodeKind kind = kindOf(selected);
        if (kind == NodeKind::Entry || kind == NodeKind::Group)
            mnuFileDelete_Click();
    } else if (selected) {
        NodeClick(selected);
    }
}

void frmTarnwick::mnuFileDelete_Click()
{
    Guarded(QStringLiteral("frmTarnwick:mnuFileDelete_Click"), [this] { deleteSelected(); });
    ShowStatus();
}

void frmTarnwick::deleteSelected()
{
    Node node = tvTreeView->SelectedItem();
    const NodeKind kind = kindOf(node);
    if (kind == NodeKind::Entry) {
        if (!RecordIsMine()) {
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
        auto rs = dbCode->OpenRecordset(entryRows(group, name), dao::dbOpenDynaset);
        if (rs->Eof()) {
            prompts().MsgBox(QStringLiteral("The entry \"") + name +
                                 QStringLiteral("\" is no longer in the library: another user "
                                                "renamed or deleted it. Refresh the group to "
                                                "see its entries."),
                             mb::Information, appTitle());
            return;
        }
        rs->Delete();
        rs->Close();
        discardIfGone(*this); // the entry shown may have been this one
        tvTreeView->Remove(node);
        // The remembered lock goes with its row; the lock of an entry still shown is kept, so
        // that it is released when the selection moves on.
        if (LockedGroup == group && LockedDescription == name) {
            LockedNode = Node();
            LockedDescription.clear();
            LockedGroup.clear();
        }
        --RecordTotal;
    } else if (kind == NodeKind::Group) {
        if (RecordsLocked(node.Text())) {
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
        dbCode->Execute(dao::Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Group\" = ?"),
                                 {node.Text()}));
        discardIfGone(*this); // the entry shown may have been in the group
        if (LockedGroup.compare(node.Text(), Qt::CaseInsensitive) == 0) {
            LockedNode = Node();
            LockedDescription.clear();
            LockedGroup.clear();
        }
        tvTreeView->Remove(node);
        RecordTotal -= count;
    }
}

} // namespace tw
