#pragma once

#include <QString>

namespace tw {

// The log-on name of the user; set when the library is opened in multi-user mode.
extern QString CurrentUserName;

} // namespace tw
