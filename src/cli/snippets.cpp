/*
 * Moves a library group's code to and from the editor snippet format. The export walks the group's
 * entries, escapes each code with snippet::escapeBody and writes one JSON object through a
 * QSaveFile. The import blanks comments and trailing commas with snippet::plainJson, parses the
 * file and turns each body into plain text with snippet::readBody, which walks the template with a
 * BodyReader. It then places every row inside one transaction on the library. Parse errors are
 * reported at a line and column of the file as read through snippet::positionOf, which works only
 * because plainJson keeps every byte offset.
 */
#include "snippets.h"

#include "commandio.h"
#include "commandlibrary.h"
#include "commandline.h"
#include "exchange.h"
#include "statement.h"
#include "vberror.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringDecoder>
#include <optional>

namespace tw::cli {

namespace {

using Use = CommandLibrary::Use;

// Wraps a name in double quotes for messages; quotes inside the name are not escaped.
QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Only ASCII letters and "_" start a variable name, so in "$é" the "$" starts no form and is kept
// as text.
bool isNameStart(QChar c)
{
    return c == u'_' || (c.unicode() < 128 && c.isLetter());
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c.unicode() < 128 && c.isDigit());
}

// Reads a body from `i` on; `inside`: within a placeholder, where an unescaped "}" ends the
// text (and is left for the caller).
class BodyReader {
public:
    // Holds a reference to the body, not a copy: the string must outlive the reader, which
    // readBody ensures by keeping both on its stack.
    explicit BodyReader(const QString& s) : m_s(s) {}
    // Counts every tab stop, placeholder, choice and variable read, nested ones included, since
    // nested text() calls share this reader; e.g. "${1:a ${2:b}}" counts 2.
    int count = 0;

    // Copies characters to the result, turning "\$", "\}" and "\\" into the escaped character and
    // leaving any other backslash as itself, so "\n" stays two characters. A "$" form is replaced
    // by what dollar() returns. With `inside`, it stops at the first unescaped "}" with `i` on it,
    // so the caller can check that the placeholder closed.
    QString text(qsizetype& i, bool inside)
    {
        QString out;
        while (i < m_s.size()) {
            const QChar c = m_s[i];
            if (c == u'\\' && i + 1 < m_s.size() &&
                (m_s[i + 1] == u'$' || m_s[i + 1] == u'}' || m_s[i + 1] == u'\\')) {
                out += m_s[i + 1];
                i += 2;
            } else if (c == u'}' && inside) {
                return out;
            } else if (c == u'$') {
                // dollar() moves a copy of the position, so a failed form leaves `i` on the "$";
                // that "$" is kept as one character and the rest is read on as plain text.
                qsizetype j = i;
                if (const auto read = dollar(j)) {
                    out += *read;
                    i = j;
                    ++count;
                } else {
                    out += c;
                    ++i;
                }
            } else {
                out += c;
                ++i;
            }
        }
        return out;
    }

private:
    // Returns the index after a run of ASCII digits from `i`, or `i` itself when there is none;
    // name() does the same for a variable name.
    qsizetype digits(qsizetype i) const
    {
        while (i < m_s.size() && m_s[i].unicode() < 128 && m_s[i].isDigit())
            ++i;
        return i;
    }
    qsizetype name(qsizetype i) const
    {
        if (i >= m_s.size() || !isNameStart(m_s[i]))
            return i;
        while (i < m_s.size() && isNameChar(m_s[i]))
            ++i;
        return i;
    }

    // What "$..." at `i` inserts; `i` moves past it. Nothing when it starts none of the forms.
    std::optional<QString> dollar(qsizetype& i)
    {
        // Forms are tried in order: digits, a name, then the braced forms. In "$$1" the first "$"
        // is followed by a "$" and fails, and the second reads as a tab stop.
        const qsizetype start = i;
        qsizetype j = i + 1;
        if (qsizetype d = digits(j); d > j) { // $1
            i = d;
            return QString();
        }
        // A bare variable inserts its own name as written, "$" included: "$TM_FILENAME." gives
        // "$TM_FILENAME.", the name stopping at the dot.
        if (qsizetype n = name(j); n > j) { // $NAME
            i = n;
            return m_s.mid(start, n - start);
        }
        if (j >= m_s.size() || m_s[j] != u'{')
            return std::nullopt;
        ++j;
        qsizetype end = digits(j);
        const bool tabStop = end > j;
        if (!tabStop)
            end = name(j);
        // Nothing valid after "${", or a body that ends right after the number or name as in
        // "${1", is no form.
        if (end == j || end >= m_s.size())
            return std::nullopt;
        const QChar next = m_s[end];
        if (next == u'}') { // ${1} or ${NAME}
            i = end + 1;
            // A braced tab stop inserts nothing; a braced variable without a default inserts
            // itself from "$" through "}", e.g. "${USER}".
            return tabStop ? QString() : m_s.mid(start, i - start);
        }
        if (next == u':') { // ${1:text} or ${NAME:default}
            qsizetype k = end + 1;
            // The placeholder or default text is read recursively with inside=true, so escapes and
            // nested forms work as at the top level; "${1:a\}b}c}" reads "a}b" and leaves "c}" to
            // the caller.
            const QString inner = text(k, true);
            // Text that runs to the end without a "}" makes the whole form fail, as in "${1:never
            // closed", which is then kept literally.
            if (k >= m_s.size() || m_s[k] != u'}')
                return std::nullopt;
            i = k + 1;
            return inner;
        }
        // A choice is read only after a number; "${NAME|...|}" falls through to nullopt.
        if (next == u'|' && tabStop) { // ${1|one,two|}
            // Options have their own escapes (",", "|", "$", "}" and "\") and split on unescaped
            // commas; only the first is returned once "|}" is found, so "${2|a\,b,c|}" gives
            // "a,b". Without a closing "|}" the loop ends and the form fails.
            QStringList options{QString()};
            for (qsizetype k = end + 1; k < m_s.size(); ++k) {
                const QChar c = m_s[k];
                if (c == u'\\' && k + 1 < m_s.size() &&
                    QStringLiteral(",|$}\\").contains(m_s[k + 1])) {
                    options.last() += m_s[++k];
                } else if (c == u',') {
                    options << QString();
                } else if (c == u'|' && k + 1 < m_s.size() && m_s[k + 1] == u'}') {
                    i = k + 2;
                    return options.first();
                } else {
                    options.last() += c;
                }
            }
        }
        return std::nullopt;
    }

    const QString& m_s;
};

// ---- export-snippets ------------------------------------------------------------------------

int exportSnippetsCommand(const Invocation& call)
{
    const QString group = call.args[0], path = call.args[1];
    CommandLibrary library(call.library, Use::Read);
    Catalogue& catalogue = library.catalogue();
    // The group must hold at least one entry. FILE is not opened until the walk is done, so a
    // refusal here or during the walk leaves it untouched.
    if (catalogue.countEntries(dao::Sql(QStringLiteral("WHERE (\"Group\" = ?)"), {group})) == 0)
        throw Refusal{QStringLiteral("There is no group %1.").arg(quoted(group))};
    QJsonObject snippets;
    qint64 written = 0, skipped = 0;
    catalogue.forEachEntry(group, {}, [&](const EntryName& e) {
        const auto row = catalogue.entryRow(e.group, e.description);
        // An entry whose row cannot be read is left out silently and counted neither as written
        // nor as skipped.
        if (!row)
            return;
        const QString code = row->code.toString();
        // An attached file cannot go into a snippet: an entry with no code is skipped and counted,
        // and one with code is written with a note that its file is left out.
        if (!row->package.isNull()) {
            if (code.isEmpty()) {
                writeMessage(QStringLiteral("skipped %1: it holds an attached file, which the "
                                            "snippet format cannot carry.")
                                 .arg(quoted(e.description)));
                ++skipped;
                return;
            }
            writeMessage(QStringLiteral("%1: its code is written, its attached file is not "
                                        "(the snippet format cannot carry one).")
                             .arg(quoted(e.description)));
        }
        const QString body = snippet::escapeBody(code);
        // The entry's name serves as the snippet's key, its prefix and its description.
        QJsonObject s{{QStringLiteral("prefix"), e.description},
                      {QStringLiteral("description"), e.description}};
        // Lines as an array where they end in "\n" alone; any other line ending is kept by
        // writing the body as one string.
        if (body.contains(u'\r'))
            s.insert(QStringLiteral("body"), body);
        else
            s.insert(QStringLiteral("body"),
                     QJsonArray::fromStringList(body.split(QLatin1Char('\n'))));
        snippets.insert(e.description, s);
        ++written;
    });
    // QSaveFile writes to a temporary file and replaces `path` only on commit(), so a failed or
    // short write leaves any earlier file whole.
    QSaveFile out(path);
    const QByteArray json = QJsonDocument(snippets).toJson(QJsonDocument::Indented);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit())
        throw Refusal{QStringLiteral("Could not write %1: %2").arg(path, out.errorString())};
    writeLine(QStringLiteral("Exported %1 entries of group %2 to %3 (the editor snippet format); "
                             "skipped %4 that hold an attached file.")
                  .arg(written)
                  .arg(quoted(group), path)
                  .arg(skipped));
    return Success;
}

// ---- import-snippets ------------------------------------------------------------------------

QString bodyOf(const QJsonObject& s, const QString& key, const QString& path)
{
    // A string body is taken as it is. An array is joined with "\n", undoing the export's split,
    // so ["a","b"] gives "a\nb". A line that is not a string, or no body at all, refuses the whole
    // import.
    const QJsonValue body = s.value(QStringLiteral("body"));
    if (body.isString())
        return body.toString();
    if (body.isArray()) {
        QStringList lines;
        for (const QJsonValue& line : body.toArray()) {
            if (!line.isString())
                throw Refusal{QStringLiteral("%1: the body of the snippet %2 holds a line that "
                                             "is not text; nothing was imported.")
                                  .arg(path, quoted(key))};
            lines << line.toString();
        }
        return lines.join(QLatin1Char('\n'));
    }
    throw Refusal{QStringLiteral("%1: the snippet %2 has no body (a string or an array of "
                                 "lines); nothing was imported.")
                      .arg(path, quoted(key))};
}

int importSnippetsCommand(const Invocation& call)
{
    const QString path = call.args[0];
    // Without GROUP, QFileInfo::baseName gives the file name up to its first dot:
    // "loops.code-snippets" becomes "loops", and a name such as ".json" gives an empty group and a
    // usage error.
    const QString group = call.args.size() > 1 ? call.args[1] : QFileInfo(path).baseName();
    if (group.isEmpty())
        throw UsageError{QStringLiteral("The group name cannot be empty.")};
    const Existing existing = existingChoice(call);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Refusal{QStringLiteral("Could not read %1: %2").arg(path, f.errorString())};
    const QByteArray text = f.readAll();
    QJsonParseError error;
    // Because plainJson keeps every byte where it was, error.offset also points into `text`, and
    // positionOf reports it there.
    const QJsonDocument doc = QJsonDocument::fromJson(snippet::plainJson(text), &error);
    if (error.error != QJsonParseError::NoError)
        throw Refusal{QStringLiteral("%1, %2: %3; nothing was imported.")
                          .arg(path, snippet::positionOf(text, error.offset), error.errorString())};
    if (!doc.isObject())
        throw Refusal{
            QStringLiteral("%1 holds no object of snippets; nothing was imported.").arg(path)};
    const QJsonObject snippets = doc.object();
    // The group name is checked before the library is opened, and the catalogue's length error
    // becomes a refusal.
    try {
        Catalogue::checkNameLength(group);
    } catch (const VbError& e) {
        throw Refusal{e.description()};
    }

    CommandLibrary library(call.library, Use::Fill);
    ImportCount count;
    int placeholders = 0;
    // commit() is reached only after every snippet is placed; any Refusal thrown in the loop skips
    // it, which is why the messages say nothing was imported.
    Transaction transaction(library.database());
    for (auto it = snippets.begin(); it != snippets.end(); ++it) {
        const QString key = it.key();
        if (!it.value().isObject())
            throw Refusal{QStringLiteral("%1: the snippet %2 is not an object; nothing was "
                                         "imported.")
                              .arg(path, quoted(key))};
        if (key.isEmpty())
            throw Refusal{QStringLiteral("%1: a snippet has an empty name; nothing was "
                                         "imported.")
                              .arg(path)};
        try {
            Catalogue::checkNameLength(key);
        } catch (const VbError& e) {
            throw Refusal{
                QStringLiteral("%1: %2 Nothing was imported.").arg(path, e.description())};
        }
        // The row carries only group, name and code; `existing` and `count` go to
        // placeImportedRow, whose tallies feed the summary below.
        int read = 0;
        EntryRow row;
        row.group = group;
        row.description = key;
        row.code = snippet::readBody(bodyOf(it.value().toObject(), key, path), &read);
        placeholders += read;
        placeImportedRow(library, row, existing, count);
    }
    transaction.commit();
    // The total counts every snippet placed; skipped ones are reported apart.
    writeLine(QStringLiteral("Imported %1 snippets into group %2: %3 added, %4 replaced, %5 "
                             "added under a new name; skipped %6 whose name the group held.")
                  .arg(count.added + count.replaced + count.renamed)
                  .arg(quoted(group))
                  .arg(count.added)
                  .arg(count.replaced)
                  .arg(count.renamed)
                  .arg(count.skipped));
    if (placeholders > 0)
        writeLine(QStringLiteral("%1 tab stops, placeholders and variables were read as the "
                                 "text they insert.")
                      .arg(placeholders));
    return Success;
}

} // namespace

namespace snippet {

// Prefixes each "$" and "\" with "\" and leaves "}" alone, since outside a placeholder an
// unescaped "}" is plain text; readBody gives the code back unchanged, e.g. "a$b\c}" becomes
// "a\$b\\c}".
QString escapeBody(const QString& code)
{
    QString out;
    out.reserve(code.size());
    for (const QChar c : code) {
        if (c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

// One reader starts at 0 outside any placeholder, so a stray "}" is kept; the form count is
// written only when a pointer is given.
QString readBody(const QString& body, int* placeholders)
{
    BodyReader reader(body);
    qsizetype i = 0;
    const QString text = reader.text(i, false);
    if (placeholders)
        *placeholders = reader.count;
    return text;
}

QByteArray plainJson(const QByteArray& text)
{
    QByteArray out = text;
    // A UTF-8 byte order mark becomes three spaces rather than being dropped, keeping offsets
    // equal to those in `text`.
    if (out.startsWith("\xEF\xBB\xBF"))
        out.replace(0, 3, "   ");
    // Comments become spaces (their line breaks stay).
    enum { Plain, String, Line, Block } state = Plain;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out[i];
        switch (state) {
        case Plain:
            if (c == '"')
                state = String;
            else if (c == '/' && i + 1 < out.size() && (out[i + 1] == '/' || out[i + 1] == '*')) {
                state = out[i + 1] == '/' ? Line : Block;
                out[i] = out[i + 1] = ' ';
                ++i;
            }
            break;
        case String:
            if (c == '\\')
                ++i;
            else if (c == '"')
                state = Plain;
            break;
        // A line comment is blanked up to its "\n", which is kept; a "\r" before it becomes a
        // space.
        case Line:
            if (c == '\n')
                state = Plain;
            else
                out[i] = ' ';
            break;
        // A block comment keeps its "\n" and "\r", so later error lines stay right; one never
        // closed blanks the rest of the file.
        case Block:
            if (c == '*' && i + 1 < out.size() && out[i + 1] == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = Plain;
            } else if (c != '\n' && c != '\r') {
                out[i] = ' ';
            }
            break;
        }
    }
    // A comma with nothing but white space before "}" or "]" goes.
    bool inString = false;
    // Second pass, over bytes already blanked, so a comment between a comma and the bracket counts
    // as white space: "[1, // x\n]" loses its comma. Strings are skipped as in the first pass.
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',') {
            qsizetype j = i + 1;
            while (j < out.size() &&
                   (out[j] == ' ' || out[j] == '\t' || out[j] == '\n' || out[j] == '\r'))
                ++j;
            if (j < out.size() && (out[j] == '}' || out[j] == ']'))
                out[i] = ' ';
        }
    }
    return out;
}

QString positionOf(const QByteArray& text, qsizetype offset)
{
    // A parser offset past the end is clamped, so it still gives a position.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const QByteArray before = text.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const qsizetype line = before.count('\n') + 1;
    // The column counts UTF-16 units of the decoded line, not bytes: in "\"äöü\" x", offset 8 lies
    // after 5 characters, so column 6.
    const qsizetype column = QString::fromUtf8(before.mid(lineStart)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

} // namespace snippet

// Its help text states the escaping and line-ending rules that exportSnippetsCommand applies.
CommandSpec snippetExportSpec()
{
    return {"export-snippets",
            "export-snippets GROUP FILE",
            "a group's code as a snippet file (editor snippet format, JSON)",
            "Writes the code entries of GROUP into FILE in the editor snippet format (JSON): "
            "one snippet per entry, named and prefixed by the entry's name, its body the code "
            "with \"$\" and \"\\\" escaped so that it is inserted literally. Lines go into an "
            "array where they end in a line feed; code with other line endings is written as "
            "one string, so that an import gives it back byte for byte. Entries that hold an "
            "attached file are skipped with a note.",
            {},
            2,
            2,
            &exportSnippetsCommand};
}

// Its "existing" option is the skip, replace or rename choice that importSnippetsCommand reads
// through existingChoice.
CommandSpec snippetImportSpec()
{
    return {
        "import-snippets",
        "import-snippets FILE [GROUP]",
        "snippets from a snippet file (editor snippet format, JSON) into a group",
        "Adds the snippets of FILE, a file in the editor snippet format (JSON; comments and "
        "trailing commas allowed), to GROUP (default: the file's name up to its first dot), "
        "all of them or, on an error, none: the snippet's name becomes the entry's name and "
        "its body the code. The body is read as the format reads it: escaped characters "
        "are themselves, a tab stop is nothing, a placeholder is its text, a choice its "
        "first option, a variable its default or else its name. The prefix, description "
        "and scope are not kept.",
        {{"existing", "HOW", "For a name the group holds: skip (the default), replace or rename."}},
        1,
        2,
        &importSnippetsCommand};
}

} // namespace tw::cli
