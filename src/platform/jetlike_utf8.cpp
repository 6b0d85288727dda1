// The old engine's LIKE on SQLite's UTF-8 bytes: no conversion of the text. Patterns whose
// literal characters are ASCII qualify; ASCII bytes never occur inside a multi-byte UTF-8
// character, so a literal is found by its bytes alone, and a wildcard or class decodes the one
// character it stands for. Where that character lies outside the BMP (two UTF-16 units, which
// the old engine's `?` would split) or the bytes are not UTF-8, the UTF-16 matcher decides.

#include "jetlike.h"
#include "jetlike_automaton_p.h"

#include <cstring>

namespace tw::dao {

namespace {

constexpr qsizetype kNoMatch = -1;
constexpr qsizetype kFallBack = -2;

inline unsigned char foldByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// How common a byte is in code and prose (both cases of a letter together): the anchor is
// searched by its least common byte, so that few places need checking.
int commonness(unsigned char c)
{
    static const char order[] = " etaoinsrhldcumfpgwybvkxjqz";
    if (c >= 'a' && c <= 'z') {
        const char* at = std::strchr(order, c);
        return 200 - int(at - order) * 7;
    }
    if (c == ' ')
        return 255;
    if (c >= '0' && c <= '9')
        return 60;
    switch (c) {
    case '\n':
    case '\r':
        return 150;
    case '(':
    case ')':
    case '.':
    case ',':
    case '=':
    case '\'':
    case '"':
        return 70;
    default:
        return 20;
    }
}

// The BMP character at p as one UTF-16 unit; the number of bytes it takes, or 0 when the text
// is not valid UTF-8 there or the character lies outside the BMP.
int decodeBmp(const unsigned char* p, const unsigned char* end, char16_t* out)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (end - p < 2 || (p[1] & 0xC0) != 0x80)
            return 0;
        *out = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return 0;
        const char16_t u = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))
            return 0;
        *out = u;
        return 3;
    }
    return 0;
}

// The start of the character that ends at byte `at`: kNoMatch when it would begin before
// `lower`, kFallBack when the bytes there are no BMP character.
qsizetype previousChar(const unsigned char* t, qsizetype lower, qsizetype at)
{
    qsizetype q = at - 1;
    while (q >= lower && q > at - 4 && (t[q] & 0xC0) == 0x80)
        --q;
    if (q < lower)
        return kNoMatch;
    char16_t c;
    return decodeBmp(t + q, t + at, &c) == at - q ? q : kFallBack;
}

} // namespace

void LikePattern::prepareAnchor(Segment& s)
{
    int bestAt = 0, bestLen = 0;
    for (int i = 0; i < int(s.tokens.size());) {
        int j = i;
        while (j < int(s.tokens.size()) && s.tokens[size_t(j)].kind == Token::Literal)
            ++j;
        if (j - i > bestLen) {
            bestAt = i;
            bestLen = j - i;
        }
        i = j + 1;
    }
    s.anchorAt = bestAt;
    s.anchor.clear();
    for (int i = bestAt; i < bestAt + bestLen; ++i)
        s.anchor.append(char(s.tokens[size_t(i)].ch));
    s.scanIndex = 0;
    for (int i = 1; i < bestLen; ++i)
        if (commonness(uchar(s.anchor[i])) < commonness(uchar(s.anchor[s.scanIndex])))
            s.scanIndex = i;
}

qsizetype LikePattern::matchAtUtf8(const Segment& s, const char* text, qsizetype size, qsizetype at)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = t + size;
    qsizetype p = at;
    for (const Token& tok : s.tokens) {
        if (p >= size)
            return kNoMatch;
        if (tok.kind == Token::Literal) {
            if (foldByte(t[p]) != tok.ch)
                return kNoMatch;
            ++p;
            continue;
        }
        if (tok.kind == Token::Digit) {
            if (t[p] < '0' || t[p] > '9')
                return kNoMatch;
            ++p;
            continue;
        }
        char16_t c;
        const int n = decodeBmp(t + p, end, &c);
        if (n == 0)
            return kFallBack;
        if (tok.kind == Token::Class && classHolds(tok, c) == tok.negated)
            return kNoMatch;
        p += n;
    }
    return p;
}

// Places of a segment's anchor, in rising order. Both cases of the scanned byte are looked for
// with memchr, each kept one hit ahead, so that a text is read once however many places fail.
class LikePattern::AnchorScan {
public:
    AnchorScan(const Segment& s, const char* text, qsizetype size, qsizetype from)
        : m_s(s), m_text(text), m_len(s.anchor.size()), m_k(s.scanIndex),
          m_lower(uchar(s.anchor[m_k])),
          m_upper((m_lower >= 'a' && m_lower <= 'z') ? m_lower - 32 : m_lower),
          m_limit(text + size - (m_len - 1 - m_k)) // the scanned byte's last possible place
    {
        const char* p = text + from + m_k;
        m_a = find(p, m_lower);
        m_b = m_upper == m_lower ? m_limit : find(p, m_upper);
    }

    // The next place of the anchor; kNoMatch when there is none.
    qsizetype next()
    {
        for (;;) {
            const char* hit = std::min(m_a, m_b);
            if (hit >= m_limit)
                return kNoMatch;
            if (hit == m_a)
                m_a = find(hit + 1, m_lower);
            else
                m_b = find(hit + 1, m_upper);
            const qsizetype start = (hit - m_text) - m_k;
            bool same = true;
            for (qsizetype i = 0; i < m_len && same; ++i)
                same = foldByte(uchar(m_text[start + i])) == uchar(m_s.anchor[i]);
            if (same)
                return start;
        }
    }

private:
    const char* find(const char* at, unsigned char c) const
    {
        if (at >= m_limit)
            return m_limit;
        const void* hit = std::memchr(at, c, size_t(m_limit - at));
        return hit ? static_cast<const char*>(hit) : m_limit;
    }

    const Segment& m_s;
    const char* m_text;
    qsizetype m_len;
    int m_k;
    unsigned char m_lower, m_upper;
    const char* m_limit;
    const char* m_a = nullptr;
    const char* m_b = nullptr;
};

// The position `count` BMP characters after `at`: kNoMatch when the text ends first,
// kFallBack at a character the byte matcher cannot take.
static qsizetype skipChars(const unsigned char* t, qsizetype size, qsizetype at, qsizetype count)
{
    for (; count > 0; --count) {
        if (at >= size)
            return kNoMatch;
        char16_t c;
        const int n = decodeBmp(t + at, t + size, &c);
        if (n == 0)
            return kFallBack;
        at += n;
    }
    return at;
}

qsizetype LikePattern::findCoreUtf8(const Segment& core, const char* text, qsizetype size,
                                    qsizetype from, qsizetype* end)
{
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    if (core.anchor.isEmpty() || qsizetype(core.tokens.size()) > kShortCore) {
        const qsizetype r = core.automaton->find8(t, size, from);
        if (r >= 0)
            *end = r;
        return r; // only the end is of use to the caller
    }
    // Each place of the anchor gives one start, rising with it: the first that fits is the
    // leftmost fit.
    if (from + core.anchorAt + core.anchor.size() > size)
        return kNoMatch;
    AnchorScan places(core, text, size, from + core.anchorAt);
    for (;;) {
        const qsizetype hit = places.next();
        if (hit < 0)
            return kNoMatch;
        qsizetype start = hit;
        for (int i = 0; i < core.anchorAt && start >= 0; ++i)
            start = previousChar(t, from, start);
        if (start == kFallBack)
            return kFallBack;
        if (start >= 0) {
            const qsizetype r = matchAtUtf8(core, text, size, start);
            if (r == kFallBack)
                return kFallBack;
            if (r >= 0) {
                *end = r;
                return start;
            }
        }
    }
}

qsizetype LikePattern::findUtf8(const Segment& s, const char* text, qsizetype size, qsizetype from,
                                qsizetype* end)
{
    // The leading `?`s take the characters before the core and the trailing ones those after
    // it; the first core that fits after them ends the leftmost fit.
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const qsizetype coreFrom = skipChars(t, size, from, s.lead);
    if (coreFrom < 0 || !s.core) {
        if (coreFrom >= 0)
            *end = coreFrom;
        return coreFrom;
    }
    qsizetype coreEnd = 0;
    const qsizetype at = findCoreUtf8(*s.core, text, size, coreFrom, &coreEnd);
    if (at < 0)
        return at;
    const qsizetype after = skipChars(t, size, coreEnd, s.trail);
    if (after >= 0)
        *end = after;
    return after < 0 ? after : from;
}

int LikePattern::matchUtf8(const char* text, qsizetype size) const
{
    if (m_segments.empty()) // "" matches only "", any run of stars matches everything
        return m_leadingStar || size == 0;
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    const qsizetype count = qsizetype(m_segments.size());
    if (count == 1 && !m_leadingStar && !m_trailingStar) {
        const qsizetype r = matchAtUtf8(m_segments[0], text, size, 0);
        return r == kFallBack ? -1 : r == size;
    }
    qsizetype pos = 0, first = 0, lastFree = count, end = size;
    if (!m_leadingStar) {
        const qsizetype r = matchAtUtf8(m_segments[0], text, size, 0);
        if (r < 0)
            return r == kFallBack ? -1 : 0;
        pos = r;
        first = 1;
    }
    if (!m_trailingStar) {
        // The tail ends with the text: it starts as many characters before the end as it has.
        const Segment& tail = m_segments[size_t(count - 1)];
        qsizetype at = size;
        if (tail.anchor.size() == qsizetype(tail.tokens.size())) {
            // ASCII literals: a byte each where they match.
            if (size - tail.anchor.size() < pos)
                return 0;
            at = size - tail.anchor.size();
        } else {
            for (size_t i = 0; i < tail.tokens.size() && at >= 0; ++i)
                at = previousChar(t, 0, at);
            if (at == kFallBack)
                return -1;
            if (at < pos)
                return 0;
        }
        const qsizetype r = matchAtUtf8(tail, text, size, at);
        if (r == kFallBack)
            return -1;
        if (r != size)
            return 0;
        end = at;
        lastFree = count - 1;
    }
    for (qsizetype i = first; i < lastFree; ++i) {
        qsizetype segmentEnd = 0;
        const qsizetype at = findUtf8(m_segments[size_t(i)], text, end, pos, &segmentEnd);
        if (at == kFallBack)
            return -1;
        if (at < 0)
            return 0;
        pos = segmentEnd;
    }
    return 1;
}

} // namespace tw::dao
