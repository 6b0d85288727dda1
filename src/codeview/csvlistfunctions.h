#pragma once

#include <QString>

namespace tw {

// Lists of delimited fields, such as the comment scanner's "flag,position" texts.
// Neither function raises: a field that is not there is the empty text, a count that cannot be
// made is -1.

// Field `index` (from 1) of `list`. An index of 1 or less gives the first field; an index past
// the last field gives the empty text. A missing trailing delimiter is supplied, so "a,b" and
// "a,b," have the same fields. An empty delimiter gives the empty text.
QString GetListField(int index, const QString& list,
                     const QString& delimiter = QStringLiteral(","));

// The number of fields of `list`: 1 plus the number of places the delimiter occurs (each found
// place counts and the search goes on one character after it). An empty list or an empty
// delimiter gives -1.
int CountListFields(const QString& list, const QString& delimiter = QStringLiteral(","));

} // namespace tw
