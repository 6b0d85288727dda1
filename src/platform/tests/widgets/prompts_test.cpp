/*
 * Tests the two prompt back ends. ScriptedPrompts answers from queues filled in advance, falls
 * back to the default button or a cancel when a queue is empty, and records every call. QtPrompts
 * shows real QMessageBox windows, and MsgBox does not return until one is answered. So before each
 * call the test queues a zero-delay timer that runs inside the modal loop, inspects the box and
 * presses a button or key. Checks cover titles, button sets, their order, the default button and
 * the numbers returned.
 */
#include "prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;

TEST(Prompts, ScriptedAnswersComeFromTheQueueThenTheDefaultButton)
{
    // Installs p as the object prompts() returns, so the free MsgBox goes through it.
    ScriptedPrompts& p = useScriptedPrompts();
    EXPECT_EQ(&prompts(), &p);
    p.answerMsgBox(mb::No);
    // The queued No is used once and then gone.
    EXPECT_EQ(MsgBox(QStringLiteral("Delete?"), mb::YesNo | mb::Question), mb::No);
    // Queue empty: the default button answers, and the record says no answer was scripted.
    EXPECT_EQ(MsgBox(QStringLiteral("Delete?"), mb::YesNo | mb::Question), mb::Yes);
    // With DefaultButton2, the second button, No, answers.
    EXPECT_EQ(MsgBox(QStringLiteral("Sure?"), mb::YesNoCancel | mb::DefaultButton2), mb::No);
    // With no default flag the first button, Abort, answers.
    EXPECT_EQ(MsgBox(QStringLiteral("Oops"), mb::AbortRetryIgnore, QStringLiteral("Error")),
              mb::Abort);

    const auto msgs = p.messages();
    // Only the four MsgBox calls are here; the file and folder dialogs are recorded in calls().
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_FALSE(msgs[0].defaulted);
    EXPECT_TRUE(msgs[1].defaulted);
    EXPECT_EQ(msgs[0].prompt, QStringLiteral("Delete?"));
    EXPECT_EQ(msgs[0].flags, mb::YesNo | mb::Question);
    EXPECT_EQ(msgs[0].title, QStringLiteral("Tarnwick")); // no title given: the program's
    EXPECT_EQ(p.lastMessage()->title, QStringLiteral("Error"));

    EXPECT_TRUE(prompts().OpenFile().isEmpty()); // an empty queue cancels a dialog
    p.answerOpenFile(QStringLiteral("/some/file.bas"));
    p.answerBrowseFolder(QStringLiteral("/some/folder"));
    EXPECT_EQ(prompts().OpenFile(), QStringLiteral("/some/file.bas"));
    EXPECT_EQ(p.BrowseFolder(QStringLiteral("Save File To Where?")),
              QStringLiteral("/some/folder"));
    EXPECT_EQ(p.calls().back().prompt, QStringLiteral("Save File To Where?"));

    FontChoice f{QStringLiteral("Mono"), false, false, 10};
    // An empty queue returns false and leaves f as it was.
    EXPECT_FALSE(p.ChooseFont(f));
    EXPECT_EQ(f.name, QStringLiteral("Mono"));
    p.answerChooseFont({QStringLiteral("Serif"), true, false, 12.5});
    // The queued choice is copied into f whole.
    EXPECT_TRUE(p.ChooseFont(f));
    EXPECT_EQ(f.name, QStringLiteral("Serif"));
    EXPECT_TRUE(f.bold);
    EXPECT_DOUBLE_EQ(f.size, 12.5);
    // Every queued answer has been used.
    EXPECT_EQ(p.pendingAnswers(), 0u);
}

TEST(Prompts, QtMessageBoxShowsTheButtonsAndReturnsTheOldNumbers)
{
    struct Case {
        int flags;
        int press; // the answer whose button is pressed
    };
    const Case cases[] = {{mb::YesNo | mb::Question, mb::No},
                          {mb::AbortRetryIgnore | mb::Critical, mb::Retry},
                          {mb::OKOnly | mb::Information, mb::OK},
                          {mb::YesNoCancel, mb::Cancel}};
    for (const Case& c : cases) {
        QString title, text;
        int buttons = 0;
        // A zero-delay timer fires once MsgBox's modal loop is running, so the box is up when it
        // looks.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                title = box->windowTitle();
                text = box->text();
                buttons = int(box->buttons().size());
                // Maps the answer to its standard button, with Ok for any other.
                const QMessageBox::StandardButton sb = c.press == mb::Yes      ? QMessageBox::Yes
                                                       : c.press == mb::No     ? QMessageBox::No
                                                       : c.press == mb::Retry  ? QMessageBox::Retry
                                                       : c.press == mb::Cancel ? QMessageBox::Cancel
                                                                               : QMessageBox::Ok;
                if (QAbstractButton* b = box->button(sb)) {
                    b->click();
                    continue;
                }
                // The error report's buttons are its own: found by their captions.
                for (QAbstractButton* b : box->buttons())
                    if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Retry"))
                        b->click();
            }
        });
        QtPrompts q;
        EXPECT_EQ(q.MsgBox(QStringLiteral("Question text"), c.flags, QString()), c.press);
        // No title was given, so the program's name is used.
        EXPECT_EQ(title, QStringLiteral("Tarnwick"));
        EXPECT_EQ(text, QStringLiteral("Question text"));
        // The box shows exactly the buttons buttonsOf lists for the flags.
        EXPECT_EQ(buttons, int(mb::buttonsOf(c.flags).size()));
    }
}

// The error report's box as a person meets it: Abort, Retry, Ignore from left to right, Abort
// the default (Enter), Alt+R and Alt+I answer, and neither Esc nor the close box answers at all.
TEST(Prompts, AbortRetryIgnoreBoxAnswersOnlyThroughItsButtons)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> act;
        // Case answer 0 means the action must leave the box up.
        int answer; // 0: the box must still be up afterwards
    };
    const std::vector<Case> cases = {
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, 0},
        {"close box", [](QMessageBox* box) { box->close(); }, 0},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, mb::Abort},
        {"Alt+A", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_A, Qt::AltModifier); },
         mb::Abort},
        {"Alt+R", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_R, Qt::AltModifier); },
         mb::Retry},
        {"Alt+I", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_I, Qt::AltModifier); },
         mb::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList leftToRight;
        bool stillUp = false;
        QString defaultCaption;
        QTimer::singleShot(0, [&] {
            // The box is modal, so it is the active modal widget.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            box->activateWindow(); // the Alt keys are the active window's
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            auto buttons = box->buttons();
            // Sorts by on-screen x so the order checked is the one seen, whatever order buttons()
            // returns.
            std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
                return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
            });
            for (QAbstractButton* b : buttons)
                leftToRight << b->text();
            if (QPushButton* d = box->defaultButton())
                defaultCaption = d->text();
            c.act(box);
            // A button's key clicks it with a short animation: time enough for any answer.
            QTest::qWait(400);
            stillUp = box->isVisible();
            if (stillUp) // the test ends it the one way that must work: a click on Ignore
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == QStringLiteral("&Ignore"))
                        b->click();
        });
        QtPrompts q;
        const int answer =
            q.MsgBox(QStringLiteral("Error 5 in here"), mb::AbortRetryIgnore | mb::Critical,
                     QStringLiteral("Tarnwick Application Error"));
        EXPECT_EQ(leftToRight, (QStringList{"&Abort", "&Retry", "&Ignore"}));
        EXPECT_EQ(defaultCaption, QStringLiteral("&Abort"));
        // For Esc and the close box, the answer comes from the test's own click on Ignore.
        if (c.answer == 0) {
            EXPECT_TRUE(stillUp);
            EXPECT_EQ(answer, mb::Ignore); // the click that ended it
        } else {
            EXPECT_FALSE(stillUp);
            EXPECT_EQ(answer, c.answer);
        }
    }
}
