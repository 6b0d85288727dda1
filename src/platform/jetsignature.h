#pragma once

// Recognises a database file of the old engine (Jet 3, Jet 4, or its later ACE form) by its
// first page, without any library that reads such files.

#include <QString>

namespace tw {

// "Jet 3", "Jet 4", "ACE 12", "ACE 14", ... for a file that starts as the old engine's files
// do; empty for anything else (a missing file, a library of this program, any other file).
QString jetFormatOf(const QString& path);

} // namespace tw
