#pragma once

#include <functional>

class QWidget;

namespace tw {

// Test hook, on when TARNWICK_QUIT_WHEN_SHOWN is set: once the tree of `window` has been
// painted, prints "Tarnwick tree painted"; once, besides, the web view it shows (the start page
// on a first start) has loaded its page and drawn its first frames, prints one more line and
// calls `quit`, so an install check can start the real program and see it come up, and a
// benchmark can time both from the outside. That line reads "Tarnwick shown: URL TITLE", or
// "Tarnwick shown:" when no web view is shown.
void quitWhenShown(QWidget* window, std::function<void()> quit);

} // namespace tw
