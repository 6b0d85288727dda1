// What a library file may hold and run: the file is input from anywhere, so its schema is
// read as data and never as code the program runs on the user's behalf.

#include "dbengine_sqlite_p.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <array>

namespace tw::dao::sqlite {

namespace {

std::function<bool()>& stopCheck()
{
    static std::function<bool()> check;
    return check;
}

// The statement's program steps between two looks at the stop check.
constexpr int StepsBetweenChecks = 10000;

int progress(void*)
{
    const auto& check = stopCheck();
    return check && check() ? 1 : 0; // non-zero stops the statement with SQLITE_INTERRUPT
}

// The triggers and views the program makes itself: {type, name, SQL text as stored}. None yet;
// an object is the program's own only when both its name and its text are the ones listed.
struct OwnObject {
    const char* type;
    const char* name;
    const char* sql;
};
constexpr std::array<OwnObject, 0> kOwnObjects{};

} // namespace

bool isOwnSchemaObject(const QString& type, const QString& name, const QString& sql)
{
    for (const OwnObject& o : kOwnObjects)
        if (type == QLatin1String(o.type) && name == QLatin1String(o.name) &&
            sql == QLatin1String(o.sql))
            return true;
    return false;
}

void guardConnection(sqlite3* db, bool defensive)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive ? 1 : 0, nullptr);
    sqlite3_progress_handler(db, StepsBetweenChecks, &progress, nullptr);
}

void refuseForeignSchema(sqlite3* db, const QString& path)
{
    QStringList foreign;
    {
        Statement s(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN "
                                       "('trigger', 'view') ORDER BY rowid"));
        while (s.step()) {
            const QString type = s.value(0).toString(), name = s.value(1).toString();
            if (!isOwnSchemaObject(type, name, s.value(2).toString()))
                foreign << QStringLiteral("%1 \"%2\"").arg(type, name);
        }
    }
    if (!foreign.isEmpty())
        throw VbError(err::UnsupportedLibrary,
                      QStringLiteral("The library file '%1' holds code of its own that this "
                                     "program did not put there (%2). A library runs no code "
                                     "of its own, so it is not opened. Repair it (Tools > "
                                     "Repair Database) to remove them, or remove them with an "
                                     "SQLite tool.")
                          .arg(path, foreign.join(QStringLiteral(", "))));
    QStringList withoutRowid;
    {
        Statement s(db, QStringLiteral("SELECT name FROM pragma_table_list WHERE schema = "
                                       "'main' AND type = 'table' AND wr <> 0 ORDER BY name"));
        while (s.step())
            withoutRowid << QLatin1Char('"') + s.value(0).toString() + QLatin1Char('"');
    }
    if (!withoutRowid.isEmpty())
        throw VbError(err::UnsupportedLibrary,
                      QStringLiteral("The library file '%1' cannot be used: its table %2 is "
                                     "declared WITHOUT ROWID, a form this program does not "
                                     "read (its rows have no row ids).")
                          .arg(path, withoutRowid.join(QStringLiteral(", "))));
}

} // namespace tw::dao::sqlite

namespace tw::dao {

void DBEngine::SetStopCheck(std::function<bool()> check)
{
    sqlite::stopCheck() = std::move(check);
}

bool DBEngine::IsEmptyLibraryFile(const QString& name)
{
    if (IsServerName(name))
        return false;
    const QFileInfo fi(name);
    if (!fi.isFile())
        return false;
    if (fi.size() == 0)
        return true;
    // Read only, without looking at a journal beside it: a file whose header SQLite reads and
    // whose schema lists nothing.
    sqlite3* db = nullptr;
    const QByteArray uri = "file:" +
                           QUrl::fromLocalFile(fi.absoluteFilePath())
                               .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                           "?immutable=1";
    bool empty = false;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            empty = sqlite3_column_int64(st, 0) == 0;
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return empty;
}

qint64 DBEngine::MaxValueBytes()
{
    static const qint64 limit = [] {
        sqlite3* db = nullptr;
        qint64 n = 1000000000; // SQLite's default
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            n = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
        sqlite3_close_v2(db);
        return n;
    }();
    return limit;
}

} // namespace tw::dao
