// The command line as a process on what people do to a library outside the program: an exported
// folder edited by hand and imported again, a whole group removed, a group holding a row that
// has no name.

#include "clitest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace tw;
using namespace tw::clitest;

namespace {

// Makes the parent folders first, because the test writes into folders that export never made,
// such as NewGroup and Pic.files; Truncate makes a write over an existing file replace all of its
// bytes.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A group name too long for a folder name: export cuts its folder's name and keeps the exact
// name in the index only.
const QString kLongGroup = QString(255, QChar(0x00e9));

std::vector<Row> exportedLibrary()
{
    return {
        {"Strings", "Trim both", QStringLiteral("Trim$(s)\r\n"), {}, {}},
        {"Strings", "Pad", QStringLiteral("Function Pad()\n"), {}, {}},
        {"Files", "Logo", QStringLiteral(""), package("logo.png", "PNG bytes"),
         QStringLiteral("logo.png")},
        {"a/b", "slash", QStringLiteral("in a/b"), {}, {}},
        {kLongGroup, "long", QStringLiteral("in the long group"), {}, {}},
    };
}

using FolderImportTest = CliFixture;

// One import of a hand-edited export has to add the new files, skip the entries it already has,
// and name the files it leaves out. Then --existing replace has to take the one edit.
TEST_F(FolderImportTest, EveryEntryFileIsImportedAndEditsThatAreSkippedAreCounted)
{
    makeLibrary(library, exportedLibrary());
    const QString tree = work("tree");
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    // The long group's folder is found by the '~' in its cut name, so the test depends on that
    // mark and not on how the name is cut.
    QString longFolder;
    for (const QString& f : QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (f.contains(QLatin1Char('~')))
            longFolder = f;
    ASSERT_FALSE(longFolder.isEmpty()) << "the long group's folder name is cut";

    // Edited, added and foreign files, as a person (or git) leaves them.
    writeFile(tree + "/Strings/Pad.txt", "Function Pad(n)\n");
    writeFile(tree + "/Strings/Brand.txt", "Const Brand = \"Tarnwick\"\n");
    writeFile(tree + "/Strings/100%25 sure%3F.txt", "sure\n");
    writeFile(tree + "/NewGroup/e.txt", "e\n");
    // The length 6 is given because the bytes hold a zero, which would otherwise end the array at
    // the first byte.
    writeFile(tree + "/NewGroup/Pic.files/pic.bin", QByteArray("\0\1\2pic", 6));
    // Pic.txt next to Pic.files makes one entry: the text becomes its code and the folder's one
    // file becomes its attached file.
    writeFile(tree + "/NewGroup/Pic.txt", "' notes kept with the picture\n");
    writeFile(tree + "/a%2Fb/new in a-b.txt", "new\n");
    writeFile(tree + "/" + longFolder + "/new in long.txt", "new long\n");
    writeFile(tree + "/.git/config", "[core]\n");
    writeFile(tree + "/Strings/.Brand.txt.swp", "swap");
    writeFile(tree + "/README.md", "# my snippets\n");
    writeFile(tree + "/Strings/notes.md", "todo\n");
    writeFile(tree + "/Files/Logo.files/second.png", "another");

    // Added is 6: Brand, 100% sure?, e, Pic, new in a-b and new in long. Skipped is 5, the
    // exported rows, and only Pad differs from its library entry. Left out is 3: README.md,
    // notes.md and second.png.
    Outcome r = tarnwick({"import", tree});
    ASSERT_EQ(r.status, 0) << r;
    // The unchanged entries are skipped without a word, the edited one is named, and the
    // summary says what takes it.
    EXPECT_TRUE(r.out.contains("6 added")) << r;
    EXPECT_TRUE(r.out.contains("skipped 5.")) << r;
    EXPECT_TRUE(r.out.contains("1 of the skipped differ from the library's entries: --existing "
                               "replace takes them"))
        << r;
    EXPECT_TRUE(r.err.contains("skipped \"Pad\" in group \"Strings\"")) << r;
    EXPECT_FALSE(r.err.contains("Trim both")) << r;
    // Files in no entry's place are named with the reason; hidden ones are not read.
    EXPECT_TRUE(r.err.contains("left out \"README.md\": it is no entry's file (a file at the top "
                               "is in no group"))
        << r;
    EXPECT_TRUE(r.err.contains("left out \"Strings/notes.md\"")) << r;
    EXPECT_TRUE(r.err.contains("left out \"Files/Logo.files/second.png\": its folder holds the "
                               "attached file of an entry in the index"))
        << r;
    EXPECT_TRUE(r.out.contains("Left out 3 files")) << r;
    EXPECT_FALSE(r.err.contains(".git")) << r;
    EXPECT_FALSE(r.err.contains(".swp")) << r;

    std::vector<Row> expected = exportedLibrary();
    expected.push_back(
        {"Strings", "Brand", QStringLiteral("Const Brand = \"Tarnwick\"\n"), {}, {}});
    expected.push_back({"Strings", "100% sure?", QStringLiteral("sure\n"), {}, {}});
    expected.push_back({"NewGroup", "e", QStringLiteral("e\n"), {}, {}});
    expected.push_back({"NewGroup", "Pic", QStringLiteral("' notes kept with the picture\n"),
                        package("pic.bin", QByteArray("\0\1\2pic", 6)), QStringLiteral("pic.bin")});
    expected.push_back({"a/b", "new in a-b", QStringLiteral("new\n"), {}, {}});
    expected.push_back({kLongGroup, "new in long", QStringLiteral("new long\n"), {}, {}});
    // Sorts a copy of the rows by (group, name), so the comparison does not depend on the order in
    // which rowsOf returns them.
    auto sorted = [](std::vector<Row> rows) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return std::pair(a.group, a.name) < std::pair(b.group, b.name);
        });
        return rows;
    };
    EXPECT_EQ(sorted(rowsOf(library)), sorted(expected));

    // The option the summary names takes the edit; nothing differs any more.
    r = tarnwick({"import", tree, "--existing", "replace"});
    ASSERT_EQ(r.status, 0) << r;
    for (Row& row : expected)
        if (row.name == QLatin1String("Pad"))
            row.code = QStringLiteral("Function Pad(n)\n");
    EXPECT_EQ(sorted(rowsOf(library)), sorted(expected));
    r = tarnwick({"import", tree});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.out.contains("differ")) << r;
}

// Each bad file makes the whole import fail with status 1 and leaves the target's rows as they
// were. No partial import happens.
TEST_F(FolderImportTest, AnEntryFileThatCannotBeReadIsNamedWithTheReasonAndNothingIsImported)
{
    makeLibrary(library, {{"G", "a", QStringLiteral("a"), {}, {}}});
    const QString tree = work("tree");
    ASSERT_EQ(tarnwick({"export", tree}).status, 0);
    // The import goes into a second library, so that an unchanged target proves nothing was
    // written.
    const QString target = work("target.mdb");
    makeLibrary(target, {{"T", "there", QStringLiteral("t"), {}, {}}});
    const auto before = rowsOf(target);
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"not UTF-8", "G/latin.txt", "caf\xe9\n", "\"G/latin.txt\" is not UTF-8 text"},
        {"a name export never writes", "G/a:b.txt", "x",
         "\"G/a:b.txt\" cannot be read as an entry: its name is not written as export writes "
         "names"},
        {"a folder name export never writes", "New:Group/x.txt", "x",
         "\"New:Group/x.txt\" cannot be read as an entry: the name of its folder"},
        {"two attached files", "G/b.files/two.bin", "2",
         "\"G/b.files/two.bin\" cannot be read as an entry: the entry has an attached file "
         "already"},
    };
    // b.files holds one.bin before the cases run, so the "two attached files" case adds a second
    // file to a folder that already has one.
    writeFile(tree + "/G/b.files/one.bin", "1");
    for (const Case& c : cases) {
        writeFile(tree + "/" + c.file, c.bytes);
        const Outcome r = tarnwick({"import", tree, "--library", target});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r;
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << "\n" << r;
        EXPECT_TRUE(r.err.contains("nothing was imported")) << c.name << "\n" << r;
        EXPECT_EQ(rowsOf(target), before) << c.name;
        // The bad file is removed after its case, so each case fails for its own reason only.
        QFile::remove(tree + "/" + c.file);
    }
    // With the bad files gone the same folder imports.
    const Outcome r = tarnwick({"import", tree, "--library", target});
    EXPECT_EQ(r.status, 0) << r;
    // Two rows are added: the two entries that the cleaned folder holds. The target's own row
    // stays.
    EXPECT_EQ(rowsOf(target).size(), before.size() + 2);
}

// ---- Removing a group -------------------------------------------------------------------------

using RemoveTest = CliFixture;

// rm on a group that holds entries needs -r and otherwise changes nothing. Each removal prints one
// line; the count is not made plural, so it reads "1 entries".
TEST_F(RemoveTest, AGroupWithEntriesGoesOnlyWithRecursiveAndEachRemovalIsSaid)
{
    makeLibrary(library, {{"Strings", "a", QStringLiteral("1"), {}, {}},
                          {"Strings", "b", QStringLiteral("2"), {}, {}},
                          {"Text", "c", QStringLiteral("3"), {}, {}},
                          {"Keep", "d", QStringLiteral("4"), {}, {}}});
    Outcome r = tarnwick({"rm", "Strings"});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.err.contains("Group \"Strings\" holds entries; add --recursive (-r)")) << r;
    EXPECT_TRUE(r.out.isEmpty()) << r;
    EXPECT_EQ(rowsOf(library).size(), 4u);

    r = tarnwick({"rm", "--recursive", "Strings"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("Removed group \"Strings\" with its 2 entries.\n")) << r;
    r = tarnwick({"rm", "-r", "Text"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("Removed group \"Text\" with its 1 entries.\n")) << r;
    // Two arguments name one entry, group then name, and only that entry is removed.
    r = tarnwick({"rm", "Keep", "d"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("Removed entry \"d\" from group \"Keep\".\n")) << r;
    EXPECT_TRUE(rowsOf(library).empty());

    const Outcome help = tarnwick({"rm", "--help"});
    EXPECT_TRUE(help.out.contains("-r, --recursive")) << help;
}

// ---- A row without a name ---------------------------------------------------------------------

using UnnamedRowTest = CliFixture;

// A group listed by list has to be reachable by list and rm even when some or all of its rows have
// a Null name.
TEST_F(UnnamedRowTest, AGroupListedByListIsFoundByListGroupAndRm)
{
    {
        // Made by another tool, whose table lets a row's name be Null.
        auto db = dao::DBEngine::CreateDatabase(library);
        db->Execute(dao::Sql(QStringLiteral(
            "CREATE TABLE \"CodeTable\" (\"Group\" TEXT(255), \"Description\" TEXT(255), "
            "\"Code\" LONGTEXT, \"OLEModule\" LONGBLOB, \"FileName\" TEXT(255))")));
        // A default-built QVariant is null, so it is stored as a Null name. The rows are: B with
        // "named", B with Null, and N with only a Null row.
        const QVariant null;
        for (const auto& [group, name] :
             {std::pair<QString, QVariant>{"B", "named"}, {"B", null}, {"N", null}})
            db->Execute(dao::Sql(QStringLiteral("INSERT INTO \"CodeTable\" (\"Group\", "
                                                "\"Description\", \"Code\") VALUES (?, ?, ?)"),
                                 {group, name, QStringLiteral("code")}));
        db->Close();
        UpgradeDatabase(library);
    }
    Outcome r = tarnwick({"list"});
    ASSERT_EQ(r.status, 0) << r;
    // N is still listed although none of its rows has a name.
    EXPECT_EQ(r.out, QByteArray("B\nN\n"));

    r = tarnwick({"list", "B"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, QByteArray("named\n"));
    // The unnamed row is not printed on out. It is counted on err, so out stays a plain list of
    // names.
    EXPECT_TRUE(r.err.contains("Group \"B\" holds 1 entries without a name")) << r;
    r = tarnwick({"list", "N", "--json"});
    EXPECT_EQ(r.status, 0) << r;
    QJsonParseError error;
    // An empty array is the expected answer. The parse error is checked as well, because output
    // that is not JSON also yields an empty array.
    EXPECT_EQ(QJsonDocument::fromJson(r.out, &error).array(), QJsonArray()) << r;
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r;

    // -r removes N even though its only row has no name; list then shows B alone.
    r = tarnwick({"rm", "-r", "N"});
    EXPECT_EQ(r.status, 0) << r;
    r = tarnwick({"list"});
    EXPECT_EQ(r.out, QByteArray("B\n"));
}

} // namespace
