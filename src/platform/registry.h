#pragma once

// A small per-user registry: typed values (text, type 1; 32-bit number, type 4) under root keys,
// kept in a JSON file beside the settings file ($XDG_CONFIG_HOME/Tarnwick/Registry.json). It is
// empty until something writes to it. Key paths and value names compare without regard to case,
// and "\" or "/" separate the parts of a key path.
//
// The file holds one object per key, named by its root and path, with one entry per value:
//   {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Tools": {"PATH": {"type": 1, "data": "/usr/bin/tool"}}}

#include <QString>
#include <cstdint>
#include <optional>

namespace tw::reg {

// Root keys by the old numbers.
enum RootKey : uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
};

// Value types by the old numbers.
constexpr int REG_SZ = 1;
constexpr int REG_DWORD = 4;

struct Value {
    int type = REG_SZ;
    QString text;        // REG_SZ: as stored, a terminating NUL included when it was written
    uint32_t number = 0; // REG_DWORD
};

QString registryFilePath();

// The value, or nothing when the key, the value or the file is missing or unreadable.
std::optional<Value> QueryValue(RootKey root, const QString& keyPath, const QString& valueName);
// Writes a value, creating its key. False when the file cannot be written.
bool SetValue(RootKey root, const QString& keyPath, const QString& valueName, const Value& value);

} // namespace tw::reg

namespace tw {

// Reads one value as text. A text value loses one terminating NUL (a text stored without one
// keeps its last character); a number reads as its decimal form. A value that does not fit the
// old 1024-character buffer, a missing one, or one of another type reads as failure with an
// empty text.
bool GetKeyValue(reg::RootKey root, const QString& keyName, const QString& valueName,
                 QString& value);

} // namespace tw
