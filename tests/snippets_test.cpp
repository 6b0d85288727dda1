// `tarnwick export-snippets` and `import-snippets` through the real program: a group out to a
// file in the editor snippet format and back, byte for byte; a file written by hand with every
// field, comments and trailing commas; and malformed files, refused with the line and column
// and nothing imported.

#include "commandfixture.h"
#include "olepackage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

using namespace tw;
using namespace tw::test;

namespace {

// Fills only the group, name and code of a row; any entry that needs an attached package or file
// name has those set by the caller afterwards, as the logo entry below does.
EntryRow entry(const QString& group, const QString& name, const QVariant& code)
{
    EntryRow e;
    e.group = group;
    e.description = name;
    e.code = code;
    return e;
}

// Maps each name in one group to its code, ignoring rows of other groups, so two libraries can be
// compared without regard to row order; if a group held a name twice, the later row's code would
// win.
std::map<QString, QVariant> codesIn(const std::vector<EntryRow>& rows, const QString& group)
{
    std::map<QString, QVariant> codes;
    for (const EntryRow& r : rows)
        if (r.group == group)
            codes[r.description] = r.code;
    return codes;
}

class SnippetsTest : public CommandTest {
protected:
    // When the file cannot be opened the failed expectation is recorded and the test goes on with
    // whatever readAll returns, so the later comparisons fail instead of the run stopping.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    // The whole byte count must be written; the full path is returned and the file is closed when
    // f goes out of scope, so the program run afterwards reads it complete and its error text can
    // be checked for that path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(work(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    }
};

TEST_F(SnippetsTest, AGroupGoesOutAndComesBackByteForByte)
{
    // An entry carrying an attached package is not turned into a snippet: the export names it as
    // skipped and leaves it out of the count.
    EntryRow attached = entry("Code", "Logo", QStringLiteral(""));
    attached.package = OlePackage::fromContents("logo.png", QByteArray(300, '\x89')).toStream();
    attached.fileName = QStringLiteral("logo.png");
    const std::vector<EntryRow> rows = {
        entry("Code", "Trim both", QStringLiteral("Dim s As String\r\ns = Trim$(s)\r\n")),
        entry("Code", "Lines", QStringLiteral("one\ntwo\n\nfour\n")),
        entry("Code", "Mixed", QStringLiteral("a\r\nb\nc\rd")),
        entry("Code", "Template look-alikes",
              QStringLiteral("s = \"${1:name}\" & $HOME & \"$0\"\n' \\$ \\\\ \\} }\n")),
        entry("Code", "Empty", QStringLiteral("")),
        entry("Code", "No newline", QStringLiteral("x = 1")),
        entry("Code", "Ünïcödé \"quoted\" / slash", QStringLiteral("' ✓ €\ttab\x01")),
        attached,
        entry("Other", "Not exported", QStringLiteral("x")),
    };
    makeLibrary(library, rows);
    const QString file = work(QStringLiteral("code.json"));
    Outcome r = tarnwick({QStringLiteral("export-snippets"), QStringLiteral("Code"), file});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Exported 7 entries")) << r;
    EXPECT_TRUE(r.err.contains("skipped \"Logo\"")) << r;
    const QByteArray exported = read(file);

    // The file is the format: an object of snippets with prefix, description and body, lines
    // in an array where they end in "\n" alone.
    const QJsonObject snippets = QJsonDocument::fromJson(exported).object();
    // Nine rows, less the attached logo and the one in group "Other", leave 7 snippets.
    ASSERT_EQ(snippets.size(), 7);
    const QJsonObject lines = snippets.value(QStringLiteral("Lines")).toObject();
    EXPECT_EQ(lines.value(QStringLiteral("prefix")).toString(), QStringLiteral("Lines"));
    EXPECT_TRUE(lines.value(QStringLiteral("description")).isString());
    // Code ending in "\n" alone is split at each "\n": "one\ntwo\n\nfour\n" gives five lines, the
    // final newline producing the trailing empty one.
    EXPECT_EQ(lines.value(QStringLiteral("body")).toArray(),
              (QJsonArray{"one", "two", "", "four", ""}));
    // Code with "\r\n" stays one string, and each "$" is written as "\$" so that it cannot be read
    // as a tab stop or variable.
    EXPECT_EQ(snippets.value(QStringLiteral("Trim both")).toObject().value("body").toString(),
              QStringLiteral("Dim s As String\r\ns = Trim\\$(s)\r\n"));
    // Every "$" on the first line is escaped, whether or not it looks like a template.
    EXPECT_EQ(snippets.value(QStringLiteral("Template look-alikes"))
                  .toObject()
                  .value("body")
                  .toArray()
                  .first()
                  .toString(),
              QStringLiteral("s = \"\\${1:name}\" & \\$HOME & \"\\$0\""));

    // Back into another library: the same names and code, byte for byte.
    const QString other = work(QStringLiteral("Other.mdb"));
    r = tarnwick({QStringLiteral("--library"), other, QStringLiteral("import-snippets"), file,
                  QStringLiteral("Back")});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Imported 7 snippets into group \"Back\"")) << r;
    // The skipped logo never reached the file, so it is not expected back.
    auto expected = codesIn(rows, QStringLiteral("Code"));
    expected.erase(QStringLiteral("Logo"));
    const auto back = codesIn(rowsOf(other), QStringLiteral("Back"));
    ASSERT_EQ(back.size(), expected.size());
    for (const auto& [name, code] : expected) {
        ASSERT_TRUE(back.count(name)) << name.toStdString();
        // Compared as UTF-8 bytes so that any change to a carriage return, tab, control character
        // or accented letter shows up.
        EXPECT_EQ(back.at(name).toString().toUtf8(), code.toString().toUtf8())
            << name.toStdString();
    }
    // And out again: the same file.
    const QString again = work(QStringLiteral("again.json"));
    r = tarnwick({QStringLiteral("--library"), other, QStringLiteral("export-snippets"),
                  QStringLiteral("Back"), again});
    ASSERT_EQ(r.status, 0) << r;
    // Exporting group "Back" yields the very bytes exported from group "Code", so nothing in the
    // file depends on the group's name.
    EXPECT_EQ(read(again), exported);

    // A second import holds every name: skipped, or added under new names.
    r = tarnwick({QStringLiteral("--library"), other, QStringLiteral("import-snippets"), file,
                  QStringLiteral("Back"), QStringLiteral("--existing"), QStringLiteral("rename")});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(codesIn(rowsOf(other), QStringLiteral("Back")).count(QStringLiteral("Lines (2)")));
}

TEST_F(SnippetsTest, AFileWrittenByHandWithEveryFieldComesIn)
{
    const QString file = write(QStringLiteral("vb.code-snippets"), R"({
  // Snippets kept by hand.
  "Message box": {
    "prefix": ["msg", "msgbox"],
    "scope": "vb,vba",
    "body": [
      "MsgBox \"${1:Hello}\", ${2|vbOKOnly,vbYesNo|}",
      "\t$0"
    ],
    "description": "Shows a message box", /* trailing commas follow */
  },
  "Literal": {
    "prefix": "lit",
    "body": "cost = \"\\$5\" ' \\\\ and \\} and $ alone\r\nEnd",
  },
  "Home": { "prefix": "home", "body": "p = \"$HOME\" & \"${TM_FILENAME:file.bas}\"" },
}
)");
    Outcome r = tarnwick({QStringLiteral("import-snippets"), file});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.out.contains("Imported 3 snippets into group \"vb\"")) << r;
    // Three come from the message box (two placeholders and $0) and two from the Home body ($HOME
    // and the TM_FILENAME variable): 3 + 2 = 5; the escaped and lone dollars in "Literal" are not
    // counted.
    EXPECT_TRUE(r.out.contains("5 tab stops, placeholders and variables")) << r;
    const auto codes = codesIn(rowsOf(library), QStringLiteral("vb"));
    ASSERT_EQ(codes.size(), 3u);
    // A placeholder becomes its default text, a choice its first option, $0 disappears, and array
    // lines are joined with "\n".
    EXPECT_EQ(codes.at(QStringLiteral("Message box")).toString(),
              QStringLiteral("MsgBox \"Hello\", vbOKOnly\n\t"));
    // The escapes for dollar, backslash and brace are undone, a lone "$" is kept, and the "\r\n"
    // inside the string survives.
    EXPECT_EQ(codes.at(QStringLiteral("Literal")).toString(),
              QStringLiteral("cost = \"$5\" ' \\ and } and $ alone\r\nEnd"));
    // $HOME is kept as written, while the TM_FILENAME variable gives way to its default,
    // "file.bas".
    EXPECT_EQ(codes.at(QStringLiteral("Home")).toString(),
              QStringLiteral("p = \"$HOME\" & \"file.bas\""));
}

TEST_F(SnippetsTest, AMalformedFileIsRefusedWithItsLineAndColumnAndNothingComesIn)
{
    // A single existing entry in the target group shows, after each refused file, that the library
    // was left as it was.
    makeLibrary(library, {entry("vb", "Kept", QStringLiteral("as it was"))});
    struct Case {
        const char* what;
        QByteArray json;
        QString says;
    };
    const Case cases[] = {
        {"a missing comma", "{\n  \"a\": {\"body\": \"x\"}\n  \"b\": {\"body\": \"y\"}\n}\n",
         QStringLiteral("line 3, column 4")},
        {"a string never closed", "{\n  \"a\": {\"body\": \"x}\n}\n",
         QStringLiteral("line 4, column 1")},
        {"a comment never closed", "{\n  \"a\": {\"body\": \"x\"} /* open\n}\n",
         QStringLiteral("line 4, column 1")},
        {"a word out of place", "{\n  \"ä\": {\"body\": nope}\n}\n",
         QStringLiteral("line 2, column 19")},
        {"no object", "[\"a\"]\n", QStringLiteral("holds no object of snippets")},
        {"a snippet with no body", "{\"a\": {\"prefix\": \"a\"}, \"b\": {\"body\": \"y\"}}",
         QStringLiteral("the snippet \"a\" has no body")},
        {"a body line that is no text", "{\"a\": {\"body\": [\"x\", 2]}}",
         QStringLiteral("the body of the snippet \"a\" holds a line that is not text")},
        {"a snippet that is no object", "{\"a\": \"body\"}",
         QStringLiteral("the snippet \"a\" is not an object")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = write(QStringLiteral("bad.json"), c.json);
        const Outcome r = tarnwick({QStringLiteral("import-snippets"), file, QStringLiteral("vb")});
        EXPECT_EQ(r.status, 1) << r;
        const QString err = QString::fromUtf8(r.err);
        EXPECT_TRUE(err.contains(file)) << r;
        EXPECT_TRUE(err.contains(c.says)) << "missing: " << c.says.toStdString() << "\n" << r;
        // Matching "othing" accepts the word whether or not it begins a sentence.
        EXPECT_TRUE(err.contains(QStringLiteral("othing was imported"))) << r;
        const auto codes = codesIn(rowsOf(library), QStringLiteral("vb"));
        // Every case writes the same bad.json over the last one, so each refusal is checked
        // against the one kept entry.
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes.begin()->second.toString(), QStringLiteral("as it was"));
    }
}

} // namespace
