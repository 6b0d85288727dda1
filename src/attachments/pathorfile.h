#pragma once

#include <QString>

namespace tw {

// Path functions. A path splits on "/" and "\" alike; letters keep their case.

// The leading part of `path` up to and including its last separator; "" when it has none.
QString PathInfo(const QString& path);
// The part of `path` after its last separator; all of it when it has none.
QString FileInfo(const QString& path);

// Whether a file name is one a VB project holds as a module: its last three letters,
// upper-cased, are CLS, BAS, FRM, RES, CTL, DOB, PAG or DSR.
bool IsModuleFile(const QString& fileName);
// Whether an attachment is shown as a web page: the name ends in "HTM" or "HTML" (any case).
bool IsHtmlFile(const QString& fileName);

// A name read from the library (FileName, a package label) is a file name, never a path: it is
// reduced to its last part ("../x", "/etc/x" and "a\b\x" give "x"). A name with nothing
// usable left ("", ".", "..", a name ending in a separator) is refused with error 52 and a
// message that names it.
QString SafeFileName(const QString& name);

} // namespace tw
