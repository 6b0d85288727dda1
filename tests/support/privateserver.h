#pragma once

// A test server of the test's own (scripts/test-server.sh), so that restarting it or taking it
// out of reach touches no other test: its socket folder, a URI of a database on it, a restart,
// and a spell out of reach (its connections ended and its socket hidden, as a server that is
// down looks to a client).

#include "backendtestutil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef TW_TEST_SERVER_SCRIPT
#error "TW_TEST_SERVER_SCRIPT names scripts/test-server.sh"
#endif

namespace tw::test {

class PrivateServer {
public:
    PrivateServer() : m_state(m_dir.filePath(QStringLiteral("server.env")))
    {
        m_started = script(QStringLiteral("start"));
        const QString text = QString::fromUtf8(dao::testutil::fileBytes(m_state));
        static const QRegularExpression line(QStringLiteral("^PGHOST='([^']*)'$"),
                                             QRegularExpression::MultilineOption);
        m_host = line.match(text).captured(1);
    }
    ~PrivateServer()
    {
        if (!m_hidden.isEmpty())
            reachable();
        if (m_started)
            script(QStringLiteral("stop"));
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return m_started && !m_host.isEmpty(); }
    const QString& host() const { return m_host; }
    QString uri(const QString& database = QStringLiteral("postgres")) const
    {
        return dao::testutil::serverUri(database, m_host);
    }
    // A new empty database on it; returns its URI.
    QString newDatabase(const QString& name)
    {
        dao::testutil::RawServer admin(QStringLiteral("postgres"), m_host);
        const QStringList r = admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
        EXPECT_TRUE(r.isEmpty()) << r.join(' ').toStdString();
        return uri(name);
    }
    bool restart() { return script(QStringLiteral("restart")); }

    // Out of reach: every client's connection ended, and no new one can be made.
    bool unreachable()
    {
        {
            dao::testutil::RawServer admin(QStringLiteral("postgres"), m_host);
            admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE pid <> pg_backend_pid() AND backend_type = 'client "
                                      "backend'"));
        }
        const QDir dir(m_host);
        for (const QString& name :
             dir.entryList({QStringLiteral(".s.PGSQL.*")}, QDir::System | QDir::Hidden))
            if (!name.endsWith(QLatin1String(".lock")))
                m_hidden << name;
        for (const QString& name : std::as_const(m_hidden))
            if (!QFile::rename(dir.filePath(name), dir.filePath(QStringLiteral("hidden") + name)))
                return false;
        return !m_hidden.isEmpty();
    }
    void reachable()
    {
        const QDir dir(m_host);
        for (const QString& name : std::as_const(m_hidden))
            QFile::rename(dir.filePath(QStringLiteral("hidden") + name), dir.filePath(name));
        m_hidden.clear();
    }

private:
    bool script(const QString& cmd)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(TW_TEST_SERVER_SCRIPT), cmd, m_state});
        const bool ok = p.waitForFinished(180000) && p.exitCode() == 0;
        EXPECT_TRUE(ok) << cmd.toStdString() << ": " << p.readAllStandardError().toStdString();
        return ok;
    }
    QTemporaryDir m_dir;
    QString m_state;
    QString m_host;
    QStringList m_hidden;
    bool m_started = false;
};

} // namespace tw::test
