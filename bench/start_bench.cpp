// The whole program's start, timed from the outside: `tarnwick` is started as a process on the
// benchmark library (start page off) with TARNWICK_QUIT_WHEN_SHOWN=1, so that it ends the normal
// way once its window with the tree has been painted; the time from starting it to its exit
// and its peak memory are taken. Beside it, in this process, the bare SQLite reads the start
// makes (the groups with their counts: a group's entries are read when it is first opened),
// the bare reads of every entry (what the start read before), and the start on an empty
// library (what the program costs before it reads a single entry). What the library's size
// adds to the start (start - empty start) is set beside the reads it makes.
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

extern char** environ;

using namespace tw;
using namespace tw::bench;

namespace {

struct Run {
    double ms = 0;
    double peakMb = 0;
    int status = 0;
};

// One start of the program on `library`, with its own application and settings folders.
Run startOnce(const QString& library)
{
    QTemporaryDir home, config;
    {
        QSettings s(config.filePath(QStringLiteral("Tarnwick/Tarnwick.conf")),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        s.setValue(QStringLiteral("Settings/ShowWebPage"), QStringLiteral("0"));
    }
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray v(*e);
        if (!v.startsWith("TARNWICK_HOME=") && !v.startsWith("XDG_CONFIG_HOME=") &&
            !v.startsWith("QT_QPA_PLATFORM="))
            env << v;
    }
    env << "TARNWICK_HOME=" + home.path().toLocal8Bit()
        << "XDG_CONFIG_HOME=" + config.path().toLocal8Bit() << "QT_QPA_PLATFORM=offscreen"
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
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, timeExe, nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s (GNU time is needed)\n", timeExe);
        std::exit(2);
    }
    waitpid(pid, &r.status, 0);
    r.ms = t.nsecsElapsed() / 1e6;
    QFile mem(QString::fromLocal8Bit(memFile));
    if (mem.open(QIODevice::ReadOnly))
        r.peakMb = mem.readAll().trimmed().toLongLong() / 1024.0;
    return r;
}

Stats startStats(const QString& library, int runs, Stats* memory)
{
    std::vector<double> ms, mb;
    for (int i = 0; i < runs; ++i) {
        const Run r = startOnce(library);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
            std::fprintf(stderr, "the program did not end cleanly (status %d)\n", r.status);
            std::exit(1);
        }
        ms.push_back(r.ms);
        mb.push_back(r.peakMb);
    }
    if (memory)
        *memory = statsOf(mb);
    return statsOf(ms);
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

    Stats emptyMem, mem;
    const Stats emptyStart = startStats(empty, runs, &emptyMem);
    const Stats start = startStats(library, runs, &mem);
    sqlite3* bare = openBare(library);
    const Stats reads = measure(runs, [&] { bareGroupCounts(bare); });
    const Stats allReads = measure(runs, [&] { bareTreeReads(bare); });
    sqlite3_close(bare);

    std::printf("start -> tree shown -> exit, %d entries   %s, peak memory %.0f MB (%.0f-%.0f)\n",
                entries, qPrintable(format(start, 0)), mem.median, mem.min, mem.max);
    std::printf("the same on an empty library           %s, peak memory %.0f MB\n",
                qPrintable(format(emptyStart, 0)), emptyMem.median);
    std::printf("the start's reads on bare SQLite       %s (the groups with their counts)\n",
                qPrintable(format(reads, 0)));
    std::printf("every entry's reads on bare SQLite     %s\n", qPrintable(format(allReads, 0)));
    std::printf("start / every entry's bare reads       %.2fx (%d runs each)\n",
                start.median / allReads.median, runs);
    std::printf("(start - empty start) / start's reads  %.2fx\n",
                (start.median - emptyStart.median) / reads.median);
    return 0;
}
