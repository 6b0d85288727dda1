#pragma once
// The one check every reader of a stored value in pieces makes before it reads.

#include "vberror.h"

#include <QString>

namespace tw {

// Refuses a piece [offset, offset + length) that does not lie inside a value of `size` bytes.
inline void checkByteRange(qint64 offset, qint64 length, qint64 size)
{
    if (offset < 0 || length < 0 || offset + length > size)
        throw VbError(err::InvalidCall,
                      QStringLiteral("Bytes %1 to %2 lie outside a value of %3 bytes.")
                          .arg(offset)
                          .arg(offset + length)
                          .arg(size));
}

} // namespace tw
