#pragma once
// The guest trees with check boxes of the ticket windows: whose tickets are printed or
// mailed, who gets an e-mail, who gets a letter. Each box stands for one selection flag
// of the guest's ticket record and writes it at once. Nodes hold GUIDs and resolve
// through the open event whenever they are read; hidden nodes stay in the model's own
// tree but are not shown to the view.

#include "event/ui/treeframe.h"
#include "forms/ui/ticketsel.h"
#include "model/types.h"
#include "ui/controls/qvtrees.h"

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TQV_Event;
class TQV_Filter;
class TQV_Guest;
class TQV_GuestGroup;
class TTicketSelFrame;

// Match kinds of the search: not found (hidden), found, escort of a found guest, other
// member of a found guest's group, group node.
enum : uint8_t { kMatchNone = 0, kMatchFound = 1, kMatchEscort = 2, kMatchMember = 3, kMatchGroup = 5 };

struct TTicketSelNode {
    TGUID Guid;
    bool IsGroup = false;
    uint8_t Kind = kMatchNone;
    bool Hidden = false;
    Qt::CheckState Check = Qt::Unchecked;
    int32_t Order = 0;  // list position of the guest or group at the fill
    TTicketSelNode* Parent = nullptr;
    std::vector<std::unique_ptr<TTicketSelNode>> Children;
    // The rows the view sees: the children that are not hidden.
    std::vector<TTicketSelNode*> Shown;
    int32_t ShownRow = -1;
};

struct TTicketSelColumn {
    std::string Field;
    TQVDatatype Type = TQVDatatype::qvUndefined;
    int32_t Width = 100;
};

class TTicketSelModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kCheckMarkRole = Qt::UserRole + 1;  // a Boolean cell that reads as true
    static constexpr int kKindRole = Qt::UserRole + 2;

    TTicketSelModel(TTicketSelNature nature, QObject* parent = nullptr);
    ~TTicketSelModel() override;

    TTicketSelNature Nature() const { return FNature; }
    // Groups with their members, then the guests without group (grouped), or every
    // guest (flat). Boxes start from the guests' selection flags of the nature.
    void Fill(TQV_Event* event, bool grouped);
    void Clear();
    void SetColumns(std::vector<TTicketSelColumn> columns);
    const std::vector<TTicketSelColumn>& Columns() const { return FColumns; }

    TQV_Event* Event() const;
    TQV_Guest* GuestOf(const TTicketSelNode* node) const;
    TQV_GuestGroup* GroupOf(const TTicketSelNode* node) const;
    TTicketSelNode* NodeOf(const QModelIndex& index) const;
    // The node's index; invalid while hidden.
    QModelIndex IndexOf(const TTicketSelNode* node, int column = 0) const;
    // Every node in tree order (depth first), hidden ones too.
    std::vector<TTicketSelNode*> AllNodes() const;
    const std::vector<std::unique_ptr<TTicketSelNode>>& Roots() const { return FRoots; }
    std::vector<TTicketSelNode*> GuestNodes(const TGUID& guid) const;

    // The visibility set in the nodes goes to the view (a reset of the model).
    void Relayout();
    void RepaintNode(const TTicketSelNode* node);
    void RepaintAll();
    // Sorts every level by the column's key (below 0: fill order); groups stay before
    // guests.
    void SortBy(int column, Qt::SortOrder order);
    QString SortKey(const TTicketSelNode* node, int column) const;
    QString CellText(const TTicketSelNode* node, int column) const;
    // The state number of a guest's picture (Data model); -1 without.
    int StateOf(const TQV_Guest* guest) const;

    // The user changed a box through the view.
    std::function<void(TTicketSelNode* node, Qt::CheckState state)> OnUserCheck;
    // Read-only: the boxes are shown but the view cannot change them.
    void SetReadOnly(bool on) { FReadOnly = on; }
    bool ReadOnly() const { return FReadOnly; }
    // The main window's state pictures and small role pictures (none: not shown).
    std::function<QImage(int index)> StateImage;

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void relayout(TTicketSelNode* parent, std::vector<std::unique_ptr<TTicketSelNode>>& list,
                  std::vector<TTicketSelNode*>& shown);

    TTicketSelNature FNature;
    TQV_Event* FEvent = nullptr;
    std::vector<std::unique_ptr<TTicketSelNode>> FRoots;
    std::vector<TTicketSelNode*> FShownRoots;
    std::vector<TTicketSelColumn> FColumns;
    bool FReadOnly = false;
};

// Draws the check mark of Boolean columns.
class TTicketSelDelegate : public TQVTreeDelegate {
    Q_OBJECT
public:
    using TQVTreeDelegate::TQVTreeDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TTicketSelFrame : public TBaseTreeviewFrame, public IQVTicketSelFrame {
    Q_OBJECT
public:
    explicit TTicketSelFrame(QWidget* parent = nullptr);
    ~TTicketSelFrame() override;

    virtual TTicketSelNature GetENature() const { return TTicketSelNature::tsnTicketPrinting; }
    virtual std::string GetConfigPrefix() const { return {}; }
    TTicketSelNature ENature() const { return GetENature(); }

    TTicketSelModel* Model() const { return FModel; }

    // ---- IQVTicketSelFrame ----
    QWidget* Widget() override { return this; }
    void SetESelString(const std::string& text) override;
    int GetTicketGuests(std::vector<TQV_Guest*>& guests) override;
    int GetMailGuests(std::vector<TQV_Guest*>& guests) override { return GetTicketGuests(guests); }
    void ShowOnlyTicketGuests() override;
    void UpdateSelection() override;
    int TicketSelCount() const override;
    bool AutoSelectEscort() const override { return FAutoSelectEscort; }
    void SetAutoSelectEscort(bool on) override { FAutoSelectEscort = on; }
    bool AutoSelectGroup() const override { return FAutoSelectGroup; }
    void SetAutoSelectGroup(bool on) override { FAutoSelectGroup = on; }
    void UncheckAllPrinted() override;
    void UncheckAllTicketMailed() override;
    void UncheckAllMailMailed() override;
    void UncheckAllLettersPrinted() override;
    void UncheckAll() override;
    void Repaint() override;
    QAction* FindAction(const std::string& name) override;
    void SetReadOnly(bool on) override;
    bool ReadOnly() const { return FReadOnly; }

    const std::string& ESelString() const { return FSelString; }
    TTreeViewMode ViewMode() const { return FTreeViewMode; }
    void SetViewMode(TTreeViewMode mode);
    int SelCount() const;
    TQV_Guest* SelectedGuest() const;
    TQV_Filter* CurrentFilter() const { return FCurrentFilter; }

    // Builds the tree from the open event (Algorithms, 2), keeping its state.
    void BuildTree();
    // The search result for a list of found guests.
    void FillResult(const std::vector<TQV_Guest*>& found);
    // The user clicked a node's box (the view does this too).
    void ClickCheck(TTicketSelNode* node, Qt::CheckState state);
    // A box changed by the program (escorts, group clicks, CHECKSELECTED).
    void ChangeCheck(TTicketSelNode* node, Qt::CheckState state);
    void SelectAllUnprinted();
    void ResetTicketingData();
    void ResetMailingData();
    void CheckSelected(bool check);
    // The nodes selected in the view, in tree order.
    std::vector<TTicketSelNode*> SelectedNodes() const;
    void SelectNode(TTicketSelNode* node);

    // ---- the frame's questions and outside calls (tests replace them) ----
    std::function<bool(const std::string& promptId)> AskYesNo;
    std::function<void(const std::string& promptId, int number)> ShowInfo;
    std::function<Qt::KeyboardModifiers()> KeyState;
    std::function<void()> Beep;
    // The ticket mail of a guest by template name, shown or printed.
    std::function<bool(const std::string& templateName)> MailTemplateExists;
    std::function<void(const std::string& templateName, TQV_Guest* guest, bool print)> ShowTicketMail;
    std::function<void(TQV_Guest* guest)> EditGuest;

    // ---- overrides ----
    void ListNotice(TListNotice notice) override;
    void ApplyFilter(TQV_Filter* filter) override;
    void InitializeFrame() override;
    void SelectionChanged() override;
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
    std::string GetIdPrefix() const override { return GetConfigPrefix(); }

    static const char* DefaultColumnFields(TTicketSelNature nature);
    // Puts the nature's key columns visible (or hidden) at their places.
    static void ForceKeyColumns(TFieldItems& fields, TTicketSelNature nature);

protected:
    std::vector<TListenerKind> ListenedLists() const override;
    std::map<std::string, TFilterActionHandler> FilterHandlers() override;
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override;
    void SortTree() override;
    void HeaderMenuPopup() override;
    void ClearTree() override;

    bool Select(TQV_Guest* g, bool on) const;
    bool Done(const TQV_Guest* g) const;
    bool Selected(const TQV_Guest* g) const;

private:
    void createActions();
    void runSearch(const std::string& text);
    void recomputeGroupBox(TTicketSelNode* group, bool visibleOnly);
    void setBoxesFromFlags();
    void saveState(TTreeViewState& state) const;
    void restoreState(const TTreeViewState& state);
    void treeChanged();
    TTicketSelNode* findCandidate(const std::string& findname, TSearchDirection direction, bool matchcase,
                                  bool wraparound) const;

    TTicketSelModel* FModel = nullptr;
    bool FReadOnly = false;
    bool FAutoSelectEscort = false;
    bool FAutoSelectGroup = false;
    std::string FSelString;
    bool FSearched = false;
    TTreeViewMode FTreeViewMode = TTreeViewMode::tvmShowGroups;
    TQV_Filter* FCurrentFilter = nullptr;
};

class TPrintTicketselFrame : public TTicketSelFrame {
    Q_OBJECT
public:
    using TTicketSelFrame::TTicketSelFrame;
};

class TMailTicketSelFrame : public TTicketSelFrame {
    Q_OBJECT
public:
    using TTicketSelFrame::TTicketSelFrame;
    TTicketSelNature GetENature() const override { return TTicketSelNature::tsnTicketMailing; }
    std::string GetConfigPrefix() const override { return "TICKETMAIL_"; }
};

class TMailMailSelFrame : public TTicketSelFrame {
    Q_OBJECT
public:
    using TTicketSelFrame::TTicketSelFrame;
    TTicketSelNature GetENature() const override { return TTicketSelNature::tsnMailMailing; }
    std::string GetConfigPrefix() const override { return "MAIL_"; }
};

class TPrintLetterSelFrame : public TTicketSelFrame {
    Q_OBJECT
public:
    using TTicketSelFrame::TTicketSelFrame;
    TTicketSelNature GetENature() const override { return TTicketSelNature::tsnLetterPrinting; }
    std::string GetConfigPrefix() const override { return "LETTER_"; }
};

// Makes and sets up the frame of a nature.
TTicketSelFrame* CreateTicketSelFrameOf(QWidget* owner, TTicketSelNature nature);
// Registers the frames with the forms' TICKETSEL fields.
void RegisterTicketSelFrames();

} // namespace qv
