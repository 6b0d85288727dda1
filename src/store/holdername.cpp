/*
 * Builds holder names from a log-on name, the host, the process id and a random 32-bit tag, and
 * reads the log-on name and the tag back out of a stored name by finding its " @" and its last
 * "/".
 */
#include "holdername.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

namespace tw {

namespace {
const QString kSeparator = QStringLiteral(" @");
}

QString newHolderName(const QString& logOnName)
{
    return makeHolderName(logOnName, QSysInfo::machineHostName(),
                          QCoreApplication::applicationPid(),
                          QRandomGenerator::system()->generate());
}

QString makeHolderName(const QString& logOnName, const QString& host, qint64 pid, quint32 tag)
{
    // The tag is always 8 lower-case hex digits, zero padded (255 gives "000000ff"), which
    // presenceKeyOf checks.
    const QString tail = QLatin1Char(':') + QString::number(pid) + QLatin1Char('/') +
                         QStringLiteral("%1").arg(tag, 8, 16, QLatin1Char('0'));
    // The host keeps only characters that cannot be taken for the separator.
    QString cleanHost;
    // Non-ASCII letters and digits become '_' too.
    for (QChar c : host)
        cleanHost +=
            (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') && c.unicode() < 128
                ? c
                : QChar(u'_');
    // With a 70-character log-on name, 2 for the separator and a 14-character tail, room is -6:
    // the host is emptied and left(80) then cuts the tail.
    const qsizetype room = HolderNameMax - logOnName.size() - kSeparator.size() - tail.size();
    cleanHost.truncate(std::max<qsizetype>(0, room));
    return (logOnName + kSeparator + cleanHost + tail).left(HolderNameMax);
}

QString logOnNameOf(const QString& holderName)
{
    // The last " @" is taken, so a log-on name that itself holds " @" keeps it.
    const qsizetype at = holderName.lastIndexOf(kSeparator);
    return at < 0 ? holderName : holderName.left(at);
}

std::optional<quint32> presenceKeyOf(const QString& holderName)
{
    if (!holderName.contains(kSeparator))
        return std::nullopt;
    const QString tag = holderName.section(QLatin1Char('/'), -1);
    bool ok = false;
    const quint32 key = tag.toUInt(&ok, 16);
    if (!ok || tag.size() != 8)
        return std::nullopt;
    return key;
}

} // namespace tw
