// Creating groups and entries, and the tree's context menu.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "keyedtoolbar.h"
#include "openclose.h"
#include "statusbar.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace tw {

namespace {
const QString kNewSource = QStringLiteral("frmTarnwick:mnuFileNew_Click");
} // namespace

// A name already used as a key in the tree: the counter moves on and the creation runs again.
Handled frmTarnwick::newNameClash(const VbError& e)
{
    if (e.number() != err::TreeKeyNotUnique)
        return Handled::NotExpected;
    ++NewNameCounter;
    return Handled::Retry;
}

void frmTarnwick::mnuFileNew_Click()
{
    RunSteps(kNewSource,
             {[this] {
                  const Node selected = tvTreeView->SelectedItem();
                  switch (kindOf(selected)) {
                  case NodeKind::None:
                      throw VbError(err::ObjectNotSet, QStringLiteral("No node is selected."));
                  case NodeKind::Root:
                      AddNewGroup();
                      break;
                  case NodeKind::Group:
                      AddNewEntry();
                      break;
                  case NodeKind::Entry:
                      break; // nothing is created under an entry
                  }
              },
              [this] {
                  sbStatusBar->Panels(1).setText(QString::number(RecordTotal) +
                                                 QStringLiteral(" Records in the database"));
              }},
             [this](const VbError& e) { return newNameClash(e); });
}

void frmTarnwick::AddNewEntry()
{
    const Node group = tvTreeView->SelectedItem();
    const QString name = QStringLiteral("New Item #") + QString::number(NewNameCounter);
    // A name the library already holds for this group (a find result can hide it from the
    // tree) counts as taken, like a key in the tree: no node is ever left without a row.
    {
        auto rs = dbCode->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT COUNT(*) AS Taken FROM \"CodeTable\" WHERE "
                                    "\"Group\" = ? AND \"Description\" = ?"),
                     {group.Text(), name}),
            dao::dbOpenSnapshot);
        if (rs->Fields(QStringLiteral("Taken")).toLongLong() > 0)
            throw VbError(
                err::TreeKeyNotUnique,
                QStringLiteral("The group already holds an entry named \"%1\".").arg(name));
    }
    // Fails with 35602 before anything changes when the key is taken.
    Node entry =
        tvTreeView->Nodes_Add(group, tvwChild, group.Text() + name, name, QStringLiteral("Text"));
    try {
        entry.setTag(QStringLiteral("CodeTable"));
        tvTreeView->setSelectedItem(entry);

        Toolbar1->Buttons(QStringLiteral("tbrInsertFile")).setEnabled(true);
        mnuFileAttach->setEnabled(true);
        Toolbar1->Buttons(QStringLiteral("tbrNew")).setEnabled(false);
        mnuFileNew->setEnabled(false);

        auto rs = dbCode->OpenRecordset(QStringLiteral("CodeTable"), dao::dbOpenDynaset);
        rs->AddNew();
        rs->SetField(QStringLiteral("Group"), entry.Parent().Text());
        rs->SetField(QStringLiteral("Description"), name);
        rs->SetField(QStringLiteral("ColourCode"), true);
        rs->Update();
        rs->Close();
    } catch (...) {
        // The row was not written (another copy took the name a moment ago, or the library
        // refused): the node goes again and the group is selected as before.
        IgnoreErrors("frmTarnwick (create)", [&] { tvTreeView->Remove(entry); });
        IgnoreErrors("frmTarnwick (create)", [&] { tvTreeView->setSelectedItem(group); });
        throw;
    }
    Data1.RecordSource = dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? "
                                                 "AND \"Description\" = ?"),
                                  {entry.Parent().Text(), name});
    Data1.Refresh();
    // The pane now shows the new entry: it is the node last shown, so that a click on its group
    // shows the group again.
    tvTreeView->setTag(name);
    ++NewNameCounter;
    ++RecordTotal;
    ShowCurrentNode();
    tvTreeView->StartLabelEdit();
}

void frmTarnwick::AddNewGroup()
{
    const Node before = tvTreeView->SelectedItem();
    Node group = tvTreeView->Nodes_Add(
        tvTreeView->Nodes(1), tvwChild, QStringLiteral("Group") + QString::number(NewNameCounter),
        QStringLiteral("New Group #") + QString::number(NewNameCounter),
        QStringLiteral("SmallClosed"));
    try {
        group.setExpandedImage(QStringLiteral("SmallOpen"));
        group.setTag(QStringLiteral("CodeTable"));
        tvTreeView->setSelectedItem(group);
        ++NewNameCounter;
        // The next number's key, so that the next group creation moves past it.
        tvTreeView->SelectedItem().setKey(QStringLiteral("Group") +
                                          QString::number(NewNameCounter));
    } catch (...) {
        // That key is a group's already: no node is left behind and the selection is as it was,
        // so that a retry creates a group again.
        IgnoreErrors("frmTarnwick (create)", [&] { tvTreeView->Remove(group); });
        IgnoreErrors("frmTarnwick (create)", [&] { tvTreeView->setSelectedItem(before); });
        throw;
    }
    tvTreeView->StartLabelEdit();
}

void frmTarnwick::tvTreeView_MouseUp(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    DragNode = Node();
    Dragging = false;
    if (!(button & 2))
        return;
    const Node selected = tvTreeView->SelectedItem();
    switch (kindOf(selected)) {
    case NodeKind::Root:
        mnuTreeviewPopupInsert->setText(QStringLiteral("Insert New Group"));
        mnuTreeviewPopupInsert->setEnabled(true);
        mnuTreeviewPopupDelete->setVisible(false);
        mnuTreeviewPopup2->setVisible(true);
        mnuTreeviewPopupRefresh->setText(QStringLiteral("&Refresh"));
        mnuTreeviewPopupRefresh->setVisible(true);
        mnuTreeviewPopupUnlock->setVisible(false);
        break;
    case NodeKind::Group:
        mnuTreeviewPopupInsert->setText(QStringLiteral("Insert New Entry"));
        mnuTreeviewPopupInsert->setEnabled(true);
        mnuTreeviewPopupInsert->setVisible(true);
        mnuTreeviewPopupDelete->setText(QStringLiteral("Delete Group"));
        mnuTreeviewPopupDelete->setEnabled(true);
        mnuTreeviewPopupDelete->setVisible(true);
        mnuTreeviewPopup2->setVisible(true);
        mnuTreeviewPopupRefresh->setText(QStringLiteral("&Refresh Group"));
        mnuTreeviewPopupRefresh->setVisible(true);
        mnuTreeviewPopupUnlock->setVisible(false);
        break;
    case NodeKind::Entry: {
        mnuTreeviewPopupInsert->setText(QStringLiteral("Delete Entry"));
        mnuTreeviewPopupInsert->setEnabled(true);
        mnuTreeviewPopupInsert->setVisible(true);
        mnuTreeviewPopupDelete->setVisible(false);
        mnuTreeviewPopup2->setVisible(false);
        mnuTreeviewPopupRefresh->setVisible(false);
        bool ownNameLock = false;
        if (MultiUser && LockedByOther) {
            IgnoreErrors("frmTarnwick (create)", [&] {
                if (dao::Recordset* rs = Data1.Recordset())
                    ownNameLock =
                        rs->Fields(QStringLiteral("MultiUserName")).toString() == CurrentUserName;
            });
        }
        mnuTreeviewPopupUnlock->setVisible(ownNameLock);
        break;
    }
    case NodeKind::None:
        return;
    }
    mnuTreeviewPopup->popup(QCursor::pos());
}

void frmTarnwick::mnuTreeviewPopupInsert_Click()
{
    const QString caption = mnuTreeviewPopupInsert->text();
    if (caption == QLatin1String("Delete Entry")) {
        mnuFileDelete_Click();
        return;
    }
    const bool group = caption == QLatin1String("Insert New Group");
    if (!group && caption != QLatin1String("Insert New Entry"))
        return;
    RunSteps(kNewSource, {[this, group] {
                 if (group)
                     AddNewGroup();
                 else
                     AddNewEntry();
             }},
             [this](const VbError& e) { return newNameClash(e); });
}

} // namespace tw
