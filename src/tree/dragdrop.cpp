// Moving entries to another group by dragging their nodes.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "prompts.h"

namespace tw {

void frmTarnwick::tvTreeView_MouseDown(int /*button*/, int /*shift*/, int x, int y)
{
    IgnoreErrors("frmTarnwick (dragdrop)", [&] {
        if (kindOf(tvTreeView->SelectedItem()) == NodeKind::Entry) {
            if (Node hit = tvTreeView->HitTest(QPoint(x, y)))
                tvTreeView->setSelectedItem(hit);
            const Node selected = tvTreeView->SelectedItem();
            DragNode = kindOf(selected) == NodeKind::Entry ? selected : Node();
        } else {
            DragNode = Node();
        }
    });
}

void frmTarnwick::tvTreeView_MouseMove(int button, int /*shift*/, int /*x*/, int /*y*/)
{
    if (!(button & 1))
        return;
    if (!DragNode) {
        Dragging = false;
        return;
    }
    Dragging = true;
    tvTreeView->Drag(1);
}

void frmTarnwick::tvTreeView_DragOver(int x, int y, int /*state*/)
{
    if (!Dragging)
        return;
    IgnoreErrors("frmTarnwick (dragdrop)", [&] {
        const Node hit = tvTreeView->HitTest(QPoint(x, y));
        switch (kindOf(hit)) {
        case NodeKind::Entry:
            tvTreeView->setDropHighlight(hit.Parent());
            break;
        case NodeKind::Group:
            tvTreeView->setDropHighlight(hit);
            break;
        default:
            tvTreeView->setDropHighlight(Node());
        }
    });
}

void frmTarnwick::tvTreeView_DragDrop(int /*x*/, int /*y*/)
{
    Dragging = false;
    Node target = tvTreeView->DropHighlight();
    if (!target || !DragNode)
        return;
    if (DragNode.Text() == target.Text()) {
        tvTreeView->setDropHighlight(Node()); // no highlight stays behind a drop
        return;
    }
    const Node from = DragNode.Parent();
    if (kindOf(target) != NodeKind::Group || target.Text() == from.Text()) {
        tvTreeView->setDropHighlight(Node());
        return;
    }
    const QString name = DragNode.Text();
    const QString fromGroup = from.Text();
    const QString toGroup = target.Text();
    int siblings = 0;
    Node moved;

    const QString source = QStringLiteral("frmTarnwick:tvTreeView_DragDrop");
    // The row moves first; the tree follows only a row that moved, so the tree never shows an
    // entry where the library does not have it.
    for (;;) {
        try {
            // Only the dragged entry's row changes, however the selection got there.
            auto rs = dbCode->OpenRecordset(
                dao::Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                        "\"Description\" = ?"),
                         {fromGroup, name}),
                dao::dbOpenDynaset);
            if (rs->Eof()) {
                prompts().MsgBox(QStringLiteral("The entry \"") + name +
                                     QStringLiteral("\" is no longer in the library: another "
                                                    "user renamed or deleted it."),
                                 mb::Information, appTitle());
                tvTreeView->setDropHighlight(Node());
                return;
            }
            rs->Edit();
            rs->SetField(QStringLiteral("Group"), toGroup);
            rs->Update();
            break;
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (e.number() == err::DuplicateKey) {
                prompts().MsgBox(QStringLiteral("There is an item in this group with the same "
                                                "name as the item you dropped."),
                                 mb::Information, appTitle());
                tvTreeView->setDropHighlight(Node());
                return;
            }
            if (e.number() <= 0 || ReportError(source, e) != mb::Retry) {
                tvTreeView->setDropHighlight(Node());
                return;
            }
        }
    }

    const bool shownBefore = m_shownNode == DragNode;
    RunSteps(source,
             {[&] { siblings = from.Children(); },
              [&] {
                  moved = tvTreeView->Nodes_Add(target, tvwChild, toGroup + name, name,
                                                DragNode.Image());
                  moved.setTag(DragNode.Tag());
              },
              [&] {
                  target.setExpanded(true);
                  tvTreeView->setSelectedItem(moved);
              },
              [&] {
                  tvTreeView->Remove(DragNode);
                  DragNode = Node(); // the node is gone
              },
              [&] {
                  if (siblings == 1)
                      tvTreeView->Remove(from);
              },
              [&] {
                  // The lock this window holds moves with its entry.
                  if (LockedGroup == fromGroup && LockedDescription == name) {
                      LockedGroup = toGroup;
                      LockedNode = moved;
                  }
                  tvTreeView->setDropHighlight(Node());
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
