#include "findcontroller.h"

#include "findfilter.h"
#include "frmfind.h"

#include <functional>

namespace tw {

namespace {
// Runs `work`, sending any error to the window's report under `source`. False when it failed.
bool reported(FindWindow& window, const QString& source, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const VbError& e) {
        if (e.number() > 0)
            window.ReportError(source, e);
    } catch (const std::exception& e) {
        window.ReportError(source, VbError(51, QString::fromLocal8Bit(e.what())));
    }
    return false;
}
} // namespace

void FindController::FindCommand()
{
    // A dialog of its own each time, so the next Find starts with an empty text box.
    frmFind dialog(m_window.dialogOwner());
    dialog.setOkHandler([this](const QString& text) { RunFind(text); });
    dialog.exec();
}

void FindController::RunFind(const QString& findText)
{
    m_window.setBusyPointer(true);
    reported(m_window, QStringLiteral("frmFind:cmdOk_Click"),
             [&] { m_window.LoadTree(FindClause(findText)); });
    setFilter(true);
    m_window.setBusyPointer(false);
    // The entry shown before may not be in the result: the root is selected and shown, as
    // after Clear Find Results, so that the pane and the commands follow the tree.
    m_window.selectRootAndShow();
}

void FindController::mnuEditClearFind_Click()
{
    const bool loaded = reported(m_window, QStringLiteral("frmTarnwick:mnuEditClearFind_Click"),
                                 [&] { m_window.LoadTree(dao::Sql()); });
    m_window.setBusyPointer(false);
    // A failed reload leaves part of the library shown: the filter stays, so the user can try
    // again.
    if (!loaded)
        return;
    setFilter(false);
    m_window.selectRootAndShow();
}

void FindController::setFilter(bool inForce)
{
    m_filterInForce = inForce;
    m_window.setClearFindEnabled(inForce);
}

} // namespace tw
