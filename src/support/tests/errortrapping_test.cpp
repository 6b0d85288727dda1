// The error report: its text, the clipboard, and what Abort, Retry and Ignore do.

#include "errortrapping.h"
#include "prompts.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// Fixture for the error-report tests. It installs scripted prompts, which record each message box
// and answer it from a queue. It also points TARNWICK_HOME at a fresh temporary folder, so the
// error log is written there.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test queues one answer for each box it expects; the pointer gives access to the
        // recorded boxes and the queue.
        prompts = &useScriptedPrompts();
        ASSERT_TRUE(home.isValid());
        // The earlier value is kept so that TearDown can restore it once the temporary folder is
        // removed.
        savedHome = qgetenv("TARNWICK_HOME");
        qputenv("TARNWICK_HOME", home.path().toUtf8());
    }
    void TearDown() override
    {
        // A test's unloader captures a local counter, so it is cleared before that counter goes
        // out of scope.
        setMainWindowUnloader({});
        qputenv("TARNWICK_HOME", savedHome);
    }
    ScriptedPrompts* prompts = nullptr;
    QTemporaryDir home;
    QByteArray savedHome;
};

// Builds the report's second line without calling the report code. It uses the executable's base
// name upper-cased, or TARNWICK when the application has no name, then the version with the minor
// part padded to two digits: version 3.5.12 reads "v3.05.12".
QString expectedLine2()
{
    const ProgramVersion v = programVersion();
    return QStringLiteral("while running %1.EXE v%2.%3.%4")
        .arg(QCoreApplication::applicationName().isEmpty()
                 ? QStringLiteral("TARNWICK")
                 : QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUpper())
        .arg(v.major)
        .arg(v.minor, 2, 10, QLatin1Char('0'))
        .arg(v.revision);
}

// An Ignore answer is returned as it is. The clipboard gets only the core: the error number and
// source, the version line, a blank line and the quoted description, joined by CRLF. The box shows
// that core, then the clipboard notice, then the Abort/Retry/Ignore instructions.
TEST_F(ErrorReportTest, CoreTextGoesToTheClipboardAndTheFullTextToTheBox)
{
    prompts->answerMsgBox(mb::Ignore);
    const int answer = ReportError(QStringLiteral("modTarnwick:LoadGroup"),
                                   VbError(13, QStringLiteral("Type mismatch")));
    EXPECT_EQ(answer, mb::Ignore);

    const QString core = QStringLiteral("Error 13 in modTarnwick:LoadGroup\r\n") + expectedLine2() +
                         QStringLiteral("\r\n\r\nError = 'Type mismatch'");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), core);

    // Exactly one box is expected for one report.
    ASSERT_EQ(prompts->messages().size(), 1u);
    const auto& box = prompts->messages()[0];
    EXPECT_TRUE(
        box.prompt.startsWith(core + QStringLiteral("\r\n\r\nThis message has been copied to "
                                                    "your clipboard for easy retreval.\r\n")));
    EXPECT_TRUE(box.prompt.endsWith(QStringLiteral(
        "\r\n\r\nPress Abort to quit this application.\r\nPress Retry to try the failed operation "
        "again.\r\nPress Ignore to skip the failed operation.")));
    EXPECT_EQ(box.flags, mb::AbortRetryIgnore | mb::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Tarnwick Application Error"));
}

// Two reports in a row must both be appended to errors.log in the folder named by TARNWICK_HOME.
TEST_F(ErrorReportTest, EveryReportIsAlsoKeptInTheErrorLogOfTheApplicationFolder)
{
    prompts->answerMsgBox(mb::Ignore);
    prompts->answerMsgBox(mb::Ignore);
    ReportError(QStringLiteral("modTarnwick:LoadGroup"), VbError(13, QStringLiteral("first")));
    ReportError(QStringLiteral("frmTarnwick:LockRecord"), VbError(5, QStringLiteral("second")));

    const QString path = home.path() + QStringLiteral("/errors.log");
    EXPECT_EQ(errorLogPath(), path);
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Both reports, in order, each with its whole core.
    const qsizetype first = text.indexOf(
        errorReportCore(QStringLiteral("modTarnwick:LoadGroup"), VbError(13, QStringLiteral("first")))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const qsizetype second = text.indexOf(
        errorReportCore(QStringLiteral("frmTarnwick:LockRecord"), VbError(5, QStringLiteral("second")))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_GE(first, 0) << text.toStdString();
    // The second report comes after the first one, which shows the log is appended to rather than
    // rewritten.
    EXPECT_GT(second, first);
    // The box names the file, so the user can find it once the clipboard is gone.
    EXPECT_TRUE(prompts->lastMessage()->prompt.contains(path));
}

// A line number of 0 adds no "(Line = …)" suffix to the first line of the core; 12 adds "(Line =
// 12)".
TEST_F(ErrorReportTest, LineNumberIsShownOnlyWhenAboveZero)
{
    EXPECT_EQ(errorReportCore(QStringLiteral("m:p"), VbError(5, QStringLiteral("x"), 12))
                  .section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Error 5 in m:p (Line = 12)"));
    EXPECT_EQ(errorReportCore(QStringLiteral("m:p"), VbError(5, QStringLiteral("x"), 0))
                  .section(QStringLiteral("\r\n"), 0, 0),
              QStringLiteral("Error 5 in m:p"));
}

TEST_F(ErrorReportTest, VersionLineFormatsMinorWithTwoDigits)
{
    // section(…, 1, 1) takes the second CRLF-separated line of the core, which is the version
    // line.
    const QString line2 = errorReportCore(QStringLiteral("m:p"), VbError(1, QStringLiteral("x")))
                              .section(QStringLiteral("\r\n"), 1, 1);
    EXPECT_EQ(line2, expectedLine2());
    EXPECT_TRUE(line2.contains(QStringLiteral(".EXE v")));
}

// Abort calls the installed main-window unloader once. The later Retry leaves the count at 1, so
// only Abort unloads.
TEST_F(ErrorReportTest, AbortUnloadsTheMainWindow)
{
    int unloads = 0;
    setMainWindowUnloader([&] { ++unloads; });
    prompts->answerMsgBox(mb::Abort);
    EXPECT_EQ(ReportError(QStringLiteral("m:p"), VbError(7, QStringLiteral("x"))), mb::Abort);
    EXPECT_EQ(unloads, 1);
    prompts->answerMsgBox(mb::Retry);
    ReportError(QStringLiteral("m:p"), VbError(7, QStringLiteral("x")));
    EXPECT_EQ(unloads, 1);
}

// With RetryOrIgnore, Retry runs the failed step again and Ignore moves on to the next step. Step
// b fails twice, so it runs three times, two boxes are shown, and the list still ends with
// finished set to true.
TEST_F(ErrorReportTest, RetryRunsTheFailedStepAgainAndIgnoreGoesOn)
{
    std::vector<QString> ran;
    int failures = 2;
    prompts->answerMsgBox(mb::Retry);
    prompts->answerMsgBox(mb::Retry);
    const bool finished =
        RunSteps(QStringLiteral("frmTarnwick:ReApplyColourCoding"),
                 {[&] { ran.push_back("a"); },
                  [&] {
                      ran.push_back("b");
                      // Post-decrement: the test is true while failures is 2 and 1, and false at
                      // 0, so the third run of b succeeds.
                      if (failures-- > 0)
                          throw VbError(9, QStringLiteral("Subscript out of range"));
                  },
                  [&] { ran.push_back("c"); }},
                 {}, AfterReport::RetryOrIgnore);
    EXPECT_TRUE(finished);
    EXPECT_EQ(ran, (std::vector<QString>{"a", "b", "b", "b", "c"}));
    EXPECT_EQ(prompts->messages().size(), 2u);

    ran.clear();
    prompts->answerMsgBox(mb::Ignore);
    // The Ignore answer skips the throwing first step, and only "next" runs.
    RunSteps(QStringLiteral("m:p"),
             {[&] { throw VbError(9, QStringLiteral("x")); }, [&] { ran.push_back("next"); }}, {},
             AfterReport::RetryOrIgnore);
    EXPECT_EQ(ran, (std::vector<QString>{"next"}));
}

// Without RetryOrIgnore, a reported error ends the procedure: RunSteps returns false and no later
// step runs. An error the handler marks Handled::Next is not reported: the list carries on and
// returns true.
TEST_F(ErrorReportTest, LeaveEndsTheProcedureAndExpectedErrorsAreNotReported)
{
    std::vector<QString> ran;
    prompts->answerMsgBox(mb::Retry); // Retry is not acted on where the handler leaves
    EXPECT_FALSE(RunSteps(QStringLiteral("m:p"), {[&] { throw VbError(5, QStringLiteral("x")); },
                                                  [&] { ran.push_back("x"); }}));
    EXPECT_TRUE(ran.empty());

    // Recorded boxes are cleared so that the empty check below sees only this call.
    prompts->clear();
    EXPECT_TRUE(RunSteps(
        QStringLiteral("modTarnwick:LoadGroup"),
        {[&] { throw VbError(err::TreeElementNotFound, QStringLiteral("Element not found")); },
         [&] { ran.push_back("after"); }},
        [](const VbError& e) {
            return e.number() == err::TreeElementNotFound ? Handled::Next : Handled::NotExpected;
        }));
    EXPECT_EQ(ran, (std::vector<QString>{"after"}));
    EXPECT_TRUE(prompts->messages().empty());
}

// A busy library, a full disk, a read-only library, a library that is gone: each is told in
// plain words with Retry (the default) and Cancel, never as a fault to report; Retry runs the
// failed step again even in an event handler, and no answer quits.
TEST_F(ErrorReportTest, ConditionsOfTheLibraryAreToldPlainlyWithRetryAndCancel)
{
    int unloads = 0;
    setMainWindowUnloader([&] { ++unloads; });
    // Each library condition number is paired with a phrase its plain message must contain.
    struct Case {
        int number;
        const char* says;
    };
    const Case cases[] = {
        {err::RecordLocked, "The library is busy"},
        {err::DiskFull, "The disk is full"},
        {err::ReadOnlyLibrary, "read-only for you"},
        {err::NoPermission, "read-only for you"},
        {err::LibraryNotFound, "cannot be reached"},
        {err::DiskOrNetwork, "cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        prompts->clear();
        // The clipboard is seeded so the test can show that a plain condition leaves it untouched.
        QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
        int runs = 0;
        // Retry and then Cancel: the guarded handler must run exactly twice and show two boxes.
        prompts->answerMsgBox(mb::Retry);
        prompts->answerMsgBox(mb::Cancel);
        // Guarded runs the lambda as an event handler would. Retry still runs it again here.
        Guarded(QStringLiteral("frmTarnwick:tvTreeView_NodeClick"), [&] {
            ++runs;
            throw VbError(c.number, QStringLiteral("the engine's words"));
        });
        EXPECT_EQ(runs, 2);
        ASSERT_EQ(prompts->messages().size(), 2u);
        const auto& box = prompts->messages()[0];
        EXPECT_EQ(box.flags, mb::RetryCancel | mb::Exclamation);
        // The box's flags make Retry the default answer.
        EXPECT_EQ(mb::defaultAnswer(box.flags), mb::Retry);
        EXPECT_EQ(box.title, appTitle());
        EXPECT_TRUE(box.prompt.startsWith(QString::fromLatin1(c.says)) ||
                    box.prompt.contains(QString::fromLatin1(c.says)))
            << box.prompt.toStdString();
        // The engine's own description appears in the plain message as well.
        EXPECT_TRUE(box.prompt.contains(QStringLiteral("the engine's words")));
        // Unlike a fault report, these boxes have no wording about reporting.
        EXPECT_FALSE(box.prompt.contains(QStringLiteral("report")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own"));
    }
    // No answer to a condition box unloads the main window.
    EXPECT_EQ(unloads, 0);
    // A name too long for its field is the user's to change: told as it is.
    prompts->clear();
    // A FieldTooSmall error shows its description alone, with OK only and the Information icon,
    // and ReportError returns Cancel.
    const QString tooLong = QStringLiteral("The name is too long: a group or entry name holds at "
                                           "most 255 characters, and this one has 300.");
    EXPECT_EQ(ReportError(QStringLiteral("m:p"), VbError(err::FieldTooSmall, tooLong)),
              mb::Cancel);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_EQ(prompts->messages()[0].prompt, tooLong);
    EXPECT_EQ(prompts->messages()[0].flags, mb::OKOnly | mb::Information);
    // So is a row another copy deleted or replaced since it was read: nothing to retry.
    for (const int number : {err::RecordDeleted, err::RecordChanged}) {
        prompts->clear();
        const QString gone = QStringLiteral("The entry was renamed or deleted by another user.");
        EXPECT_EQ(ReportError(QStringLiteral("m:p"), VbError(number, gone)), mb::Cancel);
        ASSERT_EQ(prompts->messages().size(), 1u) << number;
        EXPECT_EQ(prompts->messages()[0].prompt, gone) << number;
        EXPECT_EQ(prompts->messages()[0].flags, mb::OKOnly | mb::Exclamation) << number;
    }
    EXPECT_EQ(unloads, 0);
    // Anything else is still a fault to report.
    EXPECT_TRUE(plainCondition(VbError(err::CorruptLibrary, QStringLiteral("x"))).isEmpty());
    EXPECT_TRUE(plainCondition(VbError(13, QStringLiteral("Type mismatch"))).isEmpty());
}

// The real message box: Enter takes Retry (the default), Esc and the close box take Cancel.
TEST_F(ErrorReportTest, TheRealConditionBoxDefaultsToRetry)
{
    // Real QtPrompts make ReportError show an actual QMessageBox, which the timer below finds and
    // answers.
    setPrompts(std::make_unique<QtPrompts>());
    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, mb::Retry},
        {"Esc", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, mb::Cancel},
        {"close box", [](QMessageBox* box) { box->close(); }, mb::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QStringList buttons;
        QString text;
        // ReportError blocks inside the box's own event loop. A timer firing every 20 ms inside
        // that loop polls for the modal box. The QPointer lets the timer be deleted after the call
        // returns.
        QPointer<QTimer> timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Until the box is up and visible, the tick does nothing and the next tick tries
            // again.
            if (!box || !box->isVisible())
                return;
            // The timer is stopped first so each box is read and answered only once.
            timer->stop();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            // The default button is listed again with a "default:" prefix, so the check can tell
            // that Retry is the default.
            if (box->defaultButton())
                buttons << QStringLiteral("default:") +
                               box->defaultButton()->text().remove(QLatin1Char('&'));
            c.answer(box);
        });
        timer->start();
        const int answer =
            ReportError(QStringLiteral("m:p"), VbError(err::RecordLocked, QStringLiteral("busy")));
        // Deleting through data() removes the timer and its connection before the next case makes
        // a new one.
        delete timer.data();
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(text.startsWith(QStringLiteral("The library is busy")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("Retry")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("default:Retry"))) << buttons.join(u',').toStdString();
        // Three entries mean two buttons plus the default marker, so the box has no button other
        // than Retry and Cancel.
        EXPECT_EQ(buttons.size(), 3);
    }
    // The fixture's pointer is reset to scripted prompts, because setPrompts replaced them for
    // this test.
    prompts = &useScriptedPrompts();
}

// What a library file holds (a damaged file or package, a value over the library's limit, a
// table or code the program does not use) is no fault of the program: told as it is, OK only,
// in the real box too, where Enter goes on instead of quitting.
TEST_F(ErrorReportTest, WhatAFileHoldsIsToldWithOKOnlyAndTheProgramGoesOn)
{
    int unloads = 0;
    setMainWindowUnloader([&] { ++unloads; });
    // Each of these errors concerns what a library file holds. Each shows its description first,
    // with OK only and the Exclamation icon, and returns Cancel.
    for (const int number : {err::CorruptLibrary, err::NotALibrary, err::UnsupportedLibrary,
                             err::ValueTooLarge, err::NotAPackage}) {
        SCOPED_TRACE(number);
        prompts->clear();
        const QString what = QStringLiteral("The entry \"Logo\" in group \"Files\": its words.");
        EXPECT_EQ(ReportError(QStringLiteral("m:p"), VbError(number, what)), mb::Cancel);
        ASSERT_EQ(prompts->messages().size(), 1u);
        const auto& box = prompts->messages()[0];
        EXPECT_TRUE(box.prompt.startsWith(what)) << box.prompt.toStdString();
        EXPECT_FALSE(box.prompt.contains(QStringLiteral("report")));
        EXPECT_EQ(box.flags, mb::OKOnly | mb::Exclamation);
        EXPECT_EQ(box.title, appTitle());
    }

    // The same case is checked with the real box, to show that Enter on the OK-only box goes on
    // instead of quitting.
    setPrompts(std::make_unique<QtPrompts>());
    QStringList buttons;
    QString text;
    QPointer<QTimer> timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        text = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove(QLatin1Char('&'));
        // Return presses the only button, OK.
        QTest::keyClick(box, Qt::Key_Return);
    });
    timer->start();
    const int answer = ReportError(
        QStringLiteral("m:p"),
        VbError(err::ValueTooLarge, QStringLiteral("The value of 1200000000 bytes is larger "
                                                   "than a library can hold (at most "
                                                   "1000000000 bytes).")));
    delete timer.data();
    prompts = &useScriptedPrompts();
    // Pressing OK is returned as Cancel, so nothing retries and the unloader is never called.
    EXPECT_EQ(answer, mb::Cancel);
    EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(text.contains(QStringLiteral("at most 1000000000 bytes")));
    EXPECT_EQ(unloads, 0);
}

// Numbers of zero or below end the procedure (RunSteps returns false) without showing any box.
// This covers a negative automation code and the empty error 0.
TEST_F(ErrorReportTest, NumbersOfZeroOrBelowAreNeverReported)
{
    EXPECT_FALSE(RunSteps(QStringLiteral("m:p"),
                          {[] { throw VbError(-2147467259, QStringLiteral("automation")); }}));
    EXPECT_FALSE(RunSteps(QStringLiteral("m:p"), {[] { throw VbError(0, QString()); }}));
    EXPECT_TRUE(prompts->messages().empty());
}

// In RunStepList, each Step returns the index of the next step, or StepsDone. Its second value is
// where to go when its failure is answered with Ignore. Trace: item 1 runs, item 2 fails, Ignore
// goes back to step 0, item 3 runs, and item 3 sends the list to step 2.
TEST_F(ErrorReportTest, StepListsWithJumpsIgnoreIntoTheFailedStepsNext)
{
    // A loop over three items (steps 0 and 1), then a last step; the second item fails once.
    std::vector<QString> ran;
    int item = 0;
    bool failedOnce = false;
    // Step 0 is the loop test (go to 1 while item < 3, otherwise 2). Step 1 is the body, which
    // returns to 0. Step 2 ends the list.
    const std::vector<Step> steps = {
        {[&] { return item < 3 ? 1 : 2; }, 1},
        {[&] {
             ++item;
             if (item == 2 && !failedOnce) {
                 failedOnce = true;
                 throw VbError(9, QStringLiteral("x"));
             }
             ran.push_back(QString::number(item));
             return 0;
         },
         0},
        {[&] {
             ran.push_back(QStringLiteral("end"));
             return StepsDone;
         },
         StepsDone},
    };
    // The reporter lambda below takes the place of the box: it pops one queued answer for each
    // error.
    std::vector<int> answers = {mb::Ignore};
    EXPECT_TRUE(RunStepList(steps, [&](const VbError& e) {
        EXPECT_EQ(e.number(), 9);
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }));
    // Ignore went back to the loop's test; item 2 was skipped, item 3 ran.
    EXPECT_EQ(ran, (std::vector<QString>{"1", "3", "end"}));

    // Any other answer ends the list.
    ran.clear();
    // Abort ends the list with false. The first step's Ignore target of 1 is never used, so the
    // step that pushes "never" does not run.
    EXPECT_FALSE(RunStepList({{[]() -> int { throw VbError(5, QStringLiteral("x")); }, 1},
                              {[&] {
                                   ran.push_back(QStringLiteral("never"));
                                   return StepsDone;
                               },
                               StepsDone}},
                             [](const VbError&) { return mb::Abort; }));
    EXPECT_TRUE(ran.empty());
}

// Errors thrown out of event delivery are caught by the application and reported under the source
// "tarnwick:EventLoop". With an Ignore answer the program goes on.
TEST_F(ErrorReportTest, ErrorsEscapingAnEventHandlerGoToTheReportAndTheProgramGoesOn)
{
    // The test runner's application object must be a GuardedApplication for this to work.
    ASSERT_NE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
    struct Throwing : QObject {
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw VbError(5, QStringLiteral("Invalid procedure call or argument."));
            return QObject::event(e);
        }
    } target;
    prompts->answerMsgBox(mb::Ignore);
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&target, &event);
    ASSERT_EQ(prompts->messages().size(), 1u);
    EXPECT_TRUE(prompts->lastMessage()->prompt.startsWith(
        QStringLiteral("Error 5 in tarnwick:EventLoop")));
    EXPECT_TRUE(prompts->lastMessage()->title.endsWith(QStringLiteral("Application Error")));
}

TEST_F(ErrorReportTest, IgnoredErrorsAreLoggedWithWhatWasBeingDone)
{
    // The handler is a lambda with no captures, passed as a plain function pointer, so it records
    // into a static list.
    static QStringList logged;
    logged.clear();
    // Info output for the tarnwick.ignored category is switched on for this test; the rules are
    // reset afterwards.
    QLoggingCategory::setFilterRules(QStringLiteral("tarnwick.ignored.info=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& m) {
            if (QString::fromLatin1(context.category) == QLatin1String("tarnwick.ignored"))
                logged << m;
        });
    // IgnoreErrors returns false when its step threw. It logs the label and the error number under
    // tarnwick.ignored and shows no box. A step that does not throw returns true and logs nothing.
    EXPECT_FALSE(IgnoreErrors("closing the library",
                              [] { throw VbError(3051, QStringLiteral("read-only")); }));
    EXPECT_TRUE(IgnoreErrors("nothing wrong", [] {}));
    // The previous handler is restored before the checks, so a failed assertion cannot leave this
    // one installed.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("closing the library")));
    EXPECT_TRUE(logged[0].contains(QStringLiteral("3051")));
    EXPECT_TRUE(prompts->messages().empty());
}

} // namespace
