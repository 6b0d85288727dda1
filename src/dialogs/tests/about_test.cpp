/*
 * GoogleTest cases for the About dialog, the system-information launcher and the icon legend. They
 * drive the widgets with QTest key and mouse events and check captions, visibility and results.
 * Scripted prompts record messages instead of showing them. A temporary settings folder holds the
 * registry values, and small shell scripts write their arguments to a marker file to prove which
 * program was started and how.
 */
#include "frmabout.h"
#include "icondescriptions.h"
#include "imagelists.h"
#include "prompts.h"
#include "registry.h"
#include "schema.h"
#include "catalogue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// A registry of its own for the test (the settings folder holds it).
class TempRegistry {
public:
    // m_dir is declared first, so the temporary folder exists before the variable is pointed at
    // it; the old value is put back in the destructor, before the folder goes.
    TempRegistry() : m_old(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    }
    ~TempRegistry() { qputenv("XDG_CONFIG_HOME", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// A program that leaves its arguments in `marker` when it runs.
QString markerScript(const QString& path, const QString& marker)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its arguments, space-joined, to the marker. The marker path is
    // single-quoted so folder names with spaces still work.
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    f.close();
    // Owner execute permission is what lets the launcher run the script.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString fileText(const QString& path)
{
    QFile f(path);
    // Gives an empty string while the marker is not yet written, so the qWaitFor calls keep
    // polling.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

TEST(About, SingleUserModeShowsNoUserLine)
{
    frmAbout d(AboutInfo{false, 0});
    d.show();
    EXPECT_EQ(d.windowTitle(), "About Tarnwick");
    EXPECT_EQ(d.lblTitle->text(), "Tarnwick");
    EXPECT_EQ(d.lblVersion->text(), QStringLiteral("Version ") + QStringLiteral(TARNWICK_VERSION));
    EXPECT_EQ(d.lblDescription->text(), ProductDescription());
    EXPECT_EQ(d.lblDisclaimer->text(), "Warning: " + LegalTrademarks());
    EXPECT_EQ(d.lblMode->text(), "Single User Mode");
    EXPECT_FALSE(d.lblUsers->isVisible());
    EXPECT_EQ(d.cmdOK->text(), "OK");
    EXPECT_EQ(d.cmdSysInfo->text(), "&System Info...");
    EXPECT_TRUE(d.cmdOK->isDefault());
    QTest::keyClick(&d, Qt::Key_Escape); // OK is the cancel button too
    EXPECT_FALSE(d.isVisible());
}

TEST(About, MultiUserModeCountsTheUsersLoggedOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Code.mdb");
    UpgradeDatabase(path);
    auto db = dao::DBEngine::OpenDatabase(path);
    // The third name, with its quote and comma, checks that unusual user names are still counted:
    // the count should be 3.
    for (const char* user : {"ann", "bob", "O'Brien, Pat"})
        Catalogue(*db).addUser(user);
    frmAbout d(AboutInfo{true, Catalogue(*db).countUsers()});
    d.show();
    EXPECT_EQ(d.lblMode->text(), "Multi User Mode");
    EXPECT_TRUE(d.lblUsers->isVisible());
    EXPECT_EQ(d.lblUsers->text(), "Users Logged On: 3");
    QTest::keyClick(d.cmdSysInfo, Qt::Key_Return); // Enter is OK wherever the focus is
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(SystemInfo, WithoutAToolSaysItIsUnavailable)
{
    TempRegistry registry;
    ScriptedPrompts& prompts = useScriptedPrompts();
    frmAbout d(AboutInfo{});
    d.show();
    QTest::mouseClick(d.cmdSysInfo, Qt::LeftButton);
    // The scripted prompts record the message instead of showing a box, so the click returns at
    // once.
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.lastMessage()->prompt, "System Information Is Unavailable At This Time");
    EXPECT_EQ(prompts.lastMessage()->flags, mb::OKOnly);

    // A registry naming a program that is not there is no better.
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                  {reg::REG_SZ, "/nonexistent/sysinfo --all", 0});
    prompts.clear();
    EXPECT_FALSE(StartSysInfo(prompts));
    EXPECT_EQ(prompts.messages().size(), 1u);

    // The real box: one OK button, closed by Esc.
    QString text;
    int buttons = 0;
    // The real box is modal and blocks StartSysInfo, so this timer, queued before the call, runs
    // inside the box's event loop. It polls every 10 ms until the box is the active modal widget,
    // records its text and button count, and presses Esc. The poll function holds a shared pointer
    // to itself so it can queue itself again.
    QTimer::singleShot(0, [&] {
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(10, *poll);
                return;
            }
            text = box->text();
            buttons = int(box->buttons().size());
            QTest::keyClick(box, Qt::Key_Escape);
        };
        (*poll)();
    });
    QtPrompts real;
    EXPECT_FALSE(StartSysInfo(real));
    EXPECT_EQ(text, "System Information Is Unavailable At This Time");
    EXPECT_EQ(buttons, 1);
}

TEST(SystemInfo, StartsTheToolTheRegistryNames)
{
    TempRegistry registry;
    QTemporaryDir dir;
    ScriptedPrompts prompts;

    // The tool's command line.
    const QString tool = markerScript(dir.filePath("sysinfo tool"), dir.filePath("ran"));
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                  {reg::REG_SZ, "\"" + tool + "\" --summary" + QChar(0), 0});
    EXPECT_TRUE(StartSysInfo(prompts));
    // The tool runs apart from the test, so the marker is polled for up to 20 seconds.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fileText(dir.filePath("ran")) == "--summary"; }, 20000));

    // Else the tool in the folder its location names.
    TempRegistry other;
    QDir(dir.path()).mkdir("tools");
    markerScript(dir.filePath("tools/MSINFO32.EXE"), dir.filePath("ran2"));
    reg::SetValue(reg::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO",
                  {reg::REG_SZ, dir.filePath("tools"), 0});
    EXPECT_TRUE(StartSysInfo(prompts));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("ran2")); }, 20000));
    // Neither successful start may show a message.
    EXPECT_TRUE(prompts.messages().empty());
}

TEST(IconLegend, ShowsTheTreesThreeImagesWithTheirMeaning)
{
    IconDescriptions d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Icon Descriptions");
    const ImageList tree = makeTreeviewImageList();
    // These rows mirror the constructor's table, holding plain pointers read back from the dialog.
    const struct {
        QLabel* picture;
        QLabel* label;
        const char* image;
        const char* text;
    } rows[] = {
        {d.Picture1, d.Label1, "App",
         "This icon represents an OLE object that is not a known Visual Basic type of module."},
        {d.Picture2, d.Label2, "Text", "This icon represents a piece of code in text format."},
        {d.Picture3, d.Label3, "VBOLECodeModule",
         "This icon represents an OLE object that can be added to the current Visual Basic "
         "project, directly from the database."},
    };
    int lastTop = -1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.image);
        EXPECT_EQ(r.picture->pixmap().toImage(), tree.Item(r.image).pixmap(16, 16).toImage());
        EXPECT_EQ(r.label->text(), r.text);
        // Each picture must sit lower than the one before it.
        EXPECT_GT(r.picture->y(), lastTop); // top to bottom in this order
        // A label's vertical centre must be within one label height of its picture's centre, so
        // each text sits beside its own picture.
        EXPECT_LT(std::abs(r.label->geometry().center().y() - r.picture->geometry().center().y()),
                  r.label->height());
        lastTop = r.picture->y();
    }
    EXPECT_EQ(d.Command1->text(), "Ok");
    EXPECT_TRUE(d.Command1->isDefault());
    // Esc sent to the button reaches the dialog's reject, which closes it like Ok.
    QTest::keyClick(d.Command1, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
}

} // namespace
