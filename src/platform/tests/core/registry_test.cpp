/*
 * Tests the registry store with XDG_CONFIG_HOME pointed at a fresh temporary directory, so each
 * test starts with no registry file.
 */
#include "registry.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;

namespace {
class RegistryTest : public ::testing::Test {
protected:
    // The store's path follows XDG_CONFIG_HOME, so each test writes only inside its own temporary
    // directory.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir config;
};
} // namespace

TEST_F(RegistryTest, EmptyUntilValuesArePutIntoIt)
{
    EXPECT_FALSE(RegQueryValue(reg::HKEY_CLASSES_ROOT, QStringLiteral("http\\shell\\open\\command"),
                               QString()));
    EXPECT_FALSE(RegKeyExists(reg::HKEY_CLASSES_ROOT, QStringLiteral("http")));
    // Queries alone create no file.
    EXPECT_FALSE(QFileInfo::exists(registryFilePath()));
}

TEST_F(RegistryTest, TypedValuesComeBackAsStoredWithKeysComparedWithoutCase)
{
    const QString key = QStringLiteral("Software\\Microsoft\\Shared Tools Location");
    RegSetString(reg::HKEY_LOCAL_MACHINE, key, QStringLiteral("MSINFO"),
                 QStringLiteral("/opt/info, \"quoted\"; and = signs"));
    // 4000000000 lies above the signed 32-bit range, so it checks that a number comes back
    // unsigned.
    RegSetNumber(reg::HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"), 4000000000u);
    // An empty value name stores the key's default value.
    RegSetString(reg::HKEY_LOCAL_MACHINE, key, QString(), QStringLiteral("the default"));

    // Key path and value name are given in other cases than when stored.
    const auto s = RegQueryValue(reg::HKEY_LOCAL_MACHINE,
                                 QStringLiteral("software\\MICROSOFT\\shared tools location"),
                                 QStringLiteral("msinfo"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, reg::REG_SZ);
    EXPECT_EQ(s->text, QStringLiteral("/opt/info, \"quoted\"; and = signs"));
    const auto n = RegQueryValue(reg::HKEY_LOCAL_MACHINE, key, QStringLiteral("Count"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, reg::REG_DWORD);
    EXPECT_EQ(n->number, 4000000000u);
    EXPECT_EQ(RegQueryValue(reg::HKEY_LOCAL_MACHINE, key, QString())->text,
              QStringLiteral("the default"));

    // Each root is its own; a key's parents exist; a value name is not a key.
    EXPECT_FALSE(RegQueryValue(reg::HKEY_CURRENT_USER, key, QStringLiteral("MSINFO")));
    EXPECT_TRUE(RegKeyExists(reg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft")));
    EXPECT_FALSE(RegKeyExists(reg::HKEY_LOCAL_MACHINE, key + QStringLiteral("\\MSINFO")));
    // A root that is not one of the known ones finds nothing.
    EXPECT_FALSE(RegQueryValue(0x12345678u, key, QStringLiteral("MSINFO")));

    // Deleting a key removes its subkeys and their values but leaves its parent.
    RegDeleteKey(reg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft"));
    EXPECT_FALSE(RegKeyExists(reg::HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(RegQueryValue(reg::HKEY_LOCAL_MACHINE, key, QStringLiteral("Count")));
    EXPECT_TRUE(RegKeyExists(reg::HKEY_LOCAL_MACHINE, QStringLiteral("Software")));
}
