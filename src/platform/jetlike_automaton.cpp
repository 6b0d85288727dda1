/*
 * Builds and runs the shift-and automaton that finds a core on UTF-16 units or UTF-8 bytes. The
 * constructor precomputes one token mask per ASCII character. Masks for other characters are
 * computed on first use by otherMask and cached, up to a bound. run holds the state bits and is
 * driven by a callback that yields one character's mask at a time. find16 supplies masks from
 * UTF-16 units, and find8 from decoded UTF-8, stopping with a fall-back value on anything it
 * cannot decode.
 */
#include "jetlike_automaton_p.h"

namespace tw::dao {

namespace {
constexpr qsizetype kNoMatch = -1;
constexpr qsizetype kFallBack = -2;
// Bounds how many non-ASCII masks are cached, so a text with many different characters cannot grow
// m_masks without limit.
constexpr qsizetype kKeptMasks = 4096;

inline char16_t fold(char16_t c)
{
    if (c < 128)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// One character of UTF-8 at p (BMP only): its bytes, or 0 when it is outside the BMP or the
// bytes are no UTF-8.
int decode(const unsigned char* p, const unsigned char* end, char16_t* out)
{
    const unsigned char c = p[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    // Lead bytes 0xC0 and 0xC1 are left out, as they only start overlong forms. Lead bytes from
    // 0xF0, which begin characters outside the BMP, reach the final return 0.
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
        // Rejects overlong three-byte forms and UTF-16 surrogate values, which are not valid
        // UTF-8.
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))
            return 0;
        *out = u;
        return 3;
    }
    return 0;
}
} // namespace

LikePattern::Automaton::Automaton(const std::vector<Token>& tokens) : m_tokens(tokens)
{
    const int n = int(tokens.size());
    // One bit per token, in 64-bit words: 70 tokens give 2 words, with the last token at bit 5 of
    // word 1.
    m_words = std::max(1, (n + 63) / 64);
    m_lastWord = (n - 1) / 64;
    m_lastBit = quint64(1) << ((n - 1) % 64);
    // m_ascii holds m_words words per ASCII character, indexed c * m_words + w.
    m_ascii.assign(size_t(128 * m_words), 0);
    m_any.assign(size_t(m_words), 0);
    for (int k = 0; k < n; ++k) {
        const Token& t = tokens[size_t(k)];
        const quint64 bit = quint64(1) << (k % 64);
        const int w = k / 64;
        auto set = [&](char16_t c) { m_ascii[size_t(c * m_words + w)] |= bit; };
        switch (t.kind) {
        case Token::Literal: // folded: a small letter stands for both cases
            if (t.ch < 128)
                set(t.ch);
            if (t.ch >= 'a' && t.ch <= 'z')
                set(char16_t(t.ch - 32));
            break;
        case Token::AnyChar:
            // `?` goes into m_any, the base of every non-ASCII mask, as well as into every ASCII
            // mask.
            m_any[size_t(w)] |= bit;
            for (char16_t c = 0; c < 128; c = char16_t(c + 1))
                set(c);
            break;
        case Token::Digit:
            // Digit bits are set only for '0' to '9'; otherMask never sets them, so non-ASCII
            // characters never satisfy `#`.
            for (char16_t c = '0'; c <= '9'; c = char16_t(c + 1))
                set(c);
            break;
        case Token::Class:
            // Class membership for ASCII is settled here once; otherMask tests it for other
            // characters.
            for (char16_t c = 0; c < 128; c = char16_t(c + 1))
                if (classHolds(t, c) != t.negated)
                    set(c);
            break;
        }
    }
    m_scratch.assign(size_t(m_words), 0);
}

const quint64* LikePattern::Automaton::otherMask(char16_t c, bool literals) const
{
    // Bit 16 of the key separates masks computed with and without literals, since find16 and find8
    // ask for different ones for the same character.
    const quint32 key = c | (literals ? 0x10000u : 0u);
    if (const auto known = m_known.constFind(key); known != m_known.constEnd())
        return m_masks.data() + *known;
    std::vector<quint64>& mask = m_scratch;
    mask = m_any;
    const char16_t folded = fold(c);
    for (size_t k = 0; k < m_tokens.size(); ++k) {
        const Token& t = m_tokens[k];
        bool holds = false;
        if (t.kind == Token::Class)
            holds = classHolds(t, c) != t.negated;
        else if (t.kind == Token::Literal)
            holds = literals && folded == t.ch;
        if (holds)
            mask[k / 64] |= quint64(1) << (k % 64);
    }
    // Past the bound the mask stays in m_scratch, which the next call overwrites.
    if (m_known.size() >= kKeptMasks)
        return mask.data();
    const qsizetype at = qsizetype(m_masks.size());
    m_masks.insert(m_masks.end(), mask.begin(), mask.end());
    m_known.insert(key, at);
    return m_masks.data() + at;
}

// Steps the automaton over the characters `next` gives (it returns the mask of the next
// character and sets the position after it, or returns null at the end or on a fall-back):
// the position after the first character that completes a fit, or -1.
template <typename NextChar> qsizetype LikePattern::Automaton::run(NextChar next) const
{
    qsizetype after = 0;
    if (m_words == 1) {
        quint64 state = 0;
        while (const quint64* mask = next(&after)) {
            // A token bit survives only if the bit before it was set at the previous character, or
            // it is bit 0, and the mask accepts this character. For core "ab" on "xab", state goes
            // 0, 1, 2; bit 1 is the last bit, so the fit ends after 3.
            state = ((state << 1) | 1) & *mask;
            if (state & m_lastBit)
                return after;
        }
        return kNoMatch;
    }
    std::vector<quint64> state(size_t(m_words), 0);
    int top = 0; // words above `top` are all zero
    while (const quint64* mask = next(&after)) {
        // carry starts at 1 so a new fit can begin at bit 0, then carries each word's top bit into
        // the next word.
        quint64 carry = 1;
        // Only words up to top + 1 can become non-zero in one step, because a shift moves bits up
        // by at most one word.
        const int last = std::min(top + 1, m_words - 1);
        int highest = -1;
        for (int w = 0; w <= last; ++w) {
            const quint64 d = state[size_t(w)];
            const quint64 v = ((d << 1) | carry) & mask[w];
            carry = d >> 63;
            state[size_t(w)] = v;
            if (v)
                highest = w;
        }
        top = std::max(0, highest);
        if (state[size_t(m_lastWord)] & m_lastBit)
            return after;
    }
    return kNoMatch;
}

qsizetype LikePattern::Automaton::find16(QStringView text, qsizetype from) const
{
    qsizetype p = from;
    const qsizetype size = text.size();
    const char16_t* t = reinterpret_cast<const char16_t*>(text.data());
    return run([&](qsizetype* after) -> const quint64* {
        if (p >= size)
            return nullptr;
        const char16_t c = t[p++];
        *after = p;
        // Each UTF-16 unit is one step; units outside ASCII, surrogates included, get their mask
        // from otherMask with literals compared.
        return c < 128 ? m_ascii.data() + c * m_words : otherMask(c, true);
    });
}

qsizetype LikePattern::Automaton::find8(const unsigned char* text, qsizetype size,
                                        qsizetype from) const
{
    qsizetype p = from;
    bool fellBack = false;
    const qsizetype r = run([&](qsizetype* after) -> const quint64* {
        if (p >= size)
            return nullptr;
        const unsigned char b = text[p];
        // An ASCII byte is one whole character, since such bytes never occur inside a multi-byte
        // sequence.
        if (b < 0x80) {
            *after = ++p;
            return m_ascii.data() + b * m_words;
        }
        char16_t c;
        const int n = decode(text + p, text + size, &c);
        // An undecodable sequence or a character outside the BMP ends the run, and fellBack turns
        // the result into kFallBack so the caller switches to the UTF-16 matcher.
        if (n == 0) {
            fellBack = true;
            return nullptr;
        }
        p += n;
        *after = p;
        return otherMask(c, false);
    });
    return fellBack ? kFallBack : r;
}

} // namespace tw::dao
