#include "olecontainer.h"

#include "imagelists.h"
#include "prompts.h"
#include "vberror.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tw {

namespace {
constexpr int kNoObject = 31004;
}

OleContainer::OleContainer(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignCenter);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_size = new QLabel(this);
    m_size->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addWidget(m_size);
    layout->addStretch(1);
    setToolTip(tr("Double-click to open the attached file"));
    m_opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    refreshPanel();
}

OleContainer::~OleContainer() = default;

void OleContainer::CreateEmbed(const QString& path)
{
    m_source = OlePackage::streamSourceFromFile(path);
    m_changed = true;
    refreshPanel();
    emit changed();
}

void OleContainer::SaveToFile(QIODevice& out) const
{
    if (!m_source)
        throw VbError(kNoObject, QStringLiteral("The container holds no object to save"));
    m_source->read(0, m_source->size, [&](const char* bytes, qint64 n) {
        if (out.write(bytes, n) != n)
            throw VbError(err::DiskFull,
                          QStringLiteral("Could not write the object: %1").arg(out.errorString()));
    });
}

void OleContainer::SaveToFile(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw VbError(err::FileNotFound,
                      QStringLiteral("Cannot create %1: %2").arg(path, f.errorString()));
    SaveToFile(f);
}

void OleContainer::Delete()
{
    if (m_source)
        m_changed = true;
    m_source.reset();
    refreshPanel();
    emit changed();
}

QVariant OleContainer::value() const
{
    return m_source ? QVariant(m_source->readAll()) : QVariant();
}

void OleContainer::setValue(const QVariant& value)
{
    const QByteArray bytes =
        (value.isNull() || !value.isValid()) ? QByteArray() : value.toByteArray();
    if (bytes.isEmpty())
        m_source.reset();
    else
        m_source = PieceSource::ofBytes(bytes);
    m_changed = false;
    refreshPanel();
}

void OleContainer::setStored(const std::optional<PieceSource>& stored)
{
    // An empty value is no object, as an empty stream always was.
    m_source = stored && stored->size > 0 ? stored : std::nullopt;
    m_changed = false;
    refreshPanel();
}

void OleContainer::restore(const std::optional<PieceSource>& stream, bool changed)
{
    m_source = stream;
    m_changed = changed;
    refreshPanel();
}

namespace {
std::optional<OlePackageLayout> layoutOf(const std::optional<PieceSource>& source)
{
    if (!source)
        return std::nullopt;
    const auto device = source->device();
    return OlePackage::readLayout(*device);
}
} // namespace

QString OleContainer::packageLabel() const
{
    const auto layout = layoutOf(m_source);
    return layout ? layout->label : QString();
}

std::optional<OlePackage> OleContainer::package() const
{
    if (!m_source)
        return std::nullopt;
    return OlePackage::fromStream(m_source->readAll());
}

QString OleContainer::shownName() const
{
    return m_name->text();
}
QString OleContainer::shownSize() const
{
    return m_size->text();
}

void OleContainer::refreshPanel()
{
    if (!m_source) {
        m_icon->clear();
        m_name->clear();
        m_size->clear();
        return;
    }
    // The header is enough for the panel: only its first piece is read, wherever the stream
    // lies; the contents are neither read nor copied to show their size.
    std::optional<OlePackageLayout> layout;
    try {
        layout = layoutOf(m_source);
    } catch (const VbError&) {
        layout.reset(); // unreadable: shown as an object we cannot name
    }
    if (!layout) {
        m_icon->setPixmap(makeTreeviewImageList().Item(QStringLiteral("App")).pixmap(32, 32));
        m_name->setText(tr("(embedded object)"));
        m_size->setText(QLocale().formattedDataSize(m_source->size));
        return;
    }
    // The desktop's icon for the file's type when it has one, else our generic picture.
    QIcon ic = QFileIconProvider().icon(QFileInfo(layout->label));
    if (ic.isNull() || ic.availableSizes().isEmpty())
        ic = makeTreeviewImageList().Item(QStringLiteral("App"));
    m_icon->setPixmap(ic.pixmap(32, 32));
    m_name->setText(layout->label);
    m_size->setText(tr("%1 bytes").arg(QLocale().toString(layout->contentsSize)));
}

QString OleContainer::openAttachment()
{
    const auto layout = layoutOf(m_source);
    if (!layout)
        throw VbError(kNoObject, tr("There is no attached file to open."));
    // A label is a file name, never a path: only its last part is used.
    const QString name = plainFileName(layout->label);
    if (name.isEmpty())
        throw VbError(err::BadFileName,
                      tr("The attached file's name \"%1\" cannot be used as a file name.")
                          .arg(layout->label));
    // The scratch folder is made by mkdtemp (mode 0700), so no other user can see the file or
    // put anything in its place; each opening gets a folder of its own, so a file an
    // application still has open is never overwritten by the next one of the same name.
    if (!m_openRoot) {
        const QString parent = m_scratch.isEmpty() ? QDir::tempPath() : m_scratch;
        auto root =
            std::make_unique<QTemporaryDir>(parent + QStringLiteral("/tarnwick-open-XXXXXX"));
        if (!root->isValid())
            throw VbError(
                err::PathFileAccess,
                tr("Could not make a scratch folder in %1: %2").arg(parent, root->errorString()));
        m_openRoot = std::move(root);
    }
    QTemporaryDir each(m_openRoot->path() + QStringLiteral("/XXXXXX"));
    if (!each.isValid())
        throw VbError(err::PathFileAccess, tr("Could not make a scratch folder in %1: %2")
                                               .arg(m_openRoot->path(), each.errorString()));
    each.setAutoRemove(false); // it goes with m_openRoot, when the container goes
    const QString path = QDir(each.path()).filePath(name);
    QFile f(path);
    bool written = f.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    QString why = f.errorString();
    if (written) {
        try {
            m_source->read(layout->contentsOffset, layout->contentsSize,
                           [&](const char* bytes, qint64 n) {
                               if (f.write(bytes, n) != n)
                                   throw VbError(err::FileWriteFailed, f.errorString());
                           });
        } catch (const VbError& e) {
            written = false;
            why = e.description();
        }
    }
    if (!written) {
        f.remove();
        throw VbError(err::FileWriteFailed, tr("Could not write %1: %2").arg(path, why));
    }
    f.close();
    // Read-only: changes made in the other application cannot go back into the library, and
    // the application says so when the user tries to save there.
    f.setPermissions(QFileDevice::ReadOwner);
    if (!m_opener(QUrl::fromLocalFile(path)))
        throw VbError(err::PathFileAccess,
                      tr("No application could be started to open %1.").arg(name));
    return path;
}

void OleContainer::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);
    if (!m_source)
        return;
    try {
        openAttachment();
    } catch (const VbError& error) {
        MsgBox(error.description(), mb::Information);
    }
}

} // namespace tw
