// Loading groups and entries into the tree, the status text, the module-file test, and the
// tree's Refresh and Collapse handling.

#include "errortrapping.h"
#include "frmtarnwick.h"
#include "prompts.h"
#include "statusbar.h"

#include <QProgressBar>

namespace tw {

namespace {
const QString kGroupPrefix = QStringLiteral("Group");
const QString kTag = QStringLiteral("CodeTable");

// A find filter is a WHERE clause; a group's rows add their own condition to it.
dao::Sql groupClause(const dao::Sql& filter, const QString& groupName)
{
    dao::Sql clause;
    if (filter.isEmpty()) {
        clause.text = QStringLiteral("WHERE (\"Group\" = ?)");
    } else {
        clause.text = filter.text + QStringLiteral(" AND \"Group\" = ?");
        clause.params = filter.params;
    }
    clause.params.append(groupName);
    return clause;
}
} // namespace

NodeKind frmTarnwick::kindOf(Node node) const
{
    if (!node)
        return NodeKind::None;
    switch (node.Level()) {
    case 0:
        return NodeKind::Root;
    case 1:
        return NodeKind::Group;
    default:
        return NodeKind::Entry;
    }
}

void frmTarnwick::LoadTree(const dao::Sql& filter)
{
    tvTreeView->Clear();
    tvTreeView->setSorted(true);
    Node root = tvTreeView->Nodes_Add(Node(), 0, QString(), QStringLiteral("VB Code"),
                                      QStringLiteral("SmallClosed"));
    root.setTag(dbCode->Name());
    root.setExpandedImage(QStringLiteral("SmallOpen"));
    tvTreeView->setLabelEdit(0);

    {
        auto rs = dbCode->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT COUNT(\"Description\") AS TotalRecords FROM "
                                    "\"CodeTable\" ") +
                         filter.text,
                     filter.params),
            dao::dbOpenSnapshot);
        RecordTotal = rs->Fields(QStringLiteral("TotalRecords")).toLongLong();
    }

    auto groups = dbCode->OpenRecordset(
        dao::Sql(QStringLiteral("SELECT DISTINCT \"Group\" FROM \"CodeTable\" ") + filter.text +
                     QStringLiteral(" ORDER BY \"Group\""),
                 filter.params),
        dao::dbOpenForwardOnly);
    if (RecordTotal > 0) {
        prgLoad->setMaximum(int(std::min<qint64>(RecordTotal, INT_MAX)));
        prgLoad->setValue(0);
        prgLoad->show();
        prgLoad->raise();
    }
    LoadCount = 0;
    for (; !groups->Eof(); groups->MoveNext()) {
        const QVariant group = groups->Fields(QStringLiteral("Group"));
        if (group.isNull())
            throw VbError(94, QStringLiteral("Invalid use of Null: an entry has no group."));
        LoadGroup(group.toString(), filter, true);
        if (m_unloading)
            break; // Abort in an error report closed the window
    }
    groups->Close();
    prgLoad->hide();
    sbStatusBar->setStyle(sbrNormal);
    root.setSorted(true);
    root.setExpanded(true);
}

QHash<QString, QString> frmTarnwick::attachmentsWithoutCode(const dao::Sql& clause)
{
    // Few entries are attachments without code; the library keeps an index of just those, so
    // finding them reads neither code nor attachments.
    QHash<QString, QString> files;
    auto rs = dbCode->OpenRecordset(
        dao::Sql(QStringLiteral("SELECT \"Description\", \"FileName\" FROM \"CodeTable\" ") +
                     clause.text +
                     QStringLiteral(" AND \"OLEModule\" IS NOT NULL AND (\"Code\" IS NULL OR "
                                    "\"Code\" = '')"),
                 clause.params),
        dao::dbOpenForwardOnly);
    for (; !rs->Eof(); rs->MoveNext())
        files.insert(rs->Fields(QStringLiteral("Description")).toString().toCaseFolded(),
                     rs->Fields(QStringLiteral("FileName")).toString());
    rs->Close();
    return files;
}

void frmTarnwick::LoadGroup(const QString& groupName, const dao::Sql& filter, bool progress)
{
    const QString source = QStringLiteral("modTarnwick:LoadGroup");
    try {
        const dao::Sql clause = groupClause(filter, groupName);
        auto rs = dbCode->OpenRecordset(
            dao::Sql(QStringLiteral("SELECT \"Group\", \"Description\" FROM \"CodeTable\" ") +
                         clause.text + QStringLiteral(" ORDER BY \"Group\", \"Description\""),
                     clause.params),
            dao::dbOpenForwardOnly);
        const QHash<QString, QString> attachedFiles = attachmentsWithoutCode(clause);
        const QString groupKey = kGroupPrefix + groupName;
        // Only a group node is rebuilt: an entry whose key happens to read the same (an entry
        // of a group named "Group...") stays, and the clash is reported when the group is added.
        const Node existing = tvTreeView->findNode(groupKey);
        if (kindOf(existing) == NodeKind::Group)
            tvTreeView->Remove(existing);
        Node group = tvTreeView->Nodes_Add(tvTreeView->Nodes(1), tvwChild, groupKey, groupName,
                                           QStringLiteral("SmallClosed"));
        group.setExpandedImage(QStringLiteral("SmallOpen"));
        group.setTag(kTag);

        for (; !rs->Eof(); rs->MoveNext()) {
            const QVariant description = rs->Fields(QStringLiteral("Description"));
            if (description.isNull())
                throw VbError(94, QStringLiteral("Invalid use of Null: an entry has no name."));
            const QString desc = description.toString();
            // An entry is text unless it has an attachment and no code; then its file name
            // tells a module from any other file.
            QString image = QStringLiteral("Text");
            if (!attachedFiles.isEmpty()) { // most groups have none: no folded copy per entry
                const auto attached = attachedFiles.constFind(desc.toCaseFolded());
                if (attached != attachedFiles.constEnd())
                    image = IsModuleFile(*attached) ? QStringLiteral("VBOLECodeModule")
                                                    : QStringLiteral("App");
            }
            Node entry = tvTreeView->Nodes_Add(
                group, tvwChild, rs->Fields(QStringLiteral("Group")).toString() + desc, desc,
                image);
            entry.setTag(kTag);
            if (progress) {
                // A few hundred visible steps: every update repaints the bar.
                ++LoadCount;
                const qint64 step = std::max(1, (prgLoad->maximum() + 255) / 256);
                if (LoadCount % step == 0 || LoadCount >= RecordTotal)
                    prgLoad->setValue(int(std::min<qint64>(LoadCount, INT_MAX)));
            }
        }
        rs->Close();
    } catch (const std::exception& ex) {
        const VbError e = toVbError(ex);
        if (e.number() > 0)
            ReportError(source, e);
    }
}

void frmTarnwick::ShowStatus(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        sbStatusBar->Panels(1).setText(QString::number(RecordTotal) +
                                       QStringLiteral(" Records in the database"));
        setMousePointer(0);
    } else {
        sbStatusBar->Panels(1).setText(text);
        setMousePointer(13);
    }
    sbStatusBar->repaint();
}

bool frmTarnwick::IsModuleFile(const QString& fileName)
{
    static const QStringList modules = {
        QStringLiteral("CLS"), QStringLiteral("BAS"), QStringLiteral("FRM"), QStringLiteral("RES"),
        QStringLiteral("CTL"), QStringLiteral("DOB"), QStringLiteral("PAG"), QStringLiteral("DSR")};
    return modules.contains(fileName.right(3).toUpper());
}

bool frmTarnwick::IsModuleFile()
{
    return IsModuleFile(AttachmentFileName());
}

void frmTarnwick::RefreshCommand()
{
    Node selected = tvTreeView->SelectedItem();
    const QString key = selected ? selected.Key() : QString();
    const bool expanded = selected && selected.Expanded();
    if (mnuTreeviewPopupRefresh->text() == QStringLiteral("&Refresh")) {
        LoadTree();
        return;
    }
    if (mnuEditClearFind->isEnabled()) {
        prompts().MsgBox(
            QStringLiteral("Sory this feature does not work while a find result set is shown."),
            mb::Information, appTitle());
        return;
    }
    if (kindOf(selected) != NodeKind::Group)
        return;
    LoadGroup(selected.Text(), dao::Sql(), false);
    if (Node again = tvTreeView->findNode(key)) {
        tvTreeView->setSelectedItem(again);
        again.setExpanded(expanded);
    }
}

void frmTarnwick::CollapseNode(Node node)
{
    tvTreeView->setTag(node.Text());
    Data1.RecordSource = dao::Sql();
    Data1.Refresh();
    if (MultiUser)
        UnlockRecord();
    ShowCurrentNode();
}

} // namespace tw
