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
    {u"*item1?(*", u"item1\U0001F600(", false,
     false}, // `?` is one UTF-16 unit, as in the old engine
    {u"*m?(*", u"m\U0001F600(", false, false},
    {u"*?(*", u"\U0001F600(", true},
    {u"*[!a]b*", u"aab éb", true},
    {u"*#x", u"a1x", true},
    {u"*#x", u"a1xx", false},
    {u"?é*", u"aÉtoile", true},
    {u"a?", u"a\U0001F600", false, false},
    {u"*ab", u"x\U0001F600b", false},
    // Runs of `?` around a segment's core only say how many characters lie before and after.
    {u"*???#*", u"ab1", false},
    {u"*???#*", u"abc1", true},
    {u"*#???*", u"1ab", false},
    {u"*#???*", u"x1abc", true},
    {u"*??*", u"a", false},
    {u"*??*", u"ab", true},
    {u"*a??b*c", u"xa12bxc", true},
    {u"*a??b*c", u"xa1bxc", false},
    {u"*?a?*?b?*", u"xaxxbx", true},
    {u"*?a?*?b?*", u"xaxbx", false}, // the two segments cannot share the character between
    {u"*?[!x]?*", u"xxx", false},
    {u"*?[!x]?*", u"xxyx", true},
    {u"*??\U0001F600*", u"ab\U0001F600", true},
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

// The old engine's LIKE as written down plainly: a table of which pattern prefixes match which
// text prefixes, on UTF-16 units. Slow (pattern x text) but obviously right.
bool plainLike(const QString& pattern, const QString& text)
{
    struct Tok {
        int kind = 0; // 0 literal, 1 star, 2 any, 3 digit, 4 class
        bool negated = false;
        QList<QPair<char16_t, char16_t>> ranges;
        char16_t ch = 0;
    };
    auto fold = [](char16_t c) { return QChar(c).toCaseFolded().unicode(); };
    QList<Tok> toks;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        Tok t;
        const char16_t c = pattern[i].unicode();
        const qsizetype close = c == '[' ? pattern.indexOf(QLatin1Char(']'), i + 1) : -1;
        if (c == '*') {
            t.kind = 1;
        } else if (c == '?') {
            t.kind = 2;
        } else if (c == '#') {
            t.kind = 3;
        } else if (close > 0) {
            t.kind = 4;
            qsizetype j = i + 1;
            if (j < close && pattern[j] == QLatin1Char('!')) {
                t.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                if (j + 2 < close && pattern[j + 1] == QLatin1Char('-')) {
                    t.ranges.append({pattern[j].unicode(), pattern[j + 2].unicode()});
                    j += 2;
                } else {
                    t.ranges.append({pattern[j].unicode(), pattern[j].unicode()});
                }
            }
            i = close;
        } else {
            t.ch = fold(c);
        }
        toks.append(t);
    }
    auto holds = [&](const Tok& t, char16_t c) {
        switch (t.kind) {
        case 0:
            return fold(c) == t.ch;
        case 2:
            return true;
        case 3:
            return c >= '0' && c <= '9';
        default: {
            const char16_t forms[] = {c, fold(c), QChar(c).toUpper().unicode()};
            bool in = false;
            for (const auto& [lo, hi] : t.ranges)
                for (char16_t f : forms)
                    in = in || (f >= lo && f <= hi);
            return in != t.negated;
        }
        }
    };
    // row[j]: the tokens so far match the first j units of the text.
    const qsizetype n = text.size();
    std::vector<char> row(size_t(n + 1), 0);
    row[0] = 1;
    for (const Tok& t : toks) {
        std::vector<char> next(size_t(n + 1), 0);
        for (qsizetype j = 0; j <= n; ++j) {
            if (t.kind == 1)
                next[size_t(j)] = row[size_t(j)] || (j > 0 && next[size_t(j - 1)]);
            else if (j > 0)
                next[size_t(j)] = row[size_t(j - 1)] && holds(t, text[j - 1].unicode());
        }
        row = std::move(next);
    }
    return row[size_t(n)];
}

// Both matchers (on characters, and on bytes wherever that one answers) against the plain one.
void expectPlainAnswer(const QString& p, const QString& t)
{
    const bool expected = plainLike(p, t);
    const LikePattern compiled(p);
    ASSERT_EQ(compiled.matches(t), expected)
        << "pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
    if (compiled.hasUtf8Matcher()) {
        const QByteArray utf8 = t.toUtf8();
        const int m = compiled.matchUtf8(utf8.constData(), utf8.size());
        if (m >= 0) {
            ASSERT_EQ(m == 1, expected)
                << "bytes: pattern '" << p.toStdString() << "' text '" << t.toStdString() << "'";
        }
    }
}

TEST(JetLike, TheTableAgreesWithThePlainMatcher)
{
    for (const LikeCase& c : likeCases) {
        const QString p = QString::fromUtf16(c.pattern);
        const QString t = QString::fromUtf16(c.text);
        EXPECT_EQ(plainLike(p, t), c.expected) << "pattern '" << p.toStdString() << "'";
    }
}

// Short random patterns and texts, and long segments (past one machine word of states) cut
// from the text they are matched against, with some characters turned into wildcards.
TEST(JetLike, RandomPatternsAnswerAsThePlainMatcher)
{
    QRandomGenerator rng(23);
    const QStringList patternParts = {"a", "B", "1", "*", "?", "??", "#", "[a-b]", "[!a]", "é"};
    const QStringList textParts = {"a", "b", "A", "1", "2", "x", "é", "É", "\U0001F600"};
    for (int i = 0; i < 20000; ++i) {
        QString p, t;
        for (int n = int(rng.bounded(9)); n > 0; --n)
            p += patternParts.at(int(rng.bounded(patternParts.size())));
        for (int n = int(rng.bounded(16)); n > 0; --n)
            t += textParts.at(int(rng.bounded(textParts.size())));
        expectPlainAnswer(p, t);
    }
    const QString letters = QStringLiteral("ab1é");
    for (int i = 0; i < 400; ++i) {
        QString t;
        for (int n = 150 + int(rng.bounded(100)); n > 0; --n)
            t += letters.at(int(rng.bounded(letters.size())));
        const int length = 50 + int(rng.bounded(100));
        const int from = int(rng.bounded(t.size() - length));
        QString p = QStringLiteral("*");
        for (int k = 0; k < length; ++k) {
            const QChar c = t.at(from + k);
            const int r = int(rng.bounded(10));
            p += r == 0   ? QStringLiteral("?")
                 : r == 1 ? (c.isDigit() ? QStringLiteral("#") : QStringLiteral("[!1]"))
                          : QString(c);
        }
        if (i % 2) // a near miss
            p[1 + int(rng.bounded(length))] = QLatin1Char('b');
        p += QLatin1Char('*');
        expectPlainAnswer(p, t);
        expectPlainAnswer(p.mid(1), t.mid(from)); // anchored at the start
    }
}

TEST(JetLike, WildcardRunsTakeTimeLinearInTheText)
{
    // 9,999 `?` then `#`: tried at every place, the segment would cost 10,000 steps a
    // character (10^10 on this text); its `?` only say where the digit may be.
    const QString question = QStringLiteral("?").repeated(9999);
    const QString text = QStringLiteral("x").repeated(1'000'000) + QStringLiteral("7");
    const QByteArray bytes = text.toUtf8();
    const LikePattern digitLate(QLatin1Char('*') + question + QStringLiteral("#*"));
    EXPECT_TRUE(digitLate.matches(text));
    EXPECT_EQ(digitLate.matchUtf8(bytes.constData(), bytes.size()), 1);
    const LikePattern tooFar(QLatin1Char('*') + question + QStringLiteral("#?*"));
    EXPECT_FALSE(tooFar.matches(text));
    EXPECT_EQ(tooFar.matchUtf8(bytes.constData(), bytes.size()), 0);
    // A core of wildcards between digits, longer than a machine word of states: every digit
    // starts a run of states that lives 200 characters.
    const QString digits = QStringLiteral("1x").repeated(500'000);
    const QByteArray digitBytes = digits.toUtf8();
    const QString gap = QStringLiteral("?").repeated(200);
    const LikePattern wide(QStringLiteral("*#") + gap + QStringLiteral("[x]#xx*"));
    EXPECT_FALSE(wide.matches(digits));
    EXPECT_EQ(wide.matchUtf8(digitBytes.constData(), digitBytes.size()), 0);
    const LikePattern wideHit(QStringLiteral("*#") + gap + QStringLiteral("[x]#x#*"));
    EXPECT_TRUE(wideHit.matches(digits));
    EXPECT_EQ(wideHit.matchUtf8(digitBytes.constData(), digitBytes.size()), 1);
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
