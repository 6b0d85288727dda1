// The whole program's start, timed from the outside: `tarnwick` is started as a process on the
// benchmark library with TARNWICK_QUIT_WHEN_SHOWN=1, which makes it print a line once its tree
// has been painted and another once the start page (when it is on) has loaded and drawn its
// first frames, and then end the normal way. Both lines are timed as they arrive, from the
// start of the process; with its peak memory. Each start runs with the start page off and on,
// offscreen and, when a display is there ($DISPLAY, e.g. under xvfb-run), on the display.
// Beside it, in this process, the bare SQLite reads the start makes (the groups with their
// counts: a group's entries are read when it is first opened), the bare reads of every entry
// (what the start read before), and the start on an empty library (what the program costs
// before it reads a single entry). What the library's size adds to the start (start - empty
// start) is set beside the reads it makes.
//
//   start_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 7

#include "benchlibrary.h"
#include "schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tw;
using namespace tw::bench;

namespace {

struct Run {
    double treeMs = 0;  // to the tree painted
    double shownMs = 0; // to the start page drawn (or the tree, when the page is off)
    double ms = 0;      // to the end of the process
    double peakMb = 0;
    int status = 0;
};

struct Setup {
    bool startPage = false;
    bool display = false;
};

// One start of the program on `library`, with its own application and settings folders.
Run startOnce(const QString& library, Setup setup = {})
{
    QTemporaryDir home, config;
    {
        QSettings s(config.filePath(QStringLiteral("Tarnwick/Tarnwick.conf")),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        s.setValue(QStringLiteral("Settings/ShowWebPage"),
                   setup.startPage ? QStringLiteral("1") : QStringLiteral("0"));
    }
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray v(*e);
        if (!v.startsWith("TARNWICK_HOME=") && !v.startsWith("XDG_CONFIG_HOME=") &&
            !v.startsWith("QT_QPA_PLATFORM="))
            env << v;
    }
    env << "TARNWICK_HOME=" + home.path().toLocal8Bit()
        << "XDG_CONFIG_HOME=" + config.path().toLocal8Bit()
        << (setup.display ? QByteArray("QT_QPA_PLATFORM=xcb")
                          : QByteArray("QT_QPA_PLATFORM=offscreen"))
        << "TARNWICK_QUIT_WHEN_SHOWN=1";
    std::vector<char*> envp;
    for (QByteArray& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // The peak memory comes from GNU time, which forks from its own small process: a child
    // started straight from this one (posix_spawn shares this process's memory until the exec)
    // would be charged this process's peak, the generator's included.
    char exe[] = TARNWICK_EXE;
    char timeExe[] = "/usr/bin/time";
    char format[] = "-f", formatArg[] = "%M", output[] = "-o";
    QTemporaryDir scratch;
    QByteArray memFile = scratch.filePath(QStringLiteral("peak")).toLocal8Bit();
    char* argv[] = {timeExe, format, formatArg, output, memFile.data(), exe, nullptr};

    Run r;
    int out[2];
    if (pipe(out) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, timeExe, &actions, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s (GNU time is needed)\n", timeExe);
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The lines are timed as they come.
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, n);
        for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0; pending.remove(0, eol + 1)) {
            const QByteArray line = pending.left(eol);
            const double now = t.nsecsElapsed() / 1e6;
            if (line.startsWith("Tarnwick tree painted"))
                r.treeMs = now;
            else if (line.startsWith("Tarnwick shown:"))
                r.shownMs = now;
        }
    }
    close(out[0]);
    waitpid(pid, &r.status, 0);
    r.ms = t.nsecsElapsed() / 1e6;
    QFile mem(QString::fromLocal8Bit(memFile));
    if (mem.open(QIODevice::ReadOnly))
        r.peakMb = mem.readAll().trimmed().toLongLong() / 1024.0;
    return r;
}

struct StartStats {
    Stats tree, shown, end, memory;
};

StartStats startStats(const QString& library, int runs, Setup setup = {})
{
    std::vector<double> tree, shown, end, mb;
    for (int i = 0; i < runs; ++i) {
        const Run r = startOnce(library, setup);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || r.treeMs <= 0 || r.shownMs <= 0) {
            std::fprintf(stderr, "the program did not end cleanly (status %d)\n", r.status);
            std::exit(1);
        }
        tree.push_back(r.treeMs);
        shown.push_back(r.shownMs);
        end.push_back(r.ms);
        mb.push_back(r.peakMb);
    }
    return {statsOf(tree), statsOf(shown), statsOf(end), statsOf(mb)};
}

void printStart(const char* what, const StartStats& s, bool page)
{
    std::printf("%-34s tree painted %s", what, qPrintable(format(s.tree, 0)));
    if (page)
        std::printf(", page drawn %s", qPrintable(format(s.shown, 0)));
    std::printf(", exit %.0f ms, peak %.0f MB\n", s.end.median, s.memory.median);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : Entries;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;
    const QString library = libraryPath(entries);
    ensureLibrary(library, entries);

    // The first start on a library from an older program makes its lock index once.
    QTemporaryDir emptyDir;
    const QString empty = emptyDir.filePath(QStringLiteral("Empty.mdb"));
    CreateNewLibrary(empty);
    const Run first = startOnce(library);
    std::printf("%d entries; first start %.0f ms (upgrades the library when it is older)\n",
                entries, first.ms);

    const StartStats emptyStart = startStats(empty, runs);
    const StartStats start = startStats(library, runs);
    sqlite3* bare = openBare(library);
    const Stats reads = measure(runs, [&] { bareGroupCounts(bare); });
    const Stats allReads = measure(runs, [&] { bareTreeReads(bare); });
    sqlite3_close(bare);

    std::printf("start -> first paint of the tree (and of the start page when it is on), from "
                "outside; medians of %d\n",
                runs);
    printStart("offscreen, page off", start, false);
    printStart("offscreen, page off, empty library", emptyStart, false);
    std::vector<std::pair<const char*, Setup>> more = {{"offscreen, page on", {true, false}}};
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        more.push_back({"display, page off", {false, true}});
        more.push_back({"display, page on", {true, true}});
    } else {
        std::printf("(no display: run under xvfb-run for the figures on a display)\n");
    }
    for (const auto& [what, setup] : more)
        printStart(what, startStats(library, runs, setup), setup.startPage);
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        printStart("display, page off, empty library", startStats(empty, runs, {false, true}),
                   false);

    std::printf("the start's reads on bare SQLite       %s (the groups with their counts)\n",
                qPrintable(format(reads, 0)));
    std::printf("every entry's reads on bare SQLite     %s\n", qPrintable(format(allReads, 0)));
    std::printf("tree painted / every entry's bare reads %.2fx\n",
                start.tree.median / allReads.median);
    std::printf("(tree painted - empty library's) / start's reads  %.2fx\n",
                (start.tree.median - emptyStart.tree.median) / reads.median);
    return 0;
}
