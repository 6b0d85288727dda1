// Find in the real main window (offscreen) on the benchmark library: from the click on the Find
// dialog's OK to the narrowed tree painted, beside bare SQLite's LIKE scan of the same pattern
// plus a tree of the same class filled with what it found and painted. Run alternately. A probe
// in the event loop (a 5 ms timer) measures the longest time the loop was held during the find
// (goal: at most 100 ms). With TARNWICK_BENCH_SHOT set to a file name, a picture of the window
// 300 ms into the first find is saved there (the find's progress on the status bar). Offscreen
// unless QT_QPA_PLATFORM says otherwise (e.g. xcb under xvfb-run).
//
//   find_window_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 5

#include "benchlibrary.h"
#include "findcontroller.h"
#include "frmfind.h"
#include "frmtarnwick.h"
#include "imagelists.h"
#include "prompts.h"
#include "settings.h"
#include "treecontroller.h"
#include "treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace tw;
using namespace tw::bench;

namespace {

// The bare scan: every entry whose name or code holds the pattern, in the tree's order.
std::vector<std::pair<QString, QString>> bareFind(sqlite3* db, const QByteArray& pattern)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE "
                       "(\"Description\" LIKE ?1 OR \"Code\" LIKE ?1) ORDER BY \"Group\", "
                       "\"Description\"",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
    std::vector<std::pair<QString, QString>> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.emplace_back(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    sqlite3_finalize(st);
    return rows;
}

// The tree load of a result: root, groups and entries, as the window's tree is filled.
int loadBareTree(TreeView& tree, const std::vector<std::pair<QString, QString>>& rows)
{
    tree.Clear();
    tree.setSorted(true);
    Node root = tree.Nodes_Add(Node(), 0, QString(), QStringLiteral("VB Code"),
                               QStringLiteral("SmallClosed"));
    root.setExpandedImage(QStringLiteral("SmallOpen"));
    QString group;
    Node groupNode;
    for (const auto& [g, d] : rows) {
        if (!groupNode || g != group) {
            group = g;
            groupNode = tree.Nodes_Add(root, tvwChild, QStringLiteral("Group") + g, g,
                                       QStringLiteral("SmallClosed"));
            groupNode.setExpandedImage(QStringLiteral("SmallOpen"));
            groupNode.setTag(QStringLiteral("CodeTable"));
        }
        Node e = tree.Nodes_Add(groupNode, tvwChild, g + d, d, QStringLiteral("Text"));
        e.setTag(QStringLiteral("CodeTable"));
    }
    root.setSorted(true);
    root.setExpanded(true);
    return tree.Count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, config;
    qputenv("TARNWICK_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : Entries;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    const QString path = libraryPath(entries);
    ensureLibrary(path, entries);
    settings::Database.writeText(path);
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    useScriptedPrompts();

    frmTarnwick window;
    window.Load();
    QApplication::processEvents();
    TreeView* shown = window.findChild<TreeView*>(QStringLiteral("tvTreeView"));

    const ImageList images = makeTreeviewImageList();
    TreeView bareTree;
    bareTree.setImageList(&images);
    bareTree.resize(shown->size());
    bareTree.show();
    sqlite3* bare = openBare(path);

    struct Find {
        const char* what;
        QString typed;
        QByteArray sqlite;
    };
    const Find finds[] = {
        {"find item17( (plain text)", QStringLiteral("item17("), "%item17(%"},
        {"find item1?( (a wildcard)", QStringLiteral("item1?("), "%item1_(%"},
        {"find Mandelbrot (no hit)", QStringLiteral("Mandelbrot"), "%Mandelbrot%"},
    };
    std::printf("%d entries, %d runs each, alternating with the bare scan and tree\n", entries,
                runs);
    bool same = true;
    const QString shot = qEnvironmentVariable("TARNWICK_BENCH_SHOT");
    bool shotTaken = false;
    for (const Find& f : finds) {
        std::vector<double> ours, bareMs, stalls;
        int oursNodes = 0, bareNodes = 0;
        for (int r = 0; r < runs; ++r) {
            // Ours: the real dialog's OK clicked, through the tree painted.
            QElapsedTimer t, sinceTick;
            double longest = 0;
            QTimer probe;
            probe.setInterval(5);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (t.isValid() && sinceTick.isValid())
                    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
                sinceTick.start();
                if (!shot.isEmpty() && !shotTaken && t.isValid() && t.elapsed() >= 300) {
                    shotTaken = true;
                    window.grab().save(shot);
                }
            });
            probe.start();
            QTimer::singleShot(0, [&] {
                auto* d = qobject_cast<frmFind*>(QApplication::activeModalWidget());
                if (!d)
                    return;
                d->FindText->setText(f.typed);
                t.start();
                d->cmdOk->click();
            });
            window.findController().FindCommand();
            shown->repaint();
            QApplication::processEvents();
            ours.push_back(t.nsecsElapsed() / 1e6);
            probe.stop();
            stalls.push_back(std::max(longest, sinceTick.nsecsElapsed() / 1e6));
            oursNodes = shown->Count();
            window.findController().mnuEditClearFind_Click();
            QApplication::processEvents();

            bareMs.push_back(measure(1, [&] {
                                 bareNodes = loadBareTree(bareTree, bareFind(bare, f.sqlite));
                                 bareTree.repaint();
                                 QApplication::processEvents();
                             }).median);
        }
        const Stats o = statsOf(ours), b = statsOf(bareMs);
        std::printf("%-28s ours %s   bare %s   %.2fx (goal <= 2)   nodes %d / %d\n", f.what,
                    qPrintable(format(o)), qPrintable(format(b)), o.median / b.median, oursNodes,
                    bareNodes);
        std::printf("%-28s longest hold of the event loop during the find %.0f ms (worst of "
                    "%d; goal: at most 100 ms)\n",
                    "", *std::max_element(stalls.begin(), stalls.end()), runs);
        same = same && oursNodes == bareNodes;
    }
    sqlite3_close(bare);
    std::printf("peak memory of this process: %.0f MB\n", peakMemoryMb());
    window.Unload();
    if (!same)
        std::printf("the window and the bare scan showed different nodes\n");
    return same ? 0 : 1;
}
