// How the find commands and the small dialogs' commands reach the window.

#include "commandtable.h"
#include "errortrapping.h"
#include "session.h"
#include "treecontroller.h"
#include "treeview.h"
#include "windowsides.h"

#include <QTimer>

namespace tw {

// ---- Find ------------------------------------------------------------------------------------

bool frmTarnwick::FindSide::LoadTree(const dao::Sql& filter, StepProgress* progress)
{
    // What was typed is in the library before it is searched (and before the entry's node goes).
    m_w.m_session->SaveCurrentRecord();
    return m_w.m_tree->LoadTree(filter, progress);
}

void frmTarnwick::FindSide::setClearFindEnabled(bool enabled)
{
    // The find filter is the state of Clear Find Results, which Refresh Group reads.
    m_w.m_commands->setEnabled(Cmd::ClearFind, enabled);
}

void frmTarnwick::FindSide::selectRootAndShow()
{
    TreeView& tree = *m_w.tvTreeView;
    if (tree.Count() == 0)
        return;
    // As a click on the root: the entry shown before (whose node the reload removed) is saved
    // and let go, so the pane and the tree's selection agree.
    const Node root = tree.Nodes(1);
    tree.setSelectedItem(root);
    m_w.m_tree->NodeClick(root);
}

int frmTarnwick::FindSide::ReportError(const QString& source, const VbError& error)
{
    return tw::ReportError(source, error);
}

// ---- Options, Compact and Repair, About --------------------------------------------------------

void frmTarnwick::DialogsSide::stopLockTimer()
{
    m_w.tmrMultiUser->stop();
}

} // namespace tw
