/*
 * Tests the list that holds one-directional relations between the guests of one event, each with a
 * type text and a preference. The fixture sets the list beside a recording online module and a
 * fake host: a test changes relations through the list, reads them back by pair or by guest, then
 * compares the calls the module recorded. Take hands over those calls and empties the record, so
 * several tests call it only to drop the setup's calls before the step they check. Further tests
 * cover the link text, XML, JSON and data set forms, the distance score and the list notices.
 */
#include "event/guestrelations.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "model/scoretables.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

// The same number gives the same GUID each time, so tests can name guests by small numbers and
// compare the results directly.
TGUID G(int n) { return IntToGUID(n); }

class GuestRelationsTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    FakeEventHost host;
    // Declared after rest and host, so it is built after them and destroyed before them. G(100) is
    // the event's GUID and turns up as FK_event_ID in the online keys.
    TGuestRelationList list{G(100), nullptr};

    // Collects the second guest of each relation the list returns for the guest, in the list's own
    // order, so comparing the result checks the order as well as the content.
    std::vector<TGUID> Others(const TGUID& guid)
    {
        std::vector<TGUID> r;
        for (TGuestRelation* rel : list.GetRelationsForGuest(guid))
            r.push_back(rel->guestID2());
        return r;
    }
};

} // namespace

TEST_F(GuestRelationsTest, SetRelationCreatesThenUpdatesInPlace)
{
    TGuestRelation* rel = list.SetRelation(G(1), G(2), "LINK1", 5, false);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(list.Count(), 1);
    // The online key is made of event, first guest and linked guest. Type and preference are not
    // part of it, which is why changing them later is an update of the same record.
    EXPECT_EQ(rest.Take(), std::vector<std::string>{"create TGuestRelation Guestrelations(FK_event_ID=" +
                                                    GUIDToODataLiteral(G(100)) + ",FK_guest_ID=" +
                                                    GUIDToODataLiteral(G(1)) + ",FK_linkedguest_ID=" +
                                                    GUIDToODataLiteral(G(2)) + ")"});
    // The same pair again: changed in place, the online record is updated.
    EXPECT_EQ(list.SetRelation(G(1), G(2), "LINK2", -40, true), rel);
    EXPECT_EQ(rel->reltype(), "LINK2");
    // Preferences are kept within -6 to 6, so -40 is stored as -6.
    EXPECT_EQ(rel->relpref(), -6); // clamped
    EXPECT_EQ(list.Count(), 1);
    auto calls = rest.Take();
    // The create was already taken above, so exactly one call may be left here, the update.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].starts_with("update TGuestRelation"));
    // addReverse has no effect in the GUID form.
    EXPECT_EQ(list.Find(G(2), G(1)), nullptr);
}

TEST_F(GuestRelationsTest, AdjacencyKeepsAPairWhileEitherDirectionExists)
{
    list.SetRelation(G(1), G(2), "LINK1", 3, false);
    list.SetRelation(G(2), G(1), "LINK1", -3, false);
    list.SetRelation(G(1), G(3), "LINK2", 1, false);
    // A relation stored only as (1, 3) is listed for 1, not for 3.
    EXPECT_EQ(Others(G(1)), (std::vector<TGUID>{G(2), G(3)}));
    EXPECT_TRUE(Others(G(3)).empty());

    // Takes out only (1, 2). Guest 1 keeps its relation to 3, and (2, 1) has to stay reachable
    // from guest 2 although the opposite direction of the pair is gone.
    list.RemoveRelation(G(1), G(2), true);
    EXPECT_EQ(Others(G(1)), std::vector<TGUID>{G(3)});
    EXPECT_EQ(Others(G(2)), std::vector<TGUID>{G(1)}); // the other direction is still found
    // Drops the delete just recorded, so the count below covers RemoveGuest alone. At this point
    // (1, 3) and (2, 1) are left, one in each direction, hence two deletes.
    rest.Take();

    // Removing a guest takes both directions.
    list.RemoveGuest(G(1));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(Others(G(2)).empty());
    EXPECT_EQ(rest.Take().size(), 2u); // two online deletes
    // Removing what is not there does nothing.
    list.RemoveRelation(G(1), G(2), true);
    list.RemoveGuest(G(9));
    EXPECT_TRUE(rest.Take().empty());
}

TEST_F(GuestRelationsTest, RemoveRelationsTestsTheTypeOfTheGuestsOwnDirection)
{
    list.SetRelation(G(1), G(2), "LINK1", 5, false);
    // If the type were read from whichever relation the pair got last, guest 1 would seem to have
    // an ESCORT0 relation to 2, and the first removal below would take the wrong one.
    list.SetRelation(G(2), G(1), "ESCORT0", 5, false); // registered last for the pair
    list.SetRelation(G(1), G(3), "ESCORTS", 5, false);

    list.RemoveRelations(G(1), "ESCORT0"); // (1, 2) is a LINK: stays
    EXPECT_NE(list.Find(G(1), G(2)), nullptr);
    EXPECT_NE(list.Find(G(2), G(1)), nullptr); // not a relation of 1
    list.RemoveRelations(G(1), "link");        // case-sensitive
    EXPECT_NE(list.Find(G(1), G(2)), nullptr);
    // "LINK" removes a relation of type "LINK1", so the argument need not be the whole type. The
    // ESCORTS relation to guest 3 and the reverse relation (2, 1) both stay.
    list.RemoveRelations(G(1), "LINK");
    EXPECT_EQ(list.Find(G(1), G(2)), nullptr);
    EXPECT_NE(list.Find(G(2), G(1)), nullptr);
    EXPECT_NE(list.Find(G(1), G(3)), nullptr);
    EXPECT_EQ(Others(G(2)), std::vector<TGUID>{G(1)});
}

// The service gets the removals of a guest's relations in the order they were made,
// in every run: not in the order of an index whose hash differs from run to run.
TEST_F(GuestRelationsTest, RemovalsReachTheServiceInTheOrderTheRelationsWereMade)
{
    const int kOthers = 40;
    // One way of removing relations. bothWays tells whether it also takes the relations that point
    // to guest 1, and so whether those belong in the expected calls.
    struct TCase {
        const char* name;
        std::function<void()> remove;
        bool bothWays;
    };
    const TCase cases[] = {
        {"RemoveGuest", [&] { list.RemoveGuest(G(1)); }, true},
        {"RemoveRelations", [&] { list.RemoveRelations(G(1), "LINK"); }, false},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> made;
        for (int i = 0; i < kOthers; ++i) {
            // Made out of the order of the GUIDs; every third also the other way.
            const int other = 2 + (i * 17) % kOthers;
            list.SetRelation(G(1), G(other), "LINK1", 1, false);
            made.push_back(rest.Take().at(0));
            // True for i = 0, 3 and so on up to 39, which makes 14 reverse relations. RemoveGuest
            // must therefore send 54 deletes and RemoveRelations 40.
            if (i % 3 == 0) {
                list.SetRelation(G(other), G(1), "LINK1", 1, false);
                std::string back = rest.Take().at(0);
                if (c.bothWays)
                    made.push_back(back);
            }
        }
        // A delete is recorded with the same text as the create except for its first word, so the
        // expected deletes are derived from the recorded creates.
        for (std::string& m : made)
            m.replace(0, std::string("create").size(), "delete");
        c.remove();
        EXPECT_EQ(rest.Take(), made) << c.name;
        // Each case has to start from an empty list. A pair left over would be recorded as an
        // update, and swapping the word "create" would then spoil the expected text.
        list.Clear();
        rest.Take();
    }
}

TEST_F(GuestRelationsTest, LinkTexts)
{
    list.SetRelation(G(1), G(3), "ESCORTS", 5, false);
    list.SetRelation(G(1), G(2), "LINK1", -3, false);
    list.SetRelation(G(1), G(4), "link2", 0, false);
    list.SetRelation(G(1), G(5), "ESCORT0", 4, false);
    list.SetRelation(G(6), G(1), "ESCORT0", 5, false); // not the guest's own
    std::string k2 = GUIDToRESTString(G(2)), k3 = GUIDToRESTString(G(3)), k4 = GUIDToRESTString(G(4));

    // The text is the other guest's GUID, a colon, a letter and the preference without its sign:
    // -3 gives H3, while zero and positive values get an L, so 0 gives L0.
    EXPECT_EQ(list.Find(G(1), G(2))->GetAsString2(), k2 + ":H3");
    EXPECT_EQ(list.Find(G(1), G(4))->GetAsString2(), k4 + ":L0");
    // Field names are matched in any case. GUESTLINKS joins the LINK relations with a bar in the
    // order they were made, and "link2" counts too. ESCORTLINKS lists the ESCORTS relation,
    // whereas ESCORT gives the bare GUID of the ESCORT0 partner. Guest 5 gets an empty text
    // because the relation belongs to guest 1, and an unrelated field or an unknown guest also
    // gives an empty text.
    struct Case {
        TGUID guid;
        std::string field, text;
    } cases[] = {
        {G(1), "GUESTLINKS", k2 + ":H3|" + k4 + ":L0"},
        {G(1), "escortlinks", k3 + ":L5"},
        {G(1), "ESCORT", GUIDToRESTString(G(5))},
        {G(6), "ESCORT", GUIDToRESTString(G(1))},
        {G(5), "ESCORT", ""},
        {G(1), "SURNAME", ""},
        {G(9), "GUESTLINKS", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.GetRelationsAsString(c.guid, c.field), c.text) << c.field;
}

TEST_F(GuestRelationsTest, CalculateScoreFollowsTheDistanceScoreTables)
{
    // DistanceScoreTables returns the shared tables by reference, so this copy is what puts them
    // back at the end. The test uses only EXPECT checks, which do not leave the function early and
    // skip that step.
    TDistanceScoreTables saved = DistanceScoreTables();
    struct Case {
        int pref;
        float distance, score;
    } cases[] = {
        {5, 1.5f, 1},    // at Dmin: the near score
        {5, 2.0f, 0},    // half way
        {5, 2.5f, -1},   // at Dmax: the far score
        {5, 40.0f, -1},
        {-2, 4.5f, -1},  // Dmin 5 above Dmax 4: near score up to 5 ...
        {-2, 5.0f, -1},
        {-2, 5.01f, 1},  // ... then the far score at once
        {0, 3.0f, 1},
    };
    for (const auto& c : cases) {
        // The pair is the same in each case, so one relation is updated again and again with a new
        // preference.
        TGuestRelation* rel = list.SetRelation(G(1), G(2), "LINK1", c.pref, false);
        // Between Dmin and Dmax the score runs in a straight line. For preference 5 these are 1.5
        // and 2.5, so 2.0 lies half way from 1 to -1 and gives 0.
        EXPECT_FLOAT_EQ(rel->CalculateScore(c.distance), c.score) << c.pref << " at " << c.distance;
    }
    // The configured tables are the ones used.
    TGenericDataSet sys;
    // Moves Dmax for preference 5 from 2.5 to 4.5. Distance 3.0 is now half way between 1.5 and
    // 4.5 and scores 0; with the former limit it would score -1.
    sys.SetField("DELTA_MAX_POS_5", "4.5");
    LoadScoreDeltaLimits(sys);
    EXPECT_FLOAT_EQ(list.SetRelation(G(1), G(2), "LINK1", 5, false)->CalculateScore(3.0f), 0.0f);
    DistanceScoreTables() = saved;
}

TEST_F(GuestRelationsTest, XmlIsWrittenInInsertionOrderEscapedAndReadBack)
{
    // Given in upper case with braces, while the XML below has the GUIDs in lower case without
    // them.
    const TGUID a = TextToGUID("{0A2C4E6F-1B3D-4F5A-8B7C-9D0E1F2A3B4C}");
    const TGUID b = TextToGUID("{11111111-2222-4333-8444-555555555555}");
    // The larger GUID comes first on purpose, so output sorted by GUID would not match the
    // expected text.
    list.SetRelation(b, a, "LINK1", 2, false);
    list.SetRelation(a, b, "ESCORT0", 5, false);
    list.SetRelation(a, G(7), "A&B<\"'>", -6, false);
    std::ostringstream out;
    list.WriteXML(out);
    const std::string golden =
        "<guestrelations>\n"
        "<guestrelation guest1=\"11111111-2222-4333-8444-555555555555\" guest2=\"0a2c4e6f-1b3d-4f5a-8b7c-9d0e1f2a3b4c\" "
        "reltype=\"LINK1\" pref=\"2\" />\n"
        "<guestrelation guest1=\"0a2c4e6f-1b3d-4f5a-8b7c-9d0e1f2a3b4c\" guest2=\"11111111-2222-4333-8444-555555555555\" "
        "reltype=\"ESCORT0\" pref=\"5\" />\n"
        "<guestrelation guest1=\"0a2c4e6f-1b3d-4f5a-8b7c-9d0e1f2a3b4c\" guest2=\"" + GUIDToRESTString(G(7)) +
        "\" reltype=\"A&amp;B&lt;&quot;&apos;&gt;\" pref=\"-6\" />\n"
        "</guestrelations>\n";
    EXPECT_EQ(out.str(), golden);
    EXPECT_TRUE(XmlLintOK(out.str(), "guestrelations"));
    // XPath counts from 1, so [3] is the relation with the special characters. The tool's answer
    // is the unescaped value followed by a line feed.
    EXPECT_EQ(XmlLintXPath(out.str(), "guestrelations", "string(/guestrelations/guestrelation[3]/@reltype)"),
              "A&B<\"'>\n");

    // Read back through the element reader: the same text again.
    TGuestRelationList copy{G(100), nullptr};
    for (const auto* rel : list.GetRelations()) {
        TXmlAttributes at;
        at.Add("guest1", GUIDToRESTString(rel->guestID1()));
        at.Add("guest2", GUIDToRESTString(rel->guestID2()));
        // The raw type goes in here, not the escaped one. Escaping happens on writing only;
        // escaped input would come out escaped twice.
        at.Add("reltype", rel->reltype());
        at.Add("pref", std::to_string(rel->relpref()));
        TGuestRelation::CreateFromXML(&copy, at);
    }
    std::ostringstream again;
    copy.WriteXML(again);
    EXPECT_EQ(again.str(), golden);
}

TEST_F(GuestRelationsTest, CreateFromXmlClampsAndFillsGaps)
{
    // Numbers outside the range are clamped, even one too long for a 64-bit integer, and text that
    // is no number, or empty, counts as 0.
    struct Case {
        std::string pref;
        int expected;
    } cases[] = {{"3", 3}, {"99", 6}, {"-7", -6}, {"99999999999999999999", 6}, {"x", 0}, {"", 0}};
    for (const auto& c : cases) {
        TXmlAttributes at;
        at.Add("guest1", GUIDToRESTString(G(1)));
        at.Add("guest2", GUIDToRESTString(G(2)));
        at.Add("reltype", "LINK1");
        at.Add("pref", c.pref);
        EXPECT_EQ(TGuestRelation::CreateFromXML(&list, at)->relpref(), c.expected) << c.pref;
    }
    EXPECT_EQ(list.Count(), 1); // each replaced the one before under the same key

    // An empty guest2 relates the guest to a new GUID that matches no guest.
    TXmlAttributes at;
    at.Add("guest1", GUIDToRESTString(G(1)));
    TGuestRelation* rel = TGuestRelation::CreateFromXML(&list, at);
    EXPECT_FALSE(rel->guestID2().IsEmpty());
    EXPECT_NE(rel->guestID2(), G(2));
    EXPECT_EQ(rel->GetELinkedGuest(), nullptr);
}

TEST_F(GuestRelationsTest, OnlineMapping)
{
    nlohmann::ordered_json j = {{"FK_guest_ID", GUIDToRESTString(G(1))},
                                {"FK_linkedguest_ID", GUIDToRESTString(G(2))},
                                {"TYPE", "LINK1"},
                                {"PREF", 12},
                                {"Ts_modif", "/Date(1700000000000)/"}};
    RecordingListener l;
    host.FListeners.Add(TListenerKind::GuestList, &l);
    IQV_RESTObject* obj = list.CreateObjectFromJSON(j);
    // The list hands the object back through the general REST interface, so the cast also proves
    // that it is a relation.
    auto* rel = dynamic_cast<TGuestRelation*>(obj);
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->relpref(), 6);
    // The number inside "/Date(...)/" is taken over unchanged as milliseconds.
    EXPECT_EQ(rel->FAuditData.TsModif, 1700000000000);
    EXPECT_EQ(l.FNotices, std::vector<TListNotice>{TListNotice::GuestListChange});
    EXPECT_EQ(list.CreateObjectFromJSON(nlohmann::ordered_json::array()), nullptr);

    std::unique_ptr<TGenericDataSet> ds;
    rel->GetDBData(ds);
    // Data set fields carry GUIDs in the plain REST form, whereas the filter in the list's URI
    // needs the OData literal form.
    EXPECT_EQ(ds->GetField("FK_event_ID"), GUIDToRESTString(G(100)));
    EXPECT_EQ(ds->GetField("FK_linkedguest_ID"), GUIDToRESTString(G(2)));
    EXPECT_EQ(ds->GetField("TYPE"), "LINK1");
    EXPECT_EQ(ds->GetField("PREF"), "6");
    EXPECT_EQ(list.GetRESTURI(), "Guestrelations?$filter=FK_event_ID eq " + GUIDToODataLiteral(G(100)));

    // The service's record replaces the relation's data; the URI it carries is kept.
    rel->SetDBDataJson({{"__resturi", "Guestrelations(x)"}, {"FK_guest_ID", GUIDToRESTString(G(1))},
                        {"FK_linkedguest_ID", GUIDToRESTString(G(2))}, {"TYPE", "LINK2"}, {"PREF", "-8"}});
    EXPECT_EQ(rel->GetRESTURI(), "Guestrelations(x)");
    EXPECT_EQ(rel->reltype(), "LINK2");
    EXPECT_EQ(rel->relpref(), -6);

    // The relation matrix asks by key and may make a missing relation from a record.
    TGenericDataSet data;
    data.SetField("TYPE", "LINK3");
    data.SetField("PREF", "-2");
    EXPECT_EQ(list.GetObjectFromKey_DGUID({G(1), G(2)}, &data), rel);
    // Without a record a missing pair gives null. With one, as in the next call, the relation is
    // made and takes its type and preference from the record.
    EXPECT_EQ(list.GetObjectFromKey_DGUID({G(2), G(1)}, nullptr), nullptr);
    TGuestRelation* made = list.GetObjectFromKey_DGUID({G(2), G(1)}, &data);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->reltype(), "LINK3");
    EXPECT_EQ(made->relpref(), -2);
    // Keys come in the order the relations were made, each direction as its own entry.
    EXPECT_EQ(list.GetEntryKeyList_DGUID(), (std::vector<TDoubleGUID>{{G(1), G(2)}, {G(2), G(1)}}));
    list.RemoveRelation(G(2), G(1), true);

    rest.Take();
    list.Delete(rel);
    EXPECT_EQ(list.Count(), 0);
    // The delete goes to the URI taken over from the service's record, not to a key built from the
    // three GUIDs.
    EXPECT_EQ(rest.Take(), std::vector<std::string>{"delete TGuestRelation Guestrelations(x)"});
}

TEST_F(GuestRelationsTest, NotifyUpdateIsHeldWhileLoadingSyncingOrImporting)
{
    RecordingListener l;
    host.FListeners.Add(TListenerKind::GuestList, &l);
    int notified = 0;
    list.FOnNotified = [&] { ++notified; };
    // Each flag is raised alone, so any one of them must be enough to hold back both the notice
    // and the callback. A held call is not made up for later: after the three held calls, one free
    // call gives exactly one notice.
    for (bool* flag : {&host.FLoading, &host.FSyncing, &host.FInImport}) {
        *flag = true;
        list.NotifyUpdate();
        *flag = false;
    }
    EXPECT_TRUE(l.FNotices.empty());
    EXPECT_EQ(notified, 0);
    list.NotifyUpdate();
    EXPECT_EQ(l.FNotices.size(), 1u);
    EXPECT_EQ(notified, 1);
}
