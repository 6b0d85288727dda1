// Moving entries to another group by dragging their nodes.

#include "catalogue.h"
#include "nodekind.h"
#include "prompts.h"
#include "recordlock.h"
#include "session.h"
#include "treecontroller.h"

namespace tw {

namespace {
const QString kDropSource = QStringLiteral("frmTarnwick:tvTreeView_DragDrop");
} // namespace

void TreeController::tvTreeView_MouseDown(int /*button*/, int /*shift*/, int x, int y)
{
    IgnoreErrors("TreeController:tvTreeView_MouseDown", [&] {
        if (kindOf(tree().SelectedItem()) == NodeKind::Entry) {
            if (Node hit = tree().HitTest(QPoint(x, y)))
                tree().setSelectedItem(hit);
            const Node selected = tree().SelectedItem();
            m_dragNode = kindOf(selected) == NodeKind::Entry ? selected : Node();
        } else {
            m_dragNode = Node();
        }
    });
}

void TreeController::tvTreeView_MouseMove(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    if (!(button & 1))
        return;
    if (!m_dragNode || m_session.readOnly()) { // nothing moves in a library opened read-only
        m_dragging = false;
        return;
    }
    m_dragging = true;
    tree().Drag(1);
}

void TreeController::tvTreeView_DragOver(int x, int y, int /*state*/)
{
    if (!m_dragging)
        return;
    IgnoreErrors("TreeController:tvTreeView_DragOver", [&] {
        const Node hit = tree().HitTest(QPoint(x, y));
        switch (kindOf(hit)) {
        case NodeKind::Entry:
            tree().setDropHighlight(hit.Parent());
            break;
        case NodeKind::Group:
            tree().setDropHighlight(hit);
            break;
        default:
            tree().setDropHighlight(Node());
        }
    });
}

// Moves the dragged entry's row; false when it did not move (and the user was told why).
bool TreeController::moveRow(const QString& fromGroup, const QString& name, const QString& toGroup)
{
    for (;;) {
        try {
            // Only the dragged entry's row changes, however the selection got there.
            if (m_session.catalogue().moveEntry(fromGroup, name, toGroup) == 0) {
                prompts().MsgBox(QStringLiteral("The entry \"") + name +
                                     QStringLiteral("\" is no longer in the library: another "
                                                    "user renamed or deleted it."),
                                 mb::Information, appTitle());
                return false;
            }
            return true;
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (e.number() == err::DuplicateKey) {
                prompts().MsgBox(QStringLiteral("There is an item in this group with the same "
                                                "name as the item you dropped."),
                                 mb::Information, appTitle());
                return false;
            }
            if (e.number() <= 0 || ReportError(kDropSource, e) != mb::Retry)
                return false;
        }
    }
}

void TreeController::tvTreeView_DragDrop(int /*x*/, int /*y*/)
{
    m_dragging = false;
    Node target = tree().DropHighlight();
    if (!target || !m_dragNode)
        return;
    const Node from = m_dragNode.Parent();
    if (m_dragNode.Text() == target.Text() || kindOf(target) != NodeKind::Group ||
        target.Text() == from.Text()) {
        tree().setDropHighlight(Node()); // no highlight stays behind a drop
        return;
    }
    const QString name = m_dragNode.Text();
    const QString fromGroup = from.Text();
    const QString toGroup = target.Text();
    // The target's entries are read before the row moves, so that the moved entry joins them
    // once, as the node added below.
    tree().readChildren(target);

    // The row moves first; the tree follows only a row that moved, so the tree never shows an
    // entry where the library does not have it.
    if (!moveRow(fromGroup, name, toGroup)) {
        tree().setDropHighlight(Node());
        return;
    }

    int siblings = 0;
    Node moved;
    const bool shownBefore = m_shownNode == m_dragNode;
    RunSteps(kDropSource,
             {[&] { siblings = from.Children(); },
              [&] {
                  moved =
                      tree().Nodes_Add(target, tvwChild, toGroup + name, name, m_dragNode.Image());
                  moved.setTag(m_dragNode.Tag());
              },
              [&] {
                  target.setExpanded(true);
                  tree().setSelectedItem(moved);
              },
              [&] {
                  tree().Remove(m_dragNode);
                  m_dragNode = Node(); // the node is gone
              },
              [&] {
                  if (siblings == 1)
                      tree().Remove(from);
              },
              [&] {
                  // The lock this window holds moves with its entry.
                  m_lock.entryMoved(fromGroup, name, toGroup, moved);
                  tree().setDropHighlight(Node());
              },
              [&] {
                  // The moved entry is the selected node, and the pane shows it: when the drag
                  // began on an entry other than the one shown, it is shown now.
                  if (shownBefore)
                      m_shownNode = moved;
                  else
                      NodeClick(moved);
              }},
             {}, AfterReport::RetryOrIgnore);
}

} // namespace tw
