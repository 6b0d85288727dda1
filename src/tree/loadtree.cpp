// Loading groups and entries into the tree, the status text, the module-file test, and the
// tree's Refresh and Collapse handling.

#include "catalogue.h"
#include "commandstates.h"
#include "filekinds.h"
#include "nodekind.h"
#include "prompts.h"
#include "recordlock.h"
#include "session.h"
#include "treecontroller.h"

#include <climits>

namespace tw {

namespace {
const QString kGroupPrefix = QStringLiteral("Group");
const QString kTag = QStringLiteral("CodeTable");
} // namespace

TreeController::TreeController(TreeWindow& window, LibrarySession& session, RecordLock& lock)
    : m_window(window), m_session(session), m_lock(lock)
{
}

void TreeController::LoadTree()
{
    LoadTree(dao::Sql());
}

void TreeController::LoadTree(const dao::Sql& filter)
{
    Catalogue& catalogue = m_session.catalogue();
    tree().Clear();
    tree().setSorted(true);
    Node root = tree().Nodes_Add(Node(), 0, QString(), QStringLiteral("VB Code"),
                                 QStringLiteral("SmallClosed"));
    root.setTag(m_session.dbCode().Name());
    root.setExpandedImage(QStringLiteral("SmallOpen"));
    tree().setLabelEdit(0);

    m_recordTotal = catalogue.countEntries(filter);
    if (m_recordTotal > 0)
        m_window.showProgress(int(std::min<qint64>(m_recordTotal, INT_MAX)));
    m_loadCount = 0;
    catalogue.forEachGroup(filter, [&](const QString& group) {
        LoadGroup(group, filter, true);
        return !m_window.isUnloading(); // Abort in an error report closed the window
    });
    m_window.hideProgress();
    m_window.showStatusPanels();
    root.setSorted(true);
    root.setExpanded(true);
}

void TreeController::LoadGroup(const QString& groupName, const dao::Sql& filter, bool progress)
{
    const QString source = QStringLiteral("modTarnwick:LoadGroup");
    try {
        Catalogue& catalogue = m_session.catalogue();
        const QHash<QString, QString> attachedFiles =
            catalogue.attachmentsWithoutCode(groupName, filter);
        const QString groupKey = kGroupPrefix + groupName;
        // Only a group node is rebuilt: an entry whose key happens to read the same (an entry
        // of a group named "Group...") stays, and the clash is reported when the group is added.
        const Node existing = tree().findNode(groupKey);
        if (kindOf(existing) == NodeKind::Group)
            tree().Remove(existing);
        Node group = tree().Nodes_Add(tree().Nodes(1), tvwChild, groupKey, groupName,
                                      QStringLiteral("SmallClosed"));
        group.setExpandedImage(QStringLiteral("SmallOpen"));
        group.setTag(kTag);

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
            Node entry =
                tree().Nodes_Add(group, tvwChild, e.group + e.description, e.description, image);
            entry.setTag(kTag);
            if (progress) {
                // A few hundred visible steps: every update repaints the bar.
                ++m_loadCount;
                const qint64 step = std::max<qint64>(1, (m_recordTotal + 255) / 256);
                if (m_loadCount % step == 0 || m_loadCount >= m_recordTotal)
                    m_window.setProgress(int(std::min<qint64>(m_loadCount, INT_MAX)));
            }
        });
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        if (e.number() > 0)
            ReportError(source, e);
    }
}

void TreeController::ShowStatus(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        m_window.setStatusText(QString::number(m_recordTotal) +
                               QStringLiteral(" Records in the database"));
        m_window.setMousePointer(0);
    } else {
        m_window.setStatusText(text);
        m_window.setMousePointer(13);
    }
}

void TreeController::RefreshCommand()
{
    Node selected = tree().SelectedItem();
    const QString key = selected ? selected.Key() : QString();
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
    LoadGroup(selected.Text(), dao::Sql(), false);
    if (Node again = tree().findNode(key)) {
        tree().setSelectedItem(again);
        again.setExpanded(expanded);
    }
}

void TreeController::tvTreeView_Collapse(Node node)
{
    tree().setTag(node.Text());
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
