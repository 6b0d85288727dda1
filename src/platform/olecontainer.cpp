#include "olecontainer.h"

#include "imagelists.h"
#include "vberror.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSaveFile>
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
    m_stream = OlePackage::fromFile(path).toStream();
    m_changed = true;
    refreshPanel();
    emit changed();
}

void OleContainer::SaveToFile(QIODevice& out) const
{
    if (m_stream.isEmpty())
        throw VbError(kNoObject, QStringLiteral("The container holds no object to save"));
    if (out.write(m_stream) != m_stream.size())
        throw VbError(err::DiskFull,
                      QStringLiteral("Could not write the object: %1").arg(out.errorString()));
}

void OleContainer::SaveToFile(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw VbError(err::FileNotFound,
                      QStringLiteral("Cannot create %1: %2").arg(path, f.errorString()));
    SaveToFile(f);
}

void OleContainer::Delete()
{
    if (!m_stream.isEmpty())
        m_changed = true;
    m_stream.clear();
    refreshPanel();
    emit changed();
}

QVariant OleContainer::value() const
{
    return m_stream.isEmpty() ? QVariant() : QVariant(m_stream);
}

void OleContainer::setValue(const QVariant& value)
{
    m_stream = (value.isNull() || !value.isValid()) ? QByteArray() : value.toByteArray();
    m_changed = false;
    refreshPanel();
}

std::optional<OlePackage> OleContainer::package() const
{
    if (m_stream.isEmpty())
        return std::nullopt;
    return OlePackage::fromStream(m_stream);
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
    const auto pkg = package();
    if (m_stream.isEmpty()) {
        m_icon->clear();
        m_name->clear();
        m_size->clear();
        return;
    }
    if (!pkg) {
        m_icon->setPixmap(makeTreeviewImageList().Item(QStringLiteral("App")).pixmap(32, 32));
        m_name->setText(tr("(embedded object)"));
        m_size->setText(QLocale().formattedDataSize(m_stream.size()));
        return;
    }
    // The desktop's icon for the file's type when it has one, else our generic picture.
    QIcon ic = QFileIconProvider().icon(QFileInfo(pkg->label));
    if (ic.isNull() || ic.availableSizes().isEmpty())
        ic = makeTreeviewImageList().Item(QStringLiteral("App"));
    m_icon->setPixmap(ic.pixmap(32, 32));
    m_name->setText(pkg->label);
    m_size->setText(tr("%1 bytes").arg(QLocale().toString(qlonglong(pkg->contents.size()))));
}

bool OleContainer::openAttachment()
{
    const auto pkg = package();
    if (!pkg || pkg->label.isEmpty())
        return false;
    QString folder = m_scratch;
    if (folder.isEmpty())
        folder = QDir::temp().filePath(
            QStringLiteral("tarnwick-open-%1").arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(folder))
        return false;
    // Only the file name of the label, so a label cannot point outside the scratch folder.
    const QString name = QFileInfo(QString(pkg->label).replace(u'\\', u'/')).fileName();
    if (name.isEmpty() || name == QStringLiteral("..") || name == QStringLiteral("."))
        return false;
    const QString path = QDir(folder).filePath(name);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pkg->contents) != pkg->contents.size() ||
        !f.commit())
        return false;
    return m_opener(QUrl::fromLocalFile(path));
}

void OleContainer::mouseDoubleClickEvent(QMouseEvent* e)
{
    QWidget::mouseDoubleClickEvent(e);
    openAttachment();
}

} // namespace tw
