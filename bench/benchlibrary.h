#pragma once

// The benchmarks' library: 100,000 entries in 1,000 groups with realistic code (0.5-8 KB with
// comments) and an attachment every 500th entry, and small timing helpers.

#include <QString>
#include <functional>

struct sqlite3;

namespace tw::bench {

constexpr int Entries = 100'000;
constexpr int Groups = 1'000;

// Writes the library to `path` (which must not exist).
void generate(const QString& path);
// Uses `path` when it exists, else generates it there; prints what it did.
void ensureLibrary(const QString& path);
// Milliseconds of the fastest of `runs` runs.
double bestOf(int runs, const std::function<void()>& work);
// A VB module of about `bytes` characters: procedures, string literals (some holding
// apostrophes and doubled quotes) and a comment every few lines.
QString makeModule(int bytes);
// A bare SQLite connection for the comparisons.
sqlite3* openBare(const QString& path);

} // namespace tw::bench
