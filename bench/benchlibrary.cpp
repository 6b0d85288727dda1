/*
 * Builds and reuses the benchmark libraries and supplies the timing and bare-SQLite helpers the
 * benchmarks share. ensureLibrary calls generate on a temporary name, and generate fills the
 * program's own schema with one prepared INSERT inside a single transaction. The measure, statsOf,
 * format and bestOf helpers turn repeated runs into a median with its minimum and maximum.
 * openBare, bareTreeReads and bareGroupCounts repeat the program's reads on a plain connection so
 * the benchmarks can compare against them.
 */
#include "benchlibrary.h"

#include "dbengine.h"
#include "schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

#ifndef TARNWICK_BENCH_DATA
#define TARNWICK_BENCH_DATA "."
#endif

namespace tw::bench {

using namespace tw::dao;

namespace {
QString makeCode(QRandomGenerator& rng, int entry)
{
    // bounded(7680) yields 0..7679, so the target length runs from 512 to 8191 characters. The
    // loop adds whole procedures until the length reaches the target, so the result can pass it by
    // up to one procedure.
    const int target = 512 + int(rng.bounded(8 * 1024 - 512));
    QString code;
    code.reserve(target + 200);
    code += QStringLiteral("Option Explicit\n' Entry %1: helper routines\n").arg(entry);
    int n = 0;
    while (code.size() < target) {
        code += QStringLiteral("' Returns the value of item %1 after checking its bounds\n"
                               "Public Function Item%1(ByVal Index As Long) As Variant\n"
                               "    Dim Total As Long ' running total\n"
                               "    If Index < 0 Then Err.Raise 9\n"
                               "    Item%1 = Values(Index) + Total\n"
                               "End Function\n\n")
                    .arg(n++);
    }
    return code;
}

void check(sqlite3* db, int rc, const char* what)
{
    // DONE and ROW count as success as well as OK, so step results can be passed here. Any other
    // code prints SQLite's message and ends the process with exit code 2.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(2);
    }
}

} // namespace

QString libraryPath(int entries)
{
    // Creates the data folder on every call, so a path returned here can be written at once. For
    // example, 100000 gives "<data>/library-100000.mdb".
    QDir().mkpath(QStringLiteral(TARNWICK_BENCH_DATA));
    return QStringLiteral(TARNWICK_BENCH_DATA "/library-%1.mdb").arg(entries);
}

void generate(const QString& path, int entries)
{
    // The schema as the program makes it; the rows through one prepared statement.
    CreateNewLibrary(path);
    UpgradeDatabase(path);
    sqlite3* db = openBare(path);
    // A negative cache_size is in KiB, so this asks for a 256 MiB page cache while the rows go in.
    check(db, sqlite3_exec(db, "PRAGMA cache_size=-262144", nullptr, nullptr, nullptr), "cache");
    // The fixed seed makes every generated library the same for the same entry count, so results
    // stay comparable between machines and runs.
    QRandomGenerator rng(20240611);
    QByteArray attachment(24 * 1024, '\0');
    for (int i = 0; i < attachment.size(); ++i)
        attachment[i] = char(rng.bounded(256));
    sqlite3_stmt* st = nullptr;
    check(db,
          sqlite3_prepare_v2(db,
                             "INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                             "\"OLEModule\", \"FileName\", \"ColourCode\", \"MultiUserLocked\", "
                             "\"MultiUserName\") VALUES (?, ?, ?, ?, ?, 1, 0, '')",
                             -1, &st, nullptr),
          "prepare");
    // Zero padding keeps text order equal to number order. 1,000,000 entries need seven digits, as
    // in "Entry 0999999", while 100,000 fit in six, as in "Entry 099999".
    const int width = entries > 100'000 ? 7 : 6;
    // All the rows go into one transaction, so SQLite commits once instead of once per INSERT.
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    for (int i = 0; i < entries; ++i) {
        // Entries 7, 507, 1007 and so on get the attachment, which is one in every 500.
        const bool attached = i % 500 == 7;
        const QByteArray group =
            QStringLiteral("Group %1").arg(i % Groups, 4, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name =
            QStringLiteral("Entry %1").arg(i, width, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(st, 1, group.constData(), int(group.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (attached) {
            const QByteArray file = QStringLiteral("Module%1.bas").arg(i).toUtf8();
            // Attached entries get empty code, the shared 24 KB blob and a file name. Other
            // entries get generated code, a NULL blob and an empty file name.
            sqlite3_bind_text(st, 3, "", 0, SQLITE_STATIC);
            // SQLITE_STATIC is enough here because the attachment buffer outlives every step of
            // the loop.
            sqlite3_bind_blob(st, 4, attachment.constData(), int(attachment.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 5, file.constData(), int(file.size()), SQLITE_TRANSIENT);
        } else {
            const QByteArray code = makeCode(rng, i).toUtf8();
            sqlite3_bind_text(st, 3, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_null(st, 4);
            sqlite3_bind_text(st, 5, "", 0, SQLITE_STATIC);
        }
        check(db, sqlite3_step(st), "insert");
        // Resetting makes the statement ready for the next row. Every parameter is bound again on
        // each pass.
        sqlite3_reset(st);
        // Prints progress after each 100,000 rows, so i = 99,999 reports "100000 entries".
        if (i % 100'000 == 99'999)
            std::printf("  %d entries\n", i + 1), std::fflush(stdout);
    }
    sqlite3_finalize(st);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
}

void ensureLibrary(const QString& path, int entries)
{
    // An existing file is reused as it is, and its entry count is not checked.
    if (QFileInfo::exists(path))
        return;
    std::printf("generating %d entries in %d groups into %s ...\n", entries, Groups,
                qPrintable(path));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    // Rows are written under a ".part" name and renamed only at the end, so a run that is cut
    // short never leaves a file at the final path. Any leftover part file from an earlier run is
    // deleted first.
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    generate(part, entries);
    QFile::remove(part + QStringLiteral(".lck"));
    if (!QFile::rename(part, path)) {
        std::fprintf(stderr, "cannot rename %s\n", qPrintable(part));
        std::exit(2);
    }
    // The size is reported in decimal megabytes, that is, bytes divided by 1e6.
    std::printf("generated in %.1f s, %.1f MB\n", t.elapsed() / 1000.0,
                QFileInfo(path).size() / 1e6);
}

Stats statsOf(std::vector<double> runsMs)
{
    Stats s;
    // The runs are kept in the order given, before the local copy is sorted. An empty list returns
    // all zeros.
    s.runs = runsMs;
    std::sort(runsMs.begin(), runsMs.end());
    if (runsMs.empty())
        return s;
    const size_t n = runsMs.size();
    // For {3, 1, 2} the middle value is 2. For {4, 1, 3, 2} it is the mean of the two middle
    // values, (2 + 3) / 2 = 2.5.
    s.median = n % 2 ? runsMs[n / 2] : (runsMs[n / 2 - 1] + runsMs[n / 2]) / 2;
    s.min = runsMs.front();
    s.max = runsMs.back();
    return s;
}

Stats measure(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        // Each run gets its own timer, read in nanoseconds and converted to fractional
        // milliseconds.
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return statsOf(ms);
}

QString format(const Stats& s, int decimals)
{
    // With decimals = 1, a median of 12.34, a minimum of 11.9 and a maximum of 14.0 give "12.3 ms
    // (11.9-14.0)".
    return QStringLiteral("%1 ms (%2-%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.min, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals);
}

double bestOf(int runs, const std::function<void()>& work)
{
    return measure(runs, work).min;
}

sqlite3* openBare(const QString& path)
{
    sqlite3* db = nullptr;
    // As the engine opens its connections: one thread, no mutex around every call.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    // When the database is locked, calls wait up to 5000 ms for it before they fail.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

QString makeModule(int bytes)
{
    QString m = QStringLiteral("Attribute VB_Name = \"modBench\"\r\nOption Explicit\r\n\r\n");
    int n = 0;
    // Whole procedures are added until the length reaches `bytes`, so the module can pass it by
    // one procedure. Lines end in CRLF.
    while (m.size() < bytes) {
        m += QStringLiteral("' Procedure %1: adds up the rows of the table\r\n"
                            "Public Function Total%1(ByVal rows As Long) As Long\r\n"
                            "    Dim i As Long, s As String ' loop counter and label\r\n"
                            "    s = \"it's row \"\"%1\"\"\"\r\n"
                            "    For i = 1 To rows\r\n"
                            "        Total%1 = Total%1 + i * %1 ' accumulate\r\n"
                            "    Next i\r\n"
                            "    Debug.Print s & \"done\" ' report 'quoted' words\r\n"
                            "End Function\r\n\r\n")
                 .arg(n++);
    }
    return m;
}

// The reads a tree load makes, on a bare connection: the count, the groups, and per group its
// attachments without code and its entries, each text value made a QString as the engine does.
qint64 bareTreeReads(sqlite3* db)
{
    qint64 rows = 0;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(\"Description\") AS TotalRecords FROM \"CodeTable\" ", -1,
                       &st, nullptr);
    sqlite3_step(st);
    // The total starts at minus the count, and each non-empty description read later adds one, so
    // a full read brings it back to 0.
    rows -= sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    QStringList groups;
    sqlite3_prepare_v2(db, "SELECT DISTINCT \"Group\" FROM \"CodeTable\"  ORDER BY \"Group\"", -1,
                       &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        groups << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_stmt* entries = nullptr;
    sqlite3_stmt* attached = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE (\"Group\" = ?) "
                       "ORDER BY \"Group\", \"Description\"",
                       -1, &entries, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT \"Description\", \"FileName\" FROM \"CodeTable\" WHERE (\"Group\" = "
                       "?) AND \"OLEModule\" IS NOT NULL AND (\"Code\" IS NULL OR \"Code\" = '')",
                       -1, &attached, nullptr);
    for (const QString& g : groups) {
        const QByteArray gb = g.toUtf8();
        // Both statements are prepared once and bound again for each group. The reset after each
        // group lets the next binding take effect.
        for (sqlite3_stmt* q : {entries, attached}) {
            sqlite3_bind_text(q, 1, gb.constData(), int(gb.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW) {
                const QString a =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
                const QString b =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
                // Only rows of the entries statement count. Both columns are still converted, so
                // the cost matches the engine's.
                rows += !a.isEmpty() && q == entries;
                (void)b;
            }
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(entries);
    sqlite3_finalize(attached);
    return rows; // 0 when every counted entry was read
}

qint64 bareGroupCounts(sqlite3* db)
{
    qint64 entries = 0;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"Group\", COUNT(*) AS Entries FROM \"CodeTable\"  GROUP BY "
                       "\"Group\" ORDER BY \"Group\"",
                       -1, &st, nullptr);
    QStringList groups;
    while (sqlite3_step(st) == SQLITE_ROW) {
        groups << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Returns the sum of the per-group counts, which equals the number of rows.
        entries += sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    return entries;
}

double peakMemoryMb()
{
    struct rusage ru = {};
    getrusage(RUSAGE_SELF, &ru);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    return ru.ru_maxrss / 1024.0;
}

} // namespace tw::bench
