#pragma once

#include "attachmentswindow.h"
#include "olepackage.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class QTemporaryFile;

namespace tw {

// The attachment commands of the main window: attaching a file (menu, toolbar, a drop onto the
// editor), adding an attached module to the IDE's project, saving an attached file to disk,
// showing an attached web page, and the attachment's name. Each reaches the window only
// through AttachmentsWindow.
class AttachmentsController {
public:
    explicit AttachmentsController(AttachmentsWindow& window);
    ~AttachmentsController(); // removes this window's web page scratch file

    // File > "&Attach File..." and the toolbar's Insert File.
    void mnuFileAttach_Click();
    // Files dropped onto the code editor. Returns false when the drop carries no local file
    // (plain text, say), which the editor then handles as its own.
    bool txtFields_OLEDragDrop(const QList<QUrl>& urls);
    // File > "Add File To Current &Project" / "&Save File To Disk..." and its toolbar button.
    void mnuFileAddToProject_Click();
    void AddFileToProject();
    // Extracts the attached file into `folder` (the folder browser asks when it is empty)
    // under `fileName` (its own name when empty). Reports its own failures; returns whether
    // the file was written.
    bool SaveOLEFileToDisk(const QString& folder = QString(), const QString& fileName = QString());
    // When the current entry's attachment is a web page: extracts it into this window's page
    // file in the application folder and shows it in the web view with its name in the strip.
    void ShowHTMLAttachment();
    // The current entry's attached file name ("" for code).
    QString AttachmentFileName();
    bool IsModuleFile();

    // The page last written goes from the web view and from disk (its entry was deleted); the
    // next page shown is written under the same name.
    void dropHTMLPage();

    // The file ShowHTMLAttachment writes pages to: a name of this window's own in the
    // application folder ("temp-XXXXXX.htm"), replaced by each page, removed with the window.
    QString htmlPagePath() const;

private:
    bool attach(const QString& path, bool replaceCode, const QString& source);
    void refuseName(const VbError& e);
    // Save File To Disk's one try: true when the file was written.
    bool extractInto(const QString& folder, const QString& fileName);
    // The destination's disk is full (or failed): true when the user asks to try again.
    bool writeFailed(const QString& folder, const VbError& e);
    PieceSource packageStream();

    AttachmentsWindow& m_window;
    std::unique_ptr<QTemporaryFile> m_page;
};

} // namespace tw
