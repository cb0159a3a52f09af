#pragma once
// The role manager: the role hierarchy of the open event in a tree on the left (a role
// under every role it is a member of), the shown role's data in the form "ROLEDATA" on
// the right. The tree's model holds role ids with their parent path and the form edits
// a copy of the role's data, so nothing here points at a role that may be freed.

#include "event/eventservices.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;

namespace qv {

class TdynamicFrame;
class TFormRoleManager;
class TGenericDataSet;
class TQV_Role;
class TQV_RoleImage;
class TRoleConfig;

// Registers the makers of the role manager and the role picture window.
void RegisterRoleWindows();

// ---- tree columns kept in the settings -------------------------------------------------

// A column of a tree: the program configuration's keys of the section in file order,
// shown as the user's settings (read over the program's) say.
struct TTreeColumn {
    std::string Field;
    bool Shown = false;
};
std::vector<TTreeColumn> ReadTreeColumns(const std::string& section);
// Into the user's settings; the shipped configuration is never written.
void WriteTreeColumn(const std::string& section, const std::string& field, bool shown);
// The shown columns' widths: the section's first key 200 pixels, every other 100.
std::vector<int> TreeColumnWidths(const std::vector<TTreeColumn>& columns);

// A tool bar and a pop-up menu from the definitions of "menus.xml", bound to actions.
void FillToolbarFromDefinition(QToolBar* bar, const std::string& id, const std::vector<QAction*>& actions);
void FillPopupFromDefinition(QMenu* menu, const std::string& id, const std::vector<QAction*>& actions);

// ---- what the role and user managers share ----------------------------------------------

// An action known by its object name, which is also its text until translated.
QAction* NamedAction(QObject* owner, const char* name);

// A manager's tree frame top to bottom: the tool bar (made first), the view with its model
// set, and a new status bar; also the frame's pop-up menu and the header's column menu.
void LayOutTreeFrame(QWidget* frame, QToolBar* toolBar, QTreeView* view, QStatusBar*& statusBar, QMenu*& popup,
                     QMenu*& columnPopup);
// One checkable action per column of the section, into columnPopup and actions; toggling
// one writes the user's setting, then calls changed.
void AddColumnActions(QObject* owner, const std::string& section, QMenu* columnPopup, std::vector<QAction*>& actions,
                      const std::function<void()>& changed);
// Shows the section's shown columns in view: headers gets their captions (the model must
// have the columns before their widths are set). Answers the shown fields.
std::vector<std::string> ShowTreeColumns(const std::string& section, QTreeView* view,
                                         const std::function<void(const QStringList& headers)>& setHeaders);
// The tool bar and pop-up from their definitions, the pop-up on the view (after
// beforePopup) and the column menu on its header, open on a double click.
void ConnectTreeMenus(QTreeView* view, QToolBar* toolBar, QMenu* popup, QMenu* columnPopup,
                      const std::vector<QAction*>& actions, const std::string& toolBarId, const std::string& popupId,
                      const std::function<void()>& beforePopup, const std::function<void()>& open);

// A manager window: the tree's panel on the left of a splitter, the data form on the right.
struct TManagerPanes {
    QSplitter* Splitter = nullptr;
    QWidget* TreePanel = nullptr;
    QWidget* FormPanel = nullptr;
    TdynamicFrame* Form = nullptr;
};
// The form is built from the definition formId with the window's own actions.
TManagerPanes LayOutManagerWindow(QWidget* window, const std::string& formId, const QList<QAction*>& formActions,
                                  std::function<int(const std::string&)> askLeave, std::function<void()> onApply);
// Sizes the window for the whole form beside a tree at least 240 pixels wide.
void FitManagerWindow(QWidget* window, const TManagerPanes& panes);
// Before the form leaves its record: a modified one asks promptId (mrYes / mrNo / else
// cancel) and applies on yes. False when cancelled.
bool MayLeaveForm(TdynamicFrame* form, const std::function<int(const std::string&)>& ask, const std::string& promptId);

// The open event's role configuration; none without a main window.
TRoleConfig* ShownRoleConfig();
// True (after telling the user) while a seating run or an import may not see edits.
bool RefuseDuringLongJob();

// ---- the role tree ------------------------------------------------------------------------

class TRoleTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TRoleTreeModel(QObject* parent = nullptr);
    ~TRoleTreeModel() override;

    // The members of role 0 with their sub-trees (nothing without role 0).
    void Fill(TRoleConfig* config);
    void SetColumnCount(int count);
    void SetHeaders(const QStringList& headers) { FHeaders = headers; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    int32_t RoleIdOf(const QModelIndex& index) const;
    // The role above the node: role 0 for a top-level node, -1 for no node.
    int32_t ParentRoleIdOf(const QModelIndex& index) const;
    // Role ids from the top level down to the node.
    std::vector<int32_t> PathOf(const QModelIndex& index) const;
    QModelIndex IndexOfPath(const std::vector<int32_t>& path) const;
    // The first node of the role, depth first; invalid when none.
    QModelIndex FindRole(int32_t roleId) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    struct TNode;

private:
    TNode* NodeOf(const QModelIndex& index) const;
    std::unique_ptr<TNode> FRoot;
    int FColumns = 1;
    QStringList FHeaders;
};

// A role being dragged: its id and, when it comes from a node of this tree, the role
// above that node (role 0 for a top-level node; -1 without node).
struct TDraggedRole {
    int32_t RoleId = 0;
    int32_t ParentId = -1;
};

class TFrameRoleTree : public QWidget, public IQVListListener {
    Q_OBJECT
public:
    TFrameRoleTree(TFormRoleManager* manager, QWidget* parent);
    ~TFrameRoleTree() override;

    void FillCategoryRoleTree();
    void AddNewRole();
    void ModifySelectedRole();
    bool RemoveSelectedRoles();
    void UpdateRole(int32_t roleId);
    bool CanModifySelectedRole() const;
    bool CanRemoveSelectedRole() const;
    bool CanAddRoleHere() const;
    void ResetRoles();
    void SaveRoles();
    void LoadRoles();

    // Drops of roles (move: with Shift) and of a role picture on a node, or on empty
    // space (an invalid index: role 0). False when refused.
    bool CanDropRoles(const QModelIndex& target, const std::vector<TDraggedRole>& roles) const;
    bool DropRoles(const QModelIndex& target, const std::vector<TDraggedRole>& roles, bool move);
    bool CanDropImage(const QModelIndex& target) const;
    bool DropImage(const QModelIndex& target, TQV_RoleImage* image);
    // The roles of the selected nodes, as a drag from here carries them.
    std::vector<TDraggedRole> SelectedDrag() const;

    void UpdateFormUIL();
    void BuildColumns();
    void ListNotice(TListNotice notice) override;

    QTreeView* View() const { return RoleListTreeView; }
    TRoleTreeModel* Model() const { return FModel; }
    QAction* Action(const std::string& name) const;
    QMenu* ColumnMenu() const { return PopupMenu2; }
    QStatusBar* StatusBar() const { return StatusBar1; }
    void UpdateActionStates();

private:
    std::vector<QModelIndex> SelectedNodes() const;
    void Refill();
    void SelectionChanged();

    TFormRoleManager* FManager;
    QToolBar* ToolBar1 = nullptr;
    QTreeView* RoleListTreeView = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    std::vector<QAction*> ActionList1;
    std::vector<QAction*> FColumnActions;
    std::vector<std::string> RoleColumnlist;
    TRoleTreeModel* FModel = nullptr;
};

// ---- the window -------------------------------------------------------------------------------

class TFormRoleManager : public QWidget {
    Q_OBJECT
public:
    explicit TFormRoleManager(QWidget* parent = nullptr);
    ~TFormRoleManager() override;
    // The one role manager while it exists.
    static TFormRoleManager* Instance();

    // Shows role (none: no role); the form asks "ROLEDATA_MODIFIED_APPLY" before it
    // leaves unsaved changes; false when that was cancelled (nothing changed then).
    bool SetRole(TQV_Role* role, bool bEnableForm);
    // The role shown, looked up afresh; none when it left the configuration.
    TQV_Role* Role() const;
    TQV_Role* FindRole(int32_t id) const;
    int32_t RoleId() const { return FRoleId; }
    bool InEditMode() const;
    bool IsModified() const;
    // The role is being freed: the form drops it and its edits unasked.
    void LetGo(const TQV_Role& role);
    void UpdateFormUIL();
    void UpdateFormColors() {}

    void MODIFYBUTTONExecute();
    bool MODIFYBUTTONUpdate() const;
    QAction* Action(const std::string& name) const;
    TFrameRoleTree* Tree() const { return fRoleTreeFrame; }
    TdynamicFrame* Frame() const { return fRoleDataFrame; }

    // The questions: apply (mrYes / mrNo / else cancel), yes-no, file choice and errors.
    // The main window's dialogs answer them unless a test sets its own.
    std::function<int(const std::string& promptId)> AskApply;

    std::string FCaptionID = "ROLE_MANAGER";

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Bind(TQV_Role* role);
    void DynamicFormApplyData();

    int32_t FRoleId = -1;
    std::unique_ptr<TGenericDataSet> FShown;  // the copy the form edits
    TManagerPanes FPanes;
    std::vector<QAction*> RoleFormActions;
    TdynamicFrame* fRoleDataFrame = nullptr;
    TFrameRoleTree* fRoleTreeFrame = nullptr;
};

} // namespace qv
