/*
 * Implements the fake main window the attachment commands act on, and the fixture that builds one
 * per test. FakeWindow keeps the record and editor text in memory, sends the project to a real
 * VBE, and leaves status texts, navigations and error reports in public fields for tests to read.
 * AttachTest makes a temporary home and file folder, switches to scripted prompts, then builds the
 * window and a controller bound to it.
 */
#include "fakewindow.h"

#include <QDir>
#include <QFile>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace tw::test {

FakeWindow::FakeWindow() = default;
FakeWindow::~FakeWindow() = default;

void FakeWindow::showRecord(const Record& r)
{
    record = r;
    // An empty package leaves the container holding a null value rather than an empty byte array.
    ole.setValue(r.package.isEmpty() ? QVariant() : QVariant(r.package));
    code = r.code;
}

void FakeWindow::openProject(const QString& projectFile)
{
    vbe = std::make_unique<VBE>(projectFile);
}

void FakeWindow::ShowStatus(const QString& text)
{
    const bool blank = text.trimmed().isEmpty();
    // Blank text stands for the record count, and the log gets an empty string for it, so a test
    // can tell it apart from a message.
    status = blank ? QStringLiteral("0 Records in the database") : text;
    busy = !blank;
    statusLog << (blank ? QString() : text);
}

void FakeWindow::setBusyPointer(bool b)
{
    busy = b;
}

void FakeWindow::storeAttachment(const QString& fileName, bool replaceCode)
{
    // Both refusals come before any change, so a refused store leaves the record and the container
    // as they were.
    if (!hasRecord)
        throw VbError(err::NoCurrentRecord, QStringLiteral("No current record."));
    if (!refuseStore.isEmpty())
        throw VbError(err::ReadOnlyLibrary, refuseStore);
    record.fileName = fileName;
    record.package = ole.value().toByteArray();
    ole.setDataChanged(false);
    if (replaceCode) {
        record.code.clear();
        code.clear();
    }
}

void FakeWindow::navigateWebView(const QUrl& url)
{
    navigated << url;
    if (web)
        web->setUrl(url);
}

int FakeWindow::ReportError(const QString& source, const VbError& error)
{
    reports.push_back({source, error.number(), error.description()});
    return 5; // Ignore
}

void AttachTest::SetUp()
{
    home = std::make_unique<TempHome>();
    files = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(files->isValid());
    prompts = &useScriptedPrompts();
    w = std::make_unique<FakeWindow>();
    c = std::make_unique<AttachmentsController>(*w);
}

void AttachTest::TearDown()
{
    // The controller and the window go first, so anything they own is removed before the
    // application folder is checked.
    c.reset();
    w.reset();
    // Nothing of the commands' own is left in the application folder.
    EXPECT_TRUE(snapshot(home->appFolder()).isEmpty())
        << snapshot(home->appFolder()).keys().join(u' ').toStdString();
    files.reset();
    home.reset();
}

QString AttachTest::makeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = files->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeBytes(path, bytes);
    return path;
}

QString AttachTest::folder(const QString& name)
{
    const QString path = files->filePath(name);
    QDir().mkpath(path);
    return path;
}

void AttachTest::attachThroughMenu(const QString& path)
{
    prompts->answerOpenFile(path);
    c->mnuFileAttach_Click();
}

QStringList projectLines(const QString& projectFile)
{
    QFile f(projectFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    // Drops the empty piece after a final newline, so "Type=Exe\r\n" gives the single line
    // "Type=Exe".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace tw::test
