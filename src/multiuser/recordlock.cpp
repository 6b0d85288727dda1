#include "recordlock.h"

#include "session.h"

namespace tw {

QString RecordLock::holder() const
{
    return m_session.CurrentUserName();
}

bool RecordLock::RecordIsMine() const
{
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
