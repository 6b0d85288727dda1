#include "exchange.h"

#include "commandio.h"
#include "commandlibrary.h"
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
#include <QStringDecoder>

namespace tw::cli {

namespace {

constexpr int kFormat = 1;
const QString kFormatKey = QStringLiteral("tarnwick-export");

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

QString prepareTarget(const QString& dir)
{
    const QFileInfo fi(dir);
    if (fi.exists() && !fi.isDir())
        throw Refusal{QStringLiteral("%1 is a file; export into a new or empty folder.").arg(dir)};
    if (fi.exists() && !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                          QDir::System))
        throw Refusal{
            QStringLiteral("%1 is not empty; export into a new or empty folder.").arg(dir)};
    if (!QDir().mkpath(dir))
        throw Refusal{QStringLiteral("Could not make the folder %1.").arg(dir)};
    return QFileInfo(dir).canonicalFilePath();
}

} // namespace

ExportCount exportLibrary(CommandLibrary& library, const QString& dir)
{
    const QString root = prepareTarget(dir);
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

    // Group names that differ only in letter case are one group to the library (its key
    // ignores case), so they share a folder; the folders are named by the first spelling.
    QHash<QString, QString> folders;
    ExportCount count;
    library.catalogue().forEachRow([&](const EntryRow& row) {
        const QString folded = row.group.toCaseFolded();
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
        writeIndex(o);
        ++count.entries;
        return true;
    });
    if (!index.flush())
        throw Refusal{QStringLiteral("Could not write %1: %2").arg(index.fileName(),
                                                                    index.errorString())};
    return count;
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

class TreeReader {
public:
    explicit TreeReader(const QString& root) : m_root(root) {}

    // The bytes of the file `rel` names, which must lie inside the tree (no "..", no absolute
    // path, no link leading out of it).
    QByteArray read(const QString& rel) const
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
        QFile f(real);
        if (real.isEmpty() || !f.open(QIODevice::ReadOnly))
            throw Refusal{QStringLiteral("Could not read %1 in %2 (%3); nothing was imported.")
                              .arg(quoted(rel), m_root,
                                   real.isEmpty() ? QStringLiteral("it is missing")
                                                  : f.errorString())};
        return f.readAll();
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
        row.code = textOf(tree.read(rel), rel);
    }
    if (o.contains(QStringLiteral("fileName")))
        row.fileName = o.value(QStringLiteral("fileName")).toString();
    if (o.contains(QStringLiteral("attachment"))) {
        const QString label = o.value(QStringLiteral("label")).toString();
        OlePackage package = OlePackage::fromContents(
            label, tree.read(o.value(QStringLiteral("attachment")).toString()));
        if (o.contains(QStringLiteral("sourcePath")))
            package.sourcePath = o.value(QStringLiteral("sourcePath")).toString();
        if (o.contains(QStringLiteral("tempPath")))
            package.tempPath = o.value(QStringLiteral("tempPath")).toString();
        row.package = package.toStream();
    } else if (o.contains(QStringLiteral("package"))) {
        row.package = tree.read(o.value(QStringLiteral("package")).toString());
    }
    return row;
}

QString freeName(Catalogue& catalogue, const QString& group, const QString& name)
{
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(name).arg(n);
        if (!catalogue.findEntry(group, candidate))
            return candidate;
    }
}

} // namespace

ImportCount importLibrary(CommandLibrary& library, const QString& dir, Existing existing)
{
    const QFileInfo fi(dir);
    if (!fi.isDir())
        throw Refusal{QStringLiteral("There is no folder %1.").arg(dir)};
    const QString root = fi.canonicalFilePath();
    QFile index(root + QLatin1Char('/') + QLatin1String(IndexFileName));
    if (!index.open(QIODevice::ReadOnly))
        throw Refusal{QStringLiteral("%1 holds no %2: it is not a library exported by this "
                                     "program.")
                          .arg(dir, QLatin1String(IndexFileName))};
    const TreeReader tree(root);
    ImportCount count;
    Transaction transaction(library.database());
    qint64 line = 0;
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
            if (o.value(kFormatKey).toInt() != kFormat)
                throw Refusal{QStringLiteral("The index in %1 is not one this program wrote; "
                                             "nothing was imported.")
                                  .arg(dir)};
            continue;
        }
        placeImportedRow(library, rowOf(o, tree, line), existing, count);
    }
    if (line == 0)
        throw Refusal{QStringLiteral("The index in %1 is empty; nothing was imported.").arg(dir)};
    transaction.commit();
    return count;
}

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
