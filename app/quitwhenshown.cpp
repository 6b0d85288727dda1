#include "quitwhenshown.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>

namespace tw {

namespace {
void report(const QString& line)
{
    std::fprintf(stdout, "Tarnwick shown:%s\n", qPrintable(line));
    std::fflush(stdout);
}

void poll(QWidget* window, std::function<void()> quit)
{
    auto again = [window, quit] { QTimer::singleShot(100, window, [=] { poll(window, quit); }); };
    if (!window->isVisible())
        return again();
    QWebEngineView* view = window->findChild<QWebEngineView*>();
    if (!view || !view->isVisible()) {
        report(QString());
        return quit();
    }
    // Asked of the page itself: the view's title and URL are set before the page has loaded.
    // In the program's own world: the page's scripts may be turned off.
    view->page()->runJavaScript(
        QStringLiteral("[document.readyState, location.href, document.title]"),
        QWebEngineScript::ApplicationWorld, [=](const QVariant& result) {
            const QStringList state = result.toStringList();
            if (state.size() != 3 || state[0] != QStringLiteral("complete"))
                return again();
            report(QLatin1Char(' ') + state[1] + QLatin1Char(' ') + state[2]);
            quit();
        });
}
} // namespace

void quitWhenShown(QWidget* window, std::function<void()> quit)
{
    QTimer::singleShot(0, window, [=] { poll(window, quit); });
}

} // namespace tw
