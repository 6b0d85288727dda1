#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>

namespace tw {

class ImageList;
class TreeView;

// How a new node stands to its relative in TreeView::Nodes_Add.
enum TreeRelationship { tvwFirst = 0, tvwLast = 1, tvwNext = 2, tvwPrevious = 3, tvwChild = 4 };
// LabelEdit: automatic lets a click on the selected node start an edit; manual only StartLabelEdit.
enum LabelEditMode { tvwAutomatic = 0, tvwManual = 1 };
// State argument of DragOver.
enum DragState { vbEnter = 0, vbLeave = 1, vbOver = 2 };
// Drag actions.
enum DragAction { vbCancel = 0, vbBeginDrag = 1, vbEndDrag = 2 };

namespace detail {
struct NodeRecord;
struct PendingBlock;
class PendingNodes;
struct FoldedKey;
} // namespace detail

// A handle to one node of a TreeView. Copies refer to the same node; a handle whose node was
// removed (or a default-constructed one) is null, and using it raises 91.
class Node {
public:
    Node() = default;

    bool isNull() const;
    explicit operator bool() const { return !isNull(); }
    bool operator==(const Node& other) const;
    bool operator!=(const Node& other) const { return !(*this == other); }

    QString Key() const;
    // Raises 35602 when another node has the key (letter case ignored); nothing changes then.
    void setKey(const QString& key);
    QString Text() const;
    void setText(const QString& text);
    QString Tag() const;
    void setTag(const QString& tag);
    QString Image() const;
    // Image keys are looked up in the tree's image list; an unknown key raises 35601.
    void setImage(const QString& key);
    QString ExpandedImage() const;
    void setExpandedImage(const QString& key);

    int Index() const;           // 1-based, in order of addition since the last Clear
    Node Parent() const;         // null for a top-level node
    int Children() const;        // number of direct children
    Node Child(int i = 1) const; // the i-th child (1-based); null when there is none
    Node Next() const;           // the next sibling, or null
    int Level() const;           // 0 for a top-level node, 1 for its children, ...

    bool Expanded() const;
    void setExpanded(bool expanded);
    bool Selected() const;
    void setSelected(bool selected);
    bool Sorted() const;
    // Sorts the children once (letter case ignored); later children take their place.
    void setSorted(bool sorted);

    TreeView* tree() const;
    QTreeWidgetItem* item() const; // for the view's own use and tests

private:
    friend class TreeView;
    explicit Node(std::shared_ptr<detail::NodeRecord> rec) : m_rec(std::move(rec)) {}
    Node(std::shared_ptr<detail::PendingBlock> block, quint32 pos)
        : m_block(std::move(block)), m_pos(pos)
    {
    }
    // The record of a node that is an item; null for a waiting or removed node.
    detail::NodeRecord* made() const;
    bool waiting() const; // a child the tree has not made into an item yet
    // Makes a waiting node an item first; raises 91 when null.
    detail::NodeRecord& rec() const;
    std::shared_ptr<detail::NodeRecord> shared() const;

    // A handle holds the node's record, or, while the node waits, its place among the waiting
    // children of its parent.
    std::shared_ptr<detail::NodeRecord> m_rec;
    std::shared_ptr<detail::PendingBlock> m_block;
    quint32 m_pos = 0;
};

// The catalogue tree (tvTreeView): keyed nodes over a QTreeWidget, with the events of the old
// tree control as signals. Mouse coordinates are pixels of the viewport.
//
// Children added to a collapsed node wait in a compact form and become items when the node is
// first expanded or one of them is asked for (by key, index, selection); nothing of this shows
// through the operations below.
//
// A node's children may also be left unread: the tree knows only how many there are and the
// beginning their keys share, and asks its reader for them the first time anything needs them
// (expanding, a child or the number of children, a key or an Index that may be one of them,
// sorting, adding a child). Indexes are set aside for them, so that Index and Count read as if
// they had been added with their parent.
class TreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    void setImageList(const ImageList* images);
    const ImageList* imageList() const { return m_images; }

    // Adds a node. relative null: a top-level node. Raises 35602 for a key in use and 35601 for a
    // relative that is not in the tree or an unknown image key; nothing is added then.
    Node Nodes_Add(const Node& relative, int relationship, const QString& key, const QString& text,
                   const QString& image = QString());
    Node Nodes_Add(const QString& relativeKey, int relationship, const QString& key,
                   const QString& text, const QString& image = QString());
    // A child of `parent` (relationship tvwChild) with its tag, as Nodes_Add adds it, unless
    // another node has the key: then nothing is added and the node is null. The other errors
    // are raised as Nodes_Add raises them. For loads that settle a clash of keys themselves.
    Node addChildIfKeyFree(const Node& parent, const QString& key, const QString& text,
                           const QString& image, const QString& tag);
    Node Nodes(const QString& key) const;    // raises 35601 when missing
    Node Nodes(int index) const;             // by Index; raises 35601 when missing
    Node findNode(const QString& key) const; // null when missing
    void Remove(const Node& node);           // with its children; 35601 when not in the tree
    void Remove(const QString& key);
    void Remove(int index);
    void Clear();
    int Count() const;

    Node SelectedItem() const;
    // Selects without NodeClick; a node inside collapsed parents is made visible.
    void setSelectedItem(const Node& node);
    bool Sorted() const { return m_sorted; }
    void setSorted(bool sorted); // top-level nodes
    // Moves the node among its siblings to the place its text sorts to (letter case ignored),
    // keeping the selection and what is expanded; the parent's own sorting is left as it is.
    void placeSorted(const Node& node);
    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    int LabelEdit() const { return m_labelEdit; }
    void setLabelEdit(int mode) { m_labelEdit = mode; }
    // Begins editing the selected node's label (BeforeLabelEdit may refuse).
    void StartLabelEdit();
    bool isEditingLabel() const;
    QWidget* labelEditor() const;
    // While AfterLabelEdit runs: the node whose label was edited (the selection may have moved
    // on by then). Otherwise the selected node.
    Node labelEditNode() const;

    Node HitTest(const QPoint& viewportPos) const;
    Node DropHighlight() const;
    void setDropHighlight(const Node& node);
    // 1 begins a drag: later mouse moves raise DragOver and the release DragDrop. 0 cancels,
    // 2 drops at the pointer's place.
    void Drag(int action = vbBeginDrag);
    bool isDragging() const { return m_dragMode; }

    Node nodeFromItem(QTreeWidgetItem* item) const;

    // ---- Children read when first needed ---------------------------------------------------
    // Adds the children of an unread node (as children are added to a collapsed node).
    using ChildReader = std::function<void(const Node& parent)>;
    // Whether an unread node may hold a child of that text (the part of a key after the
    // node's key beginning): a key looked for reads only a node that may hold it.
    using ChildProbe = std::function<bool(const Node& parent, const QString& text)>;
    void setChildReader(ChildReader read, ChildProbe probe);
    // Marks a collapsed node without children: `count` children are to be read, each keyed
    // `keyPrefix` + its text. Raises 35601 for a node not in this tree.
    void setUnreadChildren(const Node& node, int count, const QString& keyPrefix);
    bool hasUnreadChildren(const Node& node) const;
    // The node's children read now, when they are unread.
    void readChildren(const Node& node);

signals:
    void NodeClick(tw::Node node);
    void Collapse(tw::Node node);
    void Expand(tw::Node node);
    void BeforeLabelEdit(bool& cancel);
    void AfterLabelEdit(bool& cancel, const QString& newString);
    void KeyUp(int keyCode, int shift);
    void MouseDown(int button, int shift, int x, int y);
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    void DragOver(int x, int y, int state);
    void DragDrop(int x, int y);

protected:
    using QTreeWidget::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    friend class Node;
    friend class TreeItem;
    friend class LabelDelegate;

    Node addNode(const Node& relative, int relationship, const QString& key, const QString& text,
                 const QString& image, bool raiseOnClash);
    void registerKey(detail::NodeRecord& rec, const QString& key);
    void forget(detail::NodeRecord& rec);
    detail::NodeRecord* findMade(const detail::FoldedKey& key) const;
    void addKey(quint32 hash, detail::NodeRecord* rec);
    Node addWaiting(const Node& relative, const detail::FoldedKey& folded, const QString& key,
                    const QString& text, const QString& image);
    void materialise(detail::PendingBlock& block);
    void materialiseChildren(QTreeWidgetItem* item);
    int takeIndex(const detail::NodeRecord* parent);
    void readUnread(detail::NodeRecord& rec);
    void dropUnread(detail::NodeRecord& rec);
    void clearUnread();
    // Reads the unread nodes that may hold a child with this key (for a key looked for).
    bool readHolders(QStringView key, const detail::FoldedKey& folded);
    detail::NodeRecord* unreadWithIndex(int index) const;
    bool hasChildren(QTreeWidgetItem* item) const;
    void updateIcon(QTreeWidgetItem* item);
    QIcon iconFor(const QString& key) const;
    void checkImage(const QString& key) const;
    int sortedPosition(QTreeWidgetItem* parent, const QString& text) const;
    void sortChildrenOf(QTreeWidgetItem* parent);
    void commitLabel(const QModelIndex& index, const QString& newString);
    void selectQuietly(QTreeWidgetItem* item);
    bool onDecoration(const QPoint& pos) const;
    void onExpanded(QTreeWidgetItem* item);
    void onCollapsed(QTreeWidgetItem* item);

    const ImageList* m_images = nullptr;
    mutable const ImageList* m_imagesSeen = nullptr;
    mutable QString m_imageSeen;                     // the last key found in m_imagesSeen
    QMultiHash<quint32, detail::NodeRecord*> m_keys; // hash of the folded key -> item's node
    std::array<quint64, 1024> m_keyFilter{};         // bits of the hashes in m_keys (or removed)
    QHash<int, detail::NodeRecord*> m_byIndex;
    std::unique_ptr<detail::PendingNodes> m_pending;
    int m_nextIndex = 1;
    // Unread children: the reader, the unread nodes by the hash of their folded key beginning
    // and by the first Index set aside, the lengths of those beginnings, and how many children
    // they hold in all.
    ChildReader m_read;
    ChildProbe m_probe;
    QMultiHash<quint64, detail::NodeRecord*> m_unreadByPrefix;
    std::map<int, detail::NodeRecord*> m_unreadByIndex;
    std::vector<int> m_unreadLengths;
    qint64 m_unreadTotal = 0;
    // While a node's children are read: the node, and the Indexes set aside that are left.
    detail::NodeRecord* m_readingInto = nullptr;
    int m_setAsideNext = 0;
    int m_setAsideEnd = 0;
    bool m_clearing = false;
    bool m_sorted = false;
    QString m_tag;
    int m_labelEdit = tvwAutomatic;
    int m_quiet = 0; // >0 while the program itself expands or collapses
    bool m_committing = false;
    QPersistentModelIndex m_committed; // the label being committed

    std::shared_ptr<detail::NodeRecord> m_dropHighlight;
    bool m_dragMode = false;
    bool m_dragInside = false;

    // The press that a release may complete into a click.
    std::shared_ptr<detail::NodeRecord> m_pressNode;
    bool m_pressWasSelected = false;
    QTimer m_autoEdit;
};

} // namespace tw
