// Record locks between copies of the window.
//
// Hand-over: two real processes (lock peers) on one library in multi-user mode take turns on
// one entry. Each round the waiter selects the entry (held by the other, so it waits and
// polls), then the holder moves on to the group; the time from the start of the holder's click
// (which saves and releases the entry) to the moment the waiter's tick has taken the lock is
// one hand-over. Median, 90th percentile and worst over N rounds (default 100).
//
// Tick: the cost of one tick of the poll on the window's thread while another user holds the
// entry, in a window of this process: median and worst of 1000 ticks, beside the bare read of
// the row's two lock fields.
//
//   lock_bench [ROUNDS] [LIBRARY]   LIBRARY: a file, or the URI of an empty server database

#include "benchlibrary.h"
#include "catalogue.h"
#include "frmtarnwick.h"
#include "lockpeer_client.h"
#include "prompts.h"
#include "recordlock.h"
#include "session.h"
#include "settings.h"
#include "treecontroller.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tw;

namespace {

struct Summary {
    double median, p90, worst;
};

Summary summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back()};
}

qint64 firstNumber(const QString& reply)
{
    return reply.section(QLatin1Char(' '), 1, 1).toLongLong();
}

int handOvers(const QString& library, int rounds)
{
    test::LockPeer a(library), b(library);
    if (!a.ready() || !b.ready()) {
        std::fprintf(stderr, "a peer did not start: %s%s\n", qPrintable(a.error()),
                     qPrintable(b.error()));
        return 1;
    }
    test::LockPeer* holder = &a;
    test::LockPeer* waiter = &b;
    holder->send(QStringLiteral("click Aone"));
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        waiter->send(QStringLiteral("click Aone"));
        // Let the waiter's poll settle into its rhythm, at a different phase each round.
        QThread::msleep(100 + (i * 37) % 400);
        const qint64 released = firstNumber(holder->send(QStringLiteral("click GroupA")));
        const QString taken = waiter->send(QStringLiteral("waitheld 5000"));
        if (!taken.startsWith(QStringLiteral("held"))) {
            std::fprintf(stderr, "round %d: no hand-over (%s)\n", i, qPrintable(taken));
            return 1;
        }
        ms.push_back(double(firstNumber(taken) - released) / 1000.0);
        std::swap(holder, waiter);
    }
    const Summary s = summarise(ms);
    std::printf("hand-over, %d rounds between two processes: median %.1f ms, 90%% %.1f ms, "
                "worst %.1f ms (tick 500 ms)\n",
                rounds, s.median, s.p90, s.worst);
    a.quit();
    b.quit();
    return 0;
}

int tickCost(const QString& library)
{
    settings::MultiUser.writeText(QStringLiteral("1"));
    frmTarnwick w;
    w.resize(1000, 700);
    w.Load();
    QCoreApplication::processEvents();
    test::setLock(library, QStringLiteral("A"), QStringLiteral("one"),
                  QStringLiteral("alice @elsewhere:1/00000001"));
    TreeView* tree = w.findChild<TreeView*>(QStringLiteral("tvTreeView"));
    const Node entry = tree->findNode(QStringLiteral("Aone"));
    tree->setSelectedItem(entry);
    w.treeController().NodeClick(entry);
    if (!w.recordLock().LockedByOther()) {
        std::fprintf(stderr, "the entry was not shown as locked\n");
        return 1;
    }
    const qint64 row = w.recordLock().lockedRow();
    std::vector<double> tick, bare;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer t;
        t.start();
        w.recordLock().tmrMultiUser_Timer();
        tick.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        (void)w.session().catalogue().lockOf(row);
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (!w.recordLock().LockedByOther()) {
        std::fprintf(stderr, "the ticks took a lock held by another\n");
        return 1;
    }
    const Summary s = summarise(tick), r = summarise(bare);
    std::printf("tick while waiting, 1000 ticks: median %.3f ms, 90%% %.3f ms, worst %.3f ms "
                "(the row's lock fields alone: median %.3f ms, worst %.3f ms)\n",
                s.median, s.p90, s.worst, r.median, r.worst);
    w.Unload();
    return 0;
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
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    test::TempHome home;
    useScriptedPrompts();
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    // The library: the default one in a temporary folder, or the one named (a file, or the URI
    // of an empty database on a server).
    const QString library = argc > 2 ? QString::fromLocal8Bit(argv[2]) : home.libraryPath();
    settings::Database.write(library);
    test::makeLibrary(library, {{"A", "one", bench::makeModule(64 << 10), {}, {}, true},
                                {"A", "two", QStringLiteral("x = 1"), {}, {}, true}});
    if (int rc = handOvers(library, rounds))
        return rc;
    return tickCost(library);
}
