/*
 * Checks that both file-kind tests look only at the name's last letters, in any case, including
 * names with no dot and the empty name.
 */
#include "filekinds.h"

#include <gtest/gtest.h>

using namespace tw;

TEST(FileKinds, ModuleAndWebPageNamesGoByTheirLastLetters)
{
    // "XBAS" counts because only the last three letters are compared.
    for (const char* module : {"Module1.bas", "CLASS1.CLS", "Form1.frm", "App.RES", "ctl.ctl",
                               "Doc.dob", "Prop.PAG", "Report.Dsr", "XBAS"})
        EXPECT_TRUE(IsModuleFile(QString::fromUtf8(module))) << module;
    for (const char* other :
         {"notes.txt", "page.htm", "a.zip", "Module1.bas.bak", "Module1.ba", "as", ""})
        EXPECT_FALSE(IsModuleFile(QString::fromUtf8(other))) << other;
    for (const char* page : {"page.HTM", "index.html", "PAGE.HTML", "page.shtml", "x.Htm"})
        EXPECT_TRUE(IsHtmlFile(QString::fromUtf8(page))) << page;
    for (const char* other : {"notes.txt", "page.htmx", "htm.bas", ""})
        EXPECT_FALSE(IsHtmlFile(QString::fromUtf8(other))) << other;
}
