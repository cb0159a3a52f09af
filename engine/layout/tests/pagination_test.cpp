// The guest list and a layout sample laid out by the built library through the lytpdf host,
// checked with qpdf, pdfinfo and pdftotext; the same report through lyt_rpt_* calls gives the
// same pages; output to buffers and files fails and recovers as a host expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layouttestutil.h"
#include "rdrtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string Fixture(const char* name) { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/" + name; }

int PageCount(const std::string& pdf) {
    std::string out;
    RunProgram({"pdfinfo", pdf}, out);
    std::smatch m;
    return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

std::string PageText(const std::string& pdf, int page) {
    std::string out;
    RunProgram({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}, out);
    return out;
}

// Guest names in the fixture's order: the second cell of every row.
std::vector<std::string> GuestNames(const std::string& xml) {
    std::vector<std::string> names;
    const std::regex row("<TABLE_ROW><CELL>[^<]*</CELL><CELL>([^<]*)</CELL>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), row); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

void CheckGuestList(const std::string& pdf) {
    std::string out;
    ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
    const int pages = PageCount(pdf);
    ASSERT_GE(pages, 2);
    std::string all;
    for (int p = 1; p <= pages; ++p) {
        const std::string text = PageText(pdf, p);
        EXPECT_NE(text.find("Guest list"), std::string::npos) << "page " << p;
        EXPECT_TRUE(std::regex_search(text, std::regex("No\\.\\s+Name\\s+Group\\s+Table\\s+Seat\\s+Remarks")))
            << "page " << p;
        EXPECT_NE(text.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos)
            << "page " << p;
        all += text;
    }
    // Every guest once, in order: the row number begins the line that holds the name.
    const std::vector<std::string> names = GuestNames(ReadAll(Fixture("guestlist.xml")));
    ASSERT_EQ(names.size(), 120u);
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::regex line("\\n" + std::to_string(i + 1) + "\\s+" + names[i]);
        std::smatch m;
        const std::string rest = all.substr(at);
        ASSERT_TRUE(std::regex_search(rest, m, line)) << "guest " << i + 1 << " " << names[i];
        at += static_cast<size_t>(m.position(0)) + 1;
        EXPECT_FALSE(std::regex_search(all.substr(at), line)) << "guest " << i + 1 << " twice";
    }
}

TEST(Pagination, GuestListThroughTheLibrary) {
    const std::string dir = ScratchFolder("guestlist");
    const std::string pdf = dir + "/guestlist.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), Fixture("guestlist.xml"), pdf}, out), 0) << out;
    CheckGuestList(pdf);
    // The first two pages as pictures to look at.
    const std::string shots = std::string(std::getenv("QV_BINARY_DIR")) + "/screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_EQ(RunProgram({"pdftoppm", "-png", "-r", "100", "-l", "2", pdf, shots + "/engine-guestlist"}, out), 0);

    std::string fonts;
    RunProgram({"pdffonts", pdf}, fonts);
    EXPECT_NE(fonts.find("Helvetica "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Helvetica-Bold"), std::string::npos) << fonts;
}

struct RefusedInput {
    const char* name;
    std::string text;
    bool layout;         // --layout: print markup instead of report XML
    int status;          // lytpdf's exit status: 0 made the PDF, 6 refused the input
    const char* reason;  // in lytpdf's message; "" when none is expected
    bool unread = false;  // the reader refused the markup: no part of it is written
};

std::string Report(const std::string& pageStyle) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT>\n<PAGE_STYLE " + pageStyle +
           "/>\n<HEADER><BLOCK>Head</BLOCK></HEADER>\n<BLOCK FONT=\"Helvetica\">Body text</BLOCK>\n</DOCUMENT>\n";
}

// A hundred words, and a table of the guest list's kind whose row format, columns and
// header are given.
const std::string kHundredWords = [] {
    std::string w;
    for (int i = 0; i < 100; ++i) w += "word" + std::to_string(i) + " ";
    return w;
}();

std::string Table(const std::string& rowFormat, const std::string& columns, const std::string& header,
                  const std::string& rows) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT><TABLE><ROWFORMAT FONT=\"Helvetica\" " + rowFormat +
           ">" + columns + "</ROWFORMAT>" + header + rows + "</TABLE></DOCUMENT>\n";
}

std::string Nested(const std::string& open, const std::string& close, int levels) {
    std::string text = "<doc><body>";
    for (int i = 0; i < levels; ++i) text += open;
    text += "x";
    for (int i = 0; i < levels; ++i) text += close;
    return text + "</body></doc>";
}

// 25 KB: one entity of 20,000 characters referenced 4,900 times.
std::string EntityBomb(const std::string& root, const std::string& open, const std::string& close) {
    std::string text = "<!DOCTYPE " + root + " [<!ENTITY e \"" + std::string(20000, 'x') + "\">]><" + root + ">" + open;
    for (int i = 0; i < 4900; ++i) text += "&e;";
    return text + close + "</" + root + ">";
}

class PaginationRefuses : public ::testing::TestWithParam<RefusedInput> {};

// Inputs that crashed the library, overflowed its arithmetic or made pages no reader
// shows: refused with the reason, or laid out without undefined behaviour.
TEST_P(PaginationRefuses, WithTheReasonOrLaysOutCleanly) {
    const RefusedInput& c = GetParam();
    const std::string dir = ScratchFolder(std::string("refuses_") + c.name);
    const std::string in = dir + "/in.xml", pdf = dir + "/out.pdf";
    std::ofstream(in, std::ios::binary) << c.text;
    // Through the shell, for lytpdf's and the sanitizers' messages on stderr.
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", Lytpdf()};
    if (c.layout) argv.push_back("--layout");
    argv.insert(argv.end(), {in, pdf});
    std::string out;
    EXPECT_EQ(RunProgram(argv, out), c.status) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR: AddressSanitizer"), std::string::npos) << out;
    if (*c.reason) EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    if (c.status == 0) {
        ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
    }
    // Refused by a later stage the document read whole is still written; what the reader
    // refused is not.
    if (c.status == 6) EXPECT_EQ(std::filesystem::exists(pdf), !c.unread);
}

const char kPageSide[] = "a page side must be from 3pt to 14400pt";
const char kOffPage[] = "words fall outside the page and are not printed";
const std::string kFarMargins = "BODY_MARGIN_LEFT=\"-2000000pt\" BODY_MARGIN_RIGHT=\"-2000000pt\" "
                                "BODY_MARGIN_TOP=\"-2000000pt\" BODY_MARGIN_BOTTOM=\"-2000000pt\" "
                                "HEADER_MARGIN_TOP=\"-2000000pt\" FOOTER_HEIGHT=\"-2000000pt\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, PaginationRefuses,
    ::testing::Values(
        RefusedInput{"huge_width", Report("PAGE_WIDTH=\"1e308mm\" PAGE_HEIGHT=\"297mm\""), false, 6,
                     "PAGE_WIDTH \"1e308mm\": "},
        RefusedInput{"zero_height", Report("PAGE_WIDTH=\"210mm\" PAGE_HEIGHT=\"0mm\""), false, 6, kPageSide},
        RefusedInput{"just_under_3pt", Report("PAGE_WIDTH=\"2.9pt\""), false, 6, kPageSide},
        // The page side refused, then nothing of the text lands on the page: finishing fails.
        RefusedInput{"far_page_and_margins", Report("PAGE_HEIGHT=\"2100000pt\" " + kFarMargins), false, 7, kPageSide},
        // Laid out, but the text lands where no page shows it: the caller is told.
        RefusedInput{"largest_page_far_margins", Report("PAGE_WIDTH=\"14400pt\" PAGE_HEIGHT=\"14400pt\" " + kFarMargins),
                     false, 7, kOffPage},
        RefusedInput{"smallest_page", Report("PAGE_WIDTH=\"3pt\" PAGE_HEIGHT=\"3pt\""), false, 7, kOffPage},
        RefusedInput{"margins_wider_than_page",
                     "<DOCUMENT><PAGE_STYLE PAGE_WIDTH=\"210mm\" BODY_MARGIN_LEFT=\"150mm\" BODY_MARGIN_RIGHT=\"150mm\"/>"
                     "<BLOCK FONT=\"Helvetica\">" + kHundredWords + "</BLOCK></DOCUMENT>",
                     false, 7, kOffPage},
        RefusedInput{"left_margin_past_page",
                     "<DOCUMENT><PAGE_STYLE BODY_MARGIN_LEFT=\"300mm\"/><BLOCK FONT=\"Helvetica\">" + kHundredWords +
                         "</BLOCK></DOCUMENT>",
                     false, 7, kOffPage},
        RefusedInput{"column_wider_than_page",
                     Table("", "<COLUMN WIDTH=\"400mm\"/><COLUMN WIDTH=\"30mm\"/>", "",
                           "<TABLE_ROW><CELL>" + kHundredWords + "</CELL><CELL>last</CELL></TABLE_ROW>"),
                     false, 7, kOffPage},
        RefusedInput{"huge_cell_padding",
                     Table("MARGIN_LEFT=\"500mm\"", "<COLUMN WIDTH=\"60mm\"/>", "",
                           "<TABLE_ROW><CELL>" + kHundredWords + "</CELL></TABLE_ROW>"),
                     false, 7, kOffPage},
        RefusedInput{"header_taller_than_page",
                     Table("", "<COLUMN WIDTH=\"20mm\"/>",
                           "<TABLE_HEADER><CELL>" + kHundredWords + kHundredWords + kHundredWords + kHundredWords +
                               kHundredWords + kHundredWords + kHundredWords + kHundredWords + "</CELL></TABLE_HEADER>",
                           "<TABLE_ROW><CELL>row</CELL></TABLE_ROW>"),
                     false, 7, kOffPage},
        RefusedInput{"layout_zero_width",
                     "<doc><documentstyle page-width=\"0mm\"/><body><p>Text</p></body></doc>", true, 6,
                     "page-width \"0mm\": "},
        RefusedInput{"nested_p", Nested("<p>", "</p>", 100000), true, 6, "nested more than 256 levels", true},
        RefusedInput{"nested_ul_li", Nested("<ul><li>", "</li></ul>", 40000), true, 6, "nested more than 256 levels",
                     true},
        RefusedInput{"nested_area", Nested("<area>", "</area>", 100000), true, 6, "nested more than 256 levels", true},
        RefusedInput{"entity_amplification_markup", EntityBomb("doc", "<body><p>", "</p></body>"), true, 6,
                     "entities expand to more than 8 MB", true},
        RefusedInput{"entity_amplification_report", EntityBomb("DOCUMENT", "<BLOCK>", "</BLOCK>"), false, 6,
                     "entities expand to more than 8 MB", true},
        RefusedInput{"malformed_report",
                     "<DOCUMENT><BLOCK FONT=\"Helvetica\">One</BLOCK><BLOCK FONT=\"Helvetica\">Two &x; three</BLOCK>"
                     "</DOCUMENT>",
                     false, 6, "entity 'x' not found", true},
        RefusedInput{"malformed_markup", "<doc><body><p>One</p><p>Two</b></body></doc>", true, 6, "XML error at line",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Feeds the fixture's report XML element by element as a host would.
void SendByCalls(uintn_t doc, const std::string& xml) {
    const std::regex token("<(/?)([A-Z_]+)((?:\\s+[A-Z_]+=\"[^\"]*\")*)\\s*(/?)>|([^<]+)");
    const std::regex attribute("([A-Z_]+)=\"([^\"]*)\"");
    auto unescape = [](std::string s) {
        for (const auto& [from, to] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                       {"&amp;", "&"}}) {
            for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1)) s.replace(p, strlen(from), to);
        }
        return s;
    };
    const std::string body = xml.substr(xml.find("<DOCUMENT>"));
    for (auto it = std::sregex_iterator(body.begin(), body.end(), token); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[5].matched) {
            const std::string text = unescape(m[5]);
            if (text.find_first_not_of(" \n") == std::string::npos) continue;
            lyt_rpt_printtext(doc, uwstring::fromUTF8(text).getTerminatedBuffer());
            continue;
        }
        uwstring name = uwstring::fromUTF8(m[2].str());
        if (m[1] == "/") {
            lyt_rpt_endelement(doc, name.getTerminatedBuffer());
            continue;
        }
        ASSERT_EQ(lyt_rpt_startelement(doc, uwstring(name).getTerminatedBuffer()), 0) << m[2];
        const std::string attrs = m[3];
        for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); a != std::sregex_iterator(); ++a)
            lyt_rpt_setattribute(doc, uwstring::fromUTF8((*a)[1].str()).getTerminatedBuffer(),
                                 uwstring::fromUTF8(unescape((*a)[2])).getTerminatedBuffer());
        if (m[4] == "/") lyt_rpt_endelement(doc, uwstring(name).getTerminatedBuffer());
    }
}

TEST(Pagination, ReportCallsGiveTheSamePages) {
    const std::string dir = ScratchFolder("guestcalls");
    const std::string viaTool = dir + "/tool.pdf", viaCalls = dir + "/calls.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), Fixture("guestlist.xml"), viaTool}, out), 0) << out;

    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"guestcalls", u"PDF");
    ASSERT_NE(doc, 0u);
    SendByCalls(doc, ReadAll(Fixture("guestlist.xml")));
    EXPECT_EQ(lyt_doc_finish(doc), 0) << Utf8(GetErrorMessage());
    EXPECT_EQ(lyt_doc_output2file(doc, uwstring::fromUTF8(viaCalls).getTerminatedBuffer()), 0)
        << Utf8(GetErrorMessage());
    lyt_doc_destroy(doc);
    lyt_setproperty(0, u"XSIPATH", u"");

    CheckGuestList(viaCalls);
    ASSERT_EQ(PageCount(viaCalls), PageCount(viaTool));
    for (int p = 1; p <= PageCount(viaTool); ++p) EXPECT_EQ(PageText(viaCalls, p), PageText(viaTool, p)) << p;
}

TEST(Pagination, LayoutSampleThroughTheLibrary) {
    const std::string dir = ScratchFolder("seatingplan");
    const std::string pdf = dir + "/seatingplan.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--layout", Fixture("seatingplan.xml"), pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
    ASSERT_EQ(PageCount(pdf), 2);
    const std::string first = PageText(pdf, 1), second = PageText(pdf, 2);
    for (const char* text : {"Seating plan", "Summer gala", "Table 1: family", "Table 2: friends",
                             "Ada Albers, Ben Berger, Cleo Castell", "Page 1 of 2"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    for (const char* text : {"Seating plan", "Dara Dorn, Emil Eckert", "Page 2 of 2"})
        EXPECT_NE(second.find(text), std::string::npos) << text << "\n" << second;
    // The gap stands between the list and the kept pair.
    const size_t list = first.find("Table 2: friends"), kept = first.find("Table 1\n");
    ASSERT_NE(kept, std::string::npos) << first;
    EXPECT_GT(std::count(first.begin() + static_cast<long>(list), first.begin() + static_cast<long>(kept), '\n'), 1);
}

// A three-digit total gets the room it needs in a centred footer, on every page: the last
// page and one with a one-digit number, whose line is the narrowest.
TEST(Pagination, PageTotalsOfThreeDigitsKeepTheirBlank) {
    const std::string dir = ScratchFolder("threedigits");
    const std::string xml = dir + "/pages.xml", pdf = dir + "/pages.pdf";
    {
        std::ofstream out(xml);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT>\n"
               "<FOOTER><BLOCK FONT=\"Helvetica\" FONT_SIZE=\"8pt\" ALIGN=\"CENTER\">Page <PAGEFUNC TYPE=\"#\"/> of "
               "<PAGEFUNC TYPE=\"#t\"/> end</BLOCK></FOOTER>\n";
        for (int p = 1; p <= 105; ++p) {
            if (p > 1) out << "<PAGEBREAK/>";
            out << "<BLOCK>Sheet " << p << "</BLOCK>\n";
        }
        out << "</DOCUMENT>\n";
    }
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), xml, pdf}, out), 0) << out;
    ASSERT_EQ(PageCount(pdf), 105);
    for (int p : {1, 7, 100, 105}) {
        const std::string text = PageText(pdf, p);
        EXPECT_NE(text.find("Sheet " + std::to_string(p)), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(p) + " of 105 end"), std::string::npos) << text;
    }
}

// One word of pdftotext -bbox: its text, page and box in points from the page's top left.
struct TWord {
    std::string text;
    int page;
    double xMin, yMin, xMax, yMax;
};

std::vector<TWord> Words(const std::string& pdf) {
    std::string out;
    RunProgram({"pdftotext", "-bbox", pdf, "-"}, out);
    std::vector<TWord> words;
    int page = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) ++page;
        TWord w{"", page, 0, 0, 0, 0};
        char text[256] = {};
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &w.xMin, &w.yMin,
                        &w.xMax, &w.yMax, text) == 5) {
            w.text = text;
            words.push_back(w);
        }
    }
    return words;
}

// A page of 400 x 500 pt whose body is inset 50 pt on every side.
const char kSmallPage[] = "<document><documentstyle page-width=\"400pt\" page-height=\"500pt\" body-margin-left=\"50pt\" "
                          "body-margin-right=\"50pt\" body-margin-top=\"50pt\" body-margin-bottom=\"50pt\"/><body>";

// Row numbers of one width, so that the inner table is as wide on every page.
std::string Padded(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", n);
    return text;
}

// An inner table in the second cell of a one-row table, after text and before more, starting at
// several heights of the first page: it breaks between its rows over as many pages as it
// needs, every word once, inside the body.
TEST(Pagination, NestedTablesBreakBetweenTheirRowsInsideTheBody) {
    const struct {
        int rows, fill;
        bool inBlock;  // the outer table in a block is an inline table too, else a row of the body
    } cases[] = {{5, 0, true}, {5, 30, true}, {120, 0, true}, {120, 17, true}, {1000, 9, true}, {120, 17, false}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.rows) + "_" + std::to_string(c.fill) + (c.inBlock ? "_block" : "");
        const std::string dir = ScratchFolder("nestedtables_" + name);
        std::string xml = kSmallPage;
        for (int i = 0; i < c.fill; ++i) xml += "<block>f" + std::to_string(i) + "</block>";
        xml += c.inBlock ? "<block><TABLE><TR><TD>first" : "<TABLE><TD>first";
        for (int i = 0; i < 40; ++i) xml += " a" + std::to_string(i);
        xml += "</TD><TD>before";
        for (int i = 0; i < 30; ++i) xml += " b" + std::to_string(i);
        xml += "<TABLE>";
        for (int r = 0; r < c.rows; ++r) xml += "<TR><TD>r" + Padded(r) + " s" + Padded(r) + "</TD></TR>";
        xml += "</TABLE>after";
        for (int i = 0; i < 30; ++i) xml += " e" + std::to_string(i);
        xml += c.inBlock ? "</TD></TR></TABLE></block></body></document>" : "</TD></TABLE></body></document>";
        std::ofstream(dir + "/in.xml") << xml;
        std::string out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--layout", dir + "/in.xml", dir + "/out.pdf"}, out), 0) << out;
        const std::vector<TWord> words = Words(dir + "/out.pdf");
        std::map<std::string, int> seen;
        for (const TWord& w : words) {
            ++seen[w.text];
            EXPECT_GE(w.xMin, 49.0) << name << " " << w.text << " on page " << w.page;
            EXPECT_LE(w.xMax, 351.0) << name << " " << w.text << " on page " << w.page;
            EXPECT_GE(w.yMin, 49.0) << name << " " << w.text << " on page " << w.page;
            EXPECT_LE(w.yMax, 451.0) << name << " " << w.text << " on page " << w.page;
        }
        std::vector<std::string> expected{"first", "before", "after"};
        for (int i = 0; i < c.fill; ++i) expected.push_back("f" + std::to_string(i));
        for (int i = 0; i < 40; ++i) expected.push_back("a" + std::to_string(i));
        for (int i = 0; i < 30; ++i) expected.push_back("b" + std::to_string(i));
        for (int i = 0; i < 30; ++i) expected.push_back("e" + std::to_string(i));
        for (int r = 0; r < c.rows; ++r) {
            expected.push_back("r" + Padded(r));
            expected.push_back("s" + Padded(r));
        }
        for (const std::string& w : expected) EXPECT_EQ(seen[w], 1) << name << " " << w;
        EXPECT_EQ(words.size(), expected.size()) << name;
        // No page is blank or holds a single line.
        std::map<int, std::set<double>> lineTops;
        for (const TWord& w : words) lineTops[w.page].insert(w.yMin);
        const int pages = PageCount(dir + "/out.pdf");
        for (int p = 1; p < pages; ++p) EXPECT_GT(lineTops[p].size(), 1u) << name << " page " << p;
    }
}

// Ordered-list numbers print whole however wide they grow.
TEST(Pagination, ListNumbersPrintWhole) {
    const std::string dir = ScratchFolder("listnumbers");
    std::string xml = kSmallPage;
    xml += "<ol>";
    for (int k = 1; k <= 1000; ++k) xml += "<li>item</li>";
    xml += "</ol></body></document>";
    std::ofstream(dir + "/in.xml") << xml;
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--layout", dir + "/in.xml", dir + "/out.pdf"}, out), 0) << out;
    std::vector<std::string> numbers;
    for (const TWord& w : Words(dir + "/out.pdf")) {
        if (w.text != "item") numbers.push_back(w.text);
        EXPECT_GE(w.xMin, 0.0) << w.text;
    }
    ASSERT_EQ(numbers.size(), 1000u);
    for (int k = 1; k <= 1000; ++k) EXPECT_EQ(numbers[static_cast<size_t>(k - 1)], std::to_string(k) + ".");
}

// A paragraph whose text runs past 2^31 layout units (8,000 words at 100 pt here, as much
// as some 90 pages at 12 pt) prints whole on every road that fills lines, PostScript too.
TEST(Pagination, ParagraphsLongerThanThirtyTwoBitsOfWidthPrintWhole) {
    std::string words;
    for (int i = 0; i < 8000; ++i) words += (i ? " W" : "W") + Padded(i);
    const std::string layoutPage =
        "<document><documentstyle page-width=\"3000pt\" page-height=\"3000pt\" body-margin-left=\"50pt\" "
        "body-margin-right=\"50pt\" body-margin-top=\"50pt\" body-margin-bottom=\"50pt\"/><body>";
    const std::string reportPage =
        "<DOCUMENT><PAGE_STYLE PAGE_WIDTH=\"3000pt\" PAGE_HEIGHT=\"3000pt\" BODY_MARGIN_LEFT=\"50pt\" "
        "BODY_MARGIN_RIGHT=\"50pt\" BODY_MARGIN_TOP=\"50pt\" BODY_MARGIN_BOTTOM=\"50pt\"/>";
    const struct {
        const char* name;
        bool layout;
        const char* format;
        std::string xml;
    } cases[] = {
        {"layout_block", true, "PDF",
         layoutPage + "<block font-family=\"Helvetica\" font-size=\"100pt\">" + words + "</block></body></document>"},
        {"layout_block_ps", true, "PS",
         layoutPage + "<block font-family=\"Helvetica\" font-size=\"100pt\">" + words + "</block></body></document>"},
        {"report_block", false, "PDF",
         reportPage + "<BLOCK FONT=\"Helvetica\" FONT_SIZE=\"100pt\">" + words + "</BLOCK></DOCUMENT>"},
        {"report_cell", false, "PDF",
         reportPage + "<TABLE><ROWFORMAT FONT=\"Helvetica\" FONT_SIZE=\"100pt\"><COLUMN WIDTH=\"2800pt\"/></ROWFORMAT>"
                      "<TABLE_ROW><CELL>" + words + "</CELL></TABLE_ROW></TABLE></DOCUMENT>"},
    };
    for (const auto& c : cases) {
        const std::string dir = ScratchFolder(std::string("longparagraph_") + c.name);
        std::ofstream(dir + "/in.xml") << c.xml;
        const bool ps = std::string(c.format) == "PS";
        const std::string written = dir + (ps ? "/out.ps" : "/out.pdf");
        std::vector<std::string> args{Lytpdf(), "--format", c.format};
        if (c.layout) args.push_back("--layout");
        args.insert(args.end(), {dir + "/in.xml", written});
        std::string out;
        EXPECT_EQ(RunProgram(args, out), 0) << c.name << ": " << out;
        if (ps) ASSERT_EQ(RunProgram({"ps2pdf", written, dir + "/out.pdf"}, out), 0) << out;
        const std::vector<TWord> seen = Words(dir + "/out.pdf");
        ASSERT_EQ(seen.size(), 8000u) << c.name;
        for (size_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i].text, "W" + Padded(static_cast<int>(i))) << c.name;
            EXPECT_LE(seen[i].xMax, 2951.0) << c.name << " " << seen[i].text;
            EXPECT_LE(seen[i].yMax, 2951.0) << c.name << " " << seen[i].text;
        }
    }
}

TEST(Pagination, ToolFailuresSayWhy) {
    std::string out;
    EXPECT_NE(RunProgram({Lytpdf(), Fixture("guestlist.xml"), "/nonexistent-folder/x.pdf"}, out), 0);
    EXPECT_NE(RunProgram({Lytpdf(), "--lib", "/nonexistent/libqvtypeset.so", Fixture("guestlist.xml"), "/tmp/x.pdf"}, out),
              0);
    EXPECT_NE(RunProgram({Lytpdf()}, out), 0);
}

class Output : public DocTest {};

TEST_F(Output, Base64DataImageIsEmbedded) {
    Recreate(u"PDF");
    // A 2 × 1 bitmap sent as Base64 in DATA, then placed by name.
    Report(u"<DOCUMENT><DATA><IMAGE NAME=\"dot.bmp\">Qk0+AAAAAAAAADYAAAAoAAAAAgAAAAEAAAABABgAAAAAAAgAAAATCwAAEwsAAAAAAAAAAAAA"
           u"gICAAP8AAAA=</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"dot.bmp\" WIDTH=\"20pt\"/></BLOCK></DOCUMENT>");
    const std::string pdf = ScratchFolder("dataimage") + "/image.pdf";
    ASSERT_EQ(lyt_doc_output2file(handle_, uwstring::fromUTF8(pdf).getTerminatedBuffer()), 0) << Utf8(GetErrorMessage());
    std::string out;
    ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdfimages", "-list", pdf}, out), 0);
    EXPECT_TRUE(std::regex_search(out, std::regex("\\n\\s+1\\s+\\d+\\s+image\\s+2\\s+1\\s"))) << out;
}

TEST_F(Output, BuffersFilesAndRetries) {
    Report(u"<DOCUMENT><BLOCK>Ada</BLOCK></DOCUMENT>");
    intn_t size = 4;
    char small[4];
    EXPECT_EQ(lyt_doc_output2buf(handle_, small, &size), LYT_BUFFER_TOO_SMALL);
    EXPECT_GT(size, 4);
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(lyt_doc_output2buf(handle_, bytes.data(), &size), 0);
    EXPECT_EQ(bytes, Doc().GetOutputBuffer());

    EXPECT_EQ(lyt_doc_output2file(handle_, u"/nonexistent-folder/out.gvx"), 10);
    EXPECT_EQ(Utf8(GetErrorMessage()), "Output to \"/nonexistent-folder/out.gvx\" failed");
    const std::string good = ScratchFolder("retry") + "/out.gvx";
    EXPECT_EQ(lyt_doc_output2file(handle_, uwstring::fromUTF8(good).getTerminatedBuffer()), 0);
    EXPECT_EQ(ReadAll(good), Doc().GetOutputBuffer());
}

}  // namespace
