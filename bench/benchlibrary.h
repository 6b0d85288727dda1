#pragma once

// The benchmarks' libraries: 100,000 or 1,000,000 entries in 1,000 groups with realistic code
// (0.5-8 KB with comments) and an attachment every 500th entry, written once into the build
// folder and reused; and the timing helpers every benchmark reports with.

#include <QString>
#include <functional>
#include <vector>

struct sqlite3;

namespace tw::bench {

constexpr int Entries = 100'000;
constexpr int MillionEntries = 1'000'000;
constexpr int Groups = 1'000;

// The library of `entries` entries in the build folder (made by ensureLibrary).
QString libraryPath(int entries = Entries);
// Writes a library of `entries` entries to `path` (which must not exist).
void generate(const QString& path, int entries = Entries);
// Uses `path` when it exists, else generates it there (under a temporary name first, so an
// interrupted run leaves nothing that looks finished); prints what it did.
void ensureLibrary(const QString& path, int entries = Entries);

// Milliseconds of several runs: the median with the fastest and the slowest.
struct Stats {
    double median = 0, min = 0, max = 0;
    std::vector<double> runs;
};
Stats measure(int runs, const std::function<void()>& work);
Stats statsOf(std::vector<double> runsMs);
// "12.3 ms (11.9-14.0)"
QString format(const Stats& s, int decimals = 1);
// The fastest of `runs` runs, in milliseconds.
double bestOf(int runs, const std::function<void()>& work);

// A VB module of about `bytes` characters: procedures, string literals (some holding
// apostrophes and doubled quotes) and a comment every few lines.
QString makeModule(int bytes);
// A bare SQLite connection for the comparisons.
sqlite3* openBare(const QString& path);
// The reads of every entry of the tree, with the program's statements, on a bare connection:
// the count, the groups, and per group its entries and its attachments without code, each text
// value made a QString as the engine does. Returns 0 when every counted entry was read. (What a
// load read before groups were read lazily, and what opening every group reads now.)
qint64 bareTreeReads(sqlite3* db);
// The reads a tree load makes now, on a bare connection: the groups with the number of entries
// of each, in the program's statement. Returns the number of entries counted.
qint64 bareGroupCounts(sqlite3* db);
// Peak resident memory of this process so far, in MB.
double peakMemoryMb();

} // namespace tw::bench
