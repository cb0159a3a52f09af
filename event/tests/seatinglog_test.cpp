/*
 * Feeds canned service answers through the seating log and the seating history and checks what
 * comes out. The log turns rows into entries and entries into sentences; the history condenses the
 * rows to one entry per guest with old and new seat, which SortSeatingHistory then orders. Answers
 * must be set before a load call or the history's constructor, since the queries are made there.
 * Guests come from a real event, seats from the fixture's own index.
 */
#include "event/seatinglog.h"

#include "event/eventdata.h"
#include "event/eventservices.h"
#include "eventfakes.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/seats.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

using namespace qv;
using namespace qv::testing;

namespace {

// Serves canned answers by URI and records each GET as "<uri>?<query>".
class CannedRESTModule : public RecordingRESTModule {
public:
    nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string& query) override
    {
        // Recorded before the lookup, so a query without a canned answer, which gets null JSON, is
        // counted too.
        FQueries.push_back(uri + "?" + query);
        auto it = FAnswers.find(uri);
        return it == FAnswers.end() ? nlohmann::ordered_json() : it->second;
    }
    std::map<std::string, nlohmann::ordered_json> FAnswers;
    std::vector<std::string> FQueries;
};

// Wraps the rows as {"d": {"results": [...]}}, the envelope the log expects around a list answer.
nlohmann::ordered_json Results(std::initializer_list<nlohmann::ordered_json> rows)
{
    // Made an array explicitly, because a default-constructed value would stay null if there were
    // no rows.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : rows)
        list.push_back(r);
    return {{"d", {{"results", list}}}};
}

class SeatingLogTest : public ::testing::Test {
protected:
    CannedRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::vector<std::unique_ptr<TQV_Seat>> seats;
    std::unordered_map<TGUID, TQV_Seat*> seatIndex;
    const TGUID eventId = TGUID::NewGUID();
    // Never entered in seatIndex, so the lookup returns null for it, as for a seat that no longer
    // exists.
    const TGUID deletedSeat = TGUID::NewGUID();

    void SetUp() override
    {
        host.FEvent = ev.get();
        for (int i = 0; i < 3; ++i) {
            seats.push_back(std::make_unique<TQV_Seat>(TQVRect::Create(i * 60, 0, 60, 60), soTopOfTable, slpOnTop, false));
            // The raw pointer stays valid while seats grows, since only the unique_ptrs move, not
            // the seats they own.
            seatIndex[seats.back()->GetUniqueID()] = seats.back().get();
        }
    }
    void TearDown() override
    {
        seats.clear();
        ev.reset();
        host.FEvent = nullptr;
    }

    // Takes the event's lookup and replaces just the seat search, because the fixture's seats are
    // in no room of the event. The lambda holds this, so the lookup must not outlive the fixture.
    TSeatingLookup Lookup()
    {
        TSeatingLookup l = EventSeatingLookup(*ev);
        l.Seat = [this](const TGUID& g) {
            auto it = seatIndex.find(g);
            return it == seatIndex.end() ? nullptr : it->second;
        };
        return l;
    }

    TQV_Guest* Guest(const std::string& first, const std::string& last)
    {
        TQV_Guest* g = ev->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", last);
        // Called once both fields are set, so that the name used in the sentences reflects them.
        g->UpdateGuestName();
        return g;
    }

    // Builds a log row in the service's form: the ID as a string and the time as milliseconds in a
    // date literal, so 3000 becomes "/Date(3000)/".
    nlohmann::ordered_json Row(int id, const TGUID& guest, const TGUID& seat, const std::string& action,
                               int64_t ms, const std::string& by = "ann")
    {
        return {{"Logid", std::to_string(id)},          {"FK_event_ID", GUIDToRESTString(eventId)},
                {"FK_seat_ID", GUIDToRESTString(seat)}, {"FK_person_ID", GUIDToRESTString(guest)},
                {"Action", action},                     {"Ts_create", "/Date(" + std::to_string(ms) + ")/"},
                {"Modified_by", by}};
    }
    TGUID S(int i) const { return seats[size_t(i)]->GetUniqueID(); }
};

TEST_F(SeatingLogTest, LogQueriesFilterTheEventAndMembersOfWrongTypeReadAsAbsent)
{
    // The first row has a valid numeric ID, but its seat and time are plain numbers and read as
    // empty and 0. In the second, the ID "x" reads as 0. The third is no object and is dropped,
    // which leaves two entries.
    rest.FAnswers["SeatingLogs"] = Results({
        {{"Logid", 12}, {"FK_event_ID", nullptr}, {"FK_seat_ID", 5}, {"Action", "INSERT"}, {"Ts_create", 7}},
        {{"Logid", "x"}, {"Modified_by", nullptr}},
        "not an object",
    });
    TSeatingLog log(eventId);
    // The 250 milliseconds must survive into the filter; cutting them off would move the starting
    // point.
    ASSERT_TRUE(log.LoadSince(EncodeDateTime(2026, 3, 1, 8, 30, 0, 250)));
    ASSERT_EQ(rest.FQueries.size(), 1u);
    EXPECT_EQ(rest.FQueries[0], "SeatingLogs?$filter=FK_event_ID eq guid'" + GUIDToRESTString(eventId) +
                                    "' and Ts_create ge datetime'2026-03-01T08:30:00.250'&$orderby=Logid asc");
    ASSERT_EQ(log.Entries().size(), 2u);
    const TSeatLogEntry& e = *log.Entries()[0];
    EXPECT_EQ(e.FLogId, 12);
    EXPECT_TRUE(e.FEventId.IsEmpty());
    EXPECT_TRUE(e.FSeatId.IsEmpty());
    EXPECT_EQ(e.FAction, "INSERT");
    EXPECT_EQ(e.FTimeStamp, 0);
    EXPECT_EQ(log.Entries()[1]->FLogId, 0);
    EXPECT_EQ(log.Entries()[1]->FModifiedBy, "");

    // The ID is an exclusive bound, so 41 asks for 42 onwards, while LoadSince includes its
    // starting time.
    ASSERT_TRUE(log.LoadFromREST(41));
    EXPECT_EQ(rest.FQueries[1], "SeatingLogs?$filter=FK_event_ID eq guid'" + GUIDToRESTString(eventId) +
                                    "' and Logid gt 41&$orderby=Logid asc");

    // An answer without the results list makes the load fail and adds no entries.
    rest.FAnswers["SeatingLogs"] = nlohmann::ordered_json{{"error", "x"}};
    TSeatingLog empty(eventId);
    EXPECT_FALSE(empty.LoadSince(0));
    EXPECT_TRUE(empty.Entries().empty());
}

// A list answer's entity handed to the log the way every list takes one (a fuzz finding:
// the entry was made and owned by nobody).
TEST_F(SeatingLogTest, AnEntityFromJSONJoinsTheLog)
{
    TSeatingLog log(eventId);
    // Called through the base interface, as code that handles lists in general would do.
    IQV_RESTObjectList& list = log;
    IQV_RESTObject* made = list.CreateObjectFromJSON({{"Logid", 1}, {"Action", "INSERT"}});
    ASSERT_EQ(log.Entries().size(), 1u);
    // The returned pointer is only borrowed; the log owns the entry.
    EXPECT_EQ(made, log.Entries()[0].get());
    EXPECT_EQ(log.Entries()[0]->FLogId, 1);
    EXPECT_EQ(list.CreateObjectFromJSON("not an object"), nullptr);
    EXPECT_EQ(log.Entries().size(), 1u);
}

// The first ID is inclusive. From 4, only the REMOVE gives a sentence: MOVE is no action the
// sentences cover, and row 6 names a seat that cannot be found. From 3 the INSERT is added, and
// from 7 nothing is left.
TEST_F(SeatingLogTest, SeatingChangesAsSentencesFromTheFirstId)
{
    TQV_Guest* ann = Guest("Ann", "Lee");
    rest.FAnswers["SeatingLogs"] = Results({
        Row(3, ann->GetGUID(), S(0), "INSERT", 1000),
        Row(4, ann->GetGUID(), S(0), "REMOVE", 2000),
        Row(5, ann->GetGUID(), S(1), "MOVE", 3000),
        Row(6, ann->GetGUID(), deletedSeat, "INSERT", 4000),
    });
    TSeatingLog log(eventId);
    ASSERT_TRUE(log.LoadFromREST(0));
    // The old line shows that the output is replaced, not appended to.
    std::vector<std::string> lines{"old"};
    log.CalculateSeatingChanges(4, lines, Lookup());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], ann->GetGuestName() + " wurde von " + seats[0]->GetDisplayName() + " entfernt.");
    EXPECT_NE(lines[0].find("Ann"), std::string::npos);
    log.CalculateSeatingChanges(3, lines, Lookup());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], ann->GetGuestName() + " wurde auf " + seats[0]->GetDisplayName() + " gesetzt.");
    log.CalculateSeatingChanges(7, lines, Lookup());
    EXPECT_TRUE(lines.empty());
}

TEST_F(SeatingLogTest, HistoryFromCannedLogs)
{
    TQV_Guest* moved = Guest("Mo", "Ved");
    TQV_Guest* removed = Guest("Re", "Moved");
    TQV_Guest* seated = Guest("Se", "Ated");
    TQV_Guest* onDeletedSeat = Guest("Lo", "St");
    const TGUID gone = TGUID::NewGUID();
    const TGUID unknown = TGUID::NewGUID();
    const TGUID otherEvent = TGUID::NewGUID();
    // This removal concerns the seated guest and is later than that guest's own row. If it were
    // counted, the new seat and the time 4000 expected below would change.
    auto foreignRow = Row(9, seated->GetGUID(), S(2), "REMOVE", 9000);
    foreignRow["FK_event_ID"] = GUIDToRESTString(otherEvent);
    rest.FAnswers["SeatingLogs"] = Results({
        Row(1, moved->GetGUID(), S(0), "REMOVE", 1000),
        Row(2, removed->GetGUID(), S(1), "REMOVE", 2000),
        Row(3, moved->GetGUID(), S(2), "INSERT", 3000, "bob"),
        Row(4, seated->GetGUID(), S(1), "INSERT", 4000),
        Row(5, gone, S(0), "INSERT", 5000),
        Row(6, unknown, S(0), "INSERT", 6000),
        Row(7, onDeletedSeat->GetGUID(), deletedSeat, "INSERT", 7000),
        foreignRow,
    });
    // Only one of the two missing guests has a deletion record. That one is shown by the recorded
    // name, the other as DELETED_GUEST.
    rest.FAnswers["GuestLogs"] = Results({
        {{"FK_person_ID", GUIDToRESTString(gone)}, {"Firstname", "Del"}, {"Lastname", "Eted"},
         {"Ts_create", "/Date(100)/"}},
    });

    // The constructor loads everything itself: first the seating log, then the deleted guests.
    TSeatingHistory history(eventId, 0, Lookup());
    EXPECT_EQ(rest.FQueries.back(),
              "GuestLogs?$filter=FK_event_ID eq guid'" + GUIDToRESTString(eventId) + "' and Action eq 'DELETE'");
    EXPECT_EQ(rest.FQueries.size(), 2u);  // deleted guests fetched once
    const std::vector<TSeatingHistoryEntry*> rows = history.GetEntryList();
    ASSERT_EQ(rows.size(), 5u);  // first-seen order; the deleted seat's row and the other event's are left out

    // Rows 1 and 3 merge: the REMOVE gives the old seat, the later INSERT gives the new seat and
    // the user "bob".
    EXPECT_EQ(rows[0]->FGuest, moved);
    EXPECT_EQ(rows[0]->FOldSeat, seats[0].get());
    EXPECT_EQ(rows[0]->FNewSeat, seats[2].get());
    EXPECT_EQ(rows[0]->GetFieldValue("modified_by"), "bob");
    EXPECT_EQ(rows[0]->GetFieldValue("MODIFIED_BY"), "bob");
    EXPECT_EQ(rows[0]->GetFieldValue("GUEST.FIRSTNAME"), "Mo");

    EXPECT_EQ(rows[1]->FGuest, removed);
    EXPECT_EQ(rows[1]->FOldSeat, seats[1].get());
    EXPECT_EQ(rows[1]->GetFieldValue("NEWSEAT.SEATNUMBER"), "NOT_SEATED");

    EXPECT_EQ(rows[2]->FGuest, seated);
    EXPECT_EQ(rows[2]->FNewSeat, seats[1].get());
    EXPECT_EQ(rows[2]->GetFieldValue("OLDSEAT.SEATNUMBER"), "NOT_SEATED");
    EXPECT_EQ(rows[2]->FTimestamp, UnixMSToDateTime(4000));

    // Without a guest object the name comes from the deletion record, and a field that is not in
    // it, such as the city, reads as empty.
    EXPECT_EQ(rows[3]->FGuest, nullptr);
    EXPECT_EQ(rows[3]->GetFieldValue("GUEST.NAME2"), "Eted, Del (DELETED)");
    EXPECT_EQ(rows[3]->GetFieldValue("GUEST.CITY"), "");

    EXPECT_EQ(rows[4]->GetFieldValue("GUEST.NAME"), "DELETED_GUEST");
    EXPECT_EQ(rows[4]->GetFieldValue("guest.NAME"), "");  // prefixes compare exactly
    // The sort value is ISO text in UTC, so 6000 milliseconds become six seconds past the epoch.
    EXPECT_EQ(rows[4]->GetSortFieldValue("TIMESTAMP"), "1970-01-01T00:00:06.000Z");
}

TEST_F(SeatingLogTest, SortingBySpecification)
{
    TQV_Guest* a = Guest("b", "x");
    TQV_Guest* b = Guest("A", "x");
    TQV_Guest* c = Guest("c", "y");
    rest.FAnswers["SeatingLogs"] = Results({
        Row(1, a->GetGUID(), S(0), "INSERT", 3000, "10"),
        Row(2, b->GetGUID(), S(1), "INSERT", 1000, "9"),
        Row(3, c->GetGUID(), S(2), "INSERT", 2000, "9"),
    });
    TSeatingHistory history(eventId, 0, Lookup());
    // Tells the sort how to compare a field; those answered with 0 are compared as text.
    auto type = [](const std::string& f) -> int32_t {
        if (f == "TIMESTAMP")
            return kSeatFieldDateTime;
        if (f == "modified_by")
            return kSeatFieldInteger;
        return 0;
    };
    // Joins the first names into one word, so an order can be compared as a string such as "bcA".
    auto firstNames = [](const std::vector<TSeatingHistoryEntry*>& rows) {
        std::string s;
        for (auto* r : rows)
            s += r->GetFieldValue("GUEST.FIRSTNAME");
        return s;
    };
    struct Case {
        const char* spec;
        const char* order;
    };
    // The times are b 3000, A 1000 and c 2000, so descending gives "bcA". In the last case c leads
    // with surname y; b and A tie on x, and the ascending time puts A before b.
    const Case cases[] = {
        {"TIMESTAMP#D", "bcA"},
        {"TIMESTAMP", "Acb"},
        {"GUEST.FIRSTNAME", "Abc"},             // case ignored
        {"modified_by|GUEST.FIRSTNAME#D", "cAb"},  // 9 before 10 as numbers
        {"GUEST.SURNAME#D|TIMESTAMP", "cAb"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.spec);
        // Fetched anew for each case, so no result depends on the order the previous sort left.
        std::vector<TSeatingHistoryEntry*> rows = history.GetEntryList();
        SortSeatingHistory(rows, cs.spec, type);
        EXPECT_EQ(firstNames(rows), cs.order);
    }
}

} // namespace
