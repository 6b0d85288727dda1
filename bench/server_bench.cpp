// The library on a PostgreSQL server against the same library in a file, through the engine:
// opening with the upgrade, the reads of a tree load, a find over all code; and the find
// against a bare scan of the same pattern on the server with libpq.
//
//   server_bench URI [LIBRARY]   URI: an empty database (filled from LIBRARY the first time);
//                                LIBRARY as for engine_bench (generated when missing)
//
// A throwaway server for it: scripts/test-server.sh start STATE, then createdb in it.

#include "benchlibrary.h"
#include "dbengine.h"
#include "schema.h"

#include <QTemporaryDir>
#include <cstdio>
#include <libpq-fe.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::bench;

namespace {

// Prints one aligned line per measurement, with the ratio taken as server over other, so above 1
// means the server was slower: server 30.0 ms against file 10.0 ms prints 3.00x.
void report(const char* what, double server, double other, const char* otherName)
{
    std::printf("%-30s server %9.1f ms   %-12s %9.1f ms   ratio %.2fx\n", what, server, otherName,
                other, server / other);
}

// Copies the file library to the server only the first time. A server that already has a CodeTable
// is left exactly as it is, even if it holds other rows; otherwise a new library is created and
// upgraded at the URI and every row is copied over.
void fill(const QString& uri, const QString& file)
{
    auto db = DBEngine::OpenDatabase(uri);
    if (db->HasTable(QStringLiteral("CodeTable")))
        return;
    db->Close();
    std::printf("copying the library to the server...\n");
    CreateNewLibrary(uri);
    UpgradeDatabase(uri);
    auto from = DBEngine::OpenDatabase(file);
    auto to = DBEngine::OpenDatabase(uri);
    auto rs = from->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenForwardOnly);
    // These names must stay in the same order as the columns of the INSERT, because the parameters
    // are positional and are appended in this order.
    const QStringList names = {"Group",           "Description",  "Code",
                               "OLEModule",       "FileName",     "ColourCode",
                               "MultiUserLocked", "MultiUserName"};
    const Sql insert("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                     "\"OLEModule\", \"FileName\", \"ColourCode\", \"MultiUserLocked\", "
                     "\"MultiUserName\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (; !rs->Eof(); rs->MoveNext()) {
        // Each row gets its own copy of the statement, so the parameters of earlier rows never
        // pile up in the template.
        Sql row = insert;
        for (const QString& n : names)
            row.params << rs->Fields(n);
        to->Execute(row);
    }
    // Gives the PostgreSQL planner statistics for the freshly filled table, so the timed queries
    // below are not planned from an empty-table estimate.
    to->Execute(Sql("ANALYZE \"CodeTable\""));
}

// Makes the reads a tree load makes: one query for the distinct groups, then one query per group
// for its entries. Only entries with a non-empty Description are counted, and main compares that
// count between server and file.
qint64 loadTree(Database& db)
{
    const char* groupSql = "SELECT DISTINCT \"Group\" FROM \"CodeTable\" ORDER BY \"Group\"";
    const char* entrySql = "SELECT \"Description\", \"FileName\" FROM \"CodeTable\" WHERE "
                           "\"Group\" = ? ORDER BY \"Description\"";
    qint64 entries = 0;
    QStringList groups;
    auto g = db.OpenRecordset(Sql(groupSql), dbOpenForwardOnly);
    for (; !g->Eof(); g->MoveNext())
        groups << g->Fields(QStringLiteral("Group")).toString();
    // All group names are gathered and the recordset closed before the per-group queries start, so
    // only one recordset is open at a time.
    g->Close();
    for (const QString& group : groups) {
        auto rs = db.OpenRecordset(Sql(entrySql, {group}), dbOpenForwardOnly);
        for (; !rs->Eof(); rs->MoveNext())
            entries += !rs->Fields(QStringLiteral("Description")).toString().isEmpty();
    }
    return entries;
}

// Counts the rows whose Description or Code matches the engine pattern. Main requires the count to
// equal the bare ILIKE scan's, so this `*item17(*` pattern is expected to match the same rows as
// `%item17(%` there.
qint64 find(Database& db, const QString& pattern)
{
    auto rs = db.OpenRecordset(
        Sql("SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE \"Description\" LIKE ? "
            "OR \"Code\" LIKE ?",
            {pattern, pattern}),
        dbOpenForwardOnly);
    qint64 hits = 0;
    for (; !rs->Eof(); rs->MoveNext())
        ++hits;
    return hits;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_bench URI [LIBRARY]\n");
        return 2;
    }
    const QString uri = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    // Without a second argument the library goes in a temporary folder that is removed at exit,
    // and ensureLibrary generates it there.
    const QString file = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath("Code.mdb");
    ensureLibrary(file);
    fill(uri, file);

    // Each timed run includes UpgradeDatabase on the library as well as opening and closing it, so
    // the figure is more than the bare connection cost.
    const double openServer = bestOf(5, [&] {
        UpgradeDatabase(uri);
        DBEngine::OpenDatabase(uri)->Close();
    });
    const double openFile = bestOf(5, [&] {
        UpgradeDatabase(file);
        DBEngine::OpenDatabase(file)->Close();
    });
    report("open + upgrade", openServer, openFile, "file");

    auto server = DBEngine::OpenDatabase(uri);
    auto local = DBEngine::OpenDatabase(file);
    qint64 serverEntries = 0, fileEntries = 0;
    const double treeServer = bestOf(3, [&] { serverEntries = loadTree(*server); });
    const double treeFile = bestOf(3, [&] { fileEntries = loadTree(*local); });
    report("tree reads (groups + entries)", treeServer, treeFile, "file");

    const QString pattern = QStringLiteral("*item17(*");
    qint64 serverHits = 0, fileHits = 0, bareHits = 0;
    const double findServer = bestOf(3, [&] { serverHits = find(*server, pattern); });
    const double findFile = bestOf(3, [&] { fileHits = find(*local, pattern); });
    report("find *item17(* (vs file)", findServer, findFile, "file");

    PGconn* bare = PQconnectdb(uri.toUtf8().constData());
    const double findBare = bestOf(3, [&] {
        PGresult* r = PQexec(bare, "SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE "
                                   "(\"Description\" COLLATE \"default\") ILIKE '%item17(%' OR "
                                   "\"Code\" ILIKE '%item17(%'");
        // PQntuples gives the number of result rows, which is compared with the engine's hit
        // counts at the end.
        bareHits = PQntuples(r);
        PQclear(r);
    });
    PQfinish(bare);
    report("find *item17(* (vs bare ILIKE)", findServer, findBare, "bare scan");

    std::printf("entries %lld / %lld, hits %lld / %lld / %lld\n", (long long)serverEntries,
                (long long)fileEntries, (long long)serverHits, (long long)fileHits,
                (long long)bareHits);
    // Succeeds only when the server and the file agree on the entry count and all three finds
    // agree on their hits. A mismatch thus fails the bench even though the timings were printed.
    return serverEntries == fileEntries && serverHits == fileHits && fileHits == bareHits ? 0 : 1;
}
