/*
 * Checks the recolouring, the comment scanner and the font and colour settings against a real
 * RichTextBox and a FakeWindow that records every call the recolouring makes. Settings go to a
 * temporary folder set before any test, and each test first deletes the settings file so it starts
 * from the defaults. greenRuns and expectRestBlack read each character's colour back from the
 * editor. The error paths are driven by storing a font value that is not a boolean, which fails
 * the font step, and by setting the window's answer to Retry, Ignore or Abort.
 */
#include "colourcoding.h"
#include "msgbox.h"
#include "richtextbox.h"
#include "settings.h"
#include "views.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace tw;

namespace {
// A settings folder of our own for the whole run.
struct AppEnv : ::testing::Environment {
    QTemporaryDir config;
    // The settings code finds its file under this folder, so no test reads or writes the user's
    // own settings.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new AppEnv);

const QColor kGreen(0, 128, 0);
const QColor kBlack(0, 0, 0);

// Records what the recolouring asks of the main window.
struct FakeWindow : ColourCodingWindow {
    bool on = true;
    bool coded = true;
    bool busy = false;
    bool pointerBusy = false;
    std::vector<int> views;
    std::vector<bool> busyChanges;
    std::vector<VbError> reported;
    std::vector<QString> sources;
    // Abort by default, so an error no test expects ends the run; tests that expect none check
    // that reported is empty.
    std::function<int(const VbError&)> answer = [](const VbError&) { return mb::Abort; };
    std::function<void(int)> onSwitch;

    // onSwitch runs before the view is recorded, so a switch that throws is never added to views.
    void SwitchView(int view) override
    {
        if (onSwitch)
            onSwitch(view);
        views.push_back(view);
    }
    void setBusyPointer(bool b) override { pointerBusy = b; }
    bool ColourCodingOn() const override { return on; }
    bool RecordColourCoded() const override { return coded; }
    void setColouringBusy(bool b) override
    {
        busy = b;
        busyChanges.push_back(b);
    }
    int ReportError(const QString& source, const VbError& error) override
    {
        sources.push_back(source);
        reported.push_back(error);
        return answer(error);
    }
};

// The runs of dark green text, as text. Line ends have no colour of their own on screen and
// end a run.
std::vector<QString> greenRuns(const RichTextBox& box)
{
    std::vector<QString> runs;
    const QString& t = box.Text();
    int start = -1;
    // The loop runs one place past the end, where green is false, so a run that reaches the last
    // character is still closed: for "x ' c" the run from 2 is pushed at i = 5 as "' c".
    for (int i = 0; i <= int(t.size()); ++i) {
        const bool green = i < int(t.size()) && t.at(i) != QLatin1Char('\n') &&
                           box.charFormatAt(i).foreground().color() == kGreen;
        if (green && start < 0)
            start = i;
        if (!green && start >= 0) {
            runs.push_back(t.mid(start, i - start));
            start = -1;
        }
    }
    return runs;
}

// Every character that is not green must be black, explicitly.
void expectRestBlack(const RichTextBox& box)
{
    for (int i = 0; i < int(box.Text().size()); ++i) {
        if (box.Text().at(i) == QLatin1Char('\n'))
            continue;
        const QTextCharFormat f = box.charFormatAt(i);
        // Black must be set on the character itself; text left in the editor's default colour
        // fails here even though it looks black.
        ASSERT_TRUE(f.hasProperty(QTextFormat::ForegroundBrush)) << "at " << i;
        const QColor c = f.foreground().color();
        ASSERT_TRUE(c == kGreen || c == kBlack) << "at " << i;
    }
}

class ColourCoding : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(settingsFilePathForTest()); }
    static QString settingsFilePathForTest()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Tarnwick/Tarnwick.conf");
    }
    // writeText stores the raw text, so a test can store a value such as "maybe" that fails when
    // read as a boolean.
    static void storeFont(const char* name, const char* bold, const char* italic, const char* size)
    {
        settings::FontName.writeText(QString::fromUtf8(name));
        settings::FontBold.writeText(QString::fromUtf8(bold));
        settings::FontItalic.writeText(QString::fromUtf8(italic));
        settings::FontSize.writeText(QString::fromUtf8(size));
    }

    RichTextBox box;
    FakeWindow window;
};
} // namespace

TEST_F(ColourCoding, CommentsAreFoundAsTheyAlwaysWere)
{
    struct Case {
        const char* name;
        const char* code;
        std::vector<const char*> comments;
    } cases[] = {
        {"comment in column 0", "' only a comment\r\nx = 1\r\n", {"' only a comment"}},
        {"apostrophe in a string, then a comment",
         "s = \"it's\" ' real one\r\ny = 2\r\n",
         {"' real one"}},
        {"doubled quotes", "s = \"say \"\"hi\"\"\" ' greet\r\n", {"' greet"}},
        {"apostrophes inside a comment",
         "x = 1 ' it's 'quoted' \"odd\r\ny = 'z'\r\n",
         {"' it's 'quoted' \"odd", "'z'"}},
        {"Rem stays black", "Rem not a comment here\r\nx = 1\r\n", {}},
        {"last line without a line end", "x = 1\r\ny = 2 ' to the very end", {"' to the very end"}},
        {"lone apostrophe at the end", "x = 1 '", {"'"}},
        {"CR LF and bare LF lines",
         "a ' one\r\nb ' two\nc\r\n' three\r\n",
         {"' one", "' two", "' three"}},
        {"unclosed string hides its apostrophe", "s = \"can't\r\nt = 1 ' yes\r\n", {"' yes"}},
        {"empty lines", "\r\n\r\n'x\r\n\r\n", {"'x"}},
        {"no comments", "Sub A()\r\nEnd Sub\r\n", {}},
    };
    // The box and the window are reused for every case, so the reported check also covers all the
    // cases before it.
    for (const Case& c : cases) {
        box.setValue(QString::fromUtf8(c.code));
        ReApplyColourCoding(box, window, false);
        std::vector<QString> expected;
        for (const char* s : c.comments)
            expected.push_back(QString::fromUtf8(s));
        EXPECT_EQ(greenRuns(box), expected) << c.name;
        expectRestBlack(box);
        EXPECT_TRUE(window.reported.empty()) << c.name;
    }
}

TEST_F(ColourCoding, FindNextCommentLists)
{
    // The editor keeps one character per line end, so the second line's mark sits at 12. From 0
    // the mark at 5 has one quote before it on its line: CountListFields gives 2, (2 - 1) % 2 is
    // 1, so it is "-2,5". From 6 the mark at 8 has two quotes before it, so it is "0,8". From 9
    // the mark at 12 starts its line: the count is -1 and (-1 - 1) % 2 is 0, so it is a comment.
    // The range 6 to 8 ends before 8, so nothing is found.
    box.setValue(QStringLiteral("x = \"'\" ' c\r\n'd"));
    EXPECT_EQ(FindNextComment(box, QStringLiteral("'"), 0), QStringLiteral("-2,5"));
    EXPECT_EQ(box.SelText(), QStringLiteral("x = \"")); // the line up to the mark
    EXPECT_EQ(FindNextComment(box, QStringLiteral("'"), 6), QStringLiteral("0,8"));
    EXPECT_EQ(FindNextComment(box, QStringLiteral("'"), 9), QStringLiteral("0,12"));
    EXPECT_EQ(box.SelLength(), 0); // an empty line start
    EXPECT_EQ(FindNextComment(box, QStringLiteral("'"), 13), QStringLiteral("-1,-1"));
    EXPECT_EQ(FindNextComment(box, QStringLiteral("'"), 6, 8), QStringLiteral("-1,-1"));
}

// A module far longer than 16-bit positions reach is coloured to its end.
TEST_F(ColourCoding, LongModuleColouredWhole)
{
    // About 25 characters a line times 3000 lines is more than 70000; the 3001 runs are one
    // comment per line plus the last line.
    QString code;
    for (int i = 0; i < 3000; ++i)
        code += QStringLiteral("    x = x + %1 ' step %1\r\n").arg(i);
    code += QStringLiteral("' the end");
    ASSERT_GT(code.size(), 70000);
    box.setValue(code);
    ReApplyColourCoding(box, window, false);
    const std::vector<QString> runs = greenRuns(box);
    ASSERT_EQ(runs.size(), 3001u);
    EXPECT_EQ(runs[2999], QStringLiteral("' step 2999"));
    EXPECT_EQ(runs.back(), QStringLiteral("' the end"));
}

TEST_F(ColourCoding, OffGloballyOrPerEntryMeansBlackInTheChosenFont)
{
    storeFont("DejaVu Sans Mono", "True", "False", "13");
    // Each pass turns off exactly one of the two switches, and either one is enough to leave every
    // comment black.
    for (const bool globalOn : {false, true}) {
        window.on = globalOn;
        window.coded = !globalOn;
        window.views.clear();
        box.setValue(QStringLiteral("x = 1 ' c\r\ny = 2\r\n"));
        box.setSelStart(2);
        box.setSelLength(5);
        ReApplyColourCoding(box, window, true);
        EXPECT_TRUE(greenRuns(box).empty());
        expectRestBlack(box);
        for (int i = 0; i < int(box.Text().size()); ++i) {
            const QTextCharFormat f = box.charFormatAt(i);
            ASSERT_EQ(f.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans Mono"));
            ASSERT_EQ(f.fontWeight(), QFont::Bold);
            ASSERT_FALSE(f.fontItalic());
            ASSERT_DOUBLE_EQ(f.fontPointSize(), 13.0);
        }
        EXPECT_EQ(box.SelStart(), 2);
        EXPECT_EQ(box.SelLength(), 5);
        EXPECT_EQ(window.views, (std::vector<int>{view::Blank, view::Code}));
        EXPECT_FALSE(window.busy);
        EXPECT_FALSE(window.pointerBusy);
    }
}

TEST_F(ColourCoding, EmptyFontNameLeavesTheFontAlone)
{
    // A name of only spaces is empty once trimmed, so no character gets a font; only the editor's
    // own base font changes, and that is not part of any character format.
    storeFont("   ", "True", "True", "30");
    box.setValue(QStringLiteral("x ' c"));
    ReApplyColourCoding(box, window, false);
    EXPECT_EQ(greenRuns(box), std::vector<QString>{QStringLiteral("' c")});
    for (int i = 0; i < int(box.Text().size()); ++i) {
        const QTextCharFormat f = box.charFormatAt(i);
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontFamilies));
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontWeight));
        EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize));
    }
}

// The selection, the text, DataChanged and the stored value are the same after a recolouring;
// the change handler is not called.
TEST_F(ColourCoding, RecolouringLeavesTextSelectionAndValueAlone)
{
    storeFont("DejaVu Sans", "False", "True", "11.5");
    const QString stored = QStringLiteral("Sub A() ' one\r\n  s = \"'\" ' two\r\nEnd Sub\r\n");
    box.setValue(stored);
    box.setSelStart(20);
    box.setSelLength(7);
    // Recolouring changes formats only, so neither the change signal nor DataChanged may fire.
    QSignalSpy change(&box, &RichTextBox::Change);
    ReApplyColourCoding(box, window, false);
    EXPECT_EQ(box.SelStart(), 20);
    EXPECT_EQ(box.SelLength(), 7);
    EXPECT_EQ(box.textCursor().selectionStart(), 20);
    EXPECT_EQ(box.textCursor().selectionEnd(), 27);
    EXPECT_EQ(change.count(), 0);
    EXPECT_FALSE(box.DataChanged());
    EXPECT_EQ(box.value().toString(), stored);
    EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(window.views.empty()); // ShowEditor false: the view is not touched
}

TEST_F(ColourCoding, EmptyTextChangesNoSelection)
{
    // A null value leaves the text empty, so the run jumps from its empty-text test straight to
    // bringing the code view back; the views still go Blank then Code and the busy flag is still
    // cleared.
    box.setValue(QVariant());
    ReApplyColourCoding(box, window, true);
    EXPECT_EQ(window.views, (std::vector<int>{view::Blank, view::Code}));
    EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.pointerBusy);
    EXPECT_TRUE(box.value().isNull());
}

// A font setting that is not a boolean fails the font step.
TEST_F(ColourCoding, RetryRunsTheFailingStepAgain)
{
    storeFont("DejaVu Sans", "maybe", "False", "12");
    // The answer stores a valid value before choosing Retry, so the font step runs again, reads
    // "True" and completes; the text ends up bold and 12 point.
    window.answer = [](const VbError&) {
        settings::FontBold.writeText(QStringLiteral("True")); // the user fixes it
        return mb::Retry;
    };
    box.setValue(QStringLiteral("x ' c\r\n"));
    ReApplyColourCoding(box, window, true);
    ASSERT_EQ(window.reported.size(), 1u);
    EXPECT_EQ(window.reported[0].number(), err::TypeMismatch);
    EXPECT_EQ(window.sources[0], QStringLiteral("frmTarnwick:ReApplyColourCoding"));
    EXPECT_EQ(box.charFormatAt(0).fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(box.charFormatAt(0).fontPointSize(), 12.0);
    EXPECT_EQ(greenRuns(box), std::vector<QString>{QStringLiteral("' c")});
    EXPECT_EQ(window.views, (std::vector<int>{view::Blank, view::Code}));
    EXPECT_FALSE(window.busy);
}

TEST_F(ColourCoding, IgnoreGoesOnWithTheNextStep)
{
    storeFont("DejaVu Sans", "maybe", "False", "12");
    window.answer = [](const VbError&) { return mb::Ignore; };
    box.setValue(QStringLiteral("x ' c\r\n"));
    box.setSelStart(1);
    ReApplyColourCoding(box, window, true);
    // Ignore skips only the rest of the font step; the comment test and the colouring still run.
    ASSERT_EQ(window.reported.size(), 1u);
    // The name was handed over before the bad value; the rest of the font step is skipped.
    EXPECT_EQ(box.charFormatAt(0).fontFamilies().toStringList().value(0),
              QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(box.charFormatAt(0).hasProperty(QTextFormat::FontPointSize));
    EXPECT_EQ(greenRuns(box), std::vector<QString>{QStringLiteral("' c")});
    EXPECT_EQ(box.SelStart(), 1);
    EXPECT_EQ(window.views, (std::vector<int>{view::Blank, view::Code}));
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(box.DataChanged());
}

TEST_F(ColourCoding, AbortEndsButBringsTheEditorBack)
{
    storeFont("DejaVu Sans", "maybe", "False", "12");
    window.answer = [](const VbError&) { return mb::Abort; };
    box.setValue(QStringLiteral("x ' c\r\n"));
    box.setSelStart(3);
    box.setSelLength(2);
    ReApplyColourCoding(box, window, true);
    ASSERT_EQ(window.reported.size(), 1u);
    // The run ends at the font step, before any comment is reached, yet the selection, the busy
    // flag, the pointer and the code view are all put back.
    EXPECT_TRUE(greenRuns(box).empty()); // the comments were never reached
    EXPECT_EQ(window.views, (std::vector<int>{view::Blank, view::Code}));
    EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.pointerBusy);
    EXPECT_EQ(box.SelStart(), 3);
    EXPECT_EQ(box.SelLength(), 2);
}

// A failure after the colouring: Ignore still clears the busy flag.
TEST_F(ColourCoding, FailingViewSwitchIgnored)
{
    int failures = 0;
    window.onSwitch = [&](int view) {
        // Only the first switch to the code view throws; after Ignore the run goes on to the step
        // that clears the busy flag, so busyChanges still ends with false.
        if (view == view::Code && failures++ == 0)
            throw VbError(5, QStringLiteral("Invalid procedure call or argument"));
    };
    window.answer = [](const VbError&) { return mb::Ignore; };
    box.setValue(QStringLiteral("a ' b"));
    ReApplyColourCoding(box, window, true);
    ASSERT_EQ(window.reported.size(), 1u);
    EXPECT_EQ(window.reported[0].number(), 5);
    EXPECT_EQ(greenRuns(box), std::vector<QString>{QStringLiteral("' b")});
    EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false}));
}

// An edit made before a recolouring comes back in the stored line-end style.
TEST_F(ColourCoding, EditSurvivesRecolouringInItsLineEndStyle)
{
    box.setValue(QStringLiteral("a ' x\r\nb\r\n"));
    box.setSelStart(int(box.Text().size()));
    // The edit uses a bare line end; the stored value comes back with "\r\n", as the rest of the
    // text has, and DataChanged is set by this edit, not by the colouring.
    box.setSelText(QStringLiteral("c ' new\n"));
    ReApplyColourCoding(box, window, false);
    EXPECT_EQ(greenRuns(box),
              (std::vector<QString>{QStringLiteral("' x"), QStringLiteral("' new")}));
    EXPECT_TRUE(box.DataChanged());
    EXPECT_EQ(box.value().toString(), QStringLiteral("a ' x\r\nb\r\nc ' new\r\n"));
}

TEST_F(ColourCoding, Settings)
{
    // No file exists yet, so the setting reads as on; only "0" turns it off.
    EXPECT_TRUE(ColourCodingSetting()); // missing: on
    settings::ColourCoding.writeText(QStringLiteral("0"));
    EXPECT_FALSE(ColourCodingSetting());
    settings::ColourCoding.writeText(QStringLiteral("1"));
    EXPECT_TRUE(ColourCodingSetting());

    EXPECT_FALSE(StoredTextFont().has_value());
    // The booleans are stored as "True" and "False" and the size as "10.5", and StoredTextFont
    // reads the same values back.
    SaveTextFont({QStringLiteral("DejaVu Sans Mono"), true, false, 10.5f});
    EXPECT_EQ(settings::FontBold.readText(), QStringLiteral("True"));
    EXPECT_EQ(settings::FontItalic.readText(), QStringLiteral("False"));
    EXPECT_EQ(settings::FontSize.readText(), QStringLiteral("10.5"));
    const std::optional<TextFont> f = StoredTextFont();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(f->bold);
    EXPECT_FALSE(f->italic);
    EXPECT_FLOAT_EQ(f->size, 10.5f);
}
