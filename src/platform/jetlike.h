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
    };
    bool matchAt(const Segment& s, QStringView text, qsizetype at) const;
    qsizetype find(const Segment& s, QStringView text, qsizetype from) const;

    QString m_pattern;
    std::vector<Segment> m_segments;
    bool m_leadingStar = false;
    bool m_trailingStar = false;
};

// Replaces SQLite's "like" on a connection with the old engine's LIKE.
void registerJetLike(sqlite3* db);

} // namespace tw::dao
