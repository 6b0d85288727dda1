// The library engine against bare SQLite on the benchmark library: opening with the upgrade,
// the lock reset, and the finds over every entry's name and code: the window's (the groups
// with their counts, read in slices) and the command line's (every hit in order), each with
// the catalogue's own statements, beside the same statement text on a bare connection with
// SQLite's own LIKE. The read through the key index that the finds made before is set beside
// the file-order read, and a find of 9,999 `?` and a `#` beside a plain one. Each pair runs
// alternately, medians with min-max; both sides read with SQLite's defaults. The file-order
// read is also shown on a bare connection with memory-mapped reads (PRAGMA mmap_size), which
// the program does not use: see the note printed at the end.
//
//   engine_bench [ENTRIES [RUNS]]   ENTRIES 100000 (default) or 1000000; RUNS default 5

#include "benchlibrary.h"
#include "catalogue.h"
#include "dbengine.h"
#include "findfilter.h"
#include "findscan.h"
#include "jetlike.h"
#include "schema.h"
#include "session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>
#include <limits>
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

// Runs `sql` on a bare connection, every find pattern among its values bound as `pattern`
// (SQLite's LIKE) and row ids as numbers; returns the rows.
qint64 bareRun(sqlite3* db, const Sql& sql, const QByteArray& pattern)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.text.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::printf("cannot prepare: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    for (int i = 0; i < sql.params.size(); ++i) {
        const QVariant& v = sql.params.at(i);
        if (v.typeId() == QMetaType::QString)
            sqlite3_bind_text(st, i + 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
        else
            sqlite3_bind_int64(st, i + 1, v.toLongLong());
    }
    qint64 rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(st);
    return rows;
}

// The find's read before: the groups with their counts in one statement, which SQLite walks
// through the group index (rows fetched in key order).
Sql keyOrderCounts(const Sql& filter)
{
    return Sql(QStringLiteral("SELECT \"Group\", COUNT(*) AS Entries FROM \"CodeTable\" ") +
                   filter.text + QStringLiteral(" GROUP BY \"Group\" ORDER BY \"Group\""),
               filter.params);
}

// The window's find read in one statement, in file order (its slices put together).
Sql fileOrderCounts(const Sql& filter)
{
    return FindScan::sliceStatement(filter, std::numeric_limits<qint64>::min(),
                                    std::numeric_limits<qint64>::max());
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
    Catalogue catalogue(*db);
    sqlite3* bare = openBare(path);
    sqlite3* mapped = openBare(path);
    sqlite3_exec(mapped, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
    struct Find {
        const char* what;
        QString text; // as typed into Find
        QByteArray sqlite;
    };
    const Find finds[] = {
        {"find item1?( (a wildcard)", QStringLiteral("item1?("), "%item1_(%"},
        {"find Mandelbrot (rare, no hit)", QStringLiteral("Mandelbrot"), "%Mandelbrot%"},
        {"find item17( (plain text)", QStringLiteral("item17("), "%item17(%"},
    };
    bool same = true;
    Stats plainWindowFind;
    for (const Find& f : finds) {
        const Sql clause = FindClause(f.text);
        std::printf("%s\n", f.what);
        qint64 oursGroups = 0, bareGroups = 0;
        auto [window, windowBare] = alternate(
            runs,
            [&] {
                oursGroups = 0;
                catalogue.forEachGroupCount(clause, [&](const QString&, qint64) {
                    ++oursGroups;
                    return true;
                });
            },
            [&] { bareGroups = bareRun(bare, fileOrderCounts(clause), f.sqlite); });
        report("  window: groups, in slices", window, windowBare);
        if (f.text == QLatin1String("item17("))
            plainWindowFind = window;
        qint64 keyGroups = 0;
        auto [keyOrder, fileOrder] = alternate(
            runs, [&] { keyGroups = bareRun(bare, keyOrderCounts(clause), f.sqlite); },
            [&] { bareRun(bare, fileOrderCounts(clause), f.sqlite); });
        std::printf("%-36s %s   file order %s   ratio %.2fx (bare, the read before / now)\n",
                    "  key order (the read before)", qPrintable(format(keyOrder)),
                    qPrintable(format(fileOrder)), keyOrder.median / fileOrder.median);
        qint64 oursHits = 0, bareHits = 0, mappedHits = 0;
        auto [cli, cliBare] = alternate(
            runs,
            [&] {
                oursHits = 0;
                catalogue.forEachMatch(clause, [&](const EntryName&) {
                    ++oursHits;
                    return true;
                });
            },
            [&] { bareHits = bareRun(bare, Catalogue::matchQuery(clause), f.sqlite); });
        report("  command line: every hit in order", cli, cliBare);
        const Stats mappedStats = measure(
            runs, [&] { mappedHits = bareRun(mapped, Catalogue::matchQuery(clause), f.sqlite); });
        std::printf("%-36s (bare, memory-mapped: %s; hits %lld / %lld / %lld, groups %lld / "
                    "%lld / %lld)\n",
                    "", qPrintable(format(mappedStats)), static_cast<long long>(oursHits),
                    static_cast<long long>(bareHits), static_cast<long long>(mappedHits),
                    static_cast<long long>(oursGroups), static_cast<long long>(bareGroups),
                    static_cast<long long>(keyGroups));
        same = same && oursHits == bareHits && bareHits == mappedHits && oursGroups == bareGroups &&
               bareGroups == keyGroups;
    }

    // A pattern made to be slow: 9,999 `?` then `#`, beside the plain find.
    const QString crafted = QStringLiteral("?").repeated(9999) + QLatin1Char('#');
    const Stats craftedWindow = measure(runs, [&] {
        catalogue.forEachGroupCount(FindClause(crafted),
                                    [](const QString&, qint64) { return true; });
    });
    std::printf("%-36s %s   plain find %s   ratio %.2fx (goal: at most 2x)\n",
                "find ?x9999# (window, whole library)", qPrintable(format(craftedWindow)),
                qPrintable(format(plainWindowFind)), craftedWindow.median / plainWindowFind.median);
    const QByteArray oneMb = makeModule(1 << 20).toUtf8();
    const LikePattern craftedPattern(FindPattern(crafted));
    const LikePattern plainPattern(FindPattern(QStringLiteral("item17(")));
    auto [craftedOne, plainOne] = alternate(
        runs * 5, [&] { craftedPattern.matchUtf8(oneMb.constData(), oneMb.size()); },
        [&] { plainPattern.matchUtf8(oneMb.constData(), oneMb.size()); });
    std::printf("%-36s %s   plain find %s   ratio %.2fx (goal: at most 2x)\n",
                "find ?x9999# (one 1 MB entry)", qPrintable(format(craftedOne, 2)),
                qPrintable(format(plainOne, 2)), craftedOne.median / plainOne.median);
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
