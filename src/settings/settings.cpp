/*
 * Parsers and formatters that turn the text in the settings store into typed values and back, plus
 * raw reads and writes of that store under the application's name. Each parse function returns
 * nothing for text that is not a value of its type, and Key::read then falls back to the default.
 * trueFalse and single instead throw type mismatch from their conversions. libraryForThisRun holds
 * one name for the whole process, which libraryPath prefers over the stored "Database" setting.
 */
#include "settings.h"

#include "appfolder.h"
#include "settingsstore.h"

#include <cmath>

namespace tw::settings {

namespace form {

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<bool> isOne(const QString& text)
{
    const auto n = number(text);
    // This is an exact comparison: "1.0" is on, "2" is off, and "yes" gives nothing, so the key's
    // default applies.
    return n ? std::optional<bool>(*n == 1) : std::nullopt;
}

std::optional<bool> notZero(const QString& text)
{
    const auto n = number(text);
    // Rounds half away from zero: "0.4" rounds to 0 (off), "0.6" rounds to 1 (on), and "-3" is on.
    return n ? std::optional<bool>(std::lround(*n) != 0) : std::nullopt;
}

std::optional<QString> text(const QString& text)
{
    return text;
}

std::optional<bool> trueFalse(const QString& text)
{
    return TextToBool(text);
}

std::optional<float> single(const QString& text)
{
    return TextToSingle(text);
}

QString ofNumber(const double& value)
{
    return QString::number(value);
}

QString oneOrZero(const bool& value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString ofText(const QString& value)
{
    return value;
}

QString ofTrueFalse(const bool& value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString ofSingle(const float& value)
{
    return SingleToText(value);
}

} // namespace form

QString defaultLibrary()
{
    return appPath(QStringLiteral("Code.mdb"));
}

QString readStored(const char* section, const char* name, const QString& defaultText)
{
    return GetSetting(QString::fromUtf8(AppName), QString::fromUtf8(section),
                      QString::fromUtf8(name), defaultText);
}

void writeStored(const char* section, const char* name, const QString& text)
{
    SaveSetting(QString::fromUtf8(AppName), QString::fromUtf8(section), QString::fromUtf8(name),
                text);
}

} // namespace tw::settings

namespace tw {

QString& libraryForThisRun()
{
    // A function-local static gives one instance per process. Callers set it through the returned
    // reference.
    static QString named;
    return named;
}

} // namespace tw
