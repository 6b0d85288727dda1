#include "attachmentscontroller.h"

#include "appfolder.h"
#include "errortrapping.h"
#include "filekinds.h"
#include "keptfile.h"
#include "olecontainer.h"
#include "olefileextract.h"
#include "pathorfile.h"
#include "prompts.h"
#include "vbide.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <optional>

namespace tw {

namespace {

const QString kSaveCaption = QStringLiteral("&Save File To Disk...");
const QString kAddCaption = QStringLiteral("Add File To Current &Project");

// A folder and a plain file name joined by one separator.
QString joined(const QString& folder, const QString& name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

bool replaceAsked(const QString& name, const QString& where)
{
    return MsgBox(QStringLiteral("%1 already exists in the folder %2\r\n\r\n"
                                 "Do you want to replace it with the attached file?")
                      .arg(name, where),
                  mb::Question | mb::YesNo | mb::DefaultButton2) == mb::Yes;
}

} // namespace

AttachmentsController::AttachmentsController(AttachmentsWindow& window) : m_window(window) {}

AttachmentsController::~AttachmentsController() = default;

QString AttachmentsController::AttachmentFileName()
{
    try {
        // The package's header is read only when the row names no file.
        return tw::AttachmentFileName(m_window.editorText(), m_window.currentFileName(),
                                      [this] { return m_window.oleField2().packageLabel(); });
    } catch (const std::exception&) {
        return QString();
    }
}

bool AttachmentsController::IsModuleFile()
{
    return tw::IsModuleFile(AttachmentFileName());
}

PieceSource AttachmentsController::packageStream()
{
    // The package is read where it lies (the entry's row), piece by piece, straight into the
    // output: no scratch copy of the whole stream is made first.
    const auto& stream = m_window.oleField2().stream();
    if (!stream)
        throw VbError(31004, QStringLiteral("The container holds no object to save"));
    return *stream;
}

void AttachmentsController::refuseName(const VbError& e)
{
    MsgBox(e.description(), mb::Information, QStringLiteral("Error"));
}

bool AttachmentsController::attach(const QString& path, bool replaceCode, const QString& source)
{
    OleContainer& ole = m_window.oleField2();
    const std::optional<PieceSource> before = ole.stream();
    const bool changedBefore = ole.DataChanged();
    // Retry in the report runs the whole step again (a lost connection is made again, a disk
    // that was full may have room now); Cancel leaves the entry as it was.
    for (;;) {
        try {
            ole.CreateEmbed(path); // an unreadable file leaves the container as it was
            const QString name = FileInfo(path);
            try {
                m_window.storeAttachment(name, replaceCode);
            } catch (...) {
                // The library refused: the entry keeps what it had.
                ole.restore(before, changedBefore);
                throw;
            }
            m_window.setOriginalFileName(name);
            m_window.setSelectedNodeImage(tw::IsModuleFile(name) ? QStringLiteral("VBOLECodeModule")
                                                                 : QStringLiteral("App"));
            return true;
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (e.number() > 0 && m_window.ReportError(source, e) == mb::Retry)
                continue;
            return false;
        }
    }
}

void AttachmentsController::mnuFileAttach_Click()
{
    if (!m_window.RecordIsMine()) // an entry another user holds takes no file
        return;
    m_window.oleField2().setOLETypeAllowed(vbOLEEmbedded);
    const QString path = prompts().OpenFile().trimmed();
    if (path.isEmpty())
        return;
    // An attached web page is shown as the page at once, as when its entry is selected.
    if (attach(path, false, QStringLiteral("frmTarnwick:mnuFileAttach_Click")))
        ShowHTMLAttachment();
    m_window.ShowCurrentNode();
}

bool AttachmentsController::txtFields_OLEDragDrop(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return false;
    if (files.size() > 1) {
        MsgBox(QStringLiteral("Too many files. You can only drag 1 file into an item."),
               mb::Information);
    } else if (m_window.RecordIsMine()) { // an entry another user holds takes no file
        const bool go =
            m_window.editorText().isEmpty() ||
            MsgBox(QStringLiteral("You already have code in this item, continuing will replace "
                                  "the existing code with the new module.\r\n"
                                  "Are you sure you want to replace the current code?"),
                   mb::Question | mb::YesNo) == mb::Yes;
        if (go &&
            attach(files.first(), true, QStringLiteral("frmTarnwick:txtFields_OLEDragDrop"))) {
            m_window.oleField2().Update();
            ShowHTMLAttachment();
        }
    }
    m_window.ShowCurrentNode();
    return true;
}

void AttachmentsController::mnuFileAddToProject_Click()
{
    const QString caption = m_window.addToProjectCaption();
    if (caption == kSaveCaption)
        SaveOLEFileToDisk();
    else if (caption == kAddCaption)
        AddFileToProject();
}

void AttachmentsController::AddFileToProject()
{
    QString written;              // the file this command wrote, once it has
    std::optional<KeptFile> kept; // the file it replaced, until the project has the new one
    m_window.setBusyPointer(true);
    m_window.ShowStatus(QStringLiteral("Extracting file from the Database..."));
    try {
        VBProject* project = m_window.ActiveVBProject();
        QString projectFile = project ? project->FileName() : QString();
        if (projectFile.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("The current project is not saved.\r\rPlease save the project "
                                  "before trying to add any file from the database."),
                   mb::Information, QStringLiteral("Please Save!!"));
            m_window.ShowStatus();
            return;
        }
        m_window.ShowStatus(QStringLiteral("Adding file to project ") + FileInfo(projectFile) +
                            QStringLiteral("..."));
        if (!QDir::isAbsolutePath(projectFile))
            projectFile = QFileInfo(projectFile).absoluteFilePath();
        const QString folder = PathInfo(projectFile);
        // Only a module goes into a project: anything else is refused before a file is written.
        if (!IsModuleFile()) {
            MsgBox(QStringLiteral("You can only insert BAS, CLS and FRM files into a VB project."),
                   mb::Information, QStringLiteral("Error"));
            m_window.ShowStatus();
            return;
        }
        {
            const PieceSource stream = packageStream();
            QString name;
            GetPackageFileName(stream, name);
            name = SafeFileName(name);
            const QString target = joined(folder, name);
            if (QFileInfo::exists(target)) {
                if (!replaceAsked(name, folder)) {
                    m_window.ShowStatus();
                    return;
                }
                kept.emplace(target);
            }
            ExtractFile(stream, folder, name, kept ? Existing::Replace : Existing::Refuse);
            written = target;
        }
        m_window.ShowStatus(QStringLiteral("Adding the file to the current Project..."));
        project->VBComponents().AddFile(written, false);
        if (kept)
            kept->release();
        m_window.ShowStatus();
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        // The project did not take the file: what this command wrote goes, what was there
        // before comes back. A module already in the project is thus never touched.
        if (!written.isEmpty()) {
            if (kept)
                kept->restore();
            else
                QFile::remove(written);
        } else if (kept) {
            kept->release(); // nothing was replaced: the file is where it was
        }
        if (e.number() == err::IdeRefusedFile || e.number() == err::BadFileName)
            MsgBox(e.description(), mb::Information, QStringLiteral("Error"));
        else if (e.number() > 0)
            m_window.ReportError(QStringLiteral("modTarnwick:AddFileToProject"), e);
        m_window.setBusyPointer(false);
    }
}

bool AttachmentsController::SaveOLEFileToDisk(const QString& folderGiven, const QString& fileName)
{
    bool saved = false;
    m_window.setBusyPointer(true);
    m_window.ShowStatus(QStringLiteral("Extracting file from the Database..."));
    QString folder = folderGiven;
    // Retry runs the extraction again into the folder chosen (the user is not asked again).
    for (bool again = true; again;) {
        again = false;
        try {
            if (folder.isEmpty())
                folder = prompts().BrowseFolder(QStringLiteral("Save File To Where?"));
            if (!folder.isEmpty())
                saved = extractInto(folder, fileName);
        } catch (const std::exception& ex) {
            const VbError e = toVbError(ex);
            if (e.number() == err::BadFileName)
                refuseName(e);
            else if (e.number() == err::FileWriteFailed || e.number() == err::DiskFull)
                again = writeFailed(folder, e);
            else if (e.number() > 0)
                again = m_window.ReportError(QStringLiteral("modTarnwick:SaveOLEFileToDisk"), e) ==
                        mb::Retry;
        }
    }
    m_window.setBusyPointer(false);
    m_window.ShowStatus();
    return saved;
}

bool AttachmentsController::extractInto(const QString& folder, const QString& fileName)
{
    const PieceSource stream = packageStream();
    QString name = fileName;
    Existing existing = Existing::Replace; // a name the caller chose is the caller's file
    if (name.isEmpty()) {
        // The user's save under the file's own name: a file already there is replaced only
        // when the user says so.
        GetPackageFileName(stream, name);
        name = SafeFileName(name);
        existing = Existing::Refuse;
        if (QFileInfo::exists(joined(folder, name))) {
            if (!replaceAsked(name, folder))
                return false;
            existing = Existing::Replace;
        }
    }
    ExtractFile(stream, folder, name, existing);
    return true;
}

bool AttachmentsController::writeFailed(const QString& folder, const VbError& e)
{
    // The file goes to a folder of the user's choice: the disk to make room on is that one's,
    // not the library's.
    return MsgBox(QStringLiteral("The file could not be written to ") +
                      QDir::toNativeSeparators(folder) +
                      QStringLiteral(": the disk that holds that folder is full, or failed.") +
                      QStringLiteral("\r\n\r\nMake room on that disk and press Retry, or press "
                                     "Cancel to stop. (") +
                      e.description() + QLatin1Char(')'),
                  mb::RetryCancel | mb::Exclamation) == mb::Retry;
}

QString AttachmentsController::htmlPagePath() const
{
    return m_page ? m_page->fileName() : QString();
}

void AttachmentsController::dropHTMLPage()
{
    if (!m_page)
        return;
    QFile::remove(m_page->fileName());
    m_window.navigateWebView(QUrl()); // an empty page
}

void AttachmentsController::ShowHTMLAttachment()
{
    if (!IsHtmlFile(AttachmentFileName()))
        return;
    const QString status = QStringLiteral("Creating Internet Explorer Object...");
    m_window.ShowStatus(status);
    if (!m_page) {
        auto page = std::make_unique<QTemporaryFile>(appPath(QStringLiteral("temp-XXXXXX.htm")));
        if (!page->open()) {
            m_window.ReportError(
                QStringLiteral("modTarnwick:ShowHTMLAttachment"),
                VbError(err::PathFileAccess, QStringLiteral("Cannot make the page file in %1: %2")
                                                 .arg(appFolder(), page->errorString())));
            m_window.ShowStatus();
            return;
        }
        page->close(); // the name stays this window's until the controller goes
        m_page = std::move(page);
    }
    // A page that cannot be written has been reported; the display shows the attachment panel.
    if (!SaveOLEFileToDisk(appFolder(), QFileInfo(m_page->fileName()).fileName()))
        return;
    m_window.ShowStatus(status);
    m_window.SwitchView(attachview::HtmlAttachment);
    m_window.navigateWebView(QUrl::fromLocalFile(m_page->fileName()));
    m_window.setOriginalFileName(m_window.currentFileName());
    m_window.ShowStatus();
}

} // namespace tw
