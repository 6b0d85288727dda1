#pragma once

#include "dbengine.h"

#include <QString>

namespace tw {

// The selection clause of a find: the entries whose description or code contains `findText`.
// The text is used as typed (not trimmed) inside the library's LIKE pattern "*text*", so `*`,
// `?`, `#` and `[..]` in it act as wildcards and letter case does not matter; it reaches SQL as
// a bound parameter, so quotes and apostrophes are found like any other character. Group names
// and attachment file names are not searched.
//
// The clause is a WHERE clause on "CodeTable" in parentheses, so that the tree's loading can
// add " AND ..." conditions of its own to it.
dao::Sql FindClause(const QString& findText);

// The LIKE pattern the clause matches both fields against.
QString FindPattern(const QString& findText);

} // namespace tw
