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
    qint64 skippedDiffering = 0; // skipped, though the library's entry holds other contents
    qint64 strays = 0;           // files left out that are no entry's
};

// Reads the tree in `dir` (only files inside it) into the library in one transaction: all of
// it or, on any error, nothing. The index's entries come first; then every entry file without
// an index line (entryfiles.h) becomes an entry named after its file, in the group its folder
// holds in the index (or named after the folder). Other files are left out, each reported with
// the reason. An entry whose name the library holds is skipped, replaced or added under a free
// name "<name> (2)", ...; each one renamed, or skipped though it differs, is reported on
// standard error.
ImportCount importLibrary(CommandLibrary& library, const QString& dir, Existing existing);

// Puts one imported row into the library as every import does: added, or, where the library
// holds an entry of that name, skipped, replaced or added under a free name "<name> (2)", ...,
// with a line on standard error for each one skipped or renamed (`from`, when given, says
// where the row came from). Runs inside the caller's transaction.
void placeImportedRow(CommandLibrary& library, EntryRow row, Existing existing, ImportCount& count,
                      const QString& from = {});

} // namespace tw::cli
