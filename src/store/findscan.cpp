/*
 * Counts the entries matching a find's filter, group by group, by reading "CodeTable" in slices of
 * row ids between the lowest and highest id seen at construction. Each step reads one slice and
 * then sizes the next from how long this one took. run repeats steps and reports position against
 * total to a progress object, which can stop it. Hits are merged under a key that folds ASCII
 * letter case, keeping the first spelling seen, and groupCounts orders them by that key.
 */
#include "findscan.h"

#include "statement.h"
#include "stepprogress.h"
#include "vberror.h"

#include <algorithm>

namespace tw {

using dao::Sql;

namespace {
// The key SQLite's NOCASE gives a name: its UTF-8 with ASCII capitals made small.
QByteArray nameKey(const QString& name)
{
    // Only bytes 'A'..'Z' change; bytes of non-ASCII characters are kept, so "Ab" and "aB" share a
    // key but "É" and "é" do not.
    QByteArray key = name.toUtf8();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return key;
}

constexpr qint64 kLargestSlice = qint64(1) << 40;
} // namespace

FindScan::FindScan(dao::Database& db, const Sql& filter) : m_db(db), m_filter(filter)
{
    // The span of row ids (none in an empty table: nothing to read).
    const auto edge = [&](const char* which) {
        // On an empty table MIN and MAX return one row holding NULL, which marks the scan done;
        // the atEnd test covers a query with no row.
        Query q(db, Sql(QStringLiteral("SELECT %1(rowid) AS Edge FROM \"CodeTable\"")
                            .arg(QLatin1String(which))));
        const QVariant v = q.atEnd() ? QVariant() : q.value(QStringLiteral("Edge"));
        m_done = m_done || v.isNull();
        return v.toLongLong();
    };
    m_first = edge("MIN");
    m_last = edge("MAX");
    m_next = m_first;
}

qint64 FindScan::position() const
{
    // Once done, position equals total even though m_next stays at the last slice's start; with
    // ids 5..14 and m_next 9 it is 4 of 10.
    return m_done ? total() : m_next - m_first;
}

qint64 FindScan::total() const
{
    // Never below 1, so an empty table (last -1, first 0) gives no zero divisor.
    return std::max<qint64>(1, m_last - m_first + 1);
}

bool FindScan::step(int budgetMs)
{
    if (m_done)
        return true;
    // Compares the distance rather than adding m_next + m_slice, which could overflow near the top
    // of the row id range.
    const qint64 to = m_last - m_next < m_slice ? m_last : m_next + m_slice - 1;
    QElapsedTimer timer;
    timer.start();
    readSlice(m_next, to);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The next slice takes about the time asked, at the pace of this one (within bounds, so
    // that one slow or empty stretch does not swing it too far).
    const double span = double(to - m_next + 1);
    // A slice of 256 ids taking 50 ms against a 25 ms budget wants 128, inside the bounds
    // 64..2048; a slice timed at 0 ms grows eightfold.
    const double wanted = ms > 0 ? span * budgetMs / ms : span * 8;
    m_slice = qint64(std::clamp(wanted, std::max(16.0, span / 4), std::min(span * 8, 1e12)));
    m_slice = std::min(m_slice, kLargestSlice);
    if (to >= m_last)
        m_done = true;
    else
        m_next = to + 1;
    return m_done;
}

bool FindScan::run(StepProgress* progress, int sliceMs)
{
    while (!step(sliceMs))
        if (progress && !progress->advance(position(), total()))
            return false;
    return true;
}

Sql FindScan::sliceStatement(const Sql& filter, qint64 from, qint64 to)
{
    QString where = filter.text.trimmed();
    // The leading WHERE is dropped so the filter can follow the rowid range with AND; the range's
    // two parameters go first to match the order of the placeholders.
    if (where.startsWith(QLatin1String("WHERE "), Qt::CaseInsensitive))
        where = where.mid(6);
    QVariantList params{from, to};
    params += filter.params;
    return Sql(QStringLiteral("SELECT \"Group\", COUNT(*) AS Entries FROM \"CodeTable\" NOT "
                              "INDEXED WHERE rowid >= ? AND rowid <= ?") +
                   (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where) +
                   QStringLiteral(" GROUP BY \"Group\""),
               params);
}

void FindScan::readSlice(qint64 from, qint64 to)
{
    Query rows(m_db, sliceStatement(m_filter, from, to));
    for (; !rows.atEnd(); rows.next()) {
        const QVariant value = rows.value(QStringLiteral("Group"));
        if (value.isNull())
            throw VbError(94, QStringLiteral("Invalid use of Null: an entry has no group."));
        const QString name = value.toString();
        // The first spelling read names the group; later ones with the same key only add to its
        // count.
        Group& g = m_groups[nameKey(name)];
        if (g.name.isEmpty())
            g.name = name;
        g.count += rows.value(QStringLiteral("Entries")).toLongLong();
    }
}

QList<QPair<QString, qint64>> FindScan::groupCounts() const
{
    QList<QByteArray> keys = m_groups.keys();
    // Sorting the byte keys gives the order NOCASE gives the names.
    std::sort(keys.begin(), keys.end());
    QList<QPair<QString, qint64>> out;
    out.reserve(keys.size());
    for (const QByteArray& k : keys) {
        const Group& g = m_groups.value(k);
        out.append({g.name, g.count});
    }
    return out;
}

} // namespace tw
