#pragma once

// The user list and the record locks, as the opening and closing of the library use them.

#include "dbengine.h"

#include <QString>

namespace tw {

// Rows of "UserList"; 0 when the table is missing or anything else fails.
int CountUsers(dao::Database& db);

// Clears every entry's lock when nobody is in the user list; then refreshes the table list.
void ResetAllLocks(dao::Database& db);

// Adds one row for `user` to "UserList".
void AddUserToList(dao::Database& db, const QString& user);

// Removes one row of `user` from "UserList" (the first, when the name is there more than
// once). Errors are ignored.
void RemoveUserFromList(dao::Database& db, const QString& user);

// Opens the library exclusively, clears its locks when nobody is in the user list, and closes
// it. True when the exclusive open and the clearing ran; false, quietly, on any error (above
// all: another copy has the library open).
bool ResetLocksIfAlone(const QString& path);

// The log-on name of the user, by the old 25-character buffer rule: a name that does not fit
// in 24 characters and the terminator, or a blank one, is "Unknown".
QString GetNetworkUserName();
QString UserNameFromLogOn(const QString& logOnName); // the rule alone

} // namespace tw
