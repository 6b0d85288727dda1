#pragma once

// The engine tests run on both back ends: a library file, and a database on the throwaway test
// server that CTest starts (scripts/test-server.sh). Its settings file is the one the build
// names (TW_TEST_SERVER_STATE), or the one TARNWICK_TEST_SERVER names. A LibraryPlace gives a
// fresh library name on the back end of the test.

#include "enginetestutil.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace tw::dao::testutil {

enum class Backend { File, Server };

inline void PrintTo(Backend b, std::ostream* os)
{
    *os << (b == Backend::File ? "a library file" : "a library on the test server");
}

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::File ? "File" : "Server";
}

#ifndef TW_TEST_SERVER_STATE
#define TW_TEST_SERVER_STATE ""
#endif

inline QString serverSettingsFile()
{
    return qEnvironmentVariable("TARNWICK_TEST_SERVER", QStringLiteral(TW_TEST_SERVER_STATE));
}

// The test server's settings ("NAME='value'" lines); empty when no server was started.
inline QHash<QString, QString> serverSettings()
{
    const QString file = serverSettingsFile();
    QHash<QString, QString> values;
    if (file.isEmpty() || !QFileInfo::exists(file))
        return values;
    const QString text = QString::fromUtf8(fileBytes(file));
    static const QRegularExpression line(QStringLiteral("^(\\w+)='([^']*)'$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        values.insert(m.captured(1), m.captured(2));
    }
    return values;
}

// The socket folder of the test server; empty when none was started (a test binary run by
// hand: its server tests are skipped; through CTest the server is started first).
inline QString serverHost()
{
    return serverSettings().value(QStringLiteral("PGHOST"));
}

inline QString serverUri(const QString& database, const QString& host = serverHost())
{
    return QStringLiteral("postgresql:///%1?host=%2").arg(database, host);
}

// A plain libpq connection to the test server, outside the engine (another client).
class RawServer {
public:
    explicit RawServer(const QString& database = QStringLiteral("postgres"),
                       const QString& host = serverHost())
        : m_conn(PQconnectdb(serverUri(database, host).toUtf8().constData()))
    {
    }
    ~RawServer() { PQfinish(m_conn); }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    // Runs one statement; returns the first row's values, or "error ..." on failure.
    QStringList exec(const QString& sql)
    {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        QStringList row;
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
            row << QStringLiteral("error ") + QString::fromUtf8(PQresultErrorMessage(r));
        else if (PQntuples(r) > 0)
            for (int i = 0; i < PQnfields(r); ++i)
                row << QString::fromUtf8(PQgetvalue(r, 0, i));
        PQclear(r);
        return row;
    }

private:
    PGconn* m_conn;
};

// Fresh library names on one back end: files in a temporary folder, or new empty databases on
// the test server, dropped again at the end.
class LibraryPlace {
public:
    explicit LibraryPlace(Backend backend) : m_backend(backend) {}
    ~LibraryPlace()
    {
        if (m_databases.isEmpty())
            return;
        RawServer admin;
        for (const QString& db : std::as_const(m_databases))
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(db));
    }
    Backend backend() const { return m_backend; }
    bool isServer() const { return m_backend == Backend::Server; }
    bool available() { return m_backend == Backend::File || !serverHost().isEmpty(); }

    // The name of the library `file` (one per distinct file name): a path, or the URI of an
    // empty database made for it.
    QString name(const QString& file = QStringLiteral("Code.mdb"))
    {
        if (m_backend == Backend::File)
            return m_dir.filePath(file);
        if (!m_names.contains(file)) {
            static QAtomicInt counter;
            const QString db = QStringLiteral("tw_%1_%2_%3")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(counter.fetchAndAddRelaxed(1))
                                   .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
            RawServer admin;
            const QStringList r =
                admin.exec(QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0").arg(db));
            EXPECT_TRUE(r.isEmpty()) << r.join(' ').toStdString();
            m_databases << db;
            m_names.insert(file, serverUri(db));
        }
        return m_names.value(file);
    }
    QString database(const QString& file = QStringLiteral("Code.mdb"))
    {
        const QString uri = name(file);
        return isServer() ? uri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0) : uri;
    }

    // A new library with the entry table (CreateDatabase, then the table).
    QString newLibrary(const QString& file = QStringLiteral("Code.mdb"))
    {
        const QString n = name(file);
        auto db = DBEngine::CreateDatabase(n);
        makeCodeTable(*db);
        return n;
    }

    // One row's values read by another client of the library (not through the engine).
    QStringList otherClient(const QString& file, const QString& sql)
    {
        if (isServer())
            return RawServer(database(file)).exec(sql);
        sqlite3* other = nullptr;
        QStringList row;
        if (sqlite3_open_v2(name(file).toUtf8().constData(), &other, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(other, sql.toUtf8().constData(), -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    row << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            sqlite3_finalize(st);
        }
        sqlite3_close(other);
        return row;
    }

    // One change made by another client of the library (not through the engine), which waits
    // for no lock: `fileSql` on a file, `serverSql` on the server. Empty when it was made, else
    // what refused it.
    QString otherClientWrites(const QString& file, const QString& fileSql, const QString& serverSql)
    {
        if (isServer()) {
            RawServer other(database(file));
            other.exec(QStringLiteral("SET lock_timeout = '200ms'"));
            const QStringList r = other.exec(serverSql);
            return !r.isEmpty() && r.first().startsWith(QLatin1String("error ")) ? r.first()
                                                                                 : QString();
        }
        sqlite3* other = nullptr;
        QString error;
        if (sqlite3_open_v2(name(file).toUtf8().constData(), &other, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            error = QStringLiteral("cannot open");
        else if (sqlite3_exec(other, fileSql.toUtf8().constData(), nullptr, nullptr, nullptr) !=
                 SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(other));
        sqlite3_close(other);
        return error;
    }

    // The bytes the library takes where it is kept.
    qint64 storedBytes(const QString& file = QStringLiteral("Code.mdb"))
    {
        if (!isServer())
            return QFileInfo(name(file)).size();
        return RawServer(database(file))
            .exec(QStringLiteral("SELECT pg_total_relation_size('\"CodeTable\"')"))
            .value(0)
            .toLongLong();
    }

    // Every row of every table can be read (the file's own check for a file).
    bool intact(Database& db)
    {
        if (!isServer()) {
            auto rs = db.OpenRecordset(Sql("PRAGMA integrity_check"), dbOpenSnapshot);
            return rs->Fields("integrity_check").toString() == QLatin1String("ok");
        }
        for (int i = 0; i < db.TableDefCount(); ++i) {
            auto rs = db.OpenRecordset(
                Sql(QStringLiteral("SELECT * FROM \"%1\"").arg(db.TableDefs(i)->Name())),
                dbOpenForwardOnly);
            for (; !rs->Eof(); rs->MoveNext())
                for (const QString& f : rs->FieldNames())
                    rs->Fields(f);
        }
        return true;
    }

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    QHash<QString, QString> m_names;
    QStringList m_databases;
};

// A test fixture on one back end, skipped when the server back end has no test server.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!place.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
    }
    LibraryPlace place{GetParam()};
};

// A new library of the test's back end, open in `db` (unless the back end is not there).
class OpenLibraryTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        path = place.newLibrary();
        db = DBEngine::OpenDatabase(path);
    }
    QString path;
    std::unique_ptr<Database> db;
};

#define TW_BOTH_BACKENDS(Suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                      \
                             ::testing::Values(::tw::dao::testutil::Backend::File,                 \
                                               ::tw::dao::testutil::Backend::Server),              \
                             ::tw::dao::testutil::backendName)

} // namespace tw::dao::testutil
