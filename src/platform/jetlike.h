#pragma once

// The old engine's LIKE pattern: `*` any run, `?` one character, `#` one digit, `[abc]`,
// `[!abc]`, `[a-z]`; letter case ignored. A pattern is compiled once into segments of
// single-character tokens separated by `*`, and matched left to right; each segment is placed
// at its leftmost fit, so a pattern with stars never backtracks.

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
    // The same test on UTF-8 text, for patterns made of ASCII literals and stars only (the
    // usual find pattern): no conversion of the text, a folded Horspool search on its bytes.
    bool isAsciiLiterals() const { return m_asciiLiterals; }
    bool matchesUtf8(const char* text, qsizetype size) const;
    const QString& pattern() const { return m_pattern; }

private:
    struct Token {
        enum Kind { Literal, AnyChar, Digit, Class } kind = Literal;
        char16_t ch = 0; // Literal: the folded character
        bool negated = false;
        std::vector<std::pair<char16_t, char16_t>> ranges; // Class
    };
    struct Segment {
        std::vector<Token> tokens;
        QString literal; // set when every token is a literal
        std::unique_ptr<QStringMatcher> matcher;
        QByteArray bytes;         // folded ASCII literal, when m_asciiLiterals
        unsigned char shift[256]; // Horspool shifts over folded bytes
    };
    static qsizetype findBytes(const Segment& s, const char* text, qsizetype size, qsizetype from);
    static bool bytesAt(const Segment& s, const char* text, qsizetype at);
    bool matchAt(const Segment& s, QStringView text, qsizetype at) const;
    qsizetype find(const Segment& s, QStringView text, qsizetype from) const;

    QString m_pattern;
    std::vector<Segment> m_segments;
    bool m_leadingStar = false;
    bool m_trailingStar = false;
    bool m_asciiLiterals = false;
};

// Replaces SQLite's "like" on a connection with the old engine's LIKE.
void registerJetLike(sqlite3* db);

} // namespace tw::dao
