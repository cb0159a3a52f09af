// The guest tree's commands: adding, editing and removing persons and groups, state
// changes of the selection, seating and unseating, authorisation categories.

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/guesttreehost.h"
#include "core/format.h"
#include "core/numbers.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/guestdata.h"
#include "event/rooms.h"
#include "event/ui/roomactions.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "seating/genetic.h"
#include "seating/guestseater.h"
#include "seating/ui/progressdialog.h"
#include "ui/controls/qvtrees.h"

#include <QApplication>
#include <QMenu>
#include <QStatusBar>

namespace qv {

namespace {

// One name for the right that mayModifyGuests, ModifySelection and authActionEnabled ask for, so
// that the enabled state of an action and the check inside its command stay in step.
constexpr const char* kModifyRight = "Auth_guest_modify";

// Null when there is no host, when no event is open or when the open object is of another class.
// Callers must test it: commands then return without doing anything, and roomRoots gives an empty
// list.
TQV_Event* commandEvent()
{
    IQVEventHost* h = GetEventHost();
    return h ? dynamic_cast<TQV_Event*>(h->GetOpenEvent()) : nullptr;
}

// Without a login there are no rights to ask for and changes are allowed; with one, the right
// decides. The update handlers and the commands both call this, because an action may still look
// enabled after the login has changed.
bool mayModifyGuests()
{
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    return !host.UserLoggedIn() || host.CheckAuthorization(kModifyRight);
}

// Other trees told of each guest a command removes, so their notices refill nothing.
class TOtherTreesEdit {
public:
    // Between this and the destructor the other trees only note a guest list notice. When the edit
    // ends, a tree that was told of the very nodes through RemoveGuestNodes skips the refill, and
    // one that only noted a notice refills once.
    explicit TOtherTreesEdit(const std::vector<TGuestTreeviewFrame*>& trees) : FTrees(trees)
    {
        for (TGuestTreeviewFrame* t : FTrees)
            t->BeginGuestListEdit();
    }
    ~TOtherTreesEdit()
    {
        for (TGuestTreeviewFrame* t : FTrees)
            t->EndGuestListEdit();
    }
    TOtherTreesEdit(const TOtherTreesEdit&) = delete;
    TOtherTreesEdit& operator=(const TOtherTreesEdit&) = delete;

private:
    // Refers to the caller's vector, so that vector must be declared before this object and stay
    // unchanged while it lives. Otherwise the destructor would end the edit on other frames than
    // the constructor began it on.
    const std::vector<TGuestTreeviewFrame*>& FTrees;
};

// Sets a flag for the life of a command, whatever ends it.
class TCommandFlag {
public:
    // The destructor sets the flag to false and not back to its earlier value, so two of these on
    // the same flag must not be nested: the inner one would end the protection of the outer.
    explicit TCommandFlag(bool& flag) : FFlag(flag) { flag = true; }
    ~TCommandFlag() { FFlag = false; }
    TCommandFlag(const TCommandFlag&) = delete;
    TCommandFlag& operator=(const TCommandFlag&) = delete;

private:
    bool& FFlag;
};

} // namespace

// Registers the commands under their names, each with the code that runs it and, for most, a
// handler that refreshes its enabled, checked or visible state. The constructor calls this last,
// since the end of it reaches into FTree and the handlers read the model.
void TGuestTreeviewFrame::createActions()
{
    // These helpers are copied into the handlers below, which outlive this call. They hold just
    // the frame pointer and read the selection anew on each use, so nothing captured here can grow
    // stale.
    const auto selCount = [this] { return GetSelCount(); };
    const auto firstIsGuest = [this] {
        const std::vector<TGuestTreeNode*>& s = selection().Nodes;
        return !s.empty() && !s.front()->IsGroup;
    };
    const auto firstIsGroup = [this] {
        const std::vector<TGuestTreeNode*>& s = selection().Nodes;
        return !s.empty() && s.front()->IsGroup;
    };

    AddFrameAction(
        "ADDPERSON",
        [this] {
            if (!mayModifyGuests())
                return;
            {
                // While the flag is up, ListNotice does not refill this tree for the new guest,
                // because AddNewGuest puts the node in itself. The inner block ends the flag
                // before the quick entry and the actions are brought up to date.
                TCommandFlag guard(FInGuestListModify);
                AddNewGuest();
            }
            GuestTreeMainForm().FillQuickEntry();
            GuestTreeMainForm().UpdateGuestActions();
        },
        [](QAction* a) { a->setEnabled(mayModifyGuests()); });
    AddFrameAction(
        "REMOVEPERSON", [this] { REMOVEPERSONExecute(); },
        [selCount, firstIsGuest](QAction* a) { a->setEnabled(mayModifyGuests() && selCount() > 0 && firstIsGuest()); });
    AddFrameAction(
        "MODIFYGUEST", [this] { ModifySelectedGuest(); },
        [selCount, firstIsGuest](QAction* a) { a->setEnabled(selCount() == 1 && firstIsGuest()); });
    AddFrameAction(
        "FINDGUESTSEAT",
        [this] {
            // GetSelCount counts guests, not rows, so a selected group with one shown member also
            // gives 1. SelectedGuest looks at the first row alone and gives null for a group,
            // hence the second test.
            if (GetSelCount() == 1)
                if (TQV_Guest* g = SelectedGuest())
                    GuestTreeMainForm().DoFindGuestSeat(g);
        },
        [this, selCount](QAction* a) {
            TQV_Guest* g = selCount() == 1 ? SelectedGuest() : nullptr;
            a->setEnabled(g && g->GetSeat());
        });
    AddFrameAction(
        "SEATGUEST_AUTOROOM", [this] { SEATGUESTExecute(); }, [selCount](QAction* a) { a->setEnabled(selCount() > 0); });
    AddFrameAction(
        "SEATGUEST", [this] { SEATGUESTExecute(); }, [selCount](QAction* a) { a->setEnabled(selCount() > 0); });
    AddFrameAction(
        "UNSEATGUESTS", [this] { UnseatSelectedGuests(); }, [this](QAction* a) { a->setEnabled(anySelectedGuestSeated()); });
    AddFrameAction(
        "INVITEGUEST", [this] { InviteSelectedGuests(); }, [selCount](QAction* a) { a->setEnabled(selCount() > 0); });
    AddFrameAction(
        "UNINVITEGUEST", [this] { UninviteSelectedGuests(); }, [selCount](QAction* a) { a->setEnabled(selCount() > 0); });

    // The three states are one radio group whose check follows the first selected node.
    const std::pair<const char*, TGuestState> states[] = {
        {"CONFIRMGUEST", csConfirmed}, {"UNCONFIRMGUEST", csUnconfirmed}, {"CANCELGUEST", csCancelled}};
    for (const auto& [name, state] : states) {
        QAction* a = AddFrameAction(
            name, [this, s = state] { SetSelectedGuestsState(s); },
            [this, selCount, s = state](QAction* act) {
                act->setEnabled(selCount() > 0);
                const std::vector<TGuestTreeNode*>& sel = selection().Nodes;
                TGroupGuestState first = csMixed;
                if (!sel.empty()) {
                    // An empty group counts as csMixed, and so does an empty selection. The table
                    // above has no entry with that state, so none of the three actions is then
                    // checked.
                    if (TQV_Guest* g = sel.front()->GetNodeGuest())
                        first = g->GetGuestState();
                    else if (TQV_GuestGroup* grp = sel.front()->GetNodeGroup())
                        first = grp->GetGuestCount() ? grp->GetGuestState() : csMixed;
                }
                act->setChecked(first == s);
            });
        a->setCheckable(true);
    }
    for (const char* idle : {"UNSEATGUEST", "PERSONLIST_COLUMNS"})
        AddFrameAction(idle, {}, [](QAction* a) { a->setEnabled(false); });
    AddFrameAction("PERSONLIST_SHOWFILTER", [this] { UpdateFilter(); }, [this](QAction* a) {
        const std::string id = FCurrentFilter ? FCurrentFilter->FilterID() : std::string("FILTER_NONE");
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", id, id)));
        // The icon is copied from the action named after the current filter. Without a filter, or
        // without such an action, the icon already in place stays and only the text changes.
        if (QAction* f = FCurrentFilter ? FindFrameAction(id) : nullptr)
            a->setIcon(f->icon());
        a->setEnabled(true);
    });
    AddFrameAction(
        "SEATGUEST_SEL", {},
        [selCount](QAction* a) { a->setEnabled(selCount() > 0 && GuestTreeMainForm().SEATGUEST_SELUpdate()); });
    AddFrameAction("FINDGUEST", [this] { FINDGUESTExecute(); }, [this](QAction* a) { a->setEnabled(GuestCount() > 0); });
    QAction* groups = AddFrameAction(
        "SHOWGROUPTREE",
        [this] {
            SetViewMode(FTreeViewMode == TTreeViewMode::tvmShowGroups ? TTreeViewMode::tvmHideGroups
                                                                      : TTreeViewMode::tvmShowGroups);
        },
        [this](QAction* a) { a->setChecked(FTreeViewMode == TTreeViewMode::tvmShowGroups); });
    groups->setCheckable(true);
    groups->setChecked(true);
    AddFrameAction(
        "MODIFYGROUP",
        [this] {
            const std::vector<TGuestTreeNode*> s = SelectedNodes();
            if (s.size() == 1)
                if (TQV_GuestGroup* g = s.front()->GetNodeGroup())
                    g->ShowGroupProperties();
        },
        [this, firstIsGroup](QAction* a) { a->setEnabled(selection().Nodes.size() == 1 && firstIsGroup()); });
    AddFrameAction("REMOVEGROUP", [this] { REMOVEGROUPExecute(); }, [firstIsGroup](QAction* a) { a->setEnabled(firstIsGroup()); });
    AddFrameAction("ADDGROUP", [this] { ADDGROUPExecute(); });
    AddFrameAction("USERAUTH_SUBMENU", {}, [](QAction* a) { a->setVisible(GuestTreeMainForm().UserLoggedIn()); });
    // The number goes unchanged to authActionEnabled and setAuthCategory and is compared with the
    // guest's own category. Category 0 gets no mark in the tree, as the model draws the overlay
    // from 1 upward.
    const std::pair<const char*, int> auths[] = {{"TOGGLE_USERAUTH_A", 1}, {"TOGGLE_USERAUTH_B", 2}, {"TOGGLE_USERAUTH_C", 3},
                                                 {"TOGGLE_USERAUTH_D", 4}, {"TOGGLE_USERAUTH_ALL", 0}};
    for (const auto& [name, category] : auths) {
        QAction* a = AddFrameAction(
            name, [this, c = category] { setAuthCategory(c); },
            [this, c = category](QAction* act) {
                // Without a login the handler leaves the enabled and checked states as they were;
                // USERAUTH_SUBMENU is made invisible in that case.
                if (!GuestTreeMainForm().UserLoggedIn())
                    return;
                act->setEnabled(authActionEnabled(c));
                bool all = true;
                for (TQV_Guest* g : GetSelectedGuests())
                    all = all && int(g->GetEGuestAuth()) == c;
                act->setChecked(all);
            });
        a->setCheckable(true);
        a->setData(category);
    }
    // In the guest trees select-all takes the shown nodes only.
    if (QAction* all = FindFrameAction("GUESTLIST_SELECTALL")) {
        // Drops the connections this action already has to the frame. If they stayed, the earlier
        // handler would run beside the one connected next and select by its own rule as well.
        all->disconnect(this);
        connect(all, &QAction::triggered, this, [this] {
            // Runs of whole rows, without the Rows flag that would widen every range anew,
            // read off each shown parent's children (a child's row is its place among
            // them): one pass over the nodes, where a tree of tens of thousands is
            // slowed by every pass more than by its work.
            QItemSelection runs;
            const int last = FModel->columnCount() - 1;
            // Takes itself as its first argument because a lambda cannot name itself. With
            // children 0 to 4 and row 2 hidden it adds the runs 0-1 and 3-4, then goes down into
            // those shown nodes that have children. Members of a hidden node are not reached,
            // since it is not put into the open list.
            const auto addRuns = [&](const auto& self, const TGuestTreeNode* parent,
                                     const std::vector<TGuestTreeNodePtr>& children) -> void {
                const QModelIndex p = FModel->IndexOf(parent);
                // The shown nodes with children, noted while their row is read: their runs
                // follow their siblings' without a second pass over the siblings.
                std::vector<const TGuestTreeNode*> open;
                for (size_t i = 0; i < children.size();) {
                    if (children[i]->Hidden) {
                        ++i;
                        continue;
                    }
                    size_t j = i;
                    for (;; ++j) {
                        if (!children[j]->Children.empty())
                            open.push_back(children[j].get());
                        if (j + 1 == children.size() || children[j + 1]->Hidden)
                            break;
                    }
                    // The range must begin at column 0: selection() skips ranges that start
                    // further right, and the commands would then miss these rows.
                    runs.append(QItemSelectionRange(FModel->index(int(i), 0, p), FModel->index(int(j), last, p)));
                    i = j + 1;
                }
                for (const TGuestTreeNode* c : open)
                    self(self, c, c->Children);
            };
            addRuns(addRuns, nullptr, FModel->RootNodes());
            FTree->ReplaceSelection(runs);
        });
    }
    // These two actions exist already; here they only gain an update handler. It enables them in
    // the grouped view, as the flat list has no groups to open or close.
    for (const char* name : {"TREE_COLLAPSEALL", "TREE_EXPANDALL"})
        FUpdates.emplace_back(FindFrameAction(name), [this](QAction* a) {
            a->setEnabled(FTreeViewMode == TTreeViewMode::tvmShowGroups);
        });

    // While the tree has the focus, its standard delete is the main window's REMOVEPERSON.
    FTree->OnExecuteAction = [](TQVVirtualStringTree*, QAction* action, bool& handled) {
        // Marked as handled for whatever action arrives, though just EDITDELETE has an effect
        // here. The action pointer may be null, so it is tested before its name is read.
        handled = true;
        if (action && action->objectName() == QStringLiteral("EDITDELETE"))
            GuestTreeMainForm().RemovePerson();
    };
}

// ---- commands ----

void TGuestTreeviewFrame::ModifySelection(QObject* sender)
{
    // Works for the guest tree alone. AddNewGuest passes FTree itself to open the editor on the
    // guest it has just made.
    if (sender != FTree)
        return;
    const std::vector<TGuestTreeNode*> sel = SelectedNodes();
    // The first selected node counts. With nothing selected the current row stands in for it, so a
    // row that has the focus without being selected can still be opened.
    TGuestTreeNode* node = sel.empty() ? FModel->NodeOf(FTree->currentIndex()) : sel.front();
    if (!node)
        return;
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    if (TQV_Guest* g = node->GetNodeGuest()) {
        // Both the general right and the right to this guest are needed for editing. Without them
        // the guest is still handed to the editor, with mayEdit false, and the page is shown only
        // if the editor took the guest.
        const bool mayEdit = host.CheckAuthorization(kModifyRight) && host.CanModifyObject(g);
        if (host.EditorSetGuest(g, mayEdit))
            host.ShowEditorPage(mayEdit);
    } else if (TQV_GuestGroup* grp = node->GetNodeGroup()) {
        host.EDITGROUPExecute(grp);
        FModel->RepaintNode(node);
    }
}

// Makes a guest in the event, finds or adds its node, selects it and opens the editor on it. The
// event must accept the guest first; on null the tree is left untouched.
void TGuestTreeviewFrame::AddNewGuest()
{
    TQV_Event* ev = commandEvent();
    if (!ev)
        return;
    const std::vector<TGuestTreeNode*> sel = SelectedNodes();
    TQV_GuestGroup* group = nullptr;
    TGuestTreeNode* parent = nullptr;
    // Exactly one selected row decides the group: a group row gives itself, a guest row gives its
    // own group and its parent node. With no row or several, the new guest gets no group and
    // starts at the top level.
    if (sel.size() == 1) {
        if (sel.front()->IsGroup) {
            group = sel.front()->GetNodeGroup();
            parent = group ? sel.front() : nullptr;
        } else if (TQV_Guest* g = sel.front()->GetNodeGuest()) {
            group = g->GetGroup();
            parent = sel.front()->Parent;
        }
    }
    // The flat list has no group nodes to hang the row under. The guest still joins the group
    // found above.
    if (FTreeViewMode == TTreeViewMode::tvmHideGroups)
        parent = nullptr;
    TQV_Guest* guest = ev->AddNewGuestInGroup(group);
    if (!guest)
        return;
    // The node may have been put in while the event added the guest. A second node for the same
    // GUID would take over the entry in the model's index and leave the first one unreachable by
    // FindNode.
    TGuestTreeNode* node = FModel->FindNode(guest->GetGUID());
    if (!node)
        node = FModel->AddNode(guest->GetGUID(), false, parent);
    // Moves the node below its group if it stands elsewhere, makes the group's node if that is
    // missing, and sorts again under automatic sorting.
    if (FTreeViewMode == TTreeViewMode::tvmShowGroups && guest->GetGroup())
        UpdateGuestNode(guest);
    // Read only now, because UpdateGuestNode may have moved the row and a plain model index does
    // not follow a move.
    const QModelIndex i = FModel->IndexOf(node);
    if (i.parent().isValid())
        FTree->expand(i.parent());
    FTree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FTree->scrollTo(i);
    ModifySelection(FTree);
}

// Gathers the selected guests, asks once, makes the editor let go, deletes them from the event and
// at last takes the nodes of those really gone out of this tree and the other. Groups in the
// selection are passed over, and so are their members unless selected themselves.
void TGuestTreeviewFrame::REMOVEPERSONExecute()
{
    // The command checks the right itself: the update may be stale.
    if (!mayModifyGuests())
        return;
    TQV_Event* ev = commandEvent();
    if (!ev)
        return;
    {
        TCommandFlag guard(FInGuestListModify);
        // GUIDs instead of pointers: the question, the editor and each deletion can change the
        // event, and a GUID can be looked up again where a pointer might be dead.
        std::vector<TGUID> guids;
        std::string firstName;
        for (TGuestTreeNode* n : SelectedNodes())
            if (TQV_Guest* g = n->GetNodeGuest()) {
                if (guids.empty())
                    firstName = g->GetGuestName();
                guids.push_back(n->Guid);
            }
        if (guids.empty())
            return;
        const bool yes = guids.size() == 1 ? AskYesNo("CONFIRM_PERSON_DELETE_SINGLE", firstName)
                                           : AskYesNo("CONFIRM_PERSON_DELETE_MULTI", std::to_string(guids.size()));
        if (!yes)
            return;
        IQVGuestTreeMainForm& host = GuestTreeMainForm();
        // The editor lets go of a guest to be deleted first; a cancelled apply question
        // ends the command with the guest and its edits kept.
        if (TQV_Guest* shown = host.EditorGuest();
            shown && std::find(guids.begin(), guids.end(), shown->GetGUID()) != guids.end() &&
            !host.EditorSetGuest(nullptr, false))
            return;
        // The other tree drops the same nodes instead of refilling on each removal.
        std::vector<TGuestTreeviewFrame*> trees = GuestTreeFrames();
        trees.erase(std::remove(trees.begin(), trees.end(), this), trees.end());
        TOtherTreesEdit edit(trees);
        FTree->setUpdatesEnabled(false);
        // The listeners hear of the deletions once, after the last one.
        IQVEventMainForm* mf = GetEventMainForm();
        // The place of this declaration matters. It is destroyed before edit and guard, so notices
        // released at that moment find this tree's flag still up and the other trees still in
        // their edit, and neither refills for them.
        THeldListNotices held(mf ? &mf->Listeners() : nullptr);
        std::vector<TGUID> gone;
        for (const TGUID& guid : guids) {
            // Looked up again: deleting one guest may have freed another.
            TQV_Guest* g = ev->GetGuestList().GuestFromGUID(guid);
            if (!g)
                continue;
            if (host.EditorGuest() == g)
                host.EditorSetGuest(nullptr, false);
            g->Delete();
            // A removal the service refused keeps her in the event, and so in the tree.
            if (!ev->GetGuestList().GuestFromGUID(guid))
                gone.push_back(guid);
        }
        // The nodes go together: one by one, each would renumber the rows after it and
        // read the whole selection again for the status line.
        RemoveGuestNodes(gone);
        // GUIDs unknown to a tree are skipped there, so the same list serves frames that show
        // different nodes.
        for (TGuestTreeviewFrame* t : trees)
            t->RemoveGuestNodes(gone);
        FTree->setUpdatesEnabled(true);
        // RemoveGuestNodes may just have written the count line; a tree with no rows left shows
        // none.
        if (FModel->RootNodes().empty())
            StatusBar1->clearMessage();
    }
    GuestTreeMainForm().FillQuickEntry();
    GuestTreeMainForm().UpdateGuestActions();
    UpdateFindButtons();
}

// The first selected row must be a group. Guests selected beside it are ignored, since
// GetNodeGroup gives null for them, and the groups are handed to RemoveGroups in one call instead
// of one after the other.
void TGuestTreeviewFrame::REMOVEGROUPExecute()
{
    TQV_Event* ev = commandEvent();
    const std::vector<TGuestTreeNode*> sel = SelectedNodes();
    if (!ev || sel.empty() || !sel.front()->IsGroup)
        return;
    {
        TCommandFlag guard(FInGroupListModify);
        std::vector<TGUID> guids;
        std::string firstName;
        for (TGuestTreeNode* n : sel)
            if (TQV_GuestGroup* g = n->GetNodeGroup()) {
                if (guids.empty())
                    firstName = g->GetGuestName();
                guids.push_back(n->Guid);
            }
        if (guids.empty())
            return;
        const bool yes = guids.size() == 1 ? AskYesNo("CONFIRM_GROUP_DELETE_SINGLE", firstName)
                                           : AskYesNo("CONFIRM_GROUP_DELETE_MULTI", std::to_string(guids.size()));
        if (!yes)
            return;
        {
            IQVEventMainForm* mf = GetEventMainForm();
            THeldListNotices held(mf ? &mf->Listeners() : nullptr);
            std::vector<TQV_GuestGroup*> groups;
            // Looked up again after the question: a group that has left the event meanwhile is
            // dropped from the list.
            for (const TGUID& guid : guids)
                if (TQV_GuestGroup* g = ev->GetGuestGroupList().GetGroupByGuid(guid))
                    groups.push_back(g);
            ev->GetGuestGroupList().RemoveGroups(groups);
        }
        if (IQVEventHost* h = GetEventHost())
            h->NotifyGuestListChange(true);
        if (FModel->RootNodes().empty())
            StatusBar1->clearMessage();
    }
    // Done here by hand, after the flag is down, because ListNotice ignores group list notices
    // while FInGroupListModify is set.
    FillGroupTree();
}

// The flag covers the time in which the host makes the group, so that its notice does not refill
// the tree. AddGroupNode then inserts the one row; it returns an existing node instead of doubling
// it and does nothing in the flat list.
void TGuestTreeviewFrame::ADDGROUPExecute()
{
    TQV_GuestGroup* group = nullptr;
    {
        TCommandFlag guard(FInGroupListModify);
        group = GuestTreeMainForm().ADDGROUPExecute();
    }
    if (group)
        AddGroupNode(group);
}

void TGuestTreeviewFrame::FINDGUESTExecute() { ShowFindBar(); }

// Runs one change over the selected guests as a batch. The editor is emptied before and gets its
// guest back afterwards, so it does not go on showing values from before the change.
void TGuestTreeviewFrame::changeGuests(const std::function<void(TQV_Guest*)>& change, bool invite)
{
    TQV_Event* ev = commandEvent();
    if (!ev)
        return;
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    TQV_Guest* shown = host.EditorGuest();
    const TGUID shownGuid = shown ? shown->GetGUID() : TGUID{};
    // The editor lets go first; a cancelled apply question ends the command unchanged.
    if (shown && !host.EditorSetGuest(nullptr, false) && host.EditorInEditMode())
        return;
    // The selection is read into GUIDs before the batch starts, and each guest is looked up just
    // before its change, so a guest that an earlier change removed is skipped.
    std::vector<TGUID> guids;
    for (TQV_Guest* g : GetSelectedGuests())
        guids.push_back(g->GetGUID());
    {
        TGuestList& list = ev->GetGuestList();
        struct TBatch {
            TGuestList& L;
            QWidget* View;
            // Runs even if a change throws: the list leaves its batch first and the view may paint
            // again after that, so it does not paint a list that is still in the middle of its
            // update.
            ~TBatch()
            {
                L.EndBatchUpdate();
                View->setUpdatesEnabled(true);
            }
        } batch{list, FTree};
        FTree->setUpdatesEnabled(false);
        list.BeginBatchUpdate();
        for (const TGUID& guid : guids)
            if (TQV_Guest* g = list.GuestFromGUID(guid))
                change(g);
    }
    FTree->viewport()->update();
    // Shown again for viewing, not for editing, and only if the guest is still in the event.
    if (!shownGuid.IsEmpty())
        if (TQV_Guest* again = ev->GetGuestList().GuestFromGUID(shownGuid))
            host.EditorSetGuest(again, false);
    if (invite)
        host.UpdateActionTabs();
}

// The groups that stand for the rooms, in room order; a room without one is left out. An empty
// result makes SeatSelectedGuests return at once.
std::vector<TQV_Object*> TGuestTreeviewFrame::roomRoots() const
{
    std::vector<TQV_Object*> roots;
    TQV_Event* ev = commandEvent();
    auto* rooms = ev ? dynamic_cast<TRoomList*>(ev->GetRoomList()) : nullptr;
    if (rooms)
        for (int32_t i = 0; i < rooms->GetCount(); ++i)
            if (TQV_Object* g = rooms->GetRoomGroup(i))
                roots.push_back(g);
    return roots;
}

void TGuestTreeviewFrame::SeatSelectedGuests(const std::vector<TQV_Object*>& rooms)
{
    if (rooms.empty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        // Clears the flag and the wait cursor on every way out, the return for an empty selection
        // included. Override cursors are stacked in Qt, so each set needs exactly one restore.
        bool& Flag;
        ~TRestore()
        {
            Flag = false;
            QApplication::restoreOverrideCursor();
        }
    } restore{FSeatingInProgress};
    // SelectionChanged returns at once while this is set, so the seating run does not restart the
    // marking of seats or move the editor to another guest.
    FSeatingInProgress = true;
    const std::vector<TQV_Guest*> guests = GetSelectedGuests();
    if (guests.empty())
        return;
    IQVEventHost* h = GetEventHost();
    const TGenericDataSet* sys = h ? h->GetSystemData() : nullptr;
    // Chooses between the two seating methods; true is handed over as the default for the setting.
    const bool genetic = TextToBool(sys ? sys->GetField("SYS_USE_GA_SEATING") : std::string(), true);
    TSeatingRun run;
    IQVSeatingProgress* progress = GuestTreeMainForm().SeatingProgress();
    run.Progress = progress ? progress : &SeatingProgressWindow();
    if (rooms.size() == 1) {
        if (genetic)
            GeneticSeatGuestsInRoom(rooms.front(), guests, true, true, run);
        else
            AutoSeatGuestsInRoom(rooms.front(), guests, true, true, run);
    } else {
        // All rooms in one run: seating room by room first would be thrown away.
        if (genetic)
            GeneticSeatGuestsInRooms(rooms, guests, true, true, run);
        else
            AutoSeatGuestsInRooms(rooms, guests, true, true, run);
    }
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->UpdateGuestScores();
    for (TQV_Object* room : rooms)
        if (auto* g = dynamic_cast<TQV_Group*>(room))
            g->InvalidateViews();
    FTree->viewport()->update();
}

// An action that carries a room seats into that room alone; any other call offers all rooms.
// FContext is cast without a check, so whoever sets it must store a TQV_Group there.
void TGuestTreeviewFrame::SEATGUESTExecute(QAction* sender)
{
    if (auto* seat = qobject_cast<QVSeatGuestAction*>(sender); seat && seat->FContext) {
        SeatSelectedGuests({static_cast<TQV_Group*>(seat->FContext)});
        return;
    }
    SeatSelectedGuests(roomRoots());
}

void TGuestTreeviewFrame::UnseatSelectedGuests()
{
    const std::vector<TQV_Guest*> guests = GetSelectedGuests();
    TQV_Event* ev = commandEvent();
    if (!ev)
        return;
    {
        // The batch ends with this block, before the tree is asked to repaint.
        TGuestListBatch batch(ev->GetGuestList());
        for (TQV_Guest* g : guests)
            g->Unseat();
    }
    FTree->viewport()->update();
}

void TGuestTreeviewFrame::BuildSeatGuestMenu(QMenu* menu)
{
    if (!menu || GetSelCount() == 0)
        return;
    const QList<QAction*> items = menu->actions();
    // The first two entries belong to the menu itself and stay; the rooms of the last opening go.
    // A menu of five loses entries 4, 3 and 2. deleteLater keeps an action alive until its own
    // signal has been dealt with.
    for (int i = int(items.size()) - 1; i >= 2; --i) {
        menu->removeAction(items[i]);
        items[i]->deleteLater();
    }
    TQV_Event* ev = commandEvent();
    auto* rooms = ev ? dynamic_cast<TRoomList*>(ev->GetRoomList()) : nullptr;
    if (!rooms)
        return;
    for (int32_t i = 0; i < rooms->GetCount(); ++i) {
        TRoom* room = rooms->GetRoom(i);
        QString name = QString::fromStdString(room->GetName());
        // Qt reads a single ampersand in a menu text as the mark of a shortcut key. Doubled, it is
        // shown: "A & B" becomes "A && B".
        name.replace(QStringLiteral("&"), QStringLiteral("&&"));
        const std::string caption =
            FormatArgs(GetUILText("UI_LABELS", "SEATGUEST_ROOM", "in Room \"%s\""), {name.toStdString()});
        QAction* a = menu->addAction(QString::fromStdString(caption));
        TQV_Object* group = room->GetGroup();
        connect(a, &QAction::triggered, this, [this, group] { SeatSelectedGuests({group}); });
    }
}

// One guest that may not be changed blocks the action for the whole selection. The category is
// tested before any guest is looked at, so a category the user lacks costs no pass over the
// selection.
bool TGuestTreeviewFrame::authActionEnabled(int category) const
{
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    if (!host.UserLoggedIn() || !host.CheckAuthorization(kModifyRight) || category > 7 || !host.HasAuthCategory(category))
        return false;
    for (TQV_Guest* g : GetSelectedGuests())
        if (!host.CanModifyObject(g))
            return false;
    return true;
}

void TGuestTreeviewFrame::setAuthCategory(int category)
{
    // The command checks the rights itself: the update may be stale.
    if (!authActionEnabled(category))
        return;
    // Guests already in the category are left alone. The notice goes out once after the loop,
    // whether or not any guest was changed.
    for (TQV_Guest* g : GetSelectedGuests())
        if (int(g->GetEGuestAuth()) != category)
            g->SetEGuestAuth(TAuthCategory(category));
    if (IQVEventHost* h = GetEventHost())
        h->NotifyGuestListChange(false);
}

} // namespace qv
