/*
 * Tells a Jet or ACE database file apart from any other file by the first 21 bytes of its first
 * page, which hold the magic, the engine name and a version byte. It maps that byte to a format
 * name, and returns an empty string when the file cannot be opened or does not match.
 */
#include "jetsignature.h"

#include <QFile>

namespace tw {

QString jetFormatOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Page 0: a 4-byte magic, the engine's name in 16 bytes, then the version byte.
    const QByteArray head = f.read(0x15);
    // Files shorter than 21 bytes, or with a different magic, count as not a database.
    if (head.size() < 0x15 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4)))
        return {};
    const QByteArray name = head.mid(4, 16);
    const int version = uchar(head[0x14]);
    if (name == QByteArray("Standard Jet DB\0", 16)) {
        if (version == 0)
            return QStringLiteral("Jet 3");
        if (version == 1)
            return QStringLiteral("Jet 4");
        // Unlisted version bytes still count as Jet or ACE, named with the number, so File accepts
        // them.
        return QStringLiteral("Jet (version %1)").arg(version);
    }
    if (name == QByteArray("Standard ACE DB\0", 16)) {
        switch (version) {
        case 2:
            return QStringLiteral("ACE 12");
        case 3:
            return QStringLiteral("ACE 14");
        case 4:
            return QStringLiteral("ACE 15");
        case 5:
            return QStringLiteral("ACE 16");
        default:
            return QStringLiteral("ACE (version %1)").arg(version);
        }
    }
    return {};
}

} // namespace tw
