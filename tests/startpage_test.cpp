// The start page as the web view lays it out: it flows to the pane's width, from the narrow pane
// of a first start to a wide one, without a sideways scroll and without a word broken across
// lines.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Measured by the page itself: how far it spills past the view's width, and every word whose
// text is laid out on more than one line.
const char* kLayoutCheck = R"JS(
(function () {
  const root = document.documentElement;
  const result = { spill: root.scrollWidth - root.clientWidth, broken: [] };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const words = /\S+/g;
    for (let m = words.exec(node.data); m; m = words.exec(node.data)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const lines = new Set(Array.from(range.getClientRects(), r => Math.round(r.top)));
      if (lines.size > 1)
        result.broken.push(m[0]);
    }
  }
  return JSON.stringify(result);
})()
)JS";

class StartPageTest : public ::testing::TestWithParam<int> {};

TEST_P(StartPageTest, FlowsToThePaneWidth)
{
    QWebEngineView view;
    view.resize(GetParam(), 420);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(QUrl::fromLocalFile(QStringLiteral(TW_SOURCE_DIR "/data/html/start.html")));
    ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(loaded.first().first().toBool());

    QString json;
    view.page()->runJavaScript(QString::fromLatin1(kLayoutCheck),
                               [&](const QVariant& v) { json = v.toString(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !json.isEmpty(); }, 60000));
    const QJsonObject result = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_LE(result.value(QStringLiteral("spill")).toInt(), 0) << json.toStdString();
    EXPECT_TRUE(result.value(QStringLiteral("broken")).toArray().isEmpty()) << json.toStdString();
}

// 88 pixels is the web view on a first start: a window of 6,500 twips with the splitter held
// 1,500 twips from its right edge leaves 1,330 twips beside the tree.
INSTANTIATE_TEST_SUITE_P(PaneWidths, StartPageTest, ::testing::Values(88, 160, 320, 900));

} // namespace
