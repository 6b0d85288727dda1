/*
 * Ties controls to one row of a query's recordset and writes their edits back to that exact row.
 * refreshRows opens the library and the rows, and showRow loads the controls while recording the
 * row's bookmark and identity values. UpdateRecord and setBoundField both go through
 * writeBoundRow, which returns to the bound row. In one transaction it then runs checkIdentity and
 * WriteCheck before Edit and Update. Refresh writes first and reopens afterwards; when the row is
 * lost, the edits go to m_lost for takeLostEdits. identityChanged, follow and reloadBoundRow keep
 * the recorded identity and query in step with this program's own renames and moves.
 */
#include "datacontrol.h"

#include <QRegularExpression>

#include <utility>

namespace tw {

DataControl::DataControl() = default;

// Only a VbError from Close is caught here; Close writes pending edits before it lets go of the
// rows.
DataControl::~DataControl()
{
    try {
        Close();
    } catch (const VbError&) {
        // Destruction must not throw; the window saves explicitly before it goes.
    }
}

void DataControl::bind(BoundControl control)
{
    m_controls.push_back(std::move(control));
}

bool DataControl::anyChanged() const
{
    for (const auto& c : m_controls)
        if (c.dataChanged())
            return true;
    return false;
}

void DataControl::UpdateRecord()
{
    // No rows, no bound row or no changed control: nothing is written and no transaction is begun.
    if (!m_recordset || !m_boundRow || !anyChanged())
        return;
    writeBoundRow([this] {
        for (const auto& c : m_controls)
            if (c.dataChanged())
                m_recordset->SetField(c.dataField, c.value());
    });
    // The values now stored are what the controls show.
    for (const auto& c : m_controls) {
        // Runs only after a successful write. markSaved is preferred because it keeps the
        // control's view; without it, setValue shows the same value again, which clears the
        // changed flag.
        if (!c.dataChanged())
            continue;
        if (c.markSaved)
            c.markSaved();
        else
            c.setValue(c.value());
    }
}

void DataControl::writeBoundRow(const std::function<void()>& setFields)
{
    // The current row may have moved (a caller walked the rows); the edit belongs to the row
    // the controls were loaded from.
    m_recordset->SetBookmark(*m_boundRow);
    // The bookmark is set before the transaction, so the identity check and the write both act on
    // the bound row, not on wherever a caller left the current row.
    m_db->BeginTrans();
    try {
        checkIdentity();
        if (WriteCheck)
            WriteCheck(*m_db, *m_boundRow);
        m_recordset->Edit();
        setFields();
        m_recordset->Update();
        m_db->CommitTrans();
    } catch (...) {
        try {
            m_db->Rollback();
        } catch (const VbError&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
}

void DataControl::checkIdentity()
{
    // With no identity fields there is no check and no row hold.
    if (IdentityFields.isEmpty())
        return;
    // The table is the first quoted name after FROM, e.g. SELECT * FROM "CodeTable" WHERE ...
    // gives CodeTable. A query without a quoted table skips the check.
    static const QRegularExpression fromTable(QStringLiteral("FROM\\s+\"([^\"]+)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = fromTable.match(m_openSource);
    if (!m.hasMatch())
        return;
    // Held first (a server locks just the row): no other copy changes it, its name or its
    // lock, between the checks and the write.
    if (!m_db->HoldRow(m.captured(1), *m_boundRow))
        throw VbError(err::RecordDeleted, QStringLiteral("The row was deleted by another user "
                                                         "after it was read: nothing was "
                                                         "saved."));
    QStringList columns;
    for (const QString& f : IdentityFields)
        columns << QLatin1Char('"') + f + QLatin1Char('"');
    auto rs = m_db->OpenRecordset(dao::Sql(QStringLiteral("SELECT ") + columns.join(u", ") +
                                               QStringLiteral(" FROM \"") + m.captured(1) +
                                               QStringLiteral("\" WHERE rowid = ?"),
                                           {*m_boundRow}),
                                  dao::dbOpenSnapshot);
    // An empty snapshot means the row went after it was held, so it is treated as deleted.
    if (rs->Eof())
        throw VbError(err::RecordDeleted, QStringLiteral("The row was deleted by another user "
                                                         "after it was read: nothing was "
                                                         "saved."));
    // The fields are compared one by one with the values recorded at load. For example, Group
    // loaded as Misc and stored now as Utils raises RecordChanged, and nothing is written.
    for (qsizetype i = 0; i < IdentityFields.size(); ++i)
        if (rs->Fields(IdentityFields.at(i)) != m_identity.value(i))
            throw VbError(err::RecordChanged,
                          QStringLiteral("The row was renamed or replaced by another user after "
                                         "it was read: nothing was saved."));
}

void DataControl::setBoundField(const QString& field, const QVariant& value)
{
    if (!m_recordset || !m_boundRow)
        throw VbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    writeBoundRow([&] { m_recordset->SetField(field, value); });
}

QVariantMap DataControl::takeLostEdits()
{
    return std::exchange(m_lost, {});
}

void DataControl::setEditsAside()
{
    // Cleared first: only the latest lost edits are kept.
    m_lost.clear();
    for (const auto& c : m_controls)
        if (c.dataChanged())
            m_lost.insert(c.dataField, c.value());
}

void DataControl::loseEdits()
{
    setEditsAside();
    Discard();
}

void DataControl::loseEditsKeepRow()
{
    setEditsAside();
    reloadBoundRow();
}

void DataControl::identityChanged(std::optional<dao::Bookmark> row, const QVariantMap& where,
                                  const QString& field, const QVariant& value)
{
    // Ignored when no row is bound, or when a row is named and it is not the bound one.
    if (!m_boundRow || (row && *row != *m_boundRow))
        return;
    // Every key must be an identity field whose loaded value matches, letter case ignored; one
    // miss abandons the update. For example, {Group: "misc"} matches a loaded "Misc". An empty map
    // with no row applies to the bound row.
    for (auto it = where.begin(); it != where.end(); ++it) {
        const qsizetype i = IdentityFields.indexOf(it.key());
        if (i < 0 || m_identity.value(i).toString().compare(it.value().toString(),
                                                             Qt::CaseInsensitive) != 0)
            return;
    }
    if (const qsizetype i = IdentityFields.indexOf(field); i >= 0 && i < m_identity.size())
        m_identity[i] = value;
}

std::optional<QVariant> DataControl::pendingValue(const QString& field) const
{
    for (const auto& c : m_controls)
        if (c.dataField == field && c.dataChanged())
            return c.value();
    return std::nullopt;
}

void DataControl::reloadBoundRow()
{
    if (!m_recordset || !m_boundRow)
        return;
    // If the row is missing after Requery, the controls are emptied and the bound row is forgotten
    // before the error goes up.
    const dao::Bookmark row = *m_boundRow;
    m_recordset->Requery();
    try {
        m_recordset->SetBookmark(row);
    } catch (const VbError&) {
        clearControls();
        throw;
    }
    showRow();
}

void DataControl::follow(const dao::Sql& source)
{
    // With no open rows the query is only kept for the next Refresh.
    if (!m_db || !m_recordset || !m_boundRow) {
        RecordSource = source; // read by the next Refresh
        return;
    }
    // The new rows are opened and positioned before the old ones close. If SetBookmark raises, the
    // old recordset and query stay as they were.
    auto rows = m_db->OpenRecordset(source, dao::dbOpenDynaset);
    rows->SetBookmark(*m_boundRow);
    m_recordset->Close();
    m_recordset = std::move(rows);
    RecordSource = source;
    m_openSource = source.text;
}

void DataControl::clearControls()
{
    m_boundRow.reset();
    for (const auto& c : m_controls)
        c.setValue(QVariant());
}

void DataControl::showRow()
{
    // At Eof or Bof the controls are emptied and the bound row is forgotten.
    if (!m_recordset || m_recordset->Eof() || m_recordset->Bof()) {
        clearControls();
        return;
    }
    m_boundRow = m_recordset->GetBookmark();
    m_identity.clear();
    for (const QString& f : IdentityFields)
        m_identity << (m_recordset->HasField(f) ? m_recordset->Fields(f) : QVariant());
    for (const auto& c : m_controls) {
        // A control whose field is not in the rows shows an empty value. setStored gets a
        // piecewise reader instead of the whole value.
        if (!m_recordset->HasField(c.dataField))
            c.setValue(QVariant());
        else if (c.setStored)
            c.setStored(m_recordset->FieldBlob(c.dataField));
        else
            c.setValue(m_recordset->Fields(c.dataField));
    }
}

void DataControl::UpdateControls()
{
    showRow();
}

void DataControl::Discard()
{
    if (m_recordset)
        m_recordset->Close();
    m_recordset.reset();
    clearControls();
}

void DataControl::Refresh()
{
    try {
        // A failure that is not a lost row is rethrown with the edits pending and the row still
        // shown. A lost row has its edits set aside, the rows reopened, and then the same error
        // rethrown.
        UpdateRecord();
    } catch (const VbError& e) {
        // An edit whose row is still the one loaded is kept and the control stays on it (the
        // caller reports the error; a retry can write it). An edit whose row is gone, or is
        // another row now, is set aside for the caller to offer, so that the user can move on.
        if (!isLostRow(e))
            throw;
        setEditsAside();
        refreshRows();
        throw;
    }
    refreshRows();
}

void DataControl::refreshRows()
{
    if (m_recordset) {
        m_recordset->Close();
        m_recordset.reset();
    }
    m_boundRow.reset();

    // An empty DatabaseName closes the library and empties the controls.
    if (DatabaseName.isEmpty()) {
        if (m_db)
            m_db->Close();
        m_db.reset();
        m_openName.clear();
        clearControls();
        return;
    }
    // The library is reopened only when its name or its exclusive or read-only mode has changed;
    // otherwise the open connection is reused.
    if (!m_db || m_openName != DatabaseName || m_openExclusive != Exclusive ||
        m_openReadOnly != ReadOnly) {
        if (m_db)
            m_db->Close();
        m_db.reset();
        m_openName.clear();
        clearControls();
        // If opening raises, m_db is null and m_openName is empty, so the next Refresh tries
        // again.
        m_db = dao::DBEngine::OpenDatabase(DatabaseName, Exclusive, ReadOnly);
        m_openName = DatabaseName;
        m_openExclusive = Exclusive;
        m_openReadOnly = ReadOnly;
    }
    if (RecordSource.isEmpty()) {
        clearControls();
        return;
    }
    m_recordset = m_db->OpenRecordset(RecordSource, dao::dbOpenDynaset);
    m_openSource = RecordSource.text;
    showRow();
}

void DataControl::Close()
{
    // Edits are written first; if that raises, nothing is released.
    UpdateRecord();
    if (m_recordset)
        m_recordset->Close();
    m_recordset.reset();
    m_boundRow.reset();
    if (m_db)
        m_db->Close();
    m_db.reset();
    m_openName.clear();
}

} // namespace tw
