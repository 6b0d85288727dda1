/*
 * Turns group and entry names into file names and back. encodeFileName goes character by character
 * and writes each refused character as %XX of its UTF-8 bytes. decodeFileName undoes the escapes
 * and then re-encodes the result, so each name has exactly one encoded form. diskFileName appends
 * a suffix and, past 255 UTF-8 bytes, keeps a prefix cut at whole characters or escapes and ends
 * it in "~" and a hash.
 */
#include "exportnames.h"

#include <QCryptographicHash>

namespace tw::cli {

namespace {

bool refusedAnywhere(char16_t c)
{
    // '%' is escaped too, so a literal "%" in a name is never read back as the start of an escape.
    return c < 0x20 || c == 0x7F || c == u'%' || c == u'/' || c == u'\\' || c == u'<' ||
           c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

void appendEscaped(QString& out, const QString& chars)
{
    // One escape per UTF-8 byte, in upper-case hex: "/" (0x2F) gives "%2F", and a character of
    // three UTF-8 bytes gives three escapes.
    for (const char b : chars.toUtf8())
        out += QStringLiteral("%%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0')).toUpper();
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1; // lower case is never written, so it is never read
}

constexpr int kMaxBytes = 255;

} // namespace

QString encodeFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    // Compared without regard to case, so a group named "TARNWICK-INDEX.JSONL" has its first
    // letter escaped as well.
    const bool isIndexName =
        name.compare(QLatin1String(IndexFileName), Qt::CaseInsensitive) == 0;
    for (qsizetype i = 0; i < name.size();) {
        // Whole characters, surrogate pairs included.
        const qsizetype len = (name.at(i).isHighSurrogate() && i + 1 < name.size()) ? 2 : 1;
        const QString ch = name.mid(i, len);
        const char16_t c = name.at(i).unicode();
        const bool first = i == 0;
        const bool last = i + len == name.size();
        // A name of one character is both first and last, so "." becomes "%2E", and "a." becomes
        // "a%2E".
        const bool escape = refusedAnywhere(c) || (first && (c == u'.' || c == u' ')) ||
                            (last && (c == u'.' || c == u' ')) || (first && isIndexName);
        if (escape)
            appendEscaped(out, ch);
        else
            out += ch;
        i += len;
    }
    return out;
}

std::optional<QString> decodeFileName(const QString& encoded)
{
    QByteArray bytes;
    const QByteArray utf8 = encoded.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes += utf8.at(i);
            continue;
        }
        // An escape needs two more bytes after "%": "ab%4" at the end of the string fails here.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(QChar(utf8.at(i + 1)));
        const int lo = hexValue(QChar(utf8.at(i + 2)));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The two digits make one byte: "%2F" gives 2*16+15 = 47, the byte of "/".
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    // The re-encoding check below rejects any spelling the encoder would not write: "%61" decodes
    // to "a", which encodes as "a", so it fails; so do lower-case escapes.
    const QString name = QString::fromUtf8(bytes);
    // Only the one form encodeFileName writes stands for a name.
    if (encodeFileName(name) != encoded)
        return std::nullopt;
    return name;
}

QString diskFileName(const QString& name, const QString& suffix)
{
    QString encoded = encodeFileName(name);
    if (encoded.isEmpty())
        encoded = QStringLiteral("%00"); // never written by the encoder for a real name
    if ((encoded + suffix).toUtf8().size() <= kMaxBytes)
        return encoded + suffix;
    // 12 hex digits of the SHA-1 of the unencoded name's UTF-8, so two long names with the same
    // kept prefix still get different tails unless these digits coincide.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    const QString tail = QLatin1Char('~') + hash + suffix;
    // With the suffix ".txt" the tail is 1 + 12 + 4 = 17 bytes, which leaves 238 bytes for the
    // kept part of the encoded name.
    const qsizetype room = kMaxBytes - tail.toUtf8().size();
    // Cut between characters and never inside a %XX.
    QString cut;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < encoded.size();) {
        // An escape is taken as its three characters together and a surrogate pair as two, so the
        // cut never splits either.
        qsizetype len = encoded.at(i) == u'%' ? 3 : (encoded.at(i).isHighSurrogate() ? 2 : 1);
        const qsizetype size = encoded.mid(i, len).toUtf8().size();
        if (bytes + size > room)
            break;
        cut += encoded.mid(i, len);
        bytes += size;
        i += len;
    }
    return cut + tail;
}

} // namespace tw::cli
