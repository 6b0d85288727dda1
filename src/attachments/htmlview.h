#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>

class QWebEngineProfile;
class QWebEngineView;

namespace tw {

// The web view's page for the start page and attached web pages. A page from a library is not
// trusted: it shows itself and nothing more. Only pages the program loads itself are loaded
// (program navigations, reload, back and forward); every other request (images, style sheets,
// frames, scripts, fetches, other local files, redirects, form posts) is refused; scripts do
// not run; nothing is stored. A link the user clicks to a web address is handed to the
// desktop's browser instead of being followed here.
class AttachmentWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `openLink` receives the links the user follows (QDesktopServices::openUrl when empty).
    AttachmentWebPage(QWebEngineProfile* profile, QObject* parent,
                      std::function<void(const QUrl&)> openLink = {});

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void followLink(const QUrl& url);
    std::function<void(const QUrl&)> m_openLink;
};

// Gives `view` an AttachmentWebPage on a profile of its own (kept in memory only) with the
// settings and the request filter above. The page and its profile belong to the view.
AttachmentWebPage* lockDownWebView(QWebEngineView& view,
                                   std::function<void(const QUrl&)> openLink = {});

} // namespace tw
