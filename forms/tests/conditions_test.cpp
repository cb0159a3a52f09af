/*
 * Tests field conditions, the maps that pass a field change on to dependent fields and pages, and
 * sum formulas with the network that orders them. Host holds a form's local data and records the
 * updates it is asked for. FormulaHost also hands each update back to the network, so a typed
 * value runs through chains of formulas. The tests parse a formula against the form's field ids
 * before they evaluate it or add it to the network, and resolve the network once after the last
 * formula is added.
 */
#include "forms/conditions.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "fakemainform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <map>

namespace qv {
namespace {

using test::TFakeMainForm;

class Host : public IQVConditionHost {
public:
    TGenericDataSet& FormLocalData() override { return data; }
    void UpdateField(const std::string& id, bool ignoreModify) override
    {
        // The suffix keeps the flag visible, so an expected id without it also checks that
        // ignoreModify was false.
        updates.push_back(id + (ignoreModify ? ":ignore" : ""));
    }
    TGenericDataSet data;
    std::vector<std::string> updates;
};

TEST(FieldConditions, Evaluate)
{
    // The conditions of a text must all hold. "==" accepts "a " for A, ignoring case and the space
    // at the end, while "*=" ignores case but refuses "OPEN ". A missing field or set reads as
    // empty, so MISSING!=X holds and MISSING==X does not.
    struct Case {
        const char* conditions;
        std::map<std::string, std::string> values;  // local data of the form
        bool holds;
    } cases[] = {
        {"KIND==A,PAID!=1", {{"KIND", "a "}, {"PAID", "0"}}, true},
        {"KIND==A,PAID!=1", {{"KIND", "A"}, {"PAID", "1"}}, false},
        {"KIND==A,PAID!=1", {{"KIND", "B"}}, false},
        {"STATUS*=OPEN|PENDING", {{"STATUS", "open"}}, true},
        {"STATUS*=OPEN|PENDING", {{"STATUS", "PENDING"}}, true},
        {"STATUS*=OPEN|PENDING", {{"STATUS", "OPEN "}}, false},
        {"STATUS*=OPEN|PENDING", {{"STATUS", "CLOSED"}}, false},
        {"A!=B==C", {{"A", "B==C"}}, false},
        {"A!=B==C", {{"A", "B"}}, true},
        {"A<>1", {{"A", "2"}}, true},
        {"ANY", {}, true},
        {"any", {}, true},
        {"==X", {}, true},
        {"", {}, true},
        {" , ,", {}, true},
        {"a == 1", {{"a", "2"}}, true},  // three conditions without operator
        {"MISSING==X", {}, false},
        {"MISSING!=X", {}, true},
        {"EVENTDATA.KIND==GALA", {}, true},
        {"VALUESET.MODE==ON", {}, true},
        {"NOSUCHSET.X==", {}, true},
        {"NOSUCHSET.X==1", {}, false},
        {"EVENTDATA.SMTP_PASSWORD==secret", {}, false},
    };
    for (const Case& c : cases) {
        // A new form and host for each case, so values of one case cannot satisfy the next.
        TFakeMainForm mf;
        mf.Set("EVENTDATA").SetField("KIND", "Gala");
        // The field does hold "secret", so the false expected for SMTP_PASSWORD==secret cannot
        // come from a missing value: conditions do not get to see this field.
        mf.Set("EVENTDATA").SetField("SMTP_PASSWORD", "secret");
        mf.Set("VALUESET").SetField("MODE", "on");
        Host host;
        for (const auto& [k, v] : c.values)
            host.data.SetField(k, v);
        EXPECT_EQ(TFieldConditions(c.conditions).Evaluate(host), c.holds) << c.conditions;
    }
}

TEST(FieldConditions, ParsesOperatorFromSecondCharacter)
{
    // The leftmost operator splits the text, and what follows belongs to the value even if it
    // looks like another operator.
    const TFieldCondition c("A!=B==C");
    EXPECT_EQ(c.FOperator, TFieldCondition::opNotEqual);
    EXPECT_EQ(c.FFieldName, "A");
    EXPECT_EQ(c.FFieldValue, "B==C");
    // Spaces separate conditions as commas do: "a", "==" and "1" each become one. None of them
    // compares anything, which is why the table above expects true although a is 2.
    EXPECT_EQ(TFieldConditions("a == 1").Conditions().size(), 3u);
    Host host;
    EXPECT_FALSE(TFieldConditions::Never()->Evaluate(host));
}

// Acts as field and page at once. Recorders write to one shared log, so the order of calls across
// objects can be compared; the log must outlive them.
struct Recorder : IQVDependentField, IQVDependentPage {
    Recorder(std::string n, std::vector<std::string>& log) : name(std::move(n)), log(log) {}
    void UpdateEnabled() override { log.push_back(name + ".enabled"); }
    void UpdateVisibility() override { log.push_back(name + ".visible"); }
    void UpdateTabEnabled() override { log.push_back(name + ".tab-enabled"); }
    void UpdateTabVisible() override { log.push_back(name + ".tab-visible"); }
    std::string name;
    std::vector<std::string>& log;
};

TEST(UpdateMaps, RegistrationOrderAndCase)
{
    std::vector<std::string> log;
    Recorder a("A", log), c("C", log), page("P", log);
    TFieldUpdateMap fields;
    TPageUpdateMap pages;
    // A is registered twice under B and is expected to be told twice, not merged into one call.
    // Names match without regard to case: "b" reaches what was registered under "B".
    TFieldConditions("B==1").RegisterUpdate(fields, &a);  // enable conditions of A
    TFieldConditions("b!=2,X==1").RegisterUpdate(fields, &a);  // visible conditions of A
    TFieldConditions("B==1").RegisterUpdate(fields, &c);
    TFieldConditions("B==1").RegisterPageUpdate(pages, &page);
    fields.DoUpdate("b");
    pages.DoUpdate("B");
    EXPECT_EQ(log, (std::vector<std::string>{"A.enabled", "A.visible", "A.enabled", "A.visible", "C.enabled",
                                             "C.visible", "P.tab-enabled", "P.tab-visible"}));
    log.clear();
    // The empty log at the end covers two things: a name nobody registered for, and a map that has
    // been cleared.
    fields.DoUpdate("NOBODY");
    fields.Clear();
    fields.DoUpdate("B");
    EXPECT_TRUE(log.empty());
}

TEST(FieldFormula, Operands)
{
    // Mixed on purpose: cost_band tests the prefix without regard to case, COSTUME lacks the
    // underscore and must not match COST_, and COST_TOTAL is the owner in several cases and must
    // not sum itself.
    const std::vector<std::string> ids = {"COST_HALL", "COST_FOOD", "cost_band", "COST_TOTAL", "COSTUME",
                                          "COST_A_NET", "COST_B_NET", "COST_A_GROSS", "A"};
    // Operands are expected in the spelling of the ids, so "cost_a_net" yields COST_A_NET, and a
    // field named both directly and by a SUM appears once. SUM must be written in capitals with no
    // space before its bracket. An unknown term such as AVG(COST_) adds nothing, but the other
    // terms still count.
    struct Case {
        const char* owner;
        const char* formula;
        std::vector<std::string> operands;
    } cases[] = {
        {"COST_TOTAL", "SUM(COST_,)", {"COST_HALL", "COST_FOOD", "cost_band", "COST_A_NET", "COST_B_NET", "COST_A_GROSS"}},
        {"COST_TOTAL", "SUM(COST_, _NET)", {"COST_A_NET", "COST_B_NET"}},
        {"COST_TOTAL", "SUM(COST_*)", {"COST_HALL", "COST_FOOD", "cost_band", "COST_A_NET", "COST_B_NET", "COST_A_GROSS"}},
        {"COST_TOTAL", "SUM(COST_)", {"COST_HALL", "COST_FOOD", "cost_band", "COST_A_NET", "COST_B_NET", "COST_A_GROSS"}},
        {"TOTAL", "SUM(A)", {"A"}},
        {"COST_TOTAL", "SUM ( COST_ )", {}},
        {"COST_TOTAL", "sum(COST_,)", {}},
        // Terms joined with "+": fields by id and sums, each field once.
        {"TOTAL", "COST_HALL + SUM(COST_, _NET)", {"COST_HALL", "COST_A_NET", "COST_B_NET"}},
        {"TOTAL", "cost_a_net+SUM(COST_,_NET)+COSTUME", {"COST_A_NET", "COST_B_NET", "COSTUME"}},
        {"TOTAL", "COST_HALL+AVG(COST_)+NOSUCH", {"COST_HALL"}},
        {"COST_HALL", "COST_HALL+COST_FOOD", {"COST_FOOD"}},
    };
    for (const Case& c : cases) {
        TFieldFormula f(c.owner, c.formula);
        f.ParseFormula(ids);
        EXPECT_EQ(f.Operands(), c.operands) << c.formula;
    }
}

TEST(FieldFormula, SumsWithDecimalPointUnderEveryLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that old points to.
    const std::string saved = old ? old : "C";
    // Where a German locale is installed the sum runs under it too.
    for (const char* name : {"C", "de_DE.UTF-8", "de_DE"}) {
        // A locale that is not installed is skipped, so on such a machine the test covers just
        // "C".
        if (!std::setlocale(LC_ALL, name))
            continue;
        Host host;
        host.data.SetField("COST_HALL", "1200.50");
        host.data.SetField("COST_FOOD", "99.255");
        // Text that is no number counts as 0 in the sum.
        host.data.SetField("COST_BAND", "abc");
        host.data.SetField("COST_TIP", "-0.5");
        TFieldFormula f("COST_TOTAL", "SUM(COST_*)");
        f.ParseFormula({"COST_HALL", "COST_FOOD", "COST_BAND", "COST_TIP", "COST_TOTAL"});
        f.Evaluate(host);
        // 1200.50 + 99.255 - 0.5 is 1299.255, rounded to two decimals as 1299.26, with a point
        // even where the locale writes a comma.
        EXPECT_EQ(host.data.GetField("COST_TOTAL"), "1299.26") << name;
        EXPECT_EQ(host.updates, std::vector<std::string>{"COST_TOTAL"});

        // A formula without operands still writes its field, as a sum of nothing.
        TFieldFormula none("X", "AVG(COST_)");
        none.ParseFormula({"COST_HALL"});
        none.Evaluate(host);
        EXPECT_EQ(host.data.GetField("X"), "0.00") << name;
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

// The frame's part in a formula run: a result put into its field refreshes the
// formulas that sum that field.
class FormulaHost : public IQVConditionHost {
public:
    FormulaHost(const std::vector<std::pair<std::string, std::string>>& defs, const std::vector<std::string>& ids)
    {
        // Set before the formulas are added and resolved, so that messages about cycles during the
        // setup are caught. The lambda holds this, which is why the destructor takes it out again.
        SetDebugOutput([this](const std::string& line) { logged.push_back(line); });
        for (const auto& [owner, text] : defs) {
            formulas.push_back(std::make_unique<TFieldFormula>(owner, text));
            formulas.back()->ParseFormula(ids);
            // The network gets a plain pointer. The formula lives on the heap, so the pointer
            // stays good when the formulas vector grows.
            net.Add(formulas.back().get());
        }
        // Only after the last Add, since a formula may refer to one defined after it.
        net.Resolve();
    }
    ~FormulaHost() override { SetDebugOutput(nullptr); }
    TGenericDataSet& FormLocalData() override { return data; }
    void UpdateField(const std::string& id, bool) override
    {
        updates.push_back(id);
        // Collects the owners of formulas that have id among their operands. A result written
        // during a run arrives here too and calls Recalculate from within that run; the tests
        // expect each formula to be evaluated once all the same.
        std::vector<std::string> users;
        for (const auto& f : formulas)
            for (const std::string& op : f->Operands())
                if (op == id)
                    users.push_back(f->OwnerId());
        net.Recalculate(*this, users);
    }
    // As the user typing the value into field id.
    void Type(const std::string& id, const std::string& value)
    {
        data.SetField(id, value);
        UpdateField(id, false);
        // Drops the entry for the typed field itself, leaving the formula results. It removes the
        // first entry of the vector, so updates must be empty before Type is called; the tests
        // clear it between two calls.
        updates.erase(updates.begin());
    }
    std::vector<std::string> Operands(size_t i) const { return formulas[i]->Operands(); }

    TGenericDataSet data;
    TFormulaNetwork net;
    std::vector<std::unique_ptr<TFieldFormula>> formulas;
    std::vector<std::string> updates, logged;
};

// Formulas that would sum themselves through each other keep only their plain
// operands (and say so in the log); a change evaluates each formula once.
TEST(FormulaNetwork, CyclesAreLeftOut)
{
    // In the first case each subtotal loses the other and sums 100 + 10. In the ring, A_TOT keeps
    // COST_HALL (100), B_TOT keeps COST_FOOD (10) and C_TOT both (110). GRAND stands above its
    // ring, not in it, so it keeps both operands and causes no log line: 2 lines for 3 formulas.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> defs;
        std::vector<std::string> ids;
        std::vector<std::string> totals;  // of the formulas, in definition order, after COST_HALL = 100
        size_t logged;
    } cases[] = {
        {"two subtotals matching each other",
         {{"COST_SUB1", "SUM(COST_,)"}, {"COST_SUB2", "SUM(COST_,)"}},
         {"COST_HALL", "COST_SUB1", "COST_SUB2", "COST_FOOD"},
         {"110.00", "110.00"},
         2},
        {"three in a ring",
         {{"A_TOT", "B_TOT+COST_HALL"}, {"B_TOT", "C_TOT+COST_FOOD"}, {"C_TOT", "A_TOT+COST_HALL+COST_FOOD"}},
         {"A_TOT", "B_TOT", "C_TOT", "COST_HALL", "COST_FOOD"},
         {"100.00", "10.00", "110.00"},
         3},
        {"a ring and a total above it",
         {{"GRAND", "SUM(SUB_,)"}, {"SUB_1", "SUB_2+COST_HALL"}, {"SUB_2", "SUB_1+COST_FOOD"}},
         {"GRAND", "SUB_1", "SUB_2", "COST_HALL", "COST_FOOD"},
         {"110.00", "100.00", "10.00"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormulaHost h(c.defs, c.ids);
        // Compared before anything is typed, so these are the messages of the setup alone, one for
        // each formula that lost an operand.
        EXPECT_EQ(h.logged.size(), c.logged);
        h.Type("COST_FOOD", "10");
        h.updates.clear();
        h.Type("COST_HALL", "100");
        for (size_t i = 0; i < c.defs.size(); ++i)
            EXPECT_EQ(h.data.GetField(c.defs[i].first), c.totals[i]) << c.defs[i].first;
        std::vector<std::string> once = h.updates;
        std::sort(once.begin(), once.end());
        // Once sorted, a formula updated twice would stand next to itself; reaching the end means
        // there is no such pair.
        EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << "a formula evaluated twice";
    }
}

// Subtotals and a total over them: the total comes after both subtotals, once,
// wherever it stands in the form.
TEST(FormulaNetwork, EvaluatesOncePerChangeOperandsFirst)
{
    // TOTAL is defined first and its operands after it, so evaluating in definition order would
    // sum old subtotals.
    FormulaHost h({{"TOTAL", "SUM(SUB_,)"}, {"SUB_A", "SUM(COST_,)"}, {"SUB_B", "COST_HALL"}},
                  {"TOTAL", "SUB_A", "SUB_B", "COST_HALL", "COST_FOOD"});
    EXPECT_TRUE(h.logged.empty());
    EXPECT_EQ(h.Operands(0), (std::vector<std::string>{"SUB_A", "SUB_B"}));
    h.Type("COST_FOOD", "5");
    // SUB_B is absent because COST_FOOD is not among its operands.
    EXPECT_EQ(h.updates, (std::vector<std::string>{"SUB_A", "TOTAL"}));
    h.updates.clear();
    h.Type("COST_HALL", "100");
    EXPECT_EQ(h.updates, (std::vector<std::string>{"SUB_A", "SUB_B", "TOTAL"}));
    // SUB_A is 100 + 5 and SUB_B is 100, so the total is 205.
    EXPECT_EQ(h.data.GetField("TOTAL"), "205.00");
}

TEST(FieldFormula, AmountText)
{
    // Amounts are whole numbers of ten-thousandths: "12" is 120000. A fifth decimal is rounded, so
    // "0.00005" becomes 1. The limit of 900000000000000 scales to 9 * 10^18, which still fits a
    // signed 64-bit number. A decimal comma, an exponent or a second sign is refused.
    struct Case {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {{"12", true, 120000}, {"12.3456", true, 123456}, {".5", true, 5000}, {"-1.25", true, -12500},
                 {"1,5", false, 0},    {"", false, 0},          {"1e3", false, 0},  {"0.00005", true, 1},
                 // The largest amount either way; one sign only.
                 {"900000000000000", true, 9000000000000000000}, {"-900000000000000.00", true, -9000000000000000000},
                 {"900000000000000.0001", false, 0}, {"900000000000001", false, 0}, {"--5", false, 0},
                 {"--900000000000000", false, 0}, {"+-1", false, 0}, {"-", false, 0}};
    for (const Case& c : cases) {
        long long v = -1;
        EXPECT_EQ(ParseFormulaAmount(c.text, v), c.ok) << c.text;
        // The value is compared on success only; what a refused text leaves in v is not part of
        // the test.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(FormatFormulaAmount(0), "0.00");
    EXPECT_EQ(FormatFormulaAmount(-12500), "-1.25");
    // 12.3456 is shown with two decimals, rounded up to 12.35.
    EXPECT_EQ(FormatFormulaAmount(123456), "12.35");
}

}  // namespace
}  // namespace qv
