#pragma once
// The common frame of the program's list-like trees: a tree with configurable field
// columns, a tool bar, an incremental find bar, a status line, a node menu and a
// header menu with one action per column. Header clicks cycle ascending, descending
// and unsorted; the first column stays first; widths and order go to the field list,
// which subclasses store. The frame listens to the guest and group list notices.

#include "core/fields.h"
#include "event/eventservices.h"
#include "event/ui/eventactions.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/qvtrees.h"
#include "ui/imagelist.h"

#include <QAction>
#include <QColor>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolButton;
class QTreeView;

namespace qv {

class TCustomIniFile;
class TQVToolbar;
class TQVVirtualStringTree;
class TQV_Filter;
class TQV_MenuItem;
class TQV_FilterSet;
class TQV_GuestBase;

enum class TTreeViewMode { tvmShowGroups, tvmHideGroups };
enum class TSearchDirection { sdAbove, sdBelow };

// Shows or hides one column of a tree.
class TTreeListViewColumnAction : public QAction {
    Q_OBJECT
public:
    explicit TTreeListViewColumnAction(QObject* owner) : QAction(owner) {}
    std::string FFieldName;
    QTreeView* FListView = nullptr;
    // A frame replaces the update handler; the own one enables every field but "NAME".
    std::function<void(TTreeListViewColumnAction*)> OnUpdate;
    void Update();
};

// What the tree frames need of the main window, which lives in a higher folder. The
// queries have harmless answers; the main window registers its instance at start-up.
class IQVTreeFrameHost {
public:
    virtual ~IQVTreeFrameHost() = default;
    virtual QColor WindowColor() const { return QColor(Qt::white); }
    virtual QColor ToolbarColor() const { return WindowColor(); }
    // The main window forgets its context report, report view and room view.
    virtual void ForgetContext() = 0;
    virtual void TranslateActionList(const std::vector<QAction*>& actions) { (void)actions; }
    virtual const TQV_FilterSet* FilterSet() const { return nullptr; }
    // A definition of "menus.xml" by id; none when unknown.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id) const { (void)id; return nullptr; }
};
void SetTreeFrameHost(IQVTreeFrameHost* host);
IQVTreeFrameHost* GetTreeFrameHost();

class TBaseTreeviewFrame : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    // tree: the tree control (a plain one when none); the frame takes it.
    explicit TBaseTreeviewFrame(QWidget* parent = nullptr, TQVVirtualStringTree* tree = nullptr);
    ~TBaseTreeviewFrame() override;

    // Runs InitializeFrame: a constructor cannot reach the subclass' operations.
    void Create();

    TQVVirtualStringTree* GuestListTreeView = nullptr;
    TQVToolbar* ToolBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QWidget* SearchPanel = nullptr;
    QToolButton* UpButton = nullptr;
    QToolButton* DownButton = nullptr;
    QToolButton* SpeedButton1 = nullptr;  // match case
    QLineEdit* FindEdit = nullptr;
    QLabel* FindTextStatic = nullptr;     // placeholder while the search text is empty
    QMenu* PopupMenu1 = nullptr;          // node menu
    QMenu* PopupMenu2 = nullptr;          // header menu
    std::vector<QAction*> ActionList1;
    TImageList AuthOverlayImages{16, 16};  // by authorisation category

    bool GetColumnVisible(const std::string& fname) const;
    TFieldItems* ColumnFields() const { return FcolumnFields.get(); }
    // One entry per shown column, in column order: field id and its item.
    const std::vector<std::pair<std::string, TFieldItem*>>& ShownColumns() const { return columnlist; }
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    bool HasNextResult() const { return FHasNextResult; }
    bool HasPrevResult() const { return FHasPrevResult; }
    QAction* FindFrameAction(const std::string& name) const;
    // Runs every action's update handler (the idle update).
    void UpdateActions();
    virtual void SelectAll();
    void ModifySelectedGuest() { ModifySelection(GuestListTreeView); }
    // Shows the find bar, updates its buttons and focuses its edit.
    void ShowFindBar();
    void UpdateFormColors();

    // Header handlers: a left click, a finished column drag, a resize.
    void HeaderClick(int column);
    virtual void HeaderDragged(int oldPosition, int newPosition);
    virtual void ColumnResized(int column, int width);

    // ---- IQVListListener ----
    void ListNotice(TListNotice notice) override;

    // ---- virtual operations ----
    // The empty defaults are right for a frame without the thing: no guest filter, no
    // editing on a double click (the seat tree, the ticket selection and the data
    // source's rows open nothing), no object behind a row, no menu or columns beyond
    // the base's, columns kept elsewhere (the data source keeps them per query).
    virtual void UpdateFindButtons();
    virtual void ApplyFilter(TQV_Filter* filter) { (void)filter; }
    virtual void SetColumnVisible(const std::string& fname, bool value);
    virtual void InitializeFrame();
    virtual void SelectionChanged() {}
    virtual void ModifySelection(QObject* sender) { (void)sender; }
    virtual TQV_GuestBase* GetSelectedObject(QTreeView* tree) const { (void)tree; return nullptr; }
    virtual void WriteColumnConfig() {}
    virtual void ReadColumnConfig() {}
    virtual void LoadColumnConfig() { ReadColumnConfig(); }
    virtual void CreateFieldColumnActions();
    virtual void InitPopupMenu() {}
    virtual void InitToolbar();
    virtual std::string GetIdPrefix() const { return {}; }
    virtual bool SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                   bool wraparound);
    virtual bool FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                 bool wraparound);
    virtual void CreateColumns() {}
    virtual void UpdateFormUIL();
    // A check action "<prefix>_<fieldname>" that shows or hides the field's column.
    TTreeListViewColumnAction* AddColumnAction(const std::string& fieldname, QTreeView* listview);

    // The column chooser; the real field selection dialog when none is given.
    void SelectColumns(const std::function<bool(std::string& fieldlist)>& dialog = {});

protected:
    // For trees of other objects than guests: the select-all action's name, and
    // whether the collapse and expand actions are offered.
    TBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree, const std::string& selectAllAction,
                       bool expandActions);
    // Who answers the frame's questions of the main window (colours, context,
    // translations, filters); none when nobody registered.
    virtual IQVTreeFrameHost* FrameHost() const { return GetTreeFrameHost(); }
    // The notice lists the frame listens to once initialised.
    virtual std::vector<TListenerKind> ListenedLists() const { return {TListenerKind::GuestList, TListenerKind::GroupList}; }
    // The header's signals, by logical section: a click (right clicks excluded) sorts,
    // a moved section reorders the fields, only the user's resizing is kept.
    virtual void HeaderSectionClicked(int logical);
    virtual void HeaderSectionMoved(int oldVisual, int newVisual);
    virtual void HeaderSectionResized(int logical, int width);
    // Sorts the tree once by the sort column and direction (no column: fill order).
    virtual void SortTree() {}
    // The field map handed to the column chooser.
    virtual std::string ColumnFieldMap() const { return {}; }
    // The header menu is about to open: subclasses fill the eight column actions.
    virtual void HeaderMenuPopup() {}
    // Empties the tree (the guest list was cleared).
    virtual void ClearTree();
    // The pointer left the drag threshold with the left button down: start a drag.
    virtual void StartTreeDrag();
    // Handlers of the filter set's actions by filter type; none in the base.
    virtual std::map<std::string, TFilterActionHandler> FilterHandlers();
    // The caption id (window title, menu definitions), the settings section and the
    // prefix of the column actions' names.
    void SetFrameNames(const std::string& captionId, const std::string& iniSectionPrefix,
                       const std::string& columnActionPrefix);
    // The "menus.xml" definition by id that menus and tool bar are built from: the host's.
    virtual const TQV_MenuItem* MenuDefinition(const std::string& id) const;
    // The node menu and the tool bar built again over the frame's actions from the
    // definitions "<caption id>_CONTEXTMENU" and "<caption id>_TOOLBAR" (empty without).
    void BuildPopupMenuFromDefinition();
    void BuildToolbarFromDefinition();
    // After a change of language: the host translates the frame's actions, and the node
    // menu is built again.
    void TranslateFrameActions();
    // An action of the frame: named, in ActionList1, with its handlers.
    QAction* AddFrameAction(const std::string& name, std::function<void()> execute,
                            std::function<void(QAction*)> update = {});
    // Moves the field shown at column position `from` to the list place of the field
    // shown at `to` (visible fields counted in list order).
    void MoveVisibleField(int from, int to);
    void RebuildColumnList();
    // Reads "<FIniSectionPrefix> Config": the user's column list (else the program's,
    // else defaultColumns), sort column, direction and auto sort; the fields the program
    // offers under "Value Sets"/choiceKey join hidden; fields of the guest data get its
    // types. barJoined: the lists may join their fields with "|".
    void ReadColumnSettings(const TCustomIniFile* user, const TCustomIniFile* program, const std::string& defaultColumns,
                            const std::string& choiceKey, bool barJoined = false);
    // Writes them back; nothing without a section name, settings or fields.
    void WriteColumnSettings(TCustomIniFile* user) const;
    // The header menu's eight column actions show the first eight fields, named by caption.
    void FillHeaderColumnActions(const std::function<QString(const std::string& field)>& caption);
    void RegisterListener(TListenerKind kind);
    void UnregisterListeners();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The field a column action switches (a subclass may name it in the action's data).
    static std::string ColumnActionField(const QAction* action);

    std::string FIniSectionPrefix;
    std::string FColumnActionPrefix;
    std::string FCaptionID;
    QPoint FMouseDownPos;
    bool FInGuestListModify = false;
    bool FInGroupListModify = false;
    std::string FFindText;
    bool FHasNextResult = false;
    bool FHasPrevResult = false;
    std::vector<std::pair<std::string, TFieldItem*>> columnlist;
    std::unique_ptr<TFieldItems> FcolumnFields;
    std::vector<QAction*> FColumnActions;
    std::vector<std::pair<QAction*, std::function<void(QAction*)>>> FUpdates;
    int FSortColumn = -1;
    Qt::SortOrder FSortDirection = Qt::AscendingOrder;
    bool FAutoSort = false;
    bool FInHeaderMove = false;  // the frame itself moves or sizes header sections

private:
    void ColumnUpdate(TTreeListViewColumnAction* action);
    void FindEditChange(const QString& text);
    std::vector<std::pair<TListenerKind, TQVListenerLists*>> FRegistered;
};

} // namespace qv
