#pragma once

// Another copy of the program on the same library, as a real process (engine_peer).

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tw::test {

// Runs one statement in another copy, its values bound; returns what the copy said ("changed
// N" or "error N ...").
inline QString otherCopyRuns(const QString& path, const QString& sql, const QStringList& values = {})
{
    QProcess other;
    other.start(QStringLiteral(TW_ENGINE_PEER),
                QStringList{QStringLiteral("exec"), path, sql} + values);
    other.waitForFinished(30000);
    return QString::fromUtf8(other.readAllStandardOutput()).trimmed();
}

} // namespace tw::test
