#pragma once

#include "vberror.h"

#include <QString>
#include <functional>
#include <initializer_list>

namespace tw {

// Answers of the error report.
enum ReportAnswer : int { vbAbort = 3, vbRetry = 4, vbIgnore = 5 };

// Shows the program's one error report for `error`, raised in `source` ("module:procedure"):
// puts the four-line core on the clipboard, asks Abort / Retry / Ignore and, on Abort, unloads
// the main window. Returns the answer.
int ReportError(const QString& source, const VbError& error);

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

// The handler convention: a procedure is a list of steps. An error in a step first goes to
// `expected`; one it does not handle is reported when its number is above 0 (numbers of 0 or
// below are dropped). After a report, `Leave` ends the procedure whatever the answer;
// `RetryOrIgnore` re-runs the failed step on Retry, goes on with the next on Ignore and ends on
// Abort.
enum class Handled { NotExpected, Next, Retry, Leave };
using ExpectedErrors = std::function<Handled(const VbError&)>;
enum class AfterReport { Leave, RetryOrIgnore };

// Returns false when the procedure ended early.
bool RunSteps(const QString& source, std::initializer_list<std::function<void()>> steps,
              const ExpectedErrors& expected = {}, AfterReport after = AfterReport::Leave);

// Runs one event handler body: any error is handled by the convention and ends the handler.
// Event handlers must never let an error escape into the event loop.
void Guarded(const QString& source, const std::function<void()>& body,
             const ExpectedErrors& expected = {});

// Runs `body`, dropping any error (procedures that skip failing statements).
bool IgnoreErrors(const std::function<void()>& body);

} // namespace tw
