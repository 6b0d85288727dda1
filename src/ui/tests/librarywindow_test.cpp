// The window on a library file and on a library on a PostgreSQL server (the throwaway test
// server that CTest starts): the same tree, entries, find and locks from the "Database" setting
// and from --library; a server's name typed under Tools > Options; names that cannot be opened;
// Compact and Repair of a library on a server.

#include "backendtestutil.h"
#include "modaldriver.h"
#include "windowfixture.h"

#include "compactrepair.h"
#include "dialogscontroller.h"
#include "frmfind.h"
#include "frmoptions.h"
#include "settingsstore.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace tw;
using namespace tw::test;
using tw::dao::testutil::Backend;
using tw::dao::testutil::LibraryPlace;
using tw::dao::testutil::RawServer;
using tw::dao::testutil::serverHost;
using tw::dao::testutil::serverUri;

namespace {

// Bytes of every value, so that an attachment shows that nothing was lost on the way.
QByteArray allBytes()
{
    QByteArray b;
    for (int i = 0; i < 256; ++i)
        b.append(char(i));
    return b;
}

const std::vector<Row> kRows = {
    {"Strings", "Trim both", QStringLiteral("s = Trim$(s) ' both sides"), {}, {}},
    {"Strings", "Quote \"here\"", QStringLiteral("MsgBox \"Hello\""), {}, {}},
    {"Größen", "Maß ändern", QStringLiteral("' Maße: 5 € — 日本語"), {}, {}},
    {"Files", "Module", QVariant(), "Module.bin", allBytes()},
};

QByteArray settingsFile()
{
    QFile f(settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LibraryWindowTest : public WindowTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
        lib = place.name(QStringLiteral("Team.mdb"));
    }
    void TearDown() override
    {
        closeWindow();
        libraryForThisRun().clear();
        WindowTest::TearDown();
    }

    // Shows Tools > Options, lets `drive` work in it (it must close it).
    void options(const std::function<void(frmOptions*)>& drive)
    {
        whenModal<frmOptions>(drive);
        action("mnuToolsOptions")->trigger();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Options is still up";
    }
    // The location typed on the Multi User tab (multi-user mode is on), then OK.
    void chooseLibrary(const QString& name)
    {
        options([&](frmOptions* d) {
            d->tbsOptions->setCurrentIndex(1);
            QApplication::processEvents();
            EXPECT_TRUE(d->txtDatabase->isEnabled());
            d->txtDatabase->setFocus();
            d->txtDatabase->selectAll();
            QTest::keyClick(d->txtDatabase, Qt::Key_Delete);
            QTest::keyClicks(d->txtDatabase, name);
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
    }
    void findFromMenu(const QString& text)
    {
        whenModal<frmFind>([&](frmFind* d) {
            for (int i = 0; i < 100 && !d->FindText->hasFocus(); ++i)
                QTest::qWait(10);
            QTest::keyClicks(d->FindText, text);
            QTest::keyClick(d->FindText, Qt::Key_Return);
        });
        action("mnuEditFind")->trigger();
        QApplication::processEvents();
    }
    QStringList messagesSince(size_t first) const
    {
        QStringList out;
        const auto all = prompts->messages();
        for (size_t i = first; i < all.size(); ++i)
            out << all[i].prompt;
        return out;
    }

    LibraryPlace place{GetParam()};
    QString lib;
};

const QStringList kAllEntries = {"Files|Module", "Größen|Maß ändern", "Strings|Quote \"here\"",
                                 "Strings|Trim both"};

TEST_P(LibraryWindowTest, OpensTheLibraryOfTheSettingWithItsTreeEntriesFindAndLocks)
{
    makeLibrary(lib, kRows);
    settings::Database.write(lib);
    settings::MultiUser.write(true);
    openWindow();
    ASSERT_TRUE(w->session().isOpen()) << messagesSince(0).join('\n').toStdString();
    EXPECT_EQ(w->session().DatabaseName(), lib);
    EXPECT_EQ(shownEntries(), kAllEntries);
    EXPECT_EQ(userRows(lib), 1);

    // The entry shown is locked for this window in the library, and its code is there to edit.
    click(node(QStringLiteral("GrößenMaß ändern")));
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("' Maße: 5 € — 日本語"));
    EXPECT_TRUE(libraryField(lib, "Größen", "Maß ändern", "MultiUserLocked").toBool());
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(txtFields(), " ok");

    // Find narrows the tree to what the library's LIKE finds (letter case ignored).
    findFromMenu(QStringLiteral("*hello*"));
    EXPECT_EQ(shownEntries(), QStringList{"Strings|Quote \"here\""});

    closeWindow();
    EXPECT_EQ(libraryField(lib, "Größen", "Maß ändern", "Code").toString(),
              QStringLiteral("' Maße: 5 € — 日本語 ok"));
    EXPECT_FALSE(libraryField(lib, "Größen", "Maß ändern", "MultiUserLocked").toBool());
    EXPECT_EQ(userRows(lib), 0);
    EXPECT_EQ(prompts->messages().size(), 0u) << messagesSince(0).join('\n').toStdString();
}

TEST_P(LibraryWindowTest, LibraryNamedForTheRunStandsInForTheSettingUntilOptionsChooses)
{
    makeLibrary(home->libraryPath(), {{"Home", "Mine", QStringLiteral("x = 1"), {}, {}}});
    makeLibrary(lib, kRows);
    settings::Database.write(home->libraryPath());
    settings::MultiUser.write(true);
    const QByteArray stored = settingsFile();
    libraryForThisRun() = lib;
    openWindow();
    EXPECT_EQ(shownEntries(), kAllEntries);
    EXPECT_EQ(settingsFile(), stored); // the setting is not written for it

    // Options shows the library in use; choosing one there ends the stand-in.
    QString shown;
    options([&](frmOptions* d) {
        shown = d->txtDatabase->text();
        QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
    });
    EXPECT_EQ(shown, lib);
    chooseLibrary(home->libraryPath());
    EXPECT_TRUE(libraryForThisRun().isEmpty());
    EXPECT_EQ(shownEntries(), QStringList{"Home|Mine"});
    EXPECT_EQ(userRows(lib), 0);
}

TEST_P(LibraryWindowTest, TheProgramOpensTheLibraryGivenWithDashDashLibrary)
{
    // A lock left behind by a copy that is gone shows which library the program opened: the
    // first copy to open a library clears such locks.
    makeLibrary(home->libraryPath(), {{"Home", "Mine", QStringLiteral("x = 1"), {}, {}}});
    makeLibrary(lib, kRows);
    for (const QString& l : {home->libraryPath(), lib}) {
        auto db = dao::DBEngine::OpenDatabase(l);
        db->Execute(dao::Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                             "\"MultiUserName\" = ?",
                             {true, QStringLiteral("gone")}));
        db->Close();
    }
    settings::MultiUser.write(true);
    settings::Database.write(home->libraryPath());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TARNWICK_EXE), {QStringLiteral("--library"), lib});
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

    EXPECT_FALSE(libraryField(lib, "Strings", "Trim both", "MultiUserLocked").toBool());
    EXPECT_TRUE(libraryField(home->libraryPath(), "Home", "Mine", "MultiUserLocked").toBool());
    EXPECT_EQ(userRows(lib), 0);
    // The setting still names the library it named (the window keeps its placement there).
    EXPECT_EQ(settings::Database.readText(), home->libraryPath());
}

TEST_P(LibraryWindowTest, CompactAndRepairWorkOnTheLibraryAndWaitForOtherUsers)
{
    std::vector<Row> rows;
    for (int i = 0; i < 120; ++i)
        rows.push_back({QStringLiteral("Group %1").arg(i % 3),
                        QStringLiteral("Entry %1").arg(i, 3, 10, QChar('0')),
                        QStringLiteral("' line %1 of many\n").arg(i).repeated(600),
                        {},
                        {}});
    makeLibrary(lib, rows);
    {
        auto db = dao::DBEngine::OpenDatabase(lib);
        db->Execute(dao::Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" >= ?",
                             {"Entry 030"}));
        db->Execute(dao::Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?", {true}));
        db->Close();
    }
    settings::Database.write(lib);
    settings::MultiUser.write(true);
    openWindow();
    ASSERT_EQ(shownEntries().size(), 30);
    const qint64 before = place.storedBytes(QStringLiteral("Team.mdb"));

    // Another copy (a real process) has the library open: the in-use message, Cancel.
    {
        qputenv("TARNWICK_TEST_HELPERS",
                QFileInfo(QStringLiteral(TW_ENGINE_PEER)).absolutePath().toLocal8Bit());
        dao::testutil::Peer other(lib, QStringLiteral("shared"));
        ASSERT_EQ(other.firstLine(), QStringLiteral("ready"));
        for (const char* item : {"mnuToolsCompact", "mnuToolsRepair"}) {
            const size_t first = prompts->messages().size();
            prompts->answerMsgBox(mb::Cancel);
            action(item)->trigger();
            QApplication::processEvents();
            EXPECT_EQ(w->dialogsController().lastStoreWork(), StoreWork::Cancelled) << item;
            EXPECT_EQ(messagesSince(first), QStringList{QString::fromUtf8(UsersStillConnected)})
                << item;
            EXPECT_EQ(shownEntries().size(), 30) << item; // opened again
        }
    }

    for (const char* item : {"mnuToolsCompact", "mnuToolsRepair"}) {
        const size_t first = prompts->messages().size();
        action(item)->trigger();
        QApplication::processEvents();
        EXPECT_EQ(w->dialogsController().lastStoreWork(), StoreWork::Done)
            << item << messagesSince(first).join('\n').toStdString();
        const QStringList said = messagesSince(first);
        if (place.isServer()) {
            // Nothing on the disk shows it: the window says so.
            ASSERT_EQ(said.size(), 1) << item;
            EXPECT_TRUE(said[0].contains(lib)) << said[0].toStdString();
            EXPECT_TRUE(said[0].contains(item == std::string("mnuToolsCompact")
                                             ? QStringLiteral("was compacted on its server")
                                             : QStringLiteral("was repaired on its server")))
                << said[0].toStdString();
        } else {
            EXPECT_EQ(said.size(), 0) << said.join('\n').toStdString();
        }
        EXPECT_EQ(shownEntries().size(), 30) << item;
        EXPECT_TRUE(w->session().isOpen()) << item;
    }
    EXPECT_LT(place.storedBytes(QStringLiteral("Team.mdb")), before);
    // The window that compacted was alone: the stale locks were cleared.
    EXPECT_FALSE(libraryField(lib, "Group 1", "Entry 001", "MultiUserLocked").toBool());
}

TW_BOTH_BACKENDS(LibraryWindowTest);

// ---- only a server -------------------------------------------------------------------------

class ServerNameWindowTest : public LibraryWindowTest {};

TEST_P(ServerNameWindowTest, OptionsTakesAServerNameAndBrowseStartsInTheApplicationFolder)
{
    makeLibrary(home->libraryPath(), {{"Home", "Mine", QStringLiteral("x = 1"), {}, {}}});
    makeLibrary(lib, kRows);
    settings::MultiUser.write(true);
    openWindow();
    ASSERT_EQ(shownEntries(), QStringList{"Home|Mine"});

    // Browse with a server's name in the box: the file dialog starts in the application
    // folder, and cancelling it leaves the name as typed.
    QString afterBrowse;
    options([&](frmOptions* d) {
        d->tbsOptions->setCurrentIndex(1);
        d->txtDatabase->setText(lib);
        QTest::mouseClick(d->cmdBrowse, Qt::LeftButton);
        afterBrowse = d->txtDatabase->text();
        QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
    });
    ASSERT_FALSE(prompts->calls().empty());
    EXPECT_EQ(prompts->calls().back().kind, ScriptedPrompts::Kind::OpenFile);
    EXPECT_EQ(prompts->calls().back().startedAt, home->appFolder());
    EXPECT_EQ(afterBrowse, lib);

    // Typed and confirmed, it is opened as a file would be: no question about a missing file.
    chooseLibrary(lib);
    EXPECT_EQ(settings::Database.read(), lib);
    EXPECT_EQ(shownEntries(), kAllEntries);
    EXPECT_EQ(prompts->messages().size(), 0u) << messagesSince(0).join('\n').toStdString();
    EXPECT_EQ(userRows(lib), 1);
    EXPECT_EQ(userRows(home->libraryPath()), 0);
    EXPECT_FALSE(settingsFile().contains("password"));
}

TEST_P(ServerNameWindowTest, ANameThatCannotBeOpenedIsExplainedAndNothingTypedIsLost)
{
    makeLibrary(home->libraryPath(), {{"Home", "Mine", QStringLiteral("x = 1"), {}, {}}});
    settings::MultiUser.write(true);
    const QString host = serverHost();
    const struct {
        const char* what;
        QString name;
        QByteArray password; // PGPASSWORD while it is opened; empty: unset
        int number;
        QString says;
    } cases[] = {
        {"not a URI", QStringLiteral("postgresql://[oops"), {}, 3044, QString()},
        {"an unreachable server", serverUri(QStringLiteral("postgres"),
                                            QStringLiteral("/nonexistent-tw-socket-folder")),
         {}, 3151, QStringLiteral("Could not reach the server")},
        {"a refused password",
         QStringLiteral("postgresql://tw_password_test@/postgres?host=%1").arg(host),
         "wrong-password", 3029, QStringLiteral("refused")},
        {"no such database", serverUri(QStringLiteral("tw_no_such_database")), {}, 3024,
         QString()},
    };
    openWindow();
    // A name with a password is refused by Options itself: nothing is stored or opened, and the
    // library in use stays open.
    {
        const QString withPassword =
            QStringLiteral("postgresql://tw_password_test:right-password@/postgres?host=%1")
                .arg(host);
        const size_t first = prompts->messages().size();
        options([&](frmOptions* d) {
            d->tbsOptions->setCurrentIndex(1);
            QApplication::processEvents();
            d->txtDatabase->selectAll();
            QTest::keyClick(d->txtDatabase, Qt::Key_Delete);
            QTest::keyClicks(d->txtDatabase, withPassword);
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
        });
        const QStringList said = messagesSince(first);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("~/.pgpass"))) << said[0].toStdString();
        EXPECT_FALSE(said[0].contains(QStringLiteral("right-password")));
        EXPECT_NE(settings::Database.read(), withPassword);
        EXPECT_TRUE(w->session().isOpen());
        EXPECT_EQ(shownEntries(), QStringList{"Home|Mine"});
    }
    int typed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        click(node(QStringLiteral("HomeMine")));
        const QString edit = QStringLiteral(" edit %1").arg(++typed);
        QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(txtFields(), edit);
        const QString expected = txtFields()->Text();

        if (!c.password.isEmpty())
            qputenv("PGPASSWORD", c.password);
        const size_t first = prompts->messages().size();
        chooseLibrary(c.name);
        qunsetenv("PGPASSWORD");
        const QStringList said = messagesSince(first);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("The library could not be opened:\r\n") +
                                       c.name))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("(error %1)").arg(c.number)))
            << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(c.says)) << said[0].toStdString();
        EXPECT_FALSE(w->session().isOpen());
        EXPECT_EQ(statusText(), QStringLiteral("No library open"));
        EXPECT_TRUE(shownEntries().isEmpty());
        // The edit reached the library it was typed in, which this copy left cleanly.
        EXPECT_EQ(libraryField(home->libraryPath(), "Home", "Mine", "Code").toString(), expected);
        EXPECT_EQ(userRows(home->libraryPath()), 0);

        chooseLibrary(home->libraryPath());
        ASSERT_EQ(shownEntries(), QStringList{"Home|Mine"});
    }
}


// A private server, so that its restart does not touch the other tests.
class PrivateServer {
public:
    PrivateServer() : m_state(m_dir.filePath(QStringLiteral("server.env")))
    {
        m_started = script(QStringLiteral("start"));
        const QString text = QString::fromUtf8(dao::testutil::fileBytes(m_state));
        static const QRegularExpression line(QStringLiteral("^PGHOST='([^']*)'$"),
                                             QRegularExpression::MultilineOption);
        m_host = line.match(text).captured(1);
    }
    ~PrivateServer()
    {
        if (m_started)
            script(QStringLiteral("stop"));
    }
    bool started() const { return m_started && !m_host.isEmpty(); }
    QString uri() const { return serverUri(QStringLiteral("postgres"), m_host); }
    bool restart() { return script(QStringLiteral("restart")); }

private:
    bool script(const QString& cmd)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TW_TEST_SERVER_SCRIPT), cmd, m_state});
        const bool ok = p.waitForFinished(180000) && p.exitCode() == 0;
        EXPECT_TRUE(ok) << cmd.toStdString() << ": " << p.readAllStandardError().toStdString();
        return ok;
    }
    QTemporaryDir m_dir;
    QString m_state;
    QString m_host;
    bool m_started = false;
};

TEST_P(ServerNameWindowTest, AServerRestartedUnderTheWindowIsToldAndNoEditIsLost)
{
    PrivateServer server;
    ASSERT_TRUE(server.started());
    const QString team = server.uri();
    makeLibrary(team, kRows);
    settings::Database.write(team);
    settings::MultiUser.write(true);
    openWindow();
    ASSERT_EQ(shownEntries(), kAllEntries);
    click(node(QStringLiteral("StringsTrim both")));
    QTest::keyClick(txtFields(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(txtFields(), " edited");

    ASSERT_TRUE(server.restart());
    // The next step that needs the library meets the lost connection: the window says so and
    // offers Retry, which connects again (the message box's default button, taken here).
    const size_t first = prompts->messages().size();
    click(node(QStringLiteral("StringsQuote \"here\"")));
    const auto said = prompts->messages();
    ASSERT_EQ(said.size(), first + 1);
    EXPECT_TRUE(said.back().prompt.contains(QStringLiteral("cannot be reached")))
        << said.back().prompt.toStdString();
    EXPECT_TRUE(said.back().prompt.contains(QStringLiteral("Nothing you typed is lost")));
    EXPECT_EQ(said.back().flags & 0xF, mb::RetryCancel);
    EXPECT_EQ(said.back().answer, mb::Retry);

    // The edit reached the library, the window goes on with the entry clicked and holds it,
    // and the copy is present on the library again: no other copy can have it to itself.
    EXPECT_EQ(libraryField(team, "Strings", "Trim both", "Code").toString(),
              QStringLiteral("s = Trim$(s) ' both sides edited"));
    EXPECT_TRUE(w->session().isOpen());
    EXPECT_EQ(txtFields()->Text(), QStringLiteral("MsgBox \"Hello\""));
    EXPECT_TRUE(libraryField(team, "Strings", "Quote \"here\"", "MultiUserLocked").toBool());
    EXPECT_FALSE(libraryField(team, "Strings", "Trim both", "MultiUserLocked").toBool());
    EXPECT_EQ(userRows(team), 1);
    qputenv("TARNWICK_TEST_HELPERS",
            QFileInfo(QStringLiteral(TW_ENGINE_PEER)).absolutePath().toLocal8Bit());
    EXPECT_TRUE(dao::testutil::runPeer({"try", team, "exclusive"}).startsWith("error 3196"));
    closeWindow();
    EXPECT_EQ(userRows(team), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerNameWindowTest, ::testing::Values(Backend::Server),
                         ::tw::dao::testutil::backendName);

} // namespace
