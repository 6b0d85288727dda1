// The library session without a window (no application object at all): opening and closing
// in both modes, the user list, stale locks, reopening, a library that cannot be opened, and
// edits that cannot be saved when the library is let go.

#include "catalogue.h"
#include "errorof.h"
#include "msgbox.h"
#include "otherpeer.h"
#include "schema.h"
#include "session.h"
#include "settings.h"
#include "statement.h"
#include "temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;
using tw::test::errorOf;
using tw::test::otherCopyRuns;

namespace {

// The person using the session, scripted.
struct FakeUser : SessionUser {
    int MsgBox(const QString& prompt, int flags) override
    {
        asked << prompt;
        askedFlags.push_back(flags);
        if (answers.empty())
            return mb::Cancel;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void keepText(const QString& text) override { kept << text; }
    void modeChosen(bool multiUser) override { modes.push_back(multiUser); }
    void libraryOpened() override { ++opened; }

    QStringList asked;
    std::vector<int> askedFlags;
    std::deque<int> answers;
    QStringList kept;
    std::vector<bool> modes;
    int opened = 0;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<test::TempHome>(); }
    void TearDown() override
    {
        session.reset();
        home.reset();
    }

    LibrarySession& newSession()
    {
        session = std::make_unique<LibrarySession>(user);
        return *session;
    }

    // Reads a number from the library through a connection of its own.
    qint64 count(const char* sql)
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        const qint64 n = Query::number(*db, Sql(QString::fromLatin1(sql)), QStringLiteral("N"));
        db->Close();
        return n;
    }

    void addLockedEntry()
    {
        UpgradeDatabase(home->libraryPath());
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                        "\"MultiUserLocked\", \"MultiUserName\") VALUES ('G', 'E', 'code', 1, "
                        "'ghost')"));
        db->Close();
    }

    std::unique_ptr<test::TempHome> home;
    FakeUser user;
    std::unique_ptr<LibrarySession> session;
};

TEST_F(SessionTest, SingleUserOpensTheDefaultLibraryExclusivelyForItsDataAndAddsNoUser)
{
    LibrarySession& s = newSession();
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(errorOf([&] { s.catalogue(); }), err::ObjectNotSet);
    s.open(); // the library is made in the application folder on a first start
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.DatabaseName(), home->libraryPath());
    EXPECT_FALSE(s.MultiUser());
    EXPECT_TRUE(s.Data1().Exclusive);
    EXPECT_EQ(s.Data1().DatabaseName, home->libraryPath());
    EXPECT_EQ(user.modes, (std::vector<bool>{false}));
    EXPECT_EQ(user.opened, 1);
    EXPECT_EQ(s.CountUsers(), 0);
    EXPECT_EQ(s.catalogue().countEntries(), 0);
    s.close();
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"UserList\""), 0);
}

TEST_F(SessionTest, MultiUserKeepsOneUserRowThroughReopeningAndLeavesNoneBehind)
{
    settings::MultiUser.write(true);
    LibrarySession& s = newSession();
    s.open();
    EXPECT_TRUE(s.MultiUser());
    EXPECT_FALSE(s.Data1().Exclusive);
    EXPECT_FALSE(s.CurrentUserName().isEmpty());
    EXPECT_EQ(s.CountUsers(), 1);
    s.OpenTheData();
    s.OpenTheData();
    EXPECT_EQ(s.CountUsers(), 1);
    EXPECT_EQ(user.opened, 3);

    // Switching to single-user mode takes the row back.
    settings::MultiUser.write(false);
    s.OpenTheData();
    EXPECT_EQ(s.CountUsers(), 0);
    EXPECT_EQ(user.modes, (std::vector<bool>{true, true, true, false}));
    settings::MultiUser.write(true);
    s.OpenTheData();
    s.close();
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"UserList\""), 0);
}

TEST_F(SessionTest, StaleLocksAreClearedOnlyWhenNoOtherCopyIsPresent)
{
    addLockedEntry();
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        Catalogue(*db).addUser("copy that is there");
        db->Close();
    }
    settings::MultiUser.write(true);
    LibrarySession& s = newSession();
    {
        // The listed copy is present (a real process holding the library): its row and the
        // locks stay.
        QProcess other;
        other.start(QStringLiteral(TW_ENGINE_PEER), {"hold", home->libraryPath(), "shared"});
        ASSERT_TRUE(other.waitForReadyRead(10000));
        ASSERT_EQ(other.readLine().trimmed(), "ready");
        s.open();
        EXPECT_EQ(s.catalogue().lockedCount("G"), 1);
        s.close();
        EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE \"MultiUserLocked\" = 1"),
                  1);
        EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"UserList\""), 1);
        other.write("quit\n");
        other.waitForFinished(10000);
    }
    // That copy is gone without taking its row back: a copy that finds itself alone removes
    // the row, then clears the locks.
    s.open();
    EXPECT_EQ(s.catalogue().lockedCount("G"), 0);
    EXPECT_EQ(s.CountUsers(), 1); // this copy's own
    s.close();
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"UserList\""), 0);
}

TEST_F(SessionTest, AMissingLibraryIsMadeWithoutAskingOnlyInTheDefaultPlace)
{
    const QString elsewhere = home->appFolder() + QStringLiteral("/Shared/Code.mdb");
    ASSERT_TRUE(QDir().mkpath(home->appFolder() + QStringLiteral("/Shared")));
    settings::Database.write(elsewhere);
    LibrarySession& s = newSession();
    user.answers = {mb::No};
    EXPECT_EQ(errorOf([&] { s.open(); }), err::LibraryNotFound);
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_EQ(user.asked[0], QStringLiteral("There is no library at ") + elsewhere +
                                 QStringLiteral(". Create a new, empty library there?"));
    EXPECT_EQ(user.askedFlags[0], mb::YesNo | mb::Question);
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_FALSE(s.isOpen());
    // The failure names the library and the mode is known.
    EXPECT_EQ(s.DatabaseName(), elsewhere);
    EXPECT_EQ(user.modes, (std::vector<bool>{false}));

    user.answers = {mb::Yes};
    s.open();
    EXPECT_TRUE(s.isOpen());
    EXPECT_TRUE(QFile::exists(elsewhere));
    s.close();
    EXPECT_EQ(user.asked.size(), 2);

    // The default library, on a first start: made without a word.
    settings::Database.write(home->libraryPath());
    s.open();
    EXPECT_TRUE(QFile::exists(home->libraryPath()));
    EXPECT_EQ(user.asked.size(), 2);
    s.close();
}

// What a creation that was stopped leaves (an empty file, or an SQLite file without a single
// table) is no library: it is asked about as a missing one, and replaced on Yes.
TEST_F(SessionTest, AFileHoldingNoLibraryIsAskedAboutAsAMissingOne)
{
    const QString elsewhere = home->appFolder() + QStringLiteral("/Shared/Code.mdb");
    ASSERT_TRUE(QDir().mkpath(home->appFolder() + QStringLiteral("/Shared")));
    settings::Database.write(elsewhere);
    const std::vector<std::function<void()>> husks = {
        [&] { QFile(elsewhere).open(QIODevice::WriteOnly); },
        [&] { dao::DBEngine::CreateDatabase(elsewhere)->Close(); },
    };
    for (size_t i = 0; i < husks.size(); ++i) {
        SCOPED_TRACE(i);
        QFile::remove(elsewhere);
        husks[i]();
        const qint64 size = QFileInfo(elsewhere).size();
        LibrarySession& s = newSession();
        user.asked.clear();
        user.answers = {mb::No};
        EXPECT_EQ(errorOf([&] { s.open(); }), err::LibraryNotFound);
        ASSERT_EQ(user.asked.size(), 1);
        EXPECT_TRUE(user.asked[0].startsWith(QStringLiteral("There is no library at ")));
        EXPECT_EQ(QFileInfo(elsewhere).size(), size); // left as it was
        user.answers = {mb::Yes};
        s.open();
        EXPECT_TRUE(s.isOpen());
        EXPECT_EQ(s.catalogue().countEntries(), 0);
        s.close();
        EXPECT_FALSE(dao::DBEngine::IsEmptyLibraryFile(elsewhere));
    }
}

TEST_F(SessionTest, ALibraryThatCannotBeOpenedLeavesTheSessionClosed)
{
    settings::Database.write(home->appFolder() + QStringLiteral("/no/such/folder/Code.mdb"));
    LibrarySession& s = newSession();
    EXPECT_EQ(errorOf([&] { s.open(); }), err::InvalidPath);
    EXPECT_EQ(s.DatabaseName(), home->appFolder() + QStringLiteral("/no/such/folder/Code.mdb"));
    EXPECT_FALSE(s.isOpen());
    EXPECT_EQ(user.opened, 0);
    EXPECT_EQ(errorOf([&] { s.catalogue(); }), err::ObjectNotSet);
    s.close(); // nothing to let go, and nothing goes wrong
}

TEST_F(SessionTest, EditsThatCannotBeSavedAreOfferedForRetryAndThenKeptForTheUser)
{
    addLockedEntry();
    LibrarySession& s = newSession();
    // A control bound to the code, holding a change the user typed.
    QVariant shown;
    bool changed = false;
    s.Data1().bind({QStringLiteral("Code"), [&] { return shown; },
                    [&](const QVariant& v) {
                        shown = v;
                        changed = false;
                    },
                    [&] { return changed; }, [&] { changed = false; }});
    s.open();
    s.showEntry("G", "E");
    ASSERT_EQ(shown, QVariant(QStringLiteral("code")));
    shown = QStringLiteral("code typed");
    changed = true;
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        // On the session's own connection: a library file holding a trigger is not opened.
        db->Execute(Sql("CREATE TEMP TRIGGER \"refuse\" BEFORE UPDATE ON \"CodeTable\" BEGIN "
                        "SELECT RAISE(ABORT, 'the library refuses changes'); END"));
        db->Close();
    }
    user.answers = {mb::Retry, mb::Cancel};
    s.close();
    ASSERT_EQ(user.asked.size(), 2);
    EXPECT_TRUE(user.asked[0].contains(QStringLiteral("the library refuses changes")));
    EXPECT_EQ(user.askedFlags[0], mb::RetryCancel | mb::Exclamation);
    EXPECT_EQ(user.kept, (QStringList{"code typed"}));
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE \"Code\" = 'code'"), 1);
}

TEST_F(SessionTest, PendingEditsReachTheirLibraryBeforeAReopening)
{
    addLockedEntry();
    LibrarySession& s = newSession();
    QVariant shown;
    bool changed = false;
    s.Data1().bind({QStringLiteral("Code"), [&] { return shown; },
                    [&](const QVariant& v) {
                        shown = v;
                        changed = false;
                    },
                    [&] { return changed; }, [&] { changed = false; }});
    s.open();
    s.showEntry("G", "E");
    shown = QStringLiteral("typed before the reopening");
    changed = true;
    s.OpenTheData();
    EXPECT_FALSE(s.Data1().hasBoundRow());
    EXPECT_TRUE(user.asked.isEmpty());
    EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE \"Code\" = "
                    "'typed before the reopening'"),
              1);
}

// Another copy deletes the entry whose edit is pending here: moving on, saving or closing tells
// the user and keeps the text, once; nothing is written anywhere.
TEST_F(SessionTest, AnEditWhoseEntryAnotherCopyDeletedIsOfferedToTheUser)
{
    addLockedEntry();
    settings::MultiUser.write(true);
    LibrarySession& s = newSession();
    QVariant shown;
    bool changed = false;
    s.Data1().bind({QStringLiteral("Code"), [&] { return shown; },
                    [&](const QVariant& v) {
                        shown = v;
                        changed = false;
                    },
                    [&] { return changed; }, [&] { changed = false; }});
    s.open();
    for (const char* how : {"moving on", "saving", "closing"}) {
        SCOPED_TRACE(how);
        user.asked.clear();
        user.kept.clear();
        s.catalogue().createEntry("G", "Doomed");
        s.showEntry("G", "Doomed");
        shown = QStringLiteral("typed into the doomed entry");
        changed = true;
        ASSERT_EQ(otherCopyRuns(home->libraryPath(),
                                QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Description\" = ?"),
                                {QStringLiteral("Doomed")}),
                  QStringLiteral("changed 1"));
        if (std::string(how) == "moving on")
            s.showEntry("G", "E");
        else if (std::string(how) == "saving")
            s.SaveCurrentRecord();
        else
            s.close();
        ASSERT_EQ(user.asked.size(), 1);
        EXPECT_TRUE(user.asked[0].contains(QStringLiteral("renamed or deleted by another user")));
        EXPECT_EQ(user.askedFlags[0], mb::OKOnly | mb::Exclamation);
        EXPECT_EQ(user.kept, (QStringList{"typed into the doomed entry"}));
        EXPECT_FALSE(s.Data1().pendingValue(QStringLiteral("Code")));
        EXPECT_EQ(count("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE \"Code\" = "
                        "'typed into the doomed entry'"),
                  0);
        if (!s.isOpen())
            s.open();
    }
    s.close();
}

} // namespace
