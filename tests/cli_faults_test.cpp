// The command line under faults, as a process: killed in the middle of an export or of the
// making of a library, a disk that fills up, import folders holding pipes, devices and files
// too large for a library, library files that carry code of their own, and names that hold
// control characters.

#include "catalogue.h"
#include "dbengine.h"
#include "olepackage.h"
#include "schema.h"
#include "statement.h"

#include <QDir>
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
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace tw;

namespace {

// The result of one run of the executable, shown in failure messages through operator<<.
struct Outcome {
    int status = -1; // -1: did not end within its time, or ended by a signal
    QByteArray out;
    QByteArray err;
};

// At most the first 2000 bytes of stdout are shown, so a long output does not bury the message;
// stderr is shown whole.
std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.left(2000).constData()
              << "\nstderr: " << r.err.constData();
}

struct Entry {
    QString group, name;
    QVariant code, package;
};

// A tmpfs of `bytes` mounted for the test (root only): a disk that fills up for real.
class SmallDisk {
public:
    // Mounting needs root; when it fails, mounted() is false and the tests that use it skip.
    SmallDisk(const QString& path, qint64 bytes) : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
    // MNT_DETACH unmounts even while something in it is still open.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    // Hidden and system entries are listed too, so leftover temporary files whose names start with
    // a dot count.
    QStringList contents() const
    {
        return QDir(m_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System);
    }

private:
    QString m_path;
    bool m_mounted = false;
};

class CliFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test has its own home, configuration and work folders, all removed with the
        // fixture.
        ASSERT_TRUE(m_home.isValid() && m_config.isValid() && m_work.isValid());
        library = work(QStringLiteral("Code.mdb"));
        // Commands given without --library use this library through the Database setting.
        setSetting(QStringLiteral("Database"), library);
    }

    // Writes the setting into the configuration file under the fixture's XDG_CONFIG_HOME, in the
    // Settings group, and syncs it before the process starts.
    void setSetting(const QString& key, const QString& value)
    {
        QSettings s(m_config.path() + QStringLiteral("/Tarnwick/Tarnwick.conf"),
                    QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/") + key, value);
        s.sync();
    }

    // The display variables are removed so the command runs without a display, and home and
    // configuration point at the test's own folders.
    void startTarnwick(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARNWICK_EXE), args);
        p.waitForStarted(10000);
    }

    // The command's outcome; one that runs past `ms` is killed and counts as hung.
    Outcome tarnwick(const QStringList& args, int ms = 60000) const
    {
        QProcess p;
        startTarnwick(p, args);
        // Standard input is closed, so a command that reads it sees its end instead of waiting.
        p.closeWriteChannel();
        Outcome r;
        // A run past its time is killed; its status stays -1, which no test accepts as success.
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished();
            r.err = "(killed: it ran past its time)";
            return r;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        // An end by a signal also counts -1, so a crash can never pass as status 0 or 1.
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    QString work(const QString& rel) const { return m_work.path() + QLatin1Char('/') + rel; }

    // UpgradeDatabase runs first on the path; the rows are then inserted in one transaction,
    // committed once at the end.
    static void makeLibrary(const QString& path, const std::vector<Entry>& entries)
    {
        UpgradeDatabase(path);
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue catalogue(*db);
        Transaction t(*db);
        for (const Entry& e : entries) {
            EntryRow row;
            row.group = e.group;
            row.description = e.name;
            row.code = e.code;
            row.package = e.package;
            catalogue.insertRow(row);
        }
        t.commit();
        db->Close();
    }

    static std::vector<Entry> entriesOf(const QString& path)
    {
        std::vector<Entry> rows;
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue(*db).forEachRow([&](const EntryRow& e) {
            rows.push_back({e.group, e.description, e.code, e.package});
            return true;
        });
        db->Close();
        return rows;
    }

    QString library;
    QTemporaryDir m_home, m_config, m_work;
};

// Groups cycle through 40 names (i % 40); the code is codeBytes 'x's followed by the number, e.g.
// i = 7 with codeBytes 3 gives "xxx7", so each code differs.
std::vector<Entry> manyEntries(int n, int codeBytes)
{
    std::vector<Entry> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({QStringLiteral("Group %1").arg(i % 40), QStringLiteral("Entry %1").arg(i),
                        QString(QLatin1Char('x')).repeated(codeBytes) + QString::number(i),
                        QVariant()});
    return rows;
}

// The folders beside `dir` that an export into `dir` writes while it runs.
QStringList partialExports(const QString& dir)
{
    // For dir ".../out" the pattern is ".out.export-*", matched as hidden folders beside it.
    const QFileInfo fi(dir);
    return QDir(fi.absolutePath())
        .entryList({QLatin1Char('.') + fi.fileName() + QStringLiteral(".export-*")},
                   QDir::Dirs | QDir::Hidden);
}

// ---- Export: whole or nothing ----------------------------------------------------------------

TEST_F(CliFaultsTest, AnExportKilledOrOnAFullDiskLeavesNothingThatImportTakes)
{
    // 20015 entries of about 600 bytes each make an export long enough to be killed part way.
    makeLibrary(library, manyEntries(20015, 600));
    const QString out = work(QStringLiteral("out"));
    // Each round kills later: once the partial index passes 2000 × (round + 1) bytes, i.e. 2000,
    // 4000, then 6000.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess p;
        startTarnwick(p, {"export", out});
        // Killed once the index has some lines: part of the entries is written.
        const QString index = QStringLiteral("/tarnwick-index.jsonl");
        QElapsedTimer clock;
        clock.start();
        QStringList partial;
        while (clock.elapsed() < 60000 && p.state() == QProcess::Running) {
            partial = partialExports(out);
            if (!partial.isEmpty() &&
                QFileInfo(work(partial.first()) + index).size() > 2000 * (round + 1))
                break;
            QThread::msleep(2);
        }
        // The export must still be running when killed, or the round tests nothing.
        ASSERT_EQ(p.state(), QProcess::Running) << "the export ended before it was killed";
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        // A killed export never leaves the folder under its final name.
        EXPECT_FALSE(QFileInfo::exists(out));
        partial = partialExports(out);
        // It leaves its one partial folder, which the import is then given directly.
        ASSERT_EQ(partial.size(), 1);
        const QString left = work(partial.first());
        const QString target = work(QStringLiteral("target%1.mdb").arg(round));
        // Import refuses the partial folder because the index did not finish, and the target gets
        // no entries.
        const Outcome r = tarnwick({"import", left, "--library", target});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains("did not finish")) << r;
        EXPECT_TRUE(entriesOf(target).empty());
        // Removed, so the next round finds only its own partial folder.
        QDir(left).removeRecursively();
    }
    // The whole export is imported, and its count is checked.
    Outcome r = tarnwick({"export", out});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(partialExports(out).isEmpty());
    r = tarnwick({"import", out, "--library", work(QStringLiteral("whole.mdb"))});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Imported 20015 entries")) << r;

    // On a disk that fills up the export fails and removes what it wrote.
    SmallDisk disk(work(QStringLiteral("small")), 2 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk needs a tmpfs mount (root)";
    r = tarnwick({"export", work(QStringLiteral("small/out"))});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("No space left")) << r;
    // The failed export removed everything it wrote, hidden files included.
    EXPECT_EQ(disk.contents(), QStringList()) << r;
}

// An index that ends early, or goes on past its end record, is refused.
TEST_F(CliFaultsTest, AnIndexCutShortOrRunningPastItsEndIsRefused)
{
    // 3 entries make an index of exactly 5 lines.
    makeLibrary(library, manyEntries(3, 10));
    const QString out = work(QStringLiteral("out"));
    ASSERT_EQ(tarnwick({"export", out}).status, 0);
    QFile index(out + QStringLiteral("/tarnwick-index.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = index.readAll().split('\n');
    index.close();
    // split gives 6 pieces: the format line, 3 entries, the end record and an empty piece after
    // the last newline.
    ASSERT_EQ(lines.size(), 6); // format, 3 entries, end, and the last newline
    const struct {
        const char* what;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"no end record", lines.mid(0, 4).join('\n') + '\n', "has no end record"},
        {"an entry missing", (QList<QByteArray>{lines[0], lines[1], lines[2], lines[4]}).join('\n'),
         "names 2 entries but its end record counts 3"},
        {"a line after the end", lines.join('\n') + lines[1] + '\n', "follows its end record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the exported index, leaving the entry files as they were.
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(c.text);
        index.close();
        const QString target = work(QStringLiteral("t.mdb"));
        const Outcome r = tarnwick({"import", out, "--library", target});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains(c.says)) << r;
        // Each refusal left no entries in the target.
        EXPECT_TRUE(entriesOf(target).empty());
    }
}

// ---- Making a library: whole or not at all -------------------------------------------------

TEST_F(CliFaultsTest, ALibraryBeingMadeAndKilledLeavesNoFileThatIsNoLibrary)
{
    makeLibrary(library, manyEntries(50, 100));
    const QString tree = work(QStringLiteral("tree"));
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    const QString folder = work(QStringLiteral("new"));
    const QString target = folder + QStringLiteral("/Code.mdb");
    // True while a temporary file of the form ".Code.mdb.new-*" exists in the folder.
    const auto making = [&] {
        return !QDir(folder)
                    .entryList({QStringLiteral(".Code.mdb.new-*")}, QDir::Hidden | QDir::Files)
                    .isEmpty();
    };
    int killedBefore = 0, killedWhileMaking = 0, killedAfterTheFile = 0;
    // 36 rounds, 12 for each way of killing.
    for (int round = 0; round < 36; ++round) {
        SCOPED_TRACE(round);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QProcess p;
        startTarnwick(p, {"import", tree, "--library", target});
        // Killed at once; as soon as a file appears in the folder, a little later each round;
        // or once the library has its name.
        const int how = round % 3;
        QElapsedTimer clock;
        clock.start();
        // Each wait also ends if the process ends or 30 s pass.
        while (how > 0 && p.state() == QProcess::Running && clock.elapsed() < 30000 &&
               !QFileInfo::exists(target) && (how == 2 || !making()))
            QThread::usleep(100);
        if (how == 1)
            QThread::usleep(unsigned(round / 3) * 300);
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        // A creation killed half way leaves its file under its own name, never the library's.
        killedWhileMaking += making();
        if (!QFileInfo::exists(target)) {
            ++killedBefore;
            continue;
        }
        ++killedAfterTheFile;
        // Whatever has the library's name is a library.
        EXPECT_FALSE(dao::DBEngine::IsEmptyLibraryFile(target));
        EXPECT_NO_THROW(entriesOf(target));
    }
    // Each of the three outcomes must have happened at least once, or the rounds did not test
    // them.
    EXPECT_GT(killedBefore, 0);
    EXPECT_GT(killedWhileMaking, 0) << killedBefore << " " << killedAfterTheFile;
    EXPECT_GT(killedAfterTheFile, 0);
}

TEST_F(CliFaultsTest, AFileHoldingNoLibraryIsTakenAsAMissingOne)
{
    const QString empty = work(QStringLiteral("empty.mdb"));
    // A file of 0 bytes.
    QFile(empty).open(QIODevice::WriteOnly); // 0 bytes, as a killed creation left it
    const QString noTable = work(QStringLiteral("notable.mdb"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(noTable).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA application_id=1; PRAGMA user_version=1", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    for (const QString& path : {empty, noTable}) {
        SCOPED_TRACE(path.toStdString());
        // Both files count as no library: list reports there is none.
        Outcome r = tarnwick({"list", "--library", path});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains("There is no library at")) << r;
        QFile code(work(QStringLiteral("code.txt")));
        ASSERT_TRUE(code.open(QIODevice::WriteOnly));
        code.write("Dim a");
        code.close();
        // add treats the path as a missing library, so it succeeds there and the file then holds
        // the one entry.
        r = tarnwick({"add", "G", "a", work(QStringLiteral("code.txt")), "--library", path});
        EXPECT_EQ(r.status, 0) << r;
        ASSERT_EQ(entriesOf(path).size(), 1u);
        EXPECT_EQ(entriesOf(path)[0].code.toString(), QStringLiteral("Dim a"));
    }
}

// ---- Import: regular files within the library's limits -------------------------------------

TEST_F(CliFaultsTest, ImportRefusesPipesDevicesAndFilesLargerThanALibraryHolds)
{
    makeLibrary(library, {{"g", "code", QStringLiteral("x"), QVariant()},
                          {"g", "file", QStringLiteral(""),
                           OlePackage::fromContents(QStringLiteral("f.bin"), "bytes").toStream()}});
    const QString tree = work(QStringLiteral("tree"));
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    // The exported paths of the code entry and of the attached file.
    const QString code = tree + QStringLiteral("/g/code.txt");
    const QString file = tree + QStringLiteral("/g/file.files/f.bin");
    // The old file is removed first so the new one can be a pipe or a device.
    const auto replace = [](const QString& path, const std::function<bool()>& make) {
        QFile::remove(path);
        return make();
    };
    const QByteArray codeName = QFile::encodeName(code), fileName = QFile::encodeName(file);
    // resize gives the file its size without writing its bytes, so a size over the limit costs no
    // disk.
    const auto sparse = [](const QByteArray& path, qint64 size) {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::WriteOnly) && f.resize(size);
    };
    const struct {
        const char* what;
        std::function<bool()> make;
        QByteArray names;
        QByteArray says;
    } cases[] = {
        {"a pipe as code", [&] { return ::mkfifo(codeName.constData(), 0600) == 0; },
         "\"g/code.txt\"", "is not a regular file"},
        {"a character device as an attached file",
         [&] { return ::mknod(fileName.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
         "\"g/file.files/f.bin\"", "is not a regular file"},
        {"code over the limit", [&] { return sparse(codeName, 1000000001); }, "\"g/code.txt\"",
         "holds 1000000001 bytes, more than one entry of a library can hold (1000000000 bytes)"},
        {"an attached file over the limit with its package",
         [&] { return sparse(fileName, 1000000000 - 40); }, "\"g/file.files/f.bin\"",
         "more than one entry of a library can hold"},
    };
    // Before each case both files are restored as exported, so only one file is wrong at a time.
    const QByteArray goodCode = "x", goodFile = "bytes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The other file as exported.
        replace(code, [&] {
            QFile f(code);
            return f.open(QIODevice::WriteOnly) && f.write(goodCode) == 1;
        });
        replace(file, [&] {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(goodFile) == 5;
        });
        // The case's path is the code file when its quoted name contains "code", else the attached
        // file.
        const QString path = c.names.contains("code") ? code : file;
        ASSERT_TRUE(replace(path, c.make));
        const QString target = work(QStringLiteral("t.mdb"));
        QElapsedTimer clock;
        clock.start();
        // 30 s limit: an import that blocks reading a pipe or device counts as hung and fails.
        const Outcome r = tarnwick({"import", tree, "--library", target}, 30000);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains(c.names)) << r;
        EXPECT_TRUE(r.err.contains(c.says)) << r;
        // Every refusal names the file and its reason, and imports nothing.
        EXPECT_TRUE(r.err.contains("nothing was imported")) << r;
        EXPECT_TRUE(entriesOf(target).empty());
    }
    QFile::remove(code);
    QFile::remove(file);
}

// ---- Names ------------------------------------------------------------------------------------

TEST_F(CliFaultsTest, OneNameTwiceInAnIndexIsRefusedInEveryMode)
{
    makeLibrary(library, {{"G", "a", QStringLiteral("first"), QVariant()},
                          {"G", "b", QStringLiteral("second"), QVariant()}});
    const QString tree = work(QStringLiteral("tree"));
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    QFile index(tree + QStringLiteral("/tarnwick-index.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    // "b" renamed to "A": the same name as "a" to the library, which ignores case.
    const QByteArray text = index.readAll().replace("\"name\":\"b\"", "\"name\":\"A\"");
    index.resize(0);
    index.write(text);
    index.close();
    const QString target = work(QStringLiteral("t.mdb"));
    // The target already holds "a", so every mode has an existing entry to act on.
    makeLibrary(target, {{"G", "a", QStringLiteral("kept"), QVariant()}});
    // Each way of handling existing entries must still refuse the index.
    for (const char* how : {"replace", "skip", "rename"}) {
        SCOPED_TRACE(how);
        const Outcome r = tarnwick({"import", tree, "--existing", how, "--library", target});
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains("Lines 2 and 3 of the index both name the entry \"A\" in "
                                   "group \"G\""))
            << r;
        const auto rows = entriesOf(target);
        ASSERT_EQ(rows.size(), 1u);
        // The target still holds only its own "a", with its code "kept".
        EXPECT_EQ(rows[0].code.toString(), QStringLiteral("kept"));
    }
}

TEST_F(CliFaultsTest, AnEntryWithoutAGroupIsExportedUnderANameImportTakesBack)
{
    // A library written by another tool, whose table lets the group be Null or empty.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(library).constData(), &db), SQLITE_OK);
        // A table without the library's rules, with one Null group and one empty group.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE CodeTable (\"Group\" TEXT(255), Description "
                               "TEXT(255), Code LONGTEXT, OLEModule LONGBLOB, FileName "
                               "TEXT(255));"
                               "INSERT INTO CodeTable VALUES (NULL, 'orphan', 'a', NULL, NULL);"
                               "INSERT INTO CodeTable VALUES ('', 'blank', 'b', NULL, NULL);"
                               "INSERT INTO CodeTable VALUES ('G', 'c', 'c', NULL, NULL);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QString tree = work(QStringLiteral("tree"));
    Outcome r = tarnwick({"export", tree});
    ASSERT_EQ(r.status, 0) << r;
    // The Null group is warned about and exported under "(no group)".
    EXPECT_TRUE(r.err.contains("\"orphan\" in group \"\" has no group in the library; it is "
                               "exported as \"orphan\" in group \"(no group)\""))
        << r;
    const QString target = work(QStringLiteral("t.mdb"));
    r = tarnwick({"import", tree, "--library", target});
    ASSERT_EQ(r.status, 0) << r;
    std::vector<QString> names;
    for (const Entry& e : entriesOf(target))
        names.push_back(e.group + QLatin1Char('/') + e.name + QLatin1Char('=') + e.code.toString());
    std::sort(names.begin(), names.end());
    // Both the Null and the empty group come back as "(no group)".
    EXPECT_EQ(names, (std::vector<QString>{"(no group)/blank=b", "(no group)/orphan=a", "G/c=c"}));
}

TEST_F(CliFaultsTest, ListAndFindWriteControlCharactersAsEscapes)
{
    // Newline, tab, escape sequences, carriage return and DEL, used for both group and name.
    const QString hostile = QStringLiteral("two\nlines\t\x1b[31mred\x1b[0m\r\x7f");
    makeLibrary(library, {{hostile, hostile, QStringLiteral("Dim"), QVariant()}});
    // Each control character is written as an escape, so the terminal sees only printable text.
    const QByteArray shown = "two\\nlines\\t\\x1b[31mred\\x1b[0m\\r\\x7f";
    Outcome r = tarnwick({"list"});
    EXPECT_EQ(r.out, shown + '\n') << r;
    r = tarnwick({"list", hostile});
    EXPECT_EQ(r.out, shown + '\n') << r;
    r = tarnwick({"find", "Dim"});
    // find writes the group, a tab and the name, each one escaped.
    EXPECT_EQ(r.out, shown + '\t' + shown + '\n') << r;
    // JSON keeps the exact name.
    r = tarnwick({"list", hostile, "--json"});
    const QJsonArray json = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(json.size(), 1) << r;
    // The JSON output holds the name exactly, control characters included.
    EXPECT_EQ(json[0].toObject().value(QStringLiteral("name")).toString(), hostile);
}

// ---- Copy to a full disk ----------------------------------------------------------------------

TEST_F(CliFaultsTest, ACopyToAFullDiskLeavesNothingAndSaysNoLibraryWasMade)
{
    // 3000 entries of about 1000 bytes each cannot fit on the disk's 1 << 20 bytes, 1 MiB.
    makeLibrary(library, manyEntries(3000, 1000));
    SmallDisk disk(work(QStringLiteral("small")), 1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "a small disk needs a tmpfs mount (root)";
    const QString target = work(QStringLiteral("small/t.mdb"));
    const Outcome r = tarnwick({"copy", library, target});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("The disk is full")) << r;
    EXPECT_TRUE(r.err.contains("no library was made at")) << r;
    // The message must not say that a library was left as it was: none existed there before.
    EXPECT_FALSE(r.err.contains("is as it was")) << r;
    // The failed copy left no file behind, hidden ones included.
    EXPECT_EQ(disk.contents(), QStringList()) << r;
}

// ---- A library that carries code --------------------------------------------------------------

TEST_F(CliFaultsTest, ALibraryWhoseTriggerWouldNeverEndIsRefusedAtOnce)
{
    // The setting turns multi-user mode on for the command.
    setSetting(QStringLiteral("MultiUser"), QStringLiteral("1"));
    makeLibrary(library, {{"G", "a", QStringLiteral("a"), QVariant()}});
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(library).constData(), &db), SQLITE_OK);
        // Spin holds 1000 rows; the trigger's four-way join would count 1000^4 = 10^12 rows on
        // each insert into UserList.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE Spin (i INTEGER);"
                               "INSERT INTO Spin WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                               "SELECT i + 1 FROM n LIMIT 1000) SELECT i FROM n;"
                               "CREATE TRIGGER spin AFTER INSERT ON UserList BEGIN SELECT "
                               "count(*) FROM Spin a, Spin b, Spin c, Spin d; END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    QFile f(library);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // mv gets 20 s: it must refuse at once, naming the trigger, instead of hanging.
    const Outcome r = tarnwick({"mv", "G", "a", "H"}, 20000);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("trigger \"spin\"")) << r;
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The library file is byte for byte as it was before the command.
    EXPECT_EQ(f.readAll(), before);
}

} // namespace
