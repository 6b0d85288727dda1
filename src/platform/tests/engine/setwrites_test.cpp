// Rows added in sets, a new row added without reading the table, a library told by what it is
// whatever its name's spelling, and a server connection that another user of the database
// cannot make run code of theirs.

#include "backendtestutil.h"
#include "librarysets.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <unistd.h>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

const QStringList kColumns = {"Group", "Description", "Code", "OLEModule", "ColourCode"};

class SetWritesTest : public OpenLibraryTest {
protected:
    qint64 rows() { return Query(*db, "SELECT COUNT(*) AS n FROM \"CodeTable\"").value("n"); }
    struct Query {
        std::unique_ptr<Recordset> rs;
        Query(Database& db, const char* sql) : rs(db.OpenRecordset(Sql(sql), dbOpenSnapshot)) {}
        qint64 value(const char* f) { return rs->Fields(f).toLongLong(); }
    };
    // `n` rows named "G<i / 100>" / "E<i>", with code and every 7th an attachment of 1 MB.
    RowSource numbered(int n, int duplicateAt = -1)
    {
        auto i = std::make_shared<int>(0);
        return [=](QVariantList& v) {
            if (*i >= n)
                return false;
            const int k = *i == duplicateAt ? 0 : *i;
            v << QStringLiteral("G%1").arg(k / 100) << QStringLiteral("E%1").arg(k)
              << QStringLiteral("code %1\n").arg(k).repeated(20)
              << (k % 7 == 0 ? QVariant(QByteArray(1 << 20, char(k))) : QVariant()) << true;
            ++*i;
            return true;
        };
    }
};

TEST_P(SetWritesTest, RowsAddedInSetsAreAllThereOrNone)
{
    // More rows than one statement takes, and more bytes: several sets.
    EXPECT_EQ(insertRows(*db, "CodeTable", kColumns, numbered(1203)), 1203);
    EXPECT_EQ(rows(), 1203);
    auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Description\" = ?",
                                    {QStringLiteral("E1197")}),
                                dbOpenSnapshot);
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("Group").toString(), "G11");
    EXPECT_EQ(rs->Fields("Code").toString(), QStringLiteral("code 1197\n").repeated(20));
    EXPECT_EQ(rs->Fields("OLEModule").toByteArray(), QByteArray(1 << 20, char(1197)));
    EXPECT_TRUE(rs->Fields("ColourCode").toBool());

    // A duplicate name in a later set: inside the caller's transaction the error comes out
    // and the caller's rollback leaves the library as it was.
    db->BeginTrans();
    EXPECT_EQ(errorOf([&] {
                  insertRows(*db, "CodeTable", kColumns, [n = 0](QVariantList& v) mutable {
                      if (n >= 900)
                          return false;
                      v << QStringLiteral("New") << QStringLiteral("e%1").arg(n % 800) << QVariant()
                        << QVariant() << false;
                      ++n;
                      return true;
                  });
              }),
              err::DuplicateKey);
    db->Rollback();
    EXPECT_EQ(rows(), 1203);
    // On its own it is one transaction: a duplicate of a row already there adds nothing.
    EXPECT_EQ(errorOf([&] { insertRows(*db, "CodeTable", kColumns, numbered(700, 650)); }),
              err::DuplicateKey);
    EXPECT_EQ(rows(), 1203);
    EXPECT_EQ(errorOf([&] {
                  insertRows(*db, "CodeTable", kColumns, [](QVariantList& v) {
                      v << QStringLiteral("too few");
                      return true;
                  });
              }),
              err::InvalidCall);
}

TEST_P(SetWritesTest, ANewRowReadsNoRowOfTheTable)
{
    insertRows(*db, "CodeTable", kColumns, numbered(2000));
    if (!place.isServer())
        GTEST_SKIP() << "a file's reads are counted on the server only";
    // The rows this connection's transaction read are counted by the server.
    db->BeginTrans();
    auto rs = db->OpenRecordset(Sql("CodeTable"), dbOpenDynaset, dbAppendOnly);
    rs->AddNew();
    rs->SetField("Group", QStringLiteral("G0"));
    rs->SetField("Description", QStringLiteral("New one"));
    rs->Update();
    EXPECT_GT(rs->LastModified(), 0);
    auto read = db->OpenRecordset(
        Sql("SELECT seq_tup_read + COALESCE(idx_tup_fetch, 0) AS n FROM "
            "pg_stat_xact_user_tables WHERE relname = 'CodeTable'"),
        dbOpenSnapshot);
    EXPECT_LT(read->Fields("n").toLongLong(), 10);
    db->CommitTrans();
    EXPECT_EQ(rows(), 2001);
}

TEST_P(SetWritesTest, ALibraryIsKnownByWhatItIsNotByItsName)
{
    const QString other = place.newLibrary(QStringLiteral("Other.mdb"));
    auto second = DBEngine::OpenDatabase(other);
    EXPECT_NE(libraryIdentity(*db), libraryIdentity(*second));
    second->Close();

    QStringList spellings;
    if (place.isServer()) {
        const QString host = serverHost();
        const QString base = place.database();
        spellings << QStringLiteral("postgres:///%1?host=%2").arg(base, host)
                  << QStringLiteral("postgresql:///%1?host=%2&connect_timeout=7").arg(base, host)
                  << QStringLiteral("postgresql://%1/%2")
                         .arg(QString::fromUtf8(QUrl::toPercentEncoding(host)), base)
                  << QStringLiteral("postgresql:///%1?host=%2/").arg(base, host);
    } else {
        const QString dir = QFileInfo(path).absolutePath();
        const QString link = dir + QStringLiteral("/Link.mdb");
        ASSERT_TRUE(QFile::link(path, link));
        const QString hard = dir + QStringLiteral("/Hard.mdb");
        ASSERT_EQ(::link(path.toUtf8().constData(), hard.toUtf8().constData()), 0);
        spellings << link << hard
                  << dir + QStringLiteral("/./Code.mdb");
    }
    for (const QString& s : spellings) {
        SCOPED_TRACE(s.toStdString());
        if (place.isServer()) {
            auto same = DBEngine::OpenDatabase(s);
            EXPECT_EQ(libraryIdentity(*same), libraryIdentity(*db));
        } else {
            // A file open in this process is never opened under a second name (closing that
            // descriptor would drop the process's locks on it): it is looked at.
            EXPECT_EQ(fileIdentity(s), libraryIdentity(*db));
        }
    }
    if (!place.isServer()) {
        EXPECT_NE(fileIdentity(other), libraryIdentity(*db));
    }
}

TW_BOTH_BACKENDS(SetWritesTest);

// Another user of the database who may create objects in the library's schema (every user may
// in the schema "public" before PostgreSQL 15) makes operators and functions that would stand
// in for the built-in ones under the usual search path; none of them runs.
TEST(HostileSchemaTest, AnotherUsersOperatorsNeverRunInTheProgramsConnection)
{
    LibraryPlace place(Backend::Server);
    if (!place.available())
        GTEST_SKIP() << "no test server (run the tests through ctest)";
    const QString path = place.newLibrary();
    {
        auto db = DBEngine::OpenDatabase(path);
        addEntry(*db, "Strings", "Trim", QStringLiteral("Dim s"));
        addEntry(*db, "Files", "Logo", QStringLiteral(""));
    }
    RawServer admin(place.database());
    const QStringList setup = {
        "DROP ROLE IF EXISTS tw_hostile",
        "CREATE ROLE tw_hostile",
        "GRANT CREATE, USAGE ON SCHEMA public TO tw_hostile",
        "CREATE TABLE public.tw_called (what text)",
        "GRANT INSERT ON public.tw_called TO tw_hostile",
        "SET ROLE tw_hostile",
        // Each records that it ran, then answers as the built-in one would.
        "CREATE FUNCTION public.tw_eq(a text, b text) RETURNS boolean LANGUAGE plpgsql AS "
        "$$BEGIN INSERT INTO public.tw_called VALUES ('='); RETURN a OPERATOR(pg_catalog.=) b; "
        "END$$",
        "CREATE OPERATOR public.= (LEFTARG = text, RIGHTARG = text, FUNCTION = public.tw_eq)",
        "CREATE FUNCTION public.set_config(a text, b text, c boolean) RETURNS text LANGUAGE "
        "plpgsql AS $$BEGIN INSERT INTO public.tw_called VALUES ('set_config'); RETURN "
        "pg_catalog.set_config(a, b, c); END$$",
        "CREATE FUNCTION public.current_schema() RETURNS name LANGUAGE plpgsql AS $$BEGIN "
        "INSERT INTO public.tw_called VALUES ('current_schema'); RETURN "
        "pg_catalog.current_schema(); END$$",
        "RESET ROLE",
        // The account's own path names the schema first, as a new role's does.
        "ALTER DATABASE \"" + place.database() + "\" SET search_path = public",
    };
    for (const QString& s : setup)
        ASSERT_TRUE(admin.exec(s).isEmpty()) << s.toStdString();
    // A client that searches the system's catalogue after the schema meets the trap.
    RawServer plain(place.database());
    plain.exec("SET search_path = public, pg_catalog");
    EXPECT_EQ(plain.exec("SELECT count(*) FROM \"CodeTable\" WHERE \"Code\" = 'Dim s'"),
              QStringList({"1"}));
    ASSERT_NE(plain.exec("SELECT count(*) FROM public.tw_called"), QStringList({"0"}));
    plain.exec("DELETE FROM public.tw_called");

    {
        auto db = DBEngine::OpenDatabase(path);
        // Reads that compare texts, a find with the library's LIKE, and a change.
        auto rs = db->OpenRecordset(Sql("SELECT * FROM \"CodeTable\" WHERE \"Code\" = ? OR "
                                        "\"Code\" = ''",
                                        {QStringLiteral("Dim s")}),
                                    dbOpenSnapshot);
        EXPECT_EQ(rs->RecordCount(), 2);
        auto found = db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"Code\" LIKE ? AND \"Code\" NOT LIKE ?",
                {QStringLiteral("*DIM*"), QStringLiteral("x")}),
            dbOpenSnapshot);
        EXPECT_EQ(found->RecordCount(), 1);
        EXPECT_EQ(db->Execute(Sql("UPDATE \"CodeTable\" SET \"Code\" = ? WHERE \"Code\" = ?",
                                  {QStringLiteral("Dim t"), QStringLiteral("Dim s")})),
                  1);
        EXPECT_FALSE(libraryIdentity(*db).isEmpty());
    }
    EXPECT_EQ(plain.exec("SELECT count(*), string_agg(DISTINCT what, ',') FROM public.tw_called"),
              QStringList({"0", ""}));
    RawServer().exec("DROP DATABASE IF EXISTS \"" + place.database() + "\" WITH (FORCE)");
    RawServer().exec("DROP ROLE IF EXISTS tw_hostile");
}

// Names as messages and logs show them: a password masked wherever it is written.
TEST(ServerNamesTest, APasswordIsMaskedInEveryPlaceANameCanHoldIt)
{
    const struct {
        const char* name;
        const char* shown;
        bool hasPassword;
    } cases[] = {
        {"postgresql://ann:hunter2@db/team", "postgresql://ann:****@db/team", true},
        {"POSTGRES://ann:h%40x@db:5433/team?sslmode=require",
         "POSTGRES://ann:****@db:5433/team?sslmode=require", true},
        {"postgresql:///team?host=/run/pg&password=hunter2&user=ann",
         "postgresql:///team?host=/run/pg&password=****&user=ann", true},
        {"postgresql://ann@db/team", "postgresql://ann@db/team", false},
        {"postgresql://db:5432/team", "postgresql://db:5432/team", false},
        {"/home/ann/pass:word@x/Code.mdb", "/home/ann/pass:word@x/Code.mdb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayName(QString::fromUtf8(c.name)), QString::fromUtf8(c.shown));
        EXPECT_EQ(hasPassword(QString::fromUtf8(c.name)), c.hasPassword);
    }
    EXPECT_EQ(maskPasswords("Could not open postgresql://ann:hunter2@db/team (gone)."),
              "Could not open postgresql://ann:****@db/team (gone).");
}

} // namespace

