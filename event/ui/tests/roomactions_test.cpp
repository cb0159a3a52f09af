/*
 * Checks the actions that accompany a room: their captions, the command and context each one
 * sends, and their registration with the host. A recording host takes the place of the main window
 * and notes what is registered and what is run. Rooms get their actions when they are created, so
 * the fixture sets up language, host and factory before a test makes its first room. The last
 * tests cover a replaced root group and rooms made without the factory.
 */
#include "event/ui/roomactions.h"

#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/rooms.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qv;

namespace {

// A main window stand-in: its action manager and the commands it ran.
class RecordingActionHost : public IQVRoomActionHost {
public:
    void RegisterAction(QAction* a) override { Registered.push_back(a); }
    void UnregisterAction(QAction* a) override
    {
        Registered.erase(std::remove(Registered.begin(), Registered.end(), a), Registered.end());
    }
    void ExecuteRoomCommand(const std::string& command, QVContextAction* a) override
    {
        // The context is kept as a bare address for comparison and is not followed.
        Runs.emplace_back(command, a->FContext);
    }
    std::vector<QAction*> Registered;
    std::vector<std::pair<std::string, void*>> Runs;
};

class RoomActionsTest : public ::testing::Test {
protected:
    RecordingActionHost host;
    TQV_Event ev;

    void SetUp() override
    {
        // The order counts: QAction needs the application, the captions come from the language,
        // and the host has to be there when rooms register their actions.
        qv::testing::EnsureApplication<QApplication>();
        SetUILanguage("en");
        SetRoomActionHost(&host);
        RegisterRoomActions();
    }
    void TearDown() override
    {
        // Both settings are global and the host is a member of this fixture, so they are reset
        // before it is destroyed.
        SetRoomCompanionFactory(nullptr);
        SetRoomActionHost(nullptr);
    }
};

} // namespace

TEST_F(RoomActionsTest, EachRoomCarriesFiveBoundActionsWhileItLives)
{
    TRoomList rooms(ev);
    TQV_Group* group = rooms.AddRoomInternal(TGUID::NewGUID(), "Hall");
    TRoom* room = rooms.GetRoom(0);
    const TRoomActions* a = GetRoomActions(*room);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(host.Registered.size(), 5u);

    // Four actions carry the room as context; seating carries the room's root group instead.
    struct Case {
        QAction* action;
        const char* command;
        void* context;
        const char* caption;
    } cases[] = {
        {a->FRemoveAction, "REMOVEROOM", room, "&Remove Room"},
        {a->FRenameAction, "RENAMEROOM", room, "Re&name Room..."},
        {a->FExportAction, "EXPORTROOM", room, "&Export Room..."},
        {a->FEditAction, "EDITROOM", room, "&Edit Room"},
        {a->FSeatGuestAction, "SEATGUEST", group, "&Seat Guests"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.action->text().toStdString(), c.caption);
        // Cleared for each case, so a size of 1 proves that one trigger runs one command.
        host.Runs.clear();
        c.action->trigger();
        ASSERT_EQ(host.Runs.size(), 1u);
        EXPECT_EQ(host.Runs[0].first, c.command);
        EXPECT_EQ(host.Runs[0].second, c.context);
    }
    EXPECT_NE(dynamic_cast<QVRenameRoomAction*>(a->FEditAction), nullptr);
    EXPECT_NE(dynamic_cast<QVSeatGuestAction*>(a->FSeatGuestAction), nullptr);

    // A second room has actions of its own; removing a room unregisters its actions.
    rooms.AddRoomInternal(TGUID::NewGUID(), "Garden");
    EXPECT_EQ(host.Registered.size(), 10u);
    rooms.RemoveRoom(room);
    EXPECT_EQ(host.Registered.size(), 5u);
    rooms.Clear();
    EXPECT_TRUE(host.Registered.empty());
}

TEST_F(RoomActionsTest, SeatGuestActionFollowsAReplacedRootGroup)
{
    TRoomList rooms(ev);
    TRoom* room = TRoom::CreateFromJSON(&rooms, nlohmann::ordered_json{{"LAYOUT_NAME", "Online"}});
    ASSERT_NE(room, nullptr);
    const TRoomActions* a = GetRoomActions(*room);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FSeatGuestAction->FContext, room->GetGroup());
    EXPECT_EQ(a->FRemoveAction->FContext, room);

    TQV_Group* before = room->GetGroup();
    // Feeding the room its own XML gives it a new root group with the same content. The ASSERT
    // makes sure the object really changed, since otherwise the context check would prove nothing.
    room->SetDBDataJson(nlohmann::ordered_json{{"LAYOUT_NAME", "Online"}, {"Layout_data", room->GetAsXML()}});
    ASSERT_NE(room->GetGroup(), before);
    EXPECT_EQ(a->FSeatGuestAction->FContext, room->GetGroup());
}

TEST_F(RoomActionsTest, RoomsMadeWithoutTheFactoryHaveNone)
{
    // Cleared before the room is made, because the factory is consulted at creation.
    SetRoomCompanionFactory(nullptr);
    TRoomList rooms(ev);
    rooms.AddRoomInternal(TGUID::NewGUID(), "Plain");
    EXPECT_EQ(GetRoomActions(*rooms.GetRoom(0)), nullptr);
    EXPECT_TRUE(host.Registered.empty());
}
