#pragma once

// Whole entries in sets (an import, a copy) and the library's rule for names.

#include "catalogue.h"

#include <vector>

namespace tw {

// New rows as Catalogue::insertRow makes them (lock clear), many a statement; returns how
// many. 3022 when a name is taken, and then none of them is added.
qint64 insertEntryRows(dao::Database& db, const std::vector<EntryRow>& rows);

// The library's rule for names: letters of ASCII compare without regard to case, every other
// character as it is. Two names are one name when their keys are equal.
QString nameKey(const QString& name);

} // namespace tw
