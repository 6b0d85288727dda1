// Table definitions and fields; each back end reads and writes them in its own DDL.

#include "dbengine_p.h"

#include <QRegularExpression>

namespace tw::dao {

Field::Field(QString name, int type, int size) : m_name(std::move(name)), m_type(type), m_size(size)
{
}

TableDef::TableDef(QString name) : m_name(std::move(name)) {}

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

bool isTableName(const QString& source)
{
    // A bare identifier or one quoted name; anything else is an SQL text.
    static const QRegularExpression plain(
        QStringLiteral("^\\s*(\"([^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_]*)\\s*$"));
    return plain.match(source).hasMatch() &&
           source.trimmed().compare(QLatin1String("SELECT"), Qt::CaseInsensitive) != 0;
}

QString unquoteName(QString name)
{
    name = name.trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return name;
}

namespace {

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
        conn->addColumn(m_name, *field);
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
    for (TableInfo& info : conn->describeTables()) {
        auto table = std::make_shared<TableDef>(info.name);
        table->m_owner = conn;
        table->m_fields = std::move(info.fields);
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

bool Database::HasIndex(const QString& name)
{
    return openConn(m_conn).indexExists(name);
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
    // A name differing only in letter case is taken too, as in the old engine.
    if (c.tableExists(table->Name()))
        throw VbError(err::TableExists,
                      QStringLiteral("The table '%1' already exists.").arg(table->Name()));
    c.createTable(*table);
    c.schemaChanged();
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i)->setOrdinalPosition(i + 1);
    table->m_owner = m_conn;
    if (m_tableDefsLoaded)
        m_tableDefs.push_back(table);
}

} // namespace tw::dao
