// The typed settings keys: defaults while absent, what each stored text reads as, and the
// stored form of what is written. No window: only the settings file.

#include "settings.h"
#include "settingsstore.h"
#include "temphome.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tw;
using namespace tw::settings;

namespace {

// SetUp makes a new TempHome before every test and TearDown destroys it.
// AbsentKeysGiveTheirDefaults relies on the store having no keys when it starts.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<test::TempHome>(); }
    void TearDown() override { home.reset(); }

    // Returns the number of the VbError that f raised, or 0 when f returns normally. Exceptions of
    // any other type propagate.
    static int errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const VbError& e) {
            return e.number();
        }
        return 0;
    }

    std::unique_ptr<test::TempHome> home;
};

TEST_F(SettingsTest, AbsentKeysGiveTheirDefaults)
{
    // No run library is named in these tests, so libraryPath falls through to the Database
    // setting.
    EXPECT_EQ(Database.read(), home->appFolder() + QStringLiteral("/Code.mdb"));
    EXPECT_EQ(libraryPath(), Database.read());
    EXPECT_TRUE(ShowWebPage.read());
    EXPECT_TRUE(ColourCoding.read());
    EXPECT_FALSE(MultiUser.read());
    EXPECT_EQ(MainLeft.read(), 1000);
    EXPECT_EQ(MainTop.read(), 1000);
    EXPECT_EQ(MainWidth.read(), 6500);
    EXPECT_EQ(MainHeight.read(), 6500);
    EXPECT_EQ(SplitterPos.read(), DesignSplitterPos);
    // FontName's default text is empty and form::text accepts it, so the read succeeds. The other
    // font keys throw on that same empty text.
    EXPECT_EQ(FontName.read(), QString());
    // Reading the default does not write it.
    EXPECT_EQ(GetSetting("Tarnwick", "Settings", "MultiUser", "absent"), QStringLiteral("absent"));
}

TEST_F(SettingsTest, StoredTextsReadAsTheirTypeOrFallBackToTheDefault)
{
    struct Case {
        const Key<bool>* key;
        const char* stored;
        bool expected;
    };
    // Traces: ShowWebPage parses with isOne, so "2" is off, and "yes" is not a number, so it falls
    // back to the default "1" (on). ColourCoding parses with notZero, so "0.4" rounds to 0 and
    // "off" falls back to on. MultiUser reads "yes" and "" through its default "0", giving off.
    const Case cases[] = {
        {&ShowWebPage, "0", false},    {&ShowWebPage, "1", true},    {&ShowWebPage, " 1 ", true},
        {&ShowWebPage, "2", false},    {&ShowWebPage, "yes", true},  {&ColourCoding, "0", false},
        {&ColourCoding, "0.4", false}, {&ColourCoding, "0.6", true}, {&ColourCoding, "-3", true},
        {&ColourCoding, "off", true},  {&MultiUser, "1", true},      {&MultiUser, "1.0", true},
        {&MultiUser, "yes", false},    {&MultiUser, "", false},
    };
    for (const Case& c : cases) {
        c.key->writeText(QString::fromLatin1(c.stored));
        EXPECT_EQ(c.key->read(), c.expected) << c.key->name << " = '" << c.stored << "'";
    }
    // Text that is not a number falls back to the key's own default text (6500 here), never to 0.
    MainWidth.writeText(QStringLiteral("wide"));
    EXPECT_EQ(MainWidth.read(), 6500);
    SplitterPos.writeText(QStringLiteral("??"));
    EXPECT_EQ(SplitterPos.read(), DesignSplitterPos);
    MainLeft.writeText(QStringLiteral(" 1800 "));
    EXPECT_EQ(MainLeft.read(), 1800);
}

TEST_F(SettingsTest, TextFontKeysRaiseTypeMismatchForTextsThatAreNotValues)
{
    // Absent (the empty text), or not a boolean or number.
    EXPECT_EQ(errorOf([] { FontBold.read(); }), err::TypeMismatch);
    // "maybe" is neither a boolean word nor a number. "1x" fails because the whole trimmed text
    // must convert; a leading number alone is not enough.
    for (const char* bad : {"maybe", "1x"}) {
        FontItalic.writeText(QString::fromLatin1(bad));
        EXPECT_EQ(errorOf([] { FontItalic.read(); }), err::TypeMismatch) << bad;
    }
    FontSize.writeText(QStringLiteral("big"));
    EXPECT_EQ(errorOf([] { FontSize.read(); }), err::TypeMismatch);

    // TextToBool compares without regard to letter case, so lowercase "true" reads as on.
    FontBold.writeText(QStringLiteral("true"));
    EXPECT_TRUE(FontBold.read());
    FontBold.writeText(QStringLiteral("0"));
    EXPECT_FALSE(FontBold.read());
    FontSize.writeText(QStringLiteral("10.5"));
    // A float comparison because the text passes through double into float.
    EXPECT_FLOAT_EQ(FontSize.read(), 10.5f);
}

TEST_F(SettingsTest, WrittenValuesTakeTheirStoredFormInTheirSection)
{
    FontName.write(QStringLiteral("DejaVu Sans Mono"));
    FontBold.write(true);
    FontItalic.write(false);
    // SingleToText formats 14 with 'g' and 7 significant digits, which gives "14" with no decimal
    // point.
    FontSize.write(14);
    MultiUser.write(true);
    MainWidth.write(10500);
    const auto stored = [](const char* section, const char* key) {
        return GetSetting("Tarnwick", QString::fromLatin1(section), QString::fromLatin1(key));
    };
    EXPECT_EQ(stored("Text Font", "Name"), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(stored("Text Font", "Bold"), QStringLiteral("True"));
    EXPECT_EQ(stored("Text Font", "Italic"), QStringLiteral("False"));
    EXPECT_EQ(stored("Text Font", "Size"), QStringLiteral("14"));
    EXPECT_EQ(stored("Settings", "MultiUser"), QStringLiteral("1"));
    EXPECT_EQ(stored("Settings", "MainWidth"), QStringLiteral("10500"));
    EXPECT_TRUE(MultiUser.read());
    EXPECT_EQ(MainWidth.read(), 10500);
}

} // namespace
