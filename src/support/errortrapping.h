#pragma once

// The program's one way of handling errors:
// - a procedure whose handler offers Retry and Ignore is a list of steps (RunSteps, RunStepList);
// - every event handler runs through Guarded, which hands what it does not expect to the
//   error report;
// - a last net at the top of the event loop (GuardedApplication) reports anything that still
//   escapes, instead of ending the program;
// - an error ignored on purpose goes through IgnoreErrors, which logs it under the category
//   "tarnwick.ignored" (shown with QT_LOGGING_RULES="tarnwick.ignored.info=true").

#include "msgbox.h"
#include "vberror.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcIgnoredErrors)

namespace tw {

// Shows the program's one error report for `error`, raised in `source` ("module:procedure"):
// puts the four-line core on the clipboard, asks Abort / Retry / Ignore and, on Abort, unloads
// the main window. Returns the answer (mb::Abort, mb::Retry or mb::Ignore).
// Conditions of the library that are no fault of the program (plainCondition) get a plain
// message with Retry and Cancel instead, Retry the default; the answer is mb::Retry or
// mb::Cancel. A value too long for its field (3163) and a condition of the file
// (isFileCondition) are told as they are, with OK (mb::Cancel).
int ReportError(const QString& source, const VbError& error);

// Whether the error is a property of what a library file holds (a damaged file or value, a
// value larger than a library holds, a table or code of a form the program does not use), not
// a fault of the program: ReportError tells it as it is, with OK only, and the program goes on.
bool isFileCondition(const VbError& error);

// What to tell the user, in plain words, about a condition the user can do something about: a
// library busy with another user's change, a full disk, a read-only library, a library that
// cannot be reached. Empty for every other error.
QString plainCondition(const VbError& error);

// The file in the application folder that every report's core is appended to, with the time,
// so that it can still be sent once the program (and its clipboard) is gone.
QString errorLogPath();

// The first four lines of the report, exactly as they go to the clipboard.
QString errorReportCore(const QString& source, const VbError& error);

// Called on Abort; the main window registers its unload here.
void setMainWindowUnloader(std::function<void()> unload);

// The program's version, as the report prints it.
struct ProgramVersion {
    int major, minor, revision;
};
ProgramVersion programVersion();

// Turns any exception into the program's error type (unknown failures become number 51).
VbError toVbError(const std::exception& e);

// ---- Step lists ------------------------------------------------------------------------------
// An error in a step first goes to `expected`; one it does not handle is reported when its
// number is above 0 (numbers of 0 or below end the procedure quietly). After a report, `Leave`
// ends the procedure whatever the answer; `RetryOrIgnore` re-runs the failed step on Retry, goes
// on with the next on Ignore and ends on Abort.
enum class Handled { NotExpected, Next, Retry, Leave };
using ExpectedErrors = std::function<Handled(const VbError&)>;
enum class AfterReport { Leave, RetryOrIgnore };

// Steps run one after the other. Returns false when the procedure ended early.
bool RunSteps(const QString& source, std::initializer_list<std::function<void()>> steps,
              const ExpectedErrors& expected = {}, AfterReport after = AfterReport::Leave);

// Steps with jumps, for procedures with loops: a step returns the index of the step to run
// next (StepsDone ends the list); Ignore goes on with the failed step's `next`, the one that
// follows it in reading order. `report` shows the error and returns the answer (an answer
// other than Retry or Ignore ends the list). Returns false when the list ended on an error.
inline constexpr int StepsDone = -1;
struct Step {
    std::function<int()> body;
    int next;
};
using StepReport = std::function<int(const VbError&)>;
bool RunStepList(const std::vector<Step>& steps, const StepReport& report);

// Runs one event handler body: any error is handled by the convention and ends the handler.
// Event handlers never let an error escape into the event loop.
void Guarded(const QString& source, const std::function<void()>& body,
             const ExpectedErrors& expected = {});

// Runs `body`, dropping any error (procedures that skip failing statements); the error is
// logged with `what` under "tarnwick.ignored". True when the body ran through.
bool IgnoreErrors(const char* what, const std::function<void()>& body);

// The application with the last net: an error that escapes an event handler goes to the error
// report (source "tarnwick:EventLoop") instead of ending the program.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tw
