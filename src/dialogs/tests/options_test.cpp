#include "frmoptions.h"
#include "prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tw;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { prompts = &useScriptedPrompts(); }
    // A dialog over `stored` that records every Apply.
    std::unique_ptr<frmOptions> open(const OptionValues& stored)
    {
        auto d = std::make_unique<frmOptions>(
            stored, [this](const OptionValues& v) { applied.push_back(v); }, app.path());
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }
    QTemporaryDir app;
    std::vector<OptionValues> applied;
    ScriptedPrompts* prompts = nullptr;
    const OptionValues defaults{"/home/ann/.local/share/tarnwick/Code.mdb", true, true, false};
};

TEST_F(OptionsTest, ShowsTheStoredValuesWithTheLocationOnlyInMultiUserMode)
{
    auto d = open(defaults);
    EXPECT_EQ(d->windowTitle(), "Options");
    ASSERT_EQ(d->tbsOptions->count(), 2);
    EXPECT_EQ(d->tbsOptions->tabText(0), "General");
    EXPECT_EQ(d->tbsOptions->tabData(0).toString(), "General");
    EXPECT_EQ(d->tbsOptions->tabText(1), "Multi User");
    EXPECT_EQ(d->tbsOptions->tabData(1).toString(), "Database");
    EXPECT_EQ(d->chkShowWebPage->text(), "&Show Web Page as startup screen");
    EXPECT_EQ(d->chkColourCoding->text(), "&Enable colour coding of comments");
    EXPECT_EQ(d->chkMultiUser->text(), "&Enable Multi User Mode");
    EXPECT_EQ(d->lblStatic0->text(), "&Database Location:");
    EXPECT_EQ(d->cmdBrowse->text(), "&Browse...");
    EXPECT_EQ(d->cmdOK->text(), "OK");
    EXPECT_EQ(d->cmdCancel->text(), "Cancel");
    EXPECT_EQ(d->cmdApply->text(), "Apply");

    EXPECT_EQ(d->values(), defaults); // the path as stored, not lower-cased
    EXPECT_TRUE(d->picOptions[0]->isVisible());
    EXPECT_FALSE(d->picOptions[1]->isVisible());
    EXPECT_FALSE(d->cmdApply->isEnabled());
    for (QWidget* w : {(QWidget*)d->lblStatic0, (QWidget*)d->txtDatabase, (QWidget*)d->cmdBrowse})
        EXPECT_FALSE(w->isEnabled());

    OptionValues multi{"/srv/team/Shared Code.MDB", false, true, true};
    auto m = open(multi);
    EXPECT_EQ(m->values(), multi);
    for (QWidget* w : {(QWidget*)m->lblStatic0, (QWidget*)m->txtDatabase, (QWidget*)m->cmdBrowse})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_FALSE(m->cmdApply->isEnabled());
}

TEST_F(OptionsTest, CtrlTabGoesRoundTheTabs)
{
    auto d = open(defaults);
    d->chkShowWebPage->setFocus();
    QTest::keyClick(d->chkShowWebPage, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d->tbsOptions->currentIndex(), 1);
    EXPECT_TRUE(d->picOptions[1]->isVisible());
    EXPECT_FALSE(d->picOptions[0]->isVisible());
    // From the last tab back to the first, whichever control has the focus.
    QTest::keyClick(d->chkMultiUser, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(d->tbsOptions->currentIndex(), 0);
    EXPECT_TRUE(d->picOptions[0]->isVisible());
    EXPECT_FALSE(d->picOptions[1]->isVisible());
    // Tab alone is the controls' own: it moves the focus, not the tab.
    d->chkShowWebPage->setFocus();
    QTest::keyClick(d->chkShowWebPage, Qt::Key_Tab);
    EXPECT_EQ(d->tbsOptions->currentIndex(), 0);
    EXPECT_FALSE(d->chkShowWebPage->hasFocus());
    EXPECT_FALSE(d->cmdApply->isEnabled());
}

TEST_F(OptionsTest, TickingMultiUserFillsInTheLibraryReallyInTheApplicationFolder)
{
    touch(app.filePath("CODE.MDB"));
    auto d = open(defaults);
    QTest::keyClick(d->chkShowWebPage, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(d->chkMultiUser, Qt::Key_Space);
    EXPECT_TRUE(d->chkMultiUser->isChecked());
    EXPECT_EQ(d->txtDatabase->text(), app.filePath("CODE.MDB"));
    for (QWidget* w : {(QWidget*)d->lblStatic0, (QWidget*)d->txtDatabase, (QWidget*)d->cmdBrowse})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(d->cmdApply->isEnabled());
    QTest::keyClick(d->chkMultiUser, Qt::Key_Space); // off again: the text stays
    EXPECT_FALSE(d->txtDatabase->isEnabled());
    EXPECT_EQ(d->txtDatabase->text(), app.filePath("CODE.MDB"));

    const struct {
        QStringList files;
        const char* expected;
    } cases[] = {{{}, "Code.mdb"},
                 {{"code.mdb"}, "code.mdb"},
                 {{"code.mdb", "Code.mdb"}, "Code.mdb"},
                 {{"Other.mdb"}, "Code.mdb"}};
    for (const auto& c : cases) {
        QTemporaryDir folder;
        for (const QString& f : c.files)
            touch(folder.filePath(f));
        EXPECT_EQ(ApplicationFolderLibrary(folder.path()), folder.filePath(c.expected));
    }
}

TEST_F(OptionsTest, TheLocationIsKeptAsTypedAndAppliedOnce)
{
    auto d = open({defaults.database, true, true, true});
    d->txtDatabase->selectAll();
    QTest::keyClicks(d->txtDatabase, "/Shared/Team/Code.MDB");
    EXPECT_EQ(d->txtDatabase->text(), "/Shared/Team/Code.MDB");
    EXPECT_TRUE(d->cmdApply->isEnabled());
    QTest::mouseClick(d->cmdApply, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], OptionValues({"/Shared/Team/Code.MDB", true, true, true}));
    EXPECT_FALSE(d->cmdApply->isEnabled());

    // Apply, then Cancel: nothing more is applied.
    QTest::keyClick(d->txtDatabase, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(applied.size(), 1u);
}

TEST_F(OptionsTest, OkAppliesOnlyWhatIsNotAppliedYet)
{
    auto unchanged = open(defaults);
    QTest::keyClick(unchanged->chkColourCoding, Qt::Key_Return);
    EXPECT_EQ(unchanged->result(), QDialog::Accepted);
    EXPECT_TRUE(applied.empty());

    auto d = open(defaults);
    QTest::keyClick(d->chkColourCoding, Qt::Key_Space); // a click by the keyboard
    EXPECT_TRUE(d->cmdApply->isEnabled());
    QTest::keyClick(d->chkColourCoding, Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], OptionValues({defaults.database, true, false, false}));

    // Any key typed on a General box counts as a change, as the box's own handler has it.
    auto k = open(defaults);
    QTest::keyClick(k->chkShowWebPage, Qt::Key_X);
    EXPECT_TRUE(k->cmdApply->isEnabled());
    QTest::keyClick(k->chkShowWebPage, Qt::Key_Escape);
    EXPECT_EQ(applied.size(), 1u);
}

// Backspace and Delete change a General box as much as a letter does; a key that types
// nothing does not.
TEST_F(OptionsTest, EveryKeyThatTypesOnAGeneralBoxEnablesApply)
{
    struct Case {
        Qt::Key key;
        bool changes;
    };
    const Case cases[] = {{Qt::Key_Backspace, true}, {Qt::Key_Delete, true}, {Qt::Key_X, true},
                          {Qt::Key_7, true},         {Qt::Key_Left, false},  {Qt::Key_Shift, false},
                          {Qt::Key_F5, false}};
    for (const Case& c : cases) {
        auto d = open(defaults);
        for (QCheckBox* box : {d->chkShowWebPage, d->chkColourCoding}) {
            d->cmdApply->setEnabled(false);
            box->setFocus();
            QTest::keyClick(box, c.key);
            EXPECT_EQ(d->cmdApply->isEnabled(), c.changes)
                << QKeySequence(c.key).toString().toStdString() << " on "
                << box->objectName().toStdString();
        }
        d->reject();
    }
    EXPECT_TRUE(applied.empty());
}

// A fixed tool window: a title and a close box, no minimise or maximise box, no task-bar entry.
TEST_F(OptionsTest, IsAFixedToolWindow)
{
    auto d = open(defaults);
    const Qt::WindowFlags flags = d->windowFlags();
    EXPECT_EQ(d->windowType(), Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    EXPECT_TRUE(d->isModal());
}

TEST_F(OptionsTest, BrowsePutsTheChosenFileInTheBoxAndCancelLeavesIt)
{
    auto d = open({"/a/Code.mdb", true, true, true});
    prompts->answerOpenFile("/b/Team Code.mdb");
    QTest::mouseClick(d->cmdBrowse, Qt::LeftButton);
    ASSERT_EQ(prompts->calls().size(), 1u);
    EXPECT_EQ(prompts->calls()[0].kind, ScriptedPrompts::Kind::OpenFile);
    EXPECT_EQ(prompts->calls()[0].prompt, "Browse For Tarnwick");
    EXPECT_EQ(d->txtDatabase->text(), "/b/Team Code.mdb");
    EXPECT_TRUE(d->cmdApply->isEnabled());

    QTest::mouseClick(d->cmdBrowse, Qt::LeftButton); // cancelled
    EXPECT_EQ(d->txtDatabase->text(), "/b/Team Code.mdb");
}

TEST_F(OptionsTest, AServersAddressWithAPasswordIsNeverStoredAndTheWayToGiveOneIsTold)
{
    auto d = open({"/a/Code.mdb", true, true, true});
    const QStringList withPassword = {"postgresql://ann:hunter2@db.example.org/team",
                                      "postgres:///team?host=/run/postgresql&password=hunter2"};
    for (const QString& address : withPassword) {
        SCOPED_TRACE(address.toStdString());
        prompts->clear();
        d->txtDatabase->setText(address);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        QTest::mouseClick(d->cmdApply, Qt::LeftButton);
        ASSERT_EQ(prompts->messages().size(), 2u);
        const QString said = prompts->messages()[0].prompt;
        EXPECT_TRUE(said.contains("~/.pgpass") && said.contains("PGPASSWORD")) << said.toStdString();
        EXPECT_FALSE(said.contains("hunter2"));
        EXPECT_TRUE(applied.empty());
        EXPECT_TRUE(d->isVisible()); // OK kept the dialog open for the address to be mended
    }
    // Without the password the address is taken.
    d->txtDatabase->setText("postgresql://ann@db.example.org/team");
    QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].database, "postgresql://ann@db.example.org/team");
    EXPECT_FALSE(d->isVisible());
}

} // namespace
