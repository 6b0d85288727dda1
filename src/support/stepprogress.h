#pragma once

// A step that may run past a moment (a find over the whole library, ...) runs in slices and
// reports between them how far it has come; the one who started it shows that, lets the
// window's events run (paints, timers, the Stop of a dialog) and answers whether to go on.

#include <QtGlobal>

namespace tw {

class StepProgress {
public:
    virtual ~StepProgress() = default;
    // `done` of `total` units; false when the step is to stop (it then ends at once and
    // changes nothing).
    virtual bool advance(qint64 done, qint64 total) = 0;
};

} // namespace tw
