#pragma once

namespace tw {

// Silences the web engine's start-up chatter on standard error (its own log lines and Qt's
// notes about it) unless TARNWICK_DEBUG is set. The user's own QT_LOGGING_RULES and a log level
// in QTWEBENGINE_CHROMIUM_FLAGS win. Call before the application object exists.
void quietWebEngine();

} // namespace tw
