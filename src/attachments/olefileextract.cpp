/*
 * Extracts the file held in an OLE package object, reading the package either from a saved file or
 * from a PieceSource, and reads the package's label. Each path reads the layout first and reduces
 * the chosen name with SafeFileName. It then streams exactly contentsSize bytes from
 * contentsOffset into an OutputFile and commits only once all bytes are written. ScratchPackage
 * reserves a temporary file in the application folder for saving a package object.
 */
#include "olefileextract.h"

#include "appfolder.h"
#include "olepackage.h"
#include "pathorfile.h"
#include "vberror.h"

#include <QFile>
#include <QTemporaryFile>

namespace tw {

namespace {

// 1 MiB; the buffer below is never larger than this or than what is left.
constexpr qint64 kPiece = 1 << 20; // contents are copied in pieces of this size

struct OpenPackage {
    QFile file;
    OlePackageLayout layout;
};

void openPackage(const QString& sourceFile, OpenPackage& p)
{
    p.file.setFileName(sourceFile);
    if (!p.file.open(QIODevice::ReadOnly))
        throw VbError(err::FileNotFound, QStringLiteral("Cannot read the saved object %1: %2")
                                             .arg(sourceFile, p.file.errorString()));
    const auto layout = OlePackage::readLayout(p.file);
    if (!layout)
        throw VbError(NotAPackage,
                      QStringLiteral("The attachment is damaged: its saved object is not a "
                                     "package."));
    p.layout = *layout;
}

} // namespace

void ExtractFile(const QString& sourceFile, QString destFolder, QString& fileName,
                 Existing existing)
{
    OpenPackage p;
    openPackage(sourceFile, p);
    const QString name = SafeFileName(fileName.isEmpty() ? p.layout.label : fileName);
    if (!destFolder.endsWith(u'/'))
        destFolder += u'/';
    OutputFile out(destFolder + name);
    // The kernel copies the contents from file to file where it can, as cp does, without
    // passing them through this process; pieces through memory otherwise.
    qint64 left = p.layout.contentsSize;
    left -= out.copyFrom(p.file.handle(), p.layout.contentsOffset, left);
    // Resumes after the bytes copyFrom already wrote. With contentsOffset 100, contentsSize
    // 5,000,000 and 3,000,000 copied, left is 2,000,000 and reading starts at 3,000,100.
    if (!p.file.seek(p.layout.contentsSize - left + p.layout.contentsOffset))
        throw VbError(err::FileNotFound, QStringLiteral("Cannot read the saved object %1: %2")
                                             .arg(sourceFile, p.file.errorString()));
    // The buffer holds what is left, capped at kPiece, with a minimum of one byte: 300 left gives
    // 300 bytes; 0 left gives 1 byte and the loop does not run.
    QByteArray piece(int(std::min(kPiece, std::max<qint64>(left, 1))), '\0');
    while (left > 0) {
        const qint64 n = p.file.read(piece.data(), std::min<qint64>(left, piece.size()));
        // A read of zero or an error before all declared bytes arrive means the object is shorter
        // than its layout says.
        if (n <= 0)
            throw VbError(err::FileNotFound,
                          QStringLiteral("The saved object %1 ended before its contents did.")
                              .arg(sourceFile));
        out.write(piece.constData(), n);
        left -= n;
    }
    // fileName changes only after commit succeeds, so a failed extraction leaves the caller's name
    // as it was.
    out.commit(existing);
    fileName = name;
}

void GetPackageFileName(const QString& sourceFile, QString& fileName)
{
    OpenPackage p;
    openPackage(sourceFile, p);
    fileName = p.layout.label;
}

namespace {
OlePackageLayout layoutOf(const PieceSource& package)
{
    const auto device = package.device();
    const auto layout = OlePackage::readLayout(*device);
    if (!layout)
        throw VbError(NotAPackage,
                      QStringLiteral("The attachment is damaged: its saved object is not a "
                                     "package."));
    return *layout;
}
} // namespace

void ExtractFile(const PieceSource& package, QString destFolder, QString& fileName,
                 Existing existing)
{
    const OlePackageLayout layout = layoutOf(package);
    const QString name = SafeFileName(fileName.isEmpty() ? layout.label : fileName);
    if (!destFolder.endsWith(u'/'))
        destFolder += u'/';
    OutputFile out(destFolder + name);
    package.read(layout.contentsOffset, layout.contentsSize,
                 [&](const char* bytes, qint64 n) { out.write(bytes, n); });
    out.commit(existing);
    fileName = name;
}

void GetPackageFileName(const PieceSource& package, QString& fileName)
{
    fileName = layoutOf(package).label;
}

QString AttachmentFileName(const QString& editorText, const QString& fileNameField,
                           const QByteArray& stream)
{
    // Code text in the editor comes first: an entry holding code has no attached name, even with
    // FileName set.
    if (!editorText.isEmpty())
        return QString();
    if (!fileNameField.isEmpty())
        return fileNameField;
    // An empty stream is answered without parsing; an unreadable layout also gives "".
    if (stream.isEmpty())
        return QString();
    const auto layout = OlePackage::readLayout(stream);
    return layout ? layout->label : QString();
}

QString AttachmentFileName(const QString& editorText, const QString& fileNameField,
                           const std::function<QString()>& packageLabel)
{
    if (!editorText.isEmpty())
        return QString();
    if (!fileNameField.isEmpty())
        return fileNameField;
    // Reached only when both earlier checks fail, so the package is read only for entries that
    // need it.
    return packageLabel();
}

ScratchPackage::ScratchPackage(const std::function<void(const QString& path)>& save)
    : m_file(std::make_unique<QTemporaryFile>(appPath(QStringLiteral("temp-XXXXXX.tmp"))))
{
    if (!m_file->open())
        throw VbError(err::PathFileAccess,
                      QStringLiteral("Cannot make a scratch file in the application folder %1: %2")
                          .arg(appFolder(), m_file->errorString()));
    m_file->close(); // the name stays reserved until the object goes
    // If save raises, m_file is already constructed, so its destructor still removes the temporary
    // file.
    save(m_file->fileName());
}

ScratchPackage::~ScratchPackage() = default;

QString ScratchPackage::path() const
{
    return m_file->fileName();
}

} // namespace tw
