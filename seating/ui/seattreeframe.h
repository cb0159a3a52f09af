#pragma once
// The seat tree: every table of the event's rooms with its shown seats and the guests
// on them. The model keeps GUIDs only and resolves each node through the seat
// assignment's seat index whenever it is read, so a node never reaches a seat or
// table freed since the tree was filled (notices are held while loading or syncing).

#include "core/dataset.h"
#include "core/fields.h"
#include "model/types.h"
#include "seating/ui/streeframe.h"
#include "ui/controls/qvtrees.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QColor>
#include <QHash>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>


namespace qv {

class TGuestDragObject;
class TQVFindDialog;
class IQVSeatingProgress;
class TQV_Filter;
class TQV_Guest;
class TQV_Object;
class TQV_Seat;
class TRoomList;
class TSeatTreeviewFrame;

struct TSeatTreeColumn {
    std::string Field;
    TQVDatatype Type = TQVDatatype::qvUndefined;
};

class TSeatTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TSeatTreeModel(TSeatTreeviewFrame* frame);
    ~TSeatTreeModel() override;

    // Tables (objects the room roots list as tables, in room order) with their seats
    // that are neither hidden nor blocked. Resets the model.
    void Fill(const std::vector<TQV_Object*>& roomRoots);
    void Clear();
    void SetColumns(std::vector<TSeatTreeColumn> columns);
    const std::vector<TSeatTreeColumn>& Columns() const { return FColumns; }

    bool IsTableIndex(const QModelIndex& index) const { return index.isValid() && !index.internalPointer(); }
    bool IsSeatIndex(const QModelIndex& index) const { return index.isValid() && index.internalPointer(); }
    TGUID GUIDOf(const QModelIndex& index) const;
    // The live object of a node; none once it was freed.
    TQV_Seat* SeatAt(const QModelIndex& index) const;
    TQV_Object* TableAt(const QModelIndex& index) const;
    TQV_Object* ObjectAt(const QModelIndex& index) const;
    // A seat's shown state (the seat filter); hidden rows are hidden in the view too.
    bool SeatVisible(const QModelIndex& index) const;
    void SetSeatVisible(const QModelIndex& index, bool visible);
    int TableCount() const { return int(FTables.size()); }
    int SeatCount() const;
    // Every node in tree order: each table, then its seats.
    std::vector<QModelIndex> AllNodes() const;
    QString CellText(const QModelIndex& index) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    // Parents asked for so far: Qt asks a range's parent each time it compares two
    // ranges, so this counts the work of a selection change.
    size_t ParentCalls() const { return FParentCalls; }
    // Rows looked at so far to find where the indexes Qt holds (a selection's among
    // them) went in a sort: the work of a header click beside the keys' reading.
    size_t HeldRowVisits() const { return FHeldRowVisits; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A column below 0 restores the fill order.
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    struct TSeatRow {
        TGUID Guid;
        int32_t Order = 0;
        bool Visible = true;
    };
    struct TTableNode {
        TGUID Guid;
        std::vector<TGUID> AllSeats; // hidden and blocked ones too: they resolve the table
        std::vector<TSeatRow> Seats;
        int32_t Order = 0;
        int32_t Row = 0;
    };
    TTableNode* tableOf(const QModelIndex& seatIndex) const
    {
        return static_cast<TTableNode*>(seatIndex.internalPointer());
    }
    int compareSeats(const TSeatRow& a, const TSeatRow& b, int column) const;
    QString sortText(TQV_Seat* seat, int column) const;

    TSeatTreeviewFrame* FFrame;
    std::vector<std::unique_ptr<TTableNode>> FTables;
    std::vector<TSeatTreeColumn> FColumns;
    mutable size_t FParentCalls = 0;
    size_t FHeldRowVisits = 0;
    QCollator FCollator;
};

// The tree control of the frame: drags start as the application's guest drag and
// drops of guest drags go to the frame.
class TSeatTreeView : public TQVVirtualStringTree {
    Q_OBJECT
public:
    explicit TSeatTreeView(TSeatTreeviewFrame* frame);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TSeatTreeviewFrame* FFrame;
};

class TSeatTreeviewFrame : public TSBaseTreeviewFrame {
    Q_OBJECT
public:
    explicit TSeatTreeviewFrame(QWidget* parent = nullptr);
    ~TSeatTreeviewFrame() override;

    TSeatTreeModel* Model() const { return FModel; }
    TQVFindDialog* FindDialog1() const { return FFindDialog; }
    int SeatCount() const { return FSeatCount; }
    int TableCount() const { return FTableCount; }
    int SelCount() const { return GetSelCount(); }
    TQV_Filter* CurrentFilter() const { return FCurrentFilter; }
    // The progress window of the greedy seater on drops of several guests (the
    // program's when none).
    IQVSeatingProgress* SeatingProgress = nullptr;

    void FillSeatTree(const TRoomList* rooms);
    void FillSeatTree(const std::vector<TQV_Object*>& roomRoots);
    void ClearSeatTree();
    void UpdateFilter() { ApplyFilter(FCurrentFilter); }
    // The seat filter of that id becomes the one in force and is applied.
    void ChooseSeatFilter(const std::string& filterid);
    bool SelectSeatByGuestName(const std::string& findname, TSearchDirection direction);
    int GetSelCount() const;
    // FINDSEATBYGUEST: the find dialog.
    void FINDSEATBYGUESTExecute();
    bool FINDSEATBYGUESTUpdate() const;
    // Unseats the guests of the selected seats and tables.
    void UnseatSelected();
    // The 26 x 26 picture of a seat node.
    QPixmap SeatImage(TQV_Seat* seat) const;
    // Whether the guest matches the find bar's text (wildcards, case).
    static bool GuestMatches(TQV_Guest* guest, const std::string& findname, bool matchcase);

    // ---- drag and drop (the tree control calls these) ----
    // The guests a drag from the selected nodes carries; empty when no drag may start
    // on node.
    std::shared_ptr<TGuestDragObject> MakeDragObject(const QModelIndex& node);
    bool DragOver(const TGuestDragObject* source, const QModelIndex& node, bool onNode);
    void DragDrop(const TGuestDragObject* source, const QModelIndex& node, bool onNode);

    // ---- overrides ----
    void ListNotice(TListNotice notice) override;
    void InitializeFrame() override;
    void ApplyFilter(TQV_Filter* filter) override;
    void SelectionChanged() override;
    void WriteColumnConfig() override;
    void ReadColumnConfig() override;
    void LoadColumnConfig() override;
    void CreateFieldColumnActions() override;
    void InitPopupMenu() override;
    void InitToolbar() override;
    void CreateColumns() override;
    void SetColumnVisible(const std::string& fieldid, bool visible) override;
    void UpdateFormUIL() override;
    void HeaderMenuPopup() override;
    bool SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                           bool wraparound) override;
    bool FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                         bool wraparound) override;

    inline static const QColor kTableBackground{0xE7, 0xE7, 0xF5};
    static constexpr const char* kDefaultColumnFields =
        "NAME:1|EVENTROLE:1|CITY:1|COUNTRY:1|PHONE:1|EMAIL:1|SURNAME:1|FIRSTNAME:1|GROUPID:1";

protected:
    void SortTree() override;

private:
    QModelIndex findGuestNode(const std::string& findname, TSearchDirection direction, bool matchcase,
                              bool wraparound) const;
    void dropGuests(const TGuestDragObject& source, const QModelIndex& node);
    std::vector<TQV_Seat*> selectedSeats(bool withHiddenSeats) const;
    // The selected rows, read range by range once after each change of the selection or
    // the rows: the idle update asks for them in several handlers, and the selection
    // model's own list costs its ranges times the rows.
    const std::vector<QModelIndex>& selectedRows() const;
    bool authActionEnabled(int tag) const;
    void setAuthCategory(int tag);
    std::vector<TQV_Object*> currentRoomRoots() const;

    TSeatTreeModel* FModel;
    TQVFindDialog* FFindDialog = nullptr;
    int FSeatCount = 0;
    int FTableCount = 0;
    TQV_Filter* FCurrentFilter = nullptr;
    QImage FSeatImage;
    mutable QHash<quint64, QPixmap> FImageCache;
    mutable std::vector<QModelIndex> FSelectedRows;
    mutable bool FSelectedRowsValid = false;
};

} // namespace qv
