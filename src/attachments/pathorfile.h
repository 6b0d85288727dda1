#pragma once

#include <QString>

namespace tw {

// Path functions. A path splits on "/" and "\" alike; letters keep their case. (The kinds of
// file, told by their names, are in filekinds.h.)

// The leading part of `path` up to and including its last separator; "" when it has none.
QString PathInfo(const QString& path);
// The part of `path` after its last separator; all of it when it has none.
QString FileInfo(const QString& path);

// A name read from the library (FileName, a package label) is a file name, never a path: it is
// reduced to its last part ("../x", "/etc/x" and "a\b\x" give "x"). A name with nothing
// usable left ("", ".", "..", a name ending in a separator) is refused with error 52 and a
// message that names it.
QString SafeFileName(const QString& name);

} // namespace tw
