// The command line through the real executable, as a process with no display: exit status,
// standard output and error, and the library's rows before and after. The export and import
// round trip on hostile names and contents, and commands against a window process that holds
// the library.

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

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.status << "\nstdout: " << r.out.left(2000).constData()
              << "\nstderr: " << r.err.constData();
}

// A row as compared: every field the library keeps of an entry.
struct Row {
    QString group, name;
    QVariant code, package, fileName;
    bool colour = true;
    bool operator==(const Row& o) const
    {
        return group == o.group && name == o.name && code.isNull() == o.code.isNull() &&
               code.toString() == o.code.toString() && package.isNull() == o.package.isNull() &&
               package.toByteArray() == o.package.toByteArray() &&
               fileName.isNull() == o.fileName.isNull() &&
               fileName.toString() == o.fileName.toString() && colour == o.colour;
    }
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << r.group.toStdString() << " / " << r.name.toStdString() << " (code "
              << (r.code.isNull() ? "null" : std::to_string(r.code.toString().size()))
              << ", package "
              << (r.package.isNull() ? "null" : std::to_string(r.package.toByteArray().size()))
              << ")";
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid() && m_config.isValid() && m_work.isValid());
        library = m_home.path() + QStringLiteral("/Code.mdb");
        setSetting(QStringLiteral("Database"), library);
        setSetting(QStringLiteral("ShowWebPage"), QStringLiteral("0"));
    }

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
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        env.insert(QStringLiteral("TARNWICK_HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return env;
    }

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
            p.waitForFinished();
            return r;
        }
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }

    QString work(const QString& rel) const { return m_work.path() + QLatin1Char('/') + rel; }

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

    static void lockRow(const QString& path, const QString& group, const QString& name,
                        const QString& holder)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        Catalogue catalogue(*db);
        const auto row = catalogue.findEntry(group, name);
        ASSERT_TRUE(row.has_value());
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

QByteArray package(const QString& name, const QByteArray& contents)
{
    return OlePackage::fromContents(name, contents).toStream();
}

QByteArray binary(qsizetype size, int seed)
{
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char((i % 7 == 0) ? 0 : (x >> 16));
    }
    return b;
}

std::vector<Row> smallLibrary()
{
    return {
        {"Strings", "Trim both", QStringLiteral("Dim s As String\r\ns = Trim$(s)\r\n"), {}, {}},
        {"Strings", "Pad", QStringLiteral("Function Pad()\nEnd Function\n"), {}, {}},
        {"Files", "Logo", QStringLiteral(""), package("logo.png", binary(3000, 1)),
         QStringLiteral("logo.png")},
        {"Files", "Dim list", QStringLiteral("Dim a, b"), {}, {}},
    };
}

// An exported index without its last line, the end record that counts its entries.
QByteArray withoutEndRecord(const QByteArray& index)
{
    const qsizetype end = index.lastIndexOf('\n', index.size() - 2);
    return index.left(end + 1);
}

QStringList lines(const QByteArray& out)
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ---- Reading --------------------------------------------------------------------------------

TEST_F(CliTest, ListShowAndFindReadTheLibraryWithoutADisplay)
{
    makeLibrary(library, smallLibrary());
    Outcome r = tarnwick({"list"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(lines(r.out), (QStringList{"Files", "Strings"}));
    EXPECT_TRUE(r.err.isEmpty()) << r;

    r = tarnwick({"list", "strings"}); // the window's rule: letter case is ignored
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(lines(r.out), (QStringList{"Pad", "Trim both"}));

    r = tarnwick({"list", "Files", "--json"});
    ASSERT_EQ(r.status, 0) << r;
    const QJsonArray entries = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(entries.size(), 2) << r;
    EXPECT_EQ(entries[0].toObject().value("name").toString(), QStringLiteral("Dim list"));
    EXPECT_EQ(entries[1].toObject().value("group").toString(), QStringLiteral("Files"));

    // The code exactly as stored, CR LF included; an attachment's bytes, zero bytes included.
    r = tarnwick({"show", "Strings", "Trim both"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("Dim s As String\r\ns = Trim$(s)\r\n"));
    r = tarnwick({"show", "Files", "Logo"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, binary(3000, 1));
    const QString out = work("logo-copy.png");
    r = tarnwick({"show", "Files", "Logo", "--output", out});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.isEmpty());
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), binary(3000, 1));
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::Files), (QStringList{"logo-copy.png"}));

    // Find: the window's rules (name or code, wildcards, any letter case).
    r = tarnwick({"find", "dim"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(lines(r.out), (QStringList{"Files\tDim list", "Strings\tTrim both"}));
    r = tarnwick({"find", "Function P#d"});
    EXPECT_EQ(lines(r.out), QStringList{}) << r;
    r = tarnwick({"find", "P?d", "--json"});
    ASSERT_EQ(r.status, 0) << r;
    const QJsonArray found = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(found.size(), 1) << r;
    EXPECT_EQ(found[0].toObject().value("name").toString(), QStringLiteral("Pad"));
    r = tarnwick({"find", "no such text", "--json"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(QJsonDocument::fromJson(r.out).array().isEmpty()) << r;
}

TEST_F(CliTest, RefusalsAndBadUsageHaveTheirExitStatusAndOneLine)
{
    makeLibrary(library, smallLibrary());
    const auto before = rowsOf(library);
    struct Case {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"show", "Strings", "Nope"}, 1, "no entry \"Nope\" in group \"Strings\""},
        {{"list", "Nope"}, 1, "no group \"Nope\""},
        {{"show", "Strings", "Pad", "--attachment"}, 1, "has no attached file"},
        {{"rm", "Nope"}, 1, "no group \"Nope\""},
        {{"mv", "Strings", "Nope", "Files"}, 1, "no entry \"Nope\""},
        {{"list", "--library", "/nonexistent/folder/x.mdb"}, 1, "no library at"},
        {{"show", "Strings"}, 2, "Usage: tarnwick show GROUP ENTRY"},
        {{"frobnicate"}, 2, "no command frobnicate"},
        {{"list", "--colour"}, 2, "Unknown option"},
        {{"import", "x", "--existing", "merge"}, 2, "skip, replace or rename"},
        {{"add", "", "x"}, 2, "group name cannot be empty"},
    };
    for (const Case& c : cases) {
        const Outcome r = tarnwick(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r;
        EXPECT_TRUE(r.err.startsWith("tarnwick: ")) << r;
        EXPECT_TRUE(r.err.contains(c.says)) << c.says << "\n" << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
    }
    EXPECT_EQ(rowsOf(library), before);
    // A read makes no library where there is none.
    const QString missing = work("none.mdb");
    EXPECT_EQ(tarnwick({"list", "--library", missing}).status, 1);
    EXPECT_FALSE(QFile::exists(missing));

    const Outcome help = tarnwick({"add", "--help"});
    EXPECT_EQ(help.status, 0) << help;
    EXPECT_TRUE(help.out.contains("Usage: tarnwick add GROUP ENTRY [FILE]")) << help;
    EXPECT_TRUE(help.out.contains("--replace")) << help;
    const Outcome all = tarnwick({"help"});
    EXPECT_EQ(all.status, 0) << all;
    for (const char* c : {"list", "show", "add", "find", "rm", "mv", "rename-group", "export",
                          "import"})
        EXPECT_TRUE(all.out.contains(QByteArray("\n  ") + c)) << c;
}

// ---- Changing -------------------------------------------------------------------------------

TEST_F(CliTest, AddStoresCodeAndAttachmentsAndRefusesAnExistingNameUnlessReplacing)
{
    // A library that does not exist yet is made by the first add.
    Outcome r = tarnwick({"add", "Snippets", "Hello"}, "Print \"hello\"\r\n");
    ASSERT_EQ(r.status, 0) << r;
    const QString codeFile = work("code.bas");
    QFile f(codeFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Sub Main()\nEnd Sub\n");
    f.close();
    r = tarnwick({"add", "Snippets", "Main", codeFile, "--no-colour"});
    ASSERT_EQ(r.status, 0) << r;
    const QString blob = work("data.bin");
    QFile b(blob);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(binary(70000, 2));
    b.close();
    r = tarnwick({"add", "Snippets", "Data", "--attach", blob});
    ASSERT_EQ(r.status, 0) << r;

    const std::vector<Row> expected{
        {"Snippets", "Data", QStringLiteral(""), OlePackage::streamFromFile(blob),
         QStringLiteral("data.bin")},
        {"Snippets", "Hello", QStringLiteral("Print \"hello\"\r\n"), {}, {}},
        {"Snippets", "Main", QStringLiteral("Sub Main()\nEnd Sub\n"), {}, {}, false},
    };
    EXPECT_EQ(rowsOf(library), expected);

    // An existing name (in any letter case) is refused and nothing changes.
    r = tarnwick({"add", "snippets", "HELLO"}, "other");
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("already exists") && r.err.contains("--replace")) << r;
    // Text that is not UTF-8 is refused rather than changed.
    r = tarnwick({"add", "Snippets", "Binary"}, QByteArray("a\xff\0b", 4));
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("--attach")) << r;
    EXPECT_EQ(rowsOf(library), expected);

    r = tarnwick({"add", "snippets", "HELLO", "--replace"}, "replaced");
    ASSERT_EQ(r.status, 0) << r;
    const auto after = rowsOf(library);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1], (Row{"Snippets", "Hello", QStringLiteral("replaced"), {}, {}}));
}

TEST_F(CliTest, RmMvAndRenameGroupFollowTheWindowsRules)
{
    makeLibrary(library, {{"A", "one", QStringLiteral("1"), {}, {}},
                          {"A", "two", QStringLiteral("2"), {}, {}},
                          {"B", "two", QStringLiteral("b2"), {}, {}},
                          {"C", "x", QStringLiteral("cx"), {}, {}}});
    // A move onto a name the group holds is refused, and nothing moves.
    Outcome r = tarnwick({"mv", "A", "two", "B"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("already exists in group \"B\"")) << r;
    r = tarnwick({"mv", "A", "two", "B", "three"});
    ASSERT_EQ(r.status, 0) << r;
    // The group rename is all or nothing: "two" meets "two".
    r = tarnwick({"rename-group", "A", "C"});
    ASSERT_EQ(r.status, 0) << r;
    r = tarnwick({"mv", "C", "one", "B", "two"});
    EXPECT_EQ(r.status, 1) << r;
    r = tarnwick({"rename-group", "B", "C"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(rowsOf(library), (std::vector<Row>{{"C", "one", QStringLiteral("1"), {}, {}},
                                                  {"C", "three", QStringLiteral("2"), {}, {}},
                                                  {"C", "two", QStringLiteral("b2"), {}, {}},
                                                  {"C", "x", QStringLiteral("cx"), {}, {}}}));
    makeLibrary(work("dup.mdb"), {{"P", "same", QStringLiteral("p"), {}, {}},
                                  {"P", "only p", QStringLiteral("p2"), {}, {}},
                                  {"Q", "same", QStringLiteral("q"), {}, {}}});
    const auto dupBefore = rowsOf(work("dup.mdb"));
    r = tarnwick({"rename-group", "P", "Q", "--library", work("dup.mdb")});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("nothing was renamed")) << r;
    EXPECT_EQ(rowsOf(work("dup.mdb")), dupBefore);

    r = tarnwick({"rm", "C", "x"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(rowsOf(library).size(), 3u);
    r = tarnwick({"rm", "c"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(rowsOf(library).empty());
}

// ---- Export and import ------------------------------------------------------------------------

std::vector<Row> hostileLibrary()
{
    const QString megabyte = QString(1 << 20, u'x').replace(0, 5, QStringLiteral("Line\n"));
    QByteArray oddPackage = package("odd.bin", binary(100, 9));
    oddPackage.append("trailing bytes a reader stops before");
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
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST_F(CliTest, ExportThenImportGivesTheSameLibraryByteForByte)
{
    makeLibrary(library, hostileLibrary());
    const auto original = rowsOf(library);
    ASSERT_EQ(original.size(), hostileLibrary().size());
    const QString tree = work("export/tree");
    Outcome r = tarnwick({"export", tree});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Exported 21 entries")) << r;
    // Nothing was written beside the tree, and nothing in it is hidden or escapes it.
    EXPECT_EQ(QDir(work("export")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                             QDir::Hidden),
              QStringList{"tree"});
    const QStringList files = filesBelow(tree);
    for (const QString& f : files)
        for (const QString& part : f.split(u'/')) {
            EXPECT_FALSE(part.startsWith(QLatin1Char('.'))) << f.toStdString();
            EXPECT_LE(part.toUtf8().size(), 255) << f.toStdString();
        }
    EXPECT_TRUE(files.contains(QStringLiteral("tarnwick-index.jsonl")));
    // Plain files a person can read and edit: code as text, attachments under their names.
    QFile pad(tree + QStringLiteral("/a%2Fb%5Cc/name%3A %22quoted%22 %3Cx%3E%7C%2A%3F.txt"));
    ASSERT_TRUE(pad.open(QIODevice::ReadOnly)) << files.join('\n').toStdString();
    EXPECT_EQ(pad.readAll(), QByteArray("LF\nonly\n"));
    QFile zeros(tree + QStringLiteral("/Files/zeros.files/zeros.bin"));
    ASSERT_TRUE(zeros.open(QIODevice::ReadOnly)) << files.join('\n').toStdString();
    EXPECT_EQ(zeros.readAll(), QByteArray(4096, '\0'));

    const QString copy = work("copy.mdb");
    r = tarnwick({"import", tree, "--library", copy});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Imported 21 entries")) << r;
    const auto imported = rowsOf(copy);
    ASSERT_EQ(imported.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i)
        EXPECT_EQ(imported[i], original[i]) << i;

    // A second export of the copy is the same tree, file for file and byte for byte.
    const QString again = work("again");
    ASSERT_EQ(tarnwick({"export", again, "--library", copy}).status, 0);
    ASSERT_EQ(filesBelow(again), files);
    for (const QString& f : files) {
        QFile a(tree + QLatin1Char('/') + f), b(again + QLatin1Char('/') + f);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll()) << f.toStdString();
    }
    // An export goes only into a new or empty folder.
    r = tarnwick({"export", tree});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("not empty")) << r;
}

TEST_F(CliTest, ImportSkipsReplacesOrRenamesWhatTheLibraryHolds)
{
    makeLibrary(library, {{"G", "kept", QStringLiteral("tree"), {}, {}},
                          {"G", "new", QStringLiteral("tree new"), {}, {}}});
    const QString tree = work("tree");
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    const QString target = work("target.mdb");
    makeLibrary(target, {{"G", "KEPT", QStringLiteral("library"), {}, {}}});

    Outcome r = tarnwick({"import", tree, "--library", target});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.err.contains("skipped \"kept\" in group \"G\"")) << r;
    EXPECT_TRUE(r.out.contains("skipped 1")) << r;
    EXPECT_EQ(rowsOf(target), (std::vector<Row>{{"G", "KEPT", QStringLiteral("library"), {}, {}},
                                                 {"G", "new", QStringLiteral("tree new"), {}, {}}}));

    r = tarnwick({"import", tree, "--library", target, "--existing", "rename"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.err.contains("as \"kept (2)\"")) << r;
    EXPECT_EQ(rowsOf(target).size(), 4u);

    r = tarnwick({"import", tree, "--library", target, "--existing", "replace"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(rowsOf(target), (std::vector<Row>{{"G", "kept", QStringLiteral("tree"), {}, {}},
                                                 {"G", "kept (2)", QStringLiteral("tree"), {}, {}},
                                                 {"G", "new", QStringLiteral("tree new"), {}, {}},
                                                 {"G", "new (2)", QStringLiteral("tree new"), {}, {}}}));
}

TEST_F(CliTest, ImportReadsOnlyInsideItsFolderAndIsAllOrNothing)
{
    makeLibrary(library, {{"G", "a", QStringLiteral("a"), {}, {}},
                          {"G", "b", QStringLiteral("b"), {}, {}}});
    const QString tree = work("tree");
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    QFile secret(work("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not for the library");
    secret.close();
    QFile index(tree + QStringLiteral("/tarnwick-index.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // A good index without its end record: the lines added below come before its end.
    const QByteArray good = withoutEndRecord(index.readAll());
    index.close();

    const QString target = work("target.mdb");
    makeLibrary(target, {{"T", "there", QStringLiteral("t"), {}, {}}});
    const auto before = rowsOf(target);
    ASSERT_TRUE(QFile::link(work("secret.txt"), tree + QStringLiteral("/G/link.txt")));
    struct Case {
        const char* name;
        QByteArray extra; // appended to a good index: its first entries would be imported
        const char* says;
    } cases[] = {
        {"a path out of the folder",
         R"({"group":"G","name":"c","code":"../secret.txt"})" "\n", "not a file inside"},
        {"an absolute path",
         QByteArray(R"({"group":"G","name":"c","code":")") + work("secret.txt").toUtf8() +
             "\"}\n",
         "not a file inside"},
        {"a link leading out", R"({"group":"G","name":"c","code":"G/link.txt"})" "\n",
         "not a file inside"},
        {"a missing file", R"({"group":"G","name":"c","code":"G/gone.txt"})" "\n", "it is missing"},
        {"a damaged line", "{\"group\":\n", "Line 4 of the index"},
        {"an entry without a name", R"({"group":"G","code":"G/a.txt"})" "\n", "has no name"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write(good + c.extra);
        index.close();
        const Outcome r = tarnwick({"import", tree, "--library", target});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << "\n" << r;
        EXPECT_TRUE(r.err.contains("nothing was imported")) << c.name << "\n" << r;
        EXPECT_EQ(rowsOf(target), before) << c.name;
    }
    const Outcome r = tarnwick({"import", work("missing")});
    EXPECT_EQ(r.status, 1) << r;
}

// A group or entry name holds at most 255 characters: a command that would store a longer one
// says so and stores nothing, whether the name comes from its arguments or from an index.
TEST_F(CliTest, NamesLongerThanTheLibraryHoldsAreRefusedAndNothingIsStored)
{
    makeLibrary(library, {{"G", "a", QStringLiteral("a"), {}, {}},
                          {"G", "b", QStringLiteral("b"), {}, {}}});
    const QString tree = work("tree");
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    QFile index(tree + QStringLiteral("/tarnwick-index.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // A good index without its end record: the lines added below come before its end.
    const QByteArray good = withoutEndRecord(index.readAll());
    index.close();
    const QString target = work("target.mdb");
    makeLibrary(target, {{"T", "there", QStringLiteral("t"), {}, {}}});

    const QString longest(255, QChar(0x00e9)); // characters, not bytes
    const QString tooLong = longest + QLatin1Char('x');
    const QByteArray longJson = tooLong.toUtf8();
    struct Case {
        const char* name;
        QStringList args;
        QByteArray indexTail; // for an import: lines after the good index
    };
    const std::vector<Case> cases = {
        {"add, name", {"add", "G", tooLong}, {}},
        {"add, group", {"add", tooLong, "c"}, {}},
        {"mv, group", {"mv", "G", "a", tooLong}, {}},
        {"mv, new name", {"mv", "G", "a", "H", tooLong}, {}},
        {"import, name",
         {"import", tree, "--library", target},
         R"({"group":"G","name":")" + longJson + R"("})" "\n"},
        {"import, group",
         {"import", tree, "--library", target},
         R"({"group":")" + longJson + R"(","name":"c"})" "\n"},
    };
    const auto before = rowsOf(library);
    const auto targetBefore = rowsOf(target);
    for (const Case& c : cases) {
        if (!c.indexTail.isEmpty()) {
            ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
            index.write(good + c.indexTail);
            index.close();
        }
        const Outcome r = tarnwick(c.args, "code");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r;
        EXPECT_TRUE(r.err.contains("at most 255 characters, and this one has 256")) << c.name
                                                                                    << "\n" << r;
        EXPECT_EQ(rowsOf(library), before) << c.name;
        EXPECT_EQ(rowsOf(target), targetBefore) << c.name;
    }
    // The longest name a field holds is stored, by either way in.
    Outcome r = tarnwick({"mv", "G", "a", "H", longest});
    EXPECT_EQ(r.status, 0) << r;
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(good + R"({"group":"G","name":")" + longest.toUtf8() + R"("})" "\n" +
                R"({"tarnwick-end":3})" "\n");
    index.close();
    r = tarnwick({"import", tree, "--library", target});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(rowsOf(target).size(), targetBefore.size() + 3);
    EXPECT_EQ(rowsOf(library).size(), before.size());
}

// ---- Beside a window --------------------------------------------------------------------------

// The program's window as another process, on the same settings as the commands.
class WindowProcess {
public:
    explicit WindowProcess(const QProcessEnvironment& env)
    {
        QProcessEnvironment withDisplay = env;
        withDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        withDisplay.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_process.setProcessEnvironment(withDisplay);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TARNWICK_EXE), {});
        m_process.waitForStarted(10000);
    }
    ~WindowProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    bool running()
    {
        m_process.waitForFinished(0); // takes note of an end that came
        return m_process.state() == QProcess::Running;
    }
    void end()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        m_process.waitForFinished(20000);
    }

private:
    QProcess m_process;
};

template <typename F> bool within(int ms, F condition)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

// Whether a process holds a write lock on `file` (the kernel's lock table).
bool heldExclusively(const QString& file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains(" WRITE ") && line.contains(inode))
            return true;
    return false;
}

TEST_F(CliTest, ALibraryHeldByAWindowInSingleUserModeIsRefusedWithTheReason)
{
    makeLibrary(library, smallLibrary());
    const auto before = rowsOf(library);
    WindowProcess window(environment());
    // Waits for the window to hold the library without opening it meanwhile (an exclusive open
    // is refused while any other copy has the library open, even for a moment).
    ASSERT_TRUE(within(60000, [&] { return heldExclusively(library + QStringLiteral(".lck")); }));
    // Every command is refused and says why.
    Outcome r = tarnwick({"list"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("open in a window in single-user mode")) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    for (const QStringList& args :
         {QStringList{"rm", "Strings", "Pad"}, QStringList{"add", "Strings", "New"},
          QStringList{"import", work("none")}, QStringList{"export", work("out")}}) {
        r = tarnwick(args, "code");
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString() << "\n" << r;
        EXPECT_TRUE(r.err.contains("single-user mode")) << r;
    }
    EXPECT_FALSE(QFile::exists(work("out")));
    ASSERT_TRUE(window.running());
    window.end();
    EXPECT_EQ(rowsOf(library), before);
    r = tarnwick({"rm", "Strings", "Pad"});
    EXPECT_EQ(r.status, 0) << r;
}

TEST_F(CliTest, InMultiUserModeCommandsJoinAndRefuseARowAWindowHolds)
{
    makeLibrary(library, smallLibrary());
    setSetting(QStringLiteral("MultiUser"), QStringLiteral("1"));
    WindowProcess window(environment());
    ASSERT_TRUE(within(60000, [&] { return usersOf(library) == 1; }));
    // The window's lock on an entry, as it holds it while the entry is shown.
    lockRow(library, "Strings", "Pad", "Alice");
    const auto before = rowsOf(library);

    // Reads join without a trace in the user list.
    Outcome r = tarnwick({"show", "Strings", "Pad"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("Function Pad()\nEnd Function\n"));
    EXPECT_EQ(usersOf(library), 1);

    for (const QStringList& args :
         {QStringList{"rm", "Strings", "Pad"}, QStringList{"rm", "Strings"},
          QStringList{"mv", "Strings", "Pad", "Files"},
          QStringList{"rename-group", "Strings", "Text"},
          QStringList{"add", "Strings", "Pad", "--replace"}}) {
        r = tarnwick(args, "new code");
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString() << "\n" << r;
        EXPECT_TRUE(r.err.contains("locked by Alice")) << r;
    }
    EXPECT_EQ(rowsOf(library), before);
    // Other rows change while the window is open, and the command leaves the user list as it
    // found it.
    r = tarnwick({"rm", "Strings", "Trim both"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(rowsOf(library).size(), before.size() - 1);
    EXPECT_EQ(usersOf(library), 1);
    ASSERT_TRUE(window.running());
}


// ---- tarnwick copy: between a file and a server, in both directions ------------------------

using dao::testutil::Backend;
using dao::testutil::LibraryPlace;

// The rows in one order whatever the back end's collation (it differs for letters outside
// ASCII).
std::vector<Row> sortedRows(std::vector<Row> rows)
{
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
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    std::vector<Row> rows = hostileLibrary();
    rows.push_back({"日本語", "Every byte", QStringLiteral(""), package("bytes.bin", every),
                    QStringLiteral("bytes.bin")});
    rows.push_back({"日本語", "Large", QVariant(), package("large.dat", binary(3 << 20, 7)),
                    QStringLiteral("large.dat")});
    return rows;
}

class CopyTest : public CliTest, public ::testing::WithParamInterface<std::pair<Backend, Backend>> {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        if (!from.available() || !to.available())
            GTEST_SKIP() << "no test server (run the tests through ctest)";
    }
    static void lockAll(const QString& path)
    {
        auto db = dao::DBEngine::OpenDatabase(path);
        db->Execute(dao::Sql("UPDATE \"CodeTable\" SET \"MultiUserLocked\" = ?, "
                             "\"MultiUserName\" = ?",
                             {true, QStringLiteral("someone")}));
        db->Close();
    }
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
    ASSERT_EQ(expected.size(), copySourceRows().size());

    const Outcome r = tarnwick({"copy", source, target});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QStringLiteral("Copied %1 entries from %2 to %3.\n")
                         .arg(QString::number(expected.size()), source, target)
                         .toUtf8());
    EXPECT_EQ(sortedRows(rowsOf(target)), expected);
    EXPECT_EQ(lockedRows(target), 0);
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
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("already holds 4 entries; nothing was copied")) << r;
    EXPECT_TRUE(r.err.contains("--replace")) << r;
    EXPECT_EQ(sortedRows(rowsOf(target)), before);

    // A target that fails on one row (a trigger of its own on a server, a unique index of its
    // own in a file, which holds no trigger) keeps what it had: one transaction.
    if (to.isServer()) {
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
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(target.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE UNIQUE INDEX tw_refuse ON CodeTable (\"Group\") WHERE "
                               "Description IN ('Large', 'Every byte')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    r = tarnwick({"copy", "--replace", source, target});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("Nothing was copied")) << r;
    EXPECT_EQ(sortedRows(rowsOf(target)), before);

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
    EXPECT_EQ(sortedRows(rowsOf(target)), sortedRows(rowsOf(source)));
}

TEST_P(CopyTest, WhatCannotBeCopiedIsRefusedWithTheReasonAndLeavesNothingBehind)
{
    const QString source = from.name(QStringLiteral("Source.mdb"));
    makeLibrary(source, smallLibrary());
    const auto sourceRows = rowsOf(source);
    const QString host = dao::testutil::serverHost();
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = tarnwick(c.args);
        EXPECT_EQ(r.status, 1) << r;
        EXPECT_TRUE(r.err.contains(c.says)) << r;
        EXPECT_TRUE(r.out.isEmpty()) << r;
    }
    EXPECT_FALSE(QFileInfo::exists(work(QStringLiteral("no such folder"))));
    if (!to.isServer()) {
        EXPECT_FALSE(QFileInfo::exists(to.name()));
    }
    EXPECT_EQ(rowsOf(source), sourceRows);
}

INSTANTIATE_TEST_SUITE_P(Directions, CopyTest,
                         ::testing::Values(std::pair(Backend::File, Backend::Server),
                                           std::pair(Backend::Server, Backend::File),
                                           std::pair(Backend::Server, Backend::Server),
                                           std::pair(Backend::File, Backend::File)),
                         directionName);

} // namespace
