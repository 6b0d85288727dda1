/*
 * Checks how the controller shows web-page attachments in a real, locked-down QWebEngineView. The
 * page is extracted into a file in the application folder, the view is navigated to it, and the
 * window switches to view 4 with the original file name set. The fixture wires the view into the
 * fake window and waits for real loads. Other tests cover files that are not web pages, code
 * entries, entries known only by their package label, one page file per controller, and damaged
 * packages.
 */
#include "appfolder.h"
#include "fakewindow.h"
#include "htmlview.h"
#include "olepackage.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace tw;
using namespace tw::test;

namespace {

QByteArray pageTitled(const QString& title)
{
    return ("<!DOCTYPE html><html><head><title>" + title.toUtf8() + "</title></head><body><h1>" +
            title.toUtf8() + "</h1></body></html>");
}

class HtmlAttachment : public AttachTest {
protected:
    void SetUp() override
    {
        AttachTest::SetUp();
        view = std::make_unique<QWebEngineView>();
        lockDownWebView(*view);
        view->resize(400, 300);
        view->show();
        w->web = view.get();
    }
    void TearDown() override
    {
        c.reset(); // the page file goes with the controller, before the view
        view.reset();
        AttachTest::TearDown();
    }
    void showAttachment(const QString& fileName, const QString& label, const QByteArray& bytes)
    {
        // The stored value is a package stream built from the label and the bytes, and the code
        // field stays empty, so the entry counts as an attachment.
        w->showRecord({fileName, OlePackage::fromContents(label, bytes).toStream(), {}});
    }
    // Runs the display's call and waits until the real web view has shown a page.
    void showAndWait()
    {
        // The spy is made before the call, so a load that finishes during the call is still
        // counted.
        QSignalSpy loaded(view->page(), &QWebEnginePage::loadFinished);
        c->ShowHTMLAttachment();
        // Waits only if the controller navigated, so a test where nothing is shown does not sit
        // through the timeout.
        if (!w->navigated.isEmpty()) {
            ASSERT_TRUE(loaded.count() > 0 || loaded.wait(60000));
        }
    }
    // The title the real view shows, once it is the one expected (or after a long wait).
    QString shownTitle(const QString& expected)
    {
        (void)QTest::qWaitFor([&] { return view->title() == expected; }, 30000);
        return view->title();
    }

    std::unique_ptr<QWebEngineView> view;
};

} // namespace

TEST_F(HtmlAttachment, WebPagesAreShownInTheWebViewWithTheirName)
{
    struct Case {
        const char* name;
        const char* title;
    };
    for (const Case& k : {Case{"page.HTM", "First page"}, Case{"index.html", "Second page"}}) {
        const QString name = QString::fromUtf8(k.name);
        showAttachment(name, name, pageTitled(QString::fromUtf8(k.title)));
        // Starting from view 1 makes the switch to view 4 visible in each round.
        w->view = 1;
        w->statusLog.clear();
        showAndWait();
        EXPECT_EQ(w->view, 4) << k.name;
        EXPECT_EQ(w->originalFileName, name);
        ASSERT_FALSE(w->navigated.isEmpty());
        EXPECT_EQ(w->navigated.last(), QUrl::fromLocalFile(c->htmlPagePath()));
        EXPECT_EQ(readBytes(c->htmlPagePath()), pageTitled(QString::fromUtf8(k.title)));
        EXPECT_EQ(shownTitle(QString::fromUtf8(k.title)), QString::fromUtf8(k.title));
        const QString status = QStringLiteral("Creating Internet Explorer Object...");
        // Each page logs the same five entries, and the empty strings are the record-count status.
        EXPECT_EQ(w->statusLog,
                  (QStringList{status, QStringLiteral("Extracting file from the Database..."),
                               QString(), status, QString()}));
    }
    // The second page replaced the first in the same file; nothing else was left behind.
    EXPECT_EQ(w->navigated[0], w->navigated[1]);
    // Both pages went to the same path, so the application folder holds just that one file.
    EXPECT_EQ(snapshot(home->appFolder()).keys(),
              QStringList{QFileInfo(c->htmlPagePath()).fileName()});
    EXPECT_TRUE(prompts->messages().empty());
    EXPECT_TRUE(w->reports.empty());
}

TEST_F(HtmlAttachment, OtherFilesLeaveTheViewAsItWas)
{
    showAttachment(QStringLiteral("notes.txt"), QStringLiteral("notes.txt"), pageTitled("Notes"));
    w->view = 1;
    c->ShowHTMLAttachment();
    EXPECT_EQ(w->view, 1);
    EXPECT_TRUE(w->navigated.isEmpty());
    EXPECT_TRUE(w->statusLog.isEmpty());
    EXPECT_TRUE(snapshot(home->appFolder()).isEmpty());
    // Code entries have no attachment, whatever their FileName says.
    w->showRecord({QStringLiteral("page.htm"), {}, QStringLiteral("' code")});
    c->ShowHTMLAttachment();
    EXPECT_TRUE(w->navigated.isEmpty());
}

TEST_F(HtmlAttachment, APageWithoutAFileNameIsKnownByItsLabelAndShowsNoName)
{
    showAttachment(QString(), QStringLiteral("guide.htm"), pageTitled("Guide"));
    showAndWait();
    EXPECT_EQ(w->view, 4);
    EXPECT_EQ(w->originalFileName, QString());
    EXPECT_EQ(shownTitle(QStringLiteral("Guide")), QStringLiteral("Guide"));
}

TEST_F(HtmlAttachment, ThePageFileIsEachWindowsOwnAndGoesWithIt)
{
    showAttachment(QStringLiteral("a.htm"), QStringLiteral("a.htm"), pageTitled("A"));
    c->ShowHTMLAttachment();
    const QString mine = c->htmlPagePath();
    const QFileInfo fi(mine);
    EXPECT_EQ(fi.absolutePath(), QFileInfo(appFolder()).absoluteFilePath());
    EXPECT_TRUE(fi.fileName().startsWith(QLatin1String("temp-")));
    EXPECT_TRUE(fi.fileName().endsWith(QLatin1String(".htm")));
    // The 0x0077 mask covers the group and other bits of the Qt permission flags, so only the
    // owner may read the page.
    EXPECT_EQ(fi.permissions() & 0x0077, 0);

    // Another copy of the program on the same application folder writes a file of its own.
    FakeWindow other;
    // A second controller on its own window shares the application folder, as another running copy
    // would.
    AttachmentsController theirs(other);
    other.showRecord(w->record);
    theirs.ShowHTMLAttachment();
    EXPECT_NE(theirs.htmlPagePath(), mine);
    EXPECT_EQ(readBytes(mine), pageTitled("A"));

    // Dropping the first controller removes its page file and leaves the other one's in place.
    c.reset();
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(theirs.htmlPagePath()));
}

TEST_F(HtmlAttachment, APageThatCannotBeExtractedIsReportedAndNotShown)
{
    // Bytes that are not a package make the extraction fail, so the failure is reported once under
    // the save routine's name and the view is not touched.
    w->showRecord({QStringLiteral("page.htm"), QByteArray("damaged, no package"), {}});
    w->view = 1;
    c->ShowHTMLAttachment();
    ASSERT_EQ(w->reports.size(), 1u);
    EXPECT_EQ(w->reports[0].source, QStringLiteral("modTarnwick:SaveOLEFileToDisk"));
    EXPECT_EQ(w->view, 1);
    EXPECT_TRUE(w->navigated.isEmpty());
}
