#include "librarycopy.h"

#include "catalogue.h"
#include "commandlibrary.h"
#include "dbengine.h"
#include "schema.h"
#include "statement.h"

#include <QFile>
#include <QFileInfo>

namespace tw::cli {

namespace {

using namespace dao;

// The columns an entry is made of; the lock fields are left at their defaults.
const QStringList kColumns = {QStringLiteral("Group"),    QStringLiteral("Description"),
                              QStringLiteral("Code"),     QStringLiteral("OLEModule"),
                              QStringLiteral("FileName"), QStringLiteral("ColourCode")};

QString columnList()
{
    QStringList quoted;
    for (const QString& c : kColumns)
        quoted << QLatin1Char('"') + c + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

bool sameLibrary(const QString& a, const QString& b)
{
    if (DBEngine::IsServerName(a) || DBEngine::IsServerName(b))
        return a.trimmed() == b.trimmed();
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// The target, made when missing and held by this command alone.
class Target {
public:
    explicit Target(const QString& name) : m_name(name)
    {
        const bool server = DBEngine::IsServerName(name);
        if (!server && QFileInfo(name).isDir())
            throw Refusal{QStringLiteral("%1 is a folder, not a library.").arg(name)};
        m_made = !server && (!QFileInfo::exists(name) || DBEngine::IsEmptyLibraryFile(name));
        try {
            if (m_made)
                CreateNewLibrary(name);
            UpgradeDatabase(name);
            m_db = DBEngine::OpenDatabase(name, true);
        } catch (const std::exception& e) {
            dropIfMade();
            throw Refusal{describeError(e, name)};
        }
    }
    ~Target()
    {
        if (m_db)
            try {
                m_db->Close();
            } catch (...) {
            }
        if (!m_kept)
            dropIfMade();
    }
    Database& db() { return *m_db; }
    void keep() { m_kept = true; }

private:
    void dropIfMade()
    {
        if (!m_made)
            return;
        if (m_db) {
            try {
                m_db->Close();
            } catch (...) {
            }
            m_db.reset();
        }
        QFile::remove(m_name);
        QFile::remove(m_name + QStringLiteral("-journal"));
        QFile::remove(m_name + QStringLiteral(".lck"));
    }

public:
    bool made() const { return m_made; }

private:
    QString m_name;
    std::unique_ptr<Database> m_db;
    bool m_made = false;
    bool m_kept = false;
};

} // namespace

CopyCount copyLibrary(const QString& source, const QString& target, bool replaceTarget)
{
    if (sameLibrary(source, target))
        throw Refusal{QStringLiteral("The source and the target are the same library: %1.")
                          .arg(target)};
    CommandLibrary from(source, CommandLibrary::Use::Read);
    Target to(target);
    CopyCount count;
    try {
        Catalogue targetCatalogue(to.db());
        count.replaced = targetCatalogue.countEntries(Sql());
        if (count.replaced > 0 && !replaceTarget)
            throw Refusal{QStringLiteral("The library %1 already holds %2 entries; nothing was "
                                         "copied. Copy into a new or empty library, or give "
                                         "--replace to replace its entries with those of %3.")
                              .arg(target, QString::number(count.replaced), source)};
        Transaction t(to.db());
        if (count.replaced > 0)
            to.db().Execute(Sql(QStringLiteral("DELETE FROM \"CodeTable\"")));
        const QString insert =
            QStringLiteral("INSERT INTO \"CodeTable\" (%1) VALUES (?, ?, ?, ?, ?, ?)")
                .arg(columnList());
        Query rows(from.database(),
                   Sql(QStringLiteral("SELECT %1 FROM \"CodeTable\" ORDER BY rowid")
                           .arg(columnList())));
        for (; !rows.atEnd(); rows.next()) {
            QVariantList values;
            for (const QString& c : kColumns)
                values << rows.value(c);
            to.db().Execute(Sql(insert, values));
            ++count.entries;
        }
        t.commit();
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        throw Refusal{describeError(e, target) +
                      (to.made() ? QStringLiteral(" Nothing was copied; no library was made at "
                                                  "%1.")
                                 : QStringLiteral(" Nothing was copied; the library %1 is as it "
                                                  "was."))
                          .arg(target)};
    }
    to.keep();
    return count;
}

} // namespace tw::cli
