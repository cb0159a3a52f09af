#include "online/batchrequest.h"
#include "online/restmodule.h"

#include "core/tests/support/temphome.h"
#include "online/tests/support/fakeobjects.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace qv {
namespace {

class OnlineTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body but still run TearDown, so a
    // missing service fails the test with this message.
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        SetRESTModule(&module);
    }
    // The global pointer is cleared while module still exists; the member is destroyed only after
    // TearDown.
    void TearDown() override { SetRESTModule(nullptr); }
    TQVRESTModule module;
};

TEST_F(OnlineTest, LoginNeedsAKnownAccount)
{
    struct Case {
        std::string user, password;
        bool ok;
    } cases[] = {
        {"planner", Server().Password, true},
        {"planner", "wrong", false},
        {"alice", "", false}, // the framework's own test users stay out
        {"", "", false},
    };
    // One module goes through the cases in turn: the first login leaves it online, so the wrong
    // password that follows must also take it offline again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + ":" + c.password);
        EXPECT_EQ(module.GoOnline(Server().URL, c.user, c.password), c.ok);
        EXPECT_EQ(module.GetERESTOnline(), c.ok);
        if (!c.ok)
            EXPECT_NE(module.LastError().find("401"), std::string::npos) << module.LastError();
    }
}

TEST_F(OnlineTest, RefusedConnectionEndsOffline)
{
    // The connect to loopback port 1 is refused, so there is no HTTP status to report, yet
    // LastError must still hold a text.
    EXPECT_FALSE(module.GoOnline("http://127.0.0.1:1/odata/", "planner", "x"));
    EXPECT_FALSE(module.GetERESTOnline());
    EXPECT_FALSE(module.LastError().empty());
    EXPECT_FALSE(module.GoOnline("", "planner", "x"));
}

TEST_F(OnlineTest, CatalogueKeysMatchTheServiceMetadata)
{
    ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password));
    for (const char* clazz : {"TQV_Event", "TQV_Guest", "TQV_GuestGroup", "TReport", "TGuestRelation", "TUserList"}) {
        SCOPED_TRACE(clazz);
        TObjectJPAEntities entry = module.GetJPAEntities(clazz);
        ASSERT_EQ(entry.FEntities.size(), 1u);
        const TJPAEntityDef& def = entry.FEntities[0];
        const TRESTEntityMetadata* e = module.EntityType(def.FEntityName);
        ASSERT_NE(e, nullptr);
        // Equal counts and the loop below together compare both sides: a catalogue key that is no
        // key field fails at FKeyfield, a service key missing from the catalogue fails the count.
        ASSERT_EQ(e->KeyFields().size(), def.FTableKeys.size());
        for (size_t i = 0; i < def.FTableKeys.size(); ++i) {
            const TRESTPropertyMetadata* p = e->Property(def.FTableKeys[i]);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->FKeyfield);
            EXPECT_EQ(p->FType, def.FTableKeyTypes[i]);
        }
    }
    EXPECT_TRUE(module.GetJPAEntities("TNothing").FEntities.empty());
}

TEST_F(OnlineTest, GuestCreateReadUpdateExistsDelete)
{
    ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password));
    FakeGuest g(TGUID::NewGUID(), TGUID::NewGUID());
    g.FData.SetField("Firstname", "Ann");
    g.FData.SetField("Confirmed", "1");
    g.FData.SetField("LocalOnly", "kept here"); // not declared: never sent

    EXPECT_EQ(module.ExistsRESTObject(&g), 404);
    ASSERT_EQ(module.CreateRESTObject(&g, true), 201);
    EXPECT_TRUE(SameAsciiNoCase(g.FURI, "Guests(FK_event_ID=" + GUIDToODataLiteral(g.FEvent) +
                                            ",Person_ID=" + GUIDToODataLiteral(g.FID) + ")"))
        << g.FURI;
    EXPECT_GT(g.FAudit.TsCreate, 0);
    EXPECT_EQ(g.FAudit.CreatedBy, "planner");
    EXPECT_EQ(g.FData.GetField("Confirmed"), "1");   // read back as the record's text
    EXPECT_EQ(g.FData.GetField("Firstname"), "Ann"); // the stored entity came back
    EXPECT_EQ(module.ExistsRESTObject(&g), 200);

    TQVRESTModule other;
    ASSERT_TRUE(other.GoOnline(Server().URL, "other", "other-" + Server().Password));
    // The switch matters because g stores the answer through GetRESTModule, not through the module
    // that sent the request. It must be undone before other goes out of scope; the checks in
    // between are EXPECTs, so a failed one does not return early and leave the global pointer on a
    // dead object.
    SetRESTModule(&other);
    g.FData.SetField("Firstname", "Anna");
    int st = other.UpdateRESTObject(&g);
    EXPECT_TRUE(st == 200 || st == 204) << st;
    EXPECT_EQ(g.FAudit.ModifiedBy, "other");
    EXPECT_EQ(g.FAudit.CreatedBy, "planner");
    SetRESTModule(&module);

    FakeGuest copy(g.FEvent, g.FID);
    EXPECT_EQ(module.ReadRESTObject(&copy), 200);
    EXPECT_EQ(copy.FData.GetField("Firstname"), "Anna");
    EXPECT_EQ(copy.FAudit, g.FAudit);

    EXPECT_EQ(module.DeleteRESTObject(&g), 204);
    EXPECT_EQ(module.ExistsRESTObject(&g), 404);
    EXPECT_EQ(module.ReadRESTObject(&copy), 404); // the real status, not 200
}

TEST_F(OnlineTest, BatchIsAppliedAsOneUnit)
{
    ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password));
    const TGUID ev = TGUID::NewGUID();
    auto guest = [&](const TGUID& id, const char* name) {
        return nlohmann::ordered_json{{"FK_event_ID", GUIDToRESTString(ev)}, {"Person_ID", GUIDToRESTString(id)},
                                      {"Firstname", name}};
    };
    const TGUID a = TGUID::NewGUID(), b = TGUID::NewGUID();
    TBATCHRequest batch;
    batch.AddChangeSetPart("POST", "Guests", guest(a, "Ann"));
    batch.AddChangeSetPart("POST", "Guests", guest(b, "B\xC3\xBC"));
    batch.EndChangeSet();
    batch.EndBatch();
    ASSERT_TRUE(batch.Execute(module.RESTClient1)) << batch.Error();
    ASSERT_EQ(batch.Results().size(), 2u);
    EXPECT_EQ(batch.Results()[0].FStatus, 201);
    EXPECT_EQ(batch.Results()[1].FJson.value("Firstname", ""), "B\xC3\xBC");
    // FJson holds the bare entity, while JSONToRESTUri is given it inside the "d" envelope of an
    // OData answer, so the test adds that.
    EXPECT_TRUE(SameAsciiNoCase(JSONToRESTUri(nlohmann::ordered_json{{"d", batch.Results()[0].FJson}}),
                                "Guests(FK_event_ID=" + GUIDToODataLiteral(ev) + ",Person_ID=" + GUIDToODataLiteral(a) + ")"));

    // The second part fails (the key exists): neither change is kept.
    const TGUID c = TGUID::NewGUID();
    TBATCHRequest failing;
    // Cy's key is new and the part stands first, so it would stay stored if the parts were applied
    // one by one.
    failing.AddChangeSetPart("POST", "Guests", guest(c, "Cy"));
    failing.AddChangeSetPart("POST", "Guests", guest(a, "Again"));
    failing.EndChangeSet();
    failing.EndBatch();
    EXPECT_FALSE(failing.Execute(module.RESTClient1));
    EXPECT_FALSE(failing.Error().empty());
    long status = 0;
    module.PerformRESTRequestJSon("Guests(FK_event_ID=" + GUIDToODataLiteral(ev) + ",Person_ID=" + GUIDToODataLiteral(c) + ")", &status);
    EXPECT_EQ(status, 404);

    // The whole batch refused.
    TRESTClient stranger = module.RESTClient1;
    // stranger is a copy, so the wrong password stays out of the module's own client.
    stranger.Password = "wrong";
    TBATCHRequest refused;
    refused.AddChangeSetPart("POST", "Guests", guest(TGUID::NewGUID(), "Dee"));
    refused.EndChangeSet();
    refused.EndBatch();
    EXPECT_FALSE(refused.Execute(stranger));
    EXPECT_NE(refused.Error().find("401"), std::string::npos);
}

TEST_F(OnlineTest, NothingIsSentOffline)
{
    // The fixture's module is new and GoOnline is not called, so each write returns 0, which is no
    // HTTP status, and the query returns a null JSON value.
    FakeGuest g(TGUID::NewGUID(), TGUID::NewGUID());
    EXPECT_EQ(module.CreateRESTObject(&g, false), 0);
    EXPECT_EQ(module.UpdateRESTObject(&g), 0);
    EXPECT_EQ(module.DeleteRESTObjectForce(&g), 0);
    EXPECT_TRUE(module.MakeRESTQueryJson("Guests", "").is_null());
}

TEST(RESTText, ResourcesAndLiterals)
{
    EXPECT_EQ(EncodeResource("Guests?$filter=Lastname eq 'O''Brien'&$top=1"),
              "Guests?$filter=Lastname%20eq%20'O''Brien'&$top=1");
    EXPECT_EQ(EncodeResource("Users('J\xC3\xBCrgen \"x\"')"), "Users('J%C3%BCrgen%20%22x%22')");
    // Inside quotes + & # = are data and get escaped, or the query would be split there. The
    // doubled quote in O''Neil does not end the literal, so the & after the closing quote is a
    // separator again and stays.
    EXPECT_EQ(EncodeResource("Configs?$filter=Context eq 'G+1 & #2 = O''Neil'&$top=1"),
              "Configs?$filter=Context%20eq%20'G%2B1%20%26%20%232%20%3D%20O''Neil'&$top=1");
    EXPECT_EQ(EncodeResource("Configs(Context='a=1,b/c',Entry='E')"), "Configs(Context='a%3D1%2Cb%2Fc',Entry='E')");
    EXPECT_EQ(ODataStringLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(ODataStringLiteral(""), "''");
}

// The version a write names is the row's ETag as the service publishes it (any OData
// client sends it back as it came), exact to the millisecond.
TEST(RESTVersion, IfMatchIsThePublishedETag)
{
    EXPECT_EQ(TQVRESTModule::IfMatchText(1797548700100), "W/\"2026-12-17T23:05:00.100Z\"");
    EXPECT_EQ(TQVRESTModule::IfMatchText(951782400007), "W/\"2000-02-29T00:00:00.007Z\"");
    // 86399999 ms is one millisecond short of a full day (86400000), so the date must still be 1
    // January 1970.
    EXPECT_EQ(TQVRESTModule::IfMatchText(86399999), "W/\"1970-01-01T23:59:59.999Z\"");
    // At zero the two functions part: IfMatchText returns an empty text, Versioned still returns a
    // tag.
    EXPECT_EQ(TQVRESTModule::IfMatchText(0), "");
    EXPECT_EQ(TQVRESTModule::Versioned(0), "W/\"0\""); // no stored row has it
    EXPECT_EQ(TQVRESTModule::Versioned(1000), "W/\"1970-01-01T00:00:01.000Z\"");
}

const char* const kFixture = R"(<?xml version="1.0"?>
<edmx:Edmx xmlns:edmx="x"><edmx:DataServices><Schema>
<EntityType Name="Guests"><Key><PropertyRef Name="FK_event_ID"/><PropertyRef Name="Person_ID"/></Key>
<Property Name="FK_event_ID" Type="Edm.Guid" Nullable="false"/>
<Property Name="Person_ID" Type="Edm.Guid" Nullable="false"/>
<Property Name="Firstname" Type="Edm.String" MaxLength="255"/>
<Property Name="Notes" Type="Edm.String" MaxLength="256"/>
<Property Name="Count" Type="Edm.Int32" Nullable="true"/>
<Property Name="Weight" Type="Edm.Double"/>
<Property Name="Price" Type="Edm.Decimal" Nullable="false"/>
<Property Name="Confirmed" Type="Edm.Boolean"/>
<Property Name="Ts_create" Type="Edm.DateTime"/>
<Property Name="Ts_modif" Type="Edm.DateTime"/>
<Property Name="Created_by" Type="Edm.String"/>
<Property Name="Modified_by" Type="Edm.String"/>
</EntityType></Schema></edmx:DataServices></edmx:Edmx>)";

TEST(RESTMapping, BuildersFollowTheMetadata)
{
    TQVRESTModule m;
    ASSERT_TRUE(m.restmetadata.ParseMetadata(kFixture));
    m.RegisterJPAEntities();
    const TRESTEntityMetadata* e = m.EntityType("Guest");
    ASSERT_NE(e, nullptr);
    // Notes has MaxLength 256 and maps to a memo, Firstname with 255 is still a string; names are
    // found whatever their case.
    EXPECT_EQ(e->Property("notes")->FType, TFieldType::ftMemo);
    EXPECT_EQ(e->Property("FIRSTNAME")->FType, TFieldType::ftString);
    EXPECT_FALSE(e->Property("Count")->FNullable);
    EXPECT_EQ(e->Property("Weight")->FType, TFieldType::ftUnknown);

    TGenericDataSet ds;
    ds.SetField("person_id", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    ds.SetField("Weight", "2.5");
    ds.SetField("Confirmed", "1");
    ds.SetField("Ts_modif", "2024-05-01T12:30:00.250Z");
    ds.SetField("Undeclared", "x");
    // A create writes the fields that are both set and declared, in metadata order and spelling:
    // person_id becomes Person_ID and its GUID loses braces and capitals. Weight, of unknown type,
    // comes out as an empty text, and 12:30:00.250 UTC becomes the millisecond count
    // 1714566600250.
    auto create = m.GetEntityJSONData(ds, "Guest");
    EXPECT_EQ(create.dump(),
              R"({"Person_ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","Weight":"","Confirmed":true,)"
              R"("Ts_modif":"/Date(1714566600250)/"})");
    // An update also writes declared fields that are not set: 0 for Count, "0.00" for Price, null
    // for the others. The creation and change fields are left out, although Ts_modif is set in ds.
    auto update = m.GetEntityJSONDataForUpdate(ds, "Guest");
    EXPECT_EQ(update.dump(), R"({"FK_event_ID":null,"Person_ID":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)"
                             R"("Firstname":null,"Notes":null,"Count":0,"Weight":null,"Price":"0.00",)"
                             R"("Confirmed":true})");
    // With true as the last argument the key Person_ID is left out, but unlike the update this
    // form keeps Ts_modif.
    auto full = m.GetFullEntityJSONData(ds, "Guest", true);
    EXPECT_FALSE(full.contains("Person_ID"));
    EXPECT_TRUE(full.contains("Ts_modif"));
    EXPECT_TRUE(m.GetFullEntityJSONData(ds, "Nothing", false).is_null());

    struct Case {
        const char* entity;
        const char* field;
        bool updatable;
    } cases[] = {
        {"Guest", "person_id", false}, {"Guest", "Firstname", true},    {"Event", "Ts_modif", false},
        {"Event", "__METADATA", false}, {"Report", "created_BY", false}, {"Role", "ROLE_ID", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.IsUpdatable(c.entity, c.field), c.updatable) << c.entity << "." << c.field;
}

TEST(RESTMapping, BrokenMetadataLeavesItEmpty)
{
    TRESTMetadata md;
    // The elements are left open, so parsing fails and must not leave a half-read type A behind.
    EXPECT_FALSE(md.ParseMetadata("<Edmx><EntityType Name='A'>"));
    EXPECT_TRUE(md.Empty());
    EXPECT_EQ(md.GetFieldType("A", "x"), TFieldType::ftString);
}

TEST(RESTSession, IdsDifferPerModule)
{
    // Both ids come from the same process, so the process id inside them cannot be what makes them
    // differ.
    const std::string a = MakeSessionID(), b = MakeSessionID();
    EXPECT_NE(a, b);
    EXPECT_NE(a.find("-" + std::to_string(::getpid()) + "-"), std::string::npos);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(ListPages, NextPageAddressesStayUnderTheService)
{
    const std::string base = "http://127.0.0.1:4004/odata/v2/odata/";
    const std::string query = "Guests?$filter=FK_event_ID%20eq%20guid'1'&$skiptoken=1000";
    // The expected resource is what remains of next below the path of base, with scheme and host
    // dropped. An empty one means refused: a path outside base, a step up with .. (also spelled
    // %2E%2e), an address that is not a web address, or nothing after the base path.
    struct Case {
        std::string next, resource;
    } cases[] = {
        {"http://localhost:4004/odata/v2/odata/" + query, query}, // the host the service names itself by
        {"HTTPS://other.example/odata/v2/odata/" + query, query},
        {"/odata/v2/odata/" + query, query},
        {query, query},
        {"http://localhost/elsewhere/" + query, ""},
        {"/odata/v2/" + query, ""},
        {"../" + query, ""},
        {"Guests/%2E%2e/%2e%2E/x", ""},
        {"mailto:someone@example.org", ""},
        {"javascript:alert(1)", ""},
        {"http://localhost:4004/odata/v2/odata/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextPageResource(c.next, base), c.resource) << c.next;
}

TEST(ListPages, ANextPageThatRepeatsOrNeverEndsStopsWithAnError)
{
    const std::string base = "http://127.0.0.1:4004/odata/v2/odata/";
    auto page = [](const std::string& next) {
        return nlohmann::ordered_json{{"d", {{"results", nlohmann::ordered_json::array({{{"n", 1}}})}, {"__next", next}}}};
    };
    int reads = 0;
    long status = 0;
    // Each page names the first one again (by another host).
    TPageReader itself = [&](const std::string&, bool, long& st) {
        ++reads;
        st = 200;
        return page("http://localhost:4004/odata/v2/odata/Guests?$skiptoken=1");
    };
    // Guests leads to Guests?$skiptoken=1, and that page names itself again, so the repeat shows
    // after two reads.
    EXPECT_THROW(ReadEveryPage("Guests", base, itself, status), EEventSyncError);
    EXPECT_EQ(reads, 2);
    reads = 0;
    TPageReader endless = [&](const std::string&, bool, long& st) {
        ++reads;
        st = 200;
        return page("Guests?$skiptoken=" + std::to_string(reads));
    };
    // Here each address is new (skiptoken 1, 2, 3 and so on), so no repeat can be found and the
    // page limit has to stop the loop.
    EXPECT_THROW(ReadEveryPage("Guests", base, endless, status), EEventSyncError);
    EXPECT_EQ(reads, kMaxListPages);
    TPageReader elsewhere = [&](const std::string&, bool, long& st) {
        st = 200;
        return page("http://evil.example/steal");
    };
    // The path /steal is not below the path of base. That must be an error, not the end of the
    // list, or the caller would take the first page for the whole.
    EXPECT_THROW(ReadEveryPage("Guests", base, elsewhere, status), EEventSyncError);
}

TEST_F(OnlineTest, AnAnswerBeyondTheBoundFails)
{
    ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password)) << module.LastError();
    // Lowered after the login, so the login's own answers are not held to it; the metadata
    // document is longer than 512 bytes.
    module.RESTClient1.MaxAnswerBytes = 512;
    const TRESTResponse r = module.PerformRESTRequest("GET", "$metadata");
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Body.empty());
    EXPECT_NE(r.Error.find("larger than"), std::string::npos) << r.Error;
    // 64 shifted left by 20 is 67108864 bytes (64 MiB); the same module must then work again
    // without a new login.
    module.RESTClient1.MaxAnswerBytes = size_t(64) << 20;
    EXPECT_EQ(module.PerformRESTRequest("GET", "$metadata").Status, 200);
}

} // namespace
} // namespace qv
