#pragma once

#include "vberror.h"

#include <QFont>
#include <QString>
#include <optional>

namespace tw {

class RichTextBox;

// What the recolouring needs of the main window.
class ColourCodingWindow {
public:
    virtual ~ColourCodingWindow() = default;
    virtual void SwitchView(int view) = 0; // a view:: number
    // The arrow-and-hourglass pointer (13) while busy, else the default (0).
    virtual void setBusyPointer(bool busy) = 0;
    virtual bool ColourCodingOn() const = 0;
    virtual bool RecordColourCoded() const = 0;
    virtual void setColouringBusy(bool busy) = 0;
    // The window's error report; returns mb::Abort, mb::Retry or mb::Ignore. It must not
    // delete the window or the editor before returning (an Abort that unloads the window should
    // do so once control is back in the event loop).
    virtual int ReportError(const QString& source, const VbError& error) = 0;
};

// Searches the editor for `findWhat` from `start` (to `endPos` when not -1) and tells whether
// the mark found starts a comment. Returns a comment-position list:
//   "0,p"   a comment begins at p;
//   "-2,p"  the mark at p lies inside a string literal (an odd number of double quotes stands
//           between the start of its line and p): go on from p + 1;
//   "-1,-1" no further mark.
// Leaves the editor's selection on the line's text before the mark (or where it was when
// nothing is found).
QString FindNextComment(RichTextBox& txt, const QString& findWhat, int start, int endPos = -1);

// Recolours the editor: all text black in the user's text font, and, when colour coding is on
// both globally and for the entry, every comment dark green. A comment runs from an apostrophe
// outside a string literal to the end of its line, or to the end of the text on a last line
// without a line end. Positions are not limited in size: a module of any length is coloured
// whole. The selection and insertion point are the same afterwards; the text and DataChanged
// are untouched. With `showEditor` the blank view stands in while it works and the code view
// comes back with the focus.
//
// Errors go to the window's report with the source "frmTarnwick:ReApplyColourCoding": Retry
// runs the failing step again, Ignore goes on with the next step, Abort ends the routine, and
// then still clears ColouringBusy, restores the pointer and selection and, with `showEditor`,
// brings the code view back (the editor must not stay hidden behind the blank view).
void ReApplyColourCoding(RichTextBox& txt, ColourCodingWindow& window, bool showEditor = true);

// Recolours the lines from the one holding `from` to the one holding `to` as the colouring does
// the whole text (black, a comment dark green), without moving the selection. Colours are no
// step of the editor's history: an Undo takes back the typing, and the lines it touched are
// coloured again. Its cost follows the number of lines, not the length of the text.
void RecolourLines(RichTextBox& txt, int from, int to);

// The "ColourCoding" setting: on unless it reads as 0.
bool ColourCodingSetting();

// The user's text font as stored in section "Text Font".
struct TextFont {
    QString name;
    bool bold = false;
    bool italic = false;
    float size = 0;
};

// The stored font, or nothing when "Name" is empty after trimming. Stored values that are not
// booleans or numbers raise type mismatch (13).
std::optional<TextFont> StoredTextFont();

// The editor's font for a stored choice: the system's fixed-pitch font when there is none.
QFont TextFontOf(const std::optional<TextFont>& font);

// Stores a chosen font: the face name, "True"/"False" and the size as text. Nothing is stored
// when the name is empty after trimming.
void SaveTextFont(const TextFont& font);

} // namespace tw
