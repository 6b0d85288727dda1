#pragma once

// A stand-in for the main window as the attachment commands see it: the real OLE container,
// the real IDE object model with a project file on disk, and a record kept in memory.

#include "attachmentscontroller.h"
#include "attachtestutil.h"
#include "olecontainer.h"
#include "prompts.h"
#include "vbide.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class QWebEngineView;

namespace tw::test {

class FakeWindow : public AttachmentsWindow {
public:
    FakeWindow();
    ~FakeWindow() override;

    // The current record as the library holds it.
    struct Record {
        QString fileName;
        QByteArray package; // the stored OLEModule value
        QString code;
    };

    // Loads a record as the data control would: the container and the editor show it.
    void showRecord(const Record& r);
    // The project open in the IDE: a project file (empty: a project never saved).
    void openProject(const QString& projectFile);

    void ShowStatus(const QString& text) override;
    void setBusyPointer(bool busy) override;
    OleContainer& oleField2() override { return ole; }
    QString currentFileName() override { return record.fileName; }
    QString editorText() override { return code; }
    bool RecordIsMine() override { return recordIsMine; }
    void storeAttachment(const QString& fileName, bool replaceCode) override;
    void setOriginalFileName(const QString& caption) override { originalFileName = caption; }
    void setSelectedNodeImage(const QString& key) override { nodeImage = key; }
    QString addToProjectCaption() override { return caption; }
    void ShowCurrentNode() override { ++shown; }
    void SwitchView(int v) override { view = v; }
    void navigateWebView(const QUrl& url) override;
    VBProject* ActiveVBProject() override { return vbe ? vbe->ActiveVBProject() : nullptr; }
    int ReportError(const QString& source, const VbError& error) override;

    OleContainer ole;
    Record record; // what the library holds for the entry
    bool hasRecord = true;
    QString code; // the editor's text
    bool recordIsMine = true;
    QString refuseStore; // when set, the library refuses the next writes with this text
    QString caption = QStringLiteral("Add To Project/Save To Disk");
    int view = 5;
    QList<QUrl> navigated;
    QString originalFileName;
    QString nodeImage;
    int shown = 0;
    QString status;
    bool busy = false;
    QStringList statusLog; // every status text shown, in order ("" for the record count)
    struct Report {
        QString source;
        int number;
        QString description;
    };
    std::vector<Report> reports;
    std::unique_ptr<VBE> vbe;
    QWebEngineView* web = nullptr; // when set, pages are shown there for real
};

// Scripted prompts for one test, and a temporary home.
class AttachTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file in the test's own folder.
    QString makeFile(const QString& name, const QByteArray& bytes);
    // Attaches a file through File > Attach File.
    void attachThroughMenu(const QString& path);
    QString folder(const QString& name); // a new folder in the test's own folder

    std::unique_ptr<TempHome> home;
    std::unique_ptr<QTemporaryDir> files;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<FakeWindow> w;
    std::unique_ptr<AttachmentsController> c;
};

// The lines of a project file.
QStringList projectLines(const QString& projectFile);

} // namespace tw::test
