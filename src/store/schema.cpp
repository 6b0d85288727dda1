#include "schema.h"

#include "settings.h"
#include "statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw {

using namespace dao;

namespace {

// The tables and indexes of a new library, in one transaction on `db`.
void makeTables(Database& db)
{
    Transaction t(db);
    // Group and Description compare without regard to case, in queries and in the key.
    db.Execute(Sql("CREATE TABLE \"CodeTable\" ("
                   "\"Group\" TEXT(255) NOT NULL COLLATE NOCASE CHECK (\"Group\" <> ''), "
                   "\"Description\" TEXT(255) NOT NULL COLLATE NOCASE "
                   "CHECK (\"Description\" <> ''), "
                   "\"Code\" LONGTEXT, "
                   "\"OLEModule\" LONGBLOB, "
                   "\"FileName\" TEXT(255))"));
    db.Execute(Sql("CREATE UNIQUE INDEX \"CodeTableKey\" ON \"CodeTable\" (\"Group\", "
                   "\"Description\")"));
    CreateTreeIndex(db);
    t.commit();
}

void syncPath(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What a library file leaves beside it while it is used.
void removeWithCompanions(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-journal"));
    QFile::remove(file + QStringLiteral(".lck"));
}

// A new library file is made whole under a name of its own beside `path` and only then given
// the library's name, so that a creation stopped at any point leaves no file there that looks
// like a library and is none. A file at `path` that holds no library (empty, or no table at
// all) is replaced; any other is left alone (3204).
void createFileLibrary(const QString& path)
{
    const QFileInfo fi(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path)));
    if (!QFileInfo(fi.absolutePath()).isDir())
        throw VbError(err::InvalidPath,
                      QStringLiteral("'%1' is not a valid path: the folder '%2' does not exist.")
                          .arg(path, fi.absolutePath()));
    if (fi.exists() && !DBEngine::IsEmptyLibraryFile(path))
        throw VbError(err::TargetExists, QStringLiteral("The file '%1' already exists.").arg(path));
    QString part;
    {
        QTemporaryFile name(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
                            QStringLiteral(".new-XXXXXX"));
        if (!name.open())
            throw VbError(err::NoPermission,
                          QStringLiteral("The library '%1' cannot be created: its folder cannot "
                                         "be written (%2).")
                              .arg(path, name.errorString()));
        part = name.fileName(); // removed with `name`: the engine makes the file anew
    }
    try {
        {
            auto db = DBEngine::CreateDatabase(part);
            makeTables(*db);
            db->Close();
        }
        QFile::remove(part + QStringLiteral(".lck"));
        syncPath(part);
        const QByteArray from = QFile::encodeName(part), to = QFile::encodeName(fi.filePath());
        if (fi.exists()) {
            // A file holding no library: its journal, if any, belongs to nothing now.
            QFile::remove(fi.filePath() + QStringLiteral("-journal"));
            if (std::rename(from.constData(), to.constData()) != 0)
                throw VbError(err::NoPermission,
                              QStringLiteral("The library '%1' cannot be created: %2.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        } else {
            // Never over a library another copy made meanwhile (where the file system has no
            // second names for a file, a rename does it).
            if (::link(from.constData(), to.constData()) == 0 || errno == EEXIST)
                ::unlink(from.constData());
            else if (std::rename(from.constData(), to.constData()) != 0)
                throw VbError(err::NoPermission,
                              QStringLiteral("The library '%1' cannot be created: %2.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        }
        syncPath(fi.absolutePath());
    } catch (...) {
        removeWithCompanions(part);
        throw;
    }
}

} // namespace

void CreateNewLibrary(const QString& path)
{
    if (!DBEngine::IsServerName(path)) {
        createFileLibrary(path);
        return;
    }
    auto db = DBEngine::CreateDatabase(path);
    try {
        makeTables(*db); // on a server the transaction takes everything back on a failure
    } catch (...) {
        db->Close();
        throw;
    }
}

void UpgradeDatabase()
{
    UpgradeDatabase(libraryPath());
}

bool libraryMissing(const QString& path)
{
    const QFileInfo fi(path);
    return !DBEngine::IsServerName(path) && !path.trimmed().isEmpty() &&
           (!fi.exists() || DBEngine::IsEmptyLibraryFile(path)) &&
           QFileInfo(fi.absolutePath()).isDir();
}

bool isDefaultLibrary(const QString& path)
{
    return QFileInfo(path).absoluteFilePath() == QFileInfo(settings::defaultLibrary()).absoluteFilePath();
}

void UpgradeDatabase(const QString& path)
{
    if (libraryMissing(path))
        CreateNewLibrary(path);
    auto db = DBEngine::OpenDatabase(path);
    const auto hasCodeTable = [&db] {
        for (int i = 0; i < db->TableDefCount(); ++i)
            if (db->TableDefs(i)->Name().compare(QLatin1String("CodeTable"),
                                                 Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // A database on a server is made by its administrator and handed over empty (the engine
    // refuses one that holds other tables): the first open makes the library in it.
    if (!hasCodeTable() && DBEngine::IsServerName(path)) {
        db->Close();
        CreateNewLibrary(path);
        db = DBEngine::OpenDatabase(path);
    }
    if (!hasCodeTable())
        throw VbError(err::TableNotFound,
                      QStringLiteral("The file '%1' holds no table CodeTable: it is not a code "
                                     "library.")
                          .arg(path));
    AddMissingFields(*db);
    CreateUserList(*db);
    CreateTreeIndex(*db);
    CreateLockIndex(*db);
    db->Close();
}

QString lockedRowsCondition()
{
    return QStringLiteral("\"MultiUserLocked\" IS NOT 0 OR \"MultiUserName\" IS NOT ''");
}

void CreateLockIndex(Database& db)
{
    // With it the lock reset at every start and close reads only the rows it changes instead of
    // rewriting every entry. Looked for first: even CREATE INDEX IF NOT EXISTS takes the
    // library's write lock, and an up-to-date library is only read.
    if (db.HasIndex(QStringLiteral("CodeTableLocked")))
        return;
    db.Execute(Sql(QStringLiteral("CREATE INDEX IF NOT EXISTS \"CodeTableLocked\" ON "
                                  "\"CodeTable\" (\"MultiUserLocked\") WHERE ") +
                   lockedRowsCondition()));
}

void CreateTreeIndex(Database& db)
{
    // With it the tree's reads stay in the indexes: the key index names every entry, and this
    // one the few attachments without code, whose icon depends on their file name. Without it
    // a tree load reads every entry's code from the table. Looked for first, as above.
    if (db.HasIndex(QStringLiteral("CodeTableAttached")))
        return;
    db.Execute(Sql("CREATE INDEX IF NOT EXISTS \"CodeTableAttached\" ON \"CodeTable\" "
                   "(\"Group\", \"Description\", \"FileName\") WHERE \"OLEModule\" IS NOT NULL "
                   "AND (\"Code\" IS NULL OR \"Code\" = '')"));
}

void AddMissingFields(Database& db)
{
    struct Later {
        const char* name;
        int type;
        int size;
        int attributes;
        int ordinal;
        bool zeroLength;
        Sql fill;
    };
    const Later later[] = {
        {"ColourCode", dbBoolean, 1, dbFixedField, 6, false,
         Sql("UPDATE \"CodeTable\" SET \"ColourCode\" = ?", {true})},
        {"MultiUserLocked", dbBoolean, 1, dbFixedField, 7, false,
         Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?", {false})},
        {"MultiUserName", dbText, 80, dbVariableField, 8, true,
         Sql("UPDATE \"CodeTable\" SET \"MultiUserName\" = ?", {QStringLiteral("")})},
    };
    // An up-to-date file, the usual case, is only read.
    {
        db.RefreshTableDefs();
        auto table = db.TableDefs(QStringLiteral("CodeTable"));
        int found = 0;
        for (int i = 0; i < table->FieldCount(); ++i)
            for (const Later& l : later)
                found += table->Fields(i)->Name() == QLatin1String(l.name);
        if (found == 3)
            return;
    }
    // One transaction: a file never keeps a new field without the values its rows need, and
    // two copies upgrading at once do not both add the same field.
    try {
        Transaction t(db);
        db.RefreshTableDefs();
        auto table = db.TableDefs(QStringLiteral("CodeTable"));
        std::vector<const Later*> added;
        for (const Later& l : later) {
            bool present = false;
            for (int i = 0; i < table->FieldCount(); ++i)
                present = present || table->Fields(i)->Name() == QLatin1String(l.name);
            if (present)
                continue;
            auto f = table->CreateField(QString::fromLatin1(l.name), l.type, l.size);
            if (l.zeroLength)
                f->setAllowZeroLength(true);
            f->setAttributes(l.attributes);
            f->setDefaultValue(QString());
            f->setOrdinalPosition(l.ordinal);
            f->setRequired(false);
            f->setValidationRule(QString());
            f->setValidationText(QString());
            table->AppendField(f);
            added.push_back(&l);
        }
        db.RefreshTableDefs();
        for (const Later* l : added)
            db.Execute(l->fill);
        t.commit();
    } catch (...) {
        // The table definitions read inside the transaction that was rolled back are stale.
        db.RefreshTableDefs();
        throw;
    }
}

void CreateUserList(Database& db)
{
    for (int i = 0; i < db.TableDefCount(); ++i)
        if (db.TableDefs(i)->Name() == QLatin1String("UserList"))
            return;
    auto table = db.CreateTableDef(QStringLiteral("UserList"));
    table->setAttributes(0);
    auto f = table->CreateField(QStringLiteral("UserName"), dbText, 80);
    f->setAllowZeroLength(true);
    f->setAttributes(dbVariableField);
    f->setDefaultValue(QString());
    f->setOrdinalPosition(1);
    f->setRequired(false);
    f->setValidationRule(QString());
    f->setValidationText(QString());
    table->AppendField(f);
    db.AppendTableDef(table);
}

} // namespace tw
