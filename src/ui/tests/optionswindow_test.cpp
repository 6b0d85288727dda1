// Tools > Options in the window: the real dialog over the real settings file; Apply opens the
// library again in the chosen mode and place.

#include "dialogscontroller.h"
#include "frmoptions.h"
#include "modaldriver.h"
#include "settingsstore.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

QByteArray settingsFile()
{
    QFile f(settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OptionsWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        makeLibrary(home->libraryPath(), {{"Home", "First", QStringLiteral("x = 1"), {}, {}},
                                          {"Home", "Second", QStringLiteral("x = 2"), {}, {}}});
        // Another library in a folder of its own, its name in mixed case.
        ASSERT_TRUE(QDir().mkpath(other.filePath("Team Share")));
        otherLibrary = other.filePath("Team Share/Shared Code.MDB");
        makeLibrary(otherLibrary, {{"Team", "Shared", QStringLiteral("' team code"), {}, {}}});
    }

    // Shows Tools > Options, lets `drive` work in it (it must close it).
    void options(const std::function<void(frmOptions*)>& drive)
    {
        whenModal<frmOptions>(drive);
        action("mnuToolsOptions")->trigger();
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Options is still up";
    }
    static void typeLocation(frmOptions* d, const QString& path)
    {
        d->txtDatabase->setFocus();
        d->txtDatabase->selectAll();
        QTest::keyClick(d->txtDatabase, Qt::Key_Delete);
        QTest::keyClicks(d->txtDatabase, path);
    }
    // A click on the box itself (a check box is wider than its box and caption).
    static void tick(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    }
    // The control with the focus in the dialog.
    static QWidget* focused(frmOptions* d)
    {
        QWidget* f = QApplication::focusWidget();
        EXPECT_TRUE(f && f->window() == d) << "the focus is not in the dialog";
        return f && f->window() == d ? f : d;
    }
    static void toMultiUserTab(frmOptions* d)
    {
        QTest::keyClick(focused(d), Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(d->tbsOptions->currentIndex(), 1);
        QApplication::processEvents(); // the panel laid out, as the user sees it
        ASSERT_TRUE(d->chkMultiUser->isVisible());
    }
    QStringList groups() const { return childTexts(root()); }

    QTemporaryDir other;
    QString otherLibrary;
};

TEST_F(OptionsWindowTest, ShowsWhatIsStoredAndOkWithoutChangesWritesNothing)
{
    // Nothing stored but the start page's switch: the defaults, the location as it really is.
    openWindow();
    const QByteArray before = settingsFile();
    OptionValues shown;
    bool locationEnabled = true, applyEnabled = true;
    options([&](frmOptions* d) {
        shown = d->values();
        locationEnabled = d->txtDatabase->isEnabled() || d->cmdBrowse->isEnabled();
        applyEnabled = d->cmdApply->isEnabled();
        QTest::keyClick(focused(d), Qt::Key_Return);
    });
    EXPECT_EQ(shown, (OptionValues{home->appFolder() + "/Code.mdb", false, true, false}));
    EXPECT_FALSE(locationEnabled);
    EXPECT_FALSE(applyEnabled);
    EXPECT_EQ(settingsFile(), before);

    // Ticking a box and closing with Esc or the close box writes nothing either.
    for (bool closeBox : {false, true}) {
        options([&](frmOptions* d) {
            tick(d->chkColourCoding);
            EXPECT_TRUE(d->cmdApply->isEnabled());
            if (closeBox)
                d->close();
            else
                QTest::keyClick(d->chkColourCoding, Qt::Key_Escape);
        });
        EXPECT_EQ(settingsFile(), before);
    }
}

TEST_F(OptionsWindowTest, ApplySwitchesToMultiUserModeAndCancelKeepsWhatWasApplied)
{
    openWindow();
    ASSERT_FALSE(w->session().MultiUser());
    ASSERT_EQ(userRows(home->libraryPath()), 0);
    int rowsWhileOpen = -1;
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        tick(d->chkMultiUser);
        // The library really in the application folder, as it is named there.
        EXPECT_EQ(d->txtDatabase->text(), home->appFolder() + "/Code.mdb");
        EXPECT_TRUE(d->txtDatabase->isEnabled());
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        EXPECT_FALSE(d->cmdApply->isEnabled());
        rowsWhileOpen = userRows(home->libraryPath());
        QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
    });
    EXPECT_EQ(rowsWhileOpen, 1); // the user list gained this copy's row at Apply
    EXPECT_EQ(settings::MultiUser.readText(), "1");
    EXPECT_EQ(settings::Database.readText(), home->libraryPath());
    EXPECT_TRUE(w->session().MultiUser());
    EXPECT_TRUE(statusBar()->Panels(QStringLiteral("Locked")).Visible());
    EXPECT_EQ(userRows(home->libraryPath()), 1);
    EXPECT_EQ(groups(), QStringList{"Home"});

    // The entry shown in multi-user mode is locked by this window; back in single-user mode the
    // lock and the user row are given back.
    click(node("HomeFirst"));
    ASSERT_EQ(libraryField(home->libraryPath(), "Home", "First", "MultiUserLocked").toInt(), 1);
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        tick(d->chkMultiUser);
        QTest::keyClick(d->chkMultiUser, Qt::Key_Return); // OK applies first
    });
    EXPECT_EQ(settings::MultiUser.readText(), "0");
    EXPECT_FALSE(w->session().MultiUser());
    EXPECT_EQ(userRows(home->libraryPath()), 0);
    EXPECT_EQ(libraryField(home->libraryPath(), "Home", "First", "MultiUserLocked").toInt(), 0);
}

TEST_F(OptionsWindowTest, ApplyOpensAnotherLibraryWithItsPathAsTypedAndBackAgain)
{
    settings::MultiUser.writeText("1");
    openWindow();
    ASSERT_EQ(userRows(home->libraryPath()), 1);
    // Text typed into the entry shown goes into the library it belongs to.
    click(node("HomeSecond"));
    QTest::keyClicks(txtFields(), "' kept");

    options([&](frmOptions* d) {
        toMultiUserTab(d);
        typeLocation(d, otherLibrary);
        EXPECT_EQ(d->txtDatabase->text(), otherLibrary); // not lower-cased
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(settings::Database.readText(), otherLibrary);
    EXPECT_EQ(w->session().DatabaseName(), otherLibrary);
    EXPECT_EQ(groups(), QStringList{"Team"});
    EXPECT_EQ(childTexts(node("GroupTeam")), QStringList{"Shared"});
    EXPECT_EQ(userRows(otherLibrary), 1);
    EXPECT_EQ(userRows(home->libraryPath()), 0);
    EXPECT_TRUE(libraryField(home->libraryPath(), "Home", "Second", "Code")
                    .toString()
                    .contains("' kept"));
    EXPECT_EQ(libraryField(home->libraryPath(), "Home", "Second", "MultiUserLocked").toInt(), 0);

    // Browse back to the default library.
    prompts->answerOpenFile(home->libraryPath());
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        QTest::mouseClick(d->cmdBrowse, Qt::LeftButton);
        EXPECT_EQ(d->txtDatabase->text(), home->libraryPath());
        QTest::keyClick(d->txtDatabase, Qt::Key_Return);
    });
    EXPECT_EQ(groups(), QStringList{"Home"});
    EXPECT_EQ(userRows(otherLibrary), 0);
    EXPECT_EQ(userRows(home->libraryPath()), 1);

    // A location that holds no library: the window says so and stays up; Options brings the
    // library back.
    const QString notALibrary = other.filePath("notes.txt");
    {
        QFile f(notALibrary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some notes\n");
    }
    prompts->clear();
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        typeLocation(d, notALibrary);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->lastMessage()->prompt.startsWith("The library could not be opened:"));
    EXPECT_EQ(tree()->Count(), 0);
    EXPECT_EQ(userRows(home->libraryPath()), 0);
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        typeLocation(d, home->libraryPath());
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(groups(), QStringList{"Home"});
    EXPECT_EQ(userRows(home->libraryPath()), 1);
}

// A reopening that fails (a library in a folder that does not exist), told in the real message
// box: the text typed before is in its own library, and the pane is blank and read-only until a
// library is open again.
TEST_F(OptionsWindowTest, AFailedReopenLeavesABlankReadOnlyPane)
{
    openWindow();
    click(node("HomeSecond"));
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), "' typed before ");
    setPrompts(std::make_unique<QtPrompts>());
    QString told;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        told = box->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const QString missing = other.filePath("no/such/folder/Code.mdb");
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        tick(d->chkMultiUser);
        typeLocation(d, missing);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    prompts = &useScriptedPrompts();
    EXPECT_TRUE(told.startsWith("The library could not be opened:")) << told.toStdString();
    EXPECT_TRUE(told.contains("does not exist")) << told.toStdString();
    EXPECT_EQ(libraryField(home->libraryPath(), "Home", "Second", "Code").toString(),
              "' typed before x = 2");

    EXPECT_EQ(w->currentView(), view::Blank);
    EXPECT_TRUE(txtFields()->isHidden());
    EXPECT_TRUE(txtFields()->Locked());
    EXPECT_TRUE(txtFields()->Text().isEmpty());
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), "lost?");
    EXPECT_TRUE(txtFields()->Text().isEmpty());
    EXPECT_FALSE(txtFields()->DataChanged());
    for (const char* command : {"mnuFileNew", "mnuFileDelete", "mnuFileAttach", "mnuEditFind"})
        EXPECT_FALSE(action(command)->isEnabled()) << command;

    // The library back, in single-user mode: its entries take typing again.
    options([&](frmOptions* d) {
        toMultiUserTab(d);
        typeLocation(d, home->libraryPath());
        tick(d->chkMultiUser);
        ASSERT_FALSE(d->chkMultiUser->isChecked());
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    ASSERT_EQ(groups(), QStringList{"Home"});
    click(node("HomeFirst"));
    EXPECT_FALSE(txtFields()->Locked());
    txtFields()->setFocus();
    QTest::keyClicks(txtFields(), "y");
    EXPECT_EQ(txtFields()->Text(), "yx = 1");
}

} // namespace
