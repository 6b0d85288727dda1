#pragma once

// `tarnwick import-jet FILE`: the entries of a library of the old format (a database file of
// the old engine: Jet 3, Jet 4 or ACE), or the rows of any table of such a file, read through
// libmdb and added to the library in one transaction.

#include "commands.h"

namespace tw::cli {

CommandSpec jetImportSpec();

} // namespace tw::cli
