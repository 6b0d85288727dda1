#include "richtextbox.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCharFormat>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// Types at the end of the text, as a user would.
void typeAtEnd(RichTextBox& box, const QString& s)
{
    box.setSelStart(int(box.Text().size()));
    QTest::keyClicks(&box, s);
}
} // namespace

TEST(RichTextBox, ColoursKeepRedInTheLowByte)
{
    EXPECT_EQ(colorFromVb(VbDarkGreen), QColor(0, 128, 0));
    EXPECT_EQ(colorFromVb(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(colorFromVb(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(vbFromColor(QColor(0, 128, 0)), VbDarkGreen);
    EXPECT_EQ(vbFromColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
}

// Each line end of the loaded value is one character of the editor's text.
TEST(RichTextBox, LineEndsAreOneCharacter)
{
    struct Case {
        const char* stored;
        const char* text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"}, {"a\nb", "a\nb"}, {"a\rb", "a\nb"},
        {"\r\n\r\nx", "\n\nx"},   {"", ""},
    };
    RichTextBox box;
    for (const Case& c : cases) {
        box.setValue(QString::fromUtf8(c.stored));
        EXPECT_EQ(box.Text(), QString::fromUtf8(c.text)) << c.stored;
    }
}

// A value nobody edited comes back exactly as loaded, whatever its line ends, even after
// colour and font changes.
TEST(RichTextBox, UneditedValueRoundTripsByteIdentical)
{
    const QVariant values[] = {
        QVariant(QStringLiteral("Sub A()\r\n  ' c\r\nEnd Sub\r\n")),
        QVariant(QStringLiteral("mixed\r\nends\nand\rcr")),
        QVariant(QString::fromUtf8("non\u00a0breaking\u2029sep")),
        QVariant(QStringLiteral("no line end")),
        QVariant(QString()),
        QVariant(),
    };
    RichTextBox box;
    for (const QVariant& v : values) {
        box.setValue(v);
        box.setSelStart(0);
        box.setSelLength(int(box.Text().size()));
        box.setSelColor(VbDarkGreen);
        box.setSelBold(true);
        EXPECT_FALSE(box.DataChanged());
        EXPECT_EQ(box.value(), v);
        EXPECT_EQ(box.value().isNull(), v.isNull());
    }
}

TEST(RichTextBox, NullValueShowsEmpty)
{
    RichTextBox box;
    box.setValue(QStringLiteral("x"));
    box.setValue(QVariant());
    EXPECT_EQ(box.Text(), QString());
    EXPECT_TRUE(box.value().isNull());
}

// An edit is given back in the line-end style of the loaded value.
TEST(RichTextBox, EditKeepsLineEndStyle)
{
    struct Case {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"a\r\nb", "a\r\nbX\r\nY"},
        {"a\nb", "a\nbX\nY"},
        {"ab", "abX\r\nY"}, // no line end yet: CR LF, the form code is kept in
    };
    RichTextBox box;
    for (const Case& c : cases) {
        box.setValue(QString::fromUtf8(c.stored));
        typeAtEnd(box, QStringLiteral("X"));
        QTest::keyClick(&box, Qt::Key_Return);
        QTest::keyClicks(&box, QStringLiteral("Y"));
        EXPECT_TRUE(box.DataChanged());
        EXPECT_EQ(box.value().toString(), QString::fromUtf8(c.expected));
    }
}

// Shift+Enter makes a line break inside a paragraph; it must not be lost or kept as an odd
// character.
TEST(RichTextBox, SoftLineBreakIsALineEnd)
{
    RichTextBox box;
    box.setValue(QStringLiteral("a\r\nb"));
    typeAtEnd(box, QStringLiteral("1"));
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&box, QStringLiteral("2"));
    EXPECT_EQ(box.Text(), QStringLiteral("a\nb1\n2"));
    EXPECT_EQ(box.value().toString(), QStringLiteral("a\r\nb1\r\n2"));
}

TEST(RichTextBox, ChangeAndDataChangedFollowTextNotFormat)
{
    RichTextBox box;
    QSignalSpy change(&box, &RichTextBox::Change);
    box.setValue(QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(change.count(), 1);
    EXPECT_FALSE(box.DataChanged());

    box.setSelStart(1);
    box.setSelLength(3);
    box.setSelColor(VbDarkGreen);
    box.setSelFontName(QStringLiteral("DejaVu Sans Mono"));
    box.setSelItalic(true);
    box.setSelFontSize(13);
    EXPECT_EQ(change.count(), 1);
    EXPECT_FALSE(box.DataChanged());

    box.setSelText(QStringLiteral("Z"));
    EXPECT_EQ(box.Text(), QStringLiteral("aZdef"));
    EXPECT_EQ(change.count(), 2);
    EXPECT_TRUE(box.DataChanged());

    box.setDataChanged(false);
    typeAtEnd(box, QStringLiteral("q"));
    EXPECT_TRUE(box.DataChanged());
    EXPECT_EQ(change.count(), 3);
    EXPECT_EQ(box.Text(), QStringLiteral("aZdefq"));
}

// A recolouring is no step of the history: one Undo takes back the character typed before it,
// and the colours stay as they were.
TEST(RichTextBox, RecolouringIsNoStepOfTheHistory)
{
    RichTextBox box;
    box.setValue(QStringLiteral("x = 1 ' c\r\ny = 2"));
    EXPECT_FALSE(box.canUndo()); // loading is no step either
    typeAtEnd(box, QStringLiteral("3"));
    box.setDataChanged(false);
    box.beginBatch();
    box.setSelStart(6);
    box.setSelLength(3);
    box.setSelColor(VbDarkGreen);
    box.endBatch();
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(box.DataChanged());
    EXPECT_EQ(box.Text(), QStringLiteral("x = 1 ' c\ny = 2"));
    EXPECT_EQ(box.value(), QVariant(QStringLiteral("x = 1 ' c\r\ny = 2")));
    box.setSelStart(6);
    box.setSelLength(1);
    EXPECT_EQ(box.SelColor(), VbDarkGreen);
    EXPECT_FALSE(box.canUndo());
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box.Text(), QStringLiteral("x = 1 ' c\ny = 23"));
}

// Steps as the toolkit groups them: a run of typed characters, a line end, a run of Backspaces;
// each Undo takes back one, Redo puts them back in turn, and the typing after an Undo starts
// afresh (nothing left to redo).
TEST(RichTextBox, OneUndoTakesBackOneRunOfTyping)
{
    RichTextBox box;
    box.setValue(QStringLiteral("x\r\ny"));
    QSignalSpy change(&box, &RichTextBox::Change);
    typeAtEnd(box, QStringLiteral("abc def"));
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, QStringLiteral("gh"));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&box, Qt::Key_Backspace);
    // Delete, one character at a time from the same place, is a run of its own.
    box.setSelStart(2);
    QTest::keyClick(&box, Qt::Key_Delete);
    QTest::keyClick(&box, Qt::Key_Delete);
    ASSERT_EQ(box.Text(), QStringLiteral("x\nbc def"));

    const QStringList steps = {QStringLiteral("x\nyabc def"),     QStringLiteral("x\nyabc def\n"),
                               QStringLiteral("x\nyabc def\ngh"), QStringLiteral("x\nyabc def\n"),
                               QStringLiteral("x\nyabc def"),     QStringLiteral("x\ny")};
    for (const QString& expected : steps) {
        const int before = int(change.count());
        QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(box.Text(), expected);
        EXPECT_EQ(change.count(), before + 1);
    }
    EXPECT_FALSE(box.canUndo());
    EXPECT_EQ(box.value(), QVariant(QStringLiteral("x\r\ny"))); // the value as loaded
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);      // nothing left: nothing changes
    EXPECT_EQ(box.Text(), QStringLiteral("x\ny"));

    QTest::keyClick(&box, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(&box, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), QStringLiteral("x\nyabc def\n"));
    QTest::keyClicks(&box, QStringLiteral("q"));
    EXPECT_FALSE(box.canRedo());
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), QStringLiteral("x\nyabc def\n"));

    // A locked editor takes nothing back.
    box.setLocked(true);
    QTest::keyClick(&box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box.Text(), QStringLiteral("x\nyabc def\n"));
}

// The scanner calls Text() for every comment: it must not copy the document each time.
TEST(RichTextBox, TextIsCachedAcrossFormatChanges)
{
    RichTextBox box;
    box.setValue(QStringLiteral("first line\r\nsecond"));
    const QChar* before = box.Text().constData();
    EXPECT_EQ(box.Text().constData(), before);
    box.setSelStart(0);
    box.setSelLength(5);
    box.setSelColor(VbDarkGreen);
    box.setSelBold(true);
    EXPECT_EQ(box.Text().constData(), before);
    typeAtEnd(box, QStringLiteral("!"));
    EXPECT_EQ(box.Text(), QStringLiteral("first line\nsecond!"));
}

TEST(RichTextBox, SelectionProperties)
{
    RichTextBox box;
    box.setValue(QStringLiteral("Hello\r\nWorld"));
    box.setSelStart(3);
    EXPECT_EQ(box.SelStart(), 3);
    EXPECT_EQ(box.SelLength(), 0);
    box.setSelLength(4);
    EXPECT_EQ(box.SelText(), QStringLiteral("lo\nW"));
    box.setSelLength(100); // clamped to the text
    EXPECT_EQ(box.SelLength(), 8);
    box.setSelStart(100);
    EXPECT_EQ(box.SelStart(), 11);

    box.setSelStart(6);
    box.setSelLength(5);
    box.setSelColor(VbDarkGreen);
    box.setSelBold(true);
    box.setSelItalic(true);
    box.setSelFontSize(14.5);
    box.setSelFontName(QStringLiteral("DejaVu Sans"));
    box.setSelStart(7);
    box.setSelLength(2);
    EXPECT_EQ(box.SelColor(), VbDarkGreen);
    EXPECT_TRUE(box.SelBold());
    EXPECT_TRUE(box.SelItalic());
    EXPECT_DOUBLE_EQ(box.SelFontSize(), 14.5);
    EXPECT_EQ(box.SelFontName(), QStringLiteral("DejaVu Sans"));
    box.setSelStart(0);
    box.setSelLength(2);
    EXPECT_NE(box.SelColor(), VbDarkGreen);
    EXPECT_FALSE(box.SelBold());
}

TEST(RichTextBox, Find)
{
    struct Case {
        const char* what;
        int start;
        int end;
        int options;
        int expected;
    } cases[] = {
        {"'", 0, -1, rtf::NoHighlight, 4},
        {"'", 5, -1, rtf::NoHighlight, 14},
        {"'", 15, -1, rtf::NoHighlight, -1},
        {"\n", 0, -1, rtf::NoHighlight, 7},
        {"DIM", 0, -1, rtf::NoHighlight, 8}, // letter case ignored by default
        {"DIM", 0, -1, rtf::NoHighlight | rtf::MatchCase, -1},
        {"Dim", 0, 10, rtf::NoHighlight, -1}, // must end by the end position
        {"Dim", 0, 11, rtf::NoHighlight, 8},
        {"m", 0, -1, rtf::NoHighlight | rtf::WholeWord, -1},
        {"a", 0, -1, rtf::NoHighlight | rtf::WholeWord, 6},
        {"x", 100, -1, 0, -1},
        {"", 0, -1, 0, -1},
    };
    RichTextBox box;
    box.setValue(QStringLiteral("x = ' a\r\nDim b ' c = a"));
    for (const Case& c : cases) {
        box.setSelStart(2);
        EXPECT_EQ(box.Find(QString::fromUtf8(c.what), c.start, c.end, c.options), c.expected)
            << c.what << " from " << c.start;
        EXPECT_EQ(box.SelStart(), 2); // options 8 or not found: selection untouched
        EXPECT_EQ(box.SelLength(), 0);
    }
    EXPECT_EQ(box.Find(QStringLiteral("dim"), 0), 8);
    EXPECT_EQ(box.SelStart(), 8);
    EXPECT_EQ(box.SelText(), QStringLiteral("Dim"));
}

TEST(RichTextBox, PositionsBeyondSixteenBits)
{
    RichTextBox box;
    QString big(70000, QLatin1Char('x'));
    big += QStringLiteral("\r\n' far");
    box.setValue(big);
    EXPECT_EQ(box.Find(QStringLiteral("'"), 40000, -1, rtf::NoHighlight), 70001);
    box.setSelStart(70001);
    box.setSelLength(5);
    EXPECT_EQ(box.SelStart(), 70001);
    EXPECT_EQ(box.SelText(), QStringLiteral("' far"));
}

TEST(RichTextBox, SpanExtendsFromTheInsertionPoint)
{
    RichTextBox box;
    box.setValue(QStringLiteral("ab\r\n  s = \"x\" ' c\r\nz"));
    const QString lineEnds = QStringLiteral("\r\n");
    box.setSelStart(13); // the apostrophe
    box.Span(lineEnds, false, true);
    EXPECT_EQ(box.SelStart(), 3);
    EXPECT_EQ(box.SelText(), QStringLiteral("  s = \"x\" "));

    box.setSelStart(0); // at the text's start there is nothing to span back over
    box.Span(lineEnds, false, true);
    EXPECT_EQ(box.SelLength(), 0);

    box.setSelStart(3);
    box.Span(QStringLiteral(" "), true, false);
    EXPECT_EQ(box.SelText(), QStringLiteral("  "));
    box.Span(lineEnds, true, true); // extends the existing selection forward
    EXPECT_EQ(box.SelText(), QStringLiteral("  s = \"x\" ' c"));
}

TEST(RichTextBox, BatchLeavesTheSameSelectionAsSingleSteps)
{
    RichTextBox box;
    box.setValue(QStringLiteral("one two three"));
    QSignalSpy cursorMoves(&box, &QTextEdit::cursorPositionChanged);
    box.beginBatch();
    box.setSelStart(4);
    box.setSelLength(3);
    box.setSelColor(VbDarkGreen);
    EXPECT_EQ(box.SelText(), QStringLiteral("two"));
    box.setSelStart(8);
    box.setSelLength(2);
    EXPECT_EQ(cursorMoves.count(), 0); // the widget's cursor waits for the batch's end
    box.endBatch();
    EXPECT_EQ(box.textCursor().selectionStart(), 8);
    EXPECT_EQ(box.textCursor().selectionEnd(), 10);
    EXPECT_EQ(box.charFormatAt(5).foreground().color(), QColor(0, 128, 0));
    EXPECT_FALSE(box.DataChanged());
}

TEST(RichTextBox, EventsInOldTerms)
{
    RichTextBox box;
    box.resize(300, 200);
    box.show();
    QSignalSpy keys(&box, &RichTextBox::KeyDown);
    QSignalSpy ups(&box, &RichTextBox::MouseUp);
    // The modifier keys report their own KeyDown first, as they always did.
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(keys.count(), 2);
    EXPECT_EQ(keys.at(0).at(0).toInt(), 17);
    EXPECT_EQ(keys.at(1).at(0).toInt(), 86);
    EXPECT_EQ(keys.at(1).at(1).toInt(), vb::CtrlMask);
    QTest::keyClick(&box, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(keys.at(3).at(0).toInt(), 46);
    EXPECT_EQ(keys.at(3).at(1).toInt(), vb::ShiftMask);

    QTest::mouseClick(box.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_EQ(ups.count(), 1);
    EXPECT_EQ(ups.at(0).at(0).toInt(), vb::RightButton);
    EXPECT_EQ(ups.at(0).at(2).toInt(), 150);
    EXPECT_EQ(ups.at(0).at(3).toInt(), 300);
}

TEST(RichTextBox, LockedRefusesTyping)
{
    RichTextBox box;
    box.setValue(QStringLiteral("keep"));
    box.setLocked(true);
    EXPECT_TRUE(box.Locked());
    typeAtEnd(box, QStringLiteral("zz"));
    EXPECT_EQ(box.Text(), QStringLiteral("keep"));
    EXPECT_FALSE(box.DataChanged());
    box.setLocked(false);
    typeAtEnd(box, QStringLiteral("!"));
    EXPECT_EQ(box.Text(), QStringLiteral("keep!"));
}

TEST(RichTextBox, RightMarginInTwips)
{
    RichTextBox box;
    box.setRightMargin(4500);
    EXPECT_EQ(box.lineWrapMode(), QTextEdit::FixedPixelWidth);
    EXPECT_EQ(box.lineWrapColumnOrWidth(), 300);
    box.setRightMargin(0);
    EXPECT_EQ(box.lineWrapMode(), QTextEdit::WidgetWidth);
}

// An entry that is shown without a recolouring (locked by another user) must not inherit the
// previous entry's colours or font.
TEST(RichTextBox, LoadingStartsWithPlainFormats)
{
    RichTextBox box;
    box.setValue(QStringLiteral("old ' comment"));
    box.setSelStart(0);
    box.setSelLength(13);
    box.setSelColor(VbDarkGreen);
    box.setSelFontSize(30);
    box.setSelStart(8); // the insertion point inside the green text
    box.setValue(QStringLiteral("new text"));
    const QTextCharFormat f = box.charFormatAt(0);
    EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize));
    EXPECT_EQ(box.SelStart(), 0);
}

// A recolouring of a long text keeps the view where the user had scrolled it.
TEST(RichTextBox, BatchKeepsTheScrollPosition)
{
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    QString code;
    for (int i = 0; i < 20000; ++i)
        code += QStringLiteral("line %1 ' note\r\n").arg(i);
    box.setValue(code);
    box.setSelStart(int(box.Text().size()) / 2); // caret in the middle, made visible
    QCoreApplication::processEvents();
    const int scroll = box.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    box.beginBatch();
    box.setSelStart(0);
    box.setSelLength(int(box.Text().size()));
    box.setSelColor(VbBlack);
    box.setSelStart(int(box.Text().size()) / 2);
    box.endBatch();
    // The text is laid out again a piece at a time; the view returns once it reaches it.
    QTest::qWaitFor([&] { return box.verticalScrollBar()->value() == scroll; }, 20000);
    EXPECT_EQ(box.verticalScrollBar()->value(), scroll);
    QTest::qWait(50);
    EXPECT_EQ(box.verticalScrollBar()->value(), scroll);
}
