#include "olepackage.h"

#include "vberror.h"

#include <QFile>
#include <QFileInfo>

namespace tw {

namespace {

void putU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void putU16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void putZ(QByteArray& out, const QByteArray& s)
{
    out.append(s);
    out.append('\0');
}

// Names are single-byte strings without zeros; UTF-8 keeps any name intact.
QByteArray bytesOf(const QString& s)
{
    QByteArray b = s.toUtf8();
    b.replace('\0', "");
    return b;
}

// The temporary path's length is stored in 32 bits, but the layout only stays walkable below
// 256 bytes: keep it short whatever the name.
QString tempPathFor(const QString& name)
{
    QString path = QStringLiteral("C:\\TEMP\\") + name;
    while (bytesOf(path).size() >= 250)
        path.chop(1);
    return path;
}

class Reader {
public:
    explicit Reader(const QByteArray& b) : m_b(b) {}
    bool u32(quint32& v)
    {
        if (m_pos + 4 > m_b.size())
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(quint8(m_b[m_pos + i])) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool u16(quint16& v)
    {
        if (m_pos + 2 > m_b.size())
            return false;
        v = quint16(quint8(m_b[m_pos]) | (quint8(m_b[m_pos + 1]) << 8));
        m_pos += 2;
        return true;
    }
    bool z(QByteArray& s, qsizetype limit)
    {
        const qsizetype end = m_b.indexOf('\0', m_pos);
        if (end < 0 || end >= limit)
            return false;
        s = m_b.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }
    bool bytes(QByteArray& s, qsizetype n)
    {
        if (n < 0 || m_pos + n > m_b.size())
            return false;
        s = m_b.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    qsizetype pos() const { return m_pos; }

private:
    const QByteArray& m_b;
    qsizetype m_pos = 0;
};

} // namespace

OlePackage OlePackage::fromContents(const QString& fileName, const QByteArray& contents)
{
    OlePackage p;
    p.label = fileName;
    p.sourcePath = QStringLiteral("C:\\") + fileName;
    p.tempPath = tempPathFor(fileName);
    p.contents = contents;
    return p;
}

OlePackage OlePackage::fromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(err::FileNotFound,
                      QStringLiteral("File not found: %1 (%2)").arg(path, f.errorString()));
    return fromContents(QFileInfo(path).fileName(), f.readAll());
}

QByteArray OlePackage::toStream() const
{
    const QByteArray tmp = bytesOf(tempPath);
    QByteArray native;
    putU16(native, 2);
    putZ(native, bytesOf(label));
    putZ(native, bytesOf(sourcePath));
    putU32(native, 0x00030000);
    putU32(native, quint32(tmp.size() + 1));
    putZ(native, tmp);
    putU32(native, quint32(contents.size()));
    native.append(contents);
    putU32(native, 0);

    QByteArray out;
    putU32(out, olepkg::OleVersion);
    putU32(out, olepkg::FormatEmbedded);
    putU32(out, 8);
    putZ(out, "Package");
    putU32(out, 0); // topic
    putU32(out, 0); // item
    putU32(out, quint32(native.size()));
    out.append(native);
    putU32(out, olepkg::OleVersion); // presentation: none
    putU32(out, 0);
    return out;
}

std::optional<OlePackage> OlePackage::fromStream(const QByteArray& stream)
{
    Reader r(stream);
    quint32 version = 0, format = 0, classLen = 0, topic = 0, item = 0, nativeSize = 0;
    QByteArray cls;
    if (!r.u32(version) || !r.u32(format) || format != olepkg::FormatEmbedded || !r.u32(classLen) ||
        classLen != 8 || !r.bytes(cls, 8) || cls != QByteArray("Package\0", 8))
        return std::nullopt;
    QByteArray skip;
    if (!r.u32(topic) || !r.bytes(skip, topic) || !r.u32(item) || !r.bytes(skip, item) ||
        !r.u32(nativeSize))
        return std::nullopt;
    const qsizetype nativeEnd = r.pos() + qsizetype(nativeSize);
    if (nativeEnd > stream.size())
        return std::nullopt;
    quint16 type = 0;
    quint32 mark = 0, tmpLen = 0, size = 0;
    QByteArray label, source, tmp, contents;
    if (!r.u16(type) || !r.z(label, nativeEnd) || !r.z(source, nativeEnd) || !r.u32(mark) ||
        !r.u32(tmpLen) || !r.bytes(tmp, tmpLen) || !r.u32(size) || r.pos() + size > nativeEnd ||
        !r.bytes(contents, size))
        return std::nullopt;
    if (tmp.endsWith('\0'))
        tmp.chop(1);
    OlePackage p;
    p.label = QString::fromUtf8(label);
    p.sourcePath = QString::fromUtf8(source);
    p.tempPath = QString::fromUtf8(tmp);
    p.contents = contents;
    return p;
}

} // namespace tw
