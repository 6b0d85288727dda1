#pragma once

#include <QString>

namespace tw {

// Conversions of stored texts, as the program has always made them.

// The leading decimal number of a text: blanks are skipped, reading stops at the first
// character that cannot continue the number; no number gives 0 ("12abc" 12, "" 0, "-2" -2).
double Val(const QString& text);

// "True" and "False" in any letter case, or a number (not 0 is true). Anything else raises
// type mismatch (13).
bool TextToBool(const QString& text);

// A single-precision number written with '.'. Anything else raises type mismatch (13).
float TextToSingle(const QString& text);

// The text form of a single-precision number ("10", "10.5").
QString SingleToText(float value);

} // namespace tw
