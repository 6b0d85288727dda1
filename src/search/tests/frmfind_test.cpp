#include "findcontroller.h"
#include "findfilter.h"
#include "findlibrary.h"
#include "frmfind.h"
#include "stepprogress.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::findtest;

namespace {

// Runs `drive` on the Find dialog once it is up and modal; closes it after a long wait, so a
// key that does not work fails the test instead of hanging it.
void whenFindIsShown(const std::function<void(frmFind*)>& drive)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=] {
        auto* dialog = qobject_cast<frmFind*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            drive(dialog);
            QTimer::singleShot(20000, dialog, [dialog] {
                ADD_FAILURE() << "the Find dialog did not close";
                dialog->reject();
            });
            return;
        }
        if (++*tries < 2000)
            QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

// A window over a real library: LoadTree reads what the tree would show.
class FakeWindow : public FindWindow {
public:
    explicit FakeWindow(const QString& path) : db(dao::DBEngine::OpenDatabase(path)) {}
    QWidget* dialogOwner() override { return &owner; }
    bool LoadTree(const dao::Sql& filter, StepProgress* progress) override
    {
        ++loads;
        // A long read of the library: its slices tell the progress, which may stop it.
        for (int i = 0; i < slices; ++i) {
            ++advances;
            if (progress && !progress->advance(i, slices))
                return false;
        }
        busyWhileLoading = busy;
        if (auto* d = qobject_cast<frmFind*>(QApplication::activeModalWidget())) {
            okEnabledWhileLoading = d->cmdOk->isEnabled() || d->FindText->isEnabled();
            cancelEnabledWhileLoading = d->cmdCancel->isEnabled();
        }
        if (failWith)
            throw VbError(failWith, QStringLiteral("The library is damaged."));
        tree = readLikeTheTree(*db, filter).rows;
        return true;
    }
    void setClearFindEnabled(bool enabled) override { clearFindEnabled = enabled; }
    void setBusyPointer(bool b) override { busy = b; }
    void selectRootAndShow() override { ++rootShown; }
    int ReportError(const QString& source, const VbError& error) override
    {
        reports << source + QStringLiteral(": ") + QString::number(error.number());
        return 5;
    }

    std::unique_ptr<dao::Database> db;
    QWidget owner;
    QStringList tree;
    int loads = 0;
    bool busy = false;
    bool busyWhileLoading = false;
    bool okEnabledWhileLoading = true;
    bool cancelEnabledWhileLoading = false;
    bool clearFindEnabled = false;
    int rootShown = 0;
    int failWith = 0;
    int slices = 0;
    int advances = 0;
    QStringList reports;
};

class FindCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        makeFindLibrary(path, {{"Strings", "Quote \"here\"", "MsgBox \"Hello\"", {}},
                               {"Strings", "O'Brien's helper", "x = 1", {}},
                               {"Basics", "Dim helper", "Dim s As String ' it's a string", {}},
                               {"Basics", "Loop", "For i = 1 To 10", {}}});
        window = std::make_unique<FakeWindow>(path);
        window->tree = readLikeTheTree(*window->db, {}).rows;
        find = std::make_unique<FindController>(*window);
    }
    // Runs the find command, typing `text` and pressing `key` in the dialog.
    void findWith(const QString& text, Qt::Key key, bool* startedEmpty = nullptr)
    {
        whenFindIsShown([=](frmFind* d) {
            if (startedEmpty)
                *startedEmpty = d->FindText->text().isEmpty();
            QTest::keyClicks(d->FindText, text);
            QTest::keyClick(d->FindText, key);
        });
        find->FindCommand();
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<FindController> find;
};

TEST_F(FindCommandTest, EnterRunsTheFindAndASecondFindReplacesTheFirst)
{
    findWith("\"Hello\"", Qt::Key_Return);
    EXPECT_EQ(window->tree, QStringList({"Strings|Quote \"here\""}));
    EXPECT_TRUE(find->FindFilterInForce());
    EXPECT_TRUE(window->clearFindEnabled);
    EXPECT_TRUE(window->busyWhileLoading);
    EXPECT_FALSE(window->okEnabledWhileLoading);
    EXPECT_TRUE(window->cancelEnabledWhileLoading); // Cancel stops a find that takes long
    EXPECT_FALSE(window->busy);
    EXPECT_EQ(window->rootShown, 1); // the pane follows the tree: the root is shown

    bool startedEmpty = false;
    findWith("'", Qt::Key_Enter, &startedEmpty);
    EXPECT_TRUE(startedEmpty); // each Find has a dialog of its own
    EXPECT_EQ(window->tree, QStringList({"Basics|Dim helper", "Strings|O'Brien's helper"}));
    EXPECT_TRUE(find->FindFilterInForce());
    EXPECT_TRUE(window->reports.isEmpty());
}

TEST_F(FindCommandTest, EscCancelsAndChangesNothing)
{
    const QStringList all = window->tree;
    findWith("Dim", Qt::Key_Escape);
    EXPECT_EQ(window->loads, 0);
    EXPECT_EQ(window->tree, all);
    EXPECT_FALSE(find->FindFilterInForce());
    EXPECT_FALSE(window->clearFindEnabled);
    EXPECT_EQ(window->rootShown, 0);

    findWith("Dim", Qt::Key_Return);
    findWith("Loop", Qt::Key_Escape); // a cancelled find keeps the result and the filter
    EXPECT_EQ(window->loads, 1);
    EXPECT_EQ(window->tree, QStringList({"Basics|Dim helper"}));
    EXPECT_TRUE(find->FindFilterInForce());
}

TEST_F(FindCommandTest, ClearFindResultsShowsEverythingAndLiftsTheFilter)
{
    const QStringList all = window->tree;
    findWith("", Qt::Key_Return); // an empty text finds every entry, and is a find all the same
    EXPECT_EQ(window->tree, all);
    EXPECT_TRUE(find->FindFilterInForce());

    findWith("zzz", Qt::Key_Return);
    EXPECT_TRUE(window->tree.isEmpty());
    find->mnuEditClearFind_Click();
    EXPECT_EQ(window->tree, all);
    EXPECT_FALSE(find->FindFilterInForce());
    EXPECT_FALSE(window->clearFindEnabled);
    EXPECT_EQ(window->rootShown, 3); // after each find and after the clear
}

TEST_F(FindCommandTest, AFailedReloadIsReportedAndTheDialogCloses)
{
    window->failWith = 3049;
    findWith("Dim", Qt::Key_Return);
    EXPECT_EQ(window->reports, QStringList({"frmFind:cmdOk_Click: 3049"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window->busy);
    // The tree no longer shows the whole library, so Clear Find Results stays on offer; when
    // it fails too, it stays on offer for another try.
    EXPECT_TRUE(window->clearFindEnabled);
    // The root is shown after the failed find (the tree was emptied), not after the failed clear.
    EXPECT_EQ(window->rootShown, 1);
    find->mnuEditClearFind_Click();
    EXPECT_TRUE(find->FindFilterInForce());
    EXPECT_EQ(window->rootShown, 1);
    window->failWith = 0;
    find->mnuEditClearFind_Click();
    EXPECT_FALSE(find->FindFilterInForce());
}

// Cancel, Esc and the close box while a long find reads the library stop it at its next slice:
// the tree and the filter stay as they were and the dialog closes.
TEST_F(FindCommandTest, ALongFindIsStoppedByEachWayToCancel)
{
    const std::pair<const char*, std::function<void(frmFind*)>> ways[] = {
        {"Cancel", [](frmFind* d) { QTest::mouseClick(d->cmdCancel, Qt::LeftButton); }},
        {"Esc", [](frmFind* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close box", [](frmFind* d) { d->close(); }},
    };
    findWith("Dim", Qt::Key_Return); // a find in force before, which must stay
    const QStringList before = window->tree;
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        window->slices = 1'000'000;
        window->advances = 0;
        bool stillUp = false;
        whenFindIsShown([&](frmFind* d) {
            QTest::keyClicks(d->FindText, "Loop");
            // Heard while the find runs: the window's events run between its slices.
            QTimer::singleShot(30, d, [&, d] {
                cancel(d);
                stillUp = d->isVisible(); // closes once the find has stopped
            });
            QTest::keyClick(d->FindText, Qt::Key_Return);
        });
        find->FindCommand();
        EXPECT_TRUE(stillUp);
        EXPECT_GT(window->advances, 1);
        EXPECT_LT(window->advances, window->slices);
        EXPECT_EQ(window->tree, before);
        EXPECT_TRUE(find->FindFilterInForce());
        EXPECT_FALSE(window->busy);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Stopped on a whole library, no filter comes into force.
    find->mnuEditClearFind_Click();
    const QStringList all = window->tree;
    whenFindIsShown([&](frmFind* d) {
        QTest::keyClicks(d->FindText, "Loop");
        QTimer::singleShot(30, d, [d] { d->reject(); });
        QTest::keyClick(d->FindText, Qt::Key_Return);
    });
    find->FindCommand();
    EXPECT_EQ(window->tree, all);
    EXPECT_FALSE(find->FindFilterInForce());
    EXPECT_FALSE(window->clearFindEnabled);
}

TEST(FindDialog, HasItsControlsAndTexts)
{
    frmFind d;
    EXPECT_EQ(d.windowTitle(), "Find");
    EXPECT_EQ(d.Label1->text(), "Find What?");
    EXPECT_EQ(d.cmdOk->text(), "OK");
    EXPECT_EQ(d.cmdCancel->text(), "Cancel");
    EXPECT_EQ(d.Label2->text(), "This will select all records containing the text");
    EXPECT_EQ(d.Label3->text(), "entered above.");
    EXPECT_TRUE(d.FindText->text().isEmpty());
    EXPECT_TRUE(d.cmdOk->isDefault());
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(FindDialog, TheTextIsSelectedWholeWhenItGetsTheFocus)
{
    frmFind d;
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_TRUE(d.FindText->hasFocus());
    QTest::keyClicks(d.FindText, "Dim x");
    EXPECT_FALSE(d.FindText->hasSelectedText());

    // Back by the keyboard.
    QTest::keyClick(d.FindText, Qt::Key_Tab);
    ASSERT_FALSE(d.FindText->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(d.FindText->hasFocus());
    EXPECT_EQ(d.FindText->selectedText(), "Dim x");

    // Back when the dialog is activated again after another window had the focus.
    d.FindText->deselect();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    ASSERT_TRUE(d.FindText->hasFocus());
    EXPECT_EQ(d.FindText->selectedText(), "Dim x");
}

} // namespace
