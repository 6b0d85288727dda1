#pragma once

// Inside the tree: the record each node carries and the item that holds it, and the children
// that wait, in a compact form, until they are first seen.

#include "treeview.h"
#include "vberror.h"

#include <QHash>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QVarLengthArray>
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
    // Children not read yet (see TreeView::setUnreadChildren): how many (-1: none unread), the
    // first Index set aside for them, and the folded beginning of their keys with its hash.
    int unread = -1;
    int unreadIndex = 0;
    QString unreadPrefix;
    quint64 unreadPrefixHash = 0;
};

// A key in folded form (ASCII letters without regard to case, as the library's key compares
// names), made in one pass with the polynomial hash of every prefix, so that the hash of any
// tail follows from two of them: hash(rest) = prefix(n) - prefix(i) * Base^(n - i).
struct FoldedKey {
    static constexpr quint64 Base = 0x100000001B3ull;
    QVarLengthArray<char16_t, 96> units;
    QVarLengthArray<quint64, 97> prefix; // prefix[i]: hash of the first i units (i >= known)
    qsizetype known = 0;
    quint32 hash = 0; // of the whole key, mixed
    explicit FoldedKey(QStringView head, QStringView tail = {});
    // A key that begins with an already folded head whose hash is known (a block's prefix):
    // only the tail is folded and hashed.
    FoldedKey(QStringView foldedHead, quint64 headHash, QStringView tail);
    QStringView view() const { return QStringView(units.constData(), units.size()); }
    quint64 prefixHash(qsizetype i) const
    {
        return i >= known ? prefix[i] : polynomial(view().first(i));
    }
    // The unmixed hash of the units from i on.
    quint64 restHash(qsizetype i) const;
    static quint32 mix(quint64 x)
    {
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 32;
        return quint32(x);
    }
    static quint64 polynomial(QStringView folded);
};

// The waiting children of one node, in order of addition. A library's entries cost a few dozen
// bytes each this way instead of an item, a record and their hash entries.
struct PendingBlock {
    enum State : quint8 { Waiting, Made, Dropped };
    struct Entry {
        quint32 hash;   // of the folded text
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
    QString foldedPrefix;
    quint64 prefixHash = 0; // FoldedKey::polynomial of the folded prefix
    std::vector<Entry> entries;
    std::vector<char16_t> chars;
    std::vector<quint32> table; // open addressing by text hash: position + 1, 0 when free
    // Once made into items: the records, by position.
    std::vector<std::shared_ptr<NodeRecord>> made;

    QStringView text(const Entry& e) const
    {
        return QStringView(chars.data() + e.textAt, e.textSize);
    }
    QString key(const Entry& e) const
    {
        QString k;
        k.reserve(prefix.size() + e.textSize);
        k.append(prefix);
        k.append(text(e));
        return k;
    }
    // The position of the entry whose folded text is `folded`, or -1.
    qsizetype find(QStringView folded, quint32 hash) const;
    void place(quint32 pos);
};

// The waiting nodes of a tree: their blocks, found by their folded prefixes, each with a small
// table of its texts. A key is looked for in the blocks whose prefix begins it, so every probe
// stays within one block's small table.
class PendingNodes {
public:
    struct Found {
        PendingBlock* block = nullptr;
        quint32 pos = 0;
        explicit operator bool() const { return block != nullptr; }
    };

    // A block for the children of `parent`; null when the prefix cannot be used.
    std::shared_ptr<PendingBlock> newBlock(TreeView* tree, NodeRecord* parent,
                                           const QString& prefix);
    // Adds a waiting entry to the block; its key's clash has been ruled out.
    // `key` is the entry's folded key: block's prefix + text.
    quint32 add(PendingBlock& block, const FoldedKey& key, QStringView text, int index, int image);
    Found find(const FoldedKey& key) const;
    Found findIndex(int index) const;
    // Takes the block out (made into items, or removed with its parent).
    void release(PendingBlock& block, PendingBlock::State to);
    void clear();
    qsizetype count() const { return m_used; }

    // Images and tags of waiting nodes are small numbers into this list; -1 when it is full.
    int intern(const QString& s);
    const QString& name(int id) const { return m_names.at(id); }

private:
    std::vector<std::shared_ptr<PendingBlock>> m_blocks; // by number; null when free
    std::vector<quint32> m_freeNumbers;
    QMultiHash<quint64, PendingBlock*> m_byPrefix; // prefix hash -> blocks
    std::vector<int> m_prefixLengths;              // blocks per folded prefix length
    qsizetype m_used = 0;
    QStringList m_names{QString()};
    QHash<QString, int> m_nameIds{{QString(), 0}};
    int m_lastNames[2] = {0, 0};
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
