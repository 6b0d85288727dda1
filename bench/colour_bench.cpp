// Times the display of a large code entry: loading a 1 MB module into the editor and
// recolouring it, with comment colouring on and with colouring off (black text and the user's
// font only). Prints both and their ratio.
#include "benchlibrary.h"
#include "colourcoding.h"
#include "msgbox.h"
#include "richtextbox.h"
#include "settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tw;
using namespace tw::bench;

namespace {

struct BenchWindow : ColourCodingWindow {
    bool on = true;
    void SwitchView(int) override {}
    void setBusyPointer(bool) override {}
    bool ColourCodingOn() const override { return on; }
    bool RecordColourCoded() const override { return true; }
    void setColouringBusy(bool) override {}
    int ReportError(const QString&, const VbError& e) override
    {
        std::fprintf(stderr, "error %d: %s\n", e.number(), qPrintable(e.description()));
        // Prints any error the colouring reports and answers with Abort.
        return mb::Abort;
    }
};

double timeOnce(RichTextBox& box, BenchWindow& window, const QString& module, bool colouring)
{
    window.on = colouring;
    // Clears the editor and drains pending events before the timer starts, so no work left from
    // the previous run is counted.
    box.setValue(QVariant()); // start from an empty editor each time
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    box.setValue(module);
    ReApplyColourCoding(box, window, false);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Events are processed after the timer is read, so the repaint stays outside the measurement.
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform, so the benchmark runs without a display unless a
    // platform is already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    // Points XDG_CONFIG_HOME at a temporary folder that is deleted when the run ends.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    SaveTextFont({QStringLiteral("DejaVu Sans Mono"), false, false, 10.0f});

    const QString module = makeModule(1 << 20);
    int comments = 0;
    {
        RichTextBox probe;
        probe.setValue(module);
        BenchWindow w;
        ReApplyColourCoding(probe, w, false);
        for (QString list = QStringLiteral("-2,-1");;) {
            // The search starts one past the second field, so the first call starts at 0. A first
            // field of -1 ends the count.
            list = FindNextComment(probe, QStringLiteral("'"), list.section(',', 1).toInt() + 1);
            if (list.startsWith(QLatin1String("-1")))
                break;
            if (list.startsWith(QLatin1String("0,"))) {
                ++comments;
                // After each comment found, the next search resumes after the position Find
                // returns for the next line break.
                list = QStringLiteral("-2,%1").arg(
                    probe.Find(QStringLiteral("\n"), list.section(',', 1).toInt(), -1, 8));
            }
        }
    }

    RichTextBox box;
    box.resize(800, 600);
    box.show();
    BenchWindow window;

    const int runs = 5;
    std::vector<double> on, off;
    // On and off runs alternate, so both see the same machine load.
    for (int i = 0; i < runs; ++i) {
        on.push_back(timeOnce(box, window, module, true));
        off.push_back(timeOnce(box, window, module, false));
    }
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    // With five sorted runs, index 2 is the median, index 0 the fastest and index 4 the slowest.
    const double medOn = on[runs / 2];
    const double medOff = off[runs / 2];
    std::printf("module: %lld characters, %d lines, %d comments\n",
                static_cast<long long>(module.size()), int(module.count(QLatin1Char('\n'))),
                comments);
    std::printf("set text + colouring on : median %.1f ms (min %.1f, max %.1f)\n", medOn, on[0],
                on[runs - 1]);
    std::printf("set text + colouring off: median %.1f ms (min %.1f, max %.1f)\n", medOff, off[0],
                off[runs - 1]);
    std::printf("ratio on/off: %.2f\n", medOn / medOff);
    return 0;
}
