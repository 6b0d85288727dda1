/*
 * Finds the program's data folder from the environment and creates it if missing, builds paths
 * inside it, and copies shipped data files into it. A file already present in the folder is never
 * overwritten.
 */
#include "appfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tw {

QString appFolder()
{
    QString dir;
    const QByteArray home = qgetenv("TARNWICK_HOME");
    if (!home.isEmpty()) {
        dir = QString::fromLocal8Bit(home);
    } else {
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        dir = (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share")
                             : QString::fromLocal8Bit(xdg)) +
              QStringLiteral("/tarnwick");
    }
    // The folder is created on each call, so every caller gets a folder that exists.
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

QString appPath(const QString& name)
{
    return appFolder() + QLatin1Char('/') + name;
}

void installShippedFiles(const QString& shippedDataDir)
{
    const QString target = appFolder();
    QDirIterator it(shippedDataDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(shippedDataDir).relativeFilePath(src);
        const QString dst = target + QLatin1Char('/') + rel;
        // A file that is already there is kept, so a copy the user changed survives a new install.
        if (QFileInfo::exists(dst))
            continue;
        QDir().mkpath(QFileInfo(dst).path());
        QFile::copy(src, dst);
    }
}

} // namespace tw
