#pragma once

// Work on a whole library beside the engine's objects: rows added in sets, the library told by
// what it is rather than by its name, and library names as messages show them.

#include "dbengine.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace tw::dao {

// Fills the values of the next row (in the order of the columns) and returns false when there
// is none.
using RowSource = std::function<bool(QVariantList& values)>;

// Adds rows to `table` in sets, many rows a statement: a round trip a row would make a large
// import or copy to a server many times slower than to a file. Runs inside the caller's open
// transaction, or as one of its own; a failure adds none of the rows (3022 for a duplicate
// key). Returns the number of rows added.
qint64 insertRows(Database& db, const QString& table, const QStringList& columns,
                  const RowSource& next);

// What the library open in `db` is, whatever the spelling of its name: a file's device and
// inode (a link, "./" or a second hard link name the same file); on a server the server's own
// identifier (its data folder where the identifier is not shown to the account), the
// database's and the schema's object ids. Two names of one library give the same text.
QString libraryIdentity(Database& db);
// The identity of the library file at `path` (as libraryIdentity gives it), without opening it.
QString fileIdentity(const QString& path);

// Whether a server's name holds a password (after the user name, or as a parameter).
bool hasPassword(const QString& name);
// `name` as messages and logs show it: a password in a server's name is masked.
QString displayName(const QString& name);
// Every password of the server names quoted in `text` masked.
QString maskPasswords(const QString& text);

} // namespace tw::dao
