// Creating groups and entries, and the tree's context menu.

#include "catalogue.h"
#include "commandstates.h"
#include "nodekind.h"
#include "recordlock.h"
#include "session.h"
#include "treecontroller.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace tw {

namespace {
const QString kNewSource = QStringLiteral("frmTarnwick:mnuFileNew_Click");
} // namespace

// A name already used as a key in the tree: the counter moves on and the creation runs again.
Handled TreeController::newNameClash(const VbError& e)
{
    if (e.number() != err::TreeKeyNotUnique)
        return Handled::NotExpected;
    ++m_newNameCounter;
    return Handled::Retry;
}

void TreeController::mnuFileNew_Click()
{
    if (m_session.readOnly()) // nothing is made in a library opened read-only
        return;
    RunSteps(kNewSource,
             {[this] {
                  const Node selected = tree().SelectedItem();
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
              [this] { m_window.setStatusText(recordCountText()); }},
             [this](const VbError& e) { return newNameClash(e); });
}

void TreeController::AddNewEntry()
{
    Catalogue& catalogue = m_session.catalogue();
    const Node group = tree().SelectedItem();
    const QString name = QStringLiteral("New Item #") + QString::number(m_newNameCounter);
    // A name the library already holds for this group (a find result can hide it from the
    // tree) counts as taken, like a key in the tree: no node is ever left without a row.
    if (catalogue.findEntry(group.Text(), name))
        throw VbError(err::TreeKeyNotUnique,
                      QStringLiteral("The group already holds an entry named \"%1\".").arg(name));
    // Fails with 35602 before anything changes when the key is taken.
    Node entry =
        tree().Nodes_Add(group, tvwChild, group.Text() + name, name, QStringLiteral("Text"));
    try {
        entry.setTag(QStringLiteral("CodeTable"));
        tree().setSelectedItem(entry);
        m_window.commands().setEnabled(Cmd::InsertFile, true);
        m_window.commands().setEnabled(Cmd::New, false);
        catalogue.createEntry(entry.Parent().Text(), name);
    } catch (...) {
        // The row was not written (another copy took the name a moment ago, or the library
        // refused): the node goes again and the group is selected as before.
        IgnoreErrors("TreeController:AddNewEntry: removing the node",
                     [&] { tree().Remove(entry); });
        IgnoreErrors("TreeController:AddNewEntry: selecting the group",
                     [&] { tree().setSelectedItem(group); });
        throw;
    }
    m_session.showEntry(entry.Parent().Text(), name);
    if (m_session.MultiUser()) {
        // The new entry is this window's to type into: its lock is taken as for a click.
        const auto row = m_session.Data1().boundRow();
        m_lock.UnlockRecord();
        m_lock.remember(entry, entry.Parent().Text(), name, row ? *row : 0);
        m_lock.CheckForLockedRecord();
    }
    // The pane now shows the new entry: it is the node last shown, so that a click on its group
    // shows the group again.
    tree().setTag(name);
    m_shownNode = entry;
    ++m_newNameCounter;
    ++m_recordTotal;
    ShowCurrentNode();
    tree().StartLabelEdit();
}

void TreeController::AddNewGroup()
{
    const Node before = tree().SelectedItem();
    Node group = tree().Nodes_Add(tree().Nodes(1), tvwChild,
                                  QStringLiteral("Group") + QString::number(m_newNameCounter),
                                  QStringLiteral("New Group #") + QString::number(m_newNameCounter),
                                  QStringLiteral("SmallClosed"));
    try {
        group.setExpandedImage(QStringLiteral("SmallOpen"));
        group.setTag(QStringLiteral("CodeTable"));
        tree().setSelectedItem(group);
        ++m_newNameCounter;
        // The next number's key, so that the next group creation moves past it.
        tree().SelectedItem().setKey(QStringLiteral("Group") + QString::number(m_newNameCounter));
    } catch (...) {
        // That key is a group's already: no node is left behind and the selection is as it was,
        // so that a retry creates a group again.
        IgnoreErrors("TreeController:AddNewGroup: removing the node",
                     [&] { tree().Remove(group); });
        IgnoreErrors("TreeController:AddNewGroup: selecting again",
                     [&] { tree().setSelectedItem(before); });
        throw;
    }
    tree().StartLabelEdit();
}

void TreeController::tvTreeView_MouseUp(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    m_dragNode = Node();
    m_dragging = false;
    if (!(button & 2))
        return;
    const TreePopupMenu menu = m_window.treePopup();
    const Node selected = tree().SelectedItem();
    // A library opened read-only offers only what reads it.
    const bool mayChange = !m_session.readOnly();
    menu.Rename->setEnabled(mayChange);
    // The rename item names what it renames.
    menu.Rename->setText(kindOf(selected) == NodeKind::Group ? QStringLiteral("Re&name Group")
                                                             : QStringLiteral("Re&name Entry"));
    switch (kindOf(selected)) {
    case NodeKind::Root:
        menu.Insert->setText(QStringLiteral("Insert New Group"));
        menu.Insert->setEnabled(mayChange);
        menu.Delete->setVisible(false);
        menu.Sep2->setVisible(true);
        menu.Refresh->setText(QStringLiteral("&Refresh"));
        menu.Refresh->setVisible(true);
        menu.Unlock->setVisible(false);
        break;
    case NodeKind::Group:
        menu.Insert->setText(QStringLiteral("Insert New Entry"));
        menu.Insert->setEnabled(mayChange);
        menu.Insert->setVisible(true);
        menu.Delete->setText(QStringLiteral("Delete Group"));
        menu.Delete->setEnabled(mayChange);
        menu.Delete->setVisible(true);
        menu.Sep2->setVisible(true);
        menu.Refresh->setText(QStringLiteral("&Refresh Group"));
        menu.Refresh->setVisible(true);
        menu.Unlock->setVisible(false);
        break;
    case NodeKind::Entry: {
        menu.Insert->setText(QStringLiteral("Delete Entry"));
        menu.Insert->setEnabled(mayChange);
        menu.Insert->setVisible(true);
        menu.Delete->setVisible(false);
        menu.Sep2->setVisible(false);
        menu.Refresh->setVisible(false);
        // Offered where the lock read is under this user's own name.
        const bool ownNameLock = m_lock.RemoveRecordLockOffered();
        menu.Unlock->setVisible(ownNameLock);
        break;
    }
    case NodeKind::None:
        return;
    }
    menu.mnuTreeviewPopup->popup(QCursor::pos());
}

void TreeController::mnuTreeviewPopupInsert_Click()
{
    if (m_session.readOnly())
        return;
    const QString caption = m_window.treePopup().Insert->text();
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
