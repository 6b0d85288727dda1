#pragma once

// A find over every entry, for a filter no index can answer (a LIKE on the names and code):
// the table is read in the file's own order ("NOT INDEXED": through the group index, SQLite
// would fetch the rows in key order, jumping about the file), and only the hits are sorted.
// It reads a slice of row ids at a time, each of about `sliceMs`, so that its caller can keep
// the window answering between slices, show how far it has come and stop it; a find that is
// stopped has changed nothing.

#include "dbengine.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace tw {

class StepProgress;

class FindScan {
public:
    // `filter` is a find's "WHERE (...)" clause on "CodeTable".
    FindScan(dao::Database& db, const dao::Sql& filter);

    // Reads slices for about `budgetMs` (at least one); true once every row has been read.
    bool step(int budgetMs);
    bool done() const { return m_done; }
    // How far the read has come: row ids read of the table's span.
    qint64 position() const;
    qint64 total() const;

    // Runs to the end, telling `progress` (when given) after each slice; false when it said
    // stop.
    bool run(StepProgress* progress, int sliceMs = 25);

    // The groups with hits, in the library's order of group names (letter case of ASCII
    // letters ignored, as the group's key does), with the number of hits in each.
    QList<QPair<QString, qint64>> groupCounts() const;

    // The statement of one slice: the groups of the hits among row ids [from, to].
    static dao::Sql sliceStatement(const dao::Sql& filter, qint64 from, qint64 to);

private:
    void readSlice(qint64 from, qint64 to);

    dao::Database& m_db;
    dao::Sql m_filter;
    qint64 m_first = 0; // the lowest row id, and the highest
    qint64 m_last = -1;
    qint64 m_next = 0;    // the first row id not yet read
    qint64 m_slice = 256; // row ids a slice, grown or shrunk to take about the time asked
    bool m_done = false;
    struct Group {
        QString name;
        qint64 count = 0;
    };
    QHash<QByteArray, Group> m_groups; // by the name's key (UTF-8, ASCII letters small)
};

} // namespace tw
