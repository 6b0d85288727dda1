/*
 * Tests the add-to-project command against a fixture project folder holding App.vbp and Form1.frm.
 * Each test shows an entry whose package wraps given bytes and runs the command through the menu
 * handler or AddFileToProject. It then checks the message boxes, error reports, status lines and
 * busy flag. Before-and-after snapshots of the folders make any file written, left behind or
 * changed show up.
 */
#include "fakewindow.h"
#include "olepackage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

// Compared exactly with the prompt, so its \r\r and its wording must match the command's message
// character for character.
const QString kPleaseSave = QStringLiteral("The current project is not saved.\r\rPlease save the "
                                           "project before trying to add any file from the "
                                           "database.");

class AddToProject : public AttachTest {
protected:
    void SetUp() override
    {
        AttachTest::SetUp();
        projectFolder = folder(QStringLiteral("Proj"));
        // Three lines, so a project that gains one file has four; the replace test's count of 4
        // rests on this.
        project = makeFile(QStringLiteral("Proj/App.vbp"),
                           "Type=Exe\r\nForm=Form1.frm\r\nStartup=\"Form1\"\r\n");
        makeFile(QStringLiteral("Proj/Form1.frm"), "VERSION 5.00\r\n");
        w->openProject(project);
        w->caption = QStringLiteral("Add File To Current &Project");
    }
    // An entry whose attachment is `name` holding `bytes`, as the library gives it.
    void showAttachment(const QString& name, const QByteArray& bytes,
                        const QString& label = QString())
    {
        // The file-name field is `name` and the code field is empty. The package label defaults to
        // the same name, and a different label lets a test give the package a name the field does
        // not have.
        w->showRecord({name,
                       OlePackage::fromContents(label.isEmpty() ? name : label, bytes).toStream(),
                       QString()});
    }
    QString inProject(const QString& name) const { return QDir(projectFolder).filePath(name); }

    QString projectFolder;
    QString project;
};

} // namespace

TEST_F(AddToProject, AnUnsavedProjectOnlyAsksForASave)
{
    showAttachment(QStringLiteral("Module1.bas"), "Attribute VB_Name = \"Module1\"");
    const auto before = snapshot(files->path());
    // Runs twice: once with a project whose path is blank, and once with no project at all. Both
    // must stop at the save request after the extracting status, clear busy, and change nothing
    // under the files folder.
    for (const bool noProjectAtAll : {false, true}) {
        prompts->clear();
        w->statusLog.clear();
        if (noProjectAtAll)
            w->vbe.reset();
        else
            w->openProject(QStringLiteral("  "));
        c->mnuFileAddToProject_Click();
        ASSERT_EQ(prompts->messages().size(), 1u);
        EXPECT_EQ(prompts->messages()[0].prompt, kPleaseSave);
        EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Please Save!!"));
        EXPECT_EQ(prompts->messages()[0].flags, mb::Information);
        EXPECT_EQ(w->statusLog,
                  (QStringList{QStringLiteral("Extracting file from the Database..."), QString()}));
        EXPECT_FALSE(w->busy);
    }
    EXPECT_EQ(snapshot(files->path()), before);
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(AddToProject, TheModuleGoesIntoTheProjectsFolderAndTheProjectGainsOneLine)
{
    const QByteArray module = "Attribute VB_Name = \"Tools\"\r\nPublic Sub A()\r\nEnd Sub\r\n";
    showAttachment(QStringLiteral("Tools.bas"), module);
    const QStringList linesBefore = projectLines(project);
    c->mnuFileAddToProject_Click();
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_TRUE(w->reports.empty());
    EXPECT_EQ(readBytes(inProject(QStringLiteral("Tools.bas"))), module);
    const QStringList lines = projectLines(project);
    ASSERT_EQ(lines.size(), linesBefore.size() + 1);
    // Removing each old line once leaves only what is new. With the three lines from SetUp, the
    // result must be the single module line.
    QStringList added = lines;
    for (const QString& l : linesBefore)
        added.removeOne(l);
    EXPECT_EQ(added, QStringList{QStringLiteral("Module=Tools; Tools.bas")});
    // QDir::Hidden is needed, because without it a leftover temporary file whose name begins with
    // a dot would not be listed.
    EXPECT_EQ(QDir(projectFolder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"App.vbp", "Form1.frm", "Tools.bas"})); // no scratch file anywhere
    EXPECT_EQ(
        w->statusLog,
        (QStringList{QStringLiteral("Extracting file from the Database..."),
                     QStringLiteral("Adding file to project App.vbp..."),
                     QStringLiteral("Adding the file to the current Project..."), QString()}));
    EXPECT_FALSE(w->busy);
}

TEST_F(AddToProject, EveryModuleKindPassesTheModuleTest)
{
    struct Case {
        const char* name;
        const char* line;
    };
    // The same project serves every case, so its lines accumulate; each check only asks that the
    // expected line is present.
    const Case cases[] = {
        {"Res1.RES", "ResFile32=\"Res1.RES\""}, {"Ctl1.ctl", "UserControl=Ctl1.ctl"},
        {"Doc1.dob", "UserDocument=Doc1.dob"},  {"Pag1.PAG", "PropertyPage=Pag1.PAG"},
        {"Dsr1.dsr", "Designer=Dsr1.dsr"},      {"Class1.cls", "Class=Class1; Class1.cls"}};
    for (const Case& k : cases) {
        const QString name = QString::fromLatin1(k.name);
        showAttachment(name, "contents of " + QByteArray(k.name));
        c->AddFileToProject();
        EXPECT_EQ(readBytes(inProject(name)), "contents of " + QByteArray(k.name));
        EXPECT_TRUE(projectLines(project).contains(QString::fromLatin1(k.line))) << k.name;
    }
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(AddToProject, AFileThatIsNoModuleIsRefusedBeforeAnythingIsWritten)
{
    makeFile(QStringLiteral("Proj/notes.txt"), "the user's own notes");
    // The user's notes.txt already in the folder must keep its bytes, which shows the refusal
    // comes before any write.
    const auto before = snapshot(projectFolder);
    showAttachment(QStringLiteral("notes.txt"), "notes from the library");
    c->AddFileToProject();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("You can only insert BAS, CLS and FRM files into a VB project."));
    EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(snapshot(projectFolder), before);
    EXPECT_FALSE(w->busy);
}

TEST_F(AddToProject, AFileOfTheSameNameIsReplacedOnlyAfterYes)
{
    makeFile(QStringLiteral("Proj/Module1.bas"), "the user's own Module1");
    const auto before = snapshot(projectFolder);
    showAttachment(QStringLiteral("Module1.bas"), "Module1 from the library");

    // First No, then Yes on the same entry. No must leave the folder untouched, and Yes may change
    // only Module1.bas and App.vbp, which then has its fourth line.
    prompts->answerMsgBox(mb::No);
    c->AddFileToProject();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("Module1.bas already exists in the folder ") + projectFolder +
                  QStringLiteral("/\r\n\r\nDo you want to replace it with the attached file?"));
    // DefaultButton2 makes No the default button of the replace question.
    EXPECT_EQ(prompts->messages()[0].flags, mb::Question | mb::YesNo | mb::DefaultButton2);
    EXPECT_EQ(snapshot(projectFolder), before); // No: nothing written, nothing added
    EXPECT_FALSE(w->busy);

    prompts->answerMsgBox(mb::Yes);
    c->AddFileToProject();
    auto expected = before;
    expected[QStringLiteral("Module1.bas")] = "Module1 from the library";
    expected[QStringLiteral("App.vbp")] = readBytes(project);
    EXPECT_EQ(snapshot(projectFolder), expected); // nothing kept or half-written beside it
    EXPECT_EQ(projectLines(project).size(), 4);
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(AddToProject, AModuleAlreadyInTheProjectIsNeverDeleted)
{
    writeBytes(project, "Type=Exe\r\nModule=Module1; Module1.bas\r\n");
    makeFile(QStringLiteral("Proj/Module1.bas"), "the project's own Module1");
    const auto before = snapshot(projectFolder);
    showAttachment(QStringLiteral("Module1.bas"), "Module1 from the library");

    // Two messages follow: the replace question, then the refusal. The folder must match the
    // snapshot, so the module's own bytes are back after the refused write.
    prompts->answerMsgBox(mb::Yes); // replace it, says the user; the project refuses the file
    c->AddFileToProject();
    ASSERT_EQ(prompts->messages().size(), 2u);
    EXPECT_EQ(prompts->messages()[1].prompt,
              QStringLiteral("'Module1.bas' is already part of the project."));
    EXPECT_EQ(prompts->messages()[1].title, QStringLiteral("Error"));
    EXPECT_EQ(prompts->messages()[1].flags, mb::Information);
    EXPECT_EQ(snapshot(projectFolder), before); // the project's module is back as it was
    EXPECT_FALSE(w->busy);
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(AddToProject, TheRefusalRemovesOnlyTheFileThisCommandWrote)
{
    // The project names Module1.bas, but the file is not in its folder: it is written, refused
    // by the project, and removed again.
    writeBytes(project, "Type=Exe\r\nModule=Module1; Module1.bas\r\n");
    const auto before = snapshot(projectFolder);
    showAttachment(QStringLiteral("Module1.bas"), "Module1 from the library");
    // With no such file on disk there is no replace question, so the refusal is the only message.
    c->AddFileToProject();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt,
              QStringLiteral("'Module1.bas' is already part of the project."));
    EXPECT_EQ(snapshot(projectFolder), before);
}

TEST_F(AddToProject, ANameFromTheLibraryNeverReachesOutsideTheProjectsFolder)
{
    const auto outside = snapshot(files->path());
    // The label carries parent-folder steps. Anywhere under the files folder, only Proj/Evil.bas
    // and App.vbp may change.
    showAttachment(QStringLiteral("Evil.bas"), "evil", QStringLiteral("../../Evil.bas"));
    c->AddFileToProject();
    auto expected = outside;
    expected[QStringLiteral("Proj/Evil.bas")] = "evil";
    expected[QStringLiteral("Proj/App.vbp")] = readBytes(project);
    EXPECT_EQ(snapshot(files->path()), expected);

    const auto before = snapshot(files->path());
    // A label of ".." leaves no file name. The result is one error message quoting it and no
    // change anywhere.
    showAttachment(QStringLiteral("x.bas"), "evil", QStringLiteral(".."));
    c->AddFileToProject();
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts->messages()[0].prompt.contains(QStringLiteral("\"..\"")));
    EXPECT_EQ(snapshot(files->path()), before);
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(AddToProject, AnyOtherFailureIsReportedAndTakesBackTheFileWritten)
{
    // The project file cannot be written (here: it is a folder).
    QFile::remove(project);
    QDir().mkpath(project);
    const auto before = snapshot(projectFolder);
    showAttachment(QStringLiteral("Module1.bas"), "Module1 from the library");
    c->AddFileToProject();
    ASSERT_EQ(w->reports.size(), 1u);
    EXPECT_EQ(w->reports[0].source, QStringLiteral("modTarnwick:AddFileToProject"));
    EXPECT_EQ(w->reports[0].number, err::NoPermission);
    EXPECT_EQ(snapshot(projectFolder), before);
    EXPECT_FALSE(w->busy);
    // The status line keeps the last text until the next status.
    EXPECT_EQ(w->status, QStringLiteral("Adding the file to the current Project..."));
}

TEST_F(AddToProject, AContainerWithNoObjectIsReported)
{
    // An empty package: the report's number is checked, and nothing may be written.
    w->showRecord({QStringLiteral("Module1.bas"), QByteArray(), QString()});
    const auto before = snapshot(projectFolder);
    c->AddFileToProject();
    ASSERT_EQ(w->reports.size(), 1u);
    EXPECT_EQ(w->reports[0].number, 31004);
    EXPECT_EQ(snapshot(projectFolder), before);
}
