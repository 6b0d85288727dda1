/*
 * Implements each command's body and the table that names them. Every body takes an Invocation
 * whose argument count was already held to the spec's minArgs and maxArgs. It opens a
 * CommandLibrary for reading, filling or changing, and reports a failure by throwing Refusal with
 * one message, or UsageError for a wrong use. Changes run inside a Transaction that is committed
 * only after every step has passed, including the lock checks. commandSpecs builds the table once
 * and findCommand searches it by name.
 */
#include "commands.h"

#include "commandio.h"
#include "commandlibrary.h"
#include "commandline.h"
#include "exchange.h"
#include "findfilter.h"
#include "jetimport.h"
#include "librarycopy.h"
#include "librarysets.h"
#include "olepackage.h"
#include "snippets.h"
#include "statement.h"
#include "vberror.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringDecoder>
#include <cstdio>

namespace tw::cli {

namespace {

using Use = CommandLibrary::Use;

// Wraps the text in double quotes without escaping anything, so a name that holds a quote shows it
// as it is.
QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// An empty name is a mistake in the command line rather than in the library, so it throws
// UsageError (exit status 2) before any library is opened.
void requireName(const QString& name, const char* what)
{
    if (name.isEmpty())
        throw UsageError{QStringLiteral("The %1 name cannot be empty.").arg(QLatin1String(what))};
}

// The group is a bound parameter, not text spliced into the clause, so a group name holding quotes
// or SQL characters is matched literally; "Group" is quoted because it is an SQL keyword.
dao::Sql groupFilter(const QString& group)
{
    return dao::Sql(QStringLiteral("WHERE (\"Group\" = ?)"), {group});
}

// The group as `list` shows it: any row of that group, named or not, makes it.
void requireGroup(Catalogue& catalogue, const QString& group)
{
    bool found = false;
    // The callback sets found and returns false, which stops the walk at the first group matched
    // instead of visiting the rest.
    catalogue.forEachGroup(groupFilter(group), [&](const QString&) { return !(found = true); });
    if (!found)
        throw Refusal{QStringLiteral("There is no group %1.").arg(quoted(group))};
}

// Returns the row id of the entry, for the lock check and the delete that follow.
qint64 requireEntry(Catalogue& catalogue, const QString& group, const QString& name)
{
    const auto row = catalogue.findEntry(group, name);
    if (!row)
        throw Refusal{
            QStringLiteral("There is no entry %1 in group %2.").arg(quoted(name), quoted(group))};
    return *row;
}

void refuseGroupIfLocked(Catalogue& catalogue, const QString& group)
{
    // A lock whose holder has an empty name is reported as held by "another user" rather than by a
    // blank.
    if (const auto holder = catalogue.lockHolderInGroup(group))
        throw Refusal{QStringLiteral("Entries of group %1 are locked by %2, who is editing them "
                                     "in a window; nothing was changed.")
                          .arg(quoted(group),
                               holder->isEmpty() ? QStringLiteral("another user") : *holder)};
}

// Runs `change` as one transaction; a duplicate name becomes the refusal `duplicate`.
template <typename F> void changeAtOnce(CommandLibrary& library, const QString& duplicate, F change)
{
    // If change throws, commit is never reached, so nothing that change did is kept.
    Transaction t(library.database());
    try {
        change();
    } catch (const VbError& e) {
        // Only a duplicate key becomes the caller's message; every other VbError, and any Refusal
        // thrown inside change, passes on unchanged.
        if (e.number() == err::DuplicateKey)
            throw Refusal{duplicate};
        throw;
    }
    t.commit();
}

QByteArray readAllOf(const QString& path)
{
    // Both "-" and a missing FILE mean standard input.
    if (path == QLatin1String("-") || path.isEmpty()) {
        QByteArray bytes;
        char buffer[65536];
        size_t n;
        // Reads in 64 KiB pieces until fread returns 0. That happens both at end of input and on
        // an error, so ferror below tells the two apart.
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            bytes.append(buffer, qsizetype(n));
        if (std::ferror(stdin))
            throw Refusal{QStringLiteral("Could not read standard input.")};
        return bytes;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Refusal{QStringLiteral("Could not read %1: %2").arg(path, f.errorString())};
    return f.readAll();
}

QString codeText(const QByteArray& bytes, const QString& source)
{
    // Stateless decoding makes hasError report any invalid UTF-8 in the whole buffer, for example
    // a lone byte 0xFF.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // A NUL byte is valid UTF-8 but marks binary data, so it is refused like invalid bytes and the
    // user is pointed to --attach.
    if (decoder.hasError() || bytes.contains('\0'))
        throw Refusal{QStringLiteral("%1 is not UTF-8 text; store it with --attach instead.")
                          .arg(source)};
    return text;
}

// ---- The commands -------------------------------------------------------------------------

int listCommand(const Invocation& call)
{
    CommandLibrary library(call.library, Use::Read);
    Catalogue& catalogue = library.catalogue();
    const bool json = call.isSet("json");
    // With no GROUP the groups themselves are listed; with one, its entries.
    if (call.args.isEmpty()) {
        std::optional<JsonArrayWriter> array;
        // The JSON writer exists only with --json; otherwise each name goes out as a line through
        // printable.
        if (json)
            array.emplace();
        catalogue.forEachGroup({}, [&](const QString& group) {
            if (array)
                array->add(group);
            else
                writeLine(printable(group));
            return true;
        });
        return Success;
    }
    const QString group = call.args[0];
    // An unknown group is a refusal, not an empty listing.
    requireGroup(catalogue, group);
    std::optional<JsonArrayWriter> array;
    if (json)
        array.emplace();
    // A row without a name (Null; an empty name cannot be stored) is told, not listed: the
    // window cannot show it either.
    qint64 unnamed = 0;
    catalogue.forEachMatch(groupFilter(group), [&](const EntryName& e) {
        // Example: a group with three named rows and two Null names writes three lines and then
        // reports "2 entries without a name".
        if (e.description.isEmpty())
            ++unnamed;
        else if (array)
            array->add(QJsonObject{{QStringLiteral("group"), e.group},
                                   {QStringLiteral("name"), e.description}});
        else
            writeLine(printable(e.description));
        return true;
    });
    // The writer is ended here, before the note on unnamed rows goes to standard error, so
    // whatever it writes on ending comes first.
    array.reset();
    if (unnamed > 0)
        writeMessage(QStringLiteral("Group %1 holds %2 entries without a name, which are not "
                                    "listed.")
                         .arg(quoted(group))
                         .arg(unnamed));
    return Success;
}

// Where `show` writes: standard output, or the file --output names (opened only once the
// entry was found, so that a refusal leaves no file behind).
class ShowOutput {
public:
    // Opening with Truncate empties an existing FILE, so only the output command may construct
    // this, after every check that can refuse.
    explicit ShowOutput(const Invocation& call)
    {
        if (!call.isSet("output"))
            return;
        m_file.setFileName(call.value("output"));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail();
    }

    void write(const char* bytes, qint64 n)
    {
        if (!m_file.isOpen()) {
            // An empty write is skipped, and a short fwrite to standard output becomes a refusal.
            if (n > 0 && std::fwrite(bytes, 1, size_t(n), stdout) != size_t(n))
                throw Refusal{QStringLiteral("Could not write to standard output.")};
            return;
        }
        if (m_file.write(bytes, n) != n)
            fail();
    }

    void finish()
    {
        // Flushes buffered bytes so a late write error is reported here rather than lost when the
        // file is closed at destruction.
        if (m_file.isOpen() && !m_file.flush())
            fail();
    }

private:
    [[noreturn]] void fail()
    {
        throw Refusal{
            QStringLiteral("Could not write %1: %2").arg(m_file.fileName(), m_file.errorString())};
    }

    QFile m_file;
};

int showCommand(const Invocation& call)
{
    CommandLibrary library(call.library, Use::Read);
    // Both arguments exist because the spec fixes show at exactly two.
    const QString group = call.args[0], name = call.args[1];
    const auto entry = library.catalogue().entryCode(group, name);
    if (!entry)
        throw Refusal{
            QStringLiteral("There is no entry %1 in group %2.").arg(quoted(name), quoted(group))};
    // As the window shows it: the code, or the attached file where the entry has no code.
    const bool attachment =
        call.isSet("attachment") || (entry->code.toString().isEmpty() && entry->hasPackage);
    if (!attachment) {
        // The code goes out as UTF-8 with nothing added, not even a final newline.
        const QByteArray bytes = entry->code.toString().toUtf8();
        ShowOutput out(call);
        out.write(bytes.constData(), bytes.size());
        out.finish();
        return Success;
    }
    // The attached file goes from the row to the output piece by piece, as the window saves
    // it: the package is never held whole.
    const std::optional<dao::StoredBlob> stored =
        entry->hasPackage ? library.database().ReadBlob(QStringLiteral("CodeTable"),
                                                        QStringLiteral("OLEModule"), entry->rowId)
                          : std::nullopt;
    if (!stored)
        throw Refusal{QStringLiteral("The entry %1 in group %2 has no attached file.")
                          .arg(quoted(name), quoted(group))};
    const PieceSource package{stored->size, stored->read};
    // Finds where the attached file's own bytes sit inside the stored package; only that range is
    // written, not the package around it.
    const std::optional<OlePackageLayout> layout = OlePackage::readLayout(*package.device());
    if (!layout)
        throw Refusal{QStringLiteral("The attached file of %1 in group %2 is not stored in "
                                     "a form this program can read.")
                          .arg(quoted(name), quoted(group))};
    // The output is opened only after the layout proved readable, so a refusal leaves no file
    // behind.
    ShowOutput out(call);
    package.read(layout->contentsOffset, layout->contentsSize,
                 [&](const char* bytes, qint64 n) { out.write(bytes, n); });
    out.finish();
    return Success;
}

int addCommand(const Invocation& call)
{
    // Both arguments are guaranteed by minArgs 2, and the names are checked before anything is
    // read or opened.
    const QString group = call.args[0], name = call.args[1];
    requireName(group, "group");
    requireName(name, "entry");
    EntryRow row;
    row.group = group;
    row.description = name;
    row.colourCode = !call.isSet("no-colour");
    const bool attach = call.isSet("attach");
    // Code is read when FILE is given, or when there is no --attach. So `add G E` reads standard
    // input, while `add G E --attach f` reads nothing.
    if (call.args.size() > 2 || !attach) {
        const QString source = call.args.size() > 2 ? call.args[2] : QString();
        row.code = codeText(readAllOf(source),
                            source.isEmpty() || source == QLatin1String("-")
                                ? QStringLiteral("Standard input")
                                : source);
    }
    if (attach) {
        const QString path = call.value("attach");
        // A missing path or a folder is refused before the package is built.
        if (!QFileInfo(path).isFile())
            throw Refusal{QStringLiteral("There is no file %1 to attach.").arg(path)};
        // The same package the window makes; the file stands in for code the entry lacks.
        row.package = OlePackage::streamFromFile(path);
        row.fileName = QFileInfo(path).fileName();
        // A Null code means no code was read; with an attachment it becomes an empty string
        // instead.
        if (row.code.isNull())
            row.code = QStringLiteral("");
    }
    // The library is opened only after all input has been read and checked, so a bad FILE never
    // opens it.
    CommandLibrary library(call.library, Use::Fill);
    Catalogue& catalogue = library.catalogue();
    changeAtOnce(library,
                 QStringLiteral("An entry named %1 already exists in group %2.")
                     .arg(quoted(name), quoted(group)),
                 [&] {
                     // Lookup, lock check and write share one transaction, so the row found is the
                     // row replaced.
                     const auto existing = catalogue.entryRow(group, name);
                     if (!existing) {
                         catalogue.insertRow(row);
                         return;
                     }
                     if (!call.isSet("replace"))
                         throw Refusal{QStringLiteral("An entry named %1 already exists in group "
                                                      "%2; add --replace to replace it.")
                                           .arg(quoted(existing->description),
                                                quoted(existing->group))};
                     // A row someone is editing in a window is refused before it is replaced.
                     library.refuseIfLocked(existing->rowId, existing->group,
                                            existing->description);
                     // The replacement keeps the group and name exactly as the existing row stores
                     // them.
                     row.group = existing->group;
                     row.description = existing->description;
                     // A replace that touched no row is checked for a lock again, which then
                     // reports the holder.
                     if (catalogue.replaceRow(existing->rowId, row) == 0)
                         library.refuseIfLocked(existing->rowId, group, name);
                 });
    return Success;
}

int findEntriesCommand(const Invocation& call)
{
    CommandLibrary library(call.library, Use::Read);
    std::optional<JsonArrayWriter> array;
    if (call.isSet("json"))
        array.emplace();
    // FindClause turns TEXT into the window's Find match over names and code; plain output is
    // GROUP, a tab, then ENTRY.
    library.catalogue().forEachMatch(FindClause(call.args[0]), [&](const EntryName& e) {
        if (array)
            array->add(QJsonObject{{QStringLiteral("group"), e.group},
                                   {QStringLiteral("name"), e.description}});
        else
            writeLine(printable(e.group) + QLatin1Char('\t') + printable(e.description));
        return true;
    });
    return Success;
}

int rmCommand(const Invocation& call)
{
    // The transaction starts before any lookup, so the existence check, lock check and delete all
    // see the same state.
    CommandLibrary library(call.library, Use::Change);
    Catalogue& catalogue = library.catalogue();
    const QString group = call.args[0];
    Transaction t(library.database());
    if (call.args.size() > 1) {
        const QString name = call.args[1];
        const qint64 row = requireEntry(catalogue, group, name);
        library.refuseIfLocked(row, group, name);
        // deleteRowIfFree returning 0 means the row was not deleted; the lock check then names who
        // holds it.
        if (catalogue.deleteRowIfFree(row) == 0)
            library.refuseIfLocked(row, group, name);
        t.commit();
        writeLine(
            QStringLiteral("Removed entry %1 from group %2.").arg(quoted(name), quoted(group)));
        return Success;
    }
    // Without ENTRY the whole group is meant, and it must exist before --recursive is even
    // considered.
    requireGroup(catalogue, group);
    if (!call.isSet("recursive"))
        throw Refusal{QStringLiteral("Group %1 holds entries; add --recursive (-r) to remove the "
                                     "group with all of them. Nothing was removed.")
                          .arg(quoted(group))};
    // One locked entry anywhere in the group refuses the whole removal.
    refuseGroupIfLocked(catalogue, group);
    // n is the number of rows deleted, which the message reports as the group's entries.
    const qint64 n = catalogue.deleteGroup(group);
    t.commit();
    writeLine(QStringLiteral("Removed group %1 with its %2 entries.").arg(quoted(group)).arg(n));
    return Success;
}

int mvCommand(const Invocation& call)
{
    // minArgs 3 guarantees these three; NEWNAME is the optional fourth.
    const QString group = call.args[0], name = call.args[1], toGroup = call.args[2];
    requireName(toGroup, "group");
    if (call.args.size() > 3)
        requireName(call.args[3], "entry");
    CommandLibrary library(call.library, Use::Change);
    Catalogue& catalogue = library.catalogue();
    const auto row = catalogue.entryRow(group, name);
    if (!row)
        throw Refusal{
            QStringLiteral("There is no entry %1 in group %2.").arg(quoted(name), quoted(group))};
    // Without NEWNAME the entry keeps its stored name in the new group.
    const QString newName = call.args.size() > 3 ? call.args[3] : row->description;
    // A name already taken in NEWGROUP makes the database report a duplicate key, which becomes
    // this refusal with nothing moved.
    changeAtOnce(library,
                 QStringLiteral("An entry named %1 already exists in group %2; nothing was "
                                "moved.")
                     .arg(quoted(newName), quoted(toGroup)),
                 [&] {
                     // The lock is checked against the row's stored group and name, which are what
                     // a window's lock records.
                     library.refuseIfLocked(row->rowId, row->group, row->description);
                     if (catalogue.moveAndRename(row->rowId, toGroup, newName) == 0)
                         library.refuseIfLocked(row->rowId, row->group, row->description);
                 });
    return Success;
}

int renameGroupCommand(const Invocation& call)
{
    const QString group = call.args[0], newName = call.args[1];
    requireName(newName, "group");
    CommandLibrary library(call.library, Use::Change);
    Catalogue& catalogue = library.catalogue();
    changeAtOnce(library,
                 QStringLiteral("Group %1 already holds an entry named as one in %2; nothing was "
                                "renamed.")
                     .arg(quoted(newName), quoted(group)),
                 [&] {
                     // Existence and lock checks sit inside the transaction with the rename, so
                     // nothing can change between them.
                     requireGroup(catalogue, group);
                     refuseGroupIfLocked(catalogue, group);
                     // If NEW already holds a name used in OLD, the duplicate key rolls back the
                     // whole rename.
                     catalogue.renameGroup(group, newName);
                 });
    return Success;
}

int exportCommand(const Invocation& call)
{
    CommandLibrary library(call.library, Use::Read);
    // Exporting only reads, so the library is opened for reading.
    const ExportCount n = exportLibrary(library, call.args[0]);
    writeLine(QStringLiteral("Exported %1 entries in %2 groups to %3.")
                  .arg(n.entries)
                  .arg(n.groups)
                  .arg(call.args[0]));
    return Success;
}

int importCommand(const Invocation& call)
{
    // A wrong --existing value fails as a usage error before the library is opened or made.
    const Existing existing = existingChoice(call);
    CommandLibrary library(call.library, Use::Fill);
    const ImportCount n = importLibrary(library, call.args[0], existing);
    // Example: 5 added, 2 replaced and 1 renamed give "Imported 8 entries (5 added, 2 replaced, 1
    // added under a new name)".
    QString summary = QStringLiteral("Imported %1 entries (%2 added, %3 replaced, %4 added under "
                                     "a new name); skipped %5.")
                          .arg(n.added + n.replaced + n.renamed)
                          .arg(n.added)
                          .arg(n.replaced)
                          .arg(n.renamed)
                          .arg(n.skipped);
    // Skipped entries whose contents differ are counted apart, with a hint at the options that
    // would take them.
    if (n.skippedDiffering > 0)
        summary += QStringLiteral(" %1 of the skipped differ from the library's entries: "
                                  "--existing replace takes them, --existing rename adds them "
                                  "under new names.")
                       .arg(n.skippedDiffering);
    // Strays are files the import did not take as entries.
    if (n.strays > 0)
        summary +=
            QStringLiteral(" Left out %1 files that are no entry's (named above).").arg(n.strays);
    writeLine(summary);
    return Success;
}

int copyCommand(const Invocation& call)
{
    // copyLibrary opens both libraries itself, so no CommandLibrary is made here.
    const CopyCount n = copyLibrary(call.args[0], call.args[1], call.isSet("replace"));
    const QString source = dao::displayName(call.args[0]);
    const QString target = dao::displayName(call.args[1]);
    // The wording about replacing is used only when --replace was given and entries were in fact
    // replaced.
    writeLine(n.replaced > 0 && call.isSet("replace")
                  ? QStringLiteral("Copied %1 entries from %2 to %3, replacing its %4 entries.")
                        .arg(QString::number(n.entries), source, target, QString::number(n.replaced))
                  : QStringLiteral("Copied %1 entries from %2 to %3.")
                        .arg(QString::number(n.entries), source, target));
    return Success;
}

// Shared by list and find, the two commands with a JSON form.
const OptionSpec kJson{"json", nullptr, "Writes a JSON array for scripts."};

} // namespace

// A missing option means Skip; any value but the three words is a usage error.
Existing existingChoice(const Invocation& call)
{
    if (!call.isSet("existing"))
        return Existing::Skip;
    const QString how = call.value("existing");
    if (how == QLatin1String("skip"))
        return Existing::Skip;
    if (how == QLatin1String("replace"))
        return Existing::Replace;
    if (how == QLatin1String("rename"))
        return Existing::Rename;
    throw UsageError{
        QStringLiteral("--existing takes skip, replace or rename, not %1.").arg(quoted(how))};
}

const std::vector<CommandSpec>& commandSpecs()
{
    // Each entry lists name, synopsis, summary, description, options, minArgs, maxArgs and body.
    // The table is built once, on the first call, and ends with the specs of three other command
    // modules.
    static const std::vector<CommandSpec> specs{
        {"list",
         "list [GROUP]",
         "the groups, or one group's entries",
         "Lists the groups of the library, or the entries of GROUP, one a line.",
         {kJson},
         0,
         1,
         &listCommand},
        {"show",
         "show GROUP ENTRY",
         "an entry's code or attached file",
         "Writes the entry's code exactly as stored to standard output; for an entry that holds "
         "an attached file instead of code, the file's bytes.",
         {{"output", "FILE", "Writes into FILE (and nothing else) instead."},
          {"attachment", nullptr, "The attached file even where the entry also has code."}},
         2,
         2,
         &showCommand},
        {"add",
         "add GROUP ENTRY [FILE]",
         "a new entry from FILE or standard input",
         "Adds an entry whose code is read from FILE, or from standard input when FILE is "
         "missing or \"-\".",
         {{"attach", "FILE", "Stores FILE as the entry's attached file, as the window does."},
          {"replace", nullptr, "Replaces the contents of an entry of that name."},
          {"no-colour", nullptr, "Shows the entry's code without colour coding."}},
         2,
         3,
         &addCommand},
        {"find",
         "find TEXT",
         "the entries whose name or code holds TEXT",
         "Lists the entries whose name or code holds TEXT, as the window's Find does: * ? # "
         "and [ ] are wildcards and letter case is ignored. One \"GROUP<tab>ENTRY\" a line.",
         {kJson},
         1,
         1,
         &findEntriesCommand},
        {"rm",
         "rm GROUP [ENTRY]",
         "deletes an entry, or a whole group with -r",
         "Deletes the entry, or with --recursive the group and every entry of it, and says "
         "what it removed. An entry someone is editing in a window is not deleted.",
         {{"recursive", nullptr, "Removes GROUP with all of its entries.", "r"}},
         1,
         2,
         &rmCommand},
        {"mv",
         "mv GROUP ENTRY NEWGROUP [NEWNAME]",
         "moves and renames an entry",
         "Moves the entry into NEWGROUP, under NEWNAME when given.",
         {},
         3,
         4,
         &mvCommand},
        {"rename-group",
         "rename-group OLD NEW",
         "renames a group",
         "Renames every entry's group OLD to NEW, all of them or none.",
         {},
         2,
         2,
         &renameGroupCommand},
        {"export",
         "export DIR",
         "the library as a folder tree",
         "Writes the library into the new or empty folder DIR: a folder per group, a file per "
         "entry and the index tarnwick-index.jsonl, which keeps the exact names.",
         {},
         1,
         1,
         &exportCommand},
        {"import",
         "import DIR",
         "entries from a folder tree made by export",
         "Adds the entries of a folder tree made by export to the library (made when it is "
         "missing), all of them or, on an error, none. Files the index does not name are "
         "entries too: GROUP/NAME.txt is code, the file in GROUP/NAME.files/ an attached file.",
         {{"existing", "HOW",
           "For a name the library holds: skip (the default), replace or rename."}},
         1,
         1,
         &importCommand},
        {"copy",
         "copy SOURCE TARGET",
         "a whole library into another (file or server)",
         "Copies every entry of the library SOURCE, with its code and attached file byte for "
         "byte, into the library TARGET, all of them or, on an error, none. Either may be a "
         "file or a server URI (postgresql://...). TARGET is made when it is a missing file or "
         "an empty database; one that holds entries is refused unless --replace is given. "
         "Nobody else may have TARGET open while it is filled.",
         {{"replace", nullptr, "Deletes TARGET's entries and puts SOURCE's in their place."}},
         2,
         2,
         &copyCommand},
        jetImportSpec(),
        snippetExportSpec(),
        snippetImportSpec(),
    };
    return specs;
}

const CommandSpec* findCommand(const QString& name)
{
    // Names are compared exactly, letter case included; an unknown name gives nullptr. The
    // returned pointer stays valid because the static table never changes.
    for (const CommandSpec& spec : commandSpecs())
        if (name == QLatin1String(spec.name))
            return &spec;
    return nullptr;
}

} // namespace tw::cli
