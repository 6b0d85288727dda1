#pragma once

// Every preference of the program, declared once: its section and key under the application
// "Tarnwick", the text that stands in while it is absent, and how the stored text is read and
// written. Values are stored as text in the settings store (an INI file).

#include "vbconvert.h"
#include "vberror.h"

#include <QString>
#include <optional>

namespace tw::settings {

inline constexpr const char* AppName = "Tarnwick";

// One preference of type T. Reading a stored text that is not a value of its type gives the
// default (a hand-edited file must not break the program), unless the key's parser raises:
// the text-font keys raise type mismatch (13), as the program always did.
template <typename T> struct Key {
    const char* section;
    const char* name;
    QString (*defaultText)();                  // stands in for an absent key
    std::optional<T> (*parse)(const QString&); // nothing: not a value of the type
    QString (*format)(const T&);               // the stored form of a value

    T read() const;
    void write(const T& value) const { writeText(format(value)); }
    // The stored text, or the default text when the key is absent.
    QString readText() const;
    void writeText(const QString& text) const;
};

// ---- The stored forms ----------------------------------------------------------------------
namespace form {
std::optional<double> number(const QString& text);  // a decimal number, blanks around it
std::optional<bool> isOne(const QString& text);     // the number 1 switches it on
std::optional<bool> notZero(const QString& text);   // any number but 0 (rounded) is on
std::optional<QString> text(const QString& text);   // as stored
std::optional<bool> trueFalse(const QString& text); // "True"/"False" or a number; else 13
std::optional<float> single(const QString& text);   // a single-precision number; else 13
QString ofNumber(const double& value);
QString oneOrZero(const bool& value);
QString ofText(const QString& value);
QString ofTrueFalse(const bool& value); // "True" / "False"
QString ofSingle(const float& value);
} // namespace form

// The splitter's designed left edge, in twips.
inline constexpr double DesignSplitterPos = 6120;

// The library in the application folder: the default of "Database".
QString defaultLibrary();

// clang-format off
inline constexpr Key<QString> Database{"Settings", "Database", &defaultLibrary, &form::text, &form::ofText};
inline constexpr Key<bool> ShowWebPage{"Settings", "ShowWebPage", [] { return QStringLiteral("1"); }, &form::isOne, &form::oneOrZero};
inline constexpr Key<bool> ColourCoding{"Settings", "ColourCoding", [] { return QStringLiteral("1"); }, &form::notZero, &form::oneOrZero};
inline constexpr Key<bool> MultiUser{"Settings", "MultiUser", [] { return QStringLiteral("0"); }, &form::isOne, &form::oneOrZero};
inline constexpr Key<double> MainLeft{"Settings", "MainLeft", [] { return QStringLiteral("1000"); }, &form::number, &form::ofNumber};
inline constexpr Key<double> MainTop{"Settings", "MainTop", [] { return QStringLiteral("1000"); }, &form::number, &form::ofNumber};
inline constexpr Key<double> MainWidth{"Settings", "MainWidth", [] { return QStringLiteral("6500"); }, &form::number, &form::ofNumber};
inline constexpr Key<double> MainHeight{"Settings", "MainHeight", [] { return QStringLiteral("6500"); }, &form::number, &form::ofNumber};
inline constexpr Key<double> SplitterPos{"Settings", "SplitterPos", [] { return QString::number(DesignSplitterPos); }, &form::number, &form::ofNumber};
inline constexpr Key<QString> FontName{"Text Font", "Name", [] { return QString(); }, &form::text, &form::ofText};
inline constexpr Key<bool> FontBold{"Text Font", "Bold", [] { return QString(); }, &form::trueFalse, &form::ofTrueFalse};
inline constexpr Key<bool> FontItalic{"Text Font", "Italic", [] { return QString(); }, &form::trueFalse, &form::ofTrueFalse};
inline constexpr Key<float> FontSize{"Text Font", "Size", [] { return QString(); }, &form::single, &form::ofSingle};
// clang-format on

// The raw store, under the application's name.
QString readStored(const char* section, const char* name, const QString& defaultText);
void writeStored(const char* section, const char* name, const QString& text);

template <typename T> QString Key<T>::readText() const
{
    return readStored(section, name, defaultText());
}

template <typename T> void Key<T>::writeText(const QString& text) const
{
    writeStored(section, name, text);
}

template <typename T> T Key<T>::read() const
{
    if (auto v = parse(readText()))
        return *v;
    if (auto v = parse(defaultText()))
        return *v;
    throw VbError(err::TypeMismatch, QStringLiteral("Type mismatch"));
}

} // namespace tw::settings

namespace tw {
// The library named on the command line for this run of the program (`tarnwick --library
// NAME`), which stands in for the "Database" setting until the user chooses one under Tools >
// Options; empty: none. The setting itself is never written for it.
QString& libraryForThisRun();

// The library in use: the one named for this run, else the "Database" setting (a file path
// or a server URI).
inline QString libraryPath()
{
    const QString& named = libraryForThisRun();
    return named.isEmpty() ? settings::Database.read() : named;
}
} // namespace tw
