/*
 * Reads a database file of the old engine through libmdb: the catalog's user tables, their columns
 * and their rows, turned into Qt strings and byte arrays. Every libmdb call runs inside a
 * QuietLibrary, which points standard output and error at a scratch file held by the LibraryOutput
 * singleton. File::checkRead then takes what was written since the last take and turns the first
 * line that tells of an unreadable page into a JetError. File owns the MdbHandle through Handle,
 * and each Table owns its table definition through Def while referring back to its File, which
 * must outlive it.
 */
#include "jetreader.h"

#include "jetsignature.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>
#include <unistd.h>

namespace tw::jet {

namespace {

// libmdb tells of the faults it meets (a page beyond the end of the file, a page it cannot
// make sense of) in lines on standard error and output, and reads on. Those lines are kept out
// of the program's own output, in a scratch file, and read back: a fault there stops the import
// with a message that names the file.
class LibraryOutput {
public:
    // There is one scratch file for the whole process, made on first use. Every File and Table
    // shares it, so output left by an earlier file has to be taken before the next check (File's
    // constructor does this).
    static LibraryOutput& instance()
    {
        static LibraryOutput output;
        return output;
    }
    // -1 when tmpfile failed. QuietLibrary then leaves the descriptors alone, and take returns
    // nothing.
    int fd() const { return m_file ? fileno(m_file) : -1; }
    // What libmdb wrote since the last call.
    QByteArray take()
    {
        QByteArray text;
        if (!m_file)
            return text;
        std::fflush(stdout); // libmdb's buffered lines, while they go to the scratch file
        // pread from m_read to the current end leaves the FILE's own position alone. For example,
        // with m_read at 120 and the end at 300, take returns 180 bytes and the next take starts
        // at 300.
        const off_t end = ::lseek(fd(), 0, SEEK_END);
        if (end > m_read) {
            text.resize(qsizetype(end - m_read));
            const ssize_t n = ::pread(fd(), text.data(), size_t(text.size()), m_read);
            // A failed read yields empty text, but m_read still moves to the end, so those bytes
            // are never offered again.
            text.resize(n > 0 ? qsizetype(n) : 0);
            m_read = end;
        }
        return text;
    }

private:
    LibraryOutput() : m_file(std::tmpfile()) {}
    std::FILE* m_file;
    off_t m_read = 0;
};

// While an instance lives, descriptors 1 and 2 point at the scratch file, and the destructor puts
// back the saved ones. It cannot be copied because each instance holds its own duplicated
// descriptors.
class QuietLibrary {
public:
    QuietLibrary()
    {
        const int capture = LibraryOutput::instance().fd();
        if (capture < 0)
            return;
        // Flushing before the switch keeps the program's own buffered output on the real streams.
        // The destructor flushes again so libmdb's buffered lines land in the scratch file before
        // the streams are switched back.
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        ::dup2(capture, 1);
        ::dup2(capture, 2);
    }
    ~QuietLibrary()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_out >= 0) {
            ::dup2(m_out, 1);
            ::close(m_out);
        }
        if (m_err >= 0) {
            ::dup2(m_err, 2);
            ::close(m_err);
        }
    }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    int m_out = -1, m_err = -1;
};

// The first line of libmdb's that tells of a page it could not read; empty when none does.
QString readFault(const QByteArray& messages)
{
    // Matches substrings anywhere in a line, so any message containing one of these words counts
    // as a read fault.
    for (const QByteArray& line : messages.split('\n'))
        if (line.contains("beyond EOF") || line.contains("Unable to read") ||
            line.contains("failed") || line.contains("Unrecognized"))
            return QString::fromUtf8(line.trimmed());
    return {};
}

// Sets an environment variable for the life of the object (libmdb reads its code pages from
// the environment when it makes its converters).
class EnvironmentFor {
public:
    // m_name is kept as a pointer, not copied, so the name must outlive the object (callers pass
    // literals). m_old stays null when the variable was unset, so the destructor unsets it again
    // rather than restoring a value.
    EnvironmentFor(const char* name, const QByteArray& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = QByteArray(old);
        ::setenv(name, value.constData(), 1);
    }
    ~EnvironmentFor()
    {
        if (m_old.isNull())
            ::unsetenv(m_name);
        else
            ::setenv(m_name, m_old.constData(), 1);
    }

private:
    const char* m_name;
    QByteArray m_old;
};

bool knownEncoding(const QByteArray& name)
{
    // A name counts as known only when iconv can open a converter from it to UTF-8. The converter
    // is closed at once.
    const iconv_t cd = ::iconv_open("UTF-8", name.constData());
    if (cd == iconv_t(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

Kind kindOf(int type)
{
    switch (type) {
    case MDB_TEXT:
        return Kind::Text;
    case MDB_MEMO:
        return Kind::Memo;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return Kind::Number;
    case MDB_BOOL:
        return Kind::Boolean;
    case MDB_DATETIME:
        return Kind::Date;
    case MDB_MONEY:
        return Kind::Currency;
    case MDB_OLE:
        return Kind::Ole;
    case MDB_BINARY:
        return Kind::Binary;
    // Any type not listed, MDB_REPID among them, comes out as Kind::Other, which forEachRow reads
    // as bound text.
    default:
        return Kind::Other;
    }
}

QString typeName(int type)
{
    switch (type) {
    case MDB_BOOL:
        return QStringLiteral("Boolean");
    case MDB_BYTE:
        return QStringLiteral("Byte");
    case MDB_INT:
        return QStringLiteral("Integer");
    case MDB_LONGINT:
        return QStringLiteral("Long Integer");
    case MDB_MONEY:
        return QStringLiteral("Currency");
    case MDB_FLOAT:
        return QStringLiteral("Single");
    case MDB_DOUBLE:
        return QStringLiteral("Double");
    case MDB_DATETIME:
        return QStringLiteral("DateTime");
    case MDB_BINARY:
        return QStringLiteral("Binary");
    case MDB_TEXT:
        return QStringLiteral("Text");
    case MDB_OLE:
        return QStringLiteral("OLE");
    case MDB_MEMO:
        return QStringLiteral("Memo");
    case MDB_REPID:
        return QStringLiteral("Replication ID");
    case MDB_NUMERIC:
        return QStringLiteral("Numeric");
    default:
        // An unlisted type is named by its number, e.g. "type 99".
        return QStringLiteral("type %1").arg(type);
    }
}

// A date of the engine: days since 30 December 1899, the fraction the time of day (of the day
// counted away from that date, so -1.25 is 29 December 1899, 06:00). Every date the engine
// keeps (years 100 to 9999) comes out, to the second.
QString dateText(double value)
{
    // Three million days is about 8200 years, beyond any date the engine keeps. Such values, like
    // NaN and infinities, are shown with 17 significant digits instead of a date.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return QStringLiteral("(no date: %1)").arg(value, 0, 'g', 17);
    double whole = std::trunc(value);
    // The time comes from the fraction's absolute value. For -1.25: whole is -1 and the fraction
    // 0.25 gives 21600 s, so the result is 1899-12-29 06:00:00.
    qint64 seconds = std::llround(std::fabs(value - whole) * 86400.0);
    // Rounding can reach a full day. For 1.9999999999, the seconds round to 86400, which becomes 0
    // with whole moving to 2, giving 1900-01-01 00:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += value < 0 ? -1 : 1;
    }
    const QDate day = QDate(1899, 12, 30).addDays(qint64(whole));
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

struct File::Handle {
    MdbHandle* mdb = nullptr;
    ~Handle()
    {
        if (mdb) {
            // Closing also runs under QuietLibrary, so messages printed on close go to the scratch
            // file.
            QuietLibrary quiet;
            mdb_close(mdb);
        }
    }
};

struct Table::Def {
    MdbTableDef* def = nullptr;
    ~Def()
    {
        if (def) {
            QuietLibrary quiet;
            mdb_free_tabledef(def);
        }
    }
};

// The checks run from cheapest to costliest: the file exists, its signature is read without
// libmdb, then the named encoding is checked. Only after these is libmdb asked to open the file.
File::File(const QString& path, const QString& jet3Encoding)
    : m_path(path), m_handle(std::make_unique<Handle>())
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw JetError(QStringLiteral("There is no file %1.").arg(path));
    // Discards what earlier files left, so this file's checks report only its own faults.
    LibraryOutput::instance().take(); // what an earlier file left
    m_format = jetFormatOf(path);
    if (m_format.isEmpty())
        throw JetError(QStringLiteral("%1 is not a database file of the old format (Jet or "
                                      "ACE).")
                           .arg(path));
    const QByteArray chosen = jet3Encoding.toLatin1();
    if (!jet3Encoding.isEmpty() && !knownEncoding(chosen))
        throw JetError(QStringLiteral("The encoding %1 is not one this system knows (try "
                                      "`iconv --list`).")
                           .arg(jet3Encoding));
    QuietLibrary quiet;
    const QByteArray name = QFile::encodeName(path);
    // MDBICONV stays UTF-8 for the whole constructor, including the Jet 3 converter rebuild below.
    EnvironmentFor target("MDBICONV", "UTF-8");
    m_handle->mdb = mdb_open(name.constData(), MDB_NOFLAGS);
    MdbHandle* mdb = m_handle->mdb;
    if (!mdb)
        throw JetError(QStringLiteral("%1 (%2) could not be opened: its first page is damaged.")
                           .arg(path, m_format));
    // For example, with 4096-byte pages a file of 10000 bytes leaves 1808 over and is refused.
    if (fi.size() % mdb->fmt->pg_size != 0)
        throw JetError(QStringLiteral("%1 (%2) is cut short: its size is not a whole number "
                                      "of pages.")
                           .arg(path, m_format));
    // Example: a recorded code page of 1252 gives "CP1252". A zero code page, or a name iconv
    // refuses, falls back to CP1252. The converters are closed before being made again with
    // MDB_JET3_CHARSET set only for that call.
    if (IS_JET3(mdb)) {
        // The code page the file records, unless one is named; libmdb makes its converters
        // again with it.
        QByteArray encoding = chosen;
        if (encoding.isEmpty())
            encoding = mdb->f->code_page ? "CP" + QByteArray::number(mdb->f->code_page)
                                         : QByteArray("CP1252");
        if (!knownEncoding(encoding))
            encoding = "CP1252";
        EnvironmentFor jet3("MDB_JET3_CHARSET", encoding);
        mdb_iconv_close(mdb);
        mdb_iconv_init(mdb);
        m_encoding = QString::fromLatin1(encoding);
    } else {
        m_encoding = QStringLiteral("UTF-16");
    }
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_shortdate_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    // The same size forEachRow gives each column buffer; the two must stay equal for its length
    // check to hold.
    mdb_set_bind_size(mdb, size_t(MaxTextBytes) + 2);
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw JetError(QStringLiteral("%1 (%2) is damaged or cut short: its list of tables "
                                      "cannot be read.")
                           .arg(path, m_format));
    // mdb_read_catalog can succeed while skipping pages, so its messages are checked as well.
    checkRead(QStringLiteral("its list of tables"));
}

File::~File() = default;

void File::checkRead(const QString& what)
{
    // take consumes the output, so each check sees only what was printed since the previous one.
    const QString fault = readFault(LibraryOutput::instance().take());
    if (!fault.isEmpty())
        throw JetError(QStringLiteral("%1 (%2) is damaged or cut short: %3 cannot be read whole "
                                      "(libmdb: %4).")
                           .arg(m_path, m_format, what, fault));
}

QStringList File::tables() const
{
    QStringList names;
    MdbHandle* mdb = m_handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        // Only catalog entries that are tables and that mdb_is_user_table accepts are listed.
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            names << QString::fromUtf8(entry->object_name);
    }
    return names;
}

std::unique_ptr<Table> File::table(const QString& name)
{
    MdbHandle* mdb = m_handle->mdb;
    // The name as written, else the one name that differs from it only in letter case (the
    // engine's names ignore it).
    MdbCatalogEntry* found = nullptr;
    std::vector<MdbCatalogEntry*> alike;
    // The loop stops at the first exact match. Until then, case-insensitive matches are collected,
    // and one is used only when it is the sole one. For example, asking for "notes" when both
    // "Notes" and "NOTES" exist picks neither and raises.
    for (unsigned i = 0; i < mdb->num_catalog && !found; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        const QString tableName = QString::fromUtf8(entry->object_name);
        if (tableName == name)
            found = entry;
        else if (tableName.compare(name, Qt::CaseInsensitive) == 0)
            alike.push_back(entry);
    }
    if (!found && alike.size() == 1)
        found = alike.front();
    if (!found)
        throw JetError(QStringLiteral("%1 has no table %2 (its tables: %3).")
                           .arg(m_path, name, tables().join(QStringLiteral(", "))));
    QuietLibrary quiet;
    auto def = std::make_unique<Table::Def>();
    def->def = mdb_read_table(found);
    // From here def owns the definition, so a raise frees it through Def's destructor.
    if (!def->def || !mdb_read_columns(def->def))
        throw JetError(QStringLiteral("%1: the table %2 is damaged; its columns cannot be read.")
                           .arg(m_path, name));
    checkRead(QStringLiteral("the table %1").arg(name));
    // The constructor is private to File, so make_unique cannot reach it. release hands the Def to
    // Table's m_def.
    return std::unique_ptr<Table>(new Table(*this, def.release()));
}

Table::Table(File& file, Def* def) : m_file(file), m_def(def)
{
    MdbTableDef* t = m_def->def;
    m_name = QString::fromUtf8(t->name);
    // Columns are kept in libmdb's order, so an index into m_columns is also the index into
    // t->columns that forEachRow binds.
    for (unsigned i = 0; i < t->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        m_columns.push_back(
            {QString::fromUtf8(col->name), kindOf(col->col_type), typeName(col->col_type)});
    }
}

Table::~Table() = default;

int Table::columnIndex(const QString& name) const
{
    // Returns the first column whose name matches without regard to letter case.
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

qint64 Table::rowCount() const
{
    // The count the definition declares, not the count that can be read. forEachRow compares the
    // two at the end.
    return m_def->def->num_rows;
}

void Table::forEachRow(const std::vector<int>& wanted,
                       const std::function<bool(qint64, const std::vector<Value>&)>& visit)
{
    MdbTableDef* t = m_def->def;
    MdbHandle* mdb = t->entry->mdb;
    const size_t bindSize = size_t(MaxTextBytes) + 2;
    // One buffer per column read (only touched as far as values fill it).
    std::vector<std::unique_ptr<char[]>> buffers(t->num_cols);
    std::vector<int> lengths(t->num_cols, 0);
    {
        QuietLibrary quiet;
        mdb_rewind_table(t);
        // Each index is checked before it is used to index the buffers. A column listed twice in
        // wanted is bound only once.
        for (int c : wanted) {
            if (c < 0 || unsigned(c) >= t->num_cols)
                throw JetError(QStringLiteral("No column %1 in %2.").arg(c).arg(m_name));
            if (!buffers[c]) {
                buffers[c].reset(new char[bindSize]);
                // mdb_bind_column counts columns from 1, hence c + 1. lengths[c] receives each
                // fetched value's length.
                mdb_bind_column(t, c + 1, buffers[c].get(), &lengths[c]);
            }
        }
    }
    // Holds at least one element, so fields.data() has storage even for a table with no columns.
    std::vector<MdbField> fields(t->num_cols > 0 ? t->num_cols : 1);
    // Reused for every row: visit sees values that the next row overwrites, so it must copy what
    // it keeps.
    std::vector<Value> values(wanted.size());
    qint64 row = 0;
    auto where = [&](int c) {
        return QStringLiteral("%1, table %2, row %3, column %4")
            .arg(m_file.path(), m_name)
            .arg(row)
            .arg(m_columns[c].name);
    };
    for (;;) {
        {
            QuietLibrary quiet;
            if (!mdb_fetch_row(t))
                break;
            ++row;
            int start = 0;
            size_t length = 0;
            // The code treats cur_row - 1 as the row just fetched. It locates that row and cracks
            // it into fields to get the null flags and raw values the bound buffers do not carry.
            if (mdb_find_row(mdb, int(t->cur_row) - 1, &start, &length) != 0 ||
                mdb_crack_row(t, start, length, fields.data()) <= 0)
                throw JetError(QStringLiteral("%1, table %2, row %3: the row is damaged.")
                                   .arg(m_file.path(), m_name)
                                   .arg(row));
            for (size_t i = 0; i < wanted.size(); ++i) {
                const int c = wanted[i];
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, c));
                Value& v = values[i];
                // Reset per row so text or bytes from the previous row never carry over.
                v = Value{};
                // A Boolean keeps its value where other columns keep "null".
                v.null = col->col_type != MDB_BOOL && fields[c].is_null;
                if (v.null)
                    continue;
                switch (kindOf(col->col_type)) {
                case Kind::Ole: {
                    size_t size = 0;
                    void* bytes = mdb_ole_read_full(mdb, col, &size);
                    // A null result raises only when the bound length shows the value has bytes;
                    // otherwise the value comes out as empty bytes. The buffer libmdb returns is
                    // released with free.
                    if (!bytes && lengths[c] > 0)
                        throw JetError(where(c) + QStringLiteral(": the OLE Object value "
                                                                 "cannot be read whole."));
                    v.bytes = QByteArray(static_cast<const char*>(bytes), qsizetype(size));
                    std::free(bytes);
                    break;
                }
                case Kind::Binary:
                    v.bytes = QByteArray(static_cast<const char*>(fields[c].value), fields[c].siz);
                    break;
                case Kind::Date:
                    // Dates are taken from the raw double at offset 0, not from libmdb's bound
                    // text.
                    v.text = dateText(mdb_get_double(fields[c].value, 0));
                    break;
                default:
                    // With 16 MiB, bindSize is 16777218. A length of 16777216 makes 16777218 >=
                    // bindSize and is refused, so a value is never cut short silently.
                    if (size_t(lengths[c]) + 2 >= bindSize)
                        throw JetError(where(c) + QStringLiteral(": the value is longer than "
                                                                 "the %1 MB this import reads.")
                                                      .arg(MaxTextBytes / (1024 * 1024)));
                    v.text = QString::fromUtf8(buffers[c].get(), lengths[c]);
                    break;
                }
            }
        }
        // Runs after the QuietLibrary scope has flushed and restored the streams, so every libmdb
        // line for this row is already in the scratch file.
        m_file.checkRead(QStringLiteral("the table %1, row %2").arg(m_name).arg(row));
        // Stopping early skips the final checks below.
        if (!visit(row, values))
            return;
    }
    m_file.checkRead(QStringLiteral("the table %1").arg(m_name));
    // For example, a table declaring 500 rows of which only 480 can be fetched raises here.
    if (row < qint64(t->num_rows))
        throw JetError(QStringLiteral("%1 is damaged or cut short: the table %2 declares %3 "
                                      "rows, of which only %4 can be read.")
                           .arg(m_file.path(), m_name)
                           .arg(t->num_rows)
                           .arg(row));
}

} // namespace tw::jet
