#pragma once

// Small fixtures for the engine tests: a library built in the test, file snapshots, and the
// path of the peer helper that plays another copy of the program.

#include "dbengine.h"
#include "errorof.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tw::dao::testutil {

using tw::test::errorOf;

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A library with the entry table the program uses, as this test needs it.
inline void makeCodeTable(Database& db)
{
    db.Execute(Sql("CREATE TABLE \"CodeTable\" ("
                   "\"Group\" TEXT(255) NOT NULL COLLATE NOCASE, "
                   "\"Description\" TEXT(255) NOT NULL COLLATE NOCASE, "
                   "\"Code\" LONGTEXT, \"OLEModule\" LONGBLOB, \"FileName\" TEXT(255), "
                   "\"ColourCode\" BOOLEAN, \"MultiUserLocked\" BOOLEAN, "
                   "\"MultiUserName\" TEXT(80))"));
    db.Execute(Sql("CREATE UNIQUE INDEX \"CodeTableKey\" ON \"CodeTable\" (\"Group\", "
                   "\"Description\")"));
}

inline void addEntry(Database& db, const QString& group, const QString& desc, const QVariant& code)
{
    db.Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                   "\"ColourCode\", \"MultiUserLocked\", \"MultiUserName\") VALUES (?, ?, ?, "
                   "?, ?, '')",
                   {group, desc, code, true, false}));
}

inline QString newLibrary(const QTemporaryDir& dir,
                          const QString& name = QStringLiteral("Code.mdb"))
{
    const QString path = dir.filePath(name);
    auto db = DBEngine::CreateDatabase(path);
    makeCodeTable(*db);
    return path;
}

inline QString peerPath()
{
    const QByteArray env = qgetenv("TARNWICK_TEST_HELPERS");
    const QString dir =
        env.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(env);
    return QDir(dir).filePath(QStringLiteral("engine_peer"));
}

// Another copy of the program holding a library open until it is told to stop.
class Peer {
public:
    Peer(const QString& library, const QString& mode)
    {
        m_proc.setProgram(peerPath());
        m_proc.setArguments({QStringLiteral("hold"), library, mode});
        m_proc.start();
        m_proc.waitForStarted(10000);
        m_proc.waitForReadyRead(10000);
        m_firstLine = QString::fromUtf8(m_proc.readLine()).trimmed();
    }
    ~Peer() { stop(); }
    const QString& firstLine() const { return m_firstLine; }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.write("quit\n");
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(10000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }

private:
    QProcess m_proc;
    QString m_firstLine;
};

// Runs the peer once with the given arguments and returns its output.
inline QString runPeer(const QStringList& args)
{
    QProcess p;
    p.start(peerPath(), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace tw::dao::testutil
