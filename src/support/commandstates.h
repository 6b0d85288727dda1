#pragma once

// The window's commands as the subsystems see them: one state per command, whether the user
// reaches it from the menu bar, a pop-up menu or the tool bar. The window's command table
// implements it; tests may give a controller a plain fake.

#include <QString>

namespace tw {

enum class Cmd {
    New,          // File > New, tool button New
    Delete,       // File > Delete, tool button Delete
    InsertFile,   // File > Attach File, tool button Insert File
    AddToProject, // File > Add To Project / Save File To Disk, tool button
    Exit,
    Undo,          // Edit > Undo and the editor's pop-up Undo
    UndoButton,    // the tool button Undo (its own state: it is always on)
    Redo,          // Edit > Redo
    RedoButton,    // the tool button Redo
    Cut,           // Edit, the editor's pop-up and the tool bar
    Copy,          // likewise
    Paste,         // likewise
    PopupDelete,   // the editor's pop-up Delete
    Find,          // Edit, the editor's pop-up and the tool bar
    ClearFind,     // Edit and the editor's pop-up
    RecordColour,  // Record > Colour Code Comments (checked)
    ReApplyColour, // Record > Re-apply and the editor's pop-up
    Font,          // Tools > Text Font and the editor's pop-up
    Compact,
    Repair,
    Options,
    IconDescriptions,
    WebHome,
    About,
};

class CommandStates {
public:
    virtual ~CommandStates() = default;
    virtual bool isEnabled(Cmd command) const = 0;
    virtual void setEnabled(Cmd command, bool enabled) = 0;
    // The tool button's tip (commands with a tool button).
    virtual void setToolTip(Cmd command, const QString& text) = 0;
    // The menu item's caption.
    virtual void setCaption(Cmd command, const QString& caption) = 0;
    // The tool button's picture, a key of the tool bar's image list.
    virtual void setImage(Cmd command, const QString& imageKey) = 0;
    virtual bool isChecked(Cmd command) const = 0;
    virtual void setChecked(Cmd command, bool checked) = 0;
};

} // namespace tw
