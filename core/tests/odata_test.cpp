/*
 * Checks the conversions between OData texts and the program's own values: GUIDs, entity addresses
 * and dates. Tables of input and expected result drive much of it, with one loop per table. The
 * strict GUID reader throws on malformed text, while the readers of JSON members and of dates
 * answer bad input with an empty GUID or zero.
 */
#include "core/odata.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

// Parsed during static initialisation, before any test runs, from upper-case digits in braces; the
// tests expect it back in lower case without them.
const TGUID kSample = TextToGUID("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

TEST(ODataGUIDs, TextFormsAndLiterals)
{
    EXPECT_EQ(GUIDToRESTString(TGUID{}), "00000000-0000-0000-0000-000000000000");
    // An empty GUID is written as null in a literal but as plain zeros in a REST string.
    EXPECT_EQ(GUIDToODataLiteral(TGUID{}), "null");
    EXPECT_EQ(GUIDToODataLiteral(kSample), "guid'6f9619ff-8b86-d011-b42d-00c04fc964ff'");

    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", true},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff}", false}, // one brace only
        {"{6f9619ff-8b86-d011-b42d-00c04fc964ff", false},
        {"6f9619ff+8b86-d011-b42d-00c04fc964ff", false},
        {"6f9619ff-8b86-d011-b42d-00c04fc964f", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Braces are accepted as a pair or not at all, and a short text or a wrong separator
        // throws; the OrEmpty form turns the same failures into an empty GUID.
        if (c.ok)
            EXPECT_EQ(RESTStringToGUID(c.text), kSample);
        else {
            EXPECT_THROW(RESTStringToGUID(c.text), EConvertError);
            EXPECT_TRUE(RESTStringToGUIDOrEmpty(c.text).IsEmpty());
        }
    }
}

TEST(ODataGUIDs, OrNewAndJSONMembers)
{
    // With true, blank or malformed text yields a fresh GUID, so two calls must differ; with
    // false, blank gives the empty GUID and malformed text throws.
    TGUID a = StrToGUIDOrNew("   ", true), b = StrToGUIDOrNew("  \t", true);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_NE(a, b);
    EXPECT_FALSE(StrToGUIDOrNew("nonsense", true).IsEmpty());
    EXPECT_TRUE(StrToGUIDOrNew("   ", false).IsEmpty());
    EXPECT_THROW(StrToGUIDOrNew("nonsense", false), EConvertError);
    EXPECT_EQ(StrToGUIDOrNew(" 6f9619ff-8b86-d011-b42d-00c04fc964ff ", false), kSample);

    auto j = nlohmann::ordered_json::parse(
        R"({"a":"6f9619ff-8b86-d011-b42d-00c04fc964ff","b":null,"c":"","d":"bad","e":5})");
    EXPECT_EQ(JSONFieldToGUID(j, "a"), kSample);
    for (const char* m : {"b", "c", "d", "e", "missing"})
        EXPECT_TRUE(JSONFieldToGUID(j, m).IsEmpty()) << m;
}

TEST(ODataAddresses, JSONToRESTUri)
{
    // The service root has to be cut off before percent-decoding: 100%25%2F becomes 100%/, and
    // that new slash must not count as a separator.
    struct Case {
        const char* json;
        const char* uri;
    } cases[] = {
        {R"j({"d":{"__metadata":{"id":"http://h/odata/v2/Users('a')"}}})j", "Users('a')"},
        {R"j({"__metadata":{"id":"http://h/s/Guests(FK_event_ID=guid'x',Person_ID=guid'y')"}})j",
         "Guests(FK_event_ID=guid'x',Person_ID=guid'y')"},
        {R"j({"__metadata":{"id":"Events(1)"}})j", "Events(1)"},
        {R"j({"__metadata":{"id":"http://h/s/Configs(Context='A%20B',Entry='100%25%2F',Section='X')"}})j",
         "Configs(Context='A B',Entry='100%/',Section='X')"},
        {R"j({"__resturi":"Roles(FK_event_ID=null,Role_ID=3)"})j", "Roles(FK_event_ID=null,Role_ID=3)"},
        {R"j({"x":1})j", ""},
        {"null", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONToRESTUri(nlohmann::ordered_json::parse(c.json)), c.uri) << c.json;
}

TEST(ODataDates, Converters)
{
    // A time-zone offset is not read, so that case gives 0, as do an empty number and an ISO date.
    struct Case {
        const char* text;
        int64_t ms;
    } reads[] = {
        {"/Date(1700000000000)/", 1700000000000},
        {"/Date(-1000)/", -1000},
        {"/Date(1700000000000+0100)/", 0},
        {"/Date()/", 0},
        {"2024-01-01", 0},
        {"", 0},
    };
    for (const Case& c : reads)
        EXPECT_EQ(ODataDateToMS(c.text), c.ms) << c.text;

    EXPECT_EQ(ODataDateToDisplayText("/Date(0)/"), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(ODataDateToDisplayText("/Date(1714566600250)/"), "2024-05-01T12:30:00.250Z");
    EXPECT_EQ(ODataDateToDisplayText("plain"), "plain");

    EXPECT_EQ(DateTimeToISO8601Text(UnixMSToDateTime(1500)), "1970-01-01T00:00:01.500");
    // Day 0 of the date-time value is 1899-12-30, which puts the Unix epoch at day 25569.
    EXPECT_NEAR(UnixMSToDateTime(0), 25569.0, 1e-9);
    EXPECT_EQ(ODataDateToDateTime("x"), 0);

    // Unreadable text is written as /Date(0)/, the same as the epoch itself, so the result alone
    // does not tell the two apart.
    struct Write {
        const char* text;
        const char* odata;
    } writes[] = {
        {"2024-05-01T12:30:00.250Z", "/Date(1714566600250)/"},
        {" 1970-01-01T00:00:01Z ", "/Date(1000)/"},
        {"/Date(42)/", "/Date(42)/"},
        {"not a date", "/Date(0)/"},
        {"", "/Date(0)/"},
    };
    for (const Write& w : writes)
        EXPECT_EQ(DateTimeTextToODataDate(w.text), w.odata) << w.text;
    // Times before the epoch are negative: one second earlier is -1000 ms.
    EXPECT_EQ(DateTimeTextToMS("1969-12-31T23:59:59.000Z"), -1000);

    auto j = nlohmann::ordered_json::parse(R"({"t":"/Date(5)/","n":5,"s":"x"})");
    EXPECT_EQ(JSONDateFieldToMS(j, "t"), 5);
    for (const char* m : {"n", "s", "missing"})
        EXPECT_EQ(JSONDateFieldToMS(j, m), 0) << m;
}

} // namespace
} // namespace qv
