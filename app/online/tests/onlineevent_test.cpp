// An event through the project's own service and back, as two program runs see it:
// the planner sends the event, another login opens it from the service in the same
// window, saves it as an event file and an event container and opens those again.
// Every kind of object and field comes back, stored under the event's own id.

#include "app/shellseams.h"
#include "app/tests/support/appfixture.h"
#include "app/tests/support/eventgenerator.h"
#include "core/widgets/msgdlg.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"
#include "reports/reportdata.h"

#include <QApplication>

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
    void SetUp() override
    {
        TAppTest::SetUp();
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        RegisterReportList();
        // Making events is the administrator's; another planner opens them.
        ASSERT_TRUE(a.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << a.LastError();
        ASSERT_TRUE(b.GoOnline(Server().URL, "planner", Server().Password)) << b.LastError();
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
            EXPECT_EQ(Server().Sql(std::string("SELECT count(*) FROM quorvel_") + table +
                                   " WHERE FK_event_ID NOT IN (SELECT Event_ID FROM quorvel_Events)"),
                      "0")
                << table;
        TQV_Event& ev = *Form->Event();
        EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE FK_event_ID = '" + id + "'"),
                  std::to_string(ev.GetGuestList().GetCount()));
        EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guestrelations WHERE FK_event_ID = '" + id + "'"),
                  std::to_string(ev.GetGuestRelationList().Count()));
        if (auto* t = dynamic_cast<TTicketing*>(ev.GetTicketing()))
            EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Tickets WHERE FK_event_ID = '" + id + "'"),
                      std::to_string(t->Count()));
        if (TReportList* r = ReportListOf(ev))
            EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Reports WHERE FK_event_ID = '" + id + "'"),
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

    TQVRESTModule a, b;
    std::string FRolesBefore;
};

// One event with every kind of object and field a planner makes.
TEST_F(OnlineEventTest, AnEventWithEveryKindOfObjectComesBackWhole)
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

} // namespace
} // namespace qv::testing
