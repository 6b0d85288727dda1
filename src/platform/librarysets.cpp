/*
 * Adds rows in multi-row statements, names a library by what it is rather than by how its name is
 * spelled, and masks passwords in server names. insertRows builds one INSERT … VALUES statement
 * with a group of placeholders per row and flushes a batch whenever the row count or the estimated
 * byte size reaches its cap, all in one transaction; server libraries go to the connection's bulk
 * copy instead. The identity functions turn a file into its device and inode, and a server into
 * its identifier plus the database and schema object ids. One shared regular expression finds
 * passwords both for hasPassword and for maskPasswords.
 */
#include "librarysets.h"

#include "dbengine_pg_p.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tw::dao {

qint64 insertRows(Database& db, const QString& table, const QStringList& columns,
                  const RowSource& next)
{
    // A statement takes rows up to a count and a size, far below either back end's limits on
    // parameters and statement size.
    constexpr int MaxRows = 400;
    // 16 MB of parameter data at most a statement.
    constexpr qint64 MaxBytes = 16 << 20;
    if (columns.isEmpty())
        throw VbError(err::InvalidCall, QStringLiteral("Rows are added with at least one field."));
    QStringList names;
    // Double quotes inside a name are doubled: a"b is written "a""b".
    for (const QString& c : columns)
        names << QLatin1Char('"') + QString(c).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                     QLatin1Char('"');
    const QString head = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES ")
                             .arg(QString(table).replace(QLatin1Char('"'), QLatin1String("\"\"")),
                                  names.join(QLatin1String(", ")));
    // One placeholder group, as "(?, ?, ?)" for three columns.
    const QString oneRow =
        QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1String(", ")) +
        QLatin1Char(')');
    const auto statement = [&](int rows) {
        QString sql = head;
        // Each group after the first takes two more characters for its ", ".
        sql.reserve(head.size() + rows * (oneRow.size() + 2));
        for (int r = 0; r < rows; ++r) {
            if (r)
                sql += QLatin1String(", ");
            sql += oneRow;
        }
        return sql;
    };
    if (DBEngine::IsServerName(db.Name())) {
        // The server's own bulk load. The copy's connection to the library is the one `db`
        // uses (one a copy and library): its transaction is the caller's.
        auto conn = pg::PgConnection::acquire(db.Name(), false);
        struct Release {
            pg::PgConnection& c;
            // Gives the connection back when this scope ends, whether copyRows returns or throws.
            ~Release() { c.removeHolder(false); }
        } release{*conn};
        return conn->copyRows(table, columns, next);
    }
    // The statement for a full batch is built once; only a shorter last batch builds its own.
    const QString full = statement(MaxRows);
    qint64 added = 0;
    db.BeginTrans(); // nested in the caller's transaction, if any
    try {
        Sql batch;
        int rows = 0;
        qint64 bytes = 0;
        // Sends the collected rows as one statement and starts a new batch. Example: 1000 small
        // rows go as 400, 400 and a last statement of 200 rows.
        const auto flush = [&] {
            if (rows == 0)
                return;
            batch.text = rows == MaxRows ? full : statement(rows);
            added += db.Execute(batch);
            batch.params.clear();
            rows = 0;
            bytes = 0;
        };
        QVariantList row;
        while (next(row)) {
            if (row.size() != columns.size())
                throw VbError(err::InvalidCall,
                              QStringLiteral("A row of %1 values was given for %2 fields.")
                                  .arg(row.size())
                                  .arg(columns.size()));
            for (const QVariant& v : std::as_const(row))
                bytes += v.typeId() == QMetaType::QByteArray ? v.toByteArray().size()
                                                              : v.toString().size() * 2;
            batch.params += row;
            row.clear();
            // The byte cap can end a batch early: rows of 5 MB of bytes each go three to a
            // statement.
            if (++rows >= MaxRows || bytes >= MaxBytes)
                flush();
        }
        flush();
        db.CommitTrans();
    } catch (...) {
        try {
            db.Rollback();
        } catch (const VbError&) {
            // The first error is the one to report (a lost connection took the rest along).
        }
        throw;
    }
    return added;
}

QString fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw VbError(err::EngineError,
                      QStringLiteral("Could not look at the library '%1' (%2).")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Example: "file:2049:1234567", the device and inode numbers in decimal.
    return QStringLiteral("file:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

QString libraryIdentity(Database& db)
{
    if (!DBEngine::IsServerName(db.Name()))
        return fileIdentity(db.Name());
    // Runs a query and joins the values of its first row, in field order, with colons.
    const auto first = [&](const char* sql) {
        auto rs = db.OpenRecordset(Sql(QString::fromLatin1(sql)), dbOpenSnapshot);
        QStringList values;
        for (const QString& f : rs->FieldNames())
            values << rs->Fields(f).toString();
        return values.join(QLatin1Char(':'));
    };
    QString server;
    try {
        server = first("SELECT pg_catalog.text(system_identifier) AS id FROM "
                       "pg_catalog.pg_control_system()");
    } catch (const VbError& e) {
        if (e.number() != err::NoPermission)
            throw;
        // Without the rights for the system identifier, the data directory names the server
        // instead.
        server = first("SELECT pg_catalog.current_setting('data_directory') AS id");
    }
    // The result reads "server:" + server id + ":" + database oid + ":" + schema oid.
    return QStringLiteral("server:") + server + QLatin1Char(':') +
           first("SELECT d.oid AS db, pg_catalog.current_schema()::regnamespace::oid AS schema "
                 "FROM pg_catalog.pg_database d WHERE d.datname = "
                 "pg_catalog.current_database()");
}

namespace {
// The password of a server's name: after the user name in the authority, or a parameter.
const QRegularExpression& passwordPattern()
{
    static const QRegularExpression re(
        QStringLiteral("(postgres(?:ql)?://[^/?#@\\s:]*:)([^/?#@\\s]*)(@)"
                       "|([?&]password=)([^&#\\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

bool hasPassword(const QString& name)
{
    if (!DBEngine::IsServerName(name))
        return false;
    for (auto it = passwordPattern().globalMatch(name); it.hasNext();) {
        const auto m = it.next();
        // An empty password, as in user:@host, does not count.
        if (!m.captured(2).isEmpty() || !m.captured(5).isEmpty())
            return true;
    }
    return false;
}

QString maskPasswords(const QString& text)
{
    QString out;
    qsizetype from = 0;
    for (auto it = passwordPattern().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Group 2 has a start only when the authority alternative matched; otherwise the parameter
        // alternative did.
        const int part = m.capturedStart(2) >= 0 ? 2 : 5;
        out += QStringView(text).mid(from, m.capturedStart(part) - from);
        out += QStringLiteral("****");
        from = m.capturedEnd(part);
    }
    out += QStringView(text).mid(from);
    return out;
}

QString displayName(const QString& name)
{
    return DBEngine::IsServerName(name) ? maskPasswords(name) : name;
}

} // namespace tw::dao
