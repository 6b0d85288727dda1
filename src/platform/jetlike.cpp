/*
 * Compiles an old-engine LIKE pattern into star-separated segments of one-character tokens,
 * matches text against them, and installs that matcher as SQLite's like function. The constructor
 * splits the pattern and records whether a star opens or closes it. It then gives each segment a
 * core, its tokens without the outer `?` runs, with an automaton and, when the core is all
 * literals, a case-insensitive string matcher. matches pins the first and last segments to the
 * text's ends unless a star frees them, then places each middle segment at its leftmost fit
 * through find and findCore. likeFunction keeps the compiled pattern as SQLite auxdata and tries
 * the UTF-8 matcher before converting the text.
 */
#include "jetlike.h"

#include "dbengine.h"
#include "jetlike_automaton_p.h"

#include <sqlite3.h>

namespace tw::dao {

namespace {
// Pattern literals and text characters both pass through this fold, so they compare in the same
// form: ASCII letters by arithmetic, anything else through Qt's case folding.
inline char16_t fold(char16_t c)
{
    if (c < 128)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}
} // namespace

LikePattern::LikePattern(const QString& pattern) : m_pattern(pattern)
{
    // Starts with one empty segment. A star opens a new one only if the current one already holds
    // tokens, so "a**b" gives two segments, not an empty one between them.
    std::vector<Segment> segs(1);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern.at(i).unicode();
        if (c == '*') {
            // A star at either end lets the first or last segment float; "*" sets both flags at
            // once.
            if (i == 0)
                m_leadingStar = true;
            if (i == n - 1)
                m_trailingStar = true;
            if (!segs.back().tokens.empty())
                segs.emplace_back();
            continue;
        }
        Token t;
        if (c == '?') {
            t.kind = Token::AnyChar;
        } else if (c == '#') {
            t.kind = Token::Digit;
        } else if (c == '[') {
            // The class ends at the first `]` after the `[`. Its contents are kept unfolded, and
            // classHolds tries the character in several cases instead.
            const qsizetype close = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) {
                t.ch = fold(c); // an unclosed bracket stands for itself
            } else {
                t.kind = Token::Class;
                qsizetype j = i + 1;
                if (j < close && pattern.at(j) == QLatin1Char('!')) {
                    t.negated = true;
                    ++j;
                }
                for (; j < close; ++j) {
                    const char16_t lo = pattern.at(j).unicode();
                    // `x-y` is a range only with a character on both sides inside the brackets.
                    // "[a-z]" gives the range a to z, while in "[a-]" both `a` and `-` are single
                    // members.
                    if (j + 2 < close && pattern.at(j + 1) == QLatin1Char('-')) {
                        const char16_t hi = pattern.at(j + 2).unicode();
                        t.ranges.emplace_back(lo, hi);
                        j += 2;
                    } else {
                        t.ranges.emplace_back(lo, lo);
                    }
                }
                // Jumps to the `]`; the loop's ++i then moves past it.
                i = close;
            }
        } else {
            t.ch = fold(c);
        }
        segs.back().tokens.push_back(std::move(t));
    }
    // Drops the empty segment that a trailing star or an empty pattern leaves, so an empty
    // m_segments means the pattern is "" or stars only.
    if (!segs.empty() && segs.back().tokens.empty())
        segs.pop_back();
    for (Segment& s : segs) {
        bool allLiteral = true;
        for (const Token& t : s.tokens)
            allLiteral = allLiteral && t.kind == Token::Literal;
        if (allLiteral) {
            for (const Token& t : s.tokens)
                s.literal.append(QChar(t.ch));
            s.matcher = std::make_unique<QStringMatcher>(s.literal, Qt::CaseInsensitive);
        }
    }
    m_segments = std::move(segs);
    // m_asciiLiterals holds only when every token is an ASCII literal. m_utf8 also admits
    // wildcards, digits and classes, provided every literal is ASCII.
    m_asciiLiterals = true;
    m_utf8 = true;
    for (Segment& s : m_segments) {
        for (const Token& t : s.tokens) {
            m_asciiLiterals = m_asciiLiterals && t.kind == Token::Literal && t.ch < 0x80;
            m_utf8 = m_utf8 && (t.kind != Token::Literal || t.ch < 0x80);
        }
    }
    // Anchors are read only by the UTF-8 matcher, so they are prepared only when that matcher can
    // be used.
    if (m_utf8)
        for (Segment& s : m_segments)
            prepareAnchor(s);
    for (Segment& s : m_segments)
        prepareCore(s, m_utf8);
}

void LikePattern::prepareCore(Segment& s, bool utf8)
{
    const int n = int(s.tokens.size());
    while (s.lead < n && s.tokens[size_t(s.lead)].kind == Token::AnyChar)
        ++s.lead;
    if (s.lead == n)
        return; // `?` only: no core
    // This scan stops at the core's last token, which exists because lead < n here.
    while (s.tokens[size_t(n - 1 - s.trail)].kind == Token::AnyChar)
        ++s.trail;
    auto core = std::make_unique<Segment>();
    core->tokens.assign(s.tokens.begin() + s.lead, s.tokens.end() - s.trail);
    bool allLiteral = true;
    for (const Token& t : core->tokens)
        allLiteral = allLiteral && t.kind == Token::Literal;
    if (allLiteral) {
        for (const Token& t : core->tokens)
            core->literal.append(QChar(t.ch));
        core->matcher = std::make_unique<QStringMatcher>(core->literal, Qt::CaseInsensitive);
    }
    if (utf8)
        prepareAnchor(*core);
    // Every core gets an automaton, even one with a string matcher. findCore uses it for cores
    // longer than kShortCore, and the UTF-8 path uses it for cores without an anchor.
    core->automaton = std::make_shared<const Automaton>(core->tokens);
    s.core = std::move(core);
}

bool LikePattern::classHolds(const Token& t, char16_t c)
{
    // Ranges are kept as written, so the character is tested as it is, folded, and upper-cased:
    // `[a-z]` accepts 'Q' through its folded 'q'.
    const char16_t lower = fold(c);
    const char16_t upper = QChar(c).toUpper().unicode();
    for (const auto& [lo, hi] : t.ranges)
        if ((c >= lo && c <= hi) || (lower >= lo && lower <= hi) || (upper >= lo && upper <= hi))
            return true;
    return false;
}

bool LikePattern::matchAt(const Segment& s, QStringView text, qsizetype at) const
{
    // Each token takes exactly one UTF-16 unit, so the segment needs tokens.size() units from
    // `at`.
    if (at + qsizetype(s.tokens.size()) > text.size())
        return false;
    for (const Token& t : s.tokens) {
        const char16_t c = text.at(at++).unicode();
        switch (t.kind) {
        case Token::Literal:
            if (fold(c) != t.ch)
                return false;
            break;
        case Token::AnyChar:
            break;
        case Token::Digit:
            // `#` accepts ASCII digits only.
            if (c < '0' || c > '9')
                return false;
            break;
        case Token::Class:
            // The token fails when membership equals negation: a member fails `[!...]`, and a
            // non-member fails a plain class.
            if (classHolds(t, c) == t.negated)
                return false;
            break;
        }
    }
    return true;
}

qsizetype LikePattern::findCore(const Segment& core, QStringView text, qsizetype from) const
{
    const qsizetype length = qsizetype(core.tokens.size());
    // QStringMatcher ignores case itself and returns a start. The automaton returns the end of the
    // fit, so the core's length is subtracted: a 3-token core ending at 10 starts at 7.
    if (core.matcher && length <= kShortCore)
        return core.matcher->indexIn(text, from);
    const qsizetype end = core.automaton->find16(text, from);
    return end < 0 ? -1 : end - length;
}

qsizetype LikePattern::find(const Segment& s, QStringView text, qsizetype from) const
{
    // The leading `?`s take the characters before the core, the trailing ones those after it:
    // the leftmost core at or after `from + lead` gives the leftmost fit, if it leaves room.
    const qsizetype size = qsizetype(s.tokens.size());
    // A segment of `?` only has no core and fits wherever enough characters remain.
    if (!s.core)
        return from + size <= text.size() ? from : -1;
    // The core is searched from from + lead, leaving room for the leading `?`s. With lead 2 and
    // size 5, a core found at 7 puts the segment at 5, and it must end by 10 within the text.
    const qsizetype at = findCore(*s.core, text, from + s.lead);
    if (at < 0 || at - s.lead + size > text.size())
        return -1;
    return at - s.lead;
}

bool LikePattern::matches(QStringView text) const
{
    if (m_segments.empty()) // "" matches only "", any run of stars matches everything
        return m_leadingStar || text.isEmpty();
    const qsizetype count = qsizetype(m_segments.size());
    // One segment and no stars: the text must have exactly the segment's length and match in
    // place.
    if (count == 1 && !m_leadingStar && !m_trailingStar)
        return qsizetype(m_segments[0].tokens.size()) == text.size() &&
               matchAt(m_segments[0], text, 0);

    qsizetype pos = 0;
    qsizetype first = 0;
    qsizetype lastFree = count; // segments [first, lastFree) float
    if (!m_leadingStar) {
        // Without a leading star the first segment is pinned at 0, and pos marks where later
        // segments may begin.
        if (!matchAt(m_segments[0], text, 0))
            return false;
        pos = qsizetype(m_segments[0].tokens.size());
        first = 1;
    }
    qsizetype end = text.size();
    if (!m_trailingStar) {
        const Segment& tail = m_segments[count - 1];
        const qsizetype at = text.size() - qsizetype(tail.tokens.size());
        // Without a trailing star the last segment must end with the text and start no earlier
        // than pos, so it cannot overlap the head.
        if (at < pos || !matchAt(tail, text, at))
            return false;
        end = at;
        lastFree = count - 1;
    }
    // Each floating segment at its leftmost fit: any later fit only leaves less room.
    QStringView body = text.first(end);
    for (qsizetype i = first; i < lastFree; ++i) {
        const qsizetype at = find(m_segments[i], body, pos);
        if (at < 0)
            return false;
        pos = at + qsizetype(m_segments[i].tokens.size());
    }
    return true;
}

bool JetLike(const QString& pattern, const QString& text)
{
    // Compiles the pattern anew on each call; likeFunction uses this only for a row where no
    // compiled pattern could be kept.
    return LikePattern(pattern).matches(text);
}

namespace {
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // SQLite calls like(pattern, text) for "text LIKE pattern".
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        // A NULL pattern or NULL text gives a NULL result rather than 0.
        sqlite3_result_null(ctx);
        return;
    }
    // Slot 0 is tied to the pattern argument. SQLite may keep the compiled pattern across rows
    // while that argument stays the same, and it calls the deleter when it drops it.
    auto* compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto* p = static_cast<const char16_t*>(sqlite3_value_text16(argv[0]));
        const int pn = sqlite3_value_bytes16(argv[0]) / 2;
        compiled = new LikePattern(QString(reinterpret_cast<const QChar*>(p), pn));
        sqlite3_set_auxdata(ctx, 0, compiled, [](void* d) { delete static_cast<LikePattern*>(d); });
        // SQLite may drop the auxdata at once; fetch it back so it is not used after free.
        compiled = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
        // Nothing was kept, so this row is matched through the UTF-16 matcher on freshly converted
        // strings.
        if (!compiled) {
            const auto* t = static_cast<const char16_t*>(sqlite3_value_text16(argv[1]));
            const int tn = sqlite3_value_bytes16(argv[1]) / 2;
            const bool m = JetLike(QString(reinterpret_cast<const QChar*>(p), pn),
                                   QString(reinterpret_cast<const QChar*>(t), tn));
            sqlite3_result_int(ctx, m ? 1 : 0);
            return;
        }
    }
    const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int tn = sqlite3_value_bytes(argv[1]);
    // The byte matcher answers 1 or 0 directly; -1 means the text needs the UTF-16 matcher, so it
    // is converted below.
    if (compiled->hasUtf8Matcher()) {
        const int m = compiled->matchUtf8(t, tn);
        if (m >= 0) {
            sqlite3_result_int(ctx, m);
            return;
        }
    }
    const QString text = QString::fromUtf8(t, tn);
    sqlite3_result_int(ctx, compiled->matches(text) ? 1 : 0);
}
} // namespace

void registerJetLike(sqlite3* db)
{
    // SQLITE_DETERMINISTIC declares that equal arguments give equal results; SQLITE_INNOCUOUS
    // marks the function as having no side effects.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Registering both the two- and three-argument names replaces SQLite's built-in like for each;
    // both reach likeFunction.
    sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr,
                               nullptr);
}

} // namespace tw::dao
