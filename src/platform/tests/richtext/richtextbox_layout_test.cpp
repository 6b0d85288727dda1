// The editor's line-by-line layout and its cached text: what the user sees, clicks and types
// must be where the text is, in long texts and wrapped lines, and Text() must follow every
// edit.

#include "richtextbox.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace tw;

namespace {

QString numberedLines(int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("line %1 ' note %1\r\n").arg(i);
    return s;
}

// The text as the document holds it now, made afresh.
QString documentText(const RichTextBox& box)
{
    QString raw = box.document()->toRawText();
    for (QChar& c : raw)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return raw;
}

} // namespace

// Insertions, removals, replacements and format changes, alone, in edit blocks and undone: the
// cached text always equals the document's.
TEST(RichTextLayout, TextFollowsEveryEdit)
{
    RichTextBox box;
    // The document's own history, which the editor leaves off, is undone here too.
    box.document()->setUndoRedoEnabled(true);
    box.setValue(numberedLines(40));
    QRandomGenerator rng(7);
    const QStringList pieces = {QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral("ab\ncd"),
                                QString::fromUtf8("é\u2028z"), QStringLiteral("' c\n\n")};
    for (int step = 0; step < 400; ++step) {
        QTextCursor c(box.document());
        const int length = box.document()->characterCount() - 1;
        const int a = int(rng.bounded(length + 1));
        const int b = std::min(length, a + int(rng.bounded(12)));
        const bool block = rng.bounded(3) == 0;
        if (block)
            c.beginEditBlock();
        for (int n = 0; n < (block ? 3 : 1); ++n) {
            c.setPosition(std::min(a, box.document()->characterCount() - 1));
            c.setPosition(std::min(b, box.document()->characterCount() - 1),
                          QTextCursor::KeepAnchor);
            switch (rng.bounded(4)) {
            case 0:
                c.insertText(pieces.at(int(rng.bounded(pieces.size()))));
                break;
            case 1:
                c.removeSelectedText();
                break;
            case 2: {
                QTextCharFormat f;
                f.setForeground(rng.bounded(2) ? Qt::darkGreen : Qt::black);
                c.mergeCharFormat(f);
                break;
            }
            default:
                box.Text(); // read between changes, so that the cache is in use
                break;
            }
        }
        if (block)
            c.endEditBlock();
        if (rng.bounded(10) == 0)
            box.document()->undo();
        ASSERT_EQ(box.Text(), documentText(box)) << "step " << step;
    }
}

// A click lands on the character drawn under the pointer, far down a long text too.
TEST(RichTextLayout, ClicksFindTheCharacterUnderThePointer)
{
    RichTextBox box;
    box.resize(500, 300);
    box.show();
    box.setValue(numberedLines(5000));
    QApplication::processEvents();
    for (int line : {3, 2500, 4999}) {
        const int pos = int(box.Text().indexOf(QStringLiteral("line %1 '").arg(line))) + 5;
        box.setSelStart(pos); // scrolls it into view
        QApplication::processEvents();
        const QRect caret = box.cursorRect();
        box.setSelStart(pos - 3); // on the same line, still in view
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, caret.center() + QPoint(1, 0));
        EXPECT_EQ(box.SelStart(), pos) << line;
    }
    EXPECT_GT(box.verticalScrollBar()->value(), 0);
}

// Wrapped lines take their full height: the next line starts below the last piece.
TEST(RichTextLayout, WrappedLinesPushTheNextLinesDown)
{
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.setRightMargin(150 * 15); // 150 pixels
    const QString longLine = QStringLiteral("word ").repeated(60);
    box.setValue(QStringLiteral("first\r\n") + longLine + QStringLiteral("\r\nafter\r\n"));
    QApplication::processEvents();
    box.setSelStart(6);
    const QRect start = box.cursorRect();
    box.setSelStart(6 + int(longLine.size()));
    const QRect end = box.cursorRect();
    box.setSelStart(6 + int(longLine.size()) + 1);
    const QRect after = box.cursorRect();
    EXPECT_GT(end.top(), start.top() + 3 * start.height()); // several lines of it
    EXPECT_GE(after.top(), end.bottom());
    EXPECT_LE(after.top(), end.bottom() + end.height());
}

// Typing into a long text lays out the lines seen and the line typed into, not the whole text.
TEST(RichTextLayout, TypingLaysOutOnlyWhatIsSeenAndChanged)
{
    RichTextBox box;
    box.resize(500, 300);
    box.show();
    box.setValue(numberedLines(30000));
    QApplication::processEvents();
    box.setFocus();
    box.setSelStart(21); // after "line " of the second line
    QTest::keyClicks(&box, QStringLiteral("typed"));
    QTest::keyClick(&box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(box.Text().startsWith(QStringLiteral("line 0 ' note 0\nline typed\n1 ' note 1\n")));
    int laidOut = 0;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
        laidOut += b.layout()->lineCount() > 0;
    EXPECT_LT(laidOut, 500);
    // The scroll range still covers every line.
    const QTextBlock last = box.document()->lastBlock().previous();
    EXPECT_GT(box.verticalScrollBar()->maximum() + box.viewport()->height(),
              29000 * box.fontMetrics().height());
    EXPECT_EQ(last.text(), QStringLiteral("line 29999 ' note 29999"));
}
