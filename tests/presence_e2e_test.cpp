// Presence on a library on a server that restarts under its copies: each copy is a process of
// its own with its main window (tests/tools/lockpeer.cpp) on a server of the test's own.

#include "holdername.h"
#include "lockpeer_client.h"
#include "privateserver.h"
#include "windowfixture.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

class ServerPresenceTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(server.started());
        m_team = server.newDatabase(QStringLiteral("team"));
        makeLibrary(m_team, {{"A", "one", QStringLiteral("first"), {}, {}},
                             {"A", "two", QStringLiteral("second"), {}, {}}});
    }
    std::unique_ptr<LockPeer> peer()
    {
        auto p = std::make_unique<LockPeer>(m_team);
        EXPECT_TRUE(p->ready()) << p->error().toStdString();
        return p;
    }
    // Whether another copy is present: an exclusive open is refused while one is.
    bool othersPresent()
    {
        try {
            dao::DBEngine::OpenDatabase(m_team, true)->Close();
            return false;
        } catch (const VbError& e) {
            return e.number() == err::InUseExclusive;
        }
    }

    PrivateServer server;
    QString m_team;
};

// A restart ends every session's presence. Copies that did nothing since are still there: the
// next copy to close must not take itself for the last one and clear their rows and locks, a
// third copy must not be handed an entry whose holder has unsaved text, and the idle copies
// take their presence again by themselves.
TEST_F(ServerPresenceTest, ARestartDoesNotMakeACopyThinkItIsTheLast)
{
    auto a = peer();
    auto b = peer();
    auto c = peer();
    a->send("click Aone");
    a->send("type  typed by a");
    ASSERT_EQ(lockHolder(m_team, "A", "one"), a->holder());
    ASSERT_EQ(userRows(m_team), 3);

    ASSERT_TRUE(server.restart());
    b->quit(); // at once: a and c have not connected again yet
    EXPECT_EQ(lockHolder(m_team, "A", "one"), a->holder());
    EXPECT_EQ(userRows(m_team), 2);

    c->send("click Aone");
    EXPECT_TRUE(c->state().byOther);
    a->send("click Atwo"); // a's text reaches the row: a still holds it
    EXPECT_EQ(libraryField(m_team, "A", "one", "Code").toString(),
              QStringLiteral("first typed by a"));
    ASSERT_TRUE(c->send("waitheld 10000").startsWith(QStringLiteral("held")));
    EXPECT_EQ(c->state().text, QStringLiteral("first typed by a"));

    // Left alone, both copies are present again within their keep-alive.
    ASSERT_TRUE(server.restart());
    QElapsedTimer t;
    t.start();
    while (!othersPresent() && t.elapsed() < 20000)
        QTest::qWait(250);
    EXPECT_TRUE(othersPresent());
    EXPECT_EQ(userRows(m_team), 2);
}

} // namespace
