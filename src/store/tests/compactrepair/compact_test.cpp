/*
 * Runs library compaction and repair on a real library file in a temporary folder and checks the
 * file bytes, the backup, the files left in the folder and the messages shown. Each test starts
 * from a fixture library whose bytes and rows are recorded first, then calls CompactLibrary with
 * scripted, answering or real Qt prompts. The compacted copy is built beside the library as its
 * base name plus "New.MDB", and the old file becomes base name plus ".BAK". Progress goes through
 * StepProgress::advance, whose false answer stops the work.
 */
#include "compactlibrary.h"
#include "compactrepair.h"
#include "stepprogress.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::compacttest;

namespace {

class CompactTest : public ::testing::Test {
protected:
    // Must hold when run more than once, because the failure test wipes the folder and calls it
    // again for each case.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Code.mdb");
        makeLibrary(path, 400, 100);
        before = fileBytes(path);
        rowsBefore = libraryRows(path, false);
    }
    // Hidden files are listed too, so a lock file or a half-made copy counts when listings are
    // compared.
    QStringList filesHere() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    // The library has its recorded bytes and no compacted copy was left beside it.
    void expectUnchanged()
    {
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("CodeNew.MDB")));
    }
    QTemporaryDir dir;
    QString path;
    QByteArray before;
    QStringList rowsBefore;
    ScriptedPrompts prompts;
};

// Only the last suffix is replaced: "Snippets.v2.db" gives "Snippets.v2New.MDB" and
// "Snippets.v2.BAK", and a name without a suffix, "library", simply gains "New.MDB" or ".BAK".
TEST(CompactionFiles, AreBesideTheLibraryAndNamedAfterIt)
{
    const struct {
        const char *library, *target, *backup;
    } cases[] = {
        {"/data/Code.mdb", "/data/CodeNew.MDB", "/data/Code.BAK"},
        {"/shared/team/Snippets.v2.db", "/shared/team/Snippets.v2New.MDB",
         "/shared/team/Snippets.v2.BAK"},
        {"/x/library", "/x/libraryNew.MDB", "/x/library.BAK"},
    };
    for (const auto& c : cases) {
        const CompactionFiles f = CompactionFilesFor(c.library);
        EXPECT_EQ(f.library, c.library);
        EXPECT_EQ(f.target, c.target);
        EXPECT_EQ(f.backup, c.backup);
    }
}

// The copy tells how far it has come while it runs; told to stop, it removes its partial copy
// and leaves the library as it was, with no message.
TEST_F(CompactTest, TellsItsProgressAndStopsWhenToldWithTheLibraryAsItWas)
{
    // advance returns true to go on; with stopAt 1 the first call records one step, then 1 < 1 is
    // false and the work stops; the default -1 never stops.
    struct Recorded : StepProgress {
        bool advance(qint64 done, qint64 total) override
        {
            steps.append({done, total});
            return stopAt < 0 || steps.size() < stopAt;
        }
        QList<QPair<qint64, qint64>> steps;
        qsizetype stopAt = -1;
    };
    Recorded stopping;
    stopping.stopAt = 1;
    // Stopping is a quiet cancel: exactly one step was seen, no message was shown and no backup
    // was made.
    EXPECT_EQ(CompactLibrary(path, prompts, &stopping), StoreWork::Cancelled);
    EXPECT_EQ(stopping.steps.size(), 1);
    EXPECT_TRUE(prompts.messages().empty());
    expectUnchanged();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Code.BAK")));

    Recorded running;
    EXPECT_EQ(CompactLibrary(path, prompts, &running), StoreWork::Done);
    ASSERT_GE(running.steps.size(), 1);
    // For every step, done never exceeds total, total is the original file size in bytes, and done
    // never goes backwards.
    for (qsizetype i = 0; i < running.steps.size(); ++i) {
        EXPECT_LE(running.steps[i].first, running.steps[i].second);
        EXPECT_EQ(running.steps[i].second, qint64(before.size()));
        if (i > 0) {
            EXPECT_GE(running.steps[i].first, running.steps[i - 1].first);
        }
    }
    EXPECT_EQ(libraryRows(path, false), rowsBefore);
}

TEST_F(CompactTest, KeepsEveryRowAndTheOldFileAsTheBackup)
{
    // The fixture must start with 20 locked rows and an intact file, so the lock clearing and
    // integrity checks below mean something.
    ASSERT_EQ(lockedRows(path), 20);
    ASSERT_EQ(compacttest::integrity(path), "ok");
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Done);
    EXPECT_TRUE(prompts.messages().empty());

    const QByteArray first = fileBytes(path);
    // The compacted library is expected to be less than half the size of the original.
    EXPECT_LT(first.size(), before.size() / 2);
    EXPECT_EQ(fileBytes(dir.filePath("Code.BAK")), before);
    EXPECT_EQ(libraryRows(path, false), rowsBefore);
    EXPECT_EQ(compacttest::integrity(path), "ok");
    // Only the library, its backup and the library's lock file are left.
    EXPECT_EQ(filesHere(), QStringList({"Code.BAK", "Code.mdb", "Code.mdb.lck"}));
    EXPECT_EQ(lockedRows(path), 0); // nobody in the user list: the locks are cleared
    // The backup is the old file byte for byte, so its 20 locks are still there.
    EXPECT_EQ(lockedRows(dir.filePath("Code.BAK")), 20);

    // A second compaction replaces the backup with the library as it was before it.
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        // Deleting a group gives the second run something to shrink, and the backup must then
        // equal the file as it stood just before that run, not the first original.
        db->Execute(dao::Sql("DELETE FROM \"CodeTable\" WHERE \"Group\" = ?", {"Group 3"}));
    }
    const QByteArray second = fileBytes(path);
    const QStringList rowsSecond = libraryRows(path);
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Done);
    EXPECT_EQ(fileBytes(dir.filePath("Code.BAK")), second);
    EXPECT_EQ(libraryRows(path), rowsSecond);
    EXPECT_LT(QFileInfo(path).size(), second.size());
}

TEST_F(CompactTest, LocksStayWhileSomeoneIsInTheUserList)
{
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        db->Execute(dao::Sql("INSERT INTO \"UserList\" (\"UserName\") VALUES (?)", {"bob"}));
    }
    // With a name in the user list, the rows read before and after must match, where an empty list
    // lets compaction clear the locks.
    const QStringList rows = libraryRows(path);
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Done);
    EXPECT_EQ(libraryRows(path), rows);
}

TEST_F(CompactTest, TheLibraryKeepsItsPermissionsThroughCompactAndRepair)
{
    // A library shared by several users is writable for all of them, whatever the umask of
    // the one who compacts or repairs it.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // Group and other users get read and write; the masked checks below only ask that those bits
    // survive, whatever else changes.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | others));
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Done);
    EXPECT_EQ(QFile::permissions(path) & others, others);
    EXPECT_EQ(RepairLibrary(path, prompts), StoreWork::Done);
    EXPECT_EQ(QFile::permissions(path) & others, others);
    EXPECT_EQ(libraryRows(path, false), rowsBefore);
}

TEST_F(CompactTest, ALibraryOutsideTheApplicationFolderIsCompactedBesideItself)
{
    // The application folder's own library must not be touched.
    QTemporaryDir elsewhere;
    // A space in the name and a ".db" suffix give the backup "Team Snippets.BAK" in the same
    // folder.
    const QString other = elsewhere.filePath("Team Snippets.db");
    ASSERT_TRUE(QFile::copy(path, other));
    const QStringList appFolder = filesHere();

    EXPECT_EQ(CompactLibrary(other, prompts), StoreWork::Done);
    EXPECT_EQ(fileBytes(elsewhere.filePath("Team Snippets.BAK")), before);
    EXPECT_EQ(libraryRows(other, false), rowsBefore);
    EXPECT_LT(QFileInfo(other).size(), before.size());
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("Team SnippetsNew.MDB")));
    // Neither the application folder's listing nor its own library may change.
    EXPECT_EQ(filesHere(), appFolder);
    expectUnchanged();
}

TEST_F(CompactTest, ALeftoverCompactedCopyIsReportedAndTheLibraryUntouched)
{
    const QString leftover = dir.filePath("CodeNew.MDB");
    // An existing compacted copy stops the work with one information message naming it; the copy
    // is kept, no backup is made, and once it is removed compaction succeeds.
    writeBytes(leftover, "half a library");
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Failed);
    ASSERT_EQ(prompts.messages().size(), 1u);
    const auto& m = *prompts.lastMessage();
    EXPECT_TRUE(m.prompt.contains(leftover)) << m.prompt.toStdString();
    EXPECT_TRUE(m.prompt.contains("has not been changed"));
    EXPECT_EQ(m.flags, mb::OKOnly | mb::Information);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(fileBytes(leftover), "half a library"); // the user decides what it is
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Code.BAK")));

    QFile::remove(leftover);
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Done);
}

TEST_F(CompactTest, AFailureOnTheWayLeavesTheLibraryAsItWas)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        // The old backup cannot be replaced: a folder holding a file has its name.
        {"backup in the way",
         [&] {
             // A non-empty folder with the backup's name cannot be removed or replaced by a file.
             QDir(dir.path()).mkdir("Code.BAK");
             writeBytes(dir.filePath("Code.BAK/keep.txt"), "keep");
         }},
        // The library's name is the backup's own.
        {"library named like its backup",
         [&] {
             // path now names the backup file itself, so library and backup are the same name.
             QFile::rename(path, dir.filePath("Code.BAK"));
             path = dir.filePath("Code.BAK");
         }},
        // Not a library at all.
        {"not a library", [&] { writeBytes(path, before = "just some text\n"); }},
        {"missing", [&] { QFile::remove(path), before.clear(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // path is reset because an earlier case may have pointed it at Code.BAK.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        path = dir.filePath("Code.mdb");
        SetUp();
        c.arrange();
        const QStringList files = filesHere();
        prompts.clear();
        EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Failed);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_TRUE(prompts.lastMessage()->prompt.contains("was not compacted"));
        EXPECT_TRUE(prompts.lastMessage()->prompt.contains("has not been changed"));
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(filesHere(), files); // no copy or half-made backup left behind
        // Rows are compared only where a real library was left in place.
        if (!before.isEmpty() && c.name != std::string("not a library")) {
            EXPECT_EQ(libraryRows(path, false), rowsBefore);
        }
    }
}

TEST_F(CompactTest, WhileAnotherCopyHasItOpenNothingIsTouchedUntilItLeaves)
{
    // Another copy holds the library open for the length of the test.
    HoldingCopy other(path);
    ASSERT_TRUE(other.ready());
    const QByteArray held = fileBytes(path);

    // Cancel: nothing happens.
    prompts.answerMsgBox(mb::Cancel);
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Cancelled);
    ASSERT_EQ(prompts.messages().size(), 1u);
    // The in-use question offers Retry and Cancel; Cancel leaves the file as the other copy holds
    // it, with no copy or backup made.
    EXPECT_EQ(prompts.lastMessage()->prompt, QString::fromUtf8(UsersStillConnected));
    EXPECT_EQ(prompts.lastMessage()->flags, mb::RetryCancel | mb::Information);
    EXPECT_EQ(fileBytes(path), held);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("CodeNew.MDB")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Code.BAK")));

    // Retry while it is still there asks again; Retry after it left compacts.
    AnsweringPrompts answering;
    int asked = 0;
    // The first Retry comes while the other copy is still open, so the question is asked again;
    // before answering the second time the other copy is stopped, so that Retry lets compaction
    // run, giving asked == 2.
    answering.answer = [&](const QString&, int) {
        if (++asked == 2)
            other.stop();
        return mb::Retry;
    };
    EXPECT_EQ(CompactLibrary(path, answering), StoreWork::Done);
    EXPECT_EQ(asked, 2);
    // The backup is the file as it was while the other copy held it.
    EXPECT_EQ(fileBytes(dir.filePath("Code.BAK")), held);
    EXPECT_EQ(libraryRows(path, false), rowsBefore);
}

TEST_F(CompactTest, ThisCopysOwnOpenDatabaseIsRefusedToo)
{
    // The program's own open database is refused with a failure message, not offered a Retry.
    auto db = dao::DBEngine::OpenDatabase(path);
    EXPECT_EQ(CompactLibrary(path, prompts), StoreWork::Failed);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.lastMessage()->prompt.contains("still open in this program"));
    db->Close();
    expectUnchanged();
}

// The real message box: Esc is Cancel, Enter the default button Retry.
TEST_F(CompactTest, TheInUseMessageBoxAnswersEscAndEnter)
{
    auto other = std::make_unique<HoldingCopy>(path);
    ASSERT_TRUE(other->ready());
    QtPrompts real;
    struct Seen {
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
    };
    // The key press is queued before CompactLibrary blocks in the message box, then polls every 10
    // ms until a QMessageBox is the active modal widget; it records the box's text, icon and
    // button count, runs before (used to stop the other copy), then sends the key.
    const auto press = [](Qt::Key key, Seen& seen, std::function<void()> before = {}) {
        QTimer::singleShot(0, [=, &seen] {
            auto poll = std::make_shared<std::function<void()>>();
            *poll = [=, &seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) {
                    QTimer::singleShot(10, *poll);
                    return;
                }
                seen = {box->text(), box->icon(), int(box->buttons().size())};
                if (before)
                    before();
                QTest::keyClick(box, key);
            };
            (*poll)();
        });
    };
    Seen seen;
    press(Qt::Key_Escape, seen);
    EXPECT_EQ(CompactLibrary(path, real), StoreWork::Cancelled);
    EXPECT_EQ(seen.text, QString::fromUtf8(UsersStillConnected));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 2);
    EXPECT_EQ(fileBytes(path), before);

    // Return picks the default Retry; the other copy is stopped first, so the retry finds the
    // library free and compacts it.
    press(Qt::Key_Return, seen, [&] { other->stop(); });
    EXPECT_EQ(CompactLibrary(path, real), StoreWork::Done);
    EXPECT_EQ(fileBytes(dir.filePath("Code.BAK")), before);

    // The report of a failure: one OK button, closed by Esc.
    writeBytes(dir.filePath("CodeNew.MDB"), "left over");
    press(Qt::Key_Escape, seen);
    EXPECT_EQ(CompactLibrary(path, real), StoreWork::Failed);
    EXPECT_TRUE(seen.text.contains("left over from a compaction"));
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, 1);
}

} // namespace
