#pragma once

// Reads the tables of a database file of the old engine (Jet 3, Jet 4, ACE) through libmdb:
// the tables' names, their columns and their rows, each value as text where it is one (libmdb
// decodes Jet's compressed Unicode and the code pages of Jet 3) and as bytes where it is an OLE
// Object or binary value. Nothing is ever written to the file.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tw::jet {

// A file that cannot be read, or a table or value that is not there: `message` says why.
struct JetError : std::runtime_error {
    explicit JetError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message)
    {
    }
    QString text;
};

enum class Kind { Text, Memo, Number, Boolean, Date, Currency, Ole, Binary, Other };

struct Column {
    QString name;
    Kind kind = Kind::Other;
    QString typeName; // as a reader of the schema names it: "Text", "Memo", "Long Integer", ...
};

struct Value {
    bool null = true;
    QString text;     // every kind but Ole and Binary
    QByteArray bytes; // Ole and Binary: the stored bytes, whole
};

// The longest text or memo value read, in bytes of UTF-8; a longer one is refused, not cut.
constexpr qsizetype MaxTextBytes = 16 * 1024 * 1024;

class Table;

class File {
public:
    // Opens `path` read-only. `jet3Encoding` (an iconv name) is the code page assumed for the
    // text of a Jet 3 file; empty: the one the file records, else CP1252. Raises JetError.
    explicit File(const QString& path, const QString& jet3Encoding = {});
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const QString& path() const { return m_path; }
    const QString& format() const { return m_format; } // "Jet 3", "Jet 4", "ACE 12", ...
    // The encoding of the file's text: the Jet 3 code page assumed, or "UTF-16" for later files.
    const QString& encoding() const { return m_encoding; }
    // The user tables, in the file's order.
    QStringList tables() const;
    // Raises JetError when the file has no user table of that name (letter case counts).
    std::unique_ptr<Table> table(const QString& name);

private:
    friend class Table;
    struct Handle;
    // Raises JetError when libmdb met a page it could not read since the last check.
    void checkRead(const QString& what);
    QString m_path, m_format, m_encoding;
    std::unique_ptr<Handle> m_handle;
};

class Table {
public:
    ~Table();
    const QString& name() const { return m_name; }
    const std::vector<Column>& columns() const { return m_columns; }
    // -1 when there is no column of that name (letter case is ignored, as the engine does).
    int columnIndex(const QString& name) const;
    // The number of rows the table declares.
    qint64 rowCount() const;
    // Reads every row in the file's order: `visit(row, values)` gets the row's number from 1
    // and the values of `wanted` (column indexes) in that order; it returns false to stop.
    // Raises JetError for a value it cannot read whole and for rows the file declares but
    // does not hold (a file cut short).
    void forEachRow(const std::vector<int>& wanted,
                    const std::function<bool(qint64, const std::vector<Value>&)>& visit);

private:
    friend class File;
    struct Def;
    Table(File& file, Def* def);
    File& m_file;
    std::unique_ptr<Def> m_def;
    QString m_name;
    std::vector<Column> m_columns;
};

} // namespace tw::jet
