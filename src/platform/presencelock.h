#pragma once

// Presence of this copy of the program on a library file, told to other copies through an
// open-file-description lock on the first byte of "<library>.lck". Each copy keeps ONE
// descriptor per library: a read lock while any database of the copy has the library open, a
// write lock while any of them has it open exclusively. Holders inside one copy never block
// one another. The bytes after the first carry the presence keys of the copy's users.

#include <QSet>
#include <QString>
#include <memory>

namespace tw::dao {

class PresenceLock {
public:
    // The copy's lock for a library (made on first use; shared by every holder in the copy).
    // `libraryPath` must be absolute and clean. Raises 3051 when the lock file cannot be made.
    static std::shared_ptr<PresenceLock> forLibrary(const QString& libraryPath);
    ~PresenceLock();
    PresenceLock(const PresenceLock&) = delete;
    PresenceLock& operator=(const PresenceLock&) = delete;

    // Registers one holder. A shared holder fails with 3356 while another copy holds the
    // library exclusively; an exclusive holder fails with 3196 while another copy has it open
    // (3356 when that copy holds it exclusively). A refusal leaves the copy's lock as it was.
    void addHolder(bool exclusive);
    void removeHolder(bool exclusive);

    // Keys of this copy's users (Database::HoldPresenceKey): a read lock on one byte each,
    // beyond the byte the copy's presence is locked on.
    void holdKey(quint32 key);
    void releaseKey(quint32 key);
    bool keyHeld(quint32 key) const;

    int holders() const { return m_shared + m_exclusive; }
    // Called once the library behind the lock has been opened as a library: from then on the
    // lock file stays (it may be in use by other copies at any time).
    void markOpened() { m_opened = true; }
    const QString& lockFilePath() const { return m_lockPath; }

private:
    explicit PresenceLock(QString libraryPath);
    void apply(short type); // F_RDLCK, F_WRLCK or F_UNLCK on the whole lock file
    [[noreturn]] void refuse(bool wantExclusive);

    QString m_library;
    QString m_lockPath;
    int m_fd = -1;
    bool m_createdFile = false;
    bool m_opened = false;
    short m_held = -1; // F_RDLCK, F_WRLCK, or -1 while nothing is held
    int m_shared = 0;
    int m_exclusive = 0;
    QSet<quint32> m_keys;
};

} // namespace tw::dao
