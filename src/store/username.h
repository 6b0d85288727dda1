#pragma once

#include <QString>

namespace tw {

// The log-on name of the user, by the old 25-character buffer rule: a name that does not fit
// in 24 characters and the terminator, or a blank one, is "Unknown".
QString GetNetworkUserName();
QString UserNameFromLogOn(const QString& logOnName); // the rule alone

} // namespace tw
