/*
 * Reads and writes the declared preferences through the settings store, under the application
 * name. Each key's placeholder default is resolved when the key is read.
 */
#include "settingskeys.h"

#include "appfolder.h"
#include "settingsstore.h"

namespace tw {

namespace {
QString resolveDefault(const SettingKey& key)
{
    const QString d = QString::fromUtf8(key.defaultValue);
    // The application folder is looked up at each read, not stored in the declaration.
    if (d == QLatin1String("@appfolder/Code.mdb"))
        return appPath(QStringLiteral("Code.mdb"));
    if (d == QLatin1String("@splitter"))
        return QString::number(settings::DesignSplitterPos);
    return d;
}
} // namespace

QString readSetting(const SettingKey& key)
{
    return GetSetting(QString::fromUtf8(settings::AppName), QString::fromUtf8(key.section),
                      QString::fromUtf8(key.key), resolveDefault(key));
}

void writeSetting(const SettingKey& key, const QString& value)
{
    SaveSetting(QString::fromUtf8(settings::AppName), QString::fromUtf8(key.section),
                QString::fromUtf8(key.key), value);
}

double readNumberSetting(const SettingKey& key)
{
    bool ok = false;
    const double v = readSetting(key).trimmed().toDouble(&ok);
    // A stored "abc" or an empty value fails the conversion. SplitterPos then gives its resolved
    // default, 6120.
    return ok ? v : resolveDefault(key).toDouble();
}

QString libraryPath()
{
    return readSetting(settings::Database);
}

} // namespace tw
