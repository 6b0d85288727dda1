#pragma once

#include "dbengine.h"
#include "vberror.h"

#include <QString>

class QWidget;

namespace tw {

class frmFind;
class StepProgress;

// What the find commands need of the main window.
class FindWindow {
public:
    virtual ~FindWindow() = default;
    // The owner of the Find dialog.
    virtual QWidget* dialogOwner() = 0;
    // Saves the entry's pending text, removes every node and loads the tree again, with
    // `filter` (empty: the whole library). A find reads the whole library first, telling
    // `progress` (when given) how far it has come; when that says stop, the tree is left as it
    // was and the answer is false.
    virtual bool LoadTree(const dao::Sql& filter, StepProgress* progress) = 0;
    // Enables or disables "Clea&r Find Results" in the Edit menu and the editor's popup.
    virtual void setClearFindEnabled(bool enabled) = 0;
    // The arrow-and-hourglass pointer (13) while busy, else the default (0).
    virtual void setBusyPointer(bool busy) = 0;
    // Selects the tree's first node (the root) and shows it.
    virtual void selectRootAndShow() = 0;
    // The window's error report (Abort, Retry, Ignore); must not delete the window on return.
    virtual int ReportError(const QString& source, const VbError& error) = 0;
};

// Find and Clear Find Results. The find filter is in force from a completed find until Clear
// Find Results; while it is, Refresh Group refuses (the tree reads FindFilterInForce()).
class FindController {
public:
    explicit FindController(FindWindow& window) : m_window(window) {}

    // Edit > Find, the editor's popup Find and the toolbar's Find: shows a new Find dialog
    // modally; OK reloads the tree with the find clause.
    void FindCommand();
    // The work of the dialog's OK: the tree reloaded with the clause of `findText`, then the
    // root selected and shown. A reload that fails is reported; the filter is in force all the
    // same, since the tree no longer shows the whole library, so Clear Find Results can bring it
    // back. While the library is read, `progress` (when given) hears how far it has come and
    // may stop the find: the tree, what it shows and the filter then stay as they were, and the
    // answer is false.
    bool RunFind(const QString& findText, StepProgress* progress = nullptr);
    // Edit > Clear Find Results (and the popup's item, which does the same).
    void mnuEditClearFind_Click();

    bool FindFilterInForce() const { return m_filterInForce; }

private:
    void setFilter(bool inForce);
    FindWindow& m_window;
    bool m_filterInForce = false; // lifted when the window is made
};

} // namespace tw
