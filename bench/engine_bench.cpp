// The library engine against bare SQLite on the benchmark library: opening with the upgrade,
// the lock reset, and finds over every entry's name and code with the find's statement. Each
// pair runs alternately, medians with min-max; both sides read with SQLite's defaults. The
// finds are also shown on a bare connection with memory-mapped reads (PRAGMA mmap_size), which
// the program does not use: see the note printed at the end.
//
//   engine_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 5

#include "benchlibrary.h"
#include "dbengine.h"
#include "jetlike.h"
#include "schema.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::bench;

namespace {

void report(const char* what, const Stats& ours, const Stats& bare)
{
    std::printf("%-36s engine %s   bare %s   ratio %.2fx\n", what, qPrintable(format(ours)),
                qPrintable(format(bare)), ours.median / bare.median);
}

// Runs `a` and `b` alternately.
std::pair<Stats, Stats> alternate(int runs, const std::function<void()>& a,
                                  const std::function<void()>& b)
{
    std::vector<double> ta, tb;
    for (int r = 0; r < runs; ++r) {
        ta.push_back(measure(1, a).median);
        tb.push_back(measure(1, b).median);
    }
    return {statsOf(ta), statsOf(tb)};
}

const char* kFindSql = "SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE "
                       "(\"Description\" LIKE ? OR \"Code\" LIKE ?)";

qint64 bareFind(sqlite3* db, const QByteArray& pattern)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kFindSql, -1, &st, nullptr);
    sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
    qint64 hits = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++hits;
    sqlite3_finalize(st);
    return hits;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : Entries;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    const QString path = libraryPath(entries);
    ensureLibrary(path, entries);
    UpgradeDatabase(path); // an older library gets its indexes once, before the timing
    std::printf("%d entries, %s\n", entries, qPrintable(path));

    // Opening with the upgrade of an up-to-date file, then closing.
    auto [openOurs, openBare_] = alternate(
        runs,
        [&] {
            UpgradeDatabase(path);
            auto db = DBEngine::OpenDatabase(path);
            db->Close();
        },
        [&] {
            for (int pass = 0; pass < 2; ++pass) { // the upgrade's open and the program's own
                sqlite3* db = openBare(path);
                sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr,
                             nullptr, nullptr);
                sqlite3_stmt* st = nullptr;
                sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('CodeTable')", -1, &st,
                                   nullptr);
                while (sqlite3_step(st) == SQLITE_ROW) {
                }
                sqlite3_finalize(st);
                sqlite3_close(db);
            }
        });
    report("open + upgrade (up to date)", openOurs, openBare_);

    // The lock reset of every start and close, with nothing locked.
    const Stats reset = measure(runs, [&] { LibrarySession::ResetLocksIfAlone(path); });
    std::printf("%-36s %s (goal: at most 5 ms)\n", "lock reset, nothing locked",
                qPrintable(format(reset, 2)));

    auto db = DBEngine::OpenDatabase(path);
    sqlite3* bare = openBare(path);
    sqlite3* mapped = openBare(path);
    sqlite3_exec(mapped, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
    struct Find {
        const char* what;
        QString ours;
        QByteArray sqlite;
    };
    const Find finds[] = {
        {"find *item1?(* (a wildcard)", QStringLiteral("*item1?(*"), "%item1_(%"},
        {"find *Mandelbrot* (rare, no hit)", QStringLiteral("*Mandelbrot*"), "%Mandelbrot%"},
        {"find *item17(* (plain text)", QStringLiteral("*item17(*"), "%item17(%"},
    };
    bool same = true;
    for (const Find& f : finds) {
        qint64 oursHits = 0, bareHits = 0, mappedHits = 0;
        auto [ours, bareStats] = alternate(
            runs,
            [&] {
                auto rs = db->OpenRecordset(Sql(QString::fromLatin1(kFindSql), {f.ours, f.ours}),
                                            dbOpenForwardOnly);
                oursHits = 0;
                for (; !rs->Eof(); rs->MoveNext())
                    ++oursHits;
            },
            [&] { bareHits = bareFind(bare, f.sqlite); });
        const Stats mappedStats = measure(runs, [&] { mappedHits = bareFind(mapped, f.sqlite); });
        report(f.what, ours, bareStats);
        std::printf("%-36s (bare, memory-mapped: %s; hits %lld / %lld / %lld)\n", "",
                    qPrintable(format(mappedStats)), static_cast<long long>(oursHits),
                    static_cast<long long>(bareHits), static_cast<long long>(mappedHits));
        same = same && oursHits == bareHits && bareHits == mappedHits;
    }
    sqlite3_close(bare);
    sqlite3_close(mapped);
    std::printf("Memory-mapped reads make a whole-table scan up to three times as fast (less on\n"
                "files beyond the 2 GB SQLite maps), but every page read stays resident with its\n"
                "neighbours (the kernel maps 64 KB around each): measured at start, +47 MB on the\n"
                "100,000-entry library and +220 MB on the 1,000,000-entry one, up to 2 GB after a\n"
                "find; and on a network drive an I/O error would end the program. The engine\n"
                "reads without them.\n");

    // Near misses on long texts: every third byte begins the literal run, and each try fails
    // only after the wildcard; the time must grow with the text, not with its square.
    const LikePattern nearMiss(QStringLiteral("*aab?c*"));
    Stats perSize[2];
    for (int i = 0; i < 2; ++i) {
        const QByteArray text = QByteArray("aab").repeated(333'333 << i);
        perSize[i] = measure(runs, [&] {
            if (nearMiss.matchUtf8(text.constData(), text.size()) != 0)
                std::printf("unexpected match\n");
        });
    }
    std::printf("%-36s 1M chars %s   2M chars %s   growth %.2fx (linear: 2)\n",
                "near-miss LIKE *aab?c* (bytes)", qPrintable(format(perSize[0], 2)),
                qPrintable(format(perSize[1], 2)), perSize[1].median / perSize[0].median);
    return same ? 0 : 1;
}
