#pragma once

// The import of a library of the old format, offered when the window is pointed at one: the
// command line's `import-jet` runs as a process of its own (the old file is untrusted input,
// read by a library of another project; whatever happens to that process, the window goes
// on), with a progress window whose Cancel stops it.

#include <QString>

class QWidget;

namespace tw {

class OldLibraryImport {
public:
    // The program that runs the import: this program, unless set (tests).
    static QString& program();
    // Imports `oldPath` into the new library `newPath` (no file may be there); true when it
    // is complete, after a message with what came in and what was skipped. When it fails or
    // is stopped the user is told why and nothing is left at `newPath`.
    static bool run(QWidget* parent, const QString& oldPath, const QString& newPath,
                    const QString& title);
};

} // namespace tw
