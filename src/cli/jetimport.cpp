/*
 * Runs import-jet: opens the old-format database file and its table, and works out in mappingOf
 * which column fills which entry field, from --map or from the default CodeTable columns. It then
 * reads every row into an EntryRow and hands it to placeImportedRow inside one transaction, which
 * is committed only once every row has been placed. Any error from the file, from a row's values
 * or from the library becomes a Refusal saying nothing was imported, and the transaction is then
 * never committed. A summary line follows the commit.
 */
#include "jetimport.h"

#include "commandio.h"
#include "commandlibrary.h"
#include "commandline.h"
#include "exchange.h"
#include "jetoleobject.h"
#include "jetreader.h"
#include "olepackage.h"
#include "statement.h"
#include "vberror.h"

#include <QFileInfo>
#include <cstdio>
#include <map>

namespace tw::cli {

namespace {

using Use = CommandLibrary::Use;

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// The fields of an entry a column can fill.
enum class Field { Name, Group, Code, Attachment, FileName, Colour };

// One field of an entry as --map spells it and as the old program's table names its column.
struct FieldSpec {
    Field field;
    const char* word;   // as --map names it
    const char* column; // the column of the old program's own table
    bool required;      // in that table (the others are read where they are there)
};

const FieldSpec kFields[] = {
    {Field::Group, "group", "Group", true},
    {Field::Name, "name", "Description", true},
    {Field::Code, "code", "Code", true},
    {Field::Attachment, "attachment", "OLEModule", false},
    {Field::FileName, "filename", "FileName", false},
    {Field::Colour, "colour", "ColourCode", false},
};

// The --map word of a field, used in messages.
const char* wordOf(Field f)
{
    for (const FieldSpec& s : kFields)
        if (s.field == f)
            return s.word;
    return "";
}

// Takes either the --map word or the old table's column name, ignoring case, plus "color":
// "Description", "name" and "NAME" all give Field::Name.
std::optional<Field> fieldNamed(const QString& word)
{
    for (const FieldSpec& s : kFields)
        if (word.compare(QLatin1String(s.word), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String(s.column), Qt::CaseInsensitive) == 0)
            return s.field;
    if (word.compare(QLatin1String("color"), Qt::CaseInsensitive) == 0)
        return Field::Colour;
    return std::nullopt;
}

// Which column fills which field.
using Mapping = std::map<Field, QString>;

// Builds the column for each field and refuses, before anything is read, a mapping that lacks the
// name or the group, names a missing column, or puts a value into a field of the wrong kind.
Mapping mappingOf(const Invocation& call, const jet::Table& table, const QString& file)
{
    Mapping map;
    if (call.isSet("map")) {
        for (const QString& pair : call.value("map").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The last "=" splits the pair, so a column name may itself hold "="; eq > 0 requires
            // a column part, so "=name" and "name" are refused.
            const qsizetype eq = pair.lastIndexOf(QLatin1Char('='));
            const auto field = eq > 0 ? fieldNamed(pair.mid(eq + 1).trimmed()) : std::nullopt;
            if (!field)
                throw UsageError{QStringLiteral("--map takes COLUMN=FIELD pairs, FIELD one of "
                                                "name, group, code, attachment, filename, "
                                                "colour; not %1.")
                                     .arg(quoted(pair))};
            // A field may be named only once; nothing stops one column from filling two fields.
            if (map.count(*field))
                throw UsageError{QStringLiteral("--map names two columns for the field %1.")
                                     .arg(QLatin1String(wordOf(*field)))};
            map[*field] = pair.left(eq).trimmed();
        }
        if (call.isSet("group") && map.count(Field::Group))
            throw UsageError{QStringLiteral("--group gives every entry one group; it cannot go "
                                            "with a column for the group.")};
    } else {
        // The old program's own table; --group stands in for its Group column.
        for (const FieldSpec& s : kFields)
            if ((s.required || table.columnIndex(QLatin1String(s.column)) >= 0) &&
                !(s.field == Field::Group && call.isSet("group")))
                map[s.field] = QLatin1String(s.column);
    }
    if (!map.count(Field::Name))
        throw UsageError{QStringLiteral("--map must name the column that holds the entries' "
                                        "names (COLUMN=name).")};
    if (!map.count(Field::Group) && !call.isSet("group"))
        throw UsageError{QStringLiteral("Name a column for the group (COLUMN=group) in --map, "
                                        "or give every entry one group with --group NAME.")};
    QStringList columns;
    for (const jet::Column& c : table.columns())
        columns << c.name;
    // Only an OLE Object or binary column can fill the attachment, and such a column can fill
    // nothing else; a column of Kind::Other fits no field at all.
    for (const auto& [field, column] : map) {
        const int at = table.columnIndex(column);
        if (at < 0)
            throw Refusal{
                QStringLiteral("%1, table %2 has no column %3 (its columns: %4); "
                               "nothing was imported.")
                    .arg(file, table.name(), quoted(column), columns.join(QStringLiteral(", ")))};
        const jet::Kind kind = table.columns()[size_t(at)].kind;
        const bool bytes = kind == jet::Kind::Ole || kind == jet::Kind::Binary;
        if ((field == Field::Attachment) != bytes || kind == jet::Kind::Other)
            throw Refusal{QStringLiteral("%1, table %2: the column %3 (%4) cannot be the %5; "
                                         "%6 nothing was imported.")
                              .arg(file, table.name(), quoted(column),
                                   table.columns()[size_t(at)].typeName,
                                   QLatin1String(wordOf(field)),
                                   field == Field::Attachment
                                       ? QStringLiteral("an attachment comes from an OLE "
                                                        "Object or binary column;")
                                       : QStringLiteral("OLE Object and binary values can only "
                                                        "be the attachment;"))};
    }
    return map;
}

// A file name for stored bytes: the entry's name, with what a folder would take for a path
// made harmless.
QString storedBytesName(const QString& name)
{
    // Slashes, backslashes and control characters become "_": the name "a/b" gives "a_b.ole".
    QString base = name;
    for (QChar& c : base)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20)
            c = u'_';
    return base + QStringLiteral(".ole");
}

int importJetCommand(const Invocation& call)
{
    const QString path = call.args[0];
    const QString tableName =
        call.isSet("table") ? call.value("table") : QStringLiteral("CodeTable");
    const Existing existing = existingChoice(call);
    const bool progress = call.isSet("progress");
    // An empty --group is refused before the file is even opened.
    if (call.isSet("group") && call.value("group").isEmpty())
        throw UsageError{QStringLiteral("The group name cannot be empty.")};

    std::unique_ptr<jet::File> file;
    std::unique_ptr<jet::Table> table;
    // Errors from opening the file or finding the table become a Refusal, so the library is not
    // opened at all.
    try {
        file = std::make_unique<jet::File>(path, call.value("encoding"));
        table = file->table(tableName);
    } catch (const jet::JetError& e) {
        throw Refusal{e.text + QStringLiteral(" Nothing was imported.")};
    }
    const Mapping map = mappingOf(call, *table, path);
    // wanted lists the columns to read in the map's order, which is the order of the Field enum,
    // not of kFields; slot gives each field its position in the values of a row. For a table
    // holding only the required columns, Name gets 0, Group 1 and Code 2.
    std::vector<int> wanted;
    std::map<Field, size_t> slot;
    for (const auto& [field, column] : map) {
        slot[field] = wanted.size();
        wanted.push_back(table->columnIndex(column));
    }
    const qint64 total = table->rowCount();

    CommandLibrary library(call.library, Use::Fill);
    ImportCount count;
    qint64 storedBytes = 0, rows = 0;
    // Every row is placed inside this one transaction; it is committed only after forEachRow has
    // returned without error.
    Transaction transaction(library.database());
    auto at = [&](qint64 row) {
        return QStringLiteral("%1, table %2, row %3").arg(path, table->name()).arg(row);
    };
    // A name or group that is null or empty is refused, and one that Catalogue::checkNameLength
    // refuses has that VbError turned into a Refusal naming the row and column.
    auto nameIn = [&](const std::vector<jet::Value>& v, Field f, qint64 row) {
        const jet::Value& value = v[slot.at(f)];
        const QString column = map.at(f);
        if (value.null || value.text.isEmpty())
            throw Refusal{QStringLiteral("%1: the %2 (column %3) is empty; nothing was "
                                         "imported.")
                              .arg(at(row), QLatin1String(wordOf(f)), quoted(column))};
        try {
            Catalogue::checkNameLength(value.text);
        } catch (const VbError& e) {
            throw Refusal{QStringLiteral("%1, column %2: %3 Nothing was imported.")
                              .arg(at(row), quoted(column), e.description())};
        }
        return value.text;
    };
    try {
        table->forEachRow(wanted, [&](qint64 row, const std::vector<jet::Value>& v) {
            // rows keeps the last row number reached; the summary reports it as the number of rows
            // read.
            rows = row;
            EntryRow entry;
            entry.description = nameIn(v, Field::Name, row);
            entry.group =
                map.count(Field::Group) ? nameIn(v, Field::Group, row) : call.value("group");
            // A null value leaves the field as EntryRow has it, so a missing code or file name is
            // left unset rather than made empty.
            if (map.count(Field::Code) && !v[slot[Field::Code]].null)
                entry.code = v[slot[Field::Code]].text;
            if (map.count(Field::FileName) && !v[slot[Field::FileName]].null)
                entry.fileName = v[slot[Field::FileName]].text;
            // Any nonzero number sets the flag: "-1" and "1" give true, while "0" and text that is
            // not a number both give false.
            if (map.count(Field::Colour) && !v[slot[Field::Colour]].null)
                entry.colourCode = v[slot[Field::Colour]].text.toDouble() != 0;
            if (map.count(Field::Attachment) && !v[slot[Field::Attachment]].null) {
                const QByteArray& bytes = v[slot[Field::Attachment]].bytes;
                // A wrapped file becomes the attachment; the FileName column wins, and the
                // package's label is used only where that column gave nothing or an empty text.
                if (const auto package = jet::packageOfOleObject(bytes)) {
                    entry.package = package->toStream();
                    if (entry.fileName.isNull() || entry.fileName.toString().isEmpty())
                        entry.fileName = package->label;
                } else {
                    // Not a wrapped file: the value is kept as it is stored, under a name
                    // that says so.
                    const QString name = storedBytesName(entry.description);
                    // Here the stored bytes are wrapped as a package, and its ".ole" name replaces
                    // any file name the FileName column gave; storedBytes counts these rows for
                    // the closing note.
                    entry.package = OlePackage::fromContents(name, bytes).toStream();
                    entry.fileName = name;
                    ++storedBytes;
                }
            }
            placeImportedRow(library, entry, existing, count, QStringLiteral("row %1").arg(row));
            // Writes every 50th row and the last one: for 120 rows it writes 50, 100 and 120. The
            // flush lets a reading process see each line as it comes.
            if (progress && (row % 50 == 0 || row == total)) {
                writeLine(QStringLiteral("progress %1 %2").arg(row).arg(total));
                std::fflush(stdout);
            }
            return true;
        });
    } catch (const jet::JetError& e) {
        // A Refusal passes on unchanged, since it already says nothing was imported; any other
        // exception is described and placed at a row.
        throw Refusal{e.text + QStringLiteral(" Nothing was imported.")};
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        throw Refusal{QStringLiteral("%1: %2 Nothing was imported.")
                          .arg(at(rows + 1), describeError(e, library.path()))};
    }
    // The summary counts as imported only the rows added, replaced or renamed; skipped rows are
    // reported on their own.
    transaction.commit();
    writeLine(QStringLiteral("Imported %1 of the %2 rows of table %3 of %4 (%5, text read as "
                             "%6): %7 added, %8 replaced, %9 added under a new name; skipped "
                             "%10 whose name the library held.")
                  .arg(count.added + count.replaced + count.renamed)
                  .arg(rows)
                  .arg(quoted(table->name()), path, file->format(), file->encoding())
                  .arg(count.added)
                  .arg(count.replaced)
                  .arg(count.renamed)
                  .arg(count.skipped));
    if (storedBytes > 0)
        writeLine(QStringLiteral("%1 OLE Object values hold no wrapped file; each is attached "
                                 "as its stored bytes under \"<name>.ole\".")
                      .arg(storedBytes));
    return Success;
}

} // namespace

// Describes the command to the command table: its word, usage, summary, help text, options and the
// function that runs it.
CommandSpec jetImportSpec()
{
    return {"import-jet",
            "import-jet FILE",
            "entries from a library of the old format (Jet 3, Jet 4, ACE)",
            "Adds the entries of a library of the old format -- a database file of the old "
            "engine, Jet 3 or 4 (.mdb) or ACE (.accdb) -- to the library (made when it is "
            "missing), all of them or, on an error, none. By default it reads the table "
            "CodeTable with the columns Group, Description, Code, OLEModule, FileName and "
            "ColourCode; --table and --map read any other table. Text is read as the file "
            "stores it; the text of a Jet 3 file in the code page the file records (else "
            "CP1252), or the one --encoding names. An OLE Object value that wraps a file "
            "becomes that attached file; any other is attached as its stored bytes under "
            "\"<name>.ole\". The file itself is only read.",
            {{"table", "TABLE", "The table to read (default: CodeTable)."},
             {"map", "COLUMN=FIELD,...",
              "Which column fills which field: name, group, code, attachment, filename, "
              "colour."},
             {"group", "NAME", "Puts every entry into the group NAME."},
             {"existing", "HOW",
              "For a name the library holds: skip (the default), replace or rename."},
             {"encoding", "NAME", "The code page of a Jet 3 file's text (an iconv name)."},
             {"progress", nullptr, "Writes \"progress ROW TOTAL\" lines as rows are read."}},
            1,
            1,
            &importJetCommand};
}

} // namespace tw::cli
