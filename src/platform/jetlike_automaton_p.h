#pragma once

// The bit-parallel automaton that finds a segment's core: state bit k is set where the core's
// first k + 1 tokens match the characters that end at the one just read (shift-and). Every
// character costs one step of (tokens / 64) words, whatever the text holds, so a search never
// takes longer than a multiple of the text's length.

#include "jetlike.h"

#include <QHash>

namespace tw::dao {

class LikePattern::Automaton {
public:
    explicit Automaton(const std::vector<Token>& tokens);

    // The end (one past) of the first fit in text[from, end) on UTF-16 units; -1 when none.
    qsizetype find16(QStringView text, qsizetype from) const;
    // The same on UTF-8 bytes (a byte offset); -1 when none, -2 when a character outside the
    // BMP or bytes that are not UTF-8 are met (the UTF-16 matcher then decides). Literals match
    // ASCII letters only, as the byte matcher's do.
    qsizetype find8(const unsigned char* text, qsizetype size, qsizetype from) const;

private:
    // The tokens that character `c` (not ASCII) satisfies.
    const quint64* otherMask(char16_t c, bool literals) const;
    template <typename NextChar> qsizetype run(NextChar next) const;

    std::vector<Token> m_tokens;
    int m_words = 1;
    int m_lastWord = 0;
    quint64 m_lastBit = 0;
    std::vector<quint64> m_ascii; // 128 masks
    std::vector<quint64> m_any;   // the `?` tokens
    // Masks of characters outside ASCII, kept as they are met (up to a bound).
    mutable QHash<quint32, qsizetype> m_known;
    mutable std::vector<quint64> m_masks;
    mutable std::vector<quint64> m_scratch;
};

} // namespace tw::dao
