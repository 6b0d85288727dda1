#pragma once

// The files of a folder tree that stand for entries by their places alone, as export lays
// them out: in a group's folder, "NAME.txt" (the code), "NAME.package" (a stored package kept
// as it is) and the one file in "NAME.files/" (the attached file). Names are decoded as export
// encodes them. Hidden files and folders (".git", ...) are not part of the tree; export never
// writes one.

#include <QString>
#include <QStringList>
#include <vector>

namespace tw::cli {

struct EntryFile {
    enum class Kind { Code, Attachment, Package };
    Kind kind;
    QString folder;  // the group's folder, as named on disk
    QString name;    // the entry's name, decoded (empty when it cannot be: see `problem`)
    QString rel;     // the file, relative to the tree's top
    QString problem; // why the file cannot be read as this entry, or empty
};

// A file or folder that is in no place of an entry, with the reason.
struct StrayFile {
    QString rel;
    QString reason;
};

struct FolderScan {
    std::vector<EntryFile> entries; // in order of folder, then file name
    std::vector<StrayFile> strays;
};

// Every file below `root` but the index, sorted into entry files and strays. Links are listed
// like files; whoever reads one checks where it leads.
FolderScan scanEntryFiles(const QString& root);

} // namespace tw::cli
