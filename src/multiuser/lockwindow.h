#pragma once

// What the record lock needs of the main window: the node selected, the lock picture and its
// tool tips, the poll's timer, the editor, and what the window does when the entry shown turns
// out to be gone or changes hands.

#include "treeview.h"

#include <QString>

namespace tw {

class RichTextBox;

class LockWindow {
public:
    virtual ~LockWindow() = default;

    virtual Node selectedNode() = 0;
    virtual RichTextBox& txtFields() = 0;
    // picLocked, over the status bar's "Locked" panel.
    virtual void showLockPicture(bool shown) = 0;
    // The tool tips of the "Locked" panel and of the picture's image.
    virtual void setLockToolTips(const QString& text) = 0;
    // tmrMultiUser: started (its interval from now) or stopped.
    virtual void setLockTimer(bool running) = 0;
    // The entry shown was deleted by another copy: the user is told and its group is shown.
    virtual void shownEntryGone() = 0;
    // The entry shown changed hands while it stayed shown (a tick took it, or Remove Record
    // Lock): the commands follow.
    virtual void lockChangedHands() = 0;
};

} // namespace tw
