// The server back end's schema: the support objects a library needs on the server, table
// definitions read and written as the server's DDL, and compact and repair.
//
// Support objects, made once per library in its schema (the first of the search path):
// - collation "tw_nocase": case-blind (ICU, strength 2, not deterministic); COLLATE NOCASE
//   in the engine's SQL becomes it, so Group and Description compare and stay unique without
//   regard to case, as in a file;
// - collation "tw_fold" and the functions tw_like_regex / tw_like / tw_not_like, and the
//   operators ~~ and !~~ (text, text) over them: `x LIKE p` is the old engine's LIKE. The
//   connection searches the library's schema before the system's, so its LIKE finds these
//   operators; other clients keep the server's own LIKE. The pattern becomes a regular
//   expression once per statement (the function is immutable and folded while planning), so
//   the scan runs in the server's regular expression engine;
// - operators = and <> (boolean, integer), so `"MultiUserLocked" = 1` reads as in a file;
// - tw_support_v1(), whose presence says that the objects above are there.

#include "dbengine_pg_p.h"

#include <QRegularExpression>

namespace tw::dao::pg {

namespace {

// The old engine's LIKE pattern as a regular expression of the server, case ignored:
// `*` .*, `?` ., `#` [0-9], `[..]`/`[!..]` bracket expressions, every other character itself.
// An unclosed `[` stands for itself; a range written backwards holds nothing.
const char* LikeRegexBody = R"SQL(
DECLARE
    q text COLLATE "C" := p;
    n integer := length(q);
    i integer := 1;
    j integer;
    k integer;
    c text;
    cls text;
    neg boolean;
    lead boolean;
    trail boolean;
    r text := '';
BEGIN
    WHILE i <= n LOOP
        c := substr(q, i, 1);
        IF c = '*' THEN
            r := r || '.*';
        ELSIF c = '?' THEN
            r := r || '.';
        ELSIF c = '#' THEN
            r := r || '[0-9]';
        ELSIF c = '[' AND strpos(substr(q, i + 1), ']') > 0 THEN
            k := i + strpos(substr(q, i + 1), ']');
            j := i + 1;
            neg := false;
            IF j < k AND substr(q, j, 1) = '!' THEN
                neg := true;
                j := j + 1;
            END IF;
            cls := '';
            WHILE j < k LOOP
                IF j + 2 < k AND substr(q, j + 1, 1) = '-' THEN
                    IF ascii(substr(q, j, 1)) <= ascii(substr(q, j + 2, 1)) THEN
                        cls := cls || %1.tw_like_char(substr(q, j, 1)) || '-'
                               || %1.tw_like_char(substr(q, j + 2, 1));
                    END IF;
                    j := j + 3;
                ELSE
                    cls := cls || %1.tw_like_char(substr(q, j, 1));
                    j := j + 1;
                END IF;
            END LOOP;
            IF cls = '' THEN
                r := r || CASE WHEN neg THEN '.' ELSE '(?!.).' END;
            ELSE
                r := r || '[' || CASE WHEN neg THEN '^' ELSE '' END || cls || ']';
            END IF;
            i := k;
        ELSE
            r := r || %1.tw_like_char(c);
        END IF;
        i := i + 1;
    END LOOP;
    -- A leading or trailing star needs no anchor: the search is unanchored on that side.
    lead := left(q, 1) = '*';
    IF lead THEN
        r := substr(r, 3);
    END IF;
    trail := right(q, 1) = '*' AND right(r, 2) = '.*';
    IF trail THEN
        r := left(r, -2);
    END IF;
    RETURN '(?i)' || CASE WHEN lead THEN '' ELSE '^' END || '(?:' || r || ')'
        || CASE WHEN trail THEN '' ELSE '$' END;
END
)SQL";

QStringList supportStatements()
{
    return {
        QStringLiteral("CREATE COLLATION IF NOT EXISTS %1.tw_nocase (provider = icu, locale = "
                       "'und-u-ks-level2', deterministic = false)"),
        QStringLiteral("CREATE COLLATION IF NOT EXISTS %1.tw_fold (provider = icu, locale = "
                       "'und')"),
        // A character standing for itself in a regular expression: letters, digits and
        // anything beyond ASCII as they are, everything else behind a backslash.
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.tw_like_char(c text) RETURNS text LANGUAGE sql "
            "IMMUTABLE STRICT PARALLEL SAFE AS $tw$ SELECT CASE WHEN ascii($1) BETWEEN 48 AND 57 "
            "OR ascii($1) BETWEEN 65 AND 90 OR ascii($1) BETWEEN 97 AND 122 OR ascii($1) > 127 "
            "THEN $1 ELSE E'\\\\' || $1 END $tw$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.tw_like_regex(p text) RETURNS text "
                       "LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $tw$") +
            QString::fromLatin1(LikeRegexBody) + QStringLiteral("$tw$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.tw_like(t text, p text) RETURNS boolean "
                       "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $tw$ SELECT ($1 COLLATE "
                       "%1.tw_fold) OPERATOR(pg_catalog.~) %1.tw_like_regex($2) "
                       "$tw$"),
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION %1.tw_not_like(t text, p text) RETURNS "
            "boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $tw$ SELECT NOT "
            "(($1 COLLATE %1.tw_fold) OPERATOR(pg_catalog.~) %1.tw_like_regex($2)) $tw$"),
        QStringLiteral("CREATE OPERATOR %1.~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = "
                       "%1.tw_like)"),
        QStringLiteral("CREATE OPERATOR %1.!~~ (LEFTARG = text, RIGHTARG = text, FUNCTION = "
                       "%1.tw_not_like, NEGATOR = OPERATOR(%1.~~))"),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.tw_bool_eq(b boolean, i integer) RETURNS "
                       "boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $tw$ SELECT $1 "
                       "OPERATOR(pg_catalog.=) ($2 OPERATOR(pg_catalog.<>) 0) $tw$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION %1.tw_bool_ne(b boolean, i integer) RETURNS "
                       "boolean LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $tw$ SELECT $1 "
                       "OPERATOR(pg_catalog.<>) ($2 OPERATOR(pg_catalog.<>) 0) $tw$"),
        QStringLiteral("CREATE OPERATOR %1.= (LEFTARG = boolean, RIGHTARG = integer, FUNCTION = "
                       "%1.tw_bool_eq)"),
        QStringLiteral("CREATE OPERATOR %1.<> (LEFTARG = boolean, RIGHTARG = integer, FUNCTION "
                       "= %1.tw_bool_ne, NEGATOR = OPERATOR(%1.=))"),
        QStringLiteral("CREATE FUNCTION %1.tw_support_v1() RETURNS integer LANGUAGE sql "
                       "IMMUTABLE AS $tw$ SELECT 1 $tw$"),
    };
}

QString hasSupportSql()
{
    return QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_proc WHERE proname = 'tw_support_v1' "
                          "AND pronamespace = current_schema()::regnamespace)");
}

} // namespace

void PgConnection::ensureSupport()
{
    if (m_schema.isEmpty())
        throw VbError(err::NoPermission,
                      QStringLiteral("The library '%1' has no schema to keep its tables in: the "
                                     "search path of your account names none that exists.")
                          .arg(m_name));
    if (PQgetvalue(run(hasSupportSql().toUtf8()).get(), 0, 0)[0] == 't')
        return;
    // A database that holds other tables and no library is not taken over.
    Result tables = run("SELECT count(*), bool_or(relname = 'CodeTable') FROM pg_class WHERE "
                        "relnamespace = current_schema()::regnamespace AND relkind IN ('r', 'p', "
                        "'v', 'm', 'f')");
    if (QByteArray(PQgetvalue(tables.get(), 0, 0)).toLongLong() > 0 &&
        PQgetvalue(tables.get(), 0, 1)[0] != 't')
        throw VbError(err::NotALibrary,
                      QStringLiteral("The database of '%1' holds other tables and no library: "
                                     "it is not a library.")
                          .arg(m_name));
    const QString s = quoteName(m_schema);
    try {
        write([&] {
            // Two copies making them at once: the second waits and finds them made.
            run("SELECT pg_advisory_xact_lock($1, $2)", {LockClass, SupportKey});
            if (PQgetvalue(run(hasSupportSql().toUtf8()).get(), 0, 0)[0] == 't')
                return;
            for (const QString& statement : supportStatements())
                run(statement.arg(s).toUtf8());
        });
    } catch (const VbError& e) {
        throw VbError(e.number() == err::NoPermission ? err::NoPermission : err::EngineError,
                      QStringLiteral("The library '%1' cannot be set up on its server: %2")
                          .arg(m_name, e.description()));
    }
}

void prepareLibrary(const QString& uri)
{
    auto conn = PgConnection::acquire(uri, true);
    struct Release {
        PgConnection& c;
        ~Release() { c.removeHolder(true); }
    } release{*conn};
    Result r = conn->run("SELECT EXISTS (SELECT 1 FROM pg_class WHERE relnamespace = "
                         "current_schema()::regnamespace AND relname = 'CodeTable')");
    if (PQgetvalue(r.get(), 0, 0)[0] == 't')
        throw VbError(err::TargetExists,
                      QStringLiteral("The database of '%1' already holds a library.").arg(uri));
}

// ---- table definitions --------------------------------------------------------------------

namespace {

QString serverColumnType(int type, int size)
{
    switch (type) {
    case dbBoolean:
        return QStringLiteral("boolean");
    case dbByte:
    case dbInteger:
        return QStringLiteral("smallint");
    case dbLong:
        return QStringLiteral("integer");
    case dbDouble:
        return QStringLiteral("double precision");
    case dbDate:
        return QStringLiteral("timestamp");
    case dbText:
        return QStringLiteral("varchar(%1)").arg(naturalSize(type, size));
    case dbLongBinary:
        return QStringLiteral("bytea");
    case dbMemo:
        return QStringLiteral("text");
    default:
        throw VbError(3259, QStringLiteral("Field type %1 is not supported.").arg(type));
    }
}

QString serverDefault(const Field& f)
{
    const QString v = f.DefaultValue().trimmed();
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    const bool isTrue = v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    const bool isFalse = v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0;
    if (f.Type() == dbBoolean && (isTrue || isFalse || number.match(v).hasMatch()))
        return (isTrue || (!isFalse && v.toDouble() != 0)) ? QStringLiteral("true")
                                                           : QStringLiteral("false");
    if (number.match(v).hasMatch())
        return v;
    if (isTrue || isFalse)
        return isTrue ? QStringLiteral("1") : QStringLiteral("0");
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) {
        // DDL takes no parameters: the text is written as an SQL string literal.
        QString inner = v.mid(1, v.size() - 2);
        inner.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + inner + QLatin1Char('\'');
    }
    throw VbError(3000, QStringLiteral("The default value %1 is not supported: use a number, "
                                       "True, False or a text in double quotes.")
                            .arg(f.DefaultValue()));
}

// A default as the server shows it, in the form a file gives back (Booleans as 1 and 0,
// texts in double quotes).
QString defaultFromServer(const QString& expr)
{
    static const QRegularExpression cast(QStringLiteral("^'((?:[^']|'')*)'::([\\w ]+)$"));
    if (expr.isEmpty())
        return {};
    if (expr == QLatin1String("true"))
        return QStringLiteral("1");
    if (expr == QLatin1String("false"))
        return QStringLiteral("0");
    const auto m = cast.match(expr);
    if (m.hasMatch()) {
        const QString value = m.captured(1).replace(QLatin1String("''"), QLatin1String("'"));
        const QString type = m.captured(2);
        if (type.contains(QLatin1String("char")) || type == QLatin1String("text"))
            return QLatin1Char('"') + value + QLatin1Char('"');
        return value;
    }
    return expr;
}

QString columnDefinition(const Field& f)
{
    if (!f.ValidationRule().isEmpty() || !f.ValidationText().isEmpty())
        throw VbError(3000, QStringLiteral("Field '%1': validation rules are not supported in "
                                           "a library.")
                                .arg(f.Name()));
    QString def = quoteName(f.Name()) + QLatin1Char(' ') + serverColumnType(f.Type(), f.Size());
    if (f.Required())
        def += QStringLiteral(" NOT NULL");
    if (!f.DefaultValue().isEmpty())
        def += QStringLiteral(" DEFAULT ") + serverDefault(f);
    if (isTextType(f.Type()) && !f.AllowZeroLength())
        def += QStringLiteral(" CHECK (%1 <> '')").arg(quoteName(f.Name()));
    return def;
}

void typeFromServer(const QString& typname, int typmod, int& type, int& size)
{
    if (typname == QLatin1String("bool"))
        type = dbBoolean;
    else if (typname == QLatin1String("int2"))
        type = dbInteger;
    else if (typname == QLatin1String("int4") || typname == QLatin1String("int8"))
        type = dbLong;
    else if (typname.startsWith(QLatin1String("float")) || typname == QLatin1String("numeric"))
        type = dbDouble;
    else if (typname.startsWith(QLatin1String("timestamp")) || typname == QLatin1String("date"))
        type = dbDate;
    else if (typname == QLatin1String("bytea"))
        type = dbLongBinary;
    else if ((typname == QLatin1String("varchar") || typname == QLatin1String("bpchar")) &&
             typmod > 4)
        type = dbText;
    else
        type = dbMemo;
    size = naturalSize(type, typmod - 4);
}

} // namespace

std::vector<TableInfo> PgConnection::describeTables()
{
    Result r = run("SELECT c.relname, a.attname, t.typname, a.atttypmod, a.attnotnull, "
                   "pg_get_expr(d.adbin, d.adrelid), EXISTS (SELECT 1 FROM pg_constraint k "
                   "WHERE k.conrelid = c.oid AND k.contype = 'c' AND k.conkey = ARRAY[a.attnum] "
                   "AND strpos(pg_get_constraintdef(k.oid), '<> ''''') > 0) "
                   "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                   "AND NOT a.attisdropped JOIN pg_type t ON t.oid = a.atttypid "
                   "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
                   "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN "
                   "('r', 'p') ORDER BY c.oid, a.attnum");
    std::vector<TableInfo> tables;
    const PGresult* res = r.get();
    for (int i = 0; i < PQntuples(res); ++i) {
        const QString table = QString::fromUtf8(PQgetvalue(res, i, 0));
        if (tables.empty() || tables.back().name != table)
            tables.push_back(TableInfo{table, {}});
        const QString name = QString::fromUtf8(PQgetvalue(res, i, 1));
        if (name == rowKeyAlias())
            continue; // the hidden row key is no field
        int type = 0, size = 0;
        typeFromServer(QString::fromUtf8(PQgetvalue(res, i, 2)),
                       QByteArray(PQgetvalue(res, i, 3)).toInt(), type, size);
        auto f = std::make_shared<Field>(name, type, size);
        std::vector<std::shared_ptr<Field>>& fields = tables.back().fields;
        f->setAttributes(naturalAttributes(type));
        f->setOrdinalPosition(int(fields.size()) + 1);
        f->setRequired(PQgetvalue(res, i, 4)[0] == 't');
        f->setDefaultValue(defaultFromServer(QString::fromUtf8(PQgetvalue(res, i, 5))));
        f->setAllowZeroLength(isTextType(type) && PQgetvalue(res, i, 6)[0] != 't');
        fields.push_back(std::move(f));
    }
    return tables;
}

bool PgConnection::tableExists(const QString& name)
{
    Result r = run("SELECT EXISTS (SELECT 1 FROM pg_class WHERE relnamespace = "
                   "current_schema()::regnamespace AND lower(relname) = lower($1) AND relkind IN "
                   "('r', 'p', 'v', 'm', 'f'))",
                   {name});
    return PQgetvalue(r.get(), 0, 0)[0] == 't';
}

bool PgConnection::updatable()
{
    // The rights the program writes with: rows of the catalogue and of the user list added,
    // changed and deleted; and a server that takes writes at all (not a standby, not read-only
    // by default). Before the library's tables exist, their maker is asked at their making.
    Result r = run("SELECT COALESCE(pg_catalog.bool_and("
                   "pg_catalog.has_table_privilege(c.oid, 'INSERT') AND "
                   "pg_catalog.has_table_privilege(c.oid, 'UPDATE') AND "
                   "pg_catalog.has_table_privilege(c.oid, 'DELETE')), true) "
                   "AND NOT pg_catalog.pg_is_in_recovery() "
                   "AND pg_catalog.current_setting('default_transaction_read_only') = 'off' "
                   "FROM pg_catalog.pg_class c WHERE c.relnamespace = "
                   "pg_catalog.current_schema()::pg_catalog.regnamespace AND "
                   "pg_catalog.lower(c.relname) IN ('codetable', 'userlist') AND "
                   "c.relkind IN ('r', 'p')");
    return PQgetvalue(r.get(), 0, 0)[0] == 't';
}

bool PgConnection::indexExists(const QString& name)
{
    Result r = run("SELECT EXISTS (SELECT 1 FROM pg_class WHERE relnamespace = "
                   "current_schema()::regnamespace AND relname = $1 AND relkind IN ('i', 'I'))",
                   {name});
    return PQgetvalue(r.get(), 0, 0)[0] == 't';
}

void PgConnection::createTable(const TableDef& table)
{
    QStringList defs;
    defs << quoteName(rowKeyAlias()) +
                QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    for (int i = 0; i < table.FieldCount(); ++i)
        defs << columnDefinition(*table.Fields(i));
    run(QStringLiteral("CREATE TABLE %1 (%2)")
            .arg(quoteName(table.Name()), defs.join(QLatin1String(", ")))
            .toUtf8());
}

void PgConnection::addColumn(const QString& table, const Field& field)
{
    run(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
            .arg(quoteName(table), columnDefinition(field))
            .toUtf8());
}

// ---- compact and repair -------------------------------------------------------------------

namespace {

// The library held exclusively for one maintenance step, which runs outside any transaction.
class ExclusiveHold {
public:
    explicit ExclusiveHold(const QString& uri) : m_conn(PgConnection::acquire(uri, true))
    {
        if (m_conn->transDepth() > 0 || m_conn->inTransactionBlock()) {
            m_conn->removeHolder(true);
            throw VbError(3034, QStringLiteral("The library cannot be compacted or repaired "
                                               "while a transaction is open."));
        }
    }
    ~ExclusiveHold() { m_conn->removeHolder(true); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    PgConnection& connection() { return *m_conn; }

    QStringList tables()
    {
        Result r = m_conn->run("SELECT quote_ident(relname) FROM pg_class WHERE relnamespace = "
                               "current_schema()::regnamespace AND relkind = 'r' ORDER BY oid");
        QStringList names;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        return names;
    }

private:
    std::shared_ptr<PgConnection> m_conn;
};

} // namespace

void compactInPlace(const QString& uri)
{
    ExclusiveHold hold(uri);
    for (const QString& t : hold.tables())
        hold.connection().runBare(QStringLiteral("VACUUM (FULL, ANALYZE) %1").arg(t).toUtf8());
}

void repair(const QString& uri)
{
    ExclusiveHold hold(uri);
    PgConnection& c = hold.connection();
    for (const QString& t : hold.tables()) {
        // Rebuilt indexes, then every row and value read once: damage the server can see is
        // reported, and the unique key is checked anew while its index is built.
        c.runBare(QStringLiteral("REINDEX TABLE %1").arg(t).toUtf8());
        c.runBare(QStringLiteral("SELECT count(*), sum(octet_length(r::text)) FROM %1 AS r")
                      .arg(t)
                      .toUtf8());
        c.runBare(QStringLiteral("ANALYZE %1").arg(t).toUtf8());
    }
}

} // namespace tw::dao::pg
