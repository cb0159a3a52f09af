/*
 * Tests for list filters and sorters read from XML: how condition texts are parsed, which guests
 * and seats pass, how script values are evaluated and how lists are sorted. FilterTest builds one
 * event with three guests in different states and two seats, and Verdicts turns an XML body into
 * three digits, one per guest, so a whole filter is checked by one comparison. Seating and main
 * window are small fakes set through process-wide hooks, which are taken back afterwards.
 */
#include "event/filters.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "core/services.h"
#include "core/texts.h"
#include "event/eventdata.h"
#include "event/seatingslot.h"
#include "model/seats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

using namespace qv;
using namespace qv::testing;

namespace {

// Who sits where, and nothing else.
class PlainSeating : public IQVEventSeating {
public:
    TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) override
    {
        TQV_Guest* old = GetGuest(seat);
        FLinks[seat] = guest;
        return old;
    }
    TQV_Guest* GetGuest(const TQV_Seat* seat) override
    {
        auto it = FLinks.find(seat);
        return it == FLinks.end() ? nullptr : it->second;
    }
    TQV_Seat* GetSeat(const TQV_Guest* guest) override
    {
        // The map is keyed by seat, so this walks the links. The keys came in through SeatGuest as
        // non-const pointers, so casting const away gives back what was stored.
        for (auto [s, g] : FLinks)
            if (g == guest)
                return const_cast<TQV_Seat*>(s);
        return nullptr;
    }
    void RemoveSeat(TQV_Seat* seat) override { FLinks.erase(seat); }
    void RemoveGuest(TQV_Guest* guest) override { std::erase_if(FLinks, [&](auto& l) { return l.second == guest; }); }
    TDateTime GuestSeatTimestamp(const TQV_Guest*) override { return 0; }
    int64_t GuestSeatModified(const TQV_Guest*) override { return 0; }
    void Clear() override { FLinks.clear(); }
    void AddSeatList(const std::vector<TQV_Seat*>&) override {}
    void UpdateSeats(const std::vector<TGUID>&, const std::vector<TQV_Seat*>&) override {}
    void AddLink(const TGUID&, const TGUID&) override {}
    TQV_Seat* SeatByGuid(const TGUID&) override { return nullptr; }
    void Validate() override {}
    void WriteXML(std::ostream&) override {}
    int32_t GetLinkCount() const override { return int32_t(FLinks.size()); }
    // Throws, so a test that reaches the online list stops there.
    IQV_RESTObjectList& RESTList() override { throw std::logic_error("no online list"); }
    std::map<const TQV_Seat*, TQV_Guest*> FLinks;
};

struct SeatingScope {
    SeatingScope() { SetSeatingFactory([](IQVEvent*) { return std::make_unique<PlainSeating>(); }); }
    ~SeatingScope() { SetSeatingFactory(nullptr); }
};

class FilterTest : public ::testing::Test {
protected:
    // Members are built in the order declared, so the seating factory is in place before ev is
    // made.
    SeatingScope seatingScope;
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::vector<std::unique_ptr<TQV_Seat>> seats;
    TQV_Guest *a = nullptr, *b = nullptr, *c = nullptr;

    void SetUp() override
    {
        host.FEvent = ev.get();
        // a: seated, confirmed; b: unconfirmed; c: cancelled.
        a = Guest("Smith", "A", "a,b,c", csConfirmed);
        b = Guest("smith  ", "b", "x", csUnconfirmed);
        c = Guest("Jones", "C", "", csCancelled);
        // seats[0] holds a and seats[1] stays free; SeatConditions relies on this order.
        ev->GetSeating()->SeatGuest(NewSeat(), a);
        NewSeat();
    }
    void TearDown() override
    {
        seats.clear();
        ev.reset();
        host.FEvent = nullptr;
    }
    TQV_Guest* Guest(const std::string& surname, const std::string& status, const std::string& tags, TGuestState s)
    {
        TQV_Guest* g = ev->AddNewGuest();
        g->GetDataset()->SetField("SURNAME", surname);
        g->GetDataset()->SetField("STATUS", status);
        g->GetDataset()->SetField("TAGS", tags);
        g->SetGuestState(s);
        return g;
    }
    TQV_Seat* NewSeat()
    {
        seats.push_back(std::make_unique<TQV_Seat>(TQVRect::Create(0, 0, 60, 60), soTopOfTable, slpOnTop, false));
        return seats.back().get();
    }
    // The filter made of body, run over a, b and c: "1" accepted, "0" refused.
    std::string Verdicts(const std::string& body)
    {
        TQV_FilterSet set;
        set.ReadText("<QV_FILTERS><FILTER id=\"f\" type=\"PERSONLIST_FILTER\">" + body + "</FILTER></QV_FILTERS>");
        std::string out;
        // The digits follow a, b, c: "110" means that c alone was refused. The id is written f and
        // asked for as F, so lookup must ignore case.
        for (TQV_Guest* g : {a, b, c})
            out += set.GetFilter("F")->EvaluateFilter(*g->GetDataset(), g) ? '1' : '0';
        return out;
    }
};

std::string Cond(const std::string& value) { return "<sel-condition value=\"" + value + "\"/>"; }

} // namespace

TEST(FilterCondition, ReadsItsText)
{
    // The longer operators must be recognised before the shorter ones inside them: a plain search
    // for *= in "STATUS!*=A" would give the field "STATUS!" and coIn instead of STATUS and
    // coNotIn. Text that is neither a known word nor a field with an operator becomes coAny, with
    // field and value empty, as the single = in "NAME=1" shows.
    struct {
        const char* text;
        TConditionOp op;
        const char* field;
        const char* value;
    } const cases[] = {
        {"ANY", coAny, "", ""},
        {"SEATED", coSeated, "", ""},
        {"!SEATED", coNotSeated, "", ""},
        {"CONFIRMED", coConfirmed, "", ""},
        {"!CONFIRMED", coNotConfirmed, "", ""},
        {"CANCELLED", coCancelled, "", ""},
        {"seated", coAny, "", ""}, // case matters
        {"STATUS*=A,B", coIn, "STATUS", "A,B"},
        {"STATUS!*=A", coNotIn, "STATUS", "A"},
        {"X!=1", coNotEqual, "X", "1"},
        {"X<>1", coNotEqual, "X", "1"},
        {"X==", coEqual, "X", ""},
        {"X== a ", coEqual, "X", " a "},
        {"==1", coAny, "", ""}, // an empty field name is no operator
        {"NAME=1", coAny, "", ""},
    };
    for (const auto& t : cases) {
        TQV_FilterCondition cond(nullptr, nullptr, t.text);
        EXPECT_EQ(cond.Operator(), t.op) << t.text;
        EXPECT_EQ(cond.FieldName(), t.field) << t.text;
        EXPECT_EQ(cond.FieldValue(), t.value) << t.text;
    }
}

TEST_F(FilterTest, GuestConditions)
{
    // An <if> that is not entered leaves the verdict alone. With TAGS !*= B, a holds the tag b and
    // skips the block, so stays accepted; b and c enter it and must be cancelled, which gives
    // "101". In the last case a and b differ from JONES and must be seated, while c equals it
    // without regard to case and skips: "101" again. An unknown element does not hide its
    // children: the condition inside still decides, giving "001".
    const std::pair<std::string, const char*> cases[] = {
        {Cond("ANY"), "111"},
        {Cond("STATUS*=A,B"), "110"},
        {Cond("STATUS!*=A,B"), "001"},
        {Cond("SURNAME==Smith"), "110"}, // trailing blanks and case ignored
        {Cond("SURNAME!=Smith"), "001"},
        {Cond("SEATED"), "100"},
        {Cond("!SEATED"), "011"},
        {Cond("CONFIRMED"), "100"},
        {Cond("!CONFIRMED"), "010"}, // not the cancelled guest
        {Cond("CANCELLED"), "001"},
        {Cond("!SEATED") + Cond("STATUS==b"), "010"}, // conditions combine by "and"
        {"<if lvalue=\"@TAGS\" rvalue=\"B\" operator=\"*=\">" + Cond("ANY") + "</if>" + Cond("STATUS!=C"), "110"},
        {"<if lvalue=\"@TAGS\" rvalue=\"B\" operator=\"!*=\">" + Cond("CANCELLED") + "</if>", "101"},
        {"<if lvalue=\"@STATUS\" rvalue=\"a\" operator=\"odd\">" + Cond("CONFIRMED") + "</if>", "111"},
        {"<unknown>" + Cond("STATUS==C") + "</unknown>", "001"},
        {"<if lvalue=\"@SURNAME\" rvalue=\"JONES\" operator=\"&lt;&gt;\">" + Cond("SEATED") + "</if>", "101"},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(Verdicts(body), expected) << body;
}

TEST_F(FilterTest, FirstFailingConditionStopsTheRest)
{
    // The second condition would fail for everyone but a; a "set" after it shows the run went on.
    EXPECT_EQ(Verdicts(Cond("CANCELLED") + Cond("SEATED") + "<set var=\"TRACE\" value=\"ran\"/>"), "000");
    // c passes CANCELLED and fails SEATED, yet the set behind both still writes to its record: a
    // failed condition settles the verdict without ending the elements that follow.
    EXPECT_EQ(c->GetDataset()->GetField("TRACE"), "ran");
}

TEST_F(FilterTest, BreakAndContinueNesting)
{
    // break in a case ends the select; continue in a case ends only that case.
    std::string body = "<select value=\"x\">"
                       "<case value=\"x\"><set var=\"T1\" value=\"1\"/><continue/><set var=\"T2\" value=\"1\"/></case>"
                       "<case value=\"y\"><set var=\"T3\" value=\"1\"/></case>"
                       "<case value=\"x\"><set var=\"T4\" value=\"1\"/><break/><set var=\"T5\" value=\"1\"/></case>"
                       "<set var=\"T6\" value=\"1\"/>"
                       "</select><set var=\"T7\" value=\"1\"/>";
    // Run for what the set elements write; the verdicts are ignored. The first case sets T1 and
    // continues past T2, the y case does not match, the third sets T4 and breaks, which skips T5
    // and also T6 in the select. T7 lies outside and runs, hence "1--1--1".
    Verdicts(body);
    std::string trace;
    for (const char* f : {"T1", "T2", "T3", "T4", "T5", "T6", "T7"})
        trace += a->GetDataset()->GetField(f).empty() ? '-' : '1';
    EXPECT_EQ(trace, "1--1--1");

    // A break outside any select ends the filter's block.
    Verdicts("<set var=\"U1\" value=\"1\"/><break/><set var=\"U2\" value=\"1\"/>");
    EXPECT_EQ(a->GetDataset()->GetField("U1"), "1");
    EXPECT_EQ(a->GetDataset()->GetField("U2"), "");
}

TEST_F(FilterTest, SeatConditions)
{
    TQV_FilterSet set;
    set.ReadText("<QV_FILTERS>"
                 "<FILTER id=\"s\" type=\"SEATLIST_FILTER\"><sel-condition value=\"SEATED\"/></FILTER>"
                 "<FILTER id=\"c\" type=\"SEATLIST_FILTER\"><sel-condition value=\"CONFIRMED\"/></FILTER>"
                 "<FILTER id=\"st\" type=\"SEATLIST_FILTER\"><sel-condition value=\"STATUS==A\"/></FILTER>"
                 "</QV_FILTERS>");
    TQV_Seat* taken = seats[0].get();
    TQV_Seat* empty = seats[1].get();
    EXPECT_TRUE(set.GetFilter("s")->EvaluateSeatFilter(taken));
    EXPECT_FALSE(set.GetFilter("s")->EvaluateSeatFilter(empty));
    // A free seat has no guest who could be unconfirmed and passes CONFIRMED, whereas SEATED and
    // the field condition refuse it.
    EXPECT_TRUE(set.GetFilter("c")->EvaluateSeatFilter(empty));
    EXPECT_TRUE(set.GetFilter("c")->EvaluateSeatFilter(taken));
    EXPECT_TRUE(set.GetFilter("st")->EvaluateSeatFilter(taken)); // the seated guest decides
    EXPECT_FALSE(set.GetFilter("st")->EvaluateSeatFilter(empty));
    // The same filter is asked again, so its verdict must follow the guest's present state.
    a->SetGuestState(csUnconfirmed);
    EXPECT_FALSE(set.GetFilter("c")->EvaluateSeatFilter(taken));
}

TEST_F(FilterTest, Values)
{
    TQV_FilterSet set;
    set.ReadText("<QV_FILTERS><FILTER id=\"f\"/></QV_FILTERS>");
    TQV_Filter& f = *set.GetFilter("f");
    // EvaluateValue takes nothing but the text, so this run comes first to give the filter the
    // record and guest it reads from.
    f.EvaluateFilter(*a->GetDataset(), a);
    // List indexes count from 1: TAGS is "a,b,c", so [2] gives b, while 0, 4 and a text that is no
    // number give an empty value. concat needs two arguments and otherwise returns an error text
    // holding the expression; the unknown function sum gives an empty value.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"#comment", ""},
        {"plain", "plain"},
        {"@SURNAME", "Smith"},
        {"@GUESTDATA.SURNAME", "Smith"},
        {"@guestdata.SURNAME", "Smith"},
        {"@TAGS[2]", "b"},
        {"@TAGS[0]", ""},
        {"@TAGS[4]", ""},
        {"@TAGS[x]", ""},
        {"@TAGS[@STATUS]", ""}, // index evaluates to "A", not a number
        {"=count(TAGS)", "3"},
        {"=count(GUESTDATA.TAGS)", "3"},
        {"=count(MISSING)", "0"},
        {"=concat(ab,cd)", "abcd"},
        {"=concat(abcd)", "ERROR: =concat(abcd)"},
        {"=sum(TAGS)", ""},
        // too short to hold a name or an index: read within bounds
        {"=count(", "0"},
        {"=concat(", "ERROR: =concat("},
        {"@x[", ""},
        {"@[1]", ""},
        {"@", ""},
        {"$", ""},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(f.EvaluateValue(text), expected) << text;
}

TEST(FilterSet, ReadsFilesAndRefusesBadOnes)
{
    std::string file = std::string(std::getenv("QV_DATA_DIR")) + "/filters.xml";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(XmlLintOK(text, "filters"));
    TQV_FilterSet shipped(file);
    ASSERT_FALSE(shipped.Filters().empty());
    ASSERT_FALSE(shipped.Sorters().empty());
    EXPECT_EQ(shipped.GetFilter("flt_seated")->FilterType(), "PERSONLIST_FILTER");
    EXPECT_EQ(shipped.GetSorter("srt_relv_surname")->SortByFieldName(), "SURNAME");
    EXPECT_EQ(shipped.GetFilter("nope"), nullptr);

    try {
        TQV_FilterSet missing("/nonexistent/filters.xml");
        FAIL() << "no error";
    } catch (const EXmlFileError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/filters.xml"), std::string::npos);
    }
    TQV_FilterSet broken;
    EXPECT_THROW(broken.ReadText("<QV_FILTERS><FILTER id=\"x\"></QV_FILTERS>"), EXmlFileError);

    // The first entry of an id wins; a condition outside a filter is ignored; order
    // defaults to 1.
    TQV_FilterSet set;
    set.ReadText("<QV_FILTERS><sel-condition value=\"CANCELLED\"/>"
                 "<FILTER id=\"Dup\" type=\"one\"/><FILTER id=\"DUP\" type=\"two\"/>"
                 "<SORTER id=\"s\" fieldname=\"X\"/><SORTER id=\"d\" fieldname=\"X\" order=\"-1\"/></QV_FILTERS>");
    EXPECT_EQ(set.GetFilter("dup")->FilterType(), "one");
    // The second entry stays in the list; it is the lookup by id that prefers the first.
    EXPECT_EQ(set.Filters().size(), 2u);
    EXPECT_EQ(set.GetSorter("s")->SortOrder(), 1);
    EXPECT_EQ(set.GetSorter("d")->SortOrder(), -1);
}

TEST_F(FilterTest, SorterOrdersByCollationWithGuidTies)
{
    auto names = [](const std::vector<TQV_Guest*>& list) {
        std::string out;
        for (TQV_Guest* g : list)
            out += g->GetDataset()->GetField("SURNAME") + ";";
        return out;
    };
    a->GetDataset()->SetField("SURNAME", "Zeta");
    b->GetDataset()->SetField("SURNAME", "Äpple");
    c->GetDataset()->SetField("SURNAME", "apa");
    std::vector<TQV_Guest*> list{a, b, c};
    TQV_Sorter up("u", "", "SURNAME", 1);
    // German collation treats Ä like a, so Äpple sorts directly behind apa. Swedish has Ä after z,
    // which moves it behind Zeta; a comparison by bytes could not give both orders.
    up.DoSort(list, "de_DE");
    EXPECT_EQ(names(list), "apa;Äpple;Zeta;");
    up.DoSort(list, "sv_SE");
    EXPECT_EQ(names(list), "apa;Zeta;Äpple;");

    // Descending; equal values (ignoring case) ascending by GUID key.
    TQV_Guest* d = Guest("APA", "", "", csUnconfirmed);
    list = {a, b, c, d};
    TQV_Sorter down("d", "", "SURNAME", -1);
    down.DoSort(list, "de_DE");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    // c and d hold "apa" and "APA", equal without case. The test does not fix their GUIDs, so it
    // compares keys instead of expecting one of them first. A sorter that reversed the whole
    // comparison would put the larger key first and fail.
    std::pair<std::string, std::string> tie{list[2]->EKey(), list[3]->EKey()};
    EXPECT_LT(tie.first, tie.second);
}

namespace {

// A main window that knows one other data set, "EVENT"; writes keep the default.
class OneSetMainForm : public IQVMainForm {
public:
    void GetFieldValue(const std::string& name, const TGenericDataSet* record, std::string& value,
                       bool& found) const override
    {
        if (name.rfind("EVENT.", 0) == 0)
            value = FEvent.GetField(name.substr(6), found);
        else
            value = record ? record->GetField(name, found) : std::string();
    }
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return nullptr; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }
    TGenericDataSet FEvent;
};

} // namespace

TEST_F(FilterTest, FieldsGoThroughTheMainWindow)
{
    OneSetMainForm mf;
    mf.FEvent.SetField("KIND", "gala");
    CoreServices().MainForm = &mf;
    // COPY takes "gala" from the main window. The second set writes x to the guest's own record,
    // so @EVENT.KIND still reads "gala", equals GALA without case, and CONFIRMED decides: "100".
    // Had the write reached the EVENT set, the block would be skipped and the result would be
    // "111".
    std::string v = Verdicts("<set var=\"COPY\" value=\"@EVENT.KIND\"/><set var=\"EVENT.KIND\" value=\"x\"/>"
                             "<if lvalue=\"@EVENT.KIND\" rvalue=\"GALA\">" + Cond("CONFIRMED") + "</if>");
    // mf is local, so the global pointer must be cleared before it goes out of scope.
    CoreServices().MainForm = nullptr;
    EXPECT_EQ(v, "100");
    EXPECT_EQ(b->GetDataset()->GetField("COPY"), "gala");
    // The default write goes to the guest's record only, never to another set.
    EXPECT_EQ(mf.FEvent.GetField("KIND"), "gala");
}

TEST(ScriptValue, DeepValuesEvaluateWithoutRecursingPerCharacter)
{
    auto readField = [](const std::string& name) { return name == "ONE" ? std::string("1") : std::string("a,b"); };
    // n indexes, each inside the one before: "@ONE[@ONE[1]]" for 2
    auto indexes = [](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += "@ONE[";
        s += "1";
        return s.append(n, ']');
    };
    // ONE reads as "1", so @ONE[1] is "1" again and can serve as the index one level further out,
    // up to the limit. The strings of 100000 signs would exhaust the stack if each character cost
    // a nested call.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(10, '$') + "x", "x"},
        {std::string(100000, '$') + "x", "x"},
        {std::string(100000, '$'), ""},
        {"$@ONE", "1"},
        {indexes(10), "1"},
        {indexes(size_t(kMaxScriptIndexNesting)), "1"},
        // deeper than the limit: empty (logged), at any depth
        {indexes(size_t(kMaxScriptIndexNesting) + 1), ""},
        {indexes(100000), ""},
        {"@LIST[" + std::string(100000, '$') + "2]", "b"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(EvaluateScriptValue(text, "GUESTDATA.", readField), expected) << text.substr(0, 40);
}

TEST(FilterSet, DeeplyNestedFiltersAreRefusedWhenRead)
{
    std::string text = "<QV_FILTERS>\n<FILTER id=\"f\">\n";
    for (int i = 0; i < 20000; ++i)
        text += "<if lvalue=\"a\" rvalue=\"a\">\n";
    text += "</FILTER></QV_FILTERS>";
    try {
        TQV_FilterSet set;
        set.ReadText(text, "deep.xml");
        FAIL() << "read";
    } catch (const EXmlFileError& e) {
        EXPECT_NE(std::string(e.what()).find("deep.xml\", line 257: <if> nested deeper than 256 levels"),
                  std::string::npos)
            << e.what();
    }
}
