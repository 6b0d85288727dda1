// The command line through the real executable, as a process with no display: exit status,
// standard output and error, and the library's rows before and after. The export and import
// round trip on hostile names and contents, and commands against a window process that holds
// the library.

#include "clifixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// An exported index without its last line, the end record that counts its entries.
QByteArray withoutEndRecord(const QByteArray& index)
{
    const qsizetype end = index.lastIndexOf('\n', index.size() - 2);
    return index.left(end + 1);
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
    r = tarnwick({"rm", "-r", "c"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(rowsOf(library).empty());
}

// ---- Export and import ------------------------------------------------------------------------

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
         {QStringList{"rm", "Strings", "Pad"}, QStringList{"rm", "-r", "Strings"},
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


} // namespace
