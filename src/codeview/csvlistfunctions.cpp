/*
 * Splits delimited text such as the comment scanner's "flag,position" lists into fields and counts
 * them. Both functions report a missing field or a bad input with a plain value and never raise.
 */
#include "csvlistfunctions.h"

namespace tw {

QString GetListField(int index, const QString& list, const QString& delimiter)
{
    if (delimiter.isEmpty())
        return QString();
    QString s = list;
    if (!s.endsWith(delimiter))
        s += delimiter;
    qsizetype from = 0; // the field to return starts here
    // Each pass skips one field; for "-2,5" and index 2 the text becomes "-2,5,", from moves to 3,
    // and the field up to the next comma is "5".
    for (int i = 2; i <= index; ++i) {
        const qsizetype d = s.indexOf(delimiter, from);
        if (d < 0)
            return QString(); // past the last field
        from = d + delimiter.size();
    }
    const qsizetype d = s.indexOf(delimiter, from);
    if (d < 0)
        return QString();
    return s.mid(from, d - from);
}

int CountListFields(const QString& list, const QString& delimiter)
{
    if (list.isEmpty() || delimiter.isEmpty())
        return -1;
    int count = 1;
    qsizetype p = 0;
    for (;;) {
        const qsizetype d = list.indexOf(delimiter, p);
        if (d < 0)
            return count;
        ++count;
        p = d + 1;
    }
}

} // namespace tw
