#pragma once

// What an OLE Object value of the old engine's tables holds: an embedded package (a file
// wrapped by the packager, as this program's attachments are) or some other object, kept as
// its bytes.

#include "olepackage.h"

#include <QByteArray>
#include <optional>

namespace tw::jet {

// The embedded package of an OLE Object value, where it holds one. The value may start with
// the table's own object header (signature 0x1C15, its size, the object's name and class) in
// front of the OLE 1.0 stream, or be the stream alone.
std::optional<OlePackage> packageOfOleObject(const QByteArray& value);

} // namespace tw::jet
