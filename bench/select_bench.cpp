// Times selecting a large code entry in the real main window (offscreen): the tree's NodeClick
// through loading the row, recolouring and showing it. The entry's code is a 1 MB VB module with
// a comment every few lines; it is selected with comment colouring on and with colouring off
// (black text and the user's font only), alternately, and both medians and their ratio printed.
#include "benchlibrary.h"
#include "colourcoding.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "richtextbox.h"
#include "settings.h"
#include "treecontroller.h"
#include "views.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tw;
using namespace tw::bench;

namespace {

struct Timing {
    double click = 0; // NodeClick, through ShowCurrentNode
    double shown = 0; // and the events that follow (layout, paint)
};

Timing selectOnce(frmTarnwick& w, const Node& entry, const Node& group)
{
    // As a click does: the tree selects the node, then raises NodeClick.
    TreeView* tree = w.findChild<TreeView*>(QStringLiteral("tvTreeView"));
    tree->setSelectedItem(group); // leave the entry, so that the next click loads it
    w.treeController().NodeClick(group);
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    tree->setSelectedItem(entry);
    w.treeController().NodeClick(entry);
    Timing r;
    r.click = double(t.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    r.shown = double(t.nsecsElapsed()) / 1e6;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::TempHome home;
    useScriptedPrompts();
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    SaveTextFont({QStringLiteral("DejaVu Sans Mono"), false, false, 10.0f});

    const QString module = makeModule(1 << 20);
    test::makeLibrary(home.libraryPath(), {{"Bench", "Big", module, {}, {}, true},
                                           {"Bench", "Small", QStringLiteral("x = 1"), {}, {}}});
    frmTarnwick w;
    w.resize(1000, 700);
    w.Load();
    QCoreApplication::processEvents();
    const Node entry =
        w.findChild<TreeView*>(QStringLiteral("tvTreeView"))->findNode(QStringLiteral("BenchBig"));
    const Node group = w.findChild<TreeView*>(QStringLiteral("tvTreeView"))
                           ->findNode(QStringLiteral("GroupBench"));
    if (!entry || !group) {
        std::fprintf(stderr, "the library did not load\n");
        return 1;
    }

    const int runs = 7;
    std::vector<double> onClick, onShown, offClick, offShown;
    for (int i = 0; i < runs; ++i) {
        settings::ColourCoding.writeText(QStringLiteral("1"));
        Timing on = selectOnce(w, entry, group);
        settings::ColourCoding.writeText(QStringLiteral("0"));
        Timing off = selectOnce(w, entry, group);
        onClick.push_back(on.click);
        onShown.push_back(on.shown);
        offClick.push_back(off.click);
        offShown.push_back(off.shown);
    }
    if (w.findChild<RichTextBox*>(QStringLiteral("txtFields"))->Text().size() <
            module.size() - module.count(QLatin1Char('\r')) ||
        w.currentView() != view::Code) {
        std::fprintf(stderr, "the entry was not shown (%lld characters, view %d)\n",
                     static_cast<long long>(
                         w.findChild<RichTextBox*>(QStringLiteral("txtFields"))->Text().size()),
                     w.currentView());
        return 1;
    }
    std::printf("module: %lld characters, %lld lines\n", static_cast<long long>(module.size()),
                static_cast<long long>(module.count(QLatin1Char('\n'))));
    std::printf("select, colouring on : NodeClick %s, with events %s\n",
                qPrintable(format(statsOf(onClick))), qPrintable(format(statsOf(onShown))));
    std::printf("select, colouring off: NodeClick %s, with events %s\n",
                qPrintable(format(statsOf(offClick))), qPrintable(format(statsOf(offShown))));
    std::printf("ratio on/off of the medians: NodeClick %.2f, with events %.2f\n",
                statsOf(onClick).median / statsOf(offClick).median,
                statsOf(onShown).median / statsOf(offShown).median);
    w.Unload();
    return 0;
}
