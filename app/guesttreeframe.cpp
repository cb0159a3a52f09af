/*
 * Keeps a tree of guests and groups in step with the open event and turns selection, search and
 * drags into calls on it. Data flows from the event's lists into model nodes, which refer to
 * guests and groups by GUID, so the object behind a row is looked up when it is needed. A fill
 * sorts the nodes and restores the old view state before the filter hides rows and the status line
 * is written. The selection is read through a cache, which must be emptied whenever nodes or
 * selected rows change. Flags for filling, node removal and a carried selection keep the program's
 * own selection changes from being handled as the user's.
 */
#include "app/guesttreeframe.h"

#include "app/guesttreehost.h"
#include "core/format.h"
#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "event/rooms.h"
#include "event/ui/payloaddrag.h"
#include "model/eventhost.h"
#include "model/guestdrag.h"
#include "model/guests.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/treeviewstate.h"
#include "ui/dialogs/prompts.h"
#include "ui/imagelist.h"

#include <QApplication>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QTimer>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qv {

namespace {

// The lowest byte is red and the third is blue, the reverse of Qt's usual notation: 0xFF8000 gives
// red 0, green 128 and blue 255. The top byte is ignored.
QColor windowsColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The id itself serves as the fallback text. A backslash followed by the letter n in the text
// becomes a real line break.
QString translatedData(const std::string& id)
{
    return QString::fromStdString(GetUILText("DATA_TEXT", id, id)).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

// Draws the check of a Boolean cell that reads as true.
class TGuestTreeDelegate : public TQVTreeDelegate {
public:
    using TQVTreeDelegate::TQVTreeDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* tree = qobject_cast<const TGuestTreeView*>(option.widget);
        const int steps = tree ? tree->FirstLevelIndentCorrection(index) : 0;
        if (steps > 0) {
            // The row's background still fills the whole cell; only the content moves.
            QStyleOptionViewItem panel = option;
            initStyleOption(&panel, index);
            tree->style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, p, tree);
            QStyleOptionViewItem shifted = option;
            // One step of 20 pixels moves the content from x 0 to x 20. The rectangle is changed
            // in a copy, so the check mark below is still centred in the whole cell.
            shifted.rect.setLeft(option.rect.left() + steps * tree->indentation());
            TQVTreeDelegate::paint(p, shifted, index);
        } else {
            TQVTreeDelegate::paint(p, option, index);
        }
        if (!index.data(TGuestTreeModel::kCheckRole).toBool())
            return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(option.palette.color(QPalette::Text), 2));
        const QPointF c = QRectF(option.rect).center();
        // A short stroke down and a long one up around the centre: for a centre at (50, 10) the
        // points are (45, 10), (49, 14) and (56, 6). The size is fixed, whatever the height of the
        // row.
        const QPointF mark[] = {c + QPointF(-5, 0), c + QPointF(-1, 4), c + QPointF(6, -4)};
        p->drawPolyline(mark, 3);
        p->restore();
    }
};

// Resets a flag when a command ends, however it ends.
class TFlagGuard {
public:
    // Remembers the value found and puts that back, so guards on one flag can be nested: the inner
    // one leaves true behind while the outer one still runs.
    explicit TFlagGuard(bool& flag) : FFlag(flag), FOld(flag) { flag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

TQV_Event* guestTreeOpenEvent()
{
    IQVEventHost* h = GetEventHost();
    return h ? dynamic_cast<TQV_Event*>(h->GetOpenEvent()) : nullptr;
}


} // namespace

// ---- nodes ----------------------------------------------------------------------------

TQV_Guest* TGuestTreeNode::GetNodeGuest() const { return IsGroup ? nullptr : FModel->ResolveGuest(Guid); }
// Null for a guest's node, and also when the group has left the event or another event is open
// than the one the tree was filled from. GetNodeGuest works the same way for guests, so callers
// test both.
TQV_GuestGroup* TGuestTreeNode::GetNodeGroup() const { return IsGroup ? FModel->ResolveGroup(Guid) : nullptr; }

// Deleting a node pointer gives its place back to the store of its own model. The store must
// therefore outlive the last node.
void TGuestTreeNodeRelease::operator()(TGuestTreeNode* node) const { node->FModel->FStore.Release(node); }

// Frees raw memory and runs no node destructors, so the nodes must have been released before.
TGuestTreeNodeStore::~TGuestTreeNodeStore()
{
    for (TGuestTreeNode* b : FBlocks)
        std::allocator<TGuestTreeNode>().deallocate(b, kBlock);
}

// A place that was given back is used first, then the next one in the newest block, and a new
// block is allocated when neither is left. FUsed equal to kBlock means that the last block is full
// or that there is none, which lets one test cover both.
TGuestTreeNodePtr TGuestTreeNodeStore::Make(const TGuestTreeModel* model, const TGUID& guid, bool group)
{
    TGuestTreeNode* place;
    if (!FFree.empty()) {
        place = FFree.back();
        FFree.pop_back();
    } else {
        if (FUsed == kBlock) {
            FBlocks.push_back(std::allocator<TGuestTreeNode>().allocate(kBlock));
            FUsed = 0;
        }
        place = FBlocks.back() + FUsed++;
    }
    ++FLive;
    return TGuestTreeNodePtr(std::construct_at(place, model, guid, group));
}

// Destroying the node destroys its list of children, and these come back through this same method.
// A group with three members thus gives back four places, its own last.
void TGuestTreeNodeStore::Release(TGuestTreeNode* node)
{
    std::destroy_at(node);  // its children come back first
    FFree.push_back(node);
    --FLive;
}

// Does nothing while any node is alive, since its block would be freed under it. The free list
// must be emptied along with the blocks, as its pointers lead into them. Of three blocks two are
// freed and the first is used again from its start.
void TGuestTreeNodeStore::Reset()
{
    if (FLive > 0)
        return;
    FFree.clear();
    // The first block stays for the next fill.
    for (size_t i = 1; i < FBlocks.size(); ++i)
        std::allocator<TGuestTreeNode>().deallocate(FBlocks[i], kBlock);
    FBlocks.resize(std::min<size_t>(FBlocks.size(), 1));
    FUsed = FBlocks.empty() ? kBlock : 0;
}

// ---- model ----------------------------------------------------------------------------

TGuestTreeModel::TGuestTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
}

TGuestTreeModel::~TGuestTreeModel() = default;

// FEvent is only compared and not followed, so it may point to an event that is gone. Until the
// next fill, nodes of a former event resolve to nothing instead of being looked up in the event
// that has taken its place.
TQV_Event* TGuestTreeModel::openEvent() const
{
    TQV_Event* ev = guestTreeOpenEvent();
    return ev && ev == FEvent ? ev : nullptr;
}

TQV_Guest* TGuestTreeModel::ResolveGuest(const TGUID& guid) const
{
    TQV_Event* ev = openEvent();
    return ev ? ev->GetGuestList().GuestFromGUID(guid) : nullptr;
}

TGuestList* TGuestTreeModel::OpenGuestList() const
{
    TQV_Event* ev = openEvent();
    return ev ? &ev->GetGuestList() : nullptr;
}

// For loops over many nodes: the caller fetches the list once with OpenGuestList and saves finding
// the event for each node. A null list gives no guest.
TQV_Guest* TGuestTreeModel::ResolveGuestIn(const TGuestList* guests, const TGUID& guid)
{
    return guests ? guests->GuestFromGUID(guid) : nullptr;
}

// Nodes carry the number of the pass that last marked them, so old marks need no clearing. A new
// pass makes the marks of the one before worthless, hence two passes must not run interleaved. 0
// means that no pass has marked the node yet.
uint32_t TGuestTreeModel::NewPass() const
{
    if (++FLastPass == 0) {
        // Wrapped: no node may keep a mark a new pass could take for its own.
        for (TGuestTreeNode* n : AllNodes())
            n->SeenPass = n->CountedPass = 0;
        FLastPass = 1;
    }
    return FLastPass;
}

TQV_GuestGroup* TGuestTreeModel::ResolveGroup(const TGUID& guid) const
{
    TQV_Event* ev = openEvent();
    return ev ? ev->GetGuestGroupList().GetGroupByGuid(guid) : nullptr;
}

void TGuestTreeModel::index(TGuestTreeNode* node) { FIndex[node->Guid] = node; }

// Members go before their parent, so the whole branch leaves the index. The entry is erased only
// if it still leads to this node; another node with the same GUID may have taken it over.
void TGuestTreeModel::unindex(TGuestTreeNode* node)
{
    for (auto& c : node->Children)
        unindex(c.get());
    auto it = FIndex.find(node->Guid);
    if (it != FIndex.end() && it->second == node)
        FIndex.erase(it);
}

void TGuestTreeModel::Fill(TGuestGroupList* groups, TGuestList* guests, bool grouped)
{
    beginResetModel();
    // The nodes must go before Reset, which frees nothing while any of them is alive. The index is
    // cleared as well, since its pointers lead to the nodes just destroyed.
    FRoots.clear();
    FStore.Reset();
    FIndex.clear();
    // Set below the first order number, so that a node added to an empty tree by the increment
    // gets 0.
    FLastOrder = -1;
    FEvent = guestTreeOpenEvent();
    auto add = [this](const TGUID& guid, bool group, TGuestTreeNode* parent, int32_t order) {
        auto n = FStore.Make(this, guid, group);
        n->Parent = parent;
        n->Order = order;
        FLastOrder = std::max(FLastOrder, order);
        TGuestTreeNode* raw = n.get();
        siblings(parent).push_back(std::move(n));
        index(raw);
        return raw;
    };
    // A member's fill order is its place in the guest list, read from the guest and
    // checked: a table of every guest is made only when a stored place is stale.
    const int32_t count = guests ? guests->GetCount() : 0;
    std::unordered_map<const TQV_Guest*, int32_t> order;
    // A member's order is its place among all guests, not within its group. If the guest notes
    // place 7 and the list has that guest at 7, the answer is 7. Otherwise the table is built
    // once, and a guest missing from it gets the fallback, its place in the group.
    const auto orderOf = [&](const TQV_Guest* m, int32_t fallback) {
        if (const int32_t i = m->FIndex; i >= 0 && i < count && guests->GetGuest(i) == m)
            return i;
        if (order.empty())
            for (int32_t i = 0; i < count; ++i)
                order[guests->GetGuest(i)] = i;
        const auto it = order.find(m);
        return it == order.end() ? fallback : it->second;
    };
    // Room for every guest and group at once spares the index from growing step by step in a large
    // fill.
    FIndex.reserve(size_t(count) + (groups ? size_t(groups->GetCount()) : 0));
    if (grouped && groups) {
        // Groups come first at the top level, with their list position as order, each followed by
        // its members as children.
        for (int32_t i = 0; i < groups->GetCount(); ++i) {
            TQV_GuestGroup* g = groups->GetGroup(i);
            if (!g)
                continue;
            TGuestTreeNode* gn = add(g->GetGUID(), true, nullptr, i);
            for (int32_t k = 0; k < g->GetGuestCount(); ++k)
                if (TQV_Guest* m = g->GetGuest(k))
                    add(m->GetGUID(), false, gn, orderOf(m, k));
        }
    }
    // In the grouped view this adds the guests without a group, after the groups; in the flat list
    // it adds every guest.
    if (guests)
        for (int32_t i = 0; i < guests->GetCount(); ++i)
            if (TQV_Guest* g = guests->GetGuest(i); g && (!grouped || !g->GetGroup()))
                add(g->GetGUID(), false, nullptr, i);
    endResetModel();
}

void TGuestTreeModel::Clear()
{
    beginResetModel();
    FRoots.clear();
    FStore.Reset();
    FIndex.clear();
    FLastOrder = -1;
    endResetModel();
}

// The reset makes the view drop its selection and open groups, though the nodes stay.
// CreateColumns therefore refills the tree afterwards.
void TGuestTreeModel::SetColumns(std::vector<TGuestTreeColumn> columns)
{
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

std::vector<TGuestTreeNodePtr>& TGuestTreeModel::siblings(TGuestTreeNode* parent)
{
    return parent ? parent->Children : FRoots;
}

const std::vector<TGuestTreeNodePtr>& TGuestTreeModel::siblings(const TGuestTreeNode* parent) const
{
    return parent ? parent->Children : FRoots;
}

// The stored row is believed only if that place really holds the node, so inserting or moving may
// leave hints out of date. After an insertion at row 2 the node from row 5 stands at 6, fails the
// test, and one pass corrects all its siblings. The result is -1 if the parent's list does not
// hold the node.
int TGuestTreeModel::RowOf(const TGuestTreeNode* node) const
{
    const auto& s = siblings(node->Parent);
    if (const int32_t h = node->RowHint; h >= 0 && size_t(h) < s.size() && s[size_t(h)].get() == node)
        return h;
    // Rows moved since: every sibling learns its row again in one pass, so a pass over
    // thousands of nodes stays linear.
    int found = -1;
    ++FRowRenumbers;
    for (size_t i = 0; i < s.size(); ++i) {
        s[i]->RowHint = int32_t(i);
        if (s[i].get() == node)
            found = int(i);
    }
    return found;
}

// The index carries the node's address, so an index must not be kept past the removal of its row
// unless it is a persistent one. An invalid index or one of another model gives null.
TGuestTreeNode* TGuestTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? static_cast<TGuestTreeNode*>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, which Qt takes for the root. That is why code with a null
// parent can pass IndexOf(parent) on as it is.
QModelIndex TGuestTreeModel::IndexOf(const TGuestTreeNode* node, int column) const
{
    if (!node)
        return {};
    const int row = RowOf(node);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TGuestTreeNode*>(node));
}

TGuestTreeNode* TGuestTreeModel::FindNode(const TGUID& guid) const
{
    auto it = FIndex.find(guid);
    return it == FIndex.end() ? nullptr : it->second;
}

// Each parent comes right before its children, in the order of the rows, hidden nodes included.
// findCandidate relies on this order to search up and down.
std::vector<TGuestTreeNode*> TGuestTreeModel::AllNodes() const
{
    std::vector<TGuestTreeNode*> out;
    out.reserve(FIndex.size());
    const std::function<void(const std::vector<TGuestTreeNodePtr>&)> walk = [&](const auto& list) {
        for (const auto& n : list) {
            out.push_back(n.get());
            walk(n->Children);
        }
    };
    walk(FRoots);
    return out;
}

// Appends without regard to the sort; InsertNode is the one that finds a sorted place. The rows
// are announced before the list changes, as Qt requires.
TGuestTreeNode* TGuestTreeModel::AddNode(const TGUID& guid, bool group, TGuestTreeNode* parent)
{
    auto& s = siblings(parent);
    beginInsertRows(IndexOf(parent), int(s.size()), int(s.size()));
    auto n = FStore.Make(this, guid, group);
    n->Parent = parent;
    n->Order = ++FLastOrder;
    TGuestTreeNode* raw = n.get();
    s.push_back(std::move(n));
    index(raw);
    endInsertRows();
    return raw;
}

// Goes behind the last group at the top level and ahead of the guests without one: with two groups
// and three such guests the row is 2. The current sort column is not consulted.
TGuestTreeNode* TGuestTreeModel::InsertGroupNode(const TGUID& guid)
{
    int row = 0;
    for (size_t i = 0; i < FRoots.size(); ++i)
        if (FRoots[i]->IsGroup)
            row = int(i) + 1;
    beginInsertRows({}, row, row);
    auto n = FStore.Make(this, guid, true);
    n->Order = ++FLastOrder;
    TGuestTreeNode* raw = n.get();
    FRoots.insert(FRoots.begin() + row, std::move(n));
    index(raw);
    endInsertRows();
    return raw;
}

TGuestTreeNode* TGuestTreeModel::InsertNode(const TGUID& guid, bool group, TGuestTreeNode* parent, int column,
                                            Qt::SortOrder sortOrder)
{
    auto& s = siblings(parent);
    auto n = FStore.Make(this, guid, group);
    n->Parent = parent;
    n->Order = ++FLastOrder;
    // Group nodes come first; a new node goes after every sibling of its kind that does
    // not sort after it, as the stable sort of a refill puts the newest entry last.
    size_t groups = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i]->IsGroup)
            groups = i + 1;
    // Groups and guests are searched apart. With two groups ahead of guests keyed B, D, D, F, a
    // new D searches places 2 to 6, passes both equal keys and lands at 5, before F. The siblings
    // must already be in this order. Without a valid column the search is skipped and the node
    // goes to the end of its kind.
    size_t lo = group ? 0 : groups, hi = group ? groups : s.size();
    if (column >= 0 && column < int(FColumns.size())) {
        const QString key = SortKey(n.get(), column);
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (sortsBefore({n->IsGroup, n->Order}, key, {s[mid]->IsGroup, s[mid]->Order}, SortKey(s[mid].get(), column),
                            column, sortOrder))
                hi = mid;
            else
                lo = mid + 1;
        }
    }
    const int row = int(hi);
    beginInsertRows(IndexOf(parent), row, row);
    TGuestTreeNode* raw = n.get();
    s.insert(s.begin() + row, std::move(n));
    index(raw);
    endInsertRows();
    return raw;
}

// Takes nodes of any parents in one call. A node must not be passed together with one of its
// ancestors, because the rows are kept by parent and that parent would be gone; RemoveGuestNodes
// passes guests only. Null and unknown nodes are skipped.
void TGuestTreeModel::RemoveNodes(const std::vector<TGuestTreeNode*>& nodes)
{
    // Rows are read before any goes, each sibling list walked at most once; removed
    // from the bottom up, the rows above a run keep their numbers.
    std::unordered_map<TGuestTreeNode*, std::vector<int>> rows;
    for (TGuestTreeNode* n : nodes)
        if (const int row = n ? RowOf(n) : -1; row >= 0)
            rows[n->Parent].push_back(row);
    size_t runs = 0;
    for (auto& [parent, list] : rows) {
        // Highest row first and no row twice, which both the count of runs and the removal from
        // the bottom up depend on.
        std::sort(list.begin(), list.end(), std::greater<>());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // A run starts at the first row and wherever the next lower row does not follow directly:
        // 9, 8, 5 counts as two. The total covers all parents.
        for (size_t i = 0; i < list.size(); ++i)
            runs += i == 0 || list[i] != list[i - 1] - 1;
    }
    // Qt mends every kept index on each removal, and each closes up the rows after it:
    // scattered rows go in one change of layout instead.
    constexpr size_t kRunsOneByOne = 64;
    if (runs > kRunsOneByOne) {
        removeAsLayout(rows);
        return;
    }
    for (auto& [parent, list] : rows) {
        auto& s = siblings(parent);
        const QModelIndex parentIndex = IndexOf(parent);
        for (size_t i = 0; i < list.size();) {
            size_t j = i + 1;
            while (j < list.size() && list[j] == list[j - 1] - 1)
                ++j;
            // The rows descend, so the run's first row is its last entry. From 9, 8, 5 the rows 8
            // to 9 go in one step and row 5 in a second.
            const int first = list[j - 1], last = list[i];
            beginRemoveRows(parentIndex, first, last);
            // Must come before the erase, which destroys the nodes; the index would otherwise keep
            // pointers to freed places.
            for (int r = first; r <= last; ++r)
                unindex(s[size_t(r)].get());
            s.erase(s.begin() + first, s.begin() + last + 1);
            endRemoveRows();
            i = j;
        }
        // From the lowest removed row on, the siblings have moved up. Setting their hints here
        // spares RowOf a pass later; the rows above kept their numbers.
        for (size_t i = size_t(list.back()); i < s.size(); ++i)
            s[i]->RowHint = int32_t(i);
    }
}

// Removes scattered rows as one change of layout. The persistent indexes are noted by node while
// all nodes still exist, the lists are closed up in one pass each, and the indexes are then set to
// the new rows. Those of removed nodes become invalid.
void TGuestTreeModel::removeAsLayout(const std::unordered_map<TGuestTreeNode*, std::vector<int>>& rows)
{
    emit layoutAboutToBeChanged();
    std::unordered_set<const TGuestTreeNode*> going;
    for (const auto& [parent, list] : rows)
        for (int r : list)
            going.insert(siblings(parent)[size_t(r)].get());
    // Looks at the ancestors too, since an index may point to a member whose parent is among the
    // removed nodes.
    const auto gone = [&](const TGuestTreeNode* n) {
        for (; n; n = n->Parent)
            if (going.contains(n))
                return true;
        return false;
    };
    const THeldIndexes held = HoldIndexes(gone);
    for (const auto& [parent, list] : rows) {
        auto& s = siblings(parent);
        for (int r : list)
            unindex(s[size_t(r)].get());
        std::erase_if(s, [&](const auto& n) { return going.contains(n.get()); });
        for (size_t i = 0; i < s.size(); ++i)
            s[i]->RowHint = int32_t(i);
    }
    RestoreIndexes(held);
    emit layoutChanged();
}

// The row counts places before the move and means in front of that row; a negative or too large
// one means the end. Unlike MoveNodes, this announces the single row to Qt as moved.
void TGuestTreeModel::MoveNode(TGuestTreeNode* node, TGuestTreeNode* newParent, int row)
{
    for (const TGuestTreeNode* p = newParent; p; p = p->Parent)
        if (p == node)
            return;  // never into itself
    auto& src = siblings(node->Parent);
    auto& dst = siblings(newParent);
    const int from = RowOf(node);
    int dest = row < 0 || row > int(dst.size()) ? int(dst.size()) : row;
    // In front of itself or in front of its next sibling is where the node already stands. Qt
    // refuses such a move, so it is left out here.
    if (&src == &dst && (dest == from || dest == from + 1))
        return;
    if (!beginMoveRows(IndexOf(node->Parent), from, from, IndexOf(newParent), dest))
        return;
    TGuestTreeNodePtr held = std::move(src[size_t(from)]);
    src.erase(src.begin() + from);
    // Taking the node out shifts the places behind it: from row 1 to in front of row 4, the node
    // must go in at 3.
    if (&src == &dst && dest > from)
        --dest;
    held->Parent = newParent;
    dst.insert(dst.begin() + dest, std::move(held));
    endMoveRows();
}

// Moves many nodes as one block, in the order given, beside the anchor or to the front of the new
// parent if there is none. An anchor that is not a child of the new parent stops the move before
// anything has changed.
void TGuestTreeModel::MoveNodes(const std::vector<TGuestTreeNode*>& nodes, TGuestTreeNode* newParent,
                                const TGuestTreeNode* anchor, bool afterAnchor)
{
    if (anchor && anchor->Parent != newParent)
        return;
    std::unordered_set<const TGuestTreeNode*> moving;
    std::vector<TGuestTreeNode*> order;
    order.reserve(nodes.size());
    for (TGuestTreeNode* n : nodes) {
        // The anchor cannot move, because the block is placed by it. The lookup by GUID proves
        // that the node belongs to this tree.
        if (!n || n == anchor || moving.contains(n) || FindNode(n->Guid) != n)
            continue;  // not of this tree, or twice
        bool into = false;  // never into itself
        for (const TGuestTreeNode* p = newParent; p && !into; p = p->Parent)
            into = p == n;
        if (!into) {
            moving.insert(n);
            order.push_back(n);
        }
    }
    if (order.empty())
        return;

    // Sent ahead of the layout signal and of HoldIndexes, so that the frame can take a scattered
    // selection off first and far fewer persistent indexes have to be carried through. nodesMoved
    // at the end lets it put the selection back.
    emit nodesAboutToMove();
    emit layoutAboutToBeChanged();
    const THeldIndexes held = HoldIndexes();

    // Out of each sibling list in one pass; the rest keep their order.
    std::unordered_map<const TGuestTreeNode*, TGuestTreeNodePtr> taken;
    std::unordered_set<TGuestTreeNode*> parents;
    for (TGuestTreeNode* n : order)
        parents.insert(n->Parent);
    std::vector<std::vector<TGuestTreeNodePtr>*> touched;
    for (TGuestTreeNode* p : parents) {
        auto& s = siblings(p);
        touched.push_back(&s);
        // Closes the list up in place. From A, B, C, D with B moving, A stays, C goes to place 1,
        // D to place 2, and the list is cut to three.
        size_t kept = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (moving.contains(s[i].get()))
                taken.emplace(s[i].get(), std::move(s[i]));
            else if (kept++ != i)
                s[kept - 1] = std::move(s[i]);
        }
        s.resize(kept);
    }
    auto& dst = siblings(newParent);
    // The anchor's place is looked for only now, since nodes taken out ahead of it have shifted
    // it.
    size_t row = 0;
    if (anchor) {
        for (size_t i = 0; i < dst.size(); ++i)
            if (dst[i].get() == anchor) {
                row = afterAnchor ? i + 1 : i;
                break;
            }
    }
    std::vector<TGuestTreeNodePtr> block;
    block.reserve(order.size());
    for (TGuestTreeNode* n : order) {
        n->Parent = newParent;
        block.push_back(std::move(taken.at(n)));
    }
    dst.insert(dst.begin() + std::ptrdiff_t(row), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    touched.push_back(&dst);
    // The target list may stand here twice, as a source and as the target; numbering it again does
    // no harm. The hints have to be right before RestoreIndexes asks for the rows.
    for (auto* s : touched)
        for (size_t i = 0; i < s->size(); ++i)
            (*s)[i]->RowHint = int32_t(i);

    RestoreIndexes(held);
    emit layoutChanged();
    emit nodesMoved();
}

void TGuestTreeModel::RepaintNode(const TGuestTreeNode* node)
{
    // Without columns the right-hand index would get column -1.
    if (FColumns.empty())
        return;
    emit dataChanged(IndexOf(node, 0), IndexOf(node, int(FColumns.size()) - 1));
}

// The text as shown, formatted by the column's data type. Groups have a text in the first column
// alone. SortKey reads the stored value instead, so translation and date formatting do not affect
// the order.
QString TGuestTreeModel::CellText(const TGuestTreeNode* node, int column) const
{
    if (!node || column < 0 || column >= int(FColumns.size()))
        return {};
    if (node->IsGroup) {
        TQV_GuestGroup* g = ResolveGroup(node->Guid);
        if (!g || column != 0)
            return {};
        return QString::fromStdString(FormatArgs(GetUILText("UI_LABELS", "GROUP_ADDINFOMASK", "Group '%s' (%d Members)"),
                                                 {g->GetGuestName(), g->GetGuestCount()}));
    }
    TQV_Guest* guest = ResolveGuest(node->Guid);
    if (!guest)
        return {};
    const TGuestTreeColumn& c = FColumns[size_t(column)];
    const std::string value = guest->GetFieldValue(c.Field);
    switch (c.Type) {
    case TQVDatatype::qvStringTranslate: return translatedData(value);
    case TQVDatatype::qvBoolean: return {};  // the check is drawn
    case TQVDatatype::qvDateTime: {
        if (value.empty())
            return {};
        QDateTime dt = QDateTime::fromString(QString::fromStdString(value), Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(QString::fromStdString(value), Qt::ISODateWithMs);
        // A text that is no date is shown as it is.
        return dt.isValid() ? QLocale().toString(dt.toLocalTime(), QLocale::ShortFormat) : QString::fromStdString(value);
    }
    default: return QString::fromStdString(value);
    }
}

QString TGuestTreeModel::SortKey(const TGuestTreeNode* node, int column) const
{
    return SortKey(node, column, node->IsGroup ? nullptr : OpenGuestList());
}

// Works from the GUID and the kind of the node, so InsertNode can ask for the key of a node that
// is not in the tree yet. A guest that cannot be found sorts by an empty key.
QString TGuestTreeModel::SortKey(const TGuestTreeNode* node, int column, const TGuestList* guests) const
{
    if (node->IsGroup) {
        if (column > 0)
            return {};
        TQV_GuestGroup* g = ResolveGroup(node->Guid);
        return g ? QStringLiteral("_") + QString::fromStdString(g->GetEGroupID()) : QString();
    }
    if (column < 0 || column >= int(FColumns.size()))
        return {};
    TQV_Guest* guest = ResolveGuestIn(guests, node->Guid);
    return guest ? QString::fromStdString(guest->GetFieldValue(FColumns[size_t(column)].Field)) : QString();
}

// False both ways round means that neither goes first, and a stable sort then leaves the two as
// they stood. That is so for a group beside a guest and for two groups in a column other than the
// first. Descending order turns the comparison round instead of negating it, so equal keys give
// false there too.
bool TGuestTreeModel::sortsBefore(TSortFacts a, const QString& ka, TSortFacts b, const QString& kb, int column,
                                  Qt::SortOrder order) const
{
    const bool columnSort = column >= 0 && column < int(FColumns.size());
    if (!columnSort || a.IsGroup != b.IsGroup || (a.IsGroup && column > 0)) {
        // No sort column restores the fill order (numerically, so 10 follows 9).
        if (a.IsGroup != b.IsGroup || columnSort)
            return false;
        return order == Qt::AscendingOrder ? a.Order < b.Order : b.Order < a.Order;
    }
    const int c = FCollator.compare(ka, kb);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Notes which node and column each persistent index stands for, before any row changes. The nodes
// keep their addresses when their owning pointers move between lists, so they can be found again
// afterwards. Nodes that gone names are noted as null.
TGuestTreeModel::THeldIndexes TGuestTreeModel::HoldIndexes(const std::function<bool(const TGuestTreeNode*)>& gone) const
{
    THeldIndexes held{persistentIndexList(), {}};
    held.second.reserve(size_t(held.first.size()));
    for (const QModelIndex& i : held.first) {
        TGuestTreeNode* n = NodeOf(i);
        held.second.emplace_back(gone && gone(n) ? nullptr : n, i.column());
    }
    return held;
}

// Call it when the lists have their final order: the new rows are read from them through IndexOf.
// Both lists must match entry by entry, so a removed node gets an invalid index instead of being
// left out.
void TGuestTreeModel::RestoreIndexes(const THeldIndexes& held)
{
    QModelIndexList after;
    after.reserve(held.first.size());
    for (const auto& [node, col] : held.second)
        after.push_back(node ? IndexOf(node, col) : QModelIndex());
    changePersistentIndexList(held.first, after);
}

// Sorts each sibling list by itself, from the top level down, and carries the persistent indexes
// across. An invalid column is allowed and brings back the fill order. The signals come in the
// same sequence as in MoveNodes, for the same reason.
void TGuestTreeModel::sort(int column, Qt::SortOrder order)
{
    emit nodesAboutToMove();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const THeldIndexes held = HoldIndexes();

    const bool columnSort = column >= 0 && column < int(FColumns.size());
    // Each key is read once per sort, not once per comparison, and kept beside what else
    // the comparisons need; the nodes with children are noted as their keys are read.
    struct TKeyed {
        QString Key;
        TSortFacts Facts;
        TGuestTreeNodePtr Node;
    };
    // One buffer serves all the lists, so a nested call overwrites it. The members are therefore
    // sorted only after their parents' list has been written back.
    std::vector<TKeyed> keyed;
    const TGuestList* guests = OpenGuestList();
    const std::function<void(std::vector<TGuestTreeNodePtr>&)> sortList = [&](auto& list) {
        keyed.clear();
        keyed.reserve(list.size());
        std::vector<TGuestTreeNode*> parents;
        for (auto& n : list) {
            QString key = columnSort ? SortKey(n.get(), column, guests) : QString();
            if (!n->Children.empty())
                parents.push_back(n.get());
            const TSortFacts facts{n->IsGroup, n->Order};
            // From here until the nodes are written back the list holds empty pointers, so nothing
            // in between may ask for a row. That is why the order number and the kind are copied
            // beside the key.
            keyed.push_back({std::move(key), facts, std::move(n)});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
            return sortsBefore(a.Facts, a.Key, b.Facts, b.Key, column, order);
        });
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = std::move(keyed[i].Node);
        for (TGuestTreeNode* p : parents)
            sortList(p->Children);
    };
    sortList(FRoots);

    RestoreIndexes(held);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit nodesMoved();
}

QModelIndex TGuestTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    ++FIndexCalls;
    const auto& s = siblings(NodeOf(parent));
    if (row < 0 || row >= int(s.size()) || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, s[size_t(row)].get());
}

QModelIndex TGuestTreeModel::parent(const QModelIndex& child) const
{
    ++FParentCalls;
    const TGuestTreeNode* n = NodeOf(child);
    return n && n->Parent ? IndexOf(n->Parent) : QModelIndex();
}

// Children hang on the first column, as Qt's tree views expect; asked for another column, a node
// has none.
int TGuestTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(siblings(NodeOf(parent)).size());
}

// At least one column, even before SetColumns was called. Code that goes by this count must still
// test a column against FColumns before it reads there.
int TGuestTreeModel::columnCount(const QModelIndex&) const { return std::max<int>(1, int(FColumns.size())); }

QVariant TGuestTreeModel::data(const QModelIndex& idx, int role) const
{
    const TGuestTreeNode* node = NodeOf(idx);
    if (!node)
        return {};
    const int col = idx.column();
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = CellText(node, col);
        // Boolean and integer cells never count as empty: no text runs on over them.
        if (text.isEmpty() && !node->IsGroup && col < int(FColumns.size()) &&
            (FColumns[size_t(col)].Type == TQVDatatype::qvBoolean || FColumns[size_t(col)].Type == TQVDatatype::qvInteger))
            return QStringLiteral(" ");
        return text;
    }
    case kGroupRole: return node->IsGroup;
    // The value a true/false cell is drawn from. The cell's text is a blank, and
    // TGuestTreeDelegate paints the check when this role is true.
    case kCheckRole: {
        if (node->IsGroup || col >= int(FColumns.size()) || FColumns[size_t(col)].Type != TQVDatatype::qvBoolean)
            return false;
        TQV_Guest* g = ResolveGuest(node->Guid);
        return g && TextToBool(g->GetFieldValue(FColumns[size_t(col)].Field), false);
    }
    case Qt::FontRole: {
        QFont f;
        f.setBold(node->IsGroup);
        return f;
    }
    // Group rows are taller than guest rows, which is why the view may not assume uniform row
    // heights.
    case Qt::SizeHintRole: return QSize(-1, node->IsGroup ? 32 : 21);
    case Qt::TextAlignmentRole: {
        if (col >= int(FColumns.size()))
            return {};
        if (FColumns[size_t(col)].Type == TQVDatatype::qvBoolean)
            return int(Qt::AlignCenter);
        if (FColumns[size_t(col)].Type == TQVDatatype::qvInteger)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // A group's row has the group's own colour, a guest's row the entry colour of the group the
    // guest belongs to, in the flat list as well. The value 0 stands for no colour.
    case Qt::BackgroundRole: {
        if (node->IsGroup) {
            TQV_GuestGroup* g = ResolveGroup(node->Guid);
            return g && g->FGroupColor ? QVariant(QBrush(windowsColor(g->FGroupColor))) : QVariant();
        }
        TQV_Guest* guest = ResolveGuest(node->Guid);
        TQV_GuestGroup* g = guest ? guest->GetGroup() : nullptr;
        return g && g->FGroupEntryColor ? QVariant(QBrush(windowsColor(g->FGroupEntryColor))) : QVariant();
    }
    case Qt::DecorationRole: {
        if (col >= int(FColumns.size()))
            return {};
        IQVControlsHost* ch = ControlsHost();
        TImageList* roles = ch ? ch->SmallRoleImages() : nullptr;
        // Past the first column there is a picture only in the EVENTROLE column of guest rows; an
        // index outside the image list shows none.
        if (col > 0) {
            if (node->IsGroup || FColumns[size_t(col)].Field != "EVENTROLE" || !roles)
                return {};
            TQV_Guest* g = ResolveGuest(node->Guid);
            const int image = g ? g->GetRoleImageIndex() : -1;
            return image >= 0 && image < roles->Count() ? QVariant(QPixmap::fromImage(roles->GetImage(image))) : QVariant();
        }
        // Column 0: the state picture, the guest's or group's picture and the mark of
        // its authorisation category over it.
        TQV_GuestBase* obj = node->IsGroup ? static_cast<TQV_GuestBase*>(ResolveGroup(node->Guid))
                                           : static_cast<TQV_GuestBase*>(ResolveGuest(node->Guid));
        if (!obj)
            return {};
        IQVGuestTreeMainForm& host = GuestTreeMainForm();
        TImageList* states = node->IsGroup ? host.GroupStateImages() : host.StateImages();
        const int state = states ? obj->GetStateIndex() : -1;
        const int image = obj->GetImageIndex();
        const bool hasState = states && state >= 0 && state < states->Count();
        const bool hasImage = roles && image >= 0 && image < roles->Count();
        const int auth = int(obj->GetEGuestAuth());
        const bool hasMark = FAuthOverlays && auth > 0 && auth < FAuthOverlays->Count();
        // The category mark is drawn over the guest's or group's picture, so it gives no picture
        // by itself.
        if (!hasState && !hasImage)
            return {};
        // A state picture 13 wide and a picture 16 wide make one image 29 wide, with the second
        // starting at x 13. If the second is missing, 16 pixels stay blank in its place.
        const int sw = hasState ? states->Width() : 0;
        const int rw = hasImage ? roles->Width() : 16;
        const int h = std::max(hasState ? states->Height() : 0, hasImage ? roles->Height() : 16);
        QImage out(sw + rw, h, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        if (hasState)
            p.drawImage(0, 0, states->GetImage(state));
        if (hasImage)
            p.drawImage(sw, 0, roles->GetImage(image));
        if (hasMark && hasImage)
            p.drawImage(sw, 0, FAuthOverlays->GetImage(auth));
        p.end();
        return QPixmap::fromImage(out);
    }
    default: return {};
    }
}

QVariant TGuestTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(FColumns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return translatedData(FColumns[size_t(section)].Field);
    if (role == Qt::UserRole)
        return int(FColumns[size_t(section)].Type);
    return {};
}

// The empty area accepts drops too, for guests dropped beside the rows. Rows are not marked as
// draggable, because the frame starts drags from its own mouse handling.
Qt::ItemFlags TGuestTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

// ---- tree control --------------------------------------------------------------------

TGuestTreeView::TGuestTreeView(TGuestTreeviewFrame* frame) : FFrame(frame)
{
    // The frame passes itself in while it is still being constructed, so this constructor may
    // store the pointer but must not call the frame.
    setItemDelegate(new TGuestTreeDelegate(this));
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragEnabled(false);  // drags start from the frame's own mouse handling
    setDragDropMode(QAbstractItemView::DragDrop);
    setUniformRowHeights(false);
    setAllColumnsShowFocus(true);
}

// One extra step for a guest at the top level, in the first column, while the root shows its
// branch marks. The delegate and visualRect both use it and must agree, or the rectangle reported
// for a cell would differ from where its content is drawn.
int TGuestTreeView::FirstLevelIndentCorrection(const QModelIndex& index) const
{
    if (index.column() != 0 || index.parent().isValid() || !rootIsDecorated())
        return 0;
    const TGuestTreeNode* n = FFrame->Model()->NodeOf(index);
    return n && !n->IsGroup ? 1 : 0;
}

QRect TGuestTreeView::visualRect(const QModelIndex& index) const
{
    QRect r = TQVVirtualStringTree::visualRect(index);
    // Limited to the right edge, so a narrow column does not turn the rectangle inside out: from 0
    // to 9 with an indentation of 20, the left side stops at 9.
    if (const int steps = FirstLevelIndentCorrection(index); steps > 0 && r.isValid())
        r.setLeft(std::min(r.right(), r.left() + steps * indentation()));
    return r;
}

// Keeps the application's font family where Tahoma is not installed. The size is in pixels, so the
// point size of the application font has no influence.
QFont GuestTreeFont()
{
    QFont f = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        f.setFamily(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

IQVTreeNode* TGuestTreeView::FindGuestNode(const TQV_Guest* guest)
{
    TGuestTreeNode* n = guest ? FFrame->Model()->FindNode(guest->GetGUID()) : nullptr;
    return n && !n->IsGroup ? n : nullptr;
}

IQVTreeNode* TGuestTreeView::FindGroupNode(const TQV_GuestGroup* group)
{
    TGuestTreeNode* n = group ? FFrame->Model()->FindNode(group->GetGUID()) : nullptr;
    return n && n->IsGroup ? n : nullptr;
}

// Nodes of another class fail the cast and are ignored, and so is a node no longer in its parent's
// list. The target's row is passed as it is before the move; MoveNode allows for the gap. A node
// at row 1 put after a target at row 3 asks for 4 and ends at 3, right behind the target.
void TGuestTreeView::MoveNode(IQVTreeNode* node, IQVTreeNode* target, TQVNodeAttachMode mode)
{
    auto* n = dynamic_cast<TGuestTreeNode*>(node);
    auto* t = dynamic_cast<TGuestTreeNode*>(target);
    TGuestTreeModel* m = FFrame->Model();
    if (!n || m->RowOf(n) < 0)
        return;
    if (FFrame->ViewMode() == TTreeViewMode::tvmHideGroups && t && t->IsGroup)
        return;  // a flat list has no group nodes to move into
    switch (mode) {
    case TQVNodeAttachMode::naAddChildFirst:
        if (t) {
            m->MoveNode(n, t, 0);
            expand(m->IndexOf(t));
        }
        break;
    case TQVNodeAttachMode::naInsert:
        if (t)
            m->MoveNode(n, t->Parent, m->RowOf(t));
        break;
    case TQVNodeAttachMode::naInsertAfter:
        if (t)
            m->MoveNode(n, t->Parent, m->RowOf(t) + 1);
        break;
    case TQVNodeAttachMode::naAdd: m->MoveNode(n, nullptr, -1); break;
    }
}

// Hands the block to the model as one change instead of moving node by node. A, B, C put before T
// stand as C, B, A, T, while the first-child and insert-after modes keep the order given. naAdd is
// left to the base class.
void TGuestTreeView::MoveNodes(const std::vector<IQVTreeNode*>& nodes, IQVTreeNode* target, TQVNodeAttachMode mode)
{
    auto* t = dynamic_cast<TGuestTreeNode*>(target);
    TGuestTreeModel* m = FFrame->Model();
    if (FFrame->ViewMode() == TTreeViewMode::tvmHideGroups && t && t->IsGroup)
        return;  // a flat list has no group nodes to move into
    std::vector<TGuestTreeNode*> moved;
    moved.reserve(nodes.size());
    for (IQVTreeNode* node : nodes)
        if (auto* n = dynamic_cast<TGuestTreeNode*>(node))
            moved.push_back(n);
    switch (mode) {
    case TQVNodeAttachMode::naAddChildFirst:
        if (t) {
            m->MoveNodes(moved, t, nullptr, false);
            expand(m->IndexOf(t));
        }
        break;
    case TQVNodeAttachMode::naInsert:
        // Each inserted right before the target, the last first: they end up reversed.
        std::reverse(moved.begin(), moved.end());
        if (t)
            m->MoveNodes(moved, t->Parent, t, false);
        break;
    case TQVNodeAttachMode::naInsertAfter:
        if (t)
            m->MoveNodes(moved, t->Parent, t, true);
        break;
    case TQVNodeAttachMode::naAdd: IQVGuestTreeView::MoveNodes(nodes, target, mode); break;
    }
}

// The actions passed in are ignored; which one applies is settled by the target's DragOver. The
// payload is made from the selection at this moment.
void TGuestTreeView::startDrag(Qt::DropActions)
{
    RunPayloadDrag(this, FFrame->MakeDragObject(), Qt::MoveAction | Qt::CopyAction | Qt::LinkAction, Qt::MoveAction);
}

namespace {
std::string dragText(const QMimeData* mime)
{
    return mime && mime->hasFormat(kQuorvelDragMimeType) ? mime->data(kQuorvelDragMimeType).toStdString() : std::string();
}
} // namespace

void TGuestTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // Payloads of another process decode to nothing and are refused.
    if (PayloadOfMime(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGuestTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const QModelIndex node = indexAt(event->position().toPoint());
    const Qt::DropAction effect = FFrame->DragOver(dragText(event->mimeData()), node, node.isValid());
    if (effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

void TGuestTreeView::dropEvent(QDropEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex node = indexAt(pos);
    const QRect r = visualRect(node);
    // The upper quarter of a row means above it. For a row 32 high that starts at y 100, 107 is
    // above and 108 is on the node.
    const bool above = node.isValid() && pos.y() < r.top() + r.height() / 4;
    const std::string mime = dragText(event->mimeData());
    // Asked again for the place of the drop instead of trusting the last move event, and the
    // answer also supplies the action reported back.
    const Qt::DropAction effect = FFrame->DragOver(mime, node, node.isValid());
    if (effect == Qt::IgnoreAction || !FFrame->DragDrop(mime, node, node.isValid(), above)) {
        event->ignore();
        return;
    }
    event->setDropAction(effect);
    event->accept();
}

// ---- frame ------------------------------------------------------------------------------

TGuestTreeviewFrame::TGuestTreeviewFrame(QWidget* parent)
    : TBaseTreeviewFrame(parent, new TGuestTreeView(this)), FModel(new TGuestTreeModel(this))
{
    // The base class holds the view that the initialiser list made, so the cast back to its real
    // class is valid.
    FTree = static_cast<TGuestTreeView*>(GuestListTreeView);
    FTree->setModel(FModel);
    FTree->TrackCurrentPart();
    FModel->SetAuthOverlays(&AuthOverlayImages);
    // The cached selection goes first in every case. During a fill or while the selection is
    // carried nothing more happens, as the code in charge updates afterwards. During a removal the
    // change is only noted, and RemoveGuestNodes reports it once at the end.
    connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        invalidateSelection();
        if (FInFill || FCarryingSelection)
            return;
        if (FInNodeRemoval) {
            FSelectionChangeHeld = true;
            return;
        }
        SelectionChanged();
        UpdateFindButtons();
    });
    // Nodes come and go, and with them the selected ones.
    const auto forget = [this] { invalidateSelection(); };
    // Emptied both before and after each change, because the cache holds bare node pointers and
    // someone may read the selection between the two signals.
    connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, forget);
    connect(FModel, &QAbstractItemModel::rowsMoved, this, forget);
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    connect(FModel, &QAbstractItemModel::modelReset, this, forget);
    connect(FModel, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, forget);
    // Sent by MoveNodes and sort around their change of layout; a scattered selection is taken off
    // at the first signal and put back at the second.
    connect(FModel, &TGuestTreeModel::nodesAboutToMove, this, &TGuestTreeviewFrame::carrySelection);
    connect(FModel, &TGuestTreeModel::nodesMoved, this, &TGuestTreeviewFrame::putCarriedSelection);
    // Held as a function, so that another way of asking can be put in its place. Any answer but
    // mrYes counts as no.
    AskYesNo = [](const std::string& id, const std::string& arg) {
        return PromptYesNo(id, mbNo, {arg}) == mrYes;
    };
    createActions();
}

TGuestTreeviewFrame::~TGuestTreeviewFrame()
{
    // The view outlives this part of the frame, being deleted later with the other child widgets.
    // Without this its last selection signals and events would reach a frame already half
    // destroyed.
    FTree->selectionModel()->disconnect(this);
    FTree->viewport()->removeEventFilter(this);
}

void TGuestTreeviewFrame::SetIdentifiers() { SetFrameNames("GUESTTREE", "GuestTree", "GT1COLUMN"); }

void TGuestTreeviewFrame::InitializeFrame()
{
    SetIdentifiers();
    FindTextStatic->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", "FINDGUEST", "Find guest")));
    TBaseTreeviewFrame::InitializeFrame();
    UpdateActions();
}

// ---- columns ----

void TGuestTreeviewFrame::ReadColumnConfig()
{
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    ReadColumnSettings(host.UserSettings(), host.ProgramConfig(), kDefaultColumnFields, "GUESTLISTCOLUMNS_CHOICE");
}

void TGuestTreeviewFrame::LoadColumnConfig()
{
    ReadColumnConfig();
    // NAME is always shown, as the first column.
    std::vector<std::string> texts;
    std::vector<TQVDatatype> types;
    const TFieldItem* name = FcolumnFields->GetByName("NAME");
    texts.push_back(name ? name->toString() : std::string("NAME"));
    types.push_back(name ? name->Datatype() : TQVDatatype::qvUndefined);
    for (int i = 0; i < FcolumnFields->Count(); ++i)
        if (TFieldItem* f = FcolumnFields->GetField(i); f->FieldID() != "NAME") {
            texts.push_back(f->toString());
            types.push_back(f->Datatype());
        }
    // The fields are rebuilt from the copies taken above, since clearing the list drops the items
    // themselves. TITLE, NAME, CITY thus becomes NAME, TITLE, CITY, and each field gets its data
    // type back separately.
    FcolumnFields->ClearFields();
    for (size_t i = 0; i < texts.size(); ++i)
        if (TFieldItem* f = FcolumnFields->addField(texts[i]))
            f->SetDatatype(types[i]);
    if (TFieldItem* f = FcolumnFields->GetByName("NAME"))
        f->SetVisible(true);
}

void TGuestTreeviewFrame::WriteColumnConfig() { WriteColumnSettings(GuestTreeMainForm().UserSettings()); }

// NAME stays visible whatever is asked, in keeping with LoadColumnConfig.
void TGuestTreeviewFrame::SetColumnVisible(const std::string& fname, bool value)
{
    TBaseTreeviewFrame::SetColumnVisible(fname, fname == "NAME" ? true : value);
}

void TGuestTreeviewFrame::CreateFieldColumnActions()
{
    TBaseTreeviewFrame::CreateFieldColumnActions();
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(FindFrameAction("SELECTCOLUMNS"));
}

void TGuestTreeviewFrame::HeaderMenuPopup() { FillHeaderColumnActions(translatedData); }

void TGuestTreeviewFrame::CreateColumns()
{
    RebuildColumnList();
    std::vector<TGuestTreeColumn> cols;
    for (const auto& [id, item] : columnlist)
        cols.push_back({id, item->Datatype()});
    const bool old = FInHeaderMove;
    FInHeaderMove = true;
    FModel->SetColumns(std::move(cols));
    QHeaderView* h = FTree->header();
    // Puts each column at the place of its number, because the new column list is already in
    // display order. From the visible order 2, 0, 1 the first step gives 0, 2, 1 and the second 0,
    // 1, 2.
    for (int i = 0; i < h->count(); ++i)
        h->moveSection(h->visualIndex(i), i);
    for (size_t i = 0; i < columnlist.size(); ++i) {
        // A missing width becomes 100, and the first column gets at least 200: a stored 150 is
        // raised to 200 there, while 320 stays.
        int w = int(columnlist[i].second->Width());
        if (w <= 0)
            w = 100;
        if (i == 0)
            w = std::max(w, 200);
        h->resizeSection(int(i), w);
    }
    FInHeaderMove = old;
    FillGroupTree();
}

// Called with no sort column as well: the model then restores the fill order and the header hides
// its arrow.
void TGuestTreeviewFrame::SortTree()
{
    FModel->sort(FSortColumn, FSortDirection);
    FTree->header()->setSortIndicatorShown(FSortColumn >= 0);
    FTree->header()->setSortIndicator(FSortColumn, FSortDirection);
}

// ---- filling ----

int TGuestTreeviewFrame::GuestCount() const
{
    TQV_Event* ev = guestTreeOpenEvent();
    return ev ? ev->GetGuestList().GetCount() : 0;
}

int TGuestTreeviewFrame::GroupCount() const
{
    TQV_Event* ev = guestTreeOpenEvent();
    return ev ? ev->GetGuestGroupList().GetCount() : 0;
}

void TGuestTreeviewFrame::ClearGroupTree() { FModel->Clear(); }

void TGuestTreeviewFrame::saveState(TTreeViewState& state) const
{
    const auto guidOf = [this](const QModelIndex& i) {
        const TGuestTreeNode* n = FModel->NodeOf(i);
        return n ? n->Guid : TGUID{};
    };
    FTree->SaveState(state, guidOf);
    // A tree without open-able nodes (the first fill, the flat list) expands every group;
    // otherwise groups the user closed stay closed, all of them too (the empty GUID
    // stands for no node).
    const auto& roots = FModel->RootNodes();
    // For example, two groups with members, both closed by the user, would give an empty list of
    // open nodes, the same as a first fill. The empty GUID makes the two cases differ.
    if (roots.empty())
        state.FExpanded.Clear();
    else if (state.FExpanded.IsEmpty() &&
             std::any_of(roots.begin(), roots.end(), [](const auto& r) { return !r->Children.empty(); }))
        TTreeViewState::Put(state.FExpanded, TGUID{});
}

// A fill makes all nodes anew, so rows are matched by GUID and not by node or row number.
void TGuestTreeviewFrame::restoreState(const TTreeViewState& state)
{
    const auto guidOf = [this](const QModelIndex& i) {
        const TGuestTreeNode* n = FModel->NodeOf(i);
        return n ? n->Guid : TGUID{};
    };
    FTree->RestoreState(state, guidOf);
    // A selected guest inside a collapsed group is shown.
    for (const QModelIndex& i : FTree->SelectedRows())
        if (i.parent().isValid())
            FTree->expand(i.parent());
}

void TGuestTreeviewFrame::FillGroupTree()
{
    TQV_Event* ev = guestTreeOpenEvent();
    if (!ev) {
        ClearGroupTree();
        return;
    }
    FillGroupTree(&ev->GetGuestGroupList(), &ev->GetGuestList());
}

// Rebuilds the whole tree from the lists and keeps what the user sees: selection, open groups and
// scroll position are saved before and restored after. Sorting comes before restoring, so that the
// rows are already in their final places then.
void TGuestTreeviewFrame::FillGroupTree(TGuestGroupList* groups, TGuestList* guests)
{
    if (FTreeViewMode == TTreeViewMode::tvmHideGroups) {
        FillGuestList(guests);
        return;
    }
    {
        TFlagGuard fill(FInFill);
        FTree->setUpdatesEnabled(false);
        TTreeViewState state;
        try {
            saveState(state);
        } catch (const std::exception&) {
            // A state that cannot be saved is not restored.
        }
        // Done before Fill, which reads the place stored in each guest and has to build a table if
        // it finds one out of date.
        if (groups)
            groups->ReIndex();
        if (guests)
            guests->ReIndex();
        FModel->Fill(groups, guests, true);
        if (FAutoSort && FSortColumn >= 0)
            FModel->sort(FSortColumn, FSortDirection);
        restoreState(state);
        FTree->setUpdatesEnabled(true);
    }
    // Outside the block on purpose: FInFill is down again, so the loss of hidden rows from the
    // selection is handled as a real change.
    ApplyFilter(FCurrentFilter);
    UpdateFindButtons();
}

// The flat variant: without groups handed to Fill, every guest becomes a top-level row. The steps
// and their order are those of the grouped fill.
void TGuestTreeviewFrame::FillGuestList(TGuestList* guests)
{
    {
        TFlagGuard fill(FInFill);
        FTree->setUpdatesEnabled(false);
        TTreeViewState state;
        saveState(state);
        if (guests)
            guests->ReIndex();
        FModel->Fill(nullptr, guests, false);
        if (FAutoSort && FSortColumn >= 0)
            FModel->sort(FSortColumn, FSortDirection);
        restoreState(state);
        FTree->setUpdatesEnabled(true);
    }
    ApplyFilter(FCurrentFilter);
    UpdateFindButtons();
}

// Safe to call twice for one group, as an existing node is returned. Null while the host is
// loading and in the flat list, where groups have no row.
TGuestTreeNode* TGuestTreeviewFrame::AddGroupNode(TQV_GuestGroup* group)
{
    if (!group || HostLoading() || FTreeViewMode == TTreeViewMode::tvmHideGroups)
        return nullptr;
    if (TGuestTreeNode* n = FModel->FindNode(group->GetGUID()))
        return n;
    return FModel->InsertGroupNode(group->GetGUID());
}

// Whole rows of one parent as few ranges as runs of neighbouring rows: Qt merges a
// selection range by range, so one range per row is quadratic at thousands of rows.
QItemSelection WholeRowRuns(const TGuestTreeModel& model, const std::vector<const TGuestTreeNode*>& nodes)
{
    // The nodes mostly come in tree order: siblings one after another, rows rising. A
    // bucket per parent, found again only when the parent changes, and a sort only of
    // rows out of order (a tree of tens of thousands spent most of Select All here).
    std::vector<std::pair<const TGuestTreeNode*, std::vector<int>>> rowsByParent;
    // Maps a parent to a position in rowsByParent and not to an address, because the vector moves
    // its elements when it grows. The bucket pointer is set again right after each growth for the
    // same reason.
    std::unordered_map<const TGuestTreeNode*, size_t> bucketOf;
    std::vector<int>* bucket = nullptr;
    const TGuestTreeNode* bucketParent = nullptr;
    for (const TGuestTreeNode* n : nodes) {
        const int row = model.RowOf(n);
        if (row < 0)
            continue;
        if (!bucket || n->Parent != bucketParent) {
            bucketParent = n->Parent;
            const auto [it, added] = bucketOf.try_emplace(bucketParent, rowsByParent.size());
            if (added)
                rowsByParent.emplace_back(bucketParent, std::vector<int>{});
            bucket = &rowsByParent[it->second].second;
        }
        bucket->push_back(row);
    }
    // Ranges by parent in the order of the parents' addresses, as they always came.
    std::sort(rowsByParent.begin(), rowsByParent.end(), [](const auto& a, const auto& b) {
        return std::less<const TGuestTreeNode*>()(a.first, b.first);
    });
    QItemSelection runs;
    const int last = model.columnCount() - 1;
    for (auto& [parent, rows] : rowsByParent) {
        if (!std::is_sorted(rows.begin(), rows.end()))
            std::sort(rows.begin(), rows.end());
        const QModelIndex p = model.IndexOf(parent);
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            // The comparison also lets equal rows through, so a node listed twice does no harm: 2,
            // 3, 3, 4, 7 gives the ranges 2-4 and 7.
            while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1)
                ++j;
            runs.append(QItemSelectionRange(model.index(rows[i], 0, p), model.index(rows[j], last, p)));
            i = j + 1;
        }
    }
    return runs;
}

namespace {
// The selection put back, none of it Qt's current part, as Qt leaves it after a removal
// of rows: put back in one step, all of it would be, for the next shift-click to replace.
void PutFinalSelection(TQVVirtualStringTree& tree, const QItemSelection& selection)
{
    tree.ReplaceSelection(selection);
    tree.SettleSelection();
}
} // namespace

// Takes a scattered selection off before nodes are moved or sorted and keeps it as node pointers,
// which stay good through a move. A selection of few ranges is left to Qt; the carrying flag then
// stays down and putCarriedSelection has nothing to do.
void TGuestTreeviewFrame::carrySelection()
{
    FCarried.clear();
    QItemSelectionModel* sm = FTree->selectionModel();
    // A current part made with the Current flag goes through the move as Qt's own: only
    // Qt keeps it apart from the rest.
    const TCurrentPartSelectionModel* guestSm = FTree->CurrentPart();
    if (sm->selection().size() <= kScatteredRanges || (guestSm && guestSm->CurrentMade()))
        return;
    FCarriedWhole = guestSm && guestSm->CurrentWhole();
    // Read before the selection is cleared, and copied, since clearing it empties the cache. The
    // flag goes up before the clearing too, or the frame would report an empty selection.
    const std::vector<TGuestTreeNode*>& nodes = selection().Nodes;
    FCarried.assign(nodes.begin(), nodes.end());
    // The same nodes stay selected: nobody hears of the selection going and coming back.
    FCarryingSelection = true;
    FTree->selectionModel()->clearSelection();
}

// The flag comes down only after the selection is back, so neither the clearing nor the restoring
// is reported. A selection made in one step is restored as such; one built up by clicks is
// settled, so that the next shift-click does not replace it.
void TGuestTreeviewFrame::putCarriedSelection()
{
    if (!FCarryingSelection)
        return;
    if (FCarriedWhole)
        FTree->ReplaceSelection(WholeRowRuns(*FModel, FCarried));
    else
        PutFinalSelection(*FTree, WholeRowRuns(*FModel, FCarried));
    FCarried.clear();
    FCarryingSelection = false;
    invalidateSelection();
}

// Commands act on what the planner sees: a row the filter hides leaves the selection.
void TGuestTreeviewFrame::deselectHiddenRows(const std::vector<TGuestTreeNode*>* selected)
{
    // The selection that stays, made anew from the rows selected now, in runs. The rows
    // are read as the commands read them, range by range: a list of every selected row
    // as model indexes costs a table entry per row, tens of thousands after Select All.
    std::vector<const TGuestTreeNode*> kept;
    bool dropped = false;
    // A row counts as hidden if it or any of its ancestors is, so the members of a hidden group
    // leave the selection as well. If no row is hidden, the selection is not touched and no change
    // is signalled.
    for (const TGuestTreeNode* n : selected ? *selected : selection().Nodes) {
        bool hidden = n->Hidden;
        for (const TGuestTreeNode* p = n->Parent; p && !hidden; p = p->Parent)
            hidden = p->Hidden;
        if (hidden)
            dropped = true;
        else
            kept.push_back(n);
    }
    if (!dropped)
        return;
    // What stays is left as the clicks left it: rows picked one by one stay beside the
    // next shift-click's range, a selection made in one step is still replaced by it.
    const TCurrentPartSelectionModel* guestSm = FTree->CurrentPart();
    if (guestSm && guestSm->CurrentWhole())
        FTree->ReplaceSelection(WholeRowRuns(*FModel, kept));
    else
        PutFinalSelection(*FTree, WholeRowRuns(*FModel, kept));
}

// A guest is hidden if the filter refuses it; a guest that cannot be found stays visible. A
// top-level group is hidden under a filter when it has no shown member, which includes an empty
// group. Filter the members before their group, since the group reads their flags.
bool TGuestTreeviewFrame::filterNode(TGuestTreeNode* node)
{
    if (node->IsGroup) {
        node->Hidden = FCurrentFilter && !node->Parent &&
                       std::none_of(node->Children.begin(), node->Children.end(), [](const auto& c) { return !c->Hidden; });
    } else {
        bool visible = true;
        if (FCurrentFilter)
            if (TQV_Guest* g = FModel->ResolveGuest(node->Guid))
                visible = FCurrentFilter->EvaluateFilter(*g->GetDataset(), g);
        node->Hidden = !visible;
    }
    invalidateSelection();
    FTree->setRowHidden(FModel->RowOf(node), FModel->IndexOf(node->Parent), node->Hidden);
    return node->Hidden;
}

// Inserts one guest where a refill would put it, without the cost of a refill: in its group, at
// its sorted place, filtered, with the top row kept in place. UpdateGuestNode calls it for a guest
// that has no node yet.
TGuestTreeNode* TGuestTreeviewFrame::addGuestNode(TQV_Guest* guest)
{
    TQV_Event* ev = guestTreeOpenEvent();
    // Only a guest of the event the tree was filled from.
    if (!guest || !ev || HostLoading() || FModel->ResolveGuest(guest->GetGUID()) != guest)
        return nullptr;
    // Tells EndGuestListEdit that this tree already shows the change, so a notice held back
    // meanwhile needs no refill.
    if (FGuestListEdits > 0)
        FGuestToldOf = true;
    const int column = FAutoSort ? FSortColumn : -1;
    // Finding the top node lays out every row the view shows: it is found once before a
    // run of guests added together and put back on top once after them.
    if (!FKeepTopPending) {
        // The top row is remembered by GUID, because its node may be gone when the timer fires. A
        // timer of 0 fires once control is back in the event loop, after the whole run of guests
        // added in one go.
        FKeepTopPending = true;
        const TGuestTreeNode* top = FModel->NodeOf(FTree->indexAt(QPoint(1, 1)));
        FHasKeepTop = top != nullptr;
        FKeepTop = top ? top->Guid : TGUID{};
        QTimer::singleShot(0, this, [this] { keepTopOnTop(); });
    }
    TGuestTreeNode* parent = nullptr;
    TQV_GuestGroup* group = FTreeViewMode == TTreeViewMode::tvmShowGroups ? guest->GetGroup() : nullptr;
    TGuestGroupList& groups = ev->GetGuestGroupList();
    // The guest's group must be the one the event lists under that GUID. Otherwise the guest is
    // placed at the top level instead of under a row that could not be resolved.
    if (group && groups.GetGroupByGuid(group->GetGUID()) == group) {
        parent = FModel->FindNode(group->GetGUID());
        if (!parent)
            parent = FModel->InsertNode(group->GetGUID(), true, nullptr, column, FSortDirection);
    }
    TGuestTreeNode* node = FModel->InsertNode(guest->GetGUID(), false, parent, column, FSortDirection);
    // The guest is filtered before its group, whose visibility depends on its members. Below, the
    // call stands left of the operator so that it runs even when hidden is already true.
    bool hidden = filterNode(node);
    if (parent) {
        hidden = filterNode(parent) || hidden;
        FModel->RepaintNode(parent);  // its member count
        // A refill of a tree without open-able nodes opens every group (see saveState):
        // this guest's group is the first to have members.
        const auto& roots = FModel->RootNodes();
        if (parent->Children.size() == 1 && std::none_of(roots.begin(), roots.end(), [parent](const auto& r) {
                return r.get() != parent && !r->Children.empty();
            }))
            FTree->expand(FModel->IndexOf(parent));
    }
    // A row inserted inside a selected run is selected with it: only then can a hidden
    // row have joined the selection (reading the whole selection per guest added under a
    // filter grew with both).
    if (hidden && FTree->selectionModel()->isSelected(FModel->IndexOf(node)))
        deselectHiddenRows();
    // As after a refill: a selected guest's group is open. Read by range, one per run of
    // rows: after Select All a list of every selected row per guest added grew with both.
    for (const QItemSelectionRange& r : FTree->selectionModel()->selection())
        if (r.isValid() && r.left() == 0 && r.parent().isValid() && !FTree->isExpanded(r.parent()))
            FTree->expand(r.parent());
    // In a run of guests added together the status line and the search buttons, each a
    // pass over the selection or the guests, follow once at its end.
    if (FGuestListEdits > 0) {
        FStatusPending = true;
    } else {
        updateStatusLine();
        UpdateFindButtons();
    }
    return node;
}

// The pending flag is cleared first, so the next guest added starts a new round. If the remembered
// node has gone the view stays as it is, and it scrolls only when another row has come to the top.
void TGuestTreeviewFrame::keepTopOnTop()
{
    FKeepTopPending = false;
    TGuestTreeNode* top = FHasKeepTop ? FModel->FindNode(FKeepTop) : nullptr;
    FHasKeepTop = false;
    if (!top)
        return;
    // As after a refill: the top node stays on top.
    const QModelIndex t = FModel->IndexOf(top);
    if (t.isValid() && FTree->indexAt(QPoint(1, 1)) != t)
        FTree->scrollTo(t, QAbstractItemView::PositionAtTop);
}

// Takes the given guests out as one change and reports the selection at most once. GUIDs that are
// not in the tree or belong to a group are skipped, and each parent is noted once for the work
// that follows on the groups.
void TGuestTreeviewFrame::RemoveGuestNodes(const std::vector<TGUID>& guids)
{
    std::vector<TGuestTreeNode*> nodes;
    std::vector<TGuestTreeNode*> parents;
    std::unordered_set<TGuestTreeNode*> seenParents;
    for (const TGUID& guid : guids) {
        TGuestTreeNode* node = FModel->FindNode(guid);
        if (!node || node->IsGroup)
            continue;
        nodes.push_back(node);
        if (node->Parent && seenParents.insert(node->Parent).second)
            parents.push_back(node->Parent);
    }
    if (nodes.empty())
        return;
    if (FGuestListEdits > 0)
        FGuestToldOf = true;
    // Each run of selected rows that goes changes the selection: the selection's users
    // hear of it once, after the last run.
    FSelectionChangeHeld = false;
    {
        TFlagGuard removing(FInNodeRemoval);
        // Selected rows that go leave the selection first, all at once: Qt mends every
        // selected range on each removal, which over a scattered selection is the
        // ranges times the runs removed. A scattered selection that stays goes through
        // the removal by node, as through a move.
        const std::unordered_set<const TGuestTreeNode*> going(nodes.begin(), nodes.end());
        const std::vector<TGuestTreeNode*>& selected = selection().Nodes;
        const bool selectedGo =
            std::any_of(selected.begin(), selected.end(), [&](const TGuestTreeNode* n) { return going.count(n); });
        // Two cases take the selection off first: a selected row is going, or the selection is
        // scattered over many ranges. In all others Qt can carry it through the removal by itself.
        if (selectedGo || FTree->selectionModel()->selection().size() > kScatteredRanges) {
            std::vector<const TGuestTreeNode*> kept;
            for (const TGuestTreeNode* n : selected)
                if (!going.count(n))
                    kept.push_back(n);
            // Where none of the selected nodes goes, nobody hears of the selection.
            const bool carrying = std::exchange(FCarryingSelection, !selectedGo);
            FTree->selectionModel()->clearSelection();
            FModel->RemoveNodes(nodes);
            PutFinalSelection(*FTree, WholeRowRuns(*FModel, kept));
            FCarryingSelection = carrying;
        } else {
            FModel->RemoveNodes(nodes);
        }
        // The rows hidden leave the selection together after the last group: a pass
        // over the selection per group hidden is quadratic when hundreds are.
        bool hidden = false;
        for (TGuestTreeNode* parent : parents) {
            // Only now, when the members are gone, can a group turn out to have no shown member
            // left. The repaint brings the member count in its text up to date.
            hidden = filterNode(parent) || hidden;
            FModel->RepaintNode(parent);
            // A refill opens no empty group, so a later member finds it closed then too.
            if (parent->Children.empty())
                FTree->collapse(FModel->IndexOf(parent));
        }
        if (hidden)
            deselectHiddenRows();
    }
    // SelectionChanged writes the status line itself. Without a change of selection the line is
    // still written, because the total number of guests is different.
    if (std::exchange(FSelectionChangeHeld, false))
        SelectionChanged();
    else
        updateStatusLine();
    UpdateFindButtons();
}

// Edits may be nested: with two begun, the first end lowers the count to 1 and returns. The last
// one refills only if a notice was held and no single node was updated meanwhile, then writes the
// status line once for the whole run.
void TGuestTreeviewFrame::EndGuestListEdit()
{
    if (FGuestListEdits > 0 && --FGuestListEdits > 0)
        return;
    const bool refill = FNoticeHeld && !FGuestToldOf;
    FNoticeHeld = FGuestToldOf = false;
    if (refill) {
        FillGroupTree();
        FTree->viewport()->update();
    }
    if (FStatusPending) {
        FStatusPending = false;
        updateStatusLine();
        UpdateFindButtons();
    }
}

TGuestTreeNode* TGuestTreeviewFrame::UpdateGuestNode(TQV_Guest* guest)
{
    TGuestTreeNode* node = guest ? FModel->FindNode(guest->GetGUID()) : nullptr;
    if (!node)
        return addGuestNode(guest);
    if (node->IsGroup)
        return nullptr;
    if (FGuestListEdits > 0)
        FGuestToldOf = true;
    if (FTreeViewMode == TTreeViewMode::tvmShowGroups) {
        TQV_GuestGroup* group = guest->GetGroup();
        TGuestTreeNode* parent = node->Parent;
        // Misplaced means at the top level though the guest has a group, or under a group though
        // the guest has none or another one. A guest whose parent is already the right group is
        // repainted without being moved.
        const bool misplaced = (!parent && group) || (parent && parent->IsGroup && (!group || parent->Guid != group->GetGUID()));
        if (misplaced) {
            if (group) {
                TGuestTreeNode* gn = FModel->FindNode(group->GetGUID());
                if (!gn)
                    gn = FModel->InsertGroupNode(group->GetGUID());
                FModel->MoveNode(node, gn, -1);
                FTree->expand(FModel->IndexOf(gn));
            } else {
                FModel->MoveNode(node, nullptr, -1);
            }
        }
    }
    FModel->RepaintNode(node);
    // The changed field may be the one sorted by. During a fill this is left out, as the fill
    // sorts by itself.
    if (FAutoSort && !FInFill && FSortColumn >= 0) {
        SortTree();
        FTree->scrollTo(FTree->currentIndex());
    }
    return node;
}

void TGuestTreeviewFrame::SetViewMode(TTreeViewMode value)
{
    FTreeViewMode = value;
    FillGroupTree();
}

// Answers list notices with a refill, with two exceptions: during an edit the notice is only noted
// for EndGuestListEdit, and during the frame's own command it is ignored because the command
// updates the nodes itself. Clearing the list empties the tree at once.
void TGuestTreeviewFrame::ListNotice(TListNotice notice)
{
    invalidateSelection();
    switch (notice) {
    case TListNotice::GuestListChange:
        if (FGuestListEdits > 0) {
            FNoticeHeld = true;
            break;
        }
        if (!FInGuestListModify) {
            FillGroupTree();
            FTree->viewport()->update();
        }
        break;
    case TListNotice::GroupListChange:
        if (!FInGroupListModify) {
            FillGroupTree();
            FTree->viewport()->update();
        }
        break;
    case TListNotice::GuestListClear: ClearGroupTree(); break;
    default: break;
    }
}

// ---- filter ----

void TGuestTreeviewFrame::ApplyFilter(TQV_Filter* filter)
{
    // Hiding rows changes the guests a selection counts, not the rows selected: those
    // already read are kept for taking the hidden ones out.
    std::vector<TGuestTreeNode*> selected;
    // The nodes are moved out before the cache is emptied. Filtering changes which members of a
    // selected group count as guests, but not which rows are selected, so this list stays usable
    // further down.
    const bool known = FSelection.Valid;
    if (known)
        selected = std::move(FSelection.Nodes);
    invalidateSelection();
    // Without a filter no guest has to be looked up: the walk then just shows every row again.
    const TGuestList* guests = filter ? FModel->OpenGuestList() : nullptr;
    bool anyHidden = false;
    // One walk of the tree, each row shown or hidden while its node is at hand (a second
    // walk over tens of thousands of nodes finds none of them in the cache any more), a
    // group after its members; a node's row is its place in its list.
    const auto walk = [&](const auto& self, const std::vector<TGuestTreeNodePtr>& list,
                          const QModelIndex& parent) -> void {
        for (size_t row = 0; row < list.size(); ++row) {
            TGuestTreeNode* n = list[row].get();
            if (!n->Children.empty())
                self(self, n->Children, FModel->IndexOf(n));
            if (!n->IsGroup) {
                bool visible = true;
                if (filter)
                    if (TQV_Guest* g = TGuestTreeModel::ResolveGuestIn(guests, n->Guid))
                        visible = filter->EvaluateFilter(*g->GetDataset(), g);
                n->Hidden = !visible;
            } else if (!n->Parent) {
                n->Hidden = filter && std::none_of(n->Children.begin(), n->Children.end(),
                                                   [](const auto& c) { return !c->Hidden; });
            }
            FTree->setRowHidden(int(row), parent, n->Hidden);
            anyHidden = anyHidden || n->Hidden;
        }
    };
    walk(walk, FModel->RootNodes(), QModelIndex());
    // The selection is read once after the rows' flags were set, by whichever of these
    // comes first (anew if the rows that left it changed it).
    if (anyHidden)
        deselectHiddenRows(known ? &selected : nullptr);
    updateStatusLine();
    UpdateFindButtons();
}

// One pair of handlers serves the filter actions, told apart by the id passed in. The filter
// chosen is kept in FCurrentFilter, so later fills and single updates apply it again.
std::map<std::string, TFilterActionHandler> TGuestTreeviewFrame::FilterHandlers()
{
    TFilterActionHandler h;
    h.Execute = [this](const std::string& id) {
        FCurrentFilter = GuestTreeMainForm().GetFilter(id);
        ApplyFilter(FCurrentFilter);
    };
    h.Update = [this](QAction* a, const std::string& id) {
        a->setCheckable(true);
        a->setChecked(FCurrentFilter && FCurrentFilter->FilterID() == id);
    };
    return {{"PERSONLIST_FILTER", h}};
}

// ---- selection ----

const TGuestTreeviewFrame::TSelectionCache& TGuestTreeviewFrame::selection() const
{
    // The reference returned is good until the cache is next emptied. Code that changes the tree
    // or the selection while it walks the nodes takes the copy from SelectedNodes.
    if (FSelection.Valid)
        return FSelection;
    TSelectionCache c;
    // Read range by range: the selection model's own list of selected rows asks every
    // range about every row. A node met twice and a member row selected beside its
    // group (one guest, not two) are told by the pass's mark on the node.
    const uint32_t pass = FModel->NewPass();
    // Counts a guest once, whether met as a selected row or through its group. A selected group
    // with four members, one of them hidden, and one shown member selected beside it give two
    // nodes but a count of 3.
    const auto count = [&](const TGuestTreeNode* n) {
        if (n->CountedPass != pass) {
            n->CountedPass = pass;
            ++c.Count;
            c.Guests.push_back(n->Guid);
        }
    };
    // A range's rows are read straight off its parent's children (a row is a place
    // among them), not through an index per row.
    for (const QItemSelectionRange& r : FTree->selectionModel()->selection()) {
        // Rows count by their first column; a range that starts further right is passed over.
        if (!r.isValid() || r.left() > 0)
            continue;
        const QModelIndex parentIndex = r.parent();
        const TGuestTreeNode* parent = FModel->NodeOf(parentIndex);
        if (parentIndex.isValid() && !parent)
            continue;
        const std::vector<TGuestTreeNodePtr>& rows = parent ? parent->Children : FModel->RootNodes();
        // Limited to the rows that exist, because the range may be older than the list when this
        // is read in the middle of a change.
        const size_t bottom = std::min(size_t(r.bottom()) + 1, rows.size());
        for (size_t row = size_t(std::max(r.top(), 0)); row < bottom; ++row) {
            TGuestTreeNode* n = rows[row].get();
            if (n->SeenPass == pass)
                continue;
            n->SeenPass = pass;
            c.Nodes.push_back(n);
            if (!n->IsGroup) {
                count(n);
                continue;
            }
            for (const auto& child : n->Children)
                if (!child->Hidden)
                    count(child.get());
        }
    }
    c.Valid = true;
    FSelection = std::move(c);
    return FSelection;
}

std::vector<TGuestTreeNode*> TGuestTreeviewFrame::SelectedNodes() const { return selection().Nodes; }

std::vector<TQV_Guest*> TGuestTreeviewFrame::GetSelectedGuests() const
{
    // Resolved anew: a guest may have left the event since the selection was read.
    std::vector<TQV_Guest*> out;
    forSelectedGuests([&](TQV_Guest* g) {
        out.push_back(g);
        return true;
    });
    return out;
}

// The visitor returns false to stop early. Guests that have left the event are skipped, so fewer
// may be visited than GetSelCount says.
void TGuestTreeviewFrame::forSelectedGuests(const std::function<bool(TQV_Guest*)>& visit) const
{
    // The guests were listed as the selection was read: no second pass over the nodes.
    const TGuestList* guests = FModel->OpenGuestList();
    for (const TGUID& guid : selection().Guests)
        if (TQV_Guest* g = TGuestTreeModel::ResolveGuestIn(guests, guid); g && !visit(g))
            return;
}

bool TGuestTreeviewFrame::anySelectedGuestSeated() const
{
    bool seated = false;
    // Stops at the first seated guest; this runs in an update handler and should not walk a large
    // selection for nothing.
    forSelectedGuests([&](TQV_Guest* g) {
        seated = g->GetSeat() != nullptr;
        return !seated;
    });
    return seated;
}

int TGuestTreeviewFrame::GetSelCount() const { return selection().Count; }

int TGuestTreeviewFrame::GetSelSeatCount() const
{
    int count = 0;
    forSelectedGuests([&](TQV_Guest* g) {
        count += g->GetSeat() ? 1 : 0;
        return true;
    });
    return count;
}

int TGuestTreeviewFrame::GroupSelCount() const
{
    const std::vector<TGuestTreeNode*>& sel = selection().Nodes;
    return !sel.empty() && sel.front()->IsGroup ? int(sel.size()) : 0;
}

TQV_Guest* TGuestTreeviewFrame::SelectedGuest() const
{
    const std::vector<TGuestTreeNode*>& sel = selection().Nodes;
    return sel.empty() ? nullptr : sel.front()->GetNodeGuest();
}

TQV_GuestGroup* TGuestTreeviewFrame::SelectedGroup() const
{
    const std::vector<TGuestTreeNode*>& sel = selection().Nodes;
    return sel.empty() ? nullptr : sel.front()->GetNodeGroup();
}

TQV_GuestBase* TGuestTreeviewFrame::GetSelectedObject(QTreeView* tree) const
{
    if (tree != FTree)
        return nullptr;
    const std::vector<TGuestTreeNode*>& sel = selection().Nodes;
    if (sel.empty())
        return nullptr;
    if (TQV_Guest* g = sel.front()->GetNodeGuest())
        return g;
    return sel.front()->GetNodeGroup();
}

// An exclusive call clears the selection even if the guest is null or has no row, so it can serve
// to select nobody. The tree scrolls only if the guest ends up selected, not when the toggle has
// taken the guest out.
void TGuestTreeviewFrame::SelectGuest(TQV_Guest* guest, bool bToggle, bool bExclusive)
{
    TGuestTreeNode* n = guest ? FModel->FindNode(guest->GetGUID()) : nullptr;
    if (bExclusive)
        FTree->selectionModel()->clearSelection();
    if (!n || n->IsGroup)
        return;
    const QModelIndex i = FModel->IndexOf(n);
    const auto flags = (bToggle ? QItemSelectionModel::Toggle : QItemSelectionModel::Select) | QItemSelectionModel::Rows;
    FTree->selectionModel()->select(i, flags);
    if (FTree->selectionModel()->isSelected(i)) {
        if (i.parent().isValid())
            FTree->expand(i.parent());
        FTree->scrollTo(i);
    }
}

// With the built-in text this reads, for instance, "3 of 120 persons in 8 groups selected". The
// first number counts guests, including the shown members of selected groups.
void TGuestTreeviewFrame::updateStatusLine()
{
    const std::string text = FormatArgs(GetUILText("UI_LABELS", "TXT_PERSONS_GROUPS_SELECTED", "%d of %d persons in %d groups selected"),
                                        {GetSelCount(), GuestCount(), GroupCount()});
    StatusBar1->showMessage(QString::fromStdString(text));
}

// Clears the object states left by the last selection and marks the seats of the guests selected
// now. Guests without a seat are passed over. The blink timer runs only if a selected guest has
// linked guests, and it is stopped when no event is open.
void TGuestTreeviewFrame::UpdateSelectionData()
{
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    TQV_Event* ev = guestTreeOpenEvent();
    if (!ev) {
        host.SetBlinkTimer(false);
        return;
    }
    ev->GetGuestList().ResetGuestObjectStates();
    bool linked = false;
    if (GetSelCount() > 0)
        for (TQV_Guest* g : GetSelectedGuests())
            if (g->GetSeat()) {
                ev->GetGuestList().NoteObjectStates(g);
                g->FObjStates.Include(osSelected);
                g->InvalidateViews();
                // The call stands left of the operator so that it is made for every seated guest,
                // even after the first link was found.
                linked = ev->GetGuestList().MarkLinkedGuestsOf(g) || linked;
            }
    host.SetBlinkTimer(linked);
}

void TGuestTreeviewFrame::SelectionChanged()
{
    if (FSeatingInProgress)
        return;
    UpdateSelectionData();
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    const QModelIndex current = FTree->currentIndex();
    TGuestTreeNode* node = FModel->NodeOf(current);
    TQV_Guest* guest = node ? node->GetNodeGuest() : nullptr;
    // The current row, not the whole selection, decides which guest the plan, the editor and the
    // quick entry turn to, and only if that row is itself selected. An editor in the middle of an
    // edit keeps its guest.
    if (node && FTree->selectionModel()->hasSelection()) {
        const bool selected = FTree->selectionModel()->isSelected(FModel->IndexOf(node));
        if (selected && guest && guest->GetSeat())
            host.LocateSeatOfGuest(guest);
        if (host.EditorShown() && selected && !host.EditorInEditMode() && guest)
            host.EditorSetGuest(guest, false);
        if (host.QuickEntryShown() && !host.SelectingFromGrid() && selected && guest) {
            // Set just for this call, so that the quick entry can tell a row chosen by the tree
            // from one the user picked there. A selection that began in the grid is not sent back
            // to it.
            host.SetSelectFromList(true);
            host.QuickEntrySelectRow(guest);
            host.SetSelectFromList(false);
        }
    } else if (guest && guest->GetSeat()) {
        guest->InvalidateViews();
    }
    updateStatusLine();
}

// ---- searching ----

bool TGuestTreeviewFrame::GuestMatches(TQV_Guest* guest, const std::string& findname, bool matchcase)
{
    if (!guest)
        return false;
    // Blanks and control characters, codes below 33, are cut from both ends. A text of nothing
    // else becomes empty and then matches every guest, because every name contains the empty text.
    std::string_view t = findname;
    while (!t.empty() && static_cast<unsigned char>(t.front()) < 33)
        t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) < 33)
        t.remove_suffix(1);
    const std::string text(t);
    const auto upper = [](const std::string& s) { return QString::fromStdString(s).toUpper(); };
    // Wildcards are put round the text, so it may match anywhere in a name: "an*a" is searched as
    // "*an*a*". Unless case matters, the pattern and the names are both put into upper case.
    if (text.find_first_of("*?") != std::string::npos) {
        std::string pattern = "*" + TransliterateToASCII(text) + "*";
        if (!matchcase)
            pattern = upper(pattern).toStdString();
        // Every character but the wildcards is literal; a pattern that does not compile finds nothing.
        TRegexHandle re = CreateRegex(WildcardToRegex(pattern), 0);
        if (!re)
            return false;
        const std::string first = guest->GetGuestNameFirst(), last = guest->GetGuestNameLast();
        const std::string candidates[] = {guest->GetGuestName(), last, first, guest->GetGuestASCIIName(),
                                          TransliterateToASCII(first), TransliterateToASCII(last)};
        bool found = false;
        for (const std::string& c : candidates)
            if (MatchRegex(re, matchcase ? c : upper(c).toStdString())) {
                found = true;
                break;
            }
        // The handle is given back on the one way out of this branch, which is why the loop breaks
        // instead of returning from inside.
        FreeRegex(re);
        return found;
    }
    if (!matchcase) {
        const QString u = upper(text);
        return upper(guest->GetGuestName()).contains(u) || upper(guest->GetGuestName2()).contains(u) ||
               upper(guest->GetGuestASCIIName()).contains(u);
    }
    const QString typed = QString::fromStdString(findname);
    return QString::fromStdString(guest->GetGuestName()).contains(typed) ||
           QString::fromStdString(guest->GetGuestName2()).contains(typed) ||
           QString::fromStdString(guest->GetGuestASCIIName()).contains(QString::fromStdString(text));
}

TGuestTreeNode* TGuestTreeviewFrame::findCandidate(const std::string& findname, TSearchDirection direction,
                                                   bool matchcase, bool wraparound) const
{
    const std::vector<TGuestTreeNode*> nodes = FModel->AllNodes();
    const long n = long(nodes.size());
    if (n == 0)
        return nullptr;
    const bool below = direction == TSearchDirection::sdBelow;
    long start = below ? 0 : n - 1;
    if (TGuestTreeNode* sel = FModel->NodeOf(FTree->currentIndex());
        sel && FTree->selectionModel()->isSelected(FModel->IndexOf(sel)))
        start = long(std::find(nodes.begin(), nodes.end(), sel) - nodes.begin());
    else if (const std::vector<TGuestTreeNode*> s = SelectedNodes(); !s.empty())
        start = long(std::find(nodes.begin(), nodes.end(), s.front()) - nodes.begin());
    // The step comes before the test, so the start node is tried last. With five nodes, node 3
    // selected, searching down with wrapping, the order is 4, 0, 1, 2, 3. Hidden nodes and groups
    // are stepped over, but members of a closed group are found.
    long i = start;
    for (long visited = 0; visited <= n; ++visited) {
        i += below ? 1 : -1;
        if (i < 0 || i >= n) {
            if (!wraparound)
                return nullptr;
            i = below ? 0 : n - 1;
        }
        TGuestTreeNode* c = nodes[size_t(i)];
        bool hidden = c->Hidden;
        for (const TGuestTreeNode* p = c->Parent; p && !hidden; p = p->Parent)
            hidden = p->Hidden;
        if (!hidden && !c->IsGroup && GuestMatches(c->GetNodeGuest(), findname, matchcase))
            return c;
        if (i == start)
            return nullptr;  // one pass is enough
    }
    return nullptr;
}

// Answers whether a match exists without touching the selection; it runs the same search as
// SelectGuestByName, so the two agree.
bool TGuestTreeviewFrame::FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                          bool wraparound)
{
    return findCandidate(findname, direction, matchcase, wraparound) != nullptr;
}

bool TGuestTreeviewFrame::SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                            bool wraparound)
{
    TGuestTreeNode* n = findCandidate(findname, direction, matchcase, wraparound);
    if (!n)
        return false;
    // findCandidate also finds members of closed groups, so the group is opened before the row is
    // made current and scrolled to the middle.
    const QModelIndex i = FModel->IndexOf(n);
    if (i.parent().isValid())
        FTree->expand(i.parent());
    FTree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FTree->scrollTo(i, QAbstractItemView::PositionAtCenter);
    return true;
}

// ---- menus and re-translation ----

const TQV_MenuItem* TGuestTreeviewFrame::MenuDefinition(const std::string& id) const
{
    return GuestTreeMainForm().MenuDefinition(id);
}

void TGuestTreeviewFrame::InitPopupMenu()
{
    // The menu has to exist before its entries can be searched for the submenu to connect.
    BuildPopupMenuFromDefinition();
    // The room submenu of SEATGUEST_SEL is rebuilt each time it opens.
    if (QAction* sel = FindFrameAction("SEATGUEST_SEL"))
        for (QAction* a : PopupMenu1->actions())
            if (auto* item = qobject_cast<QVMenuItem*>(a); item && item->Action() == sel && a->menu())
                connect(a->menu(), &QMenu::aboutToShow, this, [this, m = a->menu()] { BuildSeatGuestMenu(m); });
}

void TGuestTreeviewFrame::InitToolbar()
{
    TBaseTreeviewFrame::InitToolbar();
    BuildToolbarFromDefinition();
}

void TGuestTreeviewFrame::UpdateFormUIL()
{
    TBaseTreeviewFrame::UpdateFormUIL();
    TranslateFrameActions();
    FindTextStatic->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", "FINDGUEST", "Find guest")));
}

// ---- drags ----

bool TGuestTreeviewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FTree->viewport())
        return TBaseTreeviewFrame::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        const TGuestTreeNode* n = FModel->NodeOf(FTree->indexAt(m->position().toPoint()));
        TQV_GuestBase* obj = n ? (n->IsGroup ? static_cast<TQV_GuestBase*>(n->GetNodeGroup()) : n->GetNodeGuest()) : nullptr;
        // A press only arms the drag, and only on a guest or group the user is authorised for. The
        // event is passed on, so the tree still selects the row as usual.
        FDragPending = m->button() == Qt::LeftButton && obj && obj->UserAuthorized();
        if (FDragPending)
            FDragStart = m->position().toPoint();
    } else if (event->type() == QEvent::MouseMove && FDragPending) {
        auto* m = static_cast<QMouseEvent*>(event);
        // The button may have been released where this view did not hear of it; the next move
        // without the button then disarms the drag.
        if (!(m->buttons() & Qt::LeftButton)) {
            FDragPending = false;
        } else {
            const QPoint p = m->position().toPoint();
            const int threshold = QApplication::startDragDistance();
            // Either direction is enough. With a distance of 10 and a press at (100, 50), the
            // point (106, 59) does not start a drag yet, but (110, 50) does.
            if (std::abs(p.x() - FDragStart.x()) >= threshold || std::abs(p.y() - FDragStart.y()) >= threshold) {
                // Disarmed before the drag starts, so that a mouse move arriving while it runs
                // cannot start a second one.
                FDragPending = false;
                StartTreeDrag();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        FDragPending = false;
    }
    return QWidget::eventFilter(watched, event);
}

void TGuestTreeviewFrame::StartTreeDrag()
{
    // startDrag is protected in the view. A derived class may take its address through its own
    // name, and the resulting member pointer then works on any TGuestTreeView; no object of this
    // helper is made.
    struct Access : TGuestTreeView {
        static void Start(TGuestTreeView* v)
        {
            void (TGuestTreeView::*start)(Qt::DropActions) = &Access::startDrag;
            (v->*start)(Qt::MoveAction);
        }
    };
    Access::Start(FTree);
}

// Selected groups stand for their shown members, so a filter also limits what is dragged. Guests
// the user is not authorised for are left out, and null is returned if nobody remains.
std::shared_ptr<TGuestDragObject> TGuestTreeviewFrame::MakeDragObject() const
{
    if (!FTree->selectionModel()->hasSelection())
        return nullptr;
    auto drag = std::make_shared<TGuestDragObject>();
    auto add = [&](TGuestTreeNode* n) {
        if (TQV_Guest* g = n->GetNodeGuest(); g && g->UserAuthorized())
            drag->AddGuestTreeNode(FTree, n);
    };
    for (TGuestTreeNode* n : SelectedNodes()) {
        if (!n->IsGroup)
            add(n);
        else
            for (const auto& c : n->Children)
                if (!c->Hidden)
                    add(c.get());
    }
    return drag->Guests().empty() ? nullptr : drag;
}

// Decides by the kind of payload which action a drop would have: a database entry is copied,
// guests are moved, a role or picture is linked. A text that does not decode is refused.
Qt::DropAction TGuestTreeviewFrame::DragOver(const std::string& mime, const QModelIndex& node, bool onNode) const
{
    std::shared_ptr<TQVDragPayload> payload = DecodeDragMime(mime);
    if (!payload)
        return Qt::IgnoreAction;
    if (dynamic_cast<TDBEntryDragObject*>(payload.get()))
        return Qt::CopyAction;
    if (dynamic_cast<TGuestDragObject*>(payload.get()))
        return Qt::MoveAction;
    if (dynamic_cast<TRoleImageDragObject*>(payload.get()))
        return onNode ? Qt::LinkAction : Qt::IgnoreAction;
    if (auto* role = dynamic_cast<TRoleDragObject*>(payload.get())) {
        const TGuestTreeNode* n = FModel->NodeOf(node);
        // Exactly one role without any guest group can be linked, and only to a guest's row.
        // Dragging two roles at once, or a role that already has a group, is refused.
        const bool one = role->DraggedRoles().size() == 1 && role->DraggedGuestGroups().empty();
        const bool ok = one && onNode && n && !n->IsGroup && !role->DraggedRoles().front()->GetGuestGroup();
        return ok ? Qt::LinkAction : Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

namespace {
// The selected nodes and the repaint a role or picture drop asks of the tree.
class TGuestTreeRoleDrop : public IQVRoleDropTree {
public:
    explicit TGuestTreeRoleDrop(TGuestTreeviewFrame* frame) : FFrame(frame) {}
    std::vector<IQVTreeNode*> SelectedNodes() override
    {
        std::vector<IQVTreeNode*> out;
        for (TGuestTreeNode* n : FFrame->SelectedNodes())
            out.push_back(n);
        return out;
    }
    void Repaint() override { FFrame->TreeView()->viewport()->update(); }

private:
    TGuestTreeviewFrame* FFrame;
};
} // namespace

// Returns true if the payload took the drop. DragOver is asked again first, so a drop that would
// be refused while hovering is refused here too, whoever calls.
bool TGuestTreeviewFrame::DragDrop(const std::string& mime, const QModelIndex& node, bool onNode, bool above)
{
    std::shared_ptr<TQVDragPayload> payload = DecodeDragMime(mime);
    if (!payload || DragOver(mime, node, onNode) == Qt::IgnoreAction)
        return false;
    TGuestTreeNode* n = FModel->NodeOf(node);
    // Without a node the mode is dmNowhere whatever above says, which lets guests be dropped on
    // the empty area.
    const TQVDropMode mode = !n ? TQVDropMode::dmNowhere : above ? TQVDropMode::dmAbove : TQVDropMode::dmOnNode;
    if (auto* db = dynamic_cast<TDBEntryDragObject*>(payload.get())) {
        db->DropOnTreeNode();
        return true;
    }
    if (auto* guests = dynamic_cast<TGuestDragObject*>(payload.get())) {
        // Each guest moved would refill both trees and the quick entry: the lists hear
        // of the drop once.
        {
            IQVEventMainForm* mf = GetEventMainForm();
            THeldListNotices held(mf ? &mf->Listeners() : nullptr);
            guests->DropOnTreeNode(FTree, n, mode);
        }
        if (IQVEventHost* h = GetEventHost())
            h->NotifyGuestListChange(false);
        return true;
    }
    // What remains are role and picture drops, and they need a node to act on.
    if (!n)
        return false;
    TGuestTreeRoleDrop tree(this);
    if (auto* image = dynamic_cast<TRoleImageDragObject*>(payload.get()))
        return image->DropOnTreeNode(tree, n);
    if (auto* role = dynamic_cast<TRoleDragObject*>(payload.get()))
        return role->DropOnTreeNode(tree, n, mode);
    return false;
}

// ---- the second tree's frame ----

TGuestTreeviewFrame2::TGuestTreeviewFrame2(QWidget* parent) : TGuestTreeviewFrame(parent)
{
    // Added here and not in createActions, which the base constructor runs for both trees. It has
    // no handler of its own in this frame.
    QAction* db = AddFrameAction("DATABASE", {});
    db->setCheckable(true);
}

// Gives this frame names apart from those of the first tree, since both exist side by side.
void TGuestTreeviewFrame2::SetIdentifiers() { SetFrameNames("GUESTTREE2", "GuestTree2", "GT2COLUMN"); }

void TGuestTreeviewFrame2::InitializeFrame() { TGuestTreeviewFrame::InitializeFrame(); }

} // namespace qv
