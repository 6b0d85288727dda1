// The library engine against bare SQLite on a library of 100,000 entries in 1,000 groups:
// opening with the upgrade, the reads of a tree load, and a find over all code.
//
//   engine_bench [LIBRARY]   uses LIBRARY when it exists, else generates one in a temp folder

#include "benchlibrary.h"
#include "dbengine.h"
#include "jetlike.h"
#include "schema.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::bench;

namespace {

void report(const char* what, double ours, double bare)
{
    std::printf("%-34s engine %9.1f ms   bare SQLite %9.1f ms   ratio %.2fx\n", what, ours, bare,
                ours / bare);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("Code.mdb");
    ensureLibrary(path);

    // Opening with the upgrade of an up-to-date file, then closing.
    const double openOurs = bestOf(5, [&] {
        UpgradeDatabase(path);
        auto db = DBEngine::OpenDatabase(path);
        db->Close();
    });
    const double openBareMs = bestOf(5, [&] {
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
    report("open + upgrade (up to date)", openOurs, openBareMs);

    // The tree load: the group list, then each group's entries.
    const char* groupSql = "SELECT DISTINCT \"Group\" FROM \"CodeTable\" ORDER BY \"Group\"";
    const char* entrySql = "SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? ORDER BY \"Group\", "
                           "\"Description\"";
    qint64 oursEntries = 0, bareEntries = 0;
    auto db = DBEngine::OpenDatabase(path);
    const double treeOurs = bestOf(3, [&] {
        oursEntries = 0;
        QStringList groups;
        auto g = db->OpenRecordset(Sql(groupSql), dbOpenForwardOnly);
        for (; !g->Eof(); g->MoveNext())
            groups << g->Fields(QStringLiteral("Group")).toString();
        g->Close();
        for (const QString& group : groups) {
            auto rs = db->OpenRecordset(Sql(entrySql, {group}), dbOpenForwardOnly);
            for (; !rs->Eof(); rs->MoveNext()) {
                const QString d = rs->Fields(QStringLiteral("Description")).toString();
                const QString f = rs->Fields(QStringLiteral("FileName")).toString();
                const bool attached = !rs->FieldIsNull(QStringLiteral("OLEModule"));
                const bool hasCode = rs->FieldSize(QStringLiteral("Code")) > 0;
                oursEntries += d.size() > 0 && (attached || hasCode || f.isEmpty());
            }
        }
    });
    sqlite3* bare = openBare(path);
    const double treeBare = bestOf(3, [&] {
        bareEntries = 0;
        QStringList groups;
        sqlite3_stmt* g = nullptr;
        sqlite3_prepare_v2(bare, groupSql, -1, &g, nullptr);
        while (sqlite3_step(g) == SQLITE_ROW)
            groups << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(g, 0)));
        sqlite3_finalize(g);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(bare, entrySql, -1, &st, nullptr);
        for (const QString& group : groups) {
            const QByteArray gb = group.toUtf8();
            sqlite3_bind_text(st, 1, gb.constData(), int(gb.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString d =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
                const QString f =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
                const bool attached = sqlite3_column_type(st, 3) != SQLITE_NULL;
                const bool hasCode = sqlite3_column_bytes(st, 2) > 0;
                bareEntries += d.size() > 0 && (attached || hasCode || f.isEmpty());
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    });
    report("tree load (groups + entries)", treeOurs, treeBare);

    // A find over every description and all code.
    qint64 oursHits = 0, bareHits = 0;
    const double findOurs = bestOf(3, [&] {
        auto rs = db->OpenRecordset(
            Sql("SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE \"Description\" "
                "LIKE ? OR \"Code\" LIKE ?",
                {QStringLiteral("*item17(*"), QStringLiteral("*item17(*")}),
            dbOpenForwardOnly);
        oursHits = 0;
        for (; !rs->Eof(); rs->MoveNext())
            ++oursHits;
    });
    const double findBare = bestOf(3, [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(bare,
                           "SELECT \"Group\", \"Description\" FROM \"CodeTable\" WHERE "
                           "\"Description\" LIKE '%item17(%' OR \"Code\" LIKE '%item17(%'",
                           -1, &st, nullptr);
        bareHits = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++bareHits;
        sqlite3_finalize(st);
    });
    report("find *item17(* over all code", findOurs, findBare);
    sqlite3_close(bare);

    // Near misses on long texts: the time must grow with the text, not with its square.
    const LikePattern nearMiss(QStringLiteral("*aab?*"));
    double perSize[2] = {};
    for (int i = 0; i < 2; ++i) {
        const QString text = QStringLiteral("a").repeated(1'000'000 << i) + QStringLiteral("b");
        perSize[i] = bestOf(3, [&] {
            if (nearMiss.matches(text))
                std::printf("unexpected match\n");
        });
    }
    std::printf("%-34s 1M chars %7.1f ms   2M chars %7.1f ms   growth %.2fx (linear: 2)\n",
                "near-miss LIKE *aab?*", perSize[0], perSize[1], perSize[1] / perSize[0]);

    std::printf("entries read %lld / %lld, find hits %lld / %lld\n", (long long)oursEntries,
                (long long)bareEntries, (long long)oursHits, (long long)bareHits);
    return oursEntries == bareEntries && oursHits == bareHits ? 0 : 1;
}
