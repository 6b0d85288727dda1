#pragma once

// The library session: the one open library of a main window (or of any other user of the
// library), its mode, the user's row in the user list, the clearing of stale locks and the
// data control that holds the entry shown. It needs no window: it reaches the person using it
// through SessionUser.

#include "catalogue.h"
#include "datacontrol.h"
#include "dbengine.h"
#include "vberror.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

namespace tw {

// What the session needs of whoever uses it.
class SessionUser {
public:
    virtual ~SessionUser() = default;
    // A message box with the program's numbers (msgbox.h) and the program's title.
    virtual int MsgBox(const QString& prompt, int flags) = 0;
    // Text the user typed that could not be saved: put where the user can take it back.
    virtual void keepText(const QString& text) = 0;
    // The mode of the library about to be opened (the window shows the "Locked" panel).
    virtual void modeChosen(bool /*multiUser*/) {}
    // The library is open: the views load it (the tree, the entry shown, the record count).
    virtual void libraryOpened() {}
    // Imports the library of the old format at `oldPath` into the new library `newPath` (no
    // file is there), with progress and a way to stop, leaving the old file as it is; true
    // when the import is complete. On false nothing is left at `newPath`, and the user has
    // been told why. A user that cannot do this keeps the default.
    virtual bool importOldLibrary(const QString& /*oldPath*/, const QString& /*newPath*/)
    {
        return false;
    }
};

class LibrarySession {
public:
    explicit LibrarySession(SessionUser& user);
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // ---- The load and unload sequences ----------------------------------------------------
    // Brings the configured library up to date, clears stale locks when this copy is alone,
    // and opens it (OpenTheData). Errors go to the caller; the session is then closed.
    void open();
    // Saves pending edits (or lets the user keep them), leaves the user list, closes the
    // library and clears stale locks when this copy was the last.
    void close();

    // (Re)opens the configured library in the configured mode: pending edits are saved into
    // the library they belong to and this copy's user row is taken back first.
    void OpenTheData();
    void CloseTheData(); // closes dbCode and releases Data1
    void MultiUserMode();
    void GetNetworkUserName();
    void AddUserToList();
    void RemoveUserFromList(); // only the row this session added
    void ResetLocksIfAlone();
    // The number of users in the user list, once the rows of copies that are gone are out.
    int CountUsers();
    // Takes out the user list's rows of windows that are gone (a copy killed or lost with its
    // machine: its presence key is held by no copy), with the locks they held. Multi-user only.
    void sweepGoneUsers();
    // Called every few seconds in multi-user mode: keeps this window's presence on the library.
    // A connection lost to a server's restart is made again (with the copy's presence and its
    // keys), and a row of the user list that was taken out meanwhile is put back. Never
    // raises; a server that cannot be reached is tried less and less often.
    void keepPresence();
    // The name this window's row in the user list and its record locks are held under
    // (holdername.h): drawn once, again only when the log-on name changes.
    const QString& holderName();
    // Writes pending edits, or lets the user retry or keep them: nothing typed is dropped
    // without a word.
    void savePendingEdits();

    // ---- State (others ask; only the session writes it) --------------------------------------
    bool isOpen() const { return m_db != nullptr; }
    // Multi-user mode as this copy takes part in it: record locks and the user list. A library
    // opened read-only takes no part in either, whatever the mode chosen (it changes nothing).
    bool MultiUser() const { return m_multiUser && !m_readOnly; }
    // The library was opened for reading only: this user may not change it (a file he cannot
    // write, a role on a server that may only read). Nothing is ever written to it.
    bool readOnly() const { return m_readOnly; }
    const QString& DatabaseName() const { return m_databaseName; }
    const QString& CurrentUserName() const { return m_currentUserName; }
    // The open library's statements; 91 when no library is open.
    Catalogue& catalogue();
    dao::Database& dbCode();
    // The data control: the entry shown and the controls bound to it.
    DataControl& Data1() { return m_data1; }
    const DataControl& Data1() const { return m_data1; }

    // The data control shows one entry's row, or none. Pending edits of the row shown before
    // are written first (see DataControl::Refresh).
    void showEntry(const QString& group, const QString& description);
    void showNothing();
    // Writes the pending edits of the row shown, which then stays the current row.
    void SaveCurrentRecord();

    // ---- Without a session --------------------------------------------------------------------
    // Where a library of the old format at `oldPath` is imported to: beside it, named after it
    // and after no file that exists ("Code (imported).mdb", "Code (imported 2).mdb", ...).
    static QString importTargetFor(const QString& oldPath);
    // Clears every entry's lock when nobody is in the user list.
    static void ResetAllLocks(Catalogue& catalogue);
    // Opens the library exclusively (which proves that no other copy is present), removes the
    // user rows left by copies that are gone, clears the locks and closes it. True when that
    // ran; false, quietly, when it could not (above all: another copy has it open).
    static bool ResetLocksIfAlone(const QString& path);
    // Takes out the rows of the user list whose window is certainly gone (its presence key is
    // held by no copy), with the locks held under their names; `alone` (this copy holds the
    // library exclusively): the rows of older copies, which have no key, too. False when the
    // presence of some row could not be told (a server restarted a short while ago): such rows
    // stay, and nothing may be cleared as if this copy were alone.
    static bool removeGoneUsers(Catalogue& catalogue, bool alone);

private:
    // Whether the library at `path` opens, but only for reading, for this user.
    static bool mayOnlyRead(const QString& path);
    // Asks before a library is made anywhere but in the default place; 3024 when the user
    // declines.
    void offerToCreate(const QString& path);
    // A library of the old format at `path` is offered for import into a new library beside
    // it, which then takes its place (for this run, or in the setting); 3343 when the user
    // declines or the import does not complete. The old file is only read.
    void offerToImport(const QString& path);
    // OpenTheData; `modeChosen`: the mode was read and shown just before (by open).
    void openData(bool modeChosen);
    // Refreshes Data1; edits whose row another user deleted or renamed are offered to the user.
    void refreshData();
    // Tells the user that the edits set aside by Data1 could not be saved, and keeps their text.
    void offerLostEdits(const VbError& why);

    SessionUser& m_user;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<Catalogue> m_catalogue;
    DataControl m_data1;
    bool m_multiUser = false;
    bool m_readOnly = false;
    QString m_databaseName;
    QString m_currentUserName;
    bool m_userRowAdded = false;
    QString m_userRowName; // the name of the row added
    QString m_holderName, m_holderFor;
    QElapsedTimer m_presenceFailed; // running while a keep-alive that failed is waited out
    qint64 m_presenceWait = 0;
};

} // namespace tw
