/*
 * Draws the program's tree, toolbar and window pictures in code with QPainter and keeps them in
 * lists looked up by key. Each drawing paints on a 16-unit grid; render scales the painter to a
 * pixmap's size, and icon renders one drawing at several sizes into a single QIcon.
 * makeTreeviewImageList and makeToolbarImageList fill an ImageList under fixed keys, which Item
 * later finds without regard to case. lockedPicture and programIcon return one picture each.
 */
#include "imagelists.h"

#include "vberror.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace tw {

// Keys are case-folded, so "closed" and "Closed" name one entry; adding a key again replaces its
// icon but keeps the first spelling and its place in m_keys.
void ImageList::Add(const QString& key, const QIcon& icon)
{
    const QString folded = key.toCaseFolded();
    if (!m_icons.contains(folded))
        m_keys.append(key);
    m_icons.insert(folded, icon);
}

// An unknown key raises TreeElementNotFound, so callers that may ask for a missing key test Exists
// first.
QIcon ImageList::Item(const QString& key) const
{
    auto it = m_icons.constFind(key.toCaseFolded());
    if (it == m_icons.constEnd())
        throw VbError(err::TreeElementNotFound,
                      QStringLiteral("Element not found: no image with the key \"%1\"").arg(key));
    return it.value();
}

bool ImageList::Exists(const QString& key) const
{
    return m_icons.contains(key.toCaseFolded());
}

namespace {

// Every picture is drawn on a 16-unit grid and scaled, so one drawing serves every size.
using Drawing = std::function<void(QPainter&)>;

// The transparent fill leaves only the strokes visible. Scaling by size/16 maps the grid onto the
// pixmap: at 24 the factor is 1.5, so grid point (10, 4.5) lands at (15, 6.75).
QPixmap render(int size, const Drawing& draw)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    return pm;
}

// Each size is drawn separately, so thin strokes are antialiased at that size rather than scaled
// from one bitmap; pixmaps are added in the order the sizes are listed.
QIcon icon(const Drawing& draw, std::initializer_list<int> sizes = {16, 24, 32})
{
    QIcon ic;
    for (int s : sizes)
        ic.addPixmap(render(s, draw));
    return ic;
}

const QColor kOutline(60, 60, 60);
const QColor kPaper(255, 255, 255);
const QColor kFolder(232, 190, 80);
const QColor kFolderDark(190, 140, 40);

// A sheet with its top-right corner cut off; the path runs from (10, 1.5) to (13, 4.5), and the
// two extra lines draw the fold. modulePage passes a light blue fill instead of white.
void page(QPainter& p, QColor fill = kPaper)
{
    QPainterPath path;
    path.moveTo(3, 1.5);
    path.lineTo(10, 1.5);
    path.lineTo(13, 4.5);
    path.lineTo(13, 14.5);
    path.lineTo(3, 14.5);
    path.closeSubpath();
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(10, 1.5), QPointF(10, 4.5));
    p.drawLine(QPointF(10, 4.5), QPointF(13, 4.5));
}

// Draws a line every 2 units from first to last, alternating lengths: with the defaults, y 6 and
// 10 (not multiples of 4) reach x 11, while y 8 and 12 stop at 9.5. The pen is left set on the
// painter.
void textLines(QPainter& p, QColor colour, int first = 6, int last = 12)
{
    p.setPen(QPen(colour, 0.9));
    for (int y = first; y <= last; y += 2)
        p.drawLine(QPointF(5, y), QPointF(y % 4 ? 11 : 9.5, y));
}

void closedFolder(QPainter& p)
{
    p.setPen(QPen(kFolderDark, 0.8));
    p.setBrush(kFolderDark);
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.setBrush(kFolder);
    p.drawRect(QRectF(1.5, 5, 13, 9));
}

// The dark back panel is drawn first and the lighter slanted front over it, reaching x 15.5 so the
// folder looks tilted open.
void openFolder(QPainter& p)
{
    p.setPen(QPen(kFolderDark, 0.8));
    p.setBrush(kFolderDark);
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.drawRect(QRectF(1.5, 5, 12, 9));
    QPolygonF front{{3.5, 8}, {15.5, 8}, {13.5, 14}, {1.5, 14}};
    p.setBrush(kFolder.lighter(112));
    p.drawPolygon(front);
}

void appWindow(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(40, 90, 180));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4, 8, 3, 3));
    p.drawRect(QRectF(9, 8, 3, 3));
}

void modulePage(QPainter& p)
{
    page(p, QColor(235, 242, 255));
    p.setPen(QPen(QColor(30, 80, 170), 1.2));
    p.drawLine(QPointF(7, 7), QPointF(5, 9.5));
    p.drawLine(QPointF(5, 9.5), QPointF(7, 12));
    p.drawLine(QPointF(9, 7), QPointF(11, 9.5));
    p.drawLine(QPointF(11, 9.5), QPointF(9, 12));
}

void marker(QPainter& p, QColor colour)
{
    p.setPen(QPen(colour.darker(140), 0.8));
    p.setBrush(colour);
    QPolygonF arrow{{3, 3}, {12, 8}, {3, 13}};
    p.drawPolygon(arrow);
}

// A page with four crossing strokes centred on (11, 12), forming an eight-pointed star over its
// lower corner.
void newPage(QPainter& p)
{
    page(p);
    p.setPen(QPen(QColor(210, 160, 0), 1.2));
    p.drawLine(QPointF(11, 9), QPointF(11, 15));
    p.drawLine(QPointF(8, 12), QPointF(14, 12));
    p.drawLine(QPointF(9, 10), QPointF(13, 14));
    p.drawLine(QPointF(13, 10), QPointF(9, 14));
}

void deleteCross(QPainter& p)
{
    p.setPen(QPen(QColor(200, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

void paperclip(QPainter& p)
{
    page(p);
    textLines(p, QColor(150, 150, 150), 6, 8);
    p.setPen(QPen(QColor(90, 90, 110), 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8.5, 7.5, 3.5, 8), 1.7, 1.7);
    p.drawLine(QPointF(10.2, 9.5), QPointF(10.2, 13.5));
}

void addToProject(QPainter& p)
{
    modulePage(p);
    p.setPen(QPen(QColor(20, 140, 40), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 9), QPointF(12, 15));
    p.drawLine(QPointF(9, 12), QPointF(15, 12));
}

void floppy(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(50, 70, 140));
    p.drawRect(QRectF(2, 2, 12, 12));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 2, 8, 5));
    p.setBrush(QColor(180, 180, 180));
    p.drawRect(QRectF(5, 10, 6, 4));
}

void scissors(QPainter& p)
{
    p.setPen(QPen(kOutline, 1.1));
    p.drawLine(QPointF(4, 2), QPointF(10, 11));
    p.drawLine(QPointF(12, 2), QPointF(6, 11));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 40, 40), 1.3));
    p.drawEllipse(QRectF(2.5, 10.5, 4, 4));
    p.drawEllipse(QRectF(9.5, 10.5, 4, 4));
}

void copyPages(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(225, 225, 225));
    p.drawRect(QRectF(1.5, 1.5, 8, 10));
    p.setBrush(kPaper);
    p.drawRect(QRectF(6.5, 4.5, 8, 10));
    p.setPen(QPen(QColor(120, 120, 120), 0.8));
    for (int y = 7; y <= 12; y += 2)
        p.drawLine(QPointF(8, y), QPointF(13, y));
}

void clipboard(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(170, 120, 70));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1, 1);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 4.5, 7, 9));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(5.5, 1, 5, 3));
    textLines(p, QColor(120, 120, 120), 7, 11);
}

// For the right-hand arrow the grid is mirrored, mapping x to 16 - x, so the head's point (1.5,
// 8.5) lands at (14.5, 8.5). save and restore keep the mirroring from reaching later drawings.
void curvedArrow(QPainter& p, bool left)
{
    p.save();
    if (!left) {
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    p.setPen(QPen(QColor(30, 90, 190), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(4, 7);
    arc.cubicTo(7, 3, 13, 4, 13, 9);
    arc.cubicTo(13, 12, 10, 13, 8, 13);
    p.drawPath(arc);
    p.setBrush(QColor(30, 90, 190));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{{1.5, 8.5}, {3.5, 3}, {7, 7.5}});
    p.restore();
}

void magnifier(QPainter& p)
{
    p.setPen(QPen(kOutline, 1.4));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(110, 70, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
}

// drawArc takes angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half-ellipse of
// the shackle; the two short lines carry its ends down into the body.
void padlock(QPainter& p)
{
    p.setPen(QPen(QColor(120, 120, 120), 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    p.setPen(QPen(QColor(150, 100, 0), 0.8));
    p.setBrush(QColor(230, 180, 40));
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1, 1);
    p.setBrush(QColor(60, 40, 0));
    p.drawEllipse(QRectF(7, 9.5, 2, 2));
    p.drawRect(QRectF(7.6, 11, 0.8, 2.2));
}

void libraryBook(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(40, 100, 170));
    p.drawRoundedRect(QRectF(2, 1.5, 11, 13), 1, 1);
    p.setBrush(kPaper);
    p.drawRect(QRectF(12, 3, 2, 11));
    p.setPen(QPen(QColor(255, 220, 120), 1.4));
    p.drawLine(QPointF(5, 6), QPointF(7, 8));
    p.drawLine(QPointF(7, 8), QPointF(5, 10));
    p.drawLine(QPointF(8, 10), QPointF(10.5, 10));
}

} // namespace

// Keys here are the names the tree asks for; SmallClosed and SmallOpen reuse the folder drawings
// with the sizes listed smallest first.
ImageList makeTreeviewImageList()
{
    ImageList list;
    // The large folders are the same drawings offered at bigger sizes first.
    list.Add(QStringLiteral("Closed"), icon(closedFolder, {32, 24, 16}));
    list.Add(QStringLiteral("SmallClosed"), icon(closedFolder));
    list.Add(QStringLiteral("Open"), icon(openFolder, {32, 24, 16}));
    list.Add(QStringLiteral("SmallOpen"), icon(openFolder));
    list.Add(QStringLiteral("App"), icon(appWindow));
    list.Add(QStringLiteral("Text"), icon([](QPainter& p) {
                 page(p);
                 textLines(p, QColor(110, 110, 110));
             }));
    list.Add(QStringLiteral("VBOLECodeModule"), icon(modulePage));
    list.Add(QStringLiteral("Selected1"),
             icon([](QPainter& p) { marker(p, QColor(60, 160, 60)); }));
    list.Add(QStringLiteral("Selected2"),
             icon([](QPainter& p) { marker(p, QColor(220, 140, 20)); }));
    return list;
}

ImageList makeToolbarImageList()
{
    ImageList list;
    list.Add(QStringLiteral("New"), icon(newPage));
    list.Add(QStringLiteral("Delete"), icon(deleteCross));
    list.Add(QStringLiteral("InsertFile"), icon(paperclip));
    list.Add(QStringLiteral("AddToProject"), icon(addToProject));
    list.Add(QStringLiteral("SaveToDisk"), icon(floppy));
    list.Add(QStringLiteral("Cut"), icon(scissors));
    list.Add(QStringLiteral("Copy"), icon(copyPages));
    list.Add(QStringLiteral("Paste"), icon(clipboard));
    list.Add(QStringLiteral("Undo"), icon([](QPainter& p) { curvedArrow(p, true); }));
    list.Add(QStringLiteral("Redo"), icon([](QPainter& p) { curvedArrow(p, false); }));
    list.Add(QStringLiteral("Find"), icon(magnifier));
    return list;
}

// A single 16-pixel pixmap rather than a multi-size icon.
QPixmap lockedPicture()
{
    return render(16, padlock);
}

// Offered at sizes up to 64, beyond the usual three.
QIcon programIcon()
{
    return icon(libraryBook, {16, 24, 32, 48, 64});
}

} // namespace tw
