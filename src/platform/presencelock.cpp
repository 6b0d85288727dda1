#include "presencelock.h"

#include "vberror.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::dao {

namespace {
constexpr short Unlocked = -1;

QHash<QString, std::weak_ptr<PresenceLock>>& registry()
{
    static QHash<QString, std::weak_ptr<PresenceLock>> r;
    return r;
}

struct flock oneByte(short type, off_t at)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0; // required for open-file-description locks
    return fl;
}

// The copy's presence: the first byte.
struct flock presenceByte(short type)
{
    return oneByte(type, 0);
}

// A user's key: one byte after it.
off_t keyByte(quint32 key)
{
    return off_t(1) + off_t(key);
}
} // namespace

std::shared_ptr<PresenceLock> PresenceLock::forLibrary(const QString& libraryPath)
{
    auto& r = registry();
    if (auto existing = r.value(libraryPath).lock())
        return existing;
    std::shared_ptr<PresenceLock> lock(new PresenceLock(libraryPath));
    r.insert(libraryPath, lock);
    return lock;
}

PresenceLock::PresenceLock(QString libraryPath)
    : m_library(std::move(libraryPath)), m_lockPath(m_library + QStringLiteral(".lck"))
{
    const QByteArray native = QFile::encodeName(m_lockPath);
    // Other users of a shared library must be able to lock too: the lock file gets the
    // library's own read/write permissions.
    mode_t mode = 0666;
    struct stat st {};
    if (::stat(QFile::encodeName(m_library).constData(), &st) == 0)
        mode = st.st_mode & 0666;
    m_fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT) {
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd >= 0) {
            m_createdFile = true;
            ::fchmod(m_fd, mode); // the umask must not narrow it
        } else if (errno == EEXIST) {
            m_fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
        }
    }
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        m_fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); // enough for a read lock
    if (m_fd < 0) {
        const int e = errno;
        throw VbError(err::NoPermission,
                      QStringLiteral("The library '%1' cannot be used: its lock file '%2' cannot "
                                     "be created or opened (%3). Check that the folder is "
                                     "writable.")
                          .arg(m_library, m_lockPath, QString::fromLocal8Bit(strerror(e))));
    }
    m_held = Unlocked;
}

PresenceLock::~PresenceLock()
{
    registry().remove(m_library);
    if (m_fd >= 0) {
        // A lock file this copy made for a library it never managed to hold is removed again,
        // so a refused foreign file leaves nothing behind.
        if (m_createdFile && !m_opened)
            ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_fd); // drops the open-file-description lock
    }
}

void PresenceLock::apply(short type)
{
    if (type == m_held)
        return;
    struct flock fl = presenceByte(type == Unlocked ? short(F_UNLCK) : type);
    int rc = ::fcntl(m_fd, F_OFD_SETLK, &fl);
    // Another copy's exclusive hold is often only the short lock reset at its start or close:
    // a shared open waits for it a little before it is refused.
    for (int tries = 0; rc != 0 && type == F_RDLCK && m_held == Unlocked &&
                        (errno == EAGAIN || errno == EACCES) && tries < 40;
         ++tries) {
        QThread::msleep(50);
        fl = presenceByte(F_RDLCK);
        rc = ::fcntl(m_fd, F_OFD_SETLK, &fl);
    }
    if (rc == 0) {
        m_held = type;
        return;
    }
    const int e = errno;
    if (e == EAGAIN || e == EACCES)
        refuse(type == F_WRLCK);
    if (e == EBADF && type == F_WRLCK)
        throw VbError(err::NoPermission,
                      QStringLiteral("The library '%1' cannot be opened exclusively: its lock "
                                     "file '%2' is read-only for you.")
                          .arg(m_library, m_lockPath));
    throw VbError(err::EngineError, QStringLiteral("Locking '%1' failed: %2")
                                        .arg(m_lockPath, QString::fromLocal8Bit(strerror(e))));
}

void PresenceLock::refuse(bool wantExclusive)
{
    struct flock fl = presenceByte(F_WRLCK);
    bool otherExclusive = true;
    if (::fcntl(m_fd, F_OFD_GETLK, &fl) == 0)
        otherExclusive = fl.l_type == F_WRLCK;
    if (otherExclusive || !wantExclusive)
        throw VbError(err::OpenedExclusively,
                      QStringLiteral("The library '%1' is opened exclusively by another user. "
                                     "Try again when that user has closed it.")
                          .arg(m_library));
    throw VbError(err::InUseExclusive,
                  QStringLiteral("The library '%1' is in use by another user and cannot be "
                                 "opened exclusively.")
                      .arg(m_library));
}

void PresenceLock::holdKey(quint32 key)
{
    if (m_keys.contains(key))
        return;
    struct flock fl = oneByte(F_RDLCK, keyByte(key));
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        const int e = errno;
        throw VbError(err::EngineError, QStringLiteral("Locking '%1' failed: %2")
                                            .arg(m_lockPath, QString::fromLocal8Bit(strerror(e))));
    }
    m_keys.insert(key);
}

void PresenceLock::releaseKey(quint32 key)
{
    if (!m_keys.remove(key))
        return;
    struct flock fl = oneByte(F_UNLCK, keyByte(key));
    ::fcntl(m_fd, F_OFD_SETLK, &fl); // never fails in practice; the close drops it anyway
}

bool PresenceLock::keyHeld(quint32 key) const
{
    if (m_keys.contains(key))
        return true;
    // Another copy's read lock on the byte is what a write lock would meet.
    struct flock fl = oneByte(F_WRLCK, keyByte(key));
    if (::fcntl(m_fd, F_OFD_GETLK, &fl) != 0)
        return true; // cannot be told: counted as held, so that nobody is removed for it
    return fl.l_type != F_UNLCK;
}

void PresenceLock::addHolder(bool exclusive)
{
    if (exclusive) {
        apply(F_WRLCK); // an atomic conversion: a refusal keeps the read lock in place
        ++m_exclusive;
    } else {
        if (m_held == Unlocked)
            apply(F_RDLCK);
        ++m_shared;
    }
}

void PresenceLock::removeHolder(bool exclusive)
{
    if (exclusive)
        m_exclusive = std::max(0, m_exclusive - 1);
    else
        m_shared = std::max(0, m_shared - 1);
    try {
        if (m_exclusive == 0 && m_shared > 0)
            apply(F_RDLCK); // a downgrade always succeeds
        else if (m_exclusive == 0 && m_shared == 0)
            apply(Unlocked);
    } catch (const VbError&) {
        // Releasing never fails in practice; a failure leaves the stronger lock, which the
        // descriptor's close drops anyway.
    }
}

} // namespace tw::dao
