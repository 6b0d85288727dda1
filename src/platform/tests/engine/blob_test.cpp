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

class BlobTest : public OpenLibraryTest {
protected:
    void SetUp() override
    {
        OpenLibraryTest::SetUp();
        if (IsSkipped())
            return;
        addEntry(*db, "G", "A", "code of A");
        auto rs = db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"Description\" = ?", {"A"}), dbOpenDynaset);
        row = rs->GetBookmark();
    }
    std::unique_ptr<Recordset> entry()
    {
        return db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND \"Description\" = ?",
                {"G", "A"}),
            dbOpenDynaset);
    }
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
        if (size > 2) { // a range inside, across a piece boundary where there is one
            EXPECT_EQ(readAll(*stored, 1, size - 2), bytes.mid(1, size - 2));
        }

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
    EXPECT_EQ(
        errorOf([&] { db->WriteBlob("CodeTable", "OLEModule", row + 100, 3, fillFrom("abc")); }),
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

// A statement with a value given in pieces writes the row once, with its other values; the
// value comes back byte for byte by every way of reading it.
TEST_P(BlobTest, AValueInPiecesGoesInWithTheRestOfTheRow)
{
    for (const qint64 size : {qint64(0), qint64(1), qint64(65536), 5 * Piece + 3}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size, int(size) + 7);
        const QString name = QStringLiteral("file-%1.bin").arg(size);
        EXPECT_EQ(db->Execute(Sql("UPDATE \"CodeTable\" SET \"FileName\" = ?, \"OLEModule\" = ?, "
                                  "\"Code\" = ? WHERE rowid = ?",
                                  {name, QVariant::fromValue(BlobValue{size, fillFrom(bytes)}),
                                   QStringLiteral("code %1").arg(size), row})),
                  1);
        auto rs = entry();
        EXPECT_EQ(rs->Fields("FileName").toString(), name);
        EXPECT_EQ(rs->Fields("Code").toString(), QStringLiteral("code %1").arg(size));
        EXPECT_EQ(rs->FieldSize("OLEModule"), size);
        EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), bytes);
        const auto stored = db->ReadBlob("CodeTable", "OLEModule", row);
        ASSERT_TRUE(stored);
        EXPECT_EQ(readAll(*stored), bytes);
        EXPECT_EQ(place.otherClient("Code.mdb", "SELECT length(\"OLEModule\") FROM \"CodeTable\""),
                  QStringList{QString::number(size)});
    }
    // A row that is not there takes nothing, and says so by the count.
    EXPECT_EQ(db->Execute(Sql("UPDATE \"CodeTable\" SET \"OLEModule\" = ? WHERE rowid = ?",
                              {QVariant::fromValue(BlobValue{3, fillFrom("abc")}), row + 100})),
              0);
    // Only a statement run with Execute takes one: a query refuses it.
    EXPECT_EQ(errorOf([&] {
                  db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"OLEModule\" = ?",
                                        {QVariant::fromValue(BlobValue{3, fillFrom("abc")})}),
                                    dbOpenSnapshot);
              }),
              err::InvalidCall);
}

// A fill that fails, or ends early, leaves every field of the row as it was: within a
// transaction of the caller's too.
TEST_P(BlobTest, AValueInPiecesThatFailsChangesNothing)
{
    const QByteArray before = pattern(2 * Piece + 1, 4);
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"FileName\" = ?, \"OLEModule\" = ? WHERE rowid = ?",
                    {"old.bin", before, row}));
    const QByteArray after = pattern(4 * Piece, 5);
    struct Case {
        const char* name;
        BlobFill fill;
        int error;
    };
    const std::vector<Case> cases = {
        {"the source fails midway", fillFrom(after, 3 * Piece), err::FileNotFound},
        {"the source ends early", [](char*, qint64 wanted) { return wanted / 2; },
         err::InvalidCall},
    };
    for (const bool ownTransaction : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ownTransaction ? ", in a transaction" : ""));
            if (ownTransaction)
                db->BeginTrans();
            EXPECT_EQ(errorOf([&] {
                          db->Execute(
                              Sql("UPDATE \"CodeTable\" SET \"FileName\" = ?, "
                                  "\"OLEModule\" = ?, \"Code\" = ? WHERE rowid = ?",
                                  {"new.bin", QVariant::fromValue(BlobValue{after.size(), c.fill}),
                                   "", row}));
                      }),
                      c.error);
            if (ownTransaction)
                db->Rollback();
            auto rs = entry();
            EXPECT_EQ(rs->Fields("FileName").toString(), QStringLiteral("old.bin"));
            EXPECT_EQ(rs->Fields("Code").toString(), QStringLiteral("code of A"));
            EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), before);
        }
    }
}

// A reader of a stored value reads only the value it was made for: another connection's change
// of the value between two reads is refused (3197), its removal told as gone (3167); a change
// of another field of the row is no change of the value.
TEST_P(BlobTest, AReaderRefusesAValueAnotherConnectionReplaced)
{
    const qint64 size = 3 * Piece + 11;
    const QByteArray bytes = pattern(size, 6);
    const QString where = QStringLiteral(" WHERE \"Description\" = 'A'");
    struct Case {
        const char* name;
        QString fileSql, serverSql;
        int error; // 0: the read goes on
    };
    const QString n = QString::number(size);
    const std::vector<Case> cases = {
        {"another field changed", "UPDATE \"CodeTable\" SET \"Code\" = 'other'" + where,
         "UPDATE \"CodeTable\" SET \"Code\" = 'other'" + where, 0},
        {"the same value written again",
         "UPDATE \"CodeTable\" SET \"OLEModule\" = \"OLEModule\"" + where,
         "UPDATE \"CodeTable\" SET \"OLEModule\" = \"OLEModule\"" + where, 0},
        {"a longer value",
         "UPDATE \"CodeTable\" SET \"OLEModule\" = zeroblob(" + n + " + 1)" + where,
         "UPDATE \"CodeTable\" SET \"OLEModule\" = \"OLEModule\" || '\\x00'::bytea" + where,
         err::RecordChanged},
        {"a shorter value", "UPDATE \"CodeTable\" SET \"OLEModule\" = zeroblob(10)" + where,
         "UPDATE \"CodeTable\" SET \"OLEModule\" = '\\x00'::bytea" + where, err::RecordChanged},
        {"another value of the same size",
         "UPDATE \"CodeTable\" SET \"OLEModule\" = zeroblob(" + n + ")" + where,
         "UPDATE \"CodeTable\" SET \"OLEModule\" = overlay(\"OLEModule\" placing "
         "'\\xffff'::bytea from 1 for 2)" +
             where,
         err::RecordChanged},
        {"the value removed", "UPDATE \"CodeTable\" SET \"OLEModule\" = NULL" + where,
         "UPDATE \"CodeTable\" SET \"OLEModule\" = NULL" + where, err::RecordDeleted},
        {"the row deleted", "DELETE FROM \"CodeTable\"" + where,
         "DELETE FROM \"CodeTable\"" + where, err::RecordDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Execute(Sql("DELETE FROM \"CodeTable\""));
        addEntry(*db, "G", "A", "code of A");
        row = entry()->GetBookmark();
        db->WriteBlob("CodeTable", "OLEModule", row, size, fillFrom(bytes));
        // Two readers: one from the row as a recordset holds it, one from the engine.
        const auto fromRow = entry()->FieldBlob("OLEModule");
        const auto stored = db->ReadBlob("CodeTable", "OLEModule", row);
        ASSERT_TRUE(fromRow && stored);
        EXPECT_EQ(readAll(*fromRow, 0, 100), bytes.left(100)); // the header, as shown
        EXPECT_EQ(readAll(*stored, 0, 100), bytes.left(100));
        ASSERT_EQ(place.otherClientWrites("Code.mdb", c.fileSql, c.serverSql), QString());
        for (const auto* reader : {&*fromRow, &*stored}) {
            // A server's rows hold the value itself: the row's reader hands out that copy.
            const bool heldCopy = place.isServer() && reader == &*fromRow;
            if (c.error == 0 || heldCopy) {
                EXPECT_EQ(readAll(*reader, 100, size - 100), bytes.mid(100));
                continue;
            }
            QByteArray handed;
            EXPECT_EQ(errorOf([&] {
                          reader->read(100, size - 100,
                                       [&](const char* p, qint64 k) { handed.append(p, k); });
                      }),
                      c.error);
            EXPECT_TRUE(handed.isEmpty()) << "bytes of another value were handed out";
        }
    }
}

// A change of the value made while a read is going on ends the read with 3197 where the
// library is read in pieces; what was handed out is all of the value it began with.
TEST_P(BlobTest, AReadNeverHandsOutAMix)
{
    const qint64 size = 4 * Piece;
    const QByteArray bytes = pattern(size, 8);
    db->WriteBlob("CodeTable", "OLEModule", row, size, fillFrom(bytes));
    const auto stored = db->ReadBlob("CodeTable", "OLEModule", row);
    ASSERT_TRUE(stored);
    const QByteArray other = pattern(size, 9);
    QByteArray handed;
    bool changed = false;
    const int error = errorOf([&] {
        stored->read(0, size, [&](const char* p, qint64 k) {
            handed.append(p, k);
            if (!changed) {
                changed = true;
                db->WriteBlob("CodeTable", "OLEModule", row, size, fillFrom(other));
            }
        });
    });
    EXPECT_TRUE(changed);
    if (error == 0)
        EXPECT_EQ(handed, bytes);
    else {
        EXPECT_EQ(error, err::RecordChanged);
        EXPECT_EQ(handed, bytes.left(handed.size()));
    }
    // The next read finds another value where the first was.
    EXPECT_EQ(errorOf([&] { readAll(*stored); }), err::RecordChanged);
    EXPECT_EQ(readAll(*db->ReadBlob("CodeTable", "OLEModule", row)), other);
}

// A held row: no other client changes it until the transaction ends; a row that is not there
// is told; outside a transaction there is nothing to hold it with.
TEST_P(BlobTest, AHeldRowIsChangedByNoOtherClient)
{
    EXPECT_EQ(errorOf([&] { db->HoldRow("CodeTable", row); }), 3034);
    const QString change = QStringLiteral("UPDATE \"CodeTable\" SET \"Code\" = 'theirs' WHERE "
                                          "\"Description\" = 'A'");
    db->BeginTrans();
    EXPECT_TRUE(db->HoldRow("CodeTable", row));
    EXPECT_FALSE(db->HoldRow("CodeTable", row + 100));
    EXPECT_NE(place.otherClientWrites("Code.mdb", change, change), QString());
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE rowid = ?", {"mine", row}));
    db->CommitTrans();
    EXPECT_EQ(entry()->Fields("Code").toString(), QStringLiteral("mine"));
    // Held no more.
    EXPECT_EQ(place.otherClientWrites("Code.mdb", change, change), QString());
    EXPECT_EQ(entry()->Fields("Code").toString(), QStringLiteral("theirs"));
}

TW_BOTH_BACKENDS(BlobTest);

} // namespace
