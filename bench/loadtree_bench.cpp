// The real main window (offscreen) on the benchmark library: its start (the load sequence
// through the tree shown) and a rebuild of its tree, each beside the bare SQLite reads of the
// same rows with the same statements, run alternately.
//
//   loadtree_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 7

#include "benchlibrary.h"
#include "dbengine.h"
#include "session.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "settings.h"
#include "treecontroller.h"
#include "treeview.h"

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
    settings::Database.writeText(path);
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    useScriptedPrompts();

    // The window's start: its load sequence (upgrade, lock reset, open, tree, root shown)
    // through the first painting, each time in a new window; the unload is not timed.
    sqlite3* bare = openBare(path);
    qint64 missing = 0;
    std::vector<double> starts, startReads;
    for (int r = 0; r < runs; ++r) {
        auto* w = new frmTarnwick;
        QElapsedTimer t;
        t.start();
        w->Load();
        QApplication::processEvents();
        starts.push_back(t.nsecsElapsed() / 1e6);
        w->Unload();
        delete w;
        startReads.push_back(measure(1, [&] { missing += bareTreeReads(bare); }).median);
    }

    frmTarnwick window;
    window.Load();
    QApplication::processEvents();
    // The same reads through the engine, each field read as LoadGroup reads it, without a tree.
    auto engineReads = [&] {
        dao::Database* db = &window.session().dbCode();
        auto c = db->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM "
                                    "\"CodeTable\" ")),
            dao::dbOpenSnapshot);
        qint64 n = -c->Fields(QStringLiteral("TotalRecords")).toLongLong();
        auto g = db->OpenRecordset(
            QStringLiteral("SELECT DISTINCT \"Group\" FROM \"CodeTable\"  ORDER BY \"Group\""),
            dao::dbOpenForwardOnly);
        for (; !g->Eof(); g->MoveNext()) {
            const QString group = g->Fields(QStringLiteral("Group")).toString();
            auto rs = db->OpenRecordset(
                dao::Sql(QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" "
                                        "WHERE (\"Group\" = ?) ORDER BY \"Group\", "
                                        "\"Description\""),
                         {group}),
                dao::dbOpenForwardOnly);
            auto a = db->OpenRecordset(
                dao::Sql(QStringLiteral("SELECT \"Description\", \"FileName\" FROM "
                                        "\"CodeTable\" WHERE (\"Group\" = ?) AND \"OLEModule\" "
                                        "IS NOT NULL AND (\"Code\" IS NULL OR \"Code\" = '')"),
                         {group}),
                dao::dbOpenForwardOnly);
            for (; !a->Eof(); a->MoveNext())
                n += a->Fields(QStringLiteral("FileName")).toString().isEmpty() ? 0 : 0;
            for (; !rs->Eof(); rs->MoveNext()) {
                const QString d = rs->Fields(QStringLiteral("Description")).toString();
                n += !(rs->Fields(QStringLiteral("Group")).toString() + d).isEmpty();
            }
        }
        missing += n;
    };
    std::vector<double> ours, bareMs, engineMs;
    for (int r = 0; r < runs; ++r) {
        ours.push_back(measure(1, [&] {
                           window.treeController().LoadTree();
                           QApplication::processEvents();
                       }).median);
        bareMs.push_back(measure(1, [&] { missing += bareTreeReads(bare); }).median);
        engineMs.push_back(measure(1, engineReads).median);
    }
    sqlite3_close(bare);
    const Stats s = statsOf(starts), sb = statsOf(startReads);
    const Stats o = statsOf(ours), b = statsOf(bareMs);
    std::printf("%d entries, %d runs each, alternating with the bare reads\n", entries, runs);
    std::printf("window start -> tree shown  %s   bare reads %s   %.2fx\n", qPrintable(format(s)),
                qPrintable(format(sb)), s.median / sb.median);
    std::printf("LoadTree (rebuild)          %s   bare reads %s   %.2fx   (%lld entries, %d "
                "nodes)\n",
                qPrintable(format(o)), qPrintable(format(b)), o.median / b.median,
                static_cast<long long>(window.treeController().RecordTotal()),
                window.findChild<TreeView*>(QStringLiteral("tvTreeView"))->Count());
    const Stats e = statsOf(engineMs);
    std::printf("the reads through the engine, no tree  %s   %.2fx bare\n", qPrintable(format(e)),
                e.median / b.median);
    std::printf("peak memory of this process: %.0f MB\n", peakMemoryMb());
    window.Unload();
    return missing == 0 ? 0 : 1;
}
