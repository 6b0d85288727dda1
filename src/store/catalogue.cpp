/*
 * Reads and changes CodeTable and the UserList table by building parameterised Sql for Query and
 * m_db.Execute. Each CodeTable entry is a Group and Description pair with optional code, an
 * attached file package and multi-user lock fields. A find filter is an optional WHERE clause
 * whose text and params are appended to the reading queries; groupClause adds a group condition to
 * it. Successful renames and moves are reported afterwards through the m_renamed callback. Changes
 * that must see a consistent row run in a Transaction, which takes no effect unless commit is
 * reached.
 */
#include "catalogue.h"

#include "errortrapping.h"
#include "findscan.h"
#include "schema.h"
#include "statement.h"

#include <limits>

namespace tw {

using dao::Sql;

namespace {

// A group's rows within a find filter: the filter's clause with the group's condition added.
Sql groupClause(const Sql& filter, const QString& group)
{
    // With an empty filter the clause opens its own WHERE. Otherwise the filter must already be a
    // WHERE clause, and the group's parameter is appended after the filter's so each ? lines up.
    // Example: "WHERE x LIKE ?" with ["%a%"] and group "G" gives "WHERE x LIKE ? AND "Group" = ?"
    // with ["%a%", "G"].
    Sql clause;
    if (filter.isEmpty()) {
        clause.text = QStringLiteral("WHERE (\"Group\" = ?)");
    } else {
        clause.text = filter.text + QStringLiteral(" AND \"Group\" = ?");
        clause.params = filter.params;
    }
    clause.params.append(group);
    return clause;
}

QString requiredText(const QVariant& v, const char* what)
{
    // A NULL value raises error 94 naming the missing field. An empty string passes through
    // unchanged.
    if (v.isNull())
        throw VbError(94, QStringLiteral("Invalid use of Null: an entry has no %1.")
                              .arg(QString::fromLatin1(what)));
    return v.toString();
}

} // namespace

// ---- Reading -------------------------------------------------------------------------------

qint64 Catalogue::countEntries(const Sql& filter)
{
    // COUNT of Description skips rows whose Description is NULL. The filter text is appended right
    // after the table name, so it must be empty or a bare WHERE clause.
    return Query::number(
        m_db,
        Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM \"CodeTable\" ") +
                filter.text,
            filter.params),
        QStringLiteral("TotalRecords"));
}

void Catalogue::forEachGroup(const Sql& filter, const std::function<bool(const QString&)>& visit)
{
    Query groups(m_db, Sql(QStringLiteral("SELECT DISTINCT \"Group\" FROM \"CodeTable\" ") +
                               filter.text + QStringLiteral(" ORDER BY \"Group\""),
                           filter.params));
    // The walk stops as soon as visit returns false. A NULL group raises error 94 partway through,
    // after earlier groups have already been visited.
    for (; !groups.atEnd(); groups.next())
        if (!visit(requiredText(groups.value(QStringLiteral("Group")), "group")))
            return;
}

bool Catalogue::forEachGroupCount(const Sql& filter,
                                  const std::function<bool(const QString&, qint64)>& visit,
                                  StepProgress* progress)
{
    // Returns false only when the scan's run returns false. An early stop by visit still returns
    // true.
    if (!filter.isEmpty()) {
        // A find: no index holds what it looks for, so the table is read in file order, in
        // slices that tell `progress` how far they have come.
        FindScan scan(m_db, filter);
        if (!scan.run(progress))
            return false;
        for (const auto& [group, count] : scan.groupCounts())
            if (!visit(group, count))
                break;
        return true;
    }
    // COUNT(*): the names are never null, and the narrowest index that holds the group serves.
    Query groups(m_db, Sql(QStringLiteral("SELECT \"Group\", COUNT(*) AS Entries FROM "
                                          "\"CodeTable\" GROUP BY \"Group\" ORDER BY \"Group\"")));
    // Stopping early by visit still returns true, so the caller cannot tell a stop apart from a
    // completed walk.
    for (; !groups.atEnd(); groups.next())
        if (!visit(requiredText(groups.value(QStringLiteral("Group")), "group"),
                   groups.value(QStringLiteral("Entries")).toLongLong()))
            break;
    return true;
}

void Catalogue::forEachEntry(const QString& group, const Sql& filter,
                             const std::function<void(const EntryName&)>& visit)
{
    // Parameters come from groupClause, the filter's first and the group's last, in the order of
    // the ?s.
    const Sql clause = groupClause(filter, group);
    Query rows(m_db, Sql(QStringLiteral("SELECT rowid AS \"RowId\", \"Group\", \"Description\" "
                                        "FROM \"CodeTable\" ") +
                             clause.text + QStringLiteral(" ORDER BY \"Group\", \"Description\""),
                         clause.params));
    for (; !rows.atEnd(); rows.next()) {
        EntryName e;
        // A NULL Description raises error 94 for that row, after earlier rows have already been
        // visited.
        e.description = requiredText(rows.value(QStringLiteral("Description")), "name");
        e.group = rows.value(QStringLiteral("Group")).toString();
        e.rowId = rows.value(QStringLiteral("RowId")).toLongLong();
        visit(e);
    }
}

QHash<QString, QString> Catalogue::attachmentsWithoutCode(const QString& group, const Sql& filter)
{
    const Sql clause = groupClause(filter, group);
    QHash<QString, QString> files;
    // The AND after the clause is valid because groupClause always produces a WHERE. Only rows
    // with a package and no code, NULL or empty, are selected.
    Query rows(m_db,
               Sql(QStringLiteral("SELECT \"Description\", \"FileName\" FROM \"CodeTable\" ") +
                       clause.text +
                       QStringLiteral(" AND \"OLEModule\" IS NOT NULL AND (\"Code\" IS NULL OR "
                                      "\"Code\" = '')"),
                   clause.params));
    // Keys are case-folded descriptions, so lookups must fold their key too. When two descriptions
    // differ only in case, the later row's file name replaces the earlier one.
    for (; !rows.atEnd(); rows.next())
        files.insert(rows.value(QStringLiteral("Description")).toString().toCaseFolded(),
                     rows.value(QStringLiteral("FileName")).toString());
    return files;
}

std::optional<qint64> Catalogue::findEntry(const QString& group, const QString& description)
{
    Query q(m_db, Sql(QStringLiteral("SELECT rowid AS \"RowId\" FROM \"CodeTable\" WHERE "
                                     "\"Group\" = ? AND \"Description\" = ?"),
                      {group, description}));
    // If the group and description pair occurs more than once, only the first row returned is
    // used.
    if (q.atEnd())
        return std::nullopt;
    return q.value(QStringLiteral("RowId")).toLongLong();
}

std::optional<EntryName> Catalogue::entry(qint64 rowId)
{
    Query q(m_db, Sql(QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" "
                                     "WHERE rowid = ?"),
                      {rowId}));
    if (q.atEnd())
        return std::nullopt;
    return EntryName{rowId, q.value(QStringLiteral("Group")).toString(),
                     q.value(QStringLiteral("Description")).toString()};
}

bool Catalogue::rowExists(qint64 rowId)
{
    // True when some row has this rowid; a deleted row gives 0 and so false.
    return Query::number(m_db,
                         Sql(QStringLiteral("SELECT COUNT(*) AS Remaining FROM \"CodeTable\" "
                                            "WHERE rowid = ?"),
                             {rowId}),
                         QStringLiteral("Remaining")) > 0;
}

qint64 Catalogue::lockedCount(const QString& group)
{
    // Only rows whose lock field equals true are counted; NULL lock fields are not.
    return Query::number(m_db,
                         Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM "
                                            "\"CodeTable\" WHERE \"Group\" = ? AND "
                                            "\"MultiUserLocked\" = ?"),
                             {group, true}),
                         QStringLiteral("TotalRecords"));
}

Sql Catalogue::entryQuery(const QString& group, const QString& description)
{
    return Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                              "\"Description\" = ?"),
               {group, description});
}

Sql Catalogue::rowQuery(qint64 rowId)
{
    return Sql(QStringLiteral("SELECT * FROM \"CodeTable\" WHERE rowid = ?"), {rowId});
}

// ---- Changes -------------------------------------------------------------------------------

void Catalogue::checkNameLength(const QString& name)
{
    // The length is counted in QString UTF-16 units, so a character outside the Basic Multilingual
    // Plane counts as two.
    if (name.size() > MaxNameLength)
        throw VbError(err::FieldTooSmall,
                      QStringLiteral("The name is too long: a group or entry name holds at most "
                                     "%1 characters, and this one has %2.")
                          .arg(MaxNameLength)
                          .arg(name.size()));
}

void Catalogue::renamed(std::optional<qint64> row, const QVariantMap& where, const QString& field,
                        const QString& value)
{
    // With no callback installed, renames still happen and nobody is told.
    if (m_renamed)
        m_renamed(row, where, field, value);
}

qint64 Catalogue::createEntry(const QString& group, const QString& description)
{
    // Both names are checked before the recordset opens, so an over-long name writes nothing.
    checkNameLength(group);
    checkNameLength(description);
    // Appending reads no existing row.
    auto rs =
        m_db.OpenRecordset(QStringLiteral("CodeTable"), dao::dbOpenDynaset, dao::dbAppendOnly);
    // A new entry starts with ColourCode on. After Update, LastModified gives the appended row's
    // id, which is returned.
    rs->AddNew();
    rs->SetField(QStringLiteral("Group"), group);
    rs->SetField(QStringLiteral("Description"), description);
    rs->SetField(QStringLiteral("ColourCode"), true);
    rs->Update();
    const qint64 rowId = rs->LastModified();
    rs->Close();
    return rowId;
}

qint64 Catalogue::renameEntry(qint64 rowId, const QString& newName)
{
    checkNameLength(newName);
    const qint64 n = m_db.Execute(
        Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Description\" = ? WHERE rowid = ?"),
            {newName, rowId}));
    // Listeners hear only of renames that changed a row. They get the row id and an empty where
    // map.
    if (n > 0)
        renamed(rowId, {}, QStringLiteral("Description"), newName);
    return n;
}

qint64 Catalogue::renameGroup(const QString& group, const QString& newName,
                              const std::function<bool()>& mayGo)
{
    checkNameLength(newName);
    // mayGo is asked inside the transaction. Returning -1 before commit leaves the update unmade.
    Transaction t(m_db);
    if (mayGo && !mayGo())
        return -1; // rolled back: nothing changed
    const qint64 n = m_db.Execute(
        Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ? WHERE \"Group\" = ?"),
            {newName, group}));
    t.commit();
    // The callback runs after commit. It gets no row id and a where map with the old group,
    // because many rows may have changed.
    if (n > 0)
        renamed(std::nullopt, {{QStringLiteral("Group"), group}}, QStringLiteral("Group"),
                newName);
    return n;
}

qint64 Catalogue::moveEntry(const QString& group, const QString& description,
                            const QString& toGroup)
{
    checkNameLength(toGroup);
    const qint64 n =
        m_db.Execute(Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ? WHERE "
                                        "\"Group\" = ? AND \"Description\" = ?"),
                         {toGroup, group, description}));
    // The where map holds both old names, which identify the entry that moved.
    if (n > 0)
        renamed(std::nullopt,
                {{QStringLiteral("Group"), group}, {QStringLiteral("Description"), description}},
                QStringLiteral("Group"), toGroup);
    return n;
}

qint64 Catalogue::deleteEntry(const QString& group, const QString& description)
{
    // Removes every row with this name pair, duplicates included, and returns how many went.
    return m_db.Execute(Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                           "\"Description\" = ?"),
                            {group, description}));
}

qint64 Catalogue::deleteGroup(const QString& group)
{
    return m_db.Execute(
        Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE \"Group\" = ?"), {group}));
}

qint64 Catalogue::storeAttachment(qint64 rowId, const QString& fileName, const QVariant& package,
                                  const std::optional<QVariant>& code)
{
    // Code is set only when it is given, so passing nullopt leaves the stored Code untouched. With
    // code given, the params are [fileName, package, code, rowId], matching the ?s.
    Sql sql(QStringLiteral("UPDATE \"CodeTable\" SET \"FileName\" = ?, \"OLEModule\" = ?"),
            {fileName, package});
    if (code) {
        sql.text += QStringLiteral(", \"Code\" = ?");
        sql.params.append(*code);
    }
    sql.text += QStringLiteral(" WHERE rowid = ?");
    sql.params.append(rowId);
    return m_db.Execute(sql);
}

qint64 Catalogue::storeAttachment(qint64 rowId, const QString& fileName, qint64 size,
                                  const dao::Database::BlobFill& fill,
                                  const std::optional<QVariant>& code)
{
    // One statement writes the row once: name, code and package together (no placeholder of
    // the package's size written first and filled in afterwards).
    return storeAttachment(rowId, fileName, QVariant::fromValue(dao::BlobValue{size, fill}), code);
}

qint64 Catalogue::changeIfStillEntry(const EntryName& entry, const std::function<qint64()>& change)
{
    // Returns 0 when the row cannot be held and when it no longer carries the expected names.
    // change runs only after both checks pass, and its count is returned once committed.
    Transaction t(m_db);
    // The row held first (a server locks just that row; a file's write transaction holds the
    // library): no other copy changes it between the check and the change. Nothing of the row
    // is written for the hold, so a row holding a large attachment is not copied for it.
    if (!m_db.HoldRow(QStringLiteral("CodeTable"), entry.rowId))
        return 0;
    const std::optional<EntryName> now = this->entry(entry.rowId);
    if (!now || now->group != entry.group || now->description != entry.description)
        return 0; // rolled back: nothing changed
    const qint64 n = change();
    t.commit();
    return n;
}

// ---- Record locks --------------------------------------------------------------------------

namespace {
// The condition that a row still holds the entry `entry` names, for a WHERE clause.
QString sameEntryCondition(const EntryName& entry, QVariantList& params)
{
    // A null group or description leaves that field unchecked, so the overloads that take only a
    // row id match on rowid alone. An empty but non-null string is still compared.
    QString where = QStringLiteral("rowid = ?");
    params << entry.rowId;
    if (!entry.group.isNull()) {
        where += QStringLiteral(" AND \"Group\" = ?");
        params << entry.group;
    }
    if (!entry.description.isNull()) {
        where += QStringLiteral(" AND \"Description\" = ?");
        params << entry.description;
    }
    return where;
}
} // namespace

qint64 Catalogue::takeLock(qint64 rowId, const QString& holder)
{
    return takeLock(EntryName{rowId, QString(), QString()}, holder);
}

qint64 Catalogue::takeLock(const EntryName& entry, const QString& holder)
{
    // Parameters follow the ?s: the two SET values, then the entry condition, then false and
    // holder for the lock test. The lock is taken only when the row's lock field is unset or
    // false, or when holder already holds it, so retaking one's own lock counts as success. The
    // result is 0 when someone else holds it or the row no longer matches.
    QVariantList params{true, holder};
    const QString where = sameEntryCondition(entry, params);
    params << false << holder;
    return m_db.Execute(
        Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, \"MultiUserName\" "
                           "= ? WHERE ") +
                where +
                QStringLiteral(" AND (\"MultiUserLocked\" IS NULL OR \"MultiUserLocked\" = ? OR "
                               "\"MultiUserName\" = ?)"),
            params));
}

std::optional<Catalogue::LockFields> Catalogue::lockOf(qint64 rowId)
{
    return lockOf(EntryName{rowId, QString(), QString()});
}

std::optional<Catalogue::LockFields> Catalogue::lockOf(const EntryName& entry)
{
    // The key alone finds the row: nothing but the two lock fields is read.
    QVariantList params;
    const QString where = sameEntryCondition(entry, params);
    Query q(m_db, Sql(QStringLiteral("SELECT \"MultiUserLocked\", \"MultiUserName\" FROM "
                                     "\"CodeTable\" WHERE ") +
                          where,
                      params));
    if (q.atEnd())
        return std::nullopt;
    const QVariant locked = q.value(QStringLiteral("MultiUserLocked"));
    // A NULL lock field reads as unlocked.
    return LockFields{!locked.isNull() && locked.toBool(),
                      q.value(QStringLiteral("MultiUserName")).toString()};
}

qint64 Catalogue::releaseLock(qint64 rowId, const QString& holder)
{
    // Only the current holder can release. The name is cleared to an empty string, not NULL.
    return m_db.Execute(
        Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, \"MultiUserName\" "
                           "= ? WHERE rowid = ? AND \"MultiUserName\" = ?"),
            {false, QStringLiteral(""), rowId, holder}));
}

qint64 Catalogue::clearAllLocks()
{
    // Only rows whose lock fields are not already clear; the upgrade's partial index finds them
    // without reading the others.
    return m_db.Execute(Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                           "\"MultiUserName\" = ? WHERE ") +
                                lockedRowsCondition(),
                            {false, QStringLiteral("")}));
}

// ---- The user list -------------------------------------------------------------------------

int Catalogue::countUsers()
{
    qint64 n = 0;
    // Any error while counting is swallowed and leaves the count at 0. The result is then capped
    // at int's maximum.
    IgnoreErrors("Catalogue: counting users", [&] {
        n = Query::number(
            m_db,
            Sql(QStringLiteral("SELECT COUNT(\"UserName\") AS RecordCount FROM \"UserList\"")),
            QStringLiteral("RecordCount"));
    });
    return int(std::min<qint64>(n, std::numeric_limits<int>::max()));
}

qint64 Catalogue::addUser(const QString& user)
{
    return m_db.Execute(
        Sql(QStringLiteral("INSERT INTO \"UserList\" (\"UserName\") VALUES (?)"), {user}));
}

QStringList Catalogue::userNames()
{
    QStringList names;
    // There is no ORDER BY, so the names come back in whatever order the database returns them.
    Query q(m_db, Sql(QStringLiteral("SELECT \"UserName\" FROM \"UserList\"")));
    for (; !q.atEnd(); q.next())
        names << q.value(QStringLiteral("UserName")).toString();
    return names;
}

qint64 Catalogue::removeUserAndLocks(const QString& user)
{
    // Deleting the user and clearing their locks commit together: both take effect or neither
    // does. Only the number of UserList rows removed is returned.
    Transaction t(m_db);
    const qint64 n = m_db.Execute(
        Sql(QStringLiteral("DELETE FROM \"UserList\" WHERE \"UserName\" = ?"), {user}));
    m_db.Execute(Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                                    "\"MultiUserName\" = ? WHERE \"MultiUserName\" = ?"),
                     {false, QStringLiteral(""), user}));
    t.commit();
    return n;
}

qint64 Catalogue::removeUser(const QString& user)
{
    // Removes at most one UserList row for the name, so duplicates remain. Unlike
    // removeUserAndLocks, it leaves locks untouched.
    return m_db.Execute(Sql(QStringLiteral("DELETE FROM \"UserList\" WHERE rowid = (SELECT rowid "
                                           "FROM \"UserList\" WHERE \"UserName\" = ? LIMIT 1)"),
                            {user}));
}

} // namespace tw
