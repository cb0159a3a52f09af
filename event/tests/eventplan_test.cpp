/*
 * Checks how an XML plan for an event turns into two texts, an input form and a printed report.
 * The fixture gives each test an empty folder of its own, where tests write plans and plan
 * settings for a generator to read; the output is then compared with literal text. Form and report
 * leave out different parts of a plan, so one plan holding every element goes through both
 * generators. Further tests cover plans looked up by name, oversized places, names leading out of
 * the plans folder, encodings, broken files and column settings.
 */
#include "event/eventplan.h"

#include "xmlcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Every plan element once, with markup characters in texts and attributes.
const char* kAllElements =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<plan-items description=\"All &amp; more\">"
    "<plan-title>Title &lt;1&gt;</plan-title>"
    "<GENERAL><caption>G</caption></GENERAL>"
    "<form-br/><doc-columns><doc-column width=\"50\"/></doc-columns>"
    "<item-group id=\"grp\" description=\"Group &quot;A&quot;\">"
    "<item-table style=\"s1\">"
    "<headerline><text>Head</text></headerline>"
    "<line><item id=\"_a\" type=\"CHECK\">Check me<form-br/>second<form-br/>third</item>"
    "<item id=\"b\" type=\"MONEY\"/><item id=\"_c\" type=\"AMOUNT\" update-field=\"_d\">Amount</item>"
    "<item id=\"e\">Fourth  item</item></line>"
    "<line><item-text>Note &amp; more</item-text><doctext>Only printed</doctext></line>"
    "</item-table>"
    "<form-hidden><line><item id=\"_h\">Hidden</item></line></form-hidden>"
    "<doc-hidden><line><text>Form only</text></line></doc-hidden>"
    "<qv-form><CUSTOM a=\"1\">raw &amp; form</CUSTOM></qv-form>"
    "<qv-report><P>report &amp; only</P></qv-report>"
    "</item-group>"
    "</plan-items>";

// Pairs each plan element with the text the report opens and closes it with. A key may carry a
// style: item-table:s1 opens a table of style s1, while the end tag is found under plain
// item-table. In the expected report %description% becomes that one attribute's value and
// %Attributes% becomes every attribute of the element, each followed by a space, with the values
// still escaped.
const char* kTagIni = "[PlanReportGen StartTags]\n"
                      "plan-title=<T>\n"
                      "item-group=<G d=\"%description%\" %Attributes%>\n"
                      "item-table:s1=<TABLE>\n"
                      "headerline=<HR>\n"
                      "line=<TR>\n"
                      "text=<X>\n"
                      "item-text=<IT>\n"
                      "doctext=<D>\n"
                      "[PlanReportGen EndTags]\n"
                      "plan-title=</T>\n"
                      "item-group=</G>\n"
                      "item-table=</TABLE>\n"
                      "headerline=</HR>\n"
                      "line=</TR>\n"
                      "text=</X>\n"
                      "item-text=</IT>\n"
                      "doctext=</D>\n";

class EventPlanTest : public ::testing::Test {
protected:
    // Named after the running test, so tests cannot see one another's qvplan.ini or all.plan.
    fs::path dir;

    void SetUp() override
    {
        // QV_BINARY_DIR has to be set in the environment, because a path cannot be built from a
        // null pointer.
        dir = fs::path(std::getenv("QV_BINARY_DIR")) / "eventplan_test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would otherwise be read as this run's settings or plans.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the bytes as the literal has them, which the encoding test depends on.
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream((dir / name), std::ios::binary) << text;
        return (dir / name).string();
    }
    // No test writes none.ini, so a generator given this path works from its built-in columns and
    // tags.
    std::string NoIni() const { return (dir / "none.ini").string(); }
};

} // namespace

// Ids that start with an underscore get the group's id in front, in update-field as well: _a in
// group grp becomes grp_a and _d becomes grp_d, while b stays b. The form leaves out doc-columns,
// doctext, form-hidden and qv-report, but shows doc-hidden and the content of qv-form.
TEST_F(EventPlanTest, FormOfEveryElement)
{
    const std::string plan = Write("all.plan", kAllElements);
    TPlanFormGenerator gen(NoIni());
    std::string form;
    gen.GenerateFormFromFile(plan, form);
    // The built-in columns stand at 20, 130 and 240, each 100 wide. The two further lines of the
    // check box go down 16 each, so -32 brings the next column back to the top of the line, and 32
    // after the line break makes room for them.
    EXPECT_EQ(form,
              "<form-pages>\n"
              "<form-title>\nTitle &lt;1&gt;\n</form-title>\n"
              "<GENERAL >\n<caption >\nG\n</caption>\n</GENERAL>\n"
              "<page id=\"grp\" description=\"Group &quot;A&quot;\" >\n"
              "<item-table style=\"s1\" >\n"
              "<POSITION x=\"20\"/>Head\n<br/>\n"
              // a check box's description and its further lines move right; the line
              // ends with the height of the two further lines
              "<POSITION x=\"20\"/><FIELD id=\"grp_a\" type=\"CHECK\" description=\" Check me\" width=\"100\"/>"
              "<POSITION x=\"40\"/><VERT_SPACE amount=\"16\"/>second"
              "<POSITION x=\"40\"/><VERT_SPACE amount=\"16\"/>third<VERT_SPACE amount=\"-32\"/>\n"
              "<POSITION x=\"130\"/><FIELD id=\"b\" type=\"MONEY\" description=\"\" width=\"100\"/>"
              "<POSITION x=\"240\"/><FIELD id=\"grp_c\" type=\"AMOUNT\" update-field=\"grp_d\" description=\"Amount\" width=\"100\"/>"
              // a fourth column has no place of its own
              "<FIELD id=\"e\" description=\"Fourth  item\" width=\"100\"/>\n"
              "<br/>\n<VERT_SPACE amount=\"32\"/>\n"
              "<POSITION x=\"20\"/><VERT_SPACE amount=\"3\"/>Note &amp; more<VERT_SPACE amount=\"-3\"/>\n<br/>\n"
              "</item-table>\n"
              "<POSITION x=\"20\"/>Form only\n<br/>\n"
              "<CUSTOM a=\"1\" >\nraw &amp; form\n</CUSTOM>\n"
              "</page>\n</form-pages>\n");
    EXPECT_TRUE(XmlLintOK(form, "eventplan_form"));
}

// The report is the mirror of the form: form-hidden and the content of qv-report are printed,
// doc-hidden and qv-form are not. A check box becomes two images under opposite conditions, so one
// of them shows. Line breaks and runs of spaces in a text become one space, so "Fourth  item",
// which the form keeps as written, is printed as "Fourth item".
TEST_F(EventPlanTest, ReportOfEveryElement)
{
    const std::string plan = Write("all.plan", kAllElements);
    TPlanReportGenerator gen(Write("qvplan.ini", kTagIni));
    std::string report;
    gen.GenerateReportFromFile(plan, report);
    // The common tail of both check box images. It closes the IMAGE tag, so the closing if can
    // follow directly.
    const std::string image = "width=\"3mm\" height=\"3mm\" border-width-left=\"0pt\"/>";
    EXPECT_EQ(report,
              "<T>Title &lt;1&gt;</T>"
              "<G d=\"Group &quot;A&quot;\" id=\"grp\" description=\"Group &quot;A&quot;\" ><TABLE>"
              "<HR><X>Head</X></HR>"
              "<TR><CELL><if select=\"@EVENTPLAN.grp_a\" value=\"1\"><IMAGE image-name=\"checked.png\" " + image +
                  "</if><if select=\"@EVENTPLAN.grp_a\" value=\"1\" operator=\"not\"><IMAGE image-name=\"unchecked.png\" " +
                  image + "</if></CELL><CELL>Check me second third</CELL>"
              "<CELL><QV_FIELD format=\"MONEY\" field-name=\"EVENTPLAN.b\"/></CELL><BR/>"
              "<CELL>Amount</CELL><CELL><QV_FIELD format=\"AMOUNT\" field-name=\"EVENTPLAN.grp_c\"/></CELL>"
              "<CELL>Fourth item</CELL><CELL><QV_FIELD field-name=\"EVENTPLAN.e\"/></CELL></TR>"
              "<TR><IT>Note &amp; more</IT><D>Only printed</D></TR></TABLE>"
              "<TR><CELL>Hidden</CELL><CELL><QV_FIELD field-name=\"EVENTPLAN.grp_h\"/></CELL></TR>"
              "<P >report &amp; only</P></G>");
    // Title and group stand side by side, and XML allows one root element, so the report is
    // wrapped before it is checked.
    EXPECT_TRUE(XmlLintOK("<r>" + report + "</r>", "eventplan_report"));
}

// Here the plans are given by name and the generators are built without a settings path, so the
// program's own plans and settings are used instead of files from the test folder.
TEST_F(EventPlanTest, ShippedPlansGiveWellFormedFormsAndReports)
{
    for (const char* name : {"wedding.plan", "wedding.budget"}) {
        SCOPED_TRACE(name);
        std::string form, report;
        TPlanFormGenerator().GenerateForm(name, form);
        TPlanReportGenerator().GenerateReport(name, report);
        EXPECT_NE(form.find("<FIELD "), std::string::npos);
        EXPECT_NE(report.find("EVENTPLAN."), std::string::npos);
        EXPECT_TRUE(XmlLintOK(form, std::string("eventplan_form_") + name));
        EXPECT_TRUE(XmlLintOK("<report>" + report + "</report>", std::string("eventplan_report_") + name));
        EXPECT_FALSE(GetPlanDescription(PlanFilePath(name)).empty());
    }
    EXPECT_EQ(GetPlanDescription(PlanFilePath("wedding.plan")), "Wedding checklist");
}

// Places and widths from a plan or the plan settings that no form means: the form is
// written with places a form can hold instead of wrapping round.
TEST_F(EventPlanTest, HugeColumnPlacesStayWithinAForm)
{
    // A check box with a second line is used because its description and further lines stand 20 to
    // the right of the column. With the column at 2147483647 that sum no longer fits 32 bits.
    const char* item = "<line><item id=\"a\" type=\"CHECK\">A<form-br/>more</item></line>";
    struct Case {
        std::string ini;   // plan settings
        std::string plan;
    } cases[] = {
        {"", std::string("<plan-items><form-columns><form-column x=\"2147483647\" width=\"2147483647\"/>"
                         "</form-columns>") + item + "</plan-items>"},
        {"[PlanFormGen Columns]\nformcol1_x=2147483647\nformcol1_w=-2147483648\n",
         std::string("<plan-items>") + item + "</plan-items>"},
    };
    for (const Case& c : cases) {
        // An empty settings text means no settings file at all, so the first case tests the plan's
        // own columns and the second the columns from the settings.
        const std::string ini = c.ini.empty() ? NoIni() : Write("qvplan.ini", c.ini);
        std::string form;
        TPlanFormGenerator(ini).GenerateFormFromFile(Write("huge.plan", c.plan), form);
        EXPECT_TRUE(XmlLintOK(form, "eventplan_huge")) << form;
        for (const char* attr : {"x=\"", "width=\""})
            for (size_t at = form.find(attr); at != std::string::npos; at = form.find(attr, at + 1)) {
                // Skipping the attribute's name and opening quote puts the number first, and stoll
                // stops at the closing quote. The wide type also holds a value that has left the
                // 32-bit range, and its absolute value.
                const long long v = std::stoll(form.substr(at + std::strlen(attr)));
                // The limit holds on both sides of zero, so a place that wrapped round to a large
                // negative number fails too.
                EXPECT_LE(std::llabs(v), 1000000) << form;
            }
    }
}

TEST_F(EventPlanTest, PlanNamesStayInThePlansFolder)
{
    // Starting with text shows that a name without a plan empties the output instead of leaving it
    // untouched.
    std::string out = "stale";
    TPlanFormGenerator form;
    TPlanReportGenerator report;
    // No name, the word none in either case and a plan that does not exist all give an empty
    // result without an exception.
    for (const char* empty : {"", "none", "NONE", "missing.plan"}) {
        SCOPED_TRACE(empty);
        form.GenerateForm(empty, out);
        EXPECT_EQ(out, "");
        report.GenerateReport(empty, out);
        EXPECT_EQ(out, "");
    }
    // Covers steps to the parent folder, also hidden behind a subfolder (one level down, two up),
    // and absolute paths. Backslashes and a drive letter have to be refused on every platform,
    // including those where they are ordinary characters in a file name.
    for (const char* outside : {"../qvplan.ini", "pro/../../x.plan", "..\\x.plan", "/etc/passwd", "C:\\plans\\a.plan"}) {
        SCOPED_TRACE(outside);
        EXPECT_THROW(form.GenerateForm(outside, out), EPlanFileError);
        EXPECT_THROW(report.GenerateReport(outside, out), EPlanFileError);
    }
}

TEST_F(EventPlanTest, EncodingBrokenFilesAndColumnSettings)
{
    // Without the UTF-8 mark the bytes are Windows text.
    const std::string ansi = Write("ansi.plan", "<plan-items description=\"Caf\xE9 \x80\"><item id=\"a\">Men\xFC</item></plan-items>");
    // In the Windows-1252 code page byte E9 is an accented e and 80 is the euro sign; in UTF-8
    // they take two and three bytes.
    EXPECT_EQ(GetPlanDescription(ansi), "Caf\xC3\xA9 \xE2\x82\xAC");
    std::string report;
    TPlanReportGenerator(NoIni()).GenerateReportFromFile(ansi, report);
    EXPECT_EQ(report, "<CELL>Men\xC3\xBC</CELL><CELL><QV_FIELD field-name=\"EVENTPLAN.a\"/></CELL>");

    // The description stands before the point where the text breaks off, yet it is not returned:
    // asking for a description gives an empty string for a broken or missing plan, whereas the
    // generators throw.
    const std::string broken = Write("broken.plan", "<plan-items description=\"x\"><item>");
    EXPECT_EQ(GetPlanDescription(broken), "");
    EXPECT_EQ(GetPlanDescription((dir / "missing.plan").string()), "");
    std::string form;
    EXPECT_THROW(TPlanFormGenerator(NoIni()).GenerateFormFromFile(broken, form), EPlanFileError);
    EXPECT_THROW(TPlanReportGenerator(NoIni()).GenerateReportFromFile(broken, report), EPlanFileError);

    // The initial columns come from the settings; a plan's own columns replace them.
    const std::string ini = Write("qvplan.ini", "[PlanFormGen Columns]\nformcol1_x=5\nformcol1_w=70\n");
    // The plan changes its columns between two lines, so one form shows the settings' columns and
    // the plan's own.
    const std::string plan = Write("cols.plan", "<plan-items><line><item id=\"a\">A</item><item id=\"b\">B</item></line>"
                                                "<form-columns><form-column x=\"9\"/></form-columns>"
                                                "<line><item id=\"c\">C</item><item id=\"d\">D</item></line></plan-items>");
    TPlanFormGenerator(ini).GenerateFormFromFile(plan, form);
    EXPECT_NE(form.find("<POSITION x=\"5\"/><FIELD id=\"a\" description=\"A\" width=\"70\"/>"), std::string::npos) << form;
    // The settings name only the first column, so the second keeps its built-in place 130 and
    // width 100.
    EXPECT_NE(form.find("<POSITION x=\"130\"/><FIELD id=\"b\" description=\"B\" width=\"100\"/>"), std::string::npos) << form;
    // The plan's single column gives no width and gets 100, not the 70 of the settings. Item d has
    // no second column left, so its field follows without a POSITION.
    EXPECT_NE(form.find("<POSITION x=\"9\"/><FIELD id=\"c\" description=\"C\" width=\"100\"/><FIELD id=\"d\""),
              std::string::npos) << form;
}
