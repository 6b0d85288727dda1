// Writing to a library on a PostgreSQL server beside the same on a library file, at the
// benchmark library's size: `tarnwick add`, the window's File > New in a group, `tarnwick
// import` of the whole library exported, and `tarnwick copy` of the whole library. The
// commands run as processes; File > New in the real window (offscreen) in this process.
// File and server runs alternate, so that both see the same machine load.
//
//   serverwrite_bench ADMIN_URI [ENTRIES [RUNS]]
//     ADMIN_URI  a URI of the server's maintenance database (TW_PG_URI of
//                scripts/test-server.sh); the bench makes its databases there and drops them
//     ENTRIES    100000 (default); RUNS of add and File > New, default 5
//   TARNWICK_BENCH_EXE names another tarnwick to time (an older build, for a comparison).

#include "benchlibrary.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "settings.h"
#include "treeview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <libpq-fe.h>

using namespace tw;
using namespace tw::bench;

namespace {

QString program()
{
    const QString other = qEnvironmentVariable("TARNWICK_BENCH_EXE");
    return other.isEmpty() ? QStringLiteral(TARNWICK_EXE) : other;
}

// Milliseconds of one run of the program; stops the bench when it fails.
double run(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "tarnwick %s failed\n", qPrintable(args.join(' ')));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

// Databases made on the server for the bench and dropped at its end.
class Server {
public:
    explicit Server(const QString& adminUri) : m_conn(PQconnectdb(adminUri.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::fprintf(stderr, "cannot reach %s: %s\n", qPrintable(adminUri),
                         PQerrorMessage(m_conn));
            std::exit(2);
        }
        const QString host = QString::fromUtf8(PQhost(m_conn));
        m_uriPattern = host.startsWith(QLatin1Char('/'))
                           ? QStringLiteral("postgresql:///%1?host=") + host
                           : QStringLiteral("postgresql://%2:%3/%1")
                                 .arg(QStringLiteral("%1"), host,
                                      QString::fromUtf8(PQport(m_conn)));
    }
    ~Server()
    {
        for (const QString& db : std::as_const(m_made))
            exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(db));
        PQfinish(m_conn);
    }
    // The URI of a new, empty database.
    QString fresh(const QString& name)
    {
        exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
        exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0").arg(name));
        m_made << name;
        return m_uriPattern.arg(name);
    }

private:
    void exec(const QString& sql)
    {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(sql), PQresultErrorMessage(r));
            std::exit(2);
        }
        PQclear(r);
    }
    PGconn* m_conn;
    QString m_uriPattern;
    QStringList m_made;
};

void report(const char* what, const Stats& file, const Stats& server)
{
    std::printf("%-34s file %-28s server %-28s ratio %.2fx\n", what, qPrintable(format(file)),
                qPrintable(format(server)), server.median / file.median);
    std::fflush(stdout);
}

// File > New on a group of the window, `runs` times: from the command to the new entry shown.
std::vector<double> fileNew(const QString& library, int runs)
{
    settings::Database.writeText(library);
    std::vector<double> times;
    frmTarnwick w;
    w.Load();
    QApplication::processEvents();
    TreeView& tree = *w.findChild<TreeView*>(QStringLiteral("tvTreeView"));
    QAction& fileNewAction = *w.findChild<QAction*>(QStringLiteral("mnuFileNew"));
    const Node group = tree.Nodes(1).Child(1);
    for (int i = 0; i < runs; ++i) {
        tree.setSelectedItem(group);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        fileNewAction.trigger();
        QApplication::processEvents();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    w.Unload();
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TARNWICK_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: serverwrite_bench ADMIN_URI [ENTRIES [RUNS]]\n");
        return 2;
    }
    Server server(QString::fromLocal8Bit(argv[1]));
    const int entries = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : Entries;
    const int runs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 5;
    const QString source = libraryPath(entries);
    ensureLibrary(source, entries);
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    useScriptedPrompts();
    std::printf("%d entries, %s\n", entries, qPrintable(program()));

    // copy: the whole library into a new file and into an empty database.
    const QString fileCopy = home.filePath(QStringLiteral("Copy.mdb"));
    const QString serverCopy = server.fresh(QStringLiteral("tw_bench_copy"));
    const double copyFile = run({"copy", source, fileCopy}, home.path());
    const double copyServer = run({"copy", source, serverCopy}, home.path());
    report("copy", statsOf({copyFile}), statsOf({copyServer}));

    // import: the library exported as a folder tree, into a new file and an empty database.
    const QString tree = home.filePath(QStringLiteral("export"));
    run({"export", tree, "--library", source}, home.path());
    const QString fileImport = home.filePath(QStringLiteral("Import.mdb"));
    const QString serverImport = server.fresh(QStringLiteral("tw_bench_import"));
    const double importFile = run({"import", tree, "--library", fileImport}, home.path());
    const double importServer = run({"import", tree, "--library", serverImport}, home.path());
    report("import", statsOf({importFile}), statsOf({importServer}));

    // add: one entry from a file into each copy.
    const QString code = home.filePath(QStringLiteral("code.bas"));
    {
        QFile f(code);
        f.open(QIODevice::WriteOnly);
        f.write(makeModule(4000).toUtf8());
    }
    std::vector<double> addFile, addServer;
    for (int i = 0; i < runs; ++i) {
        const QStringList args = {"add", "Bench", QStringLiteral("Added %1").arg(i), code,
                                  "--library"};
        addFile.push_back(run(args + QStringList{fileCopy}, home.path()));
        addServer.push_back(run(args + QStringList{serverCopy}, home.path()));
    }
    report("add", statsOf(addFile), statsOf(addServer));

    // File > New in the window, on each copy.
    report("File > New", statsOf(fileNew(fileCopy, runs)), statsOf(fileNew(serverCopy, runs)));
    return 0;
}
