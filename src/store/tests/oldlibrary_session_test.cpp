// The session pointed at a library of the old format: the offer to import it into a new
// library beside it, the answers No and Yes, an import that does not complete, and where the
// new library is then named (the setting, or the library named for this run). The import
// itself is the command line's (tested there); here the user stands in for it.

#include "catalogue.h"
#include "errorof.h"
#include "msgbox.h"
#include "schema.h"
#include "session.h"
#include "settings.h"
#include "statement.h"
#include "temphome.h"

#include <QDir>
#include <QFile>
#include <deque>
#include <gtest/gtest.h>

using namespace tw;
using tw::test::errorOf;

namespace {

struct ImportingUser : SessionUser {
    int MsgBox(const QString& prompt, int flags) override
    {
        asked << prompt;
        askedFlags.push_back(flags);
        const int a = answers.empty() ? mb::Cancel : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return a;
    }
    void keepText(const QString&) override {}
    bool importOldLibrary(const QString& oldPath, const QString& newPath) override
    {
        imports << oldPath + QStringLiteral(" -> ") + newPath;
        if (!importSucceeds)
            return false;
        // What the import leaves: a library with the old file's entries.
        CreateNewLibrary(newPath);
        UpgradeDatabase(newPath);
        auto db = dao::DBEngine::OpenDatabase(newPath);
        EntryRow e;
        e.group = QStringLiteral("Imported");
        e.description = QStringLiteral("Entry");
        e.code = QStringLiteral("code");
        Catalogue(*db).insertRow(e);
        db->Close();
        return true;
    }

    QStringList asked, imports;
    std::vector<int> askedFlags;
    std::deque<int> answers;
    bool importSucceeds = true;
};

class OldLibrarySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<test::TempHome>();
        old = home->appFolder() + QStringLiteral("/Old/Code.mdb");
        ASSERT_TRUE(QDir().mkpath(home->appFolder() + QStringLiteral("/Old")));
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first page of a Jet 3 file is all the offer looks at.
        oldBytes =
            QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x00", 21) + QByteArray(2027, '\x07');
        f.write(oldBytes);
        f.close();
        target = home->appFolder() + QStringLiteral("/Old/Code (imported).mdb");
    }
    void TearDown() override
    {
        session.reset();
        libraryForThisRun().clear();
        home.reset();
    }
    LibrarySession& newSession()
    {
        session = std::make_unique<LibrarySession>(user);
        return *session;
    }
    QByteArray oldNow() const
    {
        QFile f(old);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<test::TempHome> home;
    ImportingUser user;
    std::unique_ptr<LibrarySession> session;
    QString old, target;
    QByteArray oldBytes;
};

TEST_F(OldLibrarySessionTest, NoLeavesEverythingAsItWas)
{
    settings::Database.write(old);
    LibrarySession& s = newSession();
    user.answers = {mb::No};
    EXPECT_EQ(errorOf([&] { s.open(); }), err::NotALibrary);
    ASSERT_EQ(user.asked.size(), 1);
    EXPECT_TRUE(user.asked[0].contains(QStringLiteral("library in the old format (Jet 3)")));
    EXPECT_TRUE(user.asked[0].contains(target));
    EXPECT_EQ(user.askedFlags[0], mb::YesNo | mb::Question);
    EXPECT_TRUE(user.imports.isEmpty());
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(settings::Database.read(), old);
    EXPECT_EQ(oldNow(), oldBytes);
}

TEST_F(OldLibrarySessionTest, YesImportsBesideItAndTheNewLibraryTakesItsPlaceInTheSetting)
{
    settings::Database.write(old);
    LibrarySession& s = newSession();
    // An import that does not complete: nothing changes.
    user.answers = {mb::Yes};
    user.importSucceeds = false;
    EXPECT_EQ(errorOf([&] { s.open(); }), err::NotALibrary);
    EXPECT_EQ(user.imports, QStringList{old + QStringLiteral(" -> ") + target});
    EXPECT_EQ(settings::Database.read(), old);
    EXPECT_FALSE(s.isOpen());

    user.answers = {mb::Yes};
    user.importSucceeds = true;
    s.open();
    ASSERT_TRUE(s.isOpen());
    EXPECT_EQ(s.DatabaseName(), target);
    EXPECT_EQ(s.catalogue().countEntries(), 1);
    EXPECT_EQ(settings::Database.read(), target);
    EXPECT_EQ(oldNow(), oldBytes);
    s.close();
    // The next start opens the new library without a word.
    const auto asked = user.asked.size();
    s.open();
    EXPECT_EQ(user.asked.size(), asked);
    s.close();
}

TEST_F(OldLibrarySessionTest, ALibraryNamedForThisRunIsReplacedForThisRunOnly)
{
    const QString setting = home->libraryPath();
    settings::Database.write(setting);
    libraryForThisRun() = old;
    // A name already taken beside it is never overwritten.
    QFile taken(target);
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("someone's file");
    taken.close();
    const QString second = home->appFolder() + QStringLiteral("/Old/Code (imported 2).mdb");
    EXPECT_EQ(LibrarySession::importTargetFor(old), second);

    LibrarySession& s = newSession();
    user.answers = {mb::Yes};
    s.open();
    EXPECT_EQ(s.DatabaseName(), second);
    EXPECT_EQ(libraryForThisRun(), second);
    EXPECT_EQ(settings::Database.read(), setting);
    QFile check(target);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("someone's file"));
    s.close();
}

} // namespace
