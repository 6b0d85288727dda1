// The library engine against bare SQLite on a library of 100,000 entries in 1,000 groups:
// opening with the upgrade, the reads of a tree load, and a find over all code.
//
//   engine_bench [LIBRARY]   uses LIBRARY when it exists, else generates one in a temp folder

#include "dbengine.h"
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

namespace {

constexpr int Entries = 100'000;
constexpr int Groups = 1'000;

QString makeCode(QRandomGenerator& rng, int entry)
{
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

void generate(const QString& path)
{
    CreateNewLibrary(path);
    UpgradeDatabase(path);
    auto db = DBEngine::OpenDatabase(path, true);
    QRandomGenerator rng(20240611);
    QByteArray attachment(24 * 1024, '\0');
    for (int i = 0; i < attachment.size(); ++i)
        attachment[i] = char(rng.bounded(256));
    db->BeginTrans();
    for (int i = 0; i < Entries; ++i) {
        const bool attached = i % 500 == 7;
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                        "\"OLEModule\", \"FileName\", \"ColourCode\", \"MultiUserLocked\", "
                        "\"MultiUserName\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {QStringLiteral("Group %1").arg(i % Groups, 4, 10, QLatin1Char('0')),
                         QStringLiteral("Entry %1").arg(i, 6, 10, QLatin1Char('0')),
                         attached ? QVariant(QString()) : QVariant(makeCode(rng, i)),
                         attached ? QVariant(attachment) : QVariant(),
                         attached ? QStringLiteral("Module%1.bas").arg(i) : QString(), true, false,
                         QString()}));
    }
    db->CommitTrans();
}

double bestOf(int runs, const std::function<void()>& work)
{
    double best = 1e100;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

void report(const char* what, double ours, double bare)
{
    std::printf("%-34s engine %9.1f ms   bare SQLite %9.1f ms   ratio %.2fx\n", what, ours, bare,
                ours / bare);
}

sqlite3* openBare(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath("Code.mdb");
    if (!QFileInfo::exists(path)) {
        std::printf("generating %d entries in %d groups...\n", Entries, Groups);
        QElapsedTimer t;
        t.start();
        generate(path);
        std::printf("generated in %.1f s, %.1f MB\n", t.elapsed() / 1000.0,
                    QFileInfo(path).size() / 1e6);
    }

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
    std::printf("entries read %lld / %lld, find hits %lld / %lld\n", (long long)oursEntries,
                (long long)bareEntries, (long long)oursHits, (long long)bareHits);
    return oursEntries == bareEntries && oursHits == bareHits ? 0 : 1;
}
