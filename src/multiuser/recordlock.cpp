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

QString RecordLock::holder() const
{
    // Drawn once per window (and again only if the log-on name changes with a reopening).
    if (m_holder.isEmpty() || m_holderFor != m_session.CurrentUserName()) {
        m_holderFor = m_session.CurrentUserName();
        m_holder = newHolderName(m_holderFor);
    }
    return m_holder;
}

// ---- Reading, taking and showing the lock --------------------------------------------------

std::optional<qint64> RecordLock::shownRow() const
{
    const DataControl& data = m_session.Data1();
    if (data.RecordSource.isEmpty() || !data.hasBoundRow())
        return std::nullopt;
    return data.boundRow();
}

RecordLock::Reading RecordLock::readLock(qint64 rowId, QString& name)
{
    const auto fields = m_session.catalogue().lockOf(rowId);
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
    if (m_session.catalogue().takeLock(*row, holder()) == 0)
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

void RecordLock::CheckForLockedRecord()
{
    if (!m_session.MultiUser())
        return;
    const bool entry = !m_window || kindOf(m_window->selectedNode()) == NodeKind::Entry;
    const std::optional<qint64> row = entry ? shownRow() : std::nullopt;
    bool byOther = false;
    bool gone = false;
    try {
        if (row) {
            // A window that waited reads the row again once it has it: the holder may have
            // stored edits since it was loaded.
            const bool reread = m_byOther || !loadedFree();
            // A lock freed between the reading and the take may be taken by someone else
            // first: then it is read again. A row fought over past a few tries is waited for,
            // never believed held.
            byOther = true;
            for (int attempt = 0; attempt < 4; ++attempt) {
                QString name;
                const Reading r = readLock(*row, name);
                if (r == Reading::Gone) {
                    gone = true;
                    byOther = false;
                    break;
                }
                if (r == Reading::Other) {
                    m_otherHolder = name;
                    break;
                }
                if (takeShownRow(reread)) {
                    byOther = false;
                    break;
                }
            }
        }
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        if (e.number() != err::ObjectNotSet) {
            ReportError(QStringLiteral("frmTarnwick:CheckForLockedRecord"), e);
            // A reading that failed (a busy library, say) does not end the wait: the next
            // tick reads again.
            if (m_byOther && m_window)
                m_window->setLockTimer(true);
            return;
        }
        byOther = false; // no row to read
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
    const bool waited = m_byOther;
    CheckForLockedRecord();
    if (waited && !m_byOther && m_window && shownRow())
        m_window->lockChangedHands();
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
    // still carries this window's name (another window may have taken it over since).
    if (m_node && !m_byOther && m_rowId != 0)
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
