/*
 * Stands in for the IDE's command bars and the project's list of component files. Each bar keeps
 * its controls in an ordered list addressed by 1-based positions. VBEEvents gives each control one
 * event source, which turns the control's executed signal into a Click. The project part reads the
 * file lines of the project file. AddFile checks the new file's type and that the project does not
 * already hold it, then inserts the line built by projectLineFor after the existing file lines.
 * With no project file name, added paths are kept in memory instead of being written.
 */
#include "vbide.h"

#include "vberror.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSaveFile>

namespace tw {

namespace {
constexpr int kInvalidCall = 5;

[[noreturn]] void invalidCall(const QString& what)
{
    throw VbError(kInvalidCall, QStringLiteral("Invalid procedure call or argument: %1").arg(what));
}
} // namespace

// ---- command bars ----------------------------------------------------------------------------

CommandBarControl::CommandBarControl(CommandBar* bar, int type) : m_bar(bar), m_type(type) {}

void CommandBarControl::PasteFace()
{
    const QImage img = QGuiApplication::clipboard()->image();
    // With no picture on the clipboard this throws, and the old face stays.
    if (img.isNull())
        invalidCall(QStringLiteral("the clipboard holds no picture for the face"));
    m_face = img;
}

void CommandBarControl::Delete()
{
    // A deleted control has no bar, so a second Delete does nothing.
    if (!m_bar)
        return;
    auto& ctl = m_bar->Controls();
    for (auto it = ctl.m_items.begin(); it != ctl.m_items.end(); ++it) {
        if (it->get() == this) {
            // The owner moves to m_deleted before the erase. This keeps `this` alive while Delete
            // is still running, and pointers that callers hold still point at a live control.
            ctl.m_deleted.push_back(std::move(*it));
            ctl.m_items.erase(it);
            break;
        }
    }
    // With the bar cleared, Execute no longer emits.
    m_bar = nullptr;
}

void CommandBarControl::Execute()
{
    if (m_bar)
        emit executed();
}

CommandBarControl* CommandBarControls::Add(int type, int before)
{
    // `before` is 1-based and 0 means append. Count()+1 is allowed and also appends. Example: on a
    // bar of 3, before=2 gives at=1, so the new control becomes item 2 and the old items 2 and 3
    // move to 3 and 4.
    if (before < 0 || before > Count() + 1)
        invalidCall(QStringLiteral("position %1 on a bar of %2 items").arg(before).arg(Count()));
    auto control = std::make_unique<CommandBarControl>(m_bar, type);
    CommandBarControl* raw = control.get();
    const size_t at = before == 0 ? m_items.size() : size_t(before - 1);
    m_items.insert(m_items.begin() + qsizetype(at), std::move(control));
    return raw;
}

CommandBarControl* CommandBarControls::Item(int index) const
{
    if (index < 1 || index > Count())
        invalidCall(QStringLiteral("item %1 of %2").arg(index).arg(Count()));
    return m_items[size_t(index - 1)].get();
}

CommandBarControl* CommandBarControls::find(const QString& caption) const
{
    // The caption must match exactly, case included, and the first match wins.
    for (const auto& c : m_items)
        if (c->Caption() == caption)
            return c.get();
    return nullptr;
}

CommandBarEventSource::CommandBarEventSource(CommandBarControl* control) : m_control(control)
{
    connect(control, &CommandBarControl::executed, this, [this] {
        // Each Execute on a control that still has a bar fires Click, and both flags start false
        // every time.
        bool handled = false, cancelDefault = false;
        emit Click(m_control, handled, cancelDefault);
    });
}

CommandBarEventSource* VBEEvents::CommandBarEvents(CommandBarControl* control)
{
    if (!control)
        invalidCall(QStringLiteral("no control"));
    // Repeated calls for the same control return the same source, so handlers connected to it
    // earlier keep firing.
    for (const auto& s : m_sources)
        if (s->control() == control)
            return s.get();
    m_sources.push_back(std::make_unique<CommandBarEventSource>(control));
    return m_sources.back().get();
}

VBE::VBE(const QString& projectFile, QObject* parent)
    : QObject(parent), m_project(std::make_unique<VBProject>(projectFile))
{
    // A few commands of the host stand in the Tools menu already, so positions mean something.
    auto tools = std::make_unique<CommandBar>(QStringLiteral("Tools"));
    // The Tools bar starts with four controls, so Add(type, 5) places a control right after them.
    for (const char* caption : {"&References...", "&Components...", "&Customize...", "&Options..."})
        tools->Controls().Add(msoControlButton)->setCaption(QString::fromLatin1(caption));
    auto addins = std::make_unique<CommandBar>(QStringLiteral("Add-Ins"));
    addins->Controls().Add(msoControlButton)->setCaption(QStringLiteral("&Add-In Manager..."));
    m_bars.push_back(std::move(tools));
    m_bars.push_back(std::move(addins));
}

VBE::~VBE() = default;

CommandBar* VBE::CommandBars(const QString& name) const
{
    for (const auto& b : m_bars)
        if (b->Name().compare(name, Qt::CaseInsensitive) == 0)
            return b.get();
    return nullptr;
}

// ---- project files ---------------------------------------------------------------------------

namespace {

// Ties a file extension to its project-file key and to the form its value takes on the line.
struct LineKind {
    const char* ext;
    const char* key;
    bool named;  // "Key=Name; path"
    bool quoted; // Key="path"
};

constexpr LineKind kKinds[] = {
    {"bas", "Module", true, false},        {"cls", "Class", true, false},
    {"frm", "Form", false, false},         {"ctl", "UserControl", false, false},
    {"dob", "UserDocument", false, false}, {"pag", "PropertyPage", false, false},
    {"dsr", "Designer", false, false},     {"res", "ResFile32", false, true},
};

const LineKind* kindOf(const QString& path)
{
    // The extension is compared without case, so "Main.BAS" is a Module.
    const QString ext = QFileInfo(path).suffix().toLower();
    for (const LineKind& k : kKinds)
        if (ext == QLatin1String(k.ext))
            return &k;
    return nullptr;
}

// The module's own name from its "Attribute VB_Name" line, else the file's base name.
QString moduleName(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        // Only the first 64 KiB are searched, decoded as Latin-1. The pattern is compiled once and
        // then shared.
        static const QRegularExpression re(
            QStringLiteral(R"re(^\s*Attribute\s+VB_Name\s*=\s*"([^"]+)")re"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
        const auto m = re.match(QString::fromLatin1(f.read(64 * 1024)));
        if (m.hasMatch())
            return m.captured(1);
    }
    return QFileInfo(path).completeBaseName();
}

QString writtenPath(const QString& projectFile, const QString& path)
{
    const QDir folder = QFileInfo(projectFile).absoluteDir();
    const QString rel = folder.relativeFilePath(QFileInfo(path).absoluteFilePath());
    // A path that leaves the project's folder ("../") or stays absolute (another drive) is written
    // absolute. Example: project C:/p/a.vbp with file C:/p/src/m.bas gives "src\m.bas".
    if (rel.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(rel))
        return QFileInfo(path).absoluteFilePath();
    return QString(rel).replace(u'/', u'\\'); // the project file's own separator
}

// The file a project line names, as an absolute path; empty for other lines.
QString fileOfLine(const QString& projectFile, const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    // No '=' (or an empty key) means the line names no file.
    if (eq <= 0)
        return QString();
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    const LineKind* kind = nullptr;
    // The key is matched without case. Example: "module=Main; src\m.bas" is Module and named, so
    // its value becomes "src\m.bas". That becomes "src/m.bas", which is resolved against the
    // project's folder.
    for (const LineKind& k : kKinds)
        if (key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            kind = &k;
    if (!kind)
        return QString();
    if (kind->named) {
        const qsizetype semi = value.indexOf(u';');
        if (semi < 0)
            return QString();
        value = value.mid(semi + 1).trimmed();
    }
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    value.replace(u'\\', u'/');
    return QFileInfo(QFileInfo(projectFile).absoluteDir(), value).absoluteFilePath();
}

QString sameFile(const QString& p)
{
    const QFileInfo fi(p);
    const QString canon = fi.canonicalFilePath();
    // A canonical path exists only for existing files. A missing file falls back to its cleaned
    // absolute path, so it can still be compared.
    return canon.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canon;
}

} // namespace

QString projectLineFor(const QString& projectFile, const QString& path)
{
    const LineKind* kind = kindOf(path);
    if (!kind)
        return QString();
    const QString where = writtenPath(projectFile, path);
    const QString key = QLatin1String(kind->key);
    // Example results are "Module=Main; src\m.bas", "ResFile32="x.res"" and "Form=f.frm".
    if (kind->named)
        return key + u'=' + moduleName(path) + QStringLiteral("; ") + where;
    if (kind->quoted)
        return key + QStringLiteral("=\"") + where + u'"';
    return key + u'=' + where;
}

QStringList VBComponents::files() const
{
    const QString project = m_project->FileName();
    // Without a project file name, the in-memory list is the project.
    if (project.trimmed().isEmpty())
        return m_unsaved;
    QStringList out;
    QFile f(project);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // Lines are decoded in the local 8-bit encoding, and trimming drops a trailing '\r'.
        const QString file = fileOfLine(project, QString::fromLocal8Bit(raw).trimmed());
        if (!file.isEmpty())
            out.append(file);
    }
    return out;
}

void VBComponents::AddFile(const QString& path, bool /*isDocFile*/)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        throw VbError(err::FileNotFound, QStringLiteral("File not found: %1").arg(path));
    const LineKind* kind = kindOf(path);
    if (!kind)
        throw VbError(
            err::IdeRefusedFile,
            QStringLiteral("'%1' is not a file type a project can hold.").arg(fi.fileName()));
    // Resolved paths are compared, so the same file is refused even when written another way.
    const QString me = sameFile(path);
    for (const QString& f : files()) {
        if (sameFile(f) == me)
            throw VbError(
                err::IdeRefusedFile,
                QStringLiteral("'%1' is already part of the project.").arg(fi.fileName()));
    }

    const QString project = m_project->FileName();
    if (project.trimmed().isEmpty()) {
        m_unsaved.append(fi.absoluteFilePath());
        return;
    }

    QByteArray text;
    {
        QFile in(project);
        // A project file that does not exist yet is not an error. The text stays empty, and the
        // file is created holding the one new line.
        if (in.exists() && !in.open(QIODevice::ReadOnly))
            throw VbError(err::NoPermission, QStringLiteral("Cannot read the project file %1: %2")
                                                 .arg(project, in.errorString()));
        if (in.isOpen())
            text = in.readAll();
    }
    // A single CRLF anywhere makes every written line end in CRLF.
    const QByteArray eol = text.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the split of a final line end
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // The new line goes after the last file line (or the Type line) so files stay together.
    qsizetype insertAt = -1;
    // The last file line wins. A Type= line counts only when no file line or other Type= line came
    // before it. Example: "Type=Exe", "Form=a.frm", "Name=x" gives insertAt=1, so the new line
    // goes third. With neither kind of line, it is appended.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString l = QString::fromLocal8Bit(lines[i]);
        if (!fileOfLine(project, l).isEmpty() ||
            (insertAt < 0 && l.startsWith(QStringLiteral("Type="), Qt::CaseInsensitive)))
            insertAt = i;
    }
    lines.insert(insertAt < 0 ? lines.size() : insertAt + 1,
                 projectLineFor(project, path).toLocal8Bit());
    // QSaveFile replaces the project file only on commit, so a failed write leaves the old
    // contents. A final line end is added after the last line.
    QSaveFile out(project);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join(eol) + eol) < 0 || !out.commit())
        throw VbError(
            err::NoPermission,
            QStringLiteral("Cannot write the project file %1: %2").arg(project, out.errorString()));
}

} // namespace tw
