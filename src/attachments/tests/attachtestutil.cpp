/*
 * Helpers for the attachment tests: some change process-wide state for a scope (environment
 * variables, effective identity, the file-size limit) and undo it in their destructors; others
 * build, read, write and snapshot files.
 */
#include "attachtestutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace tw::test {

// The old values are kept for the destructor. An unset variable and one set to an empty value both
// read as empty here, so both end up unset afterwards.
TempHome::TempHome()
{
    m_oldHome = qgetenv("TARNWICK_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("TARNWICK_HOME", m_app.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    if (m_oldHome.isEmpty())
        qunsetenv("TARNWICK_HOME");
    else
        qputenv("TARNWICK_HOME", m_oldHome);
    if (m_oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

std::vector<qsizetype> extractionSizes()
{
    return {0, 1, 255, 256, 257, 65535, 65536, 3 * 1024 * 1024 + 7};
}

QByteArray contentsOf(qsizetype size, bool binary)
{
    QByteArray b(size, '\0');
    if (!binary) {
        static const QByteArray line = "Attribute VB_Name = \"Module1\"\r\n' a line of code\r\n";
        for (qsizetype i = 0; i < size; ++i)
            b[i] = line[i % line.size()];
        return b;
    }
    // Binary contents are bytes 0 to 255 in order, then the low byte of a xorshift sequence. For
    // size 1 the middle and last index are both 0, so the single byte is zero.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(i < 256 ? i : x & 0xff); // every byte value first, zero among them
    }
    if (size > 0) {
        b[size / 2] = '\0';
        b[size - 1] = '\0';
    }
    return b;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A marker instead of empty bytes, so a missing file never equals an expected empty file.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    // Only files are listed, so an empty folder left behind does not appear. Keys are relative
    // paths in a QMap, so two snapshots compare by names and bytes.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return out;
}

void openToAll(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
}

AsUnprivileged::AsUnprivileged()
{
    if (::geteuid() != 0)
        return;
    // The group is changed first, since setegid would be refused once the effective user is no
    // longer root.
    m_switched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
}

AsUnprivileged::~AsUnprivileged()
{
    if (!m_switched)
        return;
    // Reverse order: the user must be root again before the group can be changed back.
    if (::seteuid(0) != 0 || ::setegid(0) != 0)
        std::abort(); // the rest of the run would not be what it claims to be
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    m_old = lim.rlim_cur;
    lim.rlim_cur = rlim_t(bytes);
    // Ignored before the limit is set, so a write past it fails with EFBIG instead of ending the
    // process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = rlim_t(m_old);
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace tw::test
