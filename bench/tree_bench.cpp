// Loads the catalogue tree the way the program does (1,000 groups of 100 entries, root
// expanded, groups collapsed) and reports the time of each step. Run with
// QT_QPA_PLATFORM=offscreen.
#include "benchlibrary.h"
#include "imagelists.h"
#include "treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tw;

namespace {

struct Times {
    double load = 0, paint = 0, lookup = 0, clear = 0;
};

// Clears and rebuilds the whole tree, timing the build, the first paint and a batch of key
// lookups.
Times loadOnce(TreeView& tree, int groups, int entries)
{
    Times t;
    QElapsedTimer timer;
    timer.start();
    // Clearing first makes Nodes(1) below the root just added: it is the first node of an empty
    // tree.
    tree.Clear();
    tree.setSorted(true);
    Node root = tree.Nodes_Add(Node(), tvwLast, QString(), QStringLiteral("VB Code"),
                               QStringLiteral("SmallClosed"));
    root.setExpandedImage(QStringLiteral("SmallOpen"));
    root.setTag(QStringLiteral("library.db"));
    for (int g = 0; g < groups; ++g) {
        // Four-digit zero padding keeps sorted text order equal to numeric order, for example
        // "Group 0007" before "Group 0010".
        const QString group = QStringLiteral("Group %1").arg(g, 4, 10, QLatin1Char('0'));
        Node gn = tree.Nodes_Add(tree.Nodes(1), tvwChild, QStringLiteral("Group") + group, group,
                                 QStringLiteral("SmallClosed"));
        gn.setExpandedImage(QStringLiteral("SmallOpen"));
        gn.setTag(QStringLiteral("CodeTable"));
        for (int e = 0; e < entries; ++e) {
            const QString desc = QStringLiteral("Entry %1").arg(e, 3, 10, QLatin1Char('0'));
            Node en =
                tree.Nodes_Add(QStringLiteral("Group") + group, tvwChild, group + desc, desc,
                               e % 7 ? QStringLiteral("Text") : QStringLiteral("VBOLECodeModule"));
            en.setTag(QStringLiteral("CodeTable"));
        }
    }
    // The root is sorted and expanded only after every node is added, and the groups are left
    // collapsed.
    root.setSorted(true);
    root.setExpanded(true);
    t.load = timer.nsecsElapsed() / 1e6;

    timer.restart();
    // repaint paints synchronously; processEvents then flushes whatever the paint queued, so both
    // fall inside the timing.
    tree.viewport()->repaint();
    QApplication::processEvents();
    t.paint = timer.nsecsElapsed() / 1e6;

    timer.restart();
    int found = 0;
    // Steps of 7 groups and 3 entries give 143 × 34 = 4,862 lookups. Keys are asked in lower case
    // ("group 0007entry 042") against the keys as added ("Group 0007Entry 042"), and only non-null
    // results are counted.
    for (int g = 0; g < groups; g += 7)
        for (int e = 0; e < entries; e += 3)
            found += tree.findNode(QStringLiteral("group %1entry %2")
                                       .arg(g, 4, 10, QLatin1Char('0'))
                                       .arg(e, 3, 10, QLatin1Char('0')))
                             .isNull()
                         ? 0
                         : 1;
    // Total milliseconds divided by the number found, times 1e3. For example, 4.862 ms over 4,862
    // found gives 1.00 µs. max keeps the division defined when nothing is found.
    t.lookup = timer.nsecsElapsed() / 1e6 / std::max(found, 1) * 1e3; // microseconds each
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // 1 root + 1000 × (1 group + 100 entries) = 101,001 nodes, the count printed below.
    const int groups = 1000, entries = 100, runs = 5;
    ImageList images = makeTreeviewImageList();
    TreeView tree;
    // The image list is a local of main and so lives as long as the tree.
    tree.setImageList(&images);
    tree.resize(300, 700);
    // The window is shown and its events handled before any run, so the first run's paint does not
    // include showing it.
    tree.show();
    QApplication::processEvents();

    std::vector<double> load, paint, lookup, clear;
    for (int r = 0; r < runs; ++r) {
        Times t = loadOnce(tree, groups, entries);
        QElapsedTimer timer;
        timer.start();
        // Clearing is timed here, and the next loadOnce's own Clear then finds an empty tree.
        tree.Clear();
        t.clear = timer.nsecsElapsed() / 1e6;
        load.push_back(t.load);
        paint.push_back(t.paint);
        lookup.push_back(t.lookup);
        clear.push_back(t.clear);
        std::printf("run %d: load %.1f ms, first paint %.1f ms, lookup %.2f us, clear %.1f ms\n",
                    r + 1, t.load, t.paint, t.lookup, t.clear);
    }
    // Kept apart because lookups are printed in microseconds with two decimals rather than through
    // format.
    const bench::Stats lk = bench::statsOf(lookup);
    std::printf("tree of %d nodes, medians (min-max) of %d runs:\n  load %s\n  first paint "
                "%s\n  key lookup %.2f us (%.2f-%.2f)\n  clear %s\n",
                1 + groups * (entries + 1), runs, qPrintable(bench::format(bench::statsOf(load))),
                qPrintable(bench::format(bench::statsOf(paint))), lk.median, lk.min, lk.max,
                qPrintable(bench::format(bench::statsOf(clear))));
    return 0;
}
