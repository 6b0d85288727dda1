#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tw {

// The registry stand-in: a small per-user store of typed values under root keys, empty until
// something is put into it. It lives in an INI file beside the settings
// ($XDG_CONFIG_HOME/Tarnwick/Registry.conf). Key paths use "\" between their parts; key and
// value names are compared without regard to case, as the old registry did. The empty value
// name is a key's default value.
namespace reg {
constexpr uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
constexpr uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr int REG_SZ = 1;    // a string
constexpr int REG_DWORD = 4; // a 32-bit number
} // namespace reg

struct RegistryValue {
    int type = reg::REG_SZ;
    QString text;        // REG_SZ
    uint32_t number = 0; // REG_DWORD
};

QString registryFilePath();

// Nothing when the root is unknown or the key or value does not exist.
std::optional<RegistryValue> RegQueryValue(uint32_t root, const QString& subKey,
                                           const QString& valueName);
bool RegKeyExists(uint32_t root, const QString& subKey);
void RegSetString(uint32_t root, const QString& subKey, const QString& valueName,
                  const QString& text);
void RegSetNumber(uint32_t root, const QString& subKey, const QString& valueName, uint32_t number);
// Removes a key with its values and subkeys.
void RegDeleteKey(uint32_t root, const QString& subKey);

} // namespace tw
