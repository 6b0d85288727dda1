// Tools > Compact Database and Repair Database in the window: the library let go and opened
// again, the in-use message while another copy (a real process) has it open, a leftover
// compacted copy, a library outside the application folder, a damaged library repaired.

#include "windowfixture.h"

#include "compactlibrary.h"
#include "compactrepair.h"
#include "dialogscontroller.h"
#include "repairdb.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

using namespace tw;
using namespace tw::test;
using compacttest::AnsweringPrompts;
using compacttest::fileBytes;
using compacttest::HoldingCopy;
using compacttest::libraryRows;
using compacttest::writeBytes;

namespace {

class CompactWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        lib = home->libraryPath();
        // 160 entries of about 12 KB in four groups, 120 of them deleted again: free pages.
        std::vector<Row> rows;
        for (int i = 0; i < 160; ++i)
            rows.push_back({QStringLiteral("Group %1").arg(i % 4),
                            QStringLiteral("Entry %1 \"quoted\" O'Neil").arg(i, 3, 10, QChar('0')),
                            QStringLiteral("' line %1\nDim x As Long\n").arg(i).repeated(400),
                            {},
                            {}});
        makeLibrary(lib, rows);
        auto db = dao::DBEngine::OpenDatabase(lib);
        db->Execute(dao::Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" >= ?",
                             {"Entry 040"}));
        db->Close();
    }
    // Runs the menu command; the small window comes up, works and hides itself.
    StoreWork run(const char* item)
    {
        action(item)->trigger();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        return w->dialogsController().lastStoreWork();
    }
    int entriesShown() const
    {
        int n = 0;
        for (int g = 1; root() && g <= root().Children(); ++g)
            n += root().Child(g).Children();
        return n;
    }
    QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QString lib;
};

TEST_F(CompactWindowTest, CompactKeepsABackupAndTheWindowShowsTheSmallerLibrary)
{
    openWindow();
    ASSERT_EQ(entriesShown(), 40);
    const QStringList rows = libraryRows(lib, false);
    // The entry shown has an edit not yet saved: it is saved before the library is let go.
    click(node("Group 1Entry 005 \"quoted\" O'Neil"));
    QTest::keyClicks(txtFields(), "' edited before compacting");
    const qint64 sizeBefore = QFileInfo(lib).size();

    // The small window shows its captions while it works.
    QString caption;
    QTimer::singleShot(0, [&] {
        if (auto* d = w->findChild<RepairDB*>())
            caption = d->CompactRepair->text();
    });
    EXPECT_EQ(run("mnuToolsCompact"), StoreWork::Done);
    EXPECT_EQ(caption, "Compacting Database");
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_LT(QFileInfo(lib).size(), sizeBefore / 2);
    EXPECT_EQ(compacttest::integrity(lib), "ok");
    const QString edited = libraryField(lib, "Group 1", "Entry 005 \"quoted\" O'Neil", "Code")
                               .toString();
    EXPECT_TRUE(edited.contains("' edited before compacting"));
    const QByteArray backup = fileBytes(home->appFolder() + "/Code.BAK");
    EXPECT_EQ(QFileInfo(home->appFolder() + "/Code.BAK").size(), sizeBefore);
    // The window works on the compacted library.
    EXPECT_EQ(entriesShown(), 40);
    EXPECT_EQ(tree()->SelectedItem(), root());
    EXPECT_TRUE(w->session().isOpen());

    // Every other row is as it was.
    QStringList others = libraryRows(lib, false);
    QStringList othersBefore = rows;
    others.removeIf([](const QString& r) { return r.startsWith("Group 1|Entry 005"); });
    othersBefore.removeIf([](const QString& r) { return r.startsWith("Group 1|Entry 005"); });
    EXPECT_EQ(others.size(), 39);
    EXPECT_EQ(others, othersBefore);

    // The second time the backup is the first compaction's library.
    const QByteArray compacted = fileBytes(lib);
    const QStringList rowsCompacted = libraryRows(lib);
    EXPECT_EQ(run("mnuToolsCompact"), StoreWork::Done);
    EXPECT_EQ(fileBytes(home->appFolder() + "/Code.BAK"), compacted);
    EXPECT_NE(fileBytes(home->appFolder() + "/Code.BAK"), backup);
    EXPECT_FALSE(QFileInfo::exists(home->appFolder() + "/CodeNew.MDB"));
    EXPECT_EQ(libraryRows(lib), rowsCompacted);
}

TEST_F(CompactWindowTest, WhileAnotherCopyHasItOpenBothCommandsAskAndCancelChangesNothing)
{
    settings::MultiUser.writeText("1");
    openWindow();
    ASSERT_EQ(userRows(lib), 1);
    HoldingCopy other(lib);
    ASSERT_TRUE(other.ready());
    const QStringList rows = libraryRows(lib);

    for (const char* item : {"mnuToolsCompact", "mnuToolsRepair"}) {
        SCOPED_TRACE(item);
        prompts->clear();
        prompts->answerMsgBox(mb::Cancel);
        EXPECT_EQ(run(item), StoreWork::Cancelled);
        ASSERT_EQ(prompts->messages().size(), 1u);
        EXPECT_EQ(prompts->lastMessage()->prompt, QString::fromUtf8(UsersStillConnected));
        EXPECT_EQ(prompts->lastMessage()->flags, mb::RetryCancel | mb::Information);
        EXPECT_EQ(libraryRows(lib), rows);
        EXPECT_FALSE(QFileInfo::exists(home->appFolder() + "/CodeNew.MDB"));
        EXPECT_FALSE(QFileInfo::exists(home->appFolder() + "/Code.BAK"));
        // Opened again: the tree and this copy's row in the user list are back.
        EXPECT_EQ(entriesShown(), 40);
        EXPECT_EQ(userRows(lib), 1);
    }

    // Retry once the other copy has left: compacted, and opened again.
    auto answering = std::make_unique<AnsweringPrompts>();
    AnsweringPrompts* asked = answering.get();
    answering->answer = [&](const QString&, int) {
        other.stop();
        return mb::Retry;
    };
    setPrompts(std::move(answering));
    EXPECT_EQ(run("mnuToolsCompact"), StoreWork::Done);
    EXPECT_EQ(asked->messages().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(home->appFolder() + "/Code.BAK"));
    EXPECT_EQ(libraryRows(lib, false), libraryRows(home->appFolder() + "/Code.BAK", false));
    EXPECT_EQ(entriesShown(), 40);
    EXPECT_EQ(userRows(lib), 1);
}

TEST_F(CompactWindowTest, ALeftoverCompactedCopyIsReportedAndTheLibraryLeftAsItWas)
{
    openWindow();
    writeBytes(home->appFolder() + "/CodeNew.MDB", "left over");
    const QByteArray before = fileBytes(lib);
    EXPECT_EQ(run("mnuToolsCompact"), StoreWork::Failed);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->lastMessage()->prompt.contains("left over from a compaction"));
    EXPECT_EQ(fileBytes(lib), before);
    EXPECT_EQ(fileBytes(home->appFolder() + "/CodeNew.MDB"), "left over");
    EXPECT_FALSE(QFileInfo::exists(home->appFolder() + "/Code.BAK"));
    EXPECT_EQ(entriesShown(), 40);
}

TEST_F(CompactWindowTest, ALibraryOutsideTheApplicationFolderIsCompactedBesideItself)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("Team Library.db");
    ASSERT_TRUE(QFile::copy(lib, outside));
    settings::Database.writeText(outside);
    openWindow();
    const QStringList appFiles = filesIn(home->appFolder());
    const QByteArray before = fileBytes(outside);

    EXPECT_EQ(run("mnuToolsCompact"), StoreWork::Done);
    EXPECT_EQ(filesIn(elsewhere.path()),
              (QStringList{"Team Library.BAK", "Team Library.db", "Team Library.db.lck"}));
    EXPECT_EQ(fileBytes(elsewhere.filePath("Team Library.BAK")), before);
    EXPECT_LT(QFileInfo(outside).size(), before.size());
    EXPECT_EQ(filesIn(home->appFolder()), appFiles); // the default library is not touched
    EXPECT_EQ(w->session().DatabaseName(), outside);
    EXPECT_EQ(entriesShown(), 40);
}

TEST_F(CompactWindowTest, ADamagedLibraryIsRepairedAndShown)
{
    const QStringList rows = libraryRows(lib, false);
    QByteArray bytes = fileBytes(lib);
    bytes.truncate(bytes.size() * 3 / 4 / 4096 * 4096);
    writeBytes(lib, bytes);

    openWindow();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->lastMessage()->prompt.startsWith("The library could not be opened:"));
    EXPECT_EQ(tree()->Count(), 0);

    prompts->clear();
    QString caption;
    QTimer::singleShot(0, [&] {
        if (auto* d = w->findChild<RepairDB*>())
            caption = d->CompactRepair->text();
    });
    EXPECT_EQ(run("mnuToolsRepair"), StoreWork::Done);
    EXPECT_EQ(caption, "Repairing Database");
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_EQ(compacttest::integrity(lib), "ok");
    // What could be read is kept, each row as it was.
    const QStringList kept = libraryRows(lib, false);
    EXPECT_GT(kept.size(), 0);
    for (const QString& r : kept)
        EXPECT_TRUE(rows.contains(r)) << r.toStdString();
    EXPECT_EQ(entriesShown(), kept.size());
    EXPECT_TRUE(w->session().isOpen());
}

} // namespace
