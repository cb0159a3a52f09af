/*
 * Lists the online service's users in a tree beside a form that shows and edits them, and creates
 * and deletes users. A user is tracked by a serial number that survives refills and saves; a new
 * one lives only in its node, as Pending data, until the service accepts it. Selections and
 * actions in the tree go through SetUser, which settles unapplied edits and has Bind load a copy
 * into FShown for the form. Applying runs DynamicFormApplyData, which sends that copy through
 * USERDATACHANGEExecute. Before a change reaches the service, ServiceForChange checks for a long
 * job, the connection and the administrator right.
 */
#include "app/usermanager.h"

#include "app/laterwindows.h"
#include "app/mainform.h"
#include "app/onlinemodule.h"
#include "app/rolemanager.h"
#include "app/shelldialogs.h"
#include "core/dataset.h"
#include "core/logger.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "forms/ui/dynframe.h"
#include "ui/controls/qvtrees.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QCloseEvent>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

IQVShellDialogs* UserDialogs()
{
    TQVMainForm* f = MainForm();
    return f ? &f->Dialogs() : nullptr;
}

std::string UserIdOf(const TGenericDataSet& data) { return std::string(TrimView(data.GetField("User_id"))); }

std::string EntryDisplayName(const TUserEntry& e, IQVOnlineModule* module)
{
    // An unsaved user is unknown to the service, so its name comes from its own data, with the id
    // in its place while the name is empty.
    if (e.Pending) {
        const std::string name = e.Pending->GetField("User_name");
        return name.empty() ? e.Pending->GetField("User_id") : name;
    }
    return module ? module->UserDisplayName(e.Id) : e.Id;
}

} // namespace

std::function<std::unique_ptr<QWidget>()>& UserManagerMaker()
{
    static std::function<std::unique_ptr<QWidget>()> maker = [] { return std::make_unique<TFormUserManager>(); };
    return maker;
}

void ShowServiceRefusal(const std::string& reason)
{
    // The reason is both the key and the fallback text: a code such as SERVICE_OFFLINE can be
    // looked up, and free text from the service is shown as it is.
    const std::string text = GetUILText("PROMPT_TEXTS", reason, reason);
    if (IQVShellDialogs* d = UserDialogs())
        d->ErrorText(text);
    else
        TQVLogger::Log(text);
}

// ---- the model -------------------------------------------------------------------------------------

void TUserTreeModel::Reset(std::vector<TUserEntry> entries)
{
    // A reset drops the view's selection and invalidates pointers into the entries. Callers keep
    // serials across it, not rows or TUserEntry pointers.
    beginResetModel();
    FEntries = std::move(entries);
    endResetModel();
}

void TUserTreeModel::SetColumns(const QStringList& headers)
{
    beginResetModel();
    FHeaders = headers;
    endResetModel();
}

int TUserTreeModel::RowOfSerial(int serial) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Serial == serial)
            return int(i);
    return -1;
}

void TUserTreeModel::Refresh(int row)
{
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TUserTreeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FEntries.size()); }

int TUserTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, int(FHeaders.size()));
}

QVariant TUserTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FEntries.size()) || role != Qt::DisplayRole)
        return {};
    // The name is looked up on each request and not stored, so after a rename a dataChanged signal
    // is enough to show it.
    return QString::fromStdString(EntryDisplayName(FEntries[size_t(index.row())], Module ? Module() : nullptr));
}

QVariant TUserTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FHeaders.size())
        return FHeaders[section];
    return {};
}

// ---- the tree frame -------------------------------------------------------------------------------

TUserTreeFrame::TUserTreeFrame(TFormUserManager* manager, QWidget* parent) : QWidget(parent), FManager(manager)
{
    ToolBar1 = new QToolBar(this);
    UserListTreeView = new QTreeView(this);
    UserListTreeView->setRootIsDecorated(false);
    FModel = new TUserTreeModel(this);
    FModel->Module = [this] { return FManager->Module(); };
    UserListTreeView->setModel(FModel);
    LayOutTreeFrame(this, ToolBar1, UserListTreeView, StatusBar1, PopupMenu1, PopupMenu2);
    AddColumnActions(this, "UserTree Columns", PopupMenu2, FColumnActions, [this] {
        BuildColumns();
        FillUserTree();
    });
    // UpdateActionStates uses these three without a null check, so they have to exist before the
    // first fill of the tree.
    for (const char* name : {"REMOVE_USER", "ADD_USER", "EDIT_USER"})
        ActionList1.push_back(NamedAction(this, name));
    connect(Action("REMOVE_USER"), &QAction::triggered, this, [this] { RemoveSelectedUsers(); });
    connect(Action("ADD_USER"), &QAction::triggered, this, [this] { AddNewUser(); });
    connect(Action("EDIT_USER"), &QAction::triggered, this, [this] { ModifySelectedUser(); });
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ActionList1);
    BuildColumns();
    FillUserTree();
    ConnectTreeMenus(UserListTreeView, ToolBar1, PopupMenu1, PopupMenu2, ActionList1, "UserTREE_TOOLBAR",
                     "UserTREE_CONTEXTMENU", [this] { UpdateActionStates(); }, [this] { ModifySelectedUser(); });
    // Connected after setModel, which gives the view its selection model. Outside edit mode a
    // single selected user is shown read-only; in edit mode the form stays on its user while the
    // selection changes.
    connect(UserListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateActionStates();
        const std::vector<int> sel = SelectedSerials();
        if (!FManager->InEditMode() && sel.size() == 1)
            FManager->SetUser(sel[0], false);
    });
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Add(TListenerKind::UserList, this);
    UpdateActionStates();
}

TUserTreeFrame::~TUserTreeFrame()
{
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Remove(TListenerKind::UserList, this);
}

QAction* TUserTreeFrame::Action(const std::string& name) const
{
    for (const auto* list : {&ActionList1, &FColumnActions})
        for (QAction* a : *list)
            if (a->objectName().toStdString() == name)
                return a;
    return nullptr;
}

void TUserTreeFrame::BuildColumns()
{
    UserColumnlist = ShowTreeColumns("UserTree Columns", UserListTreeView,
                                     [this](const QStringList& headers) { FModel->SetColumns(headers); });
}

void TUserTreeFrame::FillUserTree()
{
    IQVOnlineModule* module = FManager->Module();
    std::vector<TUserEntry>& old = FModel->Entries();
    const std::vector<int> selected = SelectedSerials();
    std::vector<TUserEntry> entries;
    // Nodes keep their serials, so the shown user stays shown across a refill.
    for (const std::string& id : module ? module->UserIds() : std::vector<std::string>{}) {
        // Matched by id among service users only. With bob at serial 2, a refill gives bob 2
        // again, while an id not listed before takes the next free serial.
        auto it = std::find_if(old.begin(), old.end(), [&](const TUserEntry& e) { return !e.Pending && e.Id == id; });
        entries.push_back({it != old.end() ? it->Serial : FNextSerial++, id, nullptr});
    }
    for (TUserEntry& e : old)
        if (e.Pending)
            entries.push_back(std::move(e));
    FModel->Reset(std::move(entries));
    for (int s : selected)
        SelectSerial(s);
    // A shown user the service no longer has is let go.
    if (FManager->ShownSerial() && FModel->RowOfSerial(FManager->ShownSerial()) < 0)
        FManager->SetUser(0, false);
    StatusBar1->showMessage(QString::number(FModel->rowCount()));
    UpdateActionStates();
}

std::vector<int> TUserTreeFrame::SelectedSerials() const
{
    std::vector<int> serials;
    for (const QModelIndex& i : SelectedRowsOf(*UserListTreeView))
        serials.push_back(FModel->Entries()[size_t(i.row())].Serial);
    return serials;
}

void TUserTreeFrame::SelectSerial(int serial)
{
    const int row = FModel->RowOfSerial(serial);
    if (row < 0)
        return;
    const QModelIndex at = FModel->index(row, 0);
    UserListTreeView->setCurrentIndex(at);
    UserListTreeView->selectionModel()->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool TUserTreeFrame::CanModifySelectedUser() const { return SelectedSerials().size() == 1; }
bool TUserTreeFrame::CanRemoveSelectedUser() const { return !SelectedSerials().empty(); }

void TUserTreeFrame::UpdateActionStates()
{
    Action("REMOVE_USER")->setEnabled(CanRemoveSelectedUser());
    Action("EDIT_USER")->setEnabled(CanModifySelectedUser());
    Action("ADD_USER")->setEnabled(SelectedSerials().size() <= 1);
}

void TUserTreeFrame::ModifySelectedUser()
{
    const std::vector<int> sel = SelectedSerials();
    if (sel.size() == 1 && FManager->SetUser(sel[0], true))
        FManager->Frame()->setFocus();
}

void TUserTreeFrame::AddNewUser()
{
    IQVOnlineModule* module = FManager->ServiceForChange();
    if (!module || SelectedSerials().size() > 1)
        return;
    std::unique_ptr<TGenericDataSet> data = module->NewUserData();
    if (!data) {
        ShowServiceRefusal("SERVICE_OFFLINE");
        return;
    }
    // Leaving the current user can be cancelled, so this comes before the node is added.
    if (!FManager->SetUser(0, false))
        return;
    const int serial = FNextSerial++;
    // The model's list is empty between this move and Reset, so nothing in between may read it.
    std::vector<TUserEntry> entries = std::move(FModel->Entries());
    entries.insert(entries.begin(), TUserEntry{serial, "", std::move(data)});
    FModel->Reset(std::move(entries));
    UserListTreeView->selectionModel()->clearSelection();
    {
        // With the signal let through, the selection handler would first show the new user
        // read-only. Blocking it means the action states must be updated by hand afterwards.
        const QSignalBlocker quiet(UserListTreeView->selectionModel());
        SelectSerial(serial);
    }
    UpdateActionStates();
    ModifySelectedUser();
}

bool TUserTreeFrame::RemoveSelectedUsers()
{
    TQVMainForm* f = MainForm();
    if (f && !f->ReleaseEditorGuest(false))
        return false;
    // Settles the shown user's edits and empties the form, so it is not left showing a node that
    // is about to go.
    if (!FManager->SetUser(0, false))
        return false;
    // The serials are collected once, before the loop. Each removal resets the model, which clears
    // the selection and shifts the rows, but the serials still find their entries.
    for (int serial : SelectedSerials()) {
        TUserEntry* e = FManager->Entry(serial);
        if (!e)
            continue;
        IQVShellDialogs* d = UserDialogs();
        if (d && d->YesNo("CONFIRM_USER_DELETE_SINGLE", {EntryDisplayName(*e, FManager->Module())}) == mrNo)
            continue;
        if (!e->Pending) {
            IQVOnlineModule* module = FManager->ServiceForChange();
            // A long job, a lost connection or a missing right would stop the remaining users as
            // well, so the loop ends; a refusal by the service below skips just the one user.
            if (!module)
                break;
            const TOnlineAnswer answer = module->DeleteUser(e->Id);
            if (!answer.Ok) {
                ShowServiceRefusal(answer.Reason);
                continue;
            }
        }
        std::vector<TUserEntry> entries = std::move(FModel->Entries());
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [serial](const TUserEntry& x) { return x.Serial == serial; }),
                      entries.end());
        FModel->Reset(std::move(entries));
    }
    StatusBar1->showMessage(QString::number(FModel->rowCount()));
    UpdateActionStates();
    return true;
}

void TUserTreeFrame::ListNotice(TListNotice notice)
{
    // Registered for the user list only, whose notice shares the role pictures' number.
    (void)notice;
    FillUserTree();
}

void TUserTreeFrame::UpdateFormUIL()
{
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(ActionList1);
    BuildColumns();
    FillUserTree();
}

// ---- the window ----------------------------------------------------------------------------------------

TFormUserManager::TFormUserManager(std::function<IQVOnlineModule*()> module, QWidget* parent)
    : QWidget(parent, Qt::Window), FModule(std::move(module))
{
    // Asks the main form on each call instead of keeping a pointer, so the window follows the
    // form's current module.
    if (!FModule)
        FModule = [] {
            TQVMainForm* f = MainForm();
            return f ? f->OnlineModule() : nullptr;
        };
    setObjectName("USER_MANAGER");
    AskApply = [](const std::string& id) {
        IQVShellDialogs* d = UserDialogs();
        return d ? d->YesNoCancel(id, {}) : mrCancel;
    };
    for (const char* name : {"MODIFYBUTTON", "USERDATACHANGE"})
        UserFormActions.push_back(NamedAction(this, name));
    connect(Action("MODIFYBUTTON"), &QAction::triggered, this, [this] { MODIFYBUTTONExecute(); });
    connect(Action("USERDATACHANGE"), &QAction::triggered, this, [this] { USERDATACHANGEExecute(FSerial); });
    FPanes = LayOutManagerWindow(
        this, "USERDATA", {Action("MODIFYBUTTON"), Action("USERDATACHANGE")},
        [this](const std::string& id) { return AskApply(id); }, [this] { DynamicFormApplyData(); });
    // Set before the tree frame is made, whose selection handler asks InEditMode and so needs the
    // form.
    fUserDataFrame = FPanes.Form;
    fUserTreeFrame = new TUserTreeFrame(this, FPanes.TreePanel);
    FPanes.TreePanel->layout()->addWidget(fUserTreeFrame);
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(UserFormActions);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    SetUser(0, false);
}

TFormUserManager::~TFormUserManager()
{
    // Deleted here and not by the QWidget base, because the tree's handlers call back into this
    // manager, whose members are gone by then. The null pointer makes Entry answer null from here
    // on.
    delete fUserTreeFrame;
    fUserTreeFrame = nullptr;
}

void TFormUserManager::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FitManagerWindow(this, FPanes);
}

void TFormUserManager::closeEvent(QCloseEvent* e)
{
    // The shown user's edits (a new user typed in, too) are applied or dropped as the
    // user says; Cancel, or an apply the service refused, keeps the window open.
    if (FSerial && Entry(FSerial) && fUserDataFrame->IsModified()) {
        const int answer = AskApply("USERDATA_MODIFIED_APPLY");
        if (answer == mrYes) {
            fUserDataFrame->ApplyDataAction()->trigger();
            // The flag tells how the apply went: DynamicFormApplyData sets it again when the save
            // was refused.
            if (fUserDataFrame->IsModified()) {
                e->ignore();
                return;
            }
        } else if (answer != mrNo) {
            e->ignore();
            return;
        }
    }
    if (fUserDataFrame->IsModified()) {
        fUserDataFrame->SetModified(false);
        // Loads the user anew, so a window opened again does not show the dropped edits.
        Bind(FSerial);
    }
    SetUser(FSerial, false);
    e->accept();
}

QAction* TFormUserManager::Action(const std::string& name) const
{
    for (QAction* a : UserFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

TUserEntry* TFormUserManager::Entry(int serial)
{
    // There is no tree frame while the constructor builds it or after the destructor has deleted
    // it.
    if (!fUserTreeFrame)
        return nullptr;
    const int row = fUserTreeFrame->Model()->RowOfSerial(serial);
    return row < 0 ? nullptr : &fUserTreeFrame->Model()->Entries()[size_t(row)];
}

bool TFormUserManager::InEditMode() const { return fUserDataFrame->FormEnabled(); }

void TFormUserManager::Bind(int serial)
{
    std::unique_ptr<TGenericDataSet> shown;
    if (TUserEntry* e = Entry(serial)) {
        if (e->Pending) {
            shown = std::make_unique<TGenericDataSet>();
            shown->Assign(e->Pending.get());
        } else if (IQVOnlineModule* m = Module()) {
            shown = m->UserData(e->Id);
        }
    }
    // Without data, for example when the service no longer knows the id, nothing counts as shown.
    FSerial = shown ? serial : 0;
    // The frame gets the new set before FShown frees the old one, so it is not left with a
    // dangling pointer in between.
    fUserDataFrame->SetDataSet(shown.get());
    FShown = std::move(shown);
}

bool TFormUserManager::SetUser(int serial, bool bEnableForm)
{
    // The same serial only changes the edit state below. A shown user whose entry is gone is
    // rebound in any case, and without a question, since there is no node left to apply the edits
    // to.
    if (serial != FSerial || (FSerial && !Entry(FSerial))) {
        if (FSerial && Entry(FSerial) && !MayLeaveForm(fUserDataFrame, AskApply, "USERDATA_MODIFIED_APPLY"))
            return false;
        fUserDataFrame->SetModified(false);
        Bind(serial);
    }
    // FSerial, not serial: Bind may have found no data. The button comes after the form, because
    // its state depends on InEditMode.
    fUserDataFrame->SetFormEnabled(FSerial != 0 && bEnableForm);
    Action("MODIFYBUTTON")->setEnabled(MODIFYBUTTONUpdate());
    return true;
}

IQVOnlineModule* TFormUserManager::ServiceForChange()
{
    // Null means the refusal has been reported, so callers just stop.
    if (RefuseDuringLongJob())
        return nullptr;
    IQVOnlineModule* m = Module();
    if (!m || !m->IsOnline()) {
        ShowServiceRefusal("SERVICE_OFFLINE");
        return nullptr;
    }
    // Rights can be taken away while the window is open.
    if (!m->IsAuthorized("Auth_admin")) {
        ShowServiceRefusal("NO_ADMIN_RIGHT");
        return nullptr;
    }
    return m;
}

void TFormUserManager::DynamicFormApplyData()
{
    const int serial = FSerial;
    TUserEntry* e = Entry(serial);
    if (!e || !FShown)
        return;
    // The edits stay in the node until the service has them.
    if (e->Pending)
        e->Pending->Assign(FShown.get());
    const bool saved = USERDATACHANGEExecute(serial);
    fUserTreeFrame->Model()->Refresh(fUserTreeFrame->Model()->RowOfSerial(serial));
    if (saved) {
        // SetUser with the unchanged serial would not load again, so the form goes through 0 to
        // read back what the service now holds.
        SetUser(0, false);
        SetUser(serial, false);
    } else {
        fUserDataFrame->SetModified(true);
    }
}

bool TFormUserManager::USERDATACHANGEExecute(int serial)
{
    TUserEntry* e = Entry(serial);
    // The data is taken from FShown, so another serial would save one user's fields under a
    // different user.
    if (!e || !FShown || serial != FSerial)
        return false;
    IQVOnlineModule* m = ServiceForChange();
    if (!m)
        return false;
    TGenericDataSet data;
    data.Assign(FShown.get());
    // A service user keeps the id it was created with.
    if (!e->Pending)
        data.SetFieldInternal("User_id", e->Id);
    const std::string id = UserIdOf(data);
    if (id.empty()) {
        ShowServiceRefusal("USER_ID_NEEDED");
        return false;
    }
    data.SetFieldInternal("User_id", id);
    if (e->Pending) {
        // A new id must be free among the service's users and the other unsaved nodes: with bob in
        // the list, typing " bob " is refused, because the typed id has been trimmed by now.
        const std::vector<std::string> ids = m->UserIds();
        bool taken = std::find(ids.begin(), ids.end(), id) != ids.end();
        for (const TUserEntry& other : fUserTreeFrame->Model()->Entries())
            taken = taken || (other.Serial != serial && other.Pending && UserIdOf(*other.Pending) == id);
        if (taken) {
            ShowServiceRefusal("USER_ID_EXISTS");
            return false;
        }
    }
    const TOnlineAnswer answer = m->SaveUser(e->Pending ? std::string() : e->Id, data);
    if (!answer.Ok) {
        ShowServiceRefusal(answer.Reason);
        return false;
    }
    // Looked up again, since a refill of the tree during the save would have invalidated the
    // pointer.
    e = Entry(serial);
    if (e) {
        // The node becomes a service user under the same serial, so selection and form still refer
        // to it.
        e->Id = id;
        e->Pending.reset();
    }
    return true;
}

bool TFormUserManager::MODIFYBUTTONUpdate() const { return FSerial != 0 && !InEditMode(); }

void TFormUserManager::MODIFYBUTTONExecute()
{
    if (!MODIFYBUTTONUpdate())
        return;
    SetUser(FSerial, true);
    fUserDataFrame->setFocus();
}

void TFormUserManager::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, FCaptionID)));
    if (TQVMainForm* f = MainForm())
        f->TranslateActionList(UserFormActions);
    // Taken before the rebuild, so edit mode can be restored at the end.
    const int serial = FSerial;
    const bool editing = InEditMode();
    fUserDataFrame->LoadForm2("USERDATA");
    fUserDataFrame->BuildForm();
    fUserDataFrame->FitSize();
    // Binding again would throw away unapplied edits, so a modified form keeps its data.
    if (!fUserDataFrame->IsModified())
        Bind(serial);
    fUserTreeFrame->UpdateFormUIL();
    // FSerial is tested afresh, because the refill may have let the shown user go.
    fUserDataFrame->SetFormEnabled(FSerial != 0 && editing);
}

} // namespace qv
