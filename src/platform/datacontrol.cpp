#include "datacontrol.h"

#include <QRegularExpression>

namespace tw {

DataControl::DataControl() = default;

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
    if (!m_recordset || !m_boundRow || !anyChanged())
        return;
    // The current row may have moved (a caller walked the rows); the edit belongs to the row
    // the controls were loaded from.
    m_recordset->SetBookmark(*m_boundRow);
    m_recordset->Edit();
    for (const auto& c : m_controls)
        if (c.dataChanged())
            m_recordset->SetField(c.dataField, c.value());
    m_recordset->Update();
    // The values now stored are what the controls show.
    for (const auto& c : m_controls) {
        if (!c.dataChanged())
            continue;
        if (c.markSaved)
            c.markSaved();
        else
            c.setValue(c.value());
    }
}

void DataControl::setBoundField(const QString& field, const QVariant& value)
{
    if (!m_recordset || !m_boundRow)
        throw VbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    m_recordset->SetBookmark(*m_boundRow);
    m_recordset->Edit();
    m_recordset->SetField(field, value);
    m_recordset->Update();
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
    if (!m_db || !m_recordset || !m_boundRow) {
        RecordSource = source; // read by the next Refresh
        return;
    }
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
    if (!m_recordset || m_recordset->Eof() || m_recordset->Bof()) {
        clearControls();
        return;
    }
    m_boundRow = m_recordset->GetBookmark();
    for (const auto& c : m_controls)
        c.setValue(m_recordset->HasField(c.dataField) ? m_recordset->Fields(c.dataField)
                                                      : QVariant());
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
        UpdateRecord();
    } catch (const VbError& e) {
        // An edit whose row still exists is kept and the control stays on it (the caller
        // reports the error; a retry can write it). Only an edit whose row was deleted by
        // someone else is given up, so that the user can move on.
        if (rowStillExists())
            throw;
        refreshRows();
        throw VbError(e.number(), QStringLiteral("The entry was deleted by another user, so "
                                                 "your changes to it could not be saved. (") +
                                      e.description() + QLatin1Char(')'));
    }
    refreshRows();
}

bool DataControl::rowStillExists()
{
    if (!m_db || !m_boundRow)
        return false;
    // The bound row is known by its bookmark, whatever the query: a row another user renamed
    // still exists.
    static const QRegularExpression fromTable(QStringLiteral("FROM\\s+\"([^\"]+)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = fromTable.match(m_openSource);
    if (!m.hasMatch())
        return true; // cannot tell: keep the edit
    try {
        auto rs =
            m_db->OpenRecordset(dao::Sql(QStringLiteral("SELECT rowid FROM \"") + m.captured(1) +
                                             QStringLiteral("\" WHERE rowid = ?"),
                                         {*m_boundRow}),
                                dao::dbOpenSnapshot);
        return !rs->Eof();
    } catch (const VbError&) {
        return true;
    }
}

void DataControl::refreshRows()
{
    if (m_recordset) {
        m_recordset->Close();
        m_recordset.reset();
    }
    m_boundRow.reset();

    if (DatabaseName.isEmpty()) {
        if (m_db)
            m_db->Close();
        m_db.reset();
        m_openName.clear();
        clearControls();
        return;
    }
    if (!m_db || m_openName != DatabaseName || m_openExclusive != Exclusive) {
        if (m_db)
            m_db->Close();
        m_db.reset();
        m_openName.clear();
        clearControls();
        m_db = dao::DBEngine::OpenDatabase(DatabaseName, Exclusive);
        m_openName = DatabaseName;
        m_openExclusive = Exclusive;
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
