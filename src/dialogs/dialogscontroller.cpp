#include "dialogscontroller.h"

#include "appfolder.h"
#include "errortrapping.h"
#include "frmabout.h"
#include "icondescriptions.h"
#include "prompts.h"
#include "recordlock.h"
#include "repairdb.h"
#include "session.h"
#include "settings.h"

namespace tw {

DialogsController::DialogsController(DialogsWindow& window, LibrarySession& session,
                                     RecordLock& lock)
    : m_window(window), m_session(session), m_lock(lock)
{
}

// ---- Options ---------------------------------------------------------------------------------

OptionValues DialogsController::storedOptions()
{
    // The library in use (the one named on the command line for this run, else the setting),
    // as written: file names are case-sensitive here, so it is never lower-cased.
    return {libraryPath(), settings::ShowWebPage.read(),
            settings::ColourCoding.read(), settings::MultiUser.read()};
}

void DialogsController::mnuToolsOptions_Click()
{
    frmOptions dialog(
        storedOptions(), [this](const OptionValues& v) { ApplyOptions(v); }, appFolder(),
        m_window.dialogOwner());
    dialog.exec();
}

void DialogsController::ApplyOptions(const OptionValues& values)
{
    // The entry shown is let go in the mode it was taken in: a lock taken in multi-user mode is
    // released before the mode changes, and never left behind in a library no longer used.
    LetGoOfTheLibrary();
    // The user's choice replaces the library named on the command line.
    libraryForThisRun().clear();
    settings::Database.write(values.database);
    settings::ShowWebPage.write(values.showWebPage);
    settings::ColourCoding.write(values.colourCoding);
    settings::MultiUser.write(values.multiUser);
    m_session.MultiUserMode();
    OpenTheData();
}

// ---- Compact and Repair ----------------------------------------------------------------------

void DialogsController::mnuToolsCompact_Click()
{
    CompactOrRepair(QStringLiteral("Compact"));
}

void DialogsController::mnuToolsRepair_Click()
{
    CompactOrRepair(QStringLiteral("Repair"));
}

void DialogsController::CompactOrRepair(const QString& tag)
{
    LetGoOfTheLibrary();
    if (!m_repairDB)
        m_repairDB = new RepairDB(m_window.dialogOwner());
    m_repairDB->setOperation(tag);
    // The library as configured now; a failure is reported by the work itself, and the
    // library is opened again in every case.
    m_lastWork = StoreWork::Failed;
    IgnoreErrors("DialogsController:CompactOrRepair: the window could not be shown", [&] {
        m_lastWork = m_repairDB->Run(libraryPath(), prompts());
    });
    OpenTheData();
}

void DialogsController::LetGoOfTheLibrary()
{
    m_window.stopLockTimer();
    // Pending edits are saved while the lock is still held (a write checks that it is).
    m_session.savePendingEdits();
    if (m_session.isOpen())
        IgnoreErrors("DialogsController: releasing the entry's lock",
                     [this] { m_lock.UnlockRecord(); });
    m_session.RemoveUserFromList();
    m_session.CloseTheData();
}

void DialogsController::OpenTheData()
{
    try {
        m_session.OpenTheData();
    } catch (const std::exception& ex) {
        m_window.libraryOpenFailed(toVbError(ex));
    }
}

// ---- About and the icon legend ---------------------------------------------------------------

void DialogsController::mnuHelpAbout_Click()
{
    AboutInfo info;
    info.multiUser = m_session.MultiUser();
    if (info.multiUser && m_session.isOpen())
        info.usersLoggedOn = m_session.CountUsers();
    frmAbout dialog(info, m_window.dialogOwner());
    dialog.exec();
}

void DialogsController::mnuHelpDescriptions_Click()
{
    IconDescriptions dialog(m_window.dialogOwner());
    dialog.exec();
}

} // namespace tw
