/*
 * Tests ConnectW3, which opens an address. It first asks the desktop to open it, and if that fails
 * starts the program named by the registry's http open command. When the command has %1, the
 * address takes its place; when it has none, the program is started as is and the desktop is asked
 * again. When all of this fails, the user gets an information box with the address, and any other
 * error goes to the error report. FakeLauncher records each call and answers as scripted.
 */
#include "attachtestutil.h"
#include "prompts.h"
#include "registry.h"
#include "startwebbrowser.h"
#include "vberror.h"

#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

// Records what ConnectW3 asks of the desktop; the desktop's answers are scripted.
class FakeLauncher : public BrowserLauncher {
public:
    // The address is recorded before anything else, so a raised error still counts as a call; with
    // failures at 3, calls one to three return false and the fourth returns true, as the list size
    // 4 exceeds 3.
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        if (raise)
            throw VbError(5, QStringLiteral("Invalid procedure call"));
        return opened.size() > failures;
    }
    bool startProgram(const QString& program, const QStringList& arguments) override
    {
        started << (QStringList{program} + arguments);
        return canStart;
    }

    // 100 is more tries than ConnectW3 makes, so the desktop never answers.
    int failures = 0; // openUrl fails this many times, then answers
    bool canStart = true;
    bool raise = false;
    QList<QUrl> opened;
    QList<QStringList> started;
};

class ConnectW3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = &useScriptedPrompts();
        auto l = std::make_unique<FakeLauncher>();
        launcher = l.get();
        // Ownership of the launcher passes to setBrowserLauncher; the raw pointer stays usable
        // until TearDown replaces it with nullptr.
        setBrowserLauncher(std::move(l));
    }
    void TearDown() override { setBrowserLauncher(nullptr); }
    void setCommand(const QString& command)
    {
        // Writes the key's unnamed value as a string, which is where ConnectW3 looks for the
        // command.
        reg::SetValue(reg::HKEY_CLASSES_ROOT, QStringLiteral("http\\shell\\open\\command"),
                      QString(), {reg::REG_SZ, command, 0});
    }

    TempHome home;
    ScriptedPrompts* prompts = nullptr;
    FakeLauncher* launcher = nullptr;
    const QString url = QString::fromLatin1(PellacorHomePage);
};

} // namespace

TEST_F(ConnectW3Test, TheHomePageGoesToTheRunningBrowserAndNothingIsStarted)
{
    // With failures at 0 the first openUrl succeeds, so the registry command is never used.
    setCommand(QStringLiteral("mybrowser %1"));
    mnuHelpWebHome_Click();
    EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl(url)});
    EXPECT_TRUE(launcher->started.isEmpty());
    EXPECT_TRUE(prompts->calls().empty());
}

TEST_F(ConnectW3Test, WhenNoneAnswersTheConfiguredBrowserIsStartedWithTheAddress)
{
    launcher->failures = 100;
    // The quoted program path with its space becomes one argument without its quotes, and "%1"
    // becomes the bare address.
    setCommand(QStringLiteral("\"/opt/My Browser/browser\" --new-window \"%1\""));
    ConnectW3(url);
    EXPECT_EQ(launcher->opened.size(), 1);
    ASSERT_EQ(launcher->started.size(), 1);
    EXPECT_EQ(launcher->started[0], (QStringList{QStringLiteral("/opt/My Browser/browser"),
                                                 QStringLiteral("--new-window"), url}));
    EXPECT_TRUE(prompts->calls().empty());
}

TEST_F(ConnectW3Test, ABrowserStartedWithoutTheAddressIsAskedAgainAtMostSixTimes)
{
    setCommand(QStringLiteral("mybrowser -nohome"));
    launcher->failures = 3; // answers at the fourth try
    ConnectW3(url);
    EXPECT_EQ(launcher->opened.size(), 4);
    EXPECT_EQ(launcher->started, (QList<QStringList>{{"mybrowser", "-nohome"}}));
    EXPECT_TRUE(prompts->calls().empty());

    launcher->opened.clear();
    launcher->started.clear();
    launcher->failures = 100; // never answers: seven tries, one start, and the user is told
    ConnectW3(url);
    // One first try and then six more after the program has started.
    EXPECT_EQ(launcher->opened.size(), 7);
    EXPECT_EQ(launcher->started.size(), 1);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(url));
    EXPECT_EQ(prompts->messages()[0].flags, mb::Information);
}

TEST_F(ConnectW3Test, WithoutABrowserTheUserIsToldWhereToGo)
{
    launcher->failures = 100;
    ConnectW3(url); // an empty registry: no command to start
    EXPECT_EQ(launcher->opened.size(), 1);
    EXPECT_TRUE(launcher->started.isEmpty());
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(url));

    prompts->clear();
    setCommand(QStringLiteral("/no/such/browser"));
    // A start that fails leads to the same information box as a missing command.
    launcher->canStart = false;
    ConnectW3(url);
    EXPECT_EQ(launcher->started.size(), 1);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(url));
}

TEST_F(ConnectW3Test, OtherErrorsGoToTheErrorReport)
{
    // The raised VbError is not a launch failure, so it reaches the error box; Ignore is queued as
    // its answer.
    launcher->raise = true;
    prompts->answerMsgBox(mb::Ignore);
    ConnectW3(url);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.startsWith(
        QStringLiteral("Error 5 in StartWebBrowser:ConnectW3")));
}

TEST_F(ConnectW3Test, RegistryLookUpsGiveStringsOnly)
{
    const QString key = QStringLiteral("http\\shell\\open\\command");
    EXPECT_EQ(QueryRegistryValue(reg::HKEY_CLASSES_ROOT, key, QString()), QString());
    setCommand(QStringLiteral("mybrowser \"%1\""));
    EXPECT_EQ(QueryRegistryValue(reg::HKEY_CLASSES_ROOT, key, QString()),
              QStringLiteral("mybrowser \"%1\""));
    EXPECT_EQ(QueryRegistryValue(reg::HKEY_CLASSES_ROOT,
                                 QStringLiteral("HTTP\\Shell\\Open\\Command"), QString()),
              QStringLiteral("mybrowser \"%1\"")); // key names compare without case
    EXPECT_EQ(QueryRegistryValue(reg::HKEY_CURRENT_USER, key, QString()), QString());
    // A DWORD value reads back as an empty string, the same as a value that is missing.
    reg::SetValue(reg::HKEY_CLASSES_ROOT, key, QStringLiteral("Flags"), {reg::REG_DWORD, {}, 7});
    EXPECT_EQ(QueryRegistryValue(reg::HKEY_CLASSES_ROOT, key, QStringLiteral("Flags")), QString());
}
