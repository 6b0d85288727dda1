/*
 * Converts stored text in three ways. Val reads a leading number leniently and never fails.
 * TextToBool and TextToSingle either return a value or throw a VbError: type mismatch for
 * unreadable text, or overflow for a single out of range. SingleToText is the formatter that pairs
 * with TextToSingle.
 */
#include "vbconvert.h"

#include "vberror.h"

#include <cmath>

namespace tw {

namespace {
VbError typeMismatch()
{
    return VbError(err::TypeMismatch, QStringLiteral("Type mismatch"));
}
} // namespace

double Val(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
            ++i;
    };
    skipBlanks();
    QString number;
    // At most one leading sign is kept. After it, ASCII digits and the first '.' are collected,
    // and spaces inside the number are dropped. So "1 2" reads as 12, and "3.4.5" stops at the
    // second point and gives 3.4. A tab inside the number ends it.
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        number += text.at(i++);
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128)
            number += c;
        else if (c == QLatin1Char('.') && !point)
            point = true, number += c;
        else if (c != QLatin1Char(' ')) // blanks inside a number are skipped too
            break;
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    // When nothing convertible was collected, such as for "" or a lone "-", the result is 0.
    return ok ? v : 0.0;
}

bool TextToBool(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        throw typeMismatch();
    return v != 0.0;
}

float TextToSingle(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Non-finite results are reported as type mismatch, not overflow.
    if (!ok || !std::isfinite(v))
        throw typeMismatch();
    // Finite values beyond float's largest magnitude, such as 1e39, raise overflow instead of
    // becoming infinity.
    if (std::fabs(v) > 3.402823e38)
        throw VbError(err::Overflow, QStringLiteral("Overflow"));
    return float(v);
}

QString SingleToText(float value)
{
    // Seven significant digits, enough for a float, so 10.5f gives "10.5".
    return QString::number(double(value), 'g', 7);
}

} // namespace tw
