// Record locks: which entries are this window's own, and whether a group holds locked rows.

#include "frmtarnwick.h"

namespace tw {

bool frmTarnwick::RecordIsMine() const
{
    return !MultiUser || !LockedByOther;
}

bool frmTarnwick::RecordsLocked(const QString& groupName)
{
    auto rs = dbCode->OpenRecordset(
        dao::Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM \"CodeTable\" "
                                "WHERE \"Group\" = ? AND \"MultiUserLocked\" = 1"),
                 {groupName}),
        dao::dbOpenSnapshot);
    return rs->Fields(QStringLiteral("TotalRecords")).toLongLong() > 0;
}

} // namespace tw
