#pragma once
// The base of the seat tree frame: a multi-column tree with configurable columns,
// column actions in the header menu, header sorting and restricted column dragging,
// a find bar, a tool bar, a status line and two popup menus. It holds no seating
// data: the seat tree fills the tree and answers the searches.

#include "core/fields.h"
#include "event/ui/treeframe.h"
#include "event/eventservices.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeView;

namespace qv {

class TQVToolbar;
class TQVVirtualStringTree;
class TQV_Filter;

class TSBaseTreeviewFrame : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    // tree: the tree control to use (a plain one when none); the frame takes it.
    explicit TSBaseTreeviewFrame(QWidget* parent = nullptr, TQVVirtualStringTree* tree = nullptr);
    ~TSBaseTreeviewFrame() override;
    // Translates the actions and runs InitializeFrame (a constructor cannot reach
    // the subclass' operations).
    void Create();

    // ---- controls ----
    TQVVirtualStringTree* SeatListTreeView = nullptr;
    TQVToolbar* ToolBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;
    QWidget* SearchPanel = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLineEdit* FindEdit = nullptr;
    QLabel* FindTextStatic = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    std::vector<QAction*> ActionList1;
    TImageList AuthOverlayImages{16, 16};

    // ---- properties ----
    bool GetColumnVisible(const std::string& fieldid) const;
    const std::string& IniSectionPrefix() const { return FIniSectionPrefix; }
    void SetIniSectionPrefix(const std::string& v) { FIniSectionPrefix = v; }
    const std::string& CaptionID() const { return FCaptionID; }
    void SetCaptionID(const std::string& v) { FCaptionID = v; }
    TFieldItems* ColumnFields() const { return FcolumnFields.get(); }
    const std::vector<std::pair<std::string, TFieldItem*>>& ShownColumns() const { return columnlist; }
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    bool AutoSort() const { return FAutoSort; }
    bool HasNextResult() const { return FHasNextResult; }
    bool HasPrevResult() const { return FHasPrevResult; }

    // ---- operations of the frame ----
    void SelectAll();
    void ModifySelectedGuest() { EditSelected(this); }
    QAction* FindFrameAction(const std::string& name) const;
    // Runs every action's update handler (the idle update).
    void UpdateActions();
    // Shows the find bar, updates its buttons and focuses its edit.
    void ShowFindBar();
    // Header handlers (left click, a finished column drag, a resize).
    void HeaderClick(int column);
    void HeaderDragged(int oldPosition, int newPosition);
    void ColumnResized(int column, int width);
    // The header menu is about to open.
    virtual void HeaderMenuPopup() {}
    // The column selection ("SELECTCOLUMNS") with the dialog's answer; the real
    // dialog when none is given.
    void SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog = {});

    // ---- IQVListListener ----
    void ListNotice(TListNotice notice) override;

    // ---- virtual operations ----
    virtual void UpdateFindButtons();
    virtual void ApplyFilter(TQV_Filter* filter) { (void)filter; }
    virtual void SetColumnVisible(const std::string& fieldid, bool visible);
    virtual void InitializeFrame();
    virtual void SelectionChanged() {}
    virtual void EditSelected(QObject* sender) { (void)sender; }
    virtual void WriteColumnConfig() {}
    virtual void ReadColumnConfig() {}
    virtual void LoadColumnConfig() { ReadColumnConfig(); }
    virtual void CreateFieldColumnActions();
    virtual void InitPopupMenu() {}
    virtual void InitToolbar();
    virtual void CreateColumns() {}
    virtual void UpdateFormUIL();
    TTreeListViewColumnAction* AddColumnAction(const std::string& fieldid, QTreeView* tree);
    virtual bool SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                   bool wraparound) = 0;
    virtual bool FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                 bool wraparound) = 0;

protected:
    // An action of the frame: named, in ActionList1, with its handlers.
    QAction* AddFrameAction(const std::string& name, std::function<void()> execute,
                            std::function<void(QAction*)> update = {});
    // Sorts the tree once by the sort column and direction (no column: fill order).
    virtual void SortTree() {}
    // A cell of a column of these types never counts as empty.
    static bool CellNeverEmpty(TQVDatatype type) { return type == TQVDatatype::qvBoolean || type == TQVDatatype::qvInteger; }
    void RegisterListener(TListenerKind kind);
    void UnregisterListeners();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::string FIniSectionPrefix;
    std::string FColumnActionPrefix;
    std::string FCaptionID;
    QPoint FMouseDownPos;
    bool FInSeatListModify = false;
    std::string FFindText;
    bool FHasNextResult = false;
    bool FHasPrevResult = false;
    std::vector<std::pair<std::string, TFieldItem*>> columnlist;
    std::unique_ptr<TFieldItems> FcolumnFields;
    int FSortColumn = -1;
    Qt::SortOrder FSortDirection = Qt::AscendingOrder;
    bool FAutoSort = true;
    bool FRestoringColumn = false;
    bool FSelectingAll = false;

private:
    void ColumnUpdate(TTreeListViewColumnAction* action);
    void ColumnExecute(TTreeListViewColumnAction* action);
    void FindEditChanged(const QString& text);

    std::vector<std::pair<QAction*, std::function<void(QAction*)>>> FUpdates;
    std::vector<std::pair<TListenerKind, TQVListenerLists*>> FRegistered;
};

} // namespace qv
