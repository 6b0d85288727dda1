/*
 * Writes and reads the embedded Package stream: a header of version, format, the class name
 * "Package", topic and item, then native data (type, label, source path, a mark, a temporary path
 * and the contents' size), the contents, and a short trailer, all little-endian. A stream can be
 * built whole in memory or described as a PieceSource, a size plus a read function that hands any
 * window of bytes to a sink in pieces, so a file's contents are read only when the stream is
 * stored or saved. PieceDevice turns a PieceSource into a seekable QIODevice, so readLayout can
 * find the names and where the contents lie without reading them. readLayout checks every length
 * against the end it must lie within and returns nullopt on anything it cannot walk.
 */
#include "olepackage.h"

#include "byterange.h"
#include "vberror.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tw {

namespace {

// Little-endian: 0x00030000 is written as 00 00 03 00.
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
    // The terminator that Reader::z stops at.
    out.append('\0');
}

// Names are single-byte strings without zeros; UTF-8 keeps any name intact.
QByteArray bytesOf(const QString& s)
{
    QByteArray b = s.toUtf8();
    // Removing zero bytes keeps the terminator putZ adds the only one, so the whole name reads
    // back.
    b.replace('\0', "");
    return b;
}

// The temporary path's length is stored in 32 bits, but the layout only stays walkable below
// 256 bytes: keep it short whatever the name.
QString tempPathFor(const QString& name)
{
    QString path = QStringLiteral("C:\\TEMP\\") + name;
    // Chops one character at a time and measures again: a name of 300 ASCII characters gives a
    // path cut to 249 bytes.
    while (bytesOf(path).size() >= 250)
        path.chop(1);
    return path;
}

// Reads the fields of a stream from a device, each bounded by the end it must lie within.
class Reader {
public:
    explicit Reader(QIODevice& in) : m_in(in) {}
    bool u32(quint32& v)
    {
        uchar b[4];
        if (m_in.read(reinterpret_cast<char*>(b), 4) != 4)
            return false;
        v = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
        m_pos += 4;
        return true;
    }
    bool u16(quint16& v)
    {
        uchar b[2];
        if (m_in.read(reinterpret_cast<char*>(b), 2) != 2)
            return false;
        v = quint16(b[0] | b[1] << 8);
        m_pos += 2;
        return true;
    }
    // A zero-terminated string whose zero lies before `limit`.
    bool z(QByteArray& s, qint64 limit)
    {
        s.clear();
        char c = 0;
        // False when the limit or the end of the device comes before a zero.
        while (m_pos < limit && m_in.getChar(&c)) {
            ++m_pos;
            if (c == '\0')
                return true;
            s.append(c);
        }
        return false;
    }
    bool bytes(QByteArray& s, qint64 n, qint64 limit)
    {
        // The bound is checked before anything is read, so a huge length from a damaged stream
        // never allocates.
        if (n < 0 || m_pos + n > limit)
            return false;
        s = m_in.read(n);
        if (s.size() != n)
            return false;
        m_pos += n;
        return true;
    }
    bool skip(qint64 n, qint64 limit)
    {
        // Seeks to an absolute position, which holds only because m_pos counts from 0.
        if (n < 0 || m_pos + n > limit || !m_in.seek(m_pos + n))
            return false;
        m_pos += n;
        return true;
    }
    qint64 pos() const { return m_pos; }

private:
    QIODevice& m_in;
    qint64 m_pos = 0;
};

// The stream up to and including the contents' size field, for contents of `contentsSize`
// bytes; the contents and trailer() follow it.
QByteArray header(const OlePackage& p, qint64 contentsSize)
{
    const QByteArray label = bytesOf(p.label), source = bytesOf(p.sourcePath),
                     tmp = bytesOf(p.tempPath);
    QByteArray native;
    putU16(native, 2);
    putZ(native, label);
    putZ(native, source);
    putU32(native, 0x00030000);
    // The temporary path's length includes its terminating zero.
    putU32(native, quint32(tmp.size() + 1));
    putZ(native, tmp);
    // The native size covers what is built so far, the 4-byte contents size, the contents and the
    // 4-byte zero that opens the trailer. Example: label "a.txt", source "C:\a.txt", temp
    // "C:\TEMP\a.txt" give 39 bytes so far, so 100 bytes of contents make a native size of 147.
    const qint64 nativeSize = native.size() + 4 + contentsSize + 4;
    // Both values are stored in 32 bits; a file over 4 GB is refused here, before any byte of it
    // is read.
    if (contentsSize > qint64(UINT32_MAX) || nativeSize > qint64(UINT32_MAX))
        throw VbError(olepkg::TooLarge,
                      QStringLiteral("%1 is too large to attach: it holds more than a library "
                                     "can store in one entry.")
                          .arg(p.label));
    putU32(native, quint32(contentsSize));

    QByteArray out;
    putU32(out, olepkg::OleVersion);
    putU32(out, olepkg::FormatEmbedded);
    // The class name's length: "Package" and its zero make 8 bytes.
    putU32(out, 8);
    putZ(out, "Package");
    putU32(out, 0); // topic
    putU32(out, 0); // item
    putU32(out, quint32(nativeSize));
    out.append(native);
    return out;
}

// What follows the contents: the end of the native data and an empty presentation.
QByteArray trailer()
{
    // 12 bytes, the same count toStream reserves for it.
    QByteArray out;
    putU32(out, 0);
    putU32(out, olepkg::OleVersion);
    putU32(out, 0);
    return out;
}

} // namespace

// The source and temporary paths are made up from the file name alone.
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
    // Reads the whole file into memory.
    return fromContents(QFileInfo(path).fileName(), f.readAll());
}

QByteArray OlePackage::toStream() const
{
    QByteArray out = header(*this, contents.size());
    out.reserve(out.size() + contents.size() + 12);
    out.append(contents);
    out.append(trailer());
    return out;
}

QByteArray OlePackage::streamFromFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VbError(err::FileNotFound,
                      QStringLiteral("File not found: %1 (%2)").arg(path, f.errorString()));
    if (f.isSequential()) // a pipe or device: its size is only known once it is read
        return fromContents(QFileInfo(path).fileName(), f.readAll()).toStream();
    const qint64 size = f.size();
    // The header needs only the names and the size, so it is built before any content is read and
    // the buffer is sized once.
    QByteArray out = header(fromContents(QFileInfo(path).fileName(), {}), size);
    const qint64 at = out.size();
    const QByteArray tail = trailer();
    out.resize(at + size + tail.size());
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(out.data() + at + done, size - done);
        // A read of 0 before `size` bytes means the file got shorter after its size was taken.
        if (n <= 0)
            throw VbError(err::FileNotFound, QStringLiteral("Could not read %1: %2")
                                                 .arg(path, n < 0 ? f.errorString()
                                                                  : QStringLiteral("it shrank "
                                                                                   "while read")));
        done += n;
    }
    char extra;
    // One more byte after `size` means the file grew; the stream would then not match its header.
    if (f.read(&extra, 1) != 0)
        throw VbError(err::FileNotFound,
                      QStringLiteral("Could not read %1: it grew while read").arg(path));
    std::copy(tail.begin(), tail.end(), out.begin() + at + size);
    return out;
}

qint64 OlePackage::streamSize(const OlePackage& names, qint64 contentsSize)
{
    // Builds the header only to measure it; the contents of `names` are not used.
    return header(names, contentsSize).size() + contentsSize + trailer().size();
}

PieceSource OlePackage::streamSourceFromFile(const QString& path)
{
    return streamSourceFromFile(path, fromContents(QFileInfo(path).fileName(), {}));
}

PieceSource OlePackage::streamSourceFromFile(const QString& path, const OlePackage& names)
{
    // Shared by every copy of the read function, so the file stays open for as long as any copy of
    // the source lives.
    auto f = std::make_shared<QFile>(path);
    if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw VbError(err::FileNotFound,
                      QStringLiteral("File not found: %1 (%2)").arg(path, f->errorString()));
    if (f->isSequential()) { // a pipe or device: its size is only known once it is read
        OlePackage whole = names;
        whole.contents = f->readAll();
        return PieceSource::ofBytes(whole.toStream());
    }
    const qint64 size = f->size();
    const QByteArray head = header(names, size);
    const QByteArray tail = trailer();
    PieceSource s;
    s.size = head.size() + size + tail.size();
    // Serves the window [offset, offset + length) across three parts: the header from 0, the
    // file's bytes from head.size() and the trailer after them. Example: head 80 bytes, file 1000,
    // read(70, 20) sends head bytes 70 to 79 and file bytes 0 to 9, and nothing of the trailer.
    s.read = [f, head, tail, size, path](qint64 offset, qint64 length,
                                         const PieceSource::Sink& sink) {
        // Sends the part of `bytes` (which starts at stream offset `at`) that falls in the window,
        // if any.
        auto part = [&](const QByteArray& bytes, qint64 at) {
            const qint64 from = std::max<qint64>(offset - at, 0);
            const qint64 to = std::min<qint64>(offset + length - at, bytes.size());
            if (to > from)
                sink(bytes.constData() + from, to - from);
        };
        part(head, 0);
        const qint64 from = std::max<qint64>(offset - head.size(), 0);
        const qint64 to = std::min<qint64>(offset + length - head.size(), size);
        if (to > from) {
            // The file is checked for the size the header was built with at every read, since
            // reads can come long after the source was made.
            if (f->size() != size || !f->seek(from))
                throw VbError(
                    err::FileNotFound,
                    QStringLiteral("Could not read %1: it changed while it was read.").arg(path));
            // Reads go through a buffer of at most 1 MB, so a large attachment is never held
            // whole.
            QByteArray piece(int(std::min<qint64>(to - from, 1 << 20)), Qt::Uninitialized);
            for (qint64 at = from; at < to;) {
                const qint64 n = f->read(piece.data(), std::min<qint64>(piece.size(), to - at));
                if (n <= 0)
                    throw VbError(err::FileNotFound,
                                  QStringLiteral("Could not read %1: %2")
                                      .arg(path, n < 0 ? f->errorString()
                                                       : QStringLiteral("it shrank while read")));
                sink(piece.constData(), n);
                at += n;
            }
        }
        part(tail, head.size() + size);
    };
    return s;
}

PieceSource PieceSource::ofBytes(const QByteArray& bytes)
{
    PieceSource s;
    s.size = bytes.size();
    s.read = [bytes](qint64 offset, qint64 length, const Sink& sink) {
        // The window is checked against the byte count before anything goes to the sink.
        checkByteRange(offset, length, bytes.size());
        if (length > 0)
            sink(bytes.constData() + offset, length);
    };
    return s;
}

QByteArray PieceSource::readAll() const
{
    QByteArray out;
    out.reserve(size);
    // A source with no read function gives an empty array.
    if (read)
        read(0, size, [&](const char* b, qint64 n) { out.append(b, n); });
    return out;
}

namespace {

// A seekable read-only device over a PieceSource.
class PieceDevice final : public QIODevice {
public:
    explicit PieceDevice(PieceSource source) : m_source(std::move(source))
    {
        // Opened at once, so the device is readable from construction.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_source.size; }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        const qint64 at = pos();
        // Reads stop at the end of the source; a read from there on returns 0, the end of data.
        const qint64 n = std::min(maxlen, m_source.size - at);
        if (n <= 0)
            return 0;
        qint64 done = 0;
        try {
            // Pieces arrive in order and are placed one after the other in the caller's buffer.
            m_source.read(at, n, [&](const char* b, qint64 k) {
                std::copy(b, b + k, data + done);
                done += k;
            });
        } catch (const VbError& e) {
            setErrorString(e.description());
            // A failure of the source becomes a read error, with its description as the device's
            // error string.
            return -1;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PieceSource m_source;
};

} // namespace

std::unique_ptr<QIODevice> PieceSource::device() const
{
    // The device gets a copy of the source, so it does not depend on this object staying alive.
    return std::make_unique<PieceDevice>(*this);
}

std::optional<OlePackageLayout> OlePackage::readLayout(QIODevice& in)
{
    // Reader counts from 0, so the device must be at its start.
    if (!in.seek(0))
        return std::nullopt;
    const qint64 total = in.size();
    Reader r(in);
    quint32 version = 0, format = 0, classLen = 0, topic = 0, item = 0, nativeSize = 0;
    QByteArray cls;
    // Only the embedded format with the 8-byte class name "Package\0" is taken; any other stream
    // is no package.
    if (!r.u32(version) || !r.u32(format) || format != olepkg::FormatEmbedded || !r.u32(classLen) ||
        classLen != 8 || !r.bytes(cls, 8, total) || cls != QByteArray("Package\0", 8))
        return std::nullopt;
    // Topic and item are skipped by their lengths, each bounded by the stream's end.
    if (!r.u32(topic) || !r.skip(topic, total) || !r.u32(item) || !r.skip(item, total) ||
        !r.u32(nativeSize))
        return std::nullopt;
    // The native data must end within the stream; the fields below are bounded by its end rather
    // than the stream's.
    const qint64 nativeEnd = r.pos() + qint64(nativeSize);
    if (nativeEnd > total)
        return std::nullopt;
    quint16 type = 0;
    quint32 mark = 0, tmpLen = 0, size = 0;
    QByteArray label, source, tmp;
    // The type and the mark are read but not checked. The contents must fit inside the native data
    // as well.
    if (!r.u16(type) || !r.z(label, nativeEnd) || !r.z(source, nativeEnd) || !r.u32(mark) ||
        !r.u32(tmpLen) || !r.bytes(tmp, tmpLen, nativeEnd) || !r.u32(size) ||
        r.pos() + qint64(size) > nativeEnd)
        return std::nullopt;
    // The stored length counts the zero; drop it when it is there.
    if (tmp.endsWith('\0'))
        tmp.chop(1);
    OlePackageLayout l;
    l.label = QString::fromUtf8(label);
    l.sourcePath = QString::fromUtf8(source);
    l.tempPath = QString::fromUtf8(tmp);
    // The contents start right after their size field.
    l.contentsOffset = r.pos();
    l.contentsSize = size;
    l.streamSize = total;
    return l;
}

std::optional<OlePackageLayout> OlePackage::readLayout(const QByteArray& stream)
{
    QBuffer buffer;
    buffer.setData(stream); // shares the bytes, copies nothing
    buffer.open(QIODevice::ReadOnly);
    return readLayout(buffer);
}

std::optional<OlePackage> OlePackage::fromStream(const QByteArray& stream)
{
    const auto l = readLayout(stream);
    if (!l)
        return std::nullopt;
    OlePackage p;
    p.label = l->label;
    p.sourcePath = l->sourcePath;
    p.tempPath = l->tempPath;
    // Copies the contents out of the stream.
    p.contents = stream.mid(l->contentsOffset, l->contentsSize);
    return p;
}

QString plainFileName(const QString& name)
{
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString last = name.mid(cut + 1);
    // These two would name a folder rather than a file, so they give an empty name.
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    // Control characters (a newline, ESC, ...) are written as %XX, as export writes them.
    QString plain;
    plain.reserve(last.size());
    for (const QChar c : last) {
        if (c.category() == QChar::Other_Control) {
            // Each UTF-8 byte of the character is written as % and two upper-case hex digits: a
            // newline gives "%0A", U+0085 gives "%C2%85".
            for (const char b : QString(c).toUtf8())
                plain +=
                    QStringLiteral("%%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            plain += c;
        }
    }
    return plain;
}

} // namespace tw
