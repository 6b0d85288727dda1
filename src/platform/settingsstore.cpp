#include "settingsstore.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace tw {

namespace {
QString configHome()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString groupKey(const QString& section, const QString& key)
{
    // QSettings treats '/' as a group separator; keep section and key as given.
    return section + QLatin1Char('/') + key;
}
} // namespace

QString settingsFilePath()
{
    return configHome() + QStringLiteral("/Tarnwick/Tarnwick.conf");
}

QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    Q_UNUSED(appName); // one file per application: the file is the application's own
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    const QVariant v = s.value(groupKey(section, key));
    return v.isValid() ? v.toString() : defaultValue;
}

void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value)
{
    Q_UNUSED(appName);
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.setValue(groupKey(section, key), value);
    s.sync();
}

} // namespace tw
