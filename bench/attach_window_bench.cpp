// Times attaching, showing and saving a 50 MB file in the real main window (offscreen), beside
// copying it with cp on the same disk and beside a durable copy (dd with an fsync of the copy,
// as the library's commit syncs what it wrote), and the memory each step takes at its peak
// beside the file's size:
//   attach    File > Attach File on an empty entry: the file read into the container, stored in
//             the entry's row with its name in one change, the row read back, the pane shown
//   show      a click on the entry from its group: the row loaded and the attachment panel shown
//   as page   the same for an attached web page: the row loaded and the page written for the
//             web view (the web view's own loading of it goes on afterwards and is not counted)
//   save      File > Save File To Disk into a folder
// Each step runs `Runs` times, alternating with its baseline (attach with the durable copy, the
// others with cp), so that both see the same machine; the median time with the fastest and
// slowest, the highest peak, and the ratio to the baseline with its goal are printed: attach
// at most 3x the durable copy, show and save at most 2x cp.
//
//   attach_window_bench [FOLDER]   (the folder to work in; the temporary folder by default)
#include "frmtarnwick.h"
#include "olecontainer.h"
#include "prompts.h"
#include "settings.h"
#include "treeview.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tw;

namespace {

constexpr qint64 FileSize = 50LL * 1024 * 1024;
constexpr int Runs = 7;

// kB from /proc/self/status.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Timed {
    std::vector<double> ms;
    double peakAboveMb = 0;
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
};

Timed measureRuns(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    Timed s;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QCoreApplication::processEvents();
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        work();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = statusKb("VmHWM:");
        s.ms.push_back(ms);
        s.peakAboveMb = std::max(s.peakAboveMb, double(peak - before) / 1024.0);
    }
    return s;
}

struct Baseline {
    const char* name;
    std::function<void()> prepare, work;
};

// `work` and its baseline, alternately.
std::pair<Timed, Timed> measurePair(const std::function<void()>& prepare,
                                    const std::function<void()>& work, const Baseline& base)
{
    Timed ours, theirs;
    for (int i = 0; i < Runs; ++i) {
        const Timed a = measureRuns(1, prepare, work);
        const Timed b = measureRuns(1, base.prepare, base.work);
        ours.ms.push_back(a.ms.front());
        ours.peakAboveMb = std::max(ours.peakAboveMb, a.peakAboveMb);
        theirs.ms.push_back(b.ms.front());
    }
    return {ours, theirs};
}

void print(const char* name, const std::pair<Timed, Timed>& t, const Baseline& base, double goal)
{
    const Timed& s = t.first;
    const double ratio = s.median() / t.second.median();
    std::printf("%-8s %8.1f ms (%7.1f-%7.1f)  %-8s %7.1f ms  %5.2fx (goal: at most %.0fx, %s)  "
                "peak +%6.1f MB  %4.2fx the file\n",
                name, s.median(), s.min(), s.max(), base.name, t.second.median(), ratio, goal,
                ratio <= goal ? "met" : "NOT met", s.peakAboveMb,
                s.peakAboveMb * 1024 * 1024 / double(FileSize));
}

void writeFile(const QString& path)
{
    QByteArray bytes(FileSize, '\0');
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < FileSize; i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
        bytes[i + 1] = char(x >> 8);
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir work(base + QStringLiteral("/attach-window-bench-XXXXXX"));
    qputenv("TARNWICK_HOME", work.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    ScriptedPrompts& prompts = useScriptedPrompts();
    settings::ShowWebPage.writeText(QStringLiteral("0"));

    const QString source = work.filePath(QStringLiteral("big.bin"));
    const QString page = work.filePath(QStringLiteral("big.htm"));
    writeFile(source);
    QFile::copy(source, page);
    QDir().mkpath(work.filePath(QStringLiteral("home")));
    const QString library = work.filePath(QStringLiteral("home/Code.mdb"));
    test::makeLibrary(
        library, {{"Bench", "File", QVariant(), {}, {}}, {"Bench", "Page", QVariant(), {}, {}}});

    frmTarnwick w;
    w.resize(1000, 700);
    w.Load();
    QCoreApplication::processEvents();
    auto* tree = w.findChild<TreeView*>(QStringLiteral("tvTreeView"));
    auto* attach = w.findChild<QAction*>(QStringLiteral("mnuFileAttach"));
    auto* save = w.findChild<QAction*>(QStringLiteral("mnuFileAddToProject"));
    auto* ole = w.findChild<OleContainer*>(QStringLiteral("oleField2"));
    const Node group = tree->findNode(QStringLiteral("GroupBench"));
    const Node file = tree->findNode(QStringLiteral("BenchFile"));
    const Node pageEntry = tree->findNode(QStringLiteral("BenchPage"));
    if (!group || !file || !pageEntry) {
        std::fprintf(stderr, "the library did not load\n");
        return 1;
    }
    // As a click does: the tree selects the node, then raises NodeClick.
    auto select = [&](const Node& n) {
        tree->setSelectedItem(n);
        w.treeController().NodeClick(n);
    };
    auto emptyEntry = [&](const char* name) {
        select(group);
        auto db = dao::DBEngine::OpenDatabase(library);
        db->Execute(dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"OLEModule\" = NULL, "
                                            "\"FileName\" = NULL WHERE \"Description\" = ?"),
                             {QString::fromLatin1(name)}));
        db->Close();
    };

    const QString copyTo = work.filePath(QStringLiteral("copy.bin"));
    const QString saveTo = work.filePath(QStringLiteral("saved"));
    QDir().mkpath(saveTo);
    std::printf("file %lld MB in %s, %d runs each (median time (fastest-slowest), highest peak)\n",
                FileSize >> 20, qPrintable(work.path()), Runs);
    const Baseline cp{"cp", [&] { QFile::remove(copyTo); },
                      [&] {
                          QProcess::execute(QStringLiteral("cp"), {source, copyTo});
                      }};
    // dd with an fsync of the copy: the copy on the disk, as the library's commit syncs.
    const Baseline durable{"durable", [&] { QFile::remove(copyTo); },
                           [&] {
                               QProcess::execute(
                                   QStringLiteral("dd"),
                                   {QStringLiteral("if=") + source, QStringLiteral("of=") + copyTo,
                                    QStringLiteral("bs=1M"), QStringLiteral("conv=fsync"),
                                    QStringLiteral("status=none")});
                           }};

    print("attach",
          measurePair(
              [&] {
                  emptyEntry("File");
                  select(file);
              },
              [&] {
                  prompts.answerOpenFile(source);
                  attach->trigger();
              },
              durable),
          durable, 3);
    if (ole->shownName() != QLatin1String("big.bin")) {
        std::fprintf(stderr, "the file was not attached\n");
        return 1;
    }
    print("show", measurePair([&] { select(group); }, [&] { select(file); }, cp), cp, 2);
    print("save",
          measurePair([&] { QFile::remove(QDir(saveTo).filePath(QStringLiteral("big.bin"))); },
                      [&] {
                          prompts.answerBrowseFolder(saveTo);
                          save->trigger();
                      },
                      cp),
          cp, 2);

    emptyEntry("Page");
    select(pageEntry);
    prompts.answerOpenFile(page);
    attach->trigger();
    print("as page", measurePair([&] { select(group); }, [&] { select(pageEntry); }, cp), cp, 2);

    QFile a(source), b(QDir(saveTo).filePath(QStringLiteral("big.bin")));
    a.open(QIODevice::ReadOnly);
    b.open(QIODevice::ReadOnly);
    std::printf("saved file identical: %s\n", a.readAll() == b.readAll() ? "yes" : "NO");
    std::printf("messages shown: %zu\n", prompts.messages().size());
    std::printf("process peak resident: %.1f MB\n", double(statusKb("VmHWM:")) / 1024);
    // Resident now, split: the program's own memory, and pages of files it maps (the library
    // file's pages read through the mapping are the system's file cache, counted here too).
    std::printf("resident now: %.1f MB own, %.1f MB of mapped files\n",
                double(statusKb("RssAnon:")) / 1024, double(statusKb("RssFile:")) / 1024);
    w.Unload();
    return 0;
}
