#pragma once

#include "dbengine.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

// A control whose value is bound to one field of the data control's current record.
struct BoundControl {
    QString dataField;
    std::function<QVariant()> value;               // the control's value as it would be stored
    std::function<void(const QVariant&)> setValue; // shows a stored value, clears the changed flag
    std::function<bool()> dataChanged;             // the user changed the value since it was shown
    // Clears the changed flag once the value is stored, leaving what the control shows (its
    // colours, selection and scroll position) as it is. Without it the stored value is shown
    // again through setValue.
    std::function<void()> markSaved = {};
    // Shows a binary value read in pieces where it lies, instead of setValue with the whole
    // value (nullopt for Null). Rows hold only the size of a long binary value, so a control
    // with this is shown without the value being loaded.
    std::function<void(const std::optional<dao::StoredBlob>&)> setStored = {};
};

// The data control `Data1`: one query's rows, whose current record the bound controls show.
// Changed bound values are written when the control leaves the record (Refresh, Close) and on
// UpdateRecord, always to the row they were loaded from, so no edit is lost by moving on and
// nothing is written to a row the user did not edit.
class DataControl {
public:
    DataControl();
    ~DataControl();

    QString DatabaseName; // empty: the library is released at the next Refresh
    bool Exclusive = false;
    bool ReadOnly = false; // the library is opened for reading only (never written)
    dao::Sql RecordSource; // empty: no current record
    // The fields that say which row a row is (an entry's group and name). A write reaches the
    // bound row only while they still hold what was loaded: a row that was deleted, or renamed,
    // or whose id now belongs to another row, is not written (3167 when it is gone, 3197 when it
    // is another row now).
    QStringList IdentityFields;
    // Asked in the same transaction as every write of the bound row, after the identity check,
    // with the row held (no other copy changes it until the write ends): raises to refuse the
    // write (3186 when the writer no longer holds the row's edit lock: a lost row too).
    std::function<void(dao::Database& db, dao::Bookmark row)> WriteCheck;

    void bind(BoundControl control);

    // Writes pending edits, then reopens with the current DatabaseName and RecordSource; the
    // bound controls then show the first row (empty when there is none). When the pending
    // edits cannot be written because their row is gone or is another row now (3167, 3197),
    // the edits are kept aside (takeLostEdits) and the error is raised after the control has
    // moved on, so that a lost row cannot hold the user on it. Any other failure keeps the
    // edits and the row shown.
    void Refresh();
    // The values of the last edits whose row was lost, by field; emptied by the call.
    QVariantMap takeLostEdits();
    // Sets the pending edits aside as lost and shows no row (their row is gone).
    void loseEdits();
    // Sets the pending edits aside as lost and shows the bound row as stored (it is there, but
    // the edits may not be written to it).
    void loseEditsKeepRow();
    static bool isLostRow(const VbError& e)
    {
        return e.number() == err::RecordDeleted || e.number() == err::RecordChanged ||
               e.number() == err::LockTakenOver;
    }
    // A statement of this program gave rows a new value of an identity field: the row `row`,
    // or the rows whose identity fields held the values in `where` (letter case ignored, as
    // names compare). When the bound row is one of them, writes expect the new value.
    void identityChanged(std::optional<dao::Bookmark> row, const QVariantMap& where,
                         const QString& field, const QVariant& value);
    // The rows of RecordSource; null when there is none.
    dao::Recordset* Recordset() const { return m_recordset.get(); }
    // Writes the bound controls' changed values into the row they show.
    void UpdateRecord();
    // Reloads the bound controls from the recordset's current row.
    void UpdateControls();
    // Writes pending edits and releases the rows and the library.
    void Close();
    // Forgets pending edits of the bound row (it was deleted on purpose) and shows no row.
    void Discard();

    // Writes one field of the row the bound controls show, at once (a setting of the entry
    // that no control holds). 91 when no row is shown.
    void setBoundField(const QString& field, const QVariant& value);
    // The value a bound control holds for `field` while it differs from what is stored.
    std::optional<QVariant> pendingValue(const QString& field) const;
    // The bound row was changed by a statement of its own, which stored the controls' pending
    // values with it: the row is read again and the controls show it as stored, with nothing
    // pending. 3159 (and no row shown) when the row no longer belongs to RecordSource.
    void reloadBoundRow();
    // The bound row is now found by `source` (it was renamed or moved by a statement of its
    // own): the rows are read by it from now on, and the controls stay as they are, pending
    // edits included. 3159 (and nothing changed) when the row does not belong to `source`.
    void follow(const dao::Sql& source);

    // Whether the bound controls show a row.
    bool hasBoundRow() const { return m_boundRow.has_value(); }
    std::optional<dao::Bookmark> boundRow() const { return m_boundRow; }
    // The value an identity field held when the bound row was loaded (as renames by this
    // program left it); null when no row is bound or `field` is none of IdentityFields.
    QVariant loadedIdentity(const QString& field) const
    {
        const qsizetype i = IdentityFields.indexOf(field);
        return m_boundRow && i >= 0 ? m_identity.value(i) : QVariant();
    }

private:
    void refreshRows();
    // Runs `setFields` between Edit and Update of the bound row, in one transaction with the
    // check that the row is still the one loaded.
    void writeBoundRow(const std::function<void()>& setFields);
    void checkIdentity();
    void setEditsAside();
    void showRow(); // loads the bound controls from the current row, or empties them
    void clearControls();
    bool anyChanged() const;

    std::vector<BoundControl> m_controls;
    std::unique_ptr<dao::Database> m_db;
    QString m_openName;
    bool m_openExclusive = false;
    bool m_openReadOnly = false;
    QString m_openSource; // the query the rows were read with
    std::unique_ptr<dao::Recordset> m_recordset;
    std::optional<dao::Bookmark> m_boundRow;
    QVariantList m_identity; // IdentityFields' values as loaded
    QVariantMap m_lost;
};

} // namespace tw
