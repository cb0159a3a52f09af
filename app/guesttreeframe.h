#pragma once
// The guest and group tree: the open event's guests under their groups or as one flat
// list, one column per chosen guest field, with the guest commands, searching,
// filtering, seating of the selection and drags of guests to the room views. Nodes
// hold GUIDs and resolve through the open event's lists whenever they are read, so a
// node never reaches a guest or group freed since the tree was filled.

#include "event/ui/treeframe.h"
#include "model/guests.h"
#include "model/guestviews.h"
#include "model/types.h"
#include "ui/controls/qvtrees.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QCollator>
#include <QFont>

#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TGuestDragObject;
class TGuestGroupList;
class TGuestList;
class TGuestTreeModel;
class TGuestTreeNode;
class TGuestTreeviewFrame;
class TQV_Event;
class TQV_Filter;
class TQV_Guest;
class TQV_GuestGroup;
class TQV_MenuItem;
class TQV_Object;

// Hands a node back to its model's storage instead of freeing it.
struct TGuestTreeNodeRelease {
    void operator()(TGuestTreeNode* node) const;
};
using TGuestTreeNodePtr = std::unique_ptr<TGuestTreeNode, TGuestTreeNodeRelease>;

// A node of the tree: a guest or a group by GUID.
class TGuestTreeNode final : public IQVTreeNode {
public:
    TGuestTreeNode(const TGuestTreeModel* model, const TGUID& guid, bool group) : Guid(guid), IsGroup(group), FModel(model) {}
    TQV_Guest* GetNodeGuest() const override;
    TQV_GuestGroup* GetNodeGroup() const override;

    // What the passes over every node read comes first, together: a pass over tens of
    // thousands of nodes is slowed by the memory it reads more than by its work.
    std::vector<TGuestTreeNodePtr> Children;
    TGUID Guid;
    // The last pass over the selection that met the node, as a node (Seen) and as a guest
    // counted (Counted): a mark on the node read anyway, not a set of thousands.
    mutable uint32_t SeenPass = 0;
    mutable uint32_t CountedPass = 0;
    bool IsGroup;
    bool Hidden = false;
    TGuestTreeNode* Parent = nullptr;
    // Where the node stood among its siblings when last looked up; checked before use.
    mutable int32_t RowHint = -1;
    int32_t Order = 0;  // fill order: guest-list index of a guest, list index of a group

private:
    friend struct TGuestTreeNodeRelease;
    const TGuestTreeModel* FModel;
};

// The model's nodes, side by side in blocks in the order they were made (the rows' order
// after an unsorted fill; a sort reorders the rows, not the nodes) rather than each on its
// own in the heap. A node handed back leaves its place to the next one made; addresses
// never move.
class TGuestTreeNodeStore {
public:
    TGuestTreeNodeStore() = default;
    TGuestTreeNodeStore(const TGuestTreeNodeStore&) = delete;
    TGuestTreeNodeStore& operator=(const TGuestTreeNodeStore&) = delete;
    ~TGuestTreeNodeStore();

    TGuestTreeNodePtr Make(const TGuestTreeModel* model, const TGUID& guid, bool group);
    void Release(TGuestTreeNode* node);
    // Starts the next node at the first place again; only when no node is held.
    void Reset();
    size_t Live() const { return FLive; }

private:
    static constexpr size_t kBlock = 1024;
    std::vector<TGuestTreeNode*> FBlocks;  // uninitialised storage of kBlock nodes each
    size_t FUsed = kBlock;                 // places taken in the last block
    std::vector<TGuestTreeNode*> FFree;    // places handed back
    size_t FLive = 0;
};

struct TGuestTreeColumn {
    std::string Field;
    TQVDatatype Type = TQVDatatype::qvUndefined;
};

class TGuestTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TGuestTreeModel(QObject* parent = nullptr);
    ~TGuestTreeModel() override;

    static constexpr int kCheckRole = Qt::UserRole + 1;  // a type 2 cell that reads as true
    static constexpr int kGroupRole = Qt::UserRole + 2;  // the row is a group

    // Refills from the lists of the open event: groups with their members and the
    // guests without group (grouped), or every guest (flat).
    void Fill(TGuestGroupList* groups, TGuestList* guests, bool grouped);
    void Clear();
    void SetColumns(std::vector<TGuestTreeColumn> columns);
    const std::vector<TGuestTreeColumn>& Columns() const { return FColumns; }

    // The live objects; none once freed or when another event is open.
    TQV_Guest* ResolveGuest(const TGUID& guid) const;
    // The open event's guest list, looked up once for a pass over many nodes; none when
    // another event is open.
    TGuestList* OpenGuestList() const;
    static TQV_Guest* ResolveGuestIn(const TGuestList* guests, const TGUID& guid);
    // A number no node carries as its pass mark yet.
    uint32_t NewPass() const;
    TQV_GuestGroup* ResolveGroup(const TGUID& guid) const;
    TGuestTreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TGuestTreeNode* node, int column = 0) const;
    // Persistent indexes (selection, current row) follow their nodes through a layout
    // change; those of nodes going away (gone) end invalid.
    using THeldIndexes = std::pair<QModelIndexList, std::vector<std::pair<TGuestTreeNode*, int>>>;
    THeldIndexes HoldIndexes(const std::function<bool(const TGuestTreeNode*)>& gone = {}) const;
    void RestoreIndexes(const THeldIndexes& held);
    TGuestTreeNode* FindNode(const TGUID& guid) const;
    // Every node in depth-first order, hidden ones too.
    std::vector<TGuestTreeNode*> AllNodes() const;
    const std::vector<TGuestTreeNodePtr>& RootNodes() const { return FRoots; }

    // A new node at the end of parent's children (root when none).
    TGuestTreeNode* AddNode(const TGUID& guid, bool group, TGuestTreeNode* parent);
    // The group node after the last group node (first root node when none).
    TGuestTreeNode* InsertGroupNode(const TGUID& guid);
    // A new node under parent (root when none), last in fill order, at the row a refill
    // sorted by column (below 0: unsorted) would give it.
    TGuestTreeNode* InsertNode(const TGUID& guid, bool group, TGuestTreeNode* parent, int column, Qt::SortOrder sortOrder);
    void RemoveNode(TGuestTreeNode* node) { RemoveNodes({node}); }
    // Takes the nodes out, one removal per run of neighbouring rows.
    void RemoveNodes(const std::vector<TGuestTreeNode*>& nodes);
    // Moves node under newParent (root when none) at row (the end when below 0).
    void MoveNode(TGuestTreeNode* node, TGuestTreeNode* newParent, int row);
    // Moves the nodes, in their order, together under newParent: before or after anchor
    // (a child of newParent, not moved), or first without one. One change of layout.
    void MoveNodes(const std::vector<TGuestTreeNode*>& nodes, TGuestTreeNode* newParent, const TGuestTreeNode* anchor,
                   bool afterAnchor);
    void RepaintNode(const TGuestTreeNode* node);
    int RowOf(const TGuestTreeNode* node) const;
    // Sibling lists walked to find rows since the model was made (each time rows moved).
    int64_t RowRenumbers() const { return FRowRenumbers; }
    // Nodes the model holds, in its store.
    size_t StoredNodes() const { return FStore.Live(); }
    // Calls of parent() since the model was made: Qt asks it of every selected range
    // and every kept index on each change of rows.
    int64_t ParentCalls() const { return FParentCalls; }
    // Calls of index() since the model was made: a layout of the view asks it of every
    // row it shows.
    int64_t IndexCalls() const { return FIndexCalls; }
    void SetHidden(TGuestTreeNode* node, bool hidden) { node->Hidden = hidden; }
    // The marks of the authorisation categories drawn over a row's picture.
    void SetAuthOverlays(TImageList* overlays) { FAuthOverlays = overlays; }

    // Cell text by the column's type code (see the tree's columns).
    QString CellText(const TGuestTreeNode* node, int column) const;
    // The sort key of a node in a column (-1: fill order).
    QString SortKey(const TGuestTreeNode* node, int column) const;
    QString SortKey(const TGuestTreeNode* node, int column, const TGuestList* guests) const;

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction; }

signals:
    // Before and after rows change places in one step (a move, a sort), no node coming or
    // going: a view can carry a scattered selection through it by node, where Qt would
    // turn every selected row into kept indexes and mend each.
    void nodesAboutToMove();
    void nodesMoved();

private:
    std::vector<TGuestTreeNodePtr>& siblings(TGuestTreeNode* parent);
    const std::vector<TGuestTreeNodePtr>& siblings(const TGuestTreeNode* parent) const;
    // What a sort compares of a node besides its key: copied out, the comparisons of a
    // sort read no node.
    struct TSortFacts {
        bool IsGroup;
        int32_t Order;
    };
    // Whether a (sort key ka) goes before b in a sort by column; groups and guests never
    // change places with each other, and without a column the fill order counts.
    bool sortsBefore(TSortFacts a, const QString& ka, TSortFacts b, const QString& kb, int column,
                     Qt::SortOrder order) const;
    void index(TGuestTreeNode* node);
    void unindex(TGuestTreeNode* node);
    // The rows (by parent) taken out in one change of layout.
    void removeAsLayout(const std::unordered_map<TGuestTreeNode*, std::vector<int>>& rows);
    TQV_Event* openEvent() const;

    // Before the nodes: they go back to it as they are freed.
    friend struct TGuestTreeNodeRelease;
    mutable TGuestTreeNodeStore FStore;
    std::vector<TGuestTreeNodePtr> FRoots;
    std::unordered_map<TGUID, TGuestTreeNode*> FIndex;
    std::vector<TGuestTreeColumn> FColumns;
    TQV_Event* FEvent = nullptr;
    TImageList* FAuthOverlays = nullptr;
    QCollator FCollator;
    // The fill order of the newest node: nodes added after a fill come after every
    // node of it, as the newest entries of their lists do.
    int32_t FLastOrder = -1;
    mutable int64_t FRowRenumbers = 0;
    mutable int64_t FParentCalls = 0;
    mutable int64_t FIndexCalls = 0;
    mutable uint32_t FLastPass = 0;
};

// The guest trees' font: Tahoma where installed, else the application's font, at
// 11 pixels.
QFont GuestTreeFont();

// Whole rows of the nodes as few selection ranges as there are runs of neighbouring rows.
QItemSelection WholeRowRuns(const TGuestTreeModel& model, const std::vector<const TGuestTreeNode*>& nodes);

// The tree control: drags start from the frame's own mouse handling; drops of guests,
// roles, role pictures and address entries go to the frame.
class TGuestTreeView : public TQVVirtualStringTree, public IQVGuestTreeView {
    Q_OBJECT
public:
    explicit TGuestTreeView(TGuestTreeviewFrame* frame);

    // ---- IQVGuestTreeView ----
    IQVTreeNode* FindGuestNode(const TQV_Guest* guest) override;
    IQVTreeNode* FindGroupNode(const TQV_GuestGroup* group) override;
    void MoveNode(IQVTreeNode* node, IQVTreeNode* target, TQVNodeAttachMode mode) override;
    void MoveNodes(const std::vector<IQVTreeNode*>& nodes, IQVTreeNode* target, TQVNodeAttachMode mode) override;

    // Steps a cell is indented beyond the tree's own indent: a guest on the first
    // level takes one, so ungrouped guests line up with the members of groups.
    int FirstLevelIndentCorrection(const QModelIndex& index) const;
    QRect visualRect(const QModelIndex& index) const override;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TGuestTreeviewFrame* FFrame;
};

class TGuestTreeviewFrame : public TBaseTreeviewFrame {
    Q_OBJECT
public:
    explicit TGuestTreeviewFrame(QWidget* parent = nullptr);
    ~TGuestTreeviewFrame() override;

    TGuestTreeModel* Model() const { return FModel; }
    TGuestTreeView* TreeView() const { return FTree; }

    // ---- properties ----
    int GuestCount() const;
    int GroupCount() const;
    int GroupSelCount() const;
    int SelCount() const { return GetSelCount(); }
    int SelSeatCount() const { return GetSelSeatCount(); }
    TQV_Guest* SelectedGuest() const;
    TQV_GuestGroup* SelectedGroup() const;
    TTreeViewMode ViewMode() const { return FTreeViewMode; }
    void SetViewMode(TTreeViewMode value);
    const std::string& IniSectionPrefix() const { return FIniSectionPrefix; }
    const std::string& CaptionID() const { return FCaptionID; }
    void SetIniSectionPrefix(const std::string& v) { FIniSectionPrefix = v; }
    void SetCaptionID(const std::string& v) { FCaptionID = v; }
    TQV_Filter* CurrentFilter() const { return FCurrentFilter; }
    bool SeatingInProgress() const { return FSeatingInProgress; }

    // ---- filling ----
    void ClearGroupTree();
    // Refills from the open event, keeping expanded, selected and top nodes.
    void FillGroupTree();
    void FillGroupTree(TGuestGroupList* groups, TGuestList* guests);
    void FillGuestList(TGuestList* guests);
    // Brings the guest's node to its group and repaints it; a guest of the shown event
    // without a node gets one, where a refill would put it (sorted, filtered).
    TGuestTreeNode* UpdateGuestNode(TQV_Guest* guest);
    void UpdateGuest(TQV_Guest* guest) { UpdateGuestNode(guest); }
    // Drops the node of a guest gone from the event (its group's count and filter state follow).
    void RemoveGuestNode(const TGUID& guid) { RemoveGuestNodes({guid}); }
    // The same for many guests at once: their groups and the status line follow once.
    void RemoveGuestNodes(const std::vector<TGUID>& guids);
    // Another window adds or removes guests and tells the tree of each itself
    // (UpdateGuestNode, RemoveGuestNode): the guest-list notices in between do not refill
    // the tree, unless no guest was told of at all.
    void BeginGuestListEdit() { ++FGuestListEdits; }
    void EndGuestListEdit();
    TGuestTreeNode* AddGroupNode(TQV_GuestGroup* group);
    void UpdateFilter() { ApplyFilter(FCurrentFilter); }

    // ---- selection ----
    void SelectGuest(TQV_Guest* guest, bool bToggle, bool bExclusive);
    std::vector<TQV_Guest*> GetSelectedGuests() const;
    int GetSelCount() const;
    int GetSelSeatCount() const;
    void UpdateSelectionData();
    // Selected nodes in selection order.
    std::vector<TGuestTreeNode*> SelectedNodes() const;

    // ---- commands ----
    void AddNewGuest();
    // room: one room's root group, or several (all rooms at once).
    void SeatSelectedGuests(const std::vector<TQV_Object*>& rooms);
    void UnseatSelectedGuests();
    void InviteSelectedGuests() { changeGuests([](TQV_Guest* g) { g->SetInvited(true); }, true); }
    void UninviteSelectedGuests() { changeGuests([](TQV_Guest* g) { g->SetInvited(false); }, false); }
    void SetSelectedGuestsState(TGuestState state)
    {
        changeGuests([state](TQV_Guest* g) { g->SetGuestState(state); }, false);
    }
    void REMOVEPERSONExecute();
    void REMOVEGROUPExecute();
    void ADDGROUPExecute();
    void SEATGUESTExecute(QAction* sender = nullptr);
    void FINDGUESTExecute();
    // Rebuilds the room submenu of SEATGUEST_SEL (the first two items stay).
    void BuildSeatGuestMenu(QMenu* menu);
    // The yes/no questions by prompt id (the prompt dialogs unless replaced).
    std::function<bool(const std::string& id, const std::string& arg)> AskYesNo;

    // ---- drags (the tree control calls these) ----
    std::shared_ptr<TGuestDragObject> MakeDragObject() const;
    // The effect a payload has over node (none: refused).
    Qt::DropAction DragOver(const std::string& mime, const QModelIndex& node, bool onNode) const;
    bool DragDrop(const std::string& mime, const QModelIndex& node, bool onNode, bool above);

    // ---- overrides ----
    void ListNotice(TListNotice notice) override;
    void ApplyFilter(TQV_Filter* filter) override;
    void SetColumnVisible(const std::string& fname, bool value) override;
    void InitializeFrame() override;
    void SelectionChanged() override;
    void ModifySelection(QObject* sender) override;
    TQV_GuestBase* GetSelectedObject(QTreeView* tree) const override;
    void WriteColumnConfig() override;
    void ReadColumnConfig() override;
    void LoadColumnConfig() override;
    void CreateFieldColumnActions() override;
    void InitPopupMenu() override;
    void InitToolbar() override;
    bool SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                           bool wraparound) override;
    bool FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                         bool wraparound) override;
    void CreateColumns() override;
    void UpdateFormUIL() override;
    virtual void SetIdentifiers();

    // Whether the guest matches a search text (wildcards "*" and "?", case).
    static bool GuestMatches(TQV_Guest* guest, const std::string& findname, bool matchcase);

    static constexpr const char* kDefaultColumnFields =
        "NAME:1,EVENTROLE:1,CITY:1,COUNTRY:1,PHONE:1,EMAIL:1,SURNAME:1,FIRSTNAME:1,GROUPID:1";

protected:
    void SortTree() override;
    void HeaderMenuPopup() override;
    void ClearTree() override { ClearGroupTree(); }
    void StartTreeDrag() override;
    std::map<std::string, TFilterActionHandler> FilterHandlers() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The guest trees' main window, registered as frame host or not.
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override;

    TGuestTreeModel* FModel;
    TGuestTreeView* FTree;
    bool FSeatingInProgress = false;
    QPoint FDragStart;
    bool FDragPending = false;
    TTreeViewMode FTreeViewMode = TTreeViewMode::tvmShowGroups;
    TQV_Filter* FCurrentFilter = nullptr;

private:
    void createActions();
    TGuestTreeNode* findCandidate(const std::string& findname, TSearchDirection direction, bool matchcase,
                                  bool wraparound) const;
    void changeGuests(const std::function<void(TQV_Guest*)>& change, bool invite);
    std::vector<TQV_Object*> roomRoots() const;
    void saveState(class TTreeViewState& state) const;
    void restoreState(const class TTreeViewState& state);
    bool authActionEnabled(int category) const;
    void setAuthCategory(int category);
    void updateStatusLine();
    TGuestTreeNode* addGuestNode(TQV_Guest* guest);
    // Shows or hides the node's row by the filter (true: hidden); the caller takes the
    // rows hidden out of the selection, once for all the nodes it filters.
    bool filterNode(TGuestTreeNode* node);
    // Called when a row was hidden; selected: the rows selected when known.
    void deselectHiddenRows(const std::vector<TGuestTreeNode*>* selected = nullptr);
    // Around the model's moves and sorts: a scattered selection is taken out by node and
    // put back in runs.
    void carrySelection();
    void putCarriedSelection();
    // Puts the node that was on top before a run of added guests back on top.
    void keepTopOnTop();
    // The selection as the commands' update handlers read it in every idle update. Asking
    // the selection model costs its ranges times the rows (quadratic for guests selected
    // one by one), so it is asked again only after the selection, the nodes, their
    // filter state or the guest list changed.
    struct TSelectionCache {
        bool Valid = false;
        std::vector<TGuestTreeNode*> Nodes;  // in selection order
        int Count = 0;                       // selected guests and visible members of selected groups
        // Those guests once each, in selection order (a member selected beside his
        // group once): the commands resolve them anew.
        std::vector<TGUID> Guests;
    };
    const TSelectionCache& selection() const;
    // Every selected guest and visible member of a selected group once, in selection
    // order, until visit answers false.
    void forSelectedGuests(const std::function<bool(TQV_Guest*)>& visit) const;
    bool anySelectedGuestSeated() const;
    void invalidateSelection() { FSelection.Valid = false; }
    mutable TSelectionCache FSelection;
    bool FInFill = false;
    bool FInNodeRemoval = false;
    bool FSelectionChangeHeld = false;  // the selection changed while nodes were taken out
    bool FCarryingSelection = false;    // the rows move, the selected nodes stay the same
    std::vector<const TGuestTreeNode*> FCarried;
    bool FCarriedWhole = false;  // all of the carried selection was Qt's current part
    int FGuestListEdits = 0;
    // Guests were added in the running edit: the status line and search buttons follow at its end.
    bool FStatusPending = false;
    // The top node before guests were added, until it is put back on top.
    bool FKeepTopPending = false;
    TGUID FKeepTop{};
    bool FHasKeepTop = false;
    bool FNoticeHeld = false;   // a guest-list notice came during an edit of another window
    bool FGuestToldOf = false;  // that window told of a guest
};

// The second guest tree's frame: its own settings, menus and column actions.
class TGuestTreeviewFrame2 : public TGuestTreeviewFrame {
    Q_OBJECT
public:
    explicit TGuestTreeviewFrame2(QWidget* parent = nullptr);
    void SetIdentifiers() override;
    void InitializeFrame() override;
};

} // namespace qv
