#include "exchange.h"

#include "commandio.h"
#include "commandlibrary.h"
#include "entryrows.h"
#include "dbengine.h"
#include "entryfiles.h"
#include "exportnames.h"
#include "olepackage.h"
#include "statement.h"
#include "vberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <tuple>
#include <vector>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::cli {

namespace {

// Format 2 ends its index with an end record holding the number of entries: an index without
// it is the rest of an export that did not finish, and import refuses it. Format 1 had none.
constexpr int kFormat = 2;
const QString kFormatKey = QStringLiteral("tarnwick-export");
const QString kEndKey = QStringLiteral("tarnwick-end");

// Names for an entry whose group or name is Null or empty (a library written by another tool):
// import takes them back as they are written.
const QString kNoGroup = QStringLiteral("(no group)");
const QString kNoName = QStringLiteral("(no name)");

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// ---- Writing --------------------------------------------------------------------------------

class TreeWriter {
public:
    explicit TreeWriter(const QString& root) : m_root(root) {}

    // A new file at `rel` (never one that exists: an existing file or link is not followed).
    void write(const QString& rel, const QByteArray& bytes)
    {
        QFile f(m_root + QLatin1Char('/') + rel);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            f.write(bytes) != bytes.size() || !f.flush())
            throw Refusal{QStringLiteral("Could not write %1: %2").arg(f.fileName(),
                                                                        f.errorString())};
        f.close();
        if (f.error() != QFileDevice::NoError)
            throw Refusal{QStringLiteral("Could not write %1: %2").arg(f.fileName(),
                                                                        f.errorString())};
    }

    void makeFolder(const QString& rel)
    {
        if (!QDir(m_root).mkdir(rel))
            throw Refusal{QStringLiteral("Could not make the folder %1 in %2.").arg(rel, m_root)};
    }

private:
    QString m_root;
};

// The written tree on the disk, by one sync of its file system.
bool syncTree(const QString& root)
{
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// The export is written into a new folder beside `dir` and only given the name `dir` when it
// is whole, so that a stopped or failed export leaves nothing under that name; a failed one
// removes what it wrote.
class PartialFolder {
public:
    explicit PartialFolder(const QString& dir) : m_target(QDir::cleanPath(QDir(dir).absolutePath()))
    {
        const QFileInfo fi(m_target);
        if (fi.exists() && !fi.isDir())
            throw Refusal{
                QStringLiteral("%1 is a file; export into a new or empty folder.").arg(dir)};
        if (fi.exists() && !QDir(m_target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                   QDir::Hidden | QDir::System))
            throw Refusal{
                QStringLiteral("%1 is not empty; export into a new or empty folder.").arg(dir)};
        if (!QDir().mkpath(fi.absolutePath()))
            throw Refusal{QStringLiteral("Could not make the folder %1.").arg(fi.absolutePath())};
        m_part = std::make_unique<QTemporaryDir>(fi.absolutePath() + QStringLiteral("/.") +
                                                 fi.fileName() + QStringLiteral(".export-XXXXXX"));
        if (!m_part->isValid())
            throw Refusal{QStringLiteral("Could not make a folder beside %1: %2")
                              .arg(dir, m_part->errorString())};
        m_root = QFileInfo(m_part->path()).canonicalFilePath();
    }
    const QString& root() const { return m_root; }

    // Gives the whole export its name (an empty folder of that name is replaced).
    void finish()
    {
        // A folder for the user, made as any other would be (the partial one is private).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(QFile::encodeName(m_root).constData(), 0777 & ~mask);
        if (std::rename(QFile::encodeName(m_root).constData(),
                        QFile::encodeName(m_target).constData()) != 0)
            throw Refusal{QStringLiteral("Could not give the export the name %1: %2")
                              .arg(m_target, QString::fromLocal8Bit(std::strerror(errno)))};
        m_part->setAutoRemove(false);
        const int fd = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                              O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }

private:
    QString m_target;
    QString m_root;
    std::unique_ptr<QTemporaryDir> m_part; // removed with everything in it unless finished
};

} // namespace

ExportCount exportLibrary(CommandLibrary& library, const QString& dir)
{
    PartialFolder part(dir);
    const QString root = part.root();
    TreeWriter tree(root);
    QFile index(root + QLatin1Char('/') + QLatin1String(IndexFileName));
    if (!index.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Refusal{QStringLiteral("Could not write %1: %2").arg(index.fileName(),
                                                                    index.errorString())};
    auto writeIndex = [&](const QJsonObject& o) {
        const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        if (index.write(line) != line.size())
            throw Refusal{QStringLiteral("Could not write %1: %2").arg(index.fileName(),
                                                                        index.errorString())};
    };
    writeIndex(QJsonObject{{kFormatKey, kFormat}});

    // Group names that differ only in the case of ASCII letters are one group to the library
    // (its key ignores that case), so they share a folder; the folders are named by the first
    // spelling.
    QHash<QString, QString> folders;
    // The index lists the entries by group and name under the library's rule for names, the
    // same order from a file and from a server (whose own order of names may differ).
    struct IndexLine {
        QByteArray group, name; // the keys, as UTF-8 (its bytes sort as the characters do)
        QJsonObject line;
    };
    std::vector<IndexLine> lines;
    ExportCount count;
    library.catalogue().forEachRow([&](const EntryRow& stored) {
        EntryRow row = stored;
        if (row.group.isEmpty() || row.description.isEmpty()) {
            row.group = row.group.isEmpty() ? kNoGroup : row.group;
            row.description = row.description.isEmpty() ? kNoName : row.description;
            writeMessage(
                QStringLiteral("the entry %1 in group %2 has no %3 in the library; it "
                               "is exported as %4 in group %5.")
                    .arg(quoted(stored.description), quoted(stored.group),
                         stored.group.isEmpty() ? QStringLiteral("group") : QStringLiteral("name"),
                         quoted(row.description), quoted(row.group)));
        }
        const QString folded = nameKey(row.group);
        auto folder = folders.find(folded);
        if (folder == folders.end()) {
            folder = folders.insert(folded, diskFileName(row.group));
            tree.makeFolder(*folder);
            ++count.groups;
        }
        QJsonObject o{{QStringLiteral("group"), row.group},
                      {QStringLiteral("name"), row.description},
                      {QStringLiteral("colour"), row.colourCode}};
        if (!row.code.isNull()) {
            const QString rel = *folder + QLatin1Char('/') + diskFileName(row.description,
                                                                          QStringLiteral(".txt"));
            tree.write(rel, row.code.toString().toUtf8());
            o.insert(QStringLiteral("code"), rel);
        }
        if (!row.fileName.isNull())
            o.insert(QStringLiteral("fileName"), row.fileName.toString());
        if (!row.package.isNull()) {
            const QByteArray stream = row.package.toByteArray();
            const std::optional<OlePackage> package = OlePackage::fromStream(stream);
            if (package && package->toStream() == stream) {
                const QString files = *folder + QLatin1Char('/') +
                                      diskFileName(row.description, QStringLiteral(".files"));
                tree.makeFolder(files);
                const QString label =
                    package->label.isEmpty() ? QStringLiteral("attachment") : package->label;
                const QString rel = files + QLatin1Char('/') + diskFileName(label);
                tree.write(rel, package->contents);
                o.insert(QStringLiteral("attachment"), rel);
                o.insert(QStringLiteral("label"), package->label);
                const OlePackage plain = OlePackage::fromContents(package->label, {});
                if (package->sourcePath != plain.sourcePath)
                    o.insert(QStringLiteral("sourcePath"), package->sourcePath);
                if (package->tempPath != plain.tempPath)
                    o.insert(QStringLiteral("tempPath"), package->tempPath);
            } else {
                // Bytes the program cannot read as a package are kept as they are.
                const QString rel = *folder + QLatin1Char('/') +
                                    diskFileName(row.description, QStringLiteral(".package"));
                tree.write(rel, stream);
                o.insert(QStringLiteral("package"), rel);
            }
        }
        lines.push_back({nameKey(row.group).toUtf8(),
                         nameKey(row.description).toUtf8(), o});
        ++count.entries;
        return true;
    });
    std::stable_sort(lines.begin(), lines.end(), [](const IndexLine& a, const IndexLine& b) {
        return std::tie(a.group, a.name) < std::tie(b.group, b.name);
    });
    for (const IndexLine& l : lines)
        writeIndex(l.line);
    writeIndex(QJsonObject{{kEndKey, count.entries}});
    index.close();
    if (index.error() != QFileDevice::NoError || !syncTree(root))
        throw Refusal{QStringLiteral("Could not write %1: %2").arg(index.fileName(),
                                                                    index.errorString())};
    part.finish();
    return count;
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

class TreeReader {
public:
    explicit TreeReader(const QString& root) : m_root(root) {}

    // The file `rel` names, open for reading: it must lie inside the tree (no "..", no absolute
    // path, no link leading out of it), be a regular file (never a pipe or a device, which
    // could be read for ever) and hold at most `limit` bytes. All of this is checked before a
    // byte of it is read.
    std::unique_ptr<QFile> open(const QString& rel, qint64 limit) const
    {
        const QStringList parts = rel.split(QLatin1Char('/'));
        const bool plain =
            !rel.isEmpty() && !QDir::isAbsolutePath(rel) && !rel.contains(QLatin1Char('\\')) &&
            std::none_of(parts.begin(), parts.end(), [](const QString& p) {
                return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
            });
        const QString real = QFileInfo(m_root + QLatin1Char('/') + rel).canonicalFilePath();
        if (!plain || (!real.isEmpty() && !real.startsWith(m_root + QLatin1Char('/'))))
            throw Refusal{QStringLiteral("The index names %1, which is not a file inside %2; "
                                         "nothing was imported.")
                              .arg(quoted(rel), m_root)};
        if (real.isEmpty())
            throw Refusal{QStringLiteral("Could not read %1 in %2 (it is missing); nothing was "
                                         "imported.")
                              .arg(quoted(rel), m_root)};
        // Opened without waiting (a pipe would wait for a writer), then looked at as opened.
        const int fd = ::open(QFile::encodeName(real).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw Refusal{
                QStringLiteral("Could not read %1 in %2 (%3); nothing was imported.")
                    .arg(quoted(rel), m_root, QString::fromLocal8Bit(std::strerror(errno)))};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw Refusal{QStringLiteral("%1 in %2 is not a regular file (a pipe, a device or "
                                         "the like); nothing was imported.")
                              .arg(quoted(rel), m_root)};
        }
        if (st.st_size > limit) {
            ::close(fd);
            throw Refusal{QStringLiteral("%1 in %2 holds %3 bytes, more than one entry of a "
                                         "library can hold (%4 bytes); nothing was imported.")
                              .arg(quoted(rel), m_root)
                              .arg(qint64(st.st_size))
                              .arg(limit)};
        }
        auto f = std::make_unique<QFile>();
        if (!f->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Refusal{QStringLiteral("Could not read %1 in %2 (%3); nothing was imported.")
                              .arg(quoted(rel), m_root, f->errorString())};
        }
        return f;
    }

    // The bytes of the file `rel` names, at most `limit` of them (see open()).
    QByteArray read(const QString& rel, qint64 limit) const
    {
        const auto f = open(rel, limit);
        QByteArray bytes = f->read(std::min(limit, f->size()) + 1);
        if (bytes.size() > limit || f->error() != QFileDevice::NoError)
            throw Refusal{QStringLiteral("Could not read %1 in %2 (%3); nothing was imported.")
                              .arg(quoted(rel), m_root,
                                   f->error() != QFileDevice::NoError
                                       ? f->errorString()
                                       : QStringLiteral("it grew while it was read"))};
        return bytes;
    }

    // The package of `names` holding the file `rel` names, read in pieces when it is stored:
    // the file may be as large as a stored value can be with the package around it.
    dao::BlobValue package(const QString& rel, const OlePackage& names) const
    {
        const qint64 around = OlePackage::streamSize(names, 0);
        const auto f = open(rel, dao::DBEngine::MaxValueBytes() - around);
        // The file just checked, by its descriptor: never another one put under its name since.
        const PieceSource source = OlePackage::streamSourceFromFile(
            QStringLiteral("/proc/self/fd/%1").arg(f->handle()), names);
        auto at = std::make_shared<qint64>(0);
        return dao::BlobValue{source.size, [source, at](char* buffer, qint64 wanted) {
                                  qint64 done = 0;
                                  source.read(*at, wanted, [&](const char* bytes, qint64 n) {
                                      std::memcpy(buffer + done, bytes, size_t(n));
                                      done += n;
                                  });
                                  *at += done;
                                  return done;
                              }};
    }

private:
    QString m_root;
};

QString textOf(const QByteArray& bytes, const QString& rel)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Refusal{QStringLiteral("%1 is not UTF-8 text; nothing was imported.").arg(quoted(rel))};
    return text;
}

QString requiredName(const QJsonObject& o, const char* key, qint64 line)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().isEmpty())
        throw Refusal{QStringLiteral("Line %1 of the index has no %2; nothing was imported.")
                          .arg(line)
                          .arg(QLatin1String(key))};
    try {
        Catalogue::checkNameLength(v.toString());
    } catch (const VbError& e) {
        throw Refusal{QStringLiteral("Line %1 of the index: %2 Nothing was imported.")
                          .arg(line)
                          .arg(e.description())};
    }
    return v.toString();
}

EntryRow rowOf(const QJsonObject& o, const TreeReader& tree, qint64 line)
{
    EntryRow row;
    row.group = requiredName(o, "group", line);
    row.description = requiredName(o, "name", line);
    row.colourCode = o.value(QStringLiteral("colour")).toBool(true);
    if (o.contains(QStringLiteral("code"))) {
        const QString rel = o.value(QStringLiteral("code")).toString();
        row.code = textOf(tree.read(rel, dao::DBEngine::MaxValueBytes()), rel);
    }
    if (o.contains(QStringLiteral("fileName")))
        row.fileName = o.value(QStringLiteral("fileName")).toString();
    if (o.contains(QStringLiteral("attachment"))) {
        const QString label = o.value(QStringLiteral("label")).toString();
        OlePackage names = OlePackage::fromContents(label, {});
        if (o.contains(QStringLiteral("sourcePath")))
            names.sourcePath = o.value(QStringLiteral("sourcePath")).toString();
        if (o.contains(QStringLiteral("tempPath")))
            names.tempPath = o.value(QStringLiteral("tempPath")).toString();
        row.package = QVariant::fromValue(
            tree.package(o.value(QStringLiteral("attachment")).toString(), names));
    } else if (o.contains(QStringLiteral("package"))) {
        row.package = tree.read(o.value(QStringLiteral("package")).toString(),
                                dao::DBEngine::MaxValueBytes());
    }
    return row;
}

// One entry's name by the library's rule (two names of one key are one entry).
QString entryKey(const QString& group, const QString& name)
{
    return nameKey(group) + QChar(0) + nameKey(name);
}

// The names the library holds and the new rows of an import waiting to be added in sets: the
// library is read once by its names, never once a row.
class ImportRows {
public:
    explicit ImportRows(Catalogue& catalogue) : m_catalogue(catalogue)
    {
        catalogue.forEachMatch(dao::Sql(), [&](const EntryName& e) {
            m_held.insert(entryKey(e.group, e.description), e.rowId);
            return true;
        });
    }

    bool holds(const QString& group, const QString& name) const
    {
        return m_held.contains(entryKey(group, name));
    }

    void add(EntryRow row)
    {
        if (row.package.metaType() == QMetaType::fromType<dao::BlobValue>()) {
            // An attached file is read in pieces as its row is written, never held in memory
            // with a set of others: its row goes in alone, after the rows before it.
            flush();
            m_catalogue.insertRow(row);
            m_held.insert(entryKey(row.group, row.description), 0);
            return;
        }
        m_bytes += row.package.toByteArray().size() + row.code.toString().size() * 2;
        m_held.insert(entryKey(row.group, row.description), -qint64(m_waiting.size()) - 1);
        m_waiting.push_back(std::move(row));
        if (m_waiting.size() >= 500 || m_bytes >= (16 << 20))
            flush();
    }

    // The row of that name takes the names and contents of `row`: one waiting to be added
    // is changed before it is, one in the library is replaced while nobody holds it.
    void replace(CommandLibrary& library, EntryRow row)
    {
        const qint64 id = m_held.value(entryKey(row.group, row.description));
        if (id < 0) {
            m_waiting[size_t(-id - 1)] = std::move(row);
            return;
        }
        const std::optional<qint64> found =
            id > 0 ? std::optional<qint64>(id) : m_catalogue.findEntry(row.group, row.description);
        if (!found)
            return add(std::move(row));
        library.refuseIfLocked(*found, row.group, row.description);
        if (m_catalogue.replaceRow(*found, row) == 0)
            library.refuseIfLocked(*found, row.group, row.description);
    }

    QString freeName(const QString& group, const QString& name) const
    {
        for (int n = 2;; ++n) {
            const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
            if (!holds(group, candidate))
                return candidate;
        }
    }

    void flush()
    {
        if (m_waiting.empty())
            return;
        insertEntryRows(m_catalogue.database(), m_waiting);
        for (const EntryRow& row : m_waiting)
            m_held.insert(entryKey(row.group, row.description), 0); // in the library now
        m_waiting.clear();
        m_bytes = 0;
    }

private:
    Catalogue& m_catalogue;
    // Row id; below 0 the place in m_waiting (-1 the first); 0 added by this import.
    QHash<QString, qint64> m_held;
    std::vector<EntryRow> m_waiting;
    qint64 m_bytes = 0;
};

// Whether a stored package holds the bytes of `v`, which may be given in pieces (read only
// when the sizes agree).
bool samePackage(const QVariant& stored, const QVariant& v)
{
    if (v.metaType() != QMetaType::fromType<dao::BlobValue>())
        return stored.toByteArray() == v.toByteArray();
    const auto value = v.value<dao::BlobValue>();
    const QByteArray held = stored.toByteArray();
    if (held.size() != value.size)
        return false;
    QByteArray bytes(qsizetype(value.size), Qt::Uninitialized);
    return value.fill(bytes.data(), value.size) == value.size && bytes == held;
}

bool sameContents(const EntryRow& held, const EntryRow& b)
{
    const EntryRow& a = held;
    return a.code.isNull() == b.code.isNull() && a.code.toString() == b.code.toString() &&
           a.package.isNull() == b.package.isNull() && samePackage(a.package, b.package) &&
           a.fileName.isNull() == b.fileName.isNull() &&
           a.fileName.toString() == b.fileName.toString() && a.colourCode == b.colourCode;
}

// The files an index line names.
QStringList filesOfLine(const QJsonObject& o)
{
    QStringList files;
    for (const char* key : {"code", "attachment", "package"})
        if (const QJsonValue v = o.value(QLatin1String(key)); v.isString())
            files << v.toString();
    return files;
}

QString folderOf(const QString& rel)
{
    return rel.section(QLatin1Char('/'), 0, 0);
}

// Adds rows to the library, each as `existing` says where the library holds its name. Made
// inside the import's transaction: it reads the library's names once.
class RowImporter {
public:
    RowImporter(CommandLibrary& library, Existing existing)
        : m_library(library), m_catalogue(library.catalogue()), m_rows(m_catalogue),
          m_existing(existing)
    {
    }

    void add(EntryRow& row)
    {
        if (!m_rows.holds(row.group, row.description)) {
            m_rows.add(std::move(row));
            ++m_count.added;
            return;
        }
        switch (m_existing) {
        case Existing::Skip: {
            ++m_count.skipped;
            m_rows.flush(); // the entry it is compared with may still be waiting
            const std::optional<EntryRow> held = m_catalogue.entryRow(row.group, row.description);
            if (held && sameContents(*held, row))
                break;
            ++m_count.skippedDiffering;
            writeMessage(QStringLiteral("skipped %1 in group %2: the library holds an entry "
                                        "of that name with other contents.")
                             .arg(quoted(row.description), quoted(row.group)));
            break;
        }
        case Existing::Replace:
            m_rows.replace(m_library, std::move(row));
            ++m_count.replaced;
            break;
        case Existing::Rename: {
            const QString name = m_rows.freeName(row.group, row.description);
            writeMessage(QStringLiteral("added %1 in group %2 as %3: the library holds an "
                                        "entry of that name.")
                             .arg(quoted(row.description), quoted(row.group), quoted(name)));
            row.description = name;
            m_rows.add(std::move(row));
            ++m_count.renamed;
            break;
        }
        }
    }

    // Adds the rows still waiting; the import's last step before its commit.
    void finish() { m_rows.flush(); }

    ImportCount& count() { return m_count; }

private:
    CommandLibrary& m_library;
    Catalogue& m_catalogue;
    ImportRows m_rows;
    Existing m_existing;
    ImportCount m_count;
};

[[noreturn]] void refuseFile(const QString& rel, const QString& reason)
{
    throw Refusal{QStringLiteral("%1 cannot be read as an entry: %2; nothing was imported.")
                      .arg(quoted(rel), reason)};
}

// The entries that files without an index line stand for, in order of folder and name.
void importUnindexed(const FolderScan& scan, const QSet<QString>& indexed,
                     const QHash<QString, QString>& groupOfFolder, const TreeReader& tree,
                     RowImporter& importer)
{
    // The folders of attached files the index names: a second file there is no entry's.
    QSet<QString> indexedFilesFolders;
    for (const QString& rel : indexed)
        if (rel.count(QLatin1Char('/')) == 2)
            indexedFilesFolders.insert(rel.section(QLatin1Char('/'), 0, 1));

    // An entry's files (code, attached file) gathered under its folder and name.
    QMap<std::pair<QString, QString>, QList<const EntryFile*>> entries;
    for (const EntryFile& file : scan.entries) {
        if (indexed.contains(file.rel))
            continue;
        if (file.kind == EntryFile::Kind::Attachment &&
            indexedFilesFolders.contains(file.rel.section(QLatin1Char('/'), 0, 1))) {
            writeMessage(QStringLiteral("left out %1: its folder holds the attached file of an "
                                        "entry in the index.")
                             .arg(quoted(file.rel)));
            ++importer.count().strays;
            continue;
        }
        if (!file.problem.isEmpty())
            refuseFile(file.rel, file.problem);
        entries[{file.folder, file.name}].append(&file);
    }

    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const auto& [folder, name] = it.key();
        const QString firstFile = it.value().constFirst()->rel;
        QString group = groupOfFolder.value(folder);
        if (group.isEmpty()) {
            const std::optional<QString> decoded = decodeFileName(folder);
            if (!decoded || decoded->isEmpty())
                refuseFile(firstFile, QStringLiteral("the name of its folder is not written as "
                                                     "export writes names"));
            group = *decoded;
        }
        try {
            Catalogue::checkNameLength(group);
            Catalogue::checkNameLength(name);
        } catch (const VbError& e) {
            refuseFile(firstFile, e.description());
        }
        EntryRow row;
        row.group = group;
        row.description = name;
        row.colourCode = true;
        for (const EntryFile* file : it.value()) {
            if (file->kind == EntryFile::Kind::Code) {
                row.code = textOf(tree.read(file->rel, dao::DBEngine::MaxValueBytes()),
                                  file->rel);
                continue;
            }
            if (!row.package.isNull())
                refuseFile(file->rel, QStringLiteral("the entry has an attached file already, "
                                                     "and an entry holds one"));
            if (file->kind == EntryFile::Kind::Package) {
                row.package = tree.read(file->rel, dao::DBEngine::MaxValueBytes());
                continue;
            }
            const QString encoded = file->rel.section(QLatin1Char('/'), 2);
            const QString label = decodeFileName(encoded).value_or(encoded);
            row.package = QVariant::fromValue(
                tree.package(file->rel, OlePackage::fromContents(label, {})));
            row.fileName = label;
        }
        if (row.code.isNull() && !row.package.isNull())
            row.code = QStringLiteral(""); // the file stands in for code, as the window has it
        importer.add(row);
    }
}

} // namespace

ImportCount importLibrary(CommandLibrary& library, const QString& dir, Existing existing)
{
    const QFileInfo fi(dir);
    if (!fi.isDir())
        throw Refusal{QStringLiteral("There is no folder %1.").arg(dir)};
    const QString root = fi.canonicalFilePath();
    if (!QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(IndexFileName)))
        throw Refusal{QStringLiteral("%1 holds no %2: it is not a library exported by this "
                                     "program.")
                          .arg(dir, QLatin1String(IndexFileName))};
    const TreeReader tree(root);
    const std::unique_ptr<QFile> indexFile =
        tree.open(QLatin1String(IndexFileName), std::numeric_limits<qint64>::max());
    QFile& index = *indexFile;
    QSet<QString> indexed;
    QHash<QString, QString> groupOfFolder; // the first group the index puts in a folder
    Transaction transaction(library.database());
    RowImporter importer(library, existing);
    qint64 line = 0;
    int format = 0;
    std::optional<qint64> end; // the number of entries the end record gives
    qint64 entries = 0;
    QHash<QString, qint64> seen; // each entry's key (as the library compares it) and its line
    while (!index.atEnd()) {
        const QByteArray text = index.readLine().trimmed();
        ++line;
        if (text.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        if (!doc.isObject())
            throw Refusal{QStringLiteral("Line %1 of the index is not an entry (%2); nothing "
                                         "was imported.")
                              .arg(line)
                              .arg(error.errorString())};
        const QJsonObject o = doc.object();
        if (line == 1) {
            format = o.value(kFormatKey).toInt();
            if (format != 1 && format != kFormat)
                throw Refusal{QStringLiteral("The index in %1 is not one this program wrote; "
                                             "nothing was imported.")
                                  .arg(dir)};
            continue;
        }
        if (end)
            throw Refusal{QStringLiteral("Line %1 of the index follows its end record; nothing "
                                         "was imported.")
                              .arg(line)};
        if (format >= 2 && o.contains(kEndKey)) {
            end = qint64(o.value(kEndKey).toDouble(-1));
            continue;
        }
        ++entries;
        EntryRow row = rowOf(o, tree, line);
        const QString key = entryKey(row.group, row.description);
        if (const auto first = seen.constFind(key); first != seen.cend())
            throw Refusal{QStringLiteral("Lines %1 and %2 of the index both name the entry %3 "
                                         "in group %4 (names compared as the library compares "
                                         "them); nothing was imported.")
                              .arg(*first)
                              .arg(line)
                              .arg(quoted(row.description), quoted(row.group))};
        seen.insert(key, line);
        for (const QString& rel : filesOfLine(o)) {
            indexed.insert(rel);
            if (!groupOfFolder.contains(folderOf(rel)))
                groupOfFolder.insert(folderOf(rel), row.group);
        }
        importer.add(row);
    }
    if (line == 0)
        throw Refusal{QStringLiteral("The index in %1 is empty; nothing was imported.").arg(dir)};
    if (format >= 2 && (!end || *end != entries))
        throw Refusal{QStringLiteral("The index in %1 %2: the export that wrote it did not "
                                     "finish. Nothing was imported.")
                          .arg(dir, end ? QStringLiteral("names %1 entries but its end record "
                                                         "counts %2")
                                              .arg(entries)
                                              .arg(*end)
                                        : QStringLiteral("has no end record"))};

    // Files without an index line: new entries, named after their files and folders.
    const FolderScan scan = scanEntryFiles(root);
    importUnindexed(scan, indexed, groupOfFolder, tree, importer);
    for (const StrayFile& stray : scan.strays) {
        writeMessage(QStringLiteral("left out %1: it is no entry's file (%2).")
                         .arg(quoted(stray.rel), stray.reason));
        ++importer.count().strays;
    }
    importer.finish();
    transaction.commit();
    return importer.count();
}

namespace {

// The first name "NAME (2)", "NAME (3)", ... that the group does not hold.
QString freeName(Catalogue& catalogue, const QString& group, const QString& name)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!catalogue.findEntry(group, candidate))
            return candidate;
    }
}

} // namespace

void placeImportedRow(CommandLibrary& library, EntryRow row, Existing existing, ImportCount& count,
                      const QString& from)
{
    Catalogue& catalogue = library.catalogue();
    const QString source = from.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(from);
    const std::optional<qint64> found = catalogue.findEntry(row.group, row.description);
    if (!found) {
        catalogue.insertRow(row);
        ++count.added;
        return;
    }
    switch (existing) {
    case Existing::Skip:
        writeMessage(QStringLiteral("skipped %1 in group %2%3: the library holds an entry of "
                                    "that name.")
                         .arg(quoted(row.description), quoted(row.group), source));
        ++count.skipped;
        break;
    case Existing::Replace:
        library.refuseIfLocked(*found, row.group, row.description);
        if (catalogue.replaceRow(*found, row) == 0)
            library.refuseIfLocked(*found, row.group, row.description);
        ++count.replaced;
        break;
    case Existing::Rename: {
        const QString name = freeName(catalogue, row.group, row.description);
        writeMessage(QStringLiteral("added %1 in group %2%3 as %4: the library holds an entry "
                                    "of that name.")
                         .arg(quoted(row.description), quoted(row.group), source, quoted(name)));
        row.description = name;
        catalogue.insertRow(row);
        ++count.renamed;
        break;
    }
    }
}

} // namespace tw::cli
