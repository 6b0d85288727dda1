#pragma once

#include <functional>

class QWidget;

namespace tw {

// Test hook, on when TARNWICK_QUIT_WHEN_SHOWN is set: once `window` is visible and the web
// view it shows (the start page on a first start) has finished loading, prints one line to
// standard output and calls `quit`, so an install check can start the real program and see it
// come up. The line reads "Tarnwick shown: URL TITLE", or "Tarnwick shown:" when no web view
// is shown.
void quitWhenShown(QWidget* window, std::function<void()> quit);

} // namespace tw
