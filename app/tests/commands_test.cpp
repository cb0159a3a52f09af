// The main window's room, table, seat, zoom, group, guest and filter commands and the
// status bar, on a real main window with a room pane.

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/guestwindowshost.h"
#include "app/mainform_commands.h"
#include "app/quickentry.h"
#include "app/statusbar.h"
#include "appfixture.h"
#include "core/longjob.h"
#include "core/restmodule.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "roomview/qvview.h"
#include "roomview/tableview.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"
#include "ui/controls/stringgrid.h"
#include "ui/controls/menus.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <deque>
#include <functional>
#include <map>

namespace qv::testing {

namespace {

// Answers the data dialogs from a queue: an entry edits the record and says OK or
// Cancel; Cancel when the queue is empty.
class ScriptedCommandDialogs : public IQVCommandDialogs {
public:
    using TAnswer = std::function<bool(TGenericDataSet&, TQVValidateAction*)>;
    // Records the form id before looking at the queue, so a cancelled prompt shows up in Forms as
    // well. The answer is taken off the queue before it runs, so that an answer which leads to
    // another prompt gets the next entry and not itself.
    bool DynamicPrompt(const std::string& formId, TGenericDataSet& data, TQVValidateAction* validate) override
    {
        Forms.push_back(formId);
        if (Answers.empty())
            return false;
        TAnswer a = Answers.front();
        Answers.pop_front();
        return a(data, validate);
    }
    // Gives the same QueryAnswer on each call without using it up. An empty one means Cancel, but
    // value has been overwritten by then.
    bool Query(const std::string& formId, std::string& value) override
    {
        Forms.push_back(formId);
        value = QueryAnswer;
        return !QueryAnswer.empty();
    }
    // Joins id and argument with a colon, so a test can compare the whole list of messages in one
    // go.
    void Info(const std::string& promptId, const std::string& arg) override { Infos.push_back(promptId + ":" + arg); }
    std::deque<TAnswer> Answers;
    std::string QueryAnswer;
    std::vector<std::string> Forms, Infos;
};

// Hands the commands whatever windows, mode and guest a test puts into the public fields, and
// counts or records the calls that come back. Nothing here owns the pointers: a test that stores
// the address of a local window sets the field back to null before that window dies.
class FakeWindows : public IQVCommandWindows {
public:
    QWidget* GuestTreeWindow() override { return Tree; }
    QWidget* GuestListWindow() override { return List; }
    QWidget* TicketWindow() override { return Ticket; }
    TFormRelationMatrix* RelationMatrix() override { return Matrix; }
    TCommandExecMode ExecMode() override { return Mode; }
    TQV_Guest* EditorGuest() override { return Editor; }
    bool EditorEditing() override { return Editing; }
    void EditInEditor(TQV_Guest* guest) override { Edited.push_back(guest); }
    void SeatSelectedGuests(QAction*) override {}
    TTableView* ContextTableView() override { return Context; }
    // Clears Context as well as counting, so a test that runs a room command twice has to set
    // Context again in between.
    void ForgetTabContext() override
    {
        Context = nullptr;
        ++Forgotten;
    }
    void ActivateViewPage(IQVTableView*) override { ++Activated; }
    void UpdateRoomLists() override { ++RoomListUpdates; }
    void UpdateWorkAreas() override { ++WorkAreaUpdates; }
    int RoomListUpdates = 0;
    int WorkAreaUpdates = 0;
    QWidget* Tree = nullptr;
    QWidget* List = nullptr;
    QWidget* Ticket = nullptr;
    TFormRelationMatrix* Matrix = nullptr;
    TCommandExecMode Mode = TCommandExecMode::Normal;
    TQV_Guest* Editor = nullptr;
    bool Editing = false;
    std::vector<TQV_Guest*> Edited;
    TTableView* Context = nullptr;
    int Forgotten = 0, Activated = 0;
};

// A window holding actions by name that count their runs.
struct ActionWindow {
    QWidget Widget;
    std::map<std::string, int> Runs;
    // The action becomes a child of Widget and is deleted with it. Its object name is what the
    // main window's commands look for. The handler keeps a pointer to this struct, so the struct
    // must stay where it is while its actions can fire.
    QAction* Add(const std::string& name)
    {
        auto* a = new QAction(&Widget);
        a->setObjectName(QString::fromStdString(name));
        QObject::connect(a, &QAction::triggered, [this, name] { ++Runs[name]; });
        return a;
    }
};

} // namespace

// Connects the main form's commands to scripted dialogs and fake windows, so a test can run an
// action without a modal dialog and then look at the model, the recorded calls and the action's
// own state.
class CommandsTest : public TAppTest {
protected:
    // The commands take ownership of the dialogs; Script keeps a plain pointer to the same object,
    // so that tests can queue answers and read what was asked. The base set-up runs first because
    // Cmd() goes through Form.
    void SetUp() override
    {
        TAppTest::SetUp();
        auto d = std::make_unique<ScriptedCommandDialogs>();
        Script = d.get();
        Cmd().SetDialogs(std::move(d));
        Cmd().SetWindows(&Windows);
    }
    // Undoes the set-up from the outside in: the commands let go of Windows, then the pane goes
    // while the room it shows still exists, and the base class takes down the rest.
    void TearDown() override
    {
        Cmd().SetWindows(nullptr);
        Pane.reset();
        TAppTest::TearDown();
    }
    TMainFormCommands& Cmd() { return Form->Commands(); }
    TRoomList& Rooms() { return *dynamic_cast<TRoomList*>(Form->Event()->GetRoomList()); }
    // Refreshes the actions first, because trigger() does nothing on a disabled action and the
    // enabled state may be out of date after a change to the model. The assertion leaves only this
    // helper, not the calling test.
    void Run(const char* action)
    {
        Form->UpdateActions();
        QAction* a = Form->FindAction(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // A room with an eight-seat table shown in a pane; the table's context menu was asked for.
    TQV_Table* RoomWithTable()
    {
        Room = Rooms().AddRoom("Hall");
        Pane = std::make_unique<TTableView>();
        Pane->resize(900, 700);
        Room->SetView(Pane.get());
        Pane->show();
        std::unique_ptr<TQV_Table> t = TableFactory().CreateRoundTable(8, 180, "rctable2", false);
        t->MoveAbsolute(100, 100);
        // The room takes ownership of the table; the pointer kept here is valid only while the
        // table stays in the room.
        auto* table = static_cast<TQV_Table*>(Room->AddChild(std::move(t)));
        Room->CalcCenterPoints();
        // The view has to be fitted before the conversion below, or the table's rectangle would be
        // turned into pixels at another scale.
        Pane->FQVView->FitSize();
        const TQVRect r = Pane->FQVView->ViewToScreen(table->GetObjectWorldRect());
        // The middle of the table, so the request hits the table itself and not one of the seats
        // around it.
        const QPoint at(r.X + r.Width / 2, r.Y + r.Height / 2);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Pane->FQVView->mapToGlobal(at));
        // sendEvent calls the handler before it returns, so the view already knows its context
        // menu object when the caller goes on. The table and seat commands act on that object.
        QApplication::sendEvent(Pane->FQVView, &menu);
        return table;
    }

    ScriptedCommandDialogs* Script = nullptr;
    FakeWindows Windows;
    TQV_Group* Room = nullptr;
    std::unique_ptr<TTableView> Pane;
};

TEST_F(CommandsTest, StatusCountsFollowNoticesThroughTheTimer)
{
    TQVStatusBar* bar = Cmd().StatusBar();
    ASSERT_NE(bar, nullptr);
    // Counts at once, without the timer, so the bar starts from known figures.
    bar->UpdateCounts();
    TQV_Event* ev = Form->Event();
    TQV_Guest* a = ev->AddNewGuest();
    a->SetInvited(true);
    ev->AddNewGuest()->SetInvited(true);
    ev->AddNewGuest()->SetGuestState(csCancelled);
    a->SetGuestState(csConfirmed);
    ev->GetGuestList().SetDataChanged();
    // Taken after the set-up, so recounts caused by the guests above do not enter the comparison.
    const int32_t before = bar->RecountsDone();
    // A burst of notices costs one recount, after the delay.
    for (int i = 0; i < 5; ++i)
        bar->ListNotice(TListNotice::GuestListChange);
    EXPECT_EQ(bar->RecountsDone(), before);
    EXPECT_TRUE(bar->RecountTimer().isActive());
    EXPECT_LE(bar->RecountTimer().interval(), 250);
    // Longer than the 250 ms allowed for the delay, so the pending recount has run by now, and a
    // wrong second one would probably show too.
    QTest::qWait(400);
    EXPECT_EQ(bar->RecountsDone(), before + 1);
    EXPECT_EQ(bar->Counts(), ReadStatusCounts(*ev));
    // Panel 1 counts all three guests, the cancelled one included; panel 0 holds no count.
    EXPECT_EQ(bar->PanelText(1), "3");
    EXPECT_EQ(bar->PanelText(4), QString::number(ev->GetUnconfirmedCount()));
}

TEST_F(CommandsTest, StatusCountsFollowStateAndInvitationChangesWithoutARecountAsked)
{
    TQVStatusBar* bar = Cmd().StatusBar();
    ASSERT_NE(bar, nullptr);
    TQV_Event* ev = Form->Event();
    std::vector<TQV_Guest*> g;
    for (int i = 0; i < 4; ++i)
        g.push_back(ev->AddNewGuest());
    // Lets the recount caused by adding the guests run out, so that each step below starts from a
    // quiet bar.
    QTest::qWait(TQVStatusBar::kRecountDelayMs + 150);
    // Persons, invited, cancelled, unconfirmed (invited less confirmed and cancelled),
    // confirmed, seated after each change, read from the panels as drawn: nothing but
    // the change itself reaches the bar.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::array<int, 6> shown;
    };
    // Traced for the unconfirmed figure: two confirmations give 3 - 2 = 1, the cancellation 3 - 2
    // - 1 = 0, and taking one confirmation back 3 - 1 - 1 = 1. Uninviting g[0] leaves his
    // confirmation counted, so 2 - 1 - 1 = 0. The last step confirms g[3], who is not invited: 2 -
    // 2 - 1 would be -1, and the panel shows 0.
    const std::vector<Step> steps = {
        {"uninvite all", [&] { for (TQV_Guest* x : g) x->SetInvited(false); }, {4, 0, 0, 0, 0, 0}},
        {"invite three", [&] { for (int i = 0; i < 3; ++i) g[i]->SetInvited(true); }, {4, 3, 0, 3, 0, 0}},
        {"confirm two",
         [&] {
             g[0]->SetGuestState(csConfirmed);
             g[1]->SetGuestState(csConfirmed);
         },
         {4, 3, 0, 1, 2, 0}},
        {"cancel one", [&] { g[2]->SetGuestState(csCancelled); }, {4, 3, 1, 0, 2, 0}},
        {"unconfirm one", [&] { g[1]->SetGuestState(csUnconfirmed); }, {4, 3, 1, 1, 1, 0}},
        {"uninvite one", [&] { g[0]->SetInvited(false); }, {4, 2, 1, 0, 1, 0}},
        {"a field written as an editor does", [&] { g[3]->GetDataset()->SetField("CONFIRMED", "1"); },
         {4, 2, 1, 0, 2, 0}},
    };
    // The counts stand in panels 1 to 6, hence p + 1. toInt gives 0 for text that is no number, so
    // an empty panel reads as zero here.
    const auto panels = [&] {
        std::array<int, 6> shown{};
        for (int p = 0; p < 6; ++p)
            shown[size_t(p)] = bar->PanelText(p + 1).toInt();
        return shown;
    };
    for (const Step& s : steps) {
        s.change();
        // The bar recounts after its delay; a loaded machine may run its timer late.
        (void)QTest::qWaitFor([&] { return panels() == s.shown; }, TQVStatusBar::kRecountDelayMs + 10000);
        // The result of the wait is dropped because this comparison fails after a timeout anyway,
        // and prints both sets of figures.
        EXPECT_EQ(panels(), s.shown) << s.what;
        EXPECT_EQ(bar->Counts(), ReadStatusCounts(*ev)) << s.what;
    }
}

TEST_F(CommandsTest, StatusHintsOnCountPanelsOnly)
{
    TQVStatusBar* bar = Cmd().StatusBar();
    // A fixed width makes the panel rectangles below predictable.
    bar->resize(800, 22);
    Form->Event()->AddNewGuest()->SetInvited(true);
    Form->Event()->GetGuestList().SetDataChanged();
    bar->UpdateCounts();
    QRect cursor;
    // Besides the text, HintAt returns the area in which the hint holds, which is the whole panel
    // under the point.
    const QString hint = bar->HintAt(bar->PanelRect(4).center(), &cursor);
    EXPECT_EQ(hint, QString("%1 unconfirmed guests").arg(Form->Event()->GetUnconfirmedCount()));
    EXPECT_EQ(cursor, bar->PanelRect(4));
    EXPECT_TRUE(bar->HintAt(bar->PanelRect(0).center()).isEmpty());
    EXPECT_TRUE(bar->HintAt(bar->PanelRect(7).center()).isEmpty());
    // Panel 0 takes what the fixed part leaves: 800 - 320 = 480 pixels.
    EXPECT_EQ(bar->PanelRect(0).width(), 800 - 320);
    EXPECT_EQ(bar->PanelRect(6).width(), 50);
    EXPECT_EQ(bar->PanelRect(7).width(), 15);
}

TEST_F(CommandsTest, ZoomStepZoomsTheRoomViewAndCaptionsZoom)
{
    RoomWithTable();
    Run("VIEW_ZOOM_75");
    EXPECT_EQ(Pane->ZoomFactor(), 75);
    // Run refreshes the actions before it triggers, so caption and check marks show the new zoom
    // only after another refresh.
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("ZOOM")->text(), "75%");
    EXPECT_TRUE(Form->FindAction("VIEW_ZOOM_75")->isChecked());
    EXPECT_FALSE(Form->FindAction("VIEW_ZOOM_100")->isChecked());
}

TEST_F(CommandsTest, AddRoomAndRemoveRoomAnsweredNoThenYes)
{
    Run("ADDROOM");
    ASSERT_EQ(Rooms().GetCount(), 1);
    EXPECT_EQ(Rooms().GetRoom(0)->GetName(), "New Room");

    TQV_Table* table = RoomWithTable();
    (void)table;
    // The room command takes its room from this view, so without it there would be no "Hall" to
    // name or remove.
    Windows.Context = Pane.get();
    // Adding rooms has marked the event modified. Cleared here, the flag can show that answering
    // No changes nothing.
    Form->Event()->SetModified(false);
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("REMOVEROOM")->text(), "&Remove Room \"Hall\"");
    Dialogs->Answers.push_back(mrNo);
    Run("REMOVEROOM");
    // Both "New Room" and "Hall" are still there.
    EXPECT_EQ(Rooms().GetCount(), 2);
    EXPECT_FALSE(Form->GetEModified());
    // The context is forgotten after a No as well, which is why it is set again before the second
    // attempt.
    EXPECT_EQ(Windows.Forgotten, 1);
    ASSERT_FALSE(Dialogs->Asked.empty());
    EXPECT_EQ(Dialogs->Asked.back().Id, "CONFIRM_ROOM_DELETE");
    EXPECT_EQ(Dialogs->Asked.back().Args, std::vector<std::string>{"Hall"});

    Windows.Context = Pane.get();
    Dialogs->Answers.push_back(mrYes);
    Run("REMOVEROOM");
    EXPECT_EQ(Rooms().GetCount(), 1);
    EXPECT_TRUE(Form->GetEModified());
}

TEST_F(CommandsTest, ModelCommandsWaitForALongJob)
{
    {
        // A long job counts as running until this object leaves the inner block, so both commands
        // below have to be refused.
        TLongJobScope job;
        Run("ADDROOM");
        // Called directly and not through its action, so the command itself has to refuse: a
        // disabled action would not stop this call.
        Cmd().ADDGROUPExecute(true);
    }
    EXPECT_EQ(Rooms().GetCount(), 0);
    EXPECT_TRUE(Script->Forms.empty());
}

TEST_F(CommandsTest, SeatRolesOnATableAndClearingThem)
{
    TQV_Table* table = RoomWithTable();
    ASSERT_EQ(table->GetSeatCount(), 8);
    Form->ResetRoleConfig();
    // Role ids may have gaps, so the loop looks for the lowest existing id from 1 to 255 and stops
    // at the first hit. The value -1 means none found, which the assertion below catches.
    int32_t role = -1;
    for (int32_t id = 1; id < 256 && role < 0; ++id)
        if (static_cast<IQVEventHost*>(Form.get())->GetRoleConfig()->FindRoleByID(id))
            role = id;
    ASSERT_GE(role, 1);
    // One highlighted seat is set up to show that giving out a role also takes the highlight away.
    table->GetSeat(2)->SetHighlighted(true);
    // A seat-role entry of the view's context menu.
    QMenu* popup = Pane->GuestMode_PopupMenu;
    auto* sub = new QMenu(popup);
    auto* item = new QVMenuItem(sub);
    // The menu entry carries the role id in its Tag, and the click handler is given the entry
    // itself.
    item->Tag = role;
    sub->addAction(item);
    popup->addMenu(sub);
    // The context menu was asked for on the table, so the role goes to all eight seats and not to
    // a single one.
    Form->SeatRoleItemClick(item);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(table->GetSeat(i)->GetSeatRole(), role) << i;
        EXPECT_FALSE(table->GetSeat(i)->GetHighlighted()) << i;
    }
    // Clearing works on the same table, since the context menu object has not changed; a seat
    // without a role reports -1.
    Run("SEATROLECLEAR");
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(table->GetSeat(i)->GetSeatRole(), -1) << i;
}

TEST_F(CommandsTest, DestroyingARoleClearsSeatsAndGuestsButNotForAGroupRole)
{
    TQV_Table* table = RoomWithTable();
    Form->ResetRoleConfig();
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("GROUPNAME", "Band");
        return true;
    });
    ASSERT_NE(Cmd().ADDGROUPExecute(false), nullptr);  // brings its group role
    IQVRoleConfig* config = static_cast<IQVEventHost*>(Form.get())->GetRoleConfig();
    // Finds the role with the lowest id that is, or is not, a guest group's role. Returns null
    // when no id from 1 to 2047 fits.
    auto firstOfKind = [&](bool group) -> TQV_Role* {
        for (int32_t id = 1; id <= 2047; ++id)
            if (auto* r = dynamic_cast<TQV_Role*>(config->FindRoleByID(id)))
                if ((r->GetRoleKind() == rtGuestGroupRole) == group)
                    return r;
        return nullptr;
    };
    for (const bool group : {false, true}) {
        TQV_Role* role = firstOfKind(group);
        ASSERT_NE(role, nullptr) << group;
        // Copied now, because the role cannot be asked for its id once it has been destroyed.
        const int32_t id = role->GetRoleID();
        table->GetSeat(0)->SetSeatRole(TSeatRole(id));
        TQV_Guest* g = Form->Event()->AddNewGuest();
        g->SetRole(id);
        ASSERT_EQ(table->GetSeat(0)->GetSeatRole(), id);
        Form->DestroyRole(role);
        // Seats lose the role in both rounds.
        EXPECT_EQ(table->GetSeat(0)->GetSeatRole(), -1) << group;
        // The guest falls back to 0, no role, when an ordinary role goes. With a group role he
        // keeps the number, although the configuration no longer finds a role under it.
        EXPECT_EQ(g->GetRole(), group ? id : 0) << group;
        EXPECT_EQ(config->FindRoleByID(id), nullptr) << group;
    }
}

TEST_F(CommandsTest, FindingASeatBlinksItAndUnseatingEmptiesIt)
{
    TQV_Table* table = RoomWithTable();
    auto* seat = static_cast<TQV_Seat*>(table->GetSeat(3));
    TQV_Guest* g = Form->Event()->AddNewGuest();
    seat->SetGuest(g);
    // Seating is linked both ways: setting the guest on the seat also gives the guest his seat.
    ASSERT_EQ(g->GetSeat(), seat);
    Form->DoFindGuestSeat(g);
    EXPECT_TRUE(seat->GetBlinking());
    EXPECT_TRUE(Cmd().BlinkTimer().isActive());
    EXPECT_EQ(Cmd().BlinkTimer().interval(), 500);
    const int32_t before = Form->GetBlinkCounter();
    // The timer's handler is called by hand, so the test need not wait half a second for a tick.
    Cmd().BlinkTimerTimer();
    EXPECT_EQ(Form->GetBlinkCounter(), before + 1);
    Cmd().StopBlinking();

    // UNSEATGUEST acts on the seat whose context menu was asked for.
    const TQVRect r = Pane->FQVView->ViewToScreen(seat->GetObjectWorldRect());
    const QPoint at(r.X + r.Width / 2, r.Y + r.Height / 2);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Pane->FQVView->mapToGlobal(at));
    QApplication::sendEvent(Pane->FQVView, &menu);
    // Makes sure the click hit the seat and not the table behind it; otherwise the command below
    // would be tried on the wrong object.
    ASSERT_EQ(Pane->FQVView->ContextMenuObject(), seat);
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("UNSEATGUEST")->isEnabled());
    Run("UNSEATGUEST");
    EXPECT_EQ(g->GetSeat(), nullptr);
    // Refreshed again because the seat is empty only since the command ran, and Run updates the
    // actions before that.
    Form->UpdateActions();
    EXPECT_FALSE(Form->FindAction("UNSEATGUEST")->isEnabled());
}

TEST_F(CommandsTest, RemoveGuestsOnASeatEmptiesTheWholeTable)
{
    TQV_Table* table = RoomWithTable();
    std::vector<TQV_Guest*> guests;
    for (int32_t i = 0; i < 3; ++i) {
        guests.push_back(Form->Event()->AddNewGuest());
        static_cast<TQV_Seat*>(table->GetSeat(i))->SetGuest(guests.back());
    }
    // The menu is asked for on one seat, yet the command is expected to clear the guests from the
    // other seats of its table too.
    auto* seat = table->GetSeat(0);
    const TQVRect r = Pane->FQVView->ViewToScreen(seat->GetObjectWorldRect());
    const QPoint at(r.X + r.Width / 2, r.Y + r.Height / 2);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, Pane->FQVView->mapToGlobal(at));
    QApplication::sendEvent(Pane->FQVView, &menu);
    // The pane has actions of its own, so they are refreshed and looked up on the pane and not on
    // the main form.
    Pane->UpdateActions();
    QAction* a = Pane->FindAction("REMOVEGUESTS");
    ASSERT_NE(a, nullptr);
    a->trigger();
    for (TQV_Guest* g : guests)
        EXPECT_EQ(g->GetSeat(), nullptr);
}

TEST_F(CommandsTest, RemoveTableTakesItOutOfTheRoom)
{
    TQV_Table* table = RoomWithTable();
    const int32_t before = Room->GetChildCount();
    (void)table;
    Run("REMOVETABLE");
    EXPECT_EQ(Room->GetChildCount(), before - 1);
    // The view must drop its context object along with the table, or the next table command would
    // reach for one that has left the room.
    EXPECT_EQ(Pane->FQVView->ContextMenuObject(), nullptr);
}

TEST_F(CommandsTest, AddGroupCancelledTwiceKeepsNumberAndColour)
{
    TQV_Event* ev = Form->Event();
    std::string firstId, firstColor;
    // Notes the id and colour the form was opened with, then cancels. The by-reference captures
    // are fine because the answer runs within this test.
    Script->Answers.push_back([&](TGenericDataSet& ds, TQVValidateAction*) {
        firstId = ds.GetField("GROUPID");
        firstColor = ds.GetField("Groupcolor");
        return false;
    });
    Run("ADDGROUP");
    Run("ADDGROUP");  // the empty queue cancels
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 0);
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("GROUPNAME", "Family");
        ds.SetField("_GROUPMALES", "2");
        ds.SetField("_GROUPFEMALES", "1");
        return true;
    });
    TQV_GuestGroup* g = Cmd().ADDGROUPExecute(true);
    ASSERT_NE(g, nullptr);
    // Third prompt, same id and colour as the first: the two cancelled ones have used up neither a
    // number nor a colour.
    EXPECT_EQ(g->GetDataset()->GetField("GROUPID"), firstId);
    EXPECT_EQ(g->GetDataset()->GetField("Groupcolor"), firstColor);
    // Two males and one female asked for on the form give three guests.
    EXPECT_EQ(g->GetGuestCount(), 3);
    // The requested numbers are set back once the guests exist, so they are not carried along as
    // data of the group.
    EXPECT_EQ(g->GetDataset()->GetField("_GROUPMALES"), "0");
    // A triggered action returns nothing, so the command leaves the new group in the action's
    // data, stored as a plain void pointer.
    EXPECT_EQ(Form->FindAction("ADDGROUP")->data().value<void*>(), static_cast<void*>(g));
}

TEST_F(CommandsTest, GroupNameValidation)
{
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("GROUPNAME", "Family");
        return true;
    });
    TQV_GuestGroup* family = Cmd().ADDGROUPExecute(false);
    ASSERT_NE(family, nullptr);
    const std::string familyId = family->GetDataset()->GetField("GROUPID");

    struct Case {
        const char* name;
        std::string id;
        bool ok;
    };
    // "  family " clashes with "Family" because spaces around the name and upper or lower case do
    // not matter. "Family" under its own id is the group keeping its name, so it passes. The blank
    // name is refused as well.
    for (const Case& c : {Case{"  family ", "group99", false}, Case{"Family", familyId, true},
                          Case{"Friends", "group99", true}, Case{"   ", "group99", false}}) {
        TGenericDataSet ds;
        ds.SetField("GROUPNAME", c.name);
        ds.SetField("GROUPID", c.id);
        TQVValidateAction a;
        // The validation finds the record to check through the action's Tag.
        a.Tag = &ds;
        // Works in two stages: the update may already disable the action, as for a blank name, and
        // otherwise the execution checks further and disables it to refuse. The enabled state
        // afterwards is the verdict.
        Cmd().NEWGROUPNAME_VALIDATEUpdate(&a);
        if (a.isEnabled())
            Cmd().NEWGROUPNAME_VALIDATEExecute(&a);
        EXPECT_EQ(a.isEnabled(), c.ok) << c.name;
    }
    // Only the duplicate gives a message, with the name as typed but trimmed; the blank name is
    // refused silently.
    EXPECT_EQ(Script->Infos, std::vector<std::string>{"GROUPNAME_ALREADY_EXISTS:family"});
}

TEST_F(CommandsTest, QuickGuestIsAddedInvitedOrNotAtAll)
{
    TQV_Event* ev = Form->Event();
    // With an empty queue the prompt is cancelled: the command returns null and leaves no guest
    // behind.
    EXPECT_EQ(Cmd().ADDPERSON_QUICKExecute(), nullptr);
    EXPECT_EQ(ev->GetGuestList().GetCount(), 0);
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("FIRSTNAME", "Ada");
        ds.SetField("SURNAME", "Lovelace");
        return true;
    });
    Run("ADDPERSON_QUICK");
    ASSERT_EQ(ev->GetGuestList().GetCount(), 1);
    TQV_Guest* g = ev->GetGuestList().GetGuest(0);
    // The form answer sets no invitation, so it is the command that invites the new guest.
    EXPECT_TRUE(g->GetInvited());
    EXPECT_EQ(Script->Forms.back(), "NEW_GUEST");
    EXPECT_EQ(Form->FindAction("ADDPERSON_QUICK")->data().value<void*>(), static_cast<void*>(g));
}

TEST_F(CommandsTest, CycleOfADropDownMenuWraps)
{
    QMenu menu;
    std::vector<QAction*> a;
    // The separator gets an object name too, so the cycle has to skip it for being a separator:
    // "F1" is followed by "F2". After "F3" it starts again at "F1", and an unknown key also gives
    // "F1".
    for (const char* n : {"F1", "-", "F2", "F3"}) {
        QAction* x = std::string(n) == "-" ? menu.addSeparator() : menu.addAction(n);
        x->setObjectName(n);
        a.push_back(x);
    }
    struct Case {
        const char* key;
        const char* next;
    };
    for (const Case& c : {Case{"F1", "F2"}, Case{"F2", "F3"}, Case{"F3", "F1"}, Case{"NONE", "F1"}})
        EXPECT_EQ(TMainFormCommands::NextCycleItem(menu.actions(), c.key)->objectName(), c.next) << c.key;
}

TEST_F(CommandsTest, ColumnFilterButtonRunsTheFirstEntryWithoutAFilter)
{
    QToolButton button;
    QMenu menu;
    int runs = 0;
    for (const char* n : {"MATCOLFILTER_SEATED", "MATCOLFILTER_NOT_SEATED"}) {
        QAction* a = menu.addAction(n);
        a->setObjectName(n);
        // Only the first entry adds to runs, so 1 means that this entry ran exactly once.
        QObject::connect(a, &QAction::triggered, [&runs, n] { runs += std::string(n) == "MATCOLFILTER_SEATED"; });
    }
    button.setMenu(&menu);
    // The menu hangs on a button that has the command as its default action; this ties the command
    // to the entries it can run.
    button.setDefaultAction(Form->FindAction("RELMATRIX_H_SHOWFILTER"));
    Run("RELMATRIX_H_SHOWFILTER");
    EXPECT_EQ(runs, 1);
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("RELMATRIX_H_SHOWFILTER")->text(), "No filter");
}

TEST_F(CommandsTest, RoomFilterButtonCaption)
{
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("ROOMVIEW_SHOWFILTER")->text(), "No highlighting");
    Run("FLT_ROOM_CONFIRMED");
    // The filter is kept even though this test has no room view to apply it to.
    EXPECT_EQ(Cmd().RoomFilter(), Form->GetFilter("FLT_ROOM_CONFIRMED"));
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("FLT_ROOM_CONFIRMED")->isChecked());
    // The entries exclude each other: checking one filter unchecks the one that shows all.
    EXPECT_FALSE(Form->FindAction("FLT_ROOM_ALL")->isChecked());
}

TEST_F(CommandsTest, GuestTreeCommandsForwardByName)
{
    QWidget tree;
    auto* confirm = new QAction(&tree);
    confirm->setObjectName("CONFIRMGUEST");
    confirm->setCheckable(true);
    int runs = 0;
    QObject::connect(confirm, &QAction::triggered, [&] { ++runs; });
    Form->UpdateActions();
    EXPECT_FALSE(Form->FindAction("CONFIRMGUEST")->isEnabled());  // no window yet
    Windows.Tree = &tree;
    // setChecked emits no triggered signal, so runs is still 0 when the command is forwarded
    // below.
    confirm->setChecked(true);
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("CONFIRMGUEST")->isEnabled());
    // The main window's action copies both states, enabled and checked, from the action of the
    // same name in the tree window.
    EXPECT_TRUE(Form->FindAction("CONFIRMGUEST")->isChecked());
    Run("CONFIRMGUEST");
    EXPECT_EQ(runs, 1);
    confirm->setEnabled(false);
    // With the target disabled the refresh in Run disables the main action too, so the count stays
    // at 1.
    Run("CONFIRMGUEST");
    EXPECT_EQ(runs, 1);
    Windows.Tree = nullptr;
}

TEST_F(CommandsTest, ModifyGuestDataEditsTheEditorsGuestOnlyWhenNotEditing)
{
    TQV_Guest* g = Form->Event()->AddNewGuest();
    struct Case {
        bool guest, editing, enabled;
    };
    // No guest, a guest being edited, and a guest at rest: the command is open in the last case
    // alone.
    for (const Case& c : {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        Windows.Editor = c.guest ? g : nullptr;
        Windows.Editing = c.editing;
        Windows.Edited.clear();
        Form->UpdateActions();
        QAction* a = Form->FindAction("MODIFYGUESTDATA");
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.guest << c.editing;
        // Triggered in the disabled cases too, where nothing may reach the editor; Edited then
        // stays empty.
        a->trigger();
        EXPECT_EQ(Windows.Edited, c.enabled ? std::vector<TQV_Guest*>{g} : std::vector<TQV_Guest*>{});
    }
}

TEST_F(CommandsTest, EditGroupShowsTheTaggedGroupsPropertiesAndMakesItsMembers)
{
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("GROUPNAME", "Family");
        return true;
    });
    TQV_GuestGroup* group = Cmd().ADDGROUPExecute(false);
    ASSERT_NE(group, nullptr);
    TQV_Event* ev = Form->Event();
    QAction* edit = Form->FindAction("EDITGROUP");
    Script->Forms.clear();
    edit->trigger();  // untagged: no group, no dialog
    EXPECT_TRUE(Script->Forms.empty());

    // The tag has to be stored as exactly void*, because a QVariant holding another pointer type
    // would not be read back as one.
    edit->setData(QVariant::fromValue(static_cast<void*>(group)));
    edit->trigger();  // cancelled
    EXPECT_EQ(Script->Forms, std::vector<std::string>{"GROUPDATA"});
    EXPECT_EQ(ev->GetGuestList().GetCount(), 0);
    Script->Answers.push_back([](TGenericDataSet& ds, TQVValidateAction*) {
        ds.SetField("GROUPNAME", "Family Doe");
        // This field is the request to create members: with it set, one male and two females make
        // three guests. The earlier cancelled prompt made none.
        ds.SetField("_CREATE_GUESTS", "1");
        ds.SetField("_GROUPMALES", "1");
        ds.SetField("_GROUPFEMALES", "2");
        return true;
    });
    edit->trigger();
    // Takes the tag off again, so the action no longer refers to this group.
    edit->setData(QVariant());
    EXPECT_EQ(group->GetDataset()->GetField("GROUPNAME"), "Family Doe");
    EXPECT_EQ(ev->GetGuestList().GetCount(), 3);
    EXPECT_EQ(group->GetDataset()->GetField("_CREATE_GUESTS"), "0");  // a second OK makes no more
}

TEST_F(CommandsTest, FindGuestGoesToTheTicketWindowTheFocusedListOrTheTree)
{
    // Declared before the three windows, so it is destroyed after them. They are members of local
    // objects, and a parent that died first would try to delete them.
    QWidget top;
    ActionWindow tree, list, ticket;
    for (ActionWindow* w : {&tree, &list, &ticket}) {
        w->Add("FINDGUEST");
        w->Widget.setParent(&top);
        // Gives each window a child that can take the keyboard focus; the widget owns it.
        new QLineEdit(&w->Widget);
    }
    top.show();
    top.activateWindow();
    // Keyboard focus counts only inside the active window, so the cases cannot be judged before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    Windows.Tree = &tree.Widget;
    Windows.List = &list.Widget;
    struct Case {
        TCommandExecMode mode;
        bool ticketShown;
        ActionWindow* focus;
        ActionWindow* expected;
    };
    // In normal mode a ticket window is ignored even when present, and the guest list is chosen
    // only if it holds the focus. In ticketing mode the ticket window wins over a focused list,
    // and without a ticket window the tree is used.
    const Case cases[] = {
        {TCommandExecMode::Normal, true, nullptr, &tree},
        {TCommandExecMode::Normal, false, &list, &list},
        {TCommandExecMode::Normal, false, &tree, &tree},
        {TCommandExecMode::Ticketing, true, &list, &ticket},
        {TCommandExecMode::Ticketing, false, nullptr, &tree},
    };
    int i = 0;
    for (const Case& c : cases) {
        Windows.Mode = c.mode;
        Windows.Ticket = c.ticketShown ? &ticket.Widget : nullptr;
        // Moves the focus out of the line edits, so that a case without a focus window does not
        // inherit the one before.
        top.setFocus();
        if (c.focus)
            c.focus->Widget.findChild<QLineEdit*>()->setFocus();
        for (ActionWindow* w : {&tree, &list, &ticket})
            w->Runs.clear();
        Run("FINDGUEST");
        EXPECT_EQ(c.expected->Runs["FINDGUEST"], 1) << "case " << i;
        // The sum shows that no second window ran the command as well.
        EXPECT_EQ(tree.Runs["FINDGUEST"] + list.Runs["FINDGUEST"] + ticket.Runs["FINDGUEST"], 1) << "case " << i;
        ++i;
    }
    Windows.Tree = Windows.List = Windows.Ticket = nullptr;
}

TEST_F(CommandsTest, MailRunsTheTicketWindowsMailOfTheMode)
{
    ActionWindow ticket;
    ticket.Add("EMAIL_TICKETSEL");
    QAction* mailSel = ticket.Add("EMAIL_MAILSEL");
    struct Case {
        TCommandExecMode mode;
        bool window, targetEnabled;
        const char* expected;  // none: disabled
    };
    // Ticketing and mailing each have their own target action. The command is disabled in normal
    // mode, without a ticket window, and when the target action itself is disabled.
    const Case cases[] = {
        {TCommandExecMode::Normal, true, true, nullptr},
        {TCommandExecMode::Ticketing, true, true, "EMAIL_TICKETSEL"},
        {TCommandExecMode::Mailing, true, true, "EMAIL_MAILSEL"},
        {TCommandExecMode::Mailing, true, false, nullptr},
        {TCommandExecMode::Ticketing, false, true, nullptr},
    };
    int i = 0;
    for (const Case& c : cases) {
        Windows.Mode = c.mode;
        Windows.Ticket = c.window ? &ticket.Widget : nullptr;
        // Changes the mailing target alone; the ticketing target stays enabled throughout.
        mailSel->setEnabled(c.targetEnabled);
        ticket.Runs.clear();
        Form->UpdateActions();
        QAction* mail = Form->FindAction("MAIL");
        EXPECT_EQ(mail->isEnabled(), c.expected != nullptr) << "case " << i;
        mail->trigger();
        std::map<std::string, int> expected;
        if (c.expected)
            expected[c.expected] = 1;
        // An entry appears in Runs only when an action fires, so comparing whole maps also shows
        // that the other mail action stayed quiet.
        EXPECT_EQ(ticket.Runs, expected) << "case " << i;
        ++i;
    }
    Windows.Ticket = nullptr;
}

TEST_F(CommandsTest, MatrixFilterAndSortActionsReachTheRelationMatrix)
{
    TQV_Table* table = RoomWithTable();
    TQV_Event* ev = Form->Event();
    std::vector<TQV_Guest*> guests;
    for (const char* surname : {"Young", "Adams", "Miller"}) {
        TQV_Guest* g = ev->AddNewGuest();
        g->GetDataset()->SetField("SURNAME", surname);
        guests.push_back(g);
    }
    // Young and Adams get seats and Miller gets none, which splits the three guests for both
    // filters.
    static_cast<TQV_Seat*>(table->GetSeat(0))->SetGuest(guests[0]);
    static_cast<TQV_Seat*>(table->GetSeat(1))->SetGuest(guests[1]);
    TFormRelationMatrix matrix(&Form->DockManager());
    Windows.Matrix = &matrix;
    // Shown before it is filled, because a hidden matrix holds no guests.
    matrix.show();
    matrix.UpdateRelationMatrix();
    ASSERT_EQ(matrix.Matrix().RowCount(), 3);

    Run("MATROWFILTER_SEATED");
    EXPECT_EQ(matrix.GetCurrentRowFilter(), Form->GetFilter("MATROWFILTER_SEATED"));
    EXPECT_EQ(matrix.Matrix().RowCount(), 2);
    // The row filter leaves the columns alone: two seated guests down, all three across.
    EXPECT_EQ(matrix.Matrix().ColCount(), 3);
    Run("MATCOLFILTER_NOT_SEATED");
    EXPECT_EQ(matrix.Matrix().ColCount(), 1);
    // The one column left is Miller, the guest without a seat.
    EXPECT_EQ(matrix.Matrix().GetColGuest(0), guests[2]);
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("RELMATRIX_V_SHOWFILTER")->text(), Form->FindAction("MATROWFILTER_SEATED")->text());

    Run("MATROWSORT_SURNAME");
    // The sorter is applied on top of the row filter, so Adams and Young change places and Miller
    // stays out.
    EXPECT_EQ(matrix.GetCurrentRowSorter(), Form->GetSorter("MATROWSORT_SURNAME"));
    EXPECT_EQ(matrix.Matrix().GetRowGuest(0), guests[1]);  // Adams before Young
    EXPECT_EQ(matrix.Matrix().GetRowGuest(1), guests[0]);
    Form->UpdateActions();
    EXPECT_EQ(Form->FindAction("RELMATRIX_V_SHOWSORT")->text(), Form->FindAction("MATROWSORT_SURNAME")->text());
    Windows.Matrix = nullptr;
}

namespace {

// Reports itself online and records each object sent as an update, answering 200 as a service
// would on success. The other calls do nothing.
class RecordingRESTModule : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return true; }
    void SetERESTOnline(bool) override {}
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject* obj) override
    {
        Updated.push_back(obj);
        return 200;
    }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    std::vector<IQV_RESTObject*> Updated;
};

// Keeps the notices in the order they arrive, so that both their kind and their number can be
// compared.
class RecordingListener : public IQVListListener {
public:
    void ListNotice(TListNotice notice) override { Notices.push_back(notice); }
    std::vector<TListNotice> Notices;
};

} // namespace

// The refresh commands on a shown main window with its own tool windows.
class RefreshCommandsTest : public TAppTest {
protected:
    // The window, its tool windows and their pending events come first, and the recorders are
    // attached last, so the start-up is not recorded.
    void SetUp() override
    {
        TAppTest::SetUp();
        Form->resize(1000, 700);
        Form->show();
        Form->FormShow();
        Form->ShowSeatTree(true);
        QApplication::processEvents();
        SetRESTModule(&Rest);
        Form->Listeners().Add(TListenerKind::GuestList, &Heard);
        Form->Listeners().Add(TListenerKind::SeatList, &Heard);
    }
    // The listener is taken out of both lists it was added to, and the module pointer is cleared,
    // before Heard and Rest are destroyed with the fixture.
    void TearDown() override
    {
        Form->Listeners().Remove(TListenerKind::GuestList, &Heard);
        Form->Listeners().Remove(TListenerKind::SeatList, &Heard);
        SetRESTModule(nullptr);
        TAppTest::TearDown();
    }
    void Run(const char* action)
    {
        QAction* a = Form->FindAction(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // A guest whose data changed without any notice.
    TQV_Guest* SilentGuest(const std::string& first)
    {
        TQV_Event* ev = Form->Event();
        // Opens a hold on list notices that is not closed here: the caller owes one EndListUpdate
        // for each guest made this way.
        Form->Listeners().BeginListUpdate();
        TQV_Guest* g = ev->AddNewGuest();
        // Written through the internal setter, so that the change does not announce itself.
        g->GetDataset()->SetFieldInternal("FIRSTNAME", first);
        g->GetDataset()->SetFieldInternal("SURNAME", "Hopper");
        Heard.Notices.clear();
        return g;
    }

    RecordingRESTModule Rest;
    RecordingListener Heard;
};

TEST_F(RefreshCommandsTest, NoticesServiceUpdateAndModifiedFlagPerCommand)
{
    struct Case {
        const char* command;
        bool tagged;
        std::vector<TListNotice> notices;
        bool sent;
        bool modified;
    };
    // A tagged guest goes to the service and marks the event modified, without any list notice.
    // The same command without a tag does nothing. The two list commands send their own notice and
    // touch neither the service nor the modified flag.
    const Case cases[] = {
        {"GUESTDATACHANGE", true, {}, true, true},
        {"GUESTDATACHANGE", false, {}, false, false},
        {"GUESTLISTCHANGE", false, {TListNotice::GuestListChange}, false, false},
        {"SEATLISTCHANGE", false, {TListNotice::SeatListChange}, false, false},
    };
    TQV_Guest* g = SilentGuest("Grace");
    // Closes the hold before the cases start, so their notices arrive at once; whatever this
    // releases is cleared at the top of the loop.
    Form->Listeners().EndListUpdate();
    for (const Case& c : cases) {
        Form->SetEModified(false);
        Heard.Notices.clear();
        Rest.Updated.clear();
        if (c.tagged)
            GuestWindowsHost().GuestDataChange(g);
        else
            Run(c.command);
        SCOPED_TRACE(std::string(c.command) + (c.tagged ? " tagged" : ""));
        EXPECT_EQ(Heard.Notices, c.notices);
        EXPECT_EQ(Rest.Updated, c.sent ? std::vector<IQV_RESTObject*>{g} : std::vector<IQV_RESTObject*>{});
        EXPECT_EQ(Form->GetEModified(), c.modified);
        EXPECT_FALSE(Form->FindAction(c.command)->data().isValid());  // the tag does not outlive the run
    }
}

TEST_F(RefreshCommandsTest, GuestDataChangeRenamesTheGuestAndItsQuickEntryRow)
{
    TQV_Guest* g = SilentGuest("Grace");
    Form->Listeners().EndListUpdate();
    // Puts the guest into the quick entry under his first name, so that there is a row to be
    // renamed.
    Run("GUESTLISTCHANGE");
    g->GetDataset()->SetFieldInternal("FIRSTNAME", "Ada");
    // Read after the field has changed and still the old name: the guest's name follows his data
    // only when GuestDataChange runs.
    const std::string before = g->GetGuestName();
    GuestWindowsHost().GuestDataChange(g);
    EXPECT_NE(g->GetGuestName(), before);
    EXPECT_NE(g->GetGuestName().find("Ada"), std::string::npos) << g->GetGuestName();
    TQVStringGrid* grid = QuickEntry()->Grid();
    bool shown = false;
    // Searches the whole grid, so the test does not depend on the row or column in which the first
    // name is shown.
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < grid->ColCount(); ++c)
            shown = shown || grid->Cells(c, r) == "Ada";
    EXPECT_TRUE(shown);
}

TEST_F(RefreshCommandsTest, GuestListChangeRefillsTreeQuickEntryAndMatrix)
{
    TQV_Guest* a = SilentGuest("Grace");
    TQV_Guest* b = SilentGuest("Alan");
    TFormRelationMatrix* matrix = Form->RelationMatrix();
    ASSERT_NE(matrix, nullptr);
    TGuestTreeModel* tree = qv::GuestTreeWindow()->GuestTreeviewFrame->Model();
    // Read while the list updates are on hold, so the grid does not yet have rows for the two
    // guests.
    const int rowsBefore = QuickEntry()->Grid()->RowCount();
    // The command refills the windows even though the hold from SilentGuest is still open.
    Run("GUESTLISTCHANGE");
    EXPECT_NE(tree->FindNode(a->GetGUID()), nullptr);
    EXPECT_NE(tree->FindNode(b->GetGUID()), nullptr);
    // The hidden matrix keeps nothing; shown, it holds the guests.
    EXPECT_EQ(matrix->Matrix().GuestCount(), 0);
    matrix->show();
    // Showing the window is enough to fill it; no further command is needed.
    EXPECT_EQ(matrix->Matrix().GuestCount(), 2);
    EXPECT_EQ(QuickEntry()->Grid()->RowCount(), rowsBefore + 2);
    // Two guests were made by SilentGuest, so two holds have to be closed.
    Form->Listeners().EndListUpdate();
    Form->Listeners().EndListUpdate();
}

TEST_F(RefreshCommandsTest, SeatListChangeRefillsTheSeatTree)
{
    TFormSeatTree* seats = Form->SeatTree();
    ASSERT_NE(seats, nullptr);
    TSeatTreeviewFrame* frame = seats->SeatTreeviewFrame;
    // Keeps the new rooms and tables from reaching the seat tree by themselves, so that the
    // filling below is the command's doing.
    Form->Listeners().BeginListUpdate();
    for (const char* name : {"Hall", "Garden"})
        EventRooms(Form->Event())->AddRoom(name)->AddChild(TableFactory().CreateRoundTable(8, 180, "rctable2", false));
    EXPECT_EQ(frame->TableCount(), 0);
    Run("SEATLISTCHANGE");
    EXPECT_EQ(frame->TableCount(), 2);
    // Two rooms with one table of eight seats each.
    EXPECT_EQ(frame->SeatCount(), 16);
    Form->Listeners().EndListUpdate();
}

// The Guests menu's room entry of SEATGUEST_SEL: the tree's selection (its command
// states follow the selection without a menu of the tree shown) is seated in that room
// by the room's own seat action, which runs the main window's seat command once; a
// guest seated there before and not selected keeps the seat.
TEST_F(RefreshCommandsTest, SeatingTheTreeSelectionInARoomFromTheGuestsMenu)
{
    TQV_Event* ev = Form->Event();
    std::vector<TQV_Guest*> guests;
    for (const char* name : {"Ann", "Bob", "Kim"}) {
        guests.push_back(ev->AddNewGuest());
        guests.back()->GetDataset()->SetField("FIRSTNAME", name);
    }
    Run("GUESTLISTCHANGE");
    TQV_Group* hall = EventRooms(ev)->AddRoom("Hall");
    hall->AddView();
    hall->AddChild(TableFactory().CreateRoundTable(4, 180, "rctable2", false));
    // Positions are worked out once the table is in the room, before its seats are collected and
    // used.
    hall->CalcCenterPoints();
    TQV_ObjectList seats;
    hall->GetSeats(seats);
    ASSERT_EQ(seats.size(), 4u);
    auto* kept = static_cast<TQV_Seat*>(seats[2]);
    // Takes one of the four seats in advance, which leaves three free for the two selected guests.
    // This guest is not in the selection and must not be moved.
    kept->SetGuest(guests[2]);

    TGuestTreeviewFrame* tree = qv::GuestTreeWindow()->GuestTreeviewFrame;
    tree->SelectGuest(guests[0], false, true);
    tree->SelectGuest(guests[1], false, false);
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("SEATGUEST_AUTOROOM")->isEnabled());

    QMenu* sel = nullptr;
    // A submenu carries its name on its menu action, not on the menu, so the search compares that
    // one.
    for (QMenu* m : Form->menuBar()->findChildren<QMenu*>())
        if (m->menuAction()->objectName() == "SEATGUEST_SEL")
            sel = m;
    ASSERT_NE(sel, nullptr);
    // The room entries are made when the submenu is about to open. Emitting the signal fills it
    // without popping it up.
    emit sel->aboutToShow();
    QAction* entry = nullptr;
    for (QAction* a : sel->actions())
        if (a->text() == "in Room \"Hall\"")
            entry = a;
    ASSERT_NE(entry, nullptr) << "the room is listed once guests are selected";
    // The seat command's own update reads the room from the action's context.
    QAction* remove = Form->FindAction("REMOVEROOM");
    std::vector<QString> removeTexts;
    // Collects each caption the action passes through, because the room is known only while the
    // seat command runs and a later refresh may replace the text.
    const QMetaObject::Connection seen =
        QObject::connect(remove, &QAction::changed, remove, [&] { removeTexts.push_back(remove->text()); });
    entry->trigger();
    // Lets work that was put off to the event loop finish while the captions are still being
    // recorded.
    QApplication::processEvents();
    // The handler refers to local variables of this test, so it must not outlive them.
    QObject::disconnect(seen);
    EXPECT_NE(std::find(removeTexts.begin(), removeTexts.end(), "&Remove Room \"Hall\""), removeTexts.end());

    EXPECT_EQ(kept->GetGuest(), guests[2]);
    for (TQV_Guest* g : {guests[0], guests[1]}) {
        ASSERT_NE(g->GetSeat(), nullptr) << g->GetGuestName();
        // Goes from the seat to its outermost table and on to that table's group, which shows that
        // both guests sit in this room.
        EXPECT_EQ(TQV_Object::GetOuterTable(g->GetSeat())->GetParentGroup(), hall);
    }
}

} // namespace qv::testing

namespace qv::testing {

namespace {

// Records the objects marked as modified and lets a test switch the online state, so that both
// sides of that condition can be tried with one object.
class MarkingRESTModule : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return Online; }
    void SetERESTOnline(bool value) override { Online = value; }
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return 200; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject* obj) override { Marked.push_back(obj); }
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    bool Online = false;
    std::vector<IQV_RESTObject*> Marked;
};

} // namespace

// A seat's category is part of its room: changed, the event asks to be saved, and an
// online event's room goes to the service.
TEST_F(TAppTest, ASeatCategoryMarksTheEventAndItsRoomModified)
{
    TQV_Event& ev = *Form->Event();
    TQV_Group* room = EventRooms(&ev)->AddRoom("Hall");
    room->AddChild(TableFactory().CreateRoundTable(4, 150, "", false));
    TQV_ObjectList seats;
    room->GetSeats(seats);
    ASSERT_FALSE(seats.empty());
    auto* seat = static_cast<TQV_Seat*>(seats.front());
    MarkingRESTModule rest;
    SetRESTModule(&rest);
    // Offline, the change marks the event alone; online, it also marks the room, and exactly once.
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        rest.Online = online;
        rest.Marked.clear();
        Form->SetEModified(false);
        // The two rounds set different categories, 3 and then 2, so the second is a real change as
        // well.
        seat->SetSeatAuth(TAuthCategory(online ? 2 : 3));
        EXPECT_TRUE(Form->GetEModified());
        EXPECT_EQ(rest.Marked, online ? std::vector<IQV_RESTObject*>{room->GetRoom()} : std::vector<IQV_RESTObject*>{});
    }
    // The module is a local object, so the global pointer to it has to be cleared before it goes
    // out of scope.
    SetRESTModule(nullptr);
}

} // namespace qv::testing

namespace qv::testing {

// A group id typed into the new-guest form puts the new guest into that group (made
// when missing), as quick entry and the import do; a blank one leaves him in none.
TEST_F(CommandsTest, AQuickGuestJoinsTheGroupHisFormNames)
{
    TQV_Event* ev = Form->Event();
    // This group exists before any guest names it, while "work" does not, so the cases cover both
    // joining a group and making one.
    TQV_GuestGroup* family = ev->GetGuestGroupList().GroupByIDOrNew("family");
    struct Case {
        const char* typed;
        const char* group;  // the id of the group he is in, "" for none
    } cases[] = {{"family", "family"}, {"work", "work"}, {"  ", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Captures the case by reference, which holds because the answer is used up within the
        // same round of the loop.
        Script->Answers.push_back([&](TGenericDataSet& ds, TQVValidateAction*) {
            ds.SetField("FIRSTNAME", "Ada");
            ds.SetField("GROUPID", c.typed);
            return true;
        });
        TQV_Guest* g = Cmd().ADDPERSON_QUICKExecute();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetGroup() ? g->GetGroup()->GetEGroupID() : "", c.group);
        // For the typed blanks the field ends up empty, so the spaces are not kept as a group id.
        EXPECT_EQ(g->GetDataset()->GetField("GROUPID"), c.group);
        // The link to the group's record is filled exactly when the guest is in a group.
        EXPECT_EQ(g->GetDataset()->GetField("FK_guestgroup_ID").empty(), std::string(c.group).empty());
        // The same object as before, so the id has found the existing group and not made a second
        // one with that id.
        if (std::string(c.group) == "family")
            EXPECT_EQ(g->GetGroup(), family);
    }
}

} // namespace qv::testing
