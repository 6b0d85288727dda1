// The command line timed from the outside, on the benchmark libraries: `tarnwick find`, `export`
// and `list` are started as processes and their time and peak memory taken; beside them, in
// this process, the bare SQLite LIKE scan with the same pattern, a plain loop that reads every
// row and writes the same bytes, and the start of the program for a command that reads nothing.
// `import` of an export is timed beside the sqlite3 shell reading the same files with fsdir(),
// and `show --output` of a 50 MB attached file beside `cp` of it.
//
//   cli_bench [RUNS]   RUNS default 5; libraries of 10,000 and 100,000 entries
// The program's time includes that of /usr/bin/time, which reports its peak memory.

#include "benchlibrary.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace tw::bench;

namespace {

struct Run {
    double ms = 0;
    double peakMb = 0;
};

Run runProgram(const QStringList& args, const QString& home)
{
    QList<QByteArray> env;
    for (char** e = environ; *e; ++e) {
        const QByteArray v(*e);
        if (!v.startsWith("TARNWICK_HOME=") && !v.startsWith("XDG_CONFIG_HOME=") &&
            !v.startsWith("QT_QPA_PLATFORM=") && !v.startsWith("DISPLAY="))
            env << v;
    }
    env << "TARNWICK_HOME=" + home.toLocal8Bit() << "XDG_CONFIG_HOME=" + home.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // The peak memory is taken by /usr/bin/time: the rusage of a child started from this
    // process would also count this process's own pages, which the child shares until it runs
    // the program.
    QTemporaryDir scratch;
    const QByteArray peakFile = scratch.filePath(QStringLiteral("peak")).toLocal8Bit();
    QList<QByteArray> argBytes{QByteArray("/usr/bin/time"), QByteArray("-f"), QByteArray("%M"),
                               QByteArray("-o"), peakFile, QByteArray(TARNWICK_EXE)};
    for (const QString& a : args)
        argBytes << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(2);
    }
    int status = 0;
    struct rusage ru = {};
    wait4(pid, &status, 0, &ru);
    posix_spawn_file_actions_destroy(&actions);
    r.ms = t.nsecsElapsed() / 1e6;
    QFile peak(QString::fromLocal8Bit(peakFile));
    r.peakMb = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024.0 : -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "tarnwick %s failed (status %d)\n", qPrintable(args.join(' ')),
                     status);
        std::exit(1);
    }
    return r;
}

Stats timesOf(int runs, const std::function<Run()>& once, Stats* memory = nullptr)
{
    std::vector<double> ms, mb;
    for (int i = 0; i < runs; ++i) {
        const Run r = once();
        ms.push_back(r.ms);
        mb.push_back(r.peakMb);
    }
    if (memory)
        *memory = statsOf(mb);
    return statsOf(ms);
}

// The find's scan on bare SQLite with its own LIKE and the same pattern.
qint64 bareFind(sqlite3* db, const char* pattern)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, \"Group\", \"Description\" FROM \"CodeTable\" WHERE "
                       "\"Description\" LIKE ?1 OR \"Code\" LIKE ?1 ORDER BY \"Group\", "
                       "\"Description\"",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, pattern, -1, SQLITE_STATIC);
    qint64 n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QByteArray line(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        line += '\t';
        line += reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        n += line.size();
    }
    sqlite3_finalize(st);
    return n;
}

// Every row read and its code and attachment written to files of their own, by a plain loop.
void bareExport(sqlite3* db, const QString& dir)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"Group\", \"Description\", \"Code\", \"OLEModule\" FROM "
                       "\"CodeTable\" ORDER BY \"Group\", \"Description\"",
                       -1, &st, nullptr);
    qint64 i = 0;
    QString lastGroup;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString group = QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (group != lastGroup) {
            QDir().mkpath(dir + QLatin1Char('/') + group);
            lastGroup = group;
        }
        const QString base = dir + QLatin1Char('/') + group + QLatin1Char('/') +
                             QString::number(++i);
        for (int col : {2, 3}) {
            if (sqlite3_column_type(st, col) == SQLITE_NULL)
                continue;
            QFile f(base + (col == 2 ? QStringLiteral(".txt") : QStringLiteral(".bin")));
            f.open(QIODevice::WriteOnly);
            f.write(static_cast<const char*>(sqlite3_column_blob(st, col)),
                    sqlite3_column_bytes(st, col));
        }
    }
    sqlite3_finalize(st);
}

// Any program as a process, timed from the outside (no memory taken).
double runTool(const QStringList& argv)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(argv.join(' ')));
        std::exit(1);
    }
    return t.nsecsElapsed() / 1e6;
}

// `show --output` of a 50 MB attached file beside `cp` of the same file.
void showBench(int runs, const QString& home)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, '\0');
        for (int mb = 0; mb < 50; ++mb) {
            for (int i = 0; i < block.size(); ++i)
                block[i] = char((i * 31 + mb * 7) >> 3);
            f.write(block);
        }
    }
    const QString library = dir.filePath(QStringLiteral("show.mdb"));
    const QStringList lib{QStringLiteral("--library"), library};
    runProgram(QStringList{QStringLiteral("add"), QStringLiteral("Files"), QStringLiteral("Big"),
                           QStringLiteral("--attach"), file} +
                   lib,
               home);
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    Stats showMem;
    std::vector<double> show, copy;
    for (int i = 0; i < runs; ++i) { // alternately, so both see the same machine load
        QFile::remove(out);
        const Run r =
            runProgram(QStringList{QStringLiteral("show"), QStringLiteral("Files"),
                                   QStringLiteral("Big"), QStringLiteral("--output"), out} +
                           lib,
                       home);
        show.push_back(r.ms);
        showMem.runs.push_back(r.peakMb);
        QFile::remove(out);
        copy.push_back(runTool({QStringLiteral("cp"), file, out}));
    }
    const Stats s = statsOf(show), c = statsOf(copy), m = statsOf(showMem.runs);
    std::printf("show --output, 50 MB attachment          %s, peak %.0f MB\n",
                qPrintable(format(s, 0)), m.median);
    std::printf("cp of the same file                      %s; show / cp %.2fx\n",
                qPrintable(format(c, 0)), s.median / c.median);
}

// `import` of an export of the library into a new library, beside the SQLite shell reading the
// same files into a table with fsdir().
void importBench(int runs, const QString& home, const QString& library)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::printf("import: the sqlite3 shell is not installed\n");
        return;
    }
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    runProgram(QStringList{QStringLiteral("export"), tree, QStringLiteral("--library"), library},
               home);
    std::vector<double> imported, bare, mem;
    for (int i = 0; i < runs; ++i) {
        const QString target = dir.filePath(QStringLiteral("import%1.mdb").arg(i));
        const Run r =
            runProgram({QStringLiteral("import"), tree, QStringLiteral("--library"), target}, home);
        imported.push_back(r.ms);
        mem.push_back(r.peakMb);
        QFile::remove(target);
        const QString fsdir = dir.filePath(QStringLiteral("fsdir%1.db").arg(i));
        bare.push_back(runTool(
            {shell, fsdir,
             QStringLiteral("CREATE TABLE f(name TEXT, data BLOB); INSERT INTO f SELECT name, "
                            "data FROM fsdir('%1');")
                 .arg(tree)}));
        QFile::remove(fsdir);
    }
    const Stats s = statsOf(imported), b = statsOf(bare), m = statsOf(mem);
    std::printf("import of the export                     %s, peak %.0f MB\n",
                qPrintable(format(s, 0)), m.median);
    std::printf("sqlite3 shell, fsdir() into a table      %s; import / fsdir %.2fx\n",
                qPrintable(format(b, 0)), s.median / b.median);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    QTemporaryDir home;
    const Stats start = timesOf(runs, [&] { return runProgram({QStringLiteral("help")}, home.path()); });
    std::printf("program start for a command (help)       %s\n", qPrintable(format(start, 0)));

    for (const int entries : {10'000, Entries}) {
        const QString library = libraryPath(entries);
        ensureLibrary(library, entries);
        const QStringList lib{QStringLiteral("--library"), library};
        std::printf("\n%d entries\n", entries);

        Stats findMem;
        const Stats find = timesOf(
            runs, [&] { return runProgram(QStringList{QStringLiteral("find"), QStringLiteral("Entry 0012")} + lib, home.path()); },
            &findMem);
        sqlite3* bare = openBare(library);
        const Stats scan = measure(runs, [&] { bareFind(bare, "%Entry 0012%"); });
        std::printf("find \"Entry 0012\"                       %s, peak %.0f MB\n",
                    qPrintable(format(find, 0)), findMem.median);
        std::printf("bare SQLite LIKE scan                    %s; find / (scan + start) %.2fx\n",
                    qPrintable(format(scan, 0)), find.median / (scan.median + start.median));

        Stats listMem, listGroupMem;
        const Stats list = timesOf(
            runs, [&] { return runProgram(QStringList{QStringLiteral("list")} + lib, home.path()); }, &listMem);
        const Stats listGroup = timesOf(
            runs,
            [&] { return runProgram(QStringList{QStringLiteral("list"), QStringLiteral("Group 0001")} + lib, home.path()); },
            &listGroupMem);
        std::printf("list (groups)                            %s, peak %.0f MB\n",
                    qPrintable(format(list, 0)), listMem.median);
        std::printf("list GROUP                               %s, peak %.0f MB\n",
                    qPrintable(format(listGroup, 0)), listGroupMem.median);

        Stats exportMem;
        int n = 0;
        const Stats exported = timesOf(
            runs,
            [&] {
                QTemporaryDir out;
                return runProgram(QStringList{QStringLiteral("export"), out.filePath(QString::number(++n))} + lib, home.path());
            },
            &exportMem);
        const Stats plain = measure(runs, [&] {
            QTemporaryDir out;
            bareExport(bare, out.path());
        });
        sqlite3_close(bare);
        std::printf("export                                   %s, peak %.0f MB\n",
                    qPrintable(format(exported, 0)), exportMem.median);
        std::printf("plain read-and-write loop                %s; export / loop %.2fx\n",
                    qPrintable(format(plain, 0)), exported.median / plain.median);
        importBench(runs, home.path(), library);
    }
    std::printf("\n");
    showBench(runs, home.path());
    return 0;
}
