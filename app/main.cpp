// The tarnwick executable: a standalone host that connects the program with connect mode 2,
// which opens the main window at once.

#include "appfolder.h"
#include "connect.h"
#include "frmtarnwick.h"
#include "termination.h"
#include "vbide.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tarnwick, a library of reusable code."));
    parser.addHelpOption();
    QCommandLineOption project(QStringLiteral("project"),
                               QStringLiteral("The project file that modules are added to."),
                               QStringLiteral("PATH"));
    parser.addOption(project);
    parser.process(app);

    Q_INIT_RESOURCE(shipped);
    tw::installShippedFiles(QStringLiteral(":/shipped"));

    tw::VBE ide(parser.value(project));
    tw::Connect addin;
    QObject::connect(&addin, &tw::Connect::windowUnloaded, &app, &QApplication::quit);
    tw::TerminationSignals termination;
    QObject::connect(&termination, &tw::TerminationSignals::terminationRequested, &app, [&] {
        if (tw::frmTarnwick* window = addin.mainWindow())
            window->Unload();
        app.quit();
    });
    QVariantList custom;
    addin.OnConnection(&ide, tw::Connect::ConnectModeExternal, nullptr, custom);
    if (!addin.mainWindow())
        return 1;
    // For the start benchmark, not for users: TARNWICK_QUIT_WHEN_SHOWN=1 ends the program, the
    // normal way, as soon as the window with its tree has been painted once.
    if (qEnvironmentVariableIntValue("TARNWICK_QUIT_WHEN_SHOWN") == 1) {
        QTimer::singleShot(0, &app, [&] {
            if (tw::frmTarnwick* window = addin.mainWindow()) {
                window->repaint();
                window->Unload();
            }
            app.quit();
        });
    }
    const int rc = app.exec();
    addin.OnDisconnection(0, custom);
    return rc;
}
