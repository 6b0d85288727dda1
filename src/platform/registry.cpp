/*
 * Keeps typed registry-style values in a JSON file beside the settings file, one top-level member
 * per key named by its root and path, each holding one member per value name with a "type" and a
 * "data" field. Key and value names are matched without regard to case through findMember. Every
 * query parses the whole file again, and every SetValue reads, changes and rewrites the whole file
 * through QSaveFile. GetKeyValue turns a queried value into text.
 */
#include "registry.h"

#include "settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tw::reg {

namespace {

QString rootName(RootKey root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER:
        return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case HKEY_USERS:
        return QStringLiteral("HKEY_USERS");
    }
    // An unlisted root is spelled as eight hex digits: a root of 0x1234 gives "0x00001234".
    return QStringLiteral("0x%1").arg(uint32_t(root), 8, 16, QLatin1Char('0'));
}

// The key's name as the file spells it, and its folded form for comparing.
QString keyName(RootKey root, const QString& keyPath)
{
    // Normalises the path: "/Software/App\" becomes "Software\App" and is joined to the root name;
    // an empty path names the root alone.
    QString path = keyPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path.isEmpty() ? rootName(root) : rootName(root) + QLatin1Char('\\') + path;
}

QJsonObject readFile()
{
    QFile f(registryFilePath());
    // A missing or unreadable file, or one that is not a JSON object, reads as an empty store, so
    // queries find nothing and SetValue starts a new file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// The member of `object` whose name equals `name` without regard to case; a null text when
// there is none (a key's default value is the member with the empty name).
QString findMember(const QJsonObject& object, const QString& name)
{
    // A null name that is present comes back as a non-null empty text, so callers testing isNull
    // still see the default value as found.
    if (object.contains(name))
        return name.isNull() ? QStringLiteral("") : name;
    // Otherwise the first member in the object's key order that matches without case wins.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.key();
    return QString();
}

} // namespace

QString registryFilePath()
{
    return QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Registry.json");
}

std::optional<Value> QueryValue(RootKey root, const QString& keyPath, const QString& valueName)
{
    const QJsonObject file = readFile();
    const QString key = findMember(file, keyName(root, keyPath));
    // keyName always starts with a root name, so an empty result can only mean no key matched.
    if (key.isEmpty())
        return std::nullopt;
    const QJsonObject values = file.value(key).toObject();
    const QString name = findMember(values, valueName);
    // isNull rather than isEmpty, because the default value's name is empty.
    if (name.isNull())
        return std::nullopt;
    const QJsonObject v = values.value(name).toObject();
    Value out;
    out.type = v.value(QStringLiteral("type")).toInt(-1);
    const QJsonValue data = v.value(QStringLiteral("data"));
    if (out.type == REG_SZ && data.isString())
        out.text = data.toString();
    else if (out.type == REG_DWORD && data.isDouble() && data.toDouble() >= 0 &&
             data.toDouble() <= 4294967295.0)
        out.number = uint32_t(data.toDouble());
    else
        return std::nullopt; // a hand-edited entry that is not a value of its type
    return out;
}

bool SetValue(RootKey root, const QString& keyPath, const QString& valueName, const Value& value)
{
    QJsonObject file = readFile();
    QString key = findMember(file, keyName(root, keyPath));
    // An existing key spelled differently, such as "software\app" for "Software\App", is updated
    // in place rather than added a second time.
    if (key.isEmpty())
        key = keyName(root, keyPath);
    QJsonObject values = file.value(key).toObject();
    QString name = findMember(values, valueName);
    if (name.isNull())
        name = valueName;
    QJsonObject v;
    v.insert(QStringLiteral("type"), value.type);
    if (value.type == REG_DWORD)
        v.insert(QStringLiteral("data"), double(value.number));
    else
        v.insert(QStringLiteral("data"), value.text);
    values.insert(name, v);
    file.insert(key, values);

    QDir().mkpath(QFileInfo(registryFilePath()).absolutePath());
    // QSaveFile replaces the file only on commit, so a failed write leaves the old file and
    // returns false.
    QSaveFile out(registryFilePath());
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(file).toJson());
    return out.commit();
}

} // namespace tw::reg

namespace tw {

bool GetKeyValue(reg::RootKey root, const QString& keyName, const QString& valueName,
                 QString& value)
{
    constexpr qsizetype BufferChars = 1024;
    value.clear();
    const std::optional<reg::Value> v = reg::QueryValue(root, keyName, valueName);
    if (!v)
        return false;
    switch (v->type) {
    case reg::REG_SZ: {
        if (v->text.size() > BufferChars)
            return false; // the old query failed on a value larger than its buffer
        QString text = v->text;
        // Only one trailing NUL is dropped.
        if (text.endsWith(QChar(u'\0')))
            text.chop(1);
        value = text;
        return true;
    }
    case reg::REG_DWORD:
        // A number becomes its decimal text: 4294967295 gives "4294967295".
        value = QString::number(v->number);
        return true;
    default:
        return false;
    }
}

} // namespace tw
