// The real main window (offscreen) on the benchmark library: its start (the load sequence
// through the tree shown) and a rebuild of its tree, each beside the bare SQLite reads of the
// same statements (the groups with their counts: entries are read when a group is first
// opened); and the rebuild with every group's entries read, beside the bare reads of every
// entry. Each pair runs alternately.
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
        startReads.push_back(
            measure(1, [&] { missing += entries - bareGroupCounts(bare); }).median);
    }

    frmTarnwick window;
    window.Load();
    QApplication::processEvents();
    TreeView& tree = *window.findChild<TreeView*>(QStringLiteral("tvTreeView"));
    // The groups' statement through the engine, each field read as LoadTree reads it.
    auto engineGroupReads = [&] {
        dao::Database* db = &window.session().dbCode();
        auto g = db->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT \"Group\", COUNT(*) AS Entries FROM \"CodeTable\" "
                                    " GROUP BY \"Group\" ORDER BY \"Group\"")),
            dao::dbOpenForwardOnly);
        qint64 n = -entries;
        for (; !g->Eof(); g->MoveNext())
            n += g->Fields(QStringLiteral("Entries")).toLongLong() +
                 (g->Fields(QStringLiteral("Group")).toString().isEmpty() ? 1 : 0);
        missing += n;
    };
    // Every entry's reads through the engine, each field read as a group's read reads it,
    // without a tree.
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
    // Every group's entries read into the tree, as opening each group reads them.
    auto openEveryGroup = [&] {
        const Node root = tree.Nodes(1);
        for (Node g = root.Child(); g; g = g.Next())
            tree.readChildren(g);
    };
    std::vector<double> ours, bareMs, engineMs, opened, bareAllMs, engineAllMs;
    for (int r = 0; r < runs; ++r) {
        ours.push_back(measure(1, [&] {
                           window.treeController().LoadTree();
                           QApplication::processEvents();
                       }).median);
        bareMs.push_back(measure(1, [&] { missing += entries - bareGroupCounts(bare); }).median);
        engineMs.push_back(measure(1, engineGroupReads).median);
        opened.push_back(measure(1, [&] {
                             window.treeController().LoadTree();
                             openEveryGroup();
                             QApplication::processEvents();
                         }).median);
        bareAllMs.push_back(measure(1, [&] { missing += bareTreeReads(bare); }).median);
        engineAllMs.push_back(measure(1, engineReads).median);
    }
    sqlite3_close(bare);
    const Stats s = statsOf(starts), sb = statsOf(startReads);
    const Stats o = statsOf(ours), b = statsOf(bareMs);
    std::printf("%d entries, %d runs each, alternating with the bare reads\n", entries, runs);
    std::printf("window start -> tree shown  %s   bare reads (groups, counts) %s   %.2fx\n",
                qPrintable(format(s)), qPrintable(format(sb)), s.median / sb.median);
    std::printf("LoadTree (rebuild)          %s   bare reads (groups, counts) %s   %.2fx   (%lld "
                "entries, %d nodes)\n",
                qPrintable(format(o)), qPrintable(format(b)), o.median / b.median,
                static_cast<long long>(window.treeController().RecordTotal()), tree.Count());
    const Stats e = statsOf(engineMs);
    std::printf("  the same statement through the engine, no tree  %s   %.2fx bare\n",
                qPrintable(format(e)), e.median / b.median);
    const Stats oa = statsOf(opened), ba = statsOf(bareAllMs), ea = statsOf(engineAllMs);
    std::printf("LoadTree + every group read %s   bare reads (every entry) %s   %.2fx\n",
                qPrintable(format(oa)), qPrintable(format(ba)), oa.median / ba.median);
    std::printf("  every entry's reads through the engine, no tree  %s   %.2fx bare\n",
                qPrintable(format(ea)), ea.median / ba.median);
    std::printf("peak memory of this process: %.0f MB\n", peakMemoryMb());
    window.Unload();
    return missing == 0 ? 0 : 1;
}
