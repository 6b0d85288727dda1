// Long binary values streamed in and out of a row in pieces, and rows that hold only their size.
#include "backendtestutil.h"

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

constexpr qint64 Piece = 1 << 20; // the engine's piece size

QByteArray pattern(qint64 size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

// A fill over `bytes` that raises once `failAt` bytes have been handed out (never with -1).
Database::BlobFill fillFrom(const QByteArray& bytes, qint64 failAt = -1)
{
    auto at = std::make_shared<qint64>(0);
    return [bytes, at, failAt](char* buffer, qint64 wanted) {
        if (failAt >= 0 && *at + wanted > failAt)
            throw VbError(err::FileNotFound, QStringLiteral("the source went away"));
        std::copy(bytes.constData() + *at, bytes.constData() + *at + wanted, buffer);
        *at += wanted;
        return wanted;
    };
}

QByteArray readAll(const StoredBlob& b, qint64 offset = 0, qint64 length = -1)
{
    QByteArray out;
    b.read(offset, length < 0 ? b.size - offset : length,
           [&](const char* p, qint64 n) { out.append(p, n); });
    return out;
}

class BlobTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        path = place.newLibrary();
        db = DBEngine::OpenDatabase(path);
        addEntry(*db, "G", "A", "code of A");
        auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Description\" = ?",
                                        {"A"}),
                                    dbOpenDynaset);
        row = rs->GetBookmark();
    }
    std::unique_ptr<Recordset> entry()
    {
        return db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND \"Description\" = ?",
                {"G", "A"}),
            dbOpenDynaset);
    }
    QString path;
    std::unique_ptr<Database> db;
    qint64 row = 0;
};

TEST_P(BlobTest, StreamedValuesOfEverySizeComeBackByteForByte)
{
    for (const qint64 size : {qint64(0), qint64(1), Piece - 1, Piece, Piece + 1, 3 * Piece + 5}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size, int(size));
        db->WriteBlob("CodeTable", "OLEModule", row, size, fillFrom(bytes));

        const auto stored = db->ReadBlob("CodeTable", "OLEModule", row);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size, size);
        EXPECT_EQ(readAll(*stored), bytes);
        if (size > 2) // a range inside, across a piece boundary where there is one
            EXPECT_EQ(readAll(*stored, 1, size - 2), bytes.mid(1, size - 2));

        // A row read with the others holds the same value, by each way of looking at it.
        auto rs = entry();
        EXPECT_FALSE(rs->FieldIsNull("OLEModule"));
        EXPECT_EQ(rs->FieldSize("OLEModule"), size);
        EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), bytes);
        const auto field = rs->FieldBlob("OLEModule");
        ASSERT_TRUE(field);
        EXPECT_EQ(readAll(*field), bytes);

        // Writing another field of the row leaves the value as it was, and so do the rows
        // read back after the write.
        rs->Edit();
        EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), bytes);
        rs->SetField("Code", QStringLiteral("changed %1").arg(size));
        rs->Update();
        EXPECT_EQ(rs->FieldSize("OLEModule"), size);
        EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), bytes);
        EXPECT_EQ(entry()->Fields("OLEModule").toByteArray(), bytes);
    }
}

TEST_P(BlobTest, AFailureMidStreamLeavesTheRowAsItWas)
{
    const QByteArray before = pattern(Piece / 2, 1);
    db->WriteBlob("CodeTable", "OLEModule", row, before.size(), fillFrom(before));
    const QByteArray after = pattern(3 * Piece, 2);
    EXPECT_EQ(errorOf([&] {
                  db->WriteBlob("CodeTable", "OLEModule", row, after.size(),
                                fillFrom(after, 2 * Piece));
              }),
              err::FileNotFound);
    // Inside the caller's transaction too: rolled back with the rest of it.
    db->BeginTrans();
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"FileName\" = ? WHERE rowid = ?", {"new", row}));
    EXPECT_EQ(errorOf([&] {
                  db->WriteBlob("CodeTable", "OLEModule", row, after.size(),
                                fillFrom(after, Piece + 1));
              }),
              err::FileNotFound);
    db->Rollback();
    auto rs = entry();
    EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), before);
    EXPECT_TRUE(rs->FieldIsNull("FileName"));
    EXPECT_EQ(rs->Fields("Code").toString(), "code of A");
    // A fill that hands out fewer bytes than its size is a failure too.
    EXPECT_EQ(errorOf([&] {
                  db->WriteBlob("CodeTable", "OLEModule", row, 10,
                                [](char*, qint64 wanted) { return wanted - 1; });
              }),
              err::InvalidCall);
    EXPECT_EQ(entry()->Fields("OLEModule").toByteArray(), before);
}

TEST_P(BlobTest, NullsGoneRowsAndClosedLibrariesAreTold)
{
    EXPECT_FALSE(db->ReadBlob("CodeTable", "OLEModule", row));
    auto rs = entry();
    EXPECT_TRUE(rs->FieldIsNull("OLEModule"));
    EXPECT_EQ(rs->FieldSize("OLEModule"), 0);
    EXPECT_FALSE(rs->FieldBlob("OLEModule"));

    EXPECT_EQ(errorOf([&] { db->ReadBlob("CodeTable", "OLEModule", row + 100); }),
              err::RecordDeleted);
    EXPECT_EQ(errorOf([&] {
                  db->WriteBlob("CodeTable", "OLEModule", row + 100, 3, fillFrom("abc"));
              }),
              err::RecordDeleted);

    const QByteArray bytes = pattern(1000, 3);
    db->WriteBlob("CodeTable", "OLEModule", row, bytes.size(), fillFrom(bytes));
    const auto stored = db->ReadBlob("CodeTable", "OLEModule", row);
    ASSERT_TRUE(stored);
    EXPECT_EQ(errorOf([&] { readAll(*stored, 999, 2); }), err::InvalidCall);
    // The row deleted under a reader: the read says so, it hands out nothing made up.
    db->Execute(Sql("DELETE FROM \"CodeTable\" WHERE rowid = ?", {row}));
    EXPECT_EQ(errorOf([&] { readAll(*stored); }), err::RecordDeleted);
    rs.reset();
    db->Close();
    EXPECT_EQ(errorOf([&] { readAll(*stored); }), err::ObjectInvalid);
}

TW_BOTH_BACKENDS(BlobTest);

} // namespace
