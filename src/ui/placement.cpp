/*
 * Places the main window. firstRun scales the placement drawn for an 800 x 600 screen to the area
 * available, never below the drawn size. ontoScreens keeps a saved rectangle when the union of the
 * screens shows at least half of it. Otherwise it moves the rectangle onto one screen, shrinking
 * it to fit. The helpers turn twips into pixels at 15 per pixel, truncating, and measure the gaps
 * and areas that choose the screen.
 */
#include "placement.h"

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tw::placement {

namespace {
constexpr double TwipsPerPixel = 15.0;
constexpr double DesignLeft = 1000, DesignTop = 1000, DesignSize = 6500;
constexpr double DesignTree = DesignSize - 1500; // the designed splitter, as the layout keeps it

int pixels(double twips)
{
    return int(twips / TwipsPerPixel);
}

// The gap between two rectangles that do not meet (0 when they do).
double gap(const QRect& a, const QRect& b)
{
    // QRect's right() is left + width - 1. So a ending at x 99 and b starting at 110 give dx = 11.
    // Rectangles that overlap on an axis give 0 there, since both differences are negative.
    const int dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const int dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return std::hypot(double(dx), double(dy));
}

qint64 area(const QRect& r)
{
    // Computed in 64 bits, so large screens' products do not overflow int.
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}
} // namespace

FirstPlacement firstRun(const QRect& available)
{
    double scale = 1;
    if (available.isValid())
        scale = std::min(double(available.width()) / DesignScreenWidth,
                         double(available.height()) / DesignScreenHeight);
    scale = std::max(1.0, scale);
    const QPoint origin = available.isValid() ? available.topLeft() : QPoint();
    // Example: on a 1600 x 1200 area the scale is 2, so the window is pixels(13000) = 866 square
    // at 133, 133 from the area's corner, and the splitter is at 10000 twips. An invalid area
    // keeps scale 1 at origin 0, 0, giving 433 pixels at 66, 66.
    const int size = pixels(DesignSize * scale);
    FirstPlacement p;
    p.window = QRect(origin + QPoint(pixels(DesignLeft * scale), pixels(DesignTop * scale)),
                     QSize(size, size));
    p.splitterTwips = DesignTree * scale;
    return p;
}

QRect ontoScreens(const QRect& saved, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return saved;
    // A union region counts a stretch that two screens share only once.
    QRegion covered;
    for (const QRect& s : screens)
        covered += s;
    qint64 shown = 0;
    for (const QRect& r : QRegion(saved).intersected(covered))
        shown += area(r);
    if (shown * 2 >= area(saved))
        return saved;

    // The screen that shows most of it; when none shows any, the closest.
    const QRect* best = nullptr;
    qint64 bestOverlap = 0;
    double bestGap = std::numeric_limits<double>::max();
    // Any overlap beats every gap. The gap decides only while no screen overlaps at all. The first
    // screen always sets best, since any finite gap is below the starting maximum.
    for (const QRect& s : screens) {
        const qint64 overlap = area(s.intersected(saved));
        const double g = gap(s, saved);
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && g < bestGap)) {
            best = &s;
            bestOverlap = overlap;
            bestGap = g;
        }
    }
    const QRect& screen = *best;
    // Because the size is bounded to the screen, each clamp's upper bound is never below its lower
    // one. Example: a 800 x 600 window at 2500, 100 beside a 1920 x 1080 screen at 0, 0 moves left
    // to 1919 - 800 + 1 = 1120.
    QRect placed(saved.topLeft(), saved.size().boundedTo(screen.size()));
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() - placed.width() + 1));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() - placed.height() + 1));
    return placed;
}

} // namespace tw::placement
