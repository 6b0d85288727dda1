/*
 * TreeView keeps a keyed, indexed node collection on top of QTreeWidget. m_keys maps folded key
 * hashes to records, m_byIndex maps Index to record, m_pending holds children waiting in
 * PendingBlocks, and unread nodes wait for the reader; Count adds all three. An addition checks
 * its key against made records and waiting entries. It also checks, through readHolders, any
 * unread nodes that may hold the key. It then either appends a waiting entry or makes an item
 * where the relationship and sort order put it. A lookup by key or Index materialises the waiting
 * block, or reads the unread node, that holds its target. Mouse, key and expand handlers turn Qt's
 * events into the control's own events, with m_quiet silencing Expand during the program's own
 * changes.
 */
#include "treeview.h"

#include "imagelists.h"
#include "treeview_p.h"
#include "vberror.h"
#include "vbinput.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <vector>

namespace tw {

// Hands the typed label to the tree, which asks the program before taking it.
class LabelDelegate : public QStyledItemDelegate {
public:
    // setModelData is replaced so the typed text never reaches the model directly. Only line edits
    // commit, and the tree decides whether the text is kept.
    explicit LabelDelegate(TreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            m_tree->commitLabel(index, line->text());
    }

private:
    TreeView* m_tree;
};

// ---- TreeView ------------------------------------------------------------------------------

TreeView::TreeView(QWidget* parent)
    : QTreeWidget(parent), m_pending(std::make_unique<detail::PendingNodes>())
{
    setColumnCount(1);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts only through StartLabelEdit or the automatic click below, so that
    // BeforeLabelEdit always has its say.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setItemDelegate(new LabelDelegate(this));
    // Tracking lets MouseMove fire with no button held.
    viewport()->setMouseTracking(true);
    // The timer fires once. When it does, it edits only if automatic editing is still on and no
    // drag has begun.
    m_autoEdit.setSingleShot(true);
    connect(&m_autoEdit, &QTimer::timeout, this, [this] {
        if (m_labelEdit == tvwAutomatic && !m_dragMode)
            StartLabelEdit();
    });
    // Expansion by the user also passes through onExpanded, so waiting children become items when
    // they are first shown.
    connect(this, &QTreeWidget::itemExpanded, this, &TreeView::onExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &TreeView::onCollapsed);
}

TreeView::~TreeView()
{
    // m_clearing makes forget return at once while Qt deletes the items, since the maps are wiped
    // here wholesale.
    m_clearing = true;
    m_keys.clear();
    m_keyFilter.fill(0);
    m_byIndex.clear();
    m_pending->clear();
    clearUnread();
    // Items outlive nothing that refers back to us: detach records before Qt deletes them.
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it)
        if (auto rec = recOf(*it))
            rec->tree = nullptr;
}

void TreeView::setImageList(const ImageList* images)
{
    // Every existing item's icon is refreshed from the new list.
    m_images = images;
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        updateIcon(*it);
}

QIcon TreeView::iconFor(const QString& key) const
{
    // An unknown key gives an empty icon; checkImage is where an unknown key is refused.
    if (key.isEmpty() || !m_images || !m_images->Exists(key))
        return QIcon();
    return m_images->Item(key);
}

void TreeView::checkImage(const QString& key) const
{
    // Image lists only grow: a key found once stays found (every entry of a load names one of
    // a few keys).
    if (key.isEmpty() || !m_images || (m_imagesSeen == m_images && key == m_imageSeen))
        return;
    if (!m_images->Exists(key))
        notFound(QStringLiteral("no image with the key \"%1\"").arg(key));
    m_imagesSeen = m_images;
    m_imageSeen = key;
}

void TreeView::updateIcon(QTreeWidgetItem* item)
{
    auto rec = recOf(item);
    if (!rec)
        return;
    // The expanded image is used only when the item is open and has one set; otherwise the plain
    // image is used.
    const bool open = item->isExpanded() && !rec->expandedImage.isEmpty();
    item->setIcon(0, iconFor(open ? rec->expandedImage : rec->image));
}

void TreeView::registerKey(NodeRecord& rec, const QString& key)
{
    const detail::FoldedKey folded(key);
    if (!key.isEmpty()) {
        const auto clash = [&] {
            const NodeRecord* other = findMade(folded);
            return (other && other != &rec) || m_pending->find(folded);
        };
        // A clash is another made record with the key, or a waiting entry with it. If neither
        // exists, readHolders reads any unread node that may hold the key and the check runs
        // again. For example, giving Alpha the key "ÉTéÇA" reads Été and then clashes with its
        // entry "ÉtéÇa". An empty key never clashes, and a record may take its own key again.
        if (clash() || (readHolders(key, folded) && clash()))
            notUnique(key);
    }
    // The old key is dropped only after the check passes, so a refused key leaves the record
    // registered as before.
    if (!rec.key.isEmpty())
        m_keys.remove(rec.keyHash, &rec);
    rec.key = key;
    rec.keyHash = folded.hash;
    const quint32 hash = folded.hash;
    if (!key.isEmpty())
        addKey(hash, &rec);
}

void TreeView::forget(NodeRecord& rec)
{
    if (m_clearing)
        return;
    // An unread node's set-aside count is dropped without reading it.
    dropUnread(rec);
    if (rec.pending) {
        // Its waiting children go with it.
        const std::shared_ptr<PendingBlock> keep = std::move(rec.pending);
        // The block is moved out of the record first, then released as Dropped, so every waiting
        // handle into it turns null.
        m_pending->release(*keep, PendingBlock::Dropped);
    }
    if (!rec.key.isEmpty())
        m_keys.remove(rec.keyHash, &rec);
    m_byIndex.remove(rec.index);
}

int TreeView::sortedPosition(QTreeWidgetItem* parent, const QString& text) const
{
    // After the last child that is not greater: equal texts keep their order of addition.
    int lo = 0, hi = parent->childCount();
    // Binary search for the first child greater than text. For children "a","b","c" and text "b":
    // mid 1 "b" is not greater, so lo becomes 2; mid 2 "c" is greater, so hi becomes 2; the result
    // is 2, just after the existing "b".
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (textLess(text, parent->child(mid)->text(0)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void TreeView::sortChildrenOf(QTreeWidgetItem* parent)
{
    // sortChildren works only on items, so waiting children are made first.
    materialiseChildren(parent);
    // The model's own sort keeps selection and expanded states of the moved rows.
    parent->sortChildren(0, Qt::AscendingOrder);
}

void TreeView::placeSorted(const Node& node)
{
    QTreeWidgetItem* item = node.item();
    if (!item)
        return;
    QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
    // Siblings are made first so every position below refers to an item.
    materialiseChildren(parent);
    const int from = parent->indexOfChild(item);
    // Its place among the others: after the last one whose text is not greater.
    int to = 0;
    // to ends after the last sibling that is not greater, shifted by one when that sibling lies
    // before from, because taking the item out moves it. For example, "z" at 0 among "z","b","c"
    // gets to 2 and ends last. "a" at 2 among "b","c","a" keeps to 0 and goes first.
    for (int i = 0; i < parent->childCount(); ++i)
        if (i != from && !textLess(item->text(0), parent->child(i)->text(0)))
            to = i < from ? i + 1 : i;
    if (to == from)
        return;
    const bool wasCurrent = currentItem() == item;
    const bool wasSelected = item->isSelected();
    // What is expanded below it goes with the item, as the view forgets it on the move.
    std::vector<QTreeWidgetItem*> expanded;
    std::vector<QTreeWidgetItem*> stack{item};
    while (!stack.empty()) {
        QTreeWidgetItem* it = stack.back();
        stack.pop_back();
        if (it->isExpanded())
            expanded.push_back(it);
        for (int i = 0; i < it->childCount(); ++i)
            stack.push_back(it->child(i));
    }
    // m_quiet keeps the re-expansions and selection below from emitting Expand or other events.
    ++m_quiet;
    parent->takeChild(from);
    parent->insertChild(to, item);
    for (QTreeWidgetItem* it : expanded)
        it->setExpanded(true);
    if (wasCurrent)
        setCurrentItem(item);
    item->setSelected(wasSelected);
    --m_quiet;
}

void TreeView::setSorted(bool sorted)
{
    m_sorted = sorted;
    // Turning sorting on sorts the top level at once.
    if (sorted)
        sortChildrenOf(invisibleRootItem());
}

Node TreeView::Nodes_Add(const Node& relative, int relationship, const QString& key,
                         const QString& text, const QString& image)
{
    // Nodes_Add raises on a taken key; addChildIfKeyFree gets a null node back instead.
    return addNode(relative, relationship, key, text, image, true);
}

Node TreeView::addChildIfKeyFree(const Node& parent, const QString& key, const QString& text,
                                 const QString& image, const QString& tag)
{
    Node n = addNode(parent, tvwChild, key, text, image, false);
    if (n && !tag.isEmpty())
        n.setTag(tag);
    return n;
}

Node TreeView::addNode(const Node& relative, int relationship, const QString& key,
                       const QString& text, const QString& image, bool raiseOnClash)
{
    // A relative from another tree is refused. For tvwChild, a parent whose unread count is set
    // (not negative) is read before the key check, so the new child joins its real children and a
    // clash with them is seen.
    if (!relative.isNull() && relative.tree() != this)
        notFound(QStringLiteral("the relative node is not in this tree"));
    // A child joins the children its parent has: unread ones are read first.
    if (relationship == tvwChild)
        if (NodeRecord* parent = relative.made(); parent && parent->unread >= 0)
            readUnread(*parent);
    // A child of a node whose children wait usually extends their prefix: only its own part
    // is folded.
    const auto fold = [&]() -> detail::FoldedKey {
        const NodeRecord* parent = relationship == tvwChild ? relative.made() : nullptr;
        const PendingBlock* block = parent ? parent->pending.get() : nullptr;
        // For example, with the block prefix "Zeta" and the key "ZetaD", only "D" is folded and
        // joined to the stored folded prefix and its hash.
        if (block && QStringView(key).startsWith(block->prefix))
            return detail::FoldedKey(block->foldedPrefix, block->prefixHash,
                                     QStringView(key).sliced(block->prefix.size()));
        return detail::FoldedKey(key);
    };
    const detail::FoldedKey folded = fold();
    const auto taken = [&] { return findMade(folded) || m_pending->find(folded); };
    // The same two-step check as registerKey: any read through readHolders is followed by a second
    // look.
    if (!key.isEmpty() && (taken() || (readHolders(key, folded) && taken()))) {
        if (!raiseOnClash)
            return Node();
        notUnique(key);
    }
    // The image is checked before anything is added, so a bad image leaves the tree unchanged.
    checkImage(image);
    // A child of a node may join its waiting block. When addWaiting gives a null node, an item is
    // made below instead.
    if (relationship == tvwChild && !relative.isNull())
        if (Node waiting = addWaiting(relative, folded, key, text, image))
            return waiting;
    const quint32 hash = folded.hash;

    QTreeWidgetItem* parent = invisibleRootItem();
    // -1 means the end. tvwLast, and a null relative with anything but tvwFirst, keep it.
    int pos = -1; // end
    if (!relative.isNull()) {
        QTreeWidgetItem* rel = relative.item();
        if (relationship == tvwChild) {
            parent = rel;
        } else {
            parent = rel->parent() ? rel->parent() : invisibleRootItem();
            if (relationship == tvwFirst)
                pos = 0;
            else if (relationship == tvwNext)
                pos = parent->indexOfChild(rel) + 1;
            else if (relationship == tvwPrevious)
                pos = parent->indexOfChild(rel);
        }
    } else if (relationship == tvwFirst) {
        pos = 0;
    }
    // A node's children are all items or all waiting.
    materialiseChildren(parent);
    // A sorted parent overrides the relationship: the new text goes after the last sibling that is
    // not greater.
    const bool sortedParent =
        parent == invisibleRootItem() ? m_sorted : recOf(parent) && recOf(parent)->sorted;
    if (sortedParent)
        pos = sortedPosition(parent, text);
    if (pos < 0)
        pos = parent->childCount();

    auto rec = std::make_shared<NodeRecord>();
    rec->tree = this;
    rec->image = image;
    rec->index = takeIndex(relationship == tvwChild ? relative.made() : nullptr);
    auto* item = new TreeItem(rec);
    item->setText(0, text);
    if (!image.isEmpty())
        item->setIcon(0, iconFor(image));
    rec->key = key;
    rec->keyHash = hash;
    if (!key.isEmpty())
        addKey(hash, rec.get()); // its clash was ruled out above
    m_byIndex.insert(rec->index, rec.get());
    // The item is inserted only after both maps hold the record.
    parent->insertChild(pos, item);
    return Node(rec);
}

Node TreeView::Nodes_Add(const QString& relativeKey, int relationship, const QString& key,
                         const QString& text, const QString& image)
{
    return Nodes_Add(Nodes(relativeKey), relationship, key, text, image);
}

Node TreeView::findNode(const QString& key) const
{
    const detail::FoldedKey folded(key);
    if (NodeRecord* rec = findMade(folded))
        return Node(recOf(rec->item));
    // The block is reached through its parent's pending pointer, held in a local shared_ptr while
    // materialise runs. The found entry's siblings are made with it.
    if (const auto waiting = m_pending->find(folded)) {
        // Asked for by key: its siblings become items with it.
        const auto block = waiting.block->parent->pending;
        const_cast<TreeView*>(this)->materialise(*block);
        return Node(block->made[waiting.pos]);
    }
    // An unread node may hold it: the nodes that do are read, and it is looked for again.
    if (const_cast<TreeView*>(this)->readHolders(key, folded))
        return findNode(key);
    // Found nowhere, not even after reading the possible holders.
    return Node();
}

Node TreeView::Nodes(const QString& key) const
{
    Node n = findNode(key);
    if (n.isNull())
        notFound(QStringLiteral("no node with the key \"%1\"").arg(key));
    return n;
}

Node TreeView::Nodes(int index) const
{
    auto it = m_byIndex.constFind(index);
    if (it != m_byIndex.constEnd())
        return Node(recOf(it.value()->item));
    // After the made map, a waiting entry with that Index is tried. After that, an Index set aside
    // for an unread node's children: that node is read and the lookup is repeated.
    const auto waiting = m_pending->findIndex(index);
    if (!waiting) {
        // An Index set aside for the children of an unread node: they are read first.
        if (NodeRecord* unread = unreadWithIndex(index)) {
            const_cast<TreeView*>(this)->readUnread(*unread);
            return Nodes(index);
        }
        notFound(QStringLiteral("no node with the index %1").arg(index));
    }
    const auto block = waiting.block->parent->pending;
    const_cast<TreeView*>(this)->materialise(*block);
    return Node(block->made[waiting.pos]);
}

void TreeView::Remove(const Node& node)
{
    if (node.isNull() || node.tree() != this)
        notFound(QStringLiteral("the node is not in this tree"));
    // Deleting the item also deletes its children.
    delete node.item(); // children go with it; their records unregister themselves
}

void TreeView::Remove(const QString& key)
{
    Remove(Nodes(key));
}
void TreeView::Remove(int index)
{
    Remove(Nodes(index));
}

void TreeView::Clear()
{
    // Drag, pending click, highlight and auto-edit state are reset too, so no stale record
    // outlives the clear. Indexes start again at 1.
    m_autoEdit.stop();
    m_dragMode = false;
    m_dropHighlight.reset();
    m_pressNode.reset();
    m_clearing = true;
    m_keys.clear();
    m_keyFilter.fill(0);
    m_byIndex.clear();
    m_pending->clear();
    clearUnread();
    clear();
    m_clearing = false;
    m_nextIndex = 1;
}

int TreeView::Count() const
{
    // Count adds made nodes, waiting entries and the children set aside for unread nodes, so
    // nothing has to be read to count.
    return int(m_byIndex.size() + m_pending->count() + m_unreadTotal);
}

Node TreeView::nodeFromItem(QTreeWidgetItem* item) const
{
    return Node(recOf(item));
}

Node TreeView::SelectedItem() const
{
    // The current item is preferred if it is selected; otherwise the first selected item is used.
    QTreeWidgetItem* cur = currentItem();
    if (cur && cur->isSelected())
        return Node(recOf(cur));
    const auto sel = selectedItems();
    return sel.isEmpty() ? Node() : Node(recOf(sel.first()));
}

void TreeView::selectQuietly(QTreeWidgetItem* item)
{
    // scrollToItem can expand ancestors; m_quiet keeps those from emitting Expand.
    ++m_quiet;
    if (item) {
        setCurrentItem(item);
        scrollToItem(item); // opens collapsed parents, as selecting did in the old control
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
    --m_quiet;
}

void TreeView::setSelectedItem(const Node& node)
{
    if (!node.isNull() && node.tree() != this)
        notFound(QStringLiteral("the node is not in this tree"));
    selectQuietly(node.item());
}

void TreeView::StartLabelEdit()
{
    m_autoEdit.stop();
    QTreeWidgetItem* item = SelectedItem().item();
    // With no selection, or while an editor is already open, nothing happens.
    if (!item || isEditingLabel())
        return;
    ++m_quiet;
    scrollToItem(item);
    --m_quiet;
    edit(indexFromItem(item), QAbstractItemView::AllEditTriggers, nullptr);
}

Node TreeView::labelEditNode() const
{
    // While AfterLabelEdit runs, the node is the one being committed, even if a handler has moved
    // the selection.
    if (m_committing && m_committed.isValid())
        return Node(recOf(itemFromIndex(m_committed)));
    return SelectedItem();
}

bool TreeView::isEditingLabel() const
{
    return state() == QAbstractItemView::EditingState;
}

QWidget* TreeView::labelEditor() const
{
    if (!isEditingLabel())
        return nullptr;
    for (QLineEdit* e : viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

bool TreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Only the program's own requests (all triggers) open an editor; ask first.
    if (trigger == QAbstractItemView::AllEditTriggers && index.isValid() && !isEditingLabel()) {
        // The persistent index shows whether a BeforeLabelEdit handler removed the row; if it did,
        // no editor opens.
        bool cancel = false;
        const QPersistentModelIndex keep(index);
        emit BeforeLabelEdit(cancel);
        if (cancel || !keep.isValid())
            return false;
        return QTreeWidget::edit(keep, trigger, event);
    }
    return QTreeWidget::edit(index, trigger, event);
}

void TreeView::commitLabel(const QModelIndex& index, const QString& newString)
{
    // A handler that shows a dialog moves the focus, which would commit a second time.
    if (m_committing)
        return;
    const QPersistentModelIndex keep(index);
    m_committing = true;
    m_committed = keep;
    bool cancel = false;
    emit AfterLabelEdit(cancel, newString);
    m_committing = false;
    m_committed = QPersistentModelIndex();
    // The text is taken only if nobody cancelled and the row still exists.
    if (!cancel && keep.isValid())
        itemFromIndex(keep)->setText(0, newString);
}

Node TreeView::HitTest(const QPoint& viewportPos) const
{
    return Node(recOf(itemAt(viewportPos)));
}

Node TreeView::DropHighlight() const
{
    // The highlight holds the record, and reports null once its item has been deleted.
    return (m_dropHighlight && m_dropHighlight->item) ? Node(m_dropHighlight) : Node();
}

void TreeView::setDropHighlight(const Node& node)
{
    // The old row's background is cleared before the new one is tinted; alpha 110 of 255 leaves
    // the text readable.
    if (m_dropHighlight && m_dropHighlight->item)
        m_dropHighlight->item->setData(0, Qt::BackgroundRole, QVariant());
    m_dropHighlight = node.isNull() ? nullptr : node.shared();
    if (m_dropHighlight) {
        QColor c = palette().color(QPalette::Highlight);
        c.setAlpha(110);
        m_dropHighlight->item->setBackground(0, c);
    }
}

void TreeView::Drag(int action)
{
    // Repeated begins are ignored. Cancel and end both leave drag mode, but only an end emits
    // DragDrop, at the cursor mapped into the viewport.
    if (action == vbBeginDrag) {
        if (!m_dragMode) {
            m_dragMode = true;
            m_dragInside = false;
            m_autoEdit.stop();
            viewport()->setCursor(Qt::DragMoveCursor);
        }
        return;
    }
    if (!m_dragMode)
        return;
    m_dragMode = false;
    viewport()->unsetCursor();
    if (action == vbEndDrag) {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        emit DragDrop(p.x(), p.y());
    }
}

bool TreeView::onDecoration(const QPoint& pos) const
{
    // The branch sign and indentation lie left of the item's own rectangle.
    QTreeWidgetItem* item = itemAt(pos);
    return item && pos.x() < visualItemRect(item).left();
}

void TreeView::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // During a drag, presses are swallowed so the selection doesn't move.
    if (m_dragMode) {
        e->accept();
        return;
    }
    m_autoEdit.stop();
    // A press on the branch sign records no node, so its release is never a NodeClick.
    QTreeWidgetItem* hit = onDecoration(p) ? nullptr : itemAt(p);
    m_pressNode = recOf(hit);
    m_pressWasSelected = hit && hit->isSelected();
    // The old control raised MouseDown before it moved the selection: the handler sees the
    // selection as it was.
    emit MouseDown(vbButtons(e->button()), vbShift(e->modifiers()), p.x(), p.y());
    if (e->button() == Qt::LeftButton)
        QTreeWidget::mousePressEvent(e);
    else {
        setFocus(Qt::MouseFocusReason);
        e->accept(); // other buttons do not select
    }
}

void TreeView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_dragMode) {
        const bool inside = viewport()->rect().contains(p);
        // Enter on the first move inside, Over after that, and Leave once on going out.
        if (inside)
            emit DragOver(p.x(), p.y(), m_dragInside ? vbOver : vbEnter);
        else if (m_dragInside)
            emit DragOver(p.x(), p.y(), vbLeave);
        m_dragInside = inside;
        e->accept();
        return;
    }
    // Moving with a button held does not drag the selection along, as in the old control.
    if (e->buttons() == Qt::NoButton)
        QTreeWidget::mouseMoveEvent(e);
    else
        e->accept();
    emit MouseMove(vbButtons(e->buttons()), vbShift(e->modifiers()), p.x(), p.y());
}

void TreeView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (m_dragMode) {
        m_dragMode = false;
        viewport()->unsetCursor();
        if (viewport()->rect().contains(p))
            emit DragDrop(p.x(), p.y());
        m_pressNode.reset();
        e->accept();
        return;
    }
    const bool left = e->button() == Qt::LeftButton;
    if (left)
        QTreeWidget::mouseReleaseEvent(e);
    else
        e->accept();
    auto pressed = std::move(m_pressNode);
    QTreeWidgetItem* hit = onDecoration(p) ? nullptr : itemAt(p);
    // A click needs a left press and release on the same item, which must have become current and
    // selected.
    const bool click = left && pressed && pressed->item && pressed->item == hit &&
                       hit == currentItem() && hit->isSelected();
    if (click) {
        emit NodeClick(Node(pressed));
        // Automatic editing starts only for a node already selected before the press, with no
        // modifiers. The double-click interval lets a double click stop the timer first.
        if (m_pressWasSelected && m_labelEdit == tvwAutomatic && e->modifiers() == Qt::NoModifier)
            m_autoEdit.start(QApplication::doubleClickInterval());
    }
    emit MouseUp(vbButtons(e->button()), vbShift(e->modifiers()), p.x(), p.y());
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* e)
{
    m_autoEdit.stop();
    if (m_dragMode) {
        e->accept();
        return;
    }
    // Treated as a press (for MouseDown and the click) and a toggle of the node's expansion.
    mousePressEvent(e);
    if (e->button() == Qt::LeftButton) {
        QTreeWidgetItem* hit = itemAt(e->position().toPoint());
        // A double click on the row toggles expansion, but not on the branch sign.
        if (hit && hasChildren(hit) && !onDecoration(e->position().toPoint()))
            hit->setExpanded(!hit->isExpanded());
    }
}

void TreeView::keyPressEvent(QKeyEvent* e)
{
    if (m_dragMode && e->key() == Qt::Key_Escape) {
        Drag(vbCancel);
        return;
    }
    m_autoEdit.stop();
    QTreeWidgetItem* before = SelectedItem().item();
    QTreeWidget::keyPressEvent(e);
    Node after = SelectedItem();
    // A keyboard move that changes the selection counts as a NodeClick on the new node.
    if (!after.isNull() && after.item() != before)
        emit NodeClick(after);
}

void TreeView::keyReleaseEvent(QKeyEvent* e)
{
    QTreeWidget::keyReleaseEvent(e);
    // Held keys repeat their press, but KeyUp is emitted once per real release.
    if (!e->isAutoRepeat())
        emit KeyUp(vbKeyCode(e->key()), vbShift(e->modifiers()));
}

void TreeView::onExpanded(QTreeWidgetItem* item)
{
    materialiseChildren(item); // seen now
    updateIcon(item);
    // Expansions done by the program under m_quiet emit no Expand.
    if (m_quiet == 0)
        emit Expand(nodeFromItem(item));
}

void TreeView::onCollapsed(QTreeWidgetItem* item)
{
    updateIcon(item);
    if (m_quiet > 0)
        return;
    // A selection hidden by the collapse moves up to the collapsed node, as it did in the old
    // control.
    for (QTreeWidgetItem* p = SelectedItem().item(); p; p = p->parent()) {
        // The selection is walked upward; if it lies anywhere below the collapsed item, the
        // collapsed item itself becomes selected.
        if (p->parent() == item) {
            selectQuietly(item);
            break;
        }
    }
    emit Collapse(nodeFromItem(item));
}

} // namespace tw
