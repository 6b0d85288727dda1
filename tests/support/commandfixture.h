/*
 * Runs the program in a child process for the tests of one command family, and reads the library
 * back as full EntryRow values. runProgram is a general launcher with time limits for starting and
 * finishing. CommandTest adds the private home and configuration folders through environment(),
 * and keeps the library in its work folder, which SetUp names in the settings file. makeLibrary
 * and rowsOf open the file directly and close it before they return.
 */
#pragma once

// The command line as a process, for the tests of one command family: a private home and
// configuration, the program run with no display, and the library's rows read back.

#include "catalogue.h"
#include "dbengine.h"
#include "schema.h"
#include "statement.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace tw::test {

// status -1 means the program did not start, timed out or crashed.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Both streams are cut to 3000 bytes in failure messages.
inline std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.left(3000).constData()
              << "\nstderr: " << r.err.left(3000).constData();
}

// The program gets 10 s to start and 180 s to end. Past either limit it returns status -1 with no
// output, and a running process is killed. Standard input is closed before waiting.
inline Outcome runProgram(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid() && m_config.isValid() && m_work.isValid());
        // Here the library sits in the work folder, beside the files a test makes there.
        library = work(QStringLiteral("Code.mdb"));
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        s.sync();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program is left with no display to open.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return env;
    }

    Outcome tarnwick(const QStringList& args) const
    {
        return runProgram(QStringLiteral(TARNWICK_EXE), args, environment());
    }

    QString work(const QString& rel) const { return m_work.path() + QLatin1Char('/') + rel; }

    // Rows are inserted exactly as given, in one transaction committed at the end.
    static void makeLibrary(const QString& path, const std::vector<EntryRow>& rows)
    {
        CreateNewLibrary(path);
        UpgradeDatabase(path);
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue catalogue(*db);
        Transaction t(*db);
        for (const EntryRow& r : rows)
            catalogue.insertRow(r);
        t.commit();
        db->Close();
    }

    // Every row comes back whole, so a test can compare any field.
    static std::vector<EntryRow> rowsOf(const QString& path)
    {
        std::vector<EntryRow> rows;
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue(*db).forEachRow([&](const EntryRow& e) {
            rows.push_back(e);
            return true;
        });
        db->Close();
        return rows;
    }

    QString library;
    QTemporaryDir m_home, m_config, m_work;
};

} // namespace tw::test
