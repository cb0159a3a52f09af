// Service users without the service: rights, seat categories against seats and
// guests, the list's order and notices, and what the service's JSON makes of a user.

#include "event/eventdata.h"
#include "eventfakes.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tables.h"
#include "online/users.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Starts from the record CreateUser makes, so a right that is not named keeps its default;
// Auth_seat_all in particular stays on unless the caller turns it off. The edits are made on a
// separate data set and reach the user only through AssignUserData, which also rebuilds the
// categories.
std::unique_ptr<TQV_User> UserWith(std::initializer_list<std::pair<const char*, bool>> rights)
{
    std::unique_ptr<TQV_User> user = TQV_User::CreateUser("ANN");
    std::unique_ptr<TGenericDataSet> data;
    // The pointer is still empty here, so GetDBData creates the data set before filling it.
    user->GetDBData(data);
    for (const auto& [name, value] : rights)
        data->SetFieldAsBoolean(name, value);
    user->AssignUserData(*data);
    return user;
}

TEST(ServiceUser, NewUserHasTheDefaultRights)
{
    std::unique_ptr<TQV_User> user = TQV_User::CreateUser("ANN");
    EXPECT_EQ(user->EUserID(), "ANN");
    EXPECT_EQ(user->EAuthCategories(), TAuthCategories{sa_UserDefault});
    EXPECT_EQ(user->GetDefaultAuth(), sa_UserDefault);
    EXPECT_EQ(user->UserData().GetField("Role_name"), "qv_access");
    for (const char* right : {"Auth_guest_modify", "Auth_room_modify", "Auth_seating_modify", "Auth_report"})
        EXPECT_TRUE(user->IsAuthorized(right)) << right;
    EXPECT_FALSE(user->IsAuthorized("Auth_admin"));
    // A right the record does not hold counts as not granted, and an empty name is refused before
    // any lookup.
    EXPECT_FALSE(user->IsAuthorized("Auth_unheard_of"));
    EXPECT_FALSE(user->IsAuthorized(""));
}

TEST(ServiceUser, SeatRightsMakeTheCategories)
{
    struct Case {
        std::initializer_list<std::pair<const char*, bool>> rights;
        // The expected category set, with bit k for category ordinal k: all is 1, a is 2, b is 4,
        // c is 8 and d is 16.
        uint8_t bits;
        // What GetDefaultAuth should return: the lowest category in the set, or sa_UserDefault
        // when the set is empty.
        TAuthCategory first;
    };
    // In the third row a and d give 2 + 16 = 18, and the lowest is sa_userA. The fourth row leaves
    // Auth_seat_all at its default, so c only adds to it: 1 + 8 = 9, and the default category
    // stays sa_UserDefault.
    const Case cases[] = {
        {{}, 1, sa_UserDefault},
        {{{"Auth_seat_all", false}, {"Auth_seat_b", true}}, 4, sa_userB},
        {{{"Auth_seat_all", false}, {"Auth_seat_a", true}, {"Auth_seat_d", true}}, 2 | 16, sa_userA},
        {{{"Auth_seat_c", true}}, 1 | 8, sa_UserDefault},
        {{{"Auth_seat_all", false}, {"Auth_seat_d", true}}, 16, sa_userD},
        {{{"Auth_seat_all", false}}, 0, sa_UserDefault}, // no seat right at all
    };
    for (const Case& c : cases) {
        std::unique_ptr<TQV_User> user = UserWith(c.rights);
        EXPECT_EQ(user->EAuthCategories().ToBits(), c.bits);
        // The cast matters for the failure message: a uint8_t would be printed as a character.
        EXPECT_EQ(user->GetDefaultAuth(), c.first) << int(c.bits);
        EXPECT_EQ(user->GetESeatAuth_All(), (c.bits & 1) != 0);
        EXPECT_EQ(user->GetESeatAuth_B(), (c.bits & 4) != 0);
        EXPECT_EQ(user->GetESeatAuth_D(), (c.bits & 16) != 0);
    }
}

TEST(ServiceUser, CanModifySeatsAndGuestsOfItsCategoriesOnly)
{
    testing::FakeEventHost host;
    auto event = std::make_unique<TQV_Event>(TGUID::NewGUID());
    TQV_Seat seat(TQVRect::Create(0, 0, 60, 60), soTopOfTable, slpTop, false);
    TQV_Guest guest(event.get(), std::make_unique<TGenericDataSet>());
    TQV_Table table(TQVRect::Create(0, 0, 200, 60));

    std::unique_ptr<TQV_User> b = UserWith({{"Auth_seat_all", false}, {"Auth_seat_b", true}});
    // This user has an empty category set, so even sa_UserDefault objects are refused, although
    // GetDefaultAuth still returns that value.
    std::unique_ptr<TQV_User> none = UserWith({{"Auth_seat_all", false}});
    for (TAuthCategory cat : {sa_UserDefault, sa_userA, sa_userB, sa_userC, sa_userD}) {
        seat.SetSeatAuth(cat);
        guest.SetEGuestAuth(cat);
        EXPECT_EQ(b->CanModifyObject(&seat), cat == sa_userB) << int(cat);
        EXPECT_EQ(b->CanModifyObject(&guest), cat == sa_userB) << int(cat);
        EXPECT_FALSE(none->CanModifyObject(&seat));
        EXPECT_FALSE(none->CanModifyObject(&guest));
    }
    EXPECT_FALSE(b->CanModifyObject(&table)); // not a seat
    EXPECT_FALSE(b->CanModifyObject(nullptr));

    // The model asks the logged-in user: a guest made now takes its default category.
    host.FUser = b.get();
    TQV_Guest fresh(event.get(), std::make_unique<TGenericDataSet>());
    EXPECT_EQ(fresh.GetEGuestAuth(), sa_userB);
    // b was declared after host and is destroyed before it, so the pointer is cleared to keep host
    // from holding a dead user.
    host.FUser = nullptr;
}

TEST(ServiceUser, AddressNameAndServiceJson)
{
    std::unique_ptr<TQV_User> admin = TQV_User::CreateUser("ADMIN");
    EXPECT_EQ(admin->GetRESTURI(), "Users('ADMIN')");
    // A quote inside the id is doubled, so that it does not end the quoted key early.
    EXPECT_EQ(TQV_User::CreateUser("O'HARA")->GetRESTURI(), "Users('O''HARA')");

    std::unique_ptr<TGenericDataSet> data;
    admin->GetDBData(data);
    // With a blank name DisplayName falls back to the id.
    data->SetField("User_name", "");
    admin->AssignUserData(*data);
    EXPECT_EQ(admin->DisplayName(), "ADMIN");

    // CreateFromJson begins with an empty record, not with the defaults of CreateUser, so only the
    // rights listed here are granted. The two timestamps differ, so mixing them up would show in
    // the audit check.
    const nlohmann::ordered_json json = {{"__resturi", "Users('BOB')"}, {"User_id", "BOB"}, {"User_name", "Bob B."},
                                         {"Auth_seat_all", false},       {"Auth_seat_c", true},  {"Auth_admin", true},
                                         {"USER_GROUP", "Hall 1"},       {"Ts_create", "/Date(1000)/"},
                                         {"Ts_modif", "/Date(2000)/"},   {"Modified_by", "ann"}};
    std::unique_ptr<TQV_User> bob = TQV_User::CreateFromJson(json);
    EXPECT_EQ(bob->EUserID(), "BOB");
    EXPECT_EQ(bob->DisplayName(), "Bob B.");
    EXPECT_EQ(bob->GetRESTURI(), "Users('BOB')");
    EXPECT_EQ(bob->GetDefaultAuth(), sa_userC);
    EXPECT_TRUE(bob->IsAuthorized("Auth_admin"));
    EXPECT_FALSE(bob->IsAuthorized("Auth_guest_modify")); // the service did not grant it
    EXPECT_EQ(bob->UserData().GetField("USER_GROUP"), "Hall 1");
    TAuditData audit;
    bob->GetAuditData(audit);
    EXPECT_EQ(audit.TsModif, 2000);

    nlohmann::ordered_json noUri = json;
    noUri.erase("__resturi");
    // The address is read with at(), which throws for a missing key, so no half-filled user comes
    // back.
    EXPECT_THROW(TQV_User::CreateFromJson(noUri), std::exception);
}

TEST(UserList, OrderDuplicatesAndNotices)
{
    testing::FakeEventHost host;
    testing::RecordingListener listener;
    host.Listeners().Add(TListenerKind::UserList, &listener);
    TUserList list;
    ASSERT_TRUE(list.AddUser(TQV_User::CreateUser("ZOE")));
    ASSERT_TRUE(list.AddUser(TQV_User::CreateUser("ANN")));
    EXPECT_EQ(list.UserIds(), (std::vector<std::string>{"ZOE", "ANN"})); // as added
    // One notice for each successful add.
    EXPECT_EQ(listener.FNotices, std::vector<TListNotice>(2, TListNotice::UserListChange));

    // Ids compare ignoring case; the service listing one twice is skipped, not fatal.
    EXPECT_NE(list.GetUser("ann"), nullptr);
    // ANN is already listed, so the add is refused and the new user is destroyed with the
    // argument. The JSON route below ends in the same check.
    EXPECT_FALSE(list.AddUser(TQV_User::CreateUser("Ann")));
    EXPECT_EQ(list.CreateObjectFromJSON({{"__resturi", "Users('ann')"}, {"User_id", "ann"}}), nullptr);
    // nullptr turns into a JSON null, which is turned away before the address is looked up.
    EXPECT_EQ(list.CreateObjectFromJSON(nullptr), nullptr);
    EXPECT_EQ(list.Count(), 2u);

    // While an event loads, the list changes quietly.
    listener.FNotices.clear();
    host.FLoading = true;
    // Loading holds back only the notice. The entry still leaves the list, and its ownership
    // passes to the caller.
    std::unique_ptr<TQV_User> zoe = list.RemoveUser(list.GetUser("ZOE"));
    ASSERT_NE(zoe, nullptr);
    EXPECT_TRUE(listener.FNotices.empty());
    host.FLoading = false;
    list.Delete(list.GetUser("ANN")); // no service: only taken out
    EXPECT_EQ(list.Count(), 0u);
    // Exactly one notice, from Delete: the one held back during loading is not sent later.
    EXPECT_EQ(listener.FNotices, std::vector<TListNotice>{TListNotice::UserListChange});
    // host outlives listener, because it was declared first, so the listener has to be taken out
    // before it goes away.
    host.Listeners().Remove(TListenerKind::UserList, &listener);
}

} // namespace
} // namespace qv
