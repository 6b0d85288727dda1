#include "findcontroller.h"

#include "findfilter.h"
#include "frmfind.h"
#include "stepprogress.h"

#include <QCoreApplication>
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

namespace {
// While a find reads the library under the dialog: the window's events run between the read's
// slices, so that the window is painted, its timers keep time and the dialog's Cancel is heard;
// Cancel stops the find.
class DialogProgress : public StepProgress {
public:
    explicit DialogProgress(frmFind& dialog) : m_dialog(dialog) {}
    bool advance(qint64, qint64) override
    {
        QCoreApplication::processEvents();
        return !m_dialog.stopRequested();
    }

private:
    frmFind& m_dialog;
};
} // namespace

void FindController::FindCommand()
{
    // A dialog of its own each time, so the next Find starts with an empty text box.
    frmFind dialog(m_window.dialogOwner());
    dialog.setOkHandler([this, &dialog](const QString& text) {
        DialogProgress progress(dialog);
        RunFind(text, &progress);
    });
    dialog.exec();
}

bool FindController::RunFind(const QString& findText, StepProgress* progress)
{
    m_window.setBusyPointer(true);
    bool stopped = false;
    reported(m_window, QStringLiteral("frmFind:cmdOk_Click"),
             [&] { stopped = !m_window.LoadTree(FindClause(findText), progress); });
    if (!stopped)
        setFilter(true);
    m_window.setBusyPointer(false);
    // The entry shown before may not be in the result: the root is selected and shown, as
    // after Clear Find Results, so that the pane and the commands follow the tree. A stopped
    // find leaves the tree and what it shows as they were.
    if (!stopped)
        m_window.selectRootAndShow();
    return !stopped;
}

void FindController::mnuEditClearFind_Click()
{
    const bool loaded = reported(m_window, QStringLiteral("frmTarnwick:mnuEditClearFind_Click"),
                                 [&] { m_window.LoadTree(dao::Sql(), nullptr); });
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
