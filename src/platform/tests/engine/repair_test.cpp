#include "enginetestutil.h"

#include <QFileInfo>
#include <QMap>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

QString integrity(Database& db)
{
    auto rs = db.OpenRecordset(Sql("PRAGMA integrity_check"), dbOpenSnapshot);
    return rs->Fields("integrity_check").toString();
}

TEST(Compact, WritesACopyAndRefusesAnExistingTarget)
{
    QTemporaryDir dir;
    const QString path = newLibrary(dir);
    {
        auto db = DBEngine::OpenDatabase(path);
        for (int i = 0; i < 300; ++i)
            addEntry(*db, "G", QString::number(i), QString("x").repeated(3000));
        db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" <> ?", {"7"}));
    }
    const QString target = dir.filePath("CodeNew.MDB");
    DBEngine::CompactDatabase(path, target);
    EXPECT_LT(QFileInfo(target).size(), QFileInfo(path).size());
    {
        auto db = DBEngine::OpenDatabase(target);
        auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
        EXPECT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Fields("Code").toString(), QString("x").repeated(3000));
    }
    const QByteArray before = fileBytes(target);
    EXPECT_EQ(errorOf([&] { DBEngine::CompactDatabase(path, target); }), err::TargetExists);
    EXPECT_EQ(fileBytes(target), before);

    QFile::remove(target);
    Peer other(path, "shared");
    ASSERT_EQ(other.firstLine(), "ready");
    EXPECT_EQ(errorOf([&] { DBEngine::CompactDatabase(path, target); }), err::InUseExclusive);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(Repair, KeepsEveryReadableRowOfADamagedLibrary)
{
    QTemporaryDir dir;
    const QString path = newLibrary(dir);
    const int rows = 2000;
    {
        auto db = DBEngine::OpenDatabase(path);
        db->BeginTrans();
        for (int i = 0; i < rows; ++i)
            addEntry(*db, QString("Group %1").arg(i % 20), QString("Entry %1").arg(i),
                     QString("' entry %1\n").arg(i).repeated(1 + i % 30));
        db->CommitTrans();
    }
    // Overwrite a few pages in the middle of the file.
    QByteArray bytes = fileBytes(path);
    const int page = 4096;
    const int pages = int(bytes.size() / page);
    for (int p : {pages * 2 / 5, pages / 2, pages * 3 / 5})
        for (int i = 16; i < page; ++i)
            bytes[p * page + i] = char((i * 7) & 0xff);
    writeBytes(path, bytes);

    // What can still be read, row by row, from the damaged file.
    QMap<QString, QString> readable;
    int unreadable = 0;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT Description, Code FROM CodeTable WHERE rowid = ?", -1, &st,
                           nullptr);
        for (int id = 1; id <= rows; ++id) {
            sqlite3_bind_int(st, 1, id);
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                readable.insert(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
            else
                ++unreadable;
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    ASSERT_GT(unreadable, 0) << "the damage did not hit a row";
    ASSERT_GT(readable.size(), rows / 2);

    DBEngine::RepairDatabase(path);

    auto db = DBEngine::OpenDatabase(path);
    EXPECT_EQ(integrity(*db), "ok");
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenForwardOnly);
    QMap<QString, QString> kept;
    for (; !rs->Eof(); rs->MoveNext())
        kept.insert(rs->Fields("Description").toString(), rs->Fields("Code").toString());
    for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
        ASSERT_TRUE(kept.contains(it.key())) << "lost " << it.key().toStdString();
        EXPECT_EQ(kept.value(it.key()), it.value());
    }
    // The unique key still holds in the repaired file.
    EXPECT_EQ(errorOf([&] { addEntry(*db, "GROUP 0", "ENTRY 0", ""); }),
              kept.contains("Entry 0") ? err::DuplicateKey : 0);
}

TEST(Repair, RefusesWhileInUse)
{
    QTemporaryDir dir;
    const QString path = newLibrary(dir);
    const QByteArray before = fileBytes(path);
    {
        Peer other(path, "shared");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::RepairDatabase(path); }), err::InUseExclusive);
    }
    {
        auto mine = DBEngine::OpenDatabase(path);
        EXPECT_EQ(errorOf([&] { DBEngine::RepairDatabase(path); }), err::InUseExclusive);
    }
    EXPECT_EQ(fileBytes(path), before);
    DBEngine::RepairDatabase(path);
    auto db = DBEngine::OpenDatabase(path);
    EXPECT_TRUE(db->HasTable("CodeTable"));
}

} // namespace
