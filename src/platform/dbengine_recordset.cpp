// Recordsets: rows held in memory (dynasets, snapshots, append-only tables) and streamed rows
// (forward-only).

#include "dbengine_p.h"

#include <QRegularExpression>
#include <QSet>

namespace tw::dao {

namespace {

// Marked noreturn, so callers can use it in place of returning a row.
[[noreturn]] void noCurrentRecord()
{
    throw VbError(err::NoCurrentRecord, QStringLiteral("No current record."));
}

[[noreturn]] void unknownField(const QString& name)
{
    throw VbError(
        err::ItemNotFound,
        QStringLiteral("Item not found in this collection: there is no field '%1'.").arg(name));
}

[[noreturn]] void readOnly()
{
    throw VbError(err::ReadOnlyLibrary,
                  QStringLiteral("These rows cannot be changed: the recordset is read-only."));
}

// Matching ignores case and the first match wins, so with two fields named "A" and "a" only the
// earlier one can be reached. Returns -1 when no field matches.
int findColumn(const QStringList& names, const QString& name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The hidden key column is recognised by its name alone, in any case.
bool isRowKey(const QString& name)
{
    return name.compare(rowKeyAlias(), Qt::CaseInsensitive) == 0;
}

// ---- rows held in memory ------------------------------------------------------------------

class HeldRecordset final : public Recordset {
public:
    // Chooses the SQL from the source. A bare table name becomes a SELECT of _rowid_ under the row
    // key alias plus all columns. A SELECT without DISTINCT gets the row id spliced in, but only
    // when writes are wanted. Anything else runs as given and stays read-only. All rows are then
    // loaded at once.
    HeldRecordset(std::shared_ptr<Connection> conn, const Sql& source, int type, int options)
        : m_conn(std::move(conn)), m_source(source), m_type(type),
          m_appendOnly(options & dbAppendOnly)
    {
        // A snapshot is never written, so it needs no row id.
        const bool wantsWrites = type != dbOpenSnapshot;
        if (isTableName(source.text)) {
            m_table = unquoteName(source.text);
            // Adding rows only: the columns are all that is read, never a row (a server would
            // send the whole table).
            m_sql = QStringLiteral("SELECT _rowid_ AS %1, * FROM %2%3")
                        .arg(quoteName(rowKeyAlias()), quoteName(m_table),
                             m_appendOnly ? QStringLiteral(" LIMIT 0") : QString());
            // With a row id, result column 0 is the key; load skips it when it collects the
            // fields.
            m_hasRowid = true;
        } else {
            // DISTINCT is excluded because a unique row id added to each row would make every row
            // distinct.
            static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b)"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto m = select.match(source.text);
            // For example, "SELECT a FROM t" becomes "SELECT _rowid_ AS <key>, a FROM t".
            if (wantsWrites && m.hasMatch()) {
                // The row id rides along so that rows can be written back.
                m_sql = source.text.left(m.capturedEnd()) +
                        QStringLiteral("_rowid_ AS %1, ").arg(quoteName(rowKeyAlias())) +
                        source.text.mid(m.capturedEnd());
                m_hasRowid = true;
            } else {
                m_sql = source.text;
            }
        }
        load();
    }

    bool Eof() const override { return m_pos >= qsizetype(m_rows.size()) || m_rows.empty(); }
    bool Bof() const override { return m_pos < 0 || m_rows.empty(); }
    // Goes to the first row that is not flagged deleted. If every row is deleted, it lands past
    // the end, at Eof.
    void MoveFirst() override
    {
        leaveEdit();
        m_pos = 0;
        skipDeleted();
    }
    // Steps past any rows removed by Delete, so the position is either a live row or Eof.
    void MoveNext() override
    {
        leaveEdit();
        if (Eof())
            noCurrentRecord();
        ++m_pos;
        skipDeleted();
    }
    // Counts rows not flagged deleted: Delete lowers it at once, and an added row raises it unless
    // the recordset is append-only.
    qint64 RecordCount() const override { return m_live; }

    // While editing, the value comes from the edit buffer. The exception is an unchanged deferred
    // field during Edit: its buffer holds only a size, so the whole value is fetched from the
    // table. Outside editing, a deferred field's stored value is its size, so its bytes are
    // fetched on demand. A Null deferred value is returned without any query.
    QVariant Fields(const QString& name) const override
    {
        const int col = column(name);
        if (m_editMode != dbEditNone) {
            if (m_editMode == dbEditInProgress && isDeferred(col) && !m_dirty.at(col) &&
                !m_buffer.at(col).isNull())
                return wholeValue(current().rowid, col);
            return m_buffer.at(col);
        }
        const QVariant& v = current().values.at(col);
        if (isDeferred(col) && !v.isNull())
            return wholeValue(current().rowid, col);
        return v;
    }
    bool FieldIsNull(const QString& name) const override
    {
        const int col = column(name);
        // For a deferred field outside editing, Null is read from the stored size, so no bytes are
        // fetched.
        if (m_editMode == dbEditNone && isDeferred(col))
            return current().values.at(col).isNull();
        return Fields(name).isNull();
    }
    std::optional<StoredBlob> FieldBlob(const QString& name) const override
    {
        const int col = column(name);
        if (m_editMode != dbEditNone || !isDeferred(col))
            return Recordset::FieldBlob(name);
        const QVariant& v = current().values.at(col);
        if (v.isNull())
            return std::nullopt;
        // The stored value of a deferred field is its size in bytes, passed with the table, column
        // and row so the blob can be read later.
        return storedBlob(m_conn, m_table, m_origins.at(col), current().rowid, v.toLongLong());
    }
    qint64 FieldSize(const QString& name) const override
    {
        const int col = column(name);
        if (m_editMode == dbEditNone && isDeferred(col)) {
            const QVariant& v = current().values.at(col);
            return v.isNull() ? 0 : v.toLongLong();
        }
        const QVariant v = Fields(name);
        if (v.isNull())
            return 0;
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray().size();
        // Text is measured in UTF-8 bytes, so "é" counts as 2.
        return v.toString().toUtf8().size();
    }
    bool HasField(const QString& name) const override { return findColumn(m_names, name) >= 0; }
    QStringList FieldNames() const override { return m_names; }

    // Only fields marked dirty here are written by Update; the others keep their stored values.
    void SetField(const QString& name, const QVariant& value) override
    {
        const int col = column(name);
        if (m_editMode == dbEditNone)
            throw VbError(err::UpdateWithoutEdit,
                          QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
        m_buffer[col] = value;
        m_dirty[col] = true;
    }

    // Starts with an all-Null buffer and nothing dirty, so fields never set are not passed to
    // insert at all.
    void AddNew() override
    {
        writable();
        leaveEdit();
        m_editMode = dbEditAdd;
        m_buffer = QVariantList(m_names.size());
        m_dirty = QList<bool>(m_names.size(), false);
    }

    // The buffer copies the current row, so deferred fields hold their sizes; Fields handles that
    // case.
    void Edit() override
    {
        writable();
        leaveEdit();
        m_buffer = current().values;
        m_dirty = QList<bool>(m_names.size(), false);
        m_editMode = dbEditInProgress;
    }

    // Collects the dirty fields under their table column names. An added row is inserted and,
    // unless the recordset is append-only, appended at the end of the rows and reread. An edited
    // row is updated by its row id and then reread. An edit with nothing dirty runs no statement.
    // Either way, LastModified then names the row.
    void Update() override
    {
        if (m_editMode == dbEditNone)
            throw VbError(err::UpdateWithoutEdit,
                          QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
        QStringList cols;
        QVariantList values;
        for (int i = 0; i < m_names.size(); ++i) {
            if (m_dirty.at(i)) {
                cols << m_origins.at(i);
                values << m_buffer.at(i);
            }
        }
        Connection& c = *m_conn;
        qint64 rowid = 0;
        if (m_editMode == dbEditAdd) {
            rowid = c.insert(m_table, cols, values);
            if (!m_appendOnly) {
                // The reread gives the row as the table stores it, including values the caller did
                // not set and sizes for deferred fields.
                m_rows.push_back(Row{rowid, reread(rowid), false});
                ++m_live;
            }
        } else {
            rowid = current().rowid;
            if (!cols.isEmpty()) {
                QStringList sets;
                for (const QString& col : cols)
                    sets << quoteName(col) + QStringLiteral(" = ?");
                // The row id goes last so that it fills the WHERE clause's placeholder after every
                // SET value.
                values << rowid;
                // A row that another copy deleted changes nothing and raises nothing: the
                // count says so.
                if (c.execute(Sql(QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_ = ?")
                                      .arg(quoteName(m_table), sets.join(QLatin1String(", "))),
                                  values)) == 0)
                    throw VbError(err::RecordDeleted,
                                  QStringLiteral("The record was deleted by another user after "
                                                 "it was read: nothing was saved."));
                m_rows[size_t(m_pos)].values = reread(rowid);
            }
        }
        // Set for every successful Update, including an edit that changed nothing.
        m_lastModified = rowid;
        m_hasLastModified = true;
        m_editMode = dbEditNone;
    }

    void CancelUpdate() override
    {
        if (m_editMode == dbEditNone)
            throw VbError(err::UpdateWithoutEdit,
                          QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
        m_editMode = dbEditNone;
    }

    // Deletes by row id and flags the row instead of removing it. Until the next move, current()
    // then raises the deleted-record error.
    void Delete() override
    {
        writable();
        leaveEdit();
        Row& row = const_cast<Row&>(current());
        m_conn->execute(
            Sql(QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?").arg(quoteName(m_table)),
                {row.rowid}));
        row.deleted = true; // stays current until the next move, as a deleted row
        --m_live;
    }

    int EditMode() const override { return m_editMode; }

    // Reruns the query and rereads every row, starting again at the first one; any edit in
    // progress is abandoned.
    void Requery() override
    {
        leaveEdit();
        load();
    }

    // Drops the rows and the connection. After this, Requery and the write methods raise "closed",
    // and reading a field raises no-current-record.
    void Close() override
    {
        m_rows.clear();
        m_live = 0;
        m_conn.reset();
    }

    Bookmark LastModified() const override
    {
        if (!m_hasLastModified)
            throw VbError(err::NoCurrentRecord,
                          QStringLiteral("No row was added or changed in this recordset."));
        return m_lastModified;
    }

    // A bookmark is the row id or, without one, the row's index at load time.
    Bookmark GetBookmark() const override { return current().rowid; }

    // The rows are searched in order for the row id, and a deleted row is never matched. The row
    // must still be held, so a row added after a requery is only found if it was loaded.
    void SetBookmark(Bookmark bookmark) override
    {
        leaveEdit();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].rowid == bookmark && !m_rows[i].deleted) {
                m_pos = qsizetype(i);
                return;
            }
        }
        throw VbError(3159, QStringLiteral("Not a valid bookmark: the row is not in this "
                                           "recordset any more."));
    }

private:
    // One held row. rowid comes from the table, or is the row's index when the query carries no
    // row id. deleted marks a row removed by Delete.
    struct Row {
        qint64 rowid;
        QVariantList values;
        bool deleted;
    };

    // Runs the query, records each field's name, table column and Boolean kind, and decides from
    // the columns' tables whether the rows can be written. Long binary fields of a single table
    // are read as sizes through an outer query. Finally every row is copied into memory.
    void load()
    {
        if (!m_conn)
            throw VbError(err::ObjectNotSet, QStringLiteral("The recordset is closed."));
        m_rows.clear();
        m_live = 0;
        m_pos = 0;
        MappedReads mapped(*m_conn); // rows holding long values: see below
        std::unique_ptr<Cursor> cur;
        try {
            cur = m_conn->query(Sql(m_sql, m_source.params), false);
        } catch (const VbError&) {
            // Only a rewritten SELECT is retried. A failing table read, or a query that ran as
            // given, raises its error unchanged.
            if (!m_hasRowid || isTableName(m_source.text))
                throw;
            // A query the row key cannot ride along with (a join, a group): read-only rows.
            m_hasRowid = false;
            m_sql = m_source.text;
            cur = m_conn->query(m_source, false);
        }
        const std::vector<ColumnInfo>& cols = cur->columns();
        // Column 0 is the spliced key when there is one, so fields start at 1.
        const int first = m_hasRowid ? 1 : 0;
        m_names.clear();
        m_origins.clear();
        m_bools.clear();
        m_sourceColumns.clear();
        QString table;
        bool oneTable = m_hasRowid;
        for (int i = first; i < int(cols.size()); ++i) {
            const ColumnInfo& c = cols[size_t(i)];
            // Any further column bearing the key's name, such as one coming from the "*" after the
            // key, is skipped.
            if (isRowKey(c.name))
                continue; // the key rides along once, never as a field
            m_sourceColumns.push_back(i);
            m_names << c.name;
            // The table column behind each field, used for writes and rereads; it falls back to
            // the field's own name when the server gives none.
            m_origins << (c.origin.isEmpty() ? c.name : c.origin);
            m_bools << c.isBool;
            // A single field without a table, such as a computed one, or two different tables,
            // makes the rows read-only.
            if (c.table.isEmpty() || (!table.isEmpty() && c.table != table))
                oneTable = false;
            table = c.table;
        }
        if (m_table.isEmpty() && oneTable)
            m_table = table;
        m_updatable = m_type != dbOpenSnapshot && m_hasRowid && !m_table.isEmpty();
        if (m_appendOnly)
            return; // adding rows only: nothing to read
        // Long binary values of the table's rows are not read with the rows: only their sizes
        // are, and the bytes when they are asked for (a large attachment is not loaded to show
        // its entry).
        m_deferred = QList<bool>(m_names.size(), false);
        bool anyDeferred = false;
        // The outer query selects fields by name, so a repeated name would be ambiguous; deferring
        // is then skipped.
        const bool namesUnique =
            QSet<QString>(m_names.begin(), m_names.end()).size() == m_names.size();
        if (oneTable && !m_table.isEmpty() && m_hasRowid && namesUnique) {
            for (int i = 0; i < m_names.size(); ++i) {
                const ColumnInfo& c = cols[size_t(m_sourceColumns[size_t(i)])];
                m_deferred[i] = c.deferrable && c.table == m_table;
                anyDeferred = anyDeferred || m_deferred[i];
            }
        }
        if (anyDeferred) {
            // The outer query keeps the key first and then each field, with deferred fields
            // replaced by their size. Field i is then column i + 1, which is why the mapping is
            // reset below.
            QStringList exprs{quoteName(cols[0].name)};
            for (int i = 0; i < m_names.size(); ++i)
                exprs << (m_deferred[i] ? sizeOf(quoteName(m_names[i])) + QStringLiteral(" AS ") +
                                              quoteName(m_names[i])
                                        : quoteName(m_names[i]));
            // The first cursor, read only for its column list, is closed before the second query
            // runs.
            cur.reset();
            // Reading a column stored after a long value walks that value's pages: mapped
            // pages make the walk cheap, and go once the rows are read.
            mapped.begin();
            cur = m_conn->query(Sql(QStringLiteral("SELECT %1 FROM (%2)")
                                        .arg(exprs.join(QLatin1String(", ")), m_sql),
                                    m_source.params),
                                false);
            for (int i = 0; i < int(m_sourceColumns.size()); ++i)
                m_sourceColumns[size_t(i)] = i + 1;
        }
        while (cur->next()) {
            // Without a row id, the row's index at load time stands in as its key.
            Row r{m_hasRowid ? cur->value(0).toLongLong() : qint64(m_rows.size()), {}, false};
            r.values.reserve(qsizetype(m_sourceColumns.size()));
            for (int col : m_sourceColumns)
                r.values << cur->value(col);
            m_rows.push_back(std::move(r));
        }
        m_live = qint64(m_rows.size());
    }

    // Reads one row back by row id, using table column names and sizes for deferred fields. If the
    // row is gone, it returns an empty list.
    QVariantList reread(qint64 rowid)
    {
        QStringList cols;
        for (int i = 0; i < m_origins.size(); ++i)
            cols << (isDeferred(i) ? sizeOf(quoteName(m_origins.at(i)))
                                   : quoteName(m_origins.at(i)));
        MappedReads mapped(*m_conn);
        if (m_deferred.contains(true))
            mapped.begin();
        auto cur = m_conn->query(Sql(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                                         .arg(cols.join(QLatin1String(", ")), quoteName(m_table)),
                                     {rowid}),
                                 false);
        QVariantList values;
        if (cur->next()) {
            for (int i = 0; i < m_origins.size(); ++i) {
                const QVariant v = cur->value(i);
                // A back end that keeps Booleans as numbers reads them back by the field's kind.
                values << (m_bools.at(i) && !v.isNull() ? QVariant(v.toBool()) : v);
            }
            while (cur->next()) {
            }
        }
        return values;
    }

    // The bounds check covers an append-only recordset, whose load returns before m_deferred is
    // filled.
    bool isDeferred(int col) const { return col < m_deferred.size() && m_deferred.at(col); }

    // The size in bytes of a long binary column's value, read without its bytes (Null stays
    // Null).
    static QString sizeOf(const QString& quoted)
    {
        // typeof returns 'null' for Null, so Null stays Null. A blob is measured directly, and any
        // other value as bytes after a cast, so the text 'abc' gives 3.
        return QStringLiteral("CASE typeof(%1) WHEN 'null' THEN NULL WHEN 'blob' THEN "
                              "length(%1) ELSE length(CAST(%1 AS BLOB)) END")
            .arg(quoted);
    }

    // Reads one field of one row straight from the table; if the row is gone, the read raises
    // RecordDeleted.
    QVariant wholeValue(qint64 rowid, int col) const
    {
        std::optional<QVariant> v = rowValue(*m_conn, m_table, m_origins.at(col), rowid);
        if (!v)
            throw VbError(err::RecordDeleted,
                          QStringLiteral("The record was deleted by another user after it was "
                                         "read."));
        return *std::move(v);
    }

    int column(const QString& name) const
    {
        const int col = findColumn(m_names, name);
        if (col < 0)
            unknownField(name);
        return col;
    }

    // Raises no-current-record outside the rows, and the deleted-record error on a row flagged by
    // Delete.
    const Row& current() const
    {
        if (m_pos < 0 || m_pos >= qsizetype(m_rows.size()))
            noCurrentRecord();
        const Row& r = m_rows[size_t(m_pos)];
        if (r.deleted)
            throw VbError(3167, QStringLiteral("The current record was deleted."));
        return r;
    }

    void skipDeleted()
    {
        while (m_pos < qsizetype(m_rows.size()) && m_rows[size_t(m_pos)].deleted)
            ++m_pos;
    }

    // Closed is checked before read-only, so a closed updatable recordset reports closed.
    void writable() const
    {
        if (!m_conn)
            throw VbError(err::ObjectNotSet, QStringLiteral("The recordset is closed."));
        if (!m_updatable)
            readOnly();
    }

    // Moving away from an edit abandons it, as the old engine did.
    void leaveEdit() { m_editMode = dbEditNone; }

    std::shared_ptr<Connection> m_conn;
    Sql m_source;
    int m_type;
    bool m_appendOnly;
    QString m_sql;
    QString m_table;
    bool m_hasRowid = false;
    bool m_updatable = false;
    QStringList m_names;
    // The table column of each field, matching m_names index by index.
    QStringList m_origins;
    // Whether each field is Boolean, used by reread to restore Booleans stored as numbers.
    QList<bool> m_bools;
    QList<bool> m_deferred;           // long binary fields whose rows hold only the size
    std::vector<int> m_sourceColumns; // the query's column of each field
    std::vector<Row> m_rows;
    qsizetype m_pos = 0;
    // Rows not flagged deleted; m_rows keeps deleted rows until the next load.
    qint64 m_live = 0;
    int m_editMode = dbEditNone;
    // During AddNew or Edit, the pending value of each field, with m_dirty marking those set by
    // SetField.
    QVariantList m_buffer;
    QList<bool> m_dirty;
    qint64 m_lastModified = 0;
    bool m_hasLastModified = false;
};

// ---- streamed rows ------------------------------------------------------------------------

class ForwardOnlyRecordset final : public Recordset {
public:
    // A table name becomes "SELECT *", and the query runs in streaming mode. Key columns are
    // dropped from the fields, and the recordset then stands on the first row, if there is one.
    ForwardOnlyRecordset(std::shared_ptr<Connection> conn, const Sql& source)
        : m_conn(std::move(conn)), m_source(source)
    {
        const Sql sql =
            isTableName(source.text)
                ? Sql(QStringLiteral("SELECT * FROM %1").arg(quoteName(unquoteName(source.text))),
                      source.params)
                : source;
        m_cursor = m_conn->query(sql, true);
        const std::vector<ColumnInfo>& cols = m_cursor->columns();
        for (int i = 0; i < int(cols.size()); ++i) {
            if (isRowKey(cols[size_t(i)].name))
                continue;
            m_names << cols[size_t(i)].name;
            m_sourceColumns.push_back(i);
        }
        advance();
    }

    bool Eof() const override { return !m_onRow; }
    // m_visited is 0 only before any row has been read, which after construction means the result
    // was empty.
    bool Bof() const override { return m_visited == 0; }
    void MoveFirst() override
    {
        // Still on the first row, or nothing read at all, needs no restart. A single row followed
        // by a move to the end does restart.
        if (m_visited <= 1 && (m_onRow || m_visited == 0))
            return; // already there
        live();
        m_cursor->restart();
        m_visited = 0;
        advance();
    }
    void MoveNext() override
    {
        if (!m_onRow)
            noCurrentRecord();
        advance();
    }
    // Counts the rows read so far, not the result's total; after three rows it is 3.
    qint64 RecordCount() const override { return m_visited; }

    QVariant Fields(const QString& name) const override { return m_cursor->value(column(name)); }
    bool FieldIsNull(const QString& name) const override { return m_cursor->isNull(column(name)); }
    qint64 FieldSize(const QString& name) const override { return m_cursor->size(column(name)); }
    bool HasField(const QString& name) const override { return findColumn(m_names, name) >= 0; }
    QStringList FieldNames() const override { return m_names; }

    void SetField(const QString&, const QVariant&) override { readOnly(); }
    void AddNew() override { readOnly(); }
    void Edit() override { readOnly(); }
    // No edit can ever begin here, so every Update or CancelUpdate raises this.
    void Update() override
    {
        throw VbError(err::UpdateWithoutEdit,
                      QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    }
    void CancelUpdate() override { Update(); }
    void Delete() override { readOnly(); }
    int EditMode() const override { return dbEditNone; }

    void Requery() override
    {
        live();
        m_cursor->restart();
        m_visited = 0;
        advance();
    }

    void Close() override
    {
        m_cursor.reset(); // ends the read at once, so it holds nothing on the library
        m_onRow = false;
        m_conn.reset();
    }

    Bookmark LastModified() const override
    {
        throw VbError(err::NoCurrentRecord,
                      QStringLiteral("No row was added or changed in this recordset."));
    }
    Bookmark GetBookmark() const override
    {
        throw VbError(3159, QStringLiteral("A forward-only recordset has no bookmarks."));
    }
    // GetBookmark always throws, so this always raises the no-bookmarks error.
    void SetBookmark(Bookmark) override { GetBookmark(); }

private:
    void live() const
    {
        if (!m_cursor)
            throw VbError(err::ObjectNotSet, QStringLiteral("The recordset is closed."));
    }
    // Counts a row only when the cursor reaches one, so m_visited stops at the number of rows once
    // Eof is reached.
    void advance()
    {
        live();
        m_onRow = m_cursor->next();
        if (m_onRow)
            ++m_visited;
    }
    // Names asked for before are compared exactly, in case, against up to eight cached entries.
    // Other names fall back to the case-free search. An unknown name is never cached. The name is
    // checked before the row, so an unknown field is reported even at Eof.
    int column(const QString& name) const
    {
        live();
        // Callers ask for the same few columns row after row, by the same names: the names
        // asked for before are matched exactly first.
        int found = -1;
        for (const auto& [asked, index] : m_asked)
            if (asked == name) {
                found = index;
                break;
            }
        if (found < 0) {
            found = findColumn(m_names, name);
            if (found < 0)
                unknownField(name);
            if (m_asked.size() < 8)
                m_asked.emplace_back(name, found);
        }
        if (!m_onRow)
            noCurrentRecord();
        // Maps the field's index to the cursor's column, which differs once a key column has been
        // skipped.
        return m_sourceColumns[size_t(found)];
    }

    std::shared_ptr<Connection> m_conn;
    Sql m_source;
    std::unique_ptr<Cursor> m_cursor;
    QStringList m_names;
    std::vector<int> m_sourceColumns;
    bool m_onRow = false;
    qint64 m_visited = 0;
    // Mutable because column() is const but fills this cache.
    mutable std::vector<std::pair<QString, int>> m_asked; // name asked for -> m_names index
};

} // namespace

// The held recordset runs its query and loads the rows in its constructor, so query errors surface
// here.
std::unique_ptr<Recordset> makeHeldRecordset(std::shared_ptr<Connection> conn, const Sql& source,
                                             int type, int options)
{
    return std::make_unique<HeldRecordset>(std::move(conn), source, type, options);
}

// The streamed recordset starts its query and reads the first row in its constructor.
std::unique_ptr<Recordset> makeForwardOnlyRecordset(std::shared_ptr<Connection> conn,
                                                    const Sql& source)
{
    return std::make_unique<ForwardOnlyRecordset>(std::move(conn), source);
}

} // namespace tw::dao
