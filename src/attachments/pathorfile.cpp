/*
 * Splits paths at their last slash or backslash, and reduces names read from the library to plain
 * file names, refusing an empty result.
 */
#include "pathorfile.h"

#include "olepackage.h"
#include "vberror.h"

#include <algorithm>

namespace tw {

namespace {
qsizetype lastSeparator(const QString& path)
{
    // With "a\b/c.txt" the two searches give 1 and 3, so 3 is kept; with no separator both are -1,
    // and the +1 below turns that into 0.
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}
} // namespace

QString PathInfo(const QString& path)
{
    return path.left(lastSeparator(path) + 1);
}

QString FileInfo(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString SafeFileName(const QString& name)
{
    const QString plain = plainFileName(name);
    if (plain.isEmpty())
        throw VbError(err::BadFileName,
                      QStringLiteral("The attached file's name \"%1\" is not a file name, so it "
                                     "cannot be written. Nothing was saved.")
                          .arg(name));
    return plain;
}

} // namespace tw
