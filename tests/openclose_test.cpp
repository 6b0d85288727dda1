// Opening and closing the library with the main window: the user list, the clearing of stale
// locks, and what the window does when the library cannot be opened. Other copies of the
// program are real processes.

#include "backendtestutil.h"
#include "catalogue.h"
#include "librarysets.h"
#include "richtextbox.h"
#include "session.h"
#include "statusbar.h"
#include "windowfixture.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <sqlite3.h>

using namespace tw;
using namespace tw::test;

namespace {

int lockedRows(const QString& path)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE \"MultiUserLocked\" = 1"),
        dao::dbOpenSnapshot);
    const int n = rs->Fields(QStringLiteral("N")).toInt();
    rs->Close();
    db->Close();
    return n;
}

void lockEntry(const QString& path, const QString& group, const QString& description,
               const QString& user)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    db->Execute(dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                        "\"MultiUserName\" = ? WHERE \"Group\" = ? AND "
                                        "\"Description\" = ?"),
                         {true, user, group, description}));
    db->Close();
}

// Counts rows by reading the file directly (or the server's database as a plain client),
// without joining the program's copies: polling a library that another copy is starting on
// must not make that copy's exclusive open fail.
int peekCount(const QString& path, const char* sql)
{
    if (dao::DBEngine::IsServerName(path)) {
        const QStringList row =
            dao::testutil::RawServer(path.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0))
                .exec(QString::fromUtf8(sql));
        bool ok = false;
        const int n = row.value(0).toInt(&ok);
        return ok ? n : -1;
    }
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

bool waitFor(const std::function<bool()>& condition, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// Another copy of the program, started as a real process on the same library, in multi-user
// mode unless told otherwise. It ends the normal way on SIGTERM.
class OtherCopy {
public:
    explicit OtherCopy(const QString& library, bool multiUser = true)
    {
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        s.setValue(QStringLiteral("Settings/MultiUser"),
                   multiUser ? QStringLiteral("1") : QStringLiteral("0"));
        s.setValue(QStringLiteral("Settings/ShowWebPage"), QStringLiteral("0"));
        s.sync();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TARNWICK_EXE), {});
    }
    ~OtherCopy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() { return m_process.waitForStarted(10000); }
    void endNormally()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        m_process.waitForFinished(20000);
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    bool running()
    {
        m_process.waitForFinished(0); // takes note of an end that came
        return m_process.state() == QProcess::Running;
    }
    int exitCode() const { return m_process.exitCode(); }
    // Ends it as a crash would: no chance to take anything back.
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(20000);
    }

private:
    QTemporaryDir m_home, m_config;
    QProcess m_process;
};

class OpenCloseTest : public WindowTest {
protected:
    void useMultiUser() { settings::MultiUser.writeText(QStringLiteral("1")); }
    std::vector<Row> twoEntries() const
    {
        return {{"A", "one", QStringLiteral("x"), {}, {}},
                {"A", "two", QStringLiteral("y"), {}, {}}};
    }
};

// The presence of copies on a library: the user list, the clearing of stale locks and the
// exclusive hold, on a library file and on a library on the test server.
class PresenceTest : public OpenCloseTest, public ::testing::WithParamInterface<dao::testutil::Backend> {
protected:
    void SetUp() override
    {
        OpenCloseTest::SetUp();
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
        lib = place.name();
        settings::Database.write(lib);
    }
    dao::testutil::LibraryPlace place{GetParam()};
    QString lib;
};

TEST_P(PresenceTest, SingleUserAddsNoRowAndClearsStaleLocksWhenAlone)
{
    makeLibrary(lib, twoEntries());
    lockEntry(lib, "A", "one", "ghost");
    openWindow();
    EXPECT_FALSE(w->session().MultiUser());
    EXPECT_TRUE(w->session().Data1().Exclusive);
    EXPECT_FALSE(statusBar()->Panels(QStringLiteral("Locked")).Visible());
    EXPECT_EQ(userRows(lib), 0);
    EXPECT_EQ(lockedRows(lib), 0);
    closeWindow();
    EXPECT_EQ(userRows(lib), 0);
}

// Copies of the program killed with SIGKILL leave their user rows behind. The next copy that
// finds itself alone on the library (its presence proves it) takes those rows out and clears
// the locks; while a copy is still there, its row and the locks stay.
TEST_P(PresenceTest, RowsLeftByKilledCopiesAreRemovedByTheNextCopyAlone)
{
    // The test server may have started a moment ago, which looks like a restart whose copies
    // have not connected again yet: here presence is known from the start.
    qputenv("TARNWICK_PRESENCE_GRACE_S", "0");
    makeLibrary(lib, twoEntries());
    const char* countUsers = "SELECT COUNT(*) FROM \"UserList\"";
    {
        OtherCopy first(lib), second(lib);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(second.started());
        ASSERT_TRUE(waitFor([&] { return peekCount(lib, countUsers) == 2; }));
        first.kill();
        second.kill();
    }
    EXPECT_EQ(peekCount(lib, countUsers), 2);
    lockEntry(lib, "A", "one", "killed copy");

    // A copy still there keeps its row, and the locks stay while it is.
    OtherCopy there(lib);
    ASSERT_TRUE(there.started());
    ASSERT_TRUE(waitFor([&] { return peekCount(lib, countUsers) == 1; }))
        << "the copy that started alone took out the rows of the killed ones";
    lockEntry(lib, "A", "one", "killed copy");
    useMultiUser();
    openWindow();
    EXPECT_EQ(userRows(lib), 2);
    EXPECT_EQ(lockedRows(lib), 1);
    closeWindow();
    there.kill();

    // Alone again: the killed copy's row goes, then the locks.
    openWindow();
    EXPECT_EQ(userRows(lib), 1);
    EXPECT_EQ(lockedRows(lib), 0);
    closeWindow();
    EXPECT_EQ(userRows(lib), 0);
    qunsetenv("TARNWICK_PRESENCE_GRACE_S");
}

TEST_P(PresenceTest, MultiUserAddsOneRowKeepsOneOnReopenAndLeavesNoneBehind)
{
    makeLibrary(lib, twoEntries());
    useMultiUser();
    openWindow();
    EXPECT_TRUE(w->session().MultiUser());
    EXPECT_FALSE(w->session().Data1().Exclusive);
    EXPECT_TRUE(statusBar()->Panels(QStringLiteral("Locked")).Visible());
    EXPECT_FALSE(w->session().CurrentUserName().isEmpty());
    EXPECT_EQ(userRows(lib), 1);
    w->session().OpenTheData(); // as the Options dialog does after Apply
    w->session().OpenTheData();
    EXPECT_EQ(userRows(lib), 1);
    closeWindow();
    EXPECT_EQ(userRows(lib), 0);
}

TEST_P(PresenceTest, SwitchingToSingleUserTakesTheRowBack)
{
    makeLibrary(lib, twoEntries());
    useMultiUser();
    openWindow();
    settings::MultiUser.writeText(QStringLiteral("0"));
    w->session().OpenTheData();
    EXPECT_EQ(userRows(lib), 0);
}

TEST_P(PresenceTest, LocksAreClearedOnlyByTheLastCopyToLeave)
{
    makeLibrary(lib, twoEntries());
    lockEntry(lib, "A", "two", "someone");
    OtherCopy other(lib);
    ASSERT_TRUE(other.started());
    // The other copy was alone: it cleared the stale lock and entered its user.
    ASSERT_TRUE(waitFor(
        [&] { return peekCount(lib, "SELECT COUNT(*) FROM \"UserList\"") == 1; }));
    EXPECT_EQ(peekCount(lib,
                        "SELECT COUNT(*) FROM \"CodeTable\" WHERE \"MultiUserLocked\" = TRUE"),
              0);
    lockEntry(lib, "A", "two", "someone");

    useMultiUser();
    openWindow();
    EXPECT_EQ(userRows(lib), 2);
    EXPECT_EQ(lockedRows(lib), 1); // not alone: nothing cleared
    closeWindow();
    EXPECT_EQ(userRows(lib), 1);
    EXPECT_EQ(lockedRows(lib), 1);

    other.endNormally();
    ASSERT_TRUE(other.finished());
    EXPECT_EQ(userRows(lib), 0);
    EXPECT_EQ(lockedRows(lib), 0); // the last one out cleared them
}

TEST_F(OpenCloseTest, ALibraryThatCannotBeOpenedLeavesTheWindowUpWithAClearMessage)
{
    struct Case {
        const char* name;
        std::function<QString(const QString& dir)> prepare; // returns the library path
        int number;
    };
    const std::vector<Case> cases = {
        {"missing folder", [](const QString& dir) { return dir + "/no/such/folder/Code.mdb"; },
         err::InvalidPath},
        {"text file",
         [](const QString& dir) {
             QFile f(dir + "/notes.mdb");
             f.open(QIODevice::WriteOnly);
             f.write("This is not a library.\n");
             return f.fileName();
         },
         err::NotALibrary},
        {"library without CodeTable",
         [](const QString& dir) {
             const QString p = dir + "/notes.mdb";
             dao::DBEngine::CreateDatabase(p)->Execute(
                 dao::Sql("CREATE TABLE \"Notes\" (\"Text\" LONGTEXT)"));
             return p;
         },
         err::TableNotFound},
        {"a server's address with a password",
         [](const QString& dir) {
             return QStringLiteral("postgresql://ann:hunter2@/team?host=%1/none").arg(dir);
         },
         err::InvalidPath},
        {"library holding code of its own",
         [](const QString& dir) {
             const QString p = dir + "/trigger.mdb";
             makeLibrary(p, {});
             dao::DBEngine::OpenDatabase(p)->Execute(
                 dao::Sql("CREATE TABLE \"Log\" (\"Text\" LONGTEXT)"));
             // Added behind the engine's back, as another tool would.
             sqlite3* db = nullptr;
             sqlite3_open(QFile::encodeName(p).constData(), &db);
             sqlite3_exec(db,
                          "CREATE TRIGGER \"note\" AFTER UPDATE ON \"CodeTable\" BEGIN "
                          "INSERT INTO \"Log\" VALUES ('x'); END",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
             return p;
         },
         err::UnsupportedLibrary},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = c.prepare(dir.path());
        settings::Database.writeText(path);
        prompts->clear();
        openWindow();
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_EQ(tree()->Count(), 0) << c.name;
        ASSERT_EQ(prompts->messages().size(), 1u) << c.name;
        const QString text = prompts->messages()[0].prompt;
        EXPECT_TRUE(text.startsWith(QStringLiteral("The library could not be opened:"))) << c.name;
        // A password in the name is masked in the box.
        EXPECT_TRUE(text.contains(dao::displayName(path))) << c.name;
        EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("error %1").arg(c.number)))
            << c.name << ": " << text.toStdString();
        // Single-user mode shows no "Locked" panel, and nothing offers to change entries of a
        // library that is not there.
        EXPECT_FALSE(statusBar()->Panels(QStringLiteral("Locked")).Visible()) << c.name;
        for (const char* name : {"mnuFileNew", "mnuFileDelete", "mnuFileAttach"})
            EXPECT_FALSE(actionIn(*w, name)->isEnabled()) << c.name << ": " << name;
        closeWindow();
    }
}

TEST_P(PresenceTest, ALibraryHeldExclusivelyByAnotherCopyIsRefusedClearly)
{
    makeLibrary(lib, twoEntries());
    QProcess holder;
    holder.start(QStringLiteral(TW_ENGINE_PEER),
                 {QStringLiteral("hold"), lib, QStringLiteral("exclusive")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("ready"));
    openWindow();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(tree()->Count(), 0);
    ASSERT_NE(prompts->lastMessage(), nullptr);
    EXPECT_TRUE(prompts->lastMessage()->prompt.contains(
        QStringLiteral("open in another copy of Tarnwick in single-user mode")))
        << prompts->lastMessage()->prompt.toStdString();
    holder.write("\n");
    holder.closeWriteChannel();
    holder.waitForFinished(5000);
    // Once it is free the library opens (as after Options > Apply).
    w->session().OpenTheData();
    EXPECT_EQ(tree()->Count(), 4);
}

TW_BOTH_BACKENDS(PresenceTest);

// Whether another process holds the library's presence lock for writing (a copy that has the
// library to itself), asked without taking any lock.
bool heldExclusively(const QString& library)
{
    const int fd = ::open(QFile::encodeName(library + QStringLiteral(".lck")).constData(),
                          O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(fd);
    return held;
}

// A copy in single-user mode has the library to itself from its load on: a second copy, in
// either mode, is refused at its start with one message that says why and how to share the
// library; the first copy is not disturbed and ends normally.
TEST_F(OpenCloseTest, ASecondCopyIsRefusedWhileASingleUserCopyHasTheLibrary)
{
    makeLibrary(home->libraryPath(), twoEntries());
    OtherCopy first(home->libraryPath(), /*multiUser=*/false);
    ASSERT_TRUE(first.started());
    // Held from its load on, before anything is clicked.
    ASSERT_TRUE(waitFor([&] { return heldExclusively(home->libraryPath()); }));

    for (const bool multiUser : {false, true}) {
        SCOPED_TRACE(multiUser ? "this copy in multi-user mode" : "in single-user mode");
        settings::MultiUser.writeText(multiUser ? QStringLiteral("1") : QStringLiteral("0"));
        prompts->clear();
        openWindow();
        EXPECT_FALSE(w->session().isOpen());
        EXPECT_EQ(tree()->Count(), 0);
        ASSERT_EQ(prompts->messages().size(), 1u); // one message, no error report
        const QString text = prompts->messages()[0].prompt;
        EXPECT_EQ(prompts->messages()[0].flags, mb::Information);
        EXPECT_TRUE(text.contains(home->libraryPath())) << text.toStdString();
        EXPECT_TRUE(text.contains(
            QStringLiteral("open in another copy of Tarnwick in single-user mode")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"Enable Multi User Mode\"")))
            << text.toStdString();
        closeWindow();
    }
    // The first copy was never disturbed: it still has the library, and ends normally.
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(heldExclusively(home->libraryPath()));
    first.endNormally();
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(heldExclusively(home->libraryPath()));
}

// The other way round: a copy in multi-user mode has the library open, and a copy in
// single-user mode cannot have it to itself; it says so, and how to share it.
TEST_F(OpenCloseTest, ASingleUserCopyIsRefusedWhileAnotherCopyHasTheLibraryOpen)
{
    makeLibrary(home->libraryPath(), twoEntries());
    const char* countUsers = "SELECT COUNT(*) FROM \"UserList\"";
    OtherCopy other(home->libraryPath(), /*multiUser=*/true);
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(waitFor([&] { return peekCount(home->libraryPath(), countUsers) == 1; }));
    openWindow(); // single-user mode
    EXPECT_FALSE(w->session().isOpen());
    EXPECT_EQ(tree()->Count(), 0);
    ASSERT_EQ(prompts->messages().size(), 1u);
    const QString text = prompts->messages()[0].prompt;
    EXPECT_EQ(prompts->messages()[0].flags, mb::Information);
    EXPECT_TRUE(text.contains(QStringLiteral("open in another copy of Tarnwick, and single-user "
                                             "mode needs it to itself")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Enable Multi User Mode\""))) << text.toStdString();
    closeWindow();
    // The other copy keeps its place in the user list and ends normally.
    EXPECT_EQ(peekCount(home->libraryPath(), countUsers), 1);
    EXPECT_TRUE(other.running());
    other.endNormally();
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(peekCount(home->libraryPath(), countUsers), 0);
}

// A window in single-user mode goes on undisturbed while a second copy, in either mode, tries to
// start on its library: every click shows its entry, and what is typed reaches the library.
// (A second copy in multi-user mode would otherwise join the library and make every entry this
// window shows fail to be taken to itself.)
TEST_F(OpenCloseTest, ASingleUserWindowIsNotDisturbedByASecondCopy)
{
    for (const bool secondMultiUser : {true, false}) {
        SCOPED_TRACE(secondMultiUser ? "second copy in multi-user mode"
                                     : "second copy in single-user mode");
        makeLibrary(home->libraryPath(), twoEntries());
        prompts->clear();
        openWindow(); // single-user mode
        ASSERT_EQ(tree()->Count(), 4);
        ASSERT_TRUE(w->session().isOpen());
        OtherCopy second(home->libraryPath(), secondMultiUser);
        ASSERT_TRUE(second.started());
        // Clicks and typing go on while the second copy starts, tries the library and is
        // refused.
        QElapsedTimer t;
        t.start();
        int round = 0;
        while (t.elapsed() < 4000 && prompts->messages().empty()) {
            ++round;
            click(node(QStringLiteral("Atwo")));
            EXPECT_EQ(txtFields()->value().toString(), QStringLiteral("y")) << round;
            click(node(QStringLiteral("Aone")));
            ASSERT_TRUE(txtFields()->isVisible());
            txtFields()->setFocus();
            QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(txtFields(), QStringLiteral("!"));
            QTest::qWait(50);
        }
        click(node(QStringLiteral("GroupA")));
        EXPECT_TRUE(prompts->messages().empty())
            << prompts->messages().front().prompt.toStdString();
        EXPECT_TRUE(w->isLoaded());
        // The second copy is still up (with its refusal), and has not joined the library.
        EXPECT_TRUE(second.running());
        EXPECT_EQ(userRows(home->libraryPath()), 0);
        EXPECT_EQ(libraryField(home->libraryPath(), "A", "one", "Code").toString(),
                  QStringLiteral("x") + QString(round, QLatin1Char('!')));
        closeWindow();
        EXPECT_FALSE(heldExclusively(home->libraryPath()));
        QFile::remove(home->libraryPath());
    }
}

TEST_F(OpenCloseTest, EditsThatCannotBeSavedAtCloseAreOfferedForRetryAndKeptOnTheClipboard)
{
    makeLibrary(home->libraryPath(), twoEntries());
    openWindow();
    click(node(QStringLiteral("Aone")));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), QStringLiteral("typed"));
    ASSERT_TRUE(txtFields()->DataChanged());
    const QString typed = txtFields()->value().toString();
    {
        // The library refuses every change from now on (a trigger of the window's connection:
        // a library file holding one is not opened).
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(
            QStringLiteral("CREATE TEMP TRIGGER \"refuse\" BEFORE UPDATE ON \"CodeTable\" "
                           "BEGIN SELECT RAISE(ABORT, 'the library refuses changes'); END"));
        db->Close();
    }
    prompts->answerMsgBox(mb::Retry);
    prompts->answerMsgBox(mb::Cancel);
    closeWindow();
    const auto messages = prompts->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].prompt.startsWith(
        QStringLiteral("Your changes to the entry shown could not be saved in the library:")));
    EXPECT_TRUE(messages[0].prompt.contains(QStringLiteral("the library refuses changes")));
    EXPECT_EQ(messages[0].flags, mb::RetryCancel | mb::Exclamation);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), typed);
    EXPECT_EQ(libraryField(home->libraryPath(), "A", "one", "Code").toString(),
              QStringLiteral("x"));
}

} // namespace

namespace {

QString otherCopyRuns(const QString& path, const QString& sql)
{
    QProcess other;
    other.start(QStringLiteral(TW_ENGINE_PEER), {QStringLiteral("exec"), path, sql});
    other.waitForFinished(30000);
    return QString::fromUtf8(other.readAllStandardOutput()).trimmed();
}

} // namespace

// Two users on one library. Here the entry with the highest row id is shown and typed into
// without moving on; another copy deletes it, and makes a new entry in the same group that takes
// the same row id, and types its work into it. Moving on here writes nothing into the other
// copy's entry: the user is told, and the text typed here is on the clipboard.
TEST_F(OpenCloseTest, AStaleEditNeverReachesAnotherEntryAndIsKeptForTheUser)
{
    makeLibrary(home->libraryPath(), twoEntries());
    useMultiUser();
    openWindow();
    click(node(QStringLiteral("Atwo")));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), QStringLiteral("B_LATE"));
    const QString typed = txtFields()->value().toString();
    ASSERT_TRUE(typed.contains(QStringLiteral("B_LATE")));
    const QString path = home->libraryPath();
    ASSERT_EQ(otherCopyRuns(path, QStringLiteral("DELETE FROM \"CodeTable\" WHERE "
                                                 "\"Description\" = 'two'")),
              QStringLiteral("changed 1"));
    ASSERT_EQ(otherCopyRuns(path, QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                                 "\"Description\", \"Code\", \"ColourCode\") "
                                                 "VALUES ('A', 'A_WORK', 'work of A', 1)")),
              QStringLiteral("changed 1"));
    prompts->clear();
    QGuiApplication::clipboard()->clear();
    click(node(QStringLiteral("Aone")));
    EXPECT_EQ(libraryField(path, "A", "A_WORK", "Code"), QVariant(QStringLiteral("work of A")));
    EXPECT_EQ(libraryField(path, "A", "one", "Code"), QVariant(QStringLiteral("x")));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(
        QStringLiteral("renamed or deleted by another user")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), typed);
    // The entry clicked is shown, and nothing is pending.
    EXPECT_EQ(txtFields()->value(), QVariant(QStringLiteral("x")));
    EXPECT_FALSE(txtFields()->DataChanged());
    closeWindow();
    EXPECT_EQ(libraryField(path, "A", "A_WORK", "Code"), QVariant(QStringLiteral("work of A")));
}

// Another copy holds the library's write lock for longer than the busy wait while the user moves
// on from an edit: one plain message (no error report) after one wait, with Retry and Cancel;
// the text stays in the editor, and Retry saves it once the library is free.
TEST_F(OpenCloseTest, ABusyLibraryIsToldPlainlyOnceAndTheEditWaitsForRetry)
{
    makeLibrary(home->libraryPath(), twoEntries());
    useMultiUser();
    openWindow();
    click(node(QStringLiteral("Aone")));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), QStringLiteral("kept"));
    const QString typed = txtFields()->value().toString();
    QProcess writer;
    writer.start(QStringLiteral(TW_ENGINE_PEER), {"writing", home->libraryPath(), "-"});
    ASSERT_TRUE(writer.waitForReadyRead(10000));
    ASSERT_EQ(writer.readLine().trimmed(), "ready");
    prompts->clear();
    prompts->answerMsgBox(mb::Cancel);
    QElapsedTimer t;
    t.start();
    click(node(QStringLiteral("Atwo")));
    const qint64 frozen = t.elapsed();
    std::printf("the window waited %lld ms on the busy library\n", static_cast<long long>(frozen));
    ASSERT_EQ(prompts->messages().size(), 1u);
    const auto box = prompts->messages()[0];
    EXPECT_TRUE(box.prompt.startsWith(QStringLiteral("The library is busy")))
        << box.prompt.toStdString();
    EXPECT_EQ(box.flags, mb::RetryCancel | mb::Exclamation);
    // The edit is still there, on its entry.
    EXPECT_EQ(txtFields()->value().toString(), typed);
    EXPECT_TRUE(txtFields()->DataChanged());
    EXPECT_EQ(libraryField(home->libraryPath(), "A", "one", "Code"), QVariant(QStringLiteral("x")));

    // Once the other copy is done, Retry (the default) saves it.
    writer.write("\n");
    writer.waitForFinished(10000);
    prompts->clear();
    click(node(QStringLiteral("Atwo")));
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_EQ(libraryField(home->libraryPath(), "A", "one", "Code"), QVariant(typed));
    closeWindow();
}
