/*
 * Runs the built command-line program as a child process against a private library, and compares
 * the library's rows before and after. CliTest gives each test three temporary folders: a home
 * that holds the library, a configuration folder whose settings file names that library, and a
 * work folder for the files a command reads or writes. tarnwick() starts the program with the
 * display variables removed and both folders in its environment, so a setting must be written
 * before the run that needs it. makeLibrary, rowsOf, lockRow and usersOf open the library file
 * directly and close it before they return. The free functions build row sets, package bytes and
 * file listings to compare against.
 */
#pragma once

// The command line's tests: the real executable run as a process with no display, its exit
// status, standard output and error, and the library's rows before and after.

#include "backendtestutil.h"
#include "catalogue.h"
#include "dbengine.h"
#include "olepackage.h"
#include "schema.h"
#include "statement.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

using namespace tw;

namespace {

// The result of one run. status stays -1 when the program did not start, was killed after the time
// limit, or crashed; otherwise it holds the program's exit code from a normal exit.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// gtest prints this when an assertion on an Outcome fails. Standard output is cut to its first
// 2000 bytes so a large listing does not flood the log; standard error is printed whole.
inline std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.left(2000).constData()
              << "\nstderr: " << r.err.constData();
}

// A row as compared: every field the library keeps of an entry.
struct Row {
    QString group, name;
    // These are QVariant so that a null value and an empty one stay distinct, the same way the
    // library stores them.
    QVariant code, package, fileName;
    // Defaults to true so the brace lists below can leave it out; only a row that sets it to false
    // differs.
    bool colour = true;
    bool operator==(const Row& o) const
    {
        // Nullness is compared on its own because toString and toByteArray turn a null QVariant
        // into an empty value. For example, code QVariant() and code "" both give "" but are
        // unequal here.
        return group == o.group && name == o.name && code.isNull() == o.code.isNull() &&
               code.toString() == o.code.toString() && package.isNull() == o.package.isNull() &&
               package.toByteArray() == o.package.toByteArray() &&
               fileName.isNull() == o.fileName.isNull() &&
               fileName.toString() == o.fileName.toString() && colour == o.colour;
    }
};

// Code and package are printed as lengths rather than contents, so a failure on a megabyte row
// stays readable; a null value prints as "null".
inline std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.group.toStdString() << " / " << r.name.toStdString() << " (code "
              << (r.code.isNull() ? "null" : std::to_string(r.code.toString().size()))
              << ", package "
              << (r.package.isNull() ? "null" : std::to_string(r.package.toByteArray().size()))
              << ")";
}

// The temporary folders are members, so they live only as long as one test and are removed with
// it.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here stops the test before any run if a temporary folder could not be
        // made.
        ASSERT_TRUE(m_home.isValid() && m_config.isValid() && m_work.isValid());
        // The library file is placed in the home folder and named in the settings. The file itself
        // exists only once a test makes it.
        library = m_home.path() + QStringLiteral("/Code.mdb");
        setSetting(QStringLiteral("Database"), library);
        setSetting(QStringLiteral("ShowWebPage"), QStringLiteral("0"));
    }

    // Each call opens the settings file at Tarnwick/Tarnwick.conf below the folder that
    // environment() hands the program as XDG_CONFIG_HOME, and writes the key into the Settings
    // group. sync writes the file at once, so a run started next reads the new value.
    void setSetting(const QString& key, const QString& value)
    {
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/") + key, value);
        s.sync();
    }

    // The environment of a program started from a terminal with no display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing these leaves the program no display to open, as when it is started from a
        // terminal.
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return env;
    }

    // Writes input to standard input and then closes it, so a command that reads to the end of its
    // input finishes. The program gets up to 10 s to start and 120 s to end. Past either limit an
    // Outcome with status -1 and no output is returned, and a running process is killed.
    Outcome tarnwick(const QStringList& args, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(TARNWICK_EXE), args);
        Outcome r;
        if (!p.waitForStarted(10000))
            return r;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000)) {
            p.kill();
            // Waiting again after kill collects the ended process before the QProcess is
            // destroyed.
            p.waitForFinished();
            return r;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        // A crash is reported as -1 rather than as the exit code QProcess gives for it.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    // Only joins the paths; nothing is created, so a test makes any subfolder it needs.
    QString work(const QString& rel) const { return m_work.path() + QLatin1Char('/') + rel; }

    // Creates a library at path, brings its schema up to date, and inserts every row inside one
    // transaction that is committed at the end. Each Row field goes to the matching EntryRow
    // field; name becomes description and colour becomes colourCode.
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

    // Reads every row back through Catalogue, in the order forEachRow hands them over; the
    // callback returns true for each row.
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

    // Takes the lock on one entry under holder. Per gtest, a failed ASSERT here ends only this
    // helper, so a caller that must stop too checks HasFatalFailure.
    static void lockRow(const QString& path, const QString& group, const QString& name,
                        const QString& holder)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue catalogue(*db);
        const auto row = catalogue.findEntry(group, name);
        ASSERT_TRUE(row.has_value());
        // takeLock must report exactly 1 here.
        ASSERT_EQ(catalogue.takeLock(*row, holder), 1);
        db->Close();
    }

    static int usersOf(const QString& path)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        const int n = Catalogue(*db).countUsers();
        db->Close();
        return n;
    }

    QString library;
    QTemporaryDir m_home, m_config, m_work;
};

// The bytes of an OLE package that wraps contents under name, in the form the rows' package field
// is given.
inline QByteArray package(const QString& name, const QByteArray& contents)
{
    return OlePackage::fromContents(name, contents).toStream();
}

// Deterministic filler: the same size and seed always give the same bytes. Every seventh byte,
// from index 0, is zero, so the data always holds NUL bytes; the other bytes come from bits 16 to
// 23 of a multiply-and-add state. For size 15 the zeros are at 0, 7 and 14.
inline QByteArray binary(qsizetype size, int seed)
{
    QByteArray b(size, '\0');
    // Adding 1 keeps seed 0 from starting the state at 0.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char((i % 7 == 0) ? 0 : (x >> 16));
    }
    return b;
}

// Four rows in two groups: code with CRLF line ends and code with LF line ends, a file entry whose
// code is empty but not null, and a one-line entry.
inline std::vector<Row> smallLibrary()
{
    return {
        {"Strings", "Trim both", QStringLiteral("Dim s As String\r\ns = Trim$(s)\r\n"), {}, {}},
        {"Strings", "Pad", QStringLiteral("Function Pad()\nEnd Function\n"), {}, {}},
        {"Files", "Logo", QStringLiteral(""), package("logo.png", binary(3000, 1)),
         QStringLiteral("logo.png")},
        {"Files", "Dim list", QStringLiteral("Dim a, b"), {}, {}},
    };
}

// Splits on '\n' only and drops empty lines, so output with CRLF line ends leaves a '\r' at the
// end of each line.
inline QStringList lines(const QByteArray& out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}


// Rows with awkward values: names with path separators and dot names, quotes and control
// characters, a name equal to an index file name, text beyond the Basic Multilingual Plane, a
// 255-character name, empty versus null code, packages with colliding or unsafe labels, bytes that
// are not a package, and values of a megabyte.
inline std::vector<Row> hostileLibrary()
{
    // 1 << 20 is 1,048,576 'x' characters. Replacing the first five with "Line\n" keeps that
    // length and gives the code one line break.
    const QString megabyte = QString(1 << 20, u'x').replace(0, 5, QStringLiteral("Line\n"));
    QByteArray oddPackage = package("odd.bin", binary(100, 9));
    oddPackage.append("trailing bytes a reader stops before");
    // A package whose recorded source path is a Windows path; only its label is kept as the row's
    // file name.
    OlePackage moved = OlePackage::fromContents(QStringLiteral("moved.dat"), binary(500, 4));
    moved.sourcePath = QStringLiteral("D:\\projects\\moved.dat");
    std::vector<Row> rows{
        {"../x", "../../etc/passwd", QStringLiteral("escape?"), {}, {}},
        {".hidden", ".", QStringLiteral("dot"), {}, {}},
        {".hidden", "..", QStringLiteral("dotdot"), {}, {}},
        {"a/b\\c", "name: \"quoted\" <x>|*?", QStringLiteral("LF\nonly\n"), {}, {}},
        {"a/b\\c", "100% tab\tnew\nline", QStringLiteral("CR LF\r\nmixed\nlines\r\n"), {}, {}},
        {"tarnwick-index.jsonl", "tarnwick-index.jsonl", QStringLiteral("index?"), {}, {}},
        {"Grüße 𝄞", " blank around ", QStringLiteral("ünïcödé 𝄞\n"), {}, {}},
        {"Grüße 𝄞", QString(255, u'é'), QStringLiteral("long name"), {}, {}},
        {"Empty", "empty code", QStringLiteral(""), {}, {}, false},
        {"Empty", "null code", QVariant(), {}, {}},
        {"Files", "zeros", QStringLiteral(""), package("zeros.bin", QByteArray(4096, '\0')),
         QStringLiteral("zeros.bin")},
        {"Files", "binary and code", QStringLiteral("' notes kept with the file\r\n"),
         package("../evil name.dll", binary(2000, 3)), QStringLiteral("evil name.dll")},
        {"Files", "same label 1", QStringLiteral(""), package("same.txt", "one"), QVariant()},
        {"Files", "same label 2", QStringLiteral(""), package("same.txt", "two"),
         QStringLiteral("other name.txt")},
        {"Files", "not a package", QVariant(), QByteArray("\0\1\2 raw", 7), QVariant()},
        {"Files", "odd package", QVariant(), oddPackage, QVariant()},
        {"Files", "moved", QStringLiteral(""), moved.toStream(), QStringLiteral("moved.dat")},
        {"Big", "megabyte code", megabyte, {}, {}},
        {"Big", "megabyte file", QStringLiteral(""), package("big.bin", binary(1 << 20, 5)),
         QStringLiteral("big.bin")},
        // Group names that differ only in letter case are one group to the library.
        {"Mixed", "upper", QStringLiteral("u"), {}, {}},
        {"mixed", "lower", QStringLiteral("l"), {}, {}},
    };
    return rows;
}


// Every file below `dir`, relative to it.
inline QStringList filesBelow(const QString& dir)
{
    QStringList files;
    // The Hidden and System flags are needed so that dot files are listed too. Folders are not
    // listed, so an empty folder leaves no trace.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // Sorted so that a test can compare against a fixed list whatever order the iterator walks in.
    files.sort();
    return files;
}

} // namespace
