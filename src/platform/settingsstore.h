#pragma once

#include <QString>

namespace tw {

// The per-user settings store: an INI file at $XDG_CONFIG_HOME/Tarnwick/Tarnwick.conf
// (default ~/.config/Tarnwick/Tarnwick.conf). Values are strings under (application, section,
// key); reading names a default returned when the key is absent.
QString settingsFilePath();
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value);

} // namespace tw
