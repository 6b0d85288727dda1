#pragma once

#include "vberror.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace tw {

// Bytes read in pieces from wherever they lie (a library's row, a file, memory): `read` hands
// [offset, offset + length) to `sink` in order, in pieces, and raises when it cannot.
struct PieceSource {
    using Sink = std::function<void(const char* bytes, qint64 n)>;
    qint64 size = 0;
    std::function<void(qint64 offset, qint64 length, const Sink& sink)> read;

    static PieceSource ofBytes(const QByteArray& bytes);
    // All the bytes in one array (only for small values and callers that need them whole).
    QByteArray readAll() const;
    // A read-only, seekable device over the bytes (it reads ahead in pieces of 64 KB).
    std::unique_ptr<QIODevice> device() const;
};

// A file wrapped as an embedded package object, in the OLE 1.0 stream form that attachments are
// stored and saved in:
//   object header (32 bytes): OLE version, format 2 (embedded), class name length 8 and
//     "Package\0", topic and item name lengths 0, size of the native data;
//   native data: type word 2; label (the file name) zero-terminated, at offset 34; source path
//     zero-terminated; 32-bit 0x00030000; 32-bit length of the temporary path (with its zero);
//     the temporary path zero-terminated; 32-bit size of the contents; the contents; a 32-bit
//     zero (no wide-character names follow);
//   presentation: OLE version and format 0 (nothing to draw; the container draws its own panel).
// Paths are written in the Windows form the layout was made for; they are only bytes.
// Where the parts of a saved package lie, read from its header by the sizes it declares. The
// contents are located, not copied, so a package of any size can be walked in small pieces.
struct OlePackageLayout {
    QString label;
    QString sourcePath;
    QString tempPath;
    qint64 contentsOffset = 0; // from the start of the stream
    qint64 contentsSize = 0;
    qint64 streamSize = 0; // header, native data and presentation
};

struct OlePackage {
    QString label;      // file name, no folder
    QString sourcePath; // C:\<name>
    QString tempPath;   // C:\TEMP\<name>
    QByteArray contents;

    // Builds the package of a file on disk; raises 53 when it cannot be read.
    static OlePackage fromFile(const QString& path);
    static OlePackage fromContents(const QString& fileName, const QByteArray& contents);

    QByteArray toStream() const;
    // The stream of a file on disk, read straight into place (one copy of the contents in
    // memory). Raises 53 when it cannot be read, 7 when it is too large for the format.
    static QByteArray streamFromFile(const QString& path);
    // The stream of a file on disk, read from the file piece by piece when it is read (nothing
    // is held in memory): the package header, the file's bytes and the end. The file is opened
    // at once (53 when it cannot be); reading raises 53 when it changed size since.
    static PieceSource streamSourceFromFile(const QString& path);
    // The same with the names of `names` (label, source and temporary path; its contents are
    // not used) instead of those made from the file's name.
    static PieceSource streamSourceFromFile(const QString& path, const OlePackage& names);
    // The size of the stream of a package named as `names` holding `contentsSize` bytes.
    static qint64 streamSize(const OlePackage& names, qint64 contentsSize);
    // Reads a stream by its declared sizes (not by counting zero bytes); nullopt when the bytes
    // are no package stream.
    static std::optional<OlePackage> fromStream(const QByteArray& stream);
    // The layout of the stream held by `in` from its position 0 on; nullopt when it is no
    // package stream or is cut short. Leaves the device's position anywhere.
    static std::optional<OlePackageLayout> readLayout(QIODevice& in);
    static std::optional<OlePackageLayout> readLayout(const QByteArray& stream);
};

// The last part of a name split on "/" and "\" alike, its control characters written as %XX
// of their UTF-8 bytes: what a name read from a library may be written under. Empty when
// nothing usable is left ("", ".", "..", a name ending in a separator).
QString plainFileName(const QString& name);

namespace olepkg {
constexpr quint32 OleVersion = 0x00000501;
constexpr quint32 FormatEmbedded = 2;
constexpr int LabelOffset = 34;
// The format counts sizes in 32 bits; a library holds less still (DBEngine::MaxValueBytes).
constexpr int32_t TooLarge = err::ValueTooLarge;
} // namespace olepkg

} // namespace tw
