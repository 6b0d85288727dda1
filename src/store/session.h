#pragma once

// The library session: the one open library of a main window (or of any other user of the
// library), its mode, the user's row in the user list, the clearing of stale locks and the
// data control that holds the entry shown. It needs no window: it reaches the person using it
// through SessionUser.

#include "catalogue.h"
#include "datacontrol.h"
#include "dbengine.h"
#include "vberror.h"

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
    int CountUsers();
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
    // Clears every entry's lock when nobody is in the user list.
    static void ResetAllLocks(Catalogue& catalogue);
    // Opens the library exclusively (which proves that no other copy is present), removes the
    // user rows left by copies that are gone, clears the locks and closes it. True when that
    // ran; false, quietly, when it could not (above all: another copy has it open).
    static bool ResetLocksIfAlone(const QString& path);

private:
    // Whether the library at `path` opens, but only for reading, for this user.
    static bool mayOnlyRead(const QString& path);
    // Asks before a library is made anywhere but in the default place; 3024 when the user
    // declines.
    void offerToCreate(const QString& path);
    // OpenTheData; `modeChosen`: the mode was read and shown just before (by open).
    void openData(bool modeChosen);
    // Refreshes Data1; edits whose row another user deleted or renamed are offered to the user.
    void refreshData();
    // Tells the user that the edits set aside by Data1 could not be saved, and keeps their text.
    void offerLostEdits();

    SessionUser& m_user;
    std::unique_ptr<dao::Database> m_db;
    std::unique_ptr<Catalogue> m_catalogue;
    DataControl m_data1;
    bool m_multiUser = false;
    bool m_readOnly = false;
    QString m_databaseName;
    QString m_currentUserName;
    bool m_userRowAdded = false;
};

} // namespace tw
