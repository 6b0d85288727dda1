#pragma once

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QSizeF>

namespace tw {

// The editor's document layout, line based: each line (block) has its own QTextLayout, made
// when the line is first drawn or measured, and a height in pixels kept as the block's "line
// count" in the document's block map, whose running sums give any line's position in O(log n).
// A keystroke lays out the line it changed and nothing else, however long the text; a line not
// laid out yet counts with the height its length and font suggest. Character formats (colour,
// font) work as with the standard layout.
class LineLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit LineLayout(QTextDocument* doc);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Metrics {
        int lineHeight = 0;
        qreal charWidth = 0;
    };
    qreal margin() const;
    qreal textWidth() const; // 0: lines do not wrap
    // Lays the block out if it is not; true when its height changed.
    bool ensureLaidOut(const QTextBlock& block) const;
    bool layoutBlock(const QTextBlock& block);
    int estimate(const QTextBlock& block, const Metrics& m);
    const Metrics& metrics(const QTextBlock& block);
    qreal top(const QTextBlock& block) const;
    void placeLayout(const QTextBlock& block) const;
    void sizeMayHaveChanged();
    void heightChangedBelow(qreal y);

    qreal m_width = -1; // the text width the heights were made for
    mutable qreal m_widest = 0;
    QSizeF m_reported;
    QHash<int, Metrics> m_metrics; // by character format index
    bool m_catchUpPending = false;
    qreal m_catchUpFrom = 0;
};

} // namespace tw
