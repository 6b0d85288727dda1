#pragma once

// Inside the tree: the record each node carries and the item that holds it.

#include "treeview.h"
#include "vberror.h"

#include <QTreeWidgetItem>
#include <memory>

namespace tw {

namespace detail {
// What the program knows of a node besides its text. The item owns it; handles share it and see
// item == nullptr once the node is gone.
struct NodeRecord {
    QTreeWidgetItem* item = nullptr;
    TreeView* tree = nullptr;
    QString key;
    QString tag;
    QString image;
    QString expandedImage;
    int index = 0;
    bool sorted = false;
};
} // namespace detail

using detail::NodeRecord;

namespace treeview_detail {
constexpr int kObjectNotSet = err::ObjectNotSet;

[[noreturn]] inline void notFound(const QString& what)
{
    throw VbError(err::TreeElementNotFound, QStringLiteral("Element not found (%1)").arg(what));
}

inline bool textLess(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}
} // namespace treeview_detail

using namespace treeview_detail;

// The tree's item: carries the node's record and sorts by text without regard to letter case.
class TreeItem : public QTreeWidgetItem {
public:
    explicit TreeItem(std::shared_ptr<NodeRecord> rec) : QTreeWidgetItem(UserType), m_rec(rec)
    {
        m_rec->item = this;
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    }
    ~TreeItem() override
    {
        if (m_rec->tree)
            m_rec->tree->forget(*m_rec);
        m_rec->item = nullptr;
        m_rec->tree = nullptr;
    }
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return textLess(text(0), other.text(0));
    }
    const std::shared_ptr<NodeRecord>& rec() const { return m_rec; }

private:
    std::shared_ptr<NodeRecord> m_rec;
};

inline std::shared_ptr<NodeRecord> recOf(QTreeWidgetItem* item)
{
    if (!item || item->type() != QTreeWidgetItem::UserType)
        return nullptr;
    return static_cast<TreeItem*>(item)->rec();
}

} // namespace tw
