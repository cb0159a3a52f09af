/*
 * Tests the ordered, case-insensitive field store and what is built on it: change events, typed
 * readers, GUID texts, XML and JSON, import mapping, saved settings and translated defaults.
 * Records are built in memory, and fakes stand in for the main window, the name analyser, the
 * field definitions and the online service for the length of a scope. Tests that write files do so
 * in a folder of their own and remove it at the end. Those that load language files also redirect
 * the environment first and release the files afterwards.
 */
#include "core/colors.h"
#include "core/dataset.h"
#include "core/dates.h"

#include "core/inifiles.h"
#include "core/logger.h"
#include "core/uil.h"
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

struct ChangeLog {
    struct Entry {
        std::string field, oldvalue, newvalue;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    // The handler holds a pointer to this log, so the log must stay in place and alive while the
    // data set can still fire.
    TDataChangeEvent Handler()
    {
        return [this](const std::string& f, const std::string& o, const std::string& n) { entries.push_back({f, o, n}); };
    }
};

fs::path TempDir(const std::string& tag)
{
    // The process id keeps parallel runs apart and the tag keeps the tests of one run apart; what
    // an earlier run left under the same name is removed first.
    fs::path dir = fs::temp_directory_path() / ("qv_dataset_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Sets variables for one test and puts the old values back, so later tests see the
// machine's folders again.
class EnvScope {
public:
    EnvScope(std::initializer_list<std::pair<std::string, std::string>> vars)
    {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            // An unset variable is saved as nullopt, apart from one set to an empty text, so the
            // destructor knows whether to unset it or to set it.
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvScope()
    {
        // Values go back in the order they were saved, so a variable may be listed just once per
        // scope: a second entry would have saved the first one's value.
        for (const auto& [name, old] : saved) {
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete when the test reads it.
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

TEST(DataSet, SetFieldReturnsChangedAndFiresOnlyOnChange)
{
    TGenericDataSet ds;
    ChangeLog log;
    ds.SetOnDataChange(log.Handler());
    ds.SetField("CITY", "Bonn");
    ds.SetField("ZIP", "53111");
    // Drops the two events of the preparing writes, so the comparison below sees just those of the
    // table.
    log.entries.clear();

    // The rows run in order on the same record, and each starts from what the rows before it left.
    // Three of them change something, which gives the three log entries expected below.
    struct Case {
        std::string field, value;
        bool changed;
    } cases[] = {
        {"City", "Bonn", false},  // same value, other case of the name
        {"city", "Köln", true},   // renames the entry, keeps its place
        {"city", "köln", true},   // values compare with case
        {"NOTE", "", false},      // empty to an absent field
        {"ZIP", "", true},        // empty removes
    };
    for (const auto& c : cases)
        EXPECT_EQ(ds.SetField(c.field, c.value), c.changed) << c.field << "=" << c.value;

    EXPECT_EQ(log.entries, (std::vector<ChangeLog::Entry>{
                               {"city", "Bonn", "Köln"}, {"city", "Köln", "köln"}, {"ZIP", "53111", ""}}));
    EXPECT_EQ(ds.GetFieldList(), std::vector<std::string>{"city"});
    // Starts as true so that the call has to set it to false for the removed field.
    bool found = true;
    EXPECT_EQ(ds.GetField("zip", found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(ds.GetField("zip", std::string("none")), "none");
}

TEST(DataSet, InternalWritesClearAndRemoveFireNothing)
{
    TGenericDataSet ds;
    ChangeLog log;
    ds.SetOnDataChange(log.Handler());
    ds.SetFieldInternal("A", "1");
    ds.SetFieldInternal("B", "2");
    // The field was stored as "A", so removal ignores case as reading does.
    ds.RemoveField("a");
    EXPECT_FALSE(ds.ContainsField("A"));
    ds.Clear();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(log.entries.empty());
}

TEST(DataSet, KeepsFirstSetOrderThroughManyRemovals)
{
    TGenericDataSet ds;
    for (int i = 0; i < 200; ++i)
        ds.SetField("F" + std::to_string(i), "v" + std::to_string(i));
    // Takes out 67 of the 200 fields, 0 to 198 in steps of 3, by their lower-case names. With F3
    // set again, 134 remain.
    for (int i = 0; i < 200; i += 3)
        ds.RemoveField("f" + std::to_string(i));
    ds.SetField("F3", "again"); // removed earlier: now last
    ds.SetField("F1", "changed"); // still present: keeps its place

    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i)
        if (i % 3 != 0)
            expected.push_back("F" + std::to_string(i));
    expected.push_back("F3");
    EXPECT_EQ(ds.GetFieldList(), expected);
    // Lookup by name is checked apart from the list, so an entry found at a wrong place after the
    // removals shows up even when the order is right.
    for (int i = 0; i < 200; ++i) {
        std::string name = "f" + std::to_string(i);
        // The test for 3 comes before the one for multiples of 3, because F3 was removed and then
        // set again.
        std::string want = i == 3 ? "again" : i == 1 ? "changed" : i % 3 == 0 ? "" : "v" + std::to_string(i);
        EXPECT_EQ(ds.GetField(name), want) << name;
    }
}

TEST(DataSet, StoreAgreesWithASimpleModelUnderRandomEdits)
{
    // The model: names in first-set order, compared by their upper-case form.
    struct Model {
        std::vector<std::pair<std::string, std::string>> fields;
        // Folds single bytes, which is enough here because the names are an "f" and a number.
        static std::string Up(std::string s)
        {
            for (auto& c : s)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            return s;
        }
        // An empty value erases the entry and closes the gap; another value replaces both spelling
        // and value in place, so the order of first setting holds.
        void Set(const std::string& n, const std::string& v)
        {
            for (size_t i = 0; i < fields.size(); ++i)
                if (Up(fields[i].first) == Up(n)) {
                    if (v.empty())
                        fields.erase(fields.begin() + long(i));
                    else
                        fields[i] = {n, v};
                    return;
                }
            if (!v.empty())
                fields.emplace_back(n, v);
        }
    } model;

    TGenericDataSet ds;
    // The fixed seed repeats the same edits in each run, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    for (int step = 0; step < 6000; ++step) {
        // With 97 names over 6000 steps a name comes up about 62 times, so fields are often
        // overwritten, removed and set anew.
        std::string name = "f" + std::to_string(rng() % 97);
        if (rng() % 2)
            name = Model::Up(name);
        std::string value = rng() % 4 == 0 ? "" : "v" + std::to_string(rng() % 5);
        unsigned op = rng() % 3;
        switch (op) {
        case 0: ds.SetField(name, value); break;
        case 1: ds.SetFieldInternal(name, value); break;
        default:
            ds.RemoveField(name);
            // In the model a removal is the same as storing an empty value.
            value.clear();
        }
        // SetField leaves a same-valued entry (and its spelling) alone; the internal
        // writer stores without comparing.
        bool same = false;
        // An empty value cannot count as the same, because the model holds no empty values;
        // removals therefore reach Set.
        for (const auto& [n, v] : model.fields)
            same = same || (Model::Up(n) == Model::Up(name) && v == value);
        if (op == 1 || !same)
            model.Set(name, value);
        // The full comparison runs at 31 steps, each 200th from step 0 and the last one, 5999,
        // which keeps the test quick.
        if (step % 200 == 0 || step == 5999) {
            std::vector<std::string> names;
            for (const auto& [n, v] : model.fields) {
                names.push_back(n);
                ASSERT_EQ(ds.GetField(Model::Up(n)), v) << "step " << step;
            }
            ASSERT_EQ(ds.GetFieldList(), names) << "step " << step;
            ASSERT_EQ(ds.FieldCount(), int(names.size()));
        }
    }
}

TEST(DataSet, NonAsciiNamesCompareWithoutCase)
{
    TGenericDataSet ds;
    ds.SetField("Straße_Köln", "1");
    EXPECT_EQ(ds.GetField("STRAßE_KÖLN"), "1");
    // The sharp s has no upper-case partner here and is not widened to SS, so this is another
    // name.
    EXPECT_FALSE(ds.ContainsField("STRASSE_KÖLN"));
    ds.SetField("straße_köln", "2");
    EXPECT_EQ(ds.GetFieldList(), std::vector<std::string>{"straße_köln"});
    // A broken byte in a name matches only itself; the letters around it still fold.
    ds.SetField("Ä\xFF" "b", "3");
    // The literals are split after the escape because a following "b" or "B" would be read as a
    // further hex digit.
    EXPECT_EQ(ds.GetField("ä\xFF" "B"), "3");
    EXPECT_FALSE(ds.ContainsField("ä\xFE" "B"));
    EXPECT_FALSE(ds.ContainsField("ä\xC3" "B")) << "a lead byte without its trail is no letter";
}

TEST(DataSet, TypedReaders)
{
    TGenericDataSet ds;
    ds.SetField("WIDTH", "60cm");
    ds.SetField("WORD", "abc");
    ds.SetField("LEN", "1,5 m");
    ds.SetField("HEX", "$FF");
    ds.SetField("T", "TRUE");
    ds.SetField("Z", "0");
    // A unit after the number is passed over, while a text that does not start with a number gives
    // the default.
    EXPECT_EQ(ds.GetFieldAsInteger("width", -1), 60);
    EXPECT_EQ(ds.GetFieldAsInteger("WORD", -1), -1);
    EXPECT_EQ(ds.GetFieldAsInteger("MISSING", 7), 7);
    EXPECT_EQ(ds.GetFieldAsInteger("HEX", -1), 255);
    // The comma counts as a decimal sign here.
    EXPECT_FLOAT_EQ(ds.GetFieldAsFloat("LEN", 0), 1.5f);
    EXPECT_FLOAT_EQ(ds.GetFieldAsFloat("WORD", 2.5f), 2.5f);
    EXPECT_TRUE(ds.GetFieldAsBoolean("T", false));
    EXPECT_FALSE(ds.GetFieldAsBoolean("Z", true));
    // "abc" is neither true nor false, so the default true comes back.
    EXPECT_TRUE(ds.GetFieldAsBoolean("WORD", true));
    EXPECT_FALSE(ds.GetFieldAsBoolean("MISSING", false));

    ds.SetField("G1", "{D2040000-D204-0000-0000-0000000004D2}");
    ds.SetField("G2", "1234");
    // 1234 is 0x04D2. The GUID made from it shows the low byte first in its first two groups,
    // D204, and the high byte first at its end, 04D2.
    EXPECT_EQ(ds.GetFieldAsGuid("G1"), ds.GetFieldAsGuid("G2"));
    EXPECT_EQ(ds.GetFieldAsGuid("G1"), IntToGUID(1234));
    EXPECT_TRUE(ds.GetFieldAsGuid("MISSING").IsEmpty());

    ds.SetFieldAsDateTime("WHEN", EncodeDateTime(2024, 3, 5, 7, 8, 9, 10));
    EXPECT_EQ(ds.GetField("WHEN"), "2024-03-05T07:08:09.010Z");
    EXPECT_DOUBLE_EQ(ds.GetFieldAsDate("WHEN"), EncodeDateTime(2024, 3, 5, 7, 8, 9, 10));
    EXPECT_EQ(ds.GetFieldAsDate("WORD"), 0);
    // The tolerance of 1e-9 days is about 0.09 ms, fine enough to notice a loss of the 10 ms.
    EXPECT_NEAR(ds.GetFieldAsTime("WHEN"), (7 * 3600 + 8 * 60 + 9.01) / 86400.0, 1e-9);
    ds.SetFieldAsGuid("G3", IntToGUID(5));
    EXPECT_EQ(ds.GetField("G3"), "05000000-0500-0000-0000-000000000005");
    ds.SetFieldAsBoolean("B", true);
    ds.SetFieldAsInteger("I", -42);
    EXPECT_EQ(ds.GetDataSet("B,I"), "1,-42");
}

TEST(DataSet, GuidTextsAndOldIntegerIds)
{
    // Positive numbers take the layout of the old ids, and "$10" is read as hexadecimal 16. Zero,
    // negative numbers, words, an unclosed brace and wrong digits give the zero GUID.
    struct Case {
        std::string text;
        std::string guid;
    } cases[] = {
        {"5", "05000000-0500-0000-0000-000000000005"},
        {"1234", "d2040000-d204-0000-0000-0000000004d2"},
        {"12", "0c000000-0c00-0000-0000-00000000000c"},
        {"0", "00000000-0000-0000-0000-000000000000"},
        {"-1", "00000000-0000-0000-0000-000000000000"},
        {"", "00000000-0000-0000-0000-000000000000"},
        {"word", "00000000-0000-0000-0000-000000000000"},
        {"$10", "10000000-1000-0000-0000-000000000010"},
        {"{D2040000-D204-0000-0000-0000000004D2}", "d2040000-d204-0000-0000-0000000004d2"},
        {"0c000000-0c00-0000-0000-00000000000C", "0c000000-0c00-0000-0000-00000000000c"},
        {"{0c000000-0c00-0000-0000-00000000000c", "00000000-0000-0000-0000-000000000000"}, // unclosed
        {"{zz000000-0c00-0000-0000-00000000000c}", "00000000-0000-0000-0000-000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeGUIDString(c.text), c.guid) << c.text;
    EXPECT_EQ(IntToGUIDString(1234), "d2040000-d204-0000-0000-0000000004d2");
    EXPECT_EQ(GUIDToString(IntToGUID(1234)), "{D2040000-D204-0000-0000-0000000004D2}");

    uint8_t bytes[16];
    TGUID g = TGUID::NewGUID();
    g.ToBytes(bytes);
    EXPECT_EQ(TGUID::FromBytes(bytes), g);
    EXPECT_NE(TGUID::NewGUID(), g);
    EXPECT_TRUE(IsGUIDText(GUIDToIDString(g)));
}

// Every digit of every field, in both cases, against the C library's formatting, and
// back again.
TEST(DataSet, GuidTextsOfRandomGuidsMatchTheirFieldsAndReadBack)
{
    std::mt19937_64 rng(126);
    for (int i = 0; i < 20000; ++i) {
        TGUID g;
        // The first two rounds take the extremes, with all bits clear and all bits set; the first
        // shows whether leading zeros are kept. The other rounds are random.
        const uint64_t a = i == 0 ? 0 : i == 1 ? ~0ull : rng(), b = i == 0 ? 0 : i == 1 ? ~0ull : rng();
        // The bits of a fill D1, D2 and D3 from the low end up and those of b fill D4, so all 128
        // bits vary.
        g.D1 = uint32_t(a);
        g.D2 = uint16_t(a >> 32);
        g.D3 = uint16_t(a >> 48);
        for (int k = 0; k < 8; ++k)
            g.D4[k] = uint8_t(b >> (8 * k));
        // The text takes 32 digits and 4 hyphens, 36 characters, and its terminator.
        char want[40];
        std::snprintf(want, sizeof want, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.D1, g.D2, g.D3, g.D4[0],
                      g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
        ASSERT_EQ(GUIDToIDString(g), want);
        std::string upper = want;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        const std::string braced = GUIDToString(g);
        ASSERT_EQ(braced, "{" + upper + "}");
        TGUID back;
        ASSERT_TRUE(TryBracedTextToGUID(braced, back));
        ASSERT_EQ(back, g);
    }
}

TEST(DataSet, IsGUIDTextAcceptsOnlyGuidForms)
{
    // Several refused texts have a length that a GUID text can have, 36 or 38, so a check of the
    // length alone fails here.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"d2040000-d204-0000-0000-0000000004d2", true},
        {"{D2040000-D204-0000-0000-0000000004D2}", true},
        {"d2040000d2040000000000000000000004d2xx", false},  // 38, no braces
        {"abcdefghijabcdefghijabcdefghijabcdef", false},    // 36 letters
        {"d2040000-d204-0000-0000-0000000004d", false},
        {"(d2040000-d204-0000-0000-0000000004d2)", false},
        {"d2040000-d204-0000-00000-000000004d2", false},    // hyphen moved
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGUIDText(c.text), c.ok) << c.text;
}

TEST(DataSet, WriteXmlEscapesSkipsAndStaysWellFormed)
{
    TGenericDataSet ds;
    // This field and the next two are left out of the XML without a report, so the log below holds
    // three lines, for "bad name", "1st" and "ns:x".
    ds.SetField("__resturi", "x");
    ds.SetField("Ts_create", "2024");
    ds.SetField("created_by", "me");
    ds.SetField("NOTE", "a<b & \"c\" 'd'>");
    ds.SetField("bad name", "1");
    ds.SetField("1st", "2");
    ds.SetField("ns:x", "3");
    ds.SetField("Größe", "4");
    // The control character 0x01 is dropped and the broken byte 0xFF becomes U+FFFD, the bytes EF
    // BF BD expected below.
    ds.SetField("CTRL", std::string("x\x01y\xff") + "z");
    ds.SetField("LINES", "a\r\nb\rc\n");
    std::vector<std::string> logged;
    SetDebugOutput([&](const std::string& line) { logged.push_back(line); });
    std::ostringstream out;
    ds.writexml(out);
    // Comes before the assertions: a failing ASSERT leaves the test, and the handler would then
    // still refer to the destroyed vector.
    SetDebugOutput(nullptr);
    ASSERT_EQ(logged.size(), 3u); // every skipped name is reported
    EXPECT_NE(logged[0].find("\"bad name\""), std::string::npos);
    EXPECT_NE(logged[2].find("\"ns:x\""), std::string::npos);
    EXPECT_EQ(out.str(), "<NOTE>a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;</NOTE>\n"
                         "<Größe>4</Größe>\n"
                         "<CTRL>xy\xEF\xBF\xBDz</CTRL>\n"
                         "<LINES>a&#13;\nb&#13;c\n</LINES>\n"); // a reader keeps CR only as a reference

    std::ostringstream filtered;
    ds.writexmlFilter(filtered, "ts_");
    // The prefix is compared without case and lets out a field that plain writexml leaves out.
    EXPECT_EQ(filtered.str(), "<Ts_create>2024</Ts_create>\n");

    fs::path dir = TempDir("xml");
    // The output is a row of elements without a root, so it is wrapped in one before xmllint,
    // which must be installed, reads it.
    WriteFile(dir / "r.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<record>\n" + out.str() + "</record>\n");
    EXPECT_EQ(std::system(("xmllint --noout " + (dir / "r.xml").string()).c_str()), 0);
    fs::remove_all(dir);
}

TEST(DataSet, AssignAndUpdateFromCopyWithEvents)
{
    TGenericDataSet src, dst;
    src.SetField("B", "2");
    src.SetField("A", "1");
    dst.SetField("OLD", "x");
    ChangeLog log;
    dst.SetOnDataChange(log.Handler());
    dst.Assign(&src);
    EXPECT_EQ(dst.GetFieldList(), (std::vector<std::string>{"B", "A"}));
    // OLD disappears without an event; just the copied fields are reported, in the source's order.
    EXPECT_EQ(log.entries, (std::vector<ChangeLog::Entry>{{"B", "", "2"}, {"A", "", "1"}}));
    dst.Assign(static_cast<const TGenericDataSet*>(nullptr));
    // Assigning null or the record itself must leave it as it is and not clear it first.
    dst.Assign(&dst);
    EXPECT_EQ(dst.GetFieldList(), (std::vector<std::string>{"B", "A"}));

    TGenericDataSet upd;
    upd.SetField("IMP_X", "1");
    upd.SetField("imp_y", "2");
    upd.SetField("OTHER", "3");
    // The prefix matches in any case, so imp_y comes along with its spelling kept and OTHER does
    // not. Fields already present stay, unlike with Assign.
    dst.UpdateFrom(&upd, "IMP_");
    EXPECT_EQ(dst.GetFieldList(), (std::vector<std::string>{"B", "A", "IMP_X", "imp_y"}));
    // An empty prefix copies the remaining field too.
    dst.UpdateFrom(&upd, "");
    EXPECT_EQ(dst.GetField("OTHER"), "3");
}

namespace {

// A column carries a slot for each kind of value, and a test fills the one its type is read
// through; AsBoolean shares the integer slot. Indices are not checked.
class FakeRecord : public TDBRecordSet {
public:
    struct Col {
        std::string name;
        TFieldType type;
        int64_t i = 0;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    std::vector<Col> cols;
    int FieldCount() const override { return int(cols.size()); }
    std::string FieldName(int i) const override { return cols[size_t(i)].name; }
    TFieldType FieldType(int i) const override { return cols[size_t(i)].type; }
    int64_t AsLargeInt(int i) const override { return cols[size_t(i)].i; }
    bool AsBoolean(int i) const override { return cols[size_t(i)].i != 0; }
    std::vector<uint8_t> AsBytes(int i) const override { return cols[size_t(i)].bytes; }
    std::string AsString(int i) const override { return cols[size_t(i)].text; }
};

} // namespace

TEST(DataSet, AssignFromDatabaseRecord)
{
    TFakeRESTServices rest;
    TServiceScope scope(nullptr, nullptr, nullptr, &rest);
    std::vector<uint8_t> guidBytes(16);
    IntToGUID(1234).ToBytes(guidBytes.data());
    FakeRecord rec;
    rec.cols = {
        {"ID", TFieldType::ftInteger, 42, {}, ""},
        {"BIG", TFieldType::ftLargeint, 5000000000LL, {}, ""},
        {"FLAG", TFieldType::ftBoolean, 1, {}, ""},
        {"GUID", TFieldType::ftGuid, 0, guidBytes, ""},
        {"BLOB16", TFieldType::ftBlob, 0, guidBytes, ""},
        {"BLOB3", TFieldType::ftBlob, 0, {1, 2, 3}, ""},
        {"WHEN", TFieldType::ftWideString, 0, {}, "/Date(1709622489010)/"},
        {"NAME", TFieldType::ftString, 0, {}, "Anna"},
    };
    TGenericDataSet ds;
    ds.SetField("KEEP", "k");
    ds.Assign(&rec);
    EXPECT_EQ(ds.GetField("ID"), "42");
    // 5000000000 does not fit into 32 bits, so this fails if large integers are read as ordinary
    // ones.
    EXPECT_EQ(ds.GetField("BIG"), "5000000000");
    EXPECT_EQ(ds.GetField("FLAG"), "1");
    EXPECT_EQ(ds.GetField("GUID"), "d2040000-d204-0000-0000-0000000004d2");
    // A blob of 16 bytes is taken for a GUID, while the one of 3 bytes leaves no field at all.
    EXPECT_EQ(ds.GetField("BLOB16"), "d2040000-d204-0000-0000-0000000004d2");
    EXPECT_FALSE(ds.ContainsField("BLOB3"));
    // 1709622489010 counts milliseconds since 1970 and comes out in UTC, here without a closing
    // "Z".
    EXPECT_EQ(ds.GetField("WHEN"), "2024-03-05T07:08:09.010");
    EXPECT_EQ(ds.GetField("NAME"), "Anna");
    // Assigning from a database record adds to the fields present, while assigning from another
    // data set replaces them.
    EXPECT_EQ(ds.GetField("KEEP"), "k");
}

TEST(DataSet, AssignFromJson)
{
    // The delimiter J is needed because the text holds a closing parenthesis followed by a quote,
    // which would end a plain raw string.
    auto json = nlohmann::ordered_json::parse(R"J({
        "Zeta": "last first", "__metadata": {"uri": "https://svc/Guests(1)"},
        "Count": 3, "Ratio": 1.5, "Active": true, "Gone": null, "Nested": {"a": 1}, "List": [1],
        "Born": "/Date(0)/"})J");
    TGenericDataSet ds;
    ds.SetField("OLD", "x");
    ds.Assign(&json);
    // The order of the JSON keys is kept, with the address inside __metadata stored as __resturi
    // at its place. Null, the nested object and the list leave no field, and OLD is gone.
    EXPECT_EQ(ds.GetFieldList(), (std::vector<std::string>{"Zeta", "__resturi", "Count", "Ratio", "Active", "Born"}));
    EXPECT_EQ(ds.GetField("__resturi"), "https://svc/Guests(1)");
    EXPECT_EQ(ds.GetField("Count"), "3");
    EXPECT_EQ(ds.GetField("Ratio"), "1.5");
    EXPECT_EQ(ds.GetField("Active"), "1");

    nlohmann::ordered_json number = 5;
    // A JSON value that is no object leaves the record alone, whereas AssignJSONObject below
    // clears it even when given null.
    ds.Assign(&number); // not an object: nothing
    EXPECT_EQ(ds.GetField("Count"), "3");
    ds.AssignJSONObject(nullptr); // still clears
    EXPECT_TRUE(ds.IsEmpty());
}

TEST(DataSet, JsonValueOfMappedFields)
{
    TFakeRESTServices rest;
    rest.Mapped["Guest"] = {{"SURNAME", "Surname"}, {"SEATS", "Seats"}, {"TS_MODIF", "Ts_modif"}};
    rest.Numeric["SEATS"] = true;
    TServiceScope scope(nullptr, nullptr, nullptr, &rest);
    TGenericDataSet ds;
    ds.SetField("SEATS", "2");
    ds.SetField("surname", "Lang");
    ds.SetField("ts_modif", "1");
    ds.SetField("UNMAPPED", "x");
    // ts_modif has both a value and a mapping and is still left out. Seats appears without quotes
    // because the fake marks that field as numeric.
    EXPECT_EQ(ds.GetJSONValue("Guest").dump(), R"({"Seats":2,"Surname":"Lang"})");
    // An entity without mappings gives an empty object, not null.
    EXPECT_EQ(ds.EAsJSonValue("Other").dump(), "{}");

    ds.SetFieldAsGuid("G", IntToGUID(5));
    EXPECT_EQ(ds.GetFieldAsREST("G", TFieldType::ftGuid), "guid'05000000-0500-0000-0000-000000000005'");
    EXPECT_EQ(ds.GetFieldAsREST("SEATS", TFieldType::ftInteger), "2");
    // For a type this conversion does not serve the result is an empty text, even though the field
    // has a value.
    EXPECT_EQ(ds.GetFieldAsREST("SEATS", TFieldType::ftFloat), "");
    EXPECT_EQ(std::get<int32_t>(ds.GetFieldAsVariant("SEATS", TFieldType::ftInteger)), 2);
    EXPECT_EQ(std::get<std::string>(ds.GetFieldAsVariant("surname", TFieldType::ftWideString)), "Lang");
    auto bytes = std::get<std::vector<uint8_t>>(ds.GetFieldAsVariant("G", TFieldType::ftGuid));
    EXPECT_EQ(TGUID::FromBytes(bytes.data()), IntToGUID(5));
    // The empty alternative stands for a type that is not converted; the field itself does hold a
    // GUID.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ds.GetFieldAsVariant("G", TFieldType::ftBlob)));
}

TEST(DataSet, EvaluateExpressions)
{
    TFakeMainForm mf;
    TGenericDataSet other;
    other.SetField("TOTAL", "99");
    mf.DataSets["EVENT"] = &other;
    TServiceScope scope(&mf);
    TGenericDataSet ds;
    ds.SetField("LIST", "red,\"dark blue\",green");
    ds.SetField("IDX", "2");
    ds.SetField("CITY", "Bonn");

    // The first character decides: "#" gives nothing, "=" calls a function, "@" reads a field, and
    // other texts come back unchanged. List positions count from 1, so with IDX = 2 both "[2]" and
    // "[@IDX]" give "dark blue", while 0, 4 and "x" give an empty text. concat with one argument
    // reports an error, and sum gives an empty text.
    struct Case {
        std::string expr, result;
    } cases[] = {
        {"", ""},
        {"#comment", ""},
        {"plain", "plain"},
        {"=concat(ab,cd)", "abcd"},
        {"=concat(abcd)", "ERROR: =concat(abcd)"},
        {"=count(LIST)", "3"},
        {"=count(ExportData.LIST)", "3"},
        {"=count(MISSING)", "0"},
        {"=sum(LIST)", ""},
        {"@CITY", "Bonn"},
        {"@EVENT.TOTAL", "99"},
        {"@NOSET.TOTAL", ""},
        {"@LIST[2]", "dark blue"},
        {"@LIST[@IDX]", "dark blue"},
        {"@LIST[0]", ""},
        {"@LIST[4]", ""},
        {"@LIST[x]", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ds.Evaluate(c.expr), c.result) << c.expr;
}

TEST(DataSet, ImportValuesNamesAndDelimitedLines)
{
    TFakeMainForm mf;
    // A map is found by the field's name or, with a leading "$", by its data type; INVITED has no
    // map of its own and uses the one for booleans.
    mf.Import.SetField("IMP_IMPORTMAP_GENDER", "m=1,f=2");
    mf.Import.SetField("IMP_IMPORTMAP_$BOOLEAN", "yes=1,no=0");
    TFakeNameAnalysis names;
    TFakeGuestDatasetFields fields;
    fields.Add("INVITED", TQVDatatype::qvBoolean);
    fields.Add("ARRIVAL", TQVDatatype::qvDateTime);
    TServiceScope scope(&mf, &names, &fields);

    struct Case {
        std::string field, value, result;
    } cases[] = {
        {"GENDER", "M", "1"},     // first list, any case
        {"GENDER", "x", "x"},     // a list exists but does not name the value
        {"INVITED", "Yes", "1"},  // by data type
        {"ARRIVAL", "yes", "yes"},  // no list for its type
        {"CITY", "yes", "yes"},
        {"GENDER", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapImportValue(c.field, c.value), c.result) << c.field << "=" << c.value;

    TGenericDataSet ds;
    EXPECT_TRUE(ds.SetField_Import("NAME", "Anna Maria Lang"));
    EXPECT_TRUE(ds.SetField_Import("GENDER", "f"));
    EXPECT_EQ(ds.GetField("FIRSTNAME"), "Anna Maria");
    EXPECT_EQ(ds.GetField("SURNAME"), "Lang");
    // NAME itself is not stored; its parts go to FIRSTNAME and SURNAME.
    EXPECT_FALSE(ds.ContainsField("NAME"));
    EXPECT_EQ(ds.GetField("GENDER"), "2");

    TGenericDataSet line;
    // The blank column name skips its value and EXTRA has no value left, so neither gives a field.
    // The quoted semicolon stays part of the city instead of separating.
    line.SetDataSet("\"Bob Stone\";m;\"Bonn; Rhein\";\"say \"\"hi\"\"\";yes", {"NAME", "GENDER", "CITY", " ", "INVITED", "EXTRA"}, ';');
    EXPECT_EQ(line.GetFieldList(), (std::vector<std::string>{"FIRSTNAME", "SURNAME", "GENDER", "CITY", "INVITED"}));
    EXPECT_EQ(line.GetField("CITY"), "Bonn; Rhein");
    EXPECT_EQ(line.GetField("GENDER"), "1");
    EXPECT_EQ(line.GetField("INVITED"), "1");

    TGenericDataSet pairs;
    pairs.SetDataSet("FIRSTNAME,SURNAME,CITY", "Eva,\"van Dyk\"");
    EXPECT_EQ(pairs.GetField("SURNAME"), "van Dyk");
    // There are two values for three names, so the last name gets no field.
    EXPECT_FALSE(pairs.ContainsField("CITY"));
    // The missing CITY still takes its place between the commas, so positions in the line match
    // the names.
    EXPECT_EQ(pairs.GetDataSet("SURNAME,CITY,FIRSTNAME"), "\"van Dyk\",,Eva");
    EXPECT_EQ(pairs.MakeKeyFromFields({"FIRSTNAME", "SURNAME"}), "Eva,\"van Dyk\"");
}

TEST(DataSet, FieldDataTypes)
{
    TFakeGuestDatasetFields fields;
    fields.Add("BIRTHDAY", TQVDatatype::qvDate);
    // Data set names and the "GUEST." and "NEWSEAT." prefixes are compared with case:
    // "guest.BIRTHDAY" falls back to a string and "guestdata" is undefined. Behind a matching
    // prefix the type comes from the guest field definitions.
    struct Case {
        std::string set, field;
        TQVDatatype type;
    } cases[] = {
        {"GUESTDATA", "BIRTHDAY", TQVDatatype::qvDate},
        {"GUESTDATA", "UNKNOWN", TQVDatatype::qvUndefined},
        {"SEATHISTORY", "GUEST.BIRTHDAY", TQVDatatype::qvDate},
        {"SEATHISTORY", "NEWSEAT.BIRTHDAY", TQVDatatype::qvDate},
        {"SEATHISTORY", "guest.BIRTHDAY", TQVDatatype::qvString},
        {"SEATHISTORY", "timestamp", TQVDatatype::qvDateTime},
        {"SEATHISTORY", "TABLE", TQVDatatype::qvString},
        {"guestdata", "BIRTHDAY", TQVDatatype::qvUndefined},
    };
    {
        // The inner block ends the registration, so the check after it runs without field
        // definitions.
        TServiceScope scope(nullptr, nullptr, &fields);
        for (const auto& c : cases)
            EXPECT_EQ(GetFieldDataType(c.set, c.field), c.type) << c.set << " " << c.field;
    }
    EXPECT_EQ(GetFieldDataType("GUESTDATA", "BIRTHDAY"), TQVDatatype::qvUndefined); // definitions not loaded
}

TEST(DataSet, SaveMapsBothWays)
{
    fs::path dir = TempDir("maps");
    // An entry reads field=key. "MARGIN=" uses the field name as key; " LONELY " has no "=" and
    // "=NOFIELD" has no field, so both are passed over.
    WriteFile(dir / "config.ini", "[Save Maps]\nPrint Settings=PAPER=PaperSize,MARGIN=, LONELY ,=NOFIELD\n");
    WriteFile(dir / "user.ini", "[Print Settings]\nPaperSize=A4\nMARGIN=12mm\nLONELY=no\n");
    TFakeMainForm mf;
    mf.Config = std::make_unique<TUTF8IniFile>((dir / "config.ini").string());
    TServiceScope scope(&mf);

    TUTF8IniFile user((dir / "user.ini").string());
    TGenericDataSet ds;
    ds.SetField("PAPER", "Letter");
    ds.LoadMappedEntries(user, "Print Settings");
    // Loading replaces the value set before.
    EXPECT_EQ(ds.GetField("PAPER"), "A4");
    EXPECT_EQ(ds.GetField("MARGIN"), "12mm");
    EXPECT_FALSE(ds.ContainsField("LONELY"));

    TGenericDataSet empty;
    empty.SetField("PAPER", "A5");
    TUTF8IniFile out((dir / "out.ini").string());
    empty.SaveMappedEntries(out, "Print Settings");
    std::ifstream in(dir / "out.ini");
    std::stringstream text;
    text << in.rdbuf();
    // A mapped field the record lacks is written as an empty key, so an old value in the file
    // would not live on.
    EXPECT_EQ(text.str(), "[Print Settings]\nPaperSize=A5\nMARGIN=\n");

    // A section without a map reads and writes nothing.
    TGenericDataSet none;
    none.LoadMappedEntries(user, "Other");
    EXPECT_TRUE(none.IsEmpty());
    fs::remove_all(dir);
}

// What a guest list shows goes back to the stored form: texts of choices to their codes
// (any case), the empty and shown flags, dates and times as the editor stores them;
// an unknown text, a map's own answer and values that are no date stay as they are.
TEST(DataSet, ImportValuesTakeBackWhatAGuestListShows)
{
    fs::path dir = TempDir("shown");
    // Set before SetUILanguage so that the language file comes from this folder and the user's own
    // settings have no part in the result.
    EnvScope env{{"HOME", (dir / "home").string()},
                 {"XDG_CONFIG_HOME", (dir / "home/.config").string()},
                 {"XDG_DATA_HOME", (dir / "home/.local/share").string()},
                 {"QV_DATA_DIR", (dir / "inst").string()}};
    // True is shown as "x" and false as nothing, hence "x" is stored as 1 and an empty or blank
    // INVITED as 0 below. The literals are split where the next letter would count as a hex digit.
    WriteFile(dir / "inst/qvlang_en.ini", "[DATA_TEXT]\nBOOL_FALSE=\nBOOL_TRUE=x\nMALE=male\nNONBINARY=non-binary\n"
                                          "DE=German\nFR=Fran\xC3\xA7" "ais\nSTRASSE=Stra\xC3\x9F" "e\n");
    // GUEST_FIELD_CHOICES ties a field to a value set, so GENDER accepts the texts of MALE and
    // NONBINARY but not "German", which belongs to LANGS.
    WriteFile(dir / "config.ini", "[Value Sets]\nGENDERS=MALE,NONBINARY\nLANGS=DE,FR,STRASSE\n"
                                  "GUEST_FIELD_CHOICES=GENDER:GENDERS,COUNTRY:LANGS\n");
    SetUILanguage("en");
    TFakeMainForm mf;
    mf.Config = std::make_unique<TUTF8IniFile>((dir / "config.ini").string());
    mf.Import.SetField("IMP_IMPORTMAP_GENDER", "m=MALE");
    TFakeGuestDatasetFields fields;
    fields.Add("GENDER", TQVDatatype::qvStringTranslate);
    fields.Add("COUNTRY", TQVDatatype::qvStringTranslate);
    fields.Add("MENUE", TQVDatatype::qvStringTranslate);
    fields.Add("INVITED", TQVDatatype::qvBoolean);
    fields.Add("BIRTHDATE", TQVDatatype::qvDate);
    fields.Add("ARRIVAL", TQVDatatype::qvDateTime);
    fields.Add("ARRIVAL_TIME", TQVDatatype::qvTime);
    TServiceScope scope(&mf, nullptr, &fields);

    // Midnight drops the time of a date-time but not that of a time field, which is stored on the
    // day 1899-12-30. 29 February 2023, 24:00 and 18:60 do not exist, so those texts come back
    // unchanged.
    struct Case {
        const char* field;
        const char* value;
        const char* stored;
    } cases[] = {
        {"GENDER", "non-binary", "NONBINARY"},
        {"GENDER", "NON-BINARY", "NONBINARY"},
        {"GENDER", "m", "MALE"},  // the map answers first
        {"GENDER", "male", "MALE"},
        {"GENDER", "nonbinary", "NONBINARY"},  // the code itself, in any case
        {"GENDER", "German", "German"},        // a text of another field's choice
        {"GENDER", "", ""},
        {"COUNTRY", " german ", "DE"},
        {"COUNTRY", "FRAN\xC3\x87" "AIS", "FR"},
        {"COUNTRY", "STRA\xC3\x9F" "E", "STRASSE"},
        {"COUNTRY", "Narnia", "Narnia"},
        {"MENUE", "German", "German"},  // a field without choices
        {"INVITED", "x", "1"},
        {"INVITED", "X", "1"},
        {"INVITED", "", "0"},
        {"INVITED", " ", "0"},
        {"INVITED", "maybe", "maybe"},
        {"BIRTHDATE", "1905-01-02", "1905-01-02"},
        {"ARRIVAL", "2024-06-01 18:30", "2024-06-01T18:30:00"},
        {"ARRIVAL", "2024-06-01 00:00", "2024-06-01"},
        {"ARRIVAL", "2024-02-29 07:05:09", "2024-02-29T07:05:09"},
        {"ARRIVAL", "2023-02-29 07:05", "2023-02-29 07:05"},
        {"ARRIVAL", "2024-06-01 24:00", "2024-06-01 24:00"},
        {"ARRIVAL", "2024-06-01T18:30:00", "2024-06-01T18:30:00"},
        {"ARRIVAL_TIME", "18:30", "1899-12-30T18:30:00.000Z"},
        {"ARRIVAL_TIME", "00:00", "1899-12-30T00:00:00.000Z"},
        {"ARRIVAL_TIME", "7:05:09", "1899-12-30T07:05:09.000Z"},
        {"ARRIVAL_TIME", "18:60", "18:60"},
        {"ARRIVAL_TIME", "6:30 PM", "6:30 PM"},
        {"ARRIVAL_TIME", "late", "late"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapImportValue(c.field, c.value), c.stored) << c.field << "=" << c.value;
    // Releases the texts loaded from this folder, so later tests do not see them.
    FreeLanguageFiles();
    fs::remove_all(dir);
}

TEST(DataSet, LoadDefaultsTranslatesDollarKeys)
{
    fs::path dir = TempDir("defaults");
    EnvScope env{{"HOME", (dir / "home").string()},
                 {"XDG_CONFIG_HOME", (dir / "home/.config").string()},
                 {"XDG_DATA_HOME", (dir / "home/.local/share").string()},
                 {"QV_DATA_DIR", (dir / "inst").string()}};
    WriteFile(dir / "inst/qvlang_en.ini", "[DATA_TEXT]\nMr=Mister\nMrs=Missus\nHello=Hi\n");
    // A "$" at the end of a key asks for translation and is cut from the field name; lists are
    // translated item by item. The empty value of GONE removes that field.
    WriteFile(dir / "inst/qvdefaults.ini", "[SYSTEMDATA]\nTITLES$=Mr,Mrs\nTITLE$=Mr\nPLAIN=Mr,Mrs\n$=x\nGONE=\n");
    SetUILanguage("en");

    TGenericDataSet ds;
    ds.SetField("GONE", "was here");
    ChangeLog log;
    ds.SetOnDataChange(log.Handler());
    ds.LoadDefaults("SYSTEMDATA");
    EXPECT_EQ(ds.GetField("TITLES"), "Mister,Missus");
    EXPECT_EQ(ds.GetField("TITLE"), "Mister");
    EXPECT_EQ(ds.GetField("PLAIN"), "Mr,Mrs");
    EXPECT_EQ(ds.GetField("$"), "x"); // a lone "$" is a key of its own
    EXPECT_FALSE(ds.ContainsField("GONE"));
    // TITLES, TITLE, PLAIN and "$" are set and GONE is removed, which makes five events.
    EXPECT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(ds.Evaluate("$Hello"), "Hi");
    // The field is read first and its value then translated; "Mister" has no entry and comes back
    // as it is.
    EXPECT_EQ(ds.Evaluate("$@TITLE"), "Mister");
    FreeLanguageFiles();
    fs::remove_all(dir);
}

TEST(DataSet, ShippedSystemDefaultsLoad)
{
    const char* src = std::getenv("QV_SOURCE_DIR");
    // Must stop the test here, since a null pointer may not be made into a string below; the
    // variable has to be set by whoever runs the tests.
    ASSERT_NE(src, nullptr);
    std::string file = std::string(src) + "/data/qvdefaults.ini";
    // A strict outside reader: duplicate keys or sections would fail here.
    std::string check = "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None,"
                        " strict=True); c.optionxform=str; c.read_file(open(sys.argv[1], encoding='utf-8'));"
                        " assert all(k.startswith(('SYS_', 'DELTA_')) for k in c['SYSTEMDATA'])\" " + file;
    // Needs python3. The check also requires that keys in the section begin with SYS_ or DELTA_.
    EXPECT_EQ(std::system(check.c_str()), 0);

    TUTF8IniFile defaults(file);
    TGenericDataSet sys;
    // This overload reads the given file directly, so neither the environment nor a language has
    // to be prepared.
    sys.LoadDefaults(defaults, "SYSTEMDATA");
    // The rows with an empty value also hold when the field is not stored, because an absent field
    // reads as an empty text.
    struct Case {
        const char* field;
        const char* value;
    } cases[] = {
        {"SYS_SEATWIDTH", "60cm"},        {"SYS_SEATDISTANCE", "150cm"},     {"SYS_SMTP_PORT", "587"},
        {"SYS_AUTOSAVELOCATION", "DEFAULT"}, {"SYS_USE_GA_SEATING", "1"},   {"SYS_DOCX_SAVEASPDF", "1"},
        {"SYS_ROOMVIEW_RULERUNIT", "m"},  {"SYS_SMTP_PASSWORD", ""},         {"SYS_CURRENCY", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys.GetField(c.field), c.value) << c.field;
    EXPECT_EQ(sys.GetFieldAsInteger("SYS_ROOMVIEW_ZOOMFACTOR", 0), 100);
    EXPECT_TRUE(sys.GetFieldAsBoolean("SYS_TABLEEDITOR_SHOWGRID", false));
    EXPECT_FALSE(sys.GetFieldAsBoolean("SYS_AUTOSAVE", true));
    EXPECT_EQ(TextToColor(sys.GetField("SYS_COLOR_GRID"), 0), 0x040000FFu);
}

TEST(DataSet, FieldValueBuilderJoinsNonEmptyValues)
{
    TGenericDataSet ds;
    ds.SetField("STREET", "Main St 1");
    ds.SetField("CITY", "Bonn");
    TFieldValueBuilder b("STREET,ZIP,CITY");
    // ZIP is missing and leaves no blank line; the other values follow in the order of the
    // builder's list, not that of the record.
    EXPECT_EQ(b.GetFormattedValue(&ds), "Main St 1\r\nBonn");
    EXPECT_EQ(b.GetFormattedValue(nullptr), "");
    EXPECT_EQ(TFieldValueBuilder("ZIP").GetFormattedValue(&ds), "");
}
