/*
 * Tests the attachment commands end to end with the fake window: attaching through the menu or by
 * dropping files, saving the attachment to a folder, adding it to the open project, and naming it.
 * Each test checks the stored record, the messages shown, the error reports and how often the
 * entry was shown again.
 */
#include "fakewindow.h"
#include "olepackage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

// Drops arrive as URLs, so each path is given as a local-file URL.
QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> out;
    for (const QString& p : paths)
        out << QUrl::fromLocalFile(p);
    return out;
}

} // namespace

using AttachCommands = AttachTest;

TEST_F(AttachCommands, EveryFileSurvivesAttachSaveAndAddToProject)
{
    const QString project = makeFile(QStringLiteral("proj/App.vbp"), "Type=Exe\r\n");
    w->openProject(project);
    const QString saveTo = folder(QStringLiteral("saved"));
    // Goes up by one for each of the 16 files (two kinds times eight sizes), since all of them are
    // added to the same project.
    int lines = projectLines(project).size();
    for (const bool binary : {false, true}) {
        for (const qsizetype size : extractionSizes()) {
            SCOPED_TRACE(testing::Message() << "size " << size << " binary " << binary);
            const QByteArray bytes = contentsOf(size, binary);
            // For example, 255 bytes of text gives "M255t.bas", so every file name is distinct.
            const QString name = QStringLiteral("M%1%2.bas").arg(size).arg(binary ? "b" : "t");
            w->showRecord({}); // an empty entry
            attachThroughMenu(makeFile(QStringLiteral("in/") + name, bytes));
            // The streamed message is only evaluated when the assertion fails, so front() is never
            // called on an empty list.
            ASSERT_TRUE(w->reports.empty()) << w->reports.front().description.toStdString();
            EXPECT_EQ(w->record.fileName, name);
            EXPECT_EQ(w->nodeImage, QStringLiteral("VBOLECodeModule"));
            EXPECT_EQ(w->originalFileName, name);

            // Selected again later: the library's value is what the container shows.
            w->showRecord(w->record);
            prompts->answerBrowseFolder(saveTo);
            EXPECT_TRUE(c->SaveOLEFileToDisk());
            EXPECT_TRUE(readBytes(QDir(saveTo).filePath(name)) == bytes);

            c->AddFileToProject();
            ASSERT_TRUE(w->reports.empty()) << w->reports.front().description.toStdString();
            EXPECT_TRUE(readBytes(QFileInfo(project).dir().filePath(name)) == bytes);
            EXPECT_EQ(projectLines(project).size(), ++lines);
        }
    }
    EXPECT_TRUE(prompts->messages().empty());
}

TEST_F(AttachCommands, AttachStoresTheFileAndItsNameAndShowsTheEntryAgain)
{
    w->showRecord({});
    attachThroughMenu(QStringLiteral("  ") + makeFile(QStringLiteral("notes.txt"), "text") +
                      QStringLiteral("  ")); // the dialog's path is trimmed
    EXPECT_EQ(w->record.fileName, QStringLiteral("notes.txt"));
    EXPECT_EQ(OlePackage::fromStream(w->record.package)->contents, QByteArray("text"));
    EXPECT_FALSE(w->ole.DataChanged()); // stored with its name, in one change
    // A .txt attachment gets the "App" image, while the .bas and .frm ones elsewhere get
    // "VBOLECodeModule".
    EXPECT_EQ(w->nodeImage, QStringLiteral("App"));
    EXPECT_EQ(w->ole.OLETypeAllowed(), int(vbOLEEmbedded));
    EXPECT_EQ(w->shown, 1);
    EXPECT_EQ(c->AttachmentFileName(), QStringLiteral("notes.txt"));

    // An empty answer means the dialog was cancelled: shown stays 1 and the record keeps its name.
    prompts->answerOpenFile(QString()); // cancelled: nothing at all happens
    c->mnuFileAttach_Click();
    EXPECT_EQ(w->shown, 1);
    EXPECT_EQ(w->record.fileName, QStringLiteral("notes.txt"));
}

TEST_F(AttachCommands, AFailedAttachIsReportedAndLeavesTheEntryAsItWas)
{
    const FakeWindow::Record before{
        QStringLiteral("Old.bas"), OlePackage::fromContents("Old.bas", "old").toStream(), {}};
    w->showRecord(before);

    attachThroughMenu(files->filePath(QStringLiteral("missing.bas")));
    ASSERT_EQ(w->reports.size(), 1u);
    EXPECT_EQ(w->reports[0].source, QStringLiteral("frmTarnwick:mnuFileAttach_Click"));
    EXPECT_EQ(w->reports[0].number, err::FileNotFound);

    const QString unreadable = makeFile(QStringLiteral("secret.bas"), "secret");
    // Write-only for its owner. AsUnprivileged is needed because root reads the file regardless,
    // and openToAll lets the unprivileged identity reach the folder.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    openToAll(files->path());
    {
        AsUnprivileged nobody;
        attachThroughMenu(unreadable);
    }
    ASSERT_EQ(w->reports.size(), 2u);
    // An unreadable file is reported with the same number as a missing one.
    EXPECT_EQ(w->reports[1].number, err::FileNotFound);

    w->refuseStore = QStringLiteral("The library is read-only.");
    attachThroughMenu(makeFile(QStringLiteral("New.bas"), "new"));
    ASSERT_EQ(w->reports.size(), 3u);
    EXPECT_EQ(w->reports[2].number, err::ReadOnlyLibrary);

    // After all three failures, the record, the container's value and its changed flag must be
    // exactly as before.
    EXPECT_EQ(w->record.fileName, before.fileName);
    EXPECT_EQ(w->record.package, before.package);
    EXPECT_EQ(w->ole.value().toByteArray(), before.package);
    EXPECT_FALSE(w->ole.DataChanged());
}

TEST_F(AttachCommands, DroppingOneFileOnAnEmptyEntryAttachesItWithoutAQuestion)
{
    w->showRecord({});
    const QString path = makeFile(QStringLiteral("Form1.frm"), "VERSION 5.00");
    EXPECT_TRUE(c->txtFields_OLEDragDrop(urls({path})));
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_EQ(w->record.fileName, QStringLiteral("Form1.frm"));
    EXPECT_EQ(OlePackage::fromStream(w->record.package)->contents, QByteArray("VERSION 5.00"));
    EXPECT_EQ(w->originalFileName, QStringLiteral("Form1.frm"));
    EXPECT_EQ(w->nodeImage, QStringLiteral("VBOLECodeModule"));
    EXPECT_EQ(w->shown, 1);
}

TEST_F(AttachCommands, DroppingOnCodeAsksFirstAndOnlyYesReplacesIt)
{
    const QString path = makeFile(QStringLiteral("Module1.bas"), "Attribute VB_Name");
    const FakeWindow::Record codeEntry{{}, {}, QStringLiteral("Sub Main()\r\nEnd Sub")};
    const QString question =
        QStringLiteral("You already have code in this item, continuing will replace the existing "
                       "code with the new module.\r\nAre you sure you want to replace the current "
                       "code?");

    w->showRecord(codeEntry);
    // No keeps the code in the pane and in the record and attaches nothing, yet the entry is shown
    // again. Yes then clears the code, attaches the module and shows the entry a second time.
    prompts->answerMsgBox(mb::No);
    EXPECT_TRUE(c->txtFields_OLEDragDrop(urls({path})));
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt, question);
    EXPECT_EQ(prompts->messages()[0].flags, mb::Question | mb::YesNo);
    EXPECT_EQ(w->code, codeEntry.code);
    EXPECT_EQ(w->record.code, codeEntry.code);
    EXPECT_EQ(w->ole.OLEType(), int(vbOLENone));
    EXPECT_TRUE(w->record.fileName.isEmpty());
    EXPECT_EQ(w->shown, 1); // the pane is brought up to date in every case

    prompts->answerMsgBox(mb::Yes);
    EXPECT_TRUE(c->txtFields_OLEDragDrop(urls({path})));
    EXPECT_TRUE(w->code.isEmpty());
    EXPECT_TRUE(w->record.code.isEmpty());
    EXPECT_EQ(w->record.fileName, QStringLiteral("Module1.bas"));
    EXPECT_EQ(c->AttachmentFileName(), QStringLiteral("Module1.bas"));
    EXPECT_EQ(w->shown, 2);
}

TEST_F(AttachCommands, TwoFilesOrNoFileAreNotAttached)
{
    w->showRecord({{}, {}, QStringLiteral("' code")});
    const QString a = makeFile(QStringLiteral("a.bas"), "a");
    const QString b = makeFile(QStringLiteral("b.bas"), "b");
    // With two files the count is checked before the code, so only the too-many-files box appears
    // and the code stays.
    EXPECT_TRUE(c->txtFields_OLEDragDrop(urls({a, b})));
    ASSERT_EQ(prompts->messages().size(), 1u); // only this box: no question about the code
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("Too many files. You can only drag 1 file into an item."));
    EXPECT_EQ(prompts->messages()[0].flags, mb::Information);
    EXPECT_EQ(prompts->messages()[0].title, appTitle());
    EXPECT_EQ(w->ole.OLEType(), int(vbOLENone));
    EXPECT_EQ(w->code, QStringLiteral("' code"));
    EXPECT_EQ(w->shown, 1);

    // Text, or an address that is no local file: the editor takes the drop as its own.
    EXPECT_FALSE(c->txtFields_OLEDragDrop({}));
    EXPECT_FALSE(c->txtFields_OLEDragDrop({QUrl(QStringLiteral("https://example.org/a.bas"))}));
    // Drops the handler returns false for are left to the editor: no message and no new showing.
    EXPECT_EQ(w->shown, 1);
    EXPECT_EQ(prompts->messages().size(), 1u);
}

TEST_F(AttachCommands, AnEntryAnotherUserHoldsTakesNoDroppedFile)
{
    w->showRecord({});
    // The handler still returns true, taking the drop, but attaches nothing to an entry another
    // user holds.
    w->recordIsMine = false;
    EXPECT_TRUE(c->txtFields_OLEDragDrop(urls({makeFile(QStringLiteral("a.bas"), "a")})));
    EXPECT_EQ(w->ole.OLEType(), int(vbOLENone));
    EXPECT_TRUE(w->record.fileName.isEmpty());
    EXPECT_EQ(w->shown, 1);
}

TEST_F(AttachCommands, TheAttachmentsNameIsTheFieldThenTheLabelAndNoneForCode)
{
    const QByteArray package = OlePackage::fromContents("Label.cls", "x").toStream();
    // The name comes from the field when it is set, else from the package label, and is empty when
    // the entry has code or is empty. IsModuleFile follows that name, so .cls counts and .txt does
    // not.
    w->showRecord({QString(), package, QString()});
    EXPECT_EQ(c->AttachmentFileName(), QStringLiteral("Label.cls"));
    EXPECT_TRUE(c->IsModuleFile());
    w->showRecord({QStringLiteral("Field.txt"), package, QString()});
    EXPECT_EQ(c->AttachmentFileName(), QStringLiteral("Field.txt"));
    EXPECT_FALSE(c->IsModuleFile());
    w->showRecord({QStringLiteral("Field.txt"), package, QStringLiteral("code")});
    EXPECT_EQ(c->AttachmentFileName(), QString());
    w->showRecord({});
    EXPECT_EQ(c->AttachmentFileName(), QString());
}
