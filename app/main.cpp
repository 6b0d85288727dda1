// The tarnwick executable: a standalone host that connects the program with connect mode 2,
// which opens the main window at once; with a command (`tarnwick list`, ...) it runs that
// command on the library instead, with no window and no display.

#include "appfolder.h"
#include "commandline.h"
#include "connect.h"
#include "errortrapping.h"
#include "frmtarnwick.h"
#include "quitwhenshown.h"
#include "settings.h"
#include "shippeddata.h"
#include "termination.h"
#include "vbide.h"
#include "webenginequiet.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <cstdio>

namespace {

struct Options {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption project;
    QCommandLineOption library;
};

Options describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Tarnwick, a library of reusable code. Without a command it opens its "
                       "window.\n\n") +
        tw::cli::commandSummary());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption project(QStringLiteral("project"),
                                     QStringLiteral("The project file that modules are added to."),
                                     QStringLiteral("PATH"));
    parser.addOption(project);
    const QCommandLineOption library(
        QStringLiteral("library"),
        QStringLiteral("The library to open instead of the one chosen under Tools > Options, for "
                       "this run only: a file path or a server URI (postgresql://...)."),
        QStringLiteral("NAME"));
    parser.addOption(library);
    return {help, version, project, library};
}

// --help and --version are answered before the window's application object exists, which needs
// a display: they work over ssh or in a script with no X server.
void answerWithoutDisplay(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const Options options = describe(parser);
    parser.parse(args);
    if (!parser.isSet(options.help) && !parser.isSet(QStringLiteral("help-all")) &&
        !parser.isSet(options.version))
        return;
    QCoreApplication core(argc, argv);
    parser.process(core); // prints the help or version and exits
}

// A command runs under a core application: no display is opened or needed.
int runCommand(int argc, char** argv)
{
    QCoreApplication core(argc, argv);
    return tw::cli::run(core.arguments().mid(1));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    {
        QStringList args;
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        if (tw::cli::isCommand(args))
            return runCommand(argc, argv);
    }
    answerWithoutDisplay(argc, argv);
    tw::quietWebEngine();

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    tw::GuardedApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    const Options options = describe(parser);
    parser.process(app);

    const QString shipped = tw::shippedDataDir();
    if (!shipped.isEmpty())
        tw::installShippedFiles(shipped);
    else if (!QFileInfo::exists(tw::appPath(QStringLiteral("html/start.html"))))
        std::fprintf(stderr, "Tarnwick: the start page was not found beside the program; "
                             "the program may not be installed completely.\n");

    if (parser.isSet(options.library))
        tw::libraryForThisRun() = parser.value(options.library);

    tw::VBE ide(parser.value(options.project));
    tw::Connect addin;
    QObject::connect(&addin, &tw::Connect::windowUnloaded, &app, &QApplication::quit);
    tw::TerminationSignals termination;
    auto unloadAndQuit = [&] {
        if (tw::frmTarnwick* window = addin.mainWindow())
            window->Unload();
        app.quit();
    };
    QObject::connect(&termination, &tw::TerminationSignals::terminationRequested, &app,
                     unloadAndQuit);
    QVariantList custom;
    addin.OnConnection(&ide, tw::Connect::ConnectModeExternal, nullptr, custom);
    if (!addin.mainWindow())
        return 1;
    if (!qEnvironmentVariableIsEmpty("TARNWICK_QUIT_WHEN_SHOWN"))
        tw::quitWhenShown(addin.mainWindow(), unloadAndQuit);
    const int rc = app.exec();
    addin.OnDisconnection(0, custom);
    return rc;
}
