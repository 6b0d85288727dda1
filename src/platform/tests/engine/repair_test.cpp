/*
 * Tests the engine's maintenance calls: compacting into a new file, compacting in place, and
 * repairing a damaged library. Each test fills CodeTable through addEntry, runs one operation,
 * then reopens the result to check the surviving rows, the case-blind unique key on group and
 * description, and what is refused while a Peer process holds the library. The Compact and Repair
 * tests build a plain file with newLibrary, while the Maintenance tests take their library from
 * `place`, so one body covers both back ends and branches on place.isServer() where they differ.
 */
#include "backendtestutil.h"

#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <sqlite3.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

// Runs SQLite's integrity check through the engine's own recordset and returns its first row,
// which reads "ok" when nothing is wrong.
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
        // 300 rows of 3000 characters, then all but the row "7" deleted, leave many free pages in
        // the source, so the copy must come out smaller.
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
    // A compact refused for an existing target must leave that target byte for byte as it was.
    const QByteArray before = fileBytes(target);
    EXPECT_EQ(errorOf([&] { DBEngine::CompactDatabase(path, target); }), err::TargetExists);
    EXPECT_EQ(fileBytes(target), before);

    // The target is removed first, so the next refusal comes from the shared Peer and not from
    // TargetExists; the refused compact must not create the target either.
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
    // Enough rows to span many pages, all in one transaction, so that three damaged pages hit some
    // rows while most stay readable.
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
    // Picks pages at 40%, 50% and 60% of the file; for a file of 1000 pages these are 400, 500 and
    // 600. The first 16 bytes of each page are left as they were.
    const int page = 4096;
    const int pages = int(bytes.size() / page);
    for (int p : {pages * 2 / 5, pages / 2, pages * 3 / 5})
        for (int i = 16; i < page; ++i)
            bytes[p * page + i] = char((i * 7) & 0xff);
    writeBytes(path, bytes);

    // What can still be read, row by row, from the damaged file.
    QMap<QString, QString> readable;
    // Reads rowids 1 through `rows` one at a time, so a damaged page fails only the rows on it;
    // any step result other than a row counts as unreadable.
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
            // Resetting lets the same statement be bound and stepped again for the next id.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
    }
    // Both bounds keep the test meaningful: at least one row must be lost, and more than 1000 of
    // the 2000 must remain to be checked after the repair.
    ASSERT_GT(unreadable, 0) << "the damage did not hit a row";
    ASSERT_GT(readable.size(), rows / 2);

    DBEngine::RepairDatabase(path);

    auto db = DBEngine::OpenDatabase(path);
    EXPECT_EQ(integrity(*db), "ok");
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenForwardOnly);
    QMap<QString, QString> kept;
    for (; !rs->Eof(); rs->MoveNext())
        kept.insert(rs->Fields("Description").toString(), rs->Fields("Code").toString());
    // Every row readable before the repair must survive with the same code; rows that were already
    // unreadable may be gone.
    for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
        ASSERT_TRUE(kept.contains(it.key())) << "lost " << it.key().toStdString();
        EXPECT_EQ(kept.value(it.key()), it.value());
    }
    // The unique key still holds in the repaired file.
    EXPECT_EQ(errorOf([&] { addEntry(*db, "GROUP 0", "ENTRY 0", ""); }),
              kept.contains("Entry 0") ? err::DuplicateKey : 0);
}

using Maintenance = BackendTest;

// A repair is refused while another process holds the library shared (InUseExclusive) or exclusive
// (OpenedExclusively); in this process's own open database it is refused on a file and allowed on
// a server.
TEST_P(Maintenance, RepairRefusesWhileInUse)
{
    const QString path = place.newLibrary();
    const QByteArray before = fileBytes(path);
    {
        Peer other(path, "shared");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::RepairDatabase(path); }), err::InUseExclusive);
    }
    {
        Peer other(path, "exclusive");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::RepairDatabase(path); }), err::OpenedExclusively);
    }
    {
        // A file is replaced by its repaired copy, which would leave this copy's own open
        // database on the old file; a server repairs where the rows are.
        auto mine = DBEngine::OpenDatabase(path);
        EXPECT_EQ(errorOf([&] { DBEngine::RepairDatabase(path); }),
                  place.isServer() ? 0 : err::InUseExclusive);
    }
    // On a file, none of the three refused repairs may change a byte.
    if (!place.isServer()) {
        EXPECT_EQ(fileBytes(path), before);
    }
    // With every holder gone the repair runs, and the library still has its table.
    DBEngine::RepairDatabase(path);
    auto db = DBEngine::OpenDatabase(path);
    EXPECT_TRUE(db->HasTable("CodeTable"));
}

TEST_P(Maintenance, CompactInPlaceReclaimsSpaceAndKeepsTheRows)
{
    // The folder is used only as a target path for the server's refused compact below.
    QTemporaryDir dir;
    const QString path = place.newLibrary();
    // A fixed seed gives the same letters on every run; random letters keep the stored size from
    // shrinking by compression, so the size check measures freed space.
    QRandomGenerator random(7); // code that does not compress away
    QString kept;
    {
        auto db = DBEngine::OpenDatabase(path);
        db->BeginTrans();
        for (int i = 0; i < 300; ++i) {
            QString code;
            for (int c = 0; c < 3000; ++c)
                code += QChar('a' + random.bounded(26));
            if (i == 7)
                kept = code;
            addEntry(*db, "G", QString::number(i), code);
        }
        db->CommitTrans();
        db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE \"Description\" <> ?", {"7"}));
    }
    {
        Peer other(path, "shared");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::CompactInPlace(path); }), err::InUseExclusive);
    }
    // One row of about 3000 characters is left out of 300, so after compacting the stored size
    // must fall below a quarter of what it was.
    const qint64 before = place.storedBytes();
    DBEngine::CompactInPlace(path);
    EXPECT_LT(place.storedBytes(), before / 4);
    // The first pass checks the compacted library; the repair after it is checked by the second.
    // Adding "g", "7" must still hit the unique key held by "G", "7".
    for (int pass = 0; pass < 2; ++pass) {
        {
            auto db = DBEngine::OpenDatabase(path);
            auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\""), dbOpenSnapshot);
            ASSERT_EQ(rs->RecordCount(), 1);
            EXPECT_EQ(rs->Fields("Code").toString(), kept);
            EXPECT_EQ(errorOf([&] { addEntry(*db, "g", "7", ""); }), err::DuplicateKey);
        }
        DBEngine::RepairDatabase(path); // a repair keeps them too
    }
    // Compacting a server library into a file path is refused as InvalidPath.
    if (place.isServer()) { // a server library is compacted where it is, never into a file
        EXPECT_EQ(errorOf([&] { DBEngine::CompactDatabase(path, dir.filePath("x.mdb")); }),
                  err::InvalidPath);
    }
}

TW_BOTH_BACKENDS(Maintenance);

} // namespace
