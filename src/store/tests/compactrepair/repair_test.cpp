/*
 * Checks the repair of a library against damage and against the cases where it must refuse. Each
 * test starts from a fresh library of 1500 entries built in SetUp. The damage tests first record
 * what survives and then compare that with what RepairLibrary leaves. readableRows reads the
 * damaged file straight through SQLite, so it can run before the repair, while allRows reads
 * through the program's own engine. The refusal test checks each result and message, and that the
 * file's bytes did not change.
 */
#include "compactlibrary.h"
#include "compactrepair.h"
#include "errorof.h"

#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace tw;
using namespace tw::compacttest;

namespace {

// The rows (Description -> Code) that can still be read one by one from a damaged file.
QMap<QString, QString> readableRows(const QString& path, int maxRowid, int* unreadable)
{
    QMap<QString, QString> rows;
    sqlite3* raw = nullptr;
    // If the prepare fails, st stays null, the loop never runs, and the result is empty with the
    // count at 0.
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, "SELECT Description, Code FROM CodeTable WHERE rowid = ?", -1, &st,
                       nullptr);
    *unreadable = 0;
    // Looking up one row id at a time means a bad page only costs the rows stored on it, not the
    // rows after it.
    for (int id = 1; st && id <= maxRowid; ++id) {
        sqlite3_bind_int(st, 1, id);
        // Anything other than a row, whether a missing row or a read error, counts as unreadable.
        if (sqlite3_step(st) == SQLITE_ROW)
            rows.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
        else
            ++*unreadable;
        // The reset lets the same statement be bound again for the next id.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return rows;
}

// Keyed by Description, which is unique because makeLibrary puts the entry's number in each one.
QMap<QString, QString> allRows(const QString& path)
{
    QMap<QString, QString> rows;
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(dao::Sql("SELECT * FROM \"CodeTable\""), dao::dbOpenForwardOnly);
    for (; !rs->Eof(); rs->MoveNext())
        rows.insert(rs->Fields("Description").toString(), rs->Fields("Code").toString());
    return rows;
}

class RepairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        makeLibrary(path, 1500);
    }
    QTemporaryDir dir;
    QString path;
    ScriptedPrompts prompts;
};

TEST_F(RepairTest, ADamagedLibraryKeepsEveryIntactRowAndLosesItsLocks)
{
    const auto whole = allRows(path);
    QByteArray bytes = fileBytes(path);
    const int page = 4096;
    const int pages = int(bytes.size() / page);
    // Three pages, at a third, a half and two thirds of the file, are overwritten from byte 16
    // onwards with a fixed pattern.
    for (int p : {pages / 3, pages / 2, pages * 2 / 3})
        for (int i = 16; i < page; ++i)
            bytes[qsizetype(p) * page + i] = char((i * 13) & 0xff);
    writeBytes(path, bytes);
    // The rows a lookup by row id still reads as they were written; the others are lost or
    // come back with damage in their text.
    int unreadable = 0;
    const auto readable = readableRows(path, 1500, &unreadable);
    // A row counts as intact only if its text still equals what was written before the damage.
    QStringList intact;
    for (auto it = readable.cbegin(); it != readable.cend(); ++it)
        if (whole.value(it.key()) == it.value())
            intact << it.key();
    // The damage must hit at least one row but still leave more than 700 intact.
    ASSERT_LT(intact.size(), 1500) << "the damage did not hit a row";
    ASSERT_GT(intact.size(), 700);

    EXPECT_EQ(RepairLibrary(path, prompts), StoreWork::Done);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(compacttest::integrity(path), "ok");
    const auto kept = allRows(path);
    for (const QString& d : intact) {
        ASSERT_TRUE(kept.contains(d)) << "lost " << d.toStdString();
        EXPECT_EQ(kept.value(d), whole.value(d));
    }
    // makeLibrary locked every fifth entry, and a repair clears all the locks.
    EXPECT_EQ(lockedRows(path), 0);
}

TEST_F(RepairTest, ALibraryCutShortOpensAgain)
{
    // The engine refuses to open a file shorter than its contents; the repair is what mends it.
    QByteArray bytes = fileBytes(path);
    // The file is cut to three quarters, rounded down to whole pages: 1,000,000 bytes becomes 183
    // pages, which is 749,568 bytes.
    bytes.truncate(bytes.size() * 3 / 4 / 4096 * 4096);
    writeBytes(path, bytes);
    ASSERT_NE(tw::test::errorOf([&] { dao::DBEngine::OpenDatabase(path); }), 0);

    ASSERT_EQ(RepairLibrary(path, prompts), StoreWork::Done)
        << prompts.lastMessage()->prompt.toStdString();
    EXPECT_EQ(compacttest::integrity(path), "ok");
    const auto kept = allRows(path);
    EXPECT_GT(kept.size(), 100);
    EXPECT_LT(kept.size(), 1500);
}

TEST_F(RepairTest, RefusalsLeaveTheFileAsItWas)
{
    const QByteArray before = fileBytes(path);
    {
        // The other process keeps the library open, so the repair asks to retry or cancel, and the
        // answer given is Cancel.
        HoldingCopy other(path);
        ASSERT_TRUE(other.ready());
        prompts.answerMsgBox(mb::Cancel);
        EXPECT_EQ(RepairLibrary(path, prompts), StoreWork::Cancelled);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.lastMessage()->prompt, QString::fromUtf8(UsersStillConnected));
        EXPECT_EQ(prompts.lastMessage()->flags, mb::RetryCancel | mb::Information);
        EXPECT_EQ(fileBytes(path), before);
    }
    {
        // When the library is open in this same program, the result is Failed and no retry is
        // offered.
        auto mine = dao::DBEngine::OpenDatabase(path); // this copy's own, still open
        prompts.clear();
        EXPECT_EQ(RepairLibrary(path, prompts), StoreWork::Failed);
        EXPECT_TRUE(prompts.lastMessage()->prompt.contains("still open in this program"));
    }
    EXPECT_EQ(fileBytes(path), before);

    const QString text = dir.filePath("notes.txt");
    // A file that is not a library fails without being changed.
    writeBytes(text, "not a library at all\n");
    prompts.clear();
    EXPECT_EQ(RepairLibrary(text, prompts), StoreWork::Failed);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.lastMessage()->prompt.contains("was not repaired"));
    EXPECT_EQ(fileBytes(text), "not a library at all\n");
}

} // namespace
