// How each component of the window reaches it.

#include "windowsides.h"

#include "attachmentscontroller.h"
#include "codeviewcontroller.h"
#include "commandtable.h"
#include "oldlibraryimport.h"
#include "errortrapping.h"
#include "prompts.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "statusbar.h"
#include "treecontroller.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QWebEngineView>

namespace tw {

// ---- The library session -------------------------------------------------------------------

int frmTarnwick::SessionSide::MsgBox(const QString& prompt, int flags)
{
    return prompts().MsgBox(prompt, flags, appTitle());
}

void frmTarnwick::SessionSide::keepText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void frmTarnwick::SessionSide::modeChosen(bool multiUser)
{
    m_w.m_lock->reset();
    m_w.picLocked->hide();
    m_w.sbStatusBar->Panels(QStringLiteral("Locked")).setVisible(multiUser);
}

void frmTarnwick::SessionSide::libraryOpened()
{
    // A failed open turned Find off: there was nothing to search; and locked the editor. A
    // library opened read-only keeps the editor locked, and is neither compacted nor repaired.
    const bool readOnly = m_w.m_session->readOnly();
    m_w.m_commands->setEnabled(Cmd::Find, true);
    m_w.txtFields->setLocked(readOnly);
    m_w.m_commands->setEnabled(Cmd::Compact, !readOnly);
    m_w.m_commands->setEnabled(Cmd::Repair, !readOnly);
    m_w.m_tree->showLibrary();
}

bool frmTarnwick::SessionSide::importOldLibrary(const QString& oldPath, const QString& newPath)
{
    return OldLibraryImport::run(&m_w, oldPath, newPath, appTitle());
}

// ---- The tree ------------------------------------------------------------------------------

void frmTarnwick::TreeSide::stopWebBrowser()
{
    if (m_w.m_webLockedDown) // no page was ever shown otherwise
        m_w.WebBrowser->stop();
}

void frmTarnwick::TreeSide::setStatusText(const QString& text)
{
    m_w.sbStatusBar->Panels(1).setText(text);
    m_w.sbStatusBar->repaint();
}

void frmTarnwick::TreeSide::showProgress(int maximum)
{
    m_w.prgLoad->setMaximum(maximum);
    m_w.prgLoad->setValue(0);
    m_w.prgLoad->show();
    m_w.prgLoad->raise();
    m_progressShown.start();
    m_progressPainted.invalidate();
}

void frmTarnwick::TreeSide::setProgress(int value)
{
    // The bar takes every value, but is painted at once (the load runs without the event loop)
    // only once the load has gone on long enough to be seen, then at most every 40 ms, and at
    // its end: a load of a moment is not slowed by painting steps no one could see, and a long
    // one moves in steps a person can follow.
    QProgressBar* bar = m_w.prgLoad;
    const bool seen = m_progressShown.isValid() && m_progressShown.elapsed() >= 40;
    const bool paintNow = seen && (!m_progressPainted.isValid() ||
                                   m_progressPainted.elapsed() >= 40 || value >= bar->maximum());
    if (paintNow) {
        bar->setValue(value);
        m_progressPainted.start();
        return;
    }
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true); // a paint is left for the event loop
}

void frmTarnwick::TreeSide::hideProgress()
{
    m_w.prgLoad->hide();
}

void frmTarnwick::TreeSide::showStatusPanels()
{
    m_w.sbStatusBar->setStyle(sbrNormal);
}

CommandStates& frmTarnwick::TreeSide::commands()
{
    return *m_w.m_commands;
}

TreePopupMenu frmTarnwick::TreeSide::treePopup()
{
    return {m_w.mnuTreeviewPopup,  m_w.mnuTreeviewPopupInsert, m_w.mnuTreeviewPopupDelete,
            m_w.mnuTreeviewPopup1, m_w.mnuTreeviewPopupRename, m_w.mnuTreeviewPopupUnlock,
            m_w.mnuTreeviewPopup2, m_w.mnuTreeviewPopupRefresh};
}

void frmTarnwick::TreeSide::stopLockTimer()
{
    m_w.tmrMultiUser->stop();
}

void frmTarnwick::TreeSide::UpdateColourCoding()
{
    m_w.m_codeView->UpdateColourCoding();
}

void frmTarnwick::TreeSide::SetEditCommands()
{
    m_w.m_codeView->SetEditCommands();
}

QString frmTarnwick::TreeSide::AttachmentFileName()
{
    return m_w.m_attachments->AttachmentFileName();
}

void frmTarnwick::TreeSide::ShowHTMLAttachment()
{
    m_w.m_attachments->ShowHTMLAttachment();
}

void frmTarnwick::TreeSide::dropHTMLPage()
{
    m_w.m_attachments->dropHTMLPage();
}

// ---- The code view -------------------------------------------------------------------------

CommandStates& frmTarnwick::CodeSide::commands()
{
    return *m_w.m_commands;
}

void frmTarnwick::CodeSide::popupEditMenu()
{
    m_w.mnuPopup->popup(QCursor::pos());
}

// ---- The record lock -----------------------------------------------------------------------

frmTarnwick::LockSide::LockSide(frmTarnwick& w) : m_w(w)
{
    QObject::connect(&m_libraryWatch, &QFileSystemWatcher::fileChanged, &m_libraryWatch, [this] {
        if (m_w.tmrMultiUser->isActive())
            Guarded(QStringLiteral("frmTarnwick:tmrMultiUser_Timer"),
                    [this] { m_w.m_lock->tmrMultiUser_Timer(); });
    });
}

void frmTarnwick::LockSide::watchLibrary(bool watch)
{
    const QStringList watched = m_libraryWatch.files();
    if (!watch) {
        if (!watched.isEmpty())
            m_libraryWatch.removePaths(watched);
        return;
    }
    // A library on a server has no file to watch: the ticks alone read it.
    const QString library = m_w.m_session->DatabaseName();
    if (watched.isEmpty() && !library.isEmpty() && !dao::DBEngine::IsServerName(library))
        m_libraryWatch.addPath(library);
}

Node frmTarnwick::LockSide::selectedNode()
{
    return m_w.tvTreeView->SelectedItem();
}

void frmTarnwick::LockSide::showLockPicture(bool shown)
{
    m_w.picLocked->setVisible(shown);
    if (shown)
        m_w.picLocked->raise();
}

void frmTarnwick::LockSide::setLockToolTips(const QString& text)
{
    m_w.sbStatusBar->Panels(QStringLiteral("Locked")).setToolTipText(text);
    m_w.imgLocked->setToolTip(text);
}

void frmTarnwick::LockSide::setLockTimer(bool running)
{
    if (running)
        m_w.tmrMultiUser->start();
    else
        m_w.tmrMultiUser->stop();
    watchLibrary(running);
}

void frmTarnwick::LockSide::shownEntryGone()
{
    m_w.m_tree->shownEntryGone();
}

void frmTarnwick::LockSide::lockChangedHands()
{
    m_w.m_tree->ShowCurrentNode();
}

} // namespace tw
