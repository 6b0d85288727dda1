// Table definitions: read from the library file and written to it as SQLite DDL. Declared
// types keep the old engine's kinds readable (BOOLEAN, TEXT(80), LONGTEXT, LONGBLOB) while
// giving SQLite the affinity that keeps stored values as they were written.

#include "dbengine_p.h"

#include <QRegularExpression>

namespace tw::dao {

Field::Field(QString name, int type, int size) : m_name(std::move(name)), m_type(type), m_size(size)
{
}

TableDef::TableDef(QString name) : m_name(std::move(name)) {}

namespace {

int naturalSize(int type, int size)
{
    switch (type) {
    case dbBoolean:
    case dbByte:
        return 1;
    case dbInteger:
        return 2;
    case dbLong:
        return 4;
    case dbDouble:
    case dbDate:
        return 8;
    case dbText:
        return size > 0 ? std::min(size, 255) : 50;
    default:
        return 0;
    }
}

int naturalAttributes(int type)
{
    return (type == dbText || type == dbMemo || type == dbLongBinary) ? dbVariableField
                                                                      : dbFixedField;
}

bool isTextType(int type)
{
    return type == dbText || type == dbMemo;
}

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

void typeFromDeclared(const QString& declared, int& type, int& size)
{
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+)\\s*\\))?"));
    const auto m = sized.match(declared.toUpper());
    const QString base = m.captured(1);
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

QString zeroLengthCheck(const QString& name)
{
    return QStringLiteral("CHECK (%1 <> '')").arg(quoteName(name));
}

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

[[noreturn]] void notFound(const QString& what)
{
    throw VbError(err::ItemNotFound,
                  QStringLiteral("Item not found in this collection: '%1'.").arg(what));
}

} // namespace

std::shared_ptr<Field> TableDef::Fields(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        notFound(QString::number(index));
    return m_fields[size_t(index)];
}

std::shared_ptr<Field> TableDef::Fields(const QString& name) const
{
    for (const auto& f : m_fields)
        if (f->Name().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    notFound(name);
}

std::shared_ptr<Field> TableDef::CreateField(const QString& name, int type, int size) const
{
    auto f = std::make_shared<Field>(name, type, naturalSize(type, size));
    f->setAttributes(naturalAttributes(type));
    return f;
}

void TableDef::AppendField(std::shared_ptr<Field> field)
{
    for (const auto& f : m_fields)
        if (f->Name().compare(field->Name(), Qt::CaseInsensitive) == 0)
            throw VbError(err::FieldExists,
                          QStringLiteral("The table '%1' already has a field named '%2'.")
                              .arg(m_name, field->Name()));
    if (auto conn = m_owner.lock()) {
        const QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                .arg(quoteName(m_name), columnDefinition(*field));
        conn->write([&] { conn->exec(sql); });
        conn->schemaChanged();
    }
    // The file keeps fields in column order; the position follows from it.
    field->setOrdinalPosition(int(m_fields.size()) + 1);
    field->setAttributes(naturalAttributes(field->Type()));
    if (!isTextType(field->Type()))
        field->setAllowZeroLength(false);
    m_fields.push_back(std::move(field));
}

std::vector<std::shared_ptr<TableDef>> readTableDefs(const std::shared_ptr<Connection>& conn)
{
    std::vector<std::shared_ptr<TableDef>> tables;
    Statement t(conn->db(), QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = "
                                           "'table' AND substr(name, 1, 7) <> 'sqlite_' "
                                           "ORDER BY rowid"));
    while (t.step()) {
        auto table = std::make_shared<TableDef>(t.value(0).toString());
        const QString ddl = t.value(1).toString();
        table->m_owner = conn;
        Statement c(conn->db(), QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM "
                                               "pragma_table_info(?) ORDER BY cid"));
        c.bind(1, table->Name());
        while (c.step()) {
            int type = 0, size = 0;
            typeFromDeclared(c.value(1).toString(), type, size);
            auto f = std::make_shared<Field>(c.value(0).toString(), type, size);
            f->setAttributes(naturalAttributes(type));
            f->setOrdinalPosition(int(table->m_fields.size()) + 1);
            f->setRequired(c.value(2).toLongLong() != 0);
            f->setDefaultValue(defaultFromLiteral(c.value(3)));
            f->setAllowZeroLength(isTextType(type) &&
                                  !ddl.contains(zeroLengthCheck(f->Name()), Qt::CaseInsensitive));
            table->m_fields.push_back(std::move(f));
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// ---- Database: the table definitions -------------------------------------------------------

namespace {
Connection& openConn(const std::shared_ptr<Connection>& c)
{
    if (!c)
        throw VbError(err::ObjectNotSet, QStringLiteral("The database is closed."));
    return *c;
}
} // namespace

void Database::RefreshTableDefs()
{
    openConn(m_conn);
    m_tableDefs = readTableDefs(m_conn);
    m_tableDefsLoaded = true;
}

int Database::TableDefCount()
{
    if (!m_tableDefsLoaded)
        RefreshTableDefs();
    return int(m_tableDefs.size());
}

std::shared_ptr<TableDef> Database::TableDefs(int index)
{
    if (index < 0 || index >= TableDefCount())
        notFound(QString::number(index));
    return m_tableDefs[size_t(index)];
}

std::shared_ptr<TableDef> Database::TableDefs(const QString& name)
{
    for (int i = 0; i < TableDefCount(); ++i)
        if (m_tableDefs[size_t(i)]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return m_tableDefs[size_t(i)];
    notFound(name);
}

bool Database::HasTable(const QString& name)
{
    for (int i = 0; i < TableDefCount(); ++i)
        if (m_tableDefs[size_t(i)]->Name() == name)
            return true;
    return false;
}

std::shared_ptr<TableDef> Database::CreateTableDef(const QString& name)
{
    return std::make_shared<TableDef>(name);
}

void Database::AppendTableDef(const std::shared_ptr<TableDef>& table)
{
    Connection& c = openConn(m_conn);
    if (table->Attributes() != 0 || !table->Connect().isEmpty() ||
        !table->SourceTableName().isEmpty() || !table->ValidationRule().isEmpty() ||
        !table->ValidationText().isEmpty())
        throw VbError(3000, QStringLiteral("Table '%1': linked tables, table attributes and "
                                           "validation rules are not supported in a library "
                                           "file.")
                                .arg(table->Name()));
    if (table->FieldCount() == 0)
        throw VbError(3264, QStringLiteral("The table '%1' has no field; add a field before "
                                           "appending it.")
                                .arg(table->Name()));
    {
        // SQLite table names ignore case, so a name differing only in case is taken too.
        Statement s(c.db(),
                    QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"));
        s.bind(1, table->Name());
        if (s.step())
            throw VbError(err::TableExists,
                          QStringLiteral("The table '%1' already exists.").arg(table->Name()));
    }
    QStringList defs;
    for (int i = 0; i < table->FieldCount(); ++i)
        defs << columnDefinition(*table->Fields(i));
    const QString sql = QStringLiteral("CREATE TABLE %1 (%2)")
                            .arg(quoteName(table->Name()), defs.join(QLatin1String(", ")));
    c.write([&] { c.exec(sql); });
    c.schemaChanged();
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i)->setOrdinalPosition(i + 1);
    table->m_owner = m_conn;
    if (m_tableDefsLoaded)
        m_tableDefs.push_back(table);
}

} // namespace tw::dao
