/*
 * Checks across processes how shared and exclusive opens of one library exclude each other, and
 * that a killed writer loses no committed row. TW_BOTH_BACKENDS runs every test on both backends.
 * Peer keeps a second process holding the library, while runPeer makes a one-off attempt that
 * prints "ok" or "error N". In each test, opens made inside a block are dropped at the block's
 * end, which is what the later expectations depend on.
 */
#include "backendtestutil.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

class PresenceTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A skipped backend leaves path empty, so no library is made for it.
        if (!IsSkipped())
            path = place.newLibrary();
    }
    QString path;
};

TEST_P(PresenceTest, ExclusiveOpenIsRefusedWhileAnotherCopyHasTheFile)
{
    {
        Peer other(path, "shared");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(path, true); }), err::InUseExclusive);
        auto shared = DBEngine::OpenDatabase(path); // sharing is fine
        // The refused exclusive open must not have dropped this copy's presence.
        EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(path, true); }), err::InUseExclusive);
        // The peer has gone, but this process still holds its shared open, so the peer's exclusive
        // attempt fails with 3196.
        other.stop();
        EXPECT_TRUE(runPeer({"try", path, "exclusive"}).startsWith("error 3196"));
    }
    // The shared open and the peer are both gone. The database opened here is a temporary that is
    // closed again straight away.
    EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(path, true); }), 0);
}

TEST_P(PresenceTest, AnOpenIsRefusedWhileAnotherCopyHoldsItExclusively)
{
    {
        Peer other(path, "exclusive");
        ASSERT_EQ(other.firstLine(), "ready");
        EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(path); }), err::OpenedExclusively);
        EXPECT_EQ(errorOf([&] { DBEngine::OpenDatabase(path, true); }), err::OpenedExclusively);
    }
    auto mine = DBEngine::OpenDatabase(path, true);
    EXPECT_TRUE(runPeer({"try", path, "shared"}).startsWith("error 3356"));
    mine->Close();
    // Once the exclusive database is closed while a shared one stays, others may share again.
    auto shared = DBEngine::OpenDatabase(path);
    {
        // This process still has its own shared open, yet it may also open the library
        // exclusively. While it does, other processes are refused.
        auto exclusive = DBEngine::OpenDatabase(path, true);
        EXPECT_TRUE(runPeer({"try", path, "shared"}).startsWith("error 3356"));
    }
    EXPECT_EQ(runPeer({"try", path, "shared"}), "ok");
    // With only the shared open left, a peer may share but may not take the library exclusively.
    EXPECT_TRUE(runPeer({"try", path, "exclusive"}).startsWith("error 3196"));
}

TEST_P(PresenceTest, KilledWriterLeavesEveryCommittedRow)
{
    QProcess writer;
    writer.start(peerPath(), {"writer", path, "100000"});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QByteArray out;
    // Reads until 120 commits have been reported, or until 10 s pass with no output.
    while (out.count("committed") < 120 && writer.waitForReadyRead(10000))
        out += writer.readAllStandardOutput();
    writer.kill(); // SIGKILL in the middle of its work
    writer.waitForFinished(10000);
    out += writer.readAllStandardOutput();

    QSet<QString> committed;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("committed "))
            committed.insert(QString::fromUtf8(line.mid(10)));
    ASSERT_GE(committed.size(), 120);
    EXPECT_FALSE(out.contains("done"));

    // The dead copy's presence went with it: the library can be had exclusively (a server
    // notices the closed connection within moments).
    std::unique_ptr<Database> db;
    QDeadlineTimer deadline(30000);
    // Retries every 50 ms for up to 30 s. db is set only by a successful open, so the ASSERT below
    // catches a timeout.
    while (errorOf([&] { db = DBEngine::OpenDatabase(path, true); }) != 0 && !deadline.hasExpired())
        QThread::msleep(50);
    ASSERT_TRUE(db);
    EXPECT_TRUE(place.intact(*db));
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ?", {"Writer"}),
                                dbOpenForwardOnly);
    QSet<QString> present;
    for (; !rs->Eof(); rs->MoveNext()) {
        const QString d = rs->Fields("Description").toString();
        present.insert(d.mid(6));
        EXPECT_TRUE(rs->Fields("Code").toString().endsWith(d.mid(6)));
    }
    for (const QString& id : committed)
        EXPECT_TRUE(present.contains(id)) << "lost committed row " << id.toStdString();
    // The row being written when the kill came may have committed before its line was printed.
    EXPECT_LE(present.size(), committed.size() + 1); // at most the one in flight
}

TW_BOTH_BACKENDS(PresenceTest);

} // namespace
