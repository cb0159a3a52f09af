/*
 * Checks an event's ids and REST address, the counts and cost sums it computes on request, its
 * guest relations, and the notices sent to list listeners. The fixture makes one event per test
 * and hands it to a fake host, because free functions such as the relation lookups take the open
 * event from there. Guests carry menu and drink codes which pick the event's price fields, so a
 * few guests and prices are enough to set up a sum. A recording REST module keeps the calls made
 * to it, which lets a test check their order.
 */
#include "event/eventdata.h"

#include "core/uil.h"
#include "eventfakes.h"
#include "model/guests.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace qv;
using namespace qv::testing;

namespace {

// A cost sum as the user's locale writes it, from its "1,234.50" form.
std::string Money(std::string_view written)
{
    // Both separators are replaced in one pass over the original text, so a locale that swaps them
    // works: with "." for thousands and "," for decimals, "1,234.50" becomes "1.234,50". Two
    // replacements in a row would mix them up. The separators are strings, not single characters.
    const TQVFormatSettings& fs = UserFormatSettings();
    std::string out;
    for (char c : written)
        out += c == ',' ? fs.ThousandSeparator : c == '.' ? fs.DecimalSeparator : std::string(1, c);
    return out;
}

// The event is freed in TearDown while the host still points to it, and only then is the host's
// pointer cleared. Code that runs during the event's destruction can therefore still find the open
// event. A test that replaces or frees the event itself has to keep the host's pointer in step.
class EventTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();

    void SetUp() override { host.FEvent = ev.get(); }
    void TearDown() override
    {
        ev.reset();
        host.FEvent = nullptr;
    }

    // An empty menu or drink leaves the field unset instead of storing an empty text. The returned
    // guest belongs to the event, so callers must not free it.
    TQV_Guest* AddGuest(const std::string& menu, const std::string& drink, TGuestState state = csUnconfirmed)
    {
        TQV_Guest* g = ev->AddNewGuest();
        if (!menu.empty())
            g->GetDataset()->SetField("MENUE", menu);
        if (!drink.empty())
            g->GetDataset()->SetField("DRINK", drink);
        g->SetGuestState(state);
        return g;
    }
};

} // namespace

// The qualified TGenericDataSet calls skip the event's own GetField and SetField and show what is
// really stored. A REST address that was set replaces the one derived from the id, and it is kept
// in the field "__resturi".
TEST_F(EventTest, NewEventIdentity)
{
    EXPECT_EQ(ev->TGenericDataSet::GetField("event_ID"), GUIDToRESTString(ev->GetEGUID()));
    EXPECT_EQ(ev->TGenericDataSet::GetField("location_ID"), ev->TGenericDataSet::GetField("FK_location_ID"));
    EXPECT_NE(ev->TGenericDataSet::GetField("location_ID"), ev->TGenericDataSet::GetField("event_ID"));
    EXPECT_EQ(ev->GetRESTURI(), "Events(" + GUIDToODataLiteral(ev->GetEGUID()) + ")");
    ev->SetRESTURI("Events(x)");
    EXPECT_EQ(ev->GetRESTURI(), "Events(x)");
    EXPECT_EQ(ev->TGenericDataSet::GetField("__resturi"), "Events(x)");

    std::unique_ptr<TGenericDataSet> db;
    ev->TGenericDataSet::SetField("EVT_TITLE", "Gala");
    // GetDBData makes the data set itself and hands it over through the empty pointer. The result
    // must hold ordinary fields as well as the location's foreign key.
    ev->GetDBData(db);
    EXPECT_EQ(db->GetField("EVT_TITLE"), "Gala");
    EXPECT_EQ(db->GetField("FK_location_ID"), GUIDToRESTString(ev->GetLocationID()));
}

// With no guests and no prices the computed names still answer with a formatted zero, never with
// an empty text.
TEST_F(EventTest, EmptyEventCountsAndSums)
{
    for (const char* n : {"COUNT_PERSONS", "COUNT_GUESTS", "COUNT_SEATED", "COUNT_CANCELLED", "COUNT_CONFIRMED"})
        EXPECT_EQ(ev->GetField(n), "0") << n;
    for (const char* n : {"COSTSUM_DRINKS", "COSTSUM_MENUES", "COSTSUM_DJ", "COSTSUM_TOTAL"})
        EXPECT_EQ(ev->GetField(n), Money("0.00")) << n;
}

TEST_F(EventTest, TheThreeGetFieldFormsAndTheirCaseRules)
{
    AddGuest("", "");
    AddGuest("", "", csConfirmed);
    // Stored through the base class under a lower-case computed name. The plain GetField compares
    // case and finds this value, while the two other forms ignore case for counts and compute 2
    // instead.
    ev->TGenericDataSet::SetField("count_persons", "stored");
    ev->TGenericDataSet::SetField("COSTSUMX", "stored");
    bool found = false;
    // One row gives a name and the answer expected from each form. "COSTSUMX" and "COUNT_OTHER"
    // begin like computed names but are none, so they fall through to the stored value, or to
    // empty or the default when nothing is stored.
    struct Case {
        std::string name, plain, withFound, withDefault;
    } cases[] = {
        // name          GetField(name)  (name, found)  (name, default)
        {"COUNT_PERSONS", "2", "2", "2"},
        {"count_persons", "stored", "2", "2"},
        {"COUNT_CONFIRMED", "1", "1", "1"},
        {"cOsTsUm_dj", "", Money("0.00"), "dflt"}, // (name, default) asks only names beginning "COSTSUM"
        {"COSTSUM_DJ", Money("0.00"), Money("0.00"), Money("0.00")},
        {"COSTSUMX", "stored", "stored", "stored"},
        {"COUNT_OTHER", "", "", "dflt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ev->GetField(c.name), c.plain) << c.name;
        EXPECT_EQ(ev->GetField(c.name, found), c.withFound) << c.name;
        EXPECT_EQ(ev->GetField(c.name, std::string("dflt")), c.withDefault) << c.name;
    }
    // The comma operator makes the call first and then yields the flag it set. The inner
    // parentheses keep the macro from seeing two arguments.
    EXPECT_TRUE((ev->GetField("count_guests", found), found));
    EXPECT_FALSE((ev->GetField("COUNT_OTHER", found), found));

    // Computed names cannot be stored.
    EXPECT_FALSE(ev->SetField("COUNT_GUESTS", "7"));
    // SetFieldInternal gives no result to test here, so the refusal shows only in ContainsField
    // staying false below.
    ev->SetFieldInternal("COSTSUM_TOTAL", "7");
    EXPECT_EQ(ev->GetField("COUNT_GUESTS"), "2");
    EXPECT_FALSE(ev->ContainsField("COSTSUM_TOTAL"));
    EXPECT_TRUE(ev->SetField("count_guests", "lower case is an ordinary field"));
}

// The uninvited guest is left out of the guest count but still counts as confirmed. That gives 2
// guests, 2 confirmed and 1 cancelled, and 2 - 2 - 1 would be -1, so the unconfirmed count has to
// stop at 0.
TEST_F(EventTest, CountsNeverGoBelowZero)
{
    AddGuest("", "", csConfirmed);
    AddGuest("", "", csCancelled);
    TQV_Guest* g = AddGuest("", "", csConfirmed);
    g->SetInvited(false);
    EXPECT_EQ(ev->GetGuestCount(), 2);
    EXPECT_EQ(ev->GetConfirmedCount(), 2);
    EXPECT_EQ(ev->GetCancelledCount(), 1);
    EXPECT_EQ(ev->GetUnconfirmedCount(), 0);
}

TEST_F(EventTest, CostSums)
{
    ev->SetField("EVT_FISH_COST", "1234.5");
    ev->SetField("EVT_BEEF_COST", "no price");
    ev->SetField("EVT_WINE_COST", "12.25");
    ev->SetField("EVT_HUGE_COST", "1e300");
    ev->SetField("EVT_DJ_PRICE", "800");
    ev->SetField("EVT_PHO_PRICE", "199.995");
    AddGuest("FISH", "WINE");
    AddGuest("FISH", "WATER"); // no price field for WATER
    AddGuest("FISH", "HUGE");  // does not fit: counts 0 (logged)
    AddGuest("BEEF", "");
    EXPECT_EQ(ev->GetField("COSTSUM_MENUES"), Money("3,703.50"));
    EXPECT_EQ(ev->GetField("COSTSUM_DRINKS"), Money("12.25"));
    EXPECT_EQ(ev->GetField("COSTSUM_DJ"), Money("1,000.00")); // 999.995 rounds half to even
    // The total adds the unrounded parts: 3703.50 + 12.25 + 999.995 = 4715.745, which rounds half
    // to even to 4715.74. Adding the rounded parts would give 4715.75.
    EXPECT_EQ(ev->GetField("COSTSUM_TOTAL"), Money("4,715.74"));
    // Amounts are whole ten-thousandths: -12345678 stands for -1234.5678 and is shown as
    // -1,234.57. INT64_MAX checks that rounding up near the limit does not overflow.
    EXPECT_EQ(FormatCostSum(-12345678), Money("-1,234.57"));
    EXPECT_EQ(FormatCostSum(INT64_MAX), Money("922,337,203,685,477.58"));
}

// Prices at the largest amount: the sums stop at that amount either way instead of
// wrapping round to the other sign.
TEST_F(EventTest, CostSumsStayWithinTheLargestAmount)
{
    // 900000000000000 is 9 * 10^18 in ten-thousandths, just under the 64-bit limit of about 9.22 *
    // 10^18. Adding a second such price would already overflow, so the limit has to be applied
    // while summing and not to the finished sum. EVT_OVER_COST lies one hundredth above the
    // largest amount.
    ev->SetField("EVT_BIG_COST", "900000000000000");
    ev->SetField("EVT_DEBT_COST", "-900000000000000");
    ev->SetField("EVT_OVER_COST", "900000000000000.01");
    ev->SetField("EVT_DJ_PRICE", "900000000000000");
    ev->SetField("EVT_PHO_PRICE", "900000000000000");
    for (int i = 0; i < 11; ++i)
        AddGuest("BIG", "DEBT");
    AddGuest("OVER", "");  // beyond the largest amount: counts 0 (logged)
    EXPECT_EQ(ev->GetField("COSTSUM_MENUES"), Money("900,000,000,000,000.00"));
    EXPECT_EQ(ev->GetField("COSTSUM_DRINKS"), Money("-900,000,000,000,000.00"));
    EXPECT_EQ(ev->GetField("COSTSUM_DJ"), Money("900,000,000,000,000.00"));
    // The limited parts give 900 - 900 + 900 million million, which is the largest amount again.
    EXPECT_EQ(ev->GetField("COSTSUM_TOTAL"), Money("900,000,000,000,000.00"));
}

// Links in old data name a guest by its OLDID. Migration replaces that number with the guest's key
// and keeps whatever follows the colon, so "7:H2" becomes the key of a followed by ":H2".
TEST_F(EventTest, MigrateIDsTurnsOldKeysIntoGuidLinks)
{
    TQV_Guest* a = ev->AddNewGuest();
    TQV_Guest* b = ev->AddNewGuest();
    a->GetDataset()->SetFieldInternal("OLDID", "7");
    b->GetDataset()->SetFieldInternal("OLDID", "8");
    b->GetDataset()->SetFieldInternal("ESCORT", "7");
    b->GetDataset()->SetFieldInternal("GUESTLINKS", "7:H2");
    ev->MigrateIDs();
    EXPECT_EQ(b->GetDataset()->GetField("ESCORT"), a->EKey());
    EXPECT_EQ(b->GetDataset()->GetField("GUESTLINKS"), a->EKey() + ":H2");
}

// The value has to rise even between two calls made directly after each other, and also when the
// event was already modified. A time stamp too coarse to tell the two calls apart would fail here.
TEST_F(EventTest, LastModifiedRisesWithEveryChange)
{
    uint64_t before = ev->GetLastModified();
    ev->SetModified(true);
    uint64_t first = ev->GetLastModified();
    ev->SetModified(true);
    EXPECT_GT(first, before);
    EXPECT_GT(ev->GetLastModified(), first);
    EXPECT_TRUE(ev->IsModified());
    EXPECT_TRUE(ev->GetAutoSaveModified());
    ev->SetModified(false); // the online module clearing the flag
    EXPECT_FALSE(ev->IsModified());
    EXPECT_FALSE(ev->GetAutoSaveModified());
}

// An event built from an id makes itself the host's open event in its constructor, so the
// fixture's event is removed first. On destruction the offline call has to come first, while the
// guests still exist.
TEST_F(EventTest, OnlineEventIsOpenAtOnceAndGoesOfflineBeforeAnythingIsFreed)
{
    ev.reset();
    host.FEvent = nullptr;
    const TGUID guid = IntToGUID(4242);
    auto online = std::make_unique<TQV_Event>(guid);
    EXPECT_EQ(host.FEvent, online.get());
    EXPECT_EQ(online->GetEGUID(), guid);
    EXPECT_EQ(online->TGenericDataSet::GetField("event_ID"), GUIDToRESTString(guid));
    online->AddNewGuest();
    // The value -1 tells "never called" apart from "called with no guests left".
    int guestsWhenOffline = -1;
    // The callback needs the raw pointer: unique_ptr::reset empties the smart pointer before it
    // deletes the object, so online would already be null when the callback runs.
    TQV_Event* raw = online.get();
    rest.FOnSetOnline = [&] { guestsWhenOffline = raw->GetPersonCount(); };
    // Drops the calls recorded so far, so that the first one seen below comes from the
    // destruction.
    rest.Take();
    online.reset();
    host.FEvent = nullptr;
    EXPECT_EQ(guestsWhenOffline, 1);
    auto calls = rest.Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "offline");
}

// Each part of the event gets some content first, since an empty part would pass without being
// cleared. The relation's second id belongs to no guest, and the relation is removed all the same.
// The host must be told exactly once to reset its role configuration.
TEST_F(EventTest, ClearEmptiesEverything)
{
    TQV_Guest* a = ev->AddNewGuest();
    ev->GetGuestGroupList().AddGuestToGroup(std::string("friends"), a);
    ev->SetRelation(a->GetGUID(), IntToGUID(5), 3, "LINK1");
    ev->SetField("EVT_TITLE", "Gala");
    ev->GetEventPlanData().SetField("PLAN", "x");
    ev->Clear();
    EXPECT_EQ(ev->GetPersonCount(), 0);
    EXPECT_EQ(ev->GetGuestGroupList().GetCount(), 0);
    EXPECT_EQ(ev->GetGuestRelationList().Count(), 0);
    EXPECT_EQ(ev->GetField("EVT_TITLE"), "");
    EXPECT_TRUE(ev->GetEventPlanData().IsEmpty());
    EXPECT_EQ(host.FRoleConfigResets, 1);
}

// Relations have a direction. The first call stores two because it asks for the reverse, the
// second and fourth store one each, and the call with a null guest stores nothing, which makes 4.
TEST_F(EventTest, RelationsOfTheOpenEventsGuests)
{
    TQV_Guest* a = ev->AddNewGuest();
    TQV_Guest* b = ev->AddNewGuest();
    TQV_Guest* c = ev->AddNewGuest();
    TGuestRelationList& rl = ev->GetGuestRelationList();
    rl.SetRelation(a, b, "ESCORTS", 5, true);
    rl.SetRelation(a, c, "escort0", 4, false);
    rl.SetRelation(a, nullptr, "LINK1", 1, true); // needs both guests
    rl.SetRelation(c, a, "ESCORT0", 5, false);
    EXPECT_EQ(rl.Count(), 4);
    EXPECT_NE(rl.Find(b->GetGUID(), a->GetGUID()), nullptr); // the reverse was asked for
    TGuestRelations list;
    EXPECT_TRUE(GetEscortRelations(a, list));
    // Only relations that start at a are listed: "ESCORTS" to b and "escort0" to c. The prefix is
    // matched without regard to case here, unlike in FindEscort0Relation.
    EXPECT_EQ(list.size(), 2u);
    // "ESCORT0" exactly: the lower-case type of (a, c) does not count.
    EXPECT_EQ(FindEscort0Relation(a), nullptr);
    EXPECT_EQ(FindEscort0Relation(c), rl.Find(c->GetGUID(), a->GetGUID()));
    EXPECT_EQ(rl.Find(c->GetGUID(), a->GetGUID())->GetELinkedGuest(), a);
    host.FEvent = nullptr; // no open event: nothing
    EXPECT_FALSE(GetGuestRelations(a, list));
    host.FEvent = ev.get();
}

// An event named later (by its file or the service) keeps its relations under its own id.
TEST_F(EventTest, RelationsFollowTheEventsId)
{
    TQV_Guest* a = ev->AddNewGuest();
    TQV_Guest* b = ev->AddNewGuest();
    ev->GetGuestRelationList().SetRelation(a, b, "ESCORT0", 5, false);
    const TGUID named = TGUID::NewGUID();
    ev->SetEEventID(named);
    TGuestRelation* rel = ev->GetGuestRelationList().Find(a->GetGUID(), b->GetGUID());
    ASSERT_NE(rel, nullptr);
    std::unique_ptr<TGenericDataSet> data;
    rel->GetDBData(data);
    EXPECT_EQ(data->GetField("FK_event_ID"), GUIDToRESTString(named));
    EXPECT_NE(rel->GetRESTURI().find(GUIDToODataLiteral(named)), std::string::npos) << rel->GetRESTURI();
    EXPECT_EQ(ev->GetGuestRelationList().GetRESTURI(), "Guestrelations?$filter=FK_event_ID eq " + GUIDToODataLiteral(named));
}

namespace {
// Writes its clearing and its destruction to a log owned by the test. The log is held by
// reference, so it must outlive the event that owns this part.
struct FakeReports : IQVReportList {
    explicit FakeReports(std::vector<std::string>& log) : Log(log) {}
    ~FakeReports() override { Log.push_back("reports freed"); }
    void Clear() override { Log.push_back("reports cleared"); }
    void AddReportInternal(const TGUID&, const std::string&, const std::string&) override {}
    void writexml(std::ostream&) override {}
    void ImportReport(const std::string&) override {}
    std::vector<std::string>& Log;
};
struct FakeRooms : IQVRoomList {
    explicit FakeRooms(std::vector<std::string>& log) : Log(log) {}
    ~FakeRooms() override { Log.push_back("rooms freed"); }
    void Clear() override { Log.push_back("rooms cleared"); }
    void NotifyUpdate() override {}
    std::vector<std::string>& Log;
};
} // namespace

// The factories are global and capture the local log, so they are reset as soon as the second
// event is made. Otherwise events of later tests would call them with a dead reference. The log is
// declared before the event so that it is also destroyed after it.
TEST_F(EventTest, PartsOfLaterSubsystemsAreMadeClearedAndFreedByTheEvent)
{
    std::vector<std::string> log;
    EventPartFactories().Reports = [&](TQV_Event&) { return std::make_unique<FakeReports>(log); };
    EventPartFactories().Rooms = [&](TQV_Event&) { return std::make_unique<FakeRooms>(log); };
    auto other = std::make_unique<TQV_Event>();
    EventPartFactories().Reports = nullptr;
    EventPartFactories().Rooms = nullptr;
    ASSERT_NE(other->GetReportList(), nullptr);
    ASSERT_NE(other->GetRoomList(), nullptr);
    EXPECT_EQ(ev->GetReportList(), nullptr); // made before the factories were there
    EXPECT_EQ(other->GetNextTicketNumber(), 1); // no ticketing: the event counts itself
    other->ResetTicketNumber();
    EXPECT_EQ(other->GetNextTicketNumber(), 1);
    other.reset();
    // Both parts are cleared before either is freed, so a part being cleared can still reach the
    // other. Rooms come before reports in both steps.
    EXPECT_EQ(log, (std::vector<std::string>{"rooms cleared", "reports cleared", "rooms freed", "reports freed"}));
}

// While the host is loading, an unforced notice is dropped and a forced one goes through. The mark
// set by RegisterFreed stays until a guest-list notice is really delivered, so the drop must not
// clear it.
TEST_F(EventTest, MainWindowNoticesHoldWithoutForce)
{
    RecordingListener guestsL, seatsL;
    TQVListenerLists lists;
    lists.Add(TListenerKind::GuestList, &guestsL);
    lists.Add(TListenerKind::GuestList, &guestsL); // registered once
    lists.Add(TListenerKind::SeatList, &seatsL);
    ev->GetGuestList().RegisterFreed(&lists);
    host.FLoading = true;
    NotifyGuestListChange(lists, ev.get(), false);
    NotifySeatListChange(lists, false);
    EXPECT_TRUE(guestsL.FNotices.empty());
    EXPECT_TRUE(seatsL.FNotices.empty());
    EXPECT_TRUE(ev->GetGuestList().IsFreed(&lists));
    NotifyGuestListChange(lists, ev.get(), true);
    NotifySeatListChange(lists, true);
    host.FLoading = false;
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
    EXPECT_EQ(seatsL.FNotices, std::vector<TListNotice>{TListNotice::SeatListChange});
    EXPECT_FALSE(ev->GetGuestList().IsFreed(&lists));

    // Inside a list update only a forced guest-list notice gets through; seat notices wait.
    lists.BeginListUpdate();
    NotifyGuestListChange(lists, ev.get(), false);
    NotifySeatListChange(lists, true);
    EXPECT_EQ(guestsL.FNotices.size(), 1u);
    NotifyGuestListChange(lists, ev.get(), true);
    EXPECT_EQ(guestsL.FNotices.size(), 2u);
    EXPECT_EQ(seatsL.FNotices.size(), 1u);
    lists.EndListUpdate();
    EXPECT_EQ(guestsL.FNotices.size(), 3u); // the held unforced one
    EXPECT_EQ(seatsL.FNotices.size(), 2u);

    // A listener that leaves while being told is not told again, nor are later ones skipped.
    struct Leaving : IQVListListener {
        TQVListenerLists* L = nullptr;
        int n = 0;
        void ListNotice(TListNotice) override
        {
            ++n;
            // Removes itself while the list is being walked. An iteration that does not allow for
            // this would skip the listener behind it or use an invalid position.
            L->Remove(TListenerKind::GuestList, this);
        }
    } leaving;
    leaving.L = &lists;
    lists.Add(TListenerKind::GuestList, &leaving);
    lists.Add(TListenerKind::GuestList, &seatsL);
    NotifyGuestListChange(lists, ev.get(), false);
    NotifyGuestListChange(lists, ev.get(), false);
    EXPECT_EQ(leaving.n, 1);
    // Two more notices reach the guest listener, 3 + 2 = 5. The seat listener was added behind the
    // leaving one and also gets both, 2 + 2 = 4.
    EXPECT_EQ(guestsL.FNotices.size(), 5u);
    EXPECT_EQ(seatsL.FNotices.size(), 4u);
}
