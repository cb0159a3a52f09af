// Guests and groups over a fake event: derived state from record writes, names,
// gender, field values, scores, links and escorts, groups, XML and online data.

#include "fakeevent.h"
#include "fakeobjects.h"
#include "recordingcanvas.h"

#include "drawing/graphics.h"
#include "model/guests.h"
#include "model/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <fstream>
#include <new>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Writes guest and group records, seats and links guests, and checks the state, scores, relations
// and texts that follow. Guests and groups live in a fake event, which owns them, while the tests
// hold plain pointers that are good until the event drops the object. Most writes go through
// SetField on a guest's record, and the derived values are then read from the guest; the fake
// host, ticketing and online service count or record what reached them. Seats come from one table,
// built when a test first asks for a seat.
class Guests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The graphics factory is in place before the event scope and any table are made, and
        // TearDown takes the three away in the opposite order.
        factory = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(factory);
        scope = std::make_unique<EventFixtureScope>();
    }
    void TearDown() override
    {
        // The table goes while the event still stands, since its seats may still hold guests of
        // that event.
        table.reset();
        scope.reset();
        SetGraphicsFactory(nullptr);
    }
    FakeEvent& ev() { return scope->Event; }
    FakeEventHost& host() { return scope->Host; }
    // A table of n seats, 60 units apart in a row.
    TQV_Seat* seat(int i)
    {
        // Tests that seat nobody never build the table. It has eight seats, from x 0 to x 420, and
        // a higher index throws from at().
        if (!table) {
            table = std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 600, 60));
            for (int k = 0; k < 8; ++k)
                NewChild<TQV_Seat>(table.get(), TQVRect::Create(k * 60, 0, 60, 60), soTopOfTable, slpOnTop, false);
        }
        return table->FSeats.at(size_t(i));
    }
    std::shared_ptr<TRecordingFactory> factory;
    std::unique_ptr<EventFixtureScope> scope;
    std::unique_ptr<TQV_Table> table;
};

// Returns an empty string for well-formed XML and the tool's messages otherwise, so a test
// compares with "" and a failure prints the reason. The program must be on the path; if the shell
// cannot find it, its message comes back the same way.
std::string xmllint(const std::string& xml)
{
    const std::string path = std::string(std::getenv("QV_BINARY_DIR") ? std::getenv("QV_BINARY_DIR") : "/tmp") +
                             "/guests_test_lint.xml";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool opens the file.
    std::ofstream(path) << xml;
    FILE* p = popen(("xmllint --noout " + path + " 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = p ? pclose(p) : -1;
    // A failure without any output still has to give some text, or it would pass for success.
    return rc == 0 ? std::string() : out.empty() ? "xmllint failed" : out;
}

} // namespace

// The event host is the registered host while it is one; a later host in its place,
// even one made at the same address, is asked afresh.
TEST(EventHostLookup, FollowsEveryRegistration)
{
    // A model host that is no event host, for which the lookup must answer null.
    struct PlainHost : qv::Testing::FakeHost {};
    IQVModelHost* const before = GetModelHost();
    // One buffer large and aligned enough for either host, so that both can be built at the same
    // address in turn. A lookup that remembered its answer by address alone would then be caught.
    alignas(FakeEventHost) alignas(PlainHost) unsigned char place[std::max(sizeof(FakeEventHost), sizeof(PlainHost))];
    auto* eventHost = new (place) FakeEventHost;
    SetModelHost(eventHost);
    EXPECT_EQ(GetEventHost(), eventHost);
    // Asked twice, so that a remembered answer is checked as well as the first one.
    EXPECT_EQ(GetEventHost(), eventHost);
    SetModelHost(nullptr);
    EXPECT_EQ(GetEventHost(), nullptr);
    // Placement new has no matching delete, so the destructor is called by hand.
    eventHost->~FakeEventHost();
    auto* plain = new (place) PlainHost;
    SetModelHost(plain);
    EXPECT_EQ(GetEventHost(), nullptr);
    plain->~PlainHost();
    // There is no null registration in between this time: the new host takes the address of the
    // one last registered, and only the registration itself tells them apart.
    eventHost = new (place) FakeEventHost;
    SetModelHost(eventHost);
    EXPECT_EQ(GetEventHost(), eventHost);
    // The earlier host is back in place before the buffer's host is destroyed.
    SetModelHost(before);
    eventHost->~FakeEventHost();
}

TEST_F(Guests, RecordWritesDeriveTheStateAndReachTheOnlineModule)
{
    TQV_Guest* g = ev().NewGuest("Ann", "Lee");
    g->FGuestData->SetField("CONFIRMED", "1");
    EXPECT_EQ(g->GetGuestState(), csConfirmed);
    EXPECT_EQ(g->FGuestData->GetField("CANCELLED"), "");
    // A lower bound, since one field write may mark the guest more than once.
    EXPECT_GE(scope->REST.Count("MarkModified"), 1);

    g->FGuestData->SetField("CONFIRMED", "0");
    EXPECT_EQ(g->GetGuestState(), csUnconfirmed);

    g->FGuestData->SetField("CANCELLED", "1");
    // The same write made a confirmed guest unconfirmed above. Here it comes after the
    // cancellation and must not lift it.
    g->FGuestData->SetField("CONFIRMED", "0");
    EXPECT_EQ(g->GetGuestState(), csCancelled) << "a zero CONFIRMED leaves a cancelled guest alone";

    g->FGuestData->SetField("INVITED", "1");
    EXPECT_TRUE(g->GetInvited());
    // Field names are found whatever their case: INVITED was written, Invited is read.
    EXPECT_EQ(g->FGuestData->GetField("Invited"), "1");
}

TEST_F(Guests, CancellingEmptiesTheSeatButNotAFrozenOne)
{
    TQV_Guest* g = ev().NewGuest("Ann", "Lee");
    ASSERT_EQ(seat(0)->SetGuest(g), nullptr);
    ASSERT_EQ(g->GetSeat(), seat(0));
    // The write to the record alone is enough: the state changes and the seat is given up without
    // a call to the seating.
    g->FGuestData->SetField("CANCELLED", "1");
    EXPECT_EQ(g->GetGuestState(), csCancelled);
    EXPECT_EQ(g->GetSeat(), nullptr);

    // Seating a cancelled guest asks first; No changes nothing.
    host().Prompts.Answer = false;
    g->SetSeat(seat(1));
    EXPECT_EQ(host().Prompts.Asked.back(), "SEAT_CANCELLED_GUEST");
    EXPECT_EQ(g->GetSeat(), nullptr);
    host().Prompts.Answer = true;
    // Yes does more than seat the guest: it also lifts the cancellation, so the state is back at
    // unconfirmed.
    g->SetSeat(seat(1));
    EXPECT_EQ(g->GetSeat(), seat(1));
    EXPECT_EQ(g->GetGuestState(), csUnconfirmed);
}

TEST_F(Guests, NamesFollowTheNameFields)
{
    TQV_Guest* g = ev().NewGuest("Anna", "Berg");
    g->FGuestData->SetField("SECONDNAME", "Maria");
    EXPECT_EQ(g->GetGuestName(), "Anna Maria Berg") << "SECONDNAME alone rebuilds the name";
    EXPECT_EQ(g->GetGuestName2(), "Berg, Anna Maria");
    EXPECT_EQ(g->FGuestData->GetField("NAME"), "Anna Maria Berg");

    // The setting comes before the title is written, because it is the write of a name field that
    // rebuilds the name.
    host().SystemData.SetField("SYS_INCLUDETITLE2INNAME", "1");
    g->FGuestData->SetField("TITLE2", "Dr.");
    EXPECT_EQ(g->GetGuestName(), "Dr. Anna Maria Berg");
    // Built from the first name and the surname; the title and the second name stay out.
    EXPECT_EQ(g->GetGuestASCIIName(), "Anna Berg");
}

// The same text goes in once as a record field and once as data from the online service, and both
// must give the same gender, whatever the case of the letters.
TEST_F(Guests, GenderReadsOneTableByBothRoutes)
{
    struct Case {
        const char* text;
        TGenderType expected;
    };
    const Case cases[] = {{"male", sexMale},      {"FEMALE", sexFemale}, {"NonBinary", sexNeutral},
                          {"NEUTRAL", sexNeutral}, {"NOTDEF", sexNeutral}, {"unknown", sexFemale}};
    TQV_Guest* byRecord = ev().NewGuest("A", "B");
    TQV_Guest* byService = ev().NewGuest("C", "D");
    byRecord->FGender = byService->FGender = sexFemale;
    for (const Case& c : cases) {
        // An unknown text leaves the gender as it was. The row before ends on neutral, so both
        // guests are set back to female to make the kept value visible.
        if (std::string(c.text) == "unknown")
            byRecord->FGender = byService->FGender = sexFemale;
        byRecord->FGuestData->SetField("GENDER", c.text);
        byService->SetDBDataJson({{"GENDER", c.text}});
        EXPECT_EQ(byRecord->FGender, c.expected) << c.text;
        EXPECT_EQ(byService->FGender, c.expected) << c.text;
    }
}

TEST_F(Guests, StateIndexSeatFieldsAndTicketFreezeOfSeating)
{
    TQV_Guest* g = ev().NewGuest("Ann", "Lee");
    EXPECT_EQ(g->GetStateIndex(), 1);
    // Without a seat the id reads as a GUID of zeros, while the special number is empty.
    EXPECT_EQ(g->GetFieldValue("SEATID"), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(g->GetFieldValue("SEATNUMBER_SPECIAL"), "");

    g->FGuestData->SetField("INVITED", "1");
    g->FGuestData->SetField("CONFIRMED", "1");
    seat(2)->SetGuest(g);
    EXPECT_EQ(g->GetStateIndex(), 7);
    // The fake ticketing counts prints per guest. One print raises the state index by 8, from 7 to
    // 15, and freezes the seating.
    ev().Ticketing.Prints[g] = 1;
    EXPECT_EQ(g->GetStateIndex(), 15);
    // Leaves open what SetGuest returns on a refusal; it fails only if the call reports null and
    // the guest has also moved.
    EXPECT_FALSE(seat(3)->SetGuest(g) == nullptr && g->GetSeat() == seat(3)) << "a printed ticket refuses seating";
    EXPECT_EQ(g->GetSeat(), seat(2));
    EXPECT_EQ(g->GetFieldValue("SEATID"), GUIDToIDString(seat(2)->GetUniqueID()));
    EXPECT_EQ(g->GetFieldValue("TICKET_NUMBER"), "42");

    struct Case {
        const char* number;
        const char* special;
    };
    // The rows agree with 500 plus the number for an odd one, and 1000 divided by the number for
    // an even one: 1000 / 4 = 250, 1000 / 6 = 166.67 gives 167, and 1000 / 16 = 62.5 gives 62.
    // Zero has no special number, and a text that is no number counts like 1.
    for (const Case& c : {Case{"3", "503"}, Case{"4", "250"}, Case{"16", "62"}, Case{"6", "167"}, Case{"0", ""},
                          Case{"VIP", "501"}}) {
        // The id is changed under the seated guest, so the value must be worked out at each read.
        seat(2)->FSeatID = c.number;
        EXPECT_EQ(g->GetFieldValue("SEATNUMBER_SPECIAL"), c.special) << c.number;
    }
}

TEST_F(Guests, ScoreCountsUnseatedAndUnknownLinkedGuestsAsFar)
{
    TQV_Guest* g = ev().NewGuest("A", "A");
    TQV_Guest* near = ev().NewGuest("B", "B");
    TQV_Guest* unseated = ev().NewGuest("C", "C");
    // An unseated guest scores the lowest value, a seated one without relations 0.
    EXPECT_EQ(g->CalculateScore(), -100);
    seat(0)->SetGuest(g);
    EXPECT_EQ(g->CalculateScore(), 0);
    seat(1)->SetGuest(near);
    ev().SetRelation(g->GetGUID(), near->GetGUID(), 5, "LINK0");       // one seat apart: score 1
    ev().SetRelation(g->GetGUID(), unseated->GetGUID(), 5, "LINK1");   // far: -1
    ev().SetRelation(g->GetGUID(), TGUID::NewGUID(), -3, "LINK2");     // unknown guest, far: +1
    // The strengths 5, 5 and -3 decide only the sign of each part, not its weight: (1 - 1 + 1) / 3
    // of 100 is 33.33. Weighted by strength it would be 3 / 13, about 23.
    EXPECT_NEAR(g->CalculateScore(), 33.33, 0.01);

    // The marks go onto the linked guests, not onto the guest that is asked.
    EXPECT_TRUE(g->MarkLinkedGuests());
    EXPECT_TRUE(near->FObjStates.Contains(osLinked));
    EXPECT_EQ(near->FMarkColor, 0xC000FF00u);
    EXPECT_EQ(near->FGroupType, 1);
}

TEST_F(Guests, DeleteAndDestroyEmptyTheSeatPastTheFreeze)
{
    TQV_Guest* a = ev().NewGuest("A", "A");
    TQV_Guest* b = ev().NewGuest("B", "B");
    seat(0)->SetGuest(a);
    seat(1)->SetGuest(b);
    seat(1)->SetFlag(sfBlocked, true);
    // Freezing comes after seating, because a frozen guest could not be seated. From here a and b
    // have seats that ordinary calls cannot empty.
    ev().Seating.Frozen = {a, b};
    ev().SetRelation(a->GetGUID(), b->GetGUID(), 2, "LINK0");

    a->Unseat();
    EXPECT_EQ(a->GetSeat(), seat(0)) << "Unseat keeps the ticket freeze";

    // Deleting passes the freeze that stopped Unseat. It also takes the guest out of the event's
    // list and removes the ticket and the relations. The checks below ask the event and no longer
    // touch a.
    a->Delete();
    EXPECT_EQ(ev().Seating.BySeat.count(seat(0)), 0u);
    EXPECT_EQ(ev().Guests.size(), 1u);
    EXPECT_EQ(ev().Ticketing.Removed, 1);
    EXPECT_TRUE(ev().Relations.empty());
    EXPECT_EQ(ev().Freed.size(), 1u);

    // The destructor has to empty the seat too, although the guest is frozen and the seat blocked;
    // otherwise the seating would keep a pointer to a freed guest.
    ev().Guests.clear(); // destroys b on a blocked seat
    EXPECT_TRUE(ev().Seating.BySeat.empty());
}

TEST_F(Guests, LinkGrammar)
{
    struct Case {
        const char* code;
        int pref;
    };
    // A code is a letter and one digit: L is positive, X and H are negative. One digit is read, so
    // L12 gives 1; values past 6 are cut to 6, so H7 gives -6; and no digit at all gives 5.
    for (const Case& c : {Case{"", 5}, Case{"L", 5}, Case{"L12", 1}, Case{"X2", -2}, Case{"H3", -3}, Case{"H7", -6},
                          Case{"L9", 6}, Case{"Lx", 5}})
        EXPECT_EQ(LinkCodePreference(c.code), c.pref) << c.code;

    // Quotes come off an entry, and a separator at the end yields one more, empty entry.
    EXPECT_EQ(SplitLinkList("a|b c|\"d e\"|"), (std::vector<std::string>{"a", "b", "c", "d e", ""}));
    // An entry with a blank is quoted on the way out, which SplitLinkList undoes.
    EXPECT_EQ(JoinLinkList({"a:L1", "b c"}), "a:L1|\"b c\"");
    EXPECT_EQ(LinkEntryText("k", -4), "k:H4");
    // A preference of 0 means no link, so there is no entry to write.
    EXPECT_EQ(LinkEntryText("k", 0), "");
    EXPECT_EQ(SetLinkEntry("k:L1|j:|k", "j", ":H2"), "k:L1|k") << "an entry ending in ':' is deleted";
    // A key not yet in the list is added at the end, and the other entries keep their order.
    EXPECT_EQ(SetLinkEntry("k:L1|k", "m", ":L3"), "k:L1|k|m:L3");
    EXPECT_EQ(RemoveLinkEntries("k:L1|k|m:L3", "k"), "k|m:L3") << "a bare key stays";
}

TEST_F(Guests, LinkFieldsRebuildRelations)
{
    TQV_Guest* g = ev().NewGuest("G", "G");
    TQV_Guest* a = ev().NewGuest("A", "A");
    TQV_Guest* b = ev().NewGuest("B", "B");
    // The key of b is put in braces to show that both spellings find the guest.
    const std::string ka = a->EKey(), kb = "{" + b->EKey() + "}";
    // The place in the list numbers the relation, LINK0 and LINK1. An entry without a code counts
    // as 5, and a key that names no guest must not stop the others.
    g->FGuestData->SetField("GUESTLINKS", ka + "|" + kb + ":X2|nosuchguest:L3");
    EXPECT_EQ(ev().Relation(g, a), "LINK0 5");
    EXPECT_EQ(ev().Relation(g, b), "LINK1 -2");
    // Two guests have one relation per direction, so the escort entry replaces LINK0 from g to a.
    g->FGuestData->SetField("ESCORTLINKS", "\"" + ka + ":L1\"");
    EXPECT_EQ(ev().Relation(g, a), "ESCORTS1 1");

    // Unlike the list fields, a single escort is entered in both directions. It takes the place of
    // LINK1 from g to b.
    g->FGuestData->SetField("ESCORTLINK", kb + ":L4");
    EXPECT_EQ(ev().Relation(g, b), "ESCORT0 4");
    EXPECT_EQ(ev().Relation(b, g), "ESCORT0 4");
    EXPECT_EQ(g->GetEscort(), b);
    EXPECT_EQ(g->GetFieldValue("ESCORT_FIRSTNAME"), "B");

    g->FGuestData->SetField("GUESTLINKS", "");
    EXPECT_EQ(ev().Relation(g, b), "ESCORT0 4") << "clearing GUESTLINKS leaves escorts";
    EXPECT_EQ(ev().Relation(g, a), "ESCORTS1 1");

    // The new escort was ESCORTS1 until now and becomes ESCORT0, with strength 5 because the entry
    // has no code.
    g->FGuestData->SetField("ESCORTLINK", ka);
    EXPECT_EQ(ev().Relation(g, b), "") << "a new escort drops the old ESCORT0 relation";
    EXPECT_EQ(ev().Relation(g, a), "ESCORT0 5");
}

TEST_F(Guests, EscortReplacementAndGuestLinks)
{
    TQV_Guest* g = ev().NewGuest("G", "G");
    TQV_Guest* e = ev().NewGuest("E", "E");
    TQV_Guest* f = ev().NewGuest("F", "F");
    // Two fields are kept in step: ESCORTLINK holds the key with its strength, ESCORT the bare
    // key.
    g->AddEscortLink(e, 5);
    EXPECT_EQ(g->FGuestData->GetField("ESCORTLINK"), e->EKey() + ":L5");
    EXPECT_EQ(g->FGuestData->GetField("ESCORT"), e->EKey());
    g->AddGuestLink(f, 2);
    EXPECT_EQ(ev().Relation(g, f), "LINK0 2");

    // The guest linked with strength 2 becomes the escort. One guest is not kept in both fields,
    // so that link goes, and the former escort becomes a plain link with the strength 5 it had.
    g->AddEscortLink(f, 3);
    EXPECT_EQ(g->FGuestData->GetField("ESCORTLINK"), f->EKey() + ":L3");
    EXPECT_EQ(g->FGuestData->GetField("GUESTLINKS"), e->EKey() + ":L5") << "E moves over, F's entry goes";

    // Re-adding an unchanged link keeps its LINK type (no rebuild follows).
    g->AddGuestLink(e, 5);
    EXPECT_EQ(ev().Relation(g, e), "LINK0 5");

    // The same guest stands in the list twice, bare and with a code. Removal takes the entry with
    // the code and leaves the bare one, yet the relation is gone.
    g->FGuestData->SetField("GUESTLINKS", e->EKey() + "|" + e->EKey() + ":H1");
    g->RemoveGuestLink(e);
    EXPECT_EQ(g->FGuestData->GetField("GUESTLINKS"), e->EKey());
    EXPECT_EQ(ev().Relation(g, e), "");
}

TEST_F(Guests, MigrateIDsRewritesOldKeys)
{
    TQV_Guest* g = ev().NewGuest("G", "G");
    const TGUID seven = TGUID::NewGUID();
    g->FGuestData->SetFieldInternal("GUESTLINKS", "7:H2|9");
    g->FGuestData->SetFieldInternal("ESCORT", "7");
    // The map's keys are the old number behind GUEST_. The 7 is found and keeps its code H2; the 9
    // is not, so it turns into a GUID of zeros, and its missing code is written out as L5.
    g->MigrateIDs({{"GUEST_7", seven}});
    EXPECT_EQ(g->FGuestData->GetField("GUESTLINKS"),
              GUIDToIDString(seven) + ":H2|00000000-0000-0000-0000-000000000000:L5");
    EXPECT_EQ(g->FGuestData->GetField("ESCORT"), GUIDToIDString(seven));
}

// The old keys of an old event file, chosen to share one bucket of the id map under the
// library's string hash, which anyone can work out: they spread over the buckets.
TEST(GuestIdMap, OldKeysMadeToShareABucketSpread)
{
    const size_t n = 1500;
    // A first map filled with as many entries tells how many buckets the real one will end up
    // with, which the keys below must be chosen for.
    TQVIDMap sized;
    sized.reserve(500); // as the event fills it
    for (size_t i = 0; i < n; ++i)
        sized.emplace(std::to_string(i), TGUID{});
    const size_t buckets = sized.bucket_count();
    const std::hash<std::string> publicRule;
    TQVIDMap map;
    map.reserve(500);
    // Tries number after number and keeps those whose standard hash leaves no remainder, until
    // there are 1500. A map using that hash and placing by remainder would hold all of them in
    // bucket 0.
    for (uint64_t t = 0; map.size() < n; ++t) {
        const std::string key = "GUEST_" + std::to_string(t);
        if (publicRule(key) % buckets == 0)
            map.emplace(key, TGUID{});
    }
    // The keys are chosen for this number of buckets; with another number the test would prove
    // nothing.
    ASSERT_EQ(map.bucket_count(), buckets);
    size_t largest = 0;
    for (size_t b = 0; b < map.bucket_count(); ++b)
        largest = std::max(largest, map.bucket_size(b));
    // Well spread keys share a bucket by chance, so a small number is allowed, far below the 1500
    // of a map that keeps them together.
    EXPECT_LE(largest, 16u);
}

TEST_F(Guests, GroupChangesQueueNotifyAndMarkModifiedUnlessLoading)
{
    TQV_Guest* g = ev().NewGuest("G", "G");
    TQV_GuestGroup* grp = ev().NewGroup("smith");
    // Making the guest and the group may already have counted, so the later values are compared
    // with these.
    const int modified = host().Modified, notices = host().ListNotices;
    g->SetGroupByGroupID("smith");
    EXPECT_EQ(g->GetGroup(), grp);
    EXPECT_EQ(grp->GetGuestCount(), 1);
    EXPECT_EQ(g->FGuestData->GetField("GROUPID"), "smith");
    EXPECT_GT(host().Modified, modified);
    EXPECT_GT(host().ListNotices, notices);
    EXPECT_EQ(g->GetFieldValue("GROUP_GROUPNAME"), "smith");

    // While an event loads, the group still changes and its count follows, but the list is not
    // told of each step.
    host().Loading = true;
    const int during = host().ListNotices;
    g->SetGroupByGUID(TGUID{});
    EXPECT_EQ(g->GetGroup(), nullptr);
    EXPECT_EQ(grp->GetGuestCount(), 0);
    EXPECT_EQ(host().ListNotices, during);
}

TEST_F(Guests, GroupStateIndexAndCommonState)
{
    TQV_GuestGroup* grp = ev().NewGroup("g1");
    // A group without members has no common state, which reads as mixed.
    EXPECT_EQ(grp->GetGuestState(), csMixed);
    EXPECT_EQ(grp->GetStateIndex(), 0);
    TQV_Guest* m[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = ev().NewGuest("M", std::to_string(i));
        m[i]->SetGroupByGUID(grp->GetGUID());
        m[i]->FGuestData->SetField("INVITED", "1");
    }
    // The guest is in the group already, so nothing is added and -1 comes back instead of an
    // index.
    EXPECT_EQ(grp->AddGuest(m[0]), -1);
    m[0]->FGuestData->SetField("CONFIRMED", "1");
    m[1]->FGuestData->SetField("CANCELLED", "1");
    m[2]->FGuestData->SetField("CANCELLED", "1");
    seat(0)->SetGuest(m[0]);
    seat(1)->SetGuest(m[1]);
    grp->UpdateGroupState();
    EXPECT_EQ(grp->GetStateIndex(), 169);
    EXPECT_EQ(grp->GetGuestState(), csMixed);
    // The two members left are both cancelled, so they have a common state again, and it shows
    // without another call to UpdateGroupState.
    grp->removeGuest(m[0]);
    EXPECT_EQ(grp->GetGuestState(), csCancelled);
    EXPECT_THROW(grp->GetGuest(5), std::out_of_range);

    // Clearing also reaches the members: their group pointer and the group field in their records
    // are emptied.
    grp->Clear();
    EXPECT_EQ(grp->GetGuestCount(), 0);
    EXPECT_EQ(m[1]->GetGroup(), nullptr);
    EXPECT_EQ(m[2]->FGuestData->GetField("FK_guestgroup_ID"), "");
}

// A guest set into a group directly is a member of that group's list and of no other,
// so freeing the guest and the groups in any order reads nothing freed.
TEST_F(Guests, SetGroupMovesTheGuestBetweenMemberLists)
{
    struct Case {
        const char* steps; // group set in turn: A, B or '-' for none
        char last;
    };
    const Case cases[] = {{"A", 'A'}, {"AB", 'B'}, {"A-", '-'}, {"AA", 'A'}, {"A-A", 'A'}};
    // Counts by walking the list, so a guest entered twice gives 2, which a yes or no answer would
    // hide.
    const auto memberships = [](const TQV_GuestGroup* grp, const TQV_Guest* g) {
        int n = 0;
        for (int32_t i = 0; i < grp->GetGuestCount(); ++i)
            n += grp->GetGuest(i) == g ? 1 : 0;
        return n;
    };
    // Erasing the owner destroys the group. For a group already freed no entry matches and nothing
    // happens, so the clean-up at the end of a case may name both.
    const auto freeGroup = [&](TQV_GuestGroup* grp) {
        std::erase_if(ev().Groups, [&](const auto& p) { return p.get() == grp; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TQV_GuestGroup* a = ev().NewGroup("a");
        TQV_GuestGroup* b = ev().NewGroup("b");
        const auto pick = [&](char k) { return k == 'A' ? a : k == 'B' ? b : nullptr; };
        TQV_Guest* g = ev().NewGuest("Ann", "Lee");
        // AA joins the same group twice and must leave one entry; A-A leaves and joins again.
        for (const char* k = c.steps; *k; ++k)
            g->SetGroup(pick(*k));

        TQV_GuestGroup* want = pick(c.last);
        EXPECT_EQ(g->GetGroup(), want);
        EXPECT_EQ(memberships(a, g), want == a ? 1 : 0);
        EXPECT_EQ(memberships(b, g), want == b ? 1 : 0);
        if (want) {
            EXPECT_EQ(g->FGuestData->GetField("FK_guestgroup_ID"), GUIDToString(want->GetGUID()));
            EXPECT_EQ(g->FGuestData->GetField("GROUPID"), want->GetEGroupID());
            // The group goes before its member here, and the guest must be left without a group.
            // The guest is then freed before the remaining groups, which covers the other order.
            freeGroup(want);
            EXPECT_EQ(g->GetGroup(), nullptr);
        }
        // RemoveGuest hands over ownership, and the reset destroys the guest at once.
        ev().RemoveGuest(g).reset();
        freeGroup(a);
        freeGroup(b);
    }
}

// Joining a large group reads no member list: thousands of guests set into one group,
// by either route, cost a few probes each, and leave each a member once.
TEST_F(Guests, JoiningALargeGroupReadsNoMemberList)
{
    constexpr int kGuests = 3000;
    TQV_GuestGroup* grp = ev().NewGroup("big");
    std::vector<TQV_Guest*> m;
    for (int i = 0; i < kGuests; ++i) {
        m.push_back(ev().NewGuest("M", std::to_string(i)));
        // Odd guests join through the guest and even ones through the group, so both routes share
        // the count of probes.
        if (i % 2)
            m.back()->SetGroup(grp);
        else
            grp->AddGuest(m.back());
    }
    // A repeated join by either route changes nothing: number 10 came in through the group, number
    // 11 through the guest.
    EXPECT_EQ(grp->AddGuest(m[10]), -1);
    m[11]->SetGroup(grp);
    EXPECT_EQ(grp->GetGuestCount(), kGuests);
    // The limit is 12000 probes. Searching the list at each join would take about 3000 * 2999 / 2,
    // some 4.5 million.
    EXPECT_LE(grp->MemberProbes(), size_t(4 * kGuests));
    for (int i = 0; i < kGuests; i += 500)
        EXPECT_TRUE(grp->HasGuest(m[size_t(i)]));

    // Leaving and clearing keep the membership answer in step with the list.
    m[5]->SetGroup(nullptr);
    EXPECT_FALSE(grp->HasGuest(m[5]));
    // AddGuest returns the new index. One of 3000 has left, so the guest comes back at the end, at
    // 2999, and not at the old place.
    EXPECT_EQ(grp->AddGuest(m[5]), kGuests - 1);
    EXPECT_EQ(grp->GetGuest(kGuests - 1), m[5]);
    grp->Clear();
    EXPECT_FALSE(grp->HasGuest(m[7]));
    EXPECT_EQ(m[7]->GetGroup(), nullptr);
    EXPECT_EQ(grp->AddGuest(m[7]), 0);
}

// Members scattered over a large group leave it (guests picked by a filter and
// deleted, every other one, or the middle half): each leaving reads a few entries, not
// the members between it and an end, and the rest keep their order.
TEST_F(Guests, LeavingALargeGroupFromItsMiddleReadsFewEntries)
{
    constexpr int kGuests = 4000;
    struct Case {
        const char* name;
        bool (*goes)(int);
    };
    const Case cases[] = {
        {"every other", [](int i) { return i % 2 == 1; }},
        {"middle half", [](int i) { return i >= kGuests / 4 && i < kGuests * 3 / 4; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQV_GuestGroup* grp = ev().NewGroup("big");
        std::vector<TQV_Guest*> m, kept;
        for (int i = 0; i < kGuests; ++i) {
            m.push_back(ev().NewGuest("M", std::to_string(i)));
            m.back()->SetGroup(grp);
        }
        // The count runs on from the joins before, so only the difference belongs to the leaving.
        const size_t before = grp->MemberProbes();
        for (int i = 0; i < kGuests; ++i)
            if (c.goes(i))
                ev().RemoveGuest(m[size_t(i)]).reset();
            else
                kept.push_back(m[size_t(i)]);
        ASSERT_EQ(grp->GetGuestCount(), int32_t(kept.size()));
        // The kept guests were collected in their old order, and the index must run without gaps
        // over those who left.
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(grp->GetGuest(int32_t(i)), kept[i]);
        // The limit is 16000. In the middle half at least 1000 members lie between a leaving guest
        // and either end, so walking from the nearer end would read about 2 million for the 2000
        // who leave.
        EXPECT_LE(grp->MemberProbes() - before, size_t(4 * kGuests));
        // Members still join at the end and leave again.
        TQV_Guest* late = ev().NewGuest("Late", "Comer");
        // Joining must still work after so many departures, with an index that counts members and
        // not places once used.
        EXPECT_EQ(grp->AddGuest(late), int32_t(kept.size()));
        grp->removeGuest(late);
        EXPECT_FALSE(grp->HasGuest(late));
        EXPECT_EQ(grp->GetGuestCount(), int32_t(kept.size()));
        for (TQV_Guest* g : kept)
            ev().RemoveGuest(g).reset();
        ev().RemoveGuest(late).reset();
        EXPECT_EQ(grp->GetGuestCount(), 0);
    }
}

// Members leave a large group from either end: a list freed from its first guest, a
// group emptied from its last member. Each leaving reads a few entries, and the rest
// keep their order.
TEST_F(Guests, LeavingALargeGroupFromEitherEndReadsFewEntries)
{
    constexpr int kGuests = 3000;
    TQV_GuestGroup* grp = ev().NewGroup("big");
    std::vector<TQV_Guest*> m;
    for (int i = 0; i < kGuests; ++i) {
        m.push_back(ev().NewGuest("M", std::to_string(i)));
        m.back()->SetGroup(grp);
    }
    const size_t before = grp->MemberProbes();
    for (int i = 0; i < kGuests / 2; ++i)
        ev().RemoveGuest(m[size_t(i)]).reset();
    ASSERT_EQ(grp->GetGuestCount(), kGuests / 2);
    // The first 1500 have left, so index i now holds guest 1500 + i.
    for (int i = 0; i < kGuests / 2; i += 100)
        EXPECT_EQ(grp->GetGuest(i), m[size_t(kGuests / 2 + i)]);
    grp->removeGuest(m[kGuests - 1]);
    // Guest 2250 stood at index 750. With that guest gone, 749 holds guest 2249 and 750 holds
    // guest 2251.
    grp->removeGuest(m[kGuests * 3 / 4]);
    EXPECT_EQ(grp->GetGuest(kGuests / 4 - 1), m[kGuests * 3 / 4 - 1]);
    EXPECT_EQ(grp->GetGuest(kGuests / 4), m[kGuests * 3 / 4 + 1]);
    grp->Clear();
    EXPECT_EQ(grp->GetGuestCount(), 0);
    EXPECT_EQ(m[kGuests - 2]->GetGroup(), nullptr);
    // Covers the departures from the front, the two single ones and the clearing of the remaining
    // 1498 together.
    EXPECT_LE(grp->MemberProbes() - before, size_t(4 * kGuests));
}

TEST_F(Guests, GroupsColoursPopulationAndRoles)
{
    TGenericDataSet row;
    row.SetField("GROUPNAME", "Smith");
    // Groups live in the event's group list, as the list makes them.
    ev().Groups.push_back(std::make_unique<TQV_GuestGroup>(&ev(), row));
    TQV_GuestGroup& a = *ev().Groups.back();
    ev().Groups.push_back(TQV_GuestGroup::CreateEmpty(&ev()));
    TQV_GuestGroup* b = ev().Groups.back().get();
    // This one stays outside the event's list and is owned here, yet it takes the next hue like
    // the others.
    auto c = TQV_GuestGroup::CreateFromXML(&ev(), {});
    // Hues 75, 150, 225 in that order.
    EXPECT_EQ(a.FGroupColor, HSVToColor(75, 0.1, 0.95));
    EXPECT_EQ(a.FGroupEntryColor, HSVToColor(75, 0.045, 0.9));
    EXPECT_EQ(b->FGroupEntryColor, HSVToColor(150, 0.045, 0.95));
    EXPECT_EQ(c->FGroupColor, HSVToColor(225, 0.1, 0.95));
    EXPECT_EQ(a.GetEGroupID(), "group1");
    EXPECT_EQ(b->GetGuestName(), "<Group 2>");
    ASSERT_NE(a.FGroupRole, nullptr);

    // The guests made by populateGroup take the group's name as their surname.
    a.SetGroupName("Smith");
    for (int i = 0; i < 3; ++i)
        ev().AddNewGuestInGroup2(&a, std::make_unique<TGenericDataSet>());
    // Three guests are in the group already, so numbering goes on at 4. The second count is for
    // women, which makes the sixth guest female.
    a.populateGroup(2, 1, 0);
    ASSERT_EQ(a.GetGuestCount(), 6);
    EXPECT_EQ(a.GetGuest(3)->GetGuestName(), "GUEST 4 Smith");
    EXPECT_EQ(a.GetGuest(5)->FGuestData->GetField("FIRSTNAME"), "GUEST 6");
    EXPECT_EQ(a.GetGuest(5)->FGender, sexFemale);

    // 1800 are asked for and 1000 are made, on top of the 6 already there.
    a.populateGroup(900, 900, 0);
    EXPECT_EQ(a.GetGuestCount(), 6 + 1000) << "at most 1000 guests per call";

    host().Roles.NoFreeIds = true;
    // With no role id left the group is still made, only without a role.
    auto none = TQV_GuestGroup::CreateEmpty(&ev());
    EXPECT_EQ(none->FGroupRole, nullptr);

    // A role id that already belongs to another group gives a new role.
    TXmlAttributes taken;
    taken.Add("role-id", std::to_string(a.FGroupRole->GetRoleID()));
    host().Roles.NoFreeIds = false;
    auto d = TQV_GuestGroup::CreateFromXML(&ev(), taken);
    ASSERT_NE(d->FGroupRole, nullptr);
    EXPECT_NE(d->FGroupRole, a.FGroupRole);
}

TEST_F(Guests, GroupPropertiesDialogPopulates)
{
    ev().Groups.push_back(TQV_GuestGroup::CreateEmpty(&ev()));
    TQV_GuestGroup* g = ev().Groups.back().get();
    // The fake form returns these values as if typed in: one man and one of undetermined gender,
    // so two guests.
    host().Prompts.FormValues = {{"_CREATE_GUESTS", "1"}, {"_GROUPMALES", "1"}, {"_GROUPUNDET", "1"}};
    g->ShowGroupProperties();
    EXPECT_EQ(host().Prompts.Asked.back(), "GROUPDATA");
    EXPECT_EQ(g->GetGuestCount(), 2);
    // The counts go back to 0 once used, so that opening the dialog again does not make the same
    // guests twice.
    EXPECT_EQ(g->FGroupData->GetField("_GROUPMALES"), "0");
    EXPECT_EQ(scope->REST.Count("Update"), 1);
    host().Prompts.Answer = false;
    // The fake form still holds the same values, so the unchanged count comes from the answer No.
    g->ShowGroupProperties();
    EXPECT_EQ(g->GetGuestCount(), 2) << "Cancel changes nothing";
}

TEST_F(Guests, XmlAndReadingBack)
{
    // The surname and the group id below hold characters that XML must escape.
    TQV_Guest* g = ev().NewGuest("Ann", "Lee & <Co>");
    g->FRoleID = 3;
    g->FImageIndex = 12;
    std::ostringstream out;
    g->WriteXML(out);
    const std::string head = out.str().substr(0, out.str().find('\n'));
    EXPECT_EQ(head, "<guest guid=\"" + g->EKey() + "\" role=\"3\" imageindex=\"12\" >");

    TQV_GuestGroup* grp = ev().NewGroup("a\"b<c>&");
    std::ostringstream gx;
    grp->WriteXML(gx);
    // Two elements side by side are no document, hence the root around them.
    EXPECT_EQ(xmllint("<root>" + out.str() + gx.str() + "</root>"), "");

    TXmlAttributes attrs;
    attrs.Add("key", "17");
    attrs.Add("role", "3000");
    auto old = TQV_Guest::CreateFromXML(&ev(), attrs);
    // An old file numbers its guests. The number becomes the second part of a GUID whose first
    // part is the event's, and the old key stays readable.
    EXPECT_EQ(old->GetGUID().D2, 17);
    EXPECT_EQ(old->GetGUID().D1, ev().Guid.D1);
    EXPECT_EQ(old->GetOldKey(), "17");
    EXPECT_EQ(old->FRoleID, 0) << "a role id past 2047 reads as the default";
    TXmlAttributes big;
    big.Add("key", "70000");
    // That part of a GUID has 16 bits, so a key over 65535 does not fit and is refused rather than
    // cut.
    EXPECT_THROW(TQV_Guest::CreateFromXML(&ev(), big), std::range_error);
    TXmlAttributes word;
    word.Add("key", "x");
    EXPECT_THROW(TQV_Guest::CreateFromXML(&ev(), word), std::invalid_argument);
}

// A guest read from a file holds no Person_ID of its own: her row on the service is keyed
// by her GUID all the same, which her seat and ticket name.
TEST_F(Guests, AGuestFromAFileGoesToTheServiceUnderHerGUID)
{
    TXmlAttributes attrs;
    attrs.Add("guid", "{02362214-674D-4364-BF09-038FC9E2C5C8}");
    auto g = TQV_Guest::CreateFromXML(&ev(), attrs);
    std::unique_ptr<TGenericDataSet> db;
    g->GetDBData(db);
    // Compared with the guest's own GUID here and with the written text below, which fixes the
    // form: small letters and no braces, whatever the file had.
    EXPECT_EQ(db->GetField("Person_ID"), GUIDToIDString(g->GetGUID()));
    EXPECT_EQ(db->GetField("Person_ID"), "02362214-674d-4364-bf09-038fc9e2c5c8");
}

TEST_F(Guests, OnlineServiceData)
{
    TQV_Guest* g = ev().NewGuest("Ann", "Lee");
    TQV_GuestGroup* grp = ev().NewGroup("g");
    // One answer from the service sets the address, state, group and name together. The surname is
    // not in it and stays Lee.
    g->SetDBDataJson({{"__resturi", "Guests(1)"},
                      {"Invited", true},
                      {"Auth_role", 9},
                      {"FK_guestgroup_ID", GUIDToIDString(grp->GetGUID())},
                      {"FIRSTNAME", "Bo"}});
    EXPECT_EQ(g->GetRESTURI(), "Guests(1)");
    EXPECT_TRUE(g->GetInvited());
    EXPECT_EQ(g->FGuestAuth, sa_UserDefault) << "Auth_role out of range reads as the default";
    EXPECT_EQ(g->GetGroup(), grp);
    EXPECT_EQ(g->GetGuestName(), "Bo Lee");

    std::unique_ptr<TGenericDataSet> db;
    g->GetDBData(db);
    EXPECT_EQ(db->GetField("FK_guestgroup_ID"), GUIDToIDString(grp->GetGUID()));
    // Truth values go back as 1 and 0, and Confirmed is sent although it was never set.
    EXPECT_EQ(db->GetField("Invited"), "1");
    EXPECT_EQ(db->GetField("Confirmed"), "0");

    TQV_Guest* h = ev().NewGuest("X", "Y");
    // Without an address from the service one is built from the event's GUID and the guest's key.
    EXPECT_EQ(h->GetRESTURI(), "Guests(FK_event_ID=guid'" + GUIDToIDString(ev().Guid) + "',Person_ID=guid'" +
                                   h->EKey() + "')");
}

TEST_F(Guests, NewGuestsRolesAndTableScores)
{
    auto fresh = TQV_Guest::CreateEmpty(&ev());
    EXPECT_EQ(fresh->FGuestData->GetField("FIRSTNAME"), "NewGuest");
    EXPECT_EQ(fresh->FGuestData->GetField("SURNAME"), "NewGuest");
    EXPECT_EQ(fresh->FGuestData->GetField("FK_event_ID"), GUIDToString(ev().Guid));
    EXPECT_EQ(fresh->FGuestData->EGUID(), fresh->GetGUID());

    auto role = std::make_unique<FakeRole>(4, "Band");
    role->ImageId = TGUID::NewGUID();
    host().Roles.Roles.push_back(std::move(role));
    TQV_Guest* g = ev().NewGuest("G", "G");
    // One call has to change the role, the role field in the record and the picture, which is why
    // the fake role got an image id above.
    g->SetRoleWithImageDefaulting(4);
    EXPECT_EQ(g->GetRole(), 4);
    EXPECT_EQ(g->FGuestData->GetField("FK_role_ID"), "4");
    EXPECT_EQ(g->FImageId, host().Roles.Roles.back()->ImageId) << "the role's picture follows";
    EXPECT_EQ(g->GetImageIndex(), 7);
    EXPECT_EQ(g->GetFieldValue("EVENTROLE"), "Band");

    // A group change that the seat's role no longer admits unseats the guest.
    seat(0)->FSeatRole = 4;
    seat(0)->SetGuest(g);
    ASSERT_EQ(g->GetSeat(), seat(0));
    g->FGuestData->SetField("EVENTROLE", "0");
    EXPECT_EQ(g->GetSeat(), nullptr);

    // The table's score is the mean of its guests' scores.
    TQV_Guest* a = ev().NewGuest("A", "A");
    TQV_Guest* b = ev().NewGuest("B", "B");
    seat(1)->SetGuest(a);
    seat(2)->SetGuest(b);
    // The preference goes one way: a wishes for b, while b has no relations. That makes a score
    // 100 and b 0, and the mean is (100 + 0) / 2 = 50.
    ev().SetRelation(a->GetGUID(), b->GetGUID(), 5, "LINK0");
    EXPECT_NEAR(table->CalculateScore(), 50, 1e-3) << "a: 100 (neighbour wished for), b: 0 (no relations)";
    // Stores a score in each guest by its own rule, so b ends at 100 where CalculateScore counted
    // 0.
    table->CalculateHarmonyIndex();
    EXPECT_EQ(b->FGuestScore, 100) << "the harmony index counts a guest without relations as content";
}
