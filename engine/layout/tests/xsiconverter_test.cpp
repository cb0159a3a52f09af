/*
 * Feeds small setup texts to the shared XSI converter, compares the style markup it builds, and
 * reads some of that markup back through the style collector. The fixture points the global
 * XSIPATH property at a temporary folder, writes the text there as SETUP.XSI and asks for it by
 * name, so its tests go through the real file lookup. A conversion leaves its output in the
 * converter's Result(), which is shared state and has to be read before the next conversion.
 */
#include "layout/xsiconverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "api/docmanager.h"
#include "api/hostsetup.h"
#include "layouttestutil.h"

using namespace qvt;
namespace fs = std::filesystem;

namespace {

class XsiConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's files.
        // Tests within one process reuse the path in turn, after TearDown has removed it.
        dir_ = fs::temp_directory_path() / ("qv_xsi_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        PrintManager().SetGlobalProperty(u"XSIPATH", uwstring::fromUTF8(dir_.string()));
    }
    void TearDown() override {
        // XSIPATH outlives the fixture; left set, it would send later tests in this process to a
        // deleted folder.
        PrintManager().SetGlobalProperty(u"XSIPATH", u"");
        fs::remove_all(dir_);
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    // The converter's answer and result for a file of that text.
    std::string Convert(const std::string& text, bool* ok = nullptr, uwstring* error = nullptr) {
        // The name asked for below is "setup", in lower case and without extension, so these tests
        // also check that the converter gets from it to SETUP.XSI.
        Write("SETUP.XSI", text);
        const bool answer = XsiConverter().Convert(u"setup", error);
        if (ok) *ok = answer;
        return XsiConverter().Result().ToUTF8();
    }

    fs::path dir_;
};

// Page attributes expected for a master that sets nothing itself, in output order, since one test
// compares the whole string. Body top less header top is 31.75 - 12.70 = 19.05mm, the default room
// for header and separation, on which the negative margin test depends.
const char kDefaultPage[] =
    " body-margin-left=\"36.0pt\" body-margin-right=\"36.0pt\" body-margin-top=\"31.75mm\""
    " body-margin-bottom=\"31.75mm\" background-margin-left=\"0.0pt\" background-margin-right=\"0.0pt\""
    " background-margin-top=\"0.0pt\" background-margin-bottom=\"0.0pt\" header-margin-left=\"36.0pt\""
    " header-margin-right=\"36.0pt\" header-margin-top=\"12.70mm\" footer-margin-left=\"36.0pt\""
    " footer-margin-right=\"36.0pt\" footer-height=\"25.40mm\"";

TEST(XsiLength, ParsesAndFormats) {
    // Lengths are in thousandths of a point: 1in is 72000, 20mm is 20 / 25.4 * 72000 = 56693
    // rounded, and 3tw is 3 * 50 = 150. A bare number counts as points, and a decimal comma is
    // accepted. Percentages are taken of the reference, and 50% of 7 gives 3, not 4. An unknown
    // unit or a text without a number gives 0.
    const struct {
        int32_t reference;
        const char16_t* text;
        int32_t expected;
    } parses[] = {{0, u"20mm", 56693},  {0, u" 1 in ", 72000}, {0, u"2cm", 56693},  {0, u"3tw", 150},
                  {0, u"36", 36000},    {0, u"12px", 0},       {0, u"10,5", 10500}, {0, u"", 0},
                  {1000, u"50%", 500},  {-100, u"120%", -120}, {7, u"50%", 3},      {0, u"abc pt", 0}};
    for (const auto& c : parses)
        EXPECT_EQ(ParseXsiLength(c.reference, c.text), c.expected) << uwstring(c.text).ToUTF8();
    EXPECT_EQ(FormatXsiLength(90000, u"mm").ToUTF8(), "31.75mm");
    EXPECT_EQ(FormatXsiLength(14000, u"pt").ToUTF8(), "14.00pt");
    EXPECT_EQ(FormatXsiLength(72000, u"IN").ToUTF8(), "1.00IN");
    EXPECT_EQ(FormatXsiLength(100, u"tw").ToUTF8(), "2.00tw");
    // One minus sign, from the number.
    EXPECT_EQ(FormatXsiLength(-56693, u"mm").ToUTF8(), "-20.00mm");
    // The whole part is 0 here, so the sign would be lost if it were taken from that part alone.
    EXPECT_EQ(FormatXsiLength(-50, u"pt").ToUTF8(), "-0.05pt");
}

TEST_F(XsiConverterTest, NegativeMarginsKeepOneSignAndANegativeFontSizeIsRefused) {
    const std::string result = Convert(
        "<xsl:stylesheet><PAGE MASTER-NAME=\"first\" PAGE-MARGIN-TOP=\"-20mm\"/></xsl:stylesheet>");
    // The top margin of -20mm becomes the header margin; the body starts 19.05mm lower, at
    // -0.95mm.
    EXPECT_NE(result.find("header-margin-top=\"-20.00mm\""), std::string::npos) << result;
    EXPECT_NE(result.find("body-margin-top=\"-0.95mm\""), std::string::npos) << result;  // 20.05mm of header above
    EXPECT_EQ(result.find("--"), std::string::npos) << result;

    bool ok = true;
    uwstring error;
    const std::string refused = Convert(
        "<xsl:stylesheet><PAGE MASTER-NAME=\"first\" FONT-SIZE=\"-10\"/></xsl:stylesheet>", &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(refused, "");
    EXPECT_NE(error.ToUTF8().find("FONT-SIZE is negative"), std::string::npos) << error.ToUTF8();
}

TEST_F(XsiConverterTest, DefaultMastersGiveTheDefaultStyle) {
    bool ok = false;
    const std::string result = Convert(
        "<xsl:stylesheet><PAGE MASTER-NAME=\"first\"/><PAGE MASTER-NAME=\"even\"/></xsl:stylesheet>", &ok);
    EXPECT_TRUE(ok);
    // The "even" master comes out as page "second". The comparison is exact, so it also fixes the
    // attribute order, the font defaults and the self-closing page elements.
    EXPECT_EQ(result, std::string("<documentstyle font-name=\"Arial\" font-size=\"12.000000pt\">") +
                          "<pagestyle page=\"first\"" + kDefaultPage + "/><pagestyle page=\"second\"" + kDefaultPage +
                          "/></documentstyle>");
}

TEST_F(XsiConverterTest, MastersComputeMarginsFontAndLineHeight) {
    const std::string result = Convert(
        "<?xml version=\"1.0\"?>\n<xsl:stylesheet>"
        "<PAGE master-name=\"FIRST\" PAGE-MARGIN-TOP=\"20mm\" HEADER-SIZE=\"10mm\" HEADER-SEPARATION=\"5mm\""
        " FONT-SIZE=\"10,5\" LINE-HEIGHT=\"120%\" PAPERBIN=\"PAPERBIN2\" PAGE-WIDTH=\"210mm\"/>"
        "<PAGE MASTER-NAME=\"even\" FONT-SIZE=\" \" LINE-HEIGHT=\"14pt\"/></xsl:stylesheet>");
    EXPECT_NE(result.find("<documentstyle page-width=\"210mm\" font-name=\"Arial\" font-size=\"10.500000pt\">"),
              std::string::npos)
        << result;
    const std::string first = result.substr(0, result.find("page=\"second\""));
    // 20mm margin + 10mm header + 5mm separation = 35mm.
    EXPECT_NE(first.find("body-margin-top=\"35.00mm\""), std::string::npos) << first;
    EXPECT_NE(first.find("header-margin-top=\"20.00mm\""), std::string::npos);
    // A percentage line height is passed on as written, while the absolute 14pt of the second page
    // is reformatted to 14.00pt.
    EXPECT_NE(first.find("line-height=\"120%\" paperbin=\"PAPERBIN2\"/>"), std::string::npos);
    EXPECT_NE(result.find("line-height=\"14.00pt\""), std::string::npos);

    // A line height of 0 drops the attribute. The masters are P elements here and PAGE elements
    // above; both are accepted.
    const std::string zero =
        Convert("<xsl:stylesheet><P MASTER-NAME=\"first\" LINE-HEIGHT=\"0pt\"/><P MASTER-NAME=\"even\"/></xsl:stylesheet>");
    EXPECT_EQ(zero.find("line-height"), std::string::npos);
}

// The style is markup the engine reads back: its numbers keep their point whatever the
// process locale.
TEST_F(XsiConverterTest, FontSizeKeepsItsPointUnderACommaLocale) {
    qvt::testing::TCommaDecimalLocale comma;
    ASSERT_TRUE(comma.active);
    const std::string result =
        Convert("<xsl:stylesheet><PAGE MASTER-NAME=\"first\" FONT-SIZE=\"10.5\"/></xsl:stylesheet>");
    EXPECT_NE(result.find("font-size=\"10.500000pt\""), std::string::npos) << result;
}

TEST_F(XsiConverterTest, MissingEvenMasterRepeatsTheLastElement) {
    bool ok = false;
    const std::string result = Convert(
        "<xsl:stylesheet><P MASTER-NAME=\"first\"/><P MASTER-NAME=\"odd\" PAGE-MARGIN-LEFT=\"1in\"/></xsl:stylesheet>",
        &ok);
    EXPECT_TRUE(ok);
    // No master is called "even", so page "second" takes the last one, "odd". Its 1in margin is
    // passed on as written, not as 1.00in.
    const std::string second = result.substr(result.find("page=\"second\""));
    EXPECT_NE(second.find("body-margin-left=\"1in\""), std::string::npos) << second;
}

TEST_F(XsiConverterTest, FilesThatAreNeitherFormGiveAnEmptyResult) {
    bool ok = false;
    // The version attribute on the root keeps this text from counting as an XSI setup. Like an
    // empty or missing file, it gives an empty result but still answers true: having nothing to
    // convert is no error.
    EXPECT_EQ(Convert("<xsl:stylesheet version=\"1.0\"><P MASTER-NAME=\"first\"/></xsl:stylesheet>", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Convert("", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(XsiConverter().Convert(u"nosuchsetup", nullptr));
    EXPECT_TRUE(XsiConverter().Result().isEmpty());
}

TEST_F(XsiConverterTest, NamesLeavingTheFoldersAreRefused) {
    Write("SETUP.XSI", "<xsl:stylesheet><P MASTER-NAME=\"first\"/></xsl:stylesheet>");
    fs::create_directories(dir_ / "sub");
    // A refusal answers false with a message, unlike a missing file, which answers true. The names
    // cover a plain step up, one behind an existing folder, an absolute path and a backslash form.
    for (const char16_t* name : {u"../setup", u"sub/../../setup", u"/etc/passwd", u"..\\setup"}) {
        uwstring error;
        EXPECT_FALSE(XsiConverter().Convert(name, &error)) << uwstring(name).ToUTF8();
        EXPECT_TRUE(XsiConverter().Result().isEmpty());
        EXPECT_NE(error.ToUTF8().find("refused"), std::string::npos);
    }
}

TEST_F(XsiConverterTest, StyleXmlIsRewrittenWithEscapedValues) {
    bool ok = false;
    const std::string result = Convert(
        "<documentstyle font-name='A&amp;B \"x\" &lt;y'><!-- note --><pagestyle page=\"first\">text</pagestyle>"
        "</documentstyle>",
        &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(result,
              "<documentstyle font-name=\"A&amp;B &quot;x&quot; &lt;y\"><pagestyle page=\"first\"></pagestyle>"
              "</documentstyle>");
    TUWArgStringList doc, first, second;
    bool success = false;
    StyleCollector().ParseText(XsiConverter().Result(), doc, first, second, success);
    ASSERT_TRUE(success);
    bool found = false;
    EXPECT_EQ(doc.GetValue(u"font-name", found).ToUTF8(), "A&B \"x\" <y");
}

TEST_F(XsiConverterTest, XsiValuesAreEscaped) {
    Convert("<xsl:stylesheet><P MASTER-NAME=\"first\" FONT-FAMILY=\"&lt;&amp;&quot;\"/></xsl:stylesheet>");
    TUWArgStringList doc, first, second;
    bool success = false;
    StyleCollector().ParseText(XsiConverter().Result(), doc, first, second, success);
    ASSERT_TRUE(success) << XsiConverter().Result().ToUTF8();
    bool found = false;
    EXPECT_EQ(doc.GetValue(u"font-name", found).ToUTF8(), "<&\"");
}

TEST_F(XsiConverterTest, MalformedXmlReportsWhereItFailed) {
    bool ok = true;
    uwstring error;
    EXPECT_EQ(Convert("<documentstyle><pagestyle></documentstyle>", &ok, &error), "");
    EXPECT_FALSE(ok);
    const std::string report = error.ToUTF8();
    EXPECT_EQ(report.rfind("InText: <?xml", 0), 0u) << report;
    EXPECT_NE(report.find("\n-SAXParseException------------------------------------------\nColumn: "), std::string::npos);
    EXPECT_NE(report.find("\nLine: 2\nMessage: "), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 61), std::string(60, '-') + "\n");

    // A broken XSI text fails at the first master and writes nothing.
    EXPECT_EQ(Convert("<xsl:stylesheet><P MASTER-NAME=\"first\"></xsl:stylesheet>", &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(XsiConverterTest, ExternalEntitiesAreNeverRead) {
    Write("secret.txt", "TOPSECRET");
    const std::string target = (dir_ / "secret.txt").string();
    bool ok = true;
    // One entity gives a file URL and the other a plain path. Whether the conversion succeeds is
    // left open; what counts is that the file's content stays out of the result.
    const std::string result = Convert("<!DOCTYPE documentstyle [<!ENTITY e SYSTEM \"file://" + target +
                                           "\">]><documentstyle font-name=\"x\">&e;</documentstyle>",
                                       &ok);
    EXPECT_EQ(result.find("TOPSECRET"), std::string::npos);
    const std::string xsi = Convert("<!DOCTYPE xsl:stylesheet [<!ENTITY e SYSTEM \"" + target +
                                    "\">]>\n<xsl:stylesheet><P MASTER-NAME=\"first\">&e;</P></xsl:stylesheet>");
    EXPECT_EQ(xsi.find("TOPSECRET"), std::string::npos);
}

TEST(StyleCollector, TakesTheFirstOfEachKind) {
    TUWArgStringList doc, first, second;
    bool success = false;
    // Tag and page names match in any case, and the first hit wins without merging: b of the
    // second documentstyle is not taken, hence a count of 1. A pagestyle with no page, or with
    // "odd", goes to neither page list.
    StyleCollector().ParseText(
        u"<root><DocumentStyle a=\"1\"/><documentstyle a=\"2\" b=\"3\"/>"
        u"<pagestyle x=\"0\"/><pagestyle page=\"odd\" x=\"1\"/><pagestyle PAGE=\"First\" x=\"2\"/>"
        u"<pagestyle page=\"first\" x=\"3\"/><pagestyle page=\"SECOND\" x=\"4\"/></root>",
        doc, first, second, success);
    ASSERT_TRUE(success);
    bool found = false;
    ASSERT_EQ(doc.Count(), 1);
    EXPECT_EQ(doc.GetValue(u"a", found).ToUTF8(), "1");
    ASSERT_EQ(first.Count(), 2);
    EXPECT_EQ(first.GetValue(u"page", found).ToUTF8(), "First");
    EXPECT_EQ(first.GetValue(u"x", found).ToUTF8(), "2");
    EXPECT_EQ(second.GetValue(u"x", found).ToUTF8(), "4");
}

TEST(StyleCollector, MalformedTextEmptiesOnlyTheDocumentList) {
    TUWArgStringList doc, first, second;
    // Filled beforehand to show what a failed parse leaves behind: the document list is emptied
    // but the page lists keep their old entries, so callers have to check success before using
    // them.
    doc.Add(u"d", u"1");
    first.Add(u"f", u"1");
    second.Add(u"s", u"1");
    bool success = true;
    StyleCollector().ParseText(u"<documentstyle a=\"1\"><pagestyle page=\"first\"></documentstyle>", doc, first, second,
                               success);
    EXPECT_FALSE(success);
    EXPECT_EQ(doc.Count(), 0);
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.Count(), 1);
}

TEST(XsiConverterShipped, DefaultA4IsFoundAndReadable) {
    PrintManager().SetGlobalProperty(u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")));
    EXPECT_TRUE(XsiConverter().Convert(u"A4", nullptr));
    // Cleared before the assertion that may end the test early; the converter still holds its
    // result.
    PrintManager().SetGlobalProperty(u"XSIPATH", u"");
    TUWArgStringList doc, first, second;
    bool success = false;
    StyleCollector().ParseText(XsiConverter().Result(), doc, first, second, success);
    ASSERT_TRUE(success) << XsiConverter().Result().ToUTF8();
    bool found = false;
    EXPECT_EQ(doc.GetValue(u"page-width", found).ToUTF8(), "210mm");
    EXPECT_EQ(first.GetValue(u"body-margin-top", found).ToUTF8(), "31.75mm");
    EXPECT_EQ(second.GetValue(u"footer-height", found).ToUTF8(), "25.40mm");
}

// The exported accessor must hand out the same object, since results are kept in it.
TEST(XsiConverterSeam, LibraryExportReachesTheConverter) { EXPECT_EQ(GetXsiConverter(), &XsiConverter()); }

}  // namespace
