// The tree's waiting children: a collapsed node's children are kept as compact entries (text,
// key, image, tag, index) until the node is expanded or one of them is asked for, and their
// keys in an open-addressing table. Nothing of this shows to callers.

#include "imagelists.h"
#include "treeview.h"
#include "treeview_p.h"

#include <array>

namespace tw {

namespace detail {

namespace {

inline char16_t asciiFold(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// Appends the folded form of `s`. Keys compare as the library's names do: the ASCII letters
// without regard to case, every other character as it is (é and É are two letters, as they are
// two in the library's key), so that every name the library can hold has a key of its own.
template <typename Units> void appendFolded(Units& out, QStringView s)
{
    for (QChar c : s)
        out.append(asciiFold(c.unicode()));
}

} // namespace

FoldedKey::FoldedKey(QStringView head, QStringView tail)
{
    const qsizetype n = head.size() + tail.size();
    units.resize(n);
    char16_t* out = units.data();
    for (QStringView piece : {head, tail})
        for (QChar c : piece)
            *out++ = asciiFold(c.unicode());
    prefix.resize(units.size() + 1);
    quint64 h = 0;
    prefix[0] = 0;
    for (qsizetype i = 0; i < units.size(); ++i) {
        h = h * Base + units[i] + 1;
        prefix[i + 1] = h;
    }
    hash = mix(h);
}

FoldedKey::FoldedKey(QStringView foldedHead, quint64 headHash, QStringView tail)
{
    units.append(foldedHead.utf16(), foldedHead.size());
    appendFolded(units, tail);
    known = foldedHead.size();
    prefix.resize(units.size() + 1);
    quint64 h = headHash;
    prefix[known] = h;
    for (qsizetype i = known; i < units.size(); ++i) {
        h = h * Base + units[i] + 1;
        prefix[i + 1] = h;
    }
    hash = mix(h);
}

quint64 FoldedKey::restHash(qsizetype i) const
{
    // Base^k for the lengths of usual names, worked out once.
    static const auto powers = [] {
        std::array<quint64, 256> p{};
        p[0] = 1;
        for (size_t k = 1; k < p.size(); ++k)
            p[k] = p[k - 1] * Base;
        return p;
    }();
    const qsizetype n = units.size() - i;
    quint64 power = 1;
    if (n < qsizetype(powers.size()))
        power = powers[size_t(n)];
    else
        for (qsizetype k = 0; k < n; ++k)
            power *= Base;
    return prefix[units.size()] - prefixHash(i) * power;
}

quint64 FoldedKey::polynomial(QStringView folded)
{
    quint64 h = 0;
    for (QChar c : folded)
        h = h * Base + c.unicode() + 1;
    return h;
}

// ---- PendingBlock ---------------------------------------------------------------------------

qsizetype PendingBlock::find(QStringView folded, quint32 hash) const
{
    if (table.empty())
        return -1;
    const size_t mask = table.size() - 1;
    QVarLengthArray<char16_t, 96> buf;
    for (size_t i = hash & mask; table[i] != 0; i = (i + 1) & mask) {
        const Entry& e = entries[table[i] - 1];
        if (e.hash != hash)
            continue;
        buf.clear();
        appendFolded(buf, text(e));
        if (QStringView(buf.constData(), buf.size()) == folded)
            return table[i] - 1;
    }
    return -1;
}

void PendingBlock::place(quint32 pos)
{
    const size_t mask = table.size() - 1;
    size_t i = entries[pos].hash & mask;
    while (table[i] != 0)
        i = (i + 1) & mask;
    table[i] = pos + 1;
}

// ---- PendingNodes ---------------------------------------------------------------------------

std::shared_ptr<PendingBlock> PendingNodes::newBlock(TreeView* tree, NodeRecord* parent,
                                                     const QString& prefix)
{
    // A prefix ending inside a surrogate pair would fold apart from its text.
    if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
        return nullptr;
    auto b = std::make_shared<PendingBlock>();
    b->tree = tree;
    b->parent = parent;
    b->prefix = prefix;
    const FoldedKey folded(prefix);
    b->foldedPrefix = folded.view().toString();
    b->prefixHash = folded.prefix.back();
    if (!m_freeNumbers.empty()) {
        b->number = m_freeNumbers.back();
        m_freeNumbers.pop_back();
        m_blocks[b->number] = b;
    } else {
        b->number = quint32(m_blocks.size());
        m_blocks.push_back(b);
    }
    m_byPrefix.insert(b->prefixHash, b.get());
    const size_t length = size_t(b->foldedPrefix.size());
    if (m_prefixLengths.size() <= length)
        m_prefixLengths.resize(length + 1, 0);
    ++m_prefixLengths[length];
    return b;
}

quint32 PendingNodes::add(PendingBlock& block, const FoldedKey& key, QStringView text, int index,
                          int image)
{
    // The folded key is the folded prefix followed by the folded text.
    const quint32 hash = FoldedKey::mix(key.restHash(block.foldedPrefix.size()));
    const quint32 pos = quint32(block.entries.size());
    block.entries.push_back(
        {hash, quint32(block.chars.size()), index, quint16(text.size()), quint8(image), 0});
    block.chars.insert(block.chars.end(), text.utf16(), text.utf16() + text.size());
    if ((block.entries.size()) * 10 > block.table.size() * 7) {
        block.table.assign(block.table.empty() ? 8 : block.table.size() * 2, 0);
        for (quint32 p = 0; p < block.entries.size(); ++p)
            block.place(p);
    } else {
        block.place(pos);
    }
    ++m_used;
    return pos;
}

PendingNodes::Found PendingNodes::find(const FoldedKey& key) const
{
    if (m_used == 0)
        return {};
    // Every block whose folded prefix begins the key may hold the rest of it as a text.
    const QStringView k = key.view();
    const size_t lengths = std::min(m_prefixLengths.size(), size_t(k.size()) + 1);
    for (size_t i = 0; i < lengths; ++i) {
        if (m_prefixLengths[i] == 0)
            continue;
        const quint64 state = key.prefixHash(qsizetype(i));
        for (auto it = m_byPrefix.constFind(state);
             it != m_byPrefix.constEnd() && it.key() == state; ++it) {
            PendingBlock* b = it.value();
            if (b->foldedPrefix.size() != qsizetype(i) ||
                QStringView(b->foldedPrefix) != k.first(i))
                continue;
            const qsizetype pos = b->find(k.sliced(i), FoldedKey::mix(key.restHash(qsizetype(i))));
            if (pos >= 0)
                return {b, quint32(pos)};
        }
    }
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

void PendingNodes::release(PendingBlock& block, PendingBlock::State to)
{
    if (block.state != PendingBlock::Waiting)
        return;
    m_used -= qsizetype(block.entries.size());
    m_byPrefix.remove(block.prefixHash, &block);
    --m_prefixLengths[size_t(block.foldedPrefix.size())];
    block.state = to;
    block.parent = nullptr;
    std::vector<quint32>().swap(block.table);
    m_freeNumbers.push_back(block.number);
    // The caller holds a reference of its own: this may not be the last.
    m_blocks[block.number].reset();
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
    m_byPrefix.clear();
    m_prefixLengths.clear();
    m_used = 0;
}

int PendingNodes::intern(const QString& s)
{
    // A load alternates an image and a tag: the last two names answer most calls.
    for (int id : m_lastNames)
        if (m_names.at(id) == s)
            return id;
    int id = -1;
    if (auto it = m_nameIds.constFind(s); it != m_nameIds.constEnd()) {
        id = it.value();
    } else {
        if (m_names.size() > 255)
            return -1;
        m_names.append(s);
        id = int(m_names.size() - 1);
        m_nameIds.insert(s, id);
    }
    m_lastNames[1] = m_lastNames[0];
    m_lastNames[0] = id;
    return id;
}

} // namespace detail

// ---- TreeView: waiting children ---------------------------------------------------------------

Node TreeView::addWaiting(const Node& relative, const detail::FoldedKey& folded, const QString& key,
                          const QString& text, const QString& image)
{
    // Only the children of a collapsed, unsorted node below the top level that has no items
    // yet wait; everything else becomes an item at once. A node whose children wait stays so:
    // expanding or sorting it, or adding an item to it, makes them items first.
    NodeRecord* parent = relative.made();
    if (!parent || key.isEmpty() || text.size() > 0xFFFF)
        return Node();
    PendingBlock* block = parent->pending.get();
    if (!block) {
        // The children read into a node wait too, also under an expanded node (the expansion
        // that reads them makes them items at once, all together).
        QTreeWidgetItem* item = parent->item;
        if (!item->parent() || (item->isExpanded() && parent != m_readingInto) || parent->sorted ||
            item->childCount() > 0)
            return Node();
    }
    const int imageId = m_pending->intern(image);
    if (imageId < 0)
        return Node();
    const QStringView k(key);
    if (!block) {
        if (!k.endsWith(text))
            return Node();
        parent->pending = m_pending->newBlock(this, parent, key.first(key.size() - text.size()));
        block = parent->pending.get();
        if (!block)
            return Node();
        parent->item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    } else if (k.size() != block->prefix.size() + text.size() || !k.startsWith(block->prefix) ||
               !k.endsWith(text)) {
        materialise(*block);
        return Node();
    }
    const quint32 pos = m_pending->add(*block, folded, text, takeIndex(parent), imageId);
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
        rec->keyHash = detail::FoldedKey(block.prefix, text).hash;
        auto* item = new TreeItem(rec);
        item->setText(0, text.toString());
        if (!rec->image.isEmpty())
            item->setIcon(0, iconFor(rec->image));
        addKey(rec->keyHash, rec.get());
        m_byIndex.insert(rec->index, rec.get());
        items.append(item);
        block.made.push_back(std::move(rec));
    }
    std::vector<PendingBlock::Entry>().swap(block.entries);
    std::vector<char16_t>().swap(block.chars);
    parent->item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    parent->item->insertChildren(parent->item->childCount(), items);
}

void TreeView::materialiseChildren(QTreeWidgetItem* item)
{
    auto rec = recOf(item);
    if (rec && rec->unread >= 0)
        readUnread(*rec);
    if (rec && rec->pending)
        materialise(*rec->pending);
}

bool TreeView::hasChildren(QTreeWidgetItem* item) const
{
    if (item->childCount() > 0)
        return true;
    auto rec = recOf(item);
    return rec && (rec->pending || rec->unread > 0);
}

void TreeView::addKey(quint32 hash, NodeRecord* rec)
{
    m_keys.insert(hash, rec);
    m_keyFilter[(hash >> 6) & (m_keyFilter.size() - 1)] |= quint64(1) << (hash & 63);
}

NodeRecord* TreeView::findMade(const detail::FoldedKey& key) const
{
    // Most keys looked for are new ones: the filter answers for them without the hash.
    if (!(m_keyFilter[(key.hash >> 6) & (m_keyFilter.size() - 1)] &
          (quint64(1) << (key.hash & 63))))
        return nullptr;
    for (auto it = m_keys.constFind(key.hash); it != m_keys.constEnd() && it.key() == key.hash;
         ++it)
        if (detail::FoldedKey(it.value()->key).view() == key.view())
            return it.value();
    return nullptr;
}

// ---- TreeView: unread children ------------------------------------------------------------------

int TreeView::takeIndex(const NodeRecord* parent)
{
    // A child read into its parent takes the next Index set aside for it while there is one;
    // children beyond the number the parent was said to have take new ones.
    if (parent && parent == m_readingInto && m_setAsideNext < m_setAsideEnd)
        return m_setAsideNext++;
    return m_nextIndex++;
}

void TreeView::setChildReader(ChildReader read, ChildProbe probe)
{
    m_read = std::move(read);
    m_probe = std::move(probe);
}

void TreeView::setUnreadChildren(const Node& node, int count, const QString& keyPrefix)
{
    if (node.isNull() || node.tree() != this)
        notFound(QStringLiteral("the node is not in this tree"));
    NodeRecord& r = node.rec();
    dropUnread(r);
    count = std::max(count, 0);
    const detail::FoldedKey folded(keyPrefix);
    r.unread = count;
    r.unreadIndex = m_nextIndex;
    m_nextIndex += count;
    r.unreadPrefix = folded.view().toString();
    r.unreadPrefixHash = folded.prefix.back();
    m_unreadByPrefix.insert(r.unreadPrefixHash, &r);
    if (count > 0)
        m_unreadByIndex.emplace(r.unreadIndex, &r);
    const size_t length = size_t(r.unreadPrefix.size());
    if (m_unreadLengths.size() <= length)
        m_unreadLengths.resize(length + 1, 0);
    ++m_unreadLengths[length];
    m_unreadTotal += count;
    if (count > 0)
        r.item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

bool TreeView::hasUnreadChildren(const Node& node) const
{
    const NodeRecord* r = node.made();
    return r && r->tree == this && r->unread >= 0;
}

void TreeView::readChildren(const Node& node)
{
    NodeRecord* r = node.made();
    if (r && r->tree == this && r->unread >= 0)
        readUnread(*r);
}

void TreeView::dropUnread(NodeRecord& r)
{
    if (r.unread < 0)
        return;
    m_unreadByPrefix.remove(r.unreadPrefixHash, &r);
    if (auto it = m_unreadByIndex.find(r.unreadIndex);
        it != m_unreadByIndex.end() && it->second == &r)
        m_unreadByIndex.erase(it);
    --m_unreadLengths[size_t(r.unreadPrefix.size())];
    m_unreadTotal -= r.unread;
    r.unread = -1;
    r.unreadPrefix.clear();
}

void TreeView::clearUnread()
{
    m_unreadByPrefix.clear();
    m_unreadByIndex.clear();
    m_unreadLengths.clear();
    m_unreadTotal = 0;
}

void TreeView::readUnread(NodeRecord& r)
{
    if (r.unread < 0)
        return;
    const int first = r.unreadIndex;
    const int count = r.unread;
    dropUnread(r);
    const std::shared_ptr<NodeRecord> keep = recOf(r.item);
    if (!keep)
        return;
    // Shown again once a child is added.
    r.item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (!m_read)
        return;
    // A read may need another node read first (a key of its children that such a node may
    // hold): each read keeps its own Indexes.
    struct Restore {
        TreeView* tree;
        NodeRecord* into;
        int next, end;
        ~Restore()
        {
            tree->m_readingInto = into;
            tree->m_setAsideNext = next;
            tree->m_setAsideEnd = end;
        }
    } restore{this, m_readingInto, m_setAsideNext, m_setAsideEnd};
    m_readingInto = &r;
    m_setAsideNext = first;
    m_setAsideEnd = first + count;
    m_read(Node(keep));
}

bool TreeView::readHolders(QStringView key, const detail::FoldedKey& folded)
{
    if (m_unreadByPrefix.isEmpty() || key.isEmpty())
        return false;
    // The unread nodes whose key beginning begins this key: each may hold the rest of it.
    struct Holder {
        std::shared_ptr<NodeRecord> rec;
        qsizetype length;
    };
    QVarLengthArray<Holder, 4> holders;
    const QStringView k = folded.view();
    const size_t lengths = std::min(m_unreadLengths.size(), size_t(k.size()));
    for (size_t i = 0; i < lengths; ++i) {
        if (m_unreadLengths[i] == 0)
            continue;
        const quint64 state = folded.prefixHash(qsizetype(i));
        for (auto it = m_unreadByPrefix.constFind(state);
             it != m_unreadByPrefix.constEnd() && it.key() == state; ++it)
            if (QStringView(it.value()->unreadPrefix) == k.first(i))
                holders.append({recOf(it.value()->item), qsizetype(i)});
    }
    bool read = false;
    for (const Holder& h : holders) {
        if (!h.rec || h.rec->unread < 0 || !h.rec->item)
            continue; // read or removed by an earlier one
        // The reader is asked first (a look in the library), so that a key looked for reads
        // only a node that holds it, also while another node's children are read.
        if (m_probe && !m_probe(Node(h.rec), key.sliced(h.length).toString()))
            continue;
        readUnread(*h.rec);
        read = true;
    }
    return read;
}

NodeRecord* TreeView::unreadWithIndex(int index) const
{
    auto it = m_unreadByIndex.upper_bound(index);
    if (it == m_unreadByIndex.begin())
        return nullptr;
    --it;
    NodeRecord* r = it->second;
    return index < r->unreadIndex + r->unread ? r : nullptr;
}

} // namespace tw
