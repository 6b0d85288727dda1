// Loading groups and entries into the tree, the status text, the module-file test, and the
// tree's Refresh and Collapse handling.

#include "catalogue.h"
#include "commandstates.h"
#include "filekinds.h"
#include "nodekind.h"
#include "prompts.h"
#include "recordlock.h"
#include "session.h"
#include "stepprogress.h"
#include "treecontroller.h"

#include <algorithm>
#include <climits>

namespace tw {

namespace {
const QString kGroupPrefix = QStringLiteral("Group");
const QString kTag = QStringLiteral("CodeTable");
// Between a name and the number of a further key for a name the library holds twice under the
// tree's rule (a library made elsewhere with a key that tells "Old" from "old").
const QChar kFurther = QChar(0x1F);
const QString kLoadSource = QStringLiteral("modTarnwick:LoadGroup");

// A group that fails to load is reported (numbers above 0) and left; the load goes on.
void reportLoadFailure(const std::exception& ex)
{
    const VbError e = toVbError(ex);
    if (e.number() > 0)
        ReportError(kLoadSource, e);
}

// A find's read of the library on the load's bar (in thousandths), passed on to the caller's
// progress, which keeps the window answering and says whether to go on.
class ScanProgress : public StepProgress {
public:
    ScanProgress(TreeWindow& window, StepProgress* caller) : m_window(window), m_caller(caller) {}
    bool advance(qint64 done, qint64 total) override
    {
        if (!m_shown) {
            m_window.showProgress(1000);
            m_shown = true;
        }
        m_window.setProgress(
            int(std::clamp<qint64>(done * 1000 / std::max<qint64>(1, total), 0, 1000)));
        if (m_window.isUnloading()) // Abort in an error report closed the window
            return false;
        return !m_caller || m_caller->advance(done, total);
    }

private:
    TreeWindow& m_window;
    StepProgress* m_caller;
    bool m_shown = false;
};

QString furtherKey(const QString& key, int n)
{
    return key + kFurther + QString::number(n);
}

// Names the tree's keys take for the same: their ASCII letters alike but for case.
bool sameUnderKeyRule(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80 || QChar::toLower(x) != QChar::toLower(y))
            return false;
    }
    return true;
}
} // namespace

Node TreeController::findGroupNode(const QString& name) const
{
    const QString key = kGroupPrefix + name;
    Node n = const_cast<TreeController*>(this)->tree().findNode(key);
    for (int i = 2; kindOf(n) == NodeKind::Group && n.Text() != name; ++i)
        n = const_cast<TreeController*>(this)->tree().findNode(furtherKey(key, i));
    return kindOf(n) == NodeKind::Group ? n : Node();
}

// A key for a node of `text` whose plain key `key` may be held by a node of another name that
// the key rule takes for the same (the library tells them apart): the first further key free.
// Any other holder keeps the key, and adding the node reports the clash.
QString TreeController::keyFor(const QString& key, const QString& wholeName)
{
    Node holder = tree().findNode(key);
    for (int i = 2; holder; ++i) {
        const QString holderName =
            kindOf(holder) == NodeKind::Group
                ? holder.Text()
                : (holder.Parent() ? holder.Parent().Text() : QString()) + QChar(0) + holder.Text();
        if (holderName == wholeName || !sameUnderKeyRule(holderName, wholeName))
            return key; // the same node again, or a real clash: reported where it is added
        const QString next = furtherKey(key, i);
        holder = tree().findNode(next);
        if (!holder)
            return next;
    }
    return key;
}

TreeController::TreeController(TreeWindow& window, LibrarySession& session, RecordLock& lock)
    : m_window(window), m_session(session), m_lock(lock)
{
}

Node TreeController::startTree(const dao::Sql& filter)
{
    tree().Clear();
    tree().setSorted(true);
    Node root = tree().Nodes_Add(Node(), 0, QString(), QStringLiteral("VB Code"),
                                 QStringLiteral("SmallClosed"));
    root.setTag(m_session.dbCode().Name());
    root.setExpandedImage(QStringLiteral("SmallOpen"));
    tree().setLabelEdit(0);
    m_filter = filter;
    tree().setChildReader(
        [this](const Node& group) { readGroup(group); },
        [this](const Node& group, const QString& name) { return mayHoldEntry(group, name); });
    return root;
}

void TreeController::LoadTree()
{
    LoadTree(dao::Sql());
}

bool TreeController::LoadTree(const dao::Sql& filter, StepProgress* progress)
{
    Catalogue& catalogue = m_session.catalogue();
    // The groups with the number of entries of each (for a find, read before the tree is
    // touched, so that a find that is stopped leaves it as it was): an entry's node is made
    // only when its group's entries are first needed (see readGroup).
    QList<QPair<QString, qint64>> groups;
    qint64 recordTotal = 0;
    ScanProgress scanProgress(m_window, progress);
    bool read = false;
    try {
        read = catalogue.forEachGroupCount(
            filter,
            [&](const QString& group, qint64 count) {
                groups.append({group, count});
                recordTotal += count;
                return true;
            },
            &scanProgress);
    } catch (...) {
        // As a load that fails on its way: the tree holds its root only.
        m_window.hideProgress();
        startTree(filter);
        m_recordTotal = 0;
        throw;
    }
    m_window.hideProgress();
    if (!read)
        return false;

    Node root = startTree(filter);
    m_recordTotal = recordTotal;
    if (m_recordTotal > 0)
        m_window.showProgress(int(std::min<qint64>(m_recordTotal, INT_MAX)));
    // The bar counts the groups' entries in a few steps (the groups load in a moment), and
    // ends at its maximum.
    const qint64 step = std::max<qint64>(1, (m_recordTotal + 15) / 16);
    qint64 loaded = 0;
    for (const auto& [group, count] : groups) {
        addGroup(root, group, count);
        const qint64 before = loaded;
        loaded += count;
        for (qint64 v = (before / step + 1) * step; v <= loaded && v < m_recordTotal; v += step)
            m_window.setProgress(int(std::min<qint64>(v, INT_MAX)));
        if (loaded >= m_recordTotal && before < m_recordTotal)
            m_window.setProgress(int(std::min<qint64>(m_recordTotal, INT_MAX)));
        if (m_window.isUnloading()) // Abort in an error report closed the window
            break;
    }
    m_window.hideProgress();
    m_window.showStatusPanels();
    root.setSorted(true);
    root.setExpanded(true);
    return true;
}

Node TreeController::addGroupNode(const QString& groupName)
{
    // Only this group's node is rebuilt: an entry whose key happens to read the same (an entry
    // of a group named "Group...") stays, and the clash is reported when the group is added; so
    // does a group whose name differs from this one only in letter case.
    if (const Node existing = findGroupNode(groupName))
        tree().Remove(existing);
    const QString groupKey = keyFor(kGroupPrefix + groupName, groupName);
    Node group = tree().Nodes_Add(tree().Nodes(1), tvwChild, groupKey, groupName,
                                  QStringLiteral("SmallClosed"));
    group.setExpandedImage(QStringLiteral("SmallOpen"));
    group.setTag(kTag);
    return group;
}

void TreeController::addGroup(const Node& root, const QString& groupName, qint64 count)
{
    try {
        // The tree was just cleared and the library names each group once: no node of this
        // group is there to replace, and its plain key is almost always free.
        Node group = tree().addChildIfKeyFree(root, kGroupPrefix + groupName, groupName,
                                              QStringLiteral("SmallClosed"), kTag);
        if (group)
            group.setExpandedImage(QStringLiteral("SmallOpen"));
        else
            group = addGroupNode(groupName);
        tree().setUnreadChildren(group, int(std::min<qint64>(count, INT_MAX)), groupName);
    } catch (const std::exception& ex) {
        reportLoadFailure(ex);
    }
}

void TreeController::readGroup(const Node& group)
{
    // The group's entries as the library has them now, within the find filter the tree was
    // loaded with.
    try {
        addEntries(group, group.Text(), m_filter);
    } catch (const std::exception& ex) {
        reportLoadFailure(ex);
    }
}

bool TreeController::mayHoldEntry(const Node& group, const QString& name)
{
    // A look in the library by the group's name and the entry's: a group is read only for an
    // entry it holds. When the library cannot answer, the group is read (and tells why).
    try {
        return m_session.catalogue().findEntry(group.Text(), name).has_value();
    } catch (...) {
        return true;
    }
}

void TreeController::LoadGroup(const QString& groupName, const dao::Sql& filter)
{
    try {
        Node group = addGroupNode(groupName);
        addEntries(group, groupName, filter);
    } catch (const std::exception& ex) {
        reportLoadFailure(ex);
    }
}

void TreeController::addEntries(const Node& group, const QString& groupName, const dao::Sql& filter)
{
    Catalogue& catalogue = m_session.catalogue();
    const QHash<QString, QString> attachedFiles =
        catalogue.attachmentsWithoutCode(groupName, filter);
    catalogue.forEachEntry(groupName, filter, [&](const EntryName& e) {
        // An entry is text unless it has an attachment and no code; then its file name
        // tells a module from any other file.
        QString image = QStringLiteral("Text");
        if (!attachedFiles.isEmpty()) { // most groups have none: no folded copy per entry
            const auto attached = attachedFiles.constFind(e.description.toCaseFolded());
            if (attached != attachedFiles.constEnd())
                image = IsModuleFile(*attached) ? QStringLiteral("VBOLECodeModule")
                                                : QStringLiteral("App");
        }
        // The key is almost always free: the look for a further key is for a clash only.
        const QString key = e.group + e.description;
        if (!tree().addChildIfKeyFree(group, key, e.description, image, kTag)) {
            Node entry =
                tree().Nodes_Add(group, tvwChild, keyFor(key, groupName + QChar(0) + e.description),
                                 e.description, image);
            entry.setTag(kTag);
        }
    });
}

void TreeController::ShowStatus(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        m_window.setStatusText(recordCountText());
        m_window.setMousePointer(0);
    } else {
        m_window.setStatusText(text);
        m_window.setMousePointer(13);
    }
}

QString TreeController::recordCountText() const
{
    QString text = QString::number(m_recordTotal) + QStringLiteral(" Records in the database");
    if (m_session.readOnly())
        text += QStringLiteral(" - the library is read-only: it can be read but not changed");
    return text;
}

void TreeController::RefreshCommand()
{
    Node selected = tree().SelectedItem();
    const bool expanded = selected && selected.Expanded();
    if (m_window.treePopup().Refresh->text() == QStringLiteral("&Refresh")) {
        LoadTree();
        return;
    }
    // Clear Find Results is on while a find result is shown.
    if (m_window.commands().isEnabled(Cmd::ClearFind)) {
        prompts().MsgBox(
            QStringLiteral("Sory this feature does not work while a find result set is shown."),
            mb::Information, appTitle());
        return;
    }
    if (kindOf(selected) != NodeKind::Group)
        return;
    const QString name = selected.Text();
    // A new group that kept its default name has a key of its own (its number's): the node the
    // group is loaded into stands for it, so that one node shows the group.
    if (findGroupNode(name) != selected) {
        if (m_shownNode == selected)
            m_shownNode = Node();
        tree().Remove(selected);
    }
    LoadGroup(name, dao::Sql());
    if (Node again = findGroupNode(name)) {
        tree().setSelectedItem(again);
        again.setExpanded(expanded);
    }
}

void TreeController::tvTreeView_Collapse(Node node)
{
    // Collapsing a group that neither is nor holds the selection changes nothing shown: the
    // entry shown stays, with its row behind the editor.
    if (tree().SelectedItem() != node)
        return;
    // The collapsed node is what is shown now: a click on it does not show it again.
    tree().setTag(node.Text());
    m_shownNode = node;
    m_session.showNothing();
    if (m_session.MultiUser()) {
        m_lock.UnlockRecord();
        m_lock.CheckForLockedRecord();
    }
    ShowCurrentNode();
}

void TreeController::showLibrary()
{
    LoadTree();
    if (tree().Count() > 0)
        tree().setSelectedItem(tree().Nodes(1));
    ShowCurrentNode();
    ShowStatus();
}

void TreeController::clear()
{
    IgnoreErrors("TreeController: emptying the tree", [this] { tree().Clear(); });
    m_window.hideProgress();
    m_window.showStatusPanels();
}

} // namespace tw
