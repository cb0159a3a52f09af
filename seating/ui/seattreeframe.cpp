/*
 * Shows the open event's tables and their seats as a two-level tree that can be filtered, sorted,
 * searched and used to unseat, categorise and drag guests. The model keeps GUIDs instead of object
 * pointers and looks live objects up through the open seating, so a lookup may give null for a
 * valid index. The frame fills the model from the room roots, restores the view by GUID and caches
 * the selected rows until the selection or the model changes. Filter results live both in the
 * model's flags and in the view's hidden rows, which must be set together.
 */
#include "seating/ui/seattreeframe.h"

#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/rooms.h"
#include "event/ui/payloaddrag.h"
#include "model/eventhost.h"
#include "model/guestdrag.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seating/guestseater.h"
#include "seating/seating.h"
#include "seating/ui/progressdialog.h"
#include "seating/ui/seatinguihost.h"
#include "ui/controls/commondialogs.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/treeviewstate.h"

#include <QDragMoveEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qv {

namespace {

QString seatTreeLabel(const char* key, const char* def)
{
    return QString::fromStdString(GetUILText("UI_LABELS", key, def));
}

QString translatedField(const std::string& id) { return QString::fromStdString(GetUILText("DATA_TEXT", id, id)); }

// The seats a table-like object shows: neither hidden nor blocked, in seat order.
std::vector<TQV_Seat*> shownSeatsOf(TQV_Object* table, std::vector<TGUID>* all = nullptr)
{
    TQV_ObjectList list;
    table->GetSeats(list);
    std::vector<TQV_Seat*> seats;
    for (TQV_Object* o : list) {
        auto* s = dynamic_cast<TQV_Seat*>(o);
        if (!s)
            continue;
        // The GUIDs of hidden and blocked seats are collected too, so TableAt can still reach a
        // table when none of its seats is shown in the tree.
        if (all)
            all->push_back(s->GetUniqueID());
        if (!s->HasFlag(sfHidden) && !s->HasFlag(sfBlocked))
            seats.push_back(s);
    }
    return seats;
}

// A guest dropped on a table-like node: the first free seat reserved for the
// guest's role, else the first free seat.
void seatOnTableLike(TQV_Object* target, TQV_Guest* guest)
{
    // A real table places the guest by its own SetGuest; the seat search below serves the other
    // objects that hold seats.
    if (auto* table = dynamic_cast<TQV_Table*>(target)) {
        table->SetGuest(guest);
        return;
    }
    TQV_ObjectList list;
    target->GetSeats(list);
    // Seats with a negative FSeatRole are passed over here and left to the second loop, which
    // ignores roles.
    for (TQV_Object* o : list)
        if (auto* s = dynamic_cast<TQV_Seat*>(o); s && s->FSeatRole >= 0 && !s->IsOccupied() && s->FSeatRole == guest->FRoleID) {
            s->SetGuest(guest);
            return;
        }
    for (TQV_Object* o : list) {
        auto* s = dynamic_cast<TQV_Seat*>(o);
        if (!s)
            continue;
        // Meeting the guest himself before a free seat ends the search, so he stays put. With seat
        // 1 taken by another, the guest on seat 2 and seat 3 free, nothing changes; with seat 1
        // free he moves there. When no seat is free the drop has no effect.
        TQV_Guest* occupant = s->GetGuest();
        if (occupant == guest)
            return;
        if (!occupant) {
            s->SetGuest(guest);
            return;
        }
    }
}

QString upperText(const std::string& s) { return QString::fromStdString(s).toUpper(); }

// The open event's seat assignment with its index of all seats by GUID.
TRoomSeating* seatIndex() { return dynamic_cast<TRoomSeating*>(OpenSeating()); }

} // namespace

// ---------------------------------------------------------------------------------
// The model

TSeatTreeModel::TSeatTreeModel(TSeatTreeviewFrame* frame) : QAbstractItemModel(frame), FFrame(frame)
{
    // Texts compare without regard to case and, with numeric mode off, digit by digit: a text of
    // 10 sorts before a text of 2.
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    FCollator.setNumericMode(false);
}

TSeatTreeModel::~TSeatTreeModel() = default;

// Rebuilds all nodes from the room roots, skipping null roots. Order keeps the fill sequence,
// which sort returns to for a negative column, while Row is the present position that parent
// reads. Two tables from one root and one from the next get Order 0, 1 and 2, and the same Row
// until a sort moves them. Each seat starts with its visible flag on.
void TSeatTreeModel::Fill(const std::vector<TQV_Object*>& roomRoots)
{
    beginResetModel();
    FTables.clear();
    int32_t order = 0;
    for (TQV_Object* root : roomRoots) {
        if (!root)
            continue;
        TQV_ObjectList tables;
        root->GetTables(tables);
        for (TQV_Object* t : tables) {
            auto node = std::make_unique<TTableNode>();
            node->Guid = t->GetUniqueID();
            node->Order = order++;
            node->Row = int32_t(FTables.size());
            int32_t k = 0;
            for (TQV_Seat* s : shownSeatsOf(t, &node->AllSeats))
                node->Seats.push_back({s->GetUniqueID(), k++, true});
            FTables.push_back(std::move(node));
        }
    }
    endResetModel();
}

void TSeatTreeModel::Clear()
{
    beginResetModel();
    FTables.clear();
    endResetModel();
}

// A full reset, because the column count enters into every index the model hands out. The nodes
// stay as they are, but views drop their selection and current index.
void TSeatTreeModel::SetColumns(std::vector<TSeatTreeColumn> columns)
{
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

int TSeatTreeModel::SeatCount() const
{
    int n = 0;
    for (const auto& t : FTables)
        n += int(t->Seats.size());
    return n;
}

// Gives the identity that outlasts sorts and refills, where rows do not. An invalid index or a row
// beyond the nodes gives the empty GUID instead of reading past the end.
TGUID TSeatTreeModel::GUIDOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    if (TTableNode* t = tableOf(index))
        return size_t(index.row()) < t->Seats.size() ? t->Seats[size_t(index.row())].Guid : TGUID{};
    return size_t(index.row()) < FTables.size() ? FTables[size_t(index.row())]->Guid : TGUID{};
}

// Null for a table index, without an open seating, or when the seat's GUID is no longer found.
// Callers must check the result even for a valid index.
TQV_Seat* TSeatTreeModel::SeatAt(const QModelIndex& index) const
{
    if (!IsSeatIndex(index))
        return nullptr;
    TRoomSeating* seating = seatIndex();
    return seating ? seating->SeatByGuid(GUIDOf(index)) : nullptr;
}

// The seating index is asked for seats, not tables, so the table is found by climbing from one of
// its seats. The first seat whose parents include the table's GUID ends the search; a table with
// no findable seat gives null.
TQV_Object* TSeatTreeModel::TableAt(const QModelIndex& index) const
{
    if (!IsTableIndex(index) || size_t(index.row()) >= FTables.size())
        return nullptr;
    TRoomSeating* seating = seatIndex();
    if (!seating)
        return nullptr;
    const TTableNode& t = *FTables[size_t(index.row())];
    // A live seat of the table leads up to the table, which holds its seats.
    for (const TGUID& g : t.AllSeats)
        if (TQV_Seat* s = seating->SeatByGuid(g))
            for (TQV_Object* o = s->GetParent(); o; o = o->GetParent())
                if (o->GetUniqueID() == t.Guid)
                    return o;
    return nullptr;
}

TQV_Object* TSeatTreeModel::ObjectAt(const QModelIndex& index) const
{
    return IsSeatIndex(index) ? static_cast<TQV_Object*>(SeatAt(index)) : TableAt(index);
}

bool TSeatTreeModel::SeatVisible(const QModelIndex& index) const
{
    if (!IsSeatIndex(index))
        return true;
    TTableNode* t = tableOf(index);
    return t->Seats[size_t(index.row())].Visible;
}

// Sets the model's flag alone. The caller must also hide or show the row in the view, as
// ApplyFilter does, or the counts and searches would disagree with the screen.
void TSeatTreeModel::SetSeatVisible(const QModelIndex& index, bool visible)
{
    if (IsSeatIndex(index))
        tableOf(index)->Seats[size_t(index.row())].Visible = visible;
}

// Lists each table followed by its seats, top to bottom. Tables with 2 and 1 seats give five
// entries: table, seat, seat, table, seat. The searches step through this list, so its order is
// what above and below mean to them.
std::vector<QModelIndex> TSeatTreeModel::AllNodes() const
{
    std::vector<QModelIndex> nodes;
    for (int r = 0; r < int(FTables.size()); ++r) {
        const QModelIndex t = index(r, 0);
        nodes.push_back(t);
        for (int s = 0; s < int(FTables[size_t(r)]->Seats.size()); ++s)
            nodes.push_back(index(s, 0, t));
    }
    return nodes;
}

// A table index carries a null internal pointer, a seat index the pointer to its table's node.
// Sorting moves the owning unique pointers and not the nodes, so the pointers stay good until Fill
// or Clear frees the nodes.
QModelIndex TSeatTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return size_t(row) < FTables.size() ? createIndex(row, column, nullptr) : QModelIndex();
    if (!IsTableIndex(parent) || size_t(parent.row()) >= FTables.size())
        return {};
    TTableNode* t = FTables[size_t(parent.row())].get();
    return size_t(row) < t->Seats.size() ? createIndex(row, column, t) : QModelIndex();
}

// Reads the row kept in the table node instead of searching FTables, so the cost does not grow
// with the tables. This holds only while Row matches the node's position, which Fill and sort see
// to.
QModelIndex TSeatTreeModel::parent(const QModelIndex& child) const
{
    ++FParentCalls;
    if (!IsSeatIndex(child))
        return {};
    return createIndex(tableOf(child)->Row, 0, nullptr);
}

// Children hang on column 0 of a table, as Qt's tree views expect; seats have none.
int TSeatTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FTables.size());
    if (IsTableIndex(parent) && parent.column() == 0 && size_t(parent.row()) < FTables.size())
        return int(FTables[size_t(parent.row())]->Seats.size());
    return 0;
}

// At least one column, since index refuses a column beyond the count and would otherwise give no
// nodes before the columns are set.
int TSeatTreeModel::columnCount(const QModelIndex&) const { return std::max(1, int(FColumns.size())); }

QString TSeatTreeModel::CellText(const QModelIndex& index) const
{
    const int c = index.column();
    if (IsTableIndex(index)) {
        if (c != 0)
            return {};
        TQV_Object* t = TableAt(index);
        if (!t)
            return {};
        // The table's line is one text in column 0. With 8 seats, 5 of them occupied, the default
        // mask ends in 8 Seats, 5 occupied, 3 unoccupied.
        int32_t total = 0, occupied = 0;
        t->CalcSeatCount(total, occupied);
        const std::string mask =
            GetUILText("UI_LABELS", "TABLE_ADDINFOMASK", "Table '%s' (%d Seats, %d occupied, %d unoccupied)");
        return QString::fromStdString(Format(mask, t->GetTableID(), total, occupied, total - occupied));
    }
    TQV_Seat* seat = SeatAt(index);
    if (!seat || size_t(c) >= FColumns.size())
        return {};
    const TSeatTreeColumn& col = FColumns[size_t(c)];
    // The seat's own column shows the guest's name in brackets, or the empty seat label. The other
    // columns show the field's value in the form its datatype asks for.
    if (SameAsciiNoCase(col.Field, "OBJECTNAME")) {
        if (seat->IsOccupied())
            return QString::fromStdString("[" + seat->GetFieldValue("NAME") + "]");
        return seatTreeLabel("EMPTY_SEAT", "Empty Seat");
    }
    const std::string value = seat->GetFieldValue(col.Field);
    switch (col.Type) {
    case TQVDatatype::qvStringTranslate: return translatedField(value);
    case TQVDatatype::qvBoolean: return TextToBool(value, false) ? QString(QChar(0x2713)) : QString();
    default: return QString::fromStdString(value);
    }
}

QVariant TSeatTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const bool table = IsTableIndex(index);
    switch (role) {
    case Qt::DisplayRole: return CellText(index);
    case Qt::FontRole:
        if (table) {
            QFont f = FFrame->font();
            f.setBold(true);
            return f;
        }
        // The tick of a boolean column is an ordinary character, drawn larger by this 14-point
        // font.
        if (size_t(index.column()) < FColumns.size() && FColumns[size_t(index.column())].Type == TQVDatatype::qvBoolean) {
            QFont f = FFrame->font();
            f.setPointSize(14);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (size_t(index.column()) < FColumns.size()) {
            const TQVDatatype t = FColumns[size_t(index.column())].Type;
            if (t == TQVDatatype::qvBoolean)
                return int(Qt::AlignCenter);
            if (t == TQVDatatype::qvInteger)
                return int(Qt::AlignRight | Qt::AlignVCenter);
        }
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // The picture belongs to seats in the first column. This is asked for on repaints, and
    // SeatImage answers repeated looks from its cache.
    case Qt::DecorationRole:
        if (!table && index.column() == 0)
            if (TQV_Seat* s = SeatAt(index))
                return FFrame->SeatImage(s);
        return {};
    case Qt::SizeHintRole: return QSize(-1, table ? 32 : 26);
    default: return {};
    }
}

QVariant TSeatTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A negative section becomes a huge number as size_t and so fails the same range test as one
    // beyond the last column.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || size_t(section) >= FColumns.size())
        return {};
    return translatedField(FColumns[size_t(section)].Field);
}

// Every valid node takes drops, but a drag can start only on an occupied seat. MakeDragObject
// tests this again, together with the user's right to change the seating.
Qt::ItemFlags TSeatTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (IsSeatIndex(index))
        if (TQV_Seat* s = SeatAt(index); s && s->IsOccupied())
            f |= Qt::ItemIsDragEnabled;
    return f;
}

// The text a seat is sorted by. Column 0 uses the plain name without the brackets CellText adds,
// and free seats use their label, so they gather where that label falls in the alphabet. Other
// columns use the raw field value, not its translated form. A seat that is not found sorts as an
// empty text.
QString TSeatTreeModel::sortText(TQV_Seat* seat, int column) const
{
    if (!seat)
        return {};
    if (column == 0) {
        if (!seat->IsOccupied())
            return seatTreeLabel("EMPTY_SEAT", "Empty Seat");
        return QString::fromStdString(seat->GetFieldValue("NAME"));
    }
    if (size_t(column) >= FColumns.size())
        return {};
    return QString::fromStdString(seat->GetFieldValue(FColumns[size_t(column)].Field));
}

// Sorts tables and seats in place and carries the persistent indexes to the new rows by GUID. A
// negative column restores the fill order. Tables go back to fill order first, so equal ids, and
// all tables when sorting by another column than the first, stand in that order. Seats start from
// their present order, so equal seats keep the order of the sort before.
void TSeatTreeModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    // The GUIDs must be read before any row moves; afterwards the same row would name another
    // node.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<TGUID, bool>> keys; // GUID, is seat
    for (const QModelIndex& i : before)
        keys.emplace_back(GUIDOf(i), IsSeatIndex(i));

    const auto byOrder = [](const auto& a, const auto& b) { return a->Order < b->Order; };
    if (column < 0) {
        std::stable_sort(FTables.begin(), FTables.end(), byOrder);
        for (auto& t : FTables)
            std::stable_sort(t->Seats.begin(), t->Seats.end(),
                             [](const TSeatRow& a, const TSeatRow& b) { return a.Order < b.Order; });
    } else {
        const bool desc = order == Qt::DescendingOrder;
        std::stable_sort(FTables.begin(), FTables.end(), byOrder);
        if (column == 0) {
            // Tables compare by their sort ids in the first column only.
            std::vector<QString> ids;
            for (int r = 0; r < int(FTables.size()); ++r) {
                TQV_Object* t = TableAt(index(r, 0));
                ids.push_back(t ? QString::fromStdString(t->GetTableSortID()) : QString());
            }
            // Positions are sorted instead of nodes, so each sort id is fetched just once. Ids C,
            // A, B give the positions 1, 2, 0, and the tables are then taken in that order.
            std::vector<size_t> perm(ids.size());
            for (size_t k = 0; k < perm.size(); ++k)
                perm[k] = k;
            std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) {
                // Descending turns the comparison round instead of reversing the result, so tables
                // with equal ids keep their fill order in both directions.
                const int c = FCollator.compare(ids[a], ids[b]);
                return desc ? c > 0 : c < 0;
            });
            // Each position occurs once in perm, so each node is moved out once and none is lost
            // or left null.
            std::vector<std::unique_ptr<TTableNode>> sorted;
            sorted.reserve(perm.size());
            for (size_t k : perm)
                sorted.push_back(std::move(FTables[k]));
            FTables = std::move(sorted);
        }
        for (auto& t : FTables) {
            std::vector<QString> texts;
            TRoomSeating* seating = seatIndex();
            // The texts are fetched once per seat before the sort; fetching them inside the
            // comparison would repeat the GUID and field lookups many times.
            std::vector<std::pair<QString, TSeatRow>> rows;
            for (const TSeatRow& s : t->Seats)
                rows.emplace_back(sortText(seating ? seating->SeatByGuid(s.Guid) : nullptr, column), s);
            std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
                const int c = FCollator.compare(a.first, b.first);
                return desc ? c > 0 : c < 0;
            });
            for (size_t k = 0; k < rows.size(); ++k)
                t->Seats[k] = rows[k].second;
        }
    }
    // Row must be right before the new indexes are made and before views call parent again, or
    // seats would be shown under the wrong table.
    for (int r = 0; r < int(FTables.size()); ++r)
        FTables[size_t(r)]->Row = r;

    // Where each node went, looked up once per held index: a search of the rows for each
    // grew with the rows times the indexes. The first node of a GUID wins, as it did.
    std::unordered_map<TGUID, std::pair<int, int>> tableAt, seatAt;  // table row, seat row
    for (int r = 0; r < int(FTables.size()); ++r) {
        const TTableNode& t = *FTables[size_t(r)];
        ++FHeldRowVisits;
        // The table at row 2 is filed as 2 and -1, the second seat below it as 2 and 1.
        tableAt.try_emplace(t.Guid, r, -1);
        for (int s = 0; s < int(t.Seats.size()); ++s) {
            ++FHeldRowVisits;
            seatAt.try_emplace(t.Seats[size_t(s)].Guid, r, s);
        }
    }
    QModelIndexList after;
    after.reserve(before.size());
    // The two lists are paired by position, so a node that is not found adds an invalid index
    // instead of being left out. The column is kept from the old index, as a sort moves rows only.
    for (size_t k = 0; k < keys.size(); ++k) {
        const int col = before[int(k)].column();
        const auto& at = keys[k].second ? seatAt : tableAt;
        const auto it = at.find(keys[k].first);
        if (it == at.end())
            after.push_back(QModelIndex());
        else if (keys[k].second)
            after.push_back(index(it->second.second, col, index(it->second.first, 0)));
        else
            after.push_back(index(it->second.first, col));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// ---------------------------------------------------------------------------------
// The tree control

TSeatTreeView::TSeatTreeView(TSeatTreeviewFrame* frame) : FFrame(frame)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

void TSeatTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A table line is one band across all columns, so its text can run on over them.
    if (FFrame->Model()->IsTableIndex(index))
        painter->fillRect(option.rect, TSeatTreeviewFrame::kTableBackground);
    // The base class draws after the fill, so the cells' text lies on top of the band.
    TQVVirtualStringTree::drawRow(painter, option, index);
}

// Replaces Qt's own drag of model data by a payload of live guests. A null payload, given for a
// free seat or a missing right, or one without guests starts no drag.
void TSeatTreeView::startDrag(Qt::DropActions)
{
    std::shared_ptr<TGuestDragObject> payload = FFrame->MakeDragObject(currentIndex());
    if (payload && !payload->Guests().empty())
        RunPayloadDrag(this, payload, Qt::MoveAction);
}

namespace {
// Null when the data carries no payload or one of another kind, since the cast of a null or
// foreign payload gives null.
std::shared_ptr<TGuestDragObject> guestPayloadOf(const QMimeData* mime)
{
    return std::dynamic_pointer_cast<TGuestDragObject>(PayloadOfMime(mime));
}

// True when the position lies more than one pixel inside the row's upper and lower edge. A row
// with top 100 and height 26 has its bottom at 125, so y from 102 to 123 counts. The x position
// does not matter.
bool dropLandsOnNode(const QTreeView* tree, const QModelIndex& index, const QPoint& pos)
{
    if (!index.isValid())
        return false;
    const QRect r = tree->visualRect(index);
    return pos.y() > r.top() + 1 && pos.y() < r.bottom() - 1;
}
} // namespace

void TSeatTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag of another process carries no live payload: refused.
    if (guestPayloadOf(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TSeatTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto payload = guestPayloadOf(event->mimeData());
    const QPoint pos = event->position().toPoint();
    const QModelIndex node = indexAt(pos);
    if (payload && FFrame->DragOver(payload.get(), node, dropLandsOnNode(this, node, pos))) {
        // The action is set to move whatever the drag proposes, so modifier keys cannot turn it
        // into a copy.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TSeatTreeView::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void TSeatTreeView::dropEvent(QDropEvent* event)
{
    const auto payload = guestPayloadOf(event->mimeData());
    const QPoint pos = event->position().toPoint();
    const QModelIndex node = indexAt(pos);
    // The payload may be null here; DragDrop tests it before seating anyone.
    FFrame->DragDrop(payload.get(), node, dropLandsOnNode(this, node, pos));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// ---------------------------------------------------------------------------------
// The frame

TSeatTreeviewFrame::TSeatTreeviewFrame(QWidget* parent)
    : TSBaseTreeviewFrame(parent, new TSeatTreeView(this)), FModel(new TSeatTreeModel(this))
{
    setObjectName(QStringLiteral("SeatTreeviewFrame"));
    SeatListTreeView->setModel(FModel);
    SeatListTreeView->TrackCurrentPart();
    // The cached rows are plain model indexes, which a change of selection, rows or layout makes
    // stale, so each such signal drops them. The connection to selectionChanged is made before the
    // one for the status line further down: Qt calls slots in the order of connection, and the
    // count there must not read the old rows.
    const auto forget = [this] { FSelectedRowsValid = false; };
    connect(SeatListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, forget);
    connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, forget);
    connect(FModel, &QAbstractItemModel::rowsMoved, this, forget);
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    connect(FModel, &QAbstractItemModel::modelReset, this, forget);
    connect(FModel, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, forget);
    SeatListTreeView->setAllColumnsShowFocus(true);
    SeatListTreeView->setIconSize(QSize(26, 26));
    connect(SeatListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Multi-selection stays on one level: the current node's.
        const QModelIndex cur = SeatListTreeView->currentIndex();
        if (cur.isValid() && !FSelectingAll) {
            const bool seatLevel = FModel->IsSeatIndex(cur);
            // Rows on the current node's level are kept, the others only noted. With a seat
            // current, a selected table and seats 3 and 4 of the table at row 1 leave the pairs
            // 1,3 and 1,4.
            std::vector<std::pair<int, int>> kept;  // parent row (-1: none), row
            bool wrong = false;
            for (const QModelIndex& i : SelectedRowsOf(*SeatListTreeView)) {
                if (FModel->IsSeatIndex(i) != seatLevel)
                    wrong = true;
                else
                    kept.emplace_back(i.parent().isValid() ? i.parent().row() : -1, i.row());
            }
            if (wrong) {
                // The rows that stay, set anew in runs: Qt compares every deselected
                // range with every selected one, the seats times the tables.
                std::sort(kept.begin(), kept.end());
                QItemSelection runs;
                const int last = FModel->columnCount() - 1;
                // A run grows while the parent stays the same and the next row is at most one
                // further. Rows 3, 4 and 7 of one table become the ranges 3 to 4 and 7 to 7. Every
                // range has a single parent, as Qt requires.
                for (size_t a = 0; a < kept.size();) {
                    size_t b = a;
                    while (b + 1 < kept.size() && kept[b + 1].first == kept[a].first && kept[b + 1].second <= kept[b].second + 1)
                        ++b;
                    const QModelIndex parent = kept[a].first < 0 ? QModelIndex() : FModel->index(kept[a].first, 0);
                    runs.append(QItemSelectionRange(FModel->index(kept[a].second, 0, parent), FModel->index(kept[b].second, last, parent)));
                    a = b + 1;
                }
                SeatListTreeView->ReplaceSelection(runs);  // its own changes tell the status line
                return;
            }
        }
        SelectionChanged();
    });

    FFindDialog = new TQVFindDialog(this);
    FFindDialog->OnFind = [this](TQVFindDialog* d) {
        const std::string text(TrimView(d->FindText().toStdString()));
        if (!text.empty())
            SelectSeatByGuestName(text, d->Down() ? TSearchDirection::sdBelow : TSearchDirection::sdAbove);
    };

    auto noop = [] {};
    for (const char* name : {"ADDGROUP", "ADDPERSON", "REMOVEPERSON", "MODIFYSEAT", "SEATLIST_COLUMNS",
                             "SHOWGROUPTREE", "MODIFYGROUP", "REMOVEGROUP", "USERAUTH_SUBMENU"})
        AddFrameAction(name, noop);
    // Without an event host the action stays enabled, matching UnseatSelected, which makes the
    // same test again when it runs.
    AddFrameAction("UNSEATSEATS", [this] { UnseatSelected(); }, [](QAction* a) {
        IQVEventHost* h = GetEventHost();
        a->setEnabled(!h || h->IsUserAuthorized("Auth_seating_modify"));
    });
    AddFrameAction("SEATLIST_SHOWFILTER", [this] { UpdateFilter(); }, [this](QAction* a) {
        a->setEnabled(true);
        const std::string id = FCurrentFilter ? FCurrentFilter->FilterID() : "FILTER_NONE";
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", id, id)));
        if (FCurrentFilter)
            if (QAction* f = FindFrameAction(FCurrentFilter->FilterID()))
                a->setIcon(f->icon());
    });
    AddFrameAction("FINDGUEST", [this] { ShowFindBar(); },
                   [this](QAction* a) { a->setEnabled(FINDSEATBYGUESTUpdate()); });
    // The numbers are the category values: setAuthCategory casts them straight to TAuthCategory,
    // and authActionEnabled picks the user's right by them.
    const std::pair<const char*, int> auth[] = {{"TOGGLE_USERAUTH_A", 1}, {"TOGGLE_USERAUTH_B", 2},
                                                {"TOGGLE_USERAUTH_C", 3}, {"TOGGLE_USERAUTH_D", 4},
                                                {"TOGGLE_USERAUTH_ALL", 0}};
    for (const auto& [name, tag] : auth) {
        // Before C++20 a lambda cannot capture a structured binding, hence the plain copy.
        const int t = tag;
        QAction* a = AddFrameAction(name, [this, t] { setAuthCategory(t); }, [this, t](QAction* act) {
            act->setEnabled(authActionEnabled(t));
            bool all = true;
            for (TQV_Seat* s : selectedSeats(true))
                all = all && int(s->GetSeatAuth()) == t;
            act->setChecked(all);
        });
        a->setCheckable(true);
        a->setData(tag);
        SetActionGroupIndex(a, 3);
    }
}

// The listeners go first, so no list notice refills the tree while it is being taken down. The
// model is then emptied while the view still exists.
TSeatTreeviewFrame::~TSeatTreeviewFrame()
{
    UnregisterListeners();
    FModel->Clear();
}

void TSeatTreeviewFrame::InitializeFrame()
{
    SetFrameNames("SEATTREE", "SeatTree", "ST1COLUMN");
    // The seat picture is the base of the combined images.
    // A missing picture leaves the seats without their base image.
    FSeatImage.load(QString::fromStdString(GetImagePath("seatimg.png", "system")));
    FindTextStatic->setText(FindFrameAction("FINDGUEST") ? FindFrameAction("FINDGUEST")->text() : QString());
    // The seat filters of the filter set become actions of the frame.
    if (IQVSeatingUIHost* host = GetSeatingUIHost())
        if (const TQV_FilterSet* set = host->FilterSet())
            for (const auto& f : set->Filters()) {
                if (!SameAsciiNoCase(f->FilterType(), "SEATLIST_FILTER"))
                    continue;
                // The id is copied into the actions, which look the filter up again when chosen
                // instead of holding a pointer into the filter set.
                const std::string id = f->FilterID();
                QAction* a = AddFrameAction(id, [this, id] { ChooseSeatFilter(id); }, [this, id](QAction* act) {
                    act->setChecked(FCurrentFilter && SameAsciiNoCase(FCurrentFilter->FilterID(), id));
                });
                a->setCheckable(true);
            }
    TSBaseTreeviewFrame::InitializeFrame();
    FindTextStatic->setText(FindFrameAction("FINDGUEST")->text());
    FindTextStatic->adjustSize();
}

void TSeatTreeviewFrame::InitPopupMenu() { BuildPopupMenuFromDefinition(); }

void TSeatTreeviewFrame::InitToolbar()
{
    TSBaseTreeviewFrame::InitToolbar();
    BuildToolbarFromDefinition();
}

void TSeatTreeviewFrame::UpdateFormUIL()
{
    TSBaseTreeviewFrame::UpdateFormUIL();
    TranslateFrameActions();
    if (QAction* a = FindFrameAction("FINDGUEST"))
        FindTextStatic->setText(a->text());
}

// ---- columns ----

void TSeatTreeviewFrame::ReadColumnConfig()
{
    IQVSeatingUIHost* host = GetSeatingUIHost();
    ReadColumnSettings(host ? host->UserSettings() : nullptr, host ? host->ProgramConfig() : nullptr, kDefaultColumnFields,
                       "SEATLISTCOLUMNS_CHOICE", true);
    // A type given by the settings is kept; only an undefined one becomes integer, which makes
    // data align the column to the right.
    if (TFieldItem* f = FcolumnFields->GetByName("SEATNUMBER"); f && f->Datatype() == TQVDatatype::qvUndefined)
        f->SetDatatype(TQVDatatype::qvInteger);
    SeatListTreeView->header()->setSortIndicator(FSortColumn, FSortDirection);
}

void TSeatTreeviewFrame::LoadColumnConfig()
{
    ReadColumnConfig();
    // The first column always shows the seat or table itself.
    std::vector<std::string> texts{"OBJECTNAME:1"};
    // The seat's own field is skipped here because it already heads the list: NAME, OBJECTNAME,
    // SEATNUMBER becomes OBJECTNAME, NAME, SEATNUMBER.
    for (int i = 0; i < FcolumnFields->Count(); ++i)
        if (!SameAsciiNoCase(FcolumnFields->GetField(i)->FieldID(), "OBJECTNAME"))
            texts.push_back(FcolumnFields->GetField(i)->toString());
    // The fields are rebuilt from their texts after ClearFields, so their datatypes are saved by
    // field id first and given back to the new items.
    std::map<std::string, TQVDatatype> types;
    for (int i = 0; i < FcolumnFields->Count(); ++i)
        types[FcolumnFields->GetField(i)->FieldID()] = FcolumnFields->GetField(i)->Datatype();
    FcolumnFields->ClearFields();
    for (const std::string& t : texts)
        if (TFieldItem* f = FcolumnFields->addField(t))
            f->SetDatatype(types.count(f->FieldID()) ? types[f->FieldID()] : TQVDatatype::qvUndefined);
    FcolumnFields->GetByName("OBJECTNAME")->SetVisible(true);
}

void TSeatTreeviewFrame::WriteColumnConfig()
{
    IQVSeatingUIHost* host = GetSeatingUIHost();
    WriteColumnSettings(host ? host->UserSettings() : nullptr);
}

// A wish to hide OBJECTNAME is turned into showing it. The seat picture and sortText take column 0
// to be the seat itself, which would fail if another field moved up into it.
void TSeatTreeviewFrame::SetColumnVisible(const std::string& fieldid, bool visible)
{
    TSBaseTreeviewFrame::SetColumnVisible(fieldid, SameAsciiNoCase(fieldid, "OBJECTNAME") ? true : visible);
}

void TSeatTreeviewFrame::CreateFieldColumnActions()
{
    TSBaseTreeviewFrame::CreateFieldColumnActions();
    PopupMenu2->addSeparator();
    if (QAction* a = FindFrameAction("SELECTCOLUMNS"))
        PopupMenu2->addAction(a);
}

void TSeatTreeviewFrame::HeaderMenuPopup() { FillHeaderColumnActions(translatedField); }

// Turns the visible fields into model columns, then sets order and widths and refills the tree.
// Hidden fields are left out, so a column number is a position in columnlist and not in
// FcolumnFields.
void TSeatTreeviewFrame::CreateColumns()
{
    columnlist.clear();
    std::vector<TSeatTreeColumn> cols;
    std::vector<int> widths;
    if (FcolumnFields)
        for (int i = 0; i < FcolumnFields->Count(); ++i) {
            TFieldItem* f = FcolumnFields->GetField(i);
            if (!f->Visible())
                continue;
            cols.push_back({f->FieldID(), f->Datatype()});
            // The first field gets at least 200 pixels: 120 becomes 200, while 260 stays.
            widths.push_back(i == 0 ? std::max(200, int(f->Width())) : int(f->Width()));
            columnlist.emplace_back(f->FieldID(), f);
        }
    // The flag stays up while the program itself changes, moves and sizes the columns, which sets
    // these changes apart from the user's.
    FRestoringColumn = true;
    FModel->SetColumns(std::move(cols));
    QHeaderView* header = SeatListTreeView->header();
    // Undoes earlier moves by the user, one section at a time. From the visual order 2, 0, 1 the
    // first step gives 0, 2, 1 and the second 0, 1, 2. Sections already placed are not disturbed,
    // as the next one comes from further right.
    for (int i = 0; i < header->count(); ++i)
        header->moveSection(header->visualIndex(i), i);
    // A width of zero or less leaves the header's own width.
    for (size_t i = 0; i < widths.size(); ++i)
        if (widths[i] > 0)
            SeatListTreeView->setColumnWidth(int(i), widths[i]);
    FRestoringColumn = false;
    header->setSortIndicator(FSortColumn, FSortDirection);
    FillSeatTree(currentRoomRoots());
}

// ---- filling ----

std::vector<TQV_Object*> TSeatTreeviewFrame::currentRoomRoots() const
{
    // Stays empty without an open event or a room list of the expected type, and the tree is then
    // filled with nothing. Null entries may be passed on, as Fill skips them.
    std::vector<TQV_Object*> roots;
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    auto* rooms = ev ? dynamic_cast<TRoomList*>(ev->GetRoomList()) : nullptr;
    if (rooms)
        for (int32_t i = 0; i < rooms->GetCount(); ++i)
            roots.push_back(rooms->GetRoomGroup(i));
    return roots;
}

void TSeatTreeviewFrame::FillSeatTree(const TRoomList* rooms)
{
    std::vector<TQV_Object*> roots;
    if (rooms)
        for (int32_t i = 0; i < rooms->GetCount(); ++i)
            roots.push_back(rooms->GetRoomGroup(i));
    FillSeatTree(roots);
}

// Replaces the nodes while keeping the view's state. Fill destroys every index, so the state is
// saved before it and restored after it by GUID, the one thing old and new nodes share. Sorting
// comes before restoring, so the state is applied to rows in their final order. Updates are off
// meanwhile, so no half-built tree is painted.
void TSeatTreeviewFrame::FillSeatTree(const std::vector<TQV_Object*>& roomRoots)
{
    SeatListTreeView->setUpdatesEnabled(false);
    TTreeViewState state;
    const auto guidOf = [this](const QModelIndex& i) { return FModel->GUIDOf(i); };
    SeatListTreeView->SaveState(state, guidOf);
    // The focused node is left out of the state, so a refill does not restore it.
    state.FFocused = TGUID{};
    FModel->Fill(roomRoots);
    FTableCount = FModel->TableCount();
    FSeatCount = FModel->SeatCount();
    if (FAutoSort && FSortColumn >= 0)
        FModel->sort(FSortColumn, FSortDirection);
    SeatListTreeView->RestoreState(state, guidOf);
    SeatListTreeView->setUpdatesEnabled(true);
}

void TSeatTreeviewFrame::ClearSeatTree()
{
    FModel->Clear();
    FTableCount = FSeatCount = 0;
}

void TSeatTreeviewFrame::SortTree()
{
    // Qt carries a selection through a sort as one held index per selected cell, filed in
    // a table whose look-ups slow as it fills: after Select All nearly all of a header
    // click's work. Past a few ranges the selected rows go through the sort by their GUIDs
    // and come back in runs. A part made with the Current flag goes through as Qt's own:
    // only Qt keeps it apart from the rest.
    const TCurrentPartSelectionModel* sm = SeatListTreeView->CurrentPart();
    // Both conditions must hold: with few ranges, or with a part made by the Current flag, the
    // code below leaves the selection to Qt's persistent indexes.
    const bool carry = sm->selection().size() > kScatteredRanges && !sm->CurrentMade();
    // Read before the selection is cleared, since afterwards the model could no longer tell.
    const bool whole = sm->CurrentWhole();
    std::unordered_set<TGUID> carried;
    if (carry) {
        for (const QModelIndex& i : selectedRows())
            carried.insert(FModel->GUIDOf(i));
        // A sort selects nothing anew: Qt's own carrying tells of no change, and the
        // one-level rule, which would drop a level, is for clicks.
        const QSignalBlocker quiet(SeatListTreeView->selectionModel());
        SeatListTreeView->clearSelection();
    }
    FModel->sort(FSortColumn, FSortDirection);
    if (carry) {
        QItemSelection runs;
        const int last = FModel->columnCount() - 1;
        // Selects the carried rows below one parent in runs. If rows 1, 2 and 4 of six are
        // carried, the ranges are 1 to 2 and 4 to 4.
        const auto addRuns = [&](const QModelIndex& parent) {
            const int rows = FModel->rowCount(parent);
            for (int r = 0; r < rows;) {
                if (!carried.count(FModel->GUIDOf(FModel->index(r, 0, parent)))) {
                    ++r;
                    continue;
                }
                int end = r;
                while (end + 1 < rows && carried.count(FModel->GUIDOf(FModel->index(end + 1, 0, parent))))
                    ++end;
                runs.append(QItemSelectionRange(FModel->index(r, 0, parent), FModel->index(end, last, parent)));
                r = end + 1;
            }
        };
        // The invalid parent stands for the tables themselves; the loop after it covers the seats
        // of each table.
        addRuns({});
        for (int t = 0; t < FModel->TableCount(); ++t)
            addRuns(FModel->index(t, 0));
        const QSignalBlocker quiet(SeatListTreeView->selectionModel());
        SeatListTreeView->ReplaceSelection(runs);
        if (!whole)
            SeatListTreeView->SettleSelection();
        // The blocked signals also kept the constructor's connections from dropping the cached
        // rows, so it is done by hand.
        FSelectedRowsValid = false;
    }
    // Hidden rows follow their nodes.
    for (const QModelIndex& i : FModel->AllNodes())
        if (FModel->IsSeatIndex(i))
            SeatListTreeView->setRowHidden(i.row(), i.parent(), !FModel->SeatVisible(i));
    SeatListTreeView->header()->setSortIndicator(FSortColumn, FSortDirection);
}

// Seats or tables may have come or gone on a seat list change, so the tree is refilled. During a
// drop of the tree's own it is only repainted: a refill would destroy the nodes while dropGuests
// still uses its index. A guest list change needs just a repaint, because the cells read live
// values.
void TSeatTreeviewFrame::ListNotice(TListNotice notice)
{
    switch (notice) {
    case TListNotice::SeatListChange:
        if (!FInSeatListModify) {
            FillSeatTree(currentRoomRoots());
            update();
        }
        SeatListTreeView->viewport()->update();
        break;
    case TListNotice::GuestListChange: SeatListTreeView->viewport()->update(); break;
    case TListNotice::SeatListClear: ClearSeatTree(); break;
    default: break;
    }
}

// ---- filter, selection, status ----

void TSeatTreeviewFrame::ChooseSeatFilter(const std::string& filterid)
{
    // Without a host or for an unknown id the filter is null, which ApplyFilter takes as showing
    // every seat.
    IQVSeatingUIHost* host = GetSeatingUIHost();
    FCurrentFilter = host ? host->GetFilter(filterid) : nullptr;
    ApplyFilter(FCurrentFilter);
}

// Stores each seat's result in the model and hides its row to match; SortTree later reads the
// flags to hide the rows at their new places. A seat that is not found is hidden under a filter
// and shown without one. Tables stay visible even when all their seats are hidden. The status line
// is renewed because seats hidden under a selected table do not count.
void TSeatTreeviewFrame::ApplyFilter(TQV_Filter* filter)
{
    for (const QModelIndex& i : FModel->AllNodes()) {
        if (!FModel->IsSeatIndex(i))
            continue;
        TQV_Seat* seat = FModel->SeatAt(i);
        const bool visible = !filter || (seat && filter->EvaluateSeatFilter(seat));
        FModel->SetSeatVisible(i, visible);
        SeatListTreeView->setRowHidden(i.row(), i.parent(), !visible);
    }
    SelectionChanged();
}

// Gives one index in column 0 per selected row, tables and seats mixed, in the order of the
// selection's ranges. The reference points to the cache, whose contents change with the next
// selection or model change, so it must not be held across one.
const std::vector<QModelIndex>& TSeatTreeviewFrame::selectedRows() const
{
    if (FSelectedRowsValid)
        return FSelectedRows;
    FSelectedRows.clear();
    // Rows met before, per parent (a flag a row): a sorted set of every selected row made
    // Select All over tens of thousands of seats grow faster than the seats.
    std::unordered_map<int, std::vector<bool>> seen;  // parent row (-1 for a table) -> rows
    for (const QItemSelectionRange& r : SeatListTreeView->selectionModel()->selection()) {
        // A range that starts to the right of column 0 does not count as a selected row.
        if (!r.isValid() || r.left() > 0)
            continue;
        const QModelIndex parent = r.parent();
        std::vector<bool>& met = seen[parent.isValid() ? parent.row() : -1];
        // The flags are made when a parent is first met. Ranges 2 to 5 and 4 to 7 below one table
        // then give the rows 2 to 7 once each. The larger of the two sizes keeps a range that
        // reaches past the row count inside the vector.
        if (met.empty())
            met.resize(size_t(std::max(FModel->rowCount(parent), r.bottom() + 1)));
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (!met[size_t(row)]) {
                met[size_t(row)] = true;
                FSelectedRows.push_back(FModel->index(row, 0, parent));
            }
    }
    FSelectedRowsValid = true;
    return FSelectedRows;
}

// Rows of tables that are selected themselves: their seats count through them.
static std::vector<bool> selectedTableRows(const TSeatTreeModel& model, const std::vector<QModelIndex>& rows)
{
    // One flag per table row, built once, so that asking whether a seat's table is selected needs
    // no search through the selection.
    std::vector<bool> tables(size_t(model.rowCount()));
    for (const QModelIndex& i : rows)
        if (!model.IsSeatIndex(i) && i.row() >= 0 && size_t(i.row()) < tables.size())
            tables[size_t(i.row())] = true;
    return tables;
}

// A row of -1, which an invalid parent has, gives false.
static bool tableSelected(const std::vector<bool>& tables, int row)
{
    return row >= 0 && size_t(row) < tables.size() && tables[size_t(row)];
}

// Collects the live seats the selection stands for. A seat below a selected table is left to the
// table, so a table of 8 seats selected together with one of them gives 8 seats and not 9. The
// choice about hidden seats concerns selected tables alone; a seat selected by itself is taken
// either way.
std::vector<TQV_Seat*> TSeatTreeviewFrame::selectedSeats(bool withHiddenSeats) const
{
    std::vector<TQV_Seat*> seats;
    const std::vector<bool> tables = selectedTableRows(*FModel, selectedRows());
    for (const QModelIndex& i : selectedRows()) {
        if (FModel->IsSeatIndex(i)) {
            if (tableSelected(tables, i.parent().row()))
                continue;
            if (TQV_Seat* s = FModel->SeatAt(i))
                seats.push_back(s);
        } else if (TQV_Object* t = FModel->TableAt(i)) {
            // Asking the table itself also brings the hidden and blocked seats, which have no
            // node, and those a filter hides. The other branch goes through the nodes and takes
            // just the visible ones.
            if (withHiddenSeats) {
                TQV_ObjectList list;
                t->GetSeats(list);
                for (TQV_Object* o : list)
                    if (auto* s = dynamic_cast<TQV_Seat*>(o))
                        seats.push_back(s);
            } else {
                for (int r = 0; r < FModel->rowCount(i); ++r)
                    if (FModel->SeatVisible(FModel->index(r, 0, i)))
                        if (TQV_Seat* s = FModel->SeatAt(FModel->index(r, 0, i)))
                            seats.push_back(s);
            }
        }
    }
    return seats;
}

// Counts nodes without looking up live seats. A selected table with 8 seats, 3 of them hidden by
// the filter, plus one seat of another table gives 6.
int TSeatTreeviewFrame::GetSelCount() const
{
    int n = 0;
    const std::vector<bool> tables = selectedTableRows(*FModel, selectedRows());
    for (const QModelIndex& i : selectedRows()) {
        if (FModel->IsSeatIndex(i)) {
            n += tableSelected(tables, i.parent().row()) ? 0 : 1;
            continue;
        }
        for (int r = 0; r < FModel->rowCount(i); ++r)
            n += FModel->SeatVisible(FModel->index(r, 0, i)) ? 1 : 0;
    }
    return n;
}

// The totals are those of the last fill: FSeatCount includes seats hidden by a filter, but not the
// hidden or blocked ones that were given no node.
void TSeatTreeviewFrame::SelectionChanged()
{
    const std::string mask = GetUILText("UI_LABELS", "TXT_SEATS_TABLES_SELECTED", "%d of %d seats at %d tables selected");
    StatusBar1->setText(QString::fromStdString(Format(mask, GetSelCount(), FSeatCount, FTableCount)));
}

// ---- authorisation categories and unseating ----

bool TSeatTreeviewFrame::authActionEnabled(int tag) const
{
    // Three things are needed: the right to modify rooms, the user's own right for this category,
    // and the right to change each selected seat. Unlike unseating, this is refused when there is
    // no event host.
    IQVEventHost* h = GetEventHost();
    if (!h || !h->IsUserAuthorized("Auth_room_modify"))
        return false;
    IQVUser* user = h->GetCurrentUser();
    if (!user || tag > 7)
        return false;
    bool has = false;
    // The cases match the numbers given to the actions in the constructor. Values without a case,
    // such as 5 to 7, leave the right at false.
    switch (tag) {
    case 0: has = user->GetESeatAuth_All(); break;
    case 1: has = user->GetESeatAuth_A(); break;
    case 2: has = user->GetESeatAuth_B(); break;
    case 3: has = user->GetESeatAuth_C(); break;
    case 4: has = user->GetESeatAuth_D(); break;
    default: break;
    }
    if (!has)
        return false;
    IQVSeatingUIHost* host = GetSeatingUIHost();
    // Hidden seats are tested as well, because setAuthCategory changes them too. One seat the user
    // may not change disables the whole action.
    for (TQV_Seat* s : selectedSeats(true))
        if (host && !host->CanModifyObject(s))
            return false;
    return true;
}

// Tests the rights again, since the action's enabled state may be older than the selection. Seats
// already in the category are left alone, and a single notice follows after the last change
// instead of one per seat.
void TSeatTreeviewFrame::setAuthCategory(int tag)
{
    if (!authActionEnabled(tag))
        return;
    for (TQV_Seat* s : selectedSeats(true))
        if (int(s->GetSeatAuth()) != tag)
            s->SetSeatAuth(TAuthCategory(tag));
    if (IQVEventHost* h = GetEventHost())
        h->NotifySeatListChange(false);
}

void TSeatTreeviewFrame::UnseatSelected()
{
    // Unseating is a seating change: it needs the right the room view's unseat needs.
    if (IQVEventHost* h = GetEventHost(); h && !h->IsUserAuthorized("Auth_seating_modify"))
        return;
    // The guests are gathered before the first is unseated, so changes to the seating cannot
    // disturb the walk over the selected seats.
    std::vector<TQV_Guest*> guests;
    for (TQV_Seat* s : selectedSeats(true))
        if (TQV_Guest* g = s->GetGuest())
            guests.push_back(g);
    {
        auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
        // The batch exists only with an open event and spans the whole loop; it ends at the
        // closing brace, before the repaint.
        std::optional<TGuestListBatch> batch;
        if (ev)
            batch.emplace(ev->GetGuestList());
        for (TQV_Guest* g : guests)
            g->Unseat();
    }
    SeatListTreeView->viewport()->update();
}

// ---- images ----

QPixmap TSeatTreeviewFrame::SeatImage(TQV_Seat* seat) const
{
    // One more than the picture's number, so that 0 can mean no picture: image 4 is held as 5 and
    // drawn as 4 again. A seated guest goes before the seat's role, whose picture shows only on a
    // free seat.
    int index = 0;
    bool ghosted = false;
    if (TQV_Guest* g = seat->GetGuest()) {
        index = g->GetImageIndex() + 1;
    } else if (seat->GetSeatRole() > 0) {
        IQVRole* role = FindRole(seat->GetSeatRole());
        index = role ? role->GetImageIndex() + 1 : 0;
        ghosted = true;
    }
    const int auth = int(seat->GetSeatAuth());
    // Packs all that decides the look into one number, so seats that look alike share a pixmap.
    // Index 5, faded, category 2 gives 327680 + 256 + 2 = 327938. The category has the low 8 bits
    // and must stay below 256, or it would run into the bit for faded.
    const quint64 key = (quint64(uint32_t(index)) << 16) | (quint64(ghosted) << 8) | quint64(auth);
    if (auto it = FImageCache.constFind(key); it != FImageCache.constEnd())
        return *it;
    QImage img(26, 26, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The seat picture, the guest's or the seat role's picture centred on it (a
        // role's faded), and the seat category's mark.
        QPainter p(&img);
        if (!FSeatImage.isNull())
            p.drawImage(0, 0, FSeatImage);
        IQVControlsHost* ch = ControlsHost();
        TImageList* roles = ch ? ch->SmallRoleImages() : nullptr;
        if (roles && index > 0 && index <= roles->Count()) {
            p.setOpacity(ghosted ? 0.5 : 1.0);
            // A picture 16 pixels wide is drawn at (26 - 16) / 2 = 5 from the edge.
            roles->Draw(p, (26 - roles->Width()) / 2, (26 - roles->Height()) / 2, index - 1);
            p.setOpacity(1.0);
        }
        if (auth >= 0 && auth < AuthOverlayImages.Count())
            const_cast<TImageList&>(AuthOverlayImages).Draw(p, 10, 10, auth);
    }
    // The block above has ended the painter; the image must not be converted while one is still
    // drawing on it.
    QPixmap pm = QPixmap::fromImage(img);
    FImageCache.insert(key, pm);
    return pm;
}

// ---- searches ----

bool TSeatTreeviewFrame::GuestMatches(TQV_Guest* guest, const std::string& findname, bool matchcase)
{
    // An empty seat has no guest and does not match, so callers may pass the seat's guest
    // unchecked. A search text with an asterisk or question mark goes through a regular
    // expression, any other through a plain substring search.
    if (!guest)
        return false;
    const std::string trimmed(TrimView(findname));
    const bool wildcard = findname.find_first_of("*?") != std::string::npos;
    if (wildcard) {
        // The added asterisks let the pattern match anywhere in a name. Without case matching,
        // M?ller becomes *M?LLER*, and the names are put in upper case as well before they are
        // compared.
        std::string text = "*" + TransliterateToASCII(trimmed) + "*";
        if (!matchcase)
            text = upperText(text).toStdString();
        TRegexHandle re = CreateRegex(WildcardToRegex(text), 0);
        // A pattern that cannot be compiled matches nobody.
        if (!re)
            return false;
        const auto form = [matchcase](const std::string& s) { return matchcase ? s : upperText(s).toStdString(); };
        const std::string first = guest->GetGuestNameFirst(), last = guest->GetGuestNameLast();
        const std::string candidates[] = {guest->GetGuestName(), last, first, guest->GetGuestASCIIName(),
                                          TransliterateToASCII(first), TransliterateToASCII(last)};
        bool found = false;
        // The loop is left by break and not by return, so the handle is freed whether or not a
        // name matched.
        for (const std::string& c : candidates)
            if (MatchRegex(re, form(c))) {
                found = true;
                break;
            }
        FreeRegex(re);
        return found;
    }
    const QString upper = upperText(trimmed);
    const QString ascii = upperText(guest->GetGuestASCIIName());
    if (!matchcase)
        return upperText(guest->GetGuestName()).contains(upper) || upperText(guest->GetGuestName2()).contains(upper) ||
               ascii.contains(upper);
    const QString typed = QString::fromStdString(findname);
    return QString::fromStdString(guest->GetGuestName()).contains(typed) ||
           QString::fromStdString(guest->GetGuestName2()).contains(typed) ||
           QString::fromStdString(guest->GetGuestASCIIName()).contains(upper);
}

// Finds the next visible seat whose guest matches, starting from the first selected node. The step
// comes before the test, so the selected node is tried last and a repeated search moves on. With
// five nodes and node 3 selected, searching down visits 4, 0, 1, 2, 3; searching up visits 2, 1,
// 0, 4, 3. Without wraparound it ends at the edge of the list.
QModelIndex TSeatTreeviewFrame::findGuestNode(const std::string& findname, TSearchDirection direction, bool matchcase,
                                              bool wraparound) const
{
    const std::vector<QModelIndex> nodes = FModel->AllNodes();
    if (nodes.empty())
        return {};
    const bool below = direction == TSearchDirection::sdBelow;
    long start = below ? 0 : long(nodes.size()) - 1;
    bool fromSelection = false;
    for (size_t k = 0; k < nodes.size(); ++k)
        if (SeatListTreeView->selectionModel()->isRowSelected(nodes[k].row(), nodes[k].parent())) {
            start = long(k);
            fromSelection = true;
            break;
        }
    (void)fromSelection;
    const long n = long(nodes.size());
    const long step = below ? 1 : -1;
    long i = start;
    // Counting the visits ends the walk after one full round, even when wraparound is on and
    // nobody matches.
    for (long visited = 0; visited < n; ++visited) {
        i += step;
        if (i < 0 || i >= n) {
            if (!wraparound)
                return {};
            i = below ? 0 : n - 1;
        }
        const QModelIndex& node = nodes[size_t(i)];
        // Seats hidden by the filter are passed over, since a hit there could not be shown.
        if (FModel->IsSeatIndex(node) && FModel->SeatVisible(node))
            if (TQV_Seat* s = FModel->SeatAt(node))
                if (GuestMatches(s->GetGuest(), findname, matchcase))
                    return node;
    }
    return {};
}

bool TSeatTreeviewFrame::FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                         bool wraparound)
{
    return findGuestNode(findname, direction, matchcase, wraparound).isValid();
}

// Makes the found seat the only selected row and the current one, so the next search starts from
// it. Without a hit the selection is left as it was.
bool TSeatTreeviewFrame::SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                           bool wraparound)
{
    const QModelIndex node = findGuestNode(findname, direction, matchcase, wraparound);
    if (!node.isValid())
        return false;
    SeatListTreeView->selectionModel()->clearSelection();
    SeatListTreeView->selectionModel()->setCurrentIndex(
        node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    SeatListTreeView->scrollTo(node, QAbstractItemView::PositionAtCenter);
    return true;
}

// The search behind the find dialog: a plain comparison without case or wildcards in the two guest
// names, ending at the edge of the list instead of wrapping round.
bool TSeatTreeviewFrame::SelectSeatByGuestName(const std::string& findname, TSearchDirection direction)
{
    const std::vector<QModelIndex> nodes = FModel->AllNodes();
    const long n = long(nodes.size());
    const bool below = direction == TSearchDirection::sdBelow;
    // Starts one place outside the list, so without a selection the first step lands on the first
    // or last node. With five nodes that is 0 going down and 4 going up; with node 2 selected it
    // is 3 or 1.
    long i = below ? -1 : n;
    for (long k = 0; k < n; ++k)
        if (SeatListTreeView->selectionModel()->isRowSelected(nodes[size_t(k)].row(), nodes[size_t(k)].parent())) {
            i = k;
            break;
        }
    const QString text = upperText(findname);
    for (i += below ? 1 : -1; i >= 0 && i < n; i += below ? 1 : -1) {
        const QModelIndex& node = nodes[size_t(i)];
        if (!FModel->IsSeatIndex(node) || !FModel->SeatVisible(node))
            continue;
        TQV_Seat* s = FModel->SeatAt(node);
        TQV_Guest* g = s ? s->GetGuest() : nullptr;
        if (!g)
            continue;
        if (upperText(g->GetGuestName()).contains(text) || upperText(g->GetGuestName2()).contains(text)) {
            SeatListTreeView->selectionModel()->setCurrentIndex(
                node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            SeatListTreeView->scrollTo(node);
            return true;
        }
    }
    return false;
}

bool TSeatTreeviewFrame::FINDSEATBYGUESTUpdate() const
{
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    return ev && ev->GetGuestList().GetCount() > 0;
}

void TSeatTreeviewFrame::FINDSEATBYGUESTExecute()
{
    if (IQVSeatingUIHost* host = GetSeatingUIHost())
        FFindDialog->SetBackgroundColor(host->FormBackgroundColor());
    // The call does not wait for the dialog; each search arrives through the OnFind handler set in
    // the constructor.
    FFindDialog->show();
}

// ---- drag and drop ----

std::shared_ptr<TGuestDragObject> TSeatTreeviewFrame::MakeDragObject(const QModelIndex& node)
{
    // Starting a drag is a seating change, as in the room view.
    if (IQVEventHost* h = GetEventHost(); h && !h->IsUserAuthorized("Auth_seating_modify"))
        return nullptr;
    // The drag must begin on an occupied seat, but it carries the guests of the whole selection,
    // not just the one under the mouse.
    TQV_Seat* start = FModel->SeatAt(node);
    if (!start || !start->IsOccupied())
        return nullptr;
    auto drag = std::make_shared<TGuestDragObject>();
    for (const QModelIndex& i : SelectedRowsOf(*SeatListTreeView)) {
        if (FModel->IsSeatIndex(i)) {
            if (TQV_Seat* s = FModel->SeatAt(i); s && s->GetGuest())
                drag->AddGuest(s->GetGuest());
            continue;
        }
        // A selected table stands for the guests on its visible seats; those hidden by the filter
        // stay behind.
        for (int r = 0; r < FModel->rowCount(i); ++r) {
            const QModelIndex c = FModel->index(r, 0, i);
            if (FModel->SeatVisible(c))
                if (TQV_Seat* s = FModel->SeatAt(c); s && s->GetGuest())
                    drag->AddGuest(s->GetGuest());
        }
    }
    return drag;
}

// Tells whether a drop may happen here while the drag moves. Positions between two rows are
// refused. Beyond that, a refusal can come only from a seat with a role above 0, which asks
// whether it may take the guest; tables and seats without a role accept the payload.
bool TSeatTreeviewFrame::DragOver(const TGuestDragObject* source, const QModelIndex& node, bool onNode)
{
    if (!source || !onNode || !node.isValid())
        return false;
    if (TQV_Seat* seat = FModel->SeatAt(node); seat && seat->GetSeatRole() > 0) {
        TQV_Guest* g = source->Getguest();
        if (g && g->UserAuthorized())
            return seat->CanSeatGuestInteractive(g);
    }
    return true;
}

void TSeatTreeviewFrame::DragDrop(const TGuestDragObject* source, const QModelIndex& node, bool onNode)
{
    if (source && onNode && node.isValid()) {
        // While the flag is up, seat list notices repaint instead of refilling, which keeps the
        // node's index valid until dropGuests is done.
        FInSeatListModify = true;
        try {
            dropGuests(*source, node);
        } catch (const std::exception& e) {
            // A drop is an event handler: the failure is logged, never thrown on.
            TQVLogger::Log(std::string("seat tree drop: ") + e.what());
        }
        // Placed after the handler so that the flag also falls when the drop has failed; left up,
        // it would stop later changes from refilling the tree.
        FInSeatListModify = false;
    }
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->UpdateGuestScores();
    SeatListTreeView->viewport()->update();
}

// A payload with a single guest seats him on the seat or at the table. One with several seats them
// together by automatic seating at the outer table of the node they were dropped on. A node whose
// seat and table are both gone changes nothing.
void TSeatTreeviewFrame::dropGuests(const TGuestDragObject& src, const QModelIndex& node)
{
    const TGuestDragObject* source = &src;
    {
        {
            if (TQV_Guest* guest = source->Getguest()) {
                if (TQV_Seat* seat = FModel->SeatAt(node)) {
                    // The seat's occupant takes the dragged guest's old seat when that
                    // seat may take him, else he loses his seat.
                    seat->SetGuest(guest);
                    // The selection follows the guest to his new seat, with the whole row selected
                    // as in the searches.
                    SeatListTreeView->selectionModel()->setCurrentIndex(
                        node, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                } else if (TQV_Object* table = FModel->TableAt(node)) {
                    seatOnTableLike(table, guest);
                }
            } else if (!source->Guests().empty()) {
                std::vector<TQV_Guest*> list = source->Guests();
                TQV_Object* target = nullptr;
                if (TQV_Seat* seat = FModel->SeatAt(node)) {
                    // The first guest takes the very seat that was hit, and the list then goes to
                    // the automatic seating for the table around it. A seat without a table gives
                    // no target, so nobody is seated.
                    if (seat->FTable) {
                        seat->SetGuest(list.front());
                        target = TQV_Object::GetOuterTable(seat->FTable);
                    }
                } else if (TQV_Object* table = FModel->TableAt(node)) {
                    target = TQV_Object::GetOuterTable(table);
                }
                if (target) {
                    TSeatingRun run;
                    // SeatingProgress, when set, takes the place of the shared progress window.
                    run.Progress = SeatingProgress ? SeatingProgress : &SeatingProgressWindow();
                    AutoSeatGuestsInRoom(target, list, false, false, run);
                }
            }
        }
    }
}

} // namespace qv
