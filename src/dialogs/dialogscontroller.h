#pragma once

// The commands behind the small dialogs: Tools > Options, Compact Database and Repair Database,
// Help > About and Icon Descriptions. The library is let go and opened again through the
// library session; the window is reached only through DialogsWindow.

#include "compactrepair.h"
#include "frmoptions.h"
#include "vberror.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace tw {

class LibrarySession;
class RecordLock;
class RepairDB;

// What the dialogs' commands need of the main window.
class DialogsWindow {
public:
    virtual ~DialogsWindow() = default;
    // The owner the dialogs are centred on.
    virtual QWidget* dialogOwner() = 0;
    // The poll of another user's lock stops: the library is about to be let go.
    virtual void stopLockTimer() = 0;
    // The library could not be opened again: the window stays up with an empty tree and says
    // what went wrong.
    virtual void libraryOpenFailed(const VbError& error) = 0;
};

class DialogsController {
public:
    DialogsController(DialogsWindow& window, LibrarySession& session, RecordLock& lock);
    DialogsController(const DialogsController&) = delete;
    DialogsController& operator=(const DialogsController&) = delete;

    // Tools > Options: the dialog shows the stored preferences; Apply stores them and opens
    // the library again in the chosen mode and place.
    void mnuToolsOptions_Click();
    // The Options dialog's Apply.
    void ApplyOptions(const OptionValues& values);
    // The preferences as stored now.
    static OptionValues storedOptions();

    // Tools > Compact Database and Repair Database: the library is let go, the small window
    // works on the configured library, and the library is opened again whatever the outcome.
    void mnuToolsCompact_Click();
    void mnuToolsRepair_Click();
    // The last outcome of either (for the window's tests).
    StoreWork lastStoreWork() const { return m_lastWork; }

    // Help > About and Help > Icon Descriptions.
    void mnuHelpAbout_Click();
    void mnuHelpDescriptions_Click();

private:
    void CompactOrRepair(const QString& tag);
    // Saves the entry shown (or lets the user keep the text), releases this window's lock and
    // its row in the user list, and closes the library, so that no connection of this copy is
    // left on the file.
    void LetGoOfTheLibrary();
    // OpenTheData; a library that cannot be opened is said so by the window.
    void OpenTheData();

    DialogsWindow& m_window;
    LibrarySession& m_session;
    RecordLock& m_lock;
    // Shown for each Compact or Repair and hidden, not destroyed, in between (the owner
    // window destroys it).
    QPointer<RepairDB> m_repairDB;
    StoreWork m_lastWork = StoreWork::Cancelled;
};

} // namespace tw
