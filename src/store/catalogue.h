#pragma once

// The catalogue: every statement on the library's tables "CodeTable" and "UserList". Names are
// always bound values; a find filter is a WHERE clause with its own bound values. Every change
// says how many rows it changed, so that a caller can tell a row that is gone from one that
// was changed.

#include "dbengine.h"

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tw {

class StepProgress;

// An entry as the tree knows it.
struct EntryName {
    qint64 rowId = 0;
    QString group;
    QString description;
};

// One row's names and contents, as export and import carry them.
struct EntryRow {
    qint64 rowId = 0;
    QString group;
    QString description;
    QVariant code;     // text, or null
    QVariant package;  // the attached file's package: bytes, a dao::BlobValue (written in
                       // pieces by insertRow and replaceRow), or null
    QVariant fileName; // text, or null
    bool colourCode = true;
};

class Catalogue {
public:
    explicit Catalogue(dao::Database& db) : m_db(db) {}
    dao::Database& database() const { return m_db; }

    // ---- Reading ---------------------------------------------------------------------------
    // `filter` is empty or a "WHERE ..." clause (a find result).
    qint64 countEntries(const dao::Sql& filter = {});
    // The groups in order, streamed; `visit` returns false to stop.
    void forEachGroup(const dao::Sql& filter, const std::function<bool(const QString&)>& visit);
    // The groups in order with the number of entries of each; `visit` returns false to stop.
    // Without a filter one statement reads only an index. With one (a find) the whole table
    // is read in file order (see FindScan), telling `progress`, when given, how far it has
    // come; false (and nothing visited) when `progress` said stop.
    bool forEachGroupCount(const dao::Sql& filter,
                           const std::function<bool(const QString&, qint64)>& visit,
                           StepProgress* progress = nullptr);
    // One group's entries in order of name, streamed. Reads only the indexes.
    void forEachEntry(const QString& group, const dao::Sql& filter,
                      const std::function<void(const EntryName&)>& visit);
    // The group's attachments without code: case-folded name -> attached file name. The library
    // keeps an index of just these, so neither code nor attachments are read.
    QHash<QString, QString> attachmentsWithoutCode(const QString& group, const dao::Sql& filter);

    std::optional<qint64> findEntry(const QString& group, const QString& description);
    std::optional<EntryName> entry(qint64 rowId);
    bool rowExists(qint64 rowId);
    // Rows of the group that carry a lock (in either mode).
    qint64 lockedCount(const QString& group);

    // The row of one entry, for the data control (which edits it through its own rows).
    static dao::Sql entryQuery(const QString& group, const QString& description);
    static dao::Sql rowQuery(qint64 rowId);

    // ---- Changes: each returns the number of rows changed -----------------------------------
    // A new code entry with colour coding on (one row); returns its row id. 3022 when the name
    // is taken.
    qint64 createEntry(const QString& group, const QString& description);
    qint64 renameEntry(qint64 rowId, const QString& newName); // 3022 when taken
    // Every row of the group or none (3022 when one meets an entry of the same name there).
    // `mayGo`, when given, is asked in the same transaction before anything changes: false
    // leaves every row as it was and returns -1.
    qint64 renameGroup(const QString& group, const QString& newName,
                       const std::function<bool()>& mayGo = {});
    qint64 moveEntry(const QString& group, const QString& description, const QString& toGroup);
    qint64 deleteEntry(const QString& group, const QString& description);
    qint64 deleteGroup(const QString& group);
    // An attached file stored in the entry's row as one change: its file name, its package
    // and, when given, the code that goes with it ("" where the file replaces the code, or the
    // code the editor holds, so that the row and what is shown agree).
    qint64 storeAttachment(qint64 rowId, const QString& fileName, const QVariant& package,
                           const std::optional<QVariant>& code = std::nullopt);
    // The same, with the package's `size` bytes given in pieces by `fill` (see dao::BlobValue:
    // taken before the row is written). One statement: a failure, also of `fill`, leaves the
    // row as it was. Returns 0 (and changes nothing) when the row is gone.
    qint64 storeAttachment(qint64 rowId, const QString& fileName, qint64 size,
                           const dao::Database::BlobFill& fill,
                           const std::optional<QVariant>& code = std::nullopt);
    // Runs `change`, a change of `entry`'s row by its row id, in one transaction with the check
    // that the row still holds the entry's group and name (exactly as loaded): a row id alone
    // may name another entry by now (another copy deleted the row and a new entry got its id,
    // or renamed it). Returns what `change` returns, or 0 with nothing run when the row is gone
    // or is another entry now.
    qint64 changeIfStillEntry(const EntryName& entry, const std::function<qint64()>& change);

    // ---- Record locks ----------------------------------------------------------------------
    // Takes the lock of the row for `holder` in one statement, where the row is free or already
    // the holder's: 1 means the holder has it now, 0 that someone else holds it (or the row is
    // gone).
    qint64 takeLock(qint64 rowId, const QString& holder);
    // The same, only while the row still holds the entry `entry` names (its group and name as
    // loaded; an empty one is not compared): a row id alone may name another entry by now.
    qint64 takeLock(const EntryName& entry, const QString& holder);
    // The lock fields of one row, read afresh by its id; none when the row is gone.
    struct LockFields {
        bool locked = false;
        QString holder;
    };
    std::optional<LockFields> lockOf(qint64 rowId);
    // The same, none also when the row holds another entry than `entry` now.
    std::optional<LockFields> lockOf(const EntryName& entry);
    // Frees the row's lock only while `holder` still holds it.
    qint64 releaseLock(qint64 rowId, const QString& holder);
    qint64 clearAllLocks();

    // ---- The user list ---------------------------------------------------------------------
    int countUsers(); // 0 when the table is missing or anything else fails
    qint64 addUser(const QString& user);
    qint64 removeUser(const QString& user); // one row of that name
    // The names of the user list's rows, in no order.
    QStringList userNames();
    // Every row of the user list under `user`, and every lock held under that name: what a
    // copy that is gone left behind.
    qint64 removeUserAndLocks(const QString& user);

    // ---- Renames --------------------------------------------------------------------------
    // Told of every rename and move that changed rows: the row `row`, or the rows whose
    // fields held the values in `where`, now hold `value` in `field` ("Group" or
    // "Description").
    using RenameListener = std::function<void(std::optional<qint64> row, const QVariantMap& where,
                                              const QString& field, const QString& value)>;
    void onRenamed(RenameListener listener) { m_renamed = std::move(listener); }

    // The longest group or entry name the library keeps.
    static constexpr int MaxNameLength = 255;
    // 3163 with a message for the user when a name is longer than its field.
    static void checkNameLength(const QString& name);

    // ---- Whole rows (the command line, export and import) -------------------------------------
    // Every row's contents in order of group and name, streamed one row at a time (a row is
    // read only when it is visited); `visit` returns false to stop.
    void forEachRow(const std::function<bool(const EntryRow&)>& visit);
    // Every entry within `filter` (a "WHERE ..." clause, or empty for all) in order of group
    // and name, streamed; `visit` returns false to stop. A filter is a find: the table is read
    // in file order and only the hits are sorted.
    void forEachMatch(const dao::Sql& filter, const std::function<bool(const EntryName&)>& visit);
    // The statement of forEachMatch.
    static dao::Sql matchQuery(const dao::Sql& filter);
    std::optional<EntryRow> entryRow(const QString& group, const QString& description);
    // One entry's code and whether it holds a package, without reading the package (which is
    // read in pieces from the row: dao::Database::ReadBlob of "CodeTable"."OLEModule").
    struct EntryCode {
        qint64 rowId = 0;
        QVariant code; // text, or null
        bool hasPackage = false;
    };
    std::optional<EntryCode> entryCode(const QString& group, const QString& description);
    // Who holds the row's lock; nothing when the row is free (or gone).
    std::optional<QString> lockHolder(qint64 rowId);
    // The holder of a locked row of the group, if any row of it is locked.
    std::optional<QString> lockHolderInGroup(const QString& group);
    // The holder of a row of the group locked by anyone but `holder`, if any.
    std::optional<QString> otherLockInGroup(const QString& group, const QString& holder);
    // A new row with the names and contents of `row`, its lock clear; returns its row id. 3022
    // when the name is taken.
    qint64 insertRow(const EntryRow& row);
    // The names and contents of an existing row replaced by those of `row`, only while no one
    // holds its lock (0 then).
    qint64 replaceRow(qint64 rowId, const EntryRow& row);
    // The entry given another group and name in one statement, only while no one holds its
    // lock (0 then); 3022 when the new name is taken.
    qint64 moveAndRename(qint64 rowId, const QString& toGroup, const QString& newName);
    // Deletes the row only while no one holds its lock (0 then).
    qint64 deleteRowIfFree(qint64 rowId);

private:
    void renamed(std::optional<qint64> row, const QVariantMap& where, const QString& field,
                 const QString& value);

    dao::Database& m_db;
    RenameListener m_renamed;
};

} // namespace tw
