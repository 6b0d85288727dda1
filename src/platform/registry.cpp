#include "registry.h"

#include "settingsstore.h"

#include <QFileInfo>
#include <QSettings>

namespace tw {

namespace {

QString rootName(uint32_t root)
{
    switch (root) {
    case reg::HKEY_CLASSES_ROOT:
        return QStringLiteral("hkey_classes_root");
    case reg::HKEY_CURRENT_USER:
        return QStringLiteral("hkey_current_user");
    case reg::HKEY_LOCAL_MACHINE:
        return QStringLiteral("hkey_local_machine");
    default:
        return QString();
    }
}

// The group of a key: the root, then the key's parts, lower-cased (QSettings compares case).
QString groupOf(uint32_t root, const QString& subKey)
{
    const QString r = rootName(root);
    if (r.isEmpty())
        return QString();
    QString group = r;
    for (const QString& part : subKey.split(u'\\', Qt::SkipEmptyParts))
        group += u'/' + QString(part).replace(u'/', u'\x01').toLower();
    return group;
}

// A value's entry; the key's own marker ("=") and the default value ("@") cannot clash with a
// value name since names are prefixed.
QString entryOf(const QString& valueName)
{
    return valueName.isEmpty() ? QStringLiteral("@") : u'v' + valueName.toLower();
}

constexpr char kMarker[] = "=";
constexpr char kString[] = "sz:";
constexpr char kNumber[] = "dword:";

void put(uint32_t root, const QString& subKey, const QString& valueName, const QString& stored)
{
    const QString group = groupOf(root, subKey);
    if (group.isEmpty())
        return;
    QSettings s(registryFilePath(), QSettings::IniFormat);
    // Every key on the way exists from now on.
    QString path = rootName(root);
    for (const QString& part : group.mid(path.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        s.setValue(path + u'/' + QLatin1String(kMarker), true);
    }
    s.setValue(group + u'/' + entryOf(valueName), stored);
    s.sync();
}

} // namespace

QString registryFilePath()
{
    return QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Registry.conf");
}

std::optional<RegistryValue> RegQueryValue(uint32_t root, const QString& subKey,
                                           const QString& valueName)
{
    const QString group = groupOf(root, subKey);
    if (group.isEmpty())
        return std::nullopt;
    QSettings s(registryFilePath(), QSettings::IniFormat);
    const QVariant v = s.value(group + u'/' + entryOf(valueName));
    if (!v.isValid())
        return std::nullopt;
    const QString stored = v.toString();
    RegistryValue out;
    if (stored.startsWith(QLatin1String(kString))) {
        out.type = reg::REG_SZ;
        out.text = stored.mid(int(sizeof kString) - 1);
        return out;
    }
    if (stored.startsWith(QLatin1String(kNumber))) {
        bool ok = false;
        out.type = reg::REG_DWORD;
        out.number = stored.mid(int(sizeof kNumber) - 1).toUInt(&ok, 16);
        if (ok)
            return out;
    }
    return std::nullopt; // a value this store did not write
}

bool RegKeyExists(uint32_t root, const QString& subKey)
{
    const QString group = groupOf(root, subKey);
    if (group.isEmpty())
        return false;
    if (group == rootName(root))
        return true;
    QSettings s(registryFilePath(), QSettings::IniFormat);
    return s.contains(group + u'/' + QLatin1String(kMarker));
}

void RegSetString(uint32_t root, const QString& subKey, const QString& valueName,
                  const QString& text)
{
    put(root, subKey, valueName, QLatin1String(kString) + text);
}

void RegSetNumber(uint32_t root, const QString& subKey, const QString& valueName, uint32_t number)
{
    put(root, subKey, valueName,
        QLatin1String(kNumber) + QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0')));
}

void RegDeleteKey(uint32_t root, const QString& subKey)
{
    const QString group = groupOf(root, subKey);
    if (group.isEmpty() || group == rootName(root))
        return;
    QSettings s(registryFilePath(), QSettings::IniFormat);
    s.remove(group);
    s.sync();
}

} // namespace tw
