// Every field a mapped object hands over is a property of its entity on the
// project's service, or one of the fields the program keeps to itself; and the
// object's own address is the address the service gives the stored entity.

#include "cards/cardobjs.h"
#include "core/inifiles.h"
#include "core/texts.h"
#include "event/eventdata.h"
#include "event/guestrelations.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "event/seatingslot.h"
#include "event/tickets.h"
#include "eventfakes.h"
#include "eventxmlfixture.h"
#include "app/tests/support/eventgenerator.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "online/restinifile.h"
#include "online/restmodule.h"
#include "online/users.h"
#include "reports/reportdata.h"
#include "online/tests/support/testserver.h"
#include "seating/seating.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <tuple>

namespace qv {
namespace {

// Fields that stay in the program: the record's own note of its address, the
// guest's display name (made from the name fields), the audit stamps a picture
// keeps (the service writes its own).
const std::set<std::string> kLocalEverywhere = {"__resturi"};
const std::map<std::string, std::set<std::string>> kLocalOnly = {
    {"Guest", {"NAME"}},
    {"Image", {"Ts_create", "Ts_modif", "Created_by", "Modified_by"}},
};
bool IsAuditName(const std::string& name)
{
    return name == "Ts_create" || name == "Ts_modif" || name == "Created_by" || name == "Modified_by";
}
bool KeptLocal(const std::string& entity, const std::string& field)
{
    if (kLocalEverywhere.count(field))
        return true;
    auto it = kLocalOnly.find(entity);
    return it != kLocalOnly.end() && it->second.count(field);
}
// The text column that carries the fields an entity has no column for, if it has one.
const TRESTPropertyMetadata* Carrier(const TRESTEntityMetadata& type)
{
    for (const char* name : {"Guest_data", "Group_data", "EVT_DATA"})
        if (const TRESTPropertyMetadata* p = type.Property(name))
            return p;
    return nullptr;
}

class FieldCoverageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        SetRESTModule(&module);
        // The administrator writes every entity set, events and card designs included.
        ASSERT_TRUE(module.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << module.LastError();
        event = std::make_unique<TQV_Event>(TGUID::NewGUID());
        module.SetERESTOnline(true);
    }
    void TearDown() override
    {
        event.reset();
        host.FEvent = nullptr;
        SetRESTModule(nullptr);
        SetSeatingFactory(nullptr);
    }

    static std::string ConfigFile() { return std::string(std::getenv("QV_DATA_DIR")) + "/qvconfig.ini"; }
    // Every field of a record type the shipped configuration declares.
    static std::vector<std::string> DeclaredFields(const std::string& section)
    {
        TUTF8IniFile ini(ConfigFile());
        std::vector<std::string> keys;
        ini.ReadSection(section, keys);
        return keys;
    }
    static std::string SampleValue(const std::string& kind)
    {
        if (kind == "Boolean")
            return "1";
        if (kind == "Integer" || kind == "Role")
            return "3";
        if (kind == "Amount")
            return "12.50";
        if (kind == "Date")
            return "2026-05-01";
        if (kind == "DateTime")
            return "2026-05-01 18:30:00";
        if (kind == "Time")
            return "18:30";
        return "text";
    }

    // Names the undeclared fields of obj, with the fields kept local taken out.
    std::vector<std::string> Undeclared(IQV_RESTObject& obj)
    {
        const std::string entity = obj.GetRESTEntity();
        const TRESTEntityMetadata* type = module.EntityType(entity);
        if (!type)
            return {"(no entity " + entity + ")"};
        std::unique_ptr<TGenericDataSet> data;
        obj.GetDBData(data);
        std::vector<std::string> missing;
        for (const std::string& f : data->GetFieldList())
            if (!type->Property(f) && !KeptLocal(entity, f) && !Carrier(*type))
                missing.push_back(f);
        return missing;
    }
    // Stores obj and compares its address with the one the service answers.
    void ExpectStoredAtItsAddress(IQV_RESTObject& obj)
    {
        const std::string before = obj.GetRESTURI();
        if (module.ExistsRESTObject(&obj) != 200) {
            ASSERT_EQ(module.CreateRESTObject(&obj, false), 201) << obj.GetRESTEntity();
        }
        nlohmann::ordered_json stored;
        ASSERT_EQ(module.PerformReadJson(before, stored), 200) << before;
        EXPECT_TRUE(SameAsciiNoCase(before, stored.value("__resturi", std::string())))
            << before << " / " << stored.value("__resturi", std::string());
    }

    // The row the service holds for obj (stored first where it is not), read by read
    // as a load reads it, hands over the same value for every property the service's
    // metadata names, and the same fields it has no column for.
    // comparedElsewhere: properties whose text the program writes anew in its own
    // words (a room's plan), compared by the caller.
    void ExpectReadAsTheServiceSpellsIt(IQV_RESTObject* obj,
                                        const std::function<IQV_RESTObject*(const nlohmann::ordered_json&)>& read,
                                        const std::set<std::string>& comparedElsewhere = {})
    {
        ASSERT_NE(obj, nullptr);
        SCOPED_TRACE(obj->GetRESTEntity());
        if (module.ExistsRESTObject(obj) != 200) {
            ASSERT_EQ(module.CreateRESTObject(obj, false), 201);
        } else
            ASSERT_LT(module.UpdateRESTObject(obj), 300);
        nlohmann::ordered_json row;
        ASSERT_EQ(module.PerformReadJson(obj->GetRESTURI(), row), 200);
        // Read as a load reads: nothing of it goes back to the service.
        module.SetERESTOnline(false);
        IQV_RESTObject* back = read(row);
        module.SetERESTOnline(true);
        ASSERT_NE(back, nullptr);
        const std::string entity = obj->GetRESTEntity();
        const TRESTEntityMetadata* type = module.EntityType(entity);
        ASSERT_NE(type, nullptr) << entity;
        FRead.insert(type->EntityName());
        std::unique_ptr<TGenericDataSet> sent, again;
        obj->GetDBData(sent);
        back->GetDBData(again);
        const nlohmann::ordered_json a = module.GetFullEntityJSONData(*sent, entity, false);
        const nlohmann::ordered_json b = module.GetFullEntityJSONData(*again, entity, false);
        for (const TRESTPropertyMetadata& p : type->Properties())
            if (!IsAuditName(p.FName) && !comparedElsewhere.count(p.FName))
                EXPECT_EQ(b.value(p.FName, nlohmann::ordered_json()), a.value(p.FName, nlohmann::ordered_json()))
                    << p.FName;
        // And what has no column of its own.
        for (const std::string& f : sent->GetFieldList())
            if (!type->Property(f) && f.rfind("__", 0) != 0)
                EXPECT_EQ(again->GetField(f), sent->GetField(f)) << f;
    }

    testing::FakeEventHost host;
    TQVRESTModule module;
    std::unique_ptr<TQV_Event> event;
    // The service's entity sets a case read.
    std::set<std::string> FRead;
};

TEST_F(FieldCoverageTest, EveryHandedOverFieldIsDeclared)
{
    TUTF8IniFile types(ConfigFile());
    for (const char* f : {"EVENTNAME", "EVENTDATE", "EVENTTIME", "EVENTKIND", "EVENTHOST", "EVENTLOCATION",
                          "EVENTADDRESS", "EVENTNOTES", "EVENTBUDGET_NAME", "EVENTPLAN_NAME", "EVT_DJ_PRICE",
                          "EVT_PHO_PRICE", "EVT_FISH_COST"})
        event->SetField(f, "12");
    TQV_Guest* guest = event->AddNewGuest();
    for (const std::string& f : DeclaredFields("GUESTDATA Datatypes"))
        guest->GetDataset()->SetField(f, SampleValue(types.ReadString("GUESTDATA Datatypes", f, "")));
    guest->SetGuestState(csConfirmed);
    TQV_Guest* other = event->AddNewGuest();

    TQV_GuestGroup& group = *event->AddGuestToGroup(TGUID::NewGUID(), guest);
    for (const std::string& f : DeclaredFields("GROUPDATA Datatypes"))
        group.GetDataset()->SetField(f, SampleValue(types.ReadString("GROUPDATA Datatypes", f, "")));

    auto relation = std::make_unique<TGuestRelation>(&event->GetGuestRelationList(), guest->GetGUID(),
                                                     other->GetGUID(), "FRIEND", TPreference(5));
    TQV_Role role(nullptr);
    TQV_RoleImageList images(nullptr);
    TQV_RoleImage& image = *images.AddImage(TGUID::NewGUID(), ritFile, 2, "cake.png", "Cake");
    TTicketing ticketing(event.get());
    TGuestTicketLink ticket(&ticketing, guest->GetGUID());

    TQV_Event fileEvent; // rooms live at the location a file event has from its start
    TRoomList rooms(fileEvent);
    rooms.AddRoom("Hall");
    TQV_Seat seat(TQVRect{0, 0, 50, 50}, TSeatOrientation(0), TSeatLabelPosition(0), true);
    TSeatInfo info(&seat);

    TQV_Report report(*event, TQV_Report::kDefaultTemplate);
    TQV_CardFormats formats;
    TQV_CardFormat& format = *formats.Add(formats.Add());
    TQV_CardLayouts layouts;
    TQV_CardLayout& layout = *layouts.Add(layouts.Add());

    struct Case {
        const char* what;
        IQV_RESTObject* obj;
    } cases[] = {{"event", event.get()}, {"guest", guest},        {"group", &group},         {"relation", relation.get()},
                 {"role", &role},        {"image", &image},       {"ticket", &ticket},       {"room", rooms.GetRoom(0)},
                 {"seat", &seat},        {"seat info", &info},     {"report", &report},       {"card format", &format},
                 {"card layout", &layout}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto missing = Undeclared(*c.obj);
        EXPECT_TRUE(missing.empty()) << "undeclared: " << JoinDelimitedText(missing, '"', ',');
        ExpectStoredAtItsAddress(*c.obj);
    }
    // What has no column of its own is in the row all the same, under its own name.
    for (const auto& [table, key, field] :
         {std::tuple{"Events", "Event_ID", "EVT_DATA"}, std::tuple{"Guests", "Person_ID", "Guest_data"},
          std::tuple{"Guestgroups", "Guestgroup_ID", "Group_data"}}) {
        IQV_RESTObject* obj = std::string(table) == "Events" ? static_cast<IQV_RESTObject*>(event.get())
                              : std::string(table) == "Guests" ? static_cast<IQV_RESTObject*>(guest)
                                                               : &group;
        std::unique_ptr<TGenericDataSet> data;
        obj->GetDBData(data);
        const TRESTEntityMetadata* type = module.EntityType(obj->GetRESTEntity());
        ASSERT_NE(type, nullptr);
        const std::string id = data->GetField(std::string(table) == "Events" ? "event_ID"
                                              : std::string(table) == "Guests" ? "FK_person_ID" : "Guestgroup_ID");
        const nlohmann::ordered_json carried = nlohmann::ordered_json::parse(
            Server().Sql(std::string("SELECT ") + field + " FROM quorvel_" + table + " WHERE " + key + " = '" +
                         GUIDToRESTString(TextToGUID(id)) + "'"),
            nullptr, false);
        ASSERT_TRUE(carried.is_object()) << table;
        for (const std::string& f : data->GetFieldList())
            if (!type->Property(f) && !KeptLocal(obj->GetRESTEntity(), f) && f.rfind("__", 0) != 0)
                EXPECT_EQ(carried.value(f, std::string("(missing)")), data->GetField(f)) << table << " " << f;
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Each list of an event reads a row as the service spells it: the row the service
// answers for an object, made into a new object of another event's list, hands over
// the same value for every property the service's metadata names.
TEST_F(FieldCoverageTest, RowsAreReadAsTheServiceSpellsThem)
{
    // An online event is on the service: its own changes (the ticket numbers) go there.
    ASSERT_EQ(module.CreateRESTObject(event.get(), false), 201);
    TQV_Guest* guest = event->AddNewGuest();
    guest->GetDataset()->SetField("SURNAME", "Strau\xC3\x9F");
    guest->GetDataset()->SetField("NOTES", "Allergie: noix & \xC2\xABlait\xC2\xBB");
    guest->SetInvited(true);
    TQV_Guest* other = event->AddNewGuest();
    TQV_GuestGroup& group = *event->GetGuestGroupList().GroupByIDOrNew("Famille Strau\xC3\x9F & <Co>");
    group.GetDataset()->SetField("GROUPINFO", "Arrivent la veille");
    guest->SetGroupByGUID(group.GetGUID());
    event->GetGuestRelationList().SetRelation(guest, other, "LINK1", -3, false);
    TTicketing ticketing(event.get());
    ticketing.SetTicketNumber(guest, 42);
    ticketing.TicketPrinted(guest);
    TReportList reports(*event);
    reports.NewReport(TGUID::NewGUID(), "", "Plan de table");

    module.ApplicationIdle(); // the edits queued while online go out
    module.WaitPersistModified();
    ASSERT_FALSE(module.HasUnsentChanges());
    TQV_Event copy(event->GetEGUID()); // a second run's event of the same id
    TTicketing copyTickets(&copy);
    TReportList copyReports(copy);
    struct Case {
        const char* what;
        IQV_RESTObject* obj;
        IQV_RESTObjectList* into;
    } cases[] = {
        {"group", &group, &copy.GetGuestGroupList()},
        {"guest", guest, &copy.GetGuestList()},
        {"guest without group", other, &copy.GetGuestList()},
        {"relation", event->GetGuestRelationList().GetRelations().front(), &copy.GetGuestRelationList()},
        {"ticket", ticketing.FindTicket(guest), &copyTickets},
        {"report", reports.GetReport(0), &copyReports},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectReadAsTheServiceSpellsIt(c.obj, [&](const nlohmann::ordered_json& row) { return c.into->CreateObjectFromJSON(row); });
    }
}

// Every entity set the service declares that the program reads, the event, its rooms
// (with their tables, seats and seat categories), seatings, roles, pictures, card
// designs, users and settings: a row is read as the service spells it. The sets are
// the service's own, from its metadata.
TEST_F(FieldCoverageTest, EveryEntitySetTheProgramReadsIsReadAsTheServiceSpellsIt)
{
    testing::EventXmlEnvironment readers; // the plan's elements, read back from the service
    SetModelHost(&host);
    SetRESTModule(&module);
    RegisterRoomSeating();
    // The event with its location, plan and budget, and a room with a table whose seats
    // have categories.
    TQV_Event source;
    source.SetField("EVENTNAME", "Mariage d'Ana\xC3\xAFs");
    source.SetField("EVT_FISH_COST", "12.50");
    source.GetEventPlanData().SetField("PLAN_STEP1", "Vin d'honneur");
    source.GetEventBudgetData().SetField("BUDGET_TOTAL", "14500.00");
    TRoomList rooms(source);
    TQV_Group* room = rooms.AddRoom("Salle des f\xC3\xAAtes");
    room->AddChild(TableFactory().CreateRoundTable(4, 150, "", false))->FHint = "Table d'honneur";
    TQV_ObjectList seats;
    room->GetSeats(seats);
    ASSERT_FALSE(seats.empty());
    static_cast<TQV_Seat*>(seats[1])->SetSeatAuth(TAuthCategory(2));
    TQV_Event copy(source.GetEGUID());
    TRoomList copyRooms(copy);
    ExpectReadAsTheServiceSpellsIt(&source, [&](const nlohmann::ordered_json& row) {
        copy.SetDBDataJson(row);
        return &copy;
    });
    EXPECT_EQ(copy.GetLocationID(), source.GetLocationID());
    ExpectReadAsTheServiceSpellsIt(
        rooms.GetRoom(0), [&](const nlohmann::ordered_json& row) { return copyRooms.CreateObjectFromJSON(row); },
        {"Layout_data"});
    ASSERT_EQ(copyRooms.GetCount(), 1);
    std::ostringstream plan, planRead;
    testing::DumpObject(rooms.GetRoomGroup(0), 1, plan);
    testing::DumpObject(copyRooms.GetRoomGroup(0), 1, planRead);
    EXPECT_EQ(planRead.str(), plan.str());
    EXPECT_NE(plan.str().find("auth=2"), std::string::npos) << plan.str();

    // A guest seated on a seat both programs know.
    TQV_Event seated(TGUID::NewGUID());
    TQV_Guest* guest = seated.AddNewGuest();
    guest->GetDataset()->SetField("FIRSTNAME", "Zo\xC3\xA9");
    module.ApplicationIdle();
    module.WaitPersistModified();
    TQV_Seat seat(TQVRect{0, 0, 50, 50}, soTopOfTable, slpOnTop, false), copySeat(TQVRect{0, 0, 50, 50}, soTopOfTable, slpOnTop, false);
    seat.SetUniqueID(IntToGUID(101));
    copySeat.SetUniqueID(IntToGUID(101));
    ASSERT_NE(seated.GetEventSeating(), nullptr);
    seated.GetEventSeating()->AddSeatList({&seat});
    seated.GetEventSeating()->SeatGuest(&seat, guest);
    TQV_Event seatedCopy(seated.GetEGUID());
    host.FEvent = event.get(); // the seats below outlive the copies
    seatedCopy.GetEventSeating()->AddSeatList({&copySeat});
    module.SetERESTOnline(false);
    seatedCopy.GetGuestList().CreateObjectFromJSON([&] {
        nlohmann::ordered_json row;
        module.PerformReadJson(guest->GetRESTURI(), row);
        return row;
    }());
    module.SetERESTOnline(true);
    ASSERT_FALSE(seated.GetEventSeating()->RESTList().GetEntryList().empty());
    ExpectReadAsTheServiceSpellsIt(seated.GetEventSeating()->RESTList().GetEntryList().front(),
                                   [&](const nlohmann::ordered_json& row) {
                                       return seatedCopy.GetEventSeating()->RESTList().CreateObjectFromJSON(row);
                                   });

    // Roles with members and a role picture.
    testing::CountingRoleHost pictures;
    TRoleConfig roles, copyRoles;
    roles.SetEventData(&seated);
    copyRoles.SetEventData(&seatedCopy);
    TQV_Role* band = roles.AddRole(300, "Musiciens", false, TGUID{});
    roles.AddRole(301, "Chanteurs", false, TGUID{});
    band->AddMemberRole(301);
    band->SetRoleInfo("Arrivent \xC3\xA0 17h");
    ExpectReadAsTheServiceSpellsIt(band, [&](const nlohmann::ordered_json& row) {
        return copyRoles.RoleList().CreateObjectFromJSON(row);
    });
    TQV_RoleImage* image = roles.RoleImageList().AddImage(TGUID::NewGUID(), TRoleImageType::ritColor, 2, "#00aa00", "G\xC3\xA2teau");
    ExpectReadAsTheServiceSpellsIt(image, [&](const nlohmann::ordered_json& row) {
        return copyRoles.RoleImageList().CreateObjectFromJSON(row);
    });

    // Card designs.
    TQV_CardFormats formats, copyFormats;
    TQV_CardFormat* format = formats.Add(formats.Add());
    format->SetName("Carte de table");
    ExpectReadAsTheServiceSpellsIt(format,
                                   [&](const nlohmann::ordered_json& row) { return copyFormats.CreateObjectFromJSON(row); });
    TQV_CardLayouts layouts, copyLayouts;
    TQV_CardLayout* layout = layouts.Add(layouts.Add());
    layout->FName = "Carte Dupont";
    layout->FCardFormat = format;
    layout->FCardFormatName = format->Name();
    SetMainCardFormats(&copyFormats); // the reading program knows the format by then
    ExpectReadAsTheServiceSpellsIt(layout,
                                   [&](const nlohmann::ordered_json& row) { return copyLayouts.CreateObjectFromJSON(row); });
    SetMainCardFormats(nullptr);

    // The service's users and the settings it keeps.
    TUserList users, copyUsers;
    nlohmann::ordered_json planner;
    ASSERT_EQ(module.PerformReadJson("Users('PLANNER')", planner), 200);
    ExpectReadAsTheServiceSpellsIt(users.CreateObjectFromJSON(planner),
                                   [&](const nlohmann::ordered_json& row) { return copyUsers.CreateObjectFromJSON(row); });
    TIniEntryList settings("QV_ACCESS"), copySettings("QV_ACCESS");
    settings.WriteString("Settings", "SYS_CURRENCY", "\xE2\x82\xAC");
    ExpectReadAsTheServiceSpellsIt(settings.GetEntry("Settings", "SYS_CURRENCY"), [&](const nlohmann::ordered_json& row) {
        return copySettings.CreateObjectFromJSON(row);
    });

    // The other sets: the program writes seats and their categories for other clients
    // and reads them from its rooms' layouts; the service writes its logs, trackers and
    // the logins it brought in.
    const std::set<std::string> notRead = {"Roomobjects", "Seatinfos", "Modiftrackers", "SeatingLogs", "GuestLogs"};
    const TRESTResponse metadata = module.RESTClient1.Execute("GET", "$metadata", {}, {}, "application/xml", 30000);
    ASSERT_EQ(metadata.Status, 200);
    const std::regex entityType("<EntityType[^>]*\\sName=\"([A-Za-z_]+)\"");
    std::set<std::string> declared;
    for (auto it = std::sregex_iterator(metadata.Body.begin(), metadata.Body.end(), entityType); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    ASSERT_GT(declared.size(), 10u);
    // RowsAreReadAsTheServiceSpellsThem reads the guests' parts.
    const std::set<std::string> readBefore = {"Guests", "Guestgroups", "Guestrelations", "Tickets", "Reports"};
    for (const std::string& set : declared)
        EXPECT_TRUE(FRead.count(set) || notRead.count(set) || readBefore.count(set)) << set << " is read by no case";
}

// An event row whose carried text is empty (as a program that carried nothing sent it),
// spoiled or silent on them leaves the plan and the budget as they were; one that
// carries an empty plan and budget says they are gone.
TEST_F(FieldCoverageTest, AnEventRowWithoutReadableCarriedTextKeepsThePlanAndBudget)
{
    event->SetField("EVENTNAME", "Mariage");
    ASSERT_EQ(module.CreateRESTObject(event.get(), false), 201);
    const std::string id = GUIDToRESTString(event->GetEGUID());
    struct Case {
        const char* stored;
        bool kept;
    } cases[] = {{"", true},
                 {"not json", true},
                 {"[1, 2]", true},
                 {"{\\\"EVENTPLAN_DATA\\\": 7}", true},
                 {"{}", true},
                 {"{\\\"EVENTPLAN_DATA\\\": \\\"{}\\\", \\\"EVENTBUDGET_DATA\\\": \\\"{}\\\"}", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        event->GetEventPlanData().SetField("PLAN_STEP1", "Vin d'honneur \xC3\xA0 18h");
        event->GetEventBudgetData().SetField("BUDGET_TOTAL", "1234.50");
        Server().Sql(std::string("UPDATE quorvel_Events SET EVT_DATA = '") + c.stored + "' WHERE Event_ID = '" + id + "'");
        nlohmann::ordered_json row;
        ASSERT_EQ(module.PerformReadJson(event->GetRESTURI(), row), 200);
        event->SetDBDataJson(row);
        EXPECT_EQ(event->GetField("EVENTNAME"), "Mariage");
        EXPECT_EQ(event->GetEventPlanData().GetField("PLAN_STEP1"), c.kept ? "Vin d'honneur \xC3\xA0 18h" : "");
        EXPECT_EQ(event->GetEventBudgetData().GetField("BUDGET_TOTAL"), c.kept ? "1234.50" : "");
    }
}

// A long note the service stores (it takes requests up to 10 MB) is read back whole.
TEST_F(FieldCoverageTest, ALongCarriedNoteTheServiceStoredIsReadBack)
{
    // An online event is on the service: its own changes (the ticket numbers) go there.
    ASSERT_EQ(module.CreateRESTObject(event.get(), false), 201);
    TQV_Guest* guest = event->AddNewGuest();
    std::string note;
    while (note.size() < (size_t(5) << 20))
        note += "Allergie: noix & \xC2\xABlait\xC2\xBB; ";
    guest->GetDataset()->SetField("NOTES", note);
    module.ApplicationIdle();
    module.WaitPersistModified();
    ASSERT_FALSE(module.HasUnsentChanges());
    nlohmann::ordered_json row;
    ASSERT_EQ(module.PerformReadJson(guest->GetRESTURI(), row), 200);
    TQV_Event copy(event->GetEGUID());
    module.SetERESTOnline(false);
    auto* read = dynamic_cast<TQV_Guest*>(copy.GetGuestList().CreateObjectFromJSON(row));
    module.SetERESTOnline(true);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetDataset()->GetField("NOTES") == note) << read->GetDataset()->GetField("NOTES").size();
}

// A carried text another client spoiled is not read and costs nothing else of the row.
TEST_F(FieldCoverageTest, ASpoiledCarriedTextLeavesTheRestOfTheRow)
{
    TQV_Guest* guest = event->AddNewGuest();
    guest->GetDataset()->SetField("SURNAME", "Orl\xC3\xA9" "ans");
    guest->GetDataset()->SetField("NOTES", "kept");
    module.ApplicationIdle();
    module.WaitPersistModified();
    const std::string id = GUIDToRESTString(guest->GetGUID());
    for (const char* spoiled : {"[\\\"NOTES\\\", 1", "{\\\"NOTES\\\": 7}", "not json"}) {
        SCOPED_TRACE(spoiled);
        Server().Sql(std::string("UPDATE quorvel_Guests SET Guest_data = '") + spoiled + "' WHERE Person_ID = '" + id + "'");
        nlohmann::ordered_json row;
        ASSERT_EQ(module.PerformReadJson(guest->GetRESTURI(), row), 200);
        TQV_Event copy(event->GetEGUID());
        module.SetERESTOnline(false);
        auto* read = dynamic_cast<TQV_Guest*>(copy.GetGuestList().CreateObjectFromJSON(row));
        module.SetERESTOnline(true);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetDataset()->GetField("SURNAME"), "Orl\xC3\xA9" "ans");
        EXPECT_EQ(read->GetDataset()->GetField("NOTES"), "");
    }
}

} // namespace
} // namespace qv
