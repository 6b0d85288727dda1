#pragma once

// The library's schema: "CodeTable" (one row per entry) and "UserList" (one row per copy of the
// program that has the library open in multi-user mode), the making of a new library and the
// upgrade of an older one.

#include "dbengine.h"

#include <QString>

namespace tw {

// Makes a new library at `path` holding "CodeTable" with its five base fields and the unique
// key on "Group" and "Description" (both required, neither may be empty; compared without
// regard to case). A file is made whole under a temporary name beside `path` and then moved
// into place, so a creation that is stopped leaves no file at `path`; a file there that holds no library (DBEngine::IsEmptyLibraryFile) is
// replaced. 3204 when another file exists, 3044 when its folder does not.
void CreateNewLibrary(const QString& path);

// Whether `path` names a library file that does not exist, or a file holding no library at all
// (empty, or no table), in a folder that does (one could be made there).
bool libraryMissing(const QString& path);
// Whether `path` is the default library in the application folder.
bool isDefaultLibrary(const QString& path);

// Brings the configured library (the "Database" setting) up to date: the three later fields of
// "CodeTable" and the table "UserList". A library that is up to date is only read. A missing
// library whose folder exists is made first (the session asks the user before it lets that
// happen anywhere but in the default place). 3078 when the file has no "CodeTable". Errors go
// to the caller.
void UpgradeDatabase();
void UpgradeDatabase(const QString& path);

// Adds whichever of "ColourCode", "MultiUserLocked" and "MultiUserName" the table lacks (names
// compared exactly), then gives existing rows a value for the fields added, all in one
// transaction.
void AddMissingFields(dao::Database& db);

// Adds the index the tree loads its icons from, when it is missing.
void CreateTreeIndex(dao::Database& db);
// The rows whose lock fields are not both clear (locked, a name, or never set): the lock
// reset's WHERE and the condition of the partial index "CodeTableLocked" that finds them. Both
// use this one text: SQLite serves a query from a partial index only when its WHERE holds the
// index's condition.
QString lockedRowsCondition();
// Adds "CodeTableLocked" when it is missing; a library that has it is only read.
void CreateLockIndex(dao::Database& db);
// Creates "UserList" with its one field "UserName" unless a table of exactly that name exists.
void CreateUserList(dao::Database& db);

} // namespace tw
