// The main window's placement rules on screens of several sizes: the first start scaled to the
// screen, and a saved placement brought back onto the screens there are.

#include "placement.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace tw::placement;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace {

constexpr double DesignWindowPx = 6500 / 15.0;
constexpr double TreeShare = 5000.0 / 6500.0;

TEST(FirstRunPlacement, TakesTheDesignsShareOfTodaysScreen)
{
    struct Case {
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        // The screen it was drawn for: the design itself.
        {{0, 0, 800, 600}, {66, 66, 433, 433}},
        // Height sets the scale on a wide screen: 1000 / 600.
        {{0, 0, 1600, 1000}, {111, 111, 722, 722}},
        {{0, 0, 3840, 2160}, {240, 240, 1560, 1560}},
        // A primary screen that does not start at 0, 0, with a panel at its top; width sets it.
        {{1920, 32, 1280, 1024}, {1920 + 106, 32 + 106, 693, 693}},
        // A screen smaller than the design's: never less than the design.
        {{0, 0, 640, 480}, {66, 66, 433, 433}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.available));
        const FirstPlacement p = firstRun(c.available);
        EXPECT_EQ(p.window, c.expected);
        // The same share of the screen in its limiting direction, and of the window for the tree.
        const double scale =
            std::max(1.0, std::min(c.available.width() / 800.0, c.available.height() / 600.0));
        EXPECT_NEAR(p.window.width(), DesignWindowPx * scale, 1.0);
        EXPECT_NEAR(p.splitterTwips / (p.window.width() * 15.0), TreeShare, 0.01);
        EXPECT_GE(p.window.width(), 433);
        if (scale > 1) {
            EXPECT_TRUE(c.available.contains(p.window));
        }
    }
}

TEST(SavedPlacement, StaysWhereAScreenShowsItAndComesBackWholeOntoTheNearestOtherwise)
{
    const QRect laptop(0, 0, 1600, 1000);
    const QRect right(1600, 0, 1920, 1080);
    const QRect left(-1280, 0, 1280, 1024);
    struct Case {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    };
    const Case cases[] = {
        {"on the screen", {200, 100, 700, 500}, {laptop}, {200, 100, 700, 500}},
        {"across two screens side by side",
         {1400, 100, 500, 400},
         {laptop, right},
         {1400, 100, 500, 400}},
        {"on a screen left of the primary",
         {-1000, 100, 500, 400},
         {left, laptop},
         {-1000, 100, 500, 400}},
        // A second monitor unplugged: MainLeft 30000, MainTop 20000 twips.
        {"far beyond the only screen", {2000, 1333, 433, 433}, {laptop}, {1167, 567, 433, 433}},
        {"left of every screen", {-3000, 200, 600, 400}, {laptop, right}, {0, 200, 600, 400}},
        // Mostly where no screen is (below the shorter one): onto the one that shows most of it.
        {"mostly in the gap below a screen",
         {1500, 1000, 400, 300},
         {laptop, right},
         {1600, 780, 400, 300}},
        {"larger than the screen, mostly off it",
         {-1000, -50, 2000, 1200},
         {laptop},
         {0, 0, 1600, 1000}},
        // Left by the user mostly on the screen, a strip past its edges: as it was.
        {"a strip past the edges", {120, 80, 700, 500}, {{0, 0, 800, 600}}, {120, 80, 700, 500}},
        {"larger than the screen, mostly on it",
         {-50, -50, 2000, 1200},
         {laptop},
         {-50, -50, 2000, 1200}},
        {"a corner showing", {1558, 975, 600, 400}, {laptop}, {1000, 600, 600, 400}},
        {"no screens known", {5000, 5000, 300, 300}, {}, {5000, 5000, 300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = ontoScreens(c.saved, c.screens);
        EXPECT_EQ(placed, c.expected);
    }
}

} // namespace
