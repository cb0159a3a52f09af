/*
 * Builds the named actions of a room pane and keeps for each one a command that says how to run it
 * and how to refresh its state. The constructor creates the actions first and then gives them
 * texts and images. A triggered action is looked up in FCommands, refused if it changes the model
 * while a long job runs, and otherwise executed with its exceptions shown to the user. Refreshing
 * goes the other way: UpdateAll asks each command to set the enabled, checked or visible state
 * from the pane, its view and its room. Handlers fetch view, room and selection anew on every
 * call, because these change between calls.
 */
#include "roomview/roomcommands.h"

#include "core/dataset.h"
#include "core/longjob.h"
#include "core/paths.h"
#include "core/rects.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/rooms.h"
#include "model/eventhost.h"
#include "model/infolabels.h"
#include "model/modelhost.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/objlibrary.h"
#include "model/pictures.h"
#include "model/printareas.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tables.h"
#include "roomview/labeleditor.h"
#include "roomview/roomprint.h"
#include "roomview/tableview.h"
#include "roomview/textobjectadapter.h"
#include "ui/controls/actiontexts.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/numericedit.h"
#include "ui/namedimagelist.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QSpinBox>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace qv {

namespace {

// Not owned here. Null means that the built-in dialogs are used.
IQVRoomPaneDialogs* gPaneDialogs = nullptr;

// The printing flag is set for exactly as long as printing runs.
class TPrintingFlag {
public:
    TPrintingFlag() { RoomViewMainForm().SetPrinting(true); }
    // The destructor also runs when printing throws, so the flag is already cleared when the
    // trigger handler in add shows the error.
    ~TPrintingFlag() { RoomViewMainForm().SetPrinting(false); }
    TPrintingFlag(const TPrintingFlag&) = delete;
    TPrintingFlag& operator=(const TPrintingFlag&) = delete;
};

// A text of nothing but blanks counts as empty too, which is how labels and seat numbers are
// judged below.
bool IsTrimmedEmpty(const std::string& s) { return TrimView(s).empty(); }

// A whole number the user typed in a dialog, in the user's number format; false for
// anything else.
bool ReadInt(const std::string& text, int32_t& value)
{
    return ParseTypedInt(QString::fromStdString(text), value);
}

// Without a model host there is nobody to tell, and the call does nothing.
void NotifySeatList()
{
    if (IQVModelHost* h = GetModelHost())
        h->NotifySeatListChange(false);
}

// NeedsRoom makes the command's Update set the enabled state from the presence of a room. For the
// other rows Update leaves the enabled state alone and sets just the check mark.
struct TViewOptionAction {
    const char* Name;
    TViewOption Option;
    bool NeedsRoom;
};

// Two kinds of row are treated specially when the actions are made: voGuestLabelsFull is shown as
// checked for any of the four label modes, and the two seat occupancy rows join group 33 together
// with the guest roles.
constexpr TViewOptionAction kViewOptionActions[] = {
    {"SHOW_SEATNUMBER", voSeatNumbers, false},     {"SHOW_GUESTSTATE", voGuestStates, false},
    {"SHOW_GUESTNAME", voGuestLabelsFull, false},  {"SHOW_TABLENAME", voTableLabels, false},
    {"SHOW_SEATOCCUPANCY", voSeatOccupied, false}, {"SHOW_SEATOCCUPANCY2", voSeatOccupied2, false},
    {"SHOW_POSGUESTGROUP", voPosGuestGroup, false}, {"SHOW_NEGGUESTGROUP", voNegGuestGroup, false},
    {"SHOW_POSGUESTLINKS", voPosGuestLinks, true}, {"SHOW_NEGGUESTLINKS", voNegGuestLinks, true},
    {"SHOW_MENU", voMenus, true},                  {"SHOW_INFOLABELS", voInfoLabels, false},
    {"SHOW_PRINTAREAS", voPrintAreas, false},      {"SHOW_DISTANCE", voDistanceCircle, true},
};

// The position in this array is the label mode number, 0 to 3. kLabelActions must keep the same
// order, because both arrays are read with the same index.
constexpr TViewOption kLabelOptions[] = {voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast,
                                         voGuestLabelsCustom};
constexpr const char* kLabelActions[] = {"SHOW_GUESTNAME_FULL", "SHOW_GUESTNAME_FIRST", "SHOW_GUESTNAME_LAST",
                                         "SHOW_GUESTDATA_CUSTOM"};

// 0..3 the first label option set, 4 none.
int CurrentLabelMode(TViewOptions vo)
{
    // If several label options are set at once, the lowest index wins, so the answer stays
    // unambiguous.
    for (int i = 0; i < 4; ++i)
        if (vo.Contains(kLabelOptions[i]))
            return i;
    return 4;
}

// Works on its own copy, so the caller has to hand the result to SetViewOptions. Options other
// than the four label ones pass through unchanged.
TViewOptions WithLabelMode(TViewOptions vo, int mode)
{
    // All four are cleared first, so at most one label option remains. Mode 2 leaves just
    // voGuestLabelsLast set; mode 4 fails the test below and leaves none.
    for (TViewOption o : kLabelOptions)
        vo.Exclude(o);
    if (mode < 4)
        vo.Include(kLabelOptions[mode]);
    return vo;
}

} // namespace

namespace {
// The real print settings dialog, printing and label editor.
class TRoomPaneDialogs : public IQVRoomPaneDialogs {
public:
    void PrintRoom(TQV_ViewControl& view) override { qv::PrintRoom(view); }
    void SavePDF(TQV_ViewControl& view) override { SaveRoomPDF(view); }
    bool EditLabel(TQV_LabelObject& label) override { return EditObjectLabel(label); }
};
} // namespace

// The caller keeps ownership and must keep the object alive while it is set. Passing null brings
// back the real dialogs.
void SetRoomPaneDialogs(IQVRoomPaneDialogs* dialogs) { gPaneDialogs = dialogs; }

IQVRoomPaneDialogs& GetRoomPaneDialogs()
{
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static TRoomPaneDialogs real;
    return gPaneDialogs ? *gPaneDialogs : real;
}

TRoomViewCommands::TRoomViewCommands(TTableView& pane) : FPane(pane)
{
    // Must come before Translate, which works on the actions collected in FActions.
    createActions();
    Translate();
}

TRoomViewCommands::~TRoomViewCommands() = default;

// Searches in order of creation and ignores ASCII case. An unknown name gives null; createActions
// uses the result unchecked just for actions that exist by then.
QAction* TRoomViewCommands::Find(const std::string& name) const
{
    for (QAction* a : FActions)
        if (SameAsciiNoCase(a->objectName().toStdString(), name))
            return a;
    return nullptr;
}

QActionGroup* TRoomViewCommands::Group(int index) const
{
    // Uses find and not the index operator, which would insert a null group for an unknown index.
    // Index 0 gives null, since add treats 0 as no group.
    const auto it = FGroups.find(index);
    return it == FGroups.end() ? nullptr : it->second;
}

// Refreshes one action; an action without a registered command is left as it is.
void TRoomViewCommands::Update(QAction* action)
{
    const auto it = FCommands.find(action);
    if (it == FCommands.end())
        return;
    // The command's own Update has to run first, because it may enable the action and the check
    // for a running job must have the last word. Each command below that is marked as changing the
    // model sets its enabled state in Update, and that is what enables it again once the job is
    // over.
    if (it->second.Update)
        it->second.Update(action);
    // Decision: no model edits while a seating run or an import holds the model.
    if (it->second.ChangesModel && LongJobActive())
        action->setEnabled(false);
}

void TRoomViewCommands::UpdateAll()
{
    for (QAction* a : FActions)
        Update(a);
}

void TRoomViewCommands::Translate()
{
    // A new list replaces the former one on each call, so images from an earlier translation do
    // not pile up.
    FImages = std::make_unique<TNamedImageList>();
    TranslateActionListImages(FImages.get(), FActions);
}

// Creates and registers one action. The pane is its Qt parent and deletes it, so the pointers in
// FActions and FCommands do not own it. Group 0 means no group; any other number joins the action
// to the group of that number, which is made on first use.
QAction* TRoomViewCommands::add(const std::string& name, const char* category, TCommand cmd, int group,
                                bool checkable)
{
    auto* a = new QAction(QString::fromStdString(name), &FPane);
    a->setObjectName(QString::fromStdString(name));
    a->setProperty("Category", category);
    a->setCheckable(checkable);
    if (group) {
        // The reference points into the map: a missing index is inserted as null, and the
        // assignment below stores the new group there for later calls with the same number.
        QActionGroup*& g = FGroups[group];
        if (!g) {
            g = new QActionGroup(&FPane);
            // Tools are a true radio group; the view option groups may end with none checked.
            g->setExclusionPolicy(group == 30 ? QActionGroup::ExclusionPolicy::Exclusive
                                              : QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        g->addAction(a);
        SetActionGroupIndex(a, group);
    }
    // The command is looked up when the action fires. Using the action as context object ends the
    // connection with the action.
    QObject::connect(a, &QAction::triggered, a, [this, a] {
        const auto it = FCommands.find(a);
        if (it == FCommands.end() || !it->second.Execute)
            return;
        // Checked again although Update disables such actions, because a job may have started
        // since the last refresh.
        if (it->second.ChangesModel && LongJobActive())
            return;
        // Nothing may leave a Qt handler: a failing command shows its error.
        try {
            it->second.Execute();
        } catch (const std::exception& e) {
            RoomViewMainForm().ShowException(e.what());
        }
    });
    // The command is moved into the map, so cmd must not be used after this.
    FCommands.emplace(a, std::move(cmd));
    FActions.push_back(a);
    return a;
}

// The local lambdas here are building blocks, copied by value into the stored commands, since the
// commands outlive this call. A command is written as Execute, Update and ChangesModel, in that
// order; parts left out are empty or false.
void TRoomViewCommands::createActions()
{
    // Capturing this reference by reference binds to the pane object itself and not to the local
    // name, so stored handlers stay valid for as long as the pane lives.
    TTableView& pane = FPane;
    // The view pointer is read on every call, so handlers follow a change of the view. It must not
    // be null when a handler runs.
    auto view = [&pane]() -> TQV_ViewControl& { return *pane.FQVView; };
    // May return null when no room is open, so handlers that need the room test it first.
    auto room = [&pane]() { return pane.Room(); };
    // Every change of the room below is marked where the room is.
    auto roomEdited = [&pane] { pane.RoomEdited(); };
    auto invalidateViews = [&pane] {
        if (pane.Room())
            pane.Room()->InvalidateViews();
    };
    auto renumSeats = [&pane] {
        if (!pane.Room())
            return;
        // The counter starts from zero, so the whole room is numbered afresh and not only the part
        // that changed.
        int32_t counter = 0;
        pane.Room()->RenumSeats(counter);
    };
    auto dropImageCache = [&pane] {
        if (pane.Room())
            pane.Room()->FreeImageCache();
    };
    // Gives the selected object just when exactly one is selected. Null covers both an empty and a
    // multiple selection, so callers need a single test.
    auto single = [view]() -> TQV_Object* {
        if (view().SelectionCount() != 1)
            return nullptr;
        return view().SelectedObjects().front();
    };
    // A cast of a null pointer gives null, so a missing context object and one of another type
    // look the same to the callers.
    auto contextSeat = [view]() { return dynamic_cast<TQV_Seat*>(view().ContextMenuObject()); };
    auto contextTable = [view]() { return dynamic_cast<TQV_Table*>(view().ContextMenuObject()); };

    // ---- tools ----
    const std::pair<const char*, TRoomEditMode> tools[] = {
        {"TOOL_SELECT", remSelect},       {"TOOL_LINEDRAW", remLine},        {"TOOL_RECTOBJECT", remRect},
        {"TOOL_RRECTOBJECT", remRoundRect}, {"TOOL_OVALOBJECT", remOval},    {"TOOL_TEXTOBJECT", remText},
        {"TOOL_IMAGEOBJECT", remImage},   {"TOOL_PANNING", remPanning},      {"ZOOM_SELECTION", remZoomRect},
        {"ZOOM_OBJECT", remZoomObj},      {"PRINTAREA_SELECTION", remPrintArea}};
    // All tools share group 30, the one group in which a checked action cannot be unchecked by
    // clicking it again.
    for (const auto& [name, mode] : tools) {
        const TRoomEditMode m = mode;
        TCommand c;
        c.Execute = [view, m] { view().SetCurrentEditMode(m); };
        // The image tool is not checkable and gets no Update, so choosing it does not move the
        // check mark from the tool that had it.
        if (m != remImage)
            c.Update = [view, m](QAction* a) {
                const TRoomEditMode cur = view().CurrentEditMode();
                // Temporary panning is a mode of its own but has no button, so it is shown on the
                // panning tool.
                a->setChecked(cur == m || (m == remPanning && cur == remPanningTemp));
            };
        // Tests for the prefix: TOOL_PANNING goes to the category Editor, ZOOM_OBJECT and
        // PRINTAREA_SELECTION go to Mode.
        const bool editor = std::string(name).rfind("TOOL_", 0) == 0;
        add(name, editor ? "Editor" : "Mode", std::move(c), 30, m != remImage);
    }
    Find("TOOL_SELECT")->setChecked(true);

    // ---- view options ----
    for (const TViewOptionAction& v : kViewOptionActions) {
        const TViewOption o = v.Option;
        const bool needsRoom = v.NeedsRoom;
        const bool isLabel = o == voGuestLabelsFull;
        TCommand c;
        // Qt switches a checkable action before it emits triggered, so isChecked already holds the
        // state the user asked for.
        c.Execute = [view, o, this, name = std::string(v.Name)] { view().SetViewOption(o, Find(name)->isChecked()); };
        c.Update = [view, room, o, needsRoom, isLabel](QAction* a) {
            const TViewOptions vo = view().viewoptions();
            bool on = vo.Contains(o);
            // With only voGuestLabelsLast set, Contains gives false for the full label option, but
            // the label mode is 2 and the action is still shown as checked.
            if (isLabel)
                on = CurrentLabelMode(vo) < 4;
            a->setChecked(on);
            if (needsRoom)
                a->setEnabled(room() != nullptr);
        };
        // Group 33 also takes the three guest roles below, so at most one of these five actions is
        // checked at a time.
        const int group = (o == voSeatOccupied || o == voSeatOccupied2) ? 33 : 0;
        add(v.Name, "View", std::move(c), group, true);
    }
    const std::pair<const char*, TViewOption> roles[] = {
        {"SHOW_GUESTROLE1", voGuestRole1}, {"SHOW_GUESTROLE2", voGuestRole2}, {"SHOW_GUESTROLE3", voGuestRole3}};
    for (const auto& [name, opt] : roles) {
        const TViewOption o = opt;
        TCommand c;
        // Choosing a role switches it on and never off. The group lets a click uncheck the checked
        // action, so the mark is set again to match the option.
        c.Execute = [view, o, this, n = std::string(name)] {
            view().SetViewOption(o, true);
            Find(n)->setChecked(true);
        };
        c.Update = [view, o](QAction* a) { a->setChecked(view().viewoptions().Contains(o)); };
        add(name, "View", std::move(c), 33, true);
    }
    Find("SHOW_GUESTROLE1")->setChecked(true);
    for (int i = 0; i < 4; ++i) {
        const TViewOption o = kLabelOptions[i];
        TCommand c;
        c.Execute = [view, o] { view().SetViewOption(o, true); };
        c.Update = [view, o](QAction* a) { a->setChecked(view().viewoptions().Contains(o)); };
        // Group 113 joins the four label modes with the action that turns labels off, so at most
        // one of the five is checked.
        add(kLabelActions[i], "View", std::move(c), 113, true);
    }
    {
        TCommand c;
        c.Execute = [view] {
            // Mode 4 removes the four label options and keeps the other view options.
            view().SetViewOptions(WithLabelMode(view().viewoptions(), 4));
            view().update();
        };
        c.Update = [view](QAction* a) { a->setChecked(CurrentLabelMode(view().viewoptions()) == 4); };
        add("SHOW_GUESTNAME_OFF", "View", std::move(c), 113, true);
    }
    {
        TCommand c;
        c.Execute = [view] {
            // Steps through five states and wraps around: from custom, 3, to none, 4, and from
            // there (4 + 1) % 5 = 0, the full label.
            const int next = (CurrentLabelMode(view().viewoptions()) + 1) % 5;
            view().SetViewOptions(WithLabelMode(view().viewoptions(), next));
            view().update();
        };
        // This one button stands for whichever label mode is active: it borrows the icon of that
        // mode's action and stores the mode number in the property ShownMode. Mode 4 borrows from
        // the action that turns labels off, because kLabelActions has no entry for it.
        c.Update = [view, this](QAction* a) {
            a->setEnabled(true);
            const int mode = CurrentLabelMode(view().viewoptions());
            if (QAction* shown = Find(mode < 4 ? kLabelActions[mode] : "SHOW_GUESTNAME_OFF"))
                a->setIcon(shown->icon());
            a->setProperty("ShownMode", mode);
        };
        add("SHOW_GUESTNAME2", "View", std::move(c));
    }

    // ---- drawing order ----
    auto orderUpdate = [room, single](bool front) {
        // Returns an Update handler for one direction. Moving to the front needs a next sibling,
        // moving to the back a previous one, so the last child has both front actions disabled. An
        // object without a parent has no siblings and cannot be moved.
        return [room, single, front](QAction* a) {
            TQV_Object* o = room() ? single() : nullptr;
            TQV_Object* parent = o ? o->GetParent() : nullptr;
            a->setEnabled(parent && (front ? parent->GetNextChild(o) : parent->GetPreviousChild(o)) != nullptr);
        };
    };
    // Builds the Execute handler from a pointer to the member function that does the move.
    // rootChange selects whether the room or just the moved object is told of the tree change.
    auto orderExecute = [room, single, invalidateViews, roomEdited](void (TQV_Object::*move)(), bool rootChange) {
        return [room, single, invalidateViews, move, rootChange, roomEdited] {
            TQV_Object* o = single();
            if (!o || !room())
                return;
            (o->*move)();
            if (rootChange)
                room()->TreeChange();
            else
                o->TreeChange();
            invalidateViews();
            roomEdited();
        };
    };
    // The two one-step moves report the change on the room, the two full moves on the object. Both
    // front moves share one enabling rule, and so do both back moves.
    add("ONE_TO_FRONT", "Editor", {orderExecute(&TQV_Object::BringOneFront, true), orderUpdate(true), true});
    add("TO_FRONT", "Editor", {orderExecute(&TQV_Object::BringToFront, false), orderUpdate(true), true});
    add("ONE_TO_BACK", "Editor", {orderExecute(&TQV_Object::SendOneBack, true), orderUpdate(false), true});
    add("TO_BACK", "Editor", {orderExecute(&TQV_Object::SendToBack, false), orderUpdate(false), true});

    // ---- removing, grouping, clipboard ----
    add("REMOVEOBJECT", "Table",
        {[view, room, roomEdited] {
             TQV_ViewControl& v = view();
             if (!room() || v.SelectionCount() == 0)
                 return;
             // Editing ends before objects are taken away, so that the edit object cannot be one
             // that is about to be destroyed.
             v.ClearEditObject();
             // A copy is needed, because DeselectObject changes the view's selection while this
             // loop runs.
             TQV_ObjectList sel = v.SelectedObjects();
             // An object inside another selected one goes with it.
             const std::set<TQV_Object*> chosen(sel.begin(), sel.end());
             std::vector<TQV_Object*> aside;
             for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
                 // Walks up the parents until a selected one is found. With a group and a chair
                 // inside it both selected, the chair is inner and only the group is put aside.
                 // Removing the chair as well would use an object that was destroyed with its
                 // group.
                 TQV_Object* o = *it;
                 bool inner = false;
                 for (TQV_Object* p = o->GetParent(); p && !inner; p = p->GetParent())
                     inner = chosen.contains(p);
                 // Guests are unseated while the table still exists, and this is done for a
                 // selected table inside another selected object too.
                 if (auto* t = dynamic_cast<TQV_Table*>(o))
                     t->UnseatAllGuests();
                 v.DeselectObject(o);
                 o->TreeChange();
                 if (!inner)
                     aside.push_back(o);
             }
             v.ClearSelection();
             // Removal waits until every object has been deselected, so the selection holds no
             // pointer to a destroyed one. RemoveChild hands over ownership and reset destroys the
             // object at once; an object without a parent is left in place.
             for (TQV_Object* o : aside)
                 if (TQV_Object* parent = o->GetParent())
                     parent->RemoveChild(o).reset();
             room()->TreeChange();
             v.update();
             roomEdited();
         },
         [view, room, &pane](QAction* a) {
             const bool designer = pane.Viewmode() == vmRoomDesigner;
             // Without a room the visibility stays as it is; with one, the action shows only in
             // the designer.
             a->setVisible(room() ? designer : a->isVisible());
             a->setEnabled(room() && designer && view().SelectionCount() > 0);
         },
         true});
    add("GROUP_OBJECTS", "Editor",
        {[view] {
             TQV_ViewControl& v = view();
             if (v.SelectionCount() < 2)
                 return;
             // Group gets the selection while it is still set. Its result may be null, and then
             // nothing is selected afterwards.
             TQV_Object* g = v.Group(v.SelectedObjects());
             v.ClearSelection();
             if (g)
                 v.SelectObject(g, true);
         },
         [view, room](QAction* a) { a->setEnabled(room() && view().SelectionCount() > 1); }, true});
    add("UNGROUP_OBJECTS", "Editor",
        {[view, single, renumSeats, invalidateViews, roomEdited] {
             // The cast also fails for a null from single, so no selection, several objects and a
             // single object that is no group all end here.
             auto* g = dynamic_cast<TQV_ObjectGroup*>(single());
             if (!g)
                 return;
             // The emptied group is kept alive until the selection, which still points to it, has
             // been cleared. Only then is it destroyed.
             std::unique_ptr<TQV_Object> emptied = g->Ungroup();
             view().ClearSelection();
             emptied.reset();
             renumSeats();
             invalidateViews();
             roomEdited();
         },
         [single](QAction* a) { a->setEnabled(dynamic_cast<TQV_ObjectGroup*>(single()) != nullptr); }, true});
    add("DUPLICATE_SELECTION", "Editor",
        {[view] { view().DuplicateSelection(); }, [view](QAction* a) { a->setEnabled(view().CanDuplicate()); },
         true});
    // Copying leaves the model alone, so the command is not marked as changing it and stays usable
    // during a long job.
    add("COPY_SELECTION", "Editor",
        {[view] { view().CopySelectionToClipboard(); }, [view](QAction* a) { a->setEnabled(view().CanCopy()); }});
    add("INSERT_FROM_CLIPBOARD", "Editor",
        {[view] { view().PasteFromClipboard(); },
         [](QAction* a) {
             // The clipboard may return no data object at all, hence the null test before asking
             // for the format.
             const QMimeData* md = QApplication::clipboard()->mimeData();
             a->setEnabled(md && md->hasFormat(kQuorvelObjectMime));
         },
         true});

    // ---- tables ----
    auto tableUpdate = [contextTable](QAction* a) { a->setEnabled(contextTable() != nullptr); };
    add("MIRROR_H", "Table",
        {[contextTable, view, roomEdited] {
             if (TQV_Table* t = contextTable()) {
                 t->mirror(true, false);
                 roomEdited();
                 view().update();
             }
         },
         tableUpdate, true});
    add("MIRROR_V", "Table",
        {[contextTable, view, roomEdited] {
             if (TQV_Table* t = contextTable()) {
                 t->mirror(false, true);
                 roomEdited();
                 view().update();
             }
         },
         tableUpdate, true});
    add("ROTATE_RIGHT", "Table",
        {[contextTable, view, roomEdited] {
             if (TQV_Table* t = contextTable()) {
                 t->rotate();
                 // The stored creation parameters are turned along with the table, so that the two
                 // keep describing the same layout.
                 t->RotateCreationParams();
                 roomEdited();
                 view().FitSize();
                 view().update();
             }
         },
         tableUpdate, true});
    // Accepts a click on a table or on one of its seats. The result is null for other objects and
    // for a seat that belongs to no table.
    auto guestTable = [contextTable, contextSeat]() -> TQV_Table* {
        if (TQV_Table* t = contextTable())
            return t;
        TQV_Seat* s = contextSeat();
        return s ? s->FTable : nullptr;
    };
    add("REMOVEGUESTS", "Table",
        {[guestTable, view] {
             if (TQV_Table* t = guestTable()) {
                 t->UnseatAllGuests();
                 view().update();
             }
         },
         [guestTable](QAction* a) {
             TQV_Table* t = guestTable();
             a->setEnabled(t && t->HasGuests());
         },
         true});
    add("TABLE_PROPERTIES", "Table",
        {[view, room, renumSeats, dropImageCache, invalidateViews, roomEdited] {
             // Besides the table itself, an object directly inside a table is accepted, such as
             // one of its seats. Only one level is climbed here.
             TQV_Object* ctx = view().ContextMenuObject();
             auto* table = dynamic_cast<TQV_Table*>(ctx);
             if (!table && ctx)
                 table = dynamic_cast<TQV_Table*>(ctx->GetParent());
             if (!table || !room())
                 return;
             TQV_Object* edited = table;
             // When the table is part of an outer group, label, seat order and metadata of the
             // group are edited instead. The automatic name still comes from the table that was
             // clicked.
             TQV_Object* outer = TQV_Object::GetOuterTable(table);
             if (outer && outer != table && dynamic_cast<TQV_ObjectGroup*>(outer))
                 edited = outer;
             TGenericDataSet ds;
             // The prompt starts from the stored metadata; the label and seat order set below
             // replace fields of the same name.
             if (edited->FMetaData)
                 ds.Assign(edited->FMetaData.get());
             std::string shown = edited->FLabel;
             // A blank label means that the name is automatic. The prompt then shows the generated
             // name, which is not written to the object unless the user turns it into a fixed one.
             if (IsTrimmedEmpty(edited->FLabel)) {
                 ds.SetField("AUTOMATIC", "1");
                 shown = table->GetAutoName();
             }
             ds.SetField("TABLENAME", shown);
             ds.SetField("SEATORDER", std::to_string(int(edited->FSeatOrder)));
             // Up to here only the local data set has been filled, so cancelling leaves the table
             // untouched.
             if (!RoomViewMainForm().ShowDynamicPrompt("RENAME_TABLE", ds))
                 return;
             std::string name = ds.GetField("TABLENAME");
             int32_t order = 0;
             // Out of range or no number: clockwise.
             if (!ReadInt(ds.GetField("SEATORDER"), order) || order < 0 || order > int(snoCounterClockwise))
                 order = 0;
             // The automatic setting wins over a typed name. Both it and an empty name store an
             // empty label, which the next opening of this prompt reads as automatic again.
             const bool automatic = ds.GetFieldAsBoolean("AUTOMATIC", false) || name.empty();
             if (automatic)
                 name.clear();
             edited->FLabel = name;
             int32_t counter = 0;
             // Runs after the new label is stored, so the numbering sees it.
             room()->RenumTables(counter);
             // Seats are renumbered and cached images dropped only when the order really changed;
             // a mere rename skips both.
             if (TSeatNumOrder(order) != edited->FSeatOrder) {
                 edited->FSeatOrder = TSeatNumOrder(order);
                 renumSeats();
                 dropImageCache();
             }
             invalidateViews();
             roomEdited();
             // Metadata is created at this point if the object had none, so a cancelled prompt
             // does not leave an empty set behind.
             edited->GetOrCreateMetaData().UpdateFrom(&ds, "TABLE");
         },
         [view, room](QAction* a) {
             TQV_Object* ctx = view().ContextMenuObject();
             a->setEnabled(room() && ctx &&
                           (dynamic_cast<TQV_Table*>(ctx) || dynamic_cast<TQV_Table*>(ctx->GetParent())));
         },
         true});

    // ---- labels ----
    auto isLabelOwner = [view]() {
        // Groups, chairs and tables may carry labels. Update and Execute share this test, so a
        // trigger with stale state is refused as well.
        TQV_Object* o = view().ContextMenuObject();
        return o && (o->FObjType == qvGroup || o->FObjType == qvChair || o->FObjType == qvTable);
    };
    add("ADD_OBJECTLABEL", "Table",
        {[view, isLabelOwner, invalidateViews, roomEdited] {
             if (!isLabelOwner())
                 return;
             TQV_Object* owner = view().ContextMenuObject();
             // The label is attached before its editor opens, and the repaint below lets it be
             // seen while it is being edited.
             TQV_LabelObject* label = TQV_LabelObject::AddObjectLabel(owner);
             roomEdited();
             view().update();
             if (label) {
                 if (GetRoomPaneDialogs().EditLabel(*label)) {
                     roomEdited();
                     view().FitSize();
                     invalidateViews();
                 } else {
                     // Cancelling takes the new label off again. RemoveLabel hands over ownership
                     // and reset destroys it, so label must not be used after this.
                     owner->RemoveLabel(label).reset();
                 }
             }
             roomEdited();
             view().update();
         },
         [isLabelOwner](QAction* a) {
             const bool on = isLabelOwner();
             a->setVisible(on);
             a->setEnabled(on);
         },
         true});
    add("LABEL_PROPERTIES", "Editor",
        {[view, invalidateViews, roomEdited] {
             auto* label = dynamic_cast<TQV_LabelObject*>(view().ContextMenuObject());
             // A cancelled editor returns false, and the room is then not marked as edited.
             if (label && GetRoomPaneDialogs().EditLabel(*label)) {
                 roomEdited();
                 view().FitSize();
                 invalidateViews();
             }
         },
         [view](QAction* a) {
             TQV_Object* o = view().ContextMenuObject();
             const bool on = o && o->FObjType == qvLabel;
             a->setVisible(on);
             a->setEnabled(on);
         },
         true});

    // ---- seats ----
    struct TSeatFlagAction {
        const char* Name;
        TSeatFlag Flag;
        // Hiding a seat changes both the numbering and the seat list, skipping only the numbering,
        // and blocking only the seat list.
        bool Renumber, Notify;
    };
    const TSeatFlagAction seatFlags[] = {{"SEAT_HIDDEN", sfHidden, true, true},
                                         {"SEAT_SKIPNUM", sfSkipped, true, false},
                                         {"SEAT_BLOCKED", sfBlocked, false, true}};
    for (const TSeatFlagAction& sf : seatFlags) {
        const TSeatFlagAction f = sf;
        add(f.Name, "Seat",
            {[contextSeat, f, renumSeats, dropImageCache, invalidateViews, roomEdited] {
                 TQV_Seat* s = contextSeat();
                 if (!s)
                     return;
                 // The flag is flipped from the seat's own state and not from the action's check
                 // mark, which for SEAT_SKIPNUM depends on a second flag.
                 s->SetFlag(f.Flag, !s->HasFlag(f.Flag));
                 invalidateViews();
                 roomEdited();
                 if (f.Renumber)
                     renumSeats();
                 // Dropped after the renumbering, so that images made from now on show the new
                 // numbers.
                 dropImageCache();
                 if (f.Notify)
                     NotifySeatList();
             },
             [contextSeat, f](QAction* a) {
                 TQV_Seat* s = contextSeat();
                 a->setEnabled(s != nullptr);
                 // Renumbering passes over a seat only when it is hidden and skipped.
                 a->setChecked(s && s->HasFlag(f.Flag) && (f.Flag != sfSkipped || s->HasFlag(sfHidden)));
             },
             true},
            0, true);
    }
    add("SEAT_FIRST", "Seat",
        {[contextSeat, renumSeats, dropImageCache, invalidateViews, roomEdited] {
             TQV_Seat* s = contextSeat();
             if (!s)
                 return;
             // A second use on the same seat just takes the mark away; no other seat is chosen in
             // its place.
             if (s->HasFlag(sfFirst)) {
                 s->SetFlag(sfFirst, false);
             } else {
                 // A table has one first seat, so the old mark is cleared before the new one is
                 // set. A seat without a table has nothing to clear.
                 if (s->FTable)
                     s->FTable->ResetFirstSeat();
                 s->SetFlag(sfFirst, true);
             }
             invalidateViews();
             roomEdited();
             renumSeats();
             dropImageCache();
             NotifySeatList();
         },
         [contextSeat](QAction* a) {
             TQV_Seat* s = contextSeat();
             a->setEnabled(s != nullptr);
             a->setChecked(s && s->HasFlag(sfFirst));
         },
         true},
        0, true);
    auto seatUpdate = [room, contextSeat](QAction* a) { a->setEnabled(room() && contextSeat()); };
    add("SEAT_SETID", "Seat",
        {[contextSeat, renumSeats, dropImageCache, invalidateViews, roomEdited] {
             TQV_Seat* s = contextSeat();
             if (!s)
                 return;
             TGenericDataSet ds;
             if (s->FMetaData)
                 ds.Assign(s->FMetaData.get());
             // The prompt is filled in just for a number the user gave earlier, not for one that
             // came from the automatic numbering.
             if (s->HasFlag(sfExplicitNumber) && !s->FExplicitID.empty())
                 ds.SetField("QUERYRESULT", s->FExplicitID);
             if (!RoomViewMainForm().ShowDynamicPrompt("RENAME_SEAT", ds))
                 return;
             const std::string q = ds.GetField("QUERYRESULT");
             // A blank answer clears both the stored text and the flag, which returns the seat to
             // automatic numbering. An answer such as A7 is kept exactly as typed. Text and flag
             // must always change together.
             const bool explicitNumber = !IsTrimmedEmpty(q);
             s->FExplicitID = explicitNumber ? q : std::string();
             s->SetFlag(sfExplicitNumber, explicitNumber);
             renumSeats();
             dropImageCache();
             invalidateViews();
             roomEdited();
         },
         seatUpdate, true});
    // Has no Execute, so triggering it returns early in the handler; only its enabled state is
    // maintained.
    add("SEAT_PROPERTIES", "Seat", {nullptr, seatUpdate});

    // ---- object properties ----
    add("TEXT_PROPERTIES", "Editor",
        {[single, view, invalidateViews, roomEdited] {
             auto* t = dynamic_cast<TQV_TextObject*>(single());
             if (!t)
                 return;
             TTextObjectAdapter adapter(*t);
             // The editor works through the adapter, which refers to the text object and lives
             // only for this call.
             if (RoomViewMainForm().EditText(adapter)) {
                 view().FitSize();
                 invalidateViews();
                 roomEdited();
             }
         },
         [room, single, &pane](QAction* a) {
             TQV_Object* o = room() ? single() : nullptr;
             const bool text = dynamic_cast<TQV_TextObject*>(o) != nullptr;
             // Visible only for a text object in the designer, while enabling does not depend on
             // the view mode.
             a->setVisible(o && pane.Viewmode() == vmRoomDesigner && text);
             a->setEnabled(text);
         },
         true});
    add("GRAPH_PROPERTIES", "Editor",
        {[single, view, invalidateViews, roomEdited] {
             TQV_Object* o = single();
             // Both casts also fail for null, so this covers a missing single selection before o
             // is used.
             if (!dynamic_cast<TQV_ShapeObject*>(o) && !dynamic_cast<TQV_ImageObject*>(o))
                 return;
             TGenericDataSet ds;
             ds.SetField("XPOS", std::to_string(o->FRect.X));
             ds.SetField("YPOS", std::to_string(o->FRect.Y));
             ds.SetField("WIDTH", std::to_string(o->FRect.Width));
             ds.SetField("HEIGHT", std::to_string(o->FRect.Height));
             if (RoomViewMainForm().ShowDynamicPrompt("OBJ_PROP", ds)) {
                 // The current geometry is the starting point. A typed width of 0 fails the test
                 // below, and w keeps the present width.
                 int32_t x = o->FRect.X, y = o->FRect.Y, w = o->FRect.Width, h = o->FRect.Height;
                 ReadInt(ds.GetField("XPOS"), x);
                 ReadInt(ds.GetField("YPOS"), y);
                 // A size below one would make the object vanish: it stays as it was.
                 if (int32_t v = 0; ReadInt(ds.GetField("WIDTH"), v) && v >= 1)
                     w = v;
                 if (int32_t v = 0; ReadInt(ds.GetField("HEIGHT"), v) && v >= 1)
                     h = v;
                 // The world's limits, as for geometry read from files.
                 x = std::clamp(x, -kMaxWorldUnits, kMaxWorldUnits);
                 y = std::clamp(y, -kMaxWorldUnits, kMaxWorldUnits);
                 // Typed sizes are at least 1 by now, so unlike the position they need only the
                 // upper limit.
                 w = std::min(w, kMaxWorldUnits);
                 h = std::min(h, kMaxWorldUnits);
                 o->SetWidth(w);
                 o->SetHeight(h);
                 // The position is set after the size, so the object ends at the chosen corner
                 // whatever the resizing did to it.
                 o->SetTopLeft(TQVPoint{x, y});
                 o->UpdateObject();
                 view().FitSize();
                 invalidateViews();
                 roomEdited();
             }
         },
         [single, &pane](QAction* a) {
             TQV_Object* o = single();
             const bool one = o != nullptr;
             a->setVisible(one && pane.Viewmode() == vmRoomDesigner);
             a->setEnabled(one && (dynamic_cast<TQV_ShapeObject*>(o) || dynamic_cast<TQV_ImageObject*>(o)));
         },
         true});

    // ---- property bar ----
    auto colourUpdate = [room, view, &pane](bool fill) {
        // Returns the Update handler for the fill or the line colour. It is off without a room, on
        // with nothing selected, and otherwise on just for a single shape that has the colour in
        // question. In that last case the colour box also takes over the shape's colour.
        return [room, view, &pane, fill](QAction* a) {
            if (!room()) {
                a->setEnabled(false);
                return;
            }
            const int32_t n = view().SelectionCount();
            if (n == 0) {
                a->setEnabled(true);
                pane.LineWidthCombo->setEnabled(true);
                return;
            }
            auto* shape = n == 1 ? dynamic_cast<TQV_ShapeObject*>(view().SelectedObjects().front()) : nullptr;
            // A line has no area to fill, so it counts as no shape for the fill colour and
            // disables the action.
            if (shape && fill && dynamic_cast<TQV_LineObject*>(shape))
                shape = nullptr;
            a->setEnabled(shape != nullptr);
            if (shape) {
                TColorPickCombo* box = fill ? pane.QVColorBox2 : pane.QVColorBox1;
                const uint32_t c = fill ? shape->GetFillColor() : shape->GetLineColor();
                if (box->ActiveGPColor() != c) {
                    // The change handler is taken out while the box is set, so showing a shape's
                    // colour is not mistaken for the user picking one. It must be put back
                    // afterwards, or later picks would go unnoticed.
                    auto handler = std::move(box->OnChanged);
                    box->SetActiveGPColor(c);
                    box->OnChanged = std::move(handler);
                }
            }
        };
    };
    // add returns the new action, so it can start disabled until the first refresh decides.
    add("SEL_FILLCOLOR", "Editor", {nullptr, colourUpdate(true)})->setEnabled(false);
    add("SEL_LINECOLOR", "Editor", {nullptr, colourUpdate(false)})->setEnabled(false);
    add("SEL_LINEWIDTH", "Editor",
        {[view, &pane, roomEdited] {
             // The index is -1 when the box shows no entry, for example after Update met a line
             // width that is not in the list.
             const int i = pane.LineWidthCombo->currentIndex();
             if (i < 0)
                 return;
             const int w = pane.LineWidthCombo->itemData(i).toInt();
             if (view().SelectionCount() == 1)
                 if (auto* shape = dynamic_cast<TQV_ShapeObject*>(view().SelectedObjects().front())) {
                     shape->SetLineWidth(w);
                     roomEdited();
                     view().update();
                 }
             // The width is also remembered as the view's current one, whether or not a selected
             // shape was changed.
             view().FCurrentLineWidth = float(w);
         },
         [room, view, &pane](QAction* a) {
             QComboBox* box = pane.LineWidthCombo;
             bool on = false;
             if (room()) {
                 const int32_t n = view().SelectionCount();
                 auto* shape = n == 1 ? dynamic_cast<TQV_ShapeObject*>(view().SelectedObjects().front()) : nullptr;
                 on = n == 0 || shape;
                 // While the drop-down list is open the entry is left alone, so a refresh cannot
                 // move the choice under the user's hand. An unlisted width makes findData return
                 // -1, which leaves the box without an entry.
                 if (shape && !box->view()->isVisible())
                     box->setCurrentIndex(box->findData(shape->GetLineWidth()));
             }
             a->setEnabled(on);
             box->setEnabled(on);
             box->setToolTip(a->toolTip());
         },
         true});
    add("SEL_ROTATE", "Editor",
        {nullptr, [room, view, &pane](QAction* a) {
             TQV_Object* o = nullptr;
             if (room() && view().SelectionCount() == 1) {
                 // A single object of any kind can be turned here, except a line.
                 o = view().SelectedObjects().front();
                 if (dynamic_cast<TQV_LineObject*>(o))
                     o = nullptr;
             }
             const bool on = o != nullptr;
             a->setEnabled(on);
             pane.AngleEdit->setEnabled(on);
             pane.UpDown2->setEnabled(on);
             // Nothing is overwritten while the user is typing an angle. The blocker keeps the
             // programmed value from being taken as a new rotation.
             if (!pane.AngleEdit->hasFocus()) {
                 const QSignalBlocker block(pane.UpDown2);
                 // A member of an ungrouped group may hold its turn beyond 359.
                 pane.UpDown2->setValue(on ? NormalizeAngle(o->GetAngle()) : 0);
                 // Reads the value back from UpDown2, so both controls show the same number even
                 // if it was limited on the way in.
                 pane.AngleEdit->setText(QString::number(pane.UpDown2->value()));
             }
         }});

    // ---- print areas ----
    auto areaUpdate = [view](QAction* a) {
        // The area under the context menu alone decides; without one the action is hidden as well
        // as disabled.
        const bool on = view().ContextPrintArea() != nullptr;
        a->setVisible(on);
        a->setEnabled(on);
    };
    add("RENAME_PRINTAREA", "Editor",
        {[view, roomEdited] {
             TPrintAreaItem* pa = view().ContextPrintArea();
             if (!pa)
                 return;
             // The prompt edits a copy of the name, so cancelling changes nothing.
             std::string name = pa->FAreaName;
             if (!RoomViewMainForm().PromptQuery("NAME_PRINTAREA", name))
                 return;
             // The dialog may outlive the area (a room change while it was open).
             pa = view().ContextPrintArea();
             if (!pa)
                 return;
             pa->FAreaName = name;
             roomEdited();
             view().update();
         },
         areaUpdate, true});
    add("DELETE_PRINTAREA", "Editor",
        {[view, roomEdited] {
             TPrintAreaItem* pa = view().ContextPrintArea();
             TPrintAreas* areas = view().printAreas();
             if (!pa || !areas)
                 return;
             // Delete wants an index, so the area is found by comparing addresses. The loop must
             // stop right after deleting, because pa then no longer points to a valid area and the
             // count has changed.
             for (size_t i = 0; i < areas->Count(); ++i)
                 if (&areas->GetItems(i) == pa) {
                     areas->Delete(i);
                     break;
                 }
             roomEdited();
             view().update();
         },
         areaUpdate, true});

    // ---- grid, snapping, rulers ----
    add("SHOW_GRID", "Editor",
        {[this, &pane] { pane.SetShowGrid(Find("SHOW_GRID")->isChecked()); },
         [view](QAction* a) { a->setChecked(view().ShowGrid()); }},
        0, true);
    add("SNAP_TO_GRID", "Editor",
        {[this, view] {
             // Both modes go on together. An unchecked action leaves the set empty, which turns
             // all magnet modes off.
             TMagnetModes m;
             if (Find("SNAP_TO_GRID")->isChecked()) {
                 m.Include(mmGridMagnetic);
                 m.Include(mmHelpLineMagnetic);
             }
             view().SetMagnetModes(m);
         },
         [view](QAction* a) { a->setChecked(view().MagnetModes().Contains(mmGridMagnetic)); }},
        0, true);
    // The new state is the opposite of what the pane reports, not the action's own check mark,
    // which Update sets from the pane.
    add("SHOW_RULER", "Editor",
        {[&pane] { pane.SetRulersVisible(!pane.RulersVisible()); },
         [&pane](QAction* a) { a->setChecked(pane.RulersVisible()); }},
        0, true);

    // ---- zoom ----
    add("ZOOM_MINUS", "Mode",
        {[&pane] { pane.SetEZoomFactor(PreviousZoomStep(ZoomSteps(), pane.ZoomFactor())); },
         [&pane](QAction* a) { a->setEnabled(pane.ZoomFactor() > kMinZoom); }});
    // Stops at 100: at 99 the action is still enabled, at 100 and above it is not.
    add("ZOOM_PLUS", "Mode",
        {[&pane] { pane.SetEZoomFactor(qv::NextZoomStep(ZoomSteps(), pane.ZoomFactor())); },
         [&pane](QAction* a) { a->setEnabled(pane.ZoomFactor() < 100); }});
    // Goes straight back to 100 from either side and is disabled when the zoom is already there.
    add("ZOOM_OPT", "Mode",
        {[&pane] { pane.SetEZoomFactor(100); }, [&pane](QAction* a) { a->setEnabled(pane.ZoomFactor() != 100); }});

    // ---- printing ----
    add("PRINT_ROOM", "Print",
        {[view] {
             // A second request while printing runs is ignored, even if the action has not been
             // refreshed since the first one started.
             if (RoomViewMainForm().IsPrinting() || !view().ObjTree())
                 return;
             // Lives until the handler returns, so the flag covers the whole print call, including
             // any dialog it opens.
             const TPrintingFlag printing;
             GetRoomPaneDialogs().PrintRoom(view());
         },
         [room](QAction* a) {
             // A room without width or height has nothing to print, so both must be above zero.
             a->setEnabled(!RoomViewMainForm().IsPrinting() && room() && room()->GetWidth() > 0 &&
                           room()->GetHeight() > 0);
         }});
    // Has no Update, so the action stays enabled and the test in Execute does the refusing.
    add("SAVEPDF_ROOM", "Save as PDF",
        {[view] {
             if (RoomViewMainForm().IsPrinting() || !view().ObjTree())
                 return;
             const TPrintingFlag printing;
             GetRoomPaneDialogs().SavePDF(view());
         },
         nullptr});

    // ---- objects file and favourites ----
    add("SAVE_SELECTION", "Editor",
        {[view] {
             TQV_ObjectList sel = view().SelectedObjects();
             if (sel.empty())
                 return;
             IQVRoomViewMainForm& mf = RoomViewMainForm();
             const std::string filter =
                 GetUILText("FILE_FILTERS", "OBJECT_FILES", "Quorvel Objects (*.qvo)") + "|*.qvo";
             // The folder comes from the system data field QVO_DATADIR. If there is no host, no
             // system data or no entry, the table path is used.
             std::string dir;
             if (IQVEventHost* h = GetEventHost())
                 if (const TGenericDataSet* sys = h->GetSystemData())
                     dir = sys->GetField("QVO_DATADIR", "");
             if (dir.empty())
                 dir = GetTablePath("");
             std::string file;
             if (!mf.SaveFileDialog(filter, "qvo", dir, file))
                 return;
             // The chosen folder is remembered before writing, so it is kept as the next starting
             // point even if the write fails.
             mf.SetSystemField("QVO_DATADIR", std::filesystem::path(file).parent_path().string());
             try {
                 // A false result is turned into an exception, so a failed write and an exception
                 // from building the text end in the same message box. The message names the file.
                 if (!ReplaceFileContents(file, ObjectsFileText(sel)))
                     throw std::runtime_error(file + ": " + std::strerror(errno));
             } catch (const std::exception& e) {
                 mf.ShowException(e.what());
             }
         },
         [view, room](QAction* a) { a->setEnabled(room() && view().SelectionCount() > 0); }});
    add("SAVE_AS_FAVORITE", "Editor",
        {[single] {
             TQV_Object* o = single();
             IQVRoomViewMainForm& mf = RoomViewMainForm();
             IQVObjectLibrary* lib = mf.TableLibrary();
             IQVObjectPrompts* prompts = mf.ObjectPrompts();
             // Library and prompts may each be missing, and without either one nothing is copied
             // or saved.
             if (!o || !lib || !prompts)
                 return;
             AddCopyToCategory(*o, "FAVORITES", nullptr, *lib, *prompts);
             // The library is written right after the copy was added, so the favourite does not
             // depend on a later save.
             lib->SaveUserObjects(GetUserConfigPath("user_objects.xml"));
         },
         [view](QAction* a) { a->setEnabled(view().SelectionCount() == 1); }});

    // ---- status, modes and commands without behaviour here ----
    add("STATUSBARUPDATE", "Status", {nullptr, [&pane](QAction*) { pane.UpdateStatusBar(); }});
    add("SELECT_NEXT", "Editor", {[view] { view().SelectNextObject(false); }, nullptr});
    // Empty commands register a name, so that Find and Translate cover the action. Refreshing
    // leaves its state alone and triggering it returns at once.
    for (const char* name : {"ADDSEAT", "REMOVESEAT"})
        add(name, "Table", {});
    // The two modes share group 8, so at most one is checked. No Update here sets the marks; that
    // is left to whoever uses the actions.
    add("ROOMVIEW_MODE_EVENT", "Mode", {}, 8, true);
    add("ROOMVIEW_MODE_DESIGN", "Mode", {}, 8, true);
    add("ZoomFactorUpdate", "Mode", {});
    add("LABEL_ZOOM", "View", {});
}

} // namespace qv
