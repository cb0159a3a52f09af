/*
 * Shows the event's roles as a tree beside a form for the selected role, with commands to add,
 * link, move, remove, reset, load, save and edit them. Tree nodes and the form keep role ids and
 * look them up on use, because a load or removal can free the role objects. Adding, removing,
 * resetting and loading first make the window release its form; like a drop of roles, they then
 * alter the configuration, refill the tree and send a role list notice. The form edits a copy,
 * written back on apply. Shared helpers build the columns, menus and panes.
 */
#include "app/rolemanager.h"

#include "app/guestwindowshost.h"
#include "app/laterwindows.h"
#include "app/mainform.h"
#include "app/roleimageswindow.h"
#include "app/shelldialogs.h"
#include "core/format.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/paths.h"
#include "core/restmodule.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtrees.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

namespace qv {

namespace {

// A QPointer turns null by itself when the window is destroyed, so Instance() does not hand out a
// dangling pointer.
QPointer<TFormRoleManager> gRoleManager;

// UpdateActionStates and the constructor look these names up and use the result untested, so a
// name has to stay in this list as long as they mention it.
const char* const kTreeActions[] = {"REMOVE_ROLE", "ADD_ROLE",  "CUT_ROLE",   "COPY_ROLE", "PASTE_ROLE",
                                    "EDIT_ROLE",   "RESET_ROLES", "SAVE_ROLES", "LOAD_ROLES"};

// The dialog filter joins a caption and a pattern with a bar. The English caption is the fallback
// when no text is found.
std::string RoleFileFilter()
{
    return GetUILText("FILE_FILTERS", "ROLE_FILES", "Role Definition (*.rol)") + "|*.rol";
}

IQVShellDialogs* RoleShellDialogs()
{
    TQVMainForm* f = MainForm();
    return f ? &f->Dialogs() : nullptr;
}

// Without a main window nobody can be asked and the answer is no, so resetting and deleting the
// last link of a role do not go ahead.
int AskRoleYesNo(const std::string& id, const std::string& arg)
{
    IQVShellDialogs* d = RoleShellDialogs();
    return d ? d->YesNo(id, {arg}) : mrNo;
}

// The service lets only administrators write roles: a planner without the right has
// every writing command of the manager disabled rather than refused after the fact.
bool MayWriteRoles()
{
    // Without a main window there is nobody to ask about rights, and the answer is yes.
    TQVMainForm* f = MainForm();
    return !f || f->CheckAuthorization("Auth_admin");
}

void MarkRolesModified()
{
    if (TQVMainForm* f = MainForm())
        f->SetEModified(true);
}

void SendRoleListNotice(TRoleConfig& config)
{
    config.RoleList().NotifyRoleListChange();
}

// The node a role picture is dropped on, answering its role afresh.
class TRoleNodeRef : public IQVRoleTreeNode {
public:
    // Holds the bare role pointer, so it must not outlive the drop it is made for; DropImage keeps
    // it on the stack.
    explicit TRoleNodeRef(TQV_Role* role) : FRole(role) {}
    TQV_Role* GetNodeRole() const override { return FRole; }

private:
    TQV_Role* FRole;
};

// The tree view: drags carry the model's role drag payload; drops land on the frame.
class TRoleTreeView : public QTreeView {
public:
    TRoleTreeView(TFrameRoleTree* frame, QWidget* parent) : QTreeView(parent), FFrame(frame)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        viewport()->setAcceptDrops(true);
    }

protected:
    // The payload gets the roles that still exist, while FDragging remembers each node with its
    // parent. It is set around the drag call so that a drop on this same tree can find the
    // parents, and cleared afterwards so that a later drag from elsewhere is not taken for this
    // one.
    void startDrag(Qt::DropActions) override
    {
        std::vector<TDraggedRole> roles = FFrame->SelectedDrag();
        TRoleConfig* config = ShownRoleConfig();
        if (roles.empty() || !config)
            return;
        auto payload = std::make_shared<TRoleDragObject>();
        for (const TDraggedRole& r : roles)
            if (TQV_Role* role = config->RoleList().FindRoleByID(r.RoleId))
                payload->AddRole(role);
        FDragging = roles;
        // Both actions are offered, but dropEvent chooses between them by the Shift key. Because
        // the base class drag is not called, Qt does not remove the rows itself after a move; the
        // refill in DropRoles does that work.
        RunPayloadDrag(this, payload, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        FDragging.clear();
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Entering the view is allowed for any known payload, since whether it fits depends on the
        // node below the pointer, which dragMoveEvent judges.
        if (PayloadOfMime(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        // Over empty space the index is invalid. For roles the frame reads that as the top level.
        const QModelIndex target = indexAt(e->position().toPoint());
        bool ok = false;
        if (auto payload = PayloadOfMime(e->mimeData())) {
            if (auto* roles = dynamic_cast<TRoleDragObject*>(payload.get()))
                ok = FFrame->CanDropRoles(target, Dragged(*roles));
            else if (dynamic_cast<TRoleImageDragObject*>(payload.get()))
                ok = FFrame->CanDropImage(target);
        }
        if (ok)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        const QModelIndex target = indexAt(e->position().toPoint());
        // The payload may be null here; both casts then give null and the drop is ignored.
        auto payload = PayloadOfMime(e->mimeData());
        bool done = false;
        if (auto* roles = dynamic_cast<TRoleDragObject*>(payload.get()))
            done = FFrame->DropRoles(target, Dragged(*roles), e->modifiers().testFlag(Qt::ShiftModifier));
        else if (auto* image = dynamic_cast<TRoleImageDragObject*>(payload.get()))
            done = FFrame->DropImage(target, image->DraggedImage());
        if (done)
            e->acceptProposedAction();
        else
            e->ignore();
    }

private:
    // A drag from this tree knows its nodes' parents; another's carries roles only.
    std::vector<TDraggedRole> Dragged(const TRoleDragObject& payload) const
    {
        // A non-empty list means the drag started in this tree. Roles from elsewhere get the
        // parent -1, which tells DropRoles that there is no old parent to take them from, so they
        // are linked even with Shift held.
        if (!FDragging.empty())
            return FDragging;
        std::vector<TDraggedRole> roles;
        for (TQV_Role* r : payload.DraggedRoles())
            roles.push_back({r->GetRoleID(), -1});
        return roles;
    }

    TFrameRoleTree* FFrame;
    std::vector<TDraggedRole> FDragging;
};

} // namespace

// Stores the makers without creating a window. MainForm() is evaluated when a maker runs, so the
// main window has to exist by then and not yet at this call.
void RegisterRoleWindows()
{
    // Windows of the main window: they close and go with it.
    RoleManagerMaker() = [] { return std::make_unique<TFormRoleManager>(MainForm()); };
    RoleImagesWindowMaker() = [] { return std::make_unique<TFormImageSelection>(MainForm()); };
}

// ---- helpers --------------------------------------------------------------------------------

std::vector<TTreeColumn> ReadTreeColumns(const std::string& section)
{
    // The shipped configuration decides which columns exist and in what order. The user's setting
    // wins over the shipped value, which wins over 0: shipped 1 and user 0 gives a hidden column.
    // A user entry for a column that is not shipped is not looked at.
    std::vector<TTreeColumn> columns;
    TQVMainForm* f = MainForm();
    if (!f)
        return columns;
    std::vector<std::string> keys;
    f->ProgramConfiguration().ReadSection(section, keys);
    for (const std::string& k : keys) {
        const std::string shipped = f->ProgramConfiguration().ReadString(section, k, "0");
        columns.push_back({k, f->UserSettings().ReadString(section, k, shipped) == "1"});
    }
    return columns;
}

void WriteTreeColumn(const std::string& section, const std::string& field, bool shown)
{
    if (TQVMainForm* f = MainForm()) {
        f->UserSettings().WriteString(section, field, shown ? "1" : "0");
        // Written out at once, so the choice does not depend on a later save of the settings.
        f->UserSettings().UpdateFile();
    }
}

std::vector<int> TreeColumnWidths(const std::vector<TTreeColumn>& columns)
{
    std::vector<int> widths;
    // The index counts hidden columns too, so the wide slot belongs to the first configured column
    // and not to the first visible one. With A and B shown the widths are 200 and 100; with A
    // hidden and B and C shown they are 100 and 100.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Shown)
            widths.push_back(i == 0 ? 200 : 100);
    return widths;
}

// The menu definition sets the order and the choice of buttons. An entry without a matching action
// adds nothing, an action the definition does not name gets no button, and without a definition
// the bar stays empty. Names match regardless of case.
void FillToolbarFromDefinition(QToolBar* bar, const std::string& id, const std::vector<QAction*>& actions)
{
    const TQV_MenuItem* def = GuestWindowsHost().MenuDefinition(id);
    if (!def)
        return;
    for (const auto& item : def->FSubItems) {
        if (item->FType == TQV_MenuType::mnuSeparator) {
            bar->addSeparator();
            continue;
        }
        for (QAction* a : actions)
            if (a->objectName().compare(QString::fromStdString(item->FAction), Qt::CaseInsensitive) == 0)
                bar->addAction(a);
    }
}

void FillPopupFromDefinition(QMenu* menu, const std::string& id, const std::vector<QAction*>& actions)
{
    ConfigurePopupMenu(GuestWindowsHost().MenuDefinition(id), &actions, menu);
}

// The object name is the key by which Action(), the toolbars and the menus find the action. The
// same name serves as its text until a translation replaces it.
QAction* NamedAction(QObject* owner, const char* name)
{
    auto* a = new QAction(QString::fromLatin1(name), owner);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void LayOutTreeFrame(QWidget* frame, QToolBar* toolBar, QTreeView* view, QStatusBar*& statusBar, QMenu*& popup,
                     QMenu*& columnPopup)
{
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // In-place editing is off; a double click is used to open the role instead, see
    // ConnectTreeMenus.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->header()->setStretchLastSection(false);
    // The status bar and both menus are returned through the reference parameters. All are
    // children of the frame, so Qt deletes them with it.
    statusBar = new QStatusBar(frame);
    statusBar->setSizeGripEnabled(false);
    lay->addWidget(toolBar);
    lay->addWidget(view, 1);
    lay->addWidget(statusBar);
    popup = new QMenu(frame);
    columnPopup = new QMenu(frame);
}

void AddColumnActions(QObject* owner, const std::string& section, QMenu* columnPopup, std::vector<QAction*>& actions,
                      const std::function<void()>& changed)
{
    for (const TTreeColumn& c : ReadTreeColumns(section)) {
        auto* a = new QAction(QString::fromStdString(GetUILText("DATA_TEXT", c.Field, c.Field)), owner);
        // TFrameRoleTree::UpdateFormUIL cuts this prefix off by its length to get the field back,
        // so the two have to change together.
        a->setObjectName(QString::fromStdString("COLUMN_" + c.Field));
        a->setCheckable(true);
        // Set before the connection is made. In the other order each column shown at start would
        // fire toggled, write the user settings and rebuild the tree.
        a->setChecked(c.Shown);
        // Everything is captured by value, because the handler lives on after this function and
        // its loop variable have ended.
        QObject::connect(a, &QAction::toggled, owner, [section, changed, field = c.Field](bool on) {
            WriteTreeColumn(section, field, on);
            changed();
        });
        actions.push_back(a);
        columnPopup->addAction(a);
    }
}

std::vector<std::string> ShowTreeColumns(const std::string& section, QTreeView* view,
                                         const std::function<void(const QStringList& headers)>& setHeaders)
{
    const std::vector<TTreeColumn> columns = ReadTreeColumns(section);
    std::vector<std::string> fields;
    QStringList headers;
    for (const TTreeColumn& c : columns)
        if (c.Shown) {
            fields.push_back(c.Field);
            headers << QString::fromStdString(GetUILText("DATA_TEXT", c.Field, c.Field));
        }
    // The callback gives the model its columns, so it has to run before the widths are set: a
    // section that does not exist yet cannot take one.
    setHeaders(headers);
    const std::vector<int> widths = TreeColumnWidths(columns);
    for (int i = 0; i < int(widths.size()); ++i)
        view->setColumnWidth(i, widths[size_t(i)]);
    // With no column chosen the tree keeps one column, see SetColumnCount, but goes without a
    // header. The returned fields are the visible ones in display order.
    view->setHeaderHidden(fields.empty());
    return fields;
}

void ConnectTreeMenus(QTreeView* view, QToolBar* toolBar, QMenu* popup, QMenu* columnPopup,
                      const std::vector<QAction*>& actions, const std::string& toolBarId, const std::string& popupId,
                      const std::function<void()>& beforePopup, const std::function<void()>& open)
{
    FillToolbarFromDefinition(toolBar, toolBarId, actions);
    FillPopupFromDefinition(popup, popupId, actions);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, popup, beforePopup](const QPoint& p) {
        // Gives the owner a chance to update its actions before they are shown. An empty menu is
        // not opened at all.
        beforePopup();
        if (!popup->isEmpty())
            popup->popup(view->viewport()->mapToGlobal(p));
    });
    // The header needs its own policy and connection, as its right click opens the column menu and
    // not the node menu.
    view->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view->header(), &QWidget::customContextMenuRequested, view,
                     [view, columnPopup](const QPoint& p) { columnPopup->popup(view->header()->mapToGlobal(p)); });
    QObject::connect(view, &QAbstractItemView::doubleClicked, view, [open] { open(); });
}

TManagerPanes LayOutManagerWindow(QWidget* window, const std::string& formId, const QList<QAction*>& formActions,
                                  std::function<int(const std::string&)> askLeave, std::function<void()> onApply)
{
    window->setPalette(QPalette(QColor(226, 226, 240)));
    window->setAutoFillBackground(true);
    TManagerPanes panes;
    auto* lay = new QVBoxLayout(window);
    lay->setContentsMargins(0, 0, 0, 0);
    panes.Splitter = new QSplitter(Qt::Horizontal, window);
    lay->addWidget(panes.Splitter);
    // The tree panel is created first and so lies on the left; the sizes in FitManagerWindow rely
    // on this order. Its layout is left empty for the caller, who adds the tree.
    panes.TreePanel = new QWidget(panes.Splitter);
    panes.FormPanel = new QWidget(panes.Splitter);
    (new QVBoxLayout(panes.TreePanel))->setContentsMargins(0, 0, 0, 0);
    auto* l2 = new QVBoxLayout(panes.FormPanel);
    l2->setContentsMargins(0, 0, 0, 0);
    panes.Form = new TdynamicFrame(panes.FormPanel);
    l2->addWidget(panes.Form);
    panes.Form->SetCustomActions(formActions);
    panes.Form->AskLeave = std::move(askLeave);
    panes.Form->LoadForm2(formId);
    panes.Form->BuildForm();
    panes.Form->FitSize();
    panes.Form->OnApplyData = std::move(onApply);
    return panes;
}

// Sizes the window to its form. With a tree of up to 240 pixels, a form of at most 400 by 250 and
// a splitter handle of 5, the form panel gets at least 404, and the window becomes 240 + 5 + 400 +
// 4 + 4 = 653 wide and 300 high.
void FitManagerWindow(QWidget* window, const TManagerPanes& panes)
{
    const QSize m = panes.Form->MaxSize();
    const int tree = std::max(panes.TreePanel->width(), 240);
    panes.FormPanel->setMinimumWidth(m.width() + 4);
    panes.Splitter->setSizes({tree, m.width() + 4});
    window->resize(tree + panes.Splitter->handleWidth() + m.width() + 4 + 4, std::max(m.height(), 300));
}

// An unmodified form may be left without a question. Yes runs the apply action before returning
// and no returns true with the edits still in the form, so the caller has to discard them. Any
// other answer returns false and the caller must stay.
bool MayLeaveForm(TdynamicFrame* form, const std::function<int(const std::string&)>& ask, const std::string& promptId)
{
    if (!form->IsModified())
        return true;
    const int answer = ask(promptId);
    if (answer == mrYes)
        form->ApplyDataAction()->trigger();
    return answer == mrYes || answer == mrNo;
}

// Asked for on each use and not stored, so a change of event is noticed. Null without a main
// window or a TRoleConfig.
TRoleConfig* ShownRoleConfig()
{
    TQVMainForm* f = MainForm();
    return f ? dynamic_cast<TRoleConfig*>(f->GetRoleConfig()) : nullptr;
}

// Returns true when the caller has to stop. Since it also shows a message, callers put their
// silent conditions before it, so the user hears about the running job only when the command was
// otherwise possible.
bool RefuseDuringLongJob()
{
    if (!LongJobActive())
        return false;
    if (IQVShellDialogs* d = RoleShellDialogs())
        d->ErrorText(GetUILText("PROMPT_TEXTS", "LONG_JOB_RUNNING",
                                "Please wait until the running seating or import has finished."));
    return true;
}

// ---- the model -------------------------------------------------------------------------------

struct TRoleTreeModel::TNode {
    // A role that is a member of several roles has one node under each of them, so an id alone
    // does not identify a node; a path does.
    int32_t RoleId = 0;
    TNode* Parent = nullptr;
    int Row = 0;
    // Held by pointer so that a node's address stays the same while the vector grows. Both Parent
    // and the internal pointers of the model indexes rely on that.
    std::vector<std::unique_ptr<TNode>> Children;
};

TRoleTreeModel::TRoleTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Defined here because deleting the root needs the complete TNode.
TRoleTreeModel::~TRoleTreeModel() = default;

namespace {

// Member roles below node, never one already on the path (a cycle would not end).
void AddMembers(TRoleTreeModel::TNode& node, const TQV_Role& role, const TQV_RoleList& list,
                std::vector<int32_t>& path)
{
    // The path holds the ids from the root down to this node. If role 3 contains 5 and 5 contains
    // 3, the path is 0, 3, 5 when 3 comes up again, and it is skipped there.
    for (TQV_Role* member : role.GetSubRoleList()) {
        const int32_t id = member->GetRoleID();
        if (std::find(path.begin(), path.end(), id) != path.end())
            continue;
        auto child = std::make_unique<TRoleTreeModel::TNode>();
        child->RoleId = id;
        child->Parent = &node;
        // The child is appended after its own members are built, so the current size is already
        // its final position.
        child->Row = int(node.Children.size());
        path.push_back(id);
        AddMembers(*child, *member, list, path);
        // Taken off again so that the same role can still appear in a neighbouring branch.
        path.pop_back();
        node.Children.push_back(std::move(child));
    }
}

} // namespace

void TRoleTreeModel::Fill(TRoleConfig* config)
{
    beginResetModel();
    // Frees the old nodes. Every index made before this point is dead afterwards, which is why
    // callers carry paths or ids across a refill.
    FRoot = std::make_unique<TNode>();
    // Role 0 is the parent of the top level and gets no visible node; its members become the first
    // rows. Without a configuration the tree is empty.
    if (config)
        if (TQV_Role* root = config->RoleList().FindRoleByID(0)) {
            std::vector<int32_t> path{0};
            AddMembers(*FRoot, *root, config->RoleList(), path);
        }
    endResetModel();
}

void TRoleTreeModel::SetColumnCount(int count)
{
    beginResetModel();
    // At least one column remains, as index() would otherwise find no valid column and the tree
    // would show nothing.
    FColumns = std::max(1, count);
    endResetModel();
}

// An invalid index stands for the hidden root, following Qt's convention. The result can be null
// as long as Fill has not run.
TRoleTreeModel::TNode* TRoleTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : FRoot.get();
}

int32_t TRoleTreeModel::RoleIdOf(const QModelIndex& index) const
{
    return index.isValid() ? NodeOf(index)->RoleId : -1;
}

int32_t TRoleTreeModel::ParentRoleIdOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    const TNode* p = NodeOf(index)->Parent;
    // The hidden root stands for role 0, so a top level node answers 0. That lets callers look up
    // its parent like any other, while -1 is kept for no node at all.
    return p == FRoot.get() ? 0 : p->RoleId;
}

// Role ids from the top level down to the node, without the hidden root: role 5 below role 3 gives
// 3, 5. An invalid index gives an empty path.
std::vector<int32_t> TRoleTreeModel::PathOf(const QModelIndex& index) const
{
    std::vector<int32_t> path;
    for (const TNode* n = index.isValid() ? NodeOf(index) : nullptr; n && n != FRoot.get(); n = n->Parent)
        path.insert(path.begin(), n->RoleId);
    return path;
}

// The reverse of PathOf. As soon as one step no longer exists the result is invalid, as it is for
// an empty path, so callers restoring a state after a refill have to expect that.
QModelIndex TRoleTreeModel::IndexOfPath(const std::vector<int32_t>& path) const
{
    QModelIndex at;
    const TNode* n = FRoot.get();
    for (int32_t id : path) {
        if (!n)
            return {};
        auto it = std::find_if(n->Children.begin(), n->Children.end(), [id](const auto& c) { return c->RoleId == id; });
        if (it == n->Children.end())
            return {};
        n = it->get();
        at = createIndex(n->Row, 0, const_cast<TNode*>(n));
    }
    return at;
}

// Searches depth first and returns the first node in display order; further nodes of the same role
// are not reported. Children are pushed in reverse so that the topmost is popped first: with A
// holding B, followed by C, the order is A, B, C.
QModelIndex TRoleTreeModel::FindRole(int32_t roleId) const
{
    std::vector<const TNode*> stack;
    if (!FRoot)
        return {};
    for (auto it = FRoot->Children.rbegin(); it != FRoot->Children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        const TNode* n = stack.back();
        stack.pop_back();
        if (n->RoleId == roleId)
            return createIndex(n->Row, 0, const_cast<TNode*>(n));
        for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    return {};
}

QModelIndex TRoleTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TNode* p = NodeOf(parent);
    if (!p || row < 0 || row >= int(p->Children.size()) || column < 0 || column >= FColumns)
        return {};
    // All columns of a row share the node pointer, so the id and path functions work with an index
    // from any column.
    return createIndex(row, column, p->Children[size_t(row)].get());
}

QModelIndex TRoleTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    TNode* p = NodeOf(child)->Parent;
    if (!p || p == FRoot.get())
        return {};
    // Column 0, because by Qt's convention children hang below the first column, as rowCount also
    // assumes.
    return createIndex(p->Row, 0, p);
}

int TRoleTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TNode* n = NodeOf(parent);
    return n ? int(n->Children.size()) : 0;
}

int TRoleTreeModel::columnCount(const QModelIndex&) const { return FColumns; }

QVariant TRoleTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
        return FHeaders[section];
    return {};
}

QVariant TRoleTreeModel::data(const QModelIndex& index, int role) const
{
    TRoleConfig* config = ShownRoleConfig();
    // The role is looked up for each request, so a changed name or picture needs a repaint and no
    // refill. A role that has gone leaves its row blank until the next Fill.
    TQV_Role* r = config ? config->RoleList().FindRoleByID(RoleIdOf(index)) : nullptr;
    if (!r)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(r->GetDisplayName());
    TQVMainForm* f = MainForm();
    if (!f)
        return {};
    TNamedImageList& small = f->RoleImageLists().SmallRoleImages();
    if (role == Qt::DecorationRole && index.column() == 0) {
        // The picture is chosen in steps: the role's own index, replaced by GetImageIndex for the
        // role of a guest group, and if that is negative a default, which differs for roles with
        // and without members. An index beyond the list gives no icon.
        int32_t image = r->FImageIndex;
        if (r->GetRoleKind() == rtGuestGroupRole && r->GetGuestGroup())
            image = r->GetImageIndex();
        if (image < 0)
            image = r->GetSubRoleList().empty() ? TRoleConfig::DefaultRoleImageIndex()
                                                : TRoleConfig::DefaultGroupRoleImageIndex();
        if (image >= 0 && image < small.Count())
            return QPixmap::fromImage(small.GetImage(image));
        return {};
    }
    // One pixel more than the picture: 16 pixel icons give rows of 17.
    if (role == Qt::SizeHintRole)
        return QSize(-1, small.Height() + 1);
    return {};
}

Qt::ItemFlags TRoleTreeModel::flags(const QModelIndex& index) const
{
    // The empty area accepts drops, which lets CanDropRoles treat it as the top level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// ---- the tree frame -----------------------------------------------------------------------

TFrameRoleTree::TFrameRoleTree(TFormRoleManager* manager, QWidget* parent) : QWidget(parent), FManager(manager)
{
    if (IQVEventMainForm* mf = GetEventMainForm()) {
        mf->Listeners().Add(TListenerKind::GroupList, this);
        mf->Listeners().Add(TListenerKind::RoleList, this);
    }
    ToolBar1 = new QToolBar(this);
    // The first argument is the frame that judges and carries out drops, the second the Qt parent
    // that owns the view.
    RoleListTreeView = new TRoleTreeView(this, this);
    FModel = new TRoleTreeModel(this);
    RoleListTreeView->setModel(FModel);
    LayOutTreeFrame(this, ToolBar1, RoleListTreeView, StatusBar1, PopupMenu1, PopupMenu2);
    AddColumnActions(this, "RoleTree Columns", PopupMenu2, FColumnActions, [this] {
        BuildColumns();
        Refill();
    });
    // The actions have to exist before bind and UpdateActionStates look them up by name.
    for (const char* name : kTreeActions)
        ActionList1.push_back(NamedAction(this, name));
    // Qt does not support exceptions thrown through its signal delivery, so each command is
    // wrapped and a failure goes to the log.
    auto bind = [this](const char* name, std::function<void()> run) {
        connect(Action(name), &QAction::triggered, this, [run = std::move(run)] {
            try {
                run();
            } catch (const std::exception& e) {
                TQVLogger::Log(e.what());
            }
        });
    };
    bind("REMOVE_ROLE", [this] { RemoveSelectedRoles(); });
    bind("ADD_ROLE", [this] { AddNewRole(); });
    bind("EDIT_ROLE", [this] { ModifySelectedRole(); });
    bind("RESET_ROLES", [this] { ResetRoles(); });
    bind("SAVE_ROLES", [this] { SaveRoles(); });
    bind("LOAD_ROLES", [this] { LoadRoles(); });
    // CUT_ROLE, COPY_ROLE and PASTE_ROLE have nothing to do.
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ActionList1);
    // The columns come first, since setting them resets the model; Refill then supplies the nodes.
    BuildColumns();
    Refill();
    ConnectTreeMenus(RoleListTreeView, ToolBar1, PopupMenu1, PopupMenu2, ActionList1, "ROLETREE_TOOLBAR",
                     "ROLETREE_CONTEXTMENU", [this] { UpdateActionStates(); }, [this] { ModifySelectedRole(); });
    // Connected after setModel, which replaces the view's selection model.
    connect(RoleListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SelectionChanged(); });
    UpdateActionStates();
}

TFrameRoleTree::~TFrameRoleTree()
{
    // Both registrations of the constructor are undone, or a later notice would reach a destroyed
    // frame.
    if (IQVEventMainForm* mf = GetEventMainForm()) {
        mf->Listeners().Remove(TListenerKind::GroupList, this);
        mf->Listeners().Remove(TListenerKind::RoleList, this);
    }
}

// Searches the commands and then the column actions, ignoring case. An unknown name gives null.
QAction* TFrameRoleTree::Action(const std::string& name) const
{
    for (QAction* a : ActionList1)
        if (a->objectName().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return a;
    for (QAction* a : FColumnActions)
        if (a->objectName().compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TFrameRoleTree::BuildColumns()
{
    RoleColumnlist = ShowTreeColumns("RoleTree Columns", RoleListTreeView, [this](const QStringList& headers) {
        FModel->SetColumnCount(int(headers.size()));
        FModel->SetHeaders(headers);
    });
}

void TFrameRoleTree::Refill()
{
    // Expanded nodes and the selection outlive the refill by their role paths.
    std::vector<std::vector<int32_t>> expanded, selected;
    // The walk has to finish before Fill frees the nodes. It also enters collapsed nodes, so an
    // expanded node inside a collapsed one is remembered too.
    std::vector<QModelIndex> stack;
    for (int r = 0; r < FModel->rowCount(); ++r)
        stack.push_back(FModel->index(r, 0));
    while (!stack.empty()) {
        QModelIndex i = stack.back();
        stack.pop_back();
        if (RoleListTreeView->isExpanded(i))
            expanded.push_back(FModel->PathOf(i));
        for (int r = 0; r < FModel->rowCount(i); ++r)
            stack.push_back(FModel->index(r, 0, i));
    }
    for (const QModelIndex& i : SelectedNodes())
        selected.push_back(FModel->PathOf(i));
    FModel->Fill(ShownRoleConfig());
    // A path that no longer exists gives an invalid index, which expand ignores.
    for (const auto& p : expanded)
        RoleListTreeView->expand(FModel->IndexOfPath(p));
    // Selecting the nodes again would run SelectionChanged and could bind the form to another
    // role. The block lasts to the end of the function, so the action states are updated directly
    // below.
    const QSignalBlocker quiet(RoleListTreeView->selectionModel());
    for (const auto& p : selected)
        if (QModelIndex i = FModel->IndexOfPath(p); i.isValid())
            RoleListTreeView->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    UpdateActionStates();
}

void TFrameRoleTree::FillCategoryRoleTree() { Refill(); }

// A repaint is enough because the model reads the role anew for each cell; the id is not needed.
void TFrameRoleTree::UpdateRole(int32_t) { RoleListTreeView->viewport()->update(); }

std::vector<QModelIndex> TFrameRoleTree::SelectedNodes() const
{
    std::vector<QModelIndex> nodes;
    for (const QModelIndex& i : SelectedRowsOf(*RoleListTreeView))
        nodes.push_back(i);
    return nodes;
}

std::vector<TDraggedRole> TFrameRoleTree::SelectedDrag() const
{
    // The parent goes along with each role because a move has to take it out of exactly that
    // parent. A role selected in two places appears twice.
    std::vector<TDraggedRole> roles;
    for (const QModelIndex& i : SelectedNodes())
        roles.push_back({FModel->RoleIdOf(i), FModel->ParentRoleIdOf(i)});
    return roles;
}

void TFrameRoleTree::SelectionChanged()
{
    UpdateActionStates();
    // While the form is being edited it keeps its role, whatever is selected in the tree.
    // Otherwise a single selected node is shown, and no or several nodes leave the form as it is.
    if (FManager->InEditMode())
        return;
    const std::vector<QModelIndex> nodes = SelectedNodes();
    TRoleConfig* config = ShownRoleConfig();
    if (nodes.size() == 1 && config)
        FManager->SetRole(config->RoleList().FindRoleByID(FModel->RoleIdOf(nodes[0])), false);
}

namespace {

// Null when the configuration is gone or the role has left it since the last refill.
TQV_Role* RoleAtNode(const TRoleTreeModel& model, const QModelIndex& i)
{
    TRoleConfig* config = ShownRoleConfig();
    return config ? config->RoleList().FindRoleByID(model.RoleIdOf(i)) : nullptr;
}

bool IsGuestGroupRole(const TQV_Role* r) { return r && r->GetRoleKind() == rtGuestGroupRole; }

// How many roles hold the role as a member.
int MemberReferences(TRoleConfig& config, int32_t id)
{
    // Walks the whole role list. A role below 3 and 7 counts 2, and RemoveSelectedRoles uses that
    // number to tell unlinking from deleting.
    int n = 0;
    for (int32_t i = 0; i < config.RoleList().count(); ++i)
        n += config.RoleList().GetRole(i)->SubRoles().Contains(id) ? 1 : 0;
    return n;
}

} // namespace

// One node has to be selected, and the role of a guest group is excluded because its name and
// picture come from the group, see Bind.
bool TFrameRoleTree::CanModifySelectedRole() const
{
    const auto nodes = SelectedNodes();
    TQV_Role* r = nodes.size() == 1 ? RoleAtNode(*FModel, nodes[0]) : nullptr;
    return r && !IsGuestGroupRole(r) && MayWriteRoles();
}

bool TFrameRoleTree::CanRemoveSelectedRole() const
{
    const auto nodes = SelectedNodes();
    if (nodes.empty() || !MayWriteRoles())
        return false;
    // The role of a guest group may not leave the top level; further down it is an ordinary link
    // that can be taken out.
    for (const QModelIndex& i : nodes)
        if (!i.parent().isValid() && IsGuestGroupRole(RoleAtNode(*FModel, i)))
            return false;
    return true;
}

bool TFrameRoleTree::CanAddRoleHere() const
{
    const auto nodes = SelectedNodes();
    if (nodes.size() > 1 || !MayWriteRoles())
        return false;
    // No selection means the new role goes to the top level. Several nodes would leave the parent
    // open, and below the role of a guest group nothing can be added.
    return nodes.empty() || !IsGuestGroupRole(RoleAtNode(*FModel, nodes[0]));
}

// Runs after each selection change and refill and before the context menu opens. SAVE_ROLES is
// left alone, since writing a file does not change the event's roles. The status bar shows the
// number of roles in the list, not of nodes.
void TFrameRoleTree::UpdateActionStates()
{
    Action("REMOVE_ROLE")->setEnabled(CanRemoveSelectedRole());
    Action("EDIT_ROLE")->setEnabled(CanModifySelectedRole());
    Action("ADD_ROLE")->setEnabled(CanAddRoleHere());
    for (const char* n : {"CUT_ROLE", "COPY_ROLE", "PASTE_ROLE"})
        Action(n)->setEnabled(false);
    for (const char* n : {"RESET_ROLES", "LOAD_ROLES"})
        Action(n)->setEnabled(MayWriteRoles());
    TRoleConfig* config = ShownRoleConfig();
    StatusBar1->showMessage(config ? QString::number(config->RoleList().count()) : QString());
}

void TFrameRoleTree::ModifySelectedRole()
{
    if (!CanModifySelectedRole() || RefuseDuringLongJob())
        return;
    const auto nodes = SelectedNodes();
    // SetRole returns false when the user cancels the question about unsaved edits; the form then
    // keeps its former role and focus stays where it was.
    if (FManager->SetRole(RoleAtNode(*FModel, nodes[0]), true))
        FManager->setFocus();
}

void TFrameRoleTree::AddNewRole()
{
    TRoleConfig* config = ShownRoleConfig();
    if (!config || !CanAddRoleHere() || RefuseDuringLongJob())
        return;
    const auto nodes = SelectedNodes();
    TQV_Role* parent = nodes.size() == 1 ? RoleAtNode(*FModel, nodes[0]) : nullptr;
    // Taken before SetRole, as applying pending edits there can refill the tree and end the life
    // of the node index.
    const std::vector<int32_t> parentPath = nodes.size() == 1 ? FModel->PathOf(nodes[0]) : std::vector<int32_t>{};
    // Settles unsaved edits first. If the user cancels, no role is added.
    if (!FManager->SetRole(nullptr, false))
        return;
    TQV_Role* role = config->AddNewRole(parent);
    if (!role)
        return;
    // The id is noted at once, because the refilled tree is searched by ids and not by the role
    // object.
    const int32_t id = role->GetRoleID();
    MarkRolesModified();
    Refill();
    // The new node is the parent's path plus its own id: 3 and 9 for role 9 below role 3, or just
    // 9 at the top level.
    std::vector<int32_t> path = parentPath;
    path.push_back(id);
    const QModelIndex at = FModel->IndexOfPath(path);
    RoleListTreeView->scrollTo(at);
    RoleListTreeView->setCurrentIndex(at);
    RoleListTreeView->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Opens the form for the node selected above. The notice follows afterwards; a refill it sets
    // off restores the selection by path without touching the form.
    ModifySelectedRole();
    SendRoleListNotice(*config);
}

bool TFrameRoleTree::RemoveSelectedRoles()
{
    TRoleConfig* config = ShownRoleConfig();
    if (!config || !CanRemoveSelectedRole() || RefuseDuringLongJob())
        return false;
    TQVMainForm* f = MainForm();
    // An editor that cannot release its guest stops the removal before anything has changed.
    if (f && !f->ReleaseEditorGuest(false))
        return false;
    if (!FManager->SetRole(nullptr, false))
        return false;
    // Ids are copied out of the indexes, so the loop does not depend on nodes that a refill during
    // a question would free.
    std::vector<std::pair<TDraggedRole, bool>> nodes;  // role, at the top level
    for (const QModelIndex& i : SelectedNodes())
        nodes.push_back({{FModel->RoleIdOf(i), FModel->ParentRoleIdOf(i)}, !i.parent().isValid()});
    bool changed = false;
    std::vector<int32_t> unlinked;
    // The parents' member lists and the removals are stored together or not at all.
    const TRESTAction action;
    for (const auto& [node, top] : nodes) {
        // Looked up in each round, since an earlier question or removal can have taken a role
        // away. With role 5 selected below both 3 and 7, the first round counts two references and
        // unlinks without asking; the second counts one and asks.
        TQV_Role* role = config->RoleList().FindRoleByID(node.RoleId);
        TQV_Role* parent = config->RoleList().FindRoleByID(node.ParentId);
        if (!role || !parent || (top && IsGuestGroupRole(role)))
            continue;
        // A role that another parent still holds is only unlinked here.
        if (MemberReferences(*config, node.RoleId) <= 1 && AskRoleYesNo("CONFIRM_ROLE_DELETE_SINGLE", role->GetDisplayName()) == mrNo)
            continue;
        parent->RemoveMemberRole(node.RoleId);
        // Cleanup gets these ids once all links are cut and the parent lists are up to date, so a
        // role still held elsewhere can be told from one without a parent.
        unlinked.push_back(node.RoleId);
        changed = true;
    }
    if (changed) {
        config->RoleList().UpdateParentRoles();
        config->RoleList().UpdateCompatRoles();
        config->Cleanup(unlinked);
        MarkRolesModified();
        SendRoleListNotice(*config);
    }
    // The tree is refilled even if each question was answered with no. The result true means the
    // command ran, not that a role was removed.
    Refill();
    return true;
}

bool TFrameRoleTree::CanDropRoles(const QModelIndex& target, const std::vector<TDraggedRole>& roles) const
{
    TRoleConfig* config = ShownRoleConfig();
    if (!config || roles.empty() || !MayWriteRoles())
        return false;
    // A drop on empty space goes to role 0, the parent of the top level.
    TQV_Role* t = target.isValid() ? RoleAtNode(*FModel, target) : config->RoleList().FindRoleByID(0);
    if (!t || IsGuestGroupRole(t))
        return false;
    // One role that the target cannot take refuses the whole drag.
    for (const TDraggedRole& r : roles)
        if (!t->CanAddRole(r.RoleId))
            return false;
    return true;
}

// Links the roles below the target and, for a move, takes them out of their old parents. Dragging
// role 5 from 3 to 7 leaves it under both; with Shift held 7 gains it first and 3 then loses it,
// so it is not without a parent in between.
bool TFrameRoleTree::DropRoles(const QModelIndex& target, const std::vector<TDraggedRole>& roles, bool move)
{
    if (!CanDropRoles(target, roles) || RefuseDuringLongJob())
        return false;
    TRoleConfig* config = ShownRoleConfig();
    const int32_t targetId = target.isValid() ? FModel->RoleIdOf(target) : 0;
    // The refill below frees the nodes: the target is kept by its path.
    const std::vector<int32_t> targetPath = FModel->PathOf(target);
    TQV_Role* t = config->RoleList().FindRoleByID(targetId);
    // The member lists a drop changes are stored together or not at all.
    const TRESTAction action;
    // CanAddRole is asked again for each role because the target changes during the loop: a role
    // dragged from two nodes may be refused the second time.
    for (const TDraggedRole& r : roles) {
        TQV_Role* role = config->RoleList().FindRoleByID(r.RoleId);
        if (!role || !t->CanAddRole(r.RoleId))
            continue;
        t->AddMemberRole(r.RoleId);
        if (!move || r.ParentId < 0)
            continue;
        // The role of a guest group keeps its place at the top level, so moving it from there only
        // adds a link.
        if (IsGuestGroupRole(role) && r.ParentId == 0)
            continue;
        // When the old parent is the target itself the link stays; removing it would undo what was
        // just added.
        if (TQV_Role* old = config->RoleList().FindRoleByID(r.ParentId); old && old != t)
            old->RemoveMemberRole(r.RoleId);
    }
    config->RoleList().UpdateParentRoles();
    config->RoleList().UpdateCompatRoles();
    MarkRolesModified();
    Refill();
    // The path is empty after a drop on the top level, which has no node to expand.
    if (!targetPath.empty())
        RoleListTreeView->expand(FModel->IndexOfPath(targetPath));
    SendRoleListNotice(*config);
    return true;
}

bool TFrameRoleTree::CanDropImage(const QModelIndex& target) const
{
    return MayWriteRoles() && (!target.isValid() || !IsGuestGroupRole(RoleAtNode(*FModel, target)));
}

bool TFrameRoleTree::DropImage(const QModelIndex& target, TQV_RoleImage* image)
{
    // Unlike roles, a picture needs a node to land on, so empty space is refused here.
    if (!image || !target.isValid() || !CanDropImage(target) || RefuseDuringLongJob())
        return false;
    TQV_Role* role = RoleAtNode(*FModel, target);
    if (!role)
        return false;
    // The picture is wrapped in a drag object again because the rule for putting it on a role
    // lives there. The tree then needs a repaint and no refill, as no node has changed.
    TRoleImageDragObject drag(image);
    TRoleNodeRef node(role);
    const bool done = drag.DropOnRoleTreeNode(&node);
    RoleListTreeView->viewport()->update();
    return done;
}

void TFrameRoleTree::ResetRoles()
{
    TRoleConfig* config = ShownRoleConfig();
    // Pending edits are settled before the question below. Answering no there leaves the roles
    // alone, but the form has already let go of its role.
    if (!config || !MayWriteRoles() || RefuseDuringLongJob() || !FManager->SetRole(nullptr, false))
        return;
    if (AskRoleYesNo("CONFIRM_RESET_ROLES", "") != mrYes)
        return;
    config->ResetRoleConfig();
    MarkRolesModified();
    Refill();
    SendRoleListNotice(*config);
}

void TFrameRoleTree::SaveRoles()
{
    // Saving reads the roles and changes nothing in the event, so neither the right to write nor a
    // running job is checked.
    TRoleConfig* config = ShownRoleConfig();
    IQVShellDialogs* d = RoleShellDialogs();
    if (!config || !d)
        return;
    const std::string folder = GetUserConfigPath("roles");
    std::error_code ec;
    // With the error code a failure does not throw; the file dialog opens all the same and the
    // user can choose another folder.
    std::filesystem::create_directories(folder, ec);
    std::string file;
    if (!d->SaveFileName(RoleFileFilter(), "rol", folder, "", file) || file.empty())
        return;
    try {
        config->SaveRoleConfig(file);
    } catch (const std::exception& e) {
        d->ErrorText(e.what());
    }
}

void TFrameRoleTree::LoadRoles()
{
    TRoleConfig* config = ShownRoleConfig();
    IQVShellDialogs* d = RoleShellDialogs();
    if (!config || !d || !MayWriteRoles() || RefuseDuringLongJob())
        return;
    std::string file;
    if (!d->OpenFileName(RoleFileFilter(), "rol", GetInstallConfigPath(""), file) || file.empty())
        return;
    // The roles shown may all be freed by the load.
    if (!FManager->SetRole(nullptr, false))
        return;
    try {
        // A load that throws skips the modified mark and shows its message.
        config->LoadRoleConfig(file);
        MarkRolesModified();
    } catch (const std::exception& e) {
        d->ErrorText(e.what());
    }
    // Also runs after a failed load, which may have changed part of the configuration. The
    // pictures are announced before the refilled tree and the role notice.
    config->RoleImageList().NotifyRoleImageListChange();
    Refill();
    SendRoleListNotice(*config);
}

void TFrameRoleTree::ListNotice(TListNotice notice)
{
    // Group notices count as well, because guest groups have roles of their own in the tree.
    if (notice != TListNotice::RoleListChange && notice != TListNotice::GroupListChange &&
        notice != TListNotice::GroupListClear)
        return;
    // The tree comes first; the test below then finds an id that is still set but no longer leads
    // to a role, and SetRole clears it.
    Refill();
    // A shown role that left the configuration is let go.
    if (FManager->RoleId() >= 0 && !FManager->Role())
        FManager->SetRole(nullptr, false);
}

void TFrameRoleTree::UpdateFormUIL()
{
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ActionList1);
    for (QAction* a : FColumnActions) {
        // Drops the 7 characters of the COLUMN_ prefix set in AddColumnActions, so COLUMN_NAME
        // gives NAME.
        const std::string field = a->objectName().toStdString().substr(7);
        a->setText(QString::fromStdString(GetUILText("DATA_TEXT", field, field)));
    }
    // The headers are translated texts too, so the columns are rebuilt. That resets the model, and
    // Refill follows as it does after a column change.
    BuildColumns();
    Refill();
}

// ---- the window -----------------------------------------------------------------------------------

TFormRoleManager::TFormRoleManager(QWidget* parent) : QWidget(parent, Qt::Window)
{
    gRoleManager = this;
    setObjectName("ROLE_MANAGER");
    // The default question with yes, no and cancel. Without a main window it answers cancel, so
    // unsaved edits are kept and the form is not left.
    AskApply = [](const std::string& id) {
        IQVShellDialogs* d = RoleShellDialogs();
        return d ? d->YesNoCancel(id, {}) : mrCancel;
    };
    QAction* modify = NamedAction(this, "MODIFYBUTTON");
    connect(modify, &QAction::triggered, this, [this] { MODIFYBUTTONExecute(); });
    RoleFormActions.push_back(modify);
    // The lambda reads AskApply when it is called, so a function assigned to it later takes effect
    // here too.
    FPanes = LayOutManagerWindow(
        this, "ROLEDATA", {modify}, [this](const std::string& id) { return AskApply(id); },
        [this] { DynamicFormApplyData(); });
    fRoleDataFrame = FPanes.Form;
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));

    // Created after the form, because the tree's selection handler asks the form about its edit
    // mode.
    fRoleTreeFrame = new TFrameRoleTree(this, FPanes.TreePanel);
    FPanes.TreePanel->layout()->addWidget(fRoleTreeFrame);
    FPanes.TreePanel->resize(240, FPanes.TreePanel->height());
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(RoleFormActions);
    // Puts the form and its button into the state for no role: disabled and without data.
    SetRole(nullptr, false);
}

TFormRoleManager::~TFormRoleManager()
{
    // The tree leaves the listener lists first; the form may no longer ask.
    delete fRoleTreeFrame;
    fRoleTreeFrame = nullptr;
}

TFormRoleManager* TFormRoleManager::Instance() { return gRoleManager.data(); }

void TFormRoleManager::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Fitted on every show event, after the panes exist and the form knows its size.
    FitManagerWindow(this, FPanes);
}

void TFormRoleManager::closeEvent(QCloseEvent* e)
{
    // The role's unsaved edits are applied or dropped as the user says; cancel keeps
    // the window open.
    if (Role() && !MayLeaveForm(fRoleDataFrame, AskApply, "ROLEDATA_MODIFIED_APPLY")) {
        e->ignore();
        return;
    }
    // Still modified means the user answered no. The edits are dropped by binding the stored data
    // again, so the window does not come back with them.
    if (fRoleDataFrame->IsModified()) {
        fRoleDataFrame->SetModified(false);
        Bind(Role());
    }
    // The role stays bound and just the edit mode ends, so reopening the window shows it again
    // read-only.
    SetRole(Role(), false);
    e->accept();
}

TQV_Role* TFormRoleManager::FindRole(int32_t id) const
{
    TRoleConfig* config = ShownRoleConfig();
    // Negative ids stand for no role and are not looked up.
    return config && id >= 0 ? config->RoleList().FindRoleByID(id) : nullptr;
}

// Resolved from the id on each call, so a role that has been removed gives null instead of a
// dangling pointer.
TQV_Role* TFormRoleManager::Role() const { return FindRole(FRoleId); }

bool TFormRoleManager::InEditMode() const { return fRoleDataFrame->FormEnabled(); }

bool TFormRoleManager::IsModified() const { return fRoleDataFrame->IsModified(); }

QAction* TFormRoleManager::Action(const std::string& name) const
{
    for (QAction* a : RoleFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

// Gives the form a copy of the role's data, so typing does not touch the role until
// DynamicFormApplyData writes it back. Null empties the form and sets the id to -1. The caller has
// to settle unsaved edits first.
void TFormRoleManager::Bind(TQV_Role* role)
{
    FRoleId = role ? role->GetRoleID() : -1;
    std::unique_ptr<TGenericDataSet> shown;
    if (role) {
        shown = std::make_unique<TGenericDataSet>();
        shown->Assign(&role->roledata());
        // The role of a guest group shows the group's name and picture. They are put into the copy
        // alone, and the role's own data stays as it is.
        if (role->GetRoleKind() == rtGuestGroupRole) {
            shown->SetFieldInternal("ROLENAME", role->GetDisplayName());
            TQV_GuestGroup* g = role->GetGuestGroup();
            shown->SetFieldInternal("IMAGE", g && g->GetDataset() ? g->GetDataset()->GetField("IMAGE") : "");
        }
    }
    // The form is switched to the new copy before the assignment below frees the old one, so it
    // does not point at deleted data in between.
    fRoleDataFrame->SetDataSet(shown.get());
    FShown = std::move(shown);
}

bool TFormRoleManager::SetRole(TQV_Role* role, bool bEnableForm)
{
    TQV_Role* current = Role();
    // Binding happens for a different role, and also when the id is still set but its role has
    // gone. In that second case there is nothing to apply and no question is asked. For the same
    // role only the edit mode changes.
    if (role != current || (FRoleId >= 0 && !current)) {
        if (current && !MayLeaveForm(fRoleDataFrame, AskApply, "ROLEDATA_MODIFIED_APPLY"))
            return false;
        // Clears edits the user chose to drop, which MayLeaveForm leaves in the form.
        fRoleDataFrame->SetModified(false);
        Bind(role);
    }
    TQV_Role* shown = Role();
    // The role of a guest group is shown but not edited, even when the caller asks for it.
    fRoleDataFrame->SetFormEnabled(shown && shown->GetRoleKind() != rtGuestGroupRole && bEnableForm);
    // Comes after the form is switched, because MODIFYBUTTONUpdate reads the edit mode from it.
    Action("MODIFYBUTTON")->setEnabled(MODIFYBUTTONUpdate());
    return true;
}

// Drops the form's hold on a role without asking, unlike SetRole, and discards unsaved edits. Both
// the id and the object have to match, so another object with the same id does not clear the form.
void TFormRoleManager::LetGo(const TQV_Role& role)
{
    if (role.GetRoleID() != FRoleId || &role != Role())
        return;
    fRoleDataFrame->SetModified(false);
    Bind(nullptr);
    fRoleDataFrame->SetFormEnabled(false);
}

void TFormRoleManager::DynamicFormApplyData()
{
    TQV_Role* role = Role();
    if (!role || !FShown || role->GetRoleKind() == rtGuestGroupRole)
        return;
    // During a long job the typed values are replaced by the stored ones, so the form does not
    // show data that was not saved.
    if (RefuseDuringLongJob()) {
        Bind(role);
        return;
    }
    MarkRolesModified();
    const std::string oldName = role->RoleName();
    // Fields are written one by one through SetField. The name is passed on only if it differs
    // from the old one, so an unchanged name does not count as renaming.
    for (const std::string& f : FShown->GetFieldList())
        if (f != "ROLENAME" || FShown->GetField(f) != oldName)
            role->roledata().SetField(f, FShown->GetField(f));
    // The stored field is brought in line with the name the role really shows, in case the two
    // differ after the write.
    if (role->roledata().GetField("ROLENAME") != role->GetDisplayName())
        role->roledata().SetFieldInternal("ROLENAME", role->GetDisplayName());
    fRoleTreeFrame->UpdateRole(role->GetRoleID());
    const int32_t id = role->GetRoleID();
    // SetRole skips binding when the role stays the same, so the form lets go first and then takes
    // a fresh copy by id. Both calls pass false, which ends the edit mode.
    SetRole(nullptr, false);
    SetRole(FindRole(id), false);
    if (TRoleConfig* config = ShownRoleConfig())
        SendRoleListNotice(*config);
}

bool TFormRoleManager::MODIFYBUTTONUpdate() const
{
    TQV_Role* r = Role();
    // Offered for a role that is shown, does not belong to a guest group and is not being edited
    // yet, and to a user who may write roles.
    return r && r->GetRoleKind() != rtGuestGroupRole && !InEditMode() && MayWriteRoles();
}

void TFormRoleManager::MODIFYBUTTONExecute()
{
    if (!MODIFYBUTTONUpdate() || RefuseDuringLongJob())
        return;
    SetRole(Role(), true);
    fRoleDataFrame->setFocus();
}

void TFormRoleManager::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(RoleFormActions);
    // Remembered before the form is loaded and built again, and restored as the last step.
    const bool editing = InEditMode();
    TQV_Role* shown = Role();
    fRoleDataFrame->LoadForm2("ROLEDATA");
    fRoleDataFrame->BuildForm();
    fRoleDataFrame->FitSize();
    // Unsaved edits are not overwritten by the stored data; only an unmodified form is bound anew.
    if (shown && !fRoleDataFrame->IsModified())
        Bind(shown);
    fRoleTreeFrame->UpdateFormUIL();
    fRoleDataFrame->SetFormEnabled(shown && editing);
}

} // namespace qv
