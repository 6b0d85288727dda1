/*
 * Drives a second copy of the program's window, run by the lock peer program in its own process.
 * Commands go to its standard input, one command per line, and each answer comes back as one line
 * of standard output. The free functions below read or write the lock columns of a library's
 * CodeTable directly. LockPeer's constructor writes a settings file that turns on multi-user mode
 * for the given library, starts the peer offscreen, and waits for its ready line, which carries
 * the holder name its locks are written under. state() parses the peer's percent-encoded key=value
 * answer into a PeerState.
 */
#pragma once

// The test's end of a lock peer (tests/tools/lockpeer.cpp): another copy of the program's
// window in a process of its own, on a given library in multi-user mode, driven line by line.
// And small looks at the lock fields of a library, read directly.

#include "dbengine.h"

#include <QByteArray>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <csignal>

#ifndef TW_LOCK_PEER
#error "TW_LOCK_PEER names the lock peer program"
#endif

namespace tw::test {

// Wall-clock time in microseconds since the epoch, taken from the system clock, so it can jump if
// the clock is set.
inline qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What a peer's window shows, as its "state" line tells it.
struct PeerState {
    bool byOther = false, picture = false, readOnly = false, timer = false;
    QString tip, panelTip, selected, text;
    // The row number is filled from the "row" key; it stays 0 when the answer has no such key.
    qint64 row = 0;
};

// Owns the peer process and its own home and configuration folders. The folders are declared
// before the process, so they are destroyed after it.
class LockPeer {
public:
    explicit LockPeer(const QString& library)
    {
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        // Multi-user mode is switched on so that the peer takes locks in the shared library.
        s.setValue(QStringLiteral("Settings/MultiUser"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Settings/ShowWebPage"), QStringLiteral("0"));
        s.sync();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // The offscreen platform lets the window run with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardOutput);
        m_process.start(QStringLiteral(TW_LOCK_PEER), {});
        // Waits up to 60 s for the first line. After "ready " (6 characters) comes the
        // percent-encoded holder. Any other line, including "" when none came in time, becomes the
        // error together with the standard error so far.
        const QString first = reply(60000);
        if (first.startsWith(QStringLiteral("ready ")))
            m_holder = QUrl::fromPercentEncoding(first.mid(6).toLatin1());
        else
            m_error = QStringLiteral("no ready line: ") + first +
                      QString::fromLocal8Bit(m_process.readAllStandardError());
    }
    // Kills a peer that is still running, so a failed test leaves no process behind.
    ~LockPeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    LockPeer(const LockPeer&) = delete;
    LockPeer& operator=(const LockPeer&) = delete;

    // Counts as ready only when a non-empty holder came back.
    bool ready() const { return !m_holder.isEmpty(); }
    QString error() const { return m_error; }
    // The name this copy's window holds its locks under.
    const QString& holder() const { return m_holder; }
    qint64 pid() const { return m_process.processId(); }

    // Sends a command without waiting for its answer.
    void post(const QString& line)
    {
        // Appends the newline that ends a command line.
        m_process.write(line.toUtf8() + '\n');
        m_process.waitForBytesWritten(5000);
    }
    // The next answer line ("" when none came in time).
    QString reply(int ms = 30000)
    {
        // Loops because data can arrive in pieces. Each waitForReadyRead waits up to ms, so a
        // reply that trickles in can take longer than ms in total. The loop ends when a whole line
        // is buffered, the process has stopped, or a wait times out.
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(ms))
                break;
        }
        return m_process.canReadLine() ? QString::fromUtf8(m_process.readLine()).trimmed()
                                       : QString();
    }
    QString send(const QString& line, int ms = 30000)
    {
        post(line);
        return reply(ms);
    }
    // Parses "byOther=1 tip=Locked%20by%20x row=42" into byOther true, tip "Locked by x" and row
    // 42. Unknown keys are ignored, and fields that are absent keep their defaults.
    PeerState state()
    {
        PeerState s;
        const QString line = send(QStringLiteral("state"));
        for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = part.section(QLatin1Char('='), 0, 0);
            // section(1) keeps everything after the first '=', and the value is decoded only after
            // the split.
            const QString value =
                QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 1).toLatin1());
            if (key == QLatin1String("byOther"))
                s.byOther = value == QLatin1String("1");
            else if (key == QLatin1String("pic"))
                s.picture = value == QLatin1String("1");
            else if (key == QLatin1String("readonly"))
                s.readOnly = value == QLatin1String("1");
            else if (key == QLatin1String("timer"))
                s.timer = value == QLatin1String("1");
            else if (key == QLatin1String("tip"))
                s.tip = value;
            else if (key == QLatin1String("paneltip"))
                s.panelTip = value;
            else if (key == QLatin1String("selected"))
                s.selected = value;
            else if (key == QLatin1String("text"))
                s.text = value;
            else if (key == QLatin1String("row"))
                s.row = value.toLongLong();
        }
        return s;
    }
    QString lastMessage()
    {
        // Drops the first eight characters of the answer and percent-decodes the rest.
        return QUrl::fromPercentEncoding(send(QStringLiteral("lastmessage")).mid(8).toLatin1());
    }
    // Unloads the window the normal way and waits for the process to end.
    void quit()
    {
        // Waits for the answer to quit before closing standard input, then gives the process up to
        // 20 s to end.
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        m_process.waitForFinished(20000);
    }
    // SIGKILL cannot be caught, so the window gets no chance to unload, and any locks it wrote
    // stay in the library.
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QTemporaryDir m_home, m_config;
    QProcess m_process;
    QString m_holder;
    QString m_error;
};

// ---- The library, read and written directly ---------------------------------------------------

inline void execOn(const QString& path, const dao::Sql& sql)
{
    // Opens the library, runs one statement and closes it again.
    auto db = dao::DBEngine::OpenDatabase(path);
    db->Execute(sql);
    db->Close();
}

// The holder stored in the entry's row; "" when it is free (or gone).
inline QString lockHolder(const QString& path, const QString& group, const QString& description)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    // A snapshot is enough because the rows are only read.
    auto rs = db->OpenRecordset(
        dao::Sql(QStringLiteral("SELECT \"MultiUserLocked\" AS L, \"MultiUserName\" AS N FROM "
                                "\"CodeTable\" WHERE \"Group\" = ? AND \"Description\" = ?"),
                 {group, description}),
        dao::dbOpenSnapshot);
    QString holder;
    // Eof means no row matches; holder then stays "", as it does when L is false.
    if (!rs->Eof() && rs->Fields(QStringLiteral("L")).toBool())
        holder = rs->Fields(QStringLiteral("N")).toString();
    rs->Close();
    db->Close();
    return holder;
}

// Writes a lock (or, for "", frees the row) as another copy would.
inline void setLock(const QString& path, const QString& group, const QString& description,
                    const QString& holder)
{
    // MultiUserLocked is true exactly when holder is non-empty, so "" clears the flag and the name
    // together.
    execOn(path, dao::Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                         "\"MultiUserName\" = ? WHERE \"Group\" = ? AND "
                                         "\"Description\" = ?"),
                          {!holder.isEmpty(), holder, group, description}));
}

inline int lockedCount(const QString& path)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    // Counts every row whose flag is 1, whoever holds it.
    auto rs = db->OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM \"CodeTable\" WHERE "
                                               "\"MultiUserLocked\" = 1"),
                                dao::dbOpenSnapshot);
    const int n = rs->Fields(QStringLiteral("N")).toInt();
    rs->Close();
    db->Close();
    return n;
}

} // namespace tw::test
