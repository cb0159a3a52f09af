#include "event/defaults.h"

#include "core/dataset.h"
#include "core/services.h"
#include "core/uil.h"

#include "xmlcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace qv;

namespace {

// A main window whose only other data set is "LOCAL"; writes remember every reason.
class LocalMainForm : public IQVMainForm {
public:
    // The object registers itself in the global services for as long as it lives, so two of them
    // must not overlap: the first one destroyed would unregister the other.
    LocalMainForm() { CoreServices().MainForm = this; }
    ~LocalMainForm() override { CoreServices().MainForm = nullptr; }
    void GetFieldValue(const std::string& name, const TGenericDataSet* record, std::string& value,
                       bool& found) const override
    {
        // rfind with start 0 matches at the front of the name or not at all. "LOCAL." has six
        // characters, so substr(6) leaves the bare field name: "LOCAL.DEFAULT_REASON" reads
        // DEFAULT_REASON.
        if (name.rfind("LOCAL.", 0) == 0)
            value = FLocal.GetField(name.substr(6), found);
        else
            value = record ? record->GetField(name, found) : std::string();
    }
    void SetFieldValue(const std::string& name, TGenericDataSet* record, const std::string& value) override
    {
        // Any write to a LOCAL field is logged by its value alone, in order and with empty values
        // included, so a test can see a reason being set and reset.
        if (name.rfind("LOCAL.", 0) == 0) {
            FLocal.SetField(name.substr(6), value);
            FReasons.push_back(value);
        } else if (record)
            record->SetField(name, value);
    }
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return &FLocal; }
    const TCustomIniFile* ProgramConfig() const override { return nullptr; }
    TGenericDataSet FLocal;
    std::vector<std::string> FReasons;
};

using Fields = std::vector<std::string>;

// Google Test builds a new fixture object for each test, so every test starts with an empty record
// and an empty log of reasons.
class DefaultsTest : public ::testing::Test {
protected:
    // The expected texts, such as "Dear Mr.", are the English ones.
    void SetUp() override { SetUILanguage("EN"); }
    // Declared first, so it is registered before the members below are built and unregistered
    // after they are gone.
    LocalMainForm mf;
    TQV_Defaulter def;
    TGenericDataSet ds;

    // Returns the names of the fields this run changed. The defaulter is new for each call but the
    // record is not, so consecutive calls show how a script treats values that are already there.
    Fields Guest(const std::string& body, const std::string& trigger = "NEW_GUEST")
    {
        TQV_Defaulter d;
        d.ReadText("<QV_DEFAULTS><GUESTDATA>" + body + "</GUESTDATA></QV_DEFAULTS>");
        return d.DefaultGuestFields(ds, trigger);
    }
};

} // namespace

TEST_F(DefaultsTest, TextDefaultsOverrideAndTranslate)
{
    EXPECT_EQ(Guest("<SALUTATION>Dear guest</SALUTATION>"), Fields{"SALUTATION"});
    EXPECT_EQ(ds.GetField("SALUTATION"), "Dear guest");
    // A filled field is left alone and not listed; the override attribute below is what replaces
    // it.
    EXPECT_EQ(Guest("<SALUTATION>Hello</SALUTATION>"), Fields{});
    EXPECT_EQ(ds.GetField("SALUTATION"), "Dear guest");
    EXPECT_EQ(Guest("<SALUTATION override=\"true\">Hello</SALUTATION>"), Fields{"SALUTATION"});
    EXPECT_EQ(ds.GetField("SALUTATION"), "Hello");

    // With translate, the element's text is a key into the UI texts; a key without a text is
    // stored as it stands.
    Guest("<A translate=\"true\">SALUTATION_MALE</A><B translate=\"true\">NO_SUCH_TEXT</B>");
    EXPECT_EQ(ds.GetField("A"), "Dear Mr.");
    EXPECT_EQ(ds.GetField("B"), "NO_SUCH_TEXT");
}

TEST_F(DefaultsTest, EraseClearAndBlankText)
{
    ds.SetField("NOTE", "old");
    ds.SetField("MEMO", "old");
    // Erase removes the field, while clear leaves it with an empty value. Both count as changes,
    // listed in script order.
    EXPECT_EQ(Guest("<NOTE erase=\"true\"/><MEMO clear=\"true\"/>"), (Fields{"NOTE", "MEMO"}));
    EXPECT_FALSE(ds.ContainsField("NOTE"));
    EXPECT_EQ(ds.GetField("MEMO"), "");
    // Nothing to erase or clear: nothing listed.
    EXPECT_EQ(Guest("<NOTE erase=\"true\"/><MEMO clear=\"true\"/>"), Fields{});
    // Only blanks and line breaks: no text node, so it acts as an empty element.
    ds.SetField("NOTE", "kept?");
    EXPECT_EQ(Guest("<NOTE erase=\"true\">  \n\t </NOTE>"), Fields{"NOTE"});
    EXPECT_FALSE(ds.ContainsField("NOTE"));
}

TEST_F(DefaultsTest, TriggerSelectsTheCaseAndIsEmptyAfter)
{
    // The select reads the trigger back through the main window, so this also covers the path from
    // the trigger argument to LOCAL.DEFAULT_REASON.
    const std::string body = "<select value=\"@LOCAL.DEFAULT_REASON\">"
                             "<case value=\"NEW_GUEST\"><WHY>new</WHY></case>"
                             "<case value=\"IMPORT\"><WHY>import</WHY></case></select>";
    EXPECT_EQ(Guest(body, "IMPORT"), Fields{"WHY"});
    EXPECT_EQ(ds.GetField("WHY"), "import");
    EXPECT_EQ(mf.FLocal.GetField("DEFAULT_REASON"), "");
    // Without this the WHY from the import run would stay, since a filled field is not
    // overwritten.
    ds.Clear();
    Guest(body, "NEW_GUEST");
    EXPECT_EQ(ds.GetField("WHY"), "new");
    ds.Clear();
    EXPECT_EQ(Guest(body, "IMAGES_CHANGE"), Fields{});
    // Three runs give six entries: each writes its trigger and then an empty value, even the last
    // one, for which no case matches.
    EXPECT_EQ(mf.FReasons, (Fields{"IMPORT", "", "NEW_GUEST", "", "IMAGES_CHANGE", ""}));
}

TEST_F(DefaultsTest, IfOperators)
{
    // The expected results fix some less obvious rules. For lt and gt the right operand comes
    // first: l="B", r="A" satisfies lt because A sorts before B. Equality ignores case and a
    // trailing blank, and *= looks for the right value in the left list. An unknown operator such
    // as "odd" compares for equality.
    struct {
        const char* l;
        const char* op;
        const char* r;
        bool holds;
    } const cases[] = {
        {"B", "lt", "A", true},  {"B", "gt", "A", false}, {"A", "lt", "B", false}, {"A", "gt", "B", true},
        {"a ", "==", "A", true}, {"a", "!=", "A", false}, {"a", "&lt;&gt;", "b", true},  {"x,Y", "*=", "y", true},
        {"x,Y", "*=", "z", false}, {"a", "odd", "A", true}, {"a", "!*=", "b", false}, // no "not in": acts as "=="
    };
    for (const auto& c : cases) {
        // A HIT left by an earlier case would otherwise count for a condition that does not hold.
        ds.Clear();
        Guest(std::string("<if lvalue=\"") + c.l + "\" rvalue=\"" + c.r + "\" operator=\"" + c.op + "\"><HIT>1</HIT></if>");
        EXPECT_EQ(ds.GetField("HIT") == "1", c.holds) << c.l << c.op << c.r;
    }
}

TEST_F(DefaultsTest, ValuesUseTheExportDataPrefix)
{
    ds.SetField("LIST", "a,b,c");
    // A leading = evaluates a function and a leading @ fetches a field. List indexes start at 1,
    // so [3] of "a,b,c" is c, and the prefix is matched without regard to case.
    Guest("<set var=\"N\" value=\"=count(EXPORTDATA.LIST)\"/><set var=\"I\" value=\"@exportdata.LIST[3]\"/>"
          "<set var=\"G\" value=\"@GUESTDATA.LIST\"/>");
    EXPECT_EQ(ds.GetField("N"), "3");
    EXPECT_EQ(ds.GetField("I"), "c");
    EXPECT_EQ(ds.GetField("G"), ""); // not this language's prefix: another data set
}

TEST_F(DefaultsTest, ANestedRunKeepsTheOuterRecordAndList)
{
    TQV_Defaulter d;
    d.ReadText("<QV_DEFAULTS><GUESTDATA><A>1</A><B>2</B></GUESTDATA></QV_DEFAULTS>");
    TGenericDataSet other;
    int nested = 0;
    // Setting A on the outer record defaults another record from the change event.
    ds.SetOnDataChange([&](const std::string& field, const std::string&, const std::string&) {
        // The outer run also sets B; reacting to A alone gives exactly one nested run. The other
        // record has no change handler, so nesting ends there.
        if (field == "A") {
            ++nested;
            EXPECT_EQ(d.DefaultGuestFields(other, "INNER"), (Fields{"A", "B"}));
            // The inner run has finished here and must have put back the reason it found, not an
            // empty one.
            EXPECT_EQ(mf.FLocal.GetField("DEFAULT_REASON"), "OUTER");
        }
    });
    EXPECT_EQ(d.DefaultGuestFields(ds, "OUTER"), (Fields{"A", "B"}));
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(ds.GetField("B"), "2");
    EXPECT_EQ(other.GetField("B"), "2");
    // The kept list must be the outer run's own, with no names added by the inner run.
    EXPECT_EQ(d.GuestDefaults()->DefaultedFields(), (Fields{"A", "B"}));
    EXPECT_EQ(mf.FLocal.GetField("DEFAULT_REASON"), "");

    // A record that defaults itself again from every change stops at the cap.
    int runs = 0;
    ds.Clear();
    ds.SetOnDataChange([&](const std::string&, const std::string&, const std::string&) {
        ++runs;
        // Removing A gives the next run something to set again, which fires this handler once
        // more; without a cap the recursion would not end.
        ds.RemoveField("A");
        d.DefaultGuestFields(ds, "LOOP");
    });
    d.DefaultGuestFields(ds, "LOOP");
    EXPECT_GT(runs, 0);
    // The script sets two fields, so the bound allows two changes for each permitted level.
    EXPECT_LE(runs, 2 * TQV_Defaults::kMaxNesting);
}

TEST_F(DefaultsTest, SectionsFilesAndErrors)
{
    // QV_DATA_DIR must be set before the tests start, because a std::string cannot be built from
    // the null pointer getenv returns for an unset variable.
    std::string file = std::string(std::getenv("QV_DATA_DIR")) + "/defaulting.xml";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(qv::testing::XmlLintOK(text, "defaulting"));
    TQV_Defaulter shipped(file);
    ds.SetField("GENDER", "FEMALE");
    ds.SetField("COUNTRY", "at");
    Fields set = shipped.DefaultGuestFields(ds, "NEW_GUEST");
    // The names come in the order in which the script sets them. GENDER and COUNTRY already had
    // values and are only its input: FEMALE leads to MS, and "at" to de.
    EXPECT_EQ(set, (Fields{"INVITED", "SALUTATION", "LANGUAGE"}));
    EXPECT_EQ(ds.GetField("SALUTATION"), "MS");
    EXPECT_EQ(ds.GetField("LANGUAGE"), "de");
    TGenericDataSet group, event;
    EXPECT_EQ(shipped.DefaultGroupFields(group, "NEW_GROUP"), Fields{"INVITED"});
    shipped.DefaultEventData(event);
    EXPECT_EQ(event.GetField("EVT_CURRENCY"), "EUR");

    // A missing section: nothing to do; an empty defaulter works too.
    TQV_Defaulter groupsOnly;
    groupsOnly.ReadText("<QV_DEFAULTS><GROUPDATA><X>1</X></GROUPDATA></QV_DEFAULTS>");
    EXPECT_EQ(groupsOnly.DefaultGuestFields(ds, "NEW_GUEST"), Fields{});
    EXPECT_EQ(TQV_Defaulter().DefaultGroupFields(group, "NEW_GROUP"), Fields{});

    try {
        TQV_Defaulter missing("/nonexistent/defaulting.xml");
        FAIL() << "no error";
    } catch (const EXmlFileError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/defaulting.xml"), std::string::npos);
    }
    // Both elements are left open, so the text is refused while reading.
    EXPECT_THROW(TQV_Defaulter().ReadText("<QV_DEFAULTS><GUESTDATA>"), EXmlFileError);
}

// The shipped script defaults the salutation to the SALUTATION field's own choices, and
// a changed gender replaces a salutation that a gender gave but keeps a typed one.
TEST_F(DefaultsTest, ShippedSalutationFollowsTheGender)
{
    TQV_Defaulter shipped(std::string(std::getenv("QV_DATA_DIR")) + "/defaulting.xml");
    const struct {
        const char* Trigger;
        const char* GenderBefore;
        const char* SalutationBefore;
        const char* Gender;
        const char* Salutation;
    } cases[] = {
        {"NEW_GUEST", "", "", "MALE", "MR"},
        {"NEW_GUEST_QUICKENTRY", "", "", "NONBINARY", "MX"},
        {"GENDER", "MALE", "", "FEMALE", "MS"},
        {"GENDER", "FEMALE", "", "MALE", "MR"},
        {"GENDER", "MALE", "", "NOTDEF", ""},
        {"GENDER", "MALE", "Dear Uncle", "FEMALE", "Dear Uncle"},
        {"GENDER", "MALE", "Dear Mr.", "FEMALE", "MS"}, // stored by earlier versions
        {"GENDER", "FEMALE", "dear ms. ", "NONBINARY", "MX"},
        {"IMPORT", "", "", "", ""},         // the gender becomes NOTDEF
        {"IMPORT", "", "MS", "MALE", "MS"}, // what the file says stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Trigger) + " " + c.Gender);
        ds.Clear();
        // A run with the earlier gender lets the script store its own salutation first, so the
        // GENDER trigger then meets one that a gender gave. SalutationBefore, if present, replaces
        // it: MALE stores MR, "Dear Uncle" overwrites that, and the change to FEMALE must leave
        // it.
        if (*c.GenderBefore) {
            ds.SetField("GENDER", c.GenderBefore);
            shipped.DefaultGuestFields(ds, "NEW_GUEST");
        }
        if (*c.SalutationBefore)
            ds.SetField("SALUTATION", c.SalutationBefore);
        ds.SetField("GENDER", c.Gender);
        shipped.DefaultGuestFields(ds, c.Trigger);
        EXPECT_EQ(ds.GetField("SALUTATION"), c.Salutation);
        if (std::string(c.Trigger) == "IMPORT" && !*c.Gender)
            EXPECT_EQ(ds.GetField("GENDER"), "NOTDEF");
    }
    // Every salutation and gender the script stores is a choice with a text of its own.
    for (const char* code : {"MR", "MS", "MX", "MALE", "FEMALE", "NONBINARY", "NOTDEF"})
        EXPECT_NE(GetUILText("DATA_TEXT", code, ""), "") << code;
}

// Each level of a script is a level of recursion when it runs: a deep one is refused when
// read, naming the file and the line, and never reaches a run.
TEST_F(DefaultsTest, DeeplyNestedScriptsAreRefusedWhenRead)
{
    // Puts each opening tag on its own line after the first, so the n-th <if> stands on line n +
    // 1. The condition compares "a" with "a" and holds at every level, so a run gets down to DEEP.
    auto nested = [](int depth) {
        std::string text = "<QV_DEFAULTS><GUESTDATA>\n";
        for (int i = 0; i < depth; ++i)
            text += "<if lvalue=\"a\" rvalue=\"a\">\n";
        text += "<DEEP>yes</DEEP>";
        for (int i = 0; i < depth; ++i)
            text += "</if>";
        return text + "</GUESTDATA></QV_DEFAULTS>";
    };
    TQV_Defaulter shallow;
    shallow.ReadText(nested(100));
    EXPECT_EQ(shallow.DefaultGuestFields(ds, "NEW_GUEST"), Fields{"DEEP"});
    EXPECT_EQ(ds.GetField("DEEP"), "yes");

    // The message is the same for all three depths, since reading stops at the first level beyond
    // the limit however much text follows.
    for (int depth : {1000, 20000, 100000}) {
        try {
            TQV_Defaulter deep;
            deep.ReadText(nested(depth), "deep.xml");
            ADD_FAILURE() << depth << " levels read";
        } catch (const EXmlFileError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("deep.xml"), std::string::npos) << what;
            // The root, GUESTDATA and 254 levels of <if> fit; the next <if> stands on line 256.
            EXPECT_NE(what.find("line 256: <if> nested deeper than 256 levels"), std::string::npos) << what;
        }
    }
}

TEST_F(DefaultsTest, LongRunsOfDollarsTranslateInALoop)
{
    for (size_t n : {10u, 1000u, 20000u, 100000u}) {
        // The "a" left by the previous length would otherwise satisfy the check without any
        // translation.
        ds.RemoveField("V");
        Guest("<set var=\"V\" value=\"" + std::string(n, '$') + "a\"/>");
        EXPECT_EQ(ds.GetField("V"), "a") << n;
    }
}
