#include "findfilter.h"
#include "findlibrary.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::findtest;

namespace {

class FindFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("Code.mdb");
        makeFindLibrary(path, {
                                  {"Strings", "Quote \"here\"", "MsgBox \"Hello\"", {}},
                                  {"Strings", "O'Brien's helper", "x = 1", {}},
                                  {"Basics", "Dim helper", "Dim s As String", {}},
                                  {"Basics", "Loop", "For i = 1 To 10: Next ' count", {}},
                                  {"Basics", "Value", "Total = 42", {}},
                                  {"Basics", "no code", QVariant(), {}},
                                  {"Findable group", "plain", "nothing here", {}},
                                  {"Files", "attached", QVariant(), "findme.bas"},
                                  {"Files", "Array[1]", "a(1) = 2", {}},
                              });
        db = dao::DBEngine::OpenDatabase(path);
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<dao::Database> db;
};

TEST_F(FindFilterTest, SelectsTheEntriesWhoseDescriptionOrCodeHoldsTheText)
{
    const QStringList all = {"Basics|Dim helper",     "Basics|Loop",
                             "Basics|no code",        "Basics|Value",
                             "Files|Array[1]",        "Files|attached",
                             "Findable group|plain",  "Strings|O'Brien's helper",
                             "Strings|Quote \"here\""};
    const struct {
        QString text;
        QStringList rows;
    } cases[] = {
        // An empty text and a lone star select every entry (every description is set).
        {"", all},
        {"*", all},
        // Letter case does not matter; the code is searched as well as the description.
        {"DIM", {"Basics|Dim helper"}},
        {"string", {"Basics|Dim helper"}}, // not the group "Strings"
        // Quotes and apostrophes are plain characters of the text.
        {"\"", {"Strings|Quote \"here\""}},
        {"\"Hello\"", {"Strings|Quote \"here\""}},
        {"'", {"Basics|Loop", "Strings|O'Brien's helper"}},
        {"O'Brien's", {"Strings|O'Brien's helper"}},
        // Group names and attachment file names are not searched.
        {"Findable", {}},
        {"findme", {}},
        // The old engine's wildcards stay wildcards.
        {"Val?e", {"Basics|Value"}},
        {"4#", {"Basics|Value"}},
        {"[0-9][0-9]", {"Basics|Loop", "Basics|Value"}},
        {"H[aeiou]llo", {"Strings|Quote \"here\""}},
        {"Dim*String", {"Basics|Dim helper"}},
        // An unclosed bracket is found as itself.
        {"Array[", {"Files|Array[1]"}},
        // The text is used as typed: not trimmed.
        {" = 1", {"Basics|Loop", "Strings|O'Brien's helper"}},
        {"x = 1 ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TreeRows got = readLikeTheTree(*db, FindClause(c.text));
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(got.count, c.rows.size());
    }
}

TEST_F(FindFilterTest, TheTextNeverBecomesSqlText)
{
    const QString hostile = QStringLiteral("\") OR 1=1 OR (\"x' --");
    const dao::Sql clause = FindClause(hostile);
    EXPECT_FALSE(clause.text.contains(QStringLiteral("1=1")));
    EXPECT_EQ(clause.params, QVariantList({"*" + hostile + "*", "*" + hostile + "*"}));
    EXPECT_TRUE(readLikeTheTree(*db, clause).rows.isEmpty());
}

} // namespace
