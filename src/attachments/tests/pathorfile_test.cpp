/*
 * Table-driven tests of the path helpers. PathInfo and FileInfo split a path into its folder and
 * file name, and SafeFileName turns a name stored in the library into a bare file name or refuses
 * it with BadFileName.
 */
#include "attachtestutil.h"
#include "errorof.h"
#include "pathorfile.h"
#include "vberror.h"

#include <gtest/gtest.h>

using namespace tw;

TEST(PathOrFile, PathInfoAndFileInfoSplitOnEitherSeparatorAndKeepCase)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // The split is at the last '/' or '\', whichever comes later. The folder keeps that separator,
    // and a path with no separator is all file name.
    const Case cases[] = {
        {"C:\\A\\B.txt", "C:\\A\\", "B.txt"},
        {"B.txt", "", "B.txt"},
        {"/home/Ann/Proj/App.vbp", "/home/Ann/Proj/", "App.vbp"},
        {"C:\\Mixed/Seps\\Form1.FRM", "C:\\Mixed/Seps\\", "Form1.FRM"},
        {"C:\\Root\\", "C:\\Root\\", ""},
        {"/", "/", ""},
        {"", "", ""},
        {"D:File.bas", "", "D:File.bas"}, // a drive colon is an ordinary character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathInfo(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(FileInfo(QString::fromUtf8(c.path)), QString::fromUtf8(c.file)) << c.path;
    }
}

TEST(PathOrFile, ALibraryNameIsReducedToAFileNameOrRefused)
{
    struct Case {
        const char* name;
        const char* safe; // nullptr: refused
    };
    // Only the last component is kept. Control characters become % and two hex digits per UTF-8
    // byte, so U+0085 gives %C2%85. Names with nothing usable left are refused.
    const Case cases[] = {
        {"Module1.bas", "Module1.bas"},
        {"../x", "x"},
        {"../../etc/passwd", "passwd"},
        {"/etc/x", "x"},
        {"a/b", "b"},
        {"C:\\Temp\\Module1.bas", "Module1.bas"},
        {"..\\..\\evil.bas", "evil.bas"},
        {".hidden", ".hidden"},
        {"..x", "..x"},
        // Control characters are written as export writes them.
        {"two\nlines.txt", "two%0Alines.txt"},
        {"\x1b[31mred\x7f.bas", "%1B[31mred%7F.bas"},
        {"tab\there\xc2\x85.txt", "tab%09here%C2%85.txt"},
        {".", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"a/", nullptr},
        {"a\\..", nullptr},
        {"/", nullptr},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        if (c.safe) {
            EXPECT_EQ(SafeFileName(name), QString::fromUtf8(c.safe)) << c.name;
            continue;
        }
        // A refused name must raise BadFileName with the name in double quotes in its description.
        try {
            SafeFileName(name);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::BadFileName) << c.name;
            EXPECT_TRUE(e.description().contains(QLatin1Char('"') + name + QLatin1Char('"')))
                << e.description().toStdString();
        }
    }
}
