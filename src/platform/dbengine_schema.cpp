// Table definitions and fields; each back end reads and writes them in its own DDL.

#include "dbengine_p.h"

#include <QHash>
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

// A library keeps a table's columns in the order they were added, which is not always the
// position a field asked for (a field added later may be given a place among the first). The
// positions asked for are kept in a small table of their own, which is no table of the library's
// as its tables are listed.
const QString& positionsTable()
{
    static const QString name = QStringLiteral("tw_FieldPositions");
    return name;
}

// Runs `work` as one change of the library, or as part of the caller's open transaction.
void asOneChange(Connection& conn, const std::function<void()>& work)
{
    conn.beginTrans();
    try {
        work();
    } catch (...) {
        try {
            conn.rollback();
        } catch (const VbError&) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    conn.commitTrans();
}

void keepPosition(Connection& conn, const QString& table, const QString& field, int position)
{
    conn.execute(Sql(QStringLiteral("CREATE TABLE IF NOT EXISTS ") +
                     quoteName(positionsTable()) +
                     QStringLiteral(" (\"TableName\" TEXT NOT NULL, \"FieldName\" TEXT NOT "
                                    "NULL, \"Position\" INTEGER NOT NULL, UNIQUE "
                                    "(\"TableName\", \"FieldName\"))")));
    conn.execute(Sql(QStringLiteral("DELETE FROM ") + quoteName(positionsTable()) +
                         QStringLiteral(" WHERE \"TableName\" = ? AND \"FieldName\" = ?"),
                     {table, field}));
    conn.execute(Sql(QStringLiteral("INSERT INTO ") + quoteName(positionsTable()) +
                         QStringLiteral(" (\"TableName\", \"FieldName\", \"Position\") "
                                        "VALUES (?, ?, ?)"),
                     {table, field, position}));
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
    // The file keeps fields in column order; a field asks for its position, or takes the next.
    const int next = int(m_fields.size()) + 1;
    const int position = field->OrdinalPosition() > 0 ? field->OrdinalPosition() : next;
    if (auto conn = m_owner.lock()) {
        // One change: a column is never kept without the position it asked for.
        asOneChange(*conn, [&] {
            conn->addColumn(m_name, *field);
            if (position != next)
                keepPosition(*conn, m_name, field->Name(), position);
        });
        conn->schemaChanged();
    }
    field->setOrdinalPosition(m_owner.lock() ? position : next);
    field->setAttributes(naturalAttributes(field->Type()));
    if (!isTextType(field->Type()))
        field->setAllowZeroLength(false);
    m_fields.push_back(std::move(field));
}

std::vector<std::shared_ptr<TableDef>> readTableDefs(const std::shared_ptr<Connection>& conn)
{
    // The positions fields asked for where they differ from the column order: by table, then
    // by field, letter case ignored as names are.
    QHash<QString, int> positions;
    if (conn->tableExists(positionsTable())) {
        auto rows = conn->query(Sql(QStringLiteral("SELECT \"TableName\", \"FieldName\", "
                                                   "\"Position\" FROM ") +
                                    quoteName(positionsTable())),
                                false);
        while (rows->next())
            positions.insert(rows->value(0).toString().toLower() + QLatin1Char('\n') +
                                 rows->value(1).toString().toLower(),
                             rows->value(2).toInt());
    }
    std::vector<std::shared_ptr<TableDef>> tables;
    for (TableInfo& info : conn->describeTables()) {
        if (info.name.compare(positionsTable(), Qt::CaseInsensitive) == 0)
            continue;
        for (const auto& f : info.fields) {
            const auto kept =
                positions.find(info.name.toLower() + QLatin1Char('\n') + f->Name().toLower());
            if (kept != positions.end())
                f->setOrdinalPosition(*kept);
        }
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
    asOneChange(c, [&] {
        c.createTable(*table);
        // A table of this name made before may have left positions of its fields.
        if (c.tableExists(positionsTable()))
            c.execute(Sql(QStringLiteral("DELETE FROM ") + quoteName(positionsTable()) +
                              QStringLiteral(" WHERE lower(\"TableName\") = lower(?)"),
                          {table->Name()}));
    });
    c.schemaChanged();
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i)->setOrdinalPosition(i + 1);
    table->m_owner = m_conn;
    if (m_tableDefsLoaded)
        m_tableDefs.push_back(table);
}

} // namespace tw::dao
