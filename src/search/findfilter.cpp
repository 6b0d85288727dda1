/*
 * Builds the find's LIKE pattern and wraps it in a parenthesised WHERE clause whose two
 * placeholders, description and code, both take the same pattern.
 */
#include "findfilter.h"

namespace tw {

QString FindPattern(const QString& findText)
{
    // An empty text gives "*", which matches every non-null value.
    return QLatin1Char('*') + findText + QLatin1Char('*');
}

dao::Sql FindClause(const QString& findText)
{
    const QString pattern = FindPattern(findText);
    return dao::Sql(QStringLiteral("WHERE (\"CodeTable\".\"Description\" LIKE ? OR "
                                   "\"CodeTable\".\"Code\" LIKE ?)"),
                    {pattern, pattern});
}

} // namespace tw
