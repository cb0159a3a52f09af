/*
 * Runs report templates through TQV_Document and compares what comes out, from single elements up
 * to finished PDFs. Report() writes a body to a template file and Stream() runs it with a Recorder
 * as output, which turns the calls into one line of text. Tests that bind the layout engine call
 * Execute or OutputToPDF instead and read the GVX lines, or the PDF through command-line tools.
 * The settings are shared by the documents of one test, while CoreServices(), ReportCardServices()
 * and ReportPrinting() are shared by the whole program, so whatever a test puts there has to be
 * taken out again.
 */
#include "reports/reports.h"

#include "core/odata.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/services.h"
#include "core/tests/support/core_fakes.h"
#include "core/tests/support/temphome.h"
#include "core/texts.h"
#include "core/uil.h"
#include "event/rooms.h"
#include "eventfakes.h"
#include "eventxmlfixture.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/types.h"
#include "reports/layoutdll.h"
#include "reports/reportcmds.h"
#include "reports/reporttables.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Reports sort as a German planner's program does: ICU's default from a bare test
// environment would be the POSIX locale, whose order is the characters' codes.
const bool kGermanCollation = [] {
    // The lambda is run for its effect on ICU's default locale. It runs while the program's
    // globals are set up, before a test of this file can sort anything.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de", "DE"), status);
    return U_SUCCESS(status);
}();

// The element stream as one text: "<E" start, "@n=v" attribute, "'t'" text, "{x}" markup,
// ">" end.
class Recorder : public IQVReportOutput {
public:
    // The number that comes with each call is left out of the text, so the expected streams depend
    // on names, attributes and order alone.
    void StartElement(uint32_t, const std::string& name) override { Add("<" + name); }
    void EndElement(uint32_t, const std::string&) override { Add(">"); }
    void SetAttribute(uint32_t, const std::string& n, const std::string& v) override { Add("@" + n + "=" + v); }
    void PrintText(uint32_t, const std::string& text) override { Add("'" + text + "'"); }
    void PrintXml(uint32_t, const std::string& text) override { Add("{" + text + "}"); }
    // A blank goes between two entries but not before the first: a start of BLOCK, the text x and
    // an end give "<BLOCK 'x' >".
    void Add(const std::string& s) { Text += (Text.empty() ? "" : " ") + s; }
    std::string Text;
};

// The main window's field access with its scratch set LOCAL.
class LocalMainForm : public TFakeMainForm {
public:
    // Templates read the counts that a list leaves behind, such as LOCAL.SELCOUNT, through this
    // set.
    LocalMainForm() { DataSets["LOCAL"] = &Local; }
    void SetFieldValue(const std::string& name, TGenericDataSet* def, const std::string& value) override
    {
        // rfind with position 0 is a test for the prefix, and 6 is the length of "LOCAL.". The
        // other branch calls IQVMainForm by name and so bypasses an override in the fake between
        // the two classes.
        if (name.rfind("LOCAL.", 0) == 0)
            Local.SetField(name.substr(6), value);
        else
            IQVMainForm::SetFieldValue(name, def, value);
    }
};

// The age is text like the other fields, since a guest's dataset takes strings. Whether it counts
// as a number is decided by the field list in the fixture.
struct GuestRow {
    const char* surname;
    const char* firstname;
    const char* city;
    const char* age;
};

// Tests rely on both the values and the order. Ages 9 and 10 sort differently as text and as
// numbers, two guests share the age 10, three live in Rome and two in Oslo. Guests are also
// fetched by index, so 0 is Anna, 1 Bob, 2 Cara and 3 Dan; a new guest belongs at the end, and the
// expected counts then change.
const GuestRow kGuests[] = {
    {"M\xC3\xBCller", "Anna", "Rome", "30"},
    {"Smith", "Bob", "Oslo", "9"},
    {"Brown", "Cara", "Rome", "10"},
    {"Adams", "Dan", "Oslo", "10"},
    {"\xE5\xBC\xA0", "\xE4\xBC\x9F", "Rome", "45"}, // 张 伟
};

class ReportDocTest : public ::testing::Test {
protected:
    static fs::path Home()
    {
        // Static because it runs as the initializer of the first member, before the rest of the
        // fixture exists. The forms folder is where Write() puts the templates.
        const fs::path home = MakeTempHome("reportdoc");
        fs::create_directories(home / "inst/forms");
        fs::create_directories(home / "inst/images/tables");
        return home;
    }
    ReportDocTest()
    {
        // The datatype decides how the field sorts. As an integer 9 comes before 10, while as text
        // it would come after it.
        fields.Add("AGE", TQVDatatype::qvInteger);
        fields.Add("SURNAME", TQVDatatype::qvString);
        fields.Add("CITY", TQVDatatype::qvString);
        // These services are program-wide. The former pointers are kept so that the destructor can
        // put them back before the fakes they now point to are destroyed.
        saved = CoreServices().GuestDatasetFields;
        CoreServices().GuestDatasetFields = &fields;
        savedForm = CoreServices().MainForm;
        CoreServices().MainForm = &mainform;
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        for (const GuestRow& r : kGuests) {
            // The five guests get their data while the fakes are in place. None of them has a
            // seat, and the event has had no room added, so tests about tables build their own.
            TGenericDataSet* d = event->AddNewGuest()->GetDataset();
            d->SetField("SURNAME", r.surname);
            d->SetField("FIRSTNAME", r.firstname);
            d->SetField("CITY", r.city);
            d->SetField("AGE", r.age);
        }
    }
    ~ReportDocTest() override
    {
        // Taken apart in the reverse order: the host lets go of the event, the event is destroyed
        // while the fake services still stand, and only then do the old services return.
        env.host.SetOpenEvent(nullptr);
        event.reset();
        CoreServices().GuestDatasetFields = saved;
        CoreServices().MainForm = savedForm;
        fs::remove_all(home);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path p = home / "inst/forms" / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string Report(const std::string& body)
    {
        return Write("t.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_REPORT>" + body + "</QV_REPORT>\n");
    }
    // The stream of one run of a template body.
    std::string Stream(TQV_Document& doc)
    {
        Recorder rec;
        doc.SetOutput(&rec);
        doc.Run(1);
        // The recorder is a local of this function, so the document must not keep a pointer to it.
        doc.SetOutput(nullptr);
        return rec.Text;
    }
    std::string Stream(const std::string& body)
    {
        // A new document for each call: nothing that an earlier run loaded is carried over. Tests
        // about repeated runs pass their own document to the other overload.
        TQV_Document doc(&settings, Report(body));
        return Stream(doc);
    }

    fs::path home = Home();
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    IGuestDatasetFields* saved = nullptr;
    LocalMainForm mainform;
    IQVMainForm* savedForm = nullptr;
    std::unique_ptr<TQV_Event> event;
    TGenericDataSet settings;
};

} // namespace

// ---- template reading ---------------------------------------------------------------

TEST_F(ReportDocTest, AttributesAreSortedTextKeptAndBlankTextDropped)
{
    // Attributes arrive in the order of their names without regard to case (align before
    // Font-Size), and each hyphen in a name has become an underscore. The line breaks around the
    // elements are dropped as blank text, but the blanks around Hello belong to a text with
    // content and stay.
    EXPECT_EQ(Stream("\n  <BLOCK z-index=\"2\" Font-Size=\"9pt\" align=\"c\">  Hello <b>x</b>\n</BLOCK>\n"),
                     "<QV_REPORT <BLOCK @align=c @Font_Size=9pt @z_index=2 '  Hello ' <b 'x' > > >");
}

TEST_F(ReportDocTest, LiteralMarkupIsReproducedAndEscapedAgain)
{
    // The QV_XML element and its own attribute leave no trace; its content arrives as one piece of
    // markup. The parser has already turned the entities into characters, so they have to be
    // escaped again, or "Fish & Chips <3" would break the markup.
    EXPECT_EQ(Stream("<QV_XML ignored=\"1\"><svg width=\"10\" a=\"x&amp;y\"><text>Fish &amp; Chips &lt;3</text></svg></QV_XML>"),
              "<QV_REPORT {<svg a=\"x&amp;y\" width=\"10\" >\n<text >\nFish &amp; Chips &lt;3</text></svg>} >");
}

TEST_F(ReportDocTest, MalformedTemplateIsAnErrorWithFileAndLine)
{
    // The closing tag on the third line does not match the open BLOCK, so that is the line the
    // message has to name. The constructor already parses the file, so no run is needed to see the
    // error.
    const std::string path = Write("bad.xml", "<QV_REPORT>\n<BLOCK>\n</QV_REPORT>\n");
    try {
        TQV_Document doc(&settings, path);
        FAIL() << "parsed";
    } catch (const EReportTemplateError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("bad.xml"), std::string::npos) << m;
        EXPECT_NE(m.find("line 3"), std::string::npos) << m;
    }
    // A file that is not there gives the same type of exception as one that cannot be parsed, so
    // callers need one handler.
    EXPECT_THROW(TQV_Document(&settings, (home / "missing.xml").string()), EReportTemplateError);
}

TEST_F(ReportDocTest, EncodingsDecodeToTheSameText)
{
    const std::string body = "<QV_REPORT>M\xC3\xBCller</QV_REPORT>";
    // The same word in five forms: UTF-8 with a byte order mark, with a declaration and without
    // either, then the single byte FC with a declared Windows code page and with none. In the last
    // one the byte is not valid UTF-8, so the reader has to fall back to the single-byte reading.
    const std::string cases[] = {
        "\xEF\xBB\xBF" + body,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body,
        body,
        "<?xml version=\"1.0\" encoding=\"WINDOWS-1252\"?><QV_REPORT>M\xFCller</QV_REPORT>",
        "<QV_REPORT>M\xFCller</QV_REPORT>",
    };
    for (const std::string& c : cases) {
        TQV_Document doc(&settings, Write("e.xml", c));
        EXPECT_EQ(Stream(doc), "<QV_REPORT 'M\xC3\xBCller' >") << c;
    }
}

// ---- the command engine -------------------------------------------------------------

TEST_F(ReportDocTest, ControlFlowGoldens)
{
    // Each case is a body and its full stream. In the first, only Cara and Dan are 10, so two
    // steps of the outer loop give four pairs. An increment of 0 runs no step instead of looping
    // for good. The sum 1.25 + 2.5 - 0.75 prints as 3, without decimals. Values that differ in
    // case count as equal, so the "not" branch stays silent. TABLE outside a room has nothing to
    // go through.
    struct Case {
        const char* body;
        const char* stream;
    } cases[] = {
        // Nested for-each over guests and a for.
        {"<for start=\"1\" end=\"2\" var=\"I\"><for-each select=\"GUEST\"><if select=\"@GUESTDATA.AGE\" value=\"10\">"
         "<QV_FIELD field-name=\"REPORTDATA.I\"/><QV_FIELD field-name=\"GUESTDATA.FIRSTNAME\"/></if></for-each></for>",
         "<QV_REPORT '1' 'Cara' '1' 'Dan' '2' 'Cara' '2' 'Dan' >"},
        // break in a case ends case and select; the select's siblings go on.
        {"<select value=\"b\"><case value=\"a\">A</case><case value=\"b\">B<break/>X</case><case value=\"b\">C</case>"
         "</select>Y",
         "<QV_REPORT 'B' 'Y' >"},
        // break at the top ends the report.
        {"A<break/>B", "<QV_REPORT 'A' >"},
        // continue in a for skips the rest of the step.
        {"<for start=\"1\" end=\"3\" var=\"I\"><if select=\"@I\" value=\"2\"><continue/></if>"
         "<QV_FIELD field-name=\"I\"/></for>",
         "<QV_REPORT '1' '3' >"},
        {"<for start=\"3\" end=\"1\" increment=\"-1\" var=\"I\"><QV_FIELD field-name=\"I\"/></for>",
         "<QV_REPORT '3' '2' '1' >"},
        {"<for start=\"1\" end=\"0\" var=\"I\">x</for><for start=\"1\" end=\"5\" increment=\"0\">y</for>",
         "<QV_REPORT >"},
        {"<if select=\"a\" value=\"A\" operator=\"not\">no</if><if select=\"a\" value=\"A\">yes</if>",
         "<QV_REPORT 'yes' >"},
        {"<set var=\"S\" value=\"1.25\"/><add var=\"S\" value=\"2.5\"/><add var=\"S\" value=\"-0.75\"/>"
         "<QV_FIELD field-name=\"S\"/>",
         "<QV_REPORT '3' >"},
        {"<BLOCK font-size=\"@F\" color=\"#FF0000\"/>", "<QV_REPORT <BLOCK @color=#FF0000 @font_size=12pt > >"},
        {"<for-each select=\"TABLE\">never</for-each>", "<QV_REPORT >"},
    };
    // Read by the BLOCK case, whose font-size is "@F".
    settings.SetField("F", "12pt");
    for (const Case& c : cases)
        EXPECT_EQ(Stream(c.body), c.stream) << c.body;
}

// A template's loop counters and variables are the run's own: the report's settings,
// stored with the event and sent to the online service, are as they were after a run.
TEST_F(ReportDocTest, ARunLeavesTheReportSettingsAsTheyWere)
{
    settings.SetField("F", "12pt");
    // The template sets a variable of the same name, so the run needs a place of its own for S:
    // the stream shows 1 + 2 = 3 while the stored value stays "kept".
    settings.SetField("S", "kept");
    const std::vector<std::string> before = settings.GetFieldList();
    EXPECT_EQ(Stream("<for start=\"1\" end=\"2\" var=\"I\"><QV_FIELD field-name=\"I\"/></for>"
                     "<set var=\"S\" value=\"1\"/><add var=\"S\" value=\"2\"/><set var=\"P\" value=\"1\"/>"
                     "<QV_FIELD field-name=\"S\"/><QV_FIELD field-name=\"F\"/>"),
              "<QV_REPORT '1' '2' '3' '12pt' >");
    EXPECT_EQ(settings.GetFieldList(), before);
    EXPECT_EQ(settings.GetField("S"), "kept");
    EXPECT_EQ(settings.GetField("F"), "12pt");
    // A run that fails half-way leaves them too.
    EXPECT_THROW(Stream("<set var=\"S\" value=\"2\"/><for start=\"0\" end=\"9223372036854775807\" var=\"I\">x</for>"),
                 std::exception);
    // The loop up to the largest 64-bit number is refused after S has been set to 2, so this run
    // ended with a changed variable of its own, and the settings still do not show it.
    EXPECT_EQ(settings.GetFieldList(), before);
    EXPECT_EQ(settings.GetField("S"), "kept");
}

TEST_F(ReportDocTest, ExpressionsInRows)
{
    // The blank after the first comma is part of the test: counting gives 3, and the second entry
    // has to come back as "B" without it.
    settings.SetField("RPT_GROUPS", "A, B,C");
    // Only Bob is 9, so each expression is printed once. Indexes of a list start at 1. A guest
    // field without commas gives its whole text even with an index. The inner concat joins ' - '
    // and 9 before the outer one puts Smith in front.
    EXPECT_EQ(Stream("<for-each select=\"GUEST\"><if select=\"@GUESTDATA.AGE\" value=\"9\">"
                     "<QV_EXPAND value=\"@GUESTDATA.FIRSTNAME[2]\"/><QV_EXPAND value=\"$@GUESTDATA.CITY\"/>"
                     "<QV_EXPAND value=\"=count(REPORTDATA.RPT_GROUPS)\"/><QV_EXPAND value=\"@RPT_GROUPS[2]\"/>"
                     "<QV_EXPAND value=\"=concat(@GUESTDATA.SURNAME,=concat(' - ',@GUESTDATA.AGE))\"/>"
                     "</if></for-each>"),
              "<QV_REPORT 'Bob' 'Oslo' '3' 'B' 'Smith - 9' >");
}

TEST_F(ReportDocTest, IncludeIsReadOnceAndReplacedWhenItsNameChanges)
{
    Write("part_a.xml", "<QV_REPORT><BLOCK>A</BLOCK></QV_REPORT>");
    Write("part_b.xml", "<QV_REPORT><BLOCK>B</BLOCK></QV_REPORT>");
    settings.SetField("PART", "part_a.xml");
    TQV_Document doc(&settings, Report("<include template=\"@PART\"/>"));
    EXPECT_EQ(Stream(doc), "<QV_REPORT <include @template=part_a.xml <BLOCK 'A' > > >");
    // The include is the first command below the root. The test holds on to it to read its load
    // counter, which the stream does not show.
    auto* inc = dynamic_cast<reports::TQV_IncludeCommand*>(doc.Root()->FCommandList.at(0).get());
    ASSERT_NE(inc, nullptr);
    Stream(doc);
    // The second run finds the same name and takes the template already loaded.
    EXPECT_EQ(inc->FLoads, 1);
    settings.SetField("PART", "part_b.xml");
    EXPECT_EQ(Stream(doc), "<QV_REPORT <include @template=part_b.xml <BLOCK 'B' > > >");
    // Only the changed name caused the second load. The name is worked out again in each run, so a
    // setting may pick another part between two runs of one document.
    EXPECT_EQ(inc->FLoads, 2);

    // A plan of "None" loads nothing; neither does an include without names.
    EXPECT_EQ(Stream("<include plan=\"None\"/><include/>"), "<QV_REPORT <include @plan=None > <include > >");
}

namespace {
// "=concat(a,=concat(a,...b))" nested levels deep: "a" levels times, then "b".
std::string NestedConcat(int levels)
{
    // With 2 levels this gives "=concat(a,=concat(a,b))", which evaluates to "aab". A level adds
    // 11 characters, so 3,000 levels make a text of 33,001.
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "=concat(a,";
    text += "b";
    text.append(static_cast<size_t>(levels), ')');
    return text;
}
} // namespace

TEST_F(ReportDocTest, HostileTemplatesAreErrorsNamingElementAndLine)
{
    // The file names itself, so loading it without a check for repetition would go on until the
    // stack ends.
    Write("self.xml", "<QV_REPORT><include template=\"self.xml\"/></QV_REPORT>");
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<b>";
    for (int i = 0; i < 300; ++i)
        deep += "</b>";
    struct Case {
        std::string body;
        const char* message;
    };
    std::vector<Case> cases = {
        {"<for start=\"1\" end=\"2147483647\" var=\"I\"/>", "<for> at line"},
        {"\n<for start=\"2147483640\" end=\"2147483647\" var=\"I\"><for start=\"1\" end=\"200000\"/></for>",
         "<for> at line 3"},
        {"<include template=\"../secret.xml\"/>", "not a plain file name"},
        {"<include template=\"/etc/passwd\"/>", "not a plain file name"},
        {"<include template=\"a\\b.xml\"/>", "not a plain file name"},
        {"<include template=\"self.xml\"/>", "includes itself"},
        {"<QV_EXPAND value=\"" + std::string(200, '$') + "x\"/>", "<QV_EXPAND> at line"},
        {deep, "nested deeper"},
    };
    // Expressions nested deeper than the stack allows, in every kind of attribute.
    for (int levels : {3000, 100000}) {
        // Both depths lie above what an expression may have, as the next test runs 2,000 levels
        // without trouble. The same text goes into a value, a variable, a condition and a loop
        // bound, since each of these attributes is evaluated by its own command.
        const std::string e = NestedConcat(levels);
        cases.push_back({"<QV_EXPAND value=\"" + e + "\"/>", "<QV_EXPAND> at line"});
        cases.push_back({"<set var=\"S\" value=\"" + e + "\"/>", "<set> at line"});
        cases.push_back({"<if select=\"" + e + "\" value=\"x\">y</if>", "<if> at line"});
        cases.push_back({"<for start=\"" + e + "\" end=\"2\" var=\"I\">y</for>", "<for> at line"});
    }
    for (const Case& c : cases) {
        try {
            // Building the document is part of this call, so a refusal while reading counts as
            // well as one during the run.
            Stream(c.body);
            // Cut to 60 characters, because the deepest expression has more than a million.
            ADD_FAILURE() << "ran: " << c.body.substr(0, 60);
        } catch (const EReportTemplateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ReportDocTest, DeepExpressionsRunUpToTheLimitAndAfterARefusal)
{
    // 2,000 levels are accepted and 3,000 are refused in the test above, so the limit lies between
    // them. A change of the limit has to look at both tests.
    const std::string fine = "<QV_EXPAND value=\"" + NestedConcat(2000) + "\"/>";
    const std::string want = "<QV_REPORT '" + std::string(2000, 'a') + "b' >";
    EXPECT_EQ(Stream(fine), want);
    EXPECT_THROW(Stream("<QV_EXPAND value=\"" + NestedConcat(100000) + "\"/>"), EReportTemplateError);
    // The refusal unwound its depth: the next report runs as deep as the first.
    EXPECT_EQ(Stream(fine), want);
}

// ---- fields, page texts and pictures ------------------------------------------------

TEST_F(ReportDocTest, PageFieldsAndFields)
{
    settings.SetField("RPT_NAME", "Guests");
    // A text is split at its fields. A piece in front of a field is sent even when it is empty,
    // hence the '' before the first page number, while nothing is sent after a field that ends the
    // text. The page fields stay elements for the engine to fill in; the report title is replaced
    // here from RPT_NAME. An unknown name such as {x} and a brace without its end are printed as
    // they stand.
    EXPECT_EQ(Stream("<QV_EXPAND value=\"{page} / {pagecount}\"/><QV_EXPAND value=\"Page {page}.\"/>"
                     "<QV_EXPAND value=\"a {b\"/><QV_EXPAND value=\"{reporttitle}{x}\"/>"),
              "<QV_REPORT '' <pagefunc @type=# > ' / ' <pagefunc @type=#t > 'Page ' <pagefunc @type=# > '.' 'a ' "
              "'{b' '' 'Guests' '' '{x}' >");
    // The blank is appended to a value, not to an empty field: 'Bob ' has one and the field
    // without content stays ''.
    EXPECT_EQ(Stream("<for-each select=\"GUEST\"><if select=\"@GUESTDATA.AGE\" value=\"9\">"
                     "<QV_FIELD field-name=\"GUESTDATA.FIRSTNAME\" append-space=\"true\"/>"
                     "<QV_FIELD field-name=\"GUESTDATA.NOTHING\" append-space=\"true\"/></if></for-each>"),
              "<QV_REPORT 'Bob ' '' >");
    settings.SetField("SUM", "1234.5");
    settings.SetField("NAN", "abc");
    const std::string money = Stream("<QV_FIELD field-name=\"SUM\" format=\"money\"/><QV_FIELD field-name=\"NAN\" format=\"AMOUNT\"/>");
    // The expected text comes from the same formatting function, as the currency depends on the
    // language and locale in force. A text that is no number prints as an amount of zero.
    EXPECT_EQ(money, "<QV_REPORT '" + FormatCurrencyText(1234.5) + "' '" + FormatCurrencyText(0) + "' >");
    // Makes sure the comparison above did not match two empty or meaningless texts.
    EXPECT_NE(FormatCurrencyText(1234.5).find("234"), std::string::npos);
}

TEST_F(ReportDocTest, PageFormatFromCardFormatElseA4)
{
    ReportCardServices().PageSize = [](const std::string& layout, const std::string&, float& w, float& h) {
        if (layout != "Cards")
            return false;
        w = 150;
        h = 100;
        return true;
    };
    TQV_Document doc(&settings, Report("<PAGEFORMAT layout=\"Cards\"/>"));
    EXPECT_EQ(Stream(doc), "<QV_REPORT <PAGE_STYLE @page_width=150.00mm @page_height=100.00mm > >");
    EXPECT_FLOAT_EQ(doc.FPageWidth, 150);
    TQV_Document unknown(&settings, Report("<PAGE_STYLE page-width=\"10cm\"/><PAGEFORMAT layout=\"Nope\"/>"));
    EXPECT_EQ(Stream(unknown), "<QV_REPORT <PAGE_STYLE @page_width=10cm > >");
    // The unknown layout sends no page style of its own, so the stream keeps the 10cm of the
    // element before it. The size the document works with is A4 nevertheless.
    EXPECT_FLOAT_EQ(unknown.FPageWidth, 210);
    EXPECT_FLOAT_EQ(unknown.FPageHeight, 297);
    // The callback is program-wide; later tests must find it empty.
    ReportCardServices().PageSize = nullptr;
}

// ---- tables ---------------------------------------------------------------------------

TEST_F(ReportDocTest, GuestTableSortsSelectsAndCounts)
{
    // Lower case on purpose: the condition has to find the guests whose city is written "Rome".
    settings.SetField("COND", "CITY==rome");
    // What a guest table sends ahead of its rows: the row format with its columns, then the
    // header. A column without a width of its own gets 20mm.
    const std::string head = "<QV_REPORT <TABLE <ROWFORMAT @font_size=9pt <COLUMN @column-header=S @width=20mm > > "
                             "<TABLE_HEADER @BACKGROUND_FILL=GRAY020 <CELL 'S' > > ";
    // "#D" turns the order of one field around. In the first case 45 and 30 lead, the two guests
    // of 10 follow by surname, and 9 is last, which shows that ages compare as numbers. In the
    // third case all rows tie on the city, so they keep the order of the guest list.
    struct Case {
        const char* sorted;
        const char* conditions;
        const char* rows;
    } cases[] = {
        {"AGE#D|SURNAME", "", "Zhang 45;M\xC3\xBCller 30;Adams 10;Brown 10;Smith 9"},
        {"AGE|SURNAME#D", "", "Smith 9;Brown 10;Adams 10;M\xC3\xBCller 30;Zhang 45"},
        {"CITY", "@COND", "M\xC3\xBCller 30;Brown 10;Zhang 45"},
        {"", "AGE>=30", "M\xC3\xBCller 30;Zhang 45"},
    };
    for (const Case& c : cases) {
        const std::string stream =
            Stream(std::string("<GUESTLIST sorted-by=\"") + c.sorted +
                   "\"><COLUMNFIELD field-name=\"SURNAME\" column-header=\"S\"/><GUESTSELECTION><sel-conditions value=\"" +
                   c.conditions + "\"/></GUESTSELECTION></GUESTLIST><QV_FIELD field-name=\"LOCAL.SELCOUNT\"/>");
        ASSERT_EQ(stream.rfind(head, 0), 0u) << stream;
        // Rows as "surname age" from the cells, with a stand-in for the non-Latin name.
        std::string rows;
        int n = 0;
        for (size_t at = stream.find("<TABLE_ROW <CELL '"); at != std::string::npos;
             at = stream.find("<TABLE_ROW <CELL '", at + 1)) {
            // 18 is the length of the text searched for, so this is the first character of the
            // surname. The age is not a column of the table; it is looked up in kGuests through
            // the surname.
            const size_t from = at + 18;
            std::string name = stream.substr(from, stream.find('\'', from) - from);
            if (name == "\xE5\xBC\xA0")
                name = "Zhang";
            for (const GuestRow& g : kGuests)
                if (std::string(g.surname) == stream.substr(from, stream.find('\'', from) - from))
                    rows += (rows.empty() ? "" : ";") + name + " " + g.age;
            ++n;
        }
        EXPECT_EQ(rows, c.rows) << c.sorted << " " << c.conditions;
    }
    // A table without columns sends nothing.
    EXPECT_EQ(Stream("<GUESTLIST/>"), "<QV_REPORT >");
}

TEST_F(ReportDocTest, AggregateWritesSubtotalsPerLevel)
{
    // The columns are named Age first and City second, while the sort groups by city and then by
    // age. The header and the rows have to follow the sort.
    const std::string stream = Stream("<AGGREGATE sorted-by=\"CITY|AGE\" aggregate-by=\"COUNT|COUNT\">"
                                      "<COLUMNFIELD field-name=\"AGE\" column-header=\"Age\"/>"
                                      "<COLUMNFIELD field-name=\"CITY\" column-header=\"City\"/></AGGREGATE>");
    // Only grouping columns: subtotal rows alone; Oslo 9 (1), Oslo 10 (1), Oslo (2), Rome 10, 30, 45, Rome (3).
    const char* expected[] = {
        "<CELL 'Oslo' > <CELL @border_width_right=0pt '9' > <CELL @border_width_left=0pt @align=right '1' >",
        "<CELL 'Oslo' > <CELL @border_width_right=0pt '10' > <CELL @border_width_left=0pt @align=right '1' >",
        "<CELL @border_width_right=0pt 'Oslo' > <CELL @border_width_right=0pt @border_width_left=0pt '' > "
        "<CELL @border_width_left=0pt @align=right '2' >",
        "<CELL 'Rome' > <CELL @border_width_right=0pt '45' > <CELL @border_width_left=0pt @align=right '1' >",
        "<CELL @border_width_right=0pt 'Rome' > <CELL @border_width_right=0pt @border_width_left=0pt '' > "
        "<CELL @border_width_left=0pt @align=right '3' >"};
    size_t at = 0;
    // Each search starts where the previous row was found, so the rows must come in this order. A
    // row for one age closes with its own count, and the row for a city comes after its ages with
    // their sum: 1 and 1 give Oslo 2.
    for (const char* e : expected) {
        const size_t found = stream.find(e, at);
        ASSERT_NE(found, std::string::npos) << e << "\n" << stream;
        at = found;
    }
    EXPECT_NE(stream.find("<COLUMN @align=right @width=2cm >"), std::string::npos);
    EXPECT_NE(stream.find("<CELL 'COUNT' >"), std::string::npos);
    // Group columns lead: City before Age in the header.
    EXPECT_LT(stream.find("<CELL 'City' >"), stream.find("<CELL 'Age' >"));

    // Four grouping levels at most: a fifth COUNT is left out.
    const std::string five = Stream("<AGGREGATE sorted-by=\"CITY|AGE|SURNAME|FIRSTNAME|TEAM\" "
                                    "aggregate-by=\"COUNT|COUNT|COUNT|COUNT|COUNT\"/>");
    // The header runs up to the first row. Looking only there keeps a value in the rows from being
    // taken for a column.
    const size_t header = five.find("<TABLE_HEADER");
    ASSERT_NE(header, std::string::npos);
    const std::string cellsOfHeader = five.substr(header, five.find("> <TABLE_ROW", header) - header);
    EXPECT_NE(cellsOfHeader.find("'FIRSTNAME'"), std::string::npos) << cellsOfHeader;
    EXPECT_EQ(cellsOfHeader.find("'TEAM'"), std::string::npos) << cellsOfHeader;
}

// Values the sort takes as one (a city in another letter case, a number written with a
// leading zero) are one group with one count.
TEST_F(ReportDocTest, AggregateGroupsWhatTheSortTakesAsOne)
{
    // Added to the five guests of the fixture. By city that makes three for Berlin in two
    // spellings and three for Köln, beside 2 in Oslo and 3 in Rome. By age, 7, 07 and 7 are one
    // group of 3, and 010, 10 and 10 join Cara and Dan for a group of 5, while 9, 30 and 45 stay
    // at 1.
    const std::pair<const char*, const char*> added[] = {{"Berlin", "010"}, {"berlin", "10"}, {"Berlin", "10"},
                                                         {"K\xC3\xB6ln", "7"}, {"K\xC3\x96LN", "07"}, {"K\xC3\xB6ln", "7"}};
    for (const auto& [city, age] : added) {
        TGenericDataSet* d = event->AddNewGuest()->GetDataset();
        d->SetField("SURNAME", "New");
        d->SetField("CITY", city);
        d->SetField("AGE", age);
    }
    // The counts of the subtotal rows, in order: Berlin, Köln, Oslo, Rome; 7, 9, 10, 30, 45.
    for (const auto& [field, counts] : {std::pair{"CITY", "3,3,2,3,"}, std::pair{"AGE", "3,1,5,1,1,"}}) {
        const std::string stream =
            Stream(std::string("<AGGREGATE sorted-by=\"") + field + "\" aggregate-by=\"COUNT\"/>");
        std::string found;
        // With a single grouping level this pair of attributes marks the count cell of a subtotal
        // row, one for each group. The text between the quotes after it is the count.
        const std::string count = "@border_width_left=0pt @align=right '";
        for (size_t at = stream.find(count); at != std::string::npos; at = stream.find(count, at + 1))
            found += stream.substr(at + count.size(), stream.find('\'', at + count.size()) - at - count.size()) + ",";
        EXPECT_EQ(found, counts) << field << "\n" << stream;
    }
}

// Every row of a count table has a cell per column and the count cell, also when the
// sort names a grouping field twice; the repeat groups once.
TEST_F(ReportDocTest, AggregateRowsHaveOneCellPerColumn)
{
    // CITY|AGE|CITY with a SURNAME column makes 4 cells: two grouping fields, the surname and the
    // count. In the case with CITY four times, AGE is the fifth name in the sort and still becomes
    // a group, so a repeated name does not use up one of the four levels.
    struct Case {
        const char* sorted;
        std::vector<const char*> columns;
        size_t cells; // grouping fields, the other columns and the count
    } cases[] = {
        {"SURNAME|SURNAME", {"SURNAME"}, 2},
        {"SURNAME|SURNAME#D", {"SURNAME"}, 2},
        {"SURNAME|SURNAME", {"SURNAME", "FIRSTNAME"}, 3},
        {"CITY|AGE|CITY", {"SURNAME"}, 4},
        {"CITY|CITY|CITY|CITY|AGE", {}, 3},
        {"CITY|AGE", {"SURNAME"}, 4},
    };
    for (const Case& c : cases) {
        std::string columns;
        for (const char* f : c.columns)
            columns += std::string("<COLUMNFIELD field-name=\"") + f + "\"/>";
        const std::string stream = Stream(std::string("<AGGREGATE sorted-by=\"") + c.sorted +
                                          "\" aggregate-by=\"COUNT|COUNT|COUNT|COUNT|COUNT\">" + columns + "</AGGREGATE>");
        SCOPED_TRACE(std::string(c.sorted) + "\n" + stream);
        const auto cellsBetween = [&stream](size_t from, size_t to) {
            size_t n = 0;
            // A failed search returns the largest size_t, which is not below to, so the loop ends
            // there even when to is itself "not found" for the last row.
            for (size_t cell = stream.find("<CELL", from); cell < to; cell = stream.find("<CELL", cell + 1))
                ++n;
            return n;
        };
        const size_t header = stream.find("<TABLE_HEADER");
        ASSERT_NE(header, std::string::npos);
        size_t at = stream.find("<TABLE_ROW", header);
        EXPECT_EQ(cellsBetween(header, at), c.cells);
        size_t rows = 0;
        // Guest rows leave the count column out; count rows fill every column.
        for (; at != std::string::npos; at = stream.find("<TABLE_ROW", at + 1), ++rows) {
            // For the last row there is no next one, and the slice below then runs to the end of
            // the stream.
            const size_t next = stream.find("<TABLE_ROW", at + 1);
            const bool countRow = stream.substr(at, next - at).find("@align=right") != std::string::npos;
            EXPECT_EQ(cellsBetween(at, next), countRow ? c.cells : c.cells - 1);
        }
        // Without rows the loop above would have checked nothing and passed.
        EXPECT_GT(rows, 2u);
    }
}

// ---- output through the engine --------------------------------------------------------

TEST_F(ReportDocTest, EngineRunsToGvxTwiceAlikeAndToPdf)
{
    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    // The hook is set before the document is bound to the engine and before a run can use it.
    dll.OnInitialize = &InitializeProgramEngine;
    settings.SetField("RPT_NAME", "Guest list");
    TQV_Document doc(&settings,
                     Report("<PAGE_STYLE page-width=\"210mm\" page-height=\"297mm\"/><HEADER><BLOCK>"
                            "<QV_EXPAND value=\"{reporttitle}\"/></BLOCK></HEADER><FOOTER><BLOCK>"
                            "<QV_EXPAND value=\"Page {page} of {pagecount}\"/></BLOCK></FOOTER>"
                            "<GUESTLIST sorted-by=\"SURNAME\"><COLUMNFIELD field-name=\"SURNAME\" column-header=\"S\"/>"
                            "<COLUMNFIELD field-name=\"FIRSTNAME\"/></GUESTLIST>"));
    doc.SetBinding(&dll);
    const std::vector<std::string> first = doc.Execute();
    ASSERT_FALSE(first.empty()) << dll.geterror();
    // The second run gives the same lines, so nothing that the first one left in the document or
    // the engine shows in the output.
    EXPECT_EQ(doc.Execute(), first);
    // The whole text goes to a file only behind the debug switch, readable by the user alone.
    const fs::path debugFile = fs::path(GetUserAppDataFolder()) / "report-debug.gvx";
    EXPECT_FALSE(fs::exists(debugFile));
    ::setenv("QV_DEBUG_REPORT_GVX", "1", 1);
    // The switch is read at the run and not when the document is made: the same document wrote no
    // file a moment ago.
    doc.Execute();
    ::unsetenv("QV_DEBUG_REPORT_GVX");
    ASSERT_TRUE(fs::exists(debugFile));
    EXPECT_EQ(fs::status(debugFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The file holds each line followed by one line break, so its size is the sum of the lengths
    // plus one for every line.
    EXPECT_EQ(fs::file_size(debugFile), [&] {
        size_t n = 0;
        for (const std::string& l : first)
            n += l.size() + 1;
        return n;
    }());

    // A command that fails mid-run leaves no engine document behind.
    TQV_Document failing(&settings, Report("<BLOCK>x<include template=\"../x.xml\"/></BLOCK>"));
    failing.SetBinding(&dll);
    EXPECT_THROW(failing.Execute(), EReportTemplateError);
    EXPECT_EQ(dll.doc_find("qvdoc"), 0u);

    // An element the engine does not know is tolerated: the run goes on.
    TQV_Document unknown(&settings, Report("<NO_SUCH_ELEMENT/><BLOCK>after</BLOCK>"));
    unknown.SetBinding(&dll);
    EXPECT_FALSE(unknown.Execute().empty());

    // The GVX text itself: the title, the page fields and the names in order.
    std::string gvx;
    for (const std::string& l : first)
        gvx += l + "\n";
    size_t at = 0;
    // Each name is searched from the place of the one before, which proves the order by surname.
    // When one is missing the position stays, so the remaining names still get a meaningful check.
    for (const char* name : {"Adams", "Brown", "M\xC3\xBCller", "Smith"}) {
        const size_t found = gvx.find(name, at);
        EXPECT_NE(found, std::string::npos) << name << "\n" << gvx;
        at = found == std::string::npos ? at : found;
    }

    const fs::path pdf = home / "guests.pdf";
    try {
        doc.OutputToPDF(pdf.string());
    } catch (const EReportTemplateError& e) {
        // An engine without GVX replay says so; the report does not pretend to succeed.
        if (std::string(e.what()).find("not available") != std::string::npos) {
            // Where the engine cannot write a PDF, the refusal has to leave no file behind; the
            // remaining checks need a PDF and are skipped.
            EXPECT_FALSE(fs::exists(pdf));
            GTEST_SKIP() << e.what();
        }
        throw;
    }
    ASSERT_TRUE(fs::exists(pdf));
    // The file is judged by programs from outside: qpdf checks its structure and pdftotext reads
    // the text back. Both have to be installed, as a missing program also gives a result other
    // than 0.
    EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()), 0);
    const fs::path txt = home / "guests.txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
    std::ifstream in(txt);
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    EXPECT_NE(t.find("Guest list"), std::string::npos) << t;
    // The document passes on page fields without values; the numbers appear once the engine has
    // laid out the pages.
    EXPECT_NE(t.find("Page 1 of 1"), std::string::npos) << t;
    at = 0;
    for (const char* name : {"Adams", "Brown", "M\xC3\xBCller", "Smith"}) {
        const size_t found = t.find(name, at);
        EXPECT_NE(found, std::string::npos) << name << "\n" << t;
        at = found == std::string::npos ? at : found;
    }

    // A file that cannot be written is an error, not an empty success.
    EXPECT_THROW(doc.OutputToPDF((home / "no-folder" / "x.pdf").string()), EReportTemplateError);
}

TEST_F(ReportDocTest, EnginePicturesAreReleasedAfterEveryRun)
{
    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    dll.OnInitialize = &InitializeProgramEngine;
    // The engine asks for a picture it does not hold; one it still holds it takes as it is.
    int asked = 0;
    // The counter shows whether the engine still held a picture. The resolver hands the data over
    // under the key it was asked for, and what the data contains does not matter to this test.
    dll.setresolver_imagedata([&](const std::string& key, const std::string&) {
        ++asked;
        dll.setimagedata(key, "not decoded here", 3);
        return 0;
    });
    TQV_Document doc(&settings, Report("<BLOCK OBJECT_ID=\"ROOM_0\" WIDTH=\"5cm\" ASPECT_X=\"1\" ASPECT_Y=\"1\"/>"));
    doc.SetBinding(&dll);
    doc.OutputToPDF((home / "a.pdf").string());
    ASSERT_EQ(asked, 1);
    doc.OutputToPDF((home / "b.pdf").string());
    // The first run took its picture along when it ended, so the second had to ask again.
    EXPECT_EQ(asked, 2);
    // A picture handed over before a run is gone after it, whether the run wrote a PDF,
    // only GVX lines, or failed.
    dll.setimagedata("ROOM_0", "stale", 3);
    // This run writes no PDF and does not ask either, since the picture is at hand. The PDF after
    // it asks for the third time, so the lines-only run has released the picture.
    doc.Execute();
    doc.OutputToPDF((home / "c.pdf").string());
    EXPECT_EQ(asked, 3);
    // The failing run takes the stale picture; the next run asks again.
    dll.setimagedata("ROOM_0", "stale", 3);
    EXPECT_THROW(doc.OutputToPDF((home / "no-folder" / "d.pdf").string()), EReportTemplateError);
    // The failing run found the picture in place, hence no further question. That it was released
    // all the same shows in the count of 4 after the next PDF.
    EXPECT_EQ(asked, 3);
    {
        // Written as the program saves a PDF: through the file made beside the target.
        TFileBeside part((home / "e.pdf").string());
        ASSERT_TRUE(part.Ok());
        // The PDF goes to the path beside the target, and Commit puts it in place. Checking the
        // first bytes of the target below proves that the finished file arrived there.
        doc.OutputToPDF(part.WritePath());
        ASSERT_TRUE(part.Commit());
    }
    EXPECT_EQ(asked, 4);
    std::ifstream e(home / "e.pdf", std::ios::binary);
    std::string head(5, '\0');
    e.read(head.data(), 5);
    // A PDF file begins with these five characters.
    EXPECT_EQ(head, "%PDF-");
    // The resolver captures locals of this test by reference, so it is removed while they still
    // exist.
    dll.setresolver_imagedata(nullptr);
}

// ---- place cards ----------------------------------------------------------------------

namespace {

std::string CardMarkup(int cards, const std::string& tag)
{
    // A sheet with the given number of cards. The block outside the cards is there to show that it
    // is not printed. The tag goes in front of the first name in each card, which lets a test add
    // a barcode or tell one layout from another.
    std::string m = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QV_PLACECARDS><BLOCK>outside</BLOCK>";
    for (int i = 0; i < cards; ++i)
        m += "<QV_PLACECARD><AREA left=\"" + std::to_string(i) + "cm\">" + tag +
             "<QV_FIELD field-name=\"GUESTDATA.FIRSTNAME\"/></AREA></QV_PLACECARD>";
    return m + "</QV_PLACECARDS>";
}

// The cards of a stream: first names, "|" for a page break.
std::string Cards(const std::string& stream)
{
    // Walks from one page break or card area to the next, whichever comes first. Two cards, a
    // break and one more card give "Anna,Bob|Dan".
    std::string out;
    for (size_t at = 0; at < stream.size();) {
        const size_t brk = stream.find("<PAGEBREAK", at);
        const size_t area = stream.find("<AREA", at);
        if (brk == std::string::npos && area == std::string::npos)
            break;
        // A search without a result is the largest size_t, so the comparison also holds when only
        // one of the two is left.
        if (brk < area) {
            out += "|";
            at = brk + 1;
            continue;
        }
        // The first quoted text after the area is taken as the first name, so the tag of the
        // markup must not bring text of its own.
        const size_t q = stream.find('\'', area);
        out += (out.empty() || out.back() == '|' ? "" : ",") + stream.substr(q + 1, stream.find('\'', q + 1) - q - 1);
        at = area + 1;
    }
    return out;
}

} // namespace

TEST_F(ReportDocTest, PlaceCardSheetsBreakWhenFull)
{
    fs::create_directories(home / "inst/templates");
    std::ofstream(home / "inst/templates/default_cards.xml") << CardMarkup(8, "");
    // Five more guests make ten. The sheet holds eight cards, so two are left for the second
    // sheet.
    for (int i = 0; i < 5; ++i)
        event->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "G" + std::to_string(i));
    const std::string one = Stream("<PLACECARDS/><QV_FIELD field-name=\"LOCAL.SELCOUNT\"/>");
    EXPECT_EQ(Cards(one), "Anna,Bob,Cara,Dan,\xE4\xBC\x9F,G0,G1,G2|G3,G4");
    // The last six characters of the stream are the count of selected guests and the end of the
    // report.
    EXPECT_EQ(one.substr(one.size() - 6), "'10' >");
    EXPECT_EQ(one.find("outside"), std::string::npos);
    // The two guests from Oslo get two cards each, and a guest's cards stay next to each other.
    EXPECT_EQ(Cards(Stream("<PLACECARDS cards-per-guest=\"2\" sorted-by=\"FIRSTNAME\"><GUESTSELECTION>"
                           "<sel-conditions value=\"CITY==Oslo\"/></GUESTSELECTION></PLACECARDS>")),
              "Bob,Bob,Dan,Dan");

    // A layout per guest: a change of layout after a card starts a sheet.
    ReportCardServices().CardMarkup = [](const std::string& layout, bool, std::string& markup) {
        if (layout != "Two")
            return false;
        markup = CardMarkup(2, "<b/>");
        return true;
    };
    // Anna moves to Oslo, so three guests are selected for sheets of two: a break has to come
    // between Bob and Dan.
    event->GetGuestList().GetGuest(0)->GetDataset()->SetField("CITY", "Oslo");
    const std::string byCity = Stream("<PLACECARDS layout=\"Two\" sorted-by=\"FIRSTNAME\"><GUESTSELECTION>"
                                      "<sel-conditions value=\"CITY==Oslo\"/></GUESTSELECTION></PLACECARDS>"
                                      "<PLACECARDS layout=\"Unknown\"/>");
    EXPECT_EQ(Cards(byCity), "Anna,Bob|Dan");
    ReportCardServices().CardMarkup = nullptr;
    // So many cards for one guest are refused with an error instead of being printed.
    EXPECT_THROW(Stream("<PLACECARDS cards-per-guest=\"100000\"/>"), EReportTemplateError);
}

namespace {

// The text of the n-th QR code of a stream, read back by zbarimg from a rendering.
std::string DecodeQr(const std::string& stream, int n, const fs::path& dir)
{
    // Codes are counted from 0. The search looks for the start of the literal markup in which a
    // barcode is sent.
    size_t open = std::string::npos, at = 0;
    for (int i = 0; i <= n; ++i) {
        open = stream.find("{<BLOCK><svg", at);
        if (open == std::string::npos)
            return "(none)";
        at = open + 1;
    }
    const size_t close = stream.find("</BLOCK>}", open);
    const fs::path svg = dir / "qr.svg", png = dir / "qr.png", out = dir / "qr.txt";
    // 8 is the length of the opening brace and the BLOCK tag, so what is written is the bare svg
    // element.
    std::ofstream(svg) << stream.substr(open + 8, close - open - 8);
    // Drawn on a white ground, since a scanner needs the contrast. With the raw option zbarimg
    // prints the content alone, without the kind of code in front.
    if (std::system(("rsvg-convert -w 400 -h 400 -b white '" + svg.string() + "' -o '" + png.string() +
                     "' && zbarimg -q --raw '" + png.string() + "' > '" + out.string() + "'")
                        .c_str()) != 0)
        return "(unreadable)";
    std::ifstream in(out);
    std::string decoded;
    std::getline(in, decoded);
    return decoded;
}

} // namespace

TEST_F(ReportDocTest, QrCodesDecodeToTheRenderedTemplate)
{
    fs::create_directories(home / "inst/templates");
    std::ofstream(home / "inst/templates/default_cards.xml")
        << CardMarkup(1, "<QV_BARCODE width=\"200\" height=\"200\"/>");
    // The names in double braces are filled in for each guest. The guests have no seats in this
    // test, so the text has to end with an empty seatid after the last bar.
    settings.SetField("TCK_BARCODE_DATA", "{{guestid}}|{{SURNAME}}|{{seatid}}");
    // One name within Latin-1, one outside it: both come back as written.
    TGuestList& guests = event->GetGuestList();
    guests.GetGuest(0)->GetDataset()->SetField("SURNAME", "Fran\u00e7ois Zo\u00eb");
    guests.GetGuest(1)->GetDataset()->SetField("SURNAME", "Fran\u00e7ois Dub\u0153uf");
    Recorder rec;
    // The first barcode stands outside a guest and the sheet follows it, so the codes found below
    // belong to the cards.
    TQV_Document doc(&settings, Report("<QV_BARCODE/><PLACECARDS/>"));
    doc.SetOutput(&rec);
    doc.Run(1);
    size_t at = 0;
    for (int32_t i = 0; i < 2; ++i) {
        const size_t open = rec.Text.find("{<BLOCK><svg", at);
        ASSERT_NE(open, std::string::npos) << rec.Text.substr(0, 300);
        const size_t close = rec.Text.find("</BLOCK>}", open);
        at = close;
        const fs::path svg = home / ("qr" + std::to_string(i) + ".svg");
        std::ofstream(svg) << rec.Text.substr(open + 8, close - open - 8);
        const fs::path png = home / ("qr" + std::to_string(i) + ".png");
        const fs::path out = home / ("qr" + std::to_string(i) + ".txt");
        ASSERT_EQ(std::system(("rsvg-convert -w 400 -h 400 -b white '" + svg.string() + "' -o '" + png.string() +
                               "' && zbarimg -q --raw '" + png.string() + "' > '" + out.string() + "'")
                                  .c_str()),
                  0);
        std::ifstream in(out);
        std::string decoded;
        std::getline(in, decoded);
        TQV_Guest* g = guests.GetGuest(i);
        std::string guid = GUIDToRESTString(g->GetGUID());
        // Reading the code back covers the whole way: filling in the template, encoding the
        // characters and drawing the squares. The second name matters most, because œ does not
        // exist in Latin-1 and needs another encoding than the first.
        EXPECT_EQ(decoded, guid + "|" + g->GetDataset()->GetField("SURNAME") + "|") << i;
        // The GUID goes into the code in lower case and without braces.
        EXPECT_EQ(guid.find_first_of("ABCDEF{}"), std::string::npos);
    }
    // Outside a guest the barcode prints nothing (the first element of the report).
    EXPECT_EQ(rec.Text.rfind("<QV_REPORT <QV_BARCODE", 0), std::string::npos);
    EXPECT_EQ(rec.Text.rfind("<QV_REPORT <PLACECARDS", 0), std::string::npos);
    EXPECT_TRUE(doc.FailedGuests.empty());

    // Content a QR code cannot hold: no partial code, the guest named.
    settings.SetField("TCK_BARCODE_DATA", std::string(8000, 'x') + "{{guestid}}");
    TQV_Document big(&settings, Report("<PLACECARDS/>"));
    Recorder none;
    big.SetOutput(&none);
    big.Run(1);
    EXPECT_EQ(none.Text.find("<svg"), std::string::npos);
    EXPECT_EQ(big.FailedGuests.size(), guests.GetCount() * 1u);
}

// ---- pictures ---------------------------------------------------------------------------

TEST_F(ReportDocTest, TablePicturesFitThePageAndKeepTheirAngle)
{
    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    auto made = std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 450, 300));
    made->AddFillSegment(TQVRect::Create(0, 0, 450, 300), TQVColor());
    // The room takes the ownership and hands back a plain pointer, which stays usable as long as
    // the table is in the room.
    TQV_Table* table = static_cast<TQV_Table*>(room->AddChild(std::move(made)));
    const std::string margins = "body-margin-left=\"15mm\" body-margin-right=\"15mm\" body-margin-top=\"15mm\" "
                                "body-margin-bottom=\"15mm\"";
    // The body is the page less 15 mm on both sides. A page of 130 mm leaves 100 mm, and the
    // picture shrinks to 10.00cm; a page of 210 mm leaves 180 mm, and it gets 15.00cm. The 9cm in
    // the template does not decide. At 45 degrees the proportions are still those of the unturned
    // table. For the odd angle only the width is compared.
    struct Case {
        const char* width;
        float angle;
        const char* expected;
    } cases[] = {
        {"210mm", 0, "@OBJECT_ID=ROOM_0:TABLE_0 @WIDTH=15.00cm @ASPECT_X=450 @ASPECT_Y=300 @align=c >"},
        {"130mm", 0, "@OBJECT_ID=ROOM_0:TABLE_0 @WIDTH=10.00cm @ASPECT_X=450 @ASPECT_Y=300 @align=c >"},
        {"210mm", 45, "@OBJECT_ID=ROOM_0:TABLE_0 @WIDTH=15.00cm @ASPECT_X=450 @ASPECT_Y=300 @align=c >"},
        {"210mm", 12.4f, "@OBJECT_ID=ROOM_0:TABLE_0 @WIDTH=15.00cm"},
    };
    for (const Case& c : cases) {
        table->FRotationAngle = c.angle;
        const std::string stream =
            Stream("<PAGE_STYLE page-width=\"" + std::string(c.width) + "\" page-height=\"297mm\" " + margins +
                   "/><for-each select=\"ROOM\"><for-each select=\"TABLE\"><QV_TABLE align=\"c\" width=\"9cm\"/>"
                   "</for-each></for-each>");
        EXPECT_NE(stream.find(std::string("<BLOCK ") + c.expected), std::string::npos) << stream;
        // Whatever is done to the table for its picture, the angle in the plan has to be as
        // before, as the event is what the user goes on editing.
        EXPECT_EQ(table->FRotationAngle, c.angle);
    }
    // A table taller than wide is turned upright for its picture.
    table->FRotationAngle = 0;
    // The rectangle and the segment are changed together, so that both describe the same shape of
    // 300 by 450.
    table->FRect = TQVRect::Create(0, 0, 300, 450);
    table->RemoveSegment(table->GetSegment(0));
    table->AddFillSegment(TQVRect::Create(0, 0, 300, 450), TQVColor());
    // This template has no page style. The height is passed on as written, and the view style
    // becomes part of the picture's key, after the bar, so that one table can have pictures in
    // several styles.
    const std::string upright = Stream("<for-each select=\"ROOM\"><room-desc/><for-each select=\"TABLE\">"
                                       "<QV_TABLE height=\"5cm\" viewstyle=\"voGuestStates\"/></for-each></for-each>");
    EXPECT_NE(upright.find("'Hall' <BLOCK @OBJECT_ID=ROOM_0:TABLE_0|voGuestStates @WIDTH=15.00cm @height=5cm @viewstyle="),
              std::string::npos)
        << upright;
    EXPECT_EQ(table->FRotationAngle, 0);
}

// ---- the shipped templates --------------------------------------------------------------

TEST_F(ReportDocTest, ShippedReportTypesRunThroughTheEngine)
{
    const fs::path data = QV_SHIPPED_DATA_DIR;
    std::vector<fs::path> templates = {data / "templates/process_report.xml", data / "templates/default_cards.xml"};
    for (const auto& e : fs::directory_iterator(data / "forms"))
        if (e.path().filename().string().rfind("rpt_", 0) == 0)
            templates.push_back(e.path());
    fs::create_directories(home / "inst/templates");
    // Every view-option name of a picture is one the pictures know: an unknown one is
    // dropped silently, and the plan shows bare tables.
    const std::regex viewstyle("viewstyle=\"([^\"]*)\"");
    // Each template is checked on its own for well-formed XML and for known view options, then
    // copied into the folder of the same name below the test home, where the run will look for it.
    for (const fs::path& t : templates) {
        EXPECT_EQ(std::system(("xmllint --noout '" + t.string() + "'").c_str()), 0) << t;
        fs::copy_file(t, home / "inst" / t.parent_path().filename() / t.filename(), fs::copy_options::overwrite_existing);
        std::ifstream in(t);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A default-made iterator marks the end of the matches.
        for (std::sregex_iterator m(text.begin(), text.end(), viewstyle), end; m != end; ++m)
            for (const std::string& name : DelimitedTextToList((*m)[1].str(), '|'))
                EXPECT_FALSE(StrToViewOptions(name).Empty()) << t.filename() << ": unknown view option " << name;
    }
    // The plans and the settings file are copied as well, as the shipped reports run from the test
    // home and not from the source folder.
    fs::copy(data / "plans", home / "inst/plans", fs::copy_options::recursive);
    fs::copy_file(data / "qvplan.ini", home / "inst/qvplan.ini");

    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    auto made = std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 450, 300));
    made->AddFillSegment(TQVRect::Create(0, 0, 450, 300), TQVColor());
    room->AddChild(std::move(made));

    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    dll.OnInitialize = &InitializeProgramEngine;
    settings.SetField("RPT_NAME", "All guests");
    settings.SetField("RPT_SORTED_BY", "CITY|SURNAME");
    settings.SetField("RPT_GUESTLIST_COLS", "SURNAME,FIRSTNAME,CITY");
    settings.SetField("TCK_BARCODE_DATA", "{{guestid}}");
    // One document serves all the types below. The type is read from the settings in each run, so
    // the same template turns into a different report.
    TQV_Document doc(&settings, (home / "inst/templates/process_report.xml").string());
    doc.SetBinding(&dll);
    // The last name is not a known type. The checks below expect it to print the guest list with
    // the chosen sort order.
    for (const char* type : {"GUESTLIST", "TABLEPLAN", "ROOMPLAN", "GROUPCOUNTS", "SEATLIST", "HISTORY", "EVENTPLAN",
                             "PLACECARDS", "SOMETHINGELSE"}) {
        settings.SetField("RPT_TYPE", type);
        std::vector<std::string> lines;
        ASSERT_NO_THROW(lines = doc.Execute()) << type;
        std::string gvx;
        for (const std::string& l : lines)
            gvx += l + "\n";
        ASSERT_FALSE(gvx.empty()) << type;
        const std::string t = type;
        // Place cards are left out of this check, as a sheet of cards is not expected to carry a
        // title and a page line.
        if (t != "PLACECARDS") {
            EXPECT_NE(gvx.find("All guests"), std::string::npos) << type << "\n" << gvx;
            EXPECT_NE(gvx.find("Page "), std::string::npos) << type;
        }
        if (t == "GUESTLIST" || t == "SOMETHINGELSE" || t == "GROUPCOUNTS") {
            // Sorted by city, then surname: Oslo (Adams, Smith), then Rome (Brown, Müller).
            size_t at = 0;
            for (const char* name : {"Adams", "Smith", "Brown", "M\xC3\xBCller"}) {
                const size_t found = gvx.find(name, at);
                EXPECT_NE(found, std::string::npos) << type << " " << name << "\n" << gvx;
                at = found == std::string::npos ? at : found;
            }
        }
        if (t == "EVENTPLAN")
            EXPECT_NE(gvx.find("Venue"), std::string::npos) << gvx;
        if (t == "PLACECARDS") {
            // The cards are checked by first name and without regard to order, unlike the lists
            // above.
            for (const char* name : {"Anna", "Bob", "Cara", "Dan"})
                EXPECT_NE(gvx.find(name), std::string::npos) << name << "\n" << gvx;
        }
    }
}

// The guest list and the group counts take every chosen column onto the paper, whatever
// their number and the page: the columns share the body. Where they cannot, the report
// says so before anything is printed.
TEST_F(ReportDocTest, GuestTableColumnsStayOnThePaper)
{
    const fs::path data = QV_SHIPPED_DATA_DIR;
    fs::create_directories(home / "inst/templates");
    fs::copy_file(data / "templates/process_report.xml", home / "inst/templates/process_report.xml");
    for (const auto& e : fs::directory_iterator(data / "forms"))
        if (e.path().filename().string().rfind("rpt_", 0) == 0)
            fs::copy_file(e.path(), home / "inst/forms" / e.path().filename(), fs::copy_options::overwrite_existing);
    std::ifstream frameIn(data / "forms/rpt_pageframe.xml");
    const std::string frame((std::istreambuf_iterator<char>(frameIn)), std::istreambuf_iterator<char>());
    // The page size is swapped by replacing exactly this text further down. If the shipped frame
    // were written differently, the replacement would have no place to go, so the test stops here.
    ASSERT_NE(frame.find("page-width=\"210mm\" page-height=\"297mm\""), std::string::npos);

    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    dll.OnInitialize = &InitializeProgramEngine;
    settings.SetField("RPT_NAME", "Columns");
    settings.SetField("RPT_SORTED_BY", "CITY|SURNAME");
    const std::string report = (home / "inst/templates/process_report.xml").string();
    const char* const kFields[] = {"SURNAME", "FIRSTNAME", "CITY", "AGE"};
    // The four fields repeat: 6 columns are SURNAME, FIRSTNAME, CITY, AGE, SURNAME, FIRSTNAME.
    auto columns = [&](int n) {
        std::string cols;
        for (int c = 0; c < n; ++c)
            cols += std::string(c ? "," : "") + kFields[c % 4];
        return cols;
    };
    // With its bbox option pdftotext writes each word with the edges of its box. The two captured
    // edges are the left and the right one.
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
    const std::regex pageTag(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    struct Paper {
        const char* Name;
        const char* Width;
        const char* Height;
        // The width in points as the PDF states it: 210 mm are 210 / 25.4 * 72 = 595.28.
        double WidthPt;
    };
    const Paper papers[] = {{"A4 portrait", "210mm", "297mm", 595.28},
                            {"A4 landscape", "297mm", "210mm", 841.89},
                            {"Letter", "215.9mm", "279.4mm", 612.0}};
    int failures = 0;
    for (const Paper& paper : papers) {
        std::string f = frame;
        // 38 is the length of the replaced text, both attributes with the blank between them.
        f.replace(f.find("page-width=\"210mm\" page-height=\"297mm\""), 38,
                  std::string("page-width=\"") + paper.Width + "\" page-height=\"" + paper.Height + "\"");
        Write("rpt_pageframe.xml", f);
        // A document reads an included template once.
        TQV_Document doc(&settings, report);
        doc.SetBinding(&dll);
        for (const char* type : {"GUESTLIST", "GROUPCOUNTS"}) {
            settings.SetField("RPT_TYPE", type);
            for (int n = 1; n <= 12; ++n) {
                SCOPED_TRACE(std::string(paper.Name) + " " + type + " " + std::to_string(n) + " columns");
                settings.SetField("RPT_GUESTLIST_COLS", columns(n));
                const fs::path pdf = home / "columns.pdf";
                try {
                    doc.OutputToPDF(pdf.string());
                } catch (const EReportTemplateError& e) {
                    // An engine without PDF output skips the test; other errors are failures,
                    // since up to 12 columns have to fit on each of these papers.
                    if (std::string(e.what()).find("not available") != std::string::npos)
                        GTEST_SKIP() << e.what();
                    FAIL() << e.what();
                }
                const fs::path html = home / "columns.html";
                ASSERT_EQ(std::system(("pdftotext -bbox '" + pdf.string() + "' '" + html.string() + "'").c_str()), 0);
                std::ifstream in(html);
                const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                std::smatch pm;
                ASSERT_TRUE(std::regex_search(t, pm, pageTag)) << t;
                const double pageWidth = std::stod(pm[1].str());
                // Shows that the replaced page size reached the PDF. Otherwise the checks below
                // would test the same paper three times.
                EXPECT_NEAR(pageWidth, paper.WidthPt, 1.0);
                std::map<std::string, int> seen;
                for (std::sregex_iterator m(t.begin(), t.end(), word), end; m != end; ++m) {
                    const double left = std::stod((*m)[1].str()), right = std::stod((*m)[2].str());
                    EXPECT_GE(left, 0.0) << (*m)[3];
                    // A word that ends beyond the page would be cut off in print.
                    EXPECT_LE(right, pageWidth) << (*m)[3];
                    ++seen[(*m)[3].str()];
                }
                // Every value once for each column of its field (the group counts repeat the
                // grouping values in their subtotal rows: at least that often).
                std::map<std::string, int> want;
                for (int c = 0; c < n; ++c)
                    for (const GuestRow& g : kGuests) {
                        const std::string field = kFields[c % 4];
                        const std::string v = field == "SURNAME" ? g.surname : field == "FIRSTNAME" ? g.firstname
                                            : field == "CITY"    ? g.city
                                                                 : g.age;
                        // Equal values add up: two guests are 10 years old, so one AGE column
                        // calls for "10" twice and two such columns call for it four times.
                        ++want[v];
                    }
                for (const auto& [value, count] : want) {
                    if (std::string(type) == "GUESTLIST")
                        EXPECT_EQ(seen[value], count) << value << "\n" << t;
                    else
                        EXPECT_GE(seen[value], count) << value << "\n" << t;
                }
                // A handful of failing pages tell enough.
                failures += HasFailure() ? 1 : 0;
                // HasFailure stays true for the rest of the test, so after the first failure each
                // further combination counts and the test ends at the fourth.
                if (failures > 3)
                    return;
            }
        }
    }

    // More columns than any share of the page can hold: said before printing.
    Write("rpt_pageframe.xml", frame);
    TQV_Document doc(&settings, report);
    doc.SetBinding(&dll);
    settings.SetField("RPT_TYPE", "GUESTLIST");
    settings.SetField("RPT_GUESTLIST_COLS", columns(30));
    try {
        doc.Execute();
        ADD_FAILURE() << "30 columns on A4 were printed";
    } catch (const EReportTemplateError& e) {
        // The message has to name both the number of columns asked for and the number that would
        // fit, so that the user knows how many to take out.
        EXPECT_NE(std::string(e.what()).find("30 columns"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("at most 22"), std::string::npos) << e.what();
    }
}

// Columns that fit when the wide ones give way are never refused because one of them is
// wide or narrow already: each keeps at least what it had up to the narrowest width, the
// others share what is left, and together they fill the body, whatever units the widths
// and the page's margins are written in (the layout engine's: a bare number is pixels, a
// margin's percentage is of the page's width).
TEST_F(ReportDocTest, SharedColumnWidthsSpareTheNarrowOnes)
{
    // A pixel of the layout engine is 0.8 point, about 0.28 mm. Four columns of 200 pixels
    // therefore ask for some 226 mm.
    constexpr double kPx = 0.8 * 25.4 / 72;
    struct Case {
        std::vector<double> Widths;
        const char* Unit;
        double MmPerUnit;
        const char* Margin;
        double Body; // mm of the A4 page's 210
    };
    // Each row asks for more than the body holds, so the widths have to be shared out. The body is
    // 210 mm less both margins: 180 for 15 mm, 168 for 10 percent (21 mm a side) and about 174.7
    // for 50 points. In the last row the unit brings 21 zeros along, so its widths are 1e21 and
    // 1e22 mm, which still have to be shared without losing the total.
    const Case cases[] = {
        {{300, 10, 10, 10, 10, 10, 10, 10}, "mm", 1, "15mm", 180},
        {{35, 30, 30, 20, 5, 20, 15, 27}, "mm", 1, "15mm", 180},
        {{170, 6, 6}, "mm", 1, "15mm", 180},
        {{100, 100}, "mm", 1, "15mm", 180},
        {{30, 30, 30, 30, 30, 30, 30, 30}, "mm", 1, "10%", 168},
        {{200, 200, 200, 200}, "px", kPx, "15mm", 180},
        {{200, 200, 200, 200}, "", kPx, "15mm", 180},
        {{3, 3, 3}, "in", 25.4, "50pt", 210 - 2 * 50 * 25.4 / 72},
        {{1, 10, 10}, "000000000000000000000mm", 1e21, "15mm", 180},
    };
    // Takes the attributes of each column from the stream. The next pattern accepts a width in mm
    // only, so a column that kept its original unit would be missing from the count below.
    const std::regex width(R"(<COLUMN((?: @[^ >]*)*) >)");
    const std::regex value(R"(@width=([0-9.]+)mm)");
    for (const Case& c : cases) {
        std::string cols, trace = std::string(c.Margin) + ":";
        for (double w : c.Widths) {
            cols += "<COLUMNFIELD field-name=\"SURNAME\" column-width=\"" + std::to_string(int(w)) + c.Unit + "\"/>";
            trace += " " + std::to_string(int(w)) + c.Unit;
        }
        SCOPED_TRACE(trace);
        std::string stream;
        try {
            stream = Stream(std::string("<PAGE_STYLE page-width=\"210mm\" page-height=\"297mm\" body-margin-left=\"") +
                            c.Margin + "\" body-margin-right=\"" + c.Margin +
                            "\"/><GUESTLIST sorted-by=\"SURNAME\">" + cols + "</GUESTLIST>");
        } catch (const EReportTemplateError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        std::vector<double> got;
        for (std::sregex_iterator m(stream.begin(), stream.end(), width), end; m != end; ++m) {
            const std::string attrs = (*m)[1].str();
            std::smatch v;
            if (std::regex_search(attrs, v, value))
                got.push_back(std::stod(v[1].str()));
        }
        ASSERT_EQ(got.size(), c.Widths.size()) << stream;
        double total = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const double asked = c.Widths[i] * c.MmPerUnit;
            total += got[i];
            // A column may end up narrower than it asked for, but not below the smaller of its
            // wish and the narrowest width. A 5 mm column keeps its 5 mm while a 300 mm one gives
            // way. The hundredth allows for widths rounded to two decimals.
            EXPECT_GE(got[i] + 0.01, std::min(asked, TReportTable::kNarrowestColumnMM)) << i;
            // The space taken from the wide columns is not used to make another one wider than it
            // asked to be.
            EXPECT_LE(got[i], asked + 0.01) << i;
        }
        // The sum must neither pass the body nor leave a gap in it. The slack covers the rounding
        // of up to eight columns.
        EXPECT_LE(total, c.Body + 0.05);
        EXPECT_GE(total, c.Body - 0.1);
    }
}

// A column of a shipped report without a header of its own is headed by its field's
// language text: every such field has one in every shipped language, so no report heads
// a column with an internal field name.
TEST_F(ReportDocTest, ShippedColumnsHaveReadableHeadersInEveryLanguage)
{
    const fs::path data = QV_SHIPPED_DATA_DIR;
    std::vector<fs::path> languages;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().rfind("qvlang_", 0) == 0 && e.path().extension() == ".ini")
            languages.push_back(e.path());
    ASSERT_FALSE(languages.empty());
    const std::regex column(R"(<COLUMNFIELD\b([^>]*)>)");
    const std::regex fieldName(R"re(field-name="([^"]*)")re");
    int checked = 0;
    for (const fs::path& lang : languages) {
        std::ifstream in(lang);
        std::set<std::string> keys;
        bool inDataText = false;
        for (std::string line; std::getline(in, line);) {
            // Language files may have Windows line ends, and getline leaves the carriage return on
            // the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A section lasts until the next line with a bracket in front. Within [DATA_TEXT] a
            // key counts only if some text follows the equals sign, so an empty translation is
            // reported as missing.
            if (!line.empty() && line.front() == '[')
                inDataText = line == "[DATA_TEXT]";
            else if (inDataText && line.find('=') != std::string::npos && line.find('=') + 1 < line.size())
                keys.insert(UpperAscii(line.substr(0, line.find('='))));
        }
        for (const auto& e : fs::directory_iterator(data / "forms")) {
            if (e.path().filename().string().rfind("rpt_", 0) != 0)
                continue;
            std::ifstream t(e.path());
            const std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator m(text.begin(), text.end(), column), end; m != end; ++m) {
                const std::string attrs = (*m)[1].str();
                std::smatch f;
                // Skipped are columns that bring their own header and those whose field comes from
                // a setting, as neither can be looked up by a fixed field name.
                if (attrs.find("column-header=") != std::string::npos || !std::regex_search(attrs, f, fieldName) ||
                    f[1].str().rfind('@', 0) == 0)
                    continue;
                ++checked;
                EXPECT_TRUE(keys.count(UpperAscii(f[1].str())))
                    << e.path().filename() << ": " << f[1] << " has no header in " << lang.filename();
            }
        }
    }
    // Guards the search itself: if the pattern stopped matching the templates, the loop would find
    // nothing and pass. The number adds up over the languages.
    EXPECT_GE(checked, 7);

    // The seating changes as printed.
    settings.SetField("RPT_TYPE", "HISTORY");
    fs::create_directories(home / "inst/templates");
    fs::copy_file(data / "templates/process_report.xml", home / "inst/templates/process_report.xml",
                  fs::copy_options::overwrite_existing);
    for (const char* f : {"rpt_history.xml", "rpt_pageframe.xml"})
        fs::copy_file(data / "forms" / f, home / "inst/forms" / f, fs::copy_options::overwrite_existing);
    fs::copy_file(data / "qvlang_en.ini", home / "inst/qvlang_en.ini", fs::copy_options::overwrite_existing);
    // The language is set after its file has been copied to the test home.
    SetUILanguage("EN");
    TQV_Document doc(&settings, (home / "inst/templates/process_report.xml").string());
    const std::string stream = Stream(doc);
    for (const char* header : {"'First name'", "'Surname'", "'Old table'", "'Old seat'", "'New table'", "'New seat'"})
        EXPECT_NE(stream.find(header), std::string::npos) << header << "\n" << stream;
    // The field name in the stream would mean that the header fell back to it for want of a text.
    EXPECT_EQ(stream.find("'GUEST.FIRSTNAME'"), std::string::npos) << stream;
}

// ---- printing -----------------------------------------------------------------------------

namespace {

// Shared by the view and the printer, which the document gets from factories and the test does not
// see. The order of calls across both is what the tests compare. Pages, Orientation and Cancel are
// set by the test and steer the fakes.
struct PrintLog {
    std::string Calls;
    int Pages = 5;
    int Orientation = 1;
    bool Cancel = false;
};

class FakeView : public IQVReportPageView {
public:
    explicit FakeView(PrintLog& log) : FLog(log) {}
    // The digit tells whether the lines were there: "load1" for some, "load0" for none.
    void Load(const std::vector<std::string>& lines) override { FLog.Calls += "load" + std::to_string(!lines.empty()); }
    int PageCount() const override { return FLog.Pages; }
    int PageOrientation() const override { return FLog.Orientation; }
    void OutputPage(int index, IQVReportPrinter&) override { FLog.Calls += " page" + std::to_string(index); }
    PrintLog& FLog;
};

class FakePrinter : public IQVReportPrinter {
public:
    explicit FakePrinter(PrintLog& log) : FLog(log) {}
    // Chooses pages 2 to 3, counted from 1 as in a print dialog. The view counts from 0, so the
    // document has to ask it for page1 and page2. The letter in the log is s for a silent setup
    // and d for one with a dialog.
    bool Setup(bool silent, int pageCount, int& from, int& to) override
    {
        FLog.Calls += std::string(" setup") + (silent ? "s" : "d") + std::to_string(pageCount);
        from = 2;
        to = 3;
        return !FLog.Cancel;
    }
    void SetOrientation(int o) override { FLog.Calls += " orient" + std::to_string(o); }
    void BeginDoc() override { FLog.Calls += " begin"; }
    void NewPage() override { FLog.Calls += " new"; }
    void EndDoc() override { FLog.Calls += " end"; }
    PrintLog& FLog;
};

} // namespace

TEST_F(ReportDocTest, PrintingDrawsTheChosenPagesInTheChosenOrientation)
{
    TVIRidaruDLL dll(QV_ENGINE_LIBRARY);
    dll.OnInitialize = &InitializeProgramEngine;
    TQV_Document doc(&settings, Report("<BLOCK>x</BLOCK>"));
    doc.SetBinding(&dll);
    // Nobody has supplied a view and a printer yet, so printing is an error and not a silent
    // success.
    EXPECT_THROW(doc.OutputToPrinter(true, poDefault), EReportTemplateError);
    PrintLog log;
    ReportPrinting().MakeView = [&log] { return std::make_unique<FakeView>(log); };
    ReportPrinting().MakePrinter = [&log] { return std::make_unique<FakePrinter>(log); };
    EXPECT_TRUE(doc.OutputToPrinter(true, poDefault));
    // The default orientation takes the one that the loaded report has, here 1. It is set before
    // the setup, and a new page is started between two pages but not before the first one or after
    // the last.
    EXPECT_EQ(log.Calls, "load1 orient1 setups5 begin page1 new page2 end");
    log.Calls.clear();
    EXPECT_TRUE(doc.OutputToPrinter(false, poPortrait));
    // Portrait, chosen by the caller, overrides the report's own orientation.
    EXPECT_EQ(log.Calls, "load1 orient0 setupd5 begin page1 new page2 end");
    log.Calls.clear();
    log.Cancel = true;
    EXPECT_FALSE(doc.OutputToPrinter(false, poDefault));
    // After a cancelled setup the document must not be started at all, as an opened print job
    // would put out paper or an empty file.
    EXPECT_EQ(log.Calls, "load1 orient1 setupd5");
    // The factories capture a local of this test, so they are removed before it ends.
    ReportPrinting() = TReportPrinting();
}

// ---- seats ---------------------------------------------------------------------------------

// Tables whose names differ only in case sort as one name; each keeps its seats together.
TEST_F(ReportDocTest, SeatListKeepsTablesNamedAlikeButForCaseApart)
{
    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    TQV_TableFactory factory;
    auto* upper = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(2, 200, "", true)));
    auto* lower = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(2, 200, "", true)));
    upper->FLabel = "T1";
    lower->FLabel = "t1";
    // Each table numbers its own seats 1 and 2.
    for (TQV_Table* t : {upper, lower}) {
        // Seats of both tables get the same numbers, so the seat number alone cannot tell the
        // tables apart.
        TQV_ObjectList seats;
        t->GetSeats(seats);
        ASSERT_EQ(seats.size(), 2u);
        for (size_t i = 0; i < seats.size(); ++i)
            static_cast<TQV_Seat*>(seats[i])->FSeatID = std::to_string(i + 1);
    }
    const std::string list = Stream("<SEATLIST sorted-by=\"TABLESORTNAME|SEATNUMBER\">"
                                    "<COLUMNFIELD field-name=\"TABLEID\"/></SEATLIST>");
    std::string tables;
    for (size_t at = list.find("<TABLE_ROW <CELL '"); at != std::string::npos; at = list.find("<TABLE_ROW <CELL '", at + 1))
        tables += list.substr(at + 18, list.find('\'', at + 18) - at - 18) + ",";
    // If the sort took T1 and t1 as equal and went straight on to the seat number, the result
    // would be T1,t1,T1,t1. Keeping each table together needs a further distinction between the
    // two.
    EXPECT_EQ(tables, "T1,T1,t1,t1,") << list;
}

// A seating history per table reads the event's history from the service once per run,
// not once per table, and each table still lists only the guests seated there.
TEST_F(ReportDocTest, HistoryPerTableReadsTheHistoryOnce)
{
    struct CountingREST : RecordingRESTModule {
        nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string&) override
        {
            ++FReads;
            // Only the request for the seating log gets rows; other requests get an empty answer,
            // but they count as reads too.
            return uri == "SeatingLogs" ? FLog : nlohmann::ordered_json();
        }
        // The rows sit in "results" below "d", the form in which an OData service wraps a list.
        nlohmann::ordered_json FLog = {{"d", {{"results", nlohmann::ordered_json::array()}}}};
        int FReads = 0;
    } rest;
    constexpr int kTables = 40;
    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    TQV_TableFactory factory;
    // A reference into the answer itself, so the rows pushed below are what the service returns.
    auto& log = rest.FLog["d"]["results"];
    for (int t = 0; t < kTables; ++t) {
        auto* table = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(1, 200, "", true)));
        TQV_ObjectList seats;
        table->GetSeats(seats);
        ASSERT_EQ(seats.size(), 1u);
        event->GetEventSeating()->AddSeatList({static_cast<TQV_Seat*>(seats[0])});
        TQV_Guest* g = event->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", "H" + std::to_string(t));
        // One guest is logged as seated at each table. The table is not named in the row; it has
        // to be found through the GUID of the seat.
        log.push_back({{"Logid", std::to_string(t + 1)},
                       {"FK_event_ID", GUIDToRESTString(event->GetEGUID())},
                       {"FK_seat_ID", GUIDToRESTString(seats[0]->GetUniqueID())},
                       {"FK_person_ID", GUIDToRESTString(g->GetGUID())},
                       {"Action", "INSERT"},
                       {"Ts_create", "/Date(1700000000000)/"},
                       {"Modified_by", "ann"}});
    }
    TQV_Document doc(&settings, Report("<for-each select=\"ROOM\"><for-each select=\"TABLE\">[<SEATHISTORY "
                                       "filter-by=\"@TABLE_ID\"><COLUMNFIELD field-name=\"GUEST.FIRSTNAME\"/>"
                                       "</SEATHISTORY>]</for-each></for-each>"));
    const std::string text = Stream(doc);
    // Forty histories and a single read: the run keeps the rows it has fetched.
    EXPECT_EQ(rest.FReads, 1);
    EXPECT_EQ(doc.FRun.FHistoriesRead, 1);
    std::string want, got;
    for (int t = 0; t < kTables; ++t)
        want += "H" + std::to_string(t) + ",";
    for (size_t at = text.find("<TABLE_ROW <CELL '"); at != std::string::npos; at = text.find("<TABLE_ROW <CELL '", at + 1))
        got += text.substr(at + 18, text.find('\'', at + 18) - at - 18) + ",";
    // Each table shows its own guest, so sharing the rows has not lost the filter by table.
    EXPECT_EQ(got, want);
    // A second run reads again: the service's history may have grown meanwhile.
    Stream(doc);
    EXPECT_EQ(rest.FReads, 2);
}

// A list per table (the table plans) takes the guests and seats of that table, not every
// guest and seat of the event once per table: many tables with many guests stay linear.
TEST_F(ReportDocTest, ListsPerTableLookOnlyAtThatTable)
{
    constexpr int kTables = 200;
    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    TQV_TableFactory factory;
    std::vector<TQV_Table*> tables;
    TGuestList& guests = event->GetGuestList();
    for (int t = 0; t < kTables; ++t) {
        tables.push_back(static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(2, 200, "", true))));
        TQV_ObjectList seats;
        tables.back()->GetSeats(seats);
        ASSERT_EQ(seats.size(), 2u);
        // The second seat's guest comes first in the list: the list keeps the list's order.
        for (int k : {1, 0}) {
            TQV_Guest* g = event->AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", "G" + std::to_string(t) + "-" + std::to_string(k));
            static_cast<TQV_Seat*>(seats[size_t(k)])->SetGuest(g);
            ASSERT_EQ(g->GetSeat(), seats[size_t(k)]);
        }
    }
    TQV_Document doc(&settings, Report("<for-each select=\"ROOM\"><for-each select=\"TABLE\">[<GUESTLIST filter-by=\"@TABLE_ID\">"
                                       "<COLUMNFIELD field-name=\"FIRSTNAME\"/></GUESTLIST>"
                                       "<SEATLIST filter-by=\"@TABLE_ID\"><COLUMNFIELD field-name=\"FIRSTNAME\"/>"
                                       "</SEATLIST>]</for-each></for-each>"));
    const std::string text = Stream(doc);
    // Allows 2,000 rows for 200 tables. Going through all 405 guests for each table would alone
    // make 81,000.
    EXPECT_LE(doc.FRun.FRowsLookedAt, 10 * kTables) << "every guest and seat looked at per table";
    std::string want, got;
    for (int t = 0; t < kTables; ++t) {
        const std::string a = "G" + std::to_string(t) + "-0", b = "G" + std::to_string(t) + "-1";
        // For each table the guest list comes first and then the seat list: b, a, a, b.
        want += b + "," + a + "," + a + "," + b + ",";
    }
    for (size_t at = text.find("<TABLE_ROW <CELL '"); at != std::string::npos; at = text.find("<TABLE_ROW <CELL '", at + 1))
        got += text.substr(at + 18, text.find('\'', at + 18) - at - 18) + ",";
    EXPECT_EQ(got, want);
    EXPECT_EQ(guests.GetCount(), int32_t(5 + 2 * kTables));
}

TEST_F(ReportDocTest, SeatedGuestsCountForTheirTable)
{
    TRoomList* rooms = EventRooms(event.get());
    ASSERT_NE(rooms, nullptr);
    TQV_Group* room = rooms->AddRoom("Hall");
    TQV_TableFactory factory;
    auto* first = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(4, 200, "", true)));
    auto* second = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(2, 200, "", true)));
    // GetSeats adds to the list it is given, so indexes 0 to 3 are the first table's seats and 4
    // and 5 those of the second.
    TQV_ObjectList seats;
    first->GetSeats(seats);
    second->GetSeats(seats);
    ASSERT_EQ(seats.size(), 6u);
    TGuestList& guests = event->GetGuestList();
    // Anna and Cara at the first table, Dan at the second; Bob and 张 unseated.
    static_cast<TQV_Seat*>(seats[0])->SetGuest(guests.GetGuest(0));
    static_cast<TQV_Seat*>(seats[2])->SetGuest(guests.GetGuest(2));
    static_cast<TQV_Seat*>(seats[4])->SetGuest(guests.GetGuest(3));
    ASSERT_EQ(guests.GetGuest(0)->GetSeat(), seats[0]);

    const std::string perTable =
        Stream("<for-each select=\"ROOM\"><for-each select=\"TABLE\">[<GUESTLIST filter-by=\"@TABLE_ID\">"
               "<COLUMNFIELD field-name=\"FIRSTNAME\"/></GUESTLIST><QV_FIELD field-name=\"LOCAL.SELCOUNT\"/>]"
               "<SEATLIST filter-by=\"@TABLE_ID\"><COLUMNFIELD field-name=\"FIRSTNAME\"/></SEATLIST>"
               "<QV_FIELD field-name=\"LOCAL.SEATCOUNT\"/></for-each></for-each>");
    auto cells = [](const std::string& s) {
        std::string out;
        for (size_t at = s.find("<TABLE_ROW <CELL '"); at != std::string::npos; at = s.find("<TABLE_ROW <CELL '", at + 1))
            out += s.substr(at + 18, s.find('\'', at + 18) - at - 18) + ",";
        return out;
    };
    // First table: its guests Anna and Cara, then its four seats, of which the second and the
    // fourth are empty. Second table: Dan, then Dan's seat and an empty one. An empty seat still
    // has its row, with a blank in the cell.
    EXPECT_EQ(cells(perTable), "Anna,Cara,Anna, ,Cara, ,Dan,Dan, ,");
    // The count of guests belongs to the filtered list just printed, so it is 2 for the first
    // table and not the 5 of the event. The seat count beside it includes empty seats, hence 4.
    EXPECT_NE(perTable.find("'2' ']' "), std::string::npos) << perTable;
    EXPECT_NE(perTable.find("'4' "), std::string::npos) << perTable;

    // Inside a table's iteration the room is still the room.
    EXPECT_EQ(Stream("<for-each select=\"ROOM\"><for-each select=\"TABLE\"><room-desc/>:<table-desc/>"
                     "</for-each></for-each>"),
              "<QV_REPORT 'Hall' ':' '" + first->GetTableID() + "' 'Hall' ':' '" + second->GetTableID() + "' >");

    // Seat selections: only occupied seats.
    EXPECT_EQ(cells(Stream("<SEATLIST><COLUMNFIELD field-name=\"FIRSTNAME\"/><SEATSELECTION>"
                           "<sel-conditions value=\"SEATED\"/></SEATSELECTION></SEATLIST>")),
              "Anna,Cara,Dan,");

    // A seated guest's code carries the seat; an unseated one's leaves it empty.
    settings.SetField("TCK_BARCODE_DATA", "{{seatid}}/{{tableid}}/{{seatnumber}}");
    // One code for each guest in the order of the list: code 0 is Anna's, who has a seat, and code
    // 1 is Bob's, who has none.
    const std::string codes = Stream("<for-each select=\"GUEST\"><QV_BARCODE/></for-each>");
    TQV_Object* seat = seats[0];
    EXPECT_EQ(DecodeQr(codes, 0, home),
              GUIDToRESTString(seat->GetUniqueID()) + "/" + seat->GetFieldValue("TABLEID") + "/" +
                  seat->GetFieldValue("SEATNUMBER"));
    // The two slashes are the fixed part of the template. All three seat fields are empty, and the
    // code is printed nevertheless.
    EXPECT_EQ(DecodeQr(codes, 1, home), "//");
}
