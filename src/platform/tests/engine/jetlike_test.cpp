#include "backendtestutil.h"
#include "jetlike.h"

#include <QRandomGenerator>

using namespace tw;
using namespace tw::dao;
using namespace tw::dao::testutil;

namespace {

struct LikeCase {
    const char16_t* pattern;
    const char16_t* text;
    bool expected;
    // A character outside the basic plane is two UTF-16 units to the file's LIKE but one
    // character to the server's, so `?` and `[..]` judge it differently there.
    bool sameOnServer = true;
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
    {u"*item1?(*", u"Public Function Item12(ByVal", true},
    {u"*item1?(*", u"item1(x) item13)", false},
    {u"*item1?(*", u"xitem1é(", true},
    {u"*item1?(*", u"item1\U0001F600(", false, false}, // `?` is one UTF-16 unit, as in the old engine
    {u"*m?(*", u"m\U0001F600(", false, false},
    {u"*?(*", u"\U0001F600(", true},
    {u"*[!a]b*", u"aab éb", true},
    {u"*#x", u"a1x", true},
    {u"*#x", u"a1xx", false},
    {u"?é*", u"aÉtoile", true},
    {u"a?", u"a\U0001F600", false, false},
    {u"*ab", u"x\U0001F600b", false},
};

TEST(JetLike, MatchesTheOldEngineWildcards)
{
    for (const LikeCase& c : likeCases) {
        const QString p = QString::fromUtf16(c.pattern);
        const QString t = QString::fromUtf16(c.text);
        EXPECT_EQ(JetLike(p, t), c.expected)
            << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
        // The byte matcher the SQL function uses agrees wherever it answers.
        const LikePattern compiled(p);
        if (compiled.hasUtf8Matcher()) {
            const QByteArray utf8 = t.toUtf8();
            const int m = compiled.matchUtf8(utf8.constData(), utf8.size());
            if (m >= 0) {
                EXPECT_EQ(m == 1, c.expected) << "bytes: pattern '" << p.toStdString() << "' text '"
                                              << t.toStdString() << "'";
            }
            if (compiled.isAsciiLiterals()) {
                EXPECT_EQ(compiled.matchesUtf8(utf8.constData(), utf8.size()), c.expected);
            }
        }
    }
}

// Random patterns and texts: wherever the byte matcher answers, it answers as the character
// matcher; it hands over only for texts with characters outside the BMP.
TEST(JetLike, BytesAndCharactersAgree)
{
    const QStringList patternParts = {"a", "b", "A", "1", "(", "*", "?", "#", "[a-c]", "[!b]", "é"};
    const QStringList textParts = {"a", "b", "B", "c", "1", "(", "x", "é", "É", "\U0001F600"};
    QRandomGenerator rng(11);
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
        QString p, t;
        for (int n = int(rng.bounded(7)); n > 0; --n)
            p += patternParts.at(int(rng.bounded(patternParts.size())));
        for (int n = int(rng.bounded(12)); n > 0; --n)
            t += textParts.at(int(rng.bounded(textParts.size())));
        const LikePattern compiled(p);
        if (!compiled.hasUtf8Matcher())
            continue;
        const QByteArray utf8 = t.toUtf8();
        const int m = compiled.matchUtf8(utf8.constData(), utf8.size());
        if (m < 0) {
            EXPECT_TRUE(t.contains(QChar::highSurrogate(0x1F600)))
                << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
            continue;
        }
        ++answered;
        ASSERT_EQ(m == 1, compiled.matches(t))
            << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
    }
    EXPECT_GT(answered, 10000);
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
    // On bytes: every third byte begins the literal run and each try fails after the wildcard;
    // a scan that looked for the run's other letter case afresh at each try would take
    // minutes.
    const QByteArray bytes = QByteArray("aab").repeated(2'800'000);
    EXPECT_EQ(LikePattern(QStringLiteral("*aab?c*")).matchUtf8(bytes.constData(), bytes.size()), 0);
    EXPECT_EQ(LikePattern(QStringLiteral("*AAB?A*")).matchUtf8(bytes.constData(), bytes.size()), 1);
}

using LikeInSql = BackendTest;

TEST_P(LikeInSql, TheWholeTableGivesTheSameAnswersInSql)
{
    const QString path = place.newLibrary();
    auto db = DBEngine::OpenDatabase(path);
    for (const LikeCase& c : likeCases) {
        if (place.isServer() && !c.sameOnServer)
            continue;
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
