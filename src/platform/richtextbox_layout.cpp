/*
 * Lays out a QTextDocument one block at a time, keeping each block's pixel height as the block's
 * line count so that the document's running sums of line counts give pixel positions.
 * documentChanged clears the changed blocks, lays out at most kLayOutAtOnce of them and gives the
 * rest an estimate from metrics(). draw, hitTest and blockBoundingRect lay out any block they meet
 * whose layout is still empty. When such a late layout changes a height, heightChangedBelow queues
 * one zero-delay timer that reports the new size and repaints from the highest changed y down.
 * m_widest sets the document width when lines do not wrap, and a change of text width against
 * m_width forces a full relayout.
 */
#include "richtextbox_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

namespace tw {

namespace {
// A block the layout has not given a height yet: the block map starts every block at one.
constexpr int kUnset = 1;
// Changes over at most this many lines are laid out at once; larger ones are estimated and
// laid out as they are seen.
constexpr int kLayOutAtOnce = 64;
} // namespace

LineLayout::LineLayout(QTextDocument* doc) : QAbstractTextDocumentLayout(doc)
{
    // Read by QTextEdit: without alignment, a text that does not wrap needs no page width.
    setProperty("contentHasAlignment", false);
}

qreal LineLayout::margin() const
{
    return document()->documentMargin();
}

qreal LineLayout::textWidth() const
{
    // 0 means lines do not wrap; otherwise it is the page width less both margins, never below 1:
    // a 300 px page with a 4 px margin gives 292.
    const qreal page = document()->pageSize().width();
    if (page <= 0 || document()->defaultTextOption().wrapMode() == QTextOption::NoWrap)
        return 0;
    return std::max<qreal>(1, page - 2 * margin());
}

qreal LineLayout::top(const QTextBlock& block) const
{
    // firstLineNumber sums the heights of all earlier blocks, so it is a pixel offset: with a 4 px
    // margin and earlier heights 16 and 32, the top is 52.
    return margin() + block.firstLineNumber();
}

void LineLayout::placeLayout(const QTextBlock& block) const
{
    // Layouts are placed in document coordinates, which is why draw passes an offset of (0, 0).
    block.layout()->setPosition(QPointF(margin(), top(block)));
}

const LineLayout::Metrics& LineLayout::metrics(const QTextBlock& block)
{
    const int format = block.charFormatIndex();
    auto it = m_metrics.find(format);
    // Cached per character format index until documentChanged does a full relayout; lineHeight is
    // at least 2 and charWidth at least 1, so an estimate never falls to zero.
    if (it == m_metrics.end()) {
        const QFontMetricsF fm(block.charFormat().font());
        Metrics m;
        m.lineHeight = std::max(
            2, int(std::ceil(fm.ascent() + fm.descent() + std::max<qreal>(0, fm.leading()))));
        m.charWidth = std::max<qreal>(1, fm.averageCharWidth());
        it = m_metrics.insert(format, m);
    }
    return it.value();
}

int LineLayout::estimate(const QTextBlock& block, const Metrics& m)
{
    const qreal width = textWidth();
    qsizetype lines = 1;
    if (width > 0) {
        // length() counts the block separator, hence minus one. Example: 100 characters at 7 px on
        // a 292 px width give 693 px, which rounds up to 3 lines, and at a 16 px line height that
        // is 48; unwrapped text always counts as one line, and the result is capped at 2^24.
        const qreal natural = qreal(std::max(0, block.length() - 1)) * m.charWidth;
        lines = std::max<qsizetype>(1, qsizetype(std::ceil(natural / width)));
    }
    return int(std::min<qsizetype>(lines * m.lineHeight, 1 << 24));
}

bool LineLayout::layoutBlock(const QTextBlock& block)
{
    QTextLayout* tl = block.layout();
    tl->setTextOption(document()->defaultTextOption());
    const qreal width = textWidth();
    qreal y = 0;
    tl->beginLayout();
    for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
        line.setLeadingIncluded(true);
        // An unwrapped line gets a width of 2^24 px so the layout does not break it.
        line.setLineWidth(width > 0 ? width : qreal(1 << 24));
        line.setPosition(QPointF(0, y));
        // Each line's height is rounded up so block heights, and with them every top(), stay whole
        // pixels.
        y += std::ceil(line.height());
        m_widest = std::max(m_widest, line.naturalTextWidth());
    }
    tl->endLayout();
    // A laid-out block is at least 2 high, so its height never equals kUnset, the value the block
    // map starts with.
    const int height = std::max(kUnset + 1, int(y));
    if (block.lineCount() == height)
        return false;
    const_cast<QTextBlock&>(block).setLineCount(height);
    return true;
}

bool LineLayout::ensureLaidOut(const QTextBlock& block) const
{
    // An empty QTextLayout means the block was never laid out or documentChanged cleared it.
    if (block.layout()->lineCount() > 0)
        return false;
    return const_cast<LineLayout*>(this)->layoutBlock(block);
}

QSizeF LineLayout::documentSize() const
{
    const qreal page = document()->pageSize().width();
    // Wrapped text is as wide as the page; unwrapped text is as wide as the widest line laid out
    // so far plus both margins. The height is the sum of all block heights plus both margins.
    const qreal width = textWidth() > 0 ? page : m_widest + 2 * margin();
    return QSizeF(width, document()->lineCount() + 2 * margin());
}

QRectF LineLayout::frameBoundingRect(QTextFrame*) const
{
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF LineLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return QRectF();
    // A late layout may change this block's height, which moves every block below it.
    if (ensureLaidOut(block))
        const_cast<LineLayout*>(this)->heightChangedBelow(top(block));
    placeLayout(block);
    const qreal width = textWidth() > 0 ? textWidth() : m_widest;
    return QRectF(QPointF(margin(), top(block)), QSizeF(width, block.lineCount()));
}

void LineLayout::sizeMayHaveChanged()
{
    const QSizeF size = documentSize();
    // Compared with the last reported size so the signal fires only on a real change.
    if (size != m_reported) {
        m_reported = size;
        emit documentSizeChanged(size);
    }
}

void LineLayout::heightChangedBelow(qreal y)
{
    // Seen while drawing or measuring: the lines below moved. Tell the view once it is done.
    m_catchUpFrom = m_catchUpPending ? std::min(m_catchUpFrom, y) : y;
    if (m_catchUpPending)
        return;
    m_catchUpPending = true;
    QTimer::singleShot(0, this, [this] {
        m_catchUpPending = false;
        sizeMayHaveChanged();
        emit update(QRectF(0, m_catchUpFrom, 1e9, 1e9));
    });
}

void LineLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    QTextDocument* doc = document();
    const qreal width = textWidth();
    // m_width starts at -1, so the first change always takes the full path; so does a change from
    // 0 that adds at least characterCount() characters.
    const bool widthChanged = width != m_width;
    if (widthChanged || (from == 0 && charsAdded >= doc->characterCount())) {
        // Everything again: new text, another width, or formats and fonts of the whole.
        m_width = width;
        m_widest = 0;
        m_metrics.clear();
        from = 0;
        charsAdded = doc->characterCount();
    }
    QTextBlock first = doc->findBlock(from);
    if (!first.isValid())
        first = doc->lastBlock();
    // The last changed block holds the last added character; with nothing added, as in a pure
    // removal, max keeps it at from, so first and last are the same block.
    QTextBlock last = doc->findBlock(std::max(from, from + charsAdded - 1));
    if (!last.isValid())
        last = doc->lastBlock();
    const int totalBefore = doc->lineCount();
    // One font for the estimates of a change: finding each line's format costs a search.
    const Metrics m = metrics(first);
    int seen = 0;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        b.clearLayout();
        // Only the first kLayOutAtOnce blocks of the range are laid out; the rest keep an estimate
        // until draw, hitTest or blockBoundingRect reaches them.
        if (++seen <= kLayOutAtOnce) {
            layoutBlock(b);
        } else {
            const int h = estimate(b, m);
            if (b.lineCount() != h)
                b.setLineCount(h);
        }
        if (b == last)
            break;
    }
    const qreal y = top(first);
    // If the total height changed, every block below moved, so the update runs to the bottom;
    // otherwise only the changed range is repainted, from top(first) to the bottom of last.
    const bool moved = doc->lineCount() != totalBefore;
    sizeMayHaveChanged();
    emit update(QRectF(0, y, 1e9, moved ? 1e9 : top(last) + last.lineCount() - y));
}

void LineLayout::draw(QPainter* painter, const PaintContext& context)
{
    QTextDocument* doc = document();
    const QRectF clip = context.clip.isValid() ? context.clip : frameBoundingRect(nullptr);
    // A dynamic property read from this layout; the cursor is 1 px wide when it is not set.
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    painter->setPen(context.palette.color(QPalette::Text));

    // Because heights are pixels, the block at a line number is the block at that y, here the
    // clip's top.
    QTextBlock b = doc->findBlockByLineNumber(int(std::max<qreal>(0, clip.top() - margin())));
    if (!b.isValid())
        b = doc->lastBlock();
    for (; b.isValid(); b = b.next()) {
        if (ensureLaidOut(b))
            heightChangedBelow(top(b));
        // Tested after the layout, so the real height decides: blocks past the clip's bottom end
        // the loop and blocks wholly above its top are skipped.
        if (top(b) > clip.bottom())
            break;
        if (top(b) + b.lineCount() < clip.top())
            continue;
        placeLayout(b);
        QTextLayout* tl = b.layout();
        const int blockPos = b.position();
        const int blockLen = b.length();

        QList<QTextLayout::FormatRange> selections;
        for (const Selection& range : context.selections) {
            // Each selection is made relative to this block and kept only where it overlaps it.
            const int start = range.cursor.selectionStart() - blockPos;
            const int end = range.cursor.selectionEnd() - blockPos;
            if (start < blockLen && end > 0 && end > start) {
                selections.append({start, end - start, range.format});
            } else if (!range.cursor.hasSelection() &&
                       range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       b.contains(range.cursor.position())) {
                // A whole line marked at a position (the current line, say).
                const QTextLine line = tl->lineForTextPosition(range.cursor.position() - blockPos);
                QTextLayout::FormatRange o{line.textStart(), line.textLength(), range.format};
                // blockLen - 1 is the last text position; when the marked line ends there, one
                // more character covers the line end.
                if (o.start + o.length == blockLen - 1)
                    ++o.length; // the line end
                selections.append(o);
            }
        }
        tl->draw(painter, QPointF(0, 0), selections, clip);

        const int cursor = context.cursorPosition;
        if (cursor >= blockPos && cursor < blockPos + blockLen) {
            tl->drawCursor(painter, QPointF(0, 0), cursor - blockPos, cursorWidth);
        } else if (cursor < -1 && !tl->preeditAreaText().isEmpty()) {
            tl->drawCursor(painter, QPointF(0, 0), tl->preeditAreaPosition() - (cursor + 2),
                           cursorWidth);
        }
    }
}

int LineLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    QTextDocument* doc = document();
    const qreal y = point.y() - margin();
    // An exact hit above the top margin fails; a fuzzy one is taken from y 0.
    if (y < 0 && accuracy == Qt::ExactHit)
        return -1;
    QTextBlock b = doc->findBlockByLineNumber(int(std::max<qreal>(0, y)));
    if (!b.isValid()) {
        if (accuracy == Qt::ExactHit)
            return -1;
        b = doc->lastBlock();
    }
    // Laying a line out may change its height: move on until the point lies within one.
    for (;;) {
        if (ensureLaidOut(b))
            const_cast<LineLayout*>(this)->heightChangedBelow(top(b));
        if (point.y() < top(b) + b.lineCount() || !b.next().isValid())
            break;
        b = b.next();
    }
    const QTextLayout* tl = b.layout();
    const QPointF p = point - QPointF(margin(), top(b));
    // Starts at the last line, so a point below every line lands on it.
    QTextLine line = tl->lineAt(tl->lineCount() - 1);
    for (int i = 0; i < tl->lineCount(); ++i) {
        if (p.y() < tl->lineAt(i).y() + tl->lineAt(i).height()) {
            line = tl->lineAt(i);
            break;
        }
    }
    // An exact hit must fall inside the line's height and between its left edge and the end of its
    // natural text width.
    if (accuracy == Qt::ExactHit &&
        (p.y() < line.y() || p.y() > line.y() + line.height() || p.x() < line.x() ||
         p.x() > line.x() + line.naturalTextWidth()))
        return -1;
    // xToCursor gives a position within the block; adding the block's position makes it a document
    // position.
    return b.position() + line.xToCursor(p.x());
}

} // namespace tw
