// The web view's page shows a library's page and nothing else: tried for real with a page that
// reaches for the network and for other local files, beside a plain view that lets it.

#include "attachtestutil.h"
#include "htmlview.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

// A local web server that answers every request with an empty page and remembers what was
// asked for.
class WatchingServer {
public:
    WatchingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    const QByteArray request = s->readAll();
                    requests << QString::fromLatin1(request.left(request.indexOf('\r')));
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    QStringList requests;
};

// Tells whether any process opened a file since it started watching (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const QString& path)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK);
        ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { ::close(m_fd); }
    bool opened()
    {
        alignas(inotify_event) char buf[4096];
        while (::read(m_fd, buf, sizeof buf) > 0)
            m_opened = true;
        return m_opened;
    }

private:
    int m_fd = -1;
    bool m_opened = false;
};

QString hostilePage(const QString& web, const QString& secret)
{
    return QStringLiteral(R"(<!DOCTYPE html><html><head><title>Hostile</title>
<link rel="stylesheet" href="%1/style.css">
<script src="%1/script.js"></script>
<script>fetch('%1/fetch'); document.title = 'Scripted';
  var x = new XMLHttpRequest(); x.open('GET', 'file://%2'); x.send();</script>
<meta http-equiv="refresh" content="2;url=%1/refresh">
</head><body><h1>A page from a library</h1>
<img src="%1/image.png"><img src="file://%2">
<iframe src="file://%2"></iframe><iframe src="%1/frame"></iframe>
<form action="%1/form" method="post"><input name="q" value="x"></form>
</body></html>)")
        .arg(web, secret);
}

bool loadAndWait(QWebEngineView& view, const QUrl& url)
{
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.setUrl(url);
    return loaded.wait(60000);
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        secret = dir.filePath(QStringLiteral("secret.html"));
        writeBytes(secret, "<html><body>library password: hunter2</body></html>");
    }
    QUrl writePage(const QString& name, const QString& html)
    {
        const QString path = dir.filePath(name);
        writeBytes(path, html.toUtf8());
        return QUrl::fromLocalFile(path);
    }
    QTemporaryDir dir;
    QString secret;
};

} // namespace

TEST_F(WebViewTest, APageFromTheLibraryReachesNeitherTheNetworkNorOtherFiles)
{
    {
        WatchingServer web;
        OpenWatch watch(secret);
        QWebEngineView view;
        lockDownWebView(view);
        view.resize(500, 400);
        view.show();
        const QUrl page = writePage(QStringLiteral("locked.htm"), hostilePage(web.base(), secret));
        ASSERT_TRUE(loadAndWait(view, page));
        // The plain view below shows every request is made well within this time.
        QTest::qWait(4000);
        EXPECT_TRUE(web.requests.isEmpty()) << web.requests.join(u' ').toStdString();
        EXPECT_FALSE(watch.opened());
        EXPECT_EQ(view.title(), QStringLiteral("Hostile")); // its script did not run
        EXPECT_EQ(view.url(), page);                        // nor did its refresh
    }
    // The same page in a plain view that lets local pages reach the network does all it tries:
    // the test can see it.
    WatchingServer web;
    OpenWatch watch(secret);
    QWebEngineProfile plainProfile;
    plainProfile.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls,
                                          true);
    QWebEngineView plain(&plainProfile);
    plain.resize(500, 400);
    plain.show();
    ASSERT_TRUE(loadAndWait(
        plain, writePage(QStringLiteral("plain.htm"), hostilePage(web.base(), secret))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return web.requests.size() >= 3 && watch.opened(); }, 4000))
        << web.requests.join(u' ').toStdString() << " opened " << watch.opened();
}

TEST_F(WebViewTest, ALinkTheUserFollowsGoesToTheBrowserAndTheViewStays)
{
    QList<QUrl> opened;
    QWebEngineView view;
    lockDownWebView(view, [&](const QUrl& u) { opened << u; });
    view.resize(400, 400);
    view.show();
    const QUrl page =
        writePage(QStringLiteral("links.htm"),
                  QStringLiteral(R"(<!DOCTYPE html><html><head><title>Links</title></head>
<body style="margin:0">
<a href="https://example.org/followed" style="position:fixed;top:0;left:0;width:100%;height:50%;display:block;background:#cde">web</a>
<a href="file://%1" style="position:fixed;top:50%;left:0;width:100%;height:50%;display:block;background:#edc">file</a>
</body></html>)")
                      .arg(secret));
    ASSERT_TRUE(loadAndWait(view, page));
    QWidget* surface = view.focusProxy();
    ASSERT_NE(surface, nullptr);

    // The file link is not followed anywhere.
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(200, 300));
    // The web link goes to the desktop's browser. (A click that comes before the page can take
    // input is lost, so it is repeated now and then until one arrives.)
    QElapsedTimer sinceClick;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (opened.isEmpty() && (!sinceClick.isValid() || sinceClick.elapsed() > 2000)) {
                QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(200, 100));
                sinceClick.start();
            }
            return !opened.isEmpty();
        },
        30000));
    for (const QUrl& u : opened)
        EXPECT_EQ(u, QUrl(QStringLiteral("https://example.org/followed")));
    EXPECT_EQ(view.url(), page);
    EXPECT_EQ(view.title(), QStringLiteral("Links"));
}

TEST_F(WebViewTest, TheStartPageShowsInTheLockedView)
{
    QWebEngineView view;
    lockDownWebView(view);
    view.show();
    ASSERT_TRUE(loadAndWait(view, QUrl::fromLocalFile(QStringLiteral(TW_START_PAGE))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.title() == "Welcome to Tarnwick"; }, 20000));
}
