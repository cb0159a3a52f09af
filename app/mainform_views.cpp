// The main window's modes of work, the registry of room and report views, the page
// leave check, printing, help, and the commands of the work areas, tool windows and
// views.

#include "app/mainform.h"
#include "app/mainform_hosts.h"
#include "app/quickentry.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/widgets/logform.h"
#include "event/eventdata.h"
#include "event/reportlist.h"
#include "event/rooms.h"
#include "event/ui/eventactions.h"
#include "event/ui/exchangecommands.h"
#include "model/roomgroup.h"
#include "roomview/tableview.h"
#include "roomview/tbeditor.h"
#include "roomview/tblibrary.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seattree.h"
#include "ui/controls/commondialogs.h"
#include "ui/controls/dockform.h"
#include "ui/controls/panels.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace qv {

// Holds the hooks through which other modules supply windows and dialogs, and builds the main
// window's commands and view handling on top of them. A hook returns a reference to a
// function-local static, so assigning to the result installs a maker, and an empty one disables
// the commands that depend on it. CreateLayoutActions pairs names with an execute and often an
// enable function; these call the mode, room view and report view methods further down. They share
// FOpenEvent, FExecMode, the view lists and the context pointers, which tell a command which view
// or room it was asked for.
std::function<std::unique_ptr<IQVTicketWindow>(bool mailing)>& TicketWindowMaker()
{
    static std::function<std::unique_ptr<IQVTicketWindow>(bool)> maker;
    return maker;
}

std::function<bool(IQVTicketWindow&)>& TicketConfigDialog()
{
    static std::function<bool(IQVTicketWindow&)> dialog;
    return dialog;
}

std::function<bool()>& MailConfigDialog()
{
    static std::function<bool()> dialog;
    return dialog;
}

std::function<std::unique_ptr<IQVReportView>(TMyDockManager&)>& ReportViewMaker()
{
    static std::function<std::unique_ptr<IQVReportView>(TMyDockManager&)> maker;
    return maker;
}

// Unlike the other hooks this one starts with a working default, so callers use it without testing
// it first. The default counts only a TPlainReportList; a different list type, or none, gives 0.
std::function<int(TQV_Event&)>& ReportCounter()
{
    static std::function<int(TQV_Event&)> counter = [](TQV_Event& event) {
        auto* plain = dynamic_cast<TPlainReportList*>(event.GetReportList());
        return plain ? int(plain->Reports().size()) : 0;
    };
    return counter;
}

std::function<void(const std::string&, QMenu&, TQV_Event&)>& ReportSelMenuFiller()
{
    static std::function<void(const std::string&, QMenu&, TQV_Event&)> filler;
    return filler;
}

std::function<std::unique_ptr<TDockableForm>(TMyDockManager&)>& DatabaseExplorerMaker()
{
    static std::function<std::unique_ptr<TDockableForm>(TMyDockManager&)> maker;
    return maker;
}

std::function<std::unique_ptr<QWidget>()>& RoleManagerMaker()
{
    static std::function<std::unique_ptr<QWidget>()> maker;
    return maker;
}

std::function<std::unique_ptr<QWidget>()>& RoleImagesWindowMaker()
{
    static std::function<std::unique_ptr<QWidget>()> maker;
    return maker;
}

// Returns a plain pointer, so the main window doesn't take ownership as it does with the
// unique_ptr makers. The flag lets a caller ask for an existing window without having one built.
std::function<QWidget*(bool create)>& CardDesignerWindowMaker()
{
    static std::function<QWidget*(bool create)> maker;
    return maker;
}

namespace {

// A null event and a room list of another type both end as nullptr, which RoomCountOf turns into
// 0. A count above 0 therefore proves that RoomsOf gives a usable pointer for the same event.
TRoomList* RoomsOf(TQV_Event* event) { return event ? dynamic_cast<TRoomList*>(event->GetRoomList()) : nullptr; }

int RoomCountOf(TQV_Event* event)
{
    TRoomList* rooms = RoomsOf(event);
    return rooms ? rooms->GetCount() : 0;
}

int GuestCountOf(TQV_Event* event)
{
    return event ? event->GetPersonCount() : 0;
}

// A command whose check mark follows a window: checkable, its update sets the mark.
QAction* AddCheckCommand(TQVMainForm& form, const char* name, std::function<void(bool checked)> execute,
                         std::function<bool()> checked, std::function<bool()> enabled = {})
{
    // Both lambdas need the action, but AddNamedAction returns it only after taking them. The
    // shared holder bridges that gap and is filled right after the call, so neither lambda may run
    // before then.
    auto self = std::make_shared<QAction*>(nullptr);
    // Qt flips a checkable action before it emits triggered, so isChecked() is the state the user
    // has just asked for, not the old one.
    QAction* a = form.AddNamedAction(
        name, [self, execute = std::move(execute)] { execute((*self)->isChecked()); },
        [self, checked = std::move(checked), enabled = std::move(enabled)] {
            (*self)->setChecked(checked());
            return enabled ? enabled() : true;
        });
    *self = a;
    a->setCheckable(true);
    return a;
}

// A report view is a page of the main page control; a floating one would outlive the
// main window's closing.
void DockReportView(TMyDockManager& manager, IQVReportView* view)
{
    // A form that already has a dock site stays where it is; only an undocked one is moved into
    // the page control.
    TDockableForm* form = view ? view->Form() : nullptr;
    if (form && !form->HostDockSite() && manager.PageControl())
        manager.DockInto(form, manager.PageControl(), TAlign::alNone);
}

} // namespace

// ---- commands ---------------------------------------------------------------------------

void TQVMainForm::CreateLayoutActions()
{
    // Captures the form rather than the event, so the test follows FOpenEvent when another event
    // is opened.
    auto hasRoom = [this] { return RoomCountOf(FOpenEvent) > 0; };
    AddNamedAction("EVENT_EDITOR", [this] { EVENT_EDITORExecute(); });
    AddNamedAction("ROOM_DESIGNER", [this] { ROOM_DESIGNERExecute(); },
                   [this, hasRoom] { return IsUserAuthorized("Auth_room_modify") && hasRoom(); });
    AddNamedAction("GUEST_EDITOR", [this] { GUEST_EDITORExecute(); });
    AddNamedAction("GUEST_PLACEMENT", [this] { GUEST_PLACEMENTExecute(); },
                   [this, hasRoom] { return hasRoom() && GuestCountOf(FOpenEvent) > 0; });
    AddNamedAction("GUEST_TREELIST2", [this] { GUEST_TREELIST2Execute(); });
    // The position in this array is the tab index. EDITROOM relies on ROOM_DESIGNER being at index
    // 1, so reordering the names means changing that command too.
    const char* tabs[] = {"EVENT_EDITOR", "ROOM_DESIGNER", "GUEST_EDITOR", "GUEST_PLACEMENT"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = FindAction(tabs[i]);
        TabControl1->SetTabAction(i, a);
        // A command enabled or disabled by its update function emits changed, and this carries the
        // new state over to the tabs.
        connect(a, &QAction::changed, TabControl1, [this] { TabControl1->UpdateTabs(); });
    }

    // A window that hasn't been created yet is a null pointer here and counts as not visible, so
    // asking for the check mark needs no window.
    auto visible = [](QWidget* w) { return w && w->isVisible(); };
    AddCheckCommand(*this, "WINDOW_GUESTLIST", [this](bool on) { ShowGuestGroupTree(on); },
                    [this, visible] { return visible(ToolWindow("GUESTTREE")); });
    AddCheckCommand(*this, "WINDOW_LIBRARY", [this](bool on) { ShowTableLibrary(on); },
                    [this, visible] { return visible(TableLibraryWindow()); });
    AddCheckCommand(*this, "WINDOW_TABLEDESIGNER", [this](bool on) { ShowTableDesigner(on); },
                    [visible] { return visible(TableEditorForm()); });
    AddCheckCommand(*this, "WINDOW_RELATIONMATRIX", [this](bool on) { ShowRelationMatrix(on); },
                    [this, visible] { return visible(RelationMatrix()); });
    // The guest tree window answers both commands.
    AddCheckCommand(*this, "WINDOW_GUESTGROUPTREE", [this](bool on) { ShowGuestGroupTree(on); },
                    [this, visible] { return visible(ToolWindow("GUESTTREE")); });
    AddCheckCommand(*this, "WINDOW_GUESTLIST2", [this](bool on) { ShowGuestTree2(on); },
                    [this, visible] { return visible(ToolWindow("GUESTTREE2")); });
    AddCheckCommand(*this, "WINDOW_QUICKENTRY", [this](bool on) { ShowQuickEntry(on); },
                    [this, visible] { return visible(ToolWindow("QUICKENTRY")); });
    AddCheckCommand(*this, "WINDOW_SEATLIST", [this](bool on) { ShowSeatTree(on); },
                    [this, visible] { return visible(SeatTree()); });
    // Stays enabled when the window already exists or a maker could build it.
    AddCheckCommand(*this, "WINDOW_DATABASE", [this](bool on) { ShowDatabaseExplorer(on); },
                    [this, visible] { return visible(ToolWindow("DBEXPLORER")); },
                    [this] { return ToolWindow("DBEXPLORER") || bool(DatabaseExplorerMaker()); });
    // The wanted state is ignored and true is passed, so choosing the command while the window is
    // open brings it to the front instead of closing it. The check mark is set right again by the
    // update function.
    AddCheckCommand(*this, "WINDOW_ROLEMANAGER", [this](bool) { ShowRoleManager(true); },
                    [this, visible] { return visible(FRoleManager.get()); },
                    [this] { return FRoleManager || bool(RoleManagerMaker()); });
    AddCheckCommand(*this, "WINDOW_ROLEIMAGES",
                    [this](bool) {
                        // The window is made on first use and kept in the member, so later calls
                        // show the same one again.
                        if (!FRoleImagesWindow && RoleImagesWindowMaker())
                            FRoleImagesWindow = RoleImagesWindowMaker()();
                        if (FRoleImagesWindow) {
                            FRoleImagesWindow->show();
                            FRoleImagesWindow->raise();
                        }
                    },
                    [this, visible] { return visible(FRoleImagesWindow.get()); },
                    [this] { return FRoleImagesWindow || bool(RoleImagesWindowMaker()); });
    AddCheckCommand(*this, "WINDOW_CARDDESIGNER",
                    [](bool on) {
                        if (QWidget* w = CardDesignerWindowMaker() ? CardDesignerWindowMaker()(true) : nullptr) {
                            w->setVisible(on);
                            if (on)
                                w->raise();
                        }
                    },
                    [visible] {
                        // Passes false because this runs whenever the command's state is judged;
                        // true would build the designer merely to find out whether it is visible.
                        return CardDesignerWindowMaker() && visible(CardDesignerWindowMaker()(false));
                    },
                    [] { return bool(CardDesignerWindowMaker()); });
    AddCheckCommand(*this, "SHOW_LOG_CONSOLE", [](bool) { ShowLogConsole(); },
                    [visible] { return visible(LogConsoleForm()); });
    AddCheckCommand(*this, "TOGGLE_BANNER",
                    [this](bool on) {
                        if (QWidget* banner = findChild<QLabel*>("Image1"))
                            banner->setVisible(on);
                    },
                    [this] {
                        QWidget* banner = findChild<QLabel*>("Image1");
                        // isHidden() reports only an explicit hide. isVisible() would also be
                        // false while a parent is not shown, and the mark would then be lost
                        // although the banner is switched on.
                        return banner && !banner->isHidden();
                    });
    AddCheckCommand(*this, "TOGGLE_WORKFLOW", [this](bool on) { Panel2->setVisible(on); },
                    [this] { return !Panel2->isHidden(); });
    AddCheckCommand(*this, "VIEWMODE_EVENT",
                    [this](bool) {
                        LockUpdate();
                        SetViewMode(vmGuestMode);
                        UnlockUpdate();
                    },
                    [this] { return FContextTableView && FContextTableView->Viewmode() == vmGuestMode; });
    AddCheckCommand(*this, "VIEWMODE_DESIGN",
                    [this](bool) {
                        LockUpdate();
                        SetViewMode(vmRoomDesigner);
                        UnlockUpdate();
                    },
                    [this] { return FContextTableView && FContextTableView->Viewmode() == vmRoomDesigner; });

    // The room comes from the action set by ExecuteRoomCommand if there is one, and otherwise from
    // the context room view. The cast is unchecked, so FContext must point to a TRoom when this
    // command runs.
    AddNamedAction("EDITROOM", [this] {
        TQV_Group* room = nullptr;
        if (FContextAction && FContextAction->FContext)
            if (auto* r = static_cast<TRoom*>(FContextAction->FContext))
                room = r->GetGroup();
        if (!room && FContextTableView)
            room = FContextTableView->Room();
        if (room)
            ShowRoomInDesigner(room);
        // Cleared only now, because the lines above still read the room through the context.
        ClearContext();
        if (TabControl1->currentIndex() != 1)
            TabControl1->setCurrentIndex(1);
    });
    AddNamedAction("GUEST_QUICKENTRY", [this] {
        LockUpdate();
        SetViewMode(vmGuestMode);
        ShowTableLibrary(false);
        ShowGuestGroupTree(true);
        ShowQuickEntry(true);
        // ShowQuickEntry has to come first: the lookup needs the window to exist, and a floating
        // one has index -1 and is left alone. FInPageChange marks the switch as made by the
        // program.
        if (TDockableForm* q = ToolWindow("QUICKENTRY"); q && PageControl1->indexOf(q) >= 0) {
            FInPageChange = true;
            PageControl1->setCurrentIndex(PageControl1->indexOf(q));
            FInPageChange = false;
        }
        if (TQuickEntryForm* quick = QuickEntry())
            quick->FillGuestGrid();
        UnlockUpdate();
    });

    // Modes.
    AddNamedAction("TICKETING", [this] { EnterTicketMode(qvemTicketing); }, [this] {
        if (!TicketWindowMaker() && !FTicketWindow)
            return false;
        // Rights count only when a service user is signed in. Without one the command is enabled;
        // with one, either right is enough, so a user who has Auth_ticket_view but not
        // Auth_ticket_print can still enter.
        return !(IsOnline() && OnlineModule()->HasUser()) || IsUserAuthorized("Auth_ticket_print") ||
               IsUserAuthorized("Auth_ticket_view");
    });
    AddNamedAction("MAILING", [this] { EnterTicketMode(qvemMailing); },
                   [this] { return bool(TicketWindowMaker()) || FMailingWindow; });
    AddNamedAction("TICKETING_EXIT_ACTION", [this] { LeaveTicketMode(); });
    AddNamedAction("MAILING_EXIT_ACTION", [this] { LeaveTicketMode(); });
    AddNamedAction("TICKETING_CONFIG",
                   [this] {
                       // The && chain runs the dialog last, and the settings are saved only if it
                       // returns true.
                       if (FTicketWindow && TicketConfigDialog() && TicketConfigDialog()(*FTicketWindow))
                           FTicketWindow->SaveTicketingSettings();
                   },
                   [this] { return FTicketWindow && bool(TicketConfigDialog()); });
    AddNamedAction("MAILING_CONFIG",
                   [this] {
                       // The dialog can be used without a mailing window, for instance from
                       // ticketing; saving through FMailingWindow is then skipped.
                       if (MailConfigDialog() && MailConfigDialog()() && FMailingWindow)
                           FMailingWindow->SaveMailingSettings();
                   },
                   [this] {
                       const bool on = IsOnline() && OnlineModule()->HasUser() && (FTicketWindow || FMailingWindow) &&
                                       bool(MailConfigDialog());
                       // This update function also hides the command, not just disables it, so it
                       // takes no room in a menu where it can't be used.
                       if (QAction* a = FindAction("MAILING_CONFIG"))
                           a->setVisible(on);
                       return on;
                   });
    AddNamedAction("TICKET_SELALL_UNPRINTED",
                   [this] {
                       if (QAction* a = FTicketWindow ? FTicketWindow->FindAction("SELECT_ALL_UNPRINTED") : nullptr)
                           a->trigger();
                   },
                   [this] { return bool(FTicketWindow); });
    AddNamedAction("PRINT",
                   [this] {
                       QAction* a = nullptr;
                       // Picks the print action of whatever is in front: the ticket window in
                       // ticketing mode, else the active room view, else the report view whose
                       // form is the active page. If none fits, a stays null and nothing is
                       // printed.
                       if (FExecMode == qvemTicketing)
                           a = FTicketWindow ? FTicketWindow->FindAction("PRINT_TICKETSEL") : nullptr;
                       else if (TTableView* view = ActiveTableView())
                           a = view->FindAction("PRINT_ROOM");
                       else
                           for (IQVReportView* rv : FReportViews)
                               if (rv->Form() == ActivePageForm())
                                   a = rv->PrintAction();
                       // Tested again here, because for a report view the update function checks
                       // only that its page is active, not whether its print action is enabled.
                       if (a && a->isEnabled())
                           a->trigger();
                   },
                   [this] {
                       if (FExecMode == qvemTicketing) {
                           QAction* a = FTicketWindow ? FTicketWindow->FindAction("PRINT_TICKETSEL") : nullptr;
                           return a && a->isEnabled();
                       }
                       if (TTableView* view = ActiveTableView()) {
                           QAction* a = view->FindAction("PRINT_ROOM");
                           return a && a->isEnabled();
                       }
                       return std::any_of(FReportViews.begin(), FReportViews.end(), [this](IQVReportView* rv) {
                           // The first test matters when there is no active page: without it, a
                           // view whose Form() is null would compare equal to the missing page.
                           return ActivePageForm() && rv->Form() == ActivePageForm();
                       });
                   });
    // Sets up the printer that printing from the main window uses.
    AddNamedAction("PRINT_CONFIG", [this] {
        if (!FWindowHosts)
            return;
        // The dialog works on the printer owned by FWindowHosts through its address, so the
        // choices made there reach later print jobs.
        TQVPrinterSetupDialog dialog(&FWindowHosts->Printer(), this);
        dialog.SetBackgroundColor(ColorMapColor());
        dialog.exec();
    });
    AddNamedAction("HELP_EXEC", [this] {
        const std::string file = GetHelpPath("index.htm");
        // openUrl returns false when the desktop can't hand over the file; the message then names
        // the path so the user can open it by hand.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file))))
            Dialogs().ErrorText(Format(GetUILText("PROMPT_TEXTS", "HELP_NOT_OPENED",
                                                  "The help could not be opened: no program to show web pages "
                                                  "was found. The help file is %s"),
                                       file));
    });

    // Exchange files of the online registration.
    AddNamedAction(
        "IMPORTGUESTLIST_EVENT",
        [this] {
            std::string file;
            // Evaluated left to right: without an event no dialog appears, and a cancelled dialog
            // or an empty name ends the import before the event is touched.
            if (!FOpenEvent || !Dialogs().OpenFileName(EventImportFileFilter(), "xml", "", file) || file.empty())
                return;
            // The callback announces the changed guest list, so windows that depend on it can
            // follow the import.
            ImportGuestListEvent(*FOpenEvent, file, nullptr, [this](TQV_Event&) { NotifyGuestListChange(true); });
        },
        [this] { return FOpenEvent && !FInImport && !FLoading; });
    AddNamedAction(
        "EXPORTGUESTLIST_EVENT",
        [this] {
            std::string file;
            if (FOpenEvent && Dialogs().SaveFileName(EventExportFileFilter(), "xml", "", "", file) && !file.empty())
                ExportGuestListEvent(*FOpenEvent, file);
        },
        [this] { return FOpenEvent != nullptr; });

    // Views.
    AddNamedAction(
        "ADDROOMVIEW",
        [this] {
            auto* view = new TTableView(FDockManager);
            // The multi-room setting and the room lists are brought up to date before a room is
            // assigned, so the new view is ready when SetView reaches it.
            view->SetEMultiRoomView(GetEMultiRoomViews());
            UpdateRoomLists();
            if (TQV_Group* first = RoomCountOf(FOpenEvent) ? RoomsOf(FOpenEvent)->GetRoomGroup(0) : nullptr)
                first->SetView(view);
            view->show();
        },
        [this] { return RoomCountOf(FOpenEvent) > 0; });
    AddNamedAction(
        "REMOVEROOMVIEW",
        [this] {
            if (TTableView* view = FContextTableView) {
                // The view is detached from the room list and from its room before CloseRoomView
                // schedules its deletion, so the rooms aren't left pointing to a deleted view.
                if (TRoomList* rooms = RoomsOf(FOpenEvent))
                    rooms->RemoveRoomView(view);
                view->SetRoom(nullptr);
                CloseRoomView(view);
                UpdateRoomLists();
            }
            ClearContext();
        },
        [this] { return FTableViews.size() > 1; });
    AddNamedAction(
        "ADDREPORTVIEW",
        [this] {
            if (!ReportViewMaker())
                return;
            std::unique_ptr<IQVReportView> view = ReportViewMaker()(*FDockManager);
            if (!view)
                return;
            // Moving the unique_ptr into the list doesn't move the view itself, so raw stays valid
            // for the steps below.
            IQVReportView* raw = view.get();
            FOwnedReportViews.push_back(std::move(view));
            DockReportView(*FDockManager, raw);
            // Registered before UpdateReportLists, because that walks FReportViews and would
            // otherwise miss the new view.
            AddReportGvxView(raw);
            raw->SetEMultiReportView(GetEMultiReportViews());
            UpdateReportLists();
            raw->ShowFirstReport();
            raw->Form()->show();
        },
        [this] { return bool(ReportViewMaker()) && FOpenEvent && ReportCounter()(*FOpenEvent) > 0; });
    AddNamedAction(
        "REMOVEREPORTVIEW",
        [this] {
            // The local copy is needed: RemoveReportGvxView sets FContextReportView to null when
            // it matches, and the lines below still use the view.
            if (IQVReportView* view = FContextReportView) {
                RemoveReportGvxView(view);
                view->Form()->hide();
                // Only views made by this window are in the owned list. One registered from
                // elsewhere is hidden and unregistered but not deleted, since its owner does that.
                auto it = std::find_if(FOwnedReportViews.begin(), FOwnedReportViews.end(),
                                       [view](const auto& v) { return v.get() == view; });
                if (it != FOwnedReportViews.end()) {
                    // Released, not freed here: its own handlers may still be running.
                    IQVReportView* released = it->release();
                    FOwnedReportViews.erase(it);
                    QTimer::singleShot(0, this, [released] { delete released; });
                }
                UpdateReportLists();
            }
            ClearContext();
        },
        [this] { return FReportViews.size() > 1 && FContextReportView; });
}

// Creates the window on the first request to show it. A request to hide one that was never made
// returns without building it.
void TQVMainForm::ShowRoleManager(bool visible)
{
    if (!FRoleManager && visible && RoleManagerMaker())
        FRoleManager = RoleManagerMaker()();
    if (!FRoleManager)
        return;
    FRoleManager->setVisible(visible);
    if (visible)
        FRoleManager->raise();
}

// Switches to the design layout, then looks for a view of the room in two passes: first one that
// is a page of the page control, then a floating one that is already visible. The first match
// wins, so a docked view is preferred. With a null room only the layout changes, as both loops end
// at once.
void TQVMainForm::ShowRoomInDesigner(TQV_Group* room)
{
    LockUpdate();
    SetViewMode(vmRoomDesigner);
    ShowGuestGroupTree(false);
    ShowTableLibrary(true);
    UnlockUpdate();
    for (int32_t i = 0; room && i < room->GetViewCount(); ++i)
        if (auto* view = dynamic_cast<TTableView*>(room->GetView(i)); view && PageControl1->indexOf(view) >= 0) {
            PageControl1->setTabVisible(PageControl1->indexOf(view), true);
            view->show();
            PageControl1->setCurrentIndex(PageControl1->indexOf(view));
            return;
        }
    for (int32_t i = 0; room && i < room->GetViewCount(); ++i)
        if (auto* view = dynamic_cast<TTableView*>(room->GetView(i)); view && view->isVisible()) {
            view->raise();
            return;
        }
}

void TQVMainForm::ExecuteRoomCommand(const std::string& command, QVContextAction* action)
{
    // The room's own actions carry the same names: never run the asking action again.
    QAction* a = FindAction(command);
    if (!a || a == action)
        return;
    // The context lasts only for this call. trigger() runs the command before it returns, so
    // EDITROOM can read the room from it, and it is cleared straight afterwards.
    FContextAction = action;
    // The idle update judged the command without this room and may have disabled it;
    // judged again with the room as its context, it runs when the room allows it.
    UpdateAction(a);
    a->trigger();
    FContextAction = nullptr;
    // Judged once more without the room, so the command doesn't keep an enabled state that held
    // for this room only.
    UpdateAction(a);
}

// Runs the stored enable function of one action right away. An action registered without such a
// function has no match and keeps its state.
void TQVMainForm::UpdateAction(QAction* action)
{
    for (auto& [a, fn] : FEnabledFns)
        if (a == action)
            a->setEnabled(fn());
}

// Takes the action out of both lists, because an entry left in either would keep a pointer to an
// action that may be about to go away. An unknown action changes nothing.
void TQVMainForm::RemoveAction(QAction* action)
{
    std::erase(FActions, action);
    std::erase_if(FEnabledFns, [action](const auto& p) { return p.first == action; });
}

// ---- modes ------------------------------------------------------------------------------

void TQVMainForm::EnterTicketMode(TQVExecMode mode)
{
    // A reference to the member, not a copy, so a window made below is stored in FTicketWindow or
    // FMailingWindow and reused the next time the mode is entered.
    std::unique_ptr<IQVTicketWindow>& window = mode == qvemMailing ? FMailingWindow : FTicketWindow;
    if (!window && TicketWindowMaker())
        window = TicketWindowMaker()(mode == qvemMailing);
    // Without a window or a maker the method leaves before FExecMode changes, so the main window
    // stays in its present mode.
    if (!window)
        return;
    FExecMode = mode;
    // Both windows share TicketArea, so the one not asked for has to be hidden when switching
    // directly between ticketing and mailing.
    for (IQVTicketWindow* t : {FTicketWindow.get(), FMailingWindow.get()})
        if (t && t->Widget())
            t->Widget()->setVisible(t == window.get());
    // Added to the layout only on first entry; after that TicketArea is already its parent.
    if (QWidget* w = window->Widget(); w && w->parentWidget() != TicketArea)
        TicketArea->layout()->addWidget(w);
    window->Widget()->show();
    MainArea->hide();
    TicketArea->show();
    InitializeTicketMainMenu();
}

void TQVMainForm::LeaveTicketMode()
{
    MainArea->show();
    TicketArea->hide();
    InitializeMainMenu();
    for (int i = 0; i < PageControl1->count(); ++i) {
        QWidget* w = PageControl1->widget(i);
        if (!w)
            continue;
        // A closed window took its tab along; a stacked page is hidden whenever it is
        // not the current one, so its own visibility tells nothing here.
        if (qobject_cast<TDockableForm*>(w))
            PageControl1->setTabText(i, w->windowTitle());
    }
    // Set last, so the menu and tab steps above still run with the old mode. From here on PRINT
    // goes to the room and report views again.
    FExecMode = qvemNormal;
}

// Asks the window system rather than the widget: a window can be visible to Qt and yet not
// exposed, for example while minimized. Before the native window exists there is no handle, and
// the answer is false.
bool TQVMainForm::GetEReallyVisible() const
{
    const QWindow* w = windowHandle();
    return w && w->isExposed();
}

// ---- the page leave check ---------------------------------------------------------------

bool TQVMainForm::PageControl1Changing()
{
    TDockableForm* form = ActivePageForm();
    return !form || form->LeaveFormCheck();
}

// ---- room views -------------------------------------------------------------------------

void TQVMainForm::AddTableView(TTableView* view)
{
    if (view && std::find(FTableViews.begin(), FTableViews.end(), view) == FTableViews.end())
        FTableViews.push_back(view);
}

void TQVMainForm::RemoveTableView(TTableView* view)
{
    // The list doesn't own its views, so removing one deletes nothing. The context pointer is
    // dropped as well, since the view may be deleted next.
    std::erase(FTableViews, view);
    if (FContextTableView == view)
        FContextTableView = nullptr;
}

TTableView* TQVMainForm::ActiveTableView() const { return qobject_cast<TTableView*>(ActivePageForm()); }

void TQVMainForm::UpdateRoomLists()
{
    // Goes from the newest view to the oldest. UpdateRoomList must not add or remove views, as
    // changing the vector would invalidate the iterators.
    for (auto it = FTableViews.rbegin(); it != FTableViews.rend(); ++it)
        (*it)->UpdateRoomList();
}

bool TQVMainForm::GetEMultiRoomViews() const { return FSystemData->GetFieldAsBoolean("SYS_MULTIROOMVIEW", false); }

// In multi-room mode callers share the first registered view; otherwise, or while none is
// registered, a new one is made per call. With two views registered, a call returns the front one
// if SYS_MULTIROOMVIEW is true and builds another if it is false. Returns null without a dock
// manager.
IQVTableView* TQVMainForm::GetTableView()
{
    if (!FDockManager)
        return nullptr;
    if (GetEMultiRoomViews() && !FTableViews.empty())
        return FTableViews.front();
    auto* view = new TTableView(FDockManager);
    view->SetEMultiRoomView(GetEMultiRoomViews());
    return view;
}

void TQVMainForm::SelectFirstRoom()
{
    // The count above 0 is what makes it valid to dereference RoomsOf and ask for group 0 on the
    // next line.
    if (GetEMultiRoomViews() && !FTableViews.empty() && RoomCountOf(FOpenEvent) > 0)
        RoomsOf(FOpenEvent)->GetRoomGroup(0)->SetView(FTableViews.front());
}

// Unregisters the view before hiding it, so list updates no longer reach it. removeTab takes out
// the page without deleting the widget, which is why the deletion follows separately.
void TQVMainForm::CloseRoomView(TTableView* view)
{
    if (!view)
        return;
    RemoveTableView(view);
    view->hide();
    if (PageControl1) {
        const int i = PageControl1->indexOf(view);
        if (i >= 0)
            PageControl1->removeTab(i);
    }
    // Deleted once control returns to the event loop, because the call may come from a handler of
    // the view itself.
    view->deleteLater();
}

// ---- report views -----------------------------------------------------------------------

void TQVMainForm::AddReportGvxView(IQVReportView* view)
{
    if (view && std::find(FReportViews.begin(), FReportViews.end(), view) == FReportViews.end())
        FReportViews.push_back(view);
}

void TQVMainForm::RemoveReportGvxView(IQVReportView* view)
{
    // Unregisters only; a view made here stays in FOwnedReportViews until REMOVEREPORTVIEW
    // releases it.
    std::erase(FReportViews, view);
    if (FContextReportView == view)
        FContextReportView = nullptr;
}

void TQVMainForm::UpdateReportLists()
{
    for (IQVReportView* v : FReportViews)
        v->UpdateReportList();
}

bool TQVMainForm::GetEMultiReportViews() const
{
    return FSystemData->GetFieldAsBoolean("SYS_MULTIREPORTVIEW", false);
}

// Reuses the first view in multi-report mode and otherwise makes, docks and registers a new one,
// which is then owned by FOwnedReportViews. Callers must expect null when no maker is installed or
// the maker returns nothing.
IQVReportView* TQVMainForm::GetReportView()
{
    IQVReportView* view = GetEMultiReportViews() && !FReportViews.empty() ? FReportViews.front() : nullptr;
    if (!view && ReportViewMaker()) {
        std::unique_ptr<IQVReportView> made = ReportViewMaker()(*FDockManager);
        if (!made)
            return nullptr;
        view = made.get();
        FOwnedReportViews.push_back(std::move(made));
        DockReportView(*FDockManager, view);
        AddReportGvxView(view);
        view->SetEMultiReportView(GetEMultiReportViews());
    }
    // Applies to a reused view too, which may have been hidden since it was last used.
    if (view)
        view->Form()->show();
    return view;
}

// Unlike GetReportView this never creates or shows a view. It returns null outside multi-report
// mode even if views exist.
IQVReportView* TQVMainForm::GetFirstReportView() const
{
    return GetEMultiReportViews() && !FReportViews.empty() ? FReportViews.front() : nullptr;
}

void TQVMainForm::SelectFirstReport()
{
    // The event is tested before ReportCounter is called, because the counter takes it by
    // reference.
    if (GetEMultiReportViews() && !FReportViews.empty() && FOpenEvent && ReportCounter()(*FOpenEvent) > 0)
        FReportViews.front()->ShowFirstReport();
}

} // namespace qv
