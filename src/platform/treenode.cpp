/*
 * A Node is a handle in one of three states. It can point at a made NodeRecord, either its own
 * m_rec or slot m_pos of a block already made. It can point at entry m_pos of a PendingBlock still
 * Waiting. Or it is null, when neither holds: its item was deleted, or its block was dropped.
 * Methods that need a real item go through rec(). rec() has the owning TreeView materialise the
 * whole block, so all the siblings become items together. Children and Child call readUnread on
 * the tree first, so a node whose children come from the reader gets them before it answers.
 */
#include "imagelists.h"
#include "treeview.h"
#include "treeview_p.h"

namespace tw {

// ---- Node ----------------------------------------------------------------------------------
//
// A waiting node answers what it knows (key, text, tag, image, index, family) from its entry;
// anything that needs the item makes it, with its siblings, first.

namespace {
const PendingBlock::Entry& entryOf(const std::shared_ptr<PendingBlock>& block, quint32 pos)
{
    return block->entries[pos];
}
} // namespace

// A record whose item is gone counts as not made, so a handle kept after Remove turns null. A
// block's made slots are read only once its state is Made.
NodeRecord* Node::made() const
{
    if (m_rec)
        return m_rec->item ? m_rec.get() : nullptr;
    if (m_block && m_block->state == PendingBlock::Made) {
        NodeRecord* r = m_block->made[m_pos].get();
        return r->item ? r : nullptr;
    }
    return nullptr;
}

bool Node::waiting() const
{
    // A block that is Dropped (its parent was removed) is neither waiting nor made, so its handles
    // read as null.
    return !m_rec && m_block && m_block->state == PendingBlock::Waiting;
}

bool Node::isNull() const
{
    return !made() && !waiting();
}

// Two nulls are equal. A handle taken while its entry waited and one taken after materialising
// compare equal, because made() follows the block to its made slot and both sides then compare the
// same record address.
bool Node::operator==(const Node& other) const
{
    if (isNull() || other.isNull())
        return isNull() && other.isNull();
    const NodeRecord* a = made();
    const NodeRecord* b = other.made();
    if (a || b)
        return a == b;
    return m_block == other.m_block && m_pos == other.m_pos;
}

NodeRecord& Node::rec() const
{
    // Materialises every sibling in the block, not just this entry; a null node then raises
    // kObjectNotSet.
    if (waiting())
        m_block->tree->materialise(*m_block);
    if (NodeRecord* r = made())
        return *r;
    throw VbError(kObjectNotSet, QStringLiteral("Object variable not set (the node is not in "
                                                "the tree)"));
}

std::shared_ptr<NodeRecord> Node::shared() const
{
    rec(); // a waiting node becomes an item
    // An owning pointer, so a caller such as setDropHighlight can keep the record beyond the
    // handle.
    return m_rec ? m_rec : m_block->made[m_pos];
}

QString Node::Key() const
{
    if (waiting())
        return m_block->key(entryOf(m_block, m_pos));
    return rec().key;
}

void Node::setKey(const QString& key)
{
    // Materialises first; registerKey raises on a clash before anything changes.
    NodeRecord& r = rec();
    r.tree->registerKey(r, key);
}

QString Node::Text() const
{
    if (waiting())
        return m_block->text(entryOf(m_block, m_pos)).toString();
    return rec().item->text(0);
}
void Node::setText(const QString& text)
{
    rec().item->setText(0, text);
}
QString Node::Tag() const
{
    if (waiting())
        return m_block->tree->m_pending->name(entryOf(m_block, m_pos).tag);
    return rec().tag;
}
void Node::setTag(const QString& tag)
{
    if (waiting()) {
        const int id = m_block->tree->m_pending->intern(tag);
        // A waiting entry stores its tag as an interned id in one byte. When intern gives no id,
        // the code falls through and materialises the node so the record can hold the string.
        if (id >= 0) {
            m_block->entries[m_pos].tag = quint8(id);
            return;
        }
    }
    rec().tag = tag;
}
QString Node::Image() const
{
    if (waiting())
        return m_block->tree->m_pending->name(entryOf(m_block, m_pos).image);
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
    // Waiting entries are answered as having no expanded image, without being made.
    if (waiting())
        return QString();
    return rec().expandedImage;
}

void Node::setExpandedImage(const QString& key)
{
    NodeRecord& r = rec();
    r.tree->checkImage(key);
    r.expandedImage = key;
    if (r.item->isExpanded()) // a collapsed node shows its image
        r.tree->updateIcon(r.item);
}

int Node::Index() const
{
    if (waiting())
        return entryOf(m_block, m_pos).index;
    return rec().index;
}
Node Node::Parent() const
{
    if (waiting())
        return Node(recOf(m_block->parent->item));
    return Node(recOf(rec().item->parent()));
}
int Node::Children() const
{
    // A waiting entry has no children of its own, so it reports 0 without being materialised.
    if (waiting())
        return 0;
    NodeRecord& r = rec();
    r.tree->readUnread(r);
    // If this node's children are still a pending block, the count comes from its entries, so
    // counting them makes no items.
    return r.pending ? int(r.pending->entries.size()) : r.item->childCount();
}

Node Node::Child(int i) const
{
    if (waiting())
        return Node();
    NodeRecord& r = rec();
    r.tree->readUnread(r);
    if (r.pending) {
        // i counts from 1; an i outside 1..count gives a null node. A pending child comes back as
        // a waiting handle into the block.
        if (i < 1 || i > int(r.pending->entries.size()))
            return Node();
        return Node(r.pending, quint32(i - 1));
    }
    QTreeWidgetItem* it = r.item;
    if (i < 1 || i > it->childCount())
        return Node();
    return Node(recOf(it->child(i - 1)));
}

Node Node::Next() const
{
    if (waiting()) {
        // A waiting entry's next sibling is the next entry of the same block, or null after the
        // last.
        if (m_pos + 1 >= m_block->entries.size())
            return Node();
        return Node(m_block, m_pos + 1);
    }
    QTreeWidgetItem* it = rec().item;
    QTreeWidgetItem* parent = it->parent() ? it->parent() : it->treeWidget()->invisibleRootItem();
    // Past the last sibling, child() gives a null item.
    return Node(recOf(parent->child(parent->indexOfChild(it) + 1)));
}

int Node::Level() const
{
    int level = 0;
    QTreeWidgetItem* p = nullptr;
    if (waiting()) {
        // Levels count from 0 at the top. A waiting entry starts at 1 for its parent item and then
        // counts that item's ancestors. For a child of a top-level group the parent has no parent,
        // so the level is 1.
        level = 1;
        p = m_block->parent->item->parent();
    } else {
        p = rec().item->parent();
    }
    for (; p; p = p->parent())
        ++level;
    return level;
}

bool Node::Expanded() const
{
    if (waiting())
        return false;
    return rec().item->isExpanded();
}

void Node::setExpanded(bool expanded)
{
    NodeRecord& r = rec();
    // Children are made before expanding so the view has items to show. m_quiet keeps onExpanded
    // from emitting Expand for this call.
    if (expanded)
        r.tree->materialiseChildren(r.item);
    ++r.tree->m_quiet;
    r.item->setExpanded(expanded);
    --r.tree->m_quiet;
    r.tree->updateIcon(r.item); // a childless node gets no expanded signal
}

bool Node::Selected() const
{
    if (waiting())
        return false;
    return rec().item->isSelected();
}

void Node::setSelected(bool selected)
{
    // A waiting node can't be selected, so deselecting it does nothing rather than make it.
    if (!selected && waiting())
        return;
    NodeRecord& r = rec();
    if (selected)
        r.tree->setSelectedItem(*this);
    else if (r.item->isSelected())
        r.tree->setSelectedItem(Node());
}

bool Node::Sorted() const
{
    if (waiting())
        return false;
    return rec().sorted;
}

void Node::setSorted(bool sorted)
{
    NodeRecord& r = rec();
    r.sorted = sorted;
    // Turning sorting on re-sorts the existing children now; turning it off leaves their order as
    // it is.
    if (sorted)
        r.tree->sortChildrenOf(r.item);
}

TreeView* Node::tree() const
{
    if (waiting())
        return m_block->tree;
    const NodeRecord* r = made();
    return r ? r->tree : nullptr;
}
QTreeWidgetItem* Node::item() const
{
    // Asking for the item materialises a waiting node.
    return isNull() ? nullptr : rec().item;
}

} // namespace tw
