// The real message box and the real folder browser, as a person meets them.

#include "fakewindow.h"
#include "olepackage.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

// Runs `act` on the next modal dialog, from the event loop that dialog runs.
void whenModal(std::function<void(QWidget*)> act)
{
    // The timer lives on the heap and polls every 20 ms because the caller blocks in the dialog's
    // own event loop; it deletes itself once a dialog is found.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        // Ticks before the dialog is up do nothing.
        if (!modal || !modal->isVisible())
            return;
        // Stopping first makes act run at most once.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

class RealDialogs : public AttachTest {
protected:
    void SetUp() override
    {
        AttachTest::SetUp();
        // The real Qt dialogs replace the scripted prompts for these tests, and the scripted
        // prompts are put back before the base TearDown runs.
        setPrompts(std::make_unique<QtPrompts>());
        target = folder(QStringLiteral("target"));
    }
    void TearDown() override
    {
        useScriptedPrompts();
        AttachTest::TearDown();
    }
    QString target;
};

} // namespace

TEST_F(RealDialogs, TheReplaceQuestionDefaultsToNoAndEscapeKeepsTheFile)
{
    // The project sits in target, so the module's copy is expected beside it and clashes with the
    // user's own file.
    const QString project = makeFile(QStringLiteral("target/App.vbp"), "Type=Exe\r\n");
    makeFile(QStringLiteral("target/Module1.bas"), "the user's own");
    w->openProject(project);
    w->showRecord({QStringLiteral("Module1.bas"),
                   OlePackage::fromContents("Module1.bas", "from the library").toStream(),
                   {}});
    const auto before = snapshot(target);

    QString text;
    bool questionIcon = false, noIsDefault = false;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
        questionIcon = box->icon() == QMessageBox::Question;
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        // Escape closes the question, and the folder must then be just as it was before.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    c->AddFileToProject();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Module1.bas already exists in the folder ")));
    EXPECT_TRUE(questionIcon);
    EXPECT_TRUE(noIsDefault);
    EXPECT_EQ(snapshot(target), before);

    whenModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Yes replaces the module and adds one line to the project file, which then holds two.
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    c->AddFileToProject();
    EXPECT_EQ(readBytes(QDir(target).filePath(QStringLiteral("Module1.bas"))),
              QByteArray("from the library"));
    EXPECT_EQ(projectLines(project).size(), 2);
}

TEST_F(RealDialogs, TheFolderBrowserIsTitledAndItsChoiceIsWhereTheFileGoes)
{
    w->showRecord({QStringLiteral("notes.txt"),
                   OlePackage::fromContents("notes.txt", "notes").toStream(),
                   {}});
    QString title;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Cancelling the folder browser makes the save return false and write nothing.
    EXPECT_FALSE(c->SaveOLEFileToDisk());
    EXPECT_EQ(title, QStringLiteral("Save File To Where?"));
    EXPECT_TRUE(snapshot(target).isEmpty());

    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(target);
        // accept is queued so that it runs from the dialog's loop after the directory change, and
        // the file lands in target.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    EXPECT_TRUE(c->SaveOLEFileToDisk());
    EXPECT_EQ(snapshot(target), (QMap<QString, QByteArray>{{"notes.txt", "notes"}}));
}
