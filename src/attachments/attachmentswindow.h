#pragma once

#include "vberror.h"

#include <QString>
#include <QUrl>

namespace tw {

class OleContainer;
class VBProject;

// Views of the right-hand pane the attachment commands switch to.
namespace attachview {
inline constexpr int Attachment = 1;
inline constexpr int HtmlAttachment = 4;
} // namespace attachview

// What the attachment commands need of the main window. The window implements it over its own
// controls and state; tests give the controller a fake.
class AttachmentsWindow {
public:
    virtual ~AttachmentsWindow() = default;

    // With a text: the text in the status bar and the busy pointer; without (or blank): the
    // record count and the default pointer.
    virtual void ShowStatus(const QString& text = QString()) = 0;
    // The arrow-and-hourglass pointer (13) while busy, else the default (0); the status text
    // stays as it is.
    virtual void setBusyPointer(bool busy) = 0;

    // The OLE container bound to the current entry's OLEModule (oleField2).
    virtual OleContainer& oleField2() = 0;
    // The current record's FileName; Null and no current record read as "".
    virtual QString currentFileName() = 0;
    // The code editor's text (txtFields).
    virtual QString editorText() = 0;
    // Whether the current entry may be changed by this user (not locked by another one).
    virtual bool RecordIsMine() = 0;
    // Writes the current entry's attachment as one change of its record: FileName, the
    // container's package and, with `replaceCode`, an empty Code, which the editor then shows.
    // Raises when there is no current record or the library refuses; record and editor are
    // then as they were.
    virtual void storeAttachment(const QString& fileName, bool replaceCode) = 0;

    // The caption of the file-name strip (OriginalFileName).
    virtual void setOriginalFileName(const QString& caption) = 0;
    // The image key of the selected tree node ("VBOLECodeModule" or "App").
    virtual void setSelectedNodeImage(const QString& imageKey) = 0;
    // The caption of File > Add To Project / Save To Disk as the display last set it.
    virtual QString addToProjectCaption() = 0;
    // Brings the pane and the commands up to date (ShowCurrentNode).
    virtual void ShowCurrentNode() = 0;
    virtual void SwitchView(int view) = 0;
    // Shows a page in the web view (WebBrowser); the view is locked down by lockDownWebView.
    virtual void navigateWebView(const QUrl& url) = 0; // an empty one: an empty page

    // The project open in the IDE (VBInstance's ActiveVBProject); null when there is none.
    virtual VBProject* ActiveVBProject() = 0;
    // The window's error report; returns the answer (Abort 3, Retry 4, Ignore 5). It must not
    // delete the window before returning.
    virtual int ReportError(const QString& source, const VbError& error) = 0;
};

} // namespace tw
