// The main window as host of the windows of other subsystems: the room list's views,
// the rooms' context actions, the data windows, the guest editor, quick entry and the
// guest trees, and the windows the commands act on.

#include "app/guesteditor.h"
#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "app/mainform_hosts.h"
#include "app/quickentry.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/rooms.h"
#include "event/ui/roomactions.h"
#include "forms/ui/dynframe.h"
#include "model/roomgroup.h"
#include "roomview/tableview.h"
#include "seating/ui/progressdialog.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seattree.h"
#include "ui/controls/dockform.h"
#include "ui/controls/menus.h"
#include "ui/controls/panels.h"
#include "ui/namedimagelist.h"
#include "event/ui/namedimages.h"

#include <QAction>
#include <QApplication>
#include <QPrinter>

namespace qv {

// Puts this object into seven host seats and onto the role list's listeners, so other subsystems
// reach the main window through it. It keeps only a reference to the form, and the destructor
// still uses that reference, so the form's listener list must outlive this object.
TMainFormWindowHosts::TMainFormWindowHosts(TQVMainForm& form) : FForm(form)
{
    SetRoomWindowsHost(this);
    SetRoomActionHost(this);
    SetGuestWindowsHost(this);
    SetTableDesignerMainForm(this);
    SetImportHost(this);
    SetFormsContext(this);
    SetRoomPrintHost(this);
    FForm.Listeners().Add(TListenerKind::RoleList, this);
}

TMainFormWindowHosts::~TMainFormWindowHosts()
{
    // The windows go first, while the seats are still filled: the data windows were created with
    // this object as their host, so they may still call it while they are torn down. The seats are
    // emptied afterwards in the reverse order of the constructor.
    FreeWindows();
    FForm.Listeners().Remove(TListenerKind::RoleList, this);
    SetRoomPrintHost(nullptr);
    SetFormsContext(nullptr);
    SetImportHost(nullptr);
    // Busy cursors still open are ended here one level at a time. The loop relies on
    // SetBusyCursor(false) lowering FBusyDepth with each call; if that ever changes, this never
    // ends.
    while (FBusyDepth > 0)
        SetBusyCursor(false);
    SetTableDesignerMainForm(nullptr);
    SetGuestWindowsHost(nullptr);
    SetRoomActionHost(nullptr);
    SetRoomWindowsHost(nullptr);
}

void TMainFormWindowHosts::CreateGuestTrees()
{
    // Set before the trees are built, because FreeWindows does nothing while the flag is off. Set
    // afterwards, a creation that broke off halfway would leave windows that nothing frees.
    FGuestWindows = true;
    CreateGuestTreeWindows(&FForm.DockManager(), this);
}

// May be called again at any time: each of the three groups of windows is built only if it is not
// there yet. The last two lines then bring the new windows up to the open event.
void TMainFormWindowHosts::CreatePageWindows()
{
    FGuestWindows = true;
    // Their questions about unapplied edits go through the shell's dialogs.
    auto ask = [this](const std::string& id) { return FForm.Dialogs().YesNoCancel(id, {}); };
    // The event window stands for all three data windows here, since they are created in one call
    // and FreeWindows deletes and resets them together. Setting just one of the pointers elsewhere
    // would break this test.
    if (!FData.Event) {
        FData = CreateDataWindows(&FForm.DockManager(), *this);
        // The casts give the list one element type, the common base, which the loop needs to reach
        // each window's frame.
        for (TDataWindow* w : {static_cast<TDataWindow*>(FData.Event), static_cast<TDataWindow*>(FData.Planner),
                               static_cast<TDataWindow*>(FData.Budget)})
            w->Frame()->AskLeave = ask;
    }
    if (!QuickEntry())
        CreateQuickEntry(&FForm.DockManager());
    if (!GuestEditor())
        CreateGuestEditor(&FForm.DockManager())->AskApply = ask;
    // Forgetting the followed event gets an open event past the early return in FollowOpenEvent.
    // Otherwise windows built just now would stay empty when the event had already been followed
    // before they existed.
    FFollowedEvent = nullptr;
    FollowOpenEvent();
}

void TMainFormWindowHosts::FreeWindows()
{
    // The flag makes a second call harmless and keeps the function from touching window subsystems
    // that were never started from here.
    if (!FGuestWindows)
        return;
    FGuestWindows = false;
    FreeGuestWindows();
    FreeQuickEntry();
    FreeGuestTreeWindows();
    delete FData.Event;
    delete FData.Planner;
    delete FData.Budget;
    // The pointers are cleared so that the null checks in ApplyLanguage, SettlePageWindows and
    // FollowOpenEvent skip the deleted windows, and so that CreatePageWindows builds them anew.
    FData = {};
}

// Asks the editor and then the data windows to settle their unapplied edits, and returns false at
// the first one that does not. Windows later in the order are then not asked, while answers
// already given to earlier ones stay in effect.
bool TMainFormWindowHosts::SettlePageWindows()
{
    // IsModified is read again after the question, because a positive answer alone does not prove
    // the edits are gone: if applying them left the editor modified, leaving must still be
    // stopped. An unmodified editor is not asked.
    if (TGuestForm1* editor = GuestEditor(); editor && editor->IsModified() &&
                                             (!editor->GuestLeaveFormCheck() || editor->IsModified()))
        return false;
    for (TDataWindow* w : std::initializer_list<TDataWindow*>{FData.Event, FData.Planner, FData.Budget})
        if (w && (!w->LeaveFormCheck() || w->Frame()->IsModified()))
            return false;
    return true;
}

void TMainFormWindowHosts::ApplyLanguage()
{
    for (TDataWindow* w : std::initializer_list<TDataWindow*>{FData.Event, FData.Planner, FData.Budget})
        if (w)
            w->UpdateFormUIL();
    if (TGuestForm1* editor = GuestEditor())
        editor->UpdateFormUIL();
    // The qv:: is needed: this class has a member of the same name that returns a plain QWidget,
    // and inside the class that member would hide the free function.
    if (TFormGuestTree* tree = qv::GuestTreeWindow())
        tree->UpdateFormUIL();
    if (TFormGuestTree2* tree2 = GuestTreeWindow2())
        tree2->UpdateFormUIL();
    if (TQuickEntryForm* quick = QuickEntry())
        quick->UpdateFormUIL();
}

// Brings the data windows, lists and actions in line with the event the form now holds. Cheap to
// call often, since it returns at once when nothing has changed.
void TMainFormWindowHosts::FollowOpenEvent()
{
    TQV_Event* event = FForm.Event();
    const TGUID guid = event ? event->EGUID() : TGUID{};
    // Pointer and GUID are compared together. A new event can be allocated at the address of the
    // one just freed, so an equal pointer with a different GUID still counts as a change.
    if (event == FFollowedEvent && guid == FFollowedGuid)
        return;
    // Recorded before the updates below, so that a call arriving in the middle of them returns at
    // the check above instead of starting the whole round again.
    FFollowedEvent = event;
    FFollowedGuid = guid;
    if (FData.Event)
        FData.Event->SetEvent(event);
    for (TPlanDataWindow* w : std::initializer_list<TPlanDataWindow*>{FData.Planner, FData.Budget})
        if (w) {
            // With no event open this passes null, which takes the plan of the closed event out of
            // the window before it is redrawn.
            w->SetEventPlan(DataWindowPlanData());
            w->UpdatePlan();
        }
    // The order matters: a list has to be filled before its first entry can be selected, and the
    // actions are updated last so that they see the new selections.
    FForm.UpdateRoomLists();
    FForm.SelectFirstRoom();
    FForm.UpdateReportLists();
    FForm.SelectFirstReport();
    FForm.UpdateActions();
}

// ---- room views and room actions ---------------------------------------------------------

bool TMainFormWindowHosts::IsMultiRoomView(IQVTableView* view)
{
    // The cast gives null both for a null view and for a view of another class, so either one
    // simply counts as not being a multi-room view.
    auto* pane = dynamic_cast<TTableView*>(view);
    return pane && pane->EMultiRoomView();
}

void TMainFormWindowHosts::CloseRoomView(IQVTableView* view)
{
    if (auto* pane = dynamic_cast<TTableView*>(view))
        FForm.CloseRoomView(pane);
}

void TMainFormWindowHosts::UpdateRoomLists() { FForm.UpdateRoomLists(); }
void TMainFormWindowHosts::RegisterAction(QAction* action) { FForm.AddAction(action); }
void TMainFormWindowHosts::UnregisterAction(QAction* action) { FForm.RemoveAction(action); }

void TMainFormWindowHosts::ExecuteRoomCommand(const std::string& command, QVContextAction* action)
{
    FForm.ExecuteRoomCommand(command, action);
}

// ---- data windows ---------------------------------------------------------------------------

QColor TMainFormWindowHosts::DataFormColor() { return FForm.ColorMapColor(); }
TQV_Event* TMainFormWindowHosts::DataWindowEvent() { return FForm.Event(); }
TGenericDataSet* TMainFormWindowHosts::DataWindowPlanData()
{
    // This is the address of a set reached through the event, not a copy. Fetch it again whenever
    // the event changes, as FollowOpenEvent does, rather than keeping it.
    return FForm.Event() ? &FForm.Event()->GetEventPlanData() : nullptr;
}
void TMainFormWindowHosts::MarkEventModified() { FForm.SetEModified(true); }

void TMainFormWindowHosts::RebuildGuestForm()
{
    TGuestForm1* editor = GuestEditor();
    if (!editor)
        return;
    // The event data may change what the guest form shows: built again, it shows the same
    // guest in the same state; a cancelled question about its edits leaves it as it was.
    TQV_Guest* guest = editor->Guest();
    // Guest and mode are read before the editor is emptied, since afterwards it could no longer
    // tell them.
    const bool editing = editor->InEditMode();
    // The editor must let go of its guest before its controls are rebuilt. A false result means it
    // kept the guest, and then the form must not be built again under it.
    if (!editor->SetGuest(nullptr, false))
        return;
    editor->Frame()->BuildForm();
    editor->SetGuest(guest, editing);
}

// ---- guest windows and trees ----------------------------------------------------------------

void TMainFormWindowHosts::GuestDataChange(TQV_Guest* guest)
{
    // The guest travels in the action's data as a void pointer, so a handler must take it out as
    // void* and cast it back to TQV_Guest. With no such action registered, the call does nothing.
    if (QAction* a = FForm.FindAction("GUESTDATACHANGE")) {
        a->setData(QVariant::fromValue(static_cast<void*>(guest)));
        a->trigger();
        // Emptied after the trigger so that the action does not hold on to a guest that may be
        // deleted later.
        a->setData(QVariant());
    }
}

TCustomIniFile* TMainFormWindowHosts::UserSettings() { return &FForm.UserSettings(); }
const TCustomIniFile* TMainFormWindowHosts::ProgramConfig() { return &FForm.ProgramConfiguration(); }
const TCustomIniFile* TMainFormWindowHosts::ProgramConfig() const { return &FForm.ProgramConfiguration(); }
const TQV_MenuItem* TMainFormWindowHosts::MenuDefinition(const std::string& id)
{
    return FForm.MenuList().GetItemById(id);
}
const TQV_MenuItem* TMainFormWindowHosts::MenuDefinition(const std::string& id) const
{
    return FForm.MenuList().GetItemById(id);
}
TQV_Defaulter* TMainFormWindowHosts::Defaulter() { return FForm.Defaulter(); }
void TMainFormWindowHosts::TranslateActionList(const std::vector<QAction*>& actions)
{
    FForm.TranslateActionList(actions);
}
QColor TMainFormWindowHosts::ColorMapColor() const { return FForm.ColorMapColor(); }
// The same colour as ColorMapColor and DataFormColor return. Changing one of the three alone would
// make the hosted windows differ.
QColor TMainFormWindowHosts::WindowColor() const { return FForm.ColorMapColor(); }
TMyDockManager* TMainFormWindowHosts::DockManager() { return &FForm.DockManager(); }
TImageList* TMainFormWindowHosts::StateImages() { return &FForm.StateImages(); }
TImageList* TMainFormWindowHosts::GroupStateImages() { return FForm.GroupStateImages(); }
const TQV_FilterSet* TMainFormWindowHosts::FilterSet() const { return FForm.FilterSet(); }
TQV_Filter* TMainFormWindowHosts::GetFilter(const std::string& id) const { return FForm.GetFilter(id); }
bool TMainFormWindowHosts::CheckAuthorization(const std::string& right) { return FForm.CheckAuthorization(right); }
bool TMainFormWindowHosts::UserLoggedIn() const { return FForm.UserLoggedIn(); }
bool TMainFormWindowHosts::CanModifyObject(TQV_GuestBase* object) { return FForm.CanModifyObject(object); }
bool TMainFormWindowHosts::CanModifyObject(IQV_RESTObject* object) { return FForm.CanModifyObject(object); }
bool TMainFormWindowHosts::HasAuthCategory(int category) const { return FForm.HasAuthCategory(category); }

bool TMainFormWindowHosts::GuestTreeVisible()
{
    TFormGuestTree* tree = qv::GuestTreeWindow();
    return tree && tree->isVisible();
}

void TMainFormWindowHosts::UpdateGuestNode(TQV_Guest* guest)
{
    // The window and its frame are checked separately, because the window can exist while its
    // frame pointer is still null.
    if (TFormGuestTree* tree = qv::GuestTreeWindow(); tree && tree->GuestTreeviewFrame)
        tree->GuestTreeviewFrame->UpdateGuestNode(guest);
}

void TMainFormWindowHosts::RefillGroupTree()
{
    if (TFormGuestTree* tree = qv::GuestTreeWindow(); tree && tree->GuestTreeviewFrame)
        tree->GuestTreeviewFrame->FillGroupTree();
}

void TMainFormWindowHosts::SelectGuestInTree(TQV_Guest* guest)
{
    TFormGuestTree* tree = qv::GuestTreeWindow();
    if (!tree || !tree->GuestTreeviewFrame)
        return;
    // The old value is saved and put back, not simply set to false, so a call made while a grid
    // selection is already running leaves the outer one marked. With true on entry, the flag is
    // still true on return.
    const bool was = FForm.FSelectFromGrid;
    // While this is set, SelectingFromGrid answers true, so code reacting to the tree's selection
    // can tell that the grid caused it and need not select back.
    FForm.FSelectFromGrid = true;
    tree->GuestTreeviewFrame->SelectGuest(guest, false, true);
    FForm.FSelectFromGrid = was;
}

bool TMainFormWindowHosts::SelectingFromTree() { return FForm.FSelectFromList; }
bool TMainFormWindowHosts::SelectingFromGrid() { return FForm.FSelectFromGrid; }
// Unlike SelectGuestInTree this does not restore an earlier value: the last call wins, so whoever
// switches it on has to switch it off.
void TMainFormWindowHosts::SetSelectFromList(bool on) { FForm.FSelectFromList = on; }

void TMainFormWindowHosts::LocateSeatOfGuest(TQV_Guest* guest) { FForm.LocateSeatOfGuest(guest); }
void TMainFormWindowHosts::DoFindGuestSeat(TQV_Guest* guest) { FForm.DoFindGuestSeat(guest); }

bool TMainFormWindowHosts::SEATGUEST_SELUpdate()
{
    // Seating is offered once the event has at least one room. No event, no room list and an empty
    // room list give the same answer, false.
    TRoomList* rooms = FForm.Event() ? EventRooms(FForm.Event()) : nullptr;
    return rooms && rooms->GetCount() > 0;
}

IQVSeatingProgress* TMainFormWindowHosts::SeatingProgress() { return &SeatingProgressWindow(); }
void TMainFormWindowHosts::ForgetContext() { FForm.ClearContext(); }

bool TMainFormWindowHosts::EditorShown()
{
    TGuestForm1* editor = GuestEditor();
    return editor && editor->isVisible();
}

bool TMainFormWindowHosts::EditorInEditMode()
{
    TGuestForm1* editor = GuestEditor();
    return editor && editor->InEditMode();
}

TQV_Guest* TMainFormWindowHosts::EditorGuest() { return GuestEditorGuest(); }

bool TMainFormWindowHosts::EditorSetGuest(TQV_Guest* guest, bool editing)
{
    TGuestForm1* editor = GuestEditor();
    // Without an editor nothing can object, so the answer is true. With one, false means that the
    // editor did not take the guest, and the caller should not carry on as if it had.
    return !editor || editor->SetGuest(guest, editing);
}

void TMainFormWindowHosts::ShowEditorPage(bool activate)
{
    // Without activate the call has no effect; the page is neither created nor shown behind the
    // current one.
    if (activate)
        FForm.GUEST_EDITORExecute();
}

bool TMainFormWindowHosts::QuickEntryShown()
{
    TQuickEntryForm* quick = QuickEntry();
    return quick && quick->isVisible();
}

void TMainFormWindowHosts::QuickEntrySelectRow(TQV_Guest* guest)
{
    if (TQuickEntryForm* quick = QuickEntry())
        quick->SelectRowByGuest(guest);
}

void TMainFormWindowHosts::FillQuickEntry()
{
    if (TQuickEntryForm* quick = QuickEntry())
        quick->FillGuestGrid();
}

TQV_GuestGroup* TMainFormWindowHosts::ADDGROUPExecute() { return FForm.Commands().ADDGROUPExecute(true); }

void TMainFormWindowHosts::EDITGROUPExecute(TQV_GuestGroup* group)
{
    // The main window's EDITGROUP shows the group bound to it, unless the model is locked.
    if (QAction* a = FForm.FindAction("EDITGROUP")) {
        // Bound as TQV_GuestGroup through a void pointer, so the action's handler has to cast back
        // to exactly that type. The group must be set before the trigger, because the handler
        // reads it while the trigger runs.
        a->setData(QVariant::fromValue(static_cast<void*>(group)));
        a->trigger();
    }
}

void TMainFormWindowHosts::UpdateGuestActions() { FForm.UpdateActions(); }

void TMainFormWindowHosts::RemovePerson()
{
    // Going through the action keeps its enabled state in force: Qt does not trigger a disabled
    // action, so a removal that is barred in the menu is barred here as well.
    if (QAction* a = FForm.FindAction("REMOVEPERSON"))
        a->trigger();
}

void TMainFormWindowHosts::SetBlinkTimer(bool on)
{
    // Starting acts on the timer directly, but ending goes through the commands' StopBlinking, so
    // that they decide how blinking ends. Do not replace it with a plain stop of the timer.
    if (on)
        FForm.Commands().BlinkTimer().start();
    else
        FForm.Commands().StopBlinking();
}

void TMainFormWindowHosts::UpdateActionTabs()
{
    if (FForm.TabControl1)
        FForm.TabControl1->UpdateTabs();
}

// ---- the commands' windows ----------------------------------------------------------------

QWidget* TMainFormWindowHosts::GuestTreeWindow() { return qv::GuestTreeWindow(); }
QWidget* TMainFormWindowHosts::GuestListWindow() { return GuestTreeWindow2(); }
void TMainFormWindowHosts::SeatSelectedGuests(QAction* roomAction)
{
    // The tree runs the command itself, with the room action handed along to it. If the tree
    // window does not exist, the request is dropped.
    if (TFormGuestTree* tree = qv::GuestTreeWindow())
        tree->Execute("SEATGUEST", roomAction);
}
TFormSeatTree* TMainFormWindowHosts::SeatTree() { return FForm.SeatTree(); }
QWidget* TMainFormWindowHosts::TicketWindow()
{
    // The window of the mode: mailing has its own.
    IQVTicketWindow* w = FForm.ExecMode() == qvemMailing ? FForm.MailingWindow() : FForm.TicketWindow();
    return w ? w->Widget() : nullptr;
}
TFormRelationMatrix* TMainFormWindowHosts::RelationMatrix() { return FForm.RelationMatrix(); }
TTableView* TMainFormWindowHosts::ContextTableView() { return FForm.ContextTableView(); }

// Finds the room behind the current context action, or null if there is no action or nothing is
// bound to it. The casts check nothing at run time; the class of the action alone decides how
// FContext is read. A new kind of action that carries another type needs its own branch before the
// last return.
TRoom* TMainFormWindowHosts::ContextRoom()
{
    QVContextAction* a = FForm.ContextAction();
    if (!a || !a->FContext)
        return nullptr;
    // The seat-guest action carries the room's root group, the others the room.
    if (qobject_cast<QVSeatGuestAction*>(a))
        return static_cast<TQV_Group*>(a->FContext)->GetRoom();
    return static_cast<TRoom*>(a->FContext);
}

void TMainFormWindowHosts::ForgetTabContext() { FForm.ClearContext(); }

TCommandExecMode TMainFormWindowHosts::ExecMode()
{
    // Modes other than the two named ones count as Normal, and so will a mode added later until it
    // gets its own case.
    switch (FForm.ExecMode()) {
    case qvemTicketing: return TCommandExecMode::Ticketing;
    case qvemMailing: return TCommandExecMode::Mailing;
    default: return TCommandExecMode::Normal;
    }
}

TViewmode TMainFormWindowHosts::RoomViewMode() { return FForm.RoomViewMode(); }

void TMainFormWindowHosts::ActivateViewPage(IQVTableView* view)
{
    auto* pane = dynamic_cast<TTableView*>(view);
    // The index stays -1 for a view of another class, for a missing page control and for a pane
    // that is not one of its pages; nothing is then activated.
    const int i = pane && FForm.PageControl1 ? FForm.PageControl1->indexOf(pane) : -1;
    if (i >= 0) {
        // The tab is made visible before it becomes the current one, since a hidden tab cannot be
        // brought to the front.
        FForm.PageControl1->setTabVisible(i, true);
        pane->show();
        FForm.PageControl1->setCurrentIndex(i);
    }
}

void TMainFormWindowHosts::UpdateWorkAreas() { UpdateGuestActions(); }

bool TMainFormWindowHosts::EditorEditing() { return EditorInEditMode(); }

void TMainFormWindowHosts::EditInEditor(TQV_Guest* guest)
{
    // The guest goes in first, so that the page comes forward with the right guest already in it.
    GuestEditorShow(guest);
    FForm.GUEST_EDITORExecute();
}

// ---- the table designer ----------------------------------------------------------------------

bool TMainFormWindowHosts::GetSystemFlag(const std::string& field, bool dflt)
{
    return FForm.SystemData().GetFieldAsBoolean(field, dflt);
}

void TMainFormWindowHosts::SetSystemField(const std::string& field, const std::string& value)
{
    FForm.SystemData().SetField(field, value);
}

std::string TMainFormWindowHosts::GetSystemField(const std::string& field, const std::string& dflt)
{
    return FForm.SystemData().GetField(field, dflt);
}

float TMainFormWindowHosts::GetSeatScaleFactor()
{
    const float f = FForm.GetSeatScaleFactor();
    // Callers can divide by the result: zero, a negative number and NaN all become 1, since none
    // of them passes the test, while 0.5 stays 0.5.
    return f > 0 ? f : 1.0f;
}

TTableLibrary* TMainFormWindowHosts::TableLibrary() { return FForm.TableLibrary(); }
void TMainFormWindowHosts::ShowError(const std::string& message) { FForm.Dialogs().ErrorText(message); }
QWidget* TMainFormWindowHosts::MainWindow() { return &FForm; }

// ---- the event host's window calls ----------------------------------------------------------

void TQVMainForm::UpdateGuestTrees()
{
    // The event code calls these without knowing which windows are open, so a missing tree is
    // passed over; it will be filled from the event when it is built.
    if (TFormGuestTree* tree = qv::GuestTreeWindow())
        tree->Update();
    if (TFormGuestTree2* tree2 = GuestTreeWindow2())
        tree2->Update();
}

void TQVMainForm::UpdateSeatTree()
{
    if (TFormSeatTree* tree = SeatTree())
        tree->Update();
}

// Tells whether the window exists, not whether it is on screen; QuickEntryShown asks for both.
bool TQVMainForm::HasQuickEntry() { return QuickEntry() != nullptr; }

void TQVMainForm::UpdateQuickEntryGuest(TQV_Guest* guest)
{
    if (TQuickEntryForm* quick = QuickEntry())
        quick->UpdateGuest(guest);
}

bool TQVMainForm::HasRelationMatrix() { return RelationMatrix() != nullptr; }

void TQVMainForm::UpdateRelationMatrix()
{
    if (TFormRelationMatrix* m = RelationMatrix())
        m->UpdateRelationMatrix();
}

TQV_Guest* TQVMainForm::GetEditorGuest() { return GuestEditorGuest(); }
bool TQVMainForm::EditorFormEnabled() { return GuestEditorEnabled(); }
bool TQVMainForm::ReleaseEditorGuest(bool force) { return GuestEditorRelease(force); }
void TQVMainForm::ShowEditorGuest(TQV_Guest* guest) { GuestEditorShow(guest); }

} // namespace qv
