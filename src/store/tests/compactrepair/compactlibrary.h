#pragma once

// Fixtures for the compact and repair tests: a library with code, attachments and locks, its
// rows as text, file bytes, and another copy of the program holding the library open.

#include "dbengine.h"
#include "prompts.h"
#include "schema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages (defined once for the test headers that share it).
#ifndef TW_TEST_QSTRING_PRINTTO
#define TW_TEST_QSTRING_PRINTTO
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
#endif

namespace tw::compacttest {

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A library of `count` entries in ten groups: code of up to ~12 KB, an attachment every 7th,
// entries whose number is a multiple of 5 locked by "bob". Rows from `firstDeleted` on are
// deleted again, which leaves free pages for a compaction to drop.
inline void makeLibrary(const QString& path, int count, int firstDeleted = -1)
{
    UpgradeDatabase(path);
    auto db = dao::DBEngine::OpenDatabase(path);
    db->BeginTrans();
    for (int i = 0; i < count; ++i) {
        const bool attached = i % 7 == 3;
        db->Execute(dao::Sql(
            "INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", \"OLEModule\", "
            "\"FileName\", \"ColourCode\", \"MultiUserLocked\", \"MultiUserName\") VALUES (?, ?, "
            "?, ?, ?, ?, ?, ?)",
            {QStringLiteral("Group %1").arg(i % 10), QStringLiteral("Entry \"%1\" O'Neil").arg(i),
             attached ? QVariant()
                      : QVariant(QStringLiteral("' line %1\nDim x\n").arg(i).repeated(1 + i % 600)),
             attached ? QVariant(QByteArray(3000 + i, char('A' + i % 26))) : QVariant(),
             attached ? QVariant(QStringLiteral("File%1.bas").arg(i)) : QVariant(), true,
             i % 5 == 0, i % 5 == 0 ? QStringLiteral("bob") : QString()}));
    }
    db->CommitTrans();
    if (firstDeleted >= 0)
        db->Execute(dao::Sql("DELETE FROM \"CodeTable\" WHERE CAST(substr(\"Description\", 8) AS "
                             "INTEGER) >= ?",
                             {firstDeleted}));
}

// Every row of CodeTable as one line (large values by their hash), in key order. With
// `withLocks` false the lock fields are left out.
inline QStringList libraryRows(const QString& path, bool withLocks = true)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(
        dao::Sql("SELECT * FROM \"CodeTable\" ORDER BY \"Group\", \"Description\""),
        dao::dbOpenForwardOnly);
    QStringList rows;
    const auto hash = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
    };
    for (; !rs->Eof(); rs->MoveNext()) {
        QString row = rs->Fields("Group").toString() + '|' + rs->Fields("Description").toString() +
                      '|' + hash(rs->Fields("Code").toString().toUtf8()) + '|' +
                      hash(rs->Fields("OLEModule").toByteArray()) + '|' +
                      rs->Fields("FileName").toString();
        if (withLocks)
            row += '|' + rs->Fields("MultiUserLocked").toString() + '|' +
                   rs->Fields("MultiUserName").toString();
        rows << row;
    }
    return rows;
}

inline QString integrity(const QString& path)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs = db->OpenRecordset(dao::Sql("PRAGMA integrity_check"), dao::dbOpenSnapshot);
    return rs->Fields("integrity_check").toString();
}

inline int lockedRows(const QString& path)
{
    auto db = dao::DBEngine::OpenDatabase(path);
    auto rs =
        db->OpenRecordset(dao::Sql("SELECT * FROM \"CodeTable\" WHERE \"MultiUserLocked\" <> 0"),
                          dao::dbOpenSnapshot);
    return int(rs->RecordCount());
}

// Another copy of the program with the library open until stop().
class HoldingCopy {
public:
    explicit HoldingCopy(const QString& library)
    {
        m_proc.start(QStringLiteral(TW_ENGINE_PEER), {"hold", library, "shared"});
        m_proc.waitForStarted(30000);
        m_proc.waitForReadyRead(30000);
        m_ready = m_proc.readLine().trimmed() == "ready";
    }
    ~HoldingCopy() { stop(); }
    bool ready() const { return m_ready; }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.write("quit\n");
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(30000))
            m_proc.kill();
        m_proc.waitForFinished(10000);
    }

private:
    QProcess m_proc;
    bool m_ready = false;
};

// Prompts whose message boxes run a function of the test to answer.
class AnsweringPrompts : public ScriptedPrompts {
public:
    std::function<int(const QString&, int)> answer;
    int MsgBox(const QString& prompt, int flags, const QString& title) override
    {
        const int a = answer(prompt, flags);
        answerMsgBox(a);
        return ScriptedPrompts::MsgBox(prompt, flags, title);
    }
};

} // namespace tw::compacttest
