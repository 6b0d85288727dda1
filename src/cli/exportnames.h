#pragma once

// File names for the names of groups and entries in an exported folder tree. A name becomes a
// file name that any common file system takes and that names nothing but itself: "%" and the
// characters file systems refuse or treat specially ("/", "\", control characters,
// < > : " | ? *, a leading ".", a leading or trailing blank, a trailing ".") are written as
// %XX of their UTF-8 bytes, so "../x" is a plain file name "%2E.%2Fx" inside its folder. The
// name of the index file is never the name of a group's folder: its first letter is escaped.

#include <QString>
#include <optional>

namespace tw::cli {

// The index of an exported tree, in its top folder.
inline constexpr const char* IndexFileName = "tarnwick-index.jsonl";

// The reversible form of `name`; it never contains "/" and never starts with ".".
QString encodeFileName(const QString& name);
// The name `encoded` stands for; nothing when it is no output of encodeFileName.
std::optional<QString> decodeFileName(const QString& encoded);

// The file name used on disk: the encoded name followed by `suffix`, cut to fit the file
// system's 255-byte limit where it must be (a cut name ends in "~" and a hash of the whole
// name; the index keeps the exact name).
QString diskFileName(const QString& name, const QString& suffix = QString());

} // namespace tw::cli
