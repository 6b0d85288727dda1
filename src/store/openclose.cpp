// Opening and closing the library for the main window: the load and unload sequences, the
// user's row in the user list, and the clearing of stale locks when nobody else is connected.

#include "openclose.h"

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "richtextbox.h"
#include "schema.h"
#include "settings.h"
#include "statusbar.h"
#include "userlist.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

namespace tw {

QString CurrentUserName;

void frmTarnwick::Load()
{
    m_loaded = true;
    m_unloading = false;
    // Abort in an error report closes this window.
    setMainWindowUnloader([this] { Unload(); });
    RestorePlacement();
    NewNameCounter = 1;
    sbStatusBar->setStyle(sbrSimple); // panels appear once the tree is filled
    picLocked->resize(picLocked->pixmap().size());
    show();
    repaint();
    try {
        tw::UpgradeDatabase(libraryPath());
        ResetLocksIfAlone();
        OpenTheData();
    } catch (const std::exception& ex) {
        showOpenFailure(toVbError(ex));
    }
}

void frmTarnwick::showOpenFailure(const VbError& e)
{
    // The window stays up with an empty tree and says what went wrong.
    IgnoreErrors("frmTarnwick (openclose)", [this] { tvTreeView->Clear(); });
    prgLoad->hide();
    sbStatusBar->setStyle(sbrNormal);
    sbStatusBar->Panels(1).setText(QStringLiteral("No library open"));
    setMousePointer(0);
    prompts().MsgBox(QStringLiteral("The library could not be opened:") + QStringLiteral("\r\n") +
                         DatabaseName + QStringLiteral("\r\n\r\n") + e.description() +
                         QStringLiteral(" (error ") + QString::number(e.number()) +
                         QStringLiteral(")"),
                     mb::Information, appTitle());
}

void frmTarnwick::Unload()
{
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    tmrMultiUser->stop();
    // Other open windows of the program go first.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<QDialog*>(w))
            static_cast<QDialog*>(w)->reject();
    IgnoreErrors("frmTarnwick (openclose)", [this] { SavePlacement(); });
    // Pending edits reach their row before the library is let go.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    ResetLocksIfAlone();
    m_loaded = false;
    setMainWindowUnloader({});
    hide();
    emit unloaded();
}

void frmTarnwick::savePendingEdits()
{
    for (;;) {
        try {
            Data1.UpdateRecord();
            return;
        } catch (const std::exception& ex) {
            // The library is about to be let go: the user decides, and what was typed is never
            // dropped without a word.
            const VbError e = toVbError(ex);
            const int answer = prompts().MsgBox(
                QStringLiteral("Your changes to the entry shown could not be saved in the "
                               "library:\r\n") +
                    e.description() +
                    QStringLiteral("\r\n\r\nPress Retry to try again, or Cancel to go on "
                                   "without them: the entry's code is then put on the "
                                   "clipboard."),
                mb::RetryCancel | mb::Exclamation, appTitle());
            if (answer == mb::Retry)
                continue;
            if (txtFields->DataChanged())
                QGuiApplication::clipboard()->setText(txtFields->value().toString());
            Data1.Discard();
            return;
        }
    }
}

void frmTarnwick::CloseTheData()
{
    // Data1 is detached as well, so that the closing lock reset sees no connection of ours.
    IgnoreErrors("frmTarnwick (openclose)", [this] { Data1.Close(); });
    if (dbCode)
        IgnoreErrors("frmTarnwick (openclose)", [this] { dbCode->Close(); });
    dbCode.reset();
}

void frmTarnwick::OpenTheData()
{
    // A reopening first saves pending edits into the library they belong to, and takes back
    // the row this window added.
    savePendingEdits();
    RemoveUserFromList();
    CloseTheData();
    Data1.RecordSource = dao::Sql();
    Data1.DatabaseName.clear();

    DatabaseName = libraryPath();
    picLocked->hide();
    MultiUserMode();
    tw::UpgradeDatabase(DatabaseName);
    dbCode = dao::DBEngine::OpenDatabase(DatabaseName, false);
    Data1.DatabaseName = DatabaseName;
    Data1.Exclusive = !MultiUser;
    if (MultiUser) {
        GetNetworkUserName();
        AddUserToList();
    }
    LoadTree();
    if (tvTreeView->Count() > 0)
        tvTreeView->setSelectedItem(tvTreeView->Nodes(1));
    ShowCurrentNode();
    ShowStatus();
}

void frmTarnwick::MultiUserMode()
{
    MultiUser = settings::MultiUser.read();
    sbStatusBar->Panels(QStringLiteral("Locked")).setVisible(MultiUser);
}

void frmTarnwick::GetNetworkUserName()
{
    CurrentUserName = tw::GetNetworkUserName();
}

void frmTarnwick::AddUserToList()
{
    tw::AddUserToList(*dbCode, CurrentUserName);
    m_userRowAdded = true;
}

void frmTarnwick::RemoveUserFromList()
{
    // Only the row this window added is taken back: in single-user mode there is none.
    if (!m_userRowAdded || !dbCode)
        return;
    IgnoreErrors("frmTarnwick (openclose)", [this] { tw::RemoveUserFromList(*dbCode, CurrentUserName); });
    m_userRowAdded = false;
}

void frmTarnwick::ResetLocksIfAlone()
{
    DatabaseName = libraryPath();
    tw::ResetLocksIfAlone(DatabaseName);
}

int frmTarnwick::CountUsers()
{
    return dbCode ? tw::CountUsers(*dbCode) : 0;
}

void frmTarnwick::mnuFileExit_Click()
{
    if (ConnectObject)
        QMetaObject::invokeMethod(ConnectObject, "Hide");
    Unload();
}

} // namespace tw
