#pragma once

// What the code view's procedures need of the main window: the editor and the attachment
// view, the pane's views and pointer, the commands, and the editor's pop-up menu.

namespace tw {

class CommandStates;
class OleContainer;
class RichTextBox;

class CodeViewWindow {
public:
    virtual ~CodeViewWindow() = default;
    virtual RichTextBox& txtFields() = 0;
    virtual OleContainer& oleField2() = 0;
    virtual void SwitchView(int view) = 0; // a view:: number
    // The window's pointer: 0 default, 13 arrow and hourglass.
    virtual void setMousePointer(int pointer) = 0;
    virtual CommandStates& commands() = 0;
    // The editor's pop-up menu (mnuPopup), at the pointer.
    virtual void popupEditMenu() = 0;
};

} // namespace tw
