/*
 * Runs the program as a child process with no display on a library kept in a temporary home, and
 * makes and reads that library's rows directly. CliFixture's SetUp writes the settings file that
 * names the library before any run. tarnwick() starts the program with both temporary folders in
 * its environment. makeLibrary and rowsOf open the file themselves and close it before they
 * return. Row compares every stored field and tells null values from empty ones.
 */
#pragma once

// The command line as a process for tests: `tarnwick` run with no display on a library in a
// temporary application folder, and the library's rows made and read directly.

#include "catalogue.h"
#include "dbengine.h"
#include "olepackage.h"
#include "schema.h"
#include "statement.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace tw::clitest {

// status stays -1 when the run timed out or crashed; any other value is the program's own exit
// code.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Standard output is cut to 2000 bytes in failure messages; standard error is printed whole.
inline std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.left(2000).constData()
              << "\nstderr: " << r.err.constData();
}

// A row as compared: every field the library keeps of an entry.
struct Row {
    QString group, name;
    QVariant code, package, fileName;
    bool colour = true;
    // Nullness is checked apart from the value, because a null QVariant and an empty one convert
    // to the same "".
    bool operator==(const Row& o) const
    {
        return group == o.group && name == o.name && code.isNull() == o.code.isNull() &&
               code.toString() == o.code.toString() && package.isNull() == o.package.isNull() &&
               package.toByteArray() == o.package.toByteArray() &&
               fileName.isNull() == o.fileName.isNull() &&
               fileName.toString() == o.fileName.toString() && colour == o.colour;
    }
};

// Shows up to 40 characters of the code and the whole file name, with "null" for a null code or
// package. A null file name prints as empty, the same as an empty one.
inline std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.group.toStdString() << " / " << r.name.toStdString() << " (code "
              << (r.code.isNull() ? "null" : r.code.toString().left(40).toStdString())
              << ", package "
              << (r.package.isNull() ? "null" : std::to_string(r.package.toByteArray().size()))
              << ", file " << r.fileName.toString().toStdString() << ")";
}

inline QByteArray package(const QString& name, const QByteArray& contents)
{
    return OlePackage::fromContents(name, contents).toStream();
}

class CliFixture : public ::testing::Test {
protected:
    // The Database key goes into Tarnwick/Tarnwick.conf below the configuration folder, which
    // tarnwick() passes as XDG_CONFIG_HOME; sync writes it before any run.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid() && m_config.isValid() && m_work.isValid());
        library = m_home.path() + QStringLiteral("/Code.mdb");
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Database"), library);
        s.sync();
    }

    // Standard input is closed at once, so a command that reads it sees the end of its input. The
    // run gets up to 120 s; past that the process is killed, and status stays -1 with no output.
    Outcome tarnwick(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables the program has no display to open.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARNWICK_EXE), args);
        p.closeWriteChannel();
        Outcome r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    QString work(const QString& rel) const { return m_work.path() + QLatin1Char('/') + rel; }

    // Creates and upgrades the library, then inserts every row in one committed transaction, with
    // name going to description.
    static void makeLibrary(const QString& path, const std::vector<Row>& rows)
    {
        CreateNewLibrary(path);
        UpgradeDatabase(path);
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue catalogue(*db);
        Transaction t(*db);
        for (const Row& r : rows) {
            EntryRow e;
            e.group = r.group;
            e.description = r.name;
            e.code = r.code;
            e.package = r.package;
            e.fileName = r.fileName;
            e.colourCode = r.colour;
            catalogue.insertRow(e);
        }
        t.commit();
        db->Close();
    }

    // Reads each row back through Catalogue in forEachRow's order, keeping only the fields Row
    // compares.
    static std::vector<Row> rowsOf(const QString& path)
    {
        std::vector<Row> rows;
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue(*db).forEachRow([&](const EntryRow& e) {
            rows.push_back({e.group, e.description, e.code, e.package, e.fileName, e.colourCode});
            return true;
        });
        db->Close();
        return rows;
    }

    QString library;
    QTemporaryDir m_home, m_config, m_work;
};

} // namespace tw::clitest
