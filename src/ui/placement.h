#pragma once

// Where the main window goes when it loads: the first start's placement, made for the screens
// of the program's early days and scaled to the screen of today, and a saved placement brought
// back onto the screens there are now. Pixels throughout, but for the splitter (twips, the
// measure the layout works in).

#include <QList>
#include <QRect>

namespace tw::placement {

// The first start's placement was drawn for an 800 x 600 screen: the window 6500 twips square
// at 1000, 1000, the tree 5000 twips wide (the designed splitter corrected by the layout).
inline constexpr int DesignScreenWidth = 800;
inline constexpr int DesignScreenHeight = 600;

struct FirstPlacement {
    QRect window;         // the frame's top left and the window's size, in pixels
    double splitterTwips; // the splitter's position in force
};

// The first start's placement on a screen whose available area is `available`: the design's
// proportions, scaled so that the window takes the same share of that area (and the tree the
// same share of the window), never smaller than the design.
FirstPlacement firstRun(const QRect& available);

// A saved placement (frame top left and window size) on screens whose available areas are
// `screens`: kept as it is while the screens show at least half of it (a user may leave a window
// partly past an edge); else, off the screens there are now, it is moved onto the nearest one
// (the one it overlaps most, or the closest), shrunk where it is larger, so that it is shown
// whole.
QRect ontoScreens(const QRect& saved, const QList<QRect>& screens);

} // namespace tw::placement
