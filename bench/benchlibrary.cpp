#include "benchlibrary.h"

#include "dbengine.h"
#include "schema.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>

namespace tw::bench {

using namespace tw::dao;

namespace {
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

} // namespace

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

sqlite3* openBare(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

QString makeModule(int bytes)
{
    QString m = QStringLiteral("Attribute VB_Name = \"modBench\"\r\nOption Explicit\r\n\r\n");
    int n = 0;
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

void ensureLibrary(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    std::printf("generating %d entries in %d groups...\n", Entries, Groups);
    QElapsedTimer t;
    t.start();
    generate(path);
    std::printf("generated in %.1f s, %.1f MB\n", t.elapsed() / 1000.0,
                QFileInfo(path).size() / 1e6);
}

} // namespace tw::bench
