#pragma once

// Inside the tree: the record each node carries and the item that holds it, and the children
// that wait, in a compact form, until they are first seen.

#include "treeview.h"
#include "vberror.h"

#include <QHash>
#include <QStringList>
#include <QTreeWidgetItem>
#include <memory>
#include <vector>

namespace tw {

namespace detail {

struct PendingBlock;

// What the program knows of a node besides its text. The item owns it; handles share it and see
// item == nullptr once the node is gone.
struct NodeRecord {
    QTreeWidgetItem* item = nullptr;
    TreeView* tree = nullptr;
    QString key;
    quint32 keyHash = 0;
    QString tag;
    QString image;
    QString expandedImage;
    int index = 0;
    bool sorted = false;
    // Children added while this node was collapsed and childless: they become items when the
    // node is expanded or one of them is asked for.
    std::shared_ptr<PendingBlock> pending;
};

// The waiting children of one node, in order of addition. A library's entries cost a few dozen
// bytes each this way instead of an item, a record and their hash entries.
struct PendingBlock {
    enum State : quint8 { Waiting, Made, Dropped };
    struct Entry {
        quint32 hash;   // of the folded key
        quint32 textAt; // in chars
        int index;      // the node's Index
        quint16 textSize;
        quint8 image; // names of the tree's interned strings
        quint8 tag;
    };

    State state = Waiting;
    quint32 number = 0; // in the tree's table of blocks
    TreeView* tree = nullptr;
    NodeRecord* parent = nullptr; // while waiting
    QString prefix;               // every key is prefix + text
    std::vector<Entry> entries;
    QString chars;
    // Once made into items: the records, by position.
    std::vector<std::shared_ptr<NodeRecord>> made;

    QStringView text(const Entry& e) const
    {
        return QStringView(chars).sliced(e.textAt, e.textSize);
    }
    QString key(const Entry& e) const
    {
        QString k;
        k.reserve(prefix.size() + e.textSize);
        k.append(prefix);
        k.append(text(e));
        return k;
    }
};

// Keys compare without regard to case (Unicode case folding). A key is given as two pieces,
// head + tail, so that waiting keys (prefix + text) need not be put together.
quint32 keyHash(QStringView head, QStringView tail = {});
bool sameKey(QStringView aHead, QStringView aTail, QStringView bHead, QStringView bTail);

// The keys of the waiting nodes: an open-addressing table of (block, position), and the blocks.
class PendingNodes {
public:
    struct Found {
        PendingBlock* block = nullptr;
        quint32 pos = 0;
        explicit operator bool() const { return block != nullptr; }
    };

    std::shared_ptr<PendingBlock> newBlock(TreeView* tree, NodeRecord* parent,
                                           const QString& prefix);
    // Adds a waiting entry to the block: its key's hash is given, its clash already ruled out.
    quint32 add(PendingBlock& block, quint32 hash, QStringView text, int index, int image);
    Found find(QStringView key, quint32 hash) const;
    Found findIndex(int index) const;
    // Takes the block's entries out of the table (made into items, or removed with their parent).
    void release(PendingBlock& block, PendingBlock::State to);
    void clear();
    qsizetype count() const { return m_used; }

    // Images and tags of waiting nodes are small numbers into this list; -1 when it is full.
    int intern(const QString& s);
    const QString& name(int id) const { return m_names.at(id); }

private:
    // The hash is kept beside the place so that probing reads no entry.
    struct Slot {
        quint32 hash = 0;
        quint32 block = Empty;
        quint32 pos = 0;
    };
    static constexpr quint32 Empty = 0xFFFFFFFFu;
    void grow();
    void place(Slot s);
    void erase(quint32 block, quint32 pos, quint32 hash);

    std::vector<std::shared_ptr<PendingBlock>> m_blocks; // by number; null when free
    std::vector<quint32> m_freeNumbers;
    std::vector<Slot> m_slots; // a power of two long
    qsizetype m_used = 0;
    // Where the last unsuccessful find stopped: an add of that key goes there without a second
    // probe (the table is larger than the caches).
    mutable size_t m_missAt = 0;
    mutable quint32 m_missHash = 0;
    mutable bool m_missValid = false;
    QStringList m_names{QString()};
    QHash<QString, int> m_nameIds{{QString(), 0}};
    int m_lastName = 0;
};

} // namespace detail

using detail::NodeRecord;
using detail::PendingBlock;

namespace treeview_detail {
constexpr int kObjectNotSet = err::ObjectNotSet;

[[noreturn]] inline void notFound(const QString& what)
{
    throw VbError(err::TreeElementNotFound, QStringLiteral("Element not found (%1)").arg(what));
}

[[noreturn]] inline void notUnique(const QString& key)
{
    throw VbError(err::TreeKeyNotUnique,
                  QStringLiteral("Key is not unique in collection: \"%1\"").arg(key));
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
