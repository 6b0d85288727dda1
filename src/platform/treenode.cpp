#include "imagelists.h"
#include "treeview.h"
#include "treeview_p.h"

namespace tw {

// ---- Node ----------------------------------------------------------------------------------

bool Node::isNull() const
{
    return !m_rec || !m_rec->item;
}

bool Node::operator==(const Node& other) const
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    return m_rec == other.m_rec;
}

NodeRecord& Node::rec() const
{
    if (isNull())
        throw VbError(kObjectNotSet, QStringLiteral("Object variable not set (the node is not in "
                                                    "the tree)"));
    return *m_rec;
}

QString Node::Key() const
{
    return rec().key;
}

void Node::setKey(const QString& key)
{
    NodeRecord& r = rec();
    r.tree->registerKey(r, key);
}

QString Node::Text() const
{
    return rec().item->text(0);
}
void Node::setText(const QString& text)
{
    rec().item->setText(0, text);
}
QString Node::Tag() const
{
    return rec().tag;
}
void Node::setTag(const QString& tag)
{
    rec().tag = tag;
}
QString Node::Image() const
{
    return rec().image;
}

void Node::setImage(const QString& key)
{
    NodeRecord& r = rec();
    r.tree->checkImage(key);
    r.image = key;
    r.tree->updateIcon(r.item);
}

QString Node::ExpandedImage() const
{
    return rec().expandedImage;
}

void Node::setExpandedImage(const QString& key)
{
    NodeRecord& r = rec();
    r.tree->checkImage(key);
    r.expandedImage = key;
    r.tree->updateIcon(r.item);
}

int Node::Index() const
{
    return rec().index;
}
Node Node::Parent() const
{
    return Node(recOf(rec().item->parent()));
}
int Node::Children() const
{
    return rec().item->childCount();
}

Node Node::Child(int i) const
{
    QTreeWidgetItem* it = rec().item;
    if (i < 1 || i > it->childCount())
        return Node();
    return Node(recOf(it->child(i - 1)));
}

Node Node::Next() const
{
    QTreeWidgetItem* it = rec().item;
    QTreeWidgetItem* parent = it->parent() ? it->parent() : it->treeWidget()->invisibleRootItem();
    return Node(recOf(parent->child(parent->indexOfChild(it) + 1)));
}

int Node::Level() const
{
    int level = 0;
    for (QTreeWidgetItem* p = rec().item->parent(); p; p = p->parent())
        ++level;
    return level;
}

bool Node::Expanded() const
{
    return rec().item->isExpanded();
}

void Node::setExpanded(bool expanded)
{
    NodeRecord& r = rec();
    ++r.tree->m_quiet;
    r.item->setExpanded(expanded);
    --r.tree->m_quiet;
    r.tree->updateIcon(r.item); // a childless node gets no expanded signal
}

bool Node::Selected() const
{
    return rec().item->isSelected();
}

void Node::setSelected(bool selected)
{
    NodeRecord& r = rec();
    if (selected)
        r.tree->setSelectedItem(*this);
    else if (r.item->isSelected())
        r.tree->setSelectedItem(Node());
}

bool Node::Sorted() const
{
    return rec().sorted;
}

void Node::setSorted(bool sorted)
{
    NodeRecord& r = rec();
    r.sorted = sorted;
    if (sorted)
        r.tree->sortChildrenOf(r.item);
}

TreeView* Node::tree() const
{
    return isNull() ? nullptr : m_rec->tree;
}
QTreeWidgetItem* Node::item() const
{
    return isNull() ? nullptr : m_rec->item;
}

} // namespace tw
