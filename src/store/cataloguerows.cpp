// The catalogue's statements on whole rows: what the command line reads and writes, and what
// export and import carry.

#include "catalogue.h"
#include "entryrows.h"
#include "librarysets.h"

#include "statement.h"

namespace tw {

using dao::Sql;

namespace {

// A row nobody holds: its lock flag clear or never set. Bound with false.
const QString kFree = QStringLiteral("(\"MultiUserLocked\" IS NULL OR \"MultiUserLocked\" = ?)");

// The column list shared by forEachRow and entryRow; rowid is given the name "RowId" because rowOf
// reads every column by name.
const QString kRowFields =
    QStringLiteral("rowid AS \"RowId\", \"Group\", \"Description\", \"Code\", \"OLEModule\", "
                   "\"FileName\", \"ColourCode\"");

// Builds an EntryRow from the query's current row. Code, package and file name keep a null as
// null, and a package comes back as whatever the engine returns for the column.
EntryRow rowOf(const Query& q)
{
    EntryRow r;
    r.rowId = q.value(QStringLiteral("RowId")).toLongLong();
    r.group = q.value(QStringLiteral("Group")).toString();
    r.description = q.value(QStringLiteral("Description")).toString();
    r.code = q.value(QStringLiteral("Code"));
    r.package = q.value(QStringLiteral("OLEModule"));
    r.fileName = q.value(QStringLiteral("FileName"));
    const QVariant colour = q.value(QStringLiteral("ColourCode"));
    // A row from before colour coding could be switched off shows its code coloured.
    r.colourCode = colour.isNull() || colour.toBool();
    return r;
}

// A null stays null and any other value is stored as its text form.
QVariant nullText(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

// True only for a dao::BlobValue. insertRow writes such a value after the row exists, while
// replaceRow and insertEntryRows pass it to the engine unchanged through nullBytes.
bool inPieces(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<dao::BlobValue>();
}

// Bytes, or a value given in pieces (dao::BlobValue), which goes to the engine as it is.
QVariant nullBytes(const QVariant& v)
{
    if (inPieces(v))
        return v;
    return v.isNull() ? QVariant() : QVariant(v.toByteArray());
}

} // namespace

// A single query walks the table in group and name order, so rowOf runs only for rows that are
// reached. A false from visit ends the loop without reading further rows.
void Catalogue::forEachRow(const std::function<bool(const EntryRow&)>& visit)
{
    Query rows(m_db, Sql(QStringLiteral("SELECT ") + kRowFields +
                         QStringLiteral(" FROM \"CodeTable\" ORDER BY \"Group\", \"Description\"")));
    for (; !rows.atEnd(); rows.next())
        if (!visit(rowOf(rows)))
            return;
}

// With a filter, NOT INDEXED is placed between the table name and the WHERE clause. For example,
// "WHERE \"Code\" LIKE ?" gives "... FROM \"CodeTable\" NOT INDEXED WHERE \"Code\" LIKE ? ORDER BY
// ...", and the filter's own params are bound. Without a filter the statement carries no hint.
Sql Catalogue::matchQuery(const Sql& filter)
{
    // Through the key index SQLite would fetch every row in key order, jumping about the file.
    return Sql(QStringLiteral("SELECT rowid AS \"RowId\", \"Group\", \"Description\" FROM "
                              "\"CodeTable\" ") +
                   (filter.isEmpty() ? QString() : QStringLiteral("NOT INDEXED ")) + filter.text +
                   QStringLiteral(" ORDER BY \"Group\", \"Description\""),
               filter.params);
}

void Catalogue::forEachMatch(const Sql& filter, const std::function<bool(const EntryName&)>& visit)
{
    Query rows(m_db, matchQuery(filter));
    for (; !rows.atEnd(); rows.next()) {
        EntryName e;
        e.rowId = rows.value(QStringLiteral("RowId")).toLongLong();
        e.group = rows.value(QStringLiteral("Group")).toString();
        e.description = rows.value(QStringLiteral("Description")).toString();
        if (!visit(e))
            return;
    }
}

// Returns none when no row has exactly this group and name; otherwise it reads the first row the
// query yields.
std::optional<EntryRow> Catalogue::entryRow(const QString& group, const QString& description)
{
    Query q(m_db, Sql(QStringLiteral("SELECT ") + kRowFields +
                          QStringLiteral(" FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                         "\"Description\" = ?"),
                      {group, description}));
    if (q.atEnd())
        return std::nullopt;
    return rowOf(q);
}

std::optional<Catalogue::EntryCode> Catalogue::entryCode(const QString& group,
                                                         const QString& description)
{
    // Only whether the package is Null is asked, not its bytes.
    Query q(m_db, Sql(QStringLiteral("SELECT rowid AS \"RowId\", \"Code\", CASE WHEN "
                                     "\"OLEModule\" IS NULL THEN 0 ELSE 1 END AS \"HasPackage\" "
                                     "FROM \"CodeTable\" WHERE \"Group\" = ? AND "
                                     "\"Description\" = ?"),
                      {group, description}));
    if (q.atEnd())
        return std::nullopt;
    // HasPackage is 1 whenever OLEModule is not NULL, so an empty package still counts as one.
    return EntryCode{q.value(QStringLiteral("RowId")).toLongLong(), q.value(QStringLiteral("Code")),
                     q.value(QStringLiteral("HasPackage")).toInt() != 0};
}

// Only a row whose MultiUserLocked is true is found. A lock flag of false or NULL gives none, the
// same as a row that is gone.
std::optional<QString> Catalogue::lockHolder(qint64 rowId)
{
    Query q(m_db, Sql(QStringLiteral("SELECT \"MultiUserName\" FROM \"CodeTable\" WHERE rowid = ? "
                                     "AND \"MultiUserLocked\" = ?"),
                      {rowId, true}));
    if (q.atEnd())
        return std::nullopt;
    return q.value(QStringLiteral("MultiUserName")).toString();
}

std::optional<QString> Catalogue::lockHolderInGroup(const QString& group)
{
    Query q(m_db, Sql(QStringLiteral("SELECT \"MultiUserName\" FROM \"CodeTable\" WHERE "
                                     "\"Group\" = ? AND \"MultiUserLocked\" = ? LIMIT 1"),
                      {group, true}));
    if (q.atEnd())
        return std::nullopt;
    return q.value(QStringLiteral("MultiUserName")).toString();
}

// The IS NULL test is needed because a NULL holder compared with <> is unknown and would drop the
// row. This way a lock with no holder name counts as someone else's.
std::optional<QString> Catalogue::otherLockInGroup(const QString& group, const QString& holder)
{
    Query q(m_db, Sql(QStringLiteral("SELECT \"MultiUserName\" FROM \"CodeTable\" WHERE "
                                     "\"Group\" = ? AND \"MultiUserLocked\" = ? AND "
                                     "(\"MultiUserName\" IS NULL OR \"MultiUserName\" <> ?) "
                                     "LIMIT 1"),
                      {group, true, holder}));
    if (q.atEnd())
        return std::nullopt;
    return q.value(QStringLiteral("MultiUserName")).toString();
}

// Both names are checked first, so an over-long name raises 3163 before a row is added. The new
// row starts with its lock clear and an empty holder name. A package in pieces leaves the field
// null at first; it is written by WriteBlob only after LastModified has given the new row's id.
qint64 Catalogue::insertRow(const EntryRow& row)
{
    checkNameLength(row.group);
    checkNameLength(row.description);
    auto rs =
        m_db.OpenRecordset(QStringLiteral("CodeTable"), dao::dbOpenDynaset, dao::dbAppendOnly);
    rs->AddNew();
    rs->SetField(QStringLiteral("Group"), row.group);
    rs->SetField(QStringLiteral("Description"), row.description);
    rs->SetField(QStringLiteral("Code"), nullText(row.code));
    rs->SetField(QStringLiteral("OLEModule"),
                 inPieces(row.package) ? QVariant() : nullBytes(row.package));
    rs->SetField(QStringLiteral("FileName"), nullText(row.fileName));
    rs->SetField(QStringLiteral("ColourCode"), row.colourCode);
    rs->SetField(QStringLiteral("MultiUserLocked"), false);
    rs->SetField(QStringLiteral("MultiUserName"), QStringLiteral(""));
    rs->Update();
    const qint64 rowId = rs->LastModified();
    rs->Close();
    if (inPieces(row.package)) {
        const auto value = row.package.value<dao::BlobValue>();
        m_db.WriteBlob(QStringLiteral("CodeTable"), QStringLiteral("OLEModule"), rowId, value.size,
                       value.fill);
    }
    return rowId;
}

// Every name in the batch is checked before the first insert, so one over-long name stops the
// whole batch and nothing is written. The callback fills one row's values per call, in the column
// order listed, and returns false once `at` has passed the last row. Unlike insertRow, a package
// in pieces goes to the engine as a BlobValue inside the same insert.
qint64 insertEntryRows(dao::Database& db, const std::vector<EntryRow>& rows)
{
    for (const EntryRow& row : rows) {
        Catalogue::checkNameLength(row.group);
        Catalogue::checkNameLength(row.description);
    }
    size_t at = 0;
    return dao::insertRows(
        db, QStringLiteral("CodeTable"),
        {QStringLiteral("Group"), QStringLiteral("Description"), QStringLiteral("Code"),
         QStringLiteral("OLEModule"), QStringLiteral("FileName"), QStringLiteral("ColourCode"),
         QStringLiteral("MultiUserLocked"), QStringLiteral("MultiUserName")},
        [&](QVariantList& values) {
            if (at >= rows.size())
                return false;
            const EntryRow& row = rows[at++];
            values << row.group << row.description << nullText(row.code)
                   << nullBytes(row.package) << nullText(row.fileName) << row.colourCode << false
                   << QStringLiteral("");
            return true;
        });
}

// Only ASCII A to Z are lowered, by adding 32 to the code unit, and every other character is kept
// as it is. For example, "Ärger AB" becomes "Ärger ab".
QString nameKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return key;
}

// The names are checked first, and kFree's parameter is bound with false. The row therefore
// changes only while its lock flag is clear or NULL: the count is 1 when it changed, and 0 when
// the row is held or gone.
qint64 Catalogue::replaceRow(qint64 rowId, const EntryRow& row)
{
    checkNameLength(row.group);
    checkNameLength(row.description);
    return m_db.Execute(
        Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ?, \"Description\" = ?, "
                           "\"Code\" = ?, \"OLEModule\" = ?, \"FileName\" = ?, \"ColourCode\" = ? "
                           "WHERE rowid = ? AND ") +
                kFree,
            {row.group, row.description, nullText(row.code), nullBytes(row.package),
             nullText(row.fileName), row.colourCode, rowId, false}));
}

// Uses the same lock condition as replaceRow, so a held row is left as it was and 0 is returned.
qint64 Catalogue::moveAndRename(qint64 rowId, const QString& toGroup, const QString& newName)
{
    checkNameLength(toGroup);
    checkNameLength(newName);
    return m_db.Execute(Sql(QStringLiteral("UPDATE \"CodeTable\" SET \"Group\" = ?, "
                                           "\"Description\" = ? WHERE rowid = ? AND ") +
                                kFree,
                            {toGroup, newName, rowId, false}));
}

// Returns 1 when the row was deleted, and 0 when it is held by anyone or already gone.
qint64 Catalogue::deleteRowIfFree(qint64 rowId)
{
    return m_db.Execute(
        Sql(QStringLiteral("DELETE FROM \"CodeTable\" WHERE rowid = ? AND ") + kFree,
            {rowId, false}));
}

} // namespace tw
