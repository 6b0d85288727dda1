// Retry does what it says: a step that failed because a server restarted or went out of reach,
// or a disk filled up, runs again on Retry; Cancel stops the asking. The window on a server of
// the test's own (so that its restarts touch no other test) and on a small tmpfs for a full
// disk.

#include "lockpeer_client.h"
#include "olecontainer.h"
#include "privateserver.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

// Scripted prompts that run something of the test's when a message box comes up (the user
// mending the cause before answering: the server back, room made on a disk).
class MendingPrompts : public ScriptedPrompts {
public:
    // Run with the text of each message box before its scripted answer is given; when empty,
    // nothing runs.
    std::function<void(const QString&)> beforeAnswer;
    // Runs the test's mending step first, so the answer given back (Retry, say) meets a cause
    // already gone and the retried step can succeed.
    int MsgBox(const QString& prompt, int flags, const QString& title) override
    {
        if (beforeAnswer)
            beforeAnswer(prompt);
        return ScriptedPrompts::MsgBox(prompt, flags, title);
    }
};

class RetryWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        auto mending = std::make_unique<MendingPrompts>();
        // The raw pointer is kept so tests can set beforeAnswer later. Prompts takes the same
        // object before ownership moves into setPrompts, because `mending` is empty after the
        // move.
        mend = mending.get();
        prompts = mending.get();
        setPrompts(std::move(mending));
    }
    // Makes a library on the test's own server, holding group A with one coded entry and one empty
    // entry. It stores that library and multi-user mode in the settings; tests call it before
    // openWindow so the window starts on it.
    QString serverLibrary()
    {
        const QString team = server.newDatabase(QStringLiteral("team"));
        makeLibrary(team, {{"A", "one", QStringLiteral("first"), {}, {}},
                           {"A", "two", QVariant(), {}, {}}});
        settings::Database.write(team);
        settings::MultiUser.write(true);
        return team;
    }
    QString makeFile(const QString& name, const QByteArray& bytes)
    {
        // The file goes into the application folder. A failed open counts as a test failure, but
        // the path is still returned.
        const QString path = QDir(home->appFolder()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    int messagesContaining(const QString& text) const
    {
        // Counts the recorded messages that contain `text`, so a test can check one prompt came
        // exactly once whatever else was asked.
        int n = 0;
        for (const auto& m : prompts->messages())
            n += m.prompt.contains(text) ? 1 : 0;
        return n;
    }

    MendingPrompts* mend = nullptr;
    PrivateServer server;
};

TEST_F(RetryWindowTest, AnAttachCutOffByARestartIsDoneAgainByRetry)
{
    ASSERT_TRUE(server.started());
    const QString team = serverLibrary();
    openWindow();
    click(node(QStringLiteral("Atwo")));
    // The restart comes after the entry is shown, so the attach that follows is cut off on its
    // first try.
    ASSERT_TRUE(server.restart());
    prompts->answerOpenFile(makeFile(QStringLiteral("logo.bin"), QByteArray(5000, 'x')));
    // One Retry is queued: the attach fails once, asks, and runs again on the restarted server.
    prompts->answerMsgBox(mb::Retry);
    action("mnuFileAttach")->trigger();
    ASSERT_EQ(messagesContaining(QStringLiteral("cannot be reached")), 1);
    // The stored file name and the embedded container both show that the retried attach went
    // through.
    EXPECT_EQ(libraryField(team, "A", "two", "FileName").toString(), QStringLiteral("logo.bin"));
    EXPECT_EQ(w->findChild<OleContainer*>(QStringLiteral("oleField2"))->OLEType(),
              int(vbOLEEmbedded));
}

TEST_F(RetryWindowTest, AWaitOnALockWhileTheServerIsDownAsksOnceUntilTheUserActs)
{
    ASSERT_TRUE(server.started());
    const QString team = serverLibrary();
    openWindow();
    // A holder other than this window, so showing the entry leaves the window waiting on the lock.
    setLock(team, "A", "one", QStringLiteral("alice @ws7:311/0000beef"));
    click(node(QStringLiteral("Aone")));
    ASSERT_TRUE(w->recordLock().LockedByOther());
    ASSERT_TRUE(server.unreachable());
    for (int i = 0; i < 10; ++i) // a Cancel for every tick, should the window ask at each
        prompts->answerMsgBox(mb::Cancel);
    QTest::qWait(3000); // six ticks of the poll
    // Six ticks with the server down, and one message: after the Cancel the wait goes on without
    // asking again.
    EXPECT_EQ(messagesContaining(QStringLiteral("cannot be reached")), 1);
    // The user acts on the entry again: the wait goes on, and takes the entry once it is free.
    server.reachable();
    // The lock is cleared on the server and the entry clicked again; the loop below polls up to 10
    // seconds in 100 ms steps for the window to take it.
    setLock(team, "A", "one", QString());
    click(node(QStringLiteral("Aone")));
    QElapsedTimer t;
    t.start();
    while (w->recordLock().LockedByOther() && t.elapsed() < 10000)
        QTest::qWait(100);
    EXPECT_FALSE(w->recordLock().LockedByOther());
    EXPECT_EQ(lockHolder(team, "A", "one"), w->recordLock().holder());
}

TEST_F(RetryWindowTest, AServerDownAtTheStartIsOfferedRetry)
{
    ASSERT_TRUE(server.started());
    serverLibrary();
    ASSERT_TRUE(server.unreachable());
    // The server comes back only when the start-up prompt offering Retry appears, so the first
    // open fails and the one after Retry succeeds.
    mend->beforeAnswer = [this](const QString& prompt) {
        if (prompt.contains(QLatin1String("Press Retry")))
            server.reachable();
    };
    prompts->answerMsgBox(mb::Retry);
    openWindow();
    ASSERT_EQ(prompts->messages().size(), 1u);
    // The low four bits of the flags hold the set of buttons, which must be Retry and Cancel.
    EXPECT_EQ(prompts->messages()[0].flags & 0xF, mb::RetryCancel);
    EXPECT_EQ(shownEntries(), (QStringList{"A|one", "A|two"}));
    EXPECT_TRUE(w->session().isOpen());
}

TEST_F(RetryWindowTest, AUserTheServerDoesNotKnowIsToldWhatTheServerSaid)
{
    ASSERT_TRUE(server.started());
    const QString team = serverLibrary();
    // A user the server does not know must fail with the server's own words, not with the
    // unreachable message used for restarts.
    try {
        dao::DBEngine::OpenDatabase(team + QStringLiteral("&user=nosuchuser"));
        FAIL() << "opened";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 3029);
        EXPECT_TRUE(e.description().contains(QStringLiteral("role \"nosuchuser\" does not exist")))
            << e.description().toStdString();
        EXPECT_FALSE(e.description().contains(QStringLiteral("Could not reach")));
    }
}

// A small disk of its own: a tmpfs mounted for the test (root only).
class SmallDisk {
public:
    explicit SmallDisk(const QString& size)
    {
        // Mounts only when running as root; otherwise m_ok stays false and the tests skip. A size
        // such as "4m" is passed as the tmpfs size option.
        m_ok = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(),
                                           "tmpfs", 0, ("size=" + size).toUtf8().constData()) == 0;
    }
    ~SmallDisk()
    {
        // A lazy detach unmounts even while files are still open there, and it happens before
        // m_dir removes the folder.
        if (m_ok)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }
    // Fills the disk but for `room` bytes with a file "filler".
    void fill(qint64 room)
    {
        QFile f(path(QStringLiteral("filler")));
        f.open(QIODevice::WriteOnly);
        const QByteArray chunk(64 * 1024, 'f');
        // Writes 64 KiB chunks until one comes up short on the full disk. Then it shrinks the file
        // by `room` bytes, so fill(100 * 1024) leaves about 100 KiB free; the size is clamped at
        // zero.
        while (f.write(chunk) == chunk.size()) {
        }
        f.close();
        f.resize(std::max<qint64>(0, f.size() - room));
    }
    // Removing the filler frees the disk again; tests use it as the mending step before Retry.
    void makeRoom() { QFile::remove(path(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

TEST_F(RetryWindowTest, SaveToDiskOnAFullDiskNamesThatDiskAndRetryWritesTheFile)
{
    SmallDisk disk(QStringLiteral("4m"));
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // An attachment of 1500 KiB does not fit in the 100 KiB left, but it fits once the filler is
    // gone.
    const QByteArray bytes(1500 * 1024, 'z');
    makeLibrary(home->libraryPath(), {{"G", "Big", QVariant(), QStringLiteral("big.zip"), bytes}});
    openWindow();
    click(node(QStringLiteral("GBig")));
    disk.fill(100 * 1024);
    mend->beforeAnswer = [&](const QString&) { disk.makeRoom(); };
    prompts->answerBrowseFolder(disk.path());
    prompts->answerMsgBox(mb::Retry);
    action("mnuFileAddToProject")->trigger();
    ASSERT_EQ(prompts->messages().size(), 1u);
    const auto said = prompts->messages()[0];
    EXPECT_TRUE(said.prompt.contains(QStringLiteral("The file could not be written to ") +
                                     QDir::toNativeSeparators(disk.path())))
        << said.prompt.toStdString();
    // The message names the folder written to, not the library.
    EXPECT_FALSE(said.prompt.contains(QStringLiteral("the library")));
    EXPECT_EQ(said.flags & 0xF, mb::RetryCancel);
    QFile saved(disk.path(QStringLiteral("big.zip")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == bytes);
}

TEST_F(RetryWindowTest, AnAttachOnAFullDiskIsDoneAgainByRetry)
{
    SmallDisk disk(QStringLiteral("8m"));
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // The library itself lives on the small disk, so attaching 2 MiB with 256 KiB free fails while
    // writing the library.
    const QString library = disk.path(QStringLiteral("Code.mdb"));
    makeLibrary(library, {{"G", "Empty", QVariant(), {}, {}}});
    settings::Database.write(library);
    openWindow();
    click(node(QStringLiteral("GEmpty")));
    const QString file = makeFile(QStringLiteral("data.bin"), QByteArray(2 * 1024 * 1024, 'd'));
    disk.fill(256 * 1024);
    mend->beforeAnswer = [&](const QString&) { disk.makeRoom(); };
    prompts->answerOpenFile(file);
    prompts->answerMsgBox(mb::Retry);
    action("mnuFileAttach")->trigger();
    ASSERT_EQ(messagesContaining(QStringLiteral("The disk is full")), 1);
    EXPECT_EQ(libraryField(library, "G", "Empty", "FileName").toString(),
              QStringLiteral("data.bin"));
}

} // namespace
