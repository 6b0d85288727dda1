#pragma once

// The record lock of one window: which entry it holds (or waits for), and the rules that keep
// that memory true as entries are shown, renamed, moved and deleted. Only this object writes
// the lock fields; everyone else asks.

#include "treeview.h"

#include <QString>

namespace tw {

class LibrarySession;

class RecordLock {
public:
    explicit RecordLock(LibrarySession& session) : m_session(session) {}

    // ---- The fields, as the program names them ---------------------------------------------
    const Node& LockedNode() const { return m_node; }
    const QString& LockedGroup() const { return m_group; }
    const QString& LockedDescription() const { return m_description; }
    bool LockedByOther() const { return m_byOther; }
    // The row of the entry held, 0 when none.
    qint64 lockedRow() const { return m_rowId; }
    // The name this window's locks are held under.
    QString holder() const;

    // ---- The rules -------------------------------------------------------------------------
    // True when the entry shown is this window's own: always in single-user mode, else unless
    // another user holds it.
    bool RecordIsMine() const;
    // Whether any row of the group carries a lock (in either mode).
    bool RecordsLocked(const QString& groupName);
    // Releases the lock this window holds (unless another user's lock was read for it) and
    // forgets the entry. Only in multi-user mode.
    void UnlockRecord();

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
    void forget();

    LibrarySession& m_session;
    Node m_node;
    QString m_group;
    QString m_description;
    bool m_byOther = false;
    qint64 m_rowId = 0;
};

} // namespace tw
