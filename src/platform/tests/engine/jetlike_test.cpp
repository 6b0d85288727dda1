#include "backendtestutil.h"
#include "jetlike.h"

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

struct LikeCase {
    const char16_t* pattern;
    const char16_t* text;
    bool expected;
};

const LikeCase likeCases[] = {
    {u"*", u"", true},
    {u"*", u"anything", true},
    {u"**", u"", true},
    {u"", u"", true},
    {u"", u"a", false},
    {u"abc", u"abc", true},
    {u"abc", u"ABC", true},
    {u"abc", u"abcd", false},
    {u"*abc*", u"xxAbCxx", true},
    {u"*abc*", u"xxabxcx", false},
    {u"a*", u"abc", true},
    {u"a*", u"bac", false},
    {u"*c", u"abc", true},
    {u"*c", u"abcd", false},
    {u"a*c", u"ac", true},
    {u"a*c", u"abbbc", true},
    {u"a*c", u"abbbcd", false},
    {u"ab*ba", u"aba", false}, // the two ends must not share a character
    {u"a*b*c", u"aXbYc", true},
    {u"a*b*c", u"aXcYb", false},
    {u"*a*a*a*", u"banana", true},
    {u"*a*a*a*a*", u"banana", false},
    {u"?", u"x", true},
    {u"?", u"", false},
    {u"a?c", u"abc", true},
    {u"a?c", u"ac", false},
    {u"*?", u"", false},
    {u"#", u"7", true},
    {u"#", u"x", false},
    {u"a#b", u"a5b", true},
    {u"[abc]", u"b", true},
    {u"[abc]", u"B", true},
    {u"[abc]", u"d", false},
    {u"[!abc]", u"d", true},
    {u"[!abc]", u"a", false},
    {u"[a-f]x", u"Dx", true},
    {u"[a-f]x", u"gx", false},
    {u"[A-F]", u"c", true},
    {u"[*]", u"*", true},
    {u"[*]", u"a", false},
    {u"a[?]", u"a?", true},
    {u"a[?]", u"ab", false},
    {u"[#]", u"#", true},
    {u"[#]", u"1", false},
    {u"*[0-9]", u"Version 2", true},
    {u"*Sub *(*)*", u"Public Sub Main()\nEnd Sub", true},
    {u"[", u"[", true}, // an unclosed bracket stands for itself
    {u"*ÄRGER*", u"kein ärger hier", true},
    {u"é", u"É", true},
    {u"*'*", u"Dim s ' comment", true},
    {u"*rger*", u"kein ÄRGER hier", true},
    {u"*Ä*", u"xäx", true},
    {u"ä*x", u"Äbx", true},
    {u"*b", u"äääb", true},
    {u"?b", u"äb", true},
    {u"*item7(*", u"Function Item77(", false},
    {u"*item7(*", u"Function ITEM7(", true},
    {u"a*", u"", false},
    {u"*ab", u"b", false},
    {u"*\"*", u"say \"hi\"", true},
};

TEST(JetLike, MatchesTheOldEngineWildcards)
{
    for (const LikeCase& c : likeCases) {
        const QString p = QString::fromUtf16(c.pattern);
        const QString t = QString::fromUtf16(c.text);
        EXPECT_EQ(JetLike(p, t), c.expected)
            << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
        // The byte matcher the SQL function uses for plain patterns agrees.
        const LikePattern compiled(p);
        if (compiled.isAsciiLiterals()) {
            const QByteArray utf8 = t.toUtf8();
            EXPECT_EQ(compiled.matchesUtf8(utf8.constData(), utf8.size()), c.expected)
                << "bytes: pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
        }
    }
}

TEST(JetLike, LongTextsDoNotBacktrack)
{
    // A text of a few megabytes of near misses: stars would make a backtracking matcher
    // quadratic (hours on this text, far past the test run's time limit); the segment matcher
    // answers at once. bench/engine_bench measures how the time grows with the text.
    const QString text = QStringLiteral("a").repeated(2'000'000) + QStringLiteral("b");
    EXPECT_FALSE(JetLike(QStringLiteral("*a*c*"), text));
    EXPECT_TRUE(JetLike(QStringLiteral("*a*b"), text));
    EXPECT_FALSE(JetLike(QStringLiteral("*aab?*"), text));
}

using LikeInSql = BackendTest;

TEST_P(LikeInSql, TheWholeTableGivesTheSameAnswersInSql)
{
    const QString path = place.newLibrary();
    auto db = DBEngine::OpenDatabase(path);
    for (const LikeCase& c : likeCases) {
        const QString p = QString::fromUtf16(c.pattern);
        const QString t = QString::fromUtf16(c.text);
        auto rs = db->OpenRecordset(Sql("SELECT ? LIKE ? AS m, ? NOT LIKE ? AS n", {t, p, t, p}),
                                    dbOpenSnapshot);
        EXPECT_EQ(rs->Fields("m").toBool(), c.expected)
            << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
        EXPECT_EQ(rs->Fields("n").toBool(), !c.expected)
            << "NOT LIKE: pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
    }
}

TEST_P(LikeInSql, ReplacesLikeInSql)
{
    const QString path = place.newLibrary();
    auto db = DBEngine::OpenDatabase(path);
    addEntry(*db, "G", "one", "Dim x As Integer ' first");
    addEntry(*db, "G", "two", "x = 5%");
    addEntry(*db, "G", "three", "Sub Main_Now()");
    addEntry(*db, "G", "four", QVariant()); // Null code matches no pattern
    auto count = [&](const QString& pattern) {
        auto rs = db->OpenRecordset(
            Sql("SELECT * FROM \"CodeTable\" WHERE \"Code\" LIKE ?", {pattern}), dbOpenSnapshot);
        return rs->RecordCount();
    };
    EXPECT_EQ(count("*dim*"), 1);
    EXPECT_EQ(count("*"), 3);
    EXPECT_EQ(count("*#%*"), 1);  // `%` is an ordinary character here
    EXPECT_EQ(count("*n_n*"), 1); // and so is `_`
    EXPECT_EQ(count("*[xy] = *"), 1);
    EXPECT_EQ(count("%"), 0);
    // Names compare without regard to case in LIKE too, also in the case-blind key columns,
    // and a pattern written in the SQL text is the old engine's pattern as well.
    auto names = db->OpenRecordset(
        Sql("SELECT * FROM \"CodeTable\" WHERE \"Group\" LIKE 'g' AND \"Description\" LIKE "
            "?",
            {"T*"}),
        dbOpenSnapshot);
    EXPECT_EQ(names->RecordCount(), 2);
}

TW_BOTH_BACKENDS(LikeInSql);

} // namespace
