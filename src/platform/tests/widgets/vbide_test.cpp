/*
 * Tests of the VBE object: the Tools command bar taking a new control at a chosen place, pasting a
 * face from the clipboard, a control's Execute reaching its event source, and project files added
 * through VBComponents().AddFile. ProjectFixture writes a small project into a temporary folder
 * before each test. That project lists one form and ends with its Name setting. The tests then
 * read the project file back as raw bytes to see which line AddFile wrote, where it went, and when
 * the file was left alone.
 */
#include "errorof.h"
#include "vberror.h"
#include "vbide.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// The parent folders are made first, so a case like "sub/Grid.ctl" can be written. ASSERT_TRUE
// inside a void helper returns from the helper only, not from the calling test.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A file that can't be opened reads as an empty array rather than failing, so a check against a
// project that was never saved simply finds no text.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using test::errorOf;

} // namespace

TEST(VBE, ToolsBarTakesAControlAsItsThirdItemAndClicksReachTheEventSource)
{
    VBE vbe;
    // An unknown bar name gives null; it raises no error.
    EXPECT_EQ(vbe.CommandBars(QStringLiteral("Nothing")), nullptr);
    ASSERT_NE(vbe.CommandBars(QStringLiteral("Add-Ins")), nullptr);
    CommandBar* tools = vbe.CommandBars(QStringLiteral("Tools"));
    ASSERT_NE(tools, nullptr);
    // The control goes in at position 3, so the bar needs at least three controls for the old
    // third one to be seen moving to fourth.
    const int before = tools->Controls().Count();
    ASSERT_GE(before, 3);
    const QString oldThird = tools->Controls().Item(3)->Caption();

    // Positions count from 1: adding at 3 puts c at Item(3) and shifts the former third to
    // Item(4).
    CommandBarControl* c = tools->Controls().Add(msoControlButton, 3);
    c->setBeginGroup(true);
    c->setCaption(QStringLiteral("&Tarnwick..."));
    EXPECT_EQ(tools->Controls().Count(), before + 1);
    EXPECT_EQ(tools->Controls().Item(3), c);
    EXPECT_EQ(tools->Controls().Item(4)->Caption(), oldThird);

    QImage face(16, 16, QImage::Format_RGB32);
    face.fill(Qt::red);
    // PasteFace takes the image on the system clipboard. A solid red 16x16 image makes any single
    // pixel, here (3,3), a fair check.
    QGuiApplication::clipboard()->setImage(face);
    c->PasteFace();
    EXPECT_EQ(c->Face().pixelColor(3, 3), QColor(Qt::red));

    // Asking twice for the same control's source gives the same object, so a connection made on it
    // stays in force.
    CommandBarEventSource* src = vbe.Events().CommandBarEvents(c);
    EXPECT_EQ(vbe.Events().CommandBarEvents(c), src);
    int clicks = 0;
    QObject::connect(src, &CommandBarEventSource::Click, [&] { ++clicks; });
    c->Execute();
    EXPECT_EQ(clicks, 1);

    c->Delete();
    EXPECT_EQ(tools->Controls().Count(), before);
    EXPECT_EQ(tools->Controls().find(QStringLiteral("&Tarnwick...")), nullptr);
    // Once deleted, Execute emits no Click, so the count stays at 1.
    c->Execute(); // a deleted command no longer runs
    EXPECT_EQ(clicks, 1);
}

TEST(VBE, PasteFaceWithoutAPictureFails)
{
    VBE vbe;
    CommandBarControl* c = vbe.CommandBars(QStringLiteral("Add-Ins"))->Controls().Add();
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    // With only text on the clipboard, some error is raised; only a nonzero number is checked.
    EXPECT_NE(errorOf([&] { c->PasteFace(); }), 0);
}

class ProjectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        dir.setPath(tmp.filePath(QStringLiteral("proj")));
        project = dir.filePath(QStringLiteral("App.vbp"));
        // CRLF line endings as in the project format. Name comes last, and a later check expects
        // it to stay last after every addition.
        writeFile(project, "Type=Exe\r\nForm=Form1.frm\r\nStartup=\"Form1\"\r\nName=\"App\"\r\n");
        writeFile(dir.filePath(QStringLiteral("Form1.frm")), "VERSION 5.00\r\n");
    }
    QTemporaryDir tmp;
    QDir dir; // the project's folder, inside tmp
    QString project;
};

TEST_F(ProjectFixture, AddFileWritesTheLineOfEachKind)
{
    struct Case {
        QString file;
        QByteArray content;
        QByteArray line;
    };
    // Each case pairs a file with the line expected in the project. The module's name comes from
    // its VB_Name attribute, not from its file name. A path below the project folder is written
    // relative to it with a backslash. The resource line is quoted.
    const Case cases[] = {
        {QStringLiteral("Utils.bas"), "Attribute VB_Name = \"modUtils\"\r\n",
         "Module=modUtils; Utils.bas"},
        {QStringLiteral("Stack.cls"), "VERSION 1.0 CLASS\r\n", "Class=Stack; Stack.cls"},
        {QStringLiteral("About.frm"), "VERSION 5.00\r\n", "Form=About.frm"},
        {QStringLiteral("sub/Grid.ctl"), "VERSION 5.00\r\n", "UserControl=sub\\Grid.ctl"},
        {QStringLiteral("App.RES"), "\0\0", "ResFile32=\"App.RES\""},
    };
    VBE vbe(project);
    ASSERT_EQ(vbe.ActiveVBProject()->FileName(), project);
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.file);
        writeFile(path, c.content);
        vbe.ActiveVBProject()->VBComponents().AddFile(path, false);
        // The project file is reread after each addition, so every case checks the line written by
        // its own call.
        const QByteArray text = readFile(project);
        EXPECT_TRUE(text.contains(c.line + "\r\n")) << text.toStdString();
    }
    // File lines stay together, before the project's settings.
    const QList<QByteArray> lines = readFile(project).split('\n');
    // After five additions, the first added module sits right after the original Form line. New
    // file lines join the existing file lines rather than going to the end.
    EXPECT_TRUE(lines[0].startsWith("Type=Exe"));
    EXPECT_TRUE(lines[1].startsWith("Form=Form1.frm"));
    EXPECT_TRUE(lines[2].startsWith("Module=modUtils"));
    EXPECT_TRUE(readFile(project).endsWith("Name=\"App\"\r\n"));
    // Six files: the fixture's Form1.frm plus the five cases.
    EXPECT_EQ(vbe.ActiveVBProject()->VBComponents().files().size(), 6);

    // A file outside the project folder is written with its absolute path instead of a relative
    // one.
    const QString outside = tmp.filePath(QStringLiteral("Far.bas"));
    writeFile(outside, "Attribute VB_Name = \"Far\"\r\n");
    vbe.ActiveVBProject()->VBComponents().AddFile(outside);
    EXPECT_TRUE(readFile(project).contains(
        ("Module=Far; " + QFileInfo(outside).absoluteFilePath()).toUtf8()));
}

TEST_F(ProjectFixture, AFileAlreadyInTheProjectIsRefusedWith50057)
{
    VBE vbe(project);
    const QByteArray before = readFile(project);
    // try/catch is used here instead of errorOf, so the description can also be checked to name
    // the refused file.
    try {
        vbe.ActiveVBProject()->VBComponents().AddFile(dir.filePath(QStringLiteral("Form1.frm")));
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::IdeRefusedFile);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Form1.frm")));
    }
    // A refusal leaves the project file byte for byte as it was.
    EXPECT_EQ(readFile(project), before);

    const QString mod = dir.filePath(QStringLiteral("Module1.bas"));
    writeFile(mod, "Attribute VB_Name = \"Module1\"\r\n");
    vbe.ActiveVBProject()->VBComponents().AddFile(mod);
    EXPECT_EQ(errorOf([&] { vbe.ActiveVBProject()->VBComponents().AddFile(mod); }),
              err::IdeRefusedFile);
    // The refused second addition wrote no second line.
    EXPECT_EQ(readFile(project).count("Module1.bas"), 1);
    EXPECT_EQ(errorOf([&] {
                  vbe.ActiveVBProject()->VBComponents().AddFile(
                      dir.filePath(QStringLiteral("Missing.bas")));
              }),
              err::FileNotFound);
}

TEST_F(ProjectFixture, AnUnsavedProjectHasNoFileNameAndKeepsItsFilesInMemory)
{
    // A VBE made without a path holds a project that has no file. AddFile still records the
    // module, as files() shows, and still refuses a repeat, but nothing reaches the fixture's
    // project file on disk.
    VBE vbe;
    EXPECT_TRUE(vbe.ActiveVBProject()->FileName().isEmpty());
    const QString mod = dir.filePath(QStringLiteral("Module1.bas"));
    writeFile(mod, "Attribute VB_Name = \"Module1\"\r\n");
    vbe.ActiveVBProject()->VBComponents().AddFile(mod);
    EXPECT_EQ(vbe.ActiveVBProject()->VBComponents().files(), QStringList{mod});
    EXPECT_EQ(errorOf([&] { vbe.ActiveVBProject()->VBComponents().AddFile(mod); }),
              err::IdeRefusedFile);
    EXPECT_FALSE(readFile(project).contains("Module1"));
}
