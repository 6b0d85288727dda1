#include "quitwhenshown.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>
#include <cstdio>

namespace tw {

namespace {
void print(const char* line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// Watches for the first paint of the tree and, when the start page is shown, for the first
// frame of the page once it has loaded; reports each once, then quits.
class ShownWatch : public QObject {
public:
    ShownWatch(QWidget* window, std::function<void()> quit)
        : QObject(window), m_window(window), m_quit(std::move(quit))
    {
        // The tree draws on its viewport.
        m_tree = window->findChild<QAbstractScrollArea*>(QStringLiteral("tvTreeView"));
        if (m_tree) {
            m_tree->viewport()->installEventFilter(this);
            // A window already up (it waited for its start page) paints its tree again.
            m_tree->viewport()->update();
        }
        // A window whose tree is hidden has no tree to wait for.
        QTimer::singleShot(0, this, [this] { waitForWindow(); });
    }

    void waitForWindow()
    {
        if (m_treePainted)
            return;
        if (m_window->isVisible() && (!m_tree || !m_tree->isVisible())) {
            m_treePainted = true;
            check();
            return;
        }
        QTimer::singleShot(50, this, [this] { waitForWindow(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_treePainted) {
            m_treePainted = true;
            watched->removeEventFilter(this);
            // Reported once this paint has been drawn.
            QTimer::singleShot(0, this, [this] {
                print("Tarnwick tree painted");
                check();
            });
        }
        return false;
    }

    void check()
    {
        if (m_done)
            return;
        if (!m_window->isVisible()) {
            QTimer::singleShot(10, this, [this] { check(); });
            return;
        }
        QWebEngineView* view = m_window->findChild<QWebEngineView*>();
        if (!view || !view->isVisible()) {
            finish(QString());
            return;
        }
        // Asked of the page itself: the view's title and URL are set before the page has
        // loaded. In the program's own world: the page's scripts may be turned off. Once it is
        // complete, two animation frames mark its first frame drawn.
        QPointer<ShownWatch> self(this);
        view->page()->runJavaScript(
            QStringLiteral("(function() {"
                           "  if (document.readyState !== 'complete') return [];"
                           "  if (window.twFrames === undefined) {"
                           "    window.twFrames = 0;"
                           "    requestAnimationFrame(function() { window.twFrames = 1;"
                           "      requestAnimationFrame(function() { window.twFrames = 2; }); });"
                           "  }"
                           "  return [String(window.twFrames), location.href, document.title];"
                           "})()"),
            QWebEngineScript::ApplicationWorld, [self](const QVariant& result) {
                if (!self)
                    return;
                const QStringList state = result.toStringList();
                // Where the web view cannot draw (no graphics here), no frame ever comes: the
                // page loaded is reported after a bound.
                if (state.size() == 3 && !self->m_complete.isValid())
                    self->m_complete.start();
                const bool drawn = state.size() == 3 && (state[0] == QLatin1String("2") ||
                                                         self->m_complete.elapsed() > 3000);
                if (drawn)
                    self->finish(QLatin1Char(' ') + state[1] + QLatin1Char(' ') + state[2]);
                else
                    QTimer::singleShot(10, self, [self] { self->check(); });
            });
    }

private:
    void finish(const QString& page)
    {
        m_done = true;
        print(qPrintable(QStringLiteral("Tarnwick shown:") + page));
        m_quit();
    }

    QWidget* m_window;
    QAbstractScrollArea* m_tree = nullptr;
    std::function<void()> m_quit;
    bool m_treePainted = false;
    QElapsedTimer m_complete; // since the page was first seen complete
    bool m_done = false;
};
} // namespace

void quitWhenShown(QWidget* window, std::function<void()> quit)
{
    new ShownWatch(window, std::move(quit));
}

} // namespace tw
