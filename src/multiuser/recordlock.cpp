#include "recordlock.h"

#include "errortrapping.h"
#include "holdername.h"
#include "lockwindow.h"
#include "msgbox.h"
#include "nodekind.h"
#include "prompts.h"
#include "richtextbox.h"
#include "session.h"

namespace tw {

RecordLock::RecordLock(LibrarySession& session) : m_session(session)
{
    // The session may outlive this object (or go first): the check runs only while both are
    // there.
    std::weak_ptr<int> alive = m_alive;
    m_session.Data1().WriteCheck = [this, alive](dao::Database& db, dao::Bookmark row) {
        if (!alive.expired())
            checkStillHeld(db, row);
    };
}

RecordLock::~RecordLock() = default;

void RecordLock::checkStillHeld(dao::Database& db, qint64 rowId)
{
    if (!m_session.MultiUser())
        return;
    Catalogue catalogue(db);
    const auto fields = catalogue.lockOf(rowId);
    if (!fields || (fields->locked && fields->holder == holder()))
        return; // still this window's (a row that is gone is told by the identity check)
    // Nothing is written; the editor is read-only from now on and the window waits for the
    // entry as for any entry another user holds (a cleared lock is taken again by the poll,
    // which then shows what is stored).
    m_byOther = true;
    m_otherHolder = fields->locked ? fields->holder : QString();
    showLockState();
    const QString who = !fields->locked            ? QString()
                        : fields->holder.isEmpty() ? QStringLiteral("another user")
                                                   : logOnNameOf(fields->holder).toUpper();
    throw VbError(err::LockTakenOver,
                  who.isEmpty()
                      ? QStringLiteral("The entry you were editing is no longer locked to you (its "
                                       "lock was cleared by another copy of the program), so "
                                       "your changes could not be saved in it: another user may "
                                       "have changed it since.")
                      : QStringLiteral("The entry you were editing has been taken over by ") + who +
                            QStringLiteral(", so your changes could not be saved in it."));
}

QString RecordLock::holder() const
{
    // The session's: the window's row in the user list is under the same name.
    return m_session.holderName();
}

// ---- Reading, taking and showing the lock --------------------------------------------------

std::optional<qint64> RecordLock::shownRow() const
{
    const DataControl& data = m_session.Data1();
    if (data.RecordSource.isEmpty() || !data.hasBoundRow())
        return std::nullopt;
    return data.boundRow();
}

EntryName RecordLock::shownEntry(qint64 rowId) const
{
    // The group and name the row held when it was loaded (renames by this window followed): a
    // row id alone may name another entry by now, or the entry under another name.
    const DataControl& data = m_session.Data1();
    return EntryName{rowId, data.loadedIdentity(QStringLiteral("Group")).toString(),
                     data.loadedIdentity(QStringLiteral("Description")).toString()};
}

RecordLock::Reading RecordLock::readLock(qint64 rowId, QString& name)
{
    const auto fields = m_session.catalogue().lockOf(shownEntry(rowId));
    if (!fields)
        return Reading::Gone;
    name = fields->holder;
    if (!fields->locked)
        return Reading::Free;
    return name == holder() ? Reading::Mine : Reading::Other;
}

bool RecordLock::LockRecord()
{
    return takeShownRow(true);
}

bool RecordLock::takeShownRow(bool reread)
{
    const auto row = shownRow();
    if (!row)
        return false;
    // Testing and taking are one statement: where two windows try at once, one of them wins.
    if (m_session.catalogue().takeLock(shownEntry(*row), holder()) == 0)
        return false;
    // The row is read again under the lock, by its id (another copy may have renamed or
    // moved it meanwhile), so that the editor shows what the last holder stored. Nothing typed
    // is lost: the editor was just loaded, or read-only until now.
    DataControl& data = m_session.Data1();
    if (reread && !data.pendingValue(QStringLiteral("Code")) &&
        !data.pendingValue(QStringLiteral("OLEModule"))) {
        data.RecordSource = Catalogue::rowQuery(*row);
        data.Refresh();
    }
    return true;
}

bool RecordLock::loadedFree() const
{
    // The row as the data control read it: free (or this window's) means that nobody could
    // have had edits of it pending, so what is shown is what is stored.
    bool free = false;
    IgnoreErrors("RecordLock: the row as loaded", [&] {
        if (dao::Recordset* rs = m_session.Data1().Recordset()) {
            const QVariant locked = rs->Fields(QStringLiteral("MultiUserLocked"));
            free = locked.isNull() || !locked.toBool() ||
                   rs->Fields(QStringLiteral("MultiUserName")).toString() == holder();
        }
    });
    return free;
}

bool RecordLock::readAndTake(qint64 row, bool& gone)
{
    // A window that waited reads the row again once it has it: the holder may have stored
    // edits since it was loaded.
    const bool reread = m_byOther || !loadedFree();
    // A lock freed between the reading and the take may be taken by someone else first: then
    // it is read again. A row fought over past a few tries is waited for, never believed held.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QString name;
        const Reading r = readLock(row, name);
        if (r == Reading::Gone) {
            gone = true;
            return false;
        }
        if (r == Reading::Other) {
            m_otherHolder = name;
            return true;
        }
        if (takeShownRow(reread))
            return false;
    }
    return true;
}

void RecordLock::CheckForLockedRecord()
{
    if (!m_session.MultiUser())
        return;
    const bool entry = !m_window || kindOf(m_window->selectedNode()) == NodeKind::Entry;
    const std::optional<qint64> row = entry ? shownRow() : std::nullopt;
    bool byOther = false;
    bool gone = false;
    for (bool again = true; again;) {
        again = false;
        try {
            byOther = row && readAndTake(*row, gone);
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (e.number() != err::ObjectNotSet) {
                const int answer =
                    ReportError(QStringLiteral("frmTarnwick:CheckForLockedRecord"), e);
                // Retry reads again at once. Cancel ends the asking (a server that is down
                // would ask at every tick): the wait goes on once the user acts on the entry
                // again. Otherwise a reading that failed (a busy library, say) does not end
                // the wait: the next tick reads again.
                if (answer == mb::Retry) {
                    again = true;
                    continue;
                }
                if (answer != mb::Cancel && m_byOther && m_window)
                    m_window->setLockTimer(true);
                return;
            }
            byOther = false; // no row to read
        }
    }
    m_byOther = byOther;
    if (!m_byOther)
        m_otherHolder.clear();
    showLockState();
    if (gone && m_window)
        m_window->shownEntryGone();
}

void RecordLock::showLockState()
{
    if (!m_window)
        return;
    m_window->showLockPicture(m_byOther);
    if (m_byOther) {
        m_window->setLockToolTips(QStringLiteral("Record locked by ") +
                                  logOnNameOf(m_otherHolder).toUpper());
        m_window->setLockTimer(true);
        LockControl(m_window->txtFields(), true);
    } else {
        m_window->setLockToolTips(QString());
        m_window->setLockTimer(false);
        LockControl(m_window->txtFields(), false);
    }
}

void RecordLock::LockControl(RichTextBox& control, bool locked)
{
    control.setLocked(locked);
}

void RecordLock::tmrMultiUser_Timer()
{
    if (m_window)
        m_window->setLockTimer(false);
    // A copy that is gone (killed, or lost with its machine) frees what it held here.
    if (!m_swept.isValid() || m_swept.elapsed() >= 2000) {
        m_swept.start();
        IgnoreErrors("RecordLock: users that are gone", [this] { m_session.sweepGoneUsers(); });
    }
    const bool waited = m_byOther;
    CheckForLockedRecord();
    if (waited && !m_byOther && m_window && shownRow())
        m_window->lockChangedHands();
}

void RecordLock::resumeWaiting()
{
    if (m_session.MultiUser() && m_byOther && m_window)
        m_window->setLockTimer(true);
}

void RecordLock::reset()
{
    m_byOther = false;
    m_otherHolder.clear();
    forget();
    showLockState();
}

bool RecordLock::RemoveRecordLockOffered() const
{
    return m_session.MultiUser() && m_byOther &&
           logOnNameOf(m_otherHolder) == m_session.CurrentUserName();
}

void RecordLock::mnuTreeviewPopupUnlock_Click()
{
    if (!RemoveRecordLockOffered())
        return;
    if (prompts().MsgBox(QStringLiteral("This record is currently locked to a user with the same "
                                        "name as yourself. If you are logged onto several "
                                        "machines, you may have this record locked elsewhere.") +
                             QStringLiteral("\r\n") +
                             QStringLiteral("Do you want to lock this record to this machine?"),
                         mb::Question | mb::YesNo, appTitle()) != mb::Yes)
        return;
    const auto row = shownRow();
    if (!row)
        return;
    // Only the lock that was asked about is removed: one that changed hands since is not.
    m_session.catalogue().releaseLock(*row, m_otherHolder);
    const bool waited = m_byOther;
    CheckForLockedRecord();
    if (waited && !m_byOther && m_window && shownRow())
        m_window->lockChangedHands();
}

bool RecordLock::RecordIsMine() const
{
    // Nothing of a library opened read-only is this window's to change.
    if (m_session.readOnly())
        return false;
    return !m_session.MultiUser() || !m_byOther;
}

bool RecordLock::RecordsLocked(const QString& groupName)
{
    return m_session.catalogue().lockedCount(groupName) > 0;
}

void RecordLock::UnlockRecord()
{
    if (!m_session.MultiUser())
        return;
    // Only a lock this window took is released: found by its row, and only while the row
    // still carries this window's name (another window may have taken it over since). The
    // node may be gone by now (its group was loaded again): the row is what was locked.
    if (!m_byOther && m_rowId != 0)
        m_session.catalogue().releaseLock(m_rowId, holder());
    forget();
}

void RecordLock::remember(const Node& node, const QString& group, const QString& description,
                          qint64 rowId)
{
    m_node = node;
    m_group = group;
    m_description = description;
    m_rowId = rowId;
}

void RecordLock::lockRead(bool lockedByOther)
{
    m_byOther = lockedByOther;
}

void RecordLock::entryRenamed(const QString& group, const QString& oldName, const QString& newName)
{
    if (m_group == group && m_description == oldName)
        m_description = newName;
}

void RecordLock::groupRenamed(const QString& oldName, const QString& newName)
{
    if (m_group == oldName)
        m_group = newName;
}

void RecordLock::entryMoved(const QString& fromGroup, const QString& name, const QString& toGroup,
                            const Node& moved)
{
    if (m_group == fromGroup && m_description == name) {
        m_group = toGroup;
        m_node = moved;
    }
}

void RecordLock::entryDeleted(const QString& group, const QString& name)
{
    // Deleting another entry keeps the lock held, to be released when the selection moves on.
    if (m_group == group && m_description == name)
        forget();
}

void RecordLock::groupDeleted(const QString& group)
{
    if (m_group.compare(group, Qt::CaseInsensitive) == 0)
        forget();
}

void RecordLock::forget()
{
    m_node = Node();
    m_group.clear();
    m_description.clear();
    m_rowId = 0;
}

} // namespace tw
