#pragma once

#include "olepackage.h"
#include "outputfile.h"
#include "vberror.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QTemporaryFile;

namespace tw {

// The saved package object is no package (error number of the old container's failed load).
inline constexpr int32_t NotAPackage = err::NotAPackage;

// Writes the file held in the saved package object `sourceFile` into `destFolder` (with or
// without a trailing "/"). With `fileName` empty it is written under the package's label,
// and `fileName` receives that name; otherwise under `fileName`. Either name is reduced to a
// plain file name first (SafeFileName). The contents are read by the sizes the package
// declares, so every file comes back byte for byte whatever its size or bytes. The output is
// written under a private name beside the target and moved into place when complete; with
// Existing::Refuse a file already at the target is never replaced (error 58). Raises every
// error: 53 source unreadable, 31037 no package, 52 an unusable name, and those of OutputFile.
void ExtractFile(const QString& sourceFile, QString destFolder, QString& fileName,
                 Existing existing = Existing::Replace);

// Sets `fileName` to the label of the saved package object `sourceFile`. Raises 53 and 31037.
void GetPackageFileName(const QString& sourceFile, QString& fileName);

// The same two over a package stream read in pieces where it lies (the entry's row): the
// contents go from there to the output piece by piece, without a scratch copy of the stream.
// Raises 31037 when the stream is no package, and the errors of its reads and of OutputFile.
void ExtractFile(const PieceSource& package, QString destFolder, QString& fileName,
                 Existing existing = Existing::Replace);
void GetPackageFileName(const PieceSource& package, QString& fileName);

// The current entry's attached file name: "" when the editor holds code text; else the
// record's FileName when it is not empty; else the label of the package `stream` (the
// container's value), read from the stream itself. "" when there is none. Never raises.
QString AttachmentFileName(const QString& editorText, const QString& fileNameField,
                           const QByteArray& stream);
// The same, with the package's label read by `packageLabel` only when it is needed.
QString AttachmentFileName(const QString& editorText, const QString& fileNameField,
                           const std::function<QString()>& packageLabel);

// The scratch file a package object is saved into while it is walked: a name of this process's
// own in the application folder ("temp-XXXXXX.tmp", mode 0600), removed when the object goes,
// also when an error ends the operation. `save` writes the object into the path given.
class ScratchPackage {
public:
    explicit ScratchPackage(const std::function<void(const QString& path)>& save);
    ~ScratchPackage();
    ScratchPackage(const ScratchPackage&) = delete;
    ScratchPackage& operator=(const ScratchPackage&) = delete;
    QString path() const;

private:
    std::unique_ptr<QTemporaryFile> m_file;
};

} // namespace tw
