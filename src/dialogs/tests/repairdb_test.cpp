#include "compactlibrary.h"
#include "repairdb.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::compacttest;

namespace {

TEST(RepairDBWindow, ShowsItsCaptionsWhileItWorksAndHidesItselfAfter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Code.mdb");
    makeLibrary(path, 300, 100);
    const QByteArray before = fileBytes(path);

    RepairDB window;
    EXPECT_EQ(window.Label1->text(), "Please Wait...");
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);

    // Compact while another copy holds the library: the window has been up with its captions
    // and steps aside while the in-use message asks (a box centred on it would cover its
    // caption).
    HoldingCopy other(path);
    ASSERT_TRUE(other.ready());
    AnsweringPrompts prompts;
    bool shown = true;
    QString caption, tag;
    prompts.answer = [&](const QString&, int) {
        shown = window.isVisible();
        caption = window.CompactRepair->text();
        tag = window.CompactRepair->property("Tag").toString();
        QTest::keyClick(&window, Qt::Key_Escape); // does not stop the work
        return mb::Cancel;
    };
    window.setOperation("Compact");
    EXPECT_EQ(window.Run(path, prompts), StoreWork::Cancelled);
    EXPECT_FALSE(shown);
    EXPECT_EQ(caption, "Compacting Database");
    EXPECT_EQ(tag, "Compact");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(fileBytes(path), before);

    // Shown again for the next one, which works once the other copy has gone.
    other.stop();
    prompts.answer = [](const QString&, int) { return mb::OK; };
    EXPECT_EQ(window.Run(path, prompts), StoreWork::Done);
    EXPECT_EQ(fileBytes(dir.filePath("Code.BAK")), before);
    EXPECT_LT(QFileInfo(path).size(), before.size());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(prompts.messages().size(), 1u); // only the in-use question

    window.setOperation("Repair");
    EXPECT_EQ(window.CompactRepair->text(), "Repairing Database");
    const QStringList rows = libraryRows(path);
    EXPECT_EQ(window.Run(path, prompts), StoreWork::Done);
    EXPECT_EQ(libraryRows(path), rows);
    EXPECT_EQ(prompts.messages().size(), 1u);
    EXPECT_FALSE(window.isVisible());
}

// A compaction shows its bar moving while the window is painted and answers; its Cancel
// stops it with the library as it was. Repair shows neither.
TEST(RepairDBWindow, CompactShowsProgressAndCancelStopsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Code.mdb");
    makeLibrary(path, 2000, 100);
    const QByteArray before = fileBytes(path);
    AnsweringPrompts prompts;
    prompts.answer = [](const QString&, int) { return mb::OK; };

    RepairDB window;
    window.setOperation("Compact");
    bool barShown = false, cancelShown = false;
    // Heard between the copy's steps, once it runs.
    auto whileRunning = std::make_shared<std::function<void()>>();
    *whileRunning = [&, whileRunning] {
        if (!window.isVisible()) {
            QTimer::singleShot(1, &window, *whileRunning);
            return;
        }
        barShown = window.prgCompact->isVisible();
        cancelShown = window.cmdCancel->isVisible() && window.cmdCancel->isEnabled();
        QTest::mouseClick(window.cmdCancel, Qt::LeftButton);
    };
    QTimer::singleShot(0, &window, *whileRunning);
    EXPECT_EQ(window.Run(path, prompts), StoreWork::Cancelled);
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("CodeNew.MDB")));

    // Left alone, it runs to its end.
    EXPECT_EQ(window.Run(path, prompts), StoreWork::Done);
    EXPECT_LT(QFileInfo(path).size(), before.size());
    window.setOperation("Repair");
    EXPECT_FALSE(window.prgCompact->isVisibleTo(&window));
    EXPECT_FALSE(window.cmdCancel->isVisibleTo(&window));
}

} // namespace
