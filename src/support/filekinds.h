#pragma once

// The kinds of attached file, told by the end of the file's name: the tree's pictures, the
// display and the attachment commands all go by the same rule.

#include <QString>

namespace tw {

// Whether a file name is one a VB project holds as a module: its last three letters,
// upper-cased, are CLS, BAS, FRM, RES, CTL, DOB, PAG or DSR.
inline bool IsModuleFile(const QString& fileName)
{
    const QString last = fileName.right(3).toUpper();
    for (const char* kind : {"CLS", "BAS", "FRM", "RES", "CTL", "DOB", "PAG", "DSR"})
        if (last == QLatin1String(kind))
            return true;
    return false;
}

// Whether an attachment is shown as a web page: the name ends in "HTM" or "HTML" (any case).
inline bool IsHtmlFile(const QString& fileName)
{
    return fileName.right(3).toUpper() == QLatin1String("HTM") ||
           fileName.right(4).toUpper() == QLatin1String("HTML");
}

} // namespace tw
