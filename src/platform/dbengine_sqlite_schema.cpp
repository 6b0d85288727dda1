// Table definitions of the file back end, as SQLite DDL. Declared types keep the old engine's
// kinds readable (BOOLEAN, TEXT(80), LONGTEXT, LONGBLOB) while giving SQLite the affinity that
// keeps stored values as they were written.

#include "dbengine_sqlite_p.h"

#include <QRegularExpression>

namespace tw::dao::sqlite {

namespace {

// Maps a field kind to the declared type written in DDL; typeFromDeclared reads each of these
// names back to the same kind, and any other kind is refused with 3259 before any SQL is run.
QString declaredType(int type, int size)
{
    switch (type) {
    case dbBoolean:
        return QStringLiteral("BOOLEAN"); // NUMERIC affinity: 0 and 1 stay integers
    case dbByte:
        return QStringLiteral("TINYINT");
    case dbInteger:
        return QStringLiteral("SMALLINT");
    case dbLong:
        return QStringLiteral("INTEGER");
    case dbDouble:
        return QStringLiteral("DOUBLE");
    case dbDate:
        return QStringLiteral("DATETIME");
    case dbText:
        return QStringLiteral("TEXT(%1)").arg(naturalSize(type, size));
    case dbLongBinary:
        return QStringLiteral("LONGBLOB");
    case dbMemo:
        return QStringLiteral(
            "LONGTEXT"); // TEXT affinity: stored code is never turned into a number
    default:
        throw VbError(3259, QStringLiteral("Field type %1 is not supported.").arg(type));
    }
}

// Reads a declared column type, which may come from any SQLite tool, back into a field kind and
// size. The upper-cased text yields a leading word and an optional number in brackets, e.g.
// "varchar(255)" gives base VARCHAR and n 255, so it becomes dbText; "decimal(10,2)" does not fit
// the bracket pattern, leaves n 0 and falls through to dbMemo. TINYINT and SMALLINT must be tested
// before the broader "contains INT" test, or they would come back as dbLong.
void typeFromDeclared(const QString& declared, int& type, int& size)
{
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?"));
    const auto m = sized.match(declared.toUpper());
    const QString base = m.captured(1);
    // Zero when no size is given, since an empty capture converts to 0.
    const int n = m.captured(2).toInt();
    if (base == QLatin1String("BOOLEAN") || base == QLatin1String("BIT") ||
        base == QLatin1String("YESNO") || base == QLatin1String("LOGICAL"))
        type = dbBoolean;
    else if (base == QLatin1String("TINYINT") || base == QLatin1String("BYTE"))
        type = dbByte;
    else if (base == QLatin1String("SMALLINT") || base == QLatin1String("SHORT"))
        type = dbInteger;
    else if (base.contains(QLatin1String("INT")) || base == QLatin1String("LONG"))
        type = dbLong;
    else if (base == QLatin1String("DOUBLE") || base == QLatin1String("REAL") ||
             base == QLatin1String("FLOAT"))
        type = dbDouble;
    else if (base.startsWith(QLatin1String("DATE")))
        type = dbDate;
    else if (base == QLatin1String("LONGTEXT") || base == QLatin1String("MEMO") ||
             base == QLatin1String("CLOB"))
        type = dbMemo;
    else if (base.contains(QLatin1String("BLOB")) || base == QLatin1String("LONGBINARY") ||
             base.isEmpty())
        type = dbLongBinary;
    else if ((base == QLatin1String("TEXT") || base.contains(QLatin1String("CHAR"))) && n > 0)
        type = dbText;
    else
        type = dbMemo; // TEXT without a size holds any length
    size = naturalSize(type, n);
}

// Turns a default written as a number, True, False or a double-quoted text into an SQL literal:
// "1.5" stays 1.5, "true" becomes 1, and "it's" in double quotes becomes 'it''s'. A leading plus,
// ".5" or a lone double quote fits none of the forms and raises 3000.
QString defaultLiteral(const QString& value)
{
    const QString v = value.trimmed();
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (number.match(v).hasMatch())
        return v;
    if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("1");
    if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("0");
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) {
        // DDL takes no parameters: the text is written as an SQL string literal.
        QString inner = v.mid(1, v.size() - 2);
        inner.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + inner + QLatin1Char('\'');
    }
    throw VbError(3000, QStringLiteral("The default value %1 is not supported: use a number, "
                                       "True, False or a text in double quotes.")
                            .arg(value));
}

// Turns a stored dflt_value back into the form defaultLiteral accepts: 'it''s' gives "it's" in
// double quotes, a number passes unchanged, and a null gives an empty string, meaning no default.
// A default written as True is stored as 1 and comes back as 1.
QString defaultFromLiteral(const QVariant& literal)
{
    if (literal.isNull())
        return {};
    QString v = literal.toString();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))) {
        v = v.mid(1, v.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
        return QLatin1Char('"') + v + QLatin1Char('"');
    }
    return v;
}

// The same text is written into the DDL and later searched for in the stored DDL by
// describeTables, so both must build it here.
QString zeroLengthCheck(const QString& name)
{
    return QStringLiteral("CHECK (%1 <> '')").arg(quoteName(name));
}

// Builds name, type, NOT NULL, DEFAULT and the zero-length check in that order. Validation rules
// or texts raise 3000 rather than being left out of the column.
QString columnDefinition(const Field& f)
{
    if (!f.ValidationRule().isEmpty() || !f.ValidationText().isEmpty())
        throw VbError(3000, QStringLiteral("Field '%1': validation rules are not supported in "
                                           "a library file.")
                                .arg(f.Name()));
    QString def = quoteName(f.Name()) + QLatin1Char(' ') + declaredType(f.Type(), f.Size());
    if (f.Required())
        def += QStringLiteral(" NOT NULL");
    if (!f.DefaultValue().isEmpty())
        def += QStringLiteral(" DEFAULT ") + defaultLiteral(f.DefaultValue());
    if (isTextType(f.Type()) && !f.AllowZeroLength())
        def += QLatin1Char(' ') + zeroLengthCheck(f.Name());
    return def;
}

} // namespace

// Rebuilds field definitions from the file's own schema: tables in rowid order without SQLite's
// internal sqlite_ tables, and each table's columns in cid order. The ordinal position is the
// 1-based count of fields read so far.
std::vector<TableInfo> SqliteConnection::describeTables()
{
    std::vector<TableInfo> tables;
    Statement t(m_db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                     "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY rowid"));
    while (t.step()) {
        TableInfo table{t.value(0).toString(), {}};
        const QString ddl = t.value(1).toString();
        Statement c(m_db, QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM "
                                         "pragma_table_info(?) ORDER BY cid"));
        c.bind(1, table.name);
        while (c.step()) {
            int type = 0, size = 0;
            typeFromDeclared(c.value(1).toString(), type, size);
            auto f = std::make_shared<Field>(c.value(0).toString(), type, size);
            f->setAttributes(naturalAttributes(type));
            f->setOrdinalPosition(int(table.fields.size()) + 1);
            f->setRequired(c.value(2).toLongLong() != 0);
            f->setDefaultValue(defaultFromLiteral(c.value(3)));
            // A text field allows zero-length values unless its stored DDL holds the check that
            // columnDefinition writes; fields of any other kind always get false.
            f->setAllowZeroLength(isTextType(type) &&
                                  !ddl.contains(zeroLengthCheck(f->Name()), Qt::CaseInsensitive));
            table.fields.push_back(std::move(f));
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

bool SqliteConnection::tableExists(const QString& name)
{
    // SQLite table names ignore case, so a name differing only in case is taken too.
    Statement s(m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"));
    s.bind(1, name);
    return s.step();
}

// Unlike tableExists, the name is compared with SQLite's default binary collation, so case matters
// here.
bool SqliteConnection::indexExists(const QString& name)
{
    Statement s(m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                     "name = ?"));
    s.bind(1, name);
    return s.step();
}

// All column definitions are built before anything is written, so an unsupported type, default or
// validation rule throws without leaving a partial table.
void SqliteConnection::createTable(const TableDef& table)
{
    QStringList defs;
    for (int i = 0; i < table.FieldCount(); ++i)
        defs << columnDefinition(*table.Fields(i));
    const QString sql = QStringLiteral("CREATE TABLE %1 (%2)")
                            .arg(quoteName(table.Name()), defs.join(QLatin1String(", ")));
    write([&] { exec(sql); });
}

void SqliteConnection::addColumn(const QString& table, const Field& field)
{
    const QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                            .arg(quoteName(table), columnDefinition(field));
    write([&] { exec(sql); });
}

} // namespace tw::dao::sqlite
