#pragma once

// The catalogue tree's procedures and event handlers: loading, selecting and showing a node,
// creating, renaming, deleting and moving groups and entries. They keep the program's names.
// The tree reaches the window through TreeWindow, the library through the session and the
// lock memory through the record lock.

#include "dbengine.h"
#include "errortrapping.h"
#include "treeview.h"
#include "treewindow.h"

#include <QHash>
#include <QString>

namespace tw {

class LibrarySession;
class RecordLock;
class StepProgress;
namespace dao {
struct Sql;
}

class TreeController {
public:
    TreeController(TreeWindow& window, LibrarySession& session, RecordLock& lock);

    // ---- Loading (the find filter is a WHERE clause, empty for the whole library) ------------
    // A find's filter reads the whole library first, telling `progress` (when given) how far
    // it has come; when it says stop, the tree is left as it was and the answer is false.
    bool LoadTree(const dao::Sql& filter, StepProgress* progress = nullptr);
    void LoadTree();
    void LoadGroup(const QString& groupName, const dao::Sql& filter);
    // A text with the busy pointer, or (for an empty text) the record count.
    void ShowStatus(const QString& text = QString());
    void RefreshCommand();
    void tvTreeView_Collapse(Node node);
    // After the library was opened: the tree loaded, the root selected and shown.
    void showLibrary();
    // The library could not be opened: an empty tree.
    void clear();

    // ---- Selection and display -------------------------------------------------------------
    void NodeClick(Node node);
    void ShowCurrentNode();
    void SetNewCommand(bool enabled, const QString& toolTip);
    void SetInsertFileCommand(bool enabled, const QString& toolTip);
    void SetDeleteCommand(bool enabled, const QString& toolTip);
    void SetAddToProjectCommand(bool enabled, const QString& caption, const QString& imageKey);
    bool RecordFound();
    // The entry shown was deleted by another copy while it was shown (found by the lock's
    // poll): the user is told, and its group is reloaded and shown, as for a click.
    void shownEntryGone();

    // ---- Creating ----------------------------------------------------------------------------
    void mnuFileNew_Click();
    void AddNewEntry();
    void AddNewGroup();
    void mnuTreeviewPopupInsert_Click();
    void tvTreeView_MouseUp(int button, int shift, int x, int y);

    // ---- Renaming and deleting ---------------------------------------------------------------
    void tvTreeView_BeforeLabelEdit(bool& cancel);
    void tvTreeView_AfterLabelEdit(bool& cancel, const QString& newString);
    void tvTreeView_KeyUp(int keyCode, int shift);
    void mnuFileDelete_Click();

    // ---- Drag and drop -----------------------------------------------------------------------
    void tvTreeView_MouseDown(int button, int shift, int x, int y);
    void tvTreeView_MouseMove(int button, int shift, int x, int y);
    void tvTreeView_DragOver(int x, int y, int state);
    void tvTreeView_DragDrop(int x, int y);

    // ---- State (others ask) ------------------------------------------------------------------
    qint64 RecordTotal() const { return m_recordTotal; }
    qint64 NewNameCounter() const { return m_newNameCounter; }
    const Node& DragNode() const { return m_dragNode; }
    bool Dragging() const { return m_dragging; }
    // The node the selection handling last showed.
    const Node& shownNode() const { return m_shownNode; }

private:
    TreeView& tree() { return m_window.tvTreeView(); }
    // The status text while nothing is under way: the record count, and what a library opened
    // read-only allows.
    QString recordCountText() const;
    Handled newNameClash(const VbError& e);
    bool renameEntry(Node node, const QString& newName); // false: refused with a message
    void followShownRow();
    // Shows the selected node when it is not the one shown (after a label edit).
    void showSelectedNode();
    void renameGroup(Node node, const QString& newName, bool& cancel);
    void mergeGroupInto(Node node, const QString& newName);
    void deleteSelected();
    void showAfterDelete();
    void dropDeletedPage();
    void discardIfGone();
    void reloadGroupOfGoneEntry(const QString& group);
    // The node of the group of that exact name (its key may be a further one, see keyFor).
    Node findGroupNode(const QString& name) const;
    // The tree emptied and given its root, read with `filter` from now on.
    Node startTree(const dao::Sql& filter);
    // A group's node, in place of the one of that name (its entries are added apart).
    Node addGroupNode(const QString& groupName);
    // A group's node under the root of a tree being loaded, whose `count` entries are read when
    // the tree first needs them.
    void addGroup(const Node& root, const QString& groupName, qint64 count);
    // The tree's reader: the entries of a group added with addGroup, and whether such a group
    // may hold an entry of that name.
    void readGroup(const Node& group);
    bool mayHoldEntry(const Node& group, const QString& name);
    void addEntries(const Node& group, const QString& groupName, const dao::Sql& filter);
    QString keyFor(const QString& key, const QString& wholeName);
    bool moveRow(const QString& fromGroup, const QString& name, const QString& toGroup);

    TreeWindow& m_window;
    LibrarySession& m_session;
    RecordLock& m_lock;

    qint64 m_recordTotal = 0; // 64-bit: a library of any size loads
    qint64 m_newNameCounter = 1;
    dao::Sql m_filter; // the find filter the tree was loaded with
    Node m_dragNode;
    bool m_dragging = false;
    Node m_shownNode;
};

} // namespace tw
