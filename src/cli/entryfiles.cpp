/*
 * Scans a folder tree made by export and sorts what it finds into entries and strays. Each
 * top-level folder is a group. Inside it, NAME.txt is code, NAME.package a package, and each file
 * in NAME.files/ an attached file; anything else becomes a stray with the reason it was not taken.
 * A name that does not decode as export writes names still yields an entry, with its problem set
 * instead of its name. Folders reached through symbolic links are never entered.
 */
#include "entryfiles.h"

#include "exportnames.h"

#include <QDir>
#include <QFileInfo>

namespace tw::cli {

namespace {

// Hidden entries are left out: the filter has no QDir::Hidden.
constexpr QDir::Filters kListed = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;

// The folder suffix of an entry's attached files.
const QString kFilesSuffix = QStringLiteral(".files");

// A symbolic link to a folder counts as not a folder, so the scan never descends through one and
// judges it by its file name.
bool isFolder(const QFileInfo& fi)
{
    return fi.isDir() && !fi.isSymLink();
}

EntryFile entryFile(EntryFile::Kind kind, const QString& folder, const QString& encoded,
                    const QString& rel)
{
    // Fields are kind, group folder, name, relative path and problem; the name and problem start
    // empty.
    EntryFile e{kind, folder, QString(), rel, QString()};
    // A name that decodes to empty is refused like an undecodable one, since an empty name cannot
    // be stored.
    if (const std::optional<QString> name = decodeFileName(encoded); name && !name->isEmpty())
        e.name = *name;
    else
        e.problem = QStringLiteral("its name is not written as export writes names: %, / \\ "
                                   ": * ? \" < > |, control characters and a leading or "
                                   "trailing blank or dot are written as %XX (capital hex)");
    return e;
}

void scanGroupFolder(const QString& root, const QString& folder, FolderScan& scan)
{
    const QDir dir(root + QLatin1Char('/') + folder);
    for (const QFileInfo& fi : dir.entryInfoList(kListed, QDir::Name)) {
        const QString file = fi.fileName();
        const QString rel = folder + QLatin1Char('/') + file;
        if (isFolder(fi)) {
            // A folder named just ".files" has no NAME and is a stray, like any other folder
            // without the suffix.
            if (!file.endsWith(kFilesSuffix) || file.size() == kFilesSuffix.size()) {
                scan.strays.push_back({rel, QStringLiteral("a folder in a group's folder is an "
                                                           "entry's NAME.files")});
                continue;
            }
            const QString encoded = file.chopped(kFilesSuffix.size());
            const QFileInfoList inside = QDir(fi.filePath()).entryInfoList(kListed, QDir::Name);
            // An empty NAME.files folder yields a stray and no entry.
            if (inside.isEmpty())
                scan.strays.push_back({rel, QStringLiteral("the folder is empty")});
            // Every file inside becomes an attachment entry of the same NAME, so two files give
            // two entries with one name.
            for (const QFileInfo& attached : inside) {
                const QString attachedRel = rel + QLatin1Char('/') + attached.fileName();
                if (isFolder(attached))
                    scan.strays.push_back({attachedRel, QStringLiteral("an entry's attached file "
                                                                       "is a file, not a folder")});
                else
                    scan.entries.push_back(
                        entryFile(EntryFile::Kind::Attachment, folder, encoded, attachedRel));
            }
        } else if (file.endsWith(QLatin1String(".txt"))) {
            // chopped(4) drops ".txt", so "a.txt" gives the encoded name "a"; a bare ".txt" leaves
            // an empty name and is marked as a problem.
            scan.entries.push_back(entryFile(EntryFile::Kind::Code, folder, file.chopped(4), rel));
        } else if (file.endsWith(QLatin1String(".package"))) {
            // chopped(8) drops ".package" the same way.
            scan.entries.push_back(
                entryFile(EntryFile::Kind::Package, folder, file.chopped(8), rel));
        } else {
            scan.strays.push_back({rel, QStringLiteral("an entry's code is NAME.txt and its "
                                                       "attached file goes into NAME.files/")});
        }
    }
}

} // namespace

FolderScan scanEntryFiles(const QString& root)
{
    FolderScan scan;
    // Sorted by name, so the entries and strays come out in the same order on every run.
    for (const QFileInfo& top : QDir(root).entryInfoList(kListed, QDir::Name)) {
        const QString name = top.fileName();
        if (isFolder(top))
            scanGroupFolder(root, name, scan);
        else if (name != QLatin1String(IndexFileName))
            scan.strays.push_back({name, QStringLiteral("a file at the top is in no group; each "
                                                        "group is a folder")});
    }
    return scan;
}

} // namespace tw::cli
