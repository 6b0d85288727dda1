#include "outputfile.h"

#include "vberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// The process's umask without changing it (reading it through umask() would, for a moment,
// for every thread).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint m = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(m);
            }
        }
    }
    return 022;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// rename() that never replaces: renameat2 where the file system supports it, else a hard link
// (which fails when the name exists) and the removal of the temporary name.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

OutputFile::OutputFile(const QString& target) : m_target(target)
{
    const QFileInfo fi(target);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw VbError(err::PathNotFound,
                      QStringLiteral("The folder %1 does not exist.").arg(folder));
    // A hidden name of our own beside the target, unique to this write.
    m_file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.tarnwick-XXXXXX.part"));
    if (!m_file->open())
        throw VbError(err::PathFileAccess, QStringLiteral("Cannot write into the folder %1: %2")
                                               .arg(folder, m_file->errorString()));
}

OutputFile::~OutputFile() = default; // QTemporaryFile removes an uncommitted file

void OutputFile::write(const char* data, qint64 size)
{
    if (m_file->write(data, size) != size)
        throw VbError(
            err::FileWriteFailed,
            QStringLiteral("Could not write %1: %2").arg(m_target, m_file->errorString()));
}

qint64 OutputFile::copyFrom(int fd, qint64 offset, qint64 size)
{
    if (!m_file->flush())
        throw VbError(
            err::FileWriteFailed,
            QStringLiteral("Could not write %1: %2").arg(m_target, m_file->errorString()));
    const int outFd = m_file->handle();
    loff_t in = offset;
    loff_t out = m_file->pos();
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::copy_file_range(fd, &in, outFd, &out, size_t(size - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0)
            break; // the source ended: the caller's reads say so
        if (errno == EINTR)
            continue;
        if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || errno == EIO)
            throw VbError(err::FileWriteFailed,
                          QStringLiteral("Could not write %1: %2").arg(m_target, reason(errno)));
        break; // not possible between these files: the rest goes through memory
    }
    // QFile keeps its own position: move it past what the kernel wrote.
    if (done > 0 && !m_file->seek(out))
        throw VbError(
            err::FileWriteFailed,
            QStringLiteral("Could not write %1: %2").arg(m_target, m_file->errorString()));
    return done;
}

void OutputFile::commit(Existing existing)
{
    if (!m_file->flush())
        throw VbError(
            err::FileWriteFailed,
            QStringLiteral("Could not write %1: %2").arg(m_target, m_file->errorString()));
    struct stat old {};
    const QByteArray to = QFile::encodeName(m_target);
    const mode_t mode =
        ::stat(to.constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(m_file->handle(), mode) != 0)
        throw VbError(err::PathFileAccess,
                      QStringLiteral("Could not write %1: %2").arg(m_target, reason(errno)));
    const QByteArray from = QFile::encodeName(m_file->fileName());
    int error = 0;
    if (existing == Existing::Replace)
        error = ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    else
        error = renameNoReplace(from, to);
    if (error == EEXIST)
        throw VbError(err::FileAlreadyExists,
                      QStringLiteral("The file %1 already exists.").arg(m_target));
    if (error != 0)
        throw VbError(err::PathFileAccess,
                      QStringLiteral("Could not save %1: %2").arg(m_target, reason(error)));
    m_file->setAutoRemove(false); // it has a name of its own now
    m_file->close();
}

} // namespace tw
