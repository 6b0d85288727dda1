#include "shippeddata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {
bool holdsStartPage(const QString& dir)
{
    return QFileInfo::exists(dir + QStringLiteral("/html/start.html"));
}
} // namespace

QString shippedDataDir()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString installed =
        QDir::cleanPath(exeDir + QLatin1Char('/') + QStringLiteral(TW_DATA_FROM_BIN));
    if (holdsStartPage(installed))
        return installed;
    // Only the executable in the build tree uses the build's copy: an installed program that
    // lost its data should say so, not quietly read a build folder that may be gone or stale.
    if (QFileInfo(exeDir).canonicalFilePath() ==
            QFileInfo(QStringLiteral(TW_BUILD_BIN_DIR)).canonicalFilePath() &&
        holdsStartPage(QStringLiteral(TW_BUILD_DATA_DIR)))
        return QStringLiteral(TW_BUILD_DATA_DIR);
    return QString();
}

} // namespace tw
