#include "webenginequiet.h"

#include <QLoggingCategory>
#include <QtGlobal>

namespace tw {

void quietWebEngine()
{
    if (!qEnvironmentVariableIsEmpty("TARNWICK_DEBUG"))
        return;
    // QT_LOGGING_RULES, when the user sets it, still overrides this rule.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webengine*=false"));
    // The engine's own log goes to standard error from each of its processes; its flags reach
    // them all. Only fatal errors are left, unless the user chose a level.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

} // namespace tw
