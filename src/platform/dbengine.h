#pragma once

// The library engine: databases, recordsets and table definitions over one of two back ends.
//
// Library names. A name starting with "postgresql://" or "postgres://" (DBEngine::IsServerName)
// is a PostgreSQL connection URI and opens a library on a server, e.g.
// "postgresql://db.example.org/team" or, over a unix socket, "postgresql:///team?host=/run/pg";
// anything else is the path of an SQLite 3 library file. Callers (settings, Options, the
// command line) hand the name through as the user wrote it; nothing else in the program needs
// to know which back end it is, except where noted below.
//
// SQL. Every value reaches SQL as a bound parameter: callers write SQL with `?` placeholders and
// pass the values in `Sql::params`. Table and column names are the program's own ("CodeTable",
// "Group", ...) and are written as quoted identifiers. The same text runs on both back ends:
// - `LIKE` is the old engine's LIKE on both (`*`, `?`, `#`, `[abc]`, `[!abc]`, `[a-z]`, case
//   ignored), also in NOT LIKE and with a pattern written in the text;
// - the bare name `rowid` (or `_rowid_`) is the hidden row key, as bookmarks are;
// - COLLATE NOCASE makes a text column compare and stay unique without regard to case;
// - in CREATE/ALTER TABLE the types are TEXT(n), LONGTEXT, LONGBLOB, BOOLEAN, INTEGER,
//   SMALLINT, DOUBLE, DATETIME; partial indexes and IF NOT EXISTS work on both;
// - Booleans are bound (true/false) or written TRUE/FALSE; comparing a Boolean with 1 or 0
//   works on both, but a server takes no literal 1 or 0 into a Boolean column (bind it);
// - nothing of one back end's own (PRAGMA, sqlite_master, pg_catalog) belongs in program SQL.
//
// Presence. While a copy of the program has a library open it is present on it: an exclusive
// open fails with 3196 while another copy has it open, any open with 3356 while another copy
// holds it exclusively; databases inside one copy share one connection and never block one
// another. A file: a lock on "<file>.lck" beside it. A server: session advisory locks, which
// the server drops with the connection of a copy that dies.
//
// A library on a server (the engine's own business, invisible to callers):
// - rows are keyed by a hidden identity column that no table definition or field shows;
// - the engine makes its support objects (collations, the LIKE functions and operators) in
//   the library's schema at the first open; an empty database is taken, one holding other
//   tables and no CodeTable is refused with 3343;
// - passwords come only from the user's pgpass file or PGPASSWORD, never from the name: a name
//   holding a password is refused (3044), so settings never keep one;
// - errors: 3044 bad URI, 3151 server unreachable or connection lost, 3029 password missing or
//   refused, 3024 no such database, 3163 a text too long for its field, 3260 a row held by
//   another client past the busy wait (5 s), 3022 / 3314 / 3315 as for a file;
// - a lost connection (server restarted, connection killed) raises 3151 once; the next use
//   connects again and takes the copy's presence again. A transaction open when it was lost
//   is gone: its CommitTrans raises 3151, other statements do too until Rollback.
//
// Where the store meets the difference (the settings, Options and every --library take a URI
// as they take a path):
// - a new library: CreateDatabase(uri) prepares an existing, empty database (3204 when it
//   holds a library already); then the same CREATE TABLE/INDEX statements as for a new file.
//   UpgradeDatabase does this when a server library has no CodeTable, instead of its file
//   checks;
// - compact: CompactInPlace(name) on a server (VACUUM FULL and ANALYZE); CompactDatabase into
//   a new file is for files only. Repair: RepairDatabase(name) on both (a server rebuilds the
//   indexes and reads every row); a server may be repaired while this copy has it open.

#include "vberror.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw::dao {

enum RecordsetType : int {
    dbOpenTable = 1,
    dbOpenDynaset = 2,     // rows to edit or delete
    dbOpenSnapshot = 4,    // read-only copy (counts)
    dbOpenForwardOnly = 8, // lists read once, streamed
};

enum RecordsetOption : int {
    dbAppendOnly = 8,   // with a table name: add rows only
    dbForwardOnly = 256 // with type 8: forward-only read
};

enum DataType : int {
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbDouble = 7,
    dbDate = 8,
    dbText = 10,
    dbLongBinary = 11,
    dbMemo = 12,
};

enum FieldAttribute : int {
    dbFixedField = 1,
    dbVariableField = 2,
    dbAutoIncrField = 16,
};

enum EditModeValue : int { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

// Bytes handed over in pieces: called with a buffer and the number of bytes wanted next (at
// most 1 MB), it returns how many it wrote there (fewer than wanted is a failure); it may raise.
using BlobFill = std::function<qint64(char* buffer, qint64 wanted)>;

// A long binary parameter given in pieces: `size` bytes that `fill` provides. It goes into
// the params of Database::Execute as QVariant::fromValue(BlobValue{...}) (a query refuses it
// with 5). The engine takes all the bytes before
// the statement runs, into one buffer mapped for the purpose and freed right after it, so that
// a failure of `fill` changes nothing, and binds them without a further copy of its own. (A
// row is one record in the file: SQLite builds it whole in memory anyway, so streaming the
// value into place saves no memory where other columns follow it.)
struct BlobValue {
    qint64 size = 0;
    BlobFill fill;
};

// An SQL text with its bound parameters. Converts from a plain text without parameters.
struct Sql {
    QString text;
    QVariantList params;

    Sql() = default;
    Sql(const QString& t) : text(t) {}
    Sql(const char* t) : text(QString::fromUtf8(t)) {}
    Sql(QString t, QVariantList p) : text(std::move(t)), params(std::move(p)) {}
    bool isEmpty() const { return text.trimmed().isEmpty(); }
    bool operator==(const Sql&) const = default;
};

using Bookmark = qint64;

// A long binary value of one row, read in pieces without being held whole in memory. `read`
// hands the bytes [offset, offset + length) to `sink` in order. Every read is of the value the
// reader was made for: each checks that the row still holds a value of `size` bytes whose first
// bytes (up to 4 KB, the package's header and more) are those the first read found, and that
// nothing changes it while the read goes on. It raises 3167 when the row or its value is gone,
// 3197 when the row holds another value now (nothing of a mix is handed out), 3420 when its
// library was closed.
struct StoredBlob {
    using Sink = std::function<void(const char* bytes, qint64 n)>;
    qint64 size = 0;
    std::function<void(qint64 offset, qint64 length, const Sink& sink)> read;
};

class Connection; // the back end's connection, shared by every Database of one copy on a library

// A field definition of a table (name, type, size and properties). Properties may be set until
// the field is appended to its table.
class Field {
public:
    Field(QString name, int type, int size);

    const QString& Name() const { return m_name; }
    int Type() const { return m_type; }
    int Size() const { return m_size; }
    int Attributes() const { return m_attributes; }
    int OrdinalPosition() const { return m_ordinal; }
    bool Required() const { return m_required; }
    bool AllowZeroLength() const { return m_allowZeroLength; }
    const QString& DefaultValue() const { return m_default; }
    const QString& ValidationRule() const { return m_validationRule; }
    const QString& ValidationText() const { return m_validationText; }

    void setAttributes(int v) { m_attributes = v; }
    void setOrdinalPosition(int v) { m_ordinal = v; }
    void setRequired(bool v) { m_required = v; }
    void setAllowZeroLength(bool v) { m_allowZeroLength = v; }
    void setDefaultValue(const QString& v) { m_default = v; }
    void setValidationRule(const QString& v) { m_validationRule = v; }
    void setValidationText(const QString& v) { m_validationText = v; }

private:
    QString m_name;
    int m_type;
    int m_size;
    int m_attributes = 0;
    int m_ordinal = 0;
    bool m_required = false;
    bool m_allowZeroLength = false;
    QString m_default;
    QString m_validationRule;
    QString m_validationText;
};

class Database;

// A table definition. Obtained from Database::TableDefs or made by Database::CreateTableDef.
class TableDef {
public:
    explicit TableDef(QString name);

    const QString& Name() const { return m_name; }
    int Attributes() const { return m_attributes; }
    const QString& Connect() const { return m_connect; }
    const QString& SourceTableName() const { return m_sourceTableName; }
    const QString& ValidationRule() const { return m_validationRule; }
    const QString& ValidationText() const { return m_validationText; }
    void setAttributes(int v) { m_attributes = v; }
    void setConnect(const QString& v) { m_connect = v; }
    void setSourceTableName(const QString& v) { m_sourceTableName = v; }
    void setValidationRule(const QString& v) { m_validationRule = v; }
    void setValidationText(const QString& v) { m_validationText = v; }

    int FieldCount() const { return int(m_fields.size()); }
    std::shared_ptr<Field> Fields(int index) const;           // 3265 when out of range
    std::shared_ptr<Field> Fields(const QString& name) const; // 3265 when absent
    std::shared_ptr<Field> CreateField(const QString& name, int type, int size = 0) const;
    // Appends a field. On a table that exists in a database, the column is added to the file
    // at once (3191 when a field of that name exists).
    void AppendField(std::shared_ptr<Field> field);

private:
    friend class Database;
    friend std::vector<std::shared_ptr<TableDef>>
    readTableDefs(const std::shared_ptr<Connection>& conn);
    QString m_name;
    int m_attributes = 0;
    QString m_connect, m_sourceTableName, m_validationRule, m_validationText;
    std::vector<std::shared_ptr<Field>> m_fields;
    std::weak_ptr<Connection> m_owner; // set for tables read from a database
};

// Rows of a query. Dynasets and snapshots hold their rows from the open (or Requery) on;
// forward-only recordsets stream them and read a column only when it is asked for.
class Recordset {
public:
    virtual ~Recordset();

    virtual bool Eof() const = 0;
    virtual bool Bof() const = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveNext() = 0;
    virtual qint64 RecordCount() const = 0;

    // Value of a field of the current row (or of the edit buffer while editing).
    // Null fields read as an invalid-free null QVariant (QVariant::isNull() true).
    // 91 when there is no current row, 3265 for an unknown field name.
    virtual QVariant Fields(const QString& name) const = 0;
    // Cheap looks at a field of the current row that do not copy its value: whether it is
    // Null, and its size in bytes (0 for Null); forward-only recordsets read neither the text
    // nor the bytes for these. 91 / 3265 as for Fields.
    virtual bool FieldIsNull(const QString& name) const = 0;
    virtual qint64 FieldSize(const QString& name) const = 0;
    virtual bool HasField(const QString& name) const = 0;
    virtual QStringList FieldNames() const = 0;
    // The value of a binary field of the current row as a reader of its pieces; nullopt for
    // Null. Rows read from a file hold only the size of a long binary value (LONGBLOB) and read
    // its bytes from the library when they are asked for, so a row with a large attachment is
    // shown without loading it. 91 / 3265 as for Fields.
    virtual std::optional<StoredBlob> FieldBlob(const QString& name) const;

    // Editing (dynasets and append-only table recordsets). Write values with SetField between
    // Edit/AddNew and Update. Update raises 3022 for a duplicate of the unique Group+Description
    // pair and then changes nothing.
    virtual void SetField(const QString& name, const QVariant& value) = 0;
    virtual void AddNew() = 0;
    virtual void Edit() = 0;
    virtual void Update() = 0;
    virtual void CancelUpdate() = 0;
    virtual void Delete() = 0;
    virtual int EditMode() const = 0;

    virtual void Requery() = 0;
    virtual void Close() = 0;

    virtual Bookmark LastModified() const = 0;       // 91 when nothing was modified
    virtual Bookmark GetBookmark() const = 0;        // 91 without a current row
    virtual void SetBookmark(Bookmark bookmark) = 0; // moves to the row; 3159 when it is gone
};

class Database {
public:
    ~Database();

    const QString& Name() const { return m_name; }
    bool Exclusive() const { return m_exclusive; }
    bool IsOpen() const { return m_conn != nullptr; }
    // Whether this user may change the library: the file (and its folder, for the journal)
    // writable by the user, or on a server the rights to add, change and delete its rows. True
    // for a library opened for writing; asked of one opened read-only (OpenDatabase).
    bool Updatable() const;
    // Releases this database; the file lock is dropped when the copy's last one closes.
    void Close();

    // Runs one statement with bound parameters; returns the number of rows changed.
    qint64 Execute(const Sql& sql);

    // `source` is an SQL SELECT or a table name. For dynasets the SQL must read one table
    // ("SELECT * FROM \"CodeTable\" WHERE ..."), so that rows can be written back.
    std::unique_ptr<Recordset> OpenRecordset(const Sql& source, int type = dbOpenDynaset,
                                             int options = 0);

    int TableDefCount();
    std::shared_ptr<TableDef> TableDefs(int index);
    std::shared_ptr<TableDef> TableDefs(const QString& name); // 3265 when absent
    bool HasTable(const QString& name);                       // exact, case-sensitive
    // Whether an index of that exact name exists; reads the library only.
    bool HasIndex(const QString& name);
    void RefreshTableDefs();
    std::shared_ptr<TableDef> CreateTableDef(const QString& name);
    void AppendTableDef(const std::shared_ptr<TableDef>& table); // creates it; 3010 if it exists

    void BeginTrans();
    void CommitTrans();
    void Rollback();

    // Moves a long binary value in and out of one row (table, column and row key). WriteBlob
    // sets the value to `size` bytes that `fill` provides (see BlobValue): one statement,
    // committed at once or part of the caller's open transaction; a failure, also one raised by
    // `fill`, leaves the row as it was (the caller rolls its own transaction back). 3167 when
    // the row is not there.
    using BlobFill = dao::BlobFill;
    void WriteBlob(const QString& table, const QString& column, qint64 rowId, qint64 size,
                   const BlobFill& fill);
    // The value of table.column in row `rowId` as a reader of its pieces; nullopt when it is
    // Null. 3167 when the row is not there.
    std::optional<StoredBlob> ReadBlob(const QString& table, const QString& column, qint64 rowId);

    // Inside a transaction: keeps every other copy from changing the row until the transaction
    // ends, and says whether the row is there. A file's write transaction holds the whole
    // library already (only the look is made); a server locks just that row. 3034 outside a
    // transaction.
    bool HoldRow(const QString& table, qint64 rowId);

    // Presence keys: the mark of one user of the library (a window's row in the user list),
    // held by this copy until it is released, and dropped by the back end with a copy that
    // dies. A file: a read lock on one byte of "<file>.lck"; a server: a session advisory
    // lock, which a restart of the server drops: the copy takes its keys again (with its
    // presence) as soon as it connects again, before anything else.
    void HoldPresenceKey(quint32 key);
    void ReleasePresenceKey(quint32 key);
    // Whether any copy (this one too) holds the key. Nothing when that cannot be known yet: a
    // server restarted a short while ago, whose copies may not have connected again.
    std::optional<bool> PresenceKeyHeld(quint32 key);

private:
    friend class DBEngine;
    Database() = default;
    QString m_name;
    bool m_exclusive = false;
    std::shared_ptr<Connection> m_conn;
    std::vector<std::shared_ptr<TableDef>> m_tableDefs;
    bool m_tableDefsLoaded = false;
};

class DBEngine {
public:
    // Opens a library (a file or a server URI). Shared (exclusive false) or exclusive: an
    // exclusive open fails with 3196 while another copy of the program has the library open, and
    // a shared or exclusive open fails with 3356 while another copy holds it exclusively. Bad
    // files give their own numbers (3024 missing, 3044 invalid folder, 3343 not a library, 3049
    // damaged, 3051 no permission); servers theirs (see above). `readOnly`: the library is only
    // read, never changed, so a file that the user cannot write (or whose folder he cannot)
    // opens too; such an open is always shared and takes no part in the copies' presence on a
    // file.
    static std::unique_ptr<Database> OpenDatabase(const QString& name, bool exclusive = false,
                                                  bool readOnly = false);

    // Makes a new, empty SQLite file (3204 when it exists), or prepares an empty database on a
    // server for a library (3204 when it holds one).
    static std::unique_ptr<Database> CreateDatabase(const QString& name);

    // Writes a compacted copy of the file `source` to `target`; refuses an existing target
    // (3204) and a server library (3044: see CompactInPlace). Needs the source free of other
    // copies (3196 / 3356). `progress`, when given, is told every few tens of milliseconds the
    // bytes written of about as many as the source holds; when it answers false the copy stops
    // (3059, the partial copy removed).
    using Progress = std::function<bool(qint64 done, qint64 total)>;
    static void CompactDatabase(const QString& source, const QString& target,
                                const Progress& progress = {});

    // Reclaims the space of deleted rows where the library is, under the same refusals.
    static void CompactInPlace(const QString& name);

    // Repairs a library in place: every readable row of every table is kept.
    static void RepairDatabase(const QString& path);

    // True when `name` is a file that holds no library at all: empty (0 bytes), or an SQLite
    // file without a single table (what a creation that was stopped leaves).
    static bool IsEmptyLibraryFile(const QString& name);

    // True when `name` is a PostgreSQL connection URI ("postgresql://..." or "postgres://...").
    static bool IsServerName(const QString& name);

    // A check made now and then while a statement on a library file runs (every few thousand
    // steps of its program): when it returns true the statement stops with 3059. Empty (the
    // default): statements run to their end. For the thread that runs the statements.
    static void SetStopCheck(std::function<bool()> check);

    // The most bytes one value (a code text or an attached file's package) can hold in a
    // library file: SQLite's limit on a string or blob.
    static qint64 MaxValueBytes();
};

// The old engine's LIKE: `*` any run, `?` one character, `#` one digit, `[abc]`, `[!abc]`,
// `[a-z]`; letter case ignored. Registered as the SQL function "like" on every connection.
bool JetLike(const QString& pattern, const QString& text);

} // namespace tw::dao

Q_DECLARE_METATYPE(tw::dao::BlobValue)
