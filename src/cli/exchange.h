#pragma once

// The whole library as a folder tree and back: a folder per group, a file per entry (code as
// UTF-8 text "<name>.txt", an attached file under its own name in "<name>.files/"), and one
// index, IndexFileName, of one JSON object a line that keeps what file names cannot: the exact
// names, the colour-coding flag, the attached file's recorded name and its package's paths.

#include "catalogue.h"

#include <QString>

namespace tw::cli {

class CommandLibrary;

enum class Existing { Skip, Replace, Rename };

struct ExportCount {
    qint64 entries = 0;
    qint64 groups = 0;
};

// Writes every entry of the library into `dir`, which must be missing or empty. Nothing is
// written outside it. Raises Refusal.
ExportCount exportLibrary(CommandLibrary& library, const QString& dir);

struct ImportCount {
    qint64 added = 0;
    qint64 replaced = 0;
    qint64 renamed = 0;
    qint64 skipped = 0;
};

// Reads the tree in `dir` (only files inside it) into the library in one transaction: all of
// it or, on any error, nothing. An entry whose name the library holds is skipped, replaced or
// added under a free name "<name> (2)", ...; each one skipped or renamed is reported on
// standard error.
ImportCount importLibrary(CommandLibrary& library, const QString& dir, Existing existing);

// Puts one imported row into the library as every import does: added, or, where the library
// holds an entry of that name, skipped, replaced or added under a free name "<name> (2)", ...,
// with a line on standard error for each one skipped or renamed (`from`, when given, says
// where the row came from). Runs inside the caller's transaction.
void placeImportedRow(CommandLibrary& library, EntryRow row, Existing existing, ImportCount& count,
                      const QString& from = {});

} // namespace tw::cli
