/*
 * Drives an event's room list through adding, template loading, removal and layout exchange, with
 * fake views and a fake windows host in place of the user interface. The fixture opens a fresh
 * event per test and borrows its room list; the tests change rooms and then read the outcome from
 * the list, the event's seating and the fakes. Layout text written by GetDBData is fed back
 * through CreateObjectFromJSON or SetDBDataJson, so writing and parsing are checked against each
 * other.
 */
#include "event/rooms.h"
#include "event/eventxml.h"

#include "eventxmlfixture.h"

#include "model/printareas.h"
#include "model/seats.h"
#include "model/tablefactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qv {
namespace {

using namespace qv::testing;

class FakeView : public IQVTableView {
public:
    explicit FakeView(bool multi) : Multi(multi) {}
    void TreeChanged() override {}
    void FitSize() override {}
    void Invalidate() override {}
    void SetRoom(TQV_Group* room) override { Room = room; }
    bool Multi;
    TQV_Group* Room = nullptr;
    bool Closed = false;
};

// Registers itself as the rooms' windows host for as long as it lives. The casts are unchecked, so
// each view given to a room in these tests has to be a FakeView. Closing only sets a flag, because
// the views are locals of the tests and must not be deleted.
class FakeViewHost : public IQVRoomWindowsHost {
public:
    FakeViewHost() { SetRoomWindowsHost(this); }
    ~FakeViewHost() override { SetRoomWindowsHost(nullptr); }
    bool IsMultiRoomView(IQVTableView* v) override { return static_cast<FakeView*>(v)->Multi; }
    void CloseRoomView(IQVTableView* v) override { static_cast<FakeView*>(v)->Closed = true; }
    void UpdateRoomLists() override { ++Updates; }
    int Updates = 0;
};

// Relies on GetSeats filling the list with nothing but seats, since the downcast is unchecked.
std::vector<TQV_Seat*> SeatsOf(TQV_Object& obj)
{
    TQV_ObjectList list;
    obj.GetSeats(list);
    std::vector<TQV_Seat*> seats;
    for (TQV_Object* o : list)
        seats.push_back(static_cast<TQV_Seat*>(o));
    return seats;
}

class RoomsTest : public ::testing::Test {
protected:
    // The fakes are declared before the event, so even without TearDown the event would be
    // destroyed first, while both are still registered.
    EventXmlEnvironment env;
    FakeViewHost views;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    TRoomList* rooms = nullptr;

    void SetUp() override
    {
        env.host.SetOpenEvent(ev.get());
        rooms = EventRooms(ev.get());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use rooms
        // without a null check.
        ASSERT_NE(rooms, nullptr);
    }
    void TearDown() override
    {
        // The event is destroyed while the host still knows it; the host's pointer is cleared
        // afterwards so that it does not dangle.
        ev.reset();
        env.host.FEvent = nullptr;
    }
    // Makes a room with one round table of four seats and one print area. The seats are passed to
    // the event's seating explicitly, which is where the tests later look them up by GUID.
    TQV_Group* RoomWithTable(const std::string& name)
    {
        TQV_Group* g = rooms->AddRoom(name);
        g->AddChild(TQV_TableFactory().CreateRoundTable(4, 100, "", false));
        g->AddPrintArea("Page 1", TQVRect::Create(0, 0, 200, 200));
        ev->GetEventSeating()->AddSeatList(SeatsOf(*g));
        return g;
    }
};

TEST_F(RoomsTest, NewRoomWithoutTemplateIsAnEmptyNamedPlanAndMarksTheEvent)
{
    // Drops what the setup may have recorded, so the single true expected below comes from AddRoom
    // alone.
    env.host.FModifiedCalls.clear();
    TQV_Group* g = rooms->AddRoom("Garden");
    EXPECT_EQ(g->GetObjectName(), "Garden");
    EXPECT_EQ(g->GetChildCount(), 0);
    EXPECT_EQ(g->FRect.Width, 600);
    EXPECT_EQ(g->FRect.Height, 600);
    EXPECT_EQ(rooms->GetRoomByGuid(rooms->GetRoom(0)->GetGUID()), rooms->GetRoom(0));
    // A room and its group share one identity: the group's unique ID is the room's GUID.
    EXPECT_EQ(g->GetUniqueID(), rooms->GetRoom(0)->GetGUID());
    EXPECT_EQ(env.host.FModifiedCalls, std::vector<bool>{true});
    // With one room, 1 is the first index past the end. Bad indexes throw, whereas an import that
    // cannot read its file returns null and leaves the count alone.
    EXPECT_THROW(rooms->GetRoom(1), std::out_of_range);
    EXPECT_THROW(rooms->GetRoom(-1), std::out_of_range);
    EXPECT_EQ(rooms->ImportRoom("/nonexistent/room.qvr"), nullptr);
    EXPECT_EQ(rooms->GetCount(), 1);
}

TEST_F(RoomsTest, RoomsFromTheTemplateHaveObjectsOfTheirOwn)
{
    std::ostringstream table;
    TQV_TableFactory().CreateRoundTable(4, 100, "", false)->WriteXML(table);
    // The process ID keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path data = std::filesystem::temp_directory_path() / ("qv-rooms-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data / "rooms");
    // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards old
    // is only tested for null, which tells an unset variable from an empty one.
    const char* old = std::getenv("QV_DATA_DIR");
    const std::string previous = old ? old : "";
    setenv("QV_DATA_DIR", data.c_str(), 1);
    struct Case {
        const char* name;
        std::string text;
        int32_t children;
    };
    // Both root element names count as a plan and bring their one table along. A bare table or an
    // unclosed group leaves the room empty, but AddRoom still returns a room.
    const Case cases[] = {
        {"root group", "<?xml version=\"1.0\"?>\n<group left=\"0\" top=\"0\" width=\"600\" height=\"600\">\n" +
                           table.str() + "</group>\n", 1},
        {"quorvel-room", "<quorvel-room left=\"0\" top=\"0\" width=\"600\" height=\"600\">" + table.str() +
                             "</quorvel-room>", 1},
        {"no plan", table.str(), 0},
        {"broken", "<group>" + table.str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before AddRoom reads it. Opening it truncates the previous case's text.
        std::ofstream(data / "rooms" / "defaultroom.xml") << c.text;
        TQV_Group* a = rooms->AddRoom("A");
        TQV_Group* b = rooms->AddRoom("B");
        EXPECT_EQ(a->GetObjectName(), "A");
        ASSERT_EQ(a->GetChildCount(), c.children);
        ASSERT_EQ(b->GetChildCount(), c.children);
        if (c.children) {
            // Both tables come from the same file, so equal IDs here would mean the template's IDs
            // were taken over unchanged.
            EXPECT_NE(a->GetChild(0)->GetUniqueID(), b->GetChild(0)->GetUniqueID());
        }
    }
    if (old)
        setenv("QV_DATA_DIR", previous.c_str(), 1);
    else
        unsetenv("QV_DATA_DIR");
    std::filesystem::remove_all(data);
}

// Room A is shown in a view that can show several rooms and in one that cannot. Removing A moves
// the first to B and closes the second; removing B leaves no room to move to, so the first closes
// too.
TEST_F(RoomsTest, RemovingRoomsRetargetsOrClosesTheirViews)
{
    TQV_Group* a = RoomWithTable("A");
    TQV_Group* b = RoomWithTable("B");
    FakeView multi(true), single(false);
    a->SetView(&multi);
    a->SetView(&single);
    const TQV_Seat* seatOfA = SeatsOf(*a).front();
    // Copied while the seat exists; after the removal only the GUID is used.
    const TGUID seatGuid = seatOfA->GetUniqueID();

    rooms->RemoveRoom(rooms->GetRoom(0));
    EXPECT_EQ(rooms->GetCount(), 1);
    EXPECT_EQ(multi.Room, b);
    EXPECT_FALSE(multi.Closed);
    EXPECT_TRUE(single.Closed);
    EXPECT_EQ(ev->GetEventSeating()->SeatByGuid(seatGuid), nullptr);
    EXPECT_EQ(b->GetViewCount(), 1);

    // B has moved up to index 0 after A was removed.
    rooms->RemoveRoom(rooms->GetRoom(0));
    EXPECT_TRUE(multi.Closed);
    EXPECT_EQ(rooms->GetCount(), 0);
    EXPECT_EQ(views.Updates, 2);
    EXPECT_FALSE(env.host.FSeatListNotices.empty());
}

// Deletes through the list's entity interface instead of RemoveRoom; the view must be closed on
// this path as well.
TEST_F(RoomsTest, ARoomTheServiceDeletedLeavesNoViewBehind)
{
    TQV_Group* a = RoomWithTable("A");
    FakeView single(false);
    a->SetView(&single);
    IQV_RESTObject* entity = rooms->GetEntryList().at(0);
    rooms->Delete(entity);
    EXPECT_EQ(rooms->GetCount(), 0);
    EXPECT_TRUE(single.Closed);
}

TEST_F(RoomsTest, LayoutEntitiesMakeRoomsWithTheirOwnIdentity)
{
    TQV_Group* src = RoomWithTable("Source");
    // The line break puts a carriage return into the name, to show that the layout text comes out
    // without one.
    src->SetObjectName("Line1\r\nLine2");
    TRoom* srcRoom = rooms->GetRoom(0);
    std::unique_ptr<TGenericDataSet> data;
    srcRoom->GetDBData(data);
    EXPECT_EQ(data->GetField("Layout_data").find('\r'), std::string::npos);
    EXPECT_EQ(data->GetField("FK_roomlayout_ID"), GUIDToRESTString(srcRoom->GetGUID()));
    EXPECT_EQ(data->GetField("FK_event_ID"), GUIDToRESTString(ev->GetEGUID()));
    EXPECT_NE(data->GetField("Layout_printareas").find("<printarea"), std::string::npos);

    const TGUID id = TGUID::NewGUID();
    // The name is sent as LAYOUT_NAME here and as Layout_name for the plain room below; both
    // spellings are accepted.
    nlohmann::ordered_json json = {{"FK_roomlayout_ID", GUIDToRESTString(id)},
                                   {"LAYOUT_NAME", "Copied"},
                                   {"Layout_data", data->GetField("Layout_data")},
                                   {"Layout_printareas", data->GetField("Layout_printareas")},
                                   {"FK_location_ID", GUIDToRESTString(ev->GetLocationID())},
                                   {"__resturi", "EventRoomlayouts(1)"}};
    auto* copy = static_cast<TRoom*>(rooms->CreateObjectFromJSON(json));
    ASSERT_EQ(rooms->GetCount(), 2);
    EXPECT_EQ(copy->GetGUID(), id);
    EXPECT_EQ(copy->GetGroup()->GetUniqueID(), id);
    EXPECT_EQ(copy->GetName(), "Copied");
    EXPECT_EQ(copy->GetRESTURI(), "EventRoomlayouts(1)");
    EXPECT_EQ(copy->GetGroup()->GetPrintAreas()->Count(), 1u);
    ASSERT_EQ(copy->GetSeatMap()->size(), 4u);
    // Looking up a copied seat must give that very seat, not the one in the source room whose
    // layout it was made from.
    for (TQV_Seat* s : SeatsOf(*copy->GetGroup()))
        EXPECT_EQ(ev->GetEventSeating()->SeatByGuid(s->GetUniqueID()), s);

    // Without layout data: exactly one more room, with a default plan of its own.
    auto* plain = static_cast<TRoom*>(
        rooms->CreateObjectFromJSON({{"FK_roomlayout_ID", GUIDToRESTString(TGUID::NewGUID())}, {"Layout_name", "Empty"}}));
    EXPECT_EQ(rooms->GetCount(), 3);
    EXPECT_EQ(plain->GetName(), "Empty");
    EXPECT_EQ(plain->GetGroup()->GetChildCount(), 0);
    EXPECT_EQ(rooms->CreateObjectFromJSON(nullptr), nullptr);

    // Four seats in the source, four in the copy and none in the plain room make 8.
    TSeatInfoList infos(*rooms);
    EXPECT_EQ(infos.GetCount(), 8);
    EXPECT_EQ(rooms->GetRESTURI(), "EventRoomlayouts?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));
}

TEST_F(RoomsTest, AnUpdatedLayoutKeepsGuestsOnSeatsThatKeepTheirGUID)
{
    TQV_Group* g = RoomWithTable("Hall");
    TRoom* room = rooms->GetRoom(0);
    FakeView view(false);
    g->SetView(&view);
    TQV_Guest* guest = ev->AddNewGuest();
    std::vector<TQV_Seat*> seats = SeatsOf(*g);
    ev->GetEventSeating()->SeatGuest(seats[0], guest);
    ev->GetEventSeating()->SeatGuest(seats[1], ev->AddNewGuest());

    // The service's layout drops the second seat.
    seats[1]->GetParent()->DestroyChild(seats[1]);
    std::unique_ptr<TGenericDataSet> data;
    // Taken after the second seat is destroyed, so the layout still carries the first seat's GUID
    // but no longer the second's.
    room->GetDBData(data);
    room->SetDBDataJson({{"FK_roomlayout_ID", GUIDToRESTString(room->GetGUID())},
                         {"LAYOUT_NAME", "Hall 2"},
                         {"Layout_data", data->GetField("Layout_data")}});
    TQV_Group* now = room->GetGroup();
    EXPECT_NE(now, g);
    EXPECT_EQ(now->GetObjectName(), "Hall 2");
    EXPECT_EQ(view.Room, now);
    // Two guests were seated, but only the first one's seat GUID recurs in the new plan, so one
    // link remains. The next check shows that it leads into the new group, not the replaced one.
    EXPECT_EQ(ev->GetEventSeating()->GetLinkCount(), 1);
    EXPECT_EQ(ev->GetEventSeating()->GetSeat(guest)->GetParent()->GetTopGroup(), now);

    // An update without layout keeps the plan.
    room->SetDBDataJson({{"FK_roomlayout_ID", GUIDToRESTString(room->GetGUID())}, {"Layout_data", nullptr}});
    EXPECT_EQ(room->GetGroup(), now);
    // The view is a local while the group lives on until TearDown, so it has to be detached before
    // it goes out of scope.
    now->RemoveView(&view);
}

} // namespace
} // namespace qv
