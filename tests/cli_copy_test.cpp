// `tarnwick copy` through the real executable: between a file and a server in both
// directions, one library under two names, and what a copy leaves behind.

#include "clifixture.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tw;

namespace {

// ---- tarnwick copy: between a file and a server, in both directions ------------------------

using dao::testutil::Backend;
using dao::testutil::LibraryPlace;

// The rows in one order whatever the back end's collation (it differs for letters outside
// ASCII).
std::vector<Row> sortedRows(std::vector<Row> rows)
{
    // std::pair compares group first, then name; QString's operator< compares UTF-16 code units,
    // so the order never depends on a back end's collation.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::pair(a.group, a.name) < std::pair(b.group, b.name);
    });
    return rows;
}

// Hostile to a copy: the export's hostile library (names outside ASCII and with quotes, code
// with every kind of line end, Null beside empty values, odd packages) with an attachment of
// every byte value and a 3 MB one.
std::vector<Row> copySourceRows()
{
    // All 256 byte values, 0 to 255; char(i) wraps past 127 on a signed char but keeps the same
    // byte.
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    std::vector<Row> rows = hostileLibrary();
    // An empty code string here and a Null code on the next row keep empty and Null apart through
    // the copy.
    rows.push_back({"日本語", "Every byte", QStringLiteral(""), package("bytes.bin", every),
                    QStringLiteral("bytes.bin")});
    // 3 << 20 is 3,145,728 bytes, an attachment well past any small buffer.
    rows.push_back({"日本語", "Large", QVariant(), package("large.dat", binary(3 << 20, 7)),
                    QStringLiteral("large.dat")});
    return rows;
}

// Each instance copies from one back end to another, the pair given by the parameter.
class CopyTest : public CliTest, public ::testing::WithParamInterface<std::pair<Backend, Backend>> {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // Both places must be reachable; a run without a test server skips every direction that
        // names one.
        if (!from.available() || !to.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
    }
    // Sets the lock flag and a user name on every row, as a window holding locks would leave them.
    static void lockAll(const QString& path)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        db->Execute(dao::Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                             "\"MultiUserName\" = ?",
                             {true, QStringLiteral("someone")}));
        db->Close();
    }
    // Counts rows with the flag set or with a non-empty user name. A Null name compares as neither
    // true nor false, so it is not counted.
    static qint64 lockedRows(const QString& path)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        const qint64 n = Query::number(
            *db,
            dao::Sql("SELECT COUNT(*) AS n FROM \"CodeTable\" WHERE \"MultiUserLocked\" = ? OR "
                     "\"MultiUserName\" <> ?",
                     {true, QStringLiteral("")}),
            QStringLiteral("n"));
        db->Close();
        return n;
    }

    LibraryPlace from{GetParam().first};
    LibraryPlace to{GetParam().second};
};

// The direction becomes the test name, e.g. (File, Server) gives "FileToServer".
std::string directionName(const ::testing::TestParamInfo<std::pair<Backend, Backend>>& info)
{
    const auto name = [](Backend b) { return b == Backend::File ? "File" : "Server"; };
    return std::string(name(info.param.first)) + "To" + name(info.param.second);
}

TEST_P(CopyTest, CopiesEveryEntryByteForByteIntoANewLibrary)
{
    const QString source = from.name(QStringLiteral("Source.mdb"));
    const QString target = to.name(QStringLiteral("Target.mdb")); // a missing file, an empty database
    makeLibrary(source, copySourceRows());
    lockAll(source); // a window's locks on the source stay there
    const auto expected = sortedRows(rowsOf(source));
    // Guards the comparisons below: rowsOf must read back every row that makeLibrary wrote.
    ASSERT_EQ(expected.size(), copySourceRows().size());

    const Outcome r = tarnwick({"copy", source, target});
    ASSERT_EQ(r.status, 0) << r;
    // The count in the message is the number of rows, and both names appear as they were given.
    EXPECT_EQ(r.out, QStringLiteral("Copied %1 entries from %2 to %3.\n")
                         .arg(QString::number(expected.size()), source, target)
                         .toUtf8());
    EXPECT_EQ(sortedRows(rowsOf(target)), expected);
    // The copy carries no locks: every row of the target is unlocked and has an empty name.
    EXPECT_EQ(lockedRows(target), 0);
    // The copy leaves the source's locks in place: lockAll set every row, so each one is still
    // counted.
    EXPECT_EQ(lockedRows(source), qint64(expected.size()));
    EXPECT_EQ(usersOf(target), 0);
    // Commands name either library with --library and see the same groups.
    const auto groupsOf = [&](const QString& name) {
        const Outcome listed = tarnwick({"--library", name, "list"});
        EXPECT_EQ(listed.status, 0) << listed;
        // A group spelt in two letter cases by its entries ("Mixed", "mixed") is one group; which
        // spelling names it is each back end's own choice.
        QStringList lines = QString::fromUtf8(listed.out)
                                .toCaseFolded()
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    };
    const QStringList groups = groupsOf(source);
    EXPECT_TRUE(groups.contains(QStringLiteral("日本語"))) << groups.join('|').toStdString();
    // The target lists the same groups as the source, whatever its back end.
    EXPECT_EQ(groupsOf(target), groups);

    // And back again into a third library: still the same bytes.
    LibraryPlace back(GetParam().first);
    const QString again = back.name(QStringLiteral("Again.mdb"));
    ASSERT_EQ(tarnwick({"copy", target, again}).status, 0);
    EXPECT_EQ(sortedRows(rowsOf(again)), expected);
}

TEST_P(CopyTest, ALibraryWithEntriesIsReplacedOnlyWhenAskedAndAFailureCopiesNothing)
{
    const QString source = from.name(QStringLiteral("Source.mdb"));
    const QString target = to.name(QStringLiteral("Target.mdb"));
    makeLibrary(source, copySourceRows());
    makeLibrary(target, smallLibrary());
    const auto before = sortedRows(rowsOf(target));

    Outcome r = tarnwick({"copy", source, target});
    // Without --replace a target with entries is refused, and status 1 reports it.
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("already holds 4 entries; nothing was copied")) << r;
    EXPECT_TRUE(r.err.contains("--replace")) << r;
    // The refusal left the target's rows as they were.
    EXPECT_EQ(sortedRows(rowsOf(target)), before);

    // A target that fails on one row (a trigger of its own on a server, a unique index of its
    // own in a file, which holds no trigger) keeps what it had: one transaction.
    if (to.isServer()) {
        // The trigger raises on inserting the row described "Large", one of copySourceRows' rows,
        // so the copy fails part way through.
        dao::testutil::RawServer admin(to.database(QStringLiteral("Target.mdb")));
        ASSERT_TRUE(admin.exec(QStringLiteral(
                                   "CREATE FUNCTION tw_refuse() RETURNS trigger LANGUAGE plpgsql "
                                   "AS $$BEGIN RAISE EXCEPTION 'refused by the test'; END$$"))
                        .isEmpty());
        ASSERT_TRUE(admin.exec(QStringLiteral(
                                   "CREATE TRIGGER tw_refuse BEFORE INSERT ON \"CodeTable\" FOR "
                                   "EACH ROW WHEN (NEW.\"Description\" = 'Large') EXECUTE "
                                   "FUNCTION tw_refuse()"))
                        .isEmpty());
    } else {
        // Both rows that the index covers ("Large" and "Every byte") are in group 日本語, so the
        // second one to be inserted breaks the unique index.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE UNIQUE INDEX tw_refuse ON CodeTable (\"Group\") WHERE "
                               "Description IN ('Large', 'Every byte')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // With --replace the old rows would be removed first; the failing insert must undo that
    // removal too.
    r = tarnwick({"copy", "--replace", source, target});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("Nothing was copied")) << r;
    // The target still holds its 4 rows: removal and inserts were one transaction, rolled back
    // whole.
    EXPECT_EQ(sortedRows(rowsOf(target)), before);

    // With the trigger or index gone, the same replace must now succeed.
    if (to.isServer()) {
        dao::testutil::RawServer(to.database(QStringLiteral("Target.mdb")))
            .exec(QStringLiteral("DROP TRIGGER tw_refuse ON \"CodeTable\""));
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "DROP INDEX tw_refuse", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    r = tarnwick({"copy", "--replace", source, target});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("replacing its 4 entries"))
        << r;
    // After the replace the target holds exactly the source's rows.
    EXPECT_EQ(sortedRows(rowsOf(target)), sortedRows(rowsOf(source)));
}

TEST_P(CopyTest, WhatCannotBeCopiedIsRefusedWithTheReasonAndLeavesNothingBehind)
{
    const QString source = from.name(QStringLiteral("Source.mdb"));
    makeLibrary(source, smallLibrary());
    const auto sourceRows = rowsOf(source);
    const QString host = dao::testutil::serverHost();
    // A server whose host is a folder that does not exist, or a file in a folder that does not
    // exist: neither can be reached or made.
    const QString nowhere = to.isServer()
                                ? dao::testutil::serverUri(QStringLiteral("tw_x"),
                                                           QStringLiteral("/nonexistent-tw-dir"))
                                : work(QStringLiteral("no such folder/Target.mdb"));
    const struct {
        const char* what;
        QStringList args;
        QByteArray says;
    } cases[] = {
        {"the same library", {"copy", source, source}, "are the same library"},
        {"no source", {"copy", work(QStringLiteral("missing.mdb")), to.name()},
         "There is no library at"},
        {"a target that cannot be reached or made", {"copy", source, nowhere},
         to.isServer() ? QByteArray("Could not reach the server") : QByteArray("error")},
        {"a password in the target's name",
         {"copy", source,
          QStringLiteral("postgresql://someone:secret@/db?host=%1").arg(host)},
         "password"},
    };
    // SCOPED_TRACE names the failing case in each failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = tarnwick(c.args);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains(c.says)) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
    }
    // The failed copy did not make the missing folder.
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("no such folder"))));
    // For a file target, no case left a file at the place's default name.
    if (!to.isServer()) {
        EXPECT_FALSE(QFileInfo::exists(to.name()));
    }
    // The source's rows are the same after every refusal.
    EXPECT_EQ(rowsOf(source), sourceRows);
}

TEST_P(CopyTest, ACopyIsReadyToOpenWithTheLockFieldsOfANewLibrary)
{
    const QString source = from.name(QStringLiteral("Source.mdb"));
    const QString target = to.name(QStringLiteral("Target.mdb"));
    makeLibrary(source, smallLibrary());
    lockAll(source);
    ASSERT_EQ(tarnwick({"copy", source, target}).status, 0);
    // No row is one that the lock reset at the first open would rewrite (a Null there is).
    auto db = dao::DBEngine::OpenDatabase(target);
    // No row meets the condition by which the first open would reset locks.
    EXPECT_EQ(Query::number(*db,
                            dao::Sql(QStringLiteral("SELECT COUNT(*) AS n FROM \"CodeTable\" "
                                                    "WHERE ") +
                                     lockedRowsCondition()),
                            QStringLiteral("n")),
              0);
    // Every row holds exactly false and an empty name, not Null, so the count equals
    // smallLibrary's size.
    EXPECT_EQ(Query::number(*db,
                            dao::Sql("SELECT COUNT(*) AS n FROM \"CodeTable\" WHERE "
                                     "\"MultiUserLocked\" = ? AND \"MultiUserName\" = ?",
                                     {false, QStringLiteral("")}),
                            QStringLiteral("n")),
              qint64(smallLibrary().size()));
}

// All four directions between a file and a server, named by directionName.
INSTANTIATE_TEST_SUITE_P(Directions, CopyTest,
                         ::testing::Values(std::pair(Backend::File, Backend::Server),
                                           std::pair(Backend::Server, Backend::File),
                                           std::pair(Backend::Server, Backend::Server),
                                           std::pair(Backend::File, Backend::File)),
                         directionName);


// ---- One library under two names --------------------------------------------------------

// The command line's fixture under a name of this file's own (each file has its own fixture).
class CopyNamesTest : public CliTest {};

// Each other name of a library must be known as the same library, even with --replace.
TEST_F(CopyNamesTest, OneLibraryUnderAnotherNameIsNeverCopiedOntoItself)
{
    struct Place {
        Backend backend;
        QString source;
        QStringList otherNames;
    };
    std::vector<Place> places;
    LibraryPlace file(Backend::File), server(Backend::Server);
    {
        const QString path = file.name(QStringLiteral("Code.mdb"));
        const QString dir = QFileInfo(path).absolutePath();
        makeLibrary(path, smallLibrary());
        // A symbolic link and a hard link to the same file, plus a path through "/./", are three
        // other names of one file.
        EXPECT_TRUE(QFile::link(path, dir + QStringLiteral("/Link.mdb")));
        EXPECT_EQ(::link(QFile::encodeName(path).constData(),
                         QFile::encodeName(dir + QStringLiteral("/Hard.mdb")).constData()),
                  0);
        places.push_back({Backend::File,
                          path,
                          {dir + QStringLiteral("/Link.mdb"), dir + QStringLiteral("/Hard.mdb"),
                           dir + QStringLiteral("/./Code.mdb")}});
    }
    // Other names of the same database: the postgres scheme, an extra connect_timeout, the host in
    // the authority percent-encoded instead of in the query, and a trailing slash on the host.
    if (server.available()) {
        const QString host = dao::testutil::serverHost();
        const QString source = server.name(QStringLiteral("Code.mdb"));
        const QString db = server.database(QStringLiteral("Code.mdb"));
        makeLibrary(source, smallLibrary());
        places.push_back(
            {Backend::Server,
             source,
             {QStringLiteral("postgres:///%1?host=%2").arg(db, host),
              QStringLiteral("postgresql:///%1?host=%2&connect_timeout=9").arg(db, host),
              QStringLiteral("postgresql://%1/%2")
                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(host)), db),
              QStringLiteral("postgresql:///%1?host=%2/").arg(db, host)}});
    }
    for (const Place& p : places) {
        const auto before = rowsOf(p.source);
        for (const QString& name : p.otherNames) {
            SCOPED_TRACE(name.toStdString());
            // --replace is given so that only the same-library check can stop the copy; without
            // that check the source would be emptied.
            const Outcome r = tarnwick({"copy", "--replace", p.source, name});
            EXPECT_EQ(r.status, 1) << r;
            EXPECT_TRUE(r.err.contains("are the same library")) << r;
            EXPECT_TRUE(r.out.isEmpty()) << r;
            // The source's rows are unchanged after each refused name.
            EXPECT_EQ(rowsOf(p.source), before);
        }
    }
    // The skip comes last, so a run without a server still checks the file names before it
    // reports.
    if (!server.available())
        GTEST_SKIP() << "the files were checked; no test server (run the tests through ctest)";
}

// ---- Passwords and messages ------------------------------------------------------------------

TEST_F(CopyNamesTest, APasswordInALibrarysNameIsNeverEchoed)
{
    // Without a test server the host is a folder that does not exist, so every connection still
    // fails and its message can be checked.
    const QString host = dao::testutil::serverHost().isEmpty()
                             ? QStringLiteral("/nonexistent-tw-dir")
                             : dao::testutil::serverHost();
    const QStringList names = {
        // One libpq cannot read, one it can read, and a password as a parameter.
        QStringLiteral("postgresql://me:s3cretword@/db?host=%1&no_such_option=1").arg(host),
        QStringLiteral("postgresql://me:s3cretword@/db?host=%1").arg(host),
        QStringLiteral("postgres:///db?host=%1&password=s3cretword").arg(host),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Opening the library by that name fails, and its error must not show the password.
        Outcome r = tarnwick({"--library", name, "list"});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_FALSE(r.err.contains("s3cretword")) << r;
        // The password is either masked or named as the cause.
        EXPECT_TRUE(r.err.contains("****") || r.err.contains("password")) << r;
        // A copy from the fixture's library to that name must not show the password on either
        // stream.
        r = tarnwick({"copy", library, name});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_FALSE(r.err.contains("s3cretword") || r.out.contains("s3cretword")) << r;
    }
}

// ---- The export's order -------------------------------------------------------------------

TEST_F(CopyNamesTest, TheExportIndexListsEntriesInOneOrderFromAFileAndAServer)
{
    LibraryPlace file(Backend::File), server(Backend::Server);
    if (!server.available())
        GTEST_SKIP() << "no test server (run the tests through ctest)";
    // Names that a linguistic order and the library's rule sort differently.
    std::vector<Row> rows;
    // 7 groups of 5 names each, 35 rows in all.
    for (const char* group : {"Zebra", "École", "_under", "a b", "a-b", "ab", "Ab c"})
        for (const char* name : {"z", "été", "E", "e-1", "e 2"})
            rows.push_back({QString::fromUtf8(group), QString::fromUtf8(name),
                            QStringLiteral("code"), {}, {}});
    QByteArray indexes[2];
    int i = 0;
    for (LibraryPlace* place : {&file, &server}) {
        const QString lib = place->name(QStringLiteral("Code.mdb"));
        makeLibrary(lib, rows);
        // Each place exports into its own folder: export0 for the file, export1 for the server.
        const QString dir = work(QStringLiteral("export%1").arg(i));
        const Outcome r = tarnwick({"export", dir, "--library", lib});
        ASSERT_EQ(r.status, 0) << r;
        QFile index(dir + QStringLiteral("/tarnwick-index.jsonl"));
        ASSERT_TRUE(index.open(QIODevice::ReadOnly));
        indexes[i++] = index.readAll();
    }
    // The file's index and the server's must be the same bytes.
    EXPECT_EQ(indexes[0], indexes[1]);
    // By group, then name: ASCII letters without regard to case, every other character by its
    // code ("_" before the letters, "É" after them all).
    const QStringList lines = QString::fromUtf8(indexes[0]).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The format line, an entry a line, the end record.
    ASSERT_EQ(lines.size(), qsizetype(rows.size() + 2));
    QStringList groups;
    for (qsizetype n = 1; n < lines.size() - 1; n += 5)
        groups << QJsonDocument::fromJson(lines[n].toUtf8()).object().value("group").toString();
    // The order: "_" first, then ASCII letters without regard to case ("a b" before "Ab c"), and
    // "É" after them all.
    EXPECT_EQ(groups, (QStringList{"_under", "a b", "a-b", "ab", "Ab c", "Zebra",
                                   QString::fromUtf8("École")}));
}

} // namespace
