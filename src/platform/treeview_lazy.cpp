// The tree's waiting children: a collapsed node's children are kept as compact entries (text,
// key, image, tag, index) until the node is expanded or one of them is asked for, and their
// keys in an open-addressing table. Nothing of this shows to callers.

#include "imagelists.h"
#include "treeview.h"
#include "treeview_p.h"

namespace tw {

namespace detail {

namespace {

inline bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

inline char16_t asciiFold(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// FNV-1a over the folded UTF-16 units, then a final mix for the table's low bits.
struct Hasher {
    quint64 h = 14695981039346656037ull;
    void add(char16_t c)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    quint32 result() const
    {
        quint64 x = h;
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 32;
        return quint32(x);
    }
};

QString folded(QStringView head, QStringView tail)
{
    QString s;
    s.reserve(head.size() + tail.size());
    s.append(head);
    s.append(tail);
    return s.toCaseFolded();
}

} // namespace

quint32 keyHash(QStringView head, QStringView tail)
{
    Hasher h;
    if (isAscii(head) && isAscii(tail)) {
        // ASCII folds to ASCII lower case: the same units toCaseFolded gives.
        for (QChar c : head)
            h.add(asciiFold(c.unicode()));
        for (QChar c : tail)
            h.add(asciiFold(c.unicode()));
    } else {
        for (QChar c : folded(head, tail))
            h.add(c.unicode());
    }
    return h.result();
}

bool sameKey(QStringView aHead, QStringView aTail, QStringView bHead, QStringView bTail)
{
    if (isAscii(aHead) && isAscii(aTail) && isAscii(bHead) && isAscii(bTail)) {
        if (aHead.size() + aTail.size() != bHead.size() + bTail.size())
            return false;
        const qsizetype n = aHead.size() + aTail.size();
        auto at = [](QStringView h, QStringView t, qsizetype i) {
            return asciiFold((i < h.size() ? h[i] : t[i - h.size()]).unicode());
        };
        for (qsizetype i = 0; i < n; ++i)
            if (at(aHead, aTail, i) != at(bHead, bTail, i))
                return false;
        return true;
    }
    return folded(aHead, aTail) == folded(bHead, bTail);
}

// ---- PendingNodes ---------------------------------------------------------------------------

std::shared_ptr<PendingBlock> PendingNodes::newBlock(TreeView* tree, NodeRecord* parent,
                                                     const QString& prefix)
{
    auto b = std::make_shared<PendingBlock>();
    b->tree = tree;
    b->parent = parent;
    b->prefix = prefix;
    if (!m_freeNumbers.empty()) {
        b->number = m_freeNumbers.back();
        m_freeNumbers.pop_back();
        m_blocks[b->number] = b;
    } else {
        b->number = quint32(m_blocks.size());
        m_blocks.push_back(b);
    }
    return b;
}

quint32 PendingNodes::add(PendingBlock& block, quint32 hash, QStringView text, int index, int image)
{
    const quint32 pos = quint32(block.entries.size());
    block.entries.push_back(
        {hash, quint32(block.chars.size()), index, quint16(text.size()), quint8(image), 0});
    block.chars.append(text);
    if ((m_used + 1) * 10 > qsizetype(m_slots.size()) * 7) {
        grow();
        place({hash, block.number, pos});
    } else if (m_missValid && m_missHash == hash) {
        m_slots[m_missAt] = {hash, block.number, pos};
    } else {
        place({hash, block.number, pos});
    }
    m_missValid = false;
    ++m_used;
    return pos;
}

void PendingNodes::grow()
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 1024 : old.size() * 2, Slot());
    for (const Slot& s : old)
        if (s.block != Empty)
            place(s);
}

void PendingNodes::place(Slot s)
{
    const size_t mask = m_slots.size() - 1;
    size_t i = s.hash & mask;
    while (m_slots[i].block != Empty)
        i = (i + 1) & mask;
    m_slots[i] = s;
}

PendingNodes::Found PendingNodes::find(QStringView key, quint32 hash) const
{
    m_missValid = false;
    if (m_slots.empty())
        return {};
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_slots[i].block != Empty; i = (i + 1) & mask) {
        const Slot& s = m_slots[i];
        if (s.hash != hash)
            continue;
        const PendingBlock& b = *m_blocks[s.block];
        if (sameKey(b.prefix, b.text(b.entries[s.pos]), key, {}))
            return {m_blocks[s.block].get(), s.pos};
    }
    m_missAt = i;
    m_missHash = hash;
    m_missValid = true;
    return {};
}

PendingNodes::Found PendingNodes::findIndex(int index) const
{
    // Entries of a block carry rising indexes: a look at the ends, then a binary search.
    for (const auto& b : m_blocks) {
        if (!b || b->entries.empty() || index < b->entries.front().index ||
            index > b->entries.back().index)
            continue;
        auto it = std::lower_bound(b->entries.begin(), b->entries.end(), index,
                                   [](const PendingBlock::Entry& e, int i) { return e.index < i; });
        if (it != b->entries.end() && it->index == index)
            return {b.get(), quint32(it - b->entries.begin())};
    }
    return {};
}

void PendingNodes::erase(quint32 block, quint32 pos, quint32 hash)
{
    m_missValid = false;
    const size_t mask = m_slots.size() - 1;
    size_t j = hash & mask;
    while (m_slots[j].block != block || m_slots[j].pos != pos)
        j = (j + 1) & mask;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    m_slots[j] = Slot();
    for (size_t k = (j + 1) & mask; m_slots[k].block != Empty; k = (k + 1) & mask) {
        const size_t home = m_slots[k].hash & mask;
        const bool between = j <= k ? (j < home && home <= k) : (j < home || home <= k);
        if (between)
            continue;
        m_slots[j] = m_slots[k];
        m_slots[k] = Slot();
        j = k;
    }
    --m_used;
}

void PendingNodes::release(PendingBlock& block, PendingBlock::State to)
{
    if (block.state != PendingBlock::Waiting)
        return;
    for (quint32 pos = 0; pos < block.entries.size(); ++pos)
        erase(block.number, pos, block.entries[pos].hash);
    block.state = to;
    block.parent = nullptr;
    m_freeNumbers.push_back(block.number);
    // The caller holds a reference of its own: this may not be the last.
    m_blocks[block.number].reset();
    if (m_used == 0) {
        std::vector<Slot>().swap(m_slots);
        m_blocks.clear();
        m_freeNumbers.clear();
    }
}

void PendingNodes::clear()
{
    for (auto& b : m_blocks)
        if (b) {
            b->state = PendingBlock::Dropped;
            b->parent = nullptr;
        }
    m_blocks.clear();
    m_freeNumbers.clear();
    // The table keeps its size: a tree is usually filled again at once with as many nodes.
    std::fill(m_slots.begin(), m_slots.end(), Slot());
    m_used = 0;
    m_missValid = false;
}

int PendingNodes::intern(const QString& s)
{
    if (m_names.at(m_lastName) == s)
        return m_lastName;
    auto it = m_nameIds.constFind(s);
    if (it != m_nameIds.constEnd())
        return m_lastName = it.value();
    if (m_names.size() > 255)
        return -1;
    m_names.append(s);
    m_nameIds.insert(s, int(m_names.size() - 1));
    return m_lastName = int(m_names.size() - 1);
}

} // namespace detail

// ---- TreeView: waiting children ---------------------------------------------------------------

Node TreeView::addWaiting(const Node& relative, const QString& key, quint32 hash,
                          const QString& text, const QString& image)
{
    // Only the children of a collapsed, unsorted node below the top level that has no items
    // yet wait; everything else becomes an item at once.
    NodeRecord* parent = relative.made();
    if (!parent || key.isEmpty() || text.size() > 0xFFFF)
        return Node();
    QTreeWidgetItem* item = parent->item;
    if (!item->parent() || item->isExpanded() || parent->sorted || item->childCount() > 0)
        return Node();
    const int imageId = m_pending->intern(image);
    if (imageId < 0)
        return Node();
    PendingBlock* block = parent->pending.get();
    const QStringView k(key);
    if (!block) {
        if (!k.endsWith(text))
            return Node();
        parent->pending = m_pending->newBlock(this, parent, key.first(key.size() - text.size()));
        block = parent->pending.get();
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    } else if (k.size() != block->prefix.size() + text.size() || !k.startsWith(block->prefix) ||
               !k.endsWith(text)) {
        materialise(*block);
        return Node();
    }
    const quint32 pos = m_pending->add(*block, hash, text, m_nextIndex++, imageId);
    return Node(parent->pending, pos);
}

void TreeView::materialise(PendingBlock& block)
{
    if (block.state != PendingBlock::Waiting)
        return;
    NodeRecord* parent = block.parent;
    const std::shared_ptr<PendingBlock> keep = parent->pending;
    m_pending->release(block, PendingBlock::Made);
    parent->pending.reset();

    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(block.entries.size()));
    block.made.reserve(block.entries.size());
    for (const PendingBlock::Entry& e : block.entries) {
        auto rec = std::make_shared<NodeRecord>();
        rec->tree = this;
        rec->image = m_pending->name(e.image);
        rec->tag = m_pending->name(e.tag);
        rec->index = e.index;
        const QStringView text = block.text(e);
        rec->key = block.key(e);
        rec->keyHash = e.hash;
        auto* item = new TreeItem(rec);
        item->setText(0, text.toString());
        if (!rec->image.isEmpty())
            item->setIcon(0, iconFor(rec->image));
        m_keys.insert(e.hash, rec.get());
        m_byIndex.insert(rec->index, rec.get());
        items.append(item);
        block.made.push_back(std::move(rec));
    }
    std::vector<PendingBlock::Entry>().swap(block.entries);
    block.chars = QString();
    parent->item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    parent->item->insertChildren(parent->item->childCount(), items);
}

void TreeView::materialiseChildren(QTreeWidgetItem* item)
{
    if (auto rec = recOf(item); rec && rec->pending)
        materialise(*rec->pending);
}

bool TreeView::hasChildren(QTreeWidgetItem* item) const
{
    if (item->childCount() > 0)
        return true;
    auto rec = recOf(item);
    return rec && rec->pending;
}

NodeRecord* TreeView::findMade(QStringView key, quint32 hash) const
{
    for (auto it = m_keys.constFind(hash); it != m_keys.constEnd() && it.key() == hash; ++it)
        if (detail::sameKey(it.value()->key, {}, key, {}))
            return it.value();
    return nullptr;
}

} // namespace tw
