// An event through the project's own service and back, as two program runs see it:
// the planner sends the event, another login opens it from the service in the same
// window, saves it as an event file and an event container and opens those again; then
// the same with qvdesk itself, a process of its own, opening and saving the event.
// Every kind of object and field comes back, stored under the event's own id.

#include "app/mainform_commands.h"
#include "app/shellseams.h"
#include "app/tests/support/appfixture.h"
#include "app/tests/support/eventgenerator.h"
#include "core/widgets/msgdlg.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"
#include "reports/reportdata.h"
#include "reports/ui/reportform.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/textinput.h"
#include "ui/dialogs/prompts.h"
#include "model/infolabels.h"
#include "model/pictures.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tables.h"
#include "roomview/qvview.h"
#include "roomview/roomcommands.h"
#include "roomview/tableview.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>

namespace qv::testing {
namespace {

// The service's tables that hold an event's rows, by their key naming the event.
const char* const kEventTables[] = {"Guests",   "Guestgroups", "Guestrelations", "Tickets", "EventRoomlayouts",
                                    "Seatings", "Reports",     "Roles",          "Images"};

// The roles and role pictures of the open event, by id.
std::string DumpRoles(TQVMainForm& form)
{
    auto* roles = dynamic_cast<TRoleConfig*>(form.GetRoleConfig());
    if (!roles)
        return "no roles\n";
    std::vector<std::string> lines;
    for (int32_t i = 0; i < roles->RoleList().count(); ++i) {
        // Other roles, seats and guests name a role by its number, a group's role too.
        TQV_Role* r = roles->RoleList().GetRole(i);
        lines.push_back("role " + std::to_string(r->GetRoleID()) +
                        (r->GetGuestGroup() ? " of group " + GUIDToString(r->GetGuestGroup()->GetGUID()) : "") +
                        " name=[" + r->RoleName() + "] info=[" + r->RoleInfo() + "] members=[" + r->MemberRoles() +
                        "]");
    }
    for (int32_t i = 0; i < roles->RoleImageList().count(); ++i)
        if (TQV_RoleImage* p = roles->RoleImageList().GetImage(i))
            lines.push_back("picture " + GUIDToString(p->imageguid()) + " name=[" + p->ImageName() + "]");
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

class OnlineEventTest : public TAppTest {
protected:
    virtual TestServer& Service() { return Server(); }
    void SetUp() override
    {
        TAppTest::SetUp();
        ASSERT_FALSE(Service().URL.empty()) << "the service did not start";
        RegisterReportList();
        // Making events is the administrator's; another planner opens them.
        ASSERT_TRUE(a.GoOnline(Service().URL, "boss", "boss-" + Service().Password)) << a.LastError();
        ASSERT_TRUE(b.GoOnline(Service().URL, "planner", Service().Password)) << b.LastError();
        a.BackoffFirst = b.BackoffFirst = std::chrono::milliseconds(0);
        MakeForm();
        Form->show();
        Form->FormShow();
    }
    void TearDown() override
    {
        a.SetERESTOnline(false);
        b.SetERESTOnline(false);
        Form.reset();
        Use(nullptr);
        UnregisterReportList();
        TAppTest::TearDown();
    }
    void Use(TQVRESTModule* m)
    {
        SetRESTModule(m);
        SetEventSyncModule(m);
    }
    // The open event sent by the first login; its rows on the service checked.
    void Send()
    {
        Use(&a);
        SyncToREST(*Form->Event());
        a.ApplicationIdle();
        a.WaitPersistModified();
        EXPECT_FALSE(a.HasUnsentChanges());
        a.SetERESTOnline(false);
        Use(nullptr);
        const std::string id = GUIDToRESTString(Form->Event()->GetEGUID());
        // No row of any event table lies under an event the service does not hold.
        for (const char* table : kEventTables)
            EXPECT_EQ(Service().Sql(std::string("SELECT count(*) FROM quorvel_") + table +
                                   " WHERE FK_event_ID NOT IN (SELECT Event_ID FROM quorvel_Events)"),
                      "0")
                << table;
        TQV_Event& ev = *Form->Event();
        EXPECT_EQ(Service().Sql("SELECT count(*) FROM quorvel_Guests WHERE FK_event_ID = '" + id + "'"),
                  std::to_string(ev.GetGuestList().GetCount()));
        EXPECT_EQ(Service().Sql("SELECT count(*) FROM quorvel_Guestrelations WHERE FK_event_ID = '" + id + "'"),
                  std::to_string(ev.GetGuestRelationList().Count()));
        if (auto* t = dynamic_cast<TTicketing*>(ev.GetTicketing()))
            EXPECT_EQ(Service().Sql("SELECT count(*) FROM quorvel_Tickets WHERE FK_event_ID = '" + id + "'"),
                      std::to_string(t->Count()));
        if (TReportList* r = ReportListOf(ev))
            EXPECT_EQ(Service().Sql("SELECT count(*) FROM quorvel_Reports WHERE FK_event_ID = '" + id + "'"),
                      std::to_string(r->GetEReportCount()));
    }
    // The event opened from the service by the second login, in place of the open one.
    void Load(const TGUID& guid)
    {
        Use(&b);
        ServerEventSelection() = [guid](TGUID& chosen, bool) {
            chosen = guid;
            return true;
        };
        Dialogs->Answers = {mrNo};
        ASSERT_TRUE(Form->LoadServerEvent(guid, false));
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front();
        ASSERT_EQ(Form->Event()->GetEGUID(), guid);
        b.SetERESTOnline(false);
        Use(nullptr);
    }
    // Saved as name and opened again: the same event.
    void SaveAndReopen(const std::string& name, const std::string& expected)
    {
        SCOPED_TRACE(name);
        const std::string file = Path(name);
        Dialogs->Files = {file};
        Form->SaveEventAs();
        ASSERT_EQ(Form->GetELoadedEventFileName(), file);
        Dialogs->Answers = {mrNo};
        Form->OpenEventFile(file);
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front();
        EXPECT_EQ(Difference(expected, Dump(*Form->Event())), "");
        EXPECT_EQ(Difference(FRolesBefore, DumpRoles(*Form)), "");
    }
    // The whole trip: sent, opened from the service, saved as both kinds of file.
    void RoundTrip()
    {
        const std::string before = Dump(*Form->Event());
        FRolesBefore = DumpRoles(*Form);
        const TGUID guid = Form->Event()->GetEGUID();
        Send();
        Load(guid);
        EXPECT_EQ(Difference(before, Dump(*Form->Event())), "");
        EXPECT_EQ(Difference(FRolesBefore, DumpRoles(*Form)), "");
        SaveAndReopen("saved.qve", before);
        Load(guid);
        SaveAndReopen("saved.qvex", before);
    }

    // One event with every kind of object and field a planner makes, open in the window.
    void MakeRichEvent()
    {
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
        TQV_Event& ev = *Form->Event();
        ev.SetField("EVENTNAME", "Mariage d'Anaïs & Jérôme");
        ev.SetField("EVT_FISH_COST", "12.50");
        ev.GetEventPlanData().SetField("PLAN_STEP1", "Vin d'honneur à 18h");
        ev.GetEventBudgetData().SetField("BUDGET_TOTAL", "14500.00");

        const char* const names[][2] = {{"Jean-Pierre", "Lefèvre"}, {"Jürgen", "Strauß"}, {"Zoé", "Orléans"}};
        std::vector<TQV_Guest*> g;
        for (const auto& n : names) {
            g.push_back(ev.AddNewGuest());
            g.back()->GetDataset()->SetField("FIRSTNAME", n[0]);
            g.back()->GetDataset()->SetField("SURNAME", n[1]);
            g.back()->GetDataset()->SetField("CITY", "Orléans");
            g.back()->SetInvited(true);
        }
        g[0]->GetDataset()->SetField("NOTES", "Allergie: noix & \xC2\xABlait\xC2\xBB");
        g[1]->GetDataset()->SetField("IMPORT_TABLEWISH", "près de la fenêtre");
        g[2]->SetGuestState(csConfirmed);

        // The roles a planner made, and a group's role numbered past one a removed group had.
        auto* roles = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
        ASSERT_NE(roles, nullptr);
        TQV_Role* band = roles->RoleList().AddRole(roles->RoleList().NextFreeId(), "Musiciens", false, TGUID{});
        ASSERT_NE(band, nullptr);
        TQV_GuestGroup* neighbours = ev.GetGuestGroupList().GroupByIDOrNew("Voisins");
        TQV_GuestGroup* family = ev.GetGuestGroupList().GroupByIDOrNew("Famille Strauß & <Co>");
        ev.GetGuestGroupList().RemoveGroup(neighbours);
        ASSERT_NE(family->FGroupRole, nullptr);
        ASSERT_GT(family->FGroupRole->GetRoleID(), roles->RoleList().NextFreeId());
        band->AddMemberRole(family->FGroupRole->GetRoleID());
        family->GetDataset()->SetField("GROUPINFO", "Arrivent la veille");
        family->GetDataset()->SetField("IMAGE", GUIDToString(IntToGUID(215)));
        g[2]->GetDataset()->SetField("IMAGE", GUIDToString(IntToGUID(7)));
        g[1]->SetGroupByGUID(family->GetGUID());
        g[2]->SetGroupByGUID(family->GetGUID());

        g[0]->AddEscortLink(g[1], TPreference(5));
        ev.GetGuestRelationList().SetRelation(g[1], g[2], "LINK1", -3, false);

        TRoomList* rooms = EventRooms(&ev);
        TQV_Group* room = rooms->AddRoom("Salle des fêtes");
        TQV_Object* table = room->AddChild(TableFactory().CreateRoundTable(4, 150, "", false));
        table->MoveAbsolute(400, 300);
        table->FHint = "Table d'honneur";
        room->AddChild(TableFactory().CreateRectTable(2, 3, 2, 3, 2, 3, "", 1, 0, true))->MoveAbsolute(800, 300);
        room->AddChild(TableFactory().CreateEllipticTable(8, 320, 200, "", false))->MoveAbsolute(400, 800);
        room->AddChild(TableFactory().CreateDancefloor(3, 2, "rcdfloor", 0, 0))->MoveAbsolute(900, 900);
        TQV_ObjectList seats;
        room->GetSeats(seats);
        ASSERT_FALSE(seats.empty());
        ev.GetEventSeating()->SeatGuest(static_cast<TQV_Seat*>(seats[0]), g[0]);
        static_cast<TQV_Seat*>(seats[1])->SetSeatAuth(TAuthCategory(2));
        room->AddPrintArea("Entrée", TQVRect::Create(0, 0, 300, 200));

        ASSERT_NE(ev.GetTicketing(), nullptr);
        ev.GetTicketing()->SetTicketNumber(g[0], 42);
        ev.GetTicketing()->TicketPrinted(g[0]);
        ev.GetTicketing()->SetTicketNumber(g[1], 43);
        // Scanned at the door.
        TGuestTicketLink* scanned = dynamic_cast<TTicketing*>(ev.GetTicketing())->FindTicket(g[1]);
        ASSERT_NE(scanned, nullptr);
        scanned->FTicketingStates.Include(tsTicketHasBeenScanned);
        scanned->FTicketScanCount = 1;
        scanned->FScanTimestamp = int64_t(1780000000) * 1000;

        ASSERT_NE(ReportListOf(ev), nullptr);
        ReportListOf(ev)->NewReport(TGUID::NewGUID(), "", "Plan de table");
    }

    // A new event with a room "Salle" shown in a pane and its tables in a row, sent by the
    // first login; the room.
    TRoom* SentRoomWithTables(int count, int32_t apart)
    {
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
        TQV_Group* hall = EventRooms(Form->Event())->AddRoom("Salle");
        hall->AddView();
        for (int i = 0; i < count; ++i)
            hall->AddChild(TableFactory().CreateRoundTable(4, 150, "", false))->MoveAbsolute(200 + apart * i, 300);
        Send();
        return hall->GetRoom();
    }
    // The first login online again; what it tells as refused is collected in told.
    void OnlineTellingRefusals(std::vector<std::string>& told)
    {
        Use(&a);
        a.SetERESTOnline(true);
        a.OnUnsentChanges = [&told](const std::string&, const std::vector<std::string>& refused) {
            told.insert(told.end(), refused.begin(), refused.end());
        };
    }
    // The room's first table moved 40 to the right in the designer, as the planner's keys do.
    void DesignerMovesTheFirstTable(TRoom& room)
    {
        TTableView* pane = Form->TableViews().front();
        pane->SetViewmode(vmRoomDesigner);
        pane->FQVView->ClearSelection();
        pane->FQVView->SelectObject(room.GetGroup()->GetChild(0), false);
        pane->FQVView->MoveSelection(40, 0);
    }
    // After each road and the next send nothing is unsent and the service holds what the
    // program shows (service() and program() say it alike).
    struct TRoad {
        const char* road;
        std::function<void()> change;
    };
    void ExpectEachRoadReachesTheService(const std::vector<TRoad>& roads, const std::function<std::string()>& program,
                                         const std::function<std::string()>& service)
    {
        for (const TRoad& r : roads) {
            SCOPED_TRACE(r.road);
            const std::string before = program();
            r.change();
            if (program() == before) {
                ADD_FAILURE() << "the road changed nothing";
                continue;
            }
            a.ApplicationIdle();
            a.WaitPersistModified();
            EXPECT_FALSE(a.HasUnsentChanges());
            EXPECT_EQ(service(), program());
        }
    }

    TQVRESTModule a, b;
    std::string FRolesBefore;
};

// One event with every kind of object and field a planner makes.
// A role that goes leaves the seats it marked on the service too, not only in the window.
TEST_F(OnlineEventTest, ARoleRemovedLeavesNoSeatMarkedWithItOnTheService)
{
    Dialogs->Answers = {mrNo};
    Form->NewEvent();
    TQV_Event& ev = *Form->Event();
    auto* roles = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(roles, nullptr);
    TQV_Role* band = roles->RoleList().AddRole(roles->RoleList().NextFreeId(), "Musiciens", false, TGUID{});
    ASSERT_NE(band, nullptr);
    const std::string marked = "role-id=\"" + std::to_string(band->GetRoleID()) + "\"";
    TQV_Group* room = EventRooms(&ev)->AddRoom("Salle");
    room->AddChild(TableFactory().CreateRoundTable(4, 150, "", false));
    TQV_ObjectList seats;
    room->GetSeats(seats);
    ASSERT_FALSE(seats.empty());
    static_cast<TQV_Seat*>(seats[0])->SetSeatRole(TSeatRole(band->GetRoleID()));
    Send();
    const std::string layout = "SELECT Layout_data FROM quorvel_EventRoomlayouts WHERE FK_event_ID = '" +
                               GUIDToRESTString(ev.GetEGUID()) + "'";
    ASSERT_NE(Service().Sql(layout).find(marked), std::string::npos);

    Use(&a);
    a.SetERESTOnline(true);
    roles->RemoveRole(band);
    EXPECT_EQ(static_cast<TQV_Seat*>(seats[0])->GetSeatRole(), -1);
    a.ApplicationIdle();
    a.WaitPersistModified();
    EXPECT_EQ(Service().Sql(layout).find(marked), std::string::npos) << Service().Sql(layout);
    a.SetERESTOnline(false);
    Use(nullptr);
}

// Each room of the open event, named and drawn, a line each: as the program holds it, or
// as the service's rows hold it. The plan's own extent is left out: every view that shows
// the room fits it to the objects again.
std::string RoomLines(std::vector<std::string> lines)
{
    static const std::regex extent(R"((\|<group [^>]*?) width="-?\d+" height="-?\d+")");
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (std::string& l : lines) {
        std::replace(l.begin(), l.end(), '\n', ' ');
        out += (out.empty() ? "" : "\n") +
               std::regex_replace(l, extent, "$1", std::regex_constants::format_first_only);
    }
    return out;
}

std::string ProgramRooms(TQV_Event& ev)
{
    std::vector<std::string> lines;
    TRoomList* rooms = EventRooms(&ev);
    for (int32_t i = 0; i < rooms->GetCount(); ++i) {
        const TRoom* r = rooms->GetRoom(i);
        lines.push_back(GUIDToRESTString(r->GetGUID()) + "|" + r->GetName() + "|" + r->GetAsXML());
    }
    return RoomLines(lines);
}

std::string ServiceRooms(TestServer& service, const TGUID& event)
{
    const std::string rows =
        service.Sql("SELECT FK_roomlayout_ID || '|' || Layout_name || '|' || replace(Layout_data, char(10), ' ') FROM "
                    "quorvel_EventRoomlayouts WHERE FK_event_ID = '" +
                    GUIDToRESTString(event) + "'");
    std::vector<std::string> lines;
    std::istringstream in(rows);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            lines.push_back(l);
    return RoomLines(lines);
}

class TRenaming : public IQVCommandDialogs {
public:
    bool Query(const std::string&, std::string& value) override
    {
        value = "Grande salle";
        return true;
    }
};

// The label editor types its text and takes it.
class TLabelTyping : public IQVRoomPaneDialogs {
public:
    void PrintRoom(TQV_ViewControl&) override {}
    void SavePDF(TQV_ViewControl&) override {}
    bool EditLabel(TQV_LabelObject& label) override
    {
        label.SetText(Text);
        return true;
    }
    std::string Text;
};

// Whatever window or command changes a room of an online event, the room reaches the
// service with the next send: its rows are then the rooms the program shows.
TEST_F(OnlineEventTest, EveryRoadThatChangesARoomReachesTheService)
{
    TQV_Group* hall = SentRoomWithTables(3, 300)->GetGroup();
    TQV_Event& ev = *Form->Event();
    const TGUID guid = ev.GetEGUID();
    ASSERT_EQ(ServiceRooms(Service(), guid), ProgramRooms(ev));

    Use(&a);
    a.SetERESTOnline(true);
    ASSERT_FALSE(Form->TableViews().empty());
    TTableView* pane = Form->TableViews().front();
    pane->SetViewmode(vmRoomDesigner);
    TQV_ViewControl& view = *pane->FQVView;
    auto table = [&](int i) { return hall->GetChild(i); };
    auto select = [&](std::initializer_list<int> which) {
        view.ClearSelection();
        for (int i : which)
            view.SelectObject(table(i), false);
    };
    auto command = [&](const char* name) {
        pane->UpdateActions();
        QAction* act = pane->FindAction(name);
        ASSERT_NE(act, nullptr) << name;
        ASSERT_TRUE(act->isEnabled()) << name;
        act->trigger();
        QApplication::processEvents();
    };
    auto roomTab = [&] {
        QTabBar* bar = Form->PageControl1->tabBar();
        Form->PageControl1ContextPopup(bar->tabRect(Form->PageControl1->indexOf(pane)).center());
    };
    Form->Commands().SetDialogs(std::make_unique<TRenaming>());
    auto seat = [&](int t, int i) { return static_cast<TQV_Table*>(table(t))->GetTableSeat(i); };
    // The object under a right click, as the context menu's commands see it.
    auto contextAt = [&](TQV_Object* o, TQVPoint at) {
        const QPoint p(at.X, at.Y);
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, view.mapToGlobal(p));
        QApplication::sendEvent(&view, &e);
        QApplication::processEvents();
        for (QMenu* m : {pane->GuestMode_PopupMenu, pane->DesignMode_PopupMenu})
            m->hide();
        ASSERT_EQ(view.ContextMenuObject(), o);
    };
    auto contextOn = [&](TQV_Object* o) {
        ASSERT_NE(o, nullptr);
        const TQVRect r = view.ViewToScreen(o->GetObjectWorldRect());
        contextAt(o, TQVPoint{r.X + r.Width / 2, r.Y + r.Height / 2});
    };
    // The next prompt form takes these values and OK.
    auto answerPrompt = [](std::vector<std::pair<std::string, std::string>> fields) {
        QTimer::singleShot(0, [fields] {
            TDynamicPromptForm* dlg = ActiveDynamicPrompt();
            ASSERT_NE(dlg, nullptr);
            for (const auto& [name, value] : fields)
                dlg->SetFieldValue(name, value);
            dlg->OkAction->trigger();
        });
    };
    TLabelTyping labels;
    SetRoomPaneDialogs(&labels);
    // The next text dialog takes this text and OK.
    auto typeText = [](const char* text) {
        QTimer::singleShot(0, [text] {
            auto* dlg = qobject_cast<TFormTextInput*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->RichEdit1()->setPlainText(QString::fromUtf8(text));
            dlg->OKButton()->click();
        });
    };
    // A point of the view right of every table, where nothing lies.
    auto emptySpot = [&] {
        const TQVRect r = view.ViewToScreen(TQVRect{1400, 250, 10, 10});
        return QPoint(r.X, r.Y);
    };
    auto lastOf = [&](const std::function<bool(TQV_Object*)>& is) -> TQV_Object* {
        for (int i = hall->GetChildCount() - 1; i >= 0; --i)
            if (is(hall->GetChild(i)))
                return hall->GetChild(i);
        return nullptr;
    };
    auto shape = [&] {
        return lastOf([](TQV_Object* o) { return dynamic_cast<TQV_ShapeObject*>(o) != nullptr; });
    };
    // The shape selected alone, as a click in the designer leaves it, for the pane's boxes.
    auto shapeSelected = [&] {
        if (!shape())
            return false;
        view.ClearSelection();
        view.SelectObject(shape(), true);
        pane->UpdateActions();
        return true;
    };
    auto shapeColoured = [&](auto& box, uint32_t colour) {
        ASSERT_TRUE(shapeSelected());
        box.SetActiveGPColor(colour);
        box.OnChanged();
    };

    const std::vector<TRoad> roads = {
        {"a table moved with the keys", [&] { select({0}); view.MoveSelection(40, 20); }},
        {"a table turned in the angle box", [&] { select({1}); pane->UpDown2->setValue(45); }},
        {"a table brought to the front", [&] { select({0}); command("TO_FRONT"); }},
        {"a table one step back", [&] { select({2}); command("ONE_TO_BACK"); }},
        {"tables grouped", [&] { select({0, 1}); command("GROUP_OBJECTS"); }},
        {"a group undone", [&] {
             for (int i = 0; i < hall->GetChildCount(); ++i)
                 if (hall->GetChild(i)->GetChildCount() > 0 && !hall->GetChild(i)->IsTable())
                     view.SelectObject(hall->GetChild(i), true);
             command("UNGROUP_OBJECTS");
         }},
        {"a table duplicated", [&] { select({2}); command("DUPLICATE_SELECTION"); }},
        {"a table removed in the designer", [&] { select({0}); command("REMOVEOBJECT"); }},
        {"a room added", [&] { Form->Commands().ADDROOMExecute(); }},
        {"the room renamed", [&] { roomTab(); Form->Commands().RENAMEROOMExecute(); }},
        {"a room removed", [&] {
             TQV_Group* added = EventRooms(&ev)->GetRoomGroup(1);
             auto* other = dynamic_cast<TTableView*>(added->GetView(0));
             ASSERT_NE(other, nullptr);
             QTabBar* bar = Form->PageControl1->tabBar();
             Form->PageControl1ContextPopup(bar->tabRect(Form->PageControl1->indexOf(other)).center());
             Dialogs->Answers = {mrYes};
             Form->Commands().REMOVEROOMExecute();
         }},
        {"a table renamed in its properties", [&] {
             contextOn(table(0));
             answerPrompt({{"AUTOMATIC", "0"}, {"TABLENAME", "Tisch Ost"}});
             command("TABLE_PROPERTIES");
         }},
        {"a table's seat order in its properties", [&] {
             contextOn(table(0));
             answerPrompt({{"SEATORDER", "1"}});
             command("TABLE_PROPERTIES");
         }},
        {"a label added", [&] {
             contextOn(table(0));
             labels.Text = "Tisch für Ehrengäste";
             command("ADD_OBJECTLABEL");
         }},
        {"a label's text edited", [&] {
             ASSERT_EQ(table(0)->GetLabelCount(), 1);
             TQV_Object* label = table(0)->GetLabel(0);
             // A label is hit where it was drawn last.
             view.grab();
             TQVRectF at;
             ASSERT_TRUE(label->GetLabelHitRect(at));
             contextAt(label, view.ViewToScreen(TQVPoint{int32_t(at.X + at.Width / 2), int32_t(at.Y + at.Height / 2)}));
             labels.Text = "Ehrentisch";
             command("LABEL_PROPERTIES");
         }},
        {"a seat given an id", [&] {
             contextOn(seat(2, 1));
             answerPrompt({{"QUERYRESULT", "A7"}});
             command("SEAT_SETID");
         }},
        {"a seat made the first", [&] {
             contextOn(seat(2, 2));
             command("SEAT_FIRST");
         }},
        {"a seat hidden", [&] {
             contextOn(seat(2, 3));
             command("SEAT_HIDDEN");
         }},
        {"a table mirrored", [&] {
             contextOn(table(2));
             command("MIRROR_V");
         }},
        {"a table turned right", [&] {
             contextOn(table(2));
             command("ROTATE_RIGHT");
         }},
        {"a table copied and pasted", [&] {
             select({2});
             command("COPY_SELECTION");
             command("INSERT_FROM_CLIPBOARD");
         }},
        {"a table removed from its context menu", [&] {
             contextOn(table(0));
             Form->Commands().REMOVETABLEExecute(nullptr);
         }},
        {"a text placed with its tool", [&] {
             command("TOOL_TEXTOBJECT");
             typeText("Bienvenue");
             QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, emptySpot());
             command("TOOL_SELECT");
         }},
        {"a text's text edited in its properties", [&] {
             TQV_Object* text = lastOf([](TQV_Object* o) { return dynamic_cast<TQV_TextObject*>(o) != nullptr; });
             ASSERT_NE(text, nullptr);
             contextOn(text);
             typeText("Willkommen, 1,5 m");
             command("TEXT_PROPERTIES");
         }},
        {"a rectangle drawn with its tool", [&] {
             command("TOOL_RECTOBJECT");
             const QPoint from = emptySpot();
             QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from);
             QTest::mouseMove(&view, from + QPoint(60, 40));
             QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 40));
             command("TOOL_SELECT");
         }},
        {"a shape's size in its properties", [&] {
             contextOn(shape());
             answerPrompt({{"WIDTH", "333"}});
             command("GRAPH_PROPERTIES");
         }},
        {"a shape's line width", [&] {
             ASSERT_TRUE(shapeSelected());
             const int i = pane->LineWidthCombo->findData(7);
             pane->LineWidthCombo->setCurrentIndex(i);
             emit pane->LineWidthCombo->activated(i);
         }},
        {"a shape's fill colour", [&] { shapeColoured(*pane->QVColorBox2, 0xFF20A040); }},
        {"a shape's line colour", [&] { shapeColoured(*pane->QVColorBox1, 0xFFA02040); }},
    };
    ExpectEachRoadReachesTheService(roads, [&] { return ProgramRooms(ev); },
                                    [&] { return ServiceRooms(Service(), guid); });
    SetRoomPaneDialogs(nullptr);
    a.SetERESTOnline(false);
    Use(nullptr);
}

// Another planner moved a table while this one moved another in the designer: the plan is
// one property of the room's row, so this planner's change meets theirs. The planner is
// told, the room shows the stored plan and the change counts as unsent until given up;
// then the service and the program hold one room.
TEST_F(OnlineEventTest, ARoomEditRefusedForAnotherPlannersChangeShowsTheStoredRoom)
{
    TRoom* room = SentRoomWithTables(2, 400);
    TQV_Event& ev = *Form->Event();
    const TGUID guid = ev.GetEGUID();
    TQV_Group* hall = room->GetGroup();
    hall->GetChild(1)->MoveRelative(0, 200);
    const std::string theirs = ProgramRooms(ev);
    ASSERT_LT(b.PerformUpdateJson(room->GetRESTURI(), {{"Layout_data", room->GetAsXML()}}), 300);
    hall->GetChild(1)->MoveRelative(0, -200);

    std::vector<std::string> told;
    OnlineTellingRefusals(told);
    DesignerMovesTheFirstTable(*room);
    a.ApplicationIdle();
    a.WaitPersistModified();
    EXPECT_EQ(told, std::vector<std::string>{room->GetRESTURI()});
    EXPECT_TRUE(a.HasUnsentChanges());
    EXPECT_EQ(ProgramRooms(ev), theirs);
    EXPECT_EQ(ServiceRooms(Service(), guid), theirs);
    a.DiscardRefusedChanges();
    a.ApplicationIdle();
    a.WaitPersistModified();
    EXPECT_FALSE(a.HasUnsentChanges());
    EXPECT_EQ(ProgramRooms(ev), theirs);
    EXPECT_EQ(ServiceRooms(Service(), guid), theirs);
    a.OnUnsentChanges = nullptr;
    a.SetERESTOnline(false);
    Use(nullptr);
}

// Another planner renamed the room while this one moves a table in the designer. The name
// is a field of the row and an attribute of its plan; whoever wrote it, both programs and
// the service end with one room, and a change that does not hold is told.
TEST_F(OnlineEventTest, ARoomRenamedByAnotherPlannerWhileATableMovesEndsTheSameEverywhere)
{
    struct Case {
        const char* what;
        bool planToo; // the other program writes the name into the plan as well
    };
    for (const Case& c : {Case{"the name alone", false}, Case{"the name and its plan", true}}) {
        SCOPED_TRACE(c.what);
        TRoom* room = SentRoomWithTables(2, 400);
        TQV_Event& ev = *Form->Event();
        const TGUID guid = ev.GetEGUID();
        nlohmann::ordered_json rename = {{"Layout_name", "Salle B"}};
        if (c.planToo) {
            room->SetName("Salle B");
            rename["Layout_data"] = room->GetAsXML();
            room->SetName("Salle");
        }
        ASSERT_LT(b.PerformUpdateJson(room->GetRESTURI(), rename), 300);

        std::vector<std::string> told;
        OnlineTellingRefusals(told);
        DesignerMovesTheFirstTable(*room);
        const int32_t moved = room->GetGroup()->GetChild(0)->GetTopLeft().X;
        for (int send = 0; send < 2; ++send) {
            a.ApplicationIdle();
            a.WaitPersistModified();
        }
        if (told.empty()) {
            EXPECT_FALSE(a.HasUnsentChanges());
            EXPECT_EQ(room->GetGroup()->GetChild(0)->GetTopLeft().X, moved); // the move holds
        } else {
            EXPECT_EQ(told, std::vector<std::string>{room->GetRESTURI()});
            EXPECT_TRUE(a.HasUnsentChanges());
            a.DiscardRefusedChanges();
        }
        a.ApplicationIdle();
        a.WaitPersistModified();
        EXPECT_FALSE(a.HasUnsentChanges());
        EXPECT_EQ(room->GetName(), "Salle B");
        std::string service = ServiceRooms(Service(), guid);
        if (!c.planToo) // the plan's copy of the name is left to the programs, which read the name column
            service = std::regex_replace(service, std::regex(R"(name="Salle" >)"), R"(name="Salle B" >)");
        EXPECT_EQ(service, ProgramRooms(ev));
        a.OnUnsentChanges = nullptr;
        a.SetERESTOnline(false);
        Use(nullptr);
    }
}

TEST_F(OnlineEventTest, AnEventWithEveryKindOfObjectComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(MakeRichEvent());
    RoundTrip();
}

// Random events of the model's own commands take the service road as well.
TEST_F(OnlineEventTest, RandomEventsComeBackFromTheServiceAsTheyWereSent)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 rnd(seed);
        std::vector<std::string> log;
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
        for (int i = 0; i < 40; ++i)
            TEventGenerator::Step(*Form->Event(), rnd, log);
        std::string steps;
        for (const std::string& s : log)
            steps += s + " ";
        SCOPED_TRACE("seed " + std::to_string(seed) + " commands " + steps);
        RoundTrip();
    }
}

// Whatever changes a report of an online event, the service holds the change after the
// next send: a report's settings changed whether or not its row was read back, its name,
// a definition file imported, a report removed.
TEST_F(OnlineEventTest, EveryRoadThatChangesAReportReachesTheService)
{
    Dialogs->Answers = {mrNo};
    Form->NewEvent();
    TQV_Event& ev = *Form->Event();
    TReportList& list = *ReportListOf(ev);
    list.NewReport(TGUID::NewGUID(), "", "Plan de table");
    Send();
    const std::string id = GUIDToRESTString(ev.GetEGUID());
    // Every report as its row would hold it, by its id.
    auto program = [&] {
        std::string out;
        for (TQV_Report* r : list.GetSortedReports()) {
            std::unique_ptr<TGenericDataSet> row;
            r->GetDBData(row);
            std::string data = row->GetField("Report_data");
            // As the service's shell prints it: without the last line feed.
            while (!data.empty() && data.back() == '\n')
                data.pop_back();
            out += row->GetField("Report_ID") + " " + row->GetField("Report_name") + " [" + data + "]\n";
        }
        return out;
    };
    auto service = [&] {
        std::string out;
        for (TQV_Report* r : list.GetSortedReports()) {
            const std::string rid = GUIDToRESTString(r->GetEGUID());
            const std::string where = " FROM quorvel_Reports WHERE FK_event_ID = '" + id + "' AND Report_ID = '" + rid + "'";
            if (Service().Sql("SELECT count(*)" + where) != "1")
                out += rid + " missing\n";
            else
                out += rid + " " + Service().Sql("SELECT Report_name" + where) + " [" +
                       Service().Sql("SELECT Report_data" + where) + "]\n";
        }
        return out + Service().Sql("SELECT count(*) FROM quorvel_Reports WHERE FK_event_ID = '" + id + "'");
    };
    const std::string file = Path("tischkarten.qvx");
    Use(&a);
    a.SetERESTOnline(true);
    TQV_Report* added = nullptr;
    const std::vector<TRoad> roads = {
        {"a stored report's setting", [&] { list.GetReport(0)->EReportdata().SetField("RPT_TITLE", "Sitzplan 1,5"); }},
        {"a report added", [&] { added = list.NewReport(TGUID::NewGUID(), "", "Liste"); }},
        {"a setting of a report not read back", [&] { added->EReportdata().SetField("RPT_TITLE", "Gäste"); }},
        {"a report renamed", [&] { added->SetEName("Gästeliste"); }},
        {"a definition file imported", [&] {
             TQV_Event other;
             TQV_Report made(other, "");
             made.EReportdata().SetField("RPT_NAME", "Tischkarten");
             made.EReportdata().SetField("RPT_TITLE", "Karten");
             made.SaveReport(file);
             list.ImportReportFile(file);
         }},
        {"a report removed", [&] { list.RemoveReport(added); }},
    };
    ExpectEachRoadReachesTheService(roads, [&] { return program() + std::to_string(list.GetEReportCount()); },
                                    service);
    a.SetERESTOnline(false);
    Use(nullptr);
}

// Another planner changed the report's settings while this one had the settings dialog
// open: the apply is refused and the planner told that the stored settings are shown;
// they stay the other planner's, here and on the service, and nothing sends the settings
// from before the dialog over them.
TEST_F(OnlineEventTest, AReportApplyRefusedForAnotherPlannersChangeLeavesTheirs)
{
    Dialogs->Answers = {mrNo};
    Form->NewEvent();
    TQV_Event& ev = *Form->Event();
    TQV_Report* report = ReportListOf(ev)->NewReport(TGUID::NewGUID(), "", "Plan de table");
    report->EReportdata().SetField("RPT_TITLE", "Alt");
    Send();
    Use(&a);
    a.SetERESTOnline(true);
    const std::string where = " FROM quorvel_Reports WHERE FK_event_ID = '" + GUIDToRESTString(ev.GetEGUID()) + "'";
    {
        TQV_Event other;
        TQV_Report theirs(other, "");
        theirs.EReportdata().SetField("RPT_NAME", "Plan de table");
        theirs.EReportdata().SetField("RPT_TITLE", "Von B");
        std::unique_ptr<TGenericDataSet> row;
        theirs.GetDBData(row);
        ASSERT_LT(b.PerformUpdateJson(report->GetRESTURI(), {{"Report_data", row->GetField("Report_data")}}), 300);
    }
    TReportForm1 form;
    std::string error;
    form.ShowError = [&error](const std::string& m) { error = m; };
    form.PrepareFor(*report);
    form.Frame()->localdata()->SetField("RPT_TITLE", "Von A");
    form.Frame()->SetModified(true);
    form.setResult(-1);
    form.Action("CLOSE_OK")->trigger();
    EXPECT_EQ(form.result(), -1);
    EXPECT_NE(error.find("412"), std::string::npos) << error;
    a.ApplicationIdle();
    a.WaitPersistModified();
    a.ApplicationIdle();
    a.WaitPersistModified();
    const std::string stored = Service().Sql("SELECT Report_data" + where);
    EXPECT_NE(stored.find("<RPT_TITLE>Von B</RPT_TITLE>"), std::string::npos) << stored;
    EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), "Von B");
    a.SetERESTOnline(false);
    Use(nullptr);
}

// The other planner's program is qvdesk itself, a process of its own with a home of its
// own: it opens the event from the service and saves it as both kinds of file, which this
// window opens.
class OnlineEventInQvdeskTest : public OnlineEventTest {
protected:
    TestServer& Service() override { return FService; }
    // qvdesk run to its end on the script, logged in to the service as the planner, in a
    // home and with the shipped files of its own under out.
    void RunQvdesk(const std::filesystem::path& out, const std::vector<std::string>& script)
    {
        namespace fs = std::filesystem;
        const fs::path home = out / "home";
        fs::create_directories(home / ".config" / "Quorvel");
        {
            const std::string secrets = (home / ".config" / "Quorvel" / "qvsecrets.ini").string();
            const std::string text =
                "[Secrets]\nSERVICE_USER=\"planner\"\nSERVICE_PASSWORD=\"" + Service().Password + "\"\n";
            const int fd = ::open(secrets.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
            ::close(fd);
            ASSERT_TRUE(written);
        }
        const fs::path data = out / "data";
        fs::copy(std::getenv("QV_DATA_DIR"), data, fs::copy_options::recursive);
        std::string config = ReadAll((data / "qvconfig.ini").string());
        const size_t at = config.find("DB_SERVICE_URL=\n");
        ASSERT_NE(at, std::string::npos);
        config.insert(at + 15, Service().URL);
        WriteAll((data / "qvconfig.ini").string(), config);
        std::string lines;
        for (const std::string& l : script)
            lines += l + "\n";
        WriteAll((out / "script.txt").string(), lines);

        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e)
            if (const char* eq = std::strchr(*e, '='))
                vars[std::string(*e, size_t(eq - *e))] = eq + 1;
        vars["HOME"] = home.string();
        vars["XDG_CONFIG_HOME"] = (home / ".config").string();
        vars["XDG_DATA_HOME"] = (home / ".local" / "share").string();
        vars["XDG_CACHE_HOME"] = (home / ".cache").string();
        vars["QT_QPA_PLATFORM"] = "offscreen";
        vars["LANG"] = "en_US.UTF-8";
        vars["QV_DATA_DIR"] = data.string();
        vars["QV_TEST_HOOK"] = (out / "script.txt").string();
        vars["QV_TEST_OUT"] = out.string();
        std::vector<std::string> envText;
        for (const auto& [k, v] : vars)
            envText.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QV_QVDESK;
        char* argv[] = {program.data(), nullptr};
        const std::string log = (out / "qvdesk.log").string();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ASSERT_EQ(spawned, 0) << program;
        // Until the program ends; the limit only ends a hang on a loaded machine.
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                FAIL() << "qvdesk still running after 10 minutes:\n" << ReadAll(log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "qvdesk ended with " << status << ":\n"
                                                                   << ReadAll(log);
        EXPECT_FALSE(fs::exists(out / "hook-failure.txt")) << ReadAll((out / "hook-failure.txt").string());
    }
    // What the program's test hook wrote of its state.
    static nlohmann::json State(const std::filesystem::path& file)
    {
        const std::string text = ReadAll(file.string());
        return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
    }

    // This event alone: the program opens the service's first event.
    TestServer FService;
};

TEST_F(OnlineEventInQvdeskTest, AnEventOpenedAndSavedByTheProgramComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(MakeRichEvent());
    const std::string before = Dump(*Form->Event());
    FRolesBefore = DumpRoles(*Form);
    const std::string id = GUIDToRESTString(Form->Event()->GetEGUID());
    Send();

    const std::filesystem::path out = Home / "qvdesk";
    const std::string qve = (out / "saved.qve").string(), qvex = (out / "saved.qvex").string();
    ASSERT_NO_FATAL_FAILURE(RunQvdesk(out, {
                                               "dialog action OK_BUTTON",  // the remembered login
                                               "dialog action CLOSE_FORM", // the tip of the day
                                               "action SYNCFROMREST",
                                               "waitevent online",
                                               "state loaded.json",
                                               "file " + qve,
                                               "action SAVEEVENTAS",
                                               "action SYNCFROMREST",
                                               "waitevent online",
                                               "file " + qvex,
                                               "action SAVEEVENTAS",
                                               "state saved.json",
                                               "quit",
                                           }));
    const nlohmann::json loaded = State(out / "loaded.json"), saved = State(out / "saved.json");
    std::string opened = loaded.value("eventFile", "");
    std::erase_if(opened, [](char c) { return c == '{' || c == '}'; });
    EXPECT_EQ(LowerAscii(opened), "qvdb://" + LowerAscii(id));
    EXPECT_EQ(saved.value("eventFile", ""), qvex);
    EXPECT_EQ(saved.value("errors", nlohmann::json::array()), nlohmann::json::array());

    // The program's own sending, polling and closing put nothing under another event.
    EXPECT_EQ(Service().Sql("SELECT count(*) FROM quorvel_Events"), "1");
    for (const char* table : kEventTables)
        EXPECT_EQ(Service().Sql(std::string("SELECT count(*) FROM quorvel_") + table + " WHERE FK_event_ID <> '" +
                                id + "'"),
                  "0")
            << table;

    for (const std::string& file : {qve, qvex}) {
        SCOPED_TRACE(file);
        Dialogs->Answers = {mrNo};
        Form->OpenEventFile(file);
        ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front();
        ASSERT_EQ(Form->GetELoadedEventFileName(), file);
        EXPECT_EQ(Difference(before, Dump(*Form->Event())), "");
        EXPECT_EQ(Difference(FRolesBefore, DumpRoles(*Form)), "");
    }
}

} // namespace
} // namespace qv::testing
