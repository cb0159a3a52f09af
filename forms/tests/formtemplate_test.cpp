/*
 * Runs form templates and compares the start, text and end calls a receiver gets with the expected
 * sequence. A template is parsed into a tree; Execute walks it, evaluates conditions, loops,
 * references and includes against the main window's data sets, and reports what remains. The table
 * covers the control elements on their own, while the fixture writes template files to a temporary
 * folder to test includes, plans, encodings and limits. A main form has to exist before a template
 * that reads data is run, since the form is not handed its data.
 */
#include "forms/formtemplate.h"

#include "fakemainform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::TFakeMainForm;
using test::TRecordingReceiver;

struct Case {
    const char* name;
    const char* data;  // "SET.FIELD=value;..." (a bare field goes to LOCAL)
    const char* body;  // inside <form>…</form>
    // An element shows as "<a> </a>" with its attributes inside the opening part. Control elements
    // such as if and for leave no trace of their own, and a STATIC shows only its value, or
    // nothing when that is empty.
    const char* calls; // receiver calls inside the form's start and end
};

// Splits at ";", then at the first "=" and the first dot of the key: "EVENTDATA.X=YES" sets field
// X of EVENTDATA, "KIND=A" sets KIND of LOCAL. Values therefore can't contain ";", and every item
// needs its "=", or its whole text would become both key and value.
void Fill(TFakeMainForm& mf, const std::string& data)
{
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find(';', pos);
        if (end == std::string::npos)
            end = data.size();
        const std::string item = data.substr(pos, end - pos);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const size_t dot = key.find('.');
        if (dot == std::string::npos)
            mf.Set("LOCAL").SetField(key, item.substr(eq + 1));
        else
            mf.Set(key.substr(0, dot)).SetField(key.substr(dot + 1), item.substr(eq + 1));
        pos = end + 1;
    }
}

// Uses a new receiver each time, so the result covers one run only and two runs of the same form
// can be compared.
std::string Calls(TQV_Form& form)
{
    TRecordingReceiver r;
    form.Execute(r);
    return r.Joined();
}

// List indexes count from 1: with "a,b,c" index 2 gives "b", while 0 and 4 give nothing. "if"
// compares without regard to case, "case" does not. A matching case does not end its select; later
// matching ones run too until a break, and children that aren't a case run anyway. In a loop,
// break and continue reach through an enclosing "if" to the loop.
const Case kCases[] = {
    {"if holds ignoring case", "EVENTDATA.X=YES", R"(<if select="EVENTDATA.X" value="yes"><a/></if>)", "<a> </a>"},
    {"if on a bare name never holds", "X=yes", R"(<if select="X" value="yes"><a/></if>)", ""},
    {"if on an unknown set", "", R"(<if select="NOSET.X" value=""><a/></if>)", ""},
    {"select runs matching cases to break", "KIND=A",
     R"(<select value="@KIND"><case value="A"><a/></case><case value="A"><b/><break/><c/></case><case value="B"><d/></case></select><e/>)",
     "<a> </a> <b> </b> <e> </e>"},
    {"case compares case", "KIND=a",
     R"(<select value="@KIND"><case value="A"><a/></case><x/></select>)", "<x> </x>"},
    {"for counts up", "", R"(<for var="I" start="1" end="3"><STATIC value="@I"/></for>)", "1 2 3"},
    {"for counts down", "", R"(<for var="I" start="3" end="1" increment="-1"><STATIC value="@I"/></for>)", "3 2 1"},
    {"for with increment 0 never runs", "", R"(<for var="I" start="1" end="3" increment="0"><a/></for>)", ""},
    {"continue in if in for", "T.Y=1",
     R"(<for var="I" start="1" end="2"><if select="T.Y" value="1"><a/><continue/><b/></if><c/></for>)",
     "<a> </a> <a> </a>"},
    {"break in if in for", "T.Y=1",
     R"(<for var="I" start="1" end="3"><STATIC value="@I"/><if select="T.Y" value="1"><break/></if><c/></for><d/>)",
     "1 <d> </d>"},
    {"break outside loops stops an if, not output elements", "T.Y=1",
     R"(<p><if select="T.Y" value="1"><break/><a/></if><b/></p>)", "<p> <b> </b> </p>"},
    {"index and count", "LIST=a,b,c;EMPTY=",
     R"x(<STATIC value="@LIST[2]"/><STATIC value="@LIST[0]"/><STATIC value="@LIST[4]"/><STATIC value="=count(LIST)"/><STATIC value="=count(EMPTY)"/><STATIC value="=sum(LIST)"/>)x",
     "b 3 0"},
    {"degenerate references are empty", "X=1",
     R"x(<STATIC value="=count("/><STATIC value="@X["/><STATIC value="@["/><STATIC value="@"/>)x", ""},
    {"language text falls back to its key", "", R"(<STATIC value="$NO_SUCH_KEY_27"/>)", "NO_SUCH_KEY_27"},
    {"form-title joins its texts", "", "<form-title>Guest<x/>data</form-title>", "<form-title title=Guestdata> </form-title>"},
    {"set writes LOCAL, refuses other sets", "EVENTDATA.Z=old",
     R"(<set var="V" value="1"/><set var="LOCAL.W" value="2"/><set var="EVENTDATA.Z" value="3"/><STATIC value="@V"/><STATIC value="@W"/><STATIC value="@EVENTDATA.Z"/>)",
     "1 2 old"},
    {"password fields read empty", "EVENTDATA.MAIL_PASSWORD=secret;EVENTDATA.MAIL_USER=u",
     R"(<STATIC value="@EVENTDATA.MAIL_PASSWORD"/><STATIC value="@EVENTDATA.MAIL_USER"/><if select="EVENTDATA.mail_password" value="secret"><a/></if>)",
     "u"},
    {"attributes go out as written", "", R"(<FIELD id="A" caption="$X">  some text  </FIELD>)",
     "<FIELD @id=A @caption=$X> some text </FIELD>"},
};

TEST(FormTemplate, RunsControlElements)
{
    for (const Case& c : kCases) {
        // A new main form per case keeps LOCAL values and loop variables from leaking into the
        // next one.
        TFakeMainForm mf;
        Fill(mf, c.data);
        auto form = TQV_Form::FromText(std::string("<form a=\"1\">") + c.body + "</form>", "t.xml");
        // Text that doesn't parse is reported through LoadError, so it is checked before the run;
        // otherwise a typo in the table would look like wrong output.
        ASSERT_TRUE(form->LoadError().empty()) << c.name << ": " << form->LoadError();
        // The extra space is added only when there are calls, so an empty case expects "<form
        // @a=1> </form>" with a single space.
        std::string expected = std::string("<form @a=1> ") + c.calls + (*c.calls ? " " : "") + "</form>";
        EXPECT_EQ(Calls(*form), expected) << c.name;
    }
}

TEST(FormTemplate, LoopVariableKeepsLastValue)
{
    TFakeMainForm mf;
    auto form = TQV_Form::FromText(R"(<form><for var="I" start="1" end="3"/></form>)", "t.xml");
    Calls(*form);
    // The variable lives in LOCAL and outlasts the loop. It ends at 3, the last value used, not at
    // 4, the value that would end the loop.
    EXPECT_EQ(mf.Set("LOCAL").GetField("I"), "3");
}

// Gives each test an empty template folder and a main form. Templates are written as files and
// found through Resolver, so a test can change a file between two runs.
class Templates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run side by side out of each other's folder.
        // Tests in one process share the name, which is why TearDown removes it.
        dir = fs::path(testing::TempDir()) / ("forms_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void Write(const std::string& id, const std::string& text)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the next line reads it. Binary mode keeps the bytes as given, which the
        // encoding test needs.
        std::ofstream(dir / (id + ".xml"), std::ios::binary) << text;
    }
    TFormPathResolver Resolver() const
    {
        // Takes its own copy of the folder path, so the resolver does not depend on the fixture
        // object.
        return [d = dir](const std::string& id) { return (d / (id + ".xml")).string(); };
    }
    // Turns the outcome into text for searching. Only EFormError is caught; another exception
    // escapes and fails the test. "no error" makes a run that wrongly succeeds readable in the
    // failure message.
    std::string RunError(TQV_Form& form)
    {
        TRecordingReceiver r;
        try {
            form.Execute(r);
        } catch (const EFormError& e) {
            return e.what();
        }
        return "no error";
    }
    fs::path dir;
    TFakeMainForm mf;
};

TEST_F(Templates, IncludeCachesUntilNameChanges)
{
    Write("PART_A", "<x><a/></x>");
    Write("PART_B", "<x><b/></x>");
    // The template name is itself a reference, worked out again on each run; the include reads a
    // file again only when the result differs from last time. The plan "none" adds nothing.
    Write("MAIN", R"(<form><include template="@WHICH"/><include plan="none"/></form>)");
    TQV_Form form("MAIN", Resolver());
    mf.Set("LOCAL").SetField("WHICH", "PART_A");
    EXPECT_EQ(Calls(form), "<form> <x> <a> </a> </x> </form>");
    Write("PART_A", "<x><changed/></x>");  // same name: not read again
    EXPECT_EQ(Calls(form), "<form> <x> <a> </a> </x> </form>");
    mf.Set("LOCAL").SetField("WHICH", "PART_B");
    EXPECT_EQ(Calls(form), "<form> <x> <b> </b> </x> </form>");
}

// Event plans from a plans folder of the test's own: the include holds the plan's
// generated form and is rebuilt when the plan name changes; an item without text
// loses its empty description (a page would leave it out); a plan whose form text
// does not parse leaves the include empty without stopping the rest of the form.
TEST_F(Templates, PlanIncludeHoldsThePlansForm)
{
    const fs::path data = dir / "data";
    fs::create_directories(data / "plans/pro");
    std::ofstream(data / "plans/pro/tasks.plan")
        << R"(<plan-items><item-group id="g"><line><item id="_done" type="CHECK">Done</item></line></item-group></plan-items>)";
    std::ofstream(data / "plans/pro/costs.budget")
        << R"(<plan-items><item-group id="c"><line><item id="_sum" type="MONEY"/></line></item-group></plan-items>)";
    // Copied form markup ends a line it never started: the form text does not parse.
    std::ofstream(data / "plans/pro/broken.plan") << "<plan-items><qv-form><line/></qv-form></plan-items>";
    // The value is copied at once because setenv may invalidate the pointer from getenv.
    // Afterwards the pointer only tells whether the variable was set at all.
    const char* saved = std::getenv("QV_DATA_DIR");
    const std::string previous = saved ? saved : "";
    setenv("QV_DATA_DIR", data.c_str(), 1);

    // The tail element shows whether the rest of the form still ran after an include that stayed
    // empty.
    Write("MAIN", R"(<form><include plan="@PLAN"/><tail/></form>)");
    TQV_Form form("MAIN", Resolver());
    const std::string tail = "<tail> </tail> </form>";
    // All cases run on one form in this order, so each also tests the change from the plan before
    // it; the last goes back to tasks.plan right after the broken one. Field ids join the group's
    // and the item's: "g" and "_done" give "g_done".
    const struct {
        const char* plan;
        std::string calls;
    } cases[] = {
        {"tasks.plan", "<form> <form-pages> <page @id=g> <POSITION @x=20> </POSITION> "
                       "<FIELD @id=g_done @type=CHECK @description= Done @width=100> </FIELD> <br> </br> "
                       "</page> </form-pages> " + tail},
        {"costs.budget", "<form> <form-pages> <page @id=c> <POSITION @x=20> </POSITION> "
                         "<FIELD @id=c_sum @type=MONEY @width=100> </FIELD> <br> </br> "
                         "</page> </form-pages> " + tail},
        {"none", "<form> " + tail},
        {"missing.plan", "<form> " + tail},
        {"broken.plan", "<form> " + tail},
        {"tasks.plan", "<form> <form-pages> <page @id=g>"},
    };
    for (const auto& c : cases) {
        mf.Set("LOCAL").SetField("PLAN", c.plan);
        const std::string calls = Calls(form);
        // Compares only as much of the output as the case gives, which lets the last one name just
        // its beginning.
        EXPECT_EQ(calls.substr(0, c.calls.size()), c.calls) << c.plan;
    }
    // An unchanged name keeps what was generated, even when the file changes.
    std::ofstream(data / "plans/pro/tasks.plan") << "<plan-items/>";
    EXPECT_NE(Calls(form).find("g_done"), std::string::npos);

    // Other tests in this process may read the variable, so it goes back to its old value, or is
    // removed if it wasn't set. The checks above use EXPECT because a failed ASSERT would return
    // before this point.
    if (saved)
        setenv("QV_DATA_DIR", previous.c_str(), 1);
    else
        unsetenv("QV_DATA_DIR");
}

// A form inside an include is not inserted where it stands but takes over as root. The first run
// therefore shows only "old" and nothing in the include's place, the second only "new".
TEST_F(Templates, SecondFormReplacesRootFromNextRun)
{
    Write("OTHER", "<form><new/></form>");
    Write("MAIN", R"(<form><include template="OTHER"/><old/></form>)");
    TQV_Form form("MAIN", Resolver());
    // The replaced root finishes its run; the new one runs from then on.
    EXPECT_EQ(Calls(form), "<form> <old> </old> </form>");
    EXPECT_EQ(Calls(form), "<form> <new> </new> </form>");
}

// A missing top-level template is not an error, unlike a missing one named by an include, which
// makes the run fail.
TEST_F(Templates, MissingTemplateBuildsEmpty)
{
    TQV_Form form("NOWHERE", Resolver());
    EXPECT_FALSE(form.HasRoot());
    EXPECT_TRUE(form.LoadError().empty());
    EXPECT_EQ(Calls(form), "");
}

TEST_F(Templates, ReadsDeclaredEncodingElseUtf8ElseWindows1252)
{
    // The same word in three encodings. The byte F6 alone is not valid UTF-8, so the second file
    // falls back to Windows-1252; the third declares its encoding. The receiver gets UTF-8 each
    // time.
    Write("U", "<form><t>K\xC3\xB6ln</t></form>");
    Write("W", "<form><t>K\xF6ln</t></form>");
    Write("L", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><form><t>K\xF6ln</t></form>");
    for (const char* id : {"U", "W", "L"}) {
        TQV_Form form(id, Resolver());
        EXPECT_EQ(Calls(form), "<form> <t> K\xC3\xB6ln </t> </form>") << id;
    }
}

// Hostile templates: one clear error naming the file, nothing built.
TEST_F(Templates, HostileTemplatesAreRefused)
{
    // The tags are never closed, so the depth limit has to stop the parser before it comes to the
    // missing end tags.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    // The expected column 38 is where the first entity declaration starts: 21 characters of XML
    // declaration and 16 of DOCTYPE come before it. The file is refused there, before anything is
    // expanded.
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE form [<!ENTITY a \"aaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><form>&b;</form>";
    // 100 includes of a template holding 100 includes of a tiny one.
    std::string hundred = "<x>";
    // 100 includes with 100 each make 10,100 in all, yet only two levels deep. The depth limit
    // would let that through, so the total has to be counted as well.
    for (int i = 0; i < 100; ++i)
        hundred += "<include template=\"FAN3\"/>";
    hundred += "</x>";
    std::string fanout = "<form>";
    for (int i = 0; i < 100; ++i)
        fanout += "<include template=\"FAN2\"/>";
    fanout += "</form>";
    // Builds "@L[@L[...1...]]" with 20 levels, past the limit of 16.
    std::string nestedIndex = "1";
    for (int i = 0; i < 20; ++i)
        nestedIndex = "@L[" + nestedIndex + "]";
    // The message is only the part of the error that matters. MANY stays below the loop limit with
    // 9,000 passes but makes 27,000 elements, so it reaches the element limit instead. BIG goes
    // over the size limit by no more than its two tags. PING comes back to itself by way of PONG.
    struct Hostile {
        std::string id, text, message;
    } cases[] = {
        {"FANOUT", fanout, "FAN2.xml: line 1: more than 1000 templates included in one build"},
        {"INDEX", "<form><STATIC value=\"" + nestedIndex + "\"/></form>", "INDEX.xml: line 1: values nested deeper than 16"},
        {"BOMB", bomb, "BOMB.xml: line 1, column 38: entity declarations"},
        {"DEEP", "<form>" + deep, "DEEP.xml: line 1: elements nested deeper than 64"},
        {"CUT", "<form>\n<page><a/>", "CUT.xml: line 2, column 10:"},
        {"BIG", "<form>" + std::string(FormLimits().MaxFileBytes, ' ') + "</form>", "BIG.xml: larger than"},
        {"LOOP", R"(<form><for var="I" start="1" end="2147483647"><a/></for></form>)",
         "LOOP.xml: line 1: more than 10000 loop passes"},
        {"MANY", R"(<form><for var="I" start="1" end="9000"><a/><b/><c/></for></form>)",
         "MANY.xml: line 1: more than 20000 elements"},
        {"SELF", R"(<form><include template="SELF"/></form>)", "includes itself"},
        {"PING", "<form>\n<include template=\"PONG\"/></form>", "includes itself"},
        {"UP", R"(<form><include template="../etc/passwd"/></form>)", "UP.xml: line 1: template name refused"},
        {"ABS", R"(<form><include template="/etc/passwd"/></form>)", "template name refused"},
        {"PLANUP", R"(<form><include plan="a/../b"/></form>)", "plan name refused"},
        {"PLANABS", R"(<form><include plan="/etc/passwd"/></form>)", "PLANABS.xml: line 1: plan name refused"},
        {"VALUES", R"(<form><STATIC value="%../secret"/></form>)", "VALUES.xml: line 1: value file name refused"},
        {"BADINC", R"(<form><include template="CUT"/></form>)", "CUT.xml: line 2, column 10:"},
        {"GONE", R"(<form><include template="NOT_THERE"/></form>)", "NOT_THERE.xml: cannot open"},
    };
    Write("PONG", R"(<x><include template="PING"/></x>)");
    Write("FAN2", hundred);
    Write("FAN3", "<x><a/></x>");
    // All files are written before the first form runs, because some cases include others from the
    // table: BADINC needs CUT.
    for (const Hostile& h : cases)
        Write(h.id, h.text);
    for (const Hostile& h : cases) {
        // Building the form must not throw even for a bad file; the error is expected from
        // Execute, inside RunError.
        TQV_Form form(h.id, Resolver());
        const std::string err = RunError(form);
        EXPECT_NE(err.find(h.message), std::string::npos) << h.id << ": " << err;
    }
}

TEST_F(Templates, ALongRunOfTranslationsBuilds)
{
    mf.Set("LOCAL").SetField("K", "plain");
    // Each "$" asks for a translation of what follows it. As no text is found, the lookup falls
    // back to its key, so "plain" passes through all 30,000 unchanged. Unlike nested indexes,
    // these do not count towards the depth limit of 16, nor may they exhaust the stack.
    auto form = TQV_Form::FromText("<form><STATIC value=\"" + std::string(30000, '$') + "@K\"/></form>", "t.xml");
    ASSERT_TRUE(form->LoadError().empty()) << form->LoadError();
    EXPECT_EQ(Calls(*form), "<form> plain </form>");
}

// The counterpart to the FANOUT case: 10 includes with 10 each make 110, well below 1,000, and all
// 100 leaves must appear.
TEST_F(Templates, IncludesWithinTheLimitBuildWhole)
{
    std::string ten = "<x>";
    for (int i = 0; i < 10; ++i)
        ten += "<include template=\"LEAF\"/>";
    Write("TEN", ten + "</x>");
    Write("LEAF", "<leaf/>");
    std::string main = "<form>";
    for (int i = 0; i < 10; ++i)
        main += "<include template=\"TEN\"/>";
    Write("MAIN", main + "</form>");
    TQV_Form form("MAIN", Resolver());
    const std::string calls = Calls(form);
    size_t leaves = 0;
    // Searching on from at + 1 keeps the same match from being found again. The end tag "</leaf>"
    // does not match the pattern, so each leaf counts once.
    for (size_t at = calls.find("<leaf>"); at != std::string::npos; at = calls.find("<leaf>", at + 1))
        ++leaves;
    EXPECT_EQ(leaves, 100u);
    EXPECT_EQ(Calls(form), calls) << "a second build gives the same";
}

TEST_F(Templates, IncludesNestEightDeep)
{
    // Builds a chain in which each file includes the next one up to L10. Starting at L3 gives
    // exactly 8 levels and must work; starting at L2 gives 9 and must fail.
    for (int i = 1; i <= 9; ++i)
        Write("L" + std::to_string(i), "<x><include template=\"L" + std::to_string(i + 1) + "\"/></x>");
    Write("L10", "<leaf/>");
    Write("EIGHT", R"(<form><include template="L3"/></form>)");  // L3 … L10: 8 levels
    Write("NINE", R"(<form><include template="L2"/></form>)");
    TQV_Form eight("EIGHT", Resolver());
    EXPECT_NE(Calls(eight).find("<leaf>"), std::string::npos);
    TQV_Form nine("NINE", Resolver());
    EXPECT_NE(RunError(nine).find("includes nested deeper than 8"), std::string::npos);
}

// The first PART lacks its end tag and fails the run. The second run uses the same name, which
// after a success would not be read again; a failed include must therefore not remember its name,
// or the repaired file would never be picked up.
TEST_F(Templates, BrokenIncludeLeavesNothingAndRetries)
{
    Write("PART", "<x><a/>");
    Write("MAIN", R"(<form><include template="PART"/></form>)");
    TQV_Form form("MAIN", Resolver());
    EXPECT_NE(RunError(form).find("PART.xml"), std::string::npos);
    Write("PART", "<x><a/></x>");
    EXPECT_EQ(Calls(form), "<form> <x> <a> </a> </x> </form>");
}

}  // namespace
}  // namespace qv
