/*
 * Tests for the guest list and the group list of an event: notices, counts, indexes by GUID and
 * id, numbering, import, XML output and online objects. The fixture ties one event to a fake host,
 * whose flags hold notices back, and to listeners that record what they are told. Tests usually
 * empty these records, make a change and compare what arrived. The tests with thousands of entries
 * read running work counters before and after, so they catch a step whose cost grows with the list
 * without measuring time.
 */
#include "event/guestdata.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "event/eventdata.h"
#include "core/logger.h"
#include "core/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <functional>
#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

class GuestListTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    RecordingListener guestsL, groupsL;

    void SetUp() override
    {
        // The host keeps plain pointers to the event and the listeners; TearDown clears the event
        // pointer once the event is gone.
        host.FEvent = ev.get();
        host.FListeners.Add(TListenerKind::GuestList, &guestsL);
        host.FListeners.Add(TListenerKind::GroupList, &groupsL);
    }
    void TearDown() override
    {
        ev.reset();
        host.FEvent = nullptr;
    }

    TGuestList& guests() { return ev->GetGuestList(); }
    TGuestGroupList& groups() { return ev->GetGuestGroupList(); }

    // Makes a guest, hands it to the list and returns a plain pointer to it, which is good until
    // the guest is removed and freed. With guid 0 the guest keeps the GUID it was made with. A
    // given GUID is set before AddGuest, because the list files the guest under it.
    TQV_Guest* Add(const std::string& first, const std::string& last, int guid = 0)
    {
        auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
        if (guid)
            g->SetGUID(IntToGUID(guid));
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", last);
        g->UpdateGuestName();
        return guests().AddGuest(std::move(g));
    }
};

} // namespace

TEST_F(GuestListTest, NoticesAreHeldWhileLoadingSyncingImportingAndInBatches)
{
    // One flag at a time is raised, so each must hold notices back by itself. They are dropped and
    // not saved up: the record is still empty after the flags have fallen.
    for (bool* flag : {&host.FLoading, &host.FSyncing, &host.FInImport}) {
        *flag = true;
        Add("Ann", "Held");
        *flag = false;
    }
    EXPECT_TRUE(guestsL.FNotices.empty());
    Add("Bob", "Told");
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});

    // A list update of the main window holds notices and sends each once at the end.
    guestsL.FNotices.clear();
    host.FListeners.BeginListUpdate();
    // A second, nested begin: the first end must send nothing, and the outer end sends one notice
    // for both guests.
    host.FListeners.BeginListUpdate();
    Add("Cid", "Batch");
    Add("Dan", "Batch");
    host.FListeners.EndListUpdate();
    EXPECT_TRUE(guestsL.FNotices.empty());
    host.FListeners.EndListUpdate();
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});

    // Clearing warns first (not while loading), then tells of the change.
    guestsL.FNotices.clear();
    guests().Clear();
    EXPECT_EQ(guestsL.FNotices,
              (std::vector<TListNotice>{TListNotice::GuestListClear, TListNotice::GuestListChange}));
    EXPECT_EQ(guests().GetCount(), 0);
    // Clearing also sets the running number for new guests back to 1.
    EXPECT_EQ(guests().GuestIndex.FNextIndex, 1);
}

TEST_F(GuestListTest, CountsFollowGuestChanges)
{
    TQV_Guest* a = Add("Ann", "A");
    TQV_Guest* b = Add("Bob", "B");
    Add("Cid", "C");
    a->SetInvited(true);
    b->SetInvited(true);
    EXPECT_EQ(guests().GetInvitedCount(), 2);
    EXPECT_EQ(guests().GetConfirmedCount(), 0);
    a->SetGuestState(csConfirmed);
    b->SetGuestState(csCancelled);
    EXPECT_EQ(guests().GetConfirmedCount(), 1);
    EXPECT_EQ(guests().GetCancelledCount(), 1);
    // a is confirmed and b cancelled, and Cid, who was not invited, does not count as unconfirmed.
    EXPECT_EQ(ev->GetUnconfirmedCount(), 0);
    std::unique_ptr<TQV_Guest> gone = guests().RemoveGuest(a);
    EXPECT_EQ(guests().GetConfirmedCount(), 0);
    EXPECT_EQ(guests().GetCount(), 2);
    // The guest is still alive in gone, but the list must no longer find it by GUID.
    EXPECT_EQ(guests().GuestFromGUID(gone->GetGUID()), nullptr);
    // Two guests are left, so 1 is the last valid index.
    EXPECT_THROW(guests().GetGuest(2), std::out_of_range);
}

TEST_F(GuestListTest, ImportedGuestsAreAddedQuietlyButTheirLaterChangesCount)
{
    FakeFilter filter;
    host.FRoomFilter = &filter;
    auto owned = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
    TQV_Guest* g = guests().AddGuestFromImport(std::move(owned));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(guests().GuestFromGUID(g->GetGUID()), g);
    EXPECT_TRUE(guestsL.FNotices.empty());
    EXPECT_EQ(guests().GetInvitedCount(), 0);

    // Both records are emptied, so what follows comes from SetInvited alone. It shows that the
    // quiet import still ties the guest to the list: its change reaches the invited count, the
    // host's modified mark and the room filter.
    host.FModifiedCalls.clear();
    filter.FCalls = 0;
    g->SetInvited(true);
    EXPECT_EQ(guests().GetInvitedCount(), 1);
    EXPECT_FALSE(host.FModifiedCalls.empty());
    EXPECT_GT(filter.FCalls, 0);
    EXPECT_EQ(guests().AddGuestFromImport(nullptr), nullptr);
}

TEST_F(GuestListTest, BatchUpdatesApplyTheRoomFilterOnceAtTheEnd)
{
    FakeFilter filter;
    host.FRoomFilter = &filter;
    TQV_Guest* a = Add("Ann", "A");
    Add("Bob", "B");
    filter.FCalls = 0;
    // Within the batch the room filter waits while the modified mark does not. The end of the
    // batch then filters both guests once, which makes 2 calls although a changed twice.
    guests().BeginBatchUpdate();
    a->SetInvited(true);
    EXPECT_EQ(filter.FCalls, 0);
    host.FModifiedCalls.clear();
    a->SetInvited(false);
    EXPECT_FALSE(host.FModifiedCalls.empty()); // marked modified within the batch
    guests().EndBatchUpdate();
    EXPECT_EQ(filter.FCalls, 2); // once per guest
    guests().EndBatchUpdate(); // unmatched: depth stays 0, the filter runs again
    EXPECT_EQ(guests().BatchDepth(), 0);
    EXPECT_EQ(filter.FCalls, 4);

    // No filter: everybody is selected; while loading nothing happens.
    a->FFilterState = TFilterState::fsUnselected;
    host.FLoading = true;
    guests().ApplyFilter(nullptr);
    EXPECT_EQ(a->FFilterState, TFilterState::fsUnselected);
    host.FLoading = false;
    guests().ApplyFilter(nullptr);
    EXPECT_EQ(a->FFilterState, TFilterState::fsSelected);
}

TEST_F(GuestListTest, FreedRegistry)
{
    TQV_Guest* a = Add("Ann", "A");
    // The address is kept apart because the guest behind a is gone after the next statement.
    // IsFreed is asked about the address and must not read through it.
    const void* address = a;
    guests().RemoveGuest(a).reset(); // freed: registers itself
    EXPECT_TRUE(guests().IsFreed(address));
    // A new guest may get the same address: adding it takes it out of the registry.
    guests().RegisterFreed(address);
    // The check holds whether or not b lands on the old address: if it does, adding it must clear
    // the entry; if it does not, its address was not registered.
    TQV_Guest* b = Add("Bob", "B");
    EXPECT_FALSE(guests().IsFreed(b));
    // The registry takes the address of any object, here the host, and a change notice empties it.
    guests().RegisterFreed(&host);
    guests().NotifyChange();
    EXPECT_FALSE(guests().IsFreed(&host));
}

// Deleting many guests in a row (the guest tree's delete command, a replacing import)
// takes each out without searching the list and shifting the rest each time; the rest
// keep their order, and whatever reads the list in between sees no gap.
TEST_F(GuestListTest, DeletingManyGuestsVisitsEachSlotAFewTimes)
{
    // For "all", searching or shifting the remaining guests at each deletion would take about 2000
    // * 1999 / 2, or two million visits. The limit below is 4 * 2000 = 8000.
    constexpr int kGuests = 2000;
    struct Case {
        const char* name;
        std::function<bool(int)> goes;
    };
    const Case cases[] = {
        {"every other", [](int i) { return i % 2 == 0; }},
        {"front half", [](int i) { return i < kGuests / 2; }},
        {"back half", [](int i) { return i >= kGuests / 2; }},
        {"all", [](int) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guests().Clear();
        std::vector<TQV_Guest*> made, kept;
        // GUIDs start at 1, since Add takes 0 to mean that no GUID is given.
        for (int i = 0; i < kGuests; ++i)
            made.push_back(Add("G" + std::to_string(i), "S", i + 1));
        guestsL.FNotices.clear();
        const size_t before = guests().RemovalVisits();
        // Held open over the whole loop, so the deletions together give one change notice at the
        // end.
        host.FListeners.BeginListUpdate();
        for (int i = 0; i < kGuests; ++i) {
            if (c.goes(i))
                made[size_t(i)]->Delete();
            else
                kept.push_back(made[size_t(i)]);
            // A reader half-way through sees the guests left, in order.
            if (i == kGuests / 2) {
                // The guests left are those kept so far plus those the loop has not reached. For
                // "every other" at i = 1000 that is 500 + 999 = 1499.
                ASSERT_EQ(guests().GetCount(), int32_t(kept.size() + size_t(kGuests - 1 - i)));
                std::vector<TQV_Guest*> now;
                guests().GetGuests(now);
                ASSERT_EQ(now.size(), size_t(guests().GetCount()));
                EXPECT_TRUE(std::equal(kept.begin(), kept.end(), now.begin()));
                // The loop has not reached the last guest yet, so it must still close the list in
                // all four cases.
                EXPECT_EQ(now.back(), made.back());
            }
        }
        host.FListeners.EndListUpdate();
        EXPECT_LE(guests().RemovalVisits() - before, size_t(4 * kGuests));
        EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
        ASSERT_EQ(guests().GetCount(), int32_t(kept.size()));
        std::vector<TQV_Guest*> left;
        guests().GetGuests(left);
        EXPECT_EQ(left, kept);
        for (int32_t i = 0; i < guests().GetCount(); ++i)
            EXPECT_EQ(guests().GetGuest(i), kept[size_t(i)]);
        // GUID 1 belongs to the first guest, which stays in "back half" and goes in the other
        // three cases.
        EXPECT_EQ(guests().GuestFromGUID(IntToGUID(1)), c.goes(0) ? nullptr : made[0]);
        // The next guest goes to the end and can be taken out again.
        TQV_Guest* late = Add("Late", "Comer");
        EXPECT_EQ(guests().GetGuest(guests().GetCount() - 1), late);
        EXPECT_NE(guests().RemoveGuest(late), nullptr);
        EXPECT_EQ(guests().GetCount(), int32_t(kept.size()));
    }
}

// Guests and groups added one at a time, as quick entry, a pasted list or a service
// that sends them one by one adds them: each notice finds the new one at the end, and
// the list is not numbered afresh for it.
TEST_F(GuestListTest, AddingOneByOneNumbersEachGuestAndGroupOnce)
{
    // Numbering the whole list again at each addition would touch 1 + 2 + ... + 2000, about two
    // million entries; the limit is 4000 for guests and as much for groups.
    constexpr int kCount = 2000;
    const size_t guestsBefore = guests().Renumbered();
    const size_t groupsBefore = groups().Renumbered();
    guestsL.FNotices.clear();
    groupsL.FNotices.clear();
    std::vector<TQV_Guest*> made;
    std::vector<TQV_GuestGroup*> madeGroups;
    for (int i = 0; i < kCount; ++i) {
        made.push_back(Add("G" + std::to_string(i), "S", i + 1));
        madeGroups.push_back(groups().GroupByIDOrNew("g" + std::to_string(i)));
        // Read straight after the addition, so the number must be right at once and not just at
        // the end of the loop.
        ASSERT_EQ(made.back()->FIndex, i);
        ASSERT_EQ(madeGroups.back()->FIndex, i);
    }
    EXPECT_LE(guests().Renumbered() - guestsBefore, size_t(2 * kCount));
    EXPECT_LE(groups().Renumbered() - groupsBefore, size_t(2 * kCount));
    EXPECT_EQ(std::count(guestsL.FNotices.begin(), guestsL.FNotices.end(), TListNotice::GuestListChange), kCount);
    EXPECT_EQ(std::count(groupsL.FNotices.begin(), groupsL.FNotices.end(), TListNotice::GroupListChange), kCount);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(guests().GetGuest(i), made[size_t(i)]);
        EXPECT_EQ(groups().GetGroup(i), madeGroups[size_t(i)]);
    }

    // One taken out of the middle: the rest close up and the next one comes last.
    std::unique_ptr<TQV_Guest> gone = guests().RemoveGuest(made[kCount / 2]);
    ASSERT_TRUE(gone);
    groups().RemoveGroup(madeGroups[kCount / 2]);
    // Entry 1000 is gone, so the group made as number 1001 moves up to 1000 and the last one to
    // 1998. The latecomers then get 1999, the same number the last entry had before the removal.
    EXPECT_EQ(madeGroups[kCount / 2 + 1]->FIndex, kCount / 2);
    EXPECT_EQ(madeGroups.back()->FIndex, kCount - 2);
    TQV_Guest* late = Add("Late", "Comer");
    TQV_GuestGroup* lateGroup = groups().GroupByIDOrNew("late");
    EXPECT_EQ(late->FIndex, kCount - 1);
    EXPECT_EQ(lateGroup->FIndex, kCount - 1);
    EXPECT_EQ(made[kCount / 2 + 1]->FIndex, kCount / 2);
    EXPECT_EQ(made.back()->FIndex, kCount - 2);
    for (int i = 0; i < guests().GetCount(); ++i) {
        EXPECT_EQ(guests().GetGuest(i)->FIndex, i);
        EXPECT_EQ(groups().GetGroup(i)->FIndex, i);
    }
}

// Adds, deletes (front, back, anywhere), reads and clears in a random order, checked
// after every step against a plain vector: the list, its count, its GUID index and
// each guest's number agree, whatever empty slots deletions left behind.
TEST_F(GuestListTest, RandomAddsDeletesAndReadsAgreeWithAPlainList)
{
    for (unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        guests().Clear();
        // The sequence of mt19937 is fixed by the C++ standard and is reduced with % here, so a
        // failing seed and step can be repeated on another platform. The standard distributions
        // would not promise that.
        std::mt19937 rnd(seed);
        std::vector<TQV_Guest*> oracle;
        int next = 1;
        // Needs a guest in the list; the first branch below adds one whenever the oracle is empty,
        // so later branches can pick.
        auto pick = [&] { return size_t(rnd() % oracle.size()); };
        for (int step = 0; step < 3000; ++step) {
            // Of 100 draws 40 add a guest and 27 remove one, so the list grows between the clears,
            // which come about once in 100 steps. The rest are reads and ReIndex, mixed in so that
            // they meet the list right after deletions.
            const unsigned op = rnd() % 100;
            if (op < 35 || oracle.empty()) {
                oracle.push_back(Add("G" + std::to_string(next), "S", next));
                ++next;
            } else if (op < 40) {
                auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
                g->SetGUID(IntToGUID(next++));
                oracle.push_back(guests().AddGuestFromImport(std::move(g)));
            } else if (op < 55) {
                // Delete frees the guest, so the oracle drops its pointer by position and does not
                // look at the guest again.
                const size_t at = pick();
                oracle[at]->Delete();
                oracle.erase(oracle.begin() + std::ptrdiff_t(at));
            } else if (op < 62) {
                EXPECT_NE(guests().RemoveGuest(oracle.back()), nullptr);
                oracle.pop_back();
            } else if (op < 67) {
                EXPECT_NE(guests().RemoveGuest(oracle.front()), nullptr);
                oracle.erase(oracle.begin());
            } else if (op < 80) {
                const size_t at = pick();
                // The guest is read from the list first and its number compared afterwards.
                ASSERT_EQ(guests().GetGuest(int32_t(at)), oracle[at]);
                EXPECT_EQ(oracle[at]->FIndex, int32_t(at));
            } else if (op < 85) {
                guests().ReIndex();
            } else if (op < 90) {
                const size_t at = pick();
                EXPECT_EQ(guests().GuestFromGUID(oracle[at]->GetGUID()), oracle[at]);
            } else if (op < 99) {
                EXPECT_EQ(guests().GetCount(), int32_t(oracle.size()));
            } else {
                guests().Clear();
                oracle.clear();
            }
            ASSERT_EQ(guests().GetCount(), int32_t(oracle.size())) << "step " << step;
            // An index entry left behind by a removed guest would show here, even if the list
            // itself were right.
            ASSERT_EQ(guests().GuestIndex.Count(), int32_t(oracle.size())) << "step " << step;
        }
        std::vector<TQV_Guest*> all;
        // After the last step the whole list is read once, and then each guest's number must equal
        // its place in the oracle.
        guests().GetGuests(all);
        ASSERT_EQ(all, oracle);
        for (size_t i = 0; i < oracle.size(); ++i)
            EXPECT_EQ(oracle[i]->FIndex, int32_t(i));
        EXPECT_THROW(guests().GetGuest(int32_t(oracle.size())), std::out_of_range);
    }
}

// Taking guests off the end one by one with a read between each (an import taken
// back): each step looks at a few slots, not at the whole list.
TEST_F(GuestListTest, TakingGuestsOffTheEndWithReadsBetweenVisitsEachSlotAFewTimes)
{
    constexpr int kGuests = 4000;
    for (int i = 0; i < kGuests; ++i)
        Add("G" + std::to_string(i), "S", i + 1);
    const size_t before = guests().RemovalVisits();
    // Half of the 4000 guests go, and the count is read twice for each. Walking the list at each
    // step would cost about 2000 * 3000, or six million visits, against a limit of 16000.
    while (guests().GetCount() > kGuests / 2)
        EXPECT_NE(guests().RemoveGuest(guests().GetGuest(guests().GetCount() - 1)), nullptr);
    EXPECT_LE(guests().RemovalVisits() - before, size_t(4 * kGuests));
    // Index 1999 is the last guest left. GUIDs started at 1, so it carries 2000.
    EXPECT_EQ(guests().GetGuest(kGuests / 2 - 1)->GetGUID(), IntToGUID(kGuests / 2));
}

TEST_F(GuestListTest, AddGuestToGroupByGuidOrId)
{
    TQV_Guest* a = Add("Ann", "A");
    a->GetDataset()->SetFieldInternal("GROUPID", "family");
    // An unknown GUID makes the group, with the guest's GROUPID as id.
    const TGUID g1 = IntToGUID(501);
    TQV_GuestGroup* fam = groups().AddGuestToGroup(g1, a);
    ASSERT_NE(fam, nullptr);
    EXPECT_EQ(fam->GetGUID(), g1);
    EXPECT_EQ(fam->GetEGroupID(), "family");
    EXPECT_EQ(a->GetGroup(), fam);
    EXPECT_EQ(groups().GetGroupByGroupID("family"), fam);

    // By id: an unknown id makes a group; the guest leaves its old group.
    TQV_GuestGroup* work = groups().AddGuestToGroup(std::string("work"), a);
    EXPECT_NE(work, fam);
    EXPECT_EQ(a->GetGroup(), work);
    EXPECT_EQ(fam->GetGuestCount(), 0);
    EXPECT_EQ(work->GetGuestCount(), 1);
    // Adding a guest to the group it is already in must not count it twice.
    EXPECT_EQ(groups().AddGuestToGroup(std::string("work"), a), work);
    EXPECT_EQ(work->GetGuestCount(), 1);

    // The empty GUID, or a blank id, takes the guest out.
    EXPECT_EQ(groups().AddGuestToGroup(TGUID{}, a), nullptr);
    EXPECT_EQ(a->GetGroup(), nullptr);
    EXPECT_EQ(work->GetGuestCount(), 0);
    groups().AddGuestToGroup(std::string("work"), a);
    EXPECT_EQ(groups().AddGuestToGroup(std::string("  "), a), nullptr);
    EXPECT_EQ(a->GetGroup(), nullptr);
    // Both groups stay in the list although their last guest has left.
    EXPECT_EQ(groups().GetCount(), 2);
}

TEST_F(GuestListTest, GroupIndexesFollowRenamesRemovalAndInsertionOrder)
{
    std::vector<TQV_GuestGroup*> made;
    for (const char* id : {"zeta", "alpha", "mid"}) {
        made.push_back(groups().GroupByIDOrNew(id));
        made.back()->SetGroupName(std::string("Group ") + id);
    }
    // The ids are not in alphabetical order, so a list sorted by id would fail this check.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(groups().GetGroup(i), made[size_t(i)]);
    // The name was set as "Group alpha": lookup by name ignores case.
    EXPECT_EQ(groups().FindGroupByName("GROUP ALPHA"), made[1]);
    EXPECT_EQ(groups().GetGroupName(2), "Group mid");

    // A GROUPID written to the record moves the index entry.
    made[1]->GetDataset()->SetField("GROUPID", "beta");
    EXPECT_EQ(groups().GetGroupByGroupID("beta"), made[1]);
    EXPECT_EQ(groups().GetGroupByGroupID("alpha"), nullptr);
    // The renamed group must be found under its new id; an index that missed the write would make
    // a second group "beta" here.
    EXPECT_EQ(groups().GroupByIDOrNew("beta"), made[1]);

    groups().RemoveGroup(made[1]);
    EXPECT_EQ(groups().GetGroupByGroupID("beta"), nullptr);
    EXPECT_EQ(groups().GetGroupByGuid(made[0]->GetGUID()), made[0]);
    EXPECT_EQ(groups().GetCount(), 2);
    // The groups behind the removed one close up, so "mid" moves from 2 to 1 and index 2 is out of
    // range.
    EXPECT_EQ(groups().GetGroup(1), made[2]);
    EXPECT_THROW(groups().GetGroup(2), std::out_of_range);

    groupsL.FNotices.clear();
    groups().Clear();
    // Clearing the groups sends just this one notice, unlike the guest list, which adds a change
    // notice after it.
    EXPECT_EQ(groupsL.FNotices, std::vector<TListNotice>{TListNotice::GroupListClear});
    EXPECT_TRUE(groups().GetEntryList().empty());
}

// Making thousands of groups checks a few ids each, not every group per new id; the
// id index still follows GROUPID however the record is written, so new ids skip it.
TEST_F(GuestListTest, ManyNewGroupsCheckNoOtherGroupsIdAndTheIndexFollowsEveryWrite)
{
    constexpr int kGroups = 1500;
    // Groups with a generated id and groups with a given id take turns. Checking the existing
    // groups for each generated id would cost 1 + 3 + ... + 1499 = 562500 checks; the limit is
    // 15000.
    for (int i = 0; i < kGroups; ++i)
        if (i % 2)
            groups().AddGroup(TQV_GuestGroup::CreateEmpty(ev.get()));
        else
            groups().GroupByIDOrNew("made" + std::to_string(i));
    EXPECT_EQ(groups().GetCount(), kGroups);
    EXPECT_LE(groups().IDChecks(), size_t(10 * kGroups));

    TQV_GuestGroup* g = groups().GetGroup(0);
    // The id that the counter would give to the next group without one. The write "next" below
    // takes it beforehand, so the list has to choose another for the group added then.
    const std::string next = "group" + std::to_string(groups().FNextIndex);
    const nlohmann::ordered_json json = {{"GROUPID", "viajson"}};
    TGenericDataSet other, empty;
    other.SetField("GROUPID", "viaassign");
    const struct {
        const char* name;
        std::function<void(TGenericDataSet&)> write;
        std::string id;
    } writes[] = {
        {"internal", [](TGenericDataSet& d) { d.SetFieldInternal("GROUPID", "silent"); }, "silent"},
        {"removed", [](TGenericDataSet& d) { d.RemoveField("groupid"); }, ""},
        {"next", [&](TGenericDataSet& d) { d.SetFieldInternal("GROUPID", next); }, next},
        {"json", [&](TGenericDataSet& d) { d.Assign(&json); }, "viajson"},
        {"cleared", [](TGenericDataSet& d) { d.Clear(); }, ""},
        {"assign", [&](TGenericDataSet& d) { d.Assign(&other); }, "viaassign"},
        {"emptied", [&](TGenericDataSet& d) { d.Assign(&empty); }, ""},
    };
    std::string was = g->GetEGroupID();
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        // After each way of writing, the index must find the group under its new id and no longer
        // under the one before. The writes build on each other, so was carries the last id along.
        // For the blank id this works because no other group here has one.
        w.write(*g->GetDataset());
        ASSERT_EQ(g->GetEGroupID(), w.id);
        if (!w.id.empty())
            EXPECT_EQ(groups().GetGroupByGroupID(w.id), g);
        EXPECT_EQ(groups().GetGroupByGroupID(was), nullptr);
        if (w.id == next)
            EXPECT_NE(groups().AddGroup(TQV_GuestGroup::CreateEmpty(ev.get()))->GetEGroupID(), next);
        was = w.id;
    }
    // A group taken out follows its record no more.
    std::unique_ptr<TQV_GuestGroup> out = groups().Delete(g);
    out->GetDataset()->SetFieldInternal("GROUPID", "gone");
    EXPECT_EQ(groups().GetGroupByGroupID("gone"), nullptr);
}

// Deleting groups one by one finds each index entry by the id the group was indexed
// under, also after a silent write renamed it.
TEST_F(GuestListTest, DeletingManyGroupsLooksAtOneIndexEntryEach)
{
    constexpr int kGroups = 800;
    std::vector<TQV_GuestGroup*> made;
    for (int i = 0; i < kGroups; ++i)
        made.push_back(groups().GroupByIDOrNew("g" + std::to_string(i)));
    // The silent write changes the record and must move the index entry too. If removal looked
    // under an id the group is not filed under, one of the lookups at the end would still find it.
    made[7]->GetDataset()->SetFieldInternal("GROUPID", "renamed");
    const size_t before = groups().IndexVisits();
    for (TQV_GuestGroup* g : made)
        groups().RemoveGroup(g);
    // One visit for each of the 800 groups, with room for a second. Searching the index for each
    // group would soon pass 1600.
    EXPECT_LE(groups().IndexVisits() - before, size_t(2 * kGroups));
    EXPECT_EQ(groups().GetCount(), 0);
    EXPECT_EQ(groups().GetGroupByGroupID("renamed"), nullptr);
    EXPECT_EQ(groups().GetGroupByGroupID("g7"), nullptr);
    EXPECT_EQ(groups().GetGroupByGroupID("g0"), nullptr);
}

// A file or an import may give thousands of groups one id (or none): they leave the
// index one entry each, from the front or all at once, and the next stays findable.
TEST_F(GuestListTest, ThousandsOfGroupsSharingAnIdLeaveTheIndexOneEntryEach)
{
    constexpr int kGroups = 2000;
    std::vector<TQV_GuestGroup*> made;
    // All 2000 groups get the blank id, so they share one key in the index.
    for (int i = 0; i < kGroups; ++i)
        made.push_back(groups().AddGroup(TQV_GuestGroup::CreateGroupID(ev.get(), TGUID::NewGUID(), "")));
    const size_t before = groups().IndexVisits();
    for (int i = 0; i < kGroups / 2; ++i) {
        groups().RemoveGroup(made[size_t(i)]);
        // Among groups with the same id the first in list order is found, so after made[i] has
        // gone it must be made[i + 1].
        ASSERT_EQ(groups().GetGroupByGroupID(""), made[size_t(i + 1)]);
    }
    // The second half goes in one call, all but the last group, which must then be the one found.
    // That makes 1999 removals against a limit of 4000 visits.
    groups().RemoveGroups(std::vector<TQV_GuestGroup*>(made.begin() + kGroups / 2, made.end() - 1));
    EXPECT_EQ(groups().GetGroupByGroupID(""), made.back());
    EXPECT_LE(groups().IndexVisits() - before, size_t(2 * kGroups));
}

TEST_F(GuestListTest, RemovingManyGroupsAtOnceNumbersTheRestOnce)
{
    constexpr int kGroups = 800;
    std::vector<TQV_GuestGroup*> made, gone;
    for (int i = 0; i < kGroups; ++i)
        made.push_back(groups().GroupByIDOrNew("g" + std::to_string(i)));
    // Groups with an even number are removed, so Lea in g2 loses her group and Sam in g3 keeps
    // his. Both must stay in the guest list.
    TQV_Guest* leaving = Add("Lea", "Left");
    TQV_Guest* staying = Add("Sam", "Stay");
    groups().AddGuestToGroup(std::string("g2"), leaving);
    groups().AddGuestToGroup(std::string("g3"), staying);
    for (int i = 0; i < kGroups; i += 2)
        gone.push_back(made[size_t(i)]);
    // Twice named, and a group of no list: passed over.
    gone.push_back(made[0]);
    TQV_Event other;
    gone.push_back(other.GetGuestGroupList().GroupByIDOrNew("elsewhere"));
    gone.push_back(nullptr);
    // Drops the calls recorded while setting up, so that the count below covers the removal alone.
    rest.Take();
    groupsL.FNotices.clear();
    const size_t before = groups().Renumbered();

    groups().RemoveGroups(gone);

    // Numbering the rest after each of the 400 removals would touch 799 + 798 + ... + 400, or
    // 239800 entries; the limit is 1600.
    EXPECT_LE(groups().Renumbered() - before, size_t(2 * kGroups));
    EXPECT_EQ(groupsL.FNotices, std::vector<TListNotice>{TListNotice::GroupListChange});
    const std::vector<std::string> calls = rest.Take();
    // One online deletion for each group removed: the one named twice counts once, and the foreign
    // group and the null add none.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("delete TQV_GuestGroup"); }),
              kGroups / 2);
    ASSERT_EQ(groups().GetCount(), kGroups / 2);
    for (int i = 0; i < kGroups / 2; ++i) {
        EXPECT_EQ(groups().GetGroup(i), made[size_t(2 * i + 1)]);
        EXPECT_EQ(groups().GetGroup(i)->FIndex, i);
    }
    EXPECT_EQ(groups().GetGroupByGroupID("g2"), nullptr);
    EXPECT_EQ(groups().GetGroupByGroupID("g3"), made[3]);
    EXPECT_EQ(leaving->GetGroup(), nullptr);
    EXPECT_EQ(guests().GetCount(), 2);
    EXPECT_EQ(staying->GetGroup(), made[3]);
    // The group of the other event was named in the call and must still be in its own list.
    EXPECT_EQ(other.GetGuestGroupList().GetCount(), 1);
}

// Random writes of ids (notified, silent, whole records, removed fields), adds of groups
// with ids already taken, groups taken out or removed one by one and many at once: the
// id index answers as a walk over the list would, the first group in list order.
TEST_F(GuestListTest, GroupIdIndexAgreesWithAWalkThroughRandomWritesAndRemovals)
{
    // Few ids, so that groups often share one. "a" and "A" are different here, "group1" and
    // "group2" can collide with generated ids, and the blank one counts as an id like the others.
    const std::vector<std::string> ids = {"a", "b", "c", "A", "group1", "group2", ""};
    // The reference answer: the first group in list order whose id matches exactly, or null.
    auto walk = [&](const std::string& id) -> TQV_GuestGroup* {
        for (int32_t i = 0; i < groups().GetCount(); ++i)
            if (groups().GetGroup(i)->GetEGroupID() == id)
                return groups().GetGroup(i);
        return nullptr;
    };
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        groups().Clear();
        std::mt19937 rnd(seed);
        auto pick = [&](size_t n) { return size_t(rnd() % n); };
        auto anyId = [&] { return ids[pick(ids.size())]; };
        for (int step = 0; step < 400; ++step) {
            // Null while the list is empty, so the cases that need a group test for it first.
            TQV_GuestGroup* g = groups().GetCount() ? groups().GetGroup(int32_t(pick(size_t(groups().GetCount())))) : nullptr;
            switch (pick(11)) {
            case 0:
                groups().AddGroup(TQV_GuestGroup::CreateGroupID(ev.get(), TGUID::NewGUID(), anyId()));
                break;
            case 1:
                groups().AddGroup(TQV_GuestGroup::CreateEmpty(ev.get()));
                break;
            case 2: {
                const std::string id = anyId();
                // Walked before the call, because GroupByIDOrNew adds a group when the id is
                // unknown. Just when the id existed can the answer be compared.
                TQV_GuestGroup* walked = walk(id);
                TQV_GuestGroup* got = groups().GroupByIDOrNew(id);
                if (walked)
                    EXPECT_EQ(got, walked);
                break;
            }
            case 3:
                if (g)
                    g->SetEGroupID(anyId());
                break;
            case 4:
                if (g)
                    g->GetDataset()->SetFieldInternal("GROUPID", anyId());
                break;
            case 5:
                if (g) {
                    // A whole record replaces the old one. In about half of the runs it has no
                    // GROUPID, so the group falls back to the blank id without that field being
                    // written by name.
                    TGenericDataSet record;
                    record.SetField("GROUPNAME", "whole");
                    if (pick(2))
                        record.SetField("GROUPID", anyId());
                    g->GetDataset()->Assign(&record);
                }
                break;
            case 6:
                if (g)
                    groups().RemoveGroup(g);
                break;
            case 7: {
                // About a third of the groups go in one call, which can also be none of them.
                std::vector<TQV_GuestGroup*> some;
                for (int32_t i = 0; i < groups().GetCount(); ++i)
                    if (pick(3) == 0)
                        some.push_back(groups().GetGroup(i));
                groups().RemoveGroups(some);
                break;
            }
            case 8:
                if (g)
                    groups().Delete(g).reset();
                break;
            case 9:
                if (g)
                    g->GetDataset()->RemoveField("GROUPID");
                break;
            default:
                // Writes a field that is no id: the index must stay as it was.
                if (g)
                    g->GetDataset()->SetField("GROUPINFO", "note " + std::to_string(step));
            }
            // All ids are asked for after each step, so a failure names the step that broke the
            // index and not a later one.
            for (const std::string& id : ids)
                ASSERT_EQ(groups().GetGroupByGroupID(id), walk(id)) << "step " << step << " id '" << id << "'";
        }
    }
}

TEST_F(GuestListTest, SelectGuestsByName)
{
    Add("John", "Smith");
    Add("Anna", "Smithers");
    Add("Jos\xC3\xA9", "Mu\xC3\xB1oz");
    Add("Mary", "Smi");
    TQV_Guest* l = Add("Lee", "Schmidt");
    l->GetDataset()->SetFieldInternal("GROUPID", "");
    // The group gets the id "fam" from this call and its name below, so the cases can tell a match
    // by id from a match by name.
    groups().AddGuestToGroup(std::string("fam"), guests().GetGuest(0));
    groups().GetGroupByGroupID("fam")->SetGroupName("Fam\xC3\xADlia Smith");
    groups().AddGuestToGroup(std::string("work"), guests().GetGuest(1));
    groups().GetGroupByGroupID("work")->SetGroupName("Work");

    // Without wildcards the text must begin a name part, so "smi" finds three guests and not
    // Schmidt. With wildcards the pattern must cover the whole name: "S*h" fits Smith but not
    // Smithers. "jose mu" runs over first and last name. When group and text are both given, both
    // must fit, as with "FAM" and "j" for John in the group fam.
    struct Case {
        std::string group, match;
        std::vector<std::string> found; // surnames
    } cases[] = {
        {"", "smi", {"Smith", "Smithers", "Smi"}},
        {"", "smi ", {"Smi"}},        // trailing blank: a whole name part
        {"", "S*h", {"Smith"}},       // wildcards: a whole name form
        {"", "*mid*", {"Schmidt"}},
        {"", "munoz", {"Mu\xC3\xB1oz"}}, // accents compare as plain ASCII
        {"", "jose mu", {"Mu\xC3\xB1oz"}},
        {"fam", "", {"Smith"}},
        {"FAM", "j", {"Smith"}},
        {"W*k", "", {"Smithers"}},
        {"Familia", "", {"Smith"}},   // transliterated group name contains the text
        {"nobody", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<TQV_Guest*> found;
        EXPECT_EQ(guests().SelectGuestsByName(c.group, c.match, found), int32_t(c.found.size()));
        std::vector<std::string> names;
        for (TQV_Guest* g : found)
            names.push_back(g->GetGuestNameLast());
        // Compared as lists, so the guests must also come in list order.
        EXPECT_EQ(names, c.found) << "'" << c.group << "' '" << c.match << "'";
    }
}

TEST_F(GuestListTest, SubTreesAreWrittenInInsertionOrderAndIdenticalAcrossRuns)
{
    // Puts both parts under one root element, since XML allows just one and the checker is given a
    // whole document.
    auto write = [&] {
        std::ostringstream out;
        out << "<event>\n";
        guests().writexml(out);
        groups().writexml(out);
        out << "</event>\n";
        return out.str();
    };
    for (int i = 0; i < 3; ++i) {
        // The surname holds & and <, which would make the document ill-formed if they were written
        // without escaping.
        TQV_Guest* g = Add("First" + std::to_string(i), "A&B <" + std::to_string(i) + ">", 900 + i);
        // The groups are made in the order g2, g1, g0, so writing them sorted by id would not pass
        // the last check.
        groups().AddGuestToGroup(std::string("g") + std::to_string(2 - i), g);
    }
    const std::string first = write();
    EXPECT_EQ(first, write());
    EXPECT_TRUE(XmlLintOK(first, "guests-and-groups"));
    EXPECT_EQ(XmlLintXPath(first, "guests-and-groups", "count(/event/guests/guest)"), "3\n");
    // Guests in list order.
    for (int i = 0; i < 3; ++i) {
        std::string guid = XmlLintXPath(first, "guests-and-groups",
                                        "string(/event/guests/guest[" + std::to_string(i + 1) + "]/@guid)");
        EXPECT_EQ(TextToGUID(std::string(TrimView(guid))), IntToGUID(900 + i)) << guid;
    }
    // Groups in the order they were made (g2, g1, g0), not in hash order.
    std::string ids;
    for (int i = 1; i <= 3; ++i)
        ids += XmlLintXPath(first, "guests-and-groups",
                            "string(/event/guest-groups/guest-group[" + std::to_string(i) + "]//GROUPID)");
    EXPECT_EQ(ids, "g2\ng1\ng0\n");
}

TEST_F(GuestListTest, OnlineLists)
{
    // The group comes first, because the person below names it by its GUID 77 and is to be found
    // in it right after being read.
    nlohmann::ordered_json group = {{"Guestgroup_ID", GUIDToRESTString(IntToGUID(77))}, {"GROUPID", "club"}};
    auto* g = dynamic_cast<TQV_GuestGroup*>(groups().CreateObjectFromJSON(group));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(groups().GetGroupByGroupID("club"), g);
    EXPECT_EQ(groups().GetGroupByGuid(IntToGUID(77)), g);

    nlohmann::ordered_json person = {{"Person_ID", GUIDToRESTString(IntToGUID(88))},
                                     {"SURNAME", "Online"},
                                     {"FK_guestGroup_ID", GUIDToRESTString(IntToGUID(77))}};
    // Empties the record of online calls, so the search below sees just those made for the guest.
    rest.Take();
    auto* guest = dynamic_cast<TQV_Guest*>(guests().CreateObjectFromJSON(person));
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guests().GuestFromGUID(IntToGUID(88)), guest);
    EXPECT_EQ(guest->GetGroup(), g);
    bool created = false;
    for (const auto& c : rest.Take())
        created = created || c.starts_with("create+read TQV_Guest");
    EXPECT_TRUE(created);
    EXPECT_EQ(guests().GetRESTURI(), "Guests?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));
    EXPECT_EQ(groups().GetRESTURI(), "Guestgroups?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));
    EXPECT_EQ(guests().GetEntryList().size(), 1u);

    guests().Delete(guest);
    EXPECT_EQ(guests().GetCount(), 0);
    bool deleted = false;
    for (const auto& c : rest.Take())
        deleted = deleted || c.starts_with("delete TQV_Guest");
    EXPECT_TRUE(deleted);
    // The cast picks the Delete for online objects; the one taking a group pointer hands the group
    // back to the caller.
    groups().Delete(static_cast<IQV_RESTObject*>(g));
    EXPECT_EQ(groups().GetCount(), 0);
}

TEST_F(GuestListTest, LoadDataAndPictureRefresh)
{
    const char* bin = std::getenv("QV_BINARY_DIR");
    const std::string file = std::string(bin ? bin : ".") + "/event-guests.txt";
    {
        // Binary mode keeps the line ends as written: the first line ends in CR LF, the second in
        // LF alone. The field checked on the first line is its last, so a CR left in it would fail
        // the comparison. The quoted first name holds a comma that must not split the field.
        std::ofstream out(file, std::ios::binary);
        out << "Ann,Smith,,Bern,CH,123,ann@example.org\r\n"
               "\"Bob, Jr.\",Jones\n";
    }
    guestsL.FNotices.clear();
    guests().LoadData(file);
    ASSERT_EQ(guests().GetCount(), 2);
    EXPECT_EQ(guests().GetGuest(0)->GetDataset()->GetField("EMAIL"), "ann@example.org");
    EXPECT_EQ(guests().GetGuest(1)->GetDataset()->GetField("FIRSTNAME"), "Bob, Jr.");
    EXPECT_EQ(guests().GetGuest(0)->GetImageIndex(), 0);
    EXPECT_FALSE(guestsL.FNotices.empty());

    // Pictures: a known role picture keeps its index, an unknown one is dropped.
    host.FRoleImages["{00000000-0000-0000-0000-000000000007}"] = 3;
    guests().GetGuest(0)->GetDataset()->SetField("IMAGE", "{00000000-0000-0000-0000-000000000007}");
    guests().GetGuest(1)->GetDataset()->SetField("IMAGE", "{00000000-0000-0000-0000-000000000009}");
    const int treesBefore = host.FGuestTreeUpdates;
    guests().UpdateGuestImages();
    EXPECT_EQ(guests().GetGuest(0)->GetImageIndex(), 3);
    EXPECT_EQ(guests().GetGuest(1)->GetImageIndex(), -1);
    EXPECT_EQ(guests().GetGuest(1)->GetDataset()->GetField("IMAGE"), "");
    EXPECT_GT(host.FGuestTreeUpdates, treesBefore);
}

// A long person list read in: the listeners hear of it once, not once per line, and
// the guests are numbered in file order without numbering the list once per line.
TEST_F(GuestListTest, LongPersonListIsNumberedOnceAndToldOnce)
{
    constexpr int kLines = 3000;
    Add("Old", "One", 1);
    const char* bin = std::getenv("QV_BINARY_DIR");
    const std::string file = std::string(bin ? bin : ".") + "/event-longlist.txt";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < kLines; ++i)
            out << "P" << i << ",Line\n";
    }
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "append");
        // The first round adds 3000 guests to the one already there, which gives 3001. The second
        // replaces them all and ends with 3000.
        const int32_t kept = replace ? 0 : guests().GetCount();
        guestsL.FNotices.clear();
        const size_t before = guests().Renumbered();
        guests().LoadData(file, replace);
        // Numbering the list again at each line would touch about 4.5 million entries; the limit
        // is 6000.
        EXPECT_LE(guests().Renumbered() - before, size_t(2 * kLines));
        // The guests replaced are given up first, told at once; the guests read are told
        // of once.
        ASSERT_FALSE(guestsL.FNotices.empty());
        EXPECT_EQ(guestsL.FNotices.front(), replace ? TListNotice::GuestListClear : TListNotice::GuestListChange);
        EXPECT_EQ(guestsL.FNotices.back(), TListNotice::GuestListChange);
        // Replacing tells of a change twice, once for clearing the old guests and once for those
        // read; appending tells once.
        EXPECT_EQ(std::count(guestsL.FNotices.begin(), guestsL.FNotices.end(), TListNotice::GuestListChange), replace ? 2 : 1);
        ASSERT_EQ(guests().GetCount(), kept + kLines);
        for (int32_t i = 0; i < guests().GetCount(); ++i)
            ASSERT_EQ(guests().GetGuest(i)->FIndex, i);
        EXPECT_EQ(guests().GetGuest(kept)->GetDataset()->GetField("FIRSTNAME"), "P0");
        EXPECT_EQ(guests().GetGuest(kept + kLines - 1)->GetDataset()->GetField("FIRSTNAME"), "P" + std::to_string(kLines - 1));
    }
}

TEST_F(GuestListTest, LoadedPersonListLeavesNoRelationOfTheGuestsItReplaced)
{
    TQV_Guest* a = Add("Ann", "Old", 1);
    TQV_Guest* b = Add("Bob", "Old", 2);
    TQV_Guest* c = Add("Cid", "Old", 3);
    TGuestRelationList& rels = ev->GetGuestRelationList();
    rels.SetRelation(a, b, "ESCORT0", 5, true);
    rels.SetRelation(b, c, "L", 3, true);
    // Two calls gave four relations, and all of them involve guests that are about to be replaced.
    ASSERT_EQ(rels.Count(), 4);

    const char* bin = std::getenv("QV_BINARY_DIR");
    const std::string file = std::string(bin ? bin : ".") + "/event-persons.qva";
    {
        std::ofstream out(file, std::ios::binary);
        out << "Dan,New\nEve,New\n";
    }
    guests().LoadData(file, true);
    ASSERT_EQ(guests().GetCount(), 2);
    EXPECT_EQ(rels.Count(), 0);
    for (TGuestRelation* r : rels.GetRelations())
        ADD_FAILURE() << "relation left: " << GUIDToString(r->guestID1()) << " - " << GUIDToString(r->guestID2());
    // Nor does the saved event name the guests that went.
    std::ostringstream xml;
    guests().writexml(xml);
    rels.WriteXML(xml);
    // Both sides are compared in lower case, so a GUID written in another case would still be
    // found. The substr call drops the braces around the 36 characters, which finds GUIDs written
    // without them too.
    const auto lower = [](std::string t) {
        for (char& ch : t)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    for (int old = 1; old <= 3; ++old)
        EXPECT_EQ(lower(xml.str()).find(lower(GUIDToString(IntToGUID(old)).substr(1, 36))), std::string::npos)
            << xml.str();
}

// A new group filled with a thousand guests: the list's listeners hear once and the
// room filter runs over the list once, not once per guest made.
TEST_F(GuestListTest, FillingAGroupTellsOnceAndFiltersTheListOnce)
{
    constexpr int32_t kOld = 500;
    // Guests outside the group, there so that running the filter over the whole list costs visibly
    // more than running it over the new guests.
    for (int32_t i = 0; i < kOld; ++i)
        Add("Old", "Guest" + std::to_string(i));
    RecordingListener dataL;
    host.FListeners.Add(TListenerKind::GuestData, &dataL);
    FakeFilter filter;
    host.FRoomFilter = &filter;
    TQV_GuestGroup* group = groups().AddGroup(TQV_GuestGroup::CreateEmpty(ev.get()));
    guestsL.FNotices.clear();
    // The three numbers add up to the 1000 guests expected below.
    group->populateGroup(300, 300, 400);
    // Taken off before the checks, so that nothing below adds to the calls counted.
    host.FRoomFilter = nullptr;
    ASSERT_EQ(group->GetGuestCount(), 1000);
    EXPECT_EQ(guests().GetCount(), kOld + 1000);
    EXPECT_EQ(guests().GetInvitedCount(), 1000);
    EXPECT_EQ(group->GetGuest(999)->GetGroup(), group);
    EXPECT_EQ(guestsL.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
    EXPECT_EQ(dataL.FNotices, std::vector<TListNotice>{TListNotice::GuestDataChange});
    // Room for two passes over 1500 guests. A pass for each guest made would come to about a
    // million calls.
    EXPECT_LE(filter.FCalls, 2 * (kOld + 1000));
}

// After one large clear the freed-guest record keeps its size; each later removal and
// notice must clear only what was freed since.
TEST_F(GuestListTest, ClearingTheFreedRecordCostsWhatItFrees)
{
    constexpr int kMany = 20000, kSteps = 1000;
    // The registry works on addresses, so plain ints serve as the objects that were freed.
    std::vector<int> objects(kMany);
    for (const int& o : objects)
        guests().RegisterFreed(&o);
    guests().ClearFreed();
    EXPECT_FALSE(guests().IsFreed(&objects[0]));
    const size_t before = guests().FreedClearVisits();
    for (int i = 0; i < kSteps; ++i) {
        TQV_Guest* g = Add("Gone", std::to_string(i));
        std::unique_ptr<TQV_Guest> gone = guests().RemoveGuest(g);
        // RemoveGuest hands the guest over alive, so its address is registered by hand. The notice
        // must then clear it, and the guest itself is freed at the end of the round.
        guests().RegisterFreed(gone.get());
        ASSERT_TRUE(guests().IsFreed(gone.get()));
        guests().NotifyChange();
        ASSERT_FALSE(guests().IsFreed(gone.get()));
    }
    // Going through the 20000 places of the grown record at each clear would cost 20 million
    // visits in 1000 rounds; the limit is 4000.
    EXPECT_LE(guests().FreedClearVisits() - before, size_t(4 * kSteps));
}

// A damaged file lists two groups under one GUID: the second is given a new GUID and
// the log says so; both are kept, each is found by its own GUID, and they can be
// removed one after the other.
TEST_F(GuestListTest, ASecondGroupUnderATakenGUIDIsGivenANewOne)
{
    struct Console : IQVLogConsole {
        void AppendLine(const std::string& line) override { Lines.push_back(line); }
        std::vector<std::string> Lines;
    } console;
    // Log lines are caught on both ways out, so the check at the end does not depend on which of
    // them carries the message.
    SetLogConsole(&console);
    SetDebugOutput([&](const std::string& line) { console.Lines.push_back(line); });
    const TGUID guid = IntToGUID(77);
    auto make = [&](const char* name) {
        auto g = TQV_GuestGroup::CreateEmpty(ev.get());
        g->SetGroupGUID(guid);
        g->SetGroupName(name);
        return g;
    };
    // Set as it is while a file is being read, the situation in which two groups under one GUID
    // turn up.
    host.FLoading = true;
    TQV_GuestGroup* first = groups().AddGroup(make("First"));
    TQV_GuestGroup* second = groups().AddGroup(make("Second"));
    TQV_Guest* member = Add("Ann", "Member");
    // The shared GUID leads to the group that had it first, so the member lands in First although
    // Second was added later.
    groups().AddGuestToGroup(guid, member);
    host.FLoading = false;
    // console is local, so both hooks must let go of it before the test ends.
    SetLogConsole(nullptr);
    SetDebugOutput(nullptr);

    ASSERT_EQ(groups().GetCount(), 2);
    EXPECT_EQ(first->GetGUID(), guid);
    ASSERT_NE(second->GetGUID(), guid);
    // The new GUID must also be in the record and not just in the object, or the two would
    // disagree.
    EXPECT_EQ(second->GetDataset()->GetFieldAsGuid("guestgroup_ID"), second->GetGUID());
    EXPECT_EQ(groups().GetGroupByGuid(guid), first);
    EXPECT_EQ(groups().GetGroupByGuid(second->GetGUID()), second);
    EXPECT_EQ(member->GetGroup(), first);
    // One single line has to name both groups, so the log tells which group kept the GUID's
    // company with which.
    EXPECT_TRUE(std::any_of(console.Lines.begin(), console.Lines.end(), [](const std::string& l) {
        return l.find("\"Second\"") != std::string::npos && l.find("\"First\"") != std::string::npos;
    }));

    const TGUID renamed = second->GetGUID();
    groups().RemoveGroup(first);
    EXPECT_EQ(groups().GetGroupByGuid(guid), nullptr);
    // Removing the first group must not take the index entry of the second along, as it would if
    // both were still filed under one GUID.
    EXPECT_EQ(groups().GetGroupByGuid(renamed), second);
    EXPECT_EQ(member->GetGroup(), nullptr);
    groups().RemoveGroup(second);
    EXPECT_EQ(groups().GetCount(), 0);
}

// The same for guests: a second guest under a taken GUID is given a new one, so
// removing either leaves the other found by its own GUID.
TEST_F(GuestListTest, ASecondGuestUnderATakenGUIDIsGivenANewOne)
{
    // Swallows the message about the double GUID; this test looks at the guests alone.
    SetDebugOutput([](const std::string&) {});
    host.FLoading = true;
    TQV_Guest* first = Add("Ann", "First", 88);
    TQV_Guest* second = Add("Bob", "Second", 88);
    host.FLoading = false;
    SetDebugOutput(nullptr);
    EXPECT_EQ(first->GetGUID(), IntToGUID(88));
    ASSERT_NE(second->GetGUID(), IntToGUID(88));
    EXPECT_EQ(second->GetDataset()->GetEGUID(), second->GetGUID());
    EXPECT_EQ(guests().GuestFromGUID(IntToGUID(88)), first);
    EXPECT_EQ(guests().GuestFromGUID(second->GetGUID()), second);
    std::unique_ptr<TQV_Guest> gone = guests().RemoveGuest(first);
    // The second guest has an index entry of its own, so it is still found after the first has
    // left the list.
    EXPECT_EQ(guests().GuestFromGUID(second->GetGUID()), second);
    EXPECT_EQ(guests().GetCount(), 1);
}
