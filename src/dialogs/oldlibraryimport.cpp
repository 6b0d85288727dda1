/*
 * Runs the old-format import as a child process of this program, with the arguments "--library
 * newPath import-jet oldPath --progress", and shows a window-modal progress dialog driven by the
 * "progress done total" lines the child writes on standard output. A local event loop waits for
 * the child to finish, and Cancel kills it. Afterwards the rest of standard output is shown as a
 * summary with any standard-error messages. On any failure the new library's files are removed and
 * the reason is reported, chosen in this order: stopped, not started, ended abnormally, nonzero
 * exit.
 */
#include "oldlibraryimport.h"

#include "msgbox.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>

namespace tw {

namespace {

const QString crlf = QStringLiteral("\r\n");

// The lines a command wrote on standard error, without its name in front.
QString messagesOf(const QByteArray& err)
{
    QStringList lines;
    for (QString line : QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The prefix tested is ten characters long, so mid(10) leaves just the message.
        if (line.startsWith(QLatin1String("tarnwick: ")))
            line = line.mid(10);
        lines << line;
    }
    // A long list of skipped names is cut, with a count of the rest.
    if (lines.size() > 12) {
        const qsizetype rest = lines.size() - 10;
        lines = lines.mid(0, 10);
        lines << QStringLiteral("... and %1 more.").arg(rest);
    }
    return lines.join(crlf);
}

void removeLibraryFiles(const QString& path)
{
    // The empty suffix removes the library file itself; the others remove companion files with
    // those suffixes that may sit beside it. Removing a file that is not there does nothing.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

QString& OldLibraryImport::program()
{
    // The path lives for the whole program. Tests can assign through the returned reference before
    // the first run; the application's own path is filled in only while the path is still empty.
    static QString path;
    if (path.isEmpty())
        path = QCoreApplication::applicationFilePath();
    return path;
}

bool OldLibraryImport::run(QWidget* parent, const QString& oldPath, const QString& newPath,
                           const QString& title)
{
    // Refusing here, before anything starts, keeps the failure cleanup from deleting a file that
    // was already at newPath.
    if (QFileInfo::exists(newPath)) {
        prompts().MsgBox(
            QStringLiteral("There is a file at %1 already; nothing was imported.").arg(newPath),
            mb::OKOnly | mb::Exclamation, title);
        return false;
    }
    QProcess process;
    process.setProgram(program());
    process.setArguments({QStringLiteral("--library"), newPath, QStringLiteral("import-jet"),
                          oldPath, QStringLiteral("--progress")});
    // A range of 0 to 0 makes the bar a busy indicator until the first progress line sets a real
    // maximum.
    QProgressDialog progress(QStringLiteral("Importing %1\ninto %2 ...").arg(oldPath, newPath),
                             QStringLiteral("Cancel"), 0, 0, parent);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the window
    // while the child still writes its summary.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setMinimumWidth(480);

    QByteArray out, err;
    QEventLoop loop;
    bool stopped = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &progress, [&] {
        out += process.readAllStandardOutput();
        qsizetype end;
        // Only complete lines are parsed; a partial line waits in `out` for more data. For
        // example, "progress 40 200" sets the maximum to 200 and the value to 40. The first line
        // that is not such a triple stops the parsing and stays in `out`, together with everything
        // after it.
        while ((end = out.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = out.left(end).split(' ');
            if (words.size() == 3 && words[0] == "progress") {
                // The maximum is set before the value, so the value lands inside the new range
                // rather than being checked against the old one, which starts at 0.
                progress.setMaximum(int(words[2].toLongLong()));
                progress.setValue(int(words[1].toLongLong()));
                out.remove(0, end + 1);
            } else {
                break; // the summary, kept whole for the end
            }
        }
    });
    QObject::connect(&process, &QProcess::readyReadStandardError, &progress,
                     [&] { err += process.readAllStandardError(); });
    // The flag is set before the kill, so the outcome below is reported as a stop and not as an
    // abnormal end.
    QObject::connect(&progress, &QProgressDialog::canceled, &process, [&] {
        stopped = true;
        process.kill();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start();
    if (process.waitForStarted(10000)) {
        progress.show();
        // The child may already have finished during waitForStarted; its finished signal would
        // then be gone, and entering the loop would wait forever.
        if (process.state() == QProcess::Running)
            loop.exec();
    }
    // This collects the exit after a kill or a failed start, and then reads whatever the
    // ready-read handlers had not yet taken.
    process.waitForFinished(5000);
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    progress.hide();

    const bool done = !stopped && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0 && process.error() != QProcess::FailedToStart;
    if (!done) {
        removeLibraryFiles(newPath);
        QString why;
        if (stopped)
            why = QStringLiteral("The import was stopped; nothing was imported.");
        else if (process.error() == QProcess::FailedToStart)
            why =
                QStringLiteral("The import could not be started (%1).").arg(process.errorString());
        else if (process.exitStatus() != QProcess::NormalExit)
            why = QStringLiteral("The reading of the old file ended unexpectedly (the file may "
                                 "be damaged); nothing was imported.");
        else
            why = QStringLiteral("The library could not be imported:") + crlf + messagesOf(err);
        prompts().MsgBox(why + crlf + crlf +
                             QStringLiteral("The old file %1 is as it was.").arg(oldPath),
                         mb::OKOnly | mb::Exclamation, title);
        return false;
    }
    // Only the summary is left here, because the parser removed every progress line it consumed.
    QString summary = QString::fromUtf8(out).trimmed();
    if (!err.isEmpty())
        summary += crlf + crlf + messagesOf(err);
    prompts().MsgBox(summary + crlf + crlf +
                         QStringLiteral("The new library %1 is now in use; the old file %2 is "
                                        "as it was.")
                             .arg(newPath, oldPath),
                     mb::OKOnly | mb::Information, title);
    return true;
}

} // namespace tw
