// The tree of the benchmark library rebuilt in the real main window (offscreen), beside the bare
// SQLite reads of the same rows with the same statements, run alternately.
//
//   loadtree_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 7

#include "benchlibrary.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "settingskeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace tw;
using namespace tw::bench;


int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, config;
    qputenv("TARNWICK_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : Entries;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 7;

    const QString path = libraryPath(entries);
    ensureLibrary(path, entries);
    writeSetting(settings::Database, path);
    writeSetting(settings::ShowWebPage, QStringLiteral("0"));
    useScriptedPrompts();

    frmTarnwick window;
    QElapsedTimer t;
    t.start();
    window.Load();
    QApplication::processEvents();
    std::printf("%d entries; first window load (upgrade, lock reset, open, tree, root shown): "
                "%.1f ms, %d nodes\n",
                entries, t.nsecsElapsed() / 1e6, window.tvTreeView->Count());

    sqlite3* bare = openBare(path);
    qint64 missing = 0;
    std::vector<double> ours, bareMs;
    for (int r = 0; r < runs; ++r) {
        ours.push_back(measure(1, [&] {
                           window.LoadTree();
                           QApplication::processEvents();
                       }).median);
        bareMs.push_back(measure(1, [&] { missing += bareTreeReads(bare); }).median);
    }
    sqlite3_close(bare);
    const Stats o = statsOf(ours), b = statsOf(bareMs);
    std::printf("LoadTree in the window   %s   %lld entries, %d nodes\n", qPrintable(format(o)),
                static_cast<long long>(window.RecordTotal), window.tvTreeView->Count());
    std::printf("same reads, bare SQLite  %s\n", qPrintable(format(b)));
    std::printf("LoadTree / bare reads    %.2fx (medians of %d runs each, alternating)\n",
                o.median / b.median, runs);
    std::printf("peak memory of this process: %.0f MB\n", peakMemoryMb());
    window.Unload();
    return missing == 0 ? 0 : 1;
}
