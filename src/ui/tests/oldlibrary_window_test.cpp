// The window pointed at a library of the old format: the offer to import it beside it, Yes
// (the import runs as the real program, with a progress window, and the new library is
// opened), No, an import that fails, and Cancel in the progress window. The old file is never
// changed.

#include "modaldriver.h"
#include "msgbox.h"
#include "oldformatfixture.h"
#include "oldlibraryimport.h"
#include "settings.h"
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>

namespace tw::test {
namespace {

class OldLibraryWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        OldLibraryImport::program() = QStringLiteral(TARNWICK_EXE);
        folder = home->appFolder() + QStringLiteral("/Old libraries");
        ASSERT_TRUE(QDir().mkpath(folder));
        old = folder + QStringLiteral("/Code.mdb");
        target = folder + QStringLiteral("/Code (imported).mdb");
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        OldLibraryImport::program() = QStringLiteral(TARNWICK_EXE);
    }

    QString folder, old, target;
};

TEST_F(OldLibraryWindowTest, YesImportsWithProgressAndOpensTheNewLibrary)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    ASSERT_TRUE(writeOldFormatLibrary(old));
    const QByteArray sum = sha256Of(old);
    settings::Database.write(old);
    prompts->answerMsgBox(mb::Yes);
    prompts->answerMsgBox(mb::OK);
    bool progressShown = false;
    whenModal<QProgressDialog>([&](QProgressDialog* d) { progressShown = d->isVisible(); });
    openWindow();

    const auto messages = prompts->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].prompt.contains(QStringLiteral("library in the old format (Jet 3)")));
    EXPECT_TRUE(messages[0].prompt.contains(target));
    EXPECT_EQ(messages[0].flags, mb::YesNo | mb::Question);
    EXPECT_TRUE(messages[1].prompt.contains(QStringLiteral("Imported 91 of the 91 rows")))
        << messages[1].prompt.toStdString();
    EXPECT_EQ(messages[1].flags, mb::OKOnly | mb::Information);
    EXPECT_TRUE(progressShown);

    EXPECT_EQ(settings::Database.read(), target);
    EXPECT_EQ(libraryEntries(target).size(), 91);
    // The tree shows the new library: a group per old group.
    EXPECT_EQ(root().Children(), 91);
    EXPECT_TRUE(node(QStringLiteral("Group030-0074321")));
    EXPECT_EQ(sha256Of(old), sum);
}

TEST_F(OldLibraryWindowTest, NoLeavesEverythingAsItWas)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    ASSERT_TRUE(writeOldFormatLibrary(old));
    const QByteArray sum = sha256Of(old);
    settings::Database.write(old);
    prompts->answerMsgBox(mb::No);
    openWindow();
    const auto messages = prompts->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].prompt.contains(QStringLiteral("could not be opened")));
    EXPECT_TRUE(messages[1].prompt.contains(QStringLiteral("was not imported")));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(settings::Database.read(), old);
    EXPECT_EQ(sha256Of(old), sum);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Code.mdb")});
}

TEST_F(OldLibraryWindowTest, AnImportThatFailsSaysWhyAndLeavesNothingBehind)
{
    TW_REQUIRE_OLD_FORMAT_FIXTURES();
    // A database of the old engine that is no library of the old program (no CodeTable).
    ASSERT_TRUE(QFile::copy(oldFormatFixture("nwind.mdb"), old));
    settings::Database.write(old);
    prompts->answerMsgBox(mb::Yes);
    openWindow();
    const auto messages = prompts->messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[1].prompt.contains(QStringLiteral("has no table CodeTable")))
        << messages[1].prompt.toStdString();
    EXPECT_TRUE(messages[2].prompt.contains(QStringLiteral("could not be opened")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Code.mdb")});
    EXPECT_EQ(settings::Database.read(), old);
}

TEST_F(OldLibraryWindowTest, CancelInTheProgressWindowStopsTheImport)
{
    // An import that would go on for a long time (it has made its library, as the real one
    // does at once, and says it has read one row of ten).
    const QString slow = home->appFolder() + QStringLiteral("/slow-import.sh");
    QFile script(slow);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n: > \"$2\"\necho 'progress 1 10'\nexec sleep 60\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    OldLibraryImport::program() = slow;
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01", 21) + QByteArray(4075, 0));
    f.close();
    settings::Database.write(old);
    prompts->answerMsgBox(mb::Yes);
    int shownValue = -1;
    whenModal<QProgressDialog>([&](QProgressDialog* d) {
        for (int i = 0; i < 500 && d->value() < 1; ++i)
            QTest::qWait(10);
        shownValue = d->value();
        EXPECT_TRUE(QFile::exists(target));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    openWindow();
    EXPECT_EQ(shownValue, 1);
    const auto messages = prompts->messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_TRUE(messages[1].prompt.contains(QStringLiteral("stopped")))
        << messages[1].prompt.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(settings::Database.read(), old);
}

} // namespace
} // namespace tw::test
