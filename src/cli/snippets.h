#pragma once

// The editor snippet format (JSON): one file holds an object of snippets, each keyed by its
// name, with a "prefix", a "body" (a string, or an array of lines joined by "\n"), a
// "description" and an optional "scope". `tarnwick export-snippets GROUP FILE` writes a
// group's code entries in it; `tarnwick import-snippets FILE [GROUP]` reads one into a group.
//
// The body is the format's template text: "$" starts a tab stop, a placeholder or a variable
// and "\" escapes "$", "}" and "\". The export escapes "$" and "\" so that the snippet inserts
// the code literally. The import reads a body as the format does and keeps the text a snippet
// would insert before anything is typed: an escaped character is itself; a tab stop ($1,
// ${1}) is nothing; a placeholder (${1:text}) is its text, read the same way (so a "}" ends it
// unless escaped as "\}", and a "$" inside starts a nested one unless escaped as "\$"); a
// choice (${1|one,two|}) is its first option; a variable ($NAME, ${NAME}, ${NAME:default})
// is its default where it has one, else its name as written. A "$" that starts none of them
// is kept, as the format keeps it.

#include "commands.h"

#include <QByteArray>
#include <QString>

namespace tw::cli {

namespace snippet {

// The body text that inserts `code` literally.
QString escapeBody(const QString& code);
// The text a body inserts before anything is typed (see above); `placeholders` counts the
// tab stops, placeholders, choices and variables read.
QString readBody(const QString& body, int* placeholders = nullptr);
// The JSON of the format with its comments ("//" to the end of the line, "/* ... */") and
// trailing commas (before "}" or "]") turned into spaces, every other byte where it was, so
// that an offset into the result is one into `text`.
QByteArray plainJson(const QByteArray& text);
// "line L, column C" of a byte offset (columns count characters, from 1).
QString positionOf(const QByteArray& text, qsizetype offset);

} // namespace snippet

CommandSpec snippetExportSpec();
CommandSpec snippetImportSpec();

} // namespace tw::cli
