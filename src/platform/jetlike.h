#pragma once

// The old engine's LIKE pattern: `*` any run, `?` one character, `#` one digit, `[abc]`,
// `[!abc]`, `[a-z]`; letter case ignored. A pattern is compiled once into segments of
// single-character tokens separated by `*`, and matched left to right; each segment is placed
// at its leftmost fit, so a pattern with stars never backtracks.
//
// A floating segment is looked for by its core, the tokens between its leading and trailing
// runs of `?` (which only say how many characters lie before and after it). A short core of
// literals is found by a string search; any other core by a bit-parallel automaton (one state
// bit per token, one step per character), so the time grows with the text alone however the
// wildcards are placed.
//
// The SQL function matches on SQLite's UTF-8 bytes without converting the text (jetlike_utf8):
// a floating segment is looked for through its longest run of literal characters, scanning for
// that run's rarest byte with memchr, and checked around each hit.

#include <QString>
#include <QStringMatcher>
#include <memory>
#include <vector>

struct sqlite3;

namespace tw::dao {

class LikePattern {
public:
    explicit LikePattern(const QString& pattern);
    bool matches(QStringView text) const;
    // Patterns made of ASCII literals and stars only (the usual find pattern).
    bool isAsciiLiterals() const { return m_asciiLiterals; }
    // The test on UTF-8 text, for patterns whose literal characters are ASCII (hasUtf8Matcher):
    // 1 match, 0 no match, -1 when the text needs the UTF-16 matcher (a wildcard or class meets
    // a character outside the BMP, or bytes that are not UTF-8). ASCII letters of the pattern
    // match ASCII letters of the text in either case.
    bool hasUtf8Matcher() const { return m_utf8; }
    int matchUtf8(const char* text, qsizetype size) const;
    // matchUtf8 for ASCII-literal patterns, which never need the UTF-16 matcher.
    bool matchesUtf8(const char* text, qsizetype size) const { return matchUtf8(text, size) == 1; }
    const QString& pattern() const { return m_pattern; }

private:
    struct Token {
        enum Kind { Literal, AnyChar, Digit, Class } kind = Literal;
        char16_t ch = 0; // Literal: the folded character
        bool negated = false;
        std::vector<std::pair<char16_t, char16_t>> ranges; // Class
    };
    class Automaton;
    // Cores of up to this many tokens are found through a string search and a check at each
    // hit (at most this many steps a character); longer ones by the automaton.
    static constexpr qsizetype kShortCore = 64;
    struct Segment {
        std::vector<Token> tokens;
        // Floating segments: the leading and trailing `?` tokens, and the tokens between them
        // (none when the segment is only `?`).
        int lead = 0;
        int trail = 0;
        std::unique_ptr<Segment> core;
        std::shared_ptr<const Automaton> automaton; // of a core
        QString literal;                            // set when every token is a literal
        std::unique_ptr<QStringMatcher> matcher;
        // The longest run of literal tokens (folded ASCII bytes), where it starts among the
        // tokens, and which of its bytes to scan for (the rarest in code).
        QByteArray anchor;
        int anchorAt = 0;
        int scanIndex = 0;
    };
    bool matchAt(const Segment& s, QStringView text, qsizetype at) const;
    qsizetype find(const Segment& s, QStringView text, qsizetype from) const;
    static bool classHolds(const Token& t, char16_t c);
    static void prepareAnchor(Segment& s);
    static void prepareCore(Segment& s, bool utf8);
    qsizetype findCore(const Segment& core, QStringView text, qsizetype from) const;
    static qsizetype matchAtUtf8(const Segment& s, const char* text, qsizetype size, qsizetype at);
    class AnchorScan;
    static qsizetype findCoreUtf8(const Segment& core, const char* text, qsizetype size,
                                  qsizetype from, qsizetype* end);
    static qsizetype findUtf8(const Segment& s, const char* text, qsizetype size, qsizetype from,
                              qsizetype* end);

    QString m_pattern;
    std::vector<Segment> m_segments;
    bool m_leadingStar = false;
    bool m_trailingStar = false;
    bool m_asciiLiterals = false;
    bool m_utf8 = false;
};

// Replaces SQLite's "like" on a connection with the old engine's LIKE.
void registerJetLike(sqlite3* db);

} // namespace tw::dao
