// Typing into large code entries in the real main window (offscreen), comment colouring on and
// a fixed-pitch font chosen: for entries of 64 KB, 1 MB and 10 MB (VB modules with a comment
// every few lines) the time to show the entry (a click through to the painted pane), to type
// one key in the middle of it (the key through to the painted change), and to save it (a
// click on another entry, which writes the edited code to the library).
//
//   keystroke_bench [KEYS]   KEYS per entry, default 41

#include "benchlibrary.h"
#include "colourcoding.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "richtextbox.h"
#include "settings.h"
#include "treecontroller.h"
#include "treeview.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

using namespace tw;
using namespace tw::bench;

namespace {

double clickMs(frmTarnwick& w, const Node& node)
{
    QElapsedTimer t;
    t.start();
    w.findChild<TreeView*>(QStringLiteral("tvTreeView"))->setSelectedItem(node);
    w.treeController().NodeClick(node);
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int keys = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 41;
    test::TempHome home;
    useScriptedPrompts();
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    settings::ColourCoding.writeText(QStringLiteral("1"));
    SaveTextFont({QStringLiteral("DejaVu Sans Mono"), false, false, 10.0f});

    struct Size {
        const char* name;
        int bytes;
    };
    const Size sizes[] = {{"64 KB", 64 << 10}, {"1 MB", 1 << 20}, {"10 MB", 10 << 20}};
    std::vector<test::Row> rows;
    for (const Size& s : sizes)
        rows.push_back({QStringLiteral("Bench"),
                        QString::fromLatin1(s.name),
                        makeModule(s.bytes),
                        {},
                        {},
                        true});
    rows.push_back(
        {QStringLiteral("Bench"), QStringLiteral("Small"), QStringLiteral("x = 1"), {}, {}, true});
    test::makeLibrary(home.libraryPath(), rows);

    frmTarnwick w;
    w.resize(1000, 700);
    w.Load();
    QCoreApplication::processEvents();
    const Node small = w.findChild<TreeView*>(QStringLiteral("tvTreeView"))->findNode(QStringLiteral("BenchSmall"));
    for (const Size& s : sizes) {
        const Node entry = w.findChild<TreeView*>(QStringLiteral("tvTreeView"))->findNode(QStringLiteral("Bench") + s.name);
        if (!entry || !small) {
            std::fprintf(stderr, "the library did not load\n");
            return 1;
        }
        clickMs(w, small);
        const double shown = clickMs(w, entry);
        RichTextBox* box = w.findChild<RichTextBox*>(QStringLiteral("txtFields"));
        box->setFocus();
        const qsizetype middle = box->Text().indexOf(QLatin1Char('\n'), box->Text().size() / 2);
        box->setSelStart(int(middle)); // the end of a line in the middle
        QCoreApplication::processEvents();
        std::vector<double> perKey;
        for (int i = 0; i < keys; ++i) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(box, i % 10 == 9 ? Qt::Key_Return : Qt::Key_A);
            QCoreApplication::processEvents();
            perKey.push_back(t.nsecsElapsed() / 1e6);
        }
        const qsizetype typed = box->Text().size();
        const double saved = clickMs(w, small);
        const QString stored =
            test::libraryField(home.libraryPath(), QStringLiteral("Bench"),
                               QString::fromLatin1(s.name), QStringLiteral("Code"))
                .toString();
        const bool ok = stored.size() > typed; // CR LF line ends: longer than the editor's text
        std::printf("%-6s %7lld lines: shown %7.0f ms, one key %s, saved %6.0f ms%s\n", s.name,
                    static_cast<long long>(stored.count(QLatin1Char('\n'))), shown,
                    qPrintable(format(statsOf(perKey), 2)), saved, ok ? "" : "  NOT SAVED");
        if (!ok)
            return 1;
    }
    std::printf("peak memory of this process: %.0f MB\n", peakMemoryMb());
    w.Unload();
    return 0;
}
