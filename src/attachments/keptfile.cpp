/*
 * Makes the copy KeptFile holds while a file is replaced, and later either renames it back or
 * deletes it. The copy is a hard link under a random hidden name in the same folder, or a byte
 * copy where links are not possible.
 */
#include "keptfile.h"

#include "vberror.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tw {

KeptFile::KeptFile(const QString& path) : m_path(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray from = QFile::encodeName(path);
    // Up to 100 random 16-digit hex names are tried; only a name that is already taken leads to
    // another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept =
            folder + QStringLiteral("/.tarnwick-%1.kept")
                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray to = QFile::encodeName(kept);
        if (::link(from.constData(), to.constData()) == 0) {
            m_kept = kept;
            return;
        }
        if (errno == EEXIST)
            continue;
        // These errors mean no second link can be made here, so a copy is made instead; a failed
        // copy whose name now exists counts as a taken name.
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EXDEV ||
            errno == EMLINK) {
            if (QFile::copy(path, kept)) { // QFile::copy never replaces
                m_kept = kept;
                return;
            }
            if (QFileInfo::exists(kept))
                continue;
        }
        throw VbError(err::PathFileAccess,
                      QStringLiteral("Cannot keep a copy of %1 while it is replaced: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    throw VbError(err::PathFileAccess,
                  QStringLiteral("Cannot keep a copy of %1 while it is replaced.").arg(path));
}

bool KeptFile::restore()
{
    if (m_kept.isEmpty())
        return false;
    // rename puts the kept file over the current one in one step; on failure m_kept stays set, so
    // a later restore or release still finds it.
    if (::rename(QFile::encodeName(m_kept).constData(), QFile::encodeName(m_path).constData()) != 0)
        return false;
    m_kept.clear();
    return true;
}

void KeptFile::release()
{
    if (!m_kept.isEmpty() && QFile::remove(m_kept))
        m_kept.clear();
}

} // namespace tw
