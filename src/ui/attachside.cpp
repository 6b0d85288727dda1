// How the attachments reach the window: the entry shown, its row, the pane and the commands;
// and files dropped from the file manager onto the code editor.

#include "attachmentscontroller.h"
#include "errortrapping.h"
#include "htmlview.h"
#include "nodekind.h"
#include "olecontainer.h"
#include "recordlock.h"
#include "richtextbox.h"
#include "startwebbrowser.h"
#include "treecontroller.h"
#include "vbide.h"
#include "windowsides.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QWebEngineView>

namespace tw {

namespace {
// The old engine's "record is deleted".
constexpr int32_t kRecordDeleted = 3167;

// A drag from the file manager carries the files as addresses (text/uri-list).
bool carriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}
} // namespace

// ---- Files dropped onto the code editor ------------------------------------------------------

// Takes the drags that carry files before the editor sees them (it would paste their
// addresses as text); any other drag, text say, is the editor's own.
class frmTarnwick::EditorFileDrop : public QObject {
public:
    EditorFileDrop(frmTarnwick& w, QObject* parent) : QObject(parent), m_w(w) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!carriesLocalFiles(drag->mimeData()))
                return QObject::eventFilter(watched, event);
            // An entry another user holds takes no file: the pointer says so at once.
            if (m_w.m_lock->RecordIsMine()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!carriesLocalFiles(drop->mimeData()))
                return QObject::eventFilter(watched, event);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The drag ends first, so that the file manager is not kept waiting on a question.
            const QList<QUrl> urls = drop->mimeData()->urls();
            QPointer<frmTarnwick> w(&m_w);
            QMetaObject::invokeMethod(
                this,
                [w, urls] {
                    if (w)
                        Guarded(QStringLiteral("frmTarnwick:txtFields_OLEDragDrop"),
                                [&] { w->m_attachments->txtFields_OLEDragDrop(urls); });
                },
                Qt::QueuedConnection);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    frmTarnwick& m_w;
};

void frmTarnwick::wireAttachments()
{
    txtFields->viewport()->setAcceptDrops(true);
    txtFields->viewport()->installEventFilter(new EditorFileDrop(*this, txtFields));
}

void frmTarnwick::lockDownWebBrowser()
{
    if (m_webLockedDown)
        return;
    m_webLockedDown = true;
    // The web view shows the start page and the library's pages and nothing else; a link the
    // user follows goes to the browser. Done before its first page.
    lockDownWebView(*WebBrowser, [](const QUrl& url) { ConnectW3(url.toString()); });
}

// ---- The window's side -----------------------------------------------------------------------

void frmTarnwick::AttachSide::ShowStatus(const QString& text)
{
    m_w.m_tree->ShowStatus(text);
}

QString frmTarnwick::AttachSide::currentFileName()
{
    const DataControl& data = m_w.m_session->Data1();
    QString name;
    if (data.hasBoundRow())
        IgnoreErrors("frmTarnwick:currentFileName: no current record", [&] {
            name = data.Recordset()->Fields(QStringLiteral("FileName")).toString();
        });
    return name;
}

QString frmTarnwick::AttachSide::editorText()
{
    return m_w.txtFields->Text();
}

bool frmTarnwick::AttachSide::RecordIsMine()
{
    return m_w.m_lock->RecordIsMine();
}

void frmTarnwick::AttachSide::storeAttachment(const QString& fileName, bool replaceCode)
{
    LibrarySession& session = *m_w.m_session;
    DataControl& data = session.Data1();
    const auto row = data.boundRow();
    if (!row)
        throw VbError(err::NoCurrentRecord, QStringLiteral("No entry is shown to attach to."));
    // The code goes with the file in the same change: emptied where the file replaces it, else
    // the editor's pending edit. Nothing typed is lost, and no older text comes back later.
    std::optional<QVariant> code;
    if (replaceCode)
        code = QVariant(QStringLiteral(""));
    else
        code = data.pendingValue(QStringLiteral("Code"));
    // The package goes into the row in pieces, read from where it lies (the attached file).
    const std::optional<PieceSource> stream = m_w.oleField2->stream();
    qint64 at = 0;
    const dao::Database::BlobFill fill = [&](char* buffer, qint64 wanted) {
        qint64 got = 0;
        stream->read(at, wanted, [&](const char* bytes, qint64 n) {
            std::copy(bytes, bytes + n, buffer + got);
            got += n;
        });
        at += got;
        return got;
    };
    Catalogue& catalogue = session.catalogue();
    const EntryName entry{*row, data.loadedIdentity(QStringLiteral("Group")).toString(),
                          data.loadedIdentity(QStringLiteral("Description")).toString()};
    if (catalogue.changeIfStillEntry(entry, [&] {
            return stream ? catalogue.storeAttachment(*row, fileName, stream->size, fill, code)
                          : catalogue.storeAttachment(*row, fileName, QVariant(), code);
        }) == 0)
        throw VbError(kRecordDeleted,
                      QStringLiteral("The entry was renamed or deleted by another user, so the "
                                     "file could not be attached to it. Nothing was changed in "
                                     "the library."));
    // The data control's row and the controls now show what the library holds.
    data.reloadBoundRow();
}

void frmTarnwick::AttachSide::setOriginalFileName(const QString& caption)
{
    m_w.OriginalFileName->setText(caption);
}

void frmTarnwick::AttachSide::setSelectedNodeImage(const QString& imageKey)
{
    Node node = m_w.tvTreeView->SelectedItem();
    if (kindOf(node) == NodeKind::Entry)
        node.setImage(imageKey);
}

QString frmTarnwick::AttachSide::addToProjectCaption()
{
    return m_w.mnuFileAddToProject->text();
}

void frmTarnwick::AttachSide::ShowCurrentNode()
{
    m_w.m_tree->ShowCurrentNode();
}

void frmTarnwick::AttachSide::navigateWebView(const QUrl& url)
{
    m_w.lockDownWebBrowser();
    if (url.isEmpty())
        m_w.WebBrowser->setHtml(QString());
    else
        m_w.WebBrowser->load(url);
}

VBProject* frmTarnwick::AttachSide::ActiveVBProject()
{
    return m_w.m_vbInstance ? m_w.m_vbInstance->ActiveVBProject() : nullptr;
}

int frmTarnwick::AttachSide::ReportError(const QString& source, const VbError& error)
{
    // What an entry's stored value holds is told with the entry's name.
    const Node node = m_w.tvTreeView->SelectedItem();
    if (isFileCondition(error) && node && kindOf(node) == NodeKind::Entry && node.Parent())
        return tw::ReportError(
            source, VbError(error.number(),
                            QStringLiteral("The entry \"%1\" in group \"%2\": %3")
                                .arg(node.Text(), node.Parent().Text(), error.description()),
                            error.line()));
    return tw::ReportError(source, error);
}

} // namespace tw
