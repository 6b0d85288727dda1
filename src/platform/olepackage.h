#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

namespace tw {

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
struct OlePackage {
    QString label;      // file name, no folder
    QString sourcePath; // C:\<name>
    QString tempPath;   // C:\TEMP\<name>
    QByteArray contents;

    // Builds the package of a file on disk; raises 53 when it cannot be read.
    static OlePackage fromFile(const QString& path);
    static OlePackage fromContents(const QString& fileName, const QByteArray& contents);

    QByteArray toStream() const;
    // Reads a stream by its declared sizes (not by counting zero bytes); nullopt when the bytes
    // are no package stream.
    static std::optional<OlePackage> fromStream(const QByteArray& stream);
};

namespace olepkg {
constexpr quint32 OleVersion = 0x00000501;
constexpr quint32 FormatEmbedded = 2;
constexpr int LabelOffset = 34;
} // namespace olepkg

} // namespace tw
