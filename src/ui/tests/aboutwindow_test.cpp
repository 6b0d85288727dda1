// Help > About and Help > Icon Descriptions in the window: the mode and the users logged on,
// System Info with and without a tool, the legend's three rows with the tree's own images.

#include "modaldriver.h"
#include "windowfixture.h"

#include "catalogue.h"
#include "frmabout.h"
#include "icondescriptions.h"
#include "imagelists.h"
#include "registry.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// Holds what the About dialog showed. It is filled inside the modal handler, while the dialog
// still exists.
struct AboutSeen {
    QString title, mode, users, version;
    bool usersVisible = false;
};

class AboutWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Each test starts from a library that holds a single entry.
        makeLibrary(home->libraryPath(), {{"G", "E", QStringLiteral("x"), {}, {}}});
    }
    // Help > About: what it shows; `more` runs in it before Enter closes it.
    AboutSeen about(const std::function<void(frmAbout*)>& more = {})
    {
        AboutSeen seen;
        // The handler runs once the dialog is up modally. It reads the labels there, runs any
        // extra step, then closes the dialog with Enter.
        whenModal<frmAbout>([&](frmAbout* d) {
            seen = {d->windowTitle(), d->lblMode->text(), d->lblUsers->text(),
                    d->lblVersion->text(), d->lblUsers->isVisible()};
            if (more)
                more(d);
            QTest::keyClick(d, Qt::Key_Return);
        });
        // Triggering the menu item opens the dialog modally. The handler registered above runs
        // inside that dialog's loop.
        action("mnuHelpAbout")->trigger();
        QApplication::processEvents();
        // A dialog still open here means Enter did not close it.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "About is still up";
        return seen;
    }
};

TEST_F(AboutWindowTest, SingleUserModeShowsTheModeAndNoUserLine)
{
    openWindow();
    const AboutSeen seen = about();
    EXPECT_EQ(seen.title, "About Tarnwick");
    EXPECT_EQ(seen.mode, "Single User Mode");
    EXPECT_FALSE(seen.usersVisible);
    EXPECT_EQ(seen.version, QStringLiteral("Version ") + TARNWICK_VERSION);
}

TEST_F(AboutWindowTest, MultiUserModeCountsTheUsersLoggedOn)
{
    // The setting is written before the window opens, so the session starts in multi-user mode.
    settings::MultiUser.writeText("1");
    openWindow();
    // Two more users come while the window is open.
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        Catalogue(*db).addUser("ann");
        Catalogue(*db).addUser("bob");
    }
    // The two users added join the one row already there.
    ASSERT_EQ(userRows(home->libraryPath()), 3);
    AboutSeen seen = about();
    EXPECT_EQ(seen.mode, "Multi User Mode");
    EXPECT_TRUE(seen.usersVisible);
    EXPECT_EQ(seen.users, "Users Logged On: 3");

    // One of them leaves: the next About counts again.
    {
        auto db = dao::DBEngine::OpenDatabase(home->libraryPath());
        // About counts the users again each time it opens, so removing one shows up in the next
        // count.
        Catalogue(*db).removeUser("bob");
    }
    seen = about();
    EXPECT_EQ(seen.users, "Users Logged On: 2");
}

TEST_F(AboutWindowTest, SystemInfoStartsTheRegisteredToolOrSaysItIsUnavailable)
{
    openWindow();
    // No tool in the registry: the message, nothing started.
    about([](frmAbout* d) { QTest::mouseClick(d->cmdSysInfo, Qt::LeftButton); });
    // Without a registry path, one OK-only message appears and nothing is started.
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->lastMessage()->prompt, "System Information Is Unavailable At This Time");
    EXPECT_EQ(prompts->lastMessage()->flags, mb::OKOnly);

    // A tool named in the registry is started.
    const QString marker = home->appFolder() + "/ran.txt";
    // The space in the tool's name checks that the quoted path is taken as one program, with
    // "--report" as its argument.
    const QString tool = home->appFolder() + "/sysinfo tool.sh";
    {
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written beside and renamed into place: the marker appears only with its contents.
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                    .arg(marker)
                    .toUtf8());
        f.close();
        // Without the owner's execute bit the script could not be started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ASSERT_TRUE(reg::SetValue(reg::HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH",
                              {reg::REG_SZ, "\"" + tool + "\" --report"}));
    prompts->clear();
    about([](frmAbout* d) { QTest::mouseClick(d->cmdSysInfo, Qt::LeftButton); });
    EXPECT_TRUE(prompts->messages().empty());
    // The tool starts asynchronously. The loop polls for up to 500 x 10 ms = 5 seconds.
    for (int i = 0; i < 500 && !QFile::exists(marker); ++i)
        QTest::qWait(10);
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The script echoes its arguments, so only what follows the quoted path reaches it.
    EXPECT_EQ(ran.readAll().trimmed(), "--report");
}

TEST_F(AboutWindowTest, TheLegendShowsTheTreesThreeImagesWithWhatTheyStandFor)
{
    openWindow();
    struct Row {
        QImage picture;
        QString text;
    };
    std::vector<Row> rows;
    QString title;
    whenModal<IconDescriptions>([&](IconDescriptions* d) {
        title = d->windowTitle();
        // Each picture and caption is copied before Escape closes the dialog.
        for (auto [p, l] : {std::pair{d->Picture1, d->Label1}, std::pair{d->Picture2, d->Label2},
                            std::pair{d->Picture3, d->Label3}})
            rows.push_back({p->pixmap().toImage(), l->text()});
        QTest::keyClick(d->Command1, Qt::Key_Escape);
    });
    action("mnuHelpDescriptions")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    EXPECT_EQ(title, "Icon Descriptions");
    ASSERT_EQ(rows.size(), 3u);
    // The legend is compared against the same image list the tree uses.
    const ImageList images = makeTreeviewImageList();
    const char* keys[] = {"App", "Text", "VBOLECodeModule"};
    const char* texts[] = {
        "This icon represents an OLE object that is not a known Visual Basic type of module.",
        "This icon represents a piece of code in text format.",
        "This icon represents an OLE object that can be added to the current Visual Basic "
        "project, directly from the database."};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(rows[i].text, texts[i]);
        // The expected icon is rendered at the legend picture's own size, so the images can be
        // compared pixel for pixel.
        EXPECT_EQ(rows[i].picture,
                  images.Item(keys[i]).pixmap(rows[i].picture.size()).toImage());
    }
    // The three pictures differ from one another.
    EXPECT_NE(rows[0].picture, rows[1].picture);
    EXPECT_NE(rows[1].picture, rows[2].picture);
}

} // namespace
