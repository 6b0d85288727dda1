#include "jetoleobject.h"

namespace tw::jet {

namespace {

quint16 u16At(const QByteArray& b, qsizetype at)
{
    return quint16(uchar(b[at])) | quint16(uchar(b[at + 1])) << 8;
}

} // namespace

std::optional<OlePackage> packageOfOleObject(const QByteArray& value)
{
    QByteArray stream = value;
    // The object header: signature, its own size, then the object's description.
    if (value.size() >= 4 && u16At(value, 0) == 0x1C15) {
        const quint16 headerSize = u16At(value, 2);
        if (headerSize < 4 || headerSize > value.size())
            return std::nullopt;
        stream = value.mid(headerSize);
    }
    return OlePackage::fromStream(stream);
}

} // namespace tw::jet
