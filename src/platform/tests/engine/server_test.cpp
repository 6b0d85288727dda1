// What only a library on a server meets: bad addresses and accounts, a database that is no
// library, a connection killed or a server restarted under a running copy, a row held by
// another client past the busy wait.

#include "backendtestutil.h"

#include <QProcess>
#include <QTemporaryFile>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

// Fixture for tests that need a server library: every test is skipped when no test server is
// reachable, and `place` always uses the server back end.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
    }
    // The error a call raises, with its description.
    template <typename F> VbError failure(F&& f)
    {
        // Only VbError is caught; any other exception passes through to the test.
        try {
            f();
        } catch (const VbError& e) {
            return e;
        }
        // A call that raises nothing yields number 0 with an empty description, so a test
        // expecting an error fails on the comparison rather than on a throw.
        return VbError(0, QString());
    }
    // Runs `f` with environment variables set, and puts them back afterwards.
    template <typename F> void withEnv(const QHash<QByteArray, QByteArray>& vars, F&& f)
    {
        // The old value of each variable is read before it changes; a null value in `vars` unsets
        // the variable instead of setting it empty.
        QHash<QByteArray, QByteArray> old;
        for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
            old.insert(it.key(), qgetenv(it.key()));
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
        f();
        // A variable that read back as null is unset again; the others get their old value back.
        for (auto it = old.cbegin(); it != old.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }
    LibraryPlace place{Backend::Server};
};

TEST_F(ServerTest, BadAddressesEachHaveTheirOwnErrorAndMessage)
{
    const QString host = serverHost();
    struct Case {
        QString name;
        int expected;
        const char* says;
    };
    // In order: an unknown option, a password in the user part, a password as an option, a host
    // folder with no server in it, port 1 with a five second timeout, and a database that does not
    // exist.
    const Case cases[] = {
        {QStringLiteral("postgresql:///postgres?host=%1&no_such_option=1").arg(host),
         err::InvalidPath, "not a valid address"},
        {QStringLiteral("postgresql://me:secret@/postgres?host=%1").arg(host), err::InvalidPath,
         "password"},
        {QStringLiteral("postgresql:///postgres?host=%1&password=secret").arg(host),
         err::InvalidPath, "password"},
        {QStringLiteral("postgresql:///postgres?host=%1/no-such-folder").arg(host), 3151,
         "Could not reach"},
        {QStringLiteral("postgresql://127.0.0.1:1/postgres?connect_timeout=5"), 3151,
         "Could not reach"},
        {serverUri(QStringLiteral("tw_no_such_database")), err::LibraryNotFound, "does not exist"},
    };
    for (const Case& c : cases) {
        const VbError e = failure([&] { DBEngine::OpenDatabase(c.name); });
        EXPECT_EQ(e.number(), c.expected) << c.name.toStdString();
        EXPECT_TRUE(e.description().contains(QLatin1String(c.says)))
            << e.description().toStdString();
        // No message may echo the password text, whichever case raised it.
        EXPECT_FALSE(e.description().contains(QLatin1String("secret")));
        // libpq's reasons of several lines, indented with tabs, come as one clean line.
        EXPECT_FALSE(e.description().contains(QLatin1Char('\n')) ||
                     e.description().contains(QLatin1Char('\t')))
            << e.description().toStdString();
    }
    // A name that libpq cannot read is quoted with its password masked.
    const VbError bad = failure([&] {
        // "%zz" is no valid percent escape, so the address cannot be read; the message must quote
        // it with the user kept and the password shown as asterisks.
        DBEngine::OpenDatabase(
            QStringLiteral("postgresql://me:s3cr%zz@/postgres?host=%1").arg(host));
    });
    EXPECT_EQ(bad.number(), err::InvalidPath);
    EXPECT_FALSE(bad.description().contains(QLatin1String("s3cr"))) << bad.description().toStdString();
    EXPECT_TRUE(bad.description().contains(QLatin1String("me:****@"))) << bad.description().toStdString();
}

TEST_F(ServerTest, PasswordsComeOnlyFromThePasswordFileOrTheEnvironment)
{
    const QString library = place.newLibrary(); // made by the tests' own trusted account
    // Appending a user option makes the connection run as a role that needs a password, unlike the
    // account that made the library.
    const QString asRole = library + QStringLiteral("&user=tw_password_test");
    QTemporaryFile none;
    ASSERT_TRUE(none.open()); // an empty password file
    // No PGPASSWORD and an empty password file leave libpq nothing to send, so the server asks for
    // one: 3029.
    withEnv({{"PGPASSWORD", QByteArray()}, {"PGPASSFILE", none.fileName().toUtf8()}}, [&] {
        const VbError e = failure([&] { DBEngine::OpenDatabase(asRole); });
        EXPECT_EQ(e.number(), 3029);
        EXPECT_TRUE(e.description().contains(QLatin1String("asks for a password")))
            << e.description().toStdString();
    });
    withEnv({{"PGPASSWORD", "wrong-password"}}, [&] {
        const VbError e = failure([&] { DBEngine::OpenDatabase(asRole); });
        EXPECT_EQ(e.number(), 3029);
        EXPECT_TRUE(e.description().contains(QLatin1String("refused the password")))
            << e.description().toStdString();
    });
    QTemporaryFile pgpass;
    ASSERT_TRUE(pgpass.open());
    // One line whose host, port and database fields are all wildcards, matching only the test
    // role.
    pgpass.write("*:*:*:tw_password_test:right-password\n");
    pgpass.close();
    withEnv({{"PGPASSWORD", QByteArray()}, {"PGPASSFILE", pgpass.fileName().toUtf8()}}, [&] {
        auto db = DBEngine::OpenDatabase(asRole);
        EXPECT_TRUE(db->HasTable("CodeTable"));
    });
}

TEST_F(ServerTest, ADatabaseWithoutALibrary)
{
    // An empty database can become a library; one holding other tables is refused and left
    // as it was.
    {
        // A database with no tables opens, yet gains no CodeTable by being opened.
        auto db = DBEngine::OpenDatabase(place.name("empty"));
        EXPECT_EQ(db->TableDefCount(), 0);
        EXPECT_EQ(errorOf([&] { db->Execute(Sql("SELECT * FROM \"CodeTable\"")); }),
                  err::TableNotFound);
    }
    const QString other = place.name("other");
    // A raw connection puts an unrelated table in the database; the open is then refused with
    // NotALibrary.
    RawServer raw(place.database("other"));
    ASSERT_TRUE(raw.exec("CREATE TABLE accounts (id integer)").isEmpty());
    const VbError e = failure([&] { DBEngine::OpenDatabase(other); });
    EXPECT_EQ(e.number(), err::NotALibrary);
    EXPECT_TRUE(e.description().contains(QLatin1String("not a library")));
    // No function whose name starts with tw_ may have been created; the backslash makes the
    // underscore literal in LIKE.
    EXPECT_EQ(raw.exec("SELECT count(*) FROM pg_proc WHERE proname LIKE 'tw\\_%'"),
              QStringList({"0"}));
    // CreateDatabase refuses a database that already holds a library.
    const QString lib = place.newLibrary();
    // CreateDatabase on a database that already holds a library is refused as TargetExists.
    EXPECT_EQ(errorOf([&] { DBEngine::CreateDatabase(lib); }), err::TargetExists);
}

// Ends the engine's connections to the database from another client, as a server does when it
// shuts down.
void killConnections(LibraryPlace& place)
{
    // Ends every other backend on the library's database; pg_backend_pid() spares this admin
    // connection itself.
    RawServer admin;
    admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                              "datname = '%1' AND pid <> pg_backend_pid()")
                   .arg(place.database()));
}

TEST_F(ServerTest, AConnectionKilledInATransactionLeavesNothingHalfWritten)
{
    const QString library = place.newLibrary();
    auto db = DBEngine::OpenDatabase(library);
    addEntry(*db, "G", "before", "1");
    db->BeginTrans();
    addEntry(*db, "G", "half 1", "2");
    addEntry(*db, "G", "half 2", "3");
    killConnections(place);
    // The connection died inside the transaction, so the commit reports 3151 and that the rows
    // were not saved.
    const VbError e = failure([&] { db->CommitTrans(); });
    EXPECT_EQ(e.number(), 3151);
    EXPECT_TRUE(e.description().contains(QLatin1String("not saved")))
        << e.description().toStdString();
    // The transaction is gone: statements are refused until it is rolled back.
    EXPECT_EQ(errorOf([&] { addEntry(*db, "G", "inside", ""); }), 3151);
    // Rolling back the lost transaction raises nothing and clears the refusal.
    EXPECT_EQ(errorOf([&] { db->Rollback(); }), 0);
    // The next use connects again, with the copy's presence.
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" ORDER BY \"Description\""),
                                dbOpenSnapshot);
    // Only "before" is left: both rows written inside the killed transaction are gone.
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Fields("Description").toString(), "before");
    // The reconnected copy is present again, so another process asking for exclusive use is
    // refused with 3196.
    EXPECT_TRUE(runPeer({"try", library, "exclusive"}).startsWith("error 3196"));
    addEntry(*db, "G", "after", "4");
    // Another client sees "before" and "after", two rows in all.
    EXPECT_EQ(place.otherClient("Code.mdb", "SELECT count(*) FROM \"CodeTable\""),
              QStringList({"2"}));
}

TEST_F(ServerTest, ALostConnectionIsReportedOnceAndMadeAgain)
{
    const QString library = place.newLibrary();
    auto db = DBEngine::OpenDatabase(library);
    // A second, exclusive database on the same library; its hold must come back after the kill
    // too.
    auto exclusive = DBEngine::OpenDatabase(library, true);
    addEntry(*db, "G", "one", "1");
    killConnections(place);
    // The first call after the kill reports the loss with 3151 "was lost"; the retry of the same
    // call connects again and succeeds.
    const VbError e = failure([&] { addEntry(*db, "G", "two", "2"); });
    EXPECT_EQ(e.number(), 3151);
    EXPECT_TRUE(e.description().contains(QLatin1String("was lost")))
        << e.description().toStdString();
    addEntry(*db, "G", "two", "2");
    // The exclusive hold came back with the connection.
    EXPECT_TRUE(runPeer({"try", library, "shared"}).startsWith("error 3356"));
    auto rs = db->OpenRecordset(Sql("SELECT COUNT(*) AS n FROM \"CodeTable\""), dbOpenSnapshot);
    EXPECT_EQ(rs->Fields("n").toInt(), 2);
}

TEST_F(ServerTest, ARowHeldByAnotherClientEndsInTheBusyError)
{
    const QString library = place.newLibrary();
    auto db = DBEngine::OpenDatabase(library);
    addEntry(*db, "G", "held", "1");
    // The raw client's open transaction keeps its row lock on "held" until it rolls back.
    RawServer other(place.database());
    ASSERT_TRUE(other.exec("BEGIN").isEmpty());
    ASSERT_TRUE(
        other.exec("UPDATE \"CodeTable\" SET \"Code\" = 'other' WHERE \"Description\" = 'held'")
            .isEmpty());
    // The engine's update waits out the busy wait, then raises RecordLocked.
    const VbError e = failure([&] {
        db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE \"Description\" = ?",
                        {"mine", "held"}));
    });
    EXPECT_EQ(e.number(), err::RecordLocked);
    other.exec("ROLLBACK");
    // Once the other client rolls back, the same update goes through and Execute reports one row
    // changed.
    EXPECT_EQ(db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE \"Description\" = ?",
                              {"mine", "held"})),
              1);
}

TEST_F(ServerTest, AServerRestartedUnderARunningCopy)
{
    // A private server of its own, so that the restart does not touch other tests.
    QTemporaryDir dir;
    const QString state = dir.filePath("server.env");
    auto script = [&](const QString& cmd) {
        QProcess p;
        // Runs the server script with a command and the state file, giving each step up to 180000
        // ms, three minutes, and expecting exit code 0.
        p.start(QStringLiteral("bash"), {QStringLiteral(TW_TEST_SERVER_SCRIPT), cmd, state});
        EXPECT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    script(QStringLiteral("start"));
    QString host;
    {
        const QString text = QString::fromUtf8(fileBytes(state));
        // The host is taken from the line PGHOST='…' in the state file; an empty match stops the
        // test.
        static const QRegularExpression line(QStringLiteral("^PGHOST='([^']*)'$"),
                                             QRegularExpression::MultilineOption);
        host = line.match(text).captured(1);
    }
    ASSERT_FALSE(host.isEmpty());
    const QString library = serverUri(QStringLiteral("postgres"), host);
    {
        auto db = DBEngine::CreateDatabase(library);
        makeCodeTable(*db);
        addEntry(*db, "G", "before", "1");
        // The restart drops the connection under the open database; the next call reports it as
        // lost and its retry succeeds, leaving two rows.
        script(QStringLiteral("restart"));
        const VbError e = failure([&] { addEntry(*db, "G", "after", "2"); });
        EXPECT_EQ(e.number(), 3151);
        EXPECT_TRUE(e.description().contains(QLatin1String("was lost")))
            << e.description().toStdString();
        addEntry(*db, "G", "after", "2");
        auto rs = db->OpenRecordset(Sql("SELECT COUNT(*) AS n FROM \"CodeTable\""), dbOpenSnapshot);
        EXPECT_EQ(rs->Fields("n").toInt(), 2);
    }
    script(QStringLiteral("stop"));
    // After the stop, the host path no longer exists on disk.
    EXPECT_FALSE(QFileInfo::exists(host));
}

} // namespace
