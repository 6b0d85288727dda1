#pragma once

// The code view's procedures and event handlers: comment colouring and its switches, the text
// font, the edit commands (Cut, Copy, Paste, Undo) and the editor's own events. They keep the
// program's names and reach the window through CodeViewWindow.

#include "codeviewwindow.h"
#include "colourcoding.h"

#include <QString>

class QObject;

namespace tw {

class LibrarySession;
class RecordLock;

class CodeViewController : private ColourCodingWindow {
public:
    CodeViewController(CodeViewWindow& window, LibrarySession& session, RecordLock& lock);
    ~CodeViewController() override;

    // ---- Colouring -------------------------------------------------------------------------
    // Brings the colour switches up to date for the entry shown and recolours it; 91 when no
    // entry is shown.
    void UpdateColourCoding();
    void ReApplyColourCoding(bool showEditor = true);
    void mnuRecordColour_Click();
    void mnuToolsReApplyColour_Click();
    void mnuToolsFont_Click();

    // ---- Edit commands ---------------------------------------------------------------------
    void SetEditCommands();
    void EditCut();
    void EditCopy();
    void EditPaste();
    void EditUndo();

    // ---- The editor's events ---------------------------------------------------------------
    void txtFields_Change();
    void txtFields_KeyDown(int keyCode, int shift);
    void txtFields_MouseUp(int button, int shift, int x, int y);
    void txtFields_GotFocus();

    // ---- State (others ask) ----------------------------------------------------------------
    bool ColourCodingOn() const override { return m_colourCodingOn; }
    bool RecordColourCoded() const override { return m_recordColourCoded; }
    bool ColouringBusy() const { return m_colouringBusy; }

private:
    // What the recolouring needs of the window.
    void SwitchView(int view) override;
    void setBusyPointer(bool busy) override;
    void setColouringBusy(bool busy) override { m_colouringBusy = busy; }
    int ReportError(const QString& source, const VbError& error) override;

    CodeViewWindow& m_window;
    LibrarySession& m_session;
    RecordLock& m_lock;
    QObject* m_editorKeys = nullptr; // takes Ctrl+K from the editor (owned by the editor)

    bool m_colourCodingOn = false;
    bool m_recordColourCoded = false;
    bool m_colouringBusy = false;
    int m_recolourFrom = -1; // the lines typed into that wait to be coloured
    int m_recolourTo = -1;
};

} // namespace tw
