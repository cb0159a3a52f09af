// Guest, group, filter and relation-matrix commands of the main window, and the
// removal of a role from the whole event.

#include "app/mainform_commands.h"

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "app/quickentry.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "event/ui/eventactions.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"
#include "ui/controls/menus.h"
#include "ui/controls/panels.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace qv {

namespace {

// Both sides are upper-cased first, so "Group1" and "GROUP1" count as equal. Menu keys and group
// ids are matched this way; the room filter's check mark further down compares exactly instead.
bool CmdSameText(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }

// The action a menu entry runs: a bound entry's action, a plain entry itself; none
// for separators and submenus.
QAction* CycleItemAction(QAction* item)
{
    // Null here means "cannot be run", which is how NextCycleItem steps over an entry.
    if (!item || item->isSeparator() || item->menu())
        return nullptr;
    // A bound entry whose Action() is null is skipped by the cycle like a separator.
    if (auto* q = qobject_cast<QVMenuItem*>(item))
        return q->Action();
    return item;
}

// The pointer is stored as void*, so a reader must take it out with value<void*>() and cast to the
// very type that was stored. Storing nullptr clears the tag; a missing action is ignored.
void SetTag(QAction* a, void* object)
{
    if (a)
        a->setData(QVariant::fromValue(object));
}

} // namespace

// ---- refresh commands --------------------------------------------------------------------

void TMainFormCommands::GUESTDATACHANGEExecute()
{
    // Whoever triggers the change must have put a TQV_Guest* into the tag beforehand, since the
    // cast cannot check the type. A tag that was never set reads as null.
    QAction* act = FForm.FindAction("GUESTDATACHANGE");
    auto* guest = act ? static_cast<TQV_Guest*>(act->data().value<void*>()) : nullptr;
    // Untagged, the change names no guest: nothing to refresh or send.
    if (!guest)
        return;
    // The name is rebuilt before the tree, the quick entry and the service get the guest, so none
    // of them is handed an outdated one.
    guest->UpdateGuestName();
    // The cast yields null both for a missing window and for a window of another type, so one test
    // covers both.
    if (auto* tree = dynamic_cast<TFormGuestTree*>(Windows().GuestTreeWindow()); tree && tree->GuestTreeviewFrame)
        tree->GuestTreeviewFrame->UpdateGuest(guest);
    if (TQuickEntryForm* quick = QuickEntry())
        quick->UpdateGuest(guest);
    // The module sends only while online.
    if (IQVRESTModule* rest = GetRESTModule())
        rest->UpdateRESTObject(guest);
    // Reached only for a tagged guest; an untagged change does not mark the event as modified from
    // here.
    FForm.SetEModified(true);
}

void TMainFormCommands::GUESTLISTCHANGEExecute()
{
    // Each window is optional and tested on its own, so a closed one does not keep the others from
    // being refreshed. The lists are cleared and rebuilt as a whole, unlike GUESTDATACHANGE, which
    // updates a single guest.
    auto* tree = dynamic_cast<TFormGuestTree*>(Windows().GuestTreeWindow());
    if (tree && tree->GuestTreeviewFrame)
        tree->GuestTreeviewFrame->ClearGroupTree();
    if (auto* list = dynamic_cast<TFormGuestTree*>(Windows().GuestListWindow()); list && list->GuestTreeviewFrame)
        list->GuestTreeviewFrame->ClearGroupTree();
    if (tree && tree->GuestTreeviewFrame)
        tree->GuestTreeviewFrame->FillGroupTree();
    if (TQuickEntryForm* quick = QuickEntry())
        quick->FillGuestGrid();
    if (TFormRelationMatrix* matrix = Windows().RelationMatrix())
        matrix->UpdateRelationMatrix();
    // The notification follows the rebuilding of the trees, the grid and the matrix, so a listener
    // that looks at them finds the new content.
    FForm.NotifyGuestListChange(true);
    Windows().UpdateWorkAreas();
    if (FForm.TabControl1)
        FForm.TabControl1->UpdateTabs();
}

void TMainFormCommands::SEATLISTCHANGEExecute()
{
    // Without an event the tree is still filled, with null for the rooms, instead of being left as
    // it was.
    if (TFormSeatTree* seats = Windows().SeatTree(); seats && seats->SeatTreeviewFrame)
        seats->SeatTreeviewFrame->FillSeatTree(Event() ? EventRooms(Event()) : nullptr);
    FForm.NotifySeatListChange(true);
}

// ---- room view filter and scores ---------------------------------------------------------

void TMainFormCommands::ResetRoomFilter() { FCurrentRoomFilter = FForm.GetFilter("ROOMFILTER_NOFILTER"); }

// Choosing a filter and applying it are separate steps: ResetRoomFilter only changes the pointer,
// and the guests and room views follow when this runs.
void TMainFormCommands::ApplyRoomFilter()
{
    TQV_Event* ev = Event();
    if (!ev)
        return;
    // The guests are filtered before any view is invalidated, so the repaint works with the new
    // result. The filter may still be null, as it is before one has been chosen, and is passed on
    // as such.
    ev->GetGuestList().ApplyFilter(FCurrentRoomFilter);
    // A room list that is missing or of another type only skips the repaint; the guests have been
    // filtered by then.
    if (auto* rooms = dynamic_cast<TRoomList*>(ev->GetRoomList()))
        for (int32_t r = 0; r < rooms->GetCount(); ++r)
            if (TQV_Group* g = rooms->GetRoomGroup(r))
                g->InvalidateViews();
}

void TMainFormCommands::UpdateGuestScores()
{
    TQV_Event* ev = Event();
    if (!ev)
        return;
    TGuestList& list = ev->GetGuestList();
    // Relies on GetGuest giving a guest for every index below the count, as the result is used
    // untested.
    for (int32_t i = 0; i < list.GetCount(); ++i)
        list.GetGuest(i)->CalculateScore();
}

// ---- groups and quick guests --------------------------------------------------------------

TQV_GuestGroup* TMainFormCommands::ADDGROUPExecute(bool full)
{
    // The action's tag carries the result to code that triggered the action and cannot see the
    // return value. It is cleared first, so a cancelled dialog, a missing event or a locked model
    // leaves null there and not the group of an earlier run.
    QAction* act = FForm.FindAction(full ? "ADDGROUP" : "ADDGROUP2");
    SetTag(act, nullptr);
    TQV_Event* ev = Event();
    // The lock is tested here as well as in the action's enabled function, because a direct call
    // does not pass through the action.
    if (!ev || ModelLocked())
        return nullptr;
    // The group belongs to this pointer until AddGroup takes it, so a return before that frees it.
    std::unique_ptr<TQV_GuestGroup> group = TQV_GuestGroup::CreateEmpty(ev);
    // The dialog works directly on the group's own dataset, so accepted values need no copying
    // back.
    if (!FDialogs->DynamicPrompt("GROUPDATA", *group->GetDataset(), FGroupValidate)) {
        // A cancelled group gives back its number and colour, so the next one gets them.
        group.reset();
        TGuestGroupList& groups = ev->GetGuestGroupList();
        // If the next index stands at 5, cancelling puts it back to 4. At 1 the subtraction gives
        // 0 and max keeps it at 1, so the index does not fall below 1 here.
        groups.FNextIndex = std::max(1, groups.FNextIndex - 1);
        GiveBackGroupHue();
        return nullptr;
    }
    // This reference goes to the group's dataset, not to the unique_ptr, so moving the pointer
    // into AddGroup leaves it usable while the list keeps that same group object.
    TGenericDataSet& ds = *group->GetDataset();
    TGuestGroupList& groups = ev->GetGuestGroupList();
    IQVDefaulter* defaulter = FForm.GetDefaulter();
    TQV_GuestGroup* added = nullptr;
    // The two ways differ in order: the full one adds the group and then applies the defaults, the
    // short one applies the defaults to a group that is not yet in the list and makes no members.
    if (full) {
        added = groups.AddGroup(std::move(group));
        if (defaulter)
            defaulter->DefaultGroupData(ds, "NEW_GROUP");
        // The counts are read after the defaults were applied, so a default can supply them. With
        // 3, 2 and no third value entered or defaulted, the call is populateGroup(3, 2, 0).
        added->populateGroup(ds.GetFieldAsInteger("_GROUPMALES", 0), ds.GetFieldAsInteger("_GROUPFEMALES", 0),
                             ds.GetFieldAsInteger("_GROUPUNDET", 0));
        // The counts are a one-time request. Zeroing them keeps a later reader of the dataset from
        // taking them as an order for the same members again.
        for (const char* f : {"_GROUPMALES", "_GROUPFEMALES", "_GROUPUNDET", "_CREATE_GUESTS"})
            ds.SetFieldInternal(f, "0");
        // Sent last, when the members exist and the counts are back to zero.
        if (IQVRESTModule* rest = GetRESTModule())
            rest->UpdateRESTObject(added);
    } else {
        if (defaulter)
            defaulter->DefaultGroupData(ds, "NEW_GROUP");
        added = groups.AddGroup(std::move(group));
    }
    SetTag(act, added);
    return added;
}

void TMainFormCommands::NEWGROUPNAME_VALIDATEUpdate(TQVValidateAction* action)
{
    // A name of blanks only trims to nothing and disables the action. Without a dataset there is
    // nothing to judge and it stays enabled.
    action->setEnabled(!action->Tag || !std::string(TrimView(action->Tag->GetField("GROUPNAME"))).empty());
}

void TMainFormCommands::NEWGROUPNAME_VALIDATEExecute(TQVValidateAction* action)
{
    TQV_Event* ev = Event();
    // Leaves the enabled state as it was when there is no dataset or event to check against.
    if (!action->Tag || !ev)
        return;
    // Copied into a string within this statement, so the trimmed view need not outlive the text
    // GetField returned.
    const std::string name(TrimView(action->Tag->GetField("GROUPNAME")));
    TQV_GuestGroup* found = ev->GetGuestGroupList().FindGroupByName(name);
    // The dialog may edit that very group: its own name is no clash.
    const bool clash = found && !CmdSameText(found->GetEGroupID(), action->Tag->GetField("GROUPID"));
    // The verdict stays in the enabled state, apart from the message. If the name belongs to group
    // G7 and the dialog edits G7, there is no clash; if it edits G9, there is.
    action->setEnabled(!clash);
    if (clash)
        FDialogs->Info("GROUPNAME_ALREADY_EXISTS", name);
}

TQV_Guest* TMainFormCommands::ADDPERSON_QUICKExecute()
{
    // The tag is used as in ADDGROUPExecute: cleared at the start, set to the new guest only on
    // success.
    QAction* act = FForm.FindAction("ADDPERSON_QUICK");
    SetTag(act, nullptr);
    TQV_Event* ev = Event();
    if (!ev || ModelLocked())
        return nullptr;
    std::unique_ptr<TQV_Guest> guest = TQV_Guest::CreateEmpty(ev);
    // Cancelling simply lets the unique_ptr free the guest, who has not joined the list yet.
    if (!FDialogs->DynamicPrompt("NEW_GUEST", *guest->GetDataset(), nullptr))
        return nullptr;
    if (IQVDefaulter* d = FForm.GetDefaulter())
        d->DefaultGuestData(*guest->GetDataset(), "NEW_GUEST_QUICK");
    // Comes after the defaults, so the name is built from the completed data.
    guest->UpdateGuestName();
    // The list owns the guest from here on; the plain pointer returned serves the remaining steps,
    // the tag and the caller.
    TQV_Guest* added = ev->GetGuestList().AddGuest(std::move(guest));
    // A group id the form took puts him into that group, as the import does: the field
    // alone names a group he is not in, and reading the event would drop it.
    if (const std::string groupid = added->GetDataset()->GetField("GROUPID"); !groupid.empty())
        added->SetGroupByGroupID(groupid);
    added->SetInvited(true);
    SetTag(act, added);
    return added;
}

// ---- roles ---------------------------------------------------------------------------------

void TMainFormCommands::DestroyRole(TQV_Role* role)
{
    TQV_Event* ev = Event();
    if (!role || FForm.FLoading)
        return;
    // Seats and guests refer to a role by this number, so every use of it is cleared before the
    // role is unregistered at the end. The role is not touched after that call.
    const int32_t id = role->GetRoleID();
    if (ev) {
        if (auto* rooms = dynamic_cast<TRoomList*>(ev->GetRoomList()))
            for (int32_t r = 0; r < rooms->GetCount(); ++r)
                if (TQV_Group* g = rooms->GetRoomGroup(r)) {
                    g->RemoveSeatRole(TSeatRole(id), false);
                    g->InvalidateViews();
                }
        // For a guest group role the guests are not searched; only the seats and the role
        // configuration are dealt with. For other kinds, guests holding the id are set back to 0.
        if (role->GetRoleKind() != rtGuestGroupRole) {
            TGuestList& list = ev->GetGuestList();
            for (int32_t i = 0; i < list.GetCount(); ++i)
                if (list.GetGuest(i)->GetRole() == id)
                    list.GetGuest(i)->SetRole(0);
        }
    }
    // Also done without an event, since the configuration belongs to the main window.
    if (FForm.FRoleConfig)
        FForm.FRoleConfig->UnregisterRole(role);
}

// ---- relation matrix drop-down buttons ------------------------------------------------------

QAction* TMainFormCommands::NextCycleItem(const QList<QAction*>& items, const std::string& key)
{
    // With runnable items A, B, C, the key B finds index 1 and returns C. The key C finds 2, the
    // first loop has nothing left, and the second wraps round to A.
    int found = -1;
    for (int i = 0; i < items.size() && found < 0; ++i)
        if (QAction* a = CycleItemAction(items[i]); a && CmdSameText(a->objectName().toStdString(), key))
            found = i;
    // An unknown key leaves found at -1, so this search starts at 0 and returns the first runnable
    // item. The menu entry itself is returned, not the action bound to it, and the caller triggers
    // that entry.
    for (int i = found + 1; i < items.size(); ++i)
        if (CycleItemAction(items[i]))
            return items[i];
    for (int i = 0; i < found; ++i)
        if (CycleItemAction(items[i]))
            return items[i];
    // Reached when the key's item is the only runnable one, or when no item is runnable.
    return nullptr;
}

namespace {

// One action can sit on several widgets at once, menus included; only a tool button that has a
// menu of its own offers something to cycle through.
QToolButton* DropDownButtonOf(QAction* action)
{
    for (QObject* o : action->associatedObjects())
        if (auto* b = qobject_cast<QToolButton*>(o); b && b->menu())
            return b;
    return nullptr;
}

} // namespace

// Pressing the button opens no menu: it triggers the entry after the current filter. That entry's
// handler sets the new filter, from which the next press goes on.
void TMainFormCommands::ShowFilterButton(QAction* action, bool columns)
{
    QToolButton* button = DropDownButtonOf(action);
    if (!button)
        return;
    TFormRelationMatrix* m = FWindows->RelationMatrix();
    TQV_Filter* f = m ? (columns ? m->GetCurrentColumnFilter() : m->GetCurrentRowFilter()) : nullptr;
    // Without a matrix or a filter the cycle counts as standing on the all-persons entry, so the
    // first press moves to the one after it.
    const std::string key = f ? f->FilterID() : columns ? "MATCOLFILTER_ALLPERSONS" : "MATROWFILTER_ALLPERSONS";
    if (QAction* next = NextCycleItem(button->menu()->actions(), key))
        next->trigger();
}

// Works like ShowFilterButton, with the sorter's id as the key and the unsorted entry as the
// starting point.
void TMainFormCommands::ShowSorterButton(QAction* action, bool columns)
{
    QToolButton* button = DropDownButtonOf(action);
    if (!button)
        return;
    TFormRelationMatrix* m = FWindows->RelationMatrix();
    TQV_Sorter* s = m ? (columns ? m->GetCurrentColumnSorter() : m->GetCurrentRowSorter()) : nullptr;
    const std::string key = s ? s->SorterID() : columns ? "MATCOLSORT_UNSORTED" : "MATROWSORT_UNSORTED";
    if (QAction* next = NextCycleItem(button->menu()->actions(), key))
        next->trigger();
}

void TMainFormCommands::UpdateFilterButton(QAction* action, bool columns)
{
    TFormRelationMatrix* m = FWindows->RelationMatrix();
    std::string key = "FILTER_NONE";
    QAction* image = nullptr;
    const std::string selected = columns ? "MATCOLFILTER_SELECTED" : "MATROWFILTER_SELECTED";
    // The selection filter is tested first, so it wins over a filter that is also set. Its icon
    // comes from the matrix's own action, those of the other filters from the main window's.
    if (m && (columns ? m->IsColSelectionFilter() : m->IsRowSelectionFilter())) {
        key = selected;
        image = m->FindMatrixAction(selected);
    } else if (TQV_Filter* f = m ? (columns ? m->GetCurrentColumnFilter() : m->GetCurrentRowFilter()) : nullptr) {
        key = f->FilterID();
        image = FForm.FindAction(key);
    }
    action->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", key, key)));
    // When no action was found for the key, the caption changes but the button keeps its earlier
    // icon.
    if (image)
        action->setIcon(image->icon());
}

void TMainFormCommands::UpdateSorterButton(QAction* action, bool columns)
{
    TFormRelationMatrix* m = FWindows->RelationMatrix();
    std::string key = "MATCOLSORT_UNSORTED";
    QAction* image = m ? m->FindMatrixAction("MATROWSORT_UNSORTED") : nullptr;
    // Runs along with UpdateFilterButton, but has no selection case: a set sorter alone decides
    // caption and icon.
    if (TQV_Sorter* s = m ? (columns ? m->GetCurrentColumnSorter() : m->GetCurrentRowSorter()) : nullptr) {
        key = s->SorterID();
        image = FForm.FindAction(key);
    }
    action->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", key, key)));
    if (image)
        action->setIcon(image->icon());
}

// ---- set-up ----------------------------------------------------------------------------------

QAction* TMainFormCommands::Forward(const std::string& name, std::function<QWidget*()> window, bool update)
{
    // The window and its action are looked up anew at every use and never kept, because the window
    // may be made or closed between two uses. The name is captured by value, as the parameter is
    // gone by then.
    auto target = [window = std::move(window), name]() -> QAction* {
        QWidget* w = window();
        return w ? w->findChild<QAction*>(QString::fromStdString(name)) : nullptr;
    };
    QAction* own = Add(name, [this, target] {
        // The window's own handler decides; a long job keeps the model as it is.
        if (QAction* a = target(); a && a->isEnabled() && !ModelLocked())
            a->trigger();
    });
    if (update)
        FForm.FEnabledFns.emplace_back(own, [own, target] {
            // The main window's action mirrors its counterpart: same enabled state, same check
            // mark, and disabled while the window or the action is missing.
            QAction* a = target();
            if (a && a->isCheckable()) {
                // Must come before setChecked, which Qt ignores on an action that is not
                // checkable.
                own->setCheckable(true);
                own->setChecked(a->isChecked());
            }
            return a && a->isEnabled();
        });
    return own;
}

void TMainFormCommands::CreateGuestCommands()
{
    // FWindows is read when the lambda runs, so windows registered later through SetWindows are
    // found although these actions were made earlier.
    auto tree = [this] { return FWindows->GuestTreeWindow(); };
    for (const char* name : {"ADDPERSON", "MODIFYGUEST", "REMOVEPERSON", "FINDGUESTSEAT", "GUESTLIST_SELECTALL",
                             "INVITEGUEST", "UNINVITEGUEST", "CONFIRMGUEST", "UNCONFIRMGUEST", "CANCELGUEST",
                             "SEATGUEST_AUTOROOM", "UNSEATGUESTS", "SHOWGROUPTREE", "MODIFYGROUP", "REMOVEGROUP"})
        Forward(name, tree);
    Add("FINDSEATBYGUEST", [this] {
        if (TFormSeatTree* t = FWindows->SeatTree(); t && t->FINDSEATBYGUESTUpdate())
            t->FINDSEATBYGUESTExecute();
    }, [this] {
        TFormSeatTree* t = FWindows->SeatTree();
        return t && t->FINDSEATBYGUESTUpdate();
    });
    // The ticket window's find in ticketing, the second guest list when only it has
    // the focus, else the guest tree's.
    Forward("FINDGUEST", [this]() -> QWidget* {
        // In ticketing without a ticket window, the choice falls through to the guest windows
        // below.
        if (FWindows->ExecMode() == TCommandExecMode::Ticketing)
            if (QWidget* t = FWindows->TicketWindow())
                return t;
        QWidget* first = FWindows->GuestTreeWindow();
        QWidget* second = FWindows->GuestListWindow();
        auto focused = [](QWidget* w) { return w && w->isAncestorOf(QApplication::focusWidget()); };
        // With the focus in neither window, or in the first, the first one is taken. If it does
        // not exist, the null result disables the command.
        if (second && !focused(first) && focused(second))
            return second;
        return first;
    });

    Add("ADDGROUP", [this] { ADDGROUPExecute(true); }, [this] { return Event() && !ModelLocked(); });
    Add("ADDGROUP2", [this] { ADDGROUPExecute(false); }, [this] { return Event() && !ModelLocked(); });
    // Takes its group from its own tag, which has to be set before triggering; without one nothing
    // opens.
    Add("EDITGROUP", [this] {
        QAction* a = FForm.FindAction("EDITGROUP");
        auto* g = a ? static_cast<TQV_GuestGroup*>(a->data().value<void*>()) : nullptr;
        if (g && !ModelLocked())
            g->ShowGroupProperties();
    });
    Add("ADDPERSON_QUICK", [this] { ADDPERSON_QUICKExecute(); }, [this] { return Event() && !ModelLocked(); });
    // Offered only while the editor shows a guest it is not editing yet.
    Add("MODIFYGUESTDATA", [this] {
        if (TQV_Guest* g = FWindows->EditorGuest())
            FWindows->EditInEditor(g);
    }, [this] { return FWindows->EditorGuest() && !FWindows->EditorEditing(); });

    // Owned by this object through Qt's parent. ADDGROUPExecute hands it to the dialog, so this
    // set-up has to run before a group is added, or the dialog gets no validation.
    FGroupValidate = new TQVValidateAction(this);
    FGroupValidate->setObjectName("NEWGROUPNAME_VALIDATE");
    FGroupValidate->OnExecute = [this](TQVValidateAction* a) { NEWGROUPNAME_VALIDATEExecute(a); };
    FGroupValidate->OnUpdate = [this](TQVValidateAction* a) { NEWGROUPNAME_VALIDATEUpdate(a); };
    FForm.AddAction(FGroupValidate);

    // The name is kept as a bare pointer in the stored handler, so callers must pass string
    // literals, which live as long as the program.
    auto filterShow = [this](const char* name, bool columns, bool filter) {
        QAction* a = Add(name, [this, name, columns, filter] {
            // The handler finds its action by name because the variable a has no value yet while
            // the lambda capturing it would be built.
            QAction* self = FForm.FindAction(name);
            if (self && filter)
                ShowFilterButton(self, columns);
            else if (self)
                ShowSorterButton(self, columns);
        });
        // Used for its side effect: each check of the enabled state refreshes caption and icon,
        // and the result is always true.
        FForm.FEnabledFns.emplace_back(a, [this, a, columns, filter] {
            if (filter)
                UpdateFilterButton(a, columns);
            else
                UpdateSorterButton(a, columns);
            return true;
        });
    };
    filterShow("RELMATRIX_H_SHOWFILTER", true, true);
    filterShow("RELMATRIX_V_SHOWFILTER", false, true);
    filterShow("RELMATRIX_H_SHOWSORT", true, false);
    filterShow("RELMATRIX_V_SHOWSORT", false, false);

    // Triggering it does nothing; the action only displays the current room filter through the
    // function below.
    QAction* show = Add("ROOMVIEW_SHOWFILTER", [] {});
    FForm.FEnabledFns.emplace_back(show, [this, show] {
        const std::string key = FCurrentRoomFilter ? FCurrentRoomFilter->FilterID() : "FILTER_NOFILTER";
        // Without a filter the caption falls back to FILTER_NOFILTER and the icon is left alone.
        if (FCurrentRoomFilter)
            if (QAction* fa = FForm.FindAction(key))
                show->setIcon(fa->icon());
        show->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", key, key)));
        return true;
    });
}

void TMainFormCommands::CreateFilterActions()
{
    if (!FForm.FFilters)
        return;
    auto matrix = [this] { return FWindows->RelationMatrix(); };
    // Keyed by the type of filter or sorter. Each handler receives the id of the chosen entry and
    // looks up the object when it runs.
    TFilterActionHandlers handlers;
    handlers["ROOMVIEW_FILTER"] = {[this](const std::string& id) {
                                       FCurrentRoomFilter = FForm.GetFilter(id);
                                       ApplyRoomFilter();
                                   },
                                   {}};
    handlers["RELMATRIX_V_FILTER"] = {[this, matrix](const std::string& id) {
                                          // The matrix is asked for at the time of the choice, so
                                          // choosing while no matrix exists has no effect.
                                          if (TFormRelationMatrix* m = matrix()) {
                                              m->SetCurrentRowFilter(FForm.GetFilter(id));
                                              m->UpdateRelationMatrix();
                                          }
                                      },
                                      {}};
    handlers["RELMATRIX_H_FILTER"] = {[this, matrix](const std::string& id) {
                                          if (TFormRelationMatrix* m = matrix()) {
                                              m->SetCurrentColumnFilter(FForm.GetFilter(id));
                                              m->UpdateRelationMatrix();
                                          }
                                      },
                                      {}};
    handlers["RELMATRIX_V_SORTER"] = {[this, matrix](const std::string& id) {
                                          if (TFormRelationMatrix* m = matrix()) {
                                              // A sorter only reorders the rows, whereas a filter
                                              // needs the whole matrix updated.
                                              m->SetCurrentRowSorter(FForm.GetSorter(id));
                                              m->SortRows();
                                          }
                                      },
                                      {}};
    handlers["RELMATRIX_H_SORTER"] = {[this, matrix](const std::string& id) {
                                          if (TFormRelationMatrix* m = matrix()) {
                                              m->SetCurrentColumnSorter(FForm.GetSorter(id));
                                              m->SortColumns();
                                          }
                                      },
                                      {}};
    // Person-list filters belong to the guest trees, which make their own actions.
    handlers["PERSONLIST_FILTER"] = {[](const std::string&) {}, {}};
    auto* owner = new QObject(this);
    owner->setObjectName("MainFilterActions");
    std::vector<QAction*> actions;
    try {
        actions = CreateActions(*FForm.FFilters, owner, handlers);
    } catch (const std::exception& e) {
        // Definitions that cannot be turned into actions are logged and cost only the filter
        // actions; the exception does not leave this method.
        TQVLogger::Log(std::string("filters.xml: ") + e.what());
        return;
    }
    for (QAction* a : actions) {
        const std::string id = a->objectName().toStdString();
        const TQV_Filter* f = FForm.GetFilter(id);
        // An id that names no filter gives an empty type, and its action is not made checkable
        // here.
        const std::string type = f ? UpperAscii(f->FilterType()) : "";
        if (f && type == "ROOMVIEW_FILTER") {
            a->setCheckable(true);
            // The check mark is derived from the current filter each time, so at most the actions
            // carrying its id show one, even after Qt has toggled the action just clicked.
            FForm.FEnabledFns.emplace_back(a, [this, a, id] {
                // Exact comparison: ids differing in case are other filters.
                a->setChecked(FCurrentRoomFilter && FCurrentRoomFilter->FilterID() == id);
                return true;
            });
        }
        // An action already known under this id keeps its place; the new one is then not added to
        // the main window.
        if (!FForm.FindAction(id))
            FForm.AddAction(a);
    }
}

} // namespace qv
