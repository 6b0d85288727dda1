// Loading the tree of a 100,000-entry library in the real main window (offscreen), beside the
// bare SQLite reads of the same rows in the same run.
//
//   loadtree_bench [LIBRARY]   uses LIBRARY when it exists, else generates one in a temp folder

#include "benchlibrary.h"
#include "dbengine.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "settings.h"
#include "treecontroller.h"
#include "treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

using namespace tw;
using namespace tw::bench;

namespace {

// The reads a tree load makes, on a bare connection: the count, the groups, and per group its
// entries and its attachments without code.
qint64 bareTreeReads(sqlite3* db)
{
    qint64 rows = 0;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(\"Description\") FROM \"CodeTable\"", -1, &st, nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    QStringList groups;
    sqlite3_prepare_v2(db, "SELECT DISTINCT \"Group\" FROM \"CodeTable\" ORDER BY \"Group\"", -1,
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
        for (sqlite3_stmt* q : {attached, entries}) {
            sqlite3_bind_text(q, 1, gb.constData(), int(gb.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(q) == SQLITE_ROW) {
                const QString a =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
                const QString b =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
                rows += !a.isEmpty() && q == entries;
                (void)b;
            }
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(entries);
    sqlite3_finalize(attached);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, config;
    qputenv("TARNWICK_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : home.filePath(QStringLiteral("Code.mdb"));
    ensureLibrary(path);
    settings::Database.writeText(path);
    settings::ShowWebPage.writeText(QStringLiteral("0"));
    useScriptedPrompts();

    frmTarnwick window;
    QElapsedTimer t;
    t.start();
    window.Load();
    const double loadMs = t.nsecsElapsed() / 1e6;
    std::printf("window load (upgrade, lock reset, open, tree, root shown): %.1f ms, %d nodes\n",
                loadMs, window.findChild<TreeView*>(QStringLiteral("tvTreeView"))->Count());

    const double ours = bestOf(3, [&] {
        window.treeController().LoadTree();
        QApplication::processEvents();
    });
    qint64 rows = 0;
    sqlite3* bare = openBare(path);
    const double bareMs = bestOf(3, [&] { rows = bareTreeReads(bare); });
    const double readsOnly = bestOf(3, [&] {
        // The same reads through the program's engine, without the tree.
        auto db = dao::DBEngine::OpenDatabase(path);
        qint64 n = 0;
        auto g = db->OpenRecordset(
            QStringLiteral("SELECT DISTINCT \"Group\" FROM \"CodeTable\" ORDER BY \"Group\""),
            dao::dbOpenForwardOnly);
        for (; !g->Eof(); g->MoveNext()) {
            auto rs = db->OpenRecordset(
                dao::Sql(QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" "
                                        "WHERE (\"Group\" = ?) ORDER BY \"Group\", "
                                        "\"Description\""),
                         {g->Fields(QStringLiteral("Group"))}),
                dao::dbOpenForwardOnly);
            for (; !rs->Eof(); rs->MoveNext())
                n += !rs->Fields(QStringLiteral("Description")).toString().isEmpty();
        }
        (void)n;
    });
    std::printf("LoadTree in the window      %8.1f ms (%lld entries)\n", ours,
                static_cast<long long>(window.treeController().RecordTotal()));
    std::printf("same reads, engine only     %8.1f ms   ratio to bare %.2fx\n", readsOnly,
                readsOnly / bareMs);
    std::printf("same reads, bare SQLite     %8.1f ms (%lld entries)\n", bareMs,
                static_cast<long long>(rows));
    std::printf("LoadTree / bare reads       %8.2fx\n", ours / bareMs);
    sqlite3_close(bare);
    window.Unload();
    return 0;
}
