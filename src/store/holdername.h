#pragma once

// The name a window holds its locks under. The log-on name alone cannot tell two windows of
// one user apart (two machines, two copies, a crashed run), so the stored name is the log-on
// name followed by " @", the host, ":", the process and "/", a tag drawn for the window:
// "alice @ws12:4711/9f3c02ab". It fits the lock field of 80 characters; the log-on name in
// front is what people see ("Record locked by ALICE") and what Remove Record Lock compares.
// A name stored by an older copy, without the suffix, is its log-on name as it stands.

#include <QString>
#include <optional>

namespace tw {

constexpr int HolderNameMax = 80;

// The holder name for a log-on name on this host and in this process, with a new tag.
QString newHolderName(const QString& logOnName);
// The same from its parts; the host is shortened (and cleaned) so that the whole fits.
QString makeHolderName(const QString& logOnName, const QString& host, qint64 pid, quint32 tag);
// The log-on name a stored holder name begins with.
QString logOnNameOf(const QString& holderName);
// The tag of a holder name as a number: the presence key of the window that holds its locks
// under that name (and has its row in the user list under it). Nothing for an older copy's
// name, which has no tag.
std::optional<quint32> presenceKeyOf(const QString& holderName);

} // namespace tw
