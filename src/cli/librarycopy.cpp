#include "librarycopy.h"

#include "catalogue.h"
#include "commandlibrary.h"
#include "dbengine.h"
#include "librarysets.h"
#include "schema.h"
#include "statement.h"

#include <QFile>
#include <QFileInfo>

namespace tw::cli {

namespace {

using namespace dao;

// The columns an entry is made of.
const QStringList kColumns = {QStringLiteral("Group"),    QStringLiteral("Description"),
                              QStringLiteral("Code"),     QStringLiteral("OLEModule"),
                              QStringLiteral("FileName"), QStringLiteral("ColourCode")};
// The lock fields, written as a new entry has them (free and nameless): a library whose rows
// hold Null there would have every row rewritten by the lock reset of its first open.
const QStringList kLockColumns = {QStringLiteral("MultiUserLocked"),
                                  QStringLiteral("MultiUserName")};

QString columnList()
{
    QStringList quoted;
    for (const QString& c : kColumns)
        quoted << QLatin1Char('"') + c + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// A first look by the names alone (a file reached by two paths), before anything is opened;
// the libraries' identities decide once both are open.
bool sameSpelling(const QString& a, const QString& b)
{
    if (DBEngine::IsServerName(a) || DBEngine::IsServerName(b))
        return a.trimmed() == b.trimmed();
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

[[noreturn]] void refuseSame(const QString& target)
{
    throw Refusal{QStringLiteral("The source and the target are the same library: %1.")
                      .arg(displayName(target))};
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
    if (sameSpelling(source, target))
        refuseSame(target);
    CommandLibrary from(source, CommandLibrary::Use::Read);
    // One library under two names (another spelling of the server's address, a link to the
    // file) is told by what it is, before the target is held or anything of it touched. A
    // file is looked at without opening it (a second descriptor of a file open in this
    // process would drop the process's locks on it when closed).
    try {
        const QString sourceIdentity = libraryIdentity(from.database());
        if (DBEngine::IsServerName(target)) {
            auto probe = DBEngine::OpenDatabase(target, false);
            const bool same = libraryIdentity(*probe) == sourceIdentity;
            probe->Close();
            if (same)
                refuseSame(target);
        } else if (QFileInfo::exists(target) && fileIdentity(target) == sourceIdentity) {
            refuseSame(target);
        }
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        throw Refusal{describeError(e, target)};
    }
    Target to(target);
    CopyCount count;
    const QString shownTarget = displayName(target);
    try {
        Catalogue targetCatalogue(to.db());
        count.replaced = targetCatalogue.countEntries(Sql());
        if (count.replaced > 0 && !replaceTarget)
            throw Refusal{QStringLiteral("The library %1 already holds %2 entries; nothing was "
                                         "copied. Copy into a new or empty library, or give "
                                         "--replace to replace its entries with those of %3.")
                              .arg(shownTarget, QString::number(count.replaced),
                                   displayName(source))};
        // The source is read before the target loses anything: its count, and its first rows.
        const qint64 expected = Catalogue(from.database()).countEntries(Sql());
        Query rows(from.database(),
                   Sql(QStringLiteral("SELECT %1 FROM \"CodeTable\" ORDER BY rowid")
                           .arg(columnList())));
        Transaction t(to.db());
        if (count.replaced > 0)
            to.db().Execute(Sql(QStringLiteral("DELETE FROM \"CodeTable\"")));
        count.entries = insertRows(
            to.db(), QStringLiteral("CodeTable"), kColumns + kLockColumns, [&](QVariantList& values) {
                if (rows.atEnd())
                    return false;
                for (const QString& c : kColumns)
                    values << rows.value(c);
                values << false << QStringLiteral("");
                rows.next();
                return true;
            });
        if (count.entries != expected)
            throw Refusal{QStringLiteral("The library %1 changed while it was copied (%2 "
                                         "entries before, %3 read); nothing was copied, the "
                                         "library %4 is as it was.")
                              .arg(displayName(source), QString::number(expected),
                                   QString::number(count.entries), shownTarget)};
        t.commit();
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        throw Refusal{describeError(e, target) +
                      (to.made() ? QStringLiteral(" Nothing was copied; no library was made at "
                                                  "%1.")
                                 : QStringLiteral(" Nothing was copied; the library %1 is as it "
                                                  "was."))
                          .arg(shownTarget)};
    }
    to.keep();
    return count;
}

} // namespace tw::cli
