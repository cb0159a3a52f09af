// Guest, room, table and seat commands of the main window, the blinking seat, zoom
// and the status bar.

#include "app/mainform_commands.h"

#include "app/mainform.h"
#include "app/statusbar.h"
#include "core/longjob.h"
#include "core/restmodule.h"
#include "core/format.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/ui/eventactions.h"
#include "event/filters.h"
#include "event/rooms.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tables.h"
#include "roomview/qvview.h"
#include "roomview/tableview.h"
#include "seating/ui/relationmatrix.h"
#include "ui/controls/menus.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QMenu>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QStatusBar>

namespace qv {

// Carries out the main window's commands for rooms, tables, seats and zoom, and drives the
// blinking seat and the status bar. Named actions are registered once with an execute and often an
// enabled function; a timer then refreshes their states. A pane command first finds its room view,
// from the menu it came from or from the pane that last got a context menu, and then acts on that
// view's context object. Changes to the model are refused while a long job runs. The window's own
// methods at the end forward here and do nothing, or return a neutral value, without a command
// object.
bool IQVCommandDialogs::DynamicPrompt(const std::string& formId, TGenericDataSet& data, TQVValidateAction* validate)
{
    return ShowDynamicPrompt(formId, data, validate);
}

bool IQVCommandDialogs::Query(const std::string& formId, std::string& value) { return PromptQuery(formId, value); }

void IQVCommandDialogs::Info(const std::string& promptId, const std::string& arg) { PromptInfo(promptId, {arg}); }

TMainFormCommands::TMainFormCommands(TQVMainForm& form)
    : QObject(&form), FForm(form), FDialogs(std::make_unique<IQVCommandDialogs>())
{
    setObjectName("MainFormCommands");
    FBlinkTimer.setInterval(500);
    connect(&FBlinkTimer, &QTimer::timeout, this, [this] { BlinkTimerTimer(); });
    // Installed on the application, the filter sees the events of all widgets, so panes created
    // later need no registration of their own.
    qApp->installEventFilter(this);

    // The bar gets a function instead of the event itself, so it asks for whichever event the form
    // has open at that moment.
    auto* bar = new TQVStatusBar(&form, &form.FListeners, [this] { return Event(); }, form.FStatusBarImages.get());
    FStatusBar = bar;
    QStatusBar* sb = form.statusBar();
    sb->setSizeGripEnabled(false);
    sb->addWidget(bar, 1);

    CreateRoomCommands();
    CreateGuestCommands();
    CreateFilterActions();

    // Enabled states of the commands follow while the program is idle.
    FUpdateTimer.setInterval(200);
    // The timer ticks every 200 ms, but during a long job a tick counts only once 250 ms have
    // passed since the last update. A tick after 200 ms is skipped and the one after 400 ms goes
    // through. The first tick always updates, because the elapsed timer is not valid yet.
    connect(&FUpdateTimer, &QTimer::timeout, this, [this] {
        // A long job pumps messages often, and an overdue timer fires in every pump: the
        // update waits its interval after the end of the last one, so that it cannot take
        // over the job however long it lasts.
        constexpr qint64 kLongJobUpdateMs = 250;
        if (LongJobActive() && FSinceIdleUpdate.isValid() && FSinceIdleUpdate.elapsed() < kLongJobUpdateMs)
            return;
        FForm.UpdateActions();
        // Started after the update, so the time the update itself took does not count towards the
        // wait.
        FSinceIdleUpdate.start();
    });
    FUpdateTimer.start();
}

// The bar's event function captures this object, so the bar must not outlive it. Deleting a child
// widget also takes it out of its Qt parent, so the form does not delete it again.
TMainFormCommands::~TMainFormCommands() { delete FStatusBar; }

bool TMainFormCommands::PromptYesNo(const std::string& promptId, const std::vector<std::string>& args)
{
    // Any answer other than yes, such as closing the prompt, counts as no.
    return FForm.FDialogs->YesNo(promptId, args) == mrYes;
}

void TMainFormCommands::ShowWarning(const std::string& promptId, const std::vector<std::string>& args)
{
    const std::string text = GetUILText("PROMPT_TEXTS", promptId, promptId);
    FForm.FDialogs->WarningText(CallWithPromptArgs(args, [&](TPromptArgs a) { return FormatArgs(text, a); }));
}

bool TMainFormCommands::ShowDynamicPrompt(const std::string& formId, TGenericDataSet& dataset)
{
    return FDialogs->DynamicPrompt(formId, dataset, nullptr);
}

// The command object itself serves as the guest prompts, so the result is null whenever there is
// no command object.
IQVGuestPrompts* TQVMainForm::GetGuestPrompts() { return FCommands; }

// Null selects the built-in FNoWindows object, which lets the commands call FWindows without
// testing it.
void TMainFormCommands::SetWindows(IQVCommandWindows* windows) { FWindows = windows ? windows : &FNoWindows; }

// Takes ownership. Null brings back the standard prompts, so FDialogs is never left empty.
void TMainFormCommands::SetDialogs(std::unique_ptr<IQVCommandDialogs> dialogs)
{
    FDialogs = dialogs ? std::move(dialogs) : std::make_unique<IQVCommandDialogs>();
}

TQV_Event* TMainFormCommands::Event() const { return FForm.FOpenEvent; }

// A long job pumps messages, so a command can arrive in the middle of it. The commands that change
// the model ask here first.
bool TMainFormCommands::ModelLocked() const { return LongJobActive(); }

// When the name is already taken, the execute and enabled functions passed in are dropped and the
// existing action is returned. The caller may therefore receive an action that was not created
// here.
QAction* TMainFormCommands::Add(const std::string& name, std::function<void()> execute, std::function<bool()> enabled)
{
    // A name another part of the main window already carries keeps that action.
    if (QAction* existing = FForm.FindAction(name))
        return existing;
    return FForm.AddNamedAction(name, std::move(execute), std::move(enabled));
}

// The component's own chain decides first, and the last pane with a context menu is only the
// fallback. A null component goes straight to that fallback.
TTableView* TMainFormCommands::ContextView(QObject* component) const
{
    if (TTableView* v = RoomViewOfComponent(component))
        return v;
    return FLastContextView;
}

bool TMainFormCommands::eventFilter(QObject* watched, QEvent* e)
{
    // The pane whose view control asked for a context menu last: the commands of that
    // menu act on its context object.
    if (e->type() == QEvent::ContextMenu)
        if (auto* vc = qobject_cast<TQV_ViewControl*>(watched))
            for (QObject* p = vc->parent(); p; p = p->parent())
                if (auto* pane = qobject_cast<TTableView*>(p)) {
                    // The search runs upwards from the view control, so the innermost enclosing
                    // pane is taken.
                    FLastContextView = pane;
                    break;
                }
    // The event is only observed and passes on, so the menu still opens as usual.
    return QObject::eventFilter(watched, e);
}

TTableView* TMainFormCommands::RoomViewOfComponent(QObject* component)
{
    // Menus built from definitions may have no parent: their item in the menu above
    // leads on. The depth guards against a menu shown inside itself.
    QObject* o = component;
    // Each round first looks for a pane among the object and its parents, then moves one link up
    // the menu chain: from an action to a menu holding it, from a menu to its own menu action. A
    // menu level thus takes two rounds, and 16 rounds cover about eight nested menus.
    for (int depth = 0; o && depth < 16; ++depth) {
        for (QObject* p = o; p; p = p->parent())
            if (auto* view = qobject_cast<TTableView*>(p))
                return view;
        QObject* next = nullptr;
        if (auto* a = qobject_cast<QAction*>(o)) {
            for (QObject* w : a->associatedObjects())
                if (qobject_cast<QMenu*>(w)) {
                    next = w;
                    break;
                }
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            next = m->menuAction();
        }
        // Reached for an action that sits in no menu, and for objects that are neither action nor
        // menu: the nearest menu among the parents leads on instead.
        if (!next)
            for (QObject* p = o->parent(); p && !next; p = p->parent())
                if (auto* m = qobject_cast<QMenu*>(p))
                    next = m->menuAction();
        o = next;
    }
    return nullptr;
}

// ---- rooms --------------------------------------------------------------------------------

TRoom* TMainFormCommands::CommandRoom()
{
    // A room named by the context wins; the room shown in the context table view is used only when
    // there is none.
    if (TRoom* r = FWindows->ContextRoom())
        return r;
    if (TTableView* v = FWindows->ContextTableView())
        if (TQV_Group* g = v->Room())
            return g->GetRoom();
    return nullptr;
}

void TMainFormCommands::ADDROOMExecute()
{
    auto* rooms = Event() ? dynamic_cast<TRoomList*>(Event()->GetRoomList()) : nullptr;
    if (!rooms || ModelLocked())
        return;
    TQV_Group* group = rooms->AddRoom(GetUILText("DEFAULT_DESCRIPTIONS", "NEW_ROOM", "New Room"));
    if (!group)
        return;
    // The room stays in the list even if no view could be made for it, so the lists below are
    // refreshed in either case.
    if (IQVTableView* view = group->AddView()) {
        if (auto* pane = dynamic_cast<TTableView*>(view))
            pane->SetViewmode(FWindows->RoomViewMode());
        view->UpdateCaption();
    }
    FWindows->UpdateRoomLists();
    FWindows->UpdateWorkAreas();
}

void TMainFormCommands::REMOVEROOMExecute()
{
    TRoom* room = CommandRoom();
    auto* rooms = Event() ? dynamic_cast<TRoomList*>(Event()->GetRoomList()) : nullptr;
    // The question comes last in the condition, so the user is asked only when there is a room to
    // delete and the model is free.
    if (room && rooms && !ModelLocked() && FForm.FDialogs->YesNo("CONFIRM_ROOM_DELETE", {room->GetName()}) == mrYes) {
        // The room's own menu entry, the context, goes with the room.
        FWindows->ForgetTabContext();
        rooms->RemoveRoom(room);
        FWindows->UpdateWorkAreas();
        FWindows->UpdateRoomLists();
        FForm.SetEModified(true);
    }
    // Also reached when the user declines or nothing could be removed, so that a later command
    // does not act on this room by way of an old context.
    FWindows->ForgetTabContext();
}

void TMainFormCommands::RENAMEROOMExecute()
{
    TRoom* room = CommandRoom();
    TQV_Group* group = room ? room->GetGroup() : nullptr;
    if (!group || ModelLocked())
        return;
    // The current name goes into the prompt and the edited one comes back in the same variable; a
    // cancelled prompt returns before anything is changed.
    std::string name = group->GetObjectName();
    if (!FDialogs->Query("RENAME_ROOM", name))
        return;
    group->SetObjectName(name);
    FWindows->UpdateRoomLists();
    group->UpdateViewCaptions();
    FForm.SetEModified(true);
}

// ---- tables and seats of a room view's context menu ---------------------------------------

void TMainFormCommands::REMOVETABLEExecute(QObject* component)
{
    TTableView* view = ContextView(component);
    auto* table = view ? dynamic_cast<TQV_Table*>(view->FQVView->ContextMenuObject()) : nullptr;
    if (!table || ModelLocked())
        return;
    // The order matters: the guests leave their seats while the table still exists, and the
    // selection is cleared before the table goes, so that it does not keep pointing at it. After
    // RemoveChild the table must not be used any more.
    table->UnseatAllGuests();
    TQV_Object* parent = table->GetParent();
    view->FQVView->ClearSelection();
    if (parent)
        parent->RemoveChild(table).reset();
    view->FQVView->update();
    FForm.SetEModified(true);
}

void TMainFormCommands::UNSEATGUESTExecute(QObject* component)
{
    // Checked again here: the menu may have been built before the right was lost.
    if (!UNSEATGUESTUpdate() || ModelLocked())
        return;
    TTableView* view = ContextView(component);
    auto* seat = view ? dynamic_cast<TQV_Seat*>(view->FQVView->ContextMenuObject()) : nullptr;
    if (!seat)
        return;
    seat->ClearSeat();
    view->FQVView->update();
    // The guest trees also depend on who is seated, so repainting the room view alone is not
    // enough.
    FForm.UpdateGuestTrees();
}

// Has no component to start from, so it judges the context object of the pane that last got a
// context menu. Needs both the seating right and an occupied seat.
bool TMainFormCommands::UNSEATGUESTUpdate()
{
    if (!FForm.IsUserAuthorized("Auth_seating_modify"))
        return false;
    TTableView* view = ContextView(nullptr);
    auto* seat = view ? dynamic_cast<TQV_Seat*>(view->FQVView->ContextMenuObject()) : nullptr;
    return seat && seat->IsOccupied();
}

void TMainFormCommands::SEATROLECLEARExecute(QObject* component)
{
    TTableView* view = ContextView(component);
    if (!view || ModelLocked())
        return;
    TQV_Object* obj = view->FQVView->ContextMenuObject();
    if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
        // Role -1 stands for no role.
        seat->SetSeatRole(-1);
    } else if (auto* table = dynamic_cast<TQV_Table*>(obj)) {
        // For a table the role is cleared on all its seats, and their highlight is switched off
        // too; index positions without a seat are skipped.
        for (int32_t i = 0; i < table->GetSeatCount(); ++i)
            if (TQV_Object* s = table->GetSeat(i)) {
                s->SetHighlighted(false);
                s->SetSeatRole(-1);
            }
    } else {
        // Neither seat nor table: nothing has changed, so there is no repaint and the room is not
        // marked.
        return;
    }
    view->FQVView->update();
    // The change is recorded on the room that holds the seat, and only if a REST module exists.
    if (TQV_Group* g = view->Room())
        if (TRoom* room = g->GetRoom())
            if (IQVRESTModule* rest = GetRESTModule())
                rest->MarkModified(room);
}

void TMainFormCommands::SeatRoleItemClick(QObject* menuItem)
{
    auto* item = qobject_cast<QVMenuItem*>(menuItem);
    TTableView* view = ContextView(menuItem);
    if (!item || !view || ModelLocked())
        return;
    // The role to assign travels in the menu item's Tag, so one handler serves all the role
    // entries.
    const TSeatRole role = TSeatRole(item->Tag);
    TQV_Object* obj = view->FQVView->ContextMenuObject();
    if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
        seat->SetSeatRole(role);
    } else if (auto* table = dynamic_cast<TQV_Table*>(obj)) {
        for (int32_t i = 0; i < table->GetSeatCount(); ++i)
            if (TQV_Object* s = table->GetSeat(i)) {
                s->SetHighlighted(false);
                s->SetSeatRole(role);
            }
    } else {
        return;
    }
    view->FQVView->update();
    if (TQV_Group* g = view->Room())
        if (TRoom* room = g->GetRoom())
            if (IQVRESTModule* rest = GetRESTModule())
                rest->MarkModified(room);
}

// ---- finding a guest's seat ---------------------------------------------------------------

namespace {

// Walks up from the object, itself included, to the first room root. A null object gives null,
// which lets callers pass the seat of an unseated guest unchecked.
TQV_Group* RoomRootOf(TQV_Object* obj)
{
    for (TQV_Object* o = obj; o; o = o->GetParent())
        if (o->IsRoomRoot())
            return dynamic_cast<TQV_Group*>(o);
    return nullptr;
}

} // namespace

// Only scrolls the seat into view; DoFindGuestSeat also brings a pane forward and starts the
// blinking.
void TMainFormCommands::LocateSeatOfGuest(TQV_Guest* guest)
{
    TQV_Seat* seat = guest ? guest->GetSeat() : nullptr;
    if (TQV_Group* room = RoomRootOf(seat))
        room->ScrollIntoView(seat);
}

void TMainFormCommands::DoFindGuestSeat(TQV_Guest* guest)
{
    TQV_Seat* seat = guest ? guest->GetSeat() : nullptr;
    TQV_Group* room = RoomRootOf(seat);
    if (!room)
        return;
    // The previous search is undone first, blinking seat and guest marks alike, so that only the
    // new guest stands out.
    room->SetBlinkObject(nullptr);
    if (Event())
        Event()->GetGuestList().ResetGuestObjectStates();
    // Brings forward the first pane of the room that sits in a dock site. If there is none, the
    // seat is still set to blink.
    for (int32_t i = 0; i < room->GetViewCount(); ++i)
        if (auto* pane = dynamic_cast<TTableView*>(room->GetView(i)); pane && pane->HostDockSite()) {
            FWindows->ActivateViewPage(pane);
            break;
        }
    room->SetBlinkObject(seat);
    room->ScrollIntoView(seat);
    FBlinkTimer.start();
    // The guest cannot be null here, since a room was found only by way of the guest's seat.
    if (Event())
        Event()->GetGuestList().MarkLinkedGuestsOf(guest);
    else
        guest->MarkLinkedGuests();
}

// Stops the ticks only; the counter keeps its value and the room keeps its blink object.
void TMainFormCommands::StopBlinking() { FBlinkTimer.stop(); }

void TMainFormCommands::BlinkTimerTimer()
{
    // Counted even during a drag, so the blink phase moves on while just the repainting pauses.
    // GetBlinkCounter hands this number to the window's callers; at 500 ms per tick it grows by
    // two a second.
    ++FBlinkCounter;
    if (FWindows->DragInProgress())
        return;
    auto* rooms = Event() ? dynamic_cast<TRoomList*>(Event()->GetRoomList()) : nullptr;
    for (int32_t r = 0; rooms && r < rooms->GetCount(); ++r)
        if (TQV_Group* g = rooms->GetRoomGroup(r))
            g->InvalidateViews();
}

// ---- zoom ---------------------------------------------------------------------------------

void TMainFormCommands::ZOOMExecute(QObject* component)
{
    if (TTableView* view = ContextView(component))
        view->SetEZoomFactor(FZoomTag);
}

// ---- set-up ---------------------------------------------------------------------------------

void TMainFormCommands::CreateRoomCommands()
{
    Add("ADDROOM", [this] { ADDROOMExecute(); }, [this] { return Event() && !ModelLocked(); });
    QAction* remove = Add("REMOVEROOM", [this] { REMOVEROOMExecute(); });
    // The enabled function doubles as the caption refresh: with a room in context the caption
    // comes from the "_1" text with the room's name filled in, otherwise from the plain one. It
    // therefore has to run again whenever the context changes.
    FForm.FEnabledFns.emplace_back(remove, [this, remove] {
        const std::string name = remove->objectName().toStdString();
        TRoom* room = CommandRoom();
        const std::string current = remove->text().toStdString();
        if (room) {
            remove->setText(QString::fromStdString(
                Format(GetUILText("ACTION_CAPTIONS", name + "_1", current), room->GetName())));
        } else {
            remove->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, current)));
        }
        return room != nullptr && !ModelLocked();
    });
    // The enabled test looks at the room only; during a long job the entry can stay enabled, and
    // RENAMEROOMExecute then returns without asking.
    Add("RENAMEROOM", [this] { RENAMEROOMExecute(); }, [this] { return CommandRoom() != nullptr; });
    // A room's seat entry (SEATGUEST_SEL, a room view's menu) arrives here with its
    // action as the context.
    Add("SEATGUEST", [this] {
        if (!ModelLocked())
            FWindows->SeatSelectedGuests(FForm.ContextAction());
    });

    // The action passes itself as the component, so the search for the pane starts at the menu
    // that holds it.
    Add("REMOVETABLE", [this] { REMOVETABLEExecute(FForm.FindAction("REMOVETABLE")); });
    Add("UNSEATGUEST", [this] { UNSEATGUESTExecute(FForm.FindAction("UNSEATGUEST")); },
        [this] { return UNSEATGUESTUpdate(); });
    Add("SEATROLECLEAR", [this] { SEATROLECLEARExecute(FForm.FindAction("SEATROLECLEAR")); });
    // Execution does nothing, as the entry only opens a submenu. Its enabled function is what
    // counts: the context object has to be a seat or a table.
    Add("SEATROLESUBMENU", [] {}, [this] {
        TTableView* view = ContextView(nullptr);
        TQV_Object* obj = view ? view->FQVView->ContextMenuObject() : nullptr;
        return dynamic_cast<TQV_Seat*>(obj) || dynamic_cast<TQV_Table*>(obj);
    });
    Add("SEATROLESELECT", [] {});

    QAction* zoom = Add("ZOOM", [this] { ZOOMExecute(FForm.FindAction("ZOOM")); });
    // Keeps the caption in step with FZoomTag; the command itself is always enabled.
    FForm.FEnabledFns.emplace_back(zoom, [this, zoom] {
        zoom->setText(QString::number(FZoomTag) + "%");
        return true;
    });
    zoom->setText("100%");
    // An action group is exclusive by default, so checking one zoom step unchecks the others.
    auto* group = new QActionGroup(this);
    for (int tag : {50, 75, 100}) {
        const std::string name = "VIEW_ZOOM_" + std::to_string(tag);
        QAction* a = Add(name, [this, tag] {
            // Has to be set before ZOOMExecute, which reads the factor from it. Choosing
            // VIEW_ZOOM_75 stores 75, applies it to the pane and sets the caption of ZOOM to
            // "75%".
            FZoomTag = tag;
            ZOOMExecute(FForm.FindAction("VIEW_ZOOM_" + std::to_string(tag)));
            if (QAction* z = FForm.FindAction("ZOOM"))
                z->setText(QString::number(FZoomTag) + "%");
        });
        a->setCheckable(true);
        // Matches the "100%" caption given to ZOOM above.
        a->setChecked(tag == 100);
        group->addAction(a);
    }

    // Has no mail code of its own: it triggers the action of the ticket window that fits the
    // current mode. In other modes, or without such a window, nothing happens.
    Add("MAIL", [this] {
        QWidget* w = FWindows->TicketWindow();
        const TCommandExecMode mode = FWindows->ExecMode();
        const char* target = mode == TCommandExecMode::Ticketing ? "EMAIL_TICKETSEL"
                             : mode == TCommandExecMode::Mailing ? "EMAIL_MAILSEL" : nullptr;
        if (w && target)
            if (auto* a = w->findChild<QAction*>(target); a && a->isEnabled())
                a->trigger();
    }, [this] {
        // The same lookup as in the execute function, so MAIL is enabled exactly when the action
        // it would trigger is.
        QWidget* w = FWindows->TicketWindow();
        const TCommandExecMode mode = FWindows->ExecMode();
        const char* target = mode == TCommandExecMode::Ticketing ? "EMAIL_TICKETSEL"
                             : mode == TCommandExecMode::Mailing ? "EMAIL_MAILSEL" : nullptr;
        QAction* a = w && target ? w->findChild<QAction*>(target) : nullptr;
        return a && a->isEnabled();
    });
    Add("STATUSBARUPDATE", [this] {
        if (FStatusBar)
            FStatusBar->UpdateCounts();
    });
}

// ---- the main window's calls ------------------------------------------------------------

int32_t TQVMainForm::GetBlinkCounter() { return FCommands ? FCommands->BlinkCounter() : 0; }
// Without a command object there is no filter, so callers have to cope with null.
IQVFilter* TQVMainForm::RoomFilter() { return FCommands ? FCommands->RoomFilter() : nullptr; }
void TQVMainForm::UpdateGuestScores()
{
    if (FCommands)
        FCommands->UpdateGuestScores();
}
// The item is passed on whole, because the handler needs its Tag for the role and its place in the
// menus to find the pane.
void TQVMainForm::SeatRoleItemClick(QObject* item)
{
    if (FCommands)
        FCommands->SeatRoleItemClick(item);
}
// The commands go first when the window is destroyed: windows going after them find none.
void TQVMainForm::ResetRoomFilter()
{
    if (FCommands)
        FCommands->ResetRoomFilter();
}
void TQVMainForm::ApplyRoomFilter()
{
    if (FCommands)
        FCommands->ApplyRoomFilter();
}
void TQVMainForm::DestroyRole(TQV_Role* role)
{
    if (FCommands)
        FCommands->DestroyRole(role);
}
void TQVMainForm::LocateSeatOfGuest(TQV_Guest* guest)
{
    if (FCommands)
        FCommands->LocateSeatOfGuest(guest);
}
void TQVMainForm::DoFindGuestSeat(TQV_Guest* guest)
{
    if (FCommands)
        FCommands->DoFindGuestSeat(guest);
}

} // namespace qv
