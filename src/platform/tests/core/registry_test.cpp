#include "registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::reg;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_old); }
    QTemporaryDir m_config;
    QByteArray m_old;
};

const QString kTools = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");

TEST_F(RegistryTest, IsEmptyUntilSomethingIsWritten)
{
    QString value = QStringLiteral("stale");
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, kTools, QStringLiteral("PATH"), value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_FALSE(QFile::exists(registryFilePath()));
}

TEST_F(RegistryTest, ValuesReadBackAsText)
{
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, kTools, "PATH", {REG_SZ, "/usr/bin/sysinfo", 0}));
    ASSERT_TRUE(
        SetValue(HKEY_LOCAL_MACHINE, kTools, "WithNul", {REG_SZ, QString("abc") + QChar(0), 0}));
    ASSERT_TRUE(SetValue(HKEY_CURRENT_USER, "Software/Numbers", "Small", {REG_DWORD, {}, 256}));
    ASSERT_TRUE(
        SetValue(HKEY_CURRENT_USER, "Software/Numbers", "Big", {REG_DWORD, {}, 0xDEADBEEF}));
    ASSERT_TRUE(
        SetValue(HKEY_CURRENT_USER, "Software/Numbers", "Long", {REG_SZ, QString(1025, 'x'), 0}));

    const struct {
        RootKey root;
        const char* key;
        const char* name;
        bool found;
        QString value;
    } cases[] = {
        // A text without a terminating NUL keeps its last character; one NUL is dropped.
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", true,
         "/usr/bin/sysinfo"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "WithNul", true, "abc"},
        // Key paths and names compare without regard to case, "/" and "\" alike.
        {HKEY_LOCAL_MACHINE, "software/microsoft/shared tools/msinfo", "path", true,
         "/usr/bin/sysinfo"},
        // Numbers read as their decimal form.
        {HKEY_CURRENT_USER, "Software\\Numbers", "Small", true, "256"},
        {HKEY_CURRENT_USER, "Software\\Numbers", "Big", true, "3735928559"},
        // Misses: another root, another value, a value larger than the old buffer.
        {HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", false, ""},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "Other", false, ""},
        {HKEY_CURRENT_USER, "Software\\Numbers", "Long", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.name);
        QString value = QStringLiteral("stale");
        EXPECT_EQ(GetKeyValue(c.root, c.key, c.name, value), c.found);
        EXPECT_EQ(value, c.value);
    }
    // Writing again replaces the value under its existing spelling.
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, "software\\microsoft\\shared tools\\msinfo", "path",
                         {REG_SZ, "/opt/other", 0}));
    QString value;
    EXPECT_TRUE(GetKeyValue(HKEY_LOCAL_MACHINE, kTools, "PATH", value));
    EXPECT_EQ(value, "/opt/other");
}

TEST_F(RegistryTest, AHandEditedValueOfTheWrongFormIsNotFound)
{
    QFile f(registryFilePath());
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, kTools, "PATH", {REG_SZ, "x", 0})); // makes the folder
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Shared Tools\\MSINFO":
               {"PATH": {"type": 4, "data": "not a number"}, "N": {"type": 4, "data": -5}}})");
    f.close();
    QString value;
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, kTools, "PATH", value));
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, kTools, "N", value));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not json at all");
    f.close();
    EXPECT_FALSE(GetKeyValue(HKEY_LOCAL_MACHINE, kTools, "PATH", value));
}

} // namespace
