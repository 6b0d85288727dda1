// The catalogue on a real library file, without a window: what each statement reads and how
// many rows each change reports, the lock statements, hostile names, and the transaction guard.

#include "catalogue.h"
#include "errorof.h"
#include "schema.h"
#include "statement.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tw;
using tw::dao::Sql;
using tw::test::errorOf;

namespace {

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Code.mdb");
        UpgradeDatabase(path);
        db = dao::DBEngine::OpenDatabase(path);
        catalogue = std::make_unique<Catalogue>(*db);
    }

    // Adds a row as another tool would; returns its row id.
    qint64 add(const QString& group, const QString& name, const QVariant& code = QVariant(),
               const QString& file = QString())
    {
        db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\", "
                        "\"FileName\", \"OLEModule\", \"ColourCode\", \"MultiUserLocked\", "
                        "\"MultiUserName\") VALUES (?, ?, ?, ?, ?, 1, 0, '')",
                        {group, name, code, file.isEmpty() ? QVariant() : QVariant(file),
                         file.isEmpty() ? QVariant() : QVariant(QByteArray("package"))}));
        return *catalogue->findEntry(group, name);
    }

    QStringList rows()
    {
        QStringList out;
        Query q(*db, Sql("SELECT \"Group\", \"Description\" FROM \"CodeTable\" ORDER BY "
                         "\"Group\", \"Description\""));
        for (; !q.atEnd(); q.next())
            out << q.value("Group").toString() + "|" + q.value("Description").toString();
        return out;
    }

    QVariant field(qint64 rowId, const char* name)
    {
        Query q(*db, Sql(QStringLiteral("SELECT \"%1\" AS V FROM \"CodeTable\" WHERE rowid = ?")
                             .arg(QString::fromLatin1(name)),
                         {rowId}));
        return q.atEnd() ? QVariant() : q.value("V");
    }

    QStringList groups(const Sql& filter = {})
    {
        QStringList out;
        catalogue->forEachGroup(filter, [&](const QString& g) {
            out << g;
            return true;
        });
        return out;
    }

    QStringList entries(const QString& group, const Sql& filter = {})
    {
        QStringList out;
        catalogue->forEachEntry(group, filter, [&](const EntryName& e) {
            EXPECT_EQ(catalogue->entry(e.rowId)->description, e.description);
            out << e.group + "|" + e.description;
        });
        return out;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<dao::Database> db;
    std::unique_ptr<Catalogue> catalogue;
};

TEST_F(CatalogueTest, ReadsGroupsEntriesAndCountsInOrderWithinAFilter)
{
    add("Tools", "Sort", "Sub Sort()");
    add("misc", "b", "beta");
    add("Misc", "A", "alpha");
    add("Tools", "Form1", QVariant(), "Form1.frm");
    add("Tools", "Notes", "' notes", "notes.txt"); // code wins: not an attachment without code

    EXPECT_EQ(catalogue->countEntries(), 5);
    // One group, whatever the case of the rows' names.
    EXPECT_EQ(groups().join('|').toLower(), QStringLiteral("misc|tools"));
    EXPECT_EQ(entries("MISC"), (QStringList{"Misc|A", "misc|b"}));
    EXPECT_EQ(entries("Tools"), (QStringList{"Tools|Form1", "Tools|Notes", "Tools|Sort"}));
    const QHash<QString, QString> files = catalogue->attachmentsWithoutCode("Tools", {});
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(files.value(QStringLiteral("form1")), QStringLiteral("Form1.frm"));

    const Sql filter(QStringLiteral("WHERE (\"Code\" LIKE ?)"), {QStringLiteral("*a*")});
    EXPECT_EQ(catalogue->countEntries(filter), 2);
    EXPECT_EQ(groups(filter).join('|').toLower(), QStringLiteral("misc"));
    EXPECT_EQ(entries("Misc", filter), (QStringList{"Misc|A", "misc|b"}));
    EXPECT_TRUE(entries("Tools", filter).isEmpty());

    // A visit can stop the walk.
    QStringList seen;
    catalogue->forEachGroup({}, [&](const QString& g) {
        seen << g;
        return false;
    });
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(CatalogueTest, EntriesAreFoundByNameAndByRowId)
{
    const qint64 id = add("Misc", "A", "alpha");
    EXPECT_EQ(catalogue->findEntry("misc", "a"), id); // names compare without regard to case
    EXPECT_FALSE(catalogue->findEntry("Misc", "B"));
    ASSERT_TRUE(catalogue->entry(id));
    EXPECT_EQ(catalogue->entry(id)->group, QStringLiteral("Misc"));
    EXPECT_EQ(catalogue->entry(id)->description, QStringLiteral("A"));
    EXPECT_TRUE(catalogue->rowExists(id));
    EXPECT_FALSE(catalogue->entry(id + 100));
    EXPECT_FALSE(catalogue->rowExists(id + 100));

    // The data control's queries select that one row.
    for (const Sql& q : {Catalogue::entryQuery("Misc", "A"), Catalogue::rowQuery(id)}) {
        auto rs = db->OpenRecordset(q, dao::dbOpenDynaset);
        ASSERT_EQ(rs->RecordCount(), 1) << q.text.toStdString();
        EXPECT_EQ(rs->Fields("Code").toString(), QStringLiteral("alpha"));
    }
}

TEST_F(CatalogueTest, CreatedEntriesAreCodeEntriesWithColourCodingAndTakenNamesAreRefused)
{
    const qint64 id = catalogue->createEntry("Misc", "New Item #1");
    EXPECT_EQ(catalogue->findEntry("Misc", "New Item #1"), id);
    EXPECT_EQ(field(id, "ColourCode").toInt(), 1);
    EXPECT_TRUE(field(id, "Code").isNull());
    EXPECT_EQ(errorOf([&] { catalogue->createEntry("MISC", "new item #1"); }), err::DuplicateKey);
    EXPECT_EQ(errorOf([&] { catalogue->createEntry("Misc", ""); }), err::ZeroLengthNotAllowed);
    EXPECT_EQ(rows(), (QStringList{"Misc|New Item #1"}));
}

TEST_F(CatalogueTest, ChangesReportTheRowsTheyChanged)
{
    const qint64 a = add("Misc", "A", "alpha");
    add("Misc", "B", "beta");
    add("Tools", "B", "tools beta");

    // Entries by row id, and by group and name.
    EXPECT_EQ(catalogue->renameEntry(a, "A2"), 1);
    EXPECT_EQ(catalogue->renameEntry(a + 100, "X"), 0); // gone
    EXPECT_EQ(errorOf([&] { catalogue->renameEntry(a, "b"); }), err::DuplicateKey);
    EXPECT_EQ(catalogue->moveEntry("Misc", "A2", "Tools"), 1);
    EXPECT_EQ(catalogue->moveEntry("Misc", "A2", "Tools"), 0); // not there any more
    EXPECT_EQ(errorOf([&] { catalogue->moveEntry("Misc", "B", "Tools"); }), err::DuplicateKey);
    EXPECT_EQ(rows(), (QStringList{"Misc|B", "Tools|A2", "Tools|B"}));

    EXPECT_EQ(catalogue->deleteEntry("Tools", "A2"), 1);
    EXPECT_EQ(catalogue->deleteEntry("Tools", "A2"), 0);
    EXPECT_EQ(catalogue->deleteGroup("tools"), 1);
    EXPECT_EQ(catalogue->deleteGroup("Tools"), 0);
    EXPECT_EQ(rows(), (QStringList{"Misc|B"}));
}

// Group and Description hold 255 characters: a longer name is refused with a message for the
// user by every statement that stores a name, and nothing is stored.
TEST_F(CatalogueTest, NamesLongerThanTheirFieldAreRefusedClearly)
{
    const qint64 a = add("Misc", "A", "alpha");
    const QString longest(Catalogue::MaxNameLength, QChar(0x00e9)); // characters, not bytes
    const QString tooLong = longest + QLatin1Char('x');
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"new entry", [&] { catalogue->createEntry("Misc", tooLong); }},
        {"new entry's group", [&] { catalogue->createEntry(tooLong, "B"); }},
        {"entry rename", [&] { catalogue->renameEntry(a, tooLong); }},
        {"group rename", [&] { catalogue->renameGroup("Misc", tooLong); }},
        {"move", [&] { catalogue->moveEntry("Misc", "A", tooLong); }},
    };
    for (const auto& [what, change] : refused) {
        try {
            change();
            ADD_FAILURE() << what << ": stored";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::FieldTooSmall) << what;
            EXPECT_TRUE(e.description().contains(QStringLiteral("at most 255 characters")))
                << what;
        }
    }
    EXPECT_EQ(rows(), (QStringList{"Misc|A"}));
    EXPECT_GT(catalogue->createEntry("Misc", longest), 0);
    EXPECT_EQ(catalogue->renameEntry(a, longest.left(200)), 1);
    EXPECT_EQ(catalogue->renameGroup("Misc", longest), 2);
}

// Names written by another tool in bytes that are not UTF-8 (a Latin-1 "é", a stray byte) are
// read so that they find their row again: the entry can be shown, renamed and deleted, and its
// bytes are kept exactly until it is renamed.
TEST_F(CatalogueTest, NamesThatAreNotUtf8FindTheirRowsAgain)
{
    const QByteArray raw = QByteArray("Caf") + char(0xe9) + " " + char(0xff) + char(0xfe) +
                           " end " + char(0xe2) + char(0x82);
    db->Execute(Sql("INSERT INTO \"CodeTable\" (\"Group\", \"Description\", \"Code\") VALUES "
                    "('Misc', CAST(? AS TEXT), 'latin code'), ('Misc', ?, 'utf-8 code')",
                    {raw, QStringLiteral("Caf\u00e9")}));
    QList<EntryName> found;
    catalogue->forEachEntry("Misc", {}, [&](const EntryName& e) { found << e; });
    ASSERT_EQ(found.size(), 2);
    const auto odd = std::find_if(found.begin(), found.end(), [](const EntryName& e) {
        return e.description != QStringLiteral("Caf\u00e9");
    });
    ASSERT_NE(odd, found.end());
    EXPECT_TRUE(odd->description.startsWith(QStringLiteral("Caf")));
    EXPECT_FALSE(odd->description.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(catalogue->findEntry("Misc", odd->description), odd->rowId);
    {
        auto rs = db->OpenRecordset(Catalogue::entryQuery("Misc", odd->description),
                                    dao::dbOpenDynaset);
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(rs->Fields("Code").toString(), QStringLiteral("latin code"));
        // Written back through the row, the name keeps its bytes.
        rs->Edit();
        rs->SetField("Code", QStringLiteral("edited"));
        rs->Update();
    }
    Query bytes(*db, Sql("SELECT CAST(\"Description\" AS BLOB) AS B FROM \"CodeTable\" WHERE "
                         "\"Code\" = 'edited'"));
    ASSERT_FALSE(bytes.atEnd());
    EXPECT_EQ(bytes.value("B").toByteArray(), raw);
    EXPECT_EQ(catalogue->deleteEntry("Misc", odd->description), 1);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Misc|Caf\u00e9")}));
}

TEST_F(CatalogueTest, AnAttachmentIsStoredInItsRowWithItsNameAndTheCodeGiven)
{
    const qint64 a = add("G", "A", "code of A");
    const qint64 b = add("G", "B", "code of B");
    const QByteArray package("\x00package\x00", 9);

    // Without code the row's code stays as it is.
    EXPECT_EQ(catalogue->storeAttachment(a, "a.bas", package), 1);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("a.bas"));
    EXPECT_EQ(field(a, "OLEModule").toByteArray(), package);
    EXPECT_EQ(field(a, "Code").toString(), QStringLiteral("code of A"));
    // With code (emptied where the file replaces it), all three in the one change.
    EXPECT_EQ(catalogue->storeAttachment(b, "b.zip", package, QVariant(QStringLiteral(""))), 1);
    EXPECT_EQ(field(b, "FileName").toString(), QStringLiteral("b.zip"));
    EXPECT_FALSE(field(b, "Code").isNull());
    EXPECT_EQ(field(b, "Code").toString(), QString());
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("a.bas")); // only its own row

    EXPECT_EQ(catalogue->storeAttachment(b + 100, "gone.bas", package), 0);
}

TEST_F(CatalogueTest, AStreamedAttachmentIsStoredWholeOrNotAtAll)
{
    const qint64 a = add("G", "A", "code of A", "old.bas"); // holds the package "package"
    constexpr qint64 Piece = 1 << 20;
    // The source is a real file read piece by piece as the row is written.
    const QString source = dir.filePath("big.bin");
    QByteArray bytes(3 * Piece + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    auto streamFrom = [&](const std::function<void(qint64 done)>& between) {
        auto f = std::make_shared<QFile>(source);
        EXPECT_TRUE(f->open(QIODevice::ReadOnly));
        auto done = std::make_shared<qint64>(0);
        return [f, done, between](char* buffer, qint64 wanted) {
            between(*done);
            const qint64 n = f->read(buffer, wanted);
            *done += std::max<qint64>(n, 0);
            return n;
        };
    };
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The file shrinks while it is read (another program truncates it): nothing of the change
    // is kept, neither the name nor the code nor a part of the bytes.
    auto shrink = [&](qint64 done) {
        if (done >= Piece)
            QFile::resize(source, Piece + 10);
    };
    EXPECT_NE(errorOf([&] {
                  catalogue->storeAttachment(a, "new.zip", bytes.size(), streamFrom(shrink),
                                             QVariant(QStringLiteral("")));
              }),
              0);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("old.bas"));
    EXPECT_EQ(field(a, "Code").toString(), QStringLiteral("code of A"));
    EXPECT_EQ(field(a, "OLEModule").toByteArray(), QByteArray("package"));

    // Whole: every byte, the name and the code in one change; and a row that is gone takes
    // nothing.
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    EXPECT_EQ(catalogue->storeAttachment(a, "new.zip", bytes.size(), streamFrom([](qint64) {}),
                                         QVariant(QStringLiteral(""))),
              1);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("new.zip"));
    EXPECT_EQ(field(a, "Code").toString(), QString());
    EXPECT_EQ(field(a, "OLEModule").toByteArray(), bytes);
    EXPECT_EQ(
        catalogue->storeAttachment(a + 100, "gone.bas", bytes.size(), streamFrom([](qint64) {})),
        0);
}

// Attaching through the check that the row is still the entry: the package of any size goes
// in byte for byte with its name and code, re-attaching replaces it, and the rest of the row
// (its names, colour setting and lock) is left as it was.
TEST_F(CatalogueTest, AttachingAndReattachingKeepsTheRestOfTheRow)
{
    const qint64 a = add("G", "A", "code of A");
    ASSERT_EQ(catalogue->takeLock(a, "me"), 1);
    const auto fillOf = [](const QByteArray& bytes) {
        auto at = std::make_shared<qint64>(0);
        return [bytes, at](char* buffer, qint64 wanted) {
            const qint64 n = std::min<qint64>(wanted, bytes.size() - *at);
            std::copy(bytes.constData() + *at, bytes.constData() + *at + n, buffer);
            *at += n;
            return n;
        };
    };
    for (const qint64 size :
         {qint64(0), qint64(1), qint64(65536), qint64(6 << 20) + 5, qint64(65536)}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 40503 + size) >> 5);
        const QString name = QStringLiteral("f%1.bin").arg(size);
        EXPECT_EQ(catalogue->changeIfStillEntry(
                      {a, "G", "A"},
                      [&] { return catalogue->storeAttachment(a, name, size, fillOf(bytes)); }),
                  1);
        EXPECT_EQ(field(a, "OLEModule").toByteArray(), bytes);
        EXPECT_EQ(field(a, "FileName").toString(), name);
        EXPECT_EQ(field(a, "Code").toString(), QStringLiteral("code of A"));
        EXPECT_EQ(catalogue->entry(a)->group, QStringLiteral("G"));
        EXPECT_EQ(catalogue->entry(a)->description, QStringLiteral("A"));
        EXPECT_EQ(field(a, "ColourCode").toLongLong(), 1);
        EXPECT_EQ(catalogue->lockHolder(a), std::optional<QString>(QStringLiteral("me")));
    }
    // A source that fails leaves the last attachment, its name and the code where they were.
    const QByteArray kept = field(a, "OLEModule").toByteArray();
    EXPECT_EQ(errorOf([&] {
                  catalogue->changeIfStillEntry({a, "G", "A"}, [&] {
                      return catalogue->storeAttachment(
                          a, "broken.bin", 3 << 20,
                          [](char*, qint64) -> qint64 {
                              throw VbError(err::FileNotFound, QStringLiteral("gone"));
                          },
                          QVariant(QStringLiteral("")));
                  });
              }),
              err::FileNotFound);
    EXPECT_EQ(field(a, "OLEModule").toByteArray(), kept);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("f65536.bin"));
    EXPECT_EQ(field(a, "Code").toString(), QStringLiteral("code of A"));
}

// Another copy deleted the entry shown here and made a new one, which SQLite gave the same row
// id, or renamed it: a file attached here by the row id it was loaded with reaches no row.
TEST_F(CatalogueTest, AnAttachmentNeverReachesARowThatIsNoLongerTheEntryShown)
{
    struct Case {
        const char* name;
        std::function<qint64(qint64 shown)> otherCopy; // returns the row to look at after
    };
    const std::vector<Case> cases = {
        {"deleted, id given to a new entry",
         [&](qint64) {
             EXPECT_EQ(catalogue->deleteEntry("G", "B"), 1);
             return add("G", "NEW", "work of the other copy");
         }},
        {"renamed",
         [&](qint64 shown) {
             EXPECT_EQ(catalogue->renameEntry(shown, "B2"), 1);
             return shown;
         }},
        {"moved to another group",
         [&](qint64) {
             EXPECT_EQ(catalogue->moveEntry("G", "B", "H"), 1);
             return *catalogue->findEntry("H", "B");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->Execute(Sql("DELETE FROM \"CodeTable\""));
        add("G", "A", "code of A");
        const qint64 shown = add("G", "B", "code of B"); // the highest id: the one SQLite reuses
        const qint64 after = c.otherCopy(shown);
        if (std::string(c.name).starts_with("deleted")) {
            ASSERT_EQ(after, shown) << "the new entry did not get the deleted row's id";
        }
        const QVariant codeBefore = field(after, "Code");
        bool ran = false;
        EXPECT_EQ(catalogue->changeIfStillEntry({shown, "G", "B"},
                                                [&] {
                                                    ran = true;
                                                    return catalogue->storeAttachment(
                                                        shown, "b.bas",
                                                        QByteArray("package of B"),
                                                        QVariant(QStringLiteral("typed into B")));
                                                }),
                  0);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(field(after, "FileName").isNull());
        EXPECT_TRUE(field(after, "OLEModule").isNull());
        EXPECT_EQ(field(after, "Code").toString(), codeBefore.toString());
    }
    // While the row is still the entry, the change runs and is kept.
    const qint64 a = *catalogue->findEntry("G", "A");
    EXPECT_EQ(catalogue->changeIfStillEntry(
                  {a, "G", "A"}, [&] { return catalogue->storeAttachment(a, "a.bas", "pkg"); }),
              1);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("a.bas"));
    // A name differing only in letter case is another name here (as for the data control).
    EXPECT_EQ(catalogue->changeIfStillEntry(
                  {a, "g", "a"}, [&] { return catalogue->storeAttachment(a, "x.bas", "pkg"); }),
              0);
    EXPECT_EQ(field(a, "FileName").toString(), QStringLiteral("a.bas"));
}

TEST_F(CatalogueTest, GroupRenameMovesEveryRowOrNone)
{
    for (const char* n : {"A", "B", "C"})
        add("Misc", n);
    add("Tools", "C");
    EXPECT_EQ(errorOf([&] { catalogue->renameGroup("Misc", "Tools"); }), err::DuplicateKey);
    EXPECT_EQ(rows(), (QStringList{"Misc|A", "Misc|B", "Misc|C", "Tools|C"}));
    EXPECT_EQ(catalogue->renameGroup("Misc", "Utils"), 3);
    EXPECT_EQ(rows(), (QStringList{"Tools|C", "Utils|A", "Utils|B", "Utils|C"}));
    EXPECT_EQ(catalogue->renameGroup("Empty", "Other"), 0); // a group without rows
}

TEST_F(CatalogueTest, ALockIsTakenInOneStatementOnlyWhereItIsFreeOrAlreadyTheHolders)
{
    const qint64 a = add("Misc", "A");
    const qint64 b = add("Misc", "B");
    add("Tools", "C");

    EXPECT_EQ(catalogue->takeLock(a, "alice@one"), 1);
    EXPECT_EQ(field(a, "MultiUserLocked").toInt(), 1);
    EXPECT_EQ(field(a, "MultiUserName").toString(), QStringLiteral("alice@one"));
    EXPECT_EQ(catalogue->takeLock(a, "alice@one"), 1); // already hers
    EXPECT_EQ(catalogue->takeLock(a, "bob@two"), 0);   // someone else's
    EXPECT_EQ(field(a, "MultiUserName").toString(), QStringLiteral("alice@one"));
    EXPECT_EQ(catalogue->takeLock(a + 100, "bob@two"), 0); // gone
    EXPECT_EQ(catalogue->lockedCount("misc"), 1);
    EXPECT_EQ(catalogue->lockedCount("Tools"), 0);

    // Released only by its holder.
    EXPECT_EQ(catalogue->releaseLock(a, "bob@two"), 0);
    EXPECT_EQ(field(a, "MultiUserLocked").toInt(), 1);
    EXPECT_EQ(catalogue->releaseLock(a, "alice@one"), 1);
    EXPECT_EQ(field(a, "MultiUserLocked").toInt(), 0);
    EXPECT_EQ(field(a, "MultiUserName").toString(), QString());
    EXPECT_EQ(catalogue->takeLock(a, "bob@two"), 1); // free again

    // A lock left with no name by an older copy counts as held.
    db->Execute(Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = 1, \"MultiUserName\" = '' "
                    "WHERE rowid = ?",
                    {b}));
    EXPECT_EQ(catalogue->takeLock(b, "alice@one"), 0);
    EXPECT_EQ(catalogue->lockedCount("Misc"), 2);
    EXPECT_EQ(catalogue->clearAllLocks(), 2); // the two held rows; the free one is not written
    EXPECT_EQ(catalogue->lockedCount("Misc"), 0);
}

TEST_F(CatalogueTest, NamesWithQuotesApostrophesAndCommasGoThroughEveryStatement)
{
    const QString g = QStringLiteral("O'Brien's \"best\", too");
    const QString n = QStringLiteral("Don't \"quote\" me, ok");
    const qint64 id = catalogue->createEntry(g, n);
    EXPECT_EQ(catalogue->findEntry(g, n), id);
    EXPECT_EQ(groups(), (QStringList{g}));
    EXPECT_EQ(entries(g), (QStringList{g + "|" + n}));
    EXPECT_EQ(catalogue->renameEntry(id, n + "'"), 1);
    EXPECT_EQ(catalogue->renameGroup(g, g + "\""), 1);
    EXPECT_EQ(catalogue->moveEntry(g + "\"", n + "'", g), 1);
    EXPECT_EQ(catalogue->takeLock(id, "O'Hara, \"Q\""), 1);
    EXPECT_EQ(catalogue->lockedCount(g), 1);
    EXPECT_EQ(catalogue->releaseLock(id, "O'Hara, \"Q\""), 1);
    EXPECT_EQ(catalogue->addUser("O'Hara, \"Q\""), 1);
    EXPECT_EQ(catalogue->countUsers(), 1);
    EXPECT_EQ(catalogue->removeUser("O'Hara, \"Q\""), 1);
    EXPECT_EQ(catalogue->deleteEntry(g, n + "'"), 1);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CatalogueTest, TransactionsRollBackUnlessCommitted)
{
    add("Misc", "A");
    {
        Transaction t(*db);
        catalogue->deleteGroup("Misc");
        EXPECT_TRUE(rows().isEmpty());
    } // not committed
    EXPECT_EQ(rows(), (QStringList{"Misc|A"}));
    try {
        Transaction t(*db);
        catalogue->createEntry("Misc", "B");
        catalogue->createEntry("Misc", "A"); // 3022: the error leaves the scope
        t.commit();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::DuplicateKey);
    }
    EXPECT_EQ(rows(), (QStringList{"Misc|A"}));
    {
        Transaction t(*db);
        catalogue->createEntry("Misc", "B");
        t.commit();
    }
    EXPECT_EQ(rows(), (QStringList{"Misc|A", "Misc|B"}));
}

} // namespace
