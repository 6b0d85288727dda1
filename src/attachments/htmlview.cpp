/*
 * Sets up the web view for attached web pages so that a page shows only itself. The interceptor on
 * the view's own profile blocks every load except top-level loads the program starts.
 * AttachmentWebPage refuses in-page navigation and hands the web links the user clicks to a
 * callback. lockDownWebView ties profile, page and view together with scripts, storage and
 * fetching off.
 */
#include "htmlview.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace tw {

// The third argument is the lowest level logged by default, so the qCDebug refusals stay silent
// until debug output is enabled for this category.
Q_LOGGING_CATEGORY(lcWebView, "tarnwick.webview", QtInfoMsg)

namespace {

// Lets through only the top-level loads the program asks for; logs what it refuses.
class PageOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Runs for every request the profile makes. Subresources and frames are blocked, and so are
    // main-frame loads started by links, redirects or forms; only typed, reload and back-forward
    // main-frame loads pass.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const auto type = info.navigationType();
        const bool programLoad =
            info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
            (type == QWebEngineUrlRequestInfo::NavigationTypeTyped ||
             type == QWebEngineUrlRequestInfo::NavigationTypeReload ||
             type == QWebEngineUrlRequestInfo::NavigationTypeBackForward);
        if (!programLoad) {
            qCDebug(lcWebView) << "refused" << info.resourceType() << type << info.requestUrl();
            info.block(true);
        }
    }
};

bool isWebAddress(const QUrl& url)
{
    // The scheme is lower-cased first, so HTTP and https both match; file, data and any other
    // scheme are only logged.
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") ||
           s == QLatin1String("mailto");
}

} // namespace

AttachmentWebPage::AttachmentWebPage(QWebEngineProfile* profile, QObject* parent,
                                     std::function<void(const QUrl&)> openLink)
    : QWebEnginePage(profile, parent), m_openLink(std::move(openLink))
{
    // An empty callback would throw std::bad_function_call on the first followed link, so it is
    // replaced with the desktop's handler.
    if (!m_openLink)
        m_openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // A link meant for a new window, followed by the user, goes to the browser as well.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Requests not started by the user are ignored.
                if (request.isUserInitiated())
                    followLink(request.requestedUrl());
            });
}

void AttachmentWebPage::followLink(const QUrl& url)
{
    if (isWebAddress(url))
        m_openLink(url);
    else
        qCDebug(lcWebView) << "link not followed" << url;
}

bool AttachmentWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                                bool isMainFrame)
{
    if (!isMainFrame)
        return false;
    switch (type) {
    case NavigationTypeTyped: // the program's own loads
    case NavigationTypeReload:
    case NavigationTypeBackForward:
        return true;
    // The click is refused here so the view keeps the attachment, and the address goes to
    // followLink instead.
    case NavigationTypeLinkClicked:
        // With scripts off, only the user can click a link.
        followLink(url);
        return false;
    // Redirects, form submissions and other kinds leave the page as it is and are only logged.
    default:
        qCDebug(lcWebView) << "navigation refused" << type << url;
        return false;
    }
}

AttachmentWebPage* lockDownWebView(QWebEngineView& view, std::function<void(const QUrl&)> openLink)
{
    // No storage name: an off-the-record profile, nothing written to disk.
    auto* profile = new QWebEngineProfile();
    // The cache is kept in memory and cookies are never written, so nothing from a page outlives
    // the profile.
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new PageOnlyInterceptor(profile));
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    // The view becomes the page's parent and owner; the profile has no parent until the next line.
    auto* page = new AttachmentWebPage(profile, &view, std::move(openLink));
    // The profile must outlive its page: as the page's child it goes after it.
    profile->setParent(page);
    view.setPage(page);
    return page;
}

} // namespace tw
