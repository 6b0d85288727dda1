#pragma once

// The record lock of one window: which entry it holds (or waits for), and the rules that keep
// that memory true as entries are shown, renamed, moved and deleted. Only this object writes
// the lock fields; everyone else asks.

#include "catalogue.h"
#include "treeview.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>

namespace tw {

class LibrarySession;
class LockWindow;
class RichTextBox;

class RecordLock {
public:
    explicit RecordLock(LibrarySession& session);
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    // The window whose picture, editor and timer show the lock. Without one, the lock is only
    // read and taken.
    void setWindow(LockWindow* window) { m_window = window; }

    // ---- The fields, as the program names them ---------------------------------------------
    const Node& LockedNode() const { return m_node; }
    const QString& LockedGroup() const { return m_group; }
    const QString& LockedDescription() const { return m_description; }
    bool LockedByOther() const { return m_byOther; }
    // The row of the entry held, 0 when none.
    qint64 lockedRow() const { return m_rowId; }
    // The name this window's locks are held under: unique to the window (holdername.h).
    QString holder() const;
    // The holder name stored in the row shown, as last read while another holds it.
    const QString& otherHolder() const { return m_otherHolder; }

    // ---- The rules -------------------------------------------------------------------------
    // True when the entry shown is this window's own: always in single-user mode, else unless
    // another user holds it; never in a library opened read-only.
    bool RecordIsMine() const;
    // Whether any row of the group carries a lock (in either mode).
    bool RecordsLocked(const QString& groupName);
    // Releases the lock this window holds (unless another user's lock was read for it) and
    // forgets the entry. Only in multi-user mode.
    void UnlockRecord();

    // Reads the lock of the entry shown (the data control's row, by its row id) and takes it
    // when it is free or already this window's, in one statement; shows the result (picture,
    // tool tips, read-only editor) and polls while another holds it. For the root, a group or
    // no row, LockedByOther is False and nothing is taken. A row that is gone: the window is
    // told (shownEntryGone). Only in multi-user mode.
    void CheckForLockedRecord();
    // Takes the lock of the data control's row for this window where it is free, and reloads
    // the row so that the editor shows what the last holder stored. True when this window
    // holds it now.
    bool LockRecord();
    static void LockControl(RichTextBox& control, bool locked);
    // tmrMultiUser's tick: one read of one row; on finding it free, the lock is taken.
    void tmrMultiUser_Timer();
    // The poll goes on after something stopped it for a moment (a click on the entry shown):
    // a window that waits for its entry keeps waiting until it has it.
    void resumeWaiting();
    // Remove Record Lock: offered for a lock under this user's own log-on name (another window
    // of his, or an earlier run) while it keeps this window waiting.
    bool RemoveRecordLockOffered() const;
    void mnuTreeviewPopupUnlock_Click();
    // The library is opened again (perhaps in the other mode): the lock held stays in the
    // library it was taken in, as at closing; the window shows no lock.
    void reset();

    // The entry shown is remembered as the one this window holds or waits for.
    void remember(const Node& node, const QString& group, const QString& description, qint64 rowId);
    // What the last reading of the shown entry's lock found: held by another user or not.
    void lockRead(bool lockedByOther);
    // The held entry follows a rename or a move of its own; another entry's changes leave it.
    void entryRenamed(const QString& group, const QString& oldName, const QString& newName);
    void groupRenamed(const QString& oldName, const QString& newName);
    void entryMoved(const QString& fromGroup, const QString& name, const QString& toGroup,
                    const Node& moved);
    // The memory goes with the held entry's row (or its whole group).
    void entryDeleted(const QString& group, const QString& name);
    void groupDeleted(const QString& group);

private:
    enum class Reading { Free, Mine, Other, Gone };
    void forget();
    // The lock fields of one row by its id, read afresh.
    Reading readLock(qint64 rowId, QString& name);
    EntryName shownEntry(qint64 rowId) const;
    // The data control's check before each write of the entry shown: in multi-user mode the
    // row's lock must still be this window's (another copy's Remove Record Lock, or a reset,
    // may have taken it away). Raises 3186 naming who has it now; the window then waits.
    void checkStillHeld(dao::Database& db, qint64 rowId);
    void showLockState();
    // Reads the shown row's lock and takes it where it is free: true while another holds it;
    // `gone` when the row no longer holds the entry shown.
    bool readAndTake(qint64 row, bool& gone);
    bool takeShownRow(bool reread);
    bool loadedFree() const;
    std::optional<qint64> shownRow() const;

    LibrarySession& m_session;
    LockWindow* m_window = nullptr;
    QString m_otherHolder;
    Node m_node;
    QString m_group;
    QString m_description;
    bool m_byOther = false;
    qint64 m_rowId = 0;
    QElapsedTimer m_swept; // the poll's last look for users that are gone
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for the data control's check
};

} // namespace tw
