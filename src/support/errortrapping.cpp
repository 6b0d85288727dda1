/*
 * Carries every failure to the user in one of a few forms. ReportError masks passwords in the
 * description first. It then shows one of three things: a plain OK box, a Retry/Cancel box for
 * conditions the user can mend, or the full report. The full report goes to the clipboard and to
 * an appended log file, and it may unload the main window on Abort. RunStepList runs indexed steps
 * and turns each answer into retry, skip or stop; RunSteps and Guarded build such lists from plain
 * functions and use the expected-error handler to decide which errors reach the report.
 * IgnoreErrors and GuardedApplication::notify catch what must not escape.
 */
#include "errortrapping.h"

#include "librarysets.h"

#include "appfolder.h"
#include "prompts.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcIgnoredErrors, "tarnwick.ignored", QtWarningMsg)

namespace tw {

namespace {
// As a function-local static, the unloader exists whenever it is first touched; it stays empty
// until something is registered.
std::function<void()>& unloader()
{
    static std::function<void()> f;
    return f;
}

const QString crlf = QStringLiteral("\r\n");
} // namespace

void setMainWindowUnloader(std::function<void()> unload)
{
    unloader() = std::move(unload);
}

ProgramVersion programVersion()
{
    // Missing or non-numeric parts of the version read as 0.
    const QStringList parts = QStringLiteral(TARNWICK_VERSION).split(QLatin1Char('.'));
    auto part = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    return {part(0), part(1), part(2)};
}

QString errorReportCore(const QString& source, const VbError& error)
{
    QString line1 = QStringLiteral("Error ") + QString::number(error.number()) +
                    QStringLiteral(" in ") + source;
    // A line number of 0 or below is left out of the first line.
    if (error.line() > 0)
        line1 += QStringLiteral(" (Line = ") + QString::number(error.line()) + QLatin1Char(')');

    QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (exe.isEmpty())
        exe = QStringLiteral("tarnwick");
    const ProgramVersion v = programVersion();
    // The minor part is padded to two digits and the file name is upper-cased: version 1.2.3 of
    // "tarnwick" gives "while running TARNWICK.EXE v1.02.3".
    const QString line2 = QStringLiteral("while running ") +
                          (exe + QStringLiteral(".exe ")).toUpper() + QLatin1Char('v') +
                          QString::number(v.major) + QLatin1Char('.') +
                          QStringLiteral("%1").arg(v.minor, 2, 10, QLatin1Char('0')) +
                          QLatin1Char('.') + QString::number(v.revision);
    const QString line4 = QStringLiteral("Error = '") + error.description() + QLatin1Char('\'');
    // Two line breaks leave the third line blank, so the description is the fourth line.
    return line1 + crlf + line2 + crlf + crlf + line4;
}

QString plainCondition(const VbError& error)
{
    QString what;
    switch (error.number()) {
    case err::RecordLocked:
        what = QStringLiteral("The library is busy: another user is saving a change to it.") +
               crlf + crlf +
               QStringLiteral("Press Retry to try again in a moment, or Cancel to stop.");
        break;
    case err::DiskFull:
    case err::FileWriteFailed:
        what = QStringLiteral("The disk is full, so the change could not be saved.") + crlf +
               crlf +
               QStringLiteral("Make room on the disk that holds the library and press Retry, or "
                              "press Cancel to stop.");
        break;
    case err::ReadOnlyLibrary:
    case err::NoPermission:
        what = QStringLiteral("The library is read-only for you, so the change could not be "
                              "saved.") +
               crlf + crlf +
               QStringLiteral("Ask for write access to the library file and its folder, or "
                              "choose another library under Tools > Options; then press Retry, "
                              "or press Cancel to stop.");
        break;
    case err::LibraryNotFound:
    case err::InvalidPath:
    case err::DiskOrNetwork:
    case err::ServerUnreachable:
        what = QStringLiteral("The library cannot be reached: the drive, network share or "
                              "server that holds it may be gone, or the library was moved.") +
               crlf + crlf +
               QStringLiteral("Reconnect it and press Retry, or press Cancel to stop.");
        break;
    default:
        // Only the listed numbers have a plain message; every other error gets an empty string,
        // which callers read as a condition the user cannot mend.
        return QString();
    }
    return what + crlf + crlf + QStringLiteral("Nothing you typed is lost while you decide. (") +
           error.description() + QLatin1Char(')');
}

bool isFileCondition(const VbError& error)
{
    switch (error.number()) {
    case err::CorruptLibrary:
    case err::NotALibrary:
    case err::UnsupportedLibrary:
    case err::ValueTooLarge:
    case err::NotAPackage:
        return true;
    default:
        return false;
    }
}

QString errorLogPath()
{
    return appPath(QStringLiteral("errors.log"));
}

namespace {
// The report is also kept in the application folder: the clipboard goes with the program when
// it ends (unless a clipboard manager takes it), the file stays for the user to send.
bool logReport(const QString& core)
{
    bool kept = false;
    IgnoreErrors("ReportError: the error log", [&] {
        QFile log(errorLogPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return;
        // Each entry is the time, the core and a blank line, so entries stay apart in the file.
        QString entry = QDateTime::currentDateTime().toString(Qt::ISODate) + crlf + core + crlf +
                        crlf;
        // In text mode the system writes its own line ends, so the core's CR LF pairs are cut to
        // LF first.
        entry.replace(crlf, QStringLiteral("\n")); // the file's lines end as the system's do
        // The report counts as kept only when both the write and the flush succeed; if the file
        // cannot be opened, kept stays false.
        kept = log.write(entry.toUtf8()) >= 0 && log.flush();
    });
    return kept;
}
} // namespace

int ReportError(const QString& source, const VbError& raised)
{
    // A password in a library's name never reaches a box, the clipboard or the log.
    const VbError error(raised.number(), dao::maskPasswords(raised.description()),
                        raised.line());
    if (error.number() == err::FieldTooSmall) {
        // A value the library cannot hold (a name too long): the user's to change, told as it
        // is.
        prompts().MsgBox(error.description(), mb::OKOnly | mb::Information, appTitle());
        return mb::Cancel;
    }
    if (isFileCondition(error)) {
        // What the file holds, not a fault of the program: no report, no Abort for a reflexive
        // Enter to hit.
        prompts().MsgBox(error.description() + crlf + crlf +
                             QStringLiteral("This comes from what the library file holds; the "
                                            "program goes on."),
                         mb::OKOnly | mb::Exclamation, appTitle());
        return mb::Cancel;
    }
    if (error.number() == err::RecordDeleted || error.number() == err::RecordChanged ||
        error.number() == err::LockTakenOver) {
        // The row was deleted or replaced by another copy: nothing to retry, nothing to report.
        prompts().MsgBox(error.description(), mb::OKOnly | mb::Exclamation, appTitle());
        return mb::Cancel;
    }
    if (const QString plain = plainCondition(error); !plain.isEmpty()) {
        // Not a fault of the program: no report, no Abort for a reflexive Enter to hit.
        return prompts().MsgBox(plain, mb::RetryCancel | mb::Exclamation, appTitle()) == mb::Retry
                   ? mb::Retry
                   : mb::Cancel;
    }
    const QString core = errorReportCore(source, error);
    if (QClipboard* cb = QGuiApplication::clipboard()) {
        cb->clear();
        cb->setText(core);
    }
    // The log is written before the box is shown, so the box names the file only when the entry
    // was kept.
    const bool logged = logReport(core);
    const QString text = core + crlf + crlf + QStringLiteral("This message has been copied to ") +
                         QStringLiteral("your clipboard for easy retreval.") + crlf +
                         QStringLiteral("Please report it to the Tarnwick developers by e-mail "
                                        "at tarnwick@example.org") +
                         (logged ? QStringLiteral("; it is also kept in the file ") +
                                       QDir::toNativeSeparators(errorLogPath()) +
                                       QStringLiteral(".")
                                 : QStringLiteral(".")) +
                         crlf + crlf + QStringLiteral("Press Abort to quit this application.") +
                         crlf + QStringLiteral("Press Retry to try the failed operation again.") +
                         crlf + QStringLiteral("Press Ignore to skip the failed operation.");
    const int answer = prompts().MsgBox(text, mb::AbortRetryIgnore | mb::Critical,
                                        appTitle() + QStringLiteral(" Application Error"));
    // Abort unloads the main window only when an unloader was registered; the answer is returned
    // either way.
    if (answer == mb::Abort && unloader())
        unloader()();
    return answer;
}

VbError toVbError(const std::exception& e)
{
    // A VbError thrown as an exception keeps its own number, description and line.
    if (auto* vb = dynamic_cast<const VbError*>(&e))
        return *vb;
    return VbError(51, QStringLiteral("Internal error: ") + QString::fromLocal8Bit(e.what()));
}

bool RunStepList(const std::vector<Step>& steps, const StepReport& report)
{
    // An empty list starts at StepsDone and returns true without running anything.
    int pc = steps.empty() ? StepsDone : 0;
    while (pc != StepsDone && pc < int(steps.size())) {
        try {
            // A step that runs through returns the index of the step to run next; StepsDone, or an
            // index at or past the end, ends the loop as done.
            pc = steps[size_t(pc)].body();
            continue;
        } catch (const std::exception& ex) {
            // Only std::exception is caught here. On Ignore the loop jumps to the failed step's
            // next; on Retry pc is left as it is, so the same step runs again; any other answer
            // ends the list with false.
            const int answer = report(toVbError(ex));
            if (answer == mb::Ignore)
                pc = steps[size_t(pc)].next;
            else if (answer != mb::Retry)
                return false;
            // Retry: the same step again
        }
    }
    return true;
}

bool RunSteps(const QString& source, std::initializer_list<std::function<void()>> steps,
              const ExpectedErrors& expected, AfterReport after)
{
    std::vector<Step> list;
    const int count = int(steps.size());
    for (const auto& body : steps) {
        // Each step's next is the following index, and the last step's next is StepsDone: with
        // three bodies, 0 goes to 1, 1 goes to 2, and 2 ends the list.
        const int next = int(list.size()) + 1 < count ? int(list.size()) + 1 : StepsDone;
        // The body is held by reference into the initializer list, which lives until RunSteps
        // returns, and that is as long as RunStepList needs it.
        list.push_back({[&body, next] {
                            body();
                            return next;
                        },
                        next});
    }
    // Errors the procedure expects are dealt with before the report; their Next and Retry
    // stand for Ignore and Retry.
    return RunStepList(list, [&](const VbError& e) {
        // With no expected-error handler, every error counts as not expected.
        switch (expected ? expected(e) : Handled::NotExpected) {
        case Handled::Next:
            return mb::Ignore;
        case Handled::Retry:
            return mb::Retry;
        case Handled::Leave:
            return mb::Cancel;
        case Handled::NotExpected:
            break;
        }
        // A number of 0 or below ends the procedure quietly, because Cancel is neither Retry nor
        // Ignore and RunStepList returns false.
        if (e.number() <= 0)
            return mb::Cancel;
        const int answer = ReportError(source, e);
        // A condition the user can mend is retried on Retry wherever it happens.
        if (!plainCondition(e).isEmpty())
            return answer;
        // With Leave the list stops after any report. With RetryOrIgnore the report's answer goes
        // through, and Abort, being neither Retry nor Ignore, ends the list.
        return after == AfterReport::Leave ? mb::Cancel : answer;
    });
}

void Guarded(const QString& source, const std::function<void()>& body,
             const ExpectedErrors& expected)
{
    // The body runs as one step with Leave, so a report ends the handler; whether it ended early
    // is not kept.
    RunSteps(source, {body}, expected, AfterReport::Leave);
}

bool IgnoreErrors(const char* what, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        // The category's default level is warning, so this info message shows only when info
        // output for the category is turned on.
        qCInfo(lcIgnoredErrors, "%s: %s", what, e.what());
        return false;
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const VbError error = toVbError(e);
        // An error numbered 0 or below is logged rather than shown, as in RunSteps.
        if (error.number() > 0)
            ReportError(QStringLiteral("tarnwick:EventLoop"), error);
        else
            qCInfo(lcIgnoredErrors, "tarnwick:EventLoop: %s", e.what());
        // False tells Qt the event was not handled, and the event loop goes on.
        return false;
    }
}

} // namespace tw
