/*
 * Tests the command that writes the attachment shown in the window to a folder the user picks.
 * Each test shows a record whose package stream wraps chosen bytes and queues the scripted folder
 * and message-box answers. It then calls the menu handler or SaveOLEFileToDisk and compares folder
 * snapshots, the prompts asked, the error reports and the busy flag. The fixture makes the target
 * folder before every test, and saveThroughMenu queues its folder answer before the click that
 * asks for it.
 */
#include "fakewindow.h"
#include "olepackage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

// Fixture for the save tests; it adds a target folder and helpers that show an attachment and save
// it through the menu.
class SaveToDisk : public AttachTest {
protected:
    void SetUp() override
    {
        AttachTest::SetUp();
        // target sits under files->path(): the path test expects its writes as snapshot keys
        // beginning target/inner/ of that path.
        target = folder(QStringLiteral("target"));
        w->caption = QStringLiteral("&Save File To Disk...");
    }
    // The record's first field gets only the label's last '/'-separated part, while the package
    // keeps the whole label.
    void showAttachment(const QString& label, const QByteArray& bytes)
    {
        w->showRecord({FileInfo(label), OlePackage::fromContents(label, bytes).toStream(), {}});
    }
    // Returns the text after the last '/', or the whole string when there is none, since
    // lastIndexOf then gives -1 and mid(0) is all of it; backslashes are kept, so ..\..\z.txt
    // passes through unchanged.
    static QString FileInfo(const QString& s) { return s.mid(s.lastIndexOf(u'/') + 1); }
    QString inTarget(const QString& name) const { return QDir(target).filePath(name); }
    // The folder answer must be queued first; without it the browser counts as cancelled, as the
    // first test shows.
    void saveThroughMenu(const QString& folder)
    {
        prompts->answerBrowseFolder(folder);
        c->mnuFileAddToProject_Click();
    }

    QString target;
};

// An archive as it comes: zero bytes all through it.
QByteArray zipBytes()
{
    // Header bytes, 70000 bytes from contentsOf, then trailer bytes; the whole array is compared
    // after the save, so any byte changed or dropped fails the test.
    QByteArray z("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    z += contentsOf(70000, true);
    z += QByteArray("PK\x05\x06\x00\x00\x00\x00", 8);
    return z;
}

} // namespace

TEST_F(SaveToDisk, TheFolderBrowserAsksWhereAndCancelChangesNothing)
{
    showAttachment(QStringLiteral("notes.txt"), "notes");
    const auto before = snapshot(files->path());
    // The status log ends with an empty string, so the status is cleared even on cancel.
    c->mnuFileAddToProject_Click(); // nothing answered: the browser is cancelled
    ASSERT_EQ(prompts->calls().size(), 1u);
    EXPECT_EQ(prompts->calls()[0].kind, ScriptedPrompts::Kind::BrowseFolder);
    EXPECT_EQ(prompts->calls()[0].prompt, QStringLiteral("Save File To Where?"));
    EXPECT_EQ(snapshot(files->path()), before);
    EXPECT_EQ(w->statusLog,
              (QStringList{QStringLiteral("Extracting file from the Database..."), QString()}));
    EXPECT_FALSE(w->busy);
}

// The second save names the same file through a path with a trailing separator, so the
// existing-file question comes once; the bytes compare equal whichever way it is answered, since
// both saves write the same contents.
TEST_F(SaveToDisk, AnArchiveIsSavedAsTheFileThatWasAttached)
{
    const QByteArray zip = zipBytes();
    showAttachment(QStringLiteral("tools.zip"), zip);
    saveThroughMenu(target);
    EXPECT_TRUE(readBytes(inTarget(QStringLiteral("tools.zip"))) == zip);
    EXPECT_EQ(snapshot(target).size(), 1);      // no scratch file or package stream beside it
    saveThroughMenu(target + QLatin1Char('/')); // a folder given with its separator
    EXPECT_TRUE(readBytes(inTarget(QStringLiteral("tools.zip"))) == zip);
    EXPECT_EQ(prompts->messages().size(), 1u); // the second save asked before replacing
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(SaveToDisk, AFileAlreadyThereIsReplacedOnlyAfterYes)
{
    writeBytes(inTarget(QStringLiteral("notes.txt")), "the user's notes");
    showAttachment(QStringLiteral("notes.txt"), "notes from the library");
    // No keeps the user's own file, and the question names the file and the folder given.
    prompts->answerMsgBox(mb::No);
    saveThroughMenu(target);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("notes.txt already exists in the folder ") + target +
                  QStringLiteral("\r\n\r\nDo you want to replace it with the attached file?"));
    EXPECT_EQ(snapshot(target), (QMap<QString, QByteArray>{{"notes.txt", "the user's notes"}}));
    EXPECT_FALSE(w->busy);

    prompts->answerMsgBox(mb::Yes);
    saveThroughMenu(target);
    EXPECT_EQ(snapshot(target),
              (QMap<QString, QByteArray>{{"notes.txt", "notes from the library"}}));
}

TEST_F(SaveToDisk, ANameFromTheLibraryIsAFileNameNeverAPath)
{
    const QString inner = folder(QStringLiteral("target/inner"));
    const auto outside = snapshot(files->path());
    struct Case {
        const char* label;
        const char* written;
    };
    // For example ../x.txt and /etc/y.txt both land as plain files in inner, and nothing appears
    // under /etc.
    const Case reduced[] = {{"../x.txt", "x.txt"},
                            {"/etc/y.txt", "y.txt"},
                            {"a/b.txt", "b.txt"},
                            {"..\\..\\z.txt", "z.txt"}};
    auto expected = outside;
    for (const Case& k : reduced) {
        showAttachment(QString::fromUtf8(k.label), "contents");
        saveThroughMenu(inner);
        expected.insert(QStringLiteral("target/inner/") + QString::fromUtf8(k.written), "contents");
    }
    EXPECT_EQ(snapshot(files->path()), expected);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/y.txt")));

    for (const char* label : {".", "..", ""}) {
        // Cleared for each label so that the count of one message belongs to that label alone.
        prompts->clear();
        // The first field is empty here, so only the package's name can supply a file name.
        w->showRecord(
            {QString(), OlePackage::fromContents(QString::fromUtf8(label), "x").toStream(), {}});
        saveThroughMenu(inner);
        ASSERT_EQ(prompts->messages().size(), 1u) << label;
        EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Error"));
        EXPECT_TRUE(prompts->messages()[0].prompt.contains(
            QLatin1Char('"') + QString::fromUtf8(label) + QLatin1Char('"')));
    }
    EXPECT_EQ(snapshot(files->path()), expected);
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(SaveToDisk, AFolderThatCannotBeWrittenIsReportedAndNothingChanges)
{
    showAttachment(QStringLiteral("Module1.bas"), contentsOf(5000, false));
    const FakeWindow::Record entry = w->record;
    openToAll(files->path());
    openToAll(home->appFolder());
    QFile::setPermissions(home->appFolder(), QFileDevice::Permissions(0x7777));
    openToAll(target);
    // Read and search but no write for owner and others, so no file can be created in target.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    bool saved = true;
    {
        // The save runs as this unprivileged user only inside the block; permissions are restored
        // after it.
        AsUnprivileged nobody;
        prompts->answerBrowseFolder(target);
        saved = c->SaveOLEFileToDisk();
    }
    openToAll(target);
    EXPECT_FALSE(saved);
    ASSERT_EQ(w->reports.size(), 1u);
    EXPECT_EQ(w->reports[0].source, QStringLiteral("modTarnwick:SaveOLEFileToDisk"));
    EXPECT_EQ(w->reports[0].number, err::PathFileAccess);
    EXPECT_TRUE(snapshot(target).isEmpty());
    // A failed save leaves both the record's package and the window's stored value as they were.
    EXPECT_EQ(w->record.package, entry.package);
    EXPECT_EQ(w->ole.value().toByteArray(), entry.package);
    EXPECT_FALSE(w->busy);

    // A subfolder that does not exist gives a second report, with PathNotFound instead of
    // PathFileAccess.
    prompts->answerBrowseFolder(target + QStringLiteral("/gone"));
    EXPECT_FALSE(c->SaveOLEFileToDisk());
    ASSERT_EQ(w->reports.size(), 2u);
    EXPECT_EQ(w->reports[1].number, err::PathNotFound);
}

TEST_F(SaveToDisk, AFullDiskIsReportedAndLeavesNoPartialFile)
{
    const QByteArray big = contentsOf(3 * 1024 * 1024, true);
    showAttachment(QStringLiteral("big.bin"), big);
    writeBytes(inTarget(QStringLiteral("other.txt")), "was there");
    const auto before = snapshot(target);
    bool saved = true;
    {
        // The limit is 512 KiB against a 3 MiB file, so the write fails partway through.
        FileSizeLimit full(512 * 1024);
        prompts->answerBrowseFolder(target);
        prompts->answerMsgBox(mb::Cancel); // the full disk's Retry/Cancel
        saved = c->SaveOLEFileToDisk();
    }
    EXPECT_FALSE(saved);
    // Told as the destination's disk, not reported as a fault of the program.
    EXPECT_TRUE(w->reports.empty());
    ASSERT_EQ(prompts->messages().size(), 1u);
    // Only the low four bits of the flags are compared, so other flag bits set alongside the
    // button set don't matter.
    EXPECT_EQ(prompts->messages()[0].flags & 0xF, mb::RetryCancel);
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(QDir::toNativeSeparators(target)))
        << prompts->messages()[0].prompt.toStdString();
    // The same snapshot as before means no partial big.bin is left, and other.txt is untouched.
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(w->ole.value().toByteArray(), w->record.package);
    EXPECT_FALSE(w->busy);
}
