// Layout markup on both roads, as a user sees the PDF: the same markup laid out as layout XML
// by lytpdf --layout, and printed into a report BLOCK and a report CELL. Every word is
// printed once, in order, inside its page; what should stack does.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "layouttestutil.h"

using namespace qvt::testing;

namespace {

struct Word {
    std::string text;
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct Printed {
    int exit = -1;
    std::string log;
    int pages = 0;
    double width = 0, height = 0;
    // Each page's size, in order: pages of one document may differ.
    std::vector<std::pair<double, double>> sizes;
    std::vector<Word> words;
    std::pair<double, double> Size(int page) const {
        return page >= 1 && page <= static_cast<int>(sizes.size()) ? sizes[static_cast<size_t>(page - 1)]
                                                                     : std::make_pair(width, height);
    }
};

enum Road { kLayout = 1, kBlock = 2, kCell = 4, kAllRoads = 7 };

std::string Escaped(const std::string& markup) {
    std::string out;
    for (char ch : markup) out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '"' ? "&quot;" : ch == '&' ? "&amp;" : std::string(1, ch);
    return out;
}

// The markup as the road hands it to lytpdf.
std::string Document(const std::string& body, Road road) {
    switch (road) {
    case kLayout: return "<document><body>" + body + "</body></document>";
    case kBlock: return "<DOCUMENT><BLOCK PRINTXML=\"TRUE\">" + Escaped("<x>" + body + "</x>") + "</BLOCK></DOCUMENT>";
    default:
        return "<DOCUMENT><TABLE><TABLE_ROW><CELL PRINTXML=\"TRUE\">" + Escaped("<x>" + body + "</x>") +
               "</CELL></TABLE_ROW></TABLE></DOCUMENT>";
    }
}

// The same, on pages whose margins differ between the first page and the pages after it, in
// centimetres (left and right of each): content carried over is laid out again for them.
struct Margins {
    double firstLeft, firstRight, nextLeft, nextRight;
};

std::string Document(const std::string& body, Road road, const Margins& m) {
    char style[256];
    if (road == kLayout) {
        std::snprintf(style, sizeof style,
                      "<documentstyle><pagestyle page=\"FIRST\" body-margin-left=\"%gcm\" body-margin-right=\"%gcm\"/>"
                      "<pagestyle page=\"SECOND\" body-margin-left=\"%gcm\" body-margin-right=\"%gcm\"/></documentstyle>",
                      m.firstLeft, m.firstRight, m.nextLeft, m.nextRight);
        return "<document>" + std::string(style) + "<body>" + body + "</body></document>";
    }
    // A report's first style holds for every page; one given after the first block, for the
    // pages after the first.
    std::snprintf(style, sizeof style,
                  "<PAGE_STYLE BODY_MARGIN_LEFT=\"%gcm\" BODY_MARGIN_RIGHT=\"%gcm\"/><BLOCK> </BLOCK>"
                  "<PAGE_STYLE BODY_MARGIN_LEFT=\"%gcm\" BODY_MARGIN_RIGHT=\"%gcm\"/>",
                  m.firstLeft, m.firstRight, m.nextLeft, m.nextRight);
    const std::string plain = Document(body, road);
    return "<DOCUMENT>" + std::string(style) + plain.substr(std::string("<DOCUMENT>").size());
}

// Lays the document out (a bound on time: a layout that never ends fails here), then reads
// the words back with their boxes.
Printed Print(const std::string& xml, bool layout, const std::string& name) {
    const std::string dir = ScratchFolder("markupcases");
    const std::string in = dir + "/" + name + ".xml", pdf = dir + "/" + name + ".pdf";
    WriteFile(in, xml);
    std::remove(pdf.c_str());
    Printed p;
    std::vector<std::string> argv = {"sh", "-c", "timeout 60 \"$0\" \"$@\" 2>&1", Lytpdf()};
    if (layout) argv.push_back("--layout");
    argv.insert(argv.end(), {in, pdf});
    p.exit = RunProgram(argv, p.log);
    std::string html;
    if (RunProgram({"pdftotext", "-bbox", pdf, "-"}, html) != 0) return p;
    static const std::regex tag(
        "<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
        "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    int page = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
        const std::smatch& t = *it;
        if (t[1].matched) {
            // The pages are counted here: pdftotext lists each, empty ones too.
            p.pages = ++page;
            p.width = std::stod(t[1]);
            p.height = std::stod(t[2]);
            p.sizes.emplace_back(p.width, p.height);
            continue;
        }
        p.words.push_back({t[7], page, std::stod(t[3]), std::stod(t[4]), std::stod(t[5]), std::stod(t[6])});
    }
    return p;
}

// Each expected word once, in order, inside the page; with `stacked`, each lower on the page
// (or on a later page) than the one before.
void ExpectWords(const Printed& p, const std::vector<std::string>& expected, bool stacked) {
    std::string all;
    for (const Word& w : p.words) all += w.text + " ";
    size_t from = 0;
    const Word* previous = nullptr;
    for (const std::string& e : expected) {
        int count = 0;
        size_t at = p.words.size();
        for (size_t i = 0; i < p.words.size(); ++i)
            if (p.words[i].text == e && count++ == 0) at = i;
        EXPECT_EQ(count, 1) << "\"" << e << "\" printed " << count << " times: " << all;
        if (at == p.words.size()) continue;
        EXPECT_GE(at, from) << "\"" << e << "\" out of order: " << all;
        from = at;
        const Word& w = p.words[at];
        const auto [width, height] = p.Size(w.page);
        EXPECT_TRUE(w.xMin >= 0 && w.yMin >= 0 && w.xMax <= width && w.yMax <= height)
            << "\"" << e << "\" outside its page";
        if (stacked && previous)
            EXPECT_TRUE(w.page > previous->page || w.yMin >= previous->yMax - 0.5)
                << "\"" << e << "\" not below \"" << previous->text << "\": " << all;
        previous = &w;
    }
}

std::string Repeat(const std::string& item, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        std::string one = item;
        for (size_t at = one.find('#'); at != std::string::npos; at = one.find('#', at)) one.replace(at, 1, std::to_string(i));
        s += one;
    }
    return s;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A drawing of the given width in centimetres with a word at either end.
std::string Drawing(double width) {
    char svg[320];
    std::snprintf(svg, sizeof svg,
                  "<svg width=\"%gcm\" height=\"2cm\" viewBox=\"0 0 100 20\"><rect width=\"100\" height=\"20\" "
                  "fill=\"yellow\"/><text x=\"1\" y=\"15\" font-size=\"10\">logo</text><text x=\"70\" y=\"15\" "
                  "font-size=\"10\">rightend</text></svg>",
                  width);
    return svg;
}

std::vector<std::string> Words(const std::string& pattern, int n) {
    std::vector<std::string> w;
    for (int i = 1; i <= n; ++i) w.push_back(pattern + std::to_string(i));
    return w;
}

}  // namespace

// The long case tables run as shares of their cases (every kShares-th case, from the
// share's number on), so that the test programs can be split over the cores.
constexpr int kShares = 8;
class MarkupCasesShare : public ::testing::TestWithParam<int> {
protected:
    bool Mine(int& index) const { return index++ % kShares == GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Shares, MarkupCasesShare, ::testing::Range(0, kShares));

TEST_P(MarkupCasesShare, EveryWordOnceInOrderOnEveryRoad) {
    const std::string indentedOl = "<ol>\n    <li>alpha</li>\n    <li>beta</li>\n    <li>gamma</li>\n</ol>";
    const std::string indentedOlA = "<ol type=\"A\">\n  <li>alpha</li>\n  <li>beta</li>\n</ol>";
    const struct {
        std::string body;
        std::vector<std::string> words;
        bool stacked = false;
        int roads = kAllRoads;
    } cases[] = {
        // Paragraphs and headings in one cell stack in order.
        {"<table><td><p>first</p><p>second</p><p>third</p></td></table>", {"first", "second", "third"}, true},
        {"<table><tr><td><h1>first</h1><h2>second</h2><p>third</p></td><td>side</td></tr></table>",
         {"first", "second", "third"}, true},
        // A paragraph taller than a page in a cell, then more: placement goes on.
        {"<table><td><p min-height=\"30cm\">alpha</p>beta</td></table><p>omega</p>", {"alpha", "beta", "omega"}, true},
        {"<table><td><h1 min-height=\"40cm\">alpha</h1><p>beta</p></td></table>", {"alpha", "beta"}, true},
        {"<h1 min-height=\"40cm\">alpha</h1><p>beta</p>", {"alpha", "beta"}, true},
        // Ordered lists count items, not the white space between them.
        {indentedOl, {"1.", "alpha", "2.", "beta", "3.", "gamma"}},
        {indentedOlA, {"A.", "alpha", "B.", "beta"}},
        // Rows inside a table, after other content, and text straight in a row.
        {"<table><tr><td>alpha</td></tr><tr><td>beta</td></tr></table>", {"alpha", "beta"}, true},
        {"<p>alpha</p><tr><td>beta</td></tr>", {"alpha", "beta"}, true},
        {"alpha<tr><td>beta</td></tr>", {"alpha", "beta"}, true},
        {"<ul><li>alpha</li></ul><tr><td>beta</td></tr>", {"alpha", "beta"}, true},
        {"<tr>alpha</tr><p>beta</p>", {"alpha", "beta"}, true},
        {"<tr><td>alpha</td><td>beta</td></tr>", {"alpha", "beta"}},
        // Cases that held: long blocks and cells over pages, long lists, rows first,
        // keep-with-next, protect, page numbers.
        {Repeat("<p>para#</p>", 120), Words("para", 120), true},
        {"<table><tr><td>" + Repeat("line#<br/>", 120) + "</td></tr></table>", Words("line", 120), true, kLayout | kBlock},
        {"<ul>" + Repeat("<li>item#</li>", 150) + "</ul>", Words("item", 150), true},
        {"<tr><td>alpha</td></tr><p>beta</p>", {"alpha", "beta"}, true},
        {"<p keep-with-next=\"always\">alpha</p><p>beta</p>", {"alpha", "beta"}, true},
        {"<protect><p>alpha</p><p>beta</p></protect><p>gamma</p>", {"alpha", "beta", "gamma"}, true},
        // Protect inside a block or cell keeps its text in place.
        {"<block>alpha <protect>beta</protect> gamma</block><block>delta</block>", {"alpha", "beta", "gamma", "delta"}},
        {"<table><td>alpha <protect>beta</protect> gamma</td></table><block>delta</block>", {"alpha", "beta", "gamma", "delta"}},
        // A paragraph, heading or block inside a paragraph or list item stands under what came
        // before it in its own line, and what follows stands under it.
        {"<p>alpha<p>beta</p>gamma</p>", {"alpha", "beta", "gamma"}, true},
        {"<p>alpha<h2>beta</h2>gamma</p>", {"alpha", "beta", "gamma"}, true},
        {"<h1>alpha<p>beta</p>gamma</h1>", {"alpha", "beta", "gamma"}, true},
        {"<p>alpha<block>beta</block>gamma</p>", {"alpha", "beta", "gamma"}, true},
        {"<ul><li>alpha<p>beta</p>gamma</li></ul>", {"alpha", "beta", "gamma"}, true},
        {"<ol><li>alpha<p>beta<p>gamma</p>delta</p>epsilon</li></ol>", {"alpha", "beta", "gamma", "delta", "epsilon"}, true},
        {"<ul><li>alpha<block>beta</block>gamma</li></ul>", {"alpha", "beta", "gamma"}, true},
        // Rows and cells inside a paragraph or list item get a table there.
        {"<ul><li>alpha<table><tr><td>beta</td></tr></table>gamma</li><li>delta</li></ul>", {"alpha", "beta", "gamma", "delta"}, true},
        {"<p>alpha<tr><td>beta</td></tr>gamma</p>", {"alpha", "beta", "gamma"}, true},
        {"<p>alpha<td>beta</td><td>gamma</td>delta</p>", {"alpha", "beta", "delta"}, true},
        {"<ul><li>alpha<tr><td>beta</td></tr>gamma</li></ul>", {"alpha", "beta", "gamma"}, true},
        {"<h3>alpha<tr>beta</tr>gamma</h3>", {"alpha", "beta", "gamma"}, true},
        // Content placed at a position after other content, or inside a block, paragraph,
        // cell or item, prints there (lower on the page than the flow around it).
        {"<p>alpha</p><area left=\"1cm\" top=\"20cm\">beta</area><p>gamma</p>", {"alpha", "gamma", "beta"}},
        {"<block>alpha <area left=\"1cm\" top=\"20cm\"><block>beta</block></area> gamma</block>", {"alpha", "gamma", "beta"}},
        {"<p>alpha <area left=\"1cm\" top=\"20cm\">beta</area> gamma</p>", {"alpha", "gamma", "beta"}},
        {"<ul><li>alpha <area left=\"1cm\" top=\"20cm\">beta</area> gamma</li></ul>", {"alpha", "gamma", "beta"}},
        {"<table><tr><td>alpha <area left=\"1cm\" top=\"20cm\">beta</area> gamma</td></tr></table>", {"alpha", "gamma", "beta"}, false, kLayout},
        // A table in a field, and a block straight in a table, print where they stand (the
        // last cell of a row, beside the others, is read after what follows the row).
        {"before <field>f1 <table><tr><td>c1</td><td>c2</td></tr></table> f2</field> after", {"before", "f1", "c1", "f2", "after"}},
        {"<table><tr><td>c1</td></tr><block>b1</block><tr><td>c2</td></tr></table><p>after</p>", {"c1", "b1", "c2", "after"}, true},
        // A page break in a field in an item: the list goes on numbered.
        {"<ol><li>w1 <field>w2 <pagebreak/> w3</field> w4</li><li>w5</li></ol>", {"1.", "w1", "w2", "w3", "w4", "2.", "w5"}},
        // Text and blocks standing in a list between its items print there, with no marker.
        {"<ul>alpha<li>beta</li>gamma <b>delta</b></ul>", {"alpha", "beta", "gamma", "delta"}},
        {"<ol><li>alpha</li><p>beta</p><block>gamma</block><li>delta</li></ol>", {"1.", "alpha", "beta", "gamma", "2.", "delta"}},
    };
    int n = 0, index = 0;
    for (const auto& c : cases) {
        if (!Mine(index)) continue;
        for (Road road : {kLayout, kBlock, kCell}) {
            if (!(c.roads & road)) continue;
            SCOPED_TRACE(std::string(road == kLayout ? "layout: " : road == kBlock ? "block: " : "cell: ") + c.body.substr(0, 160));
            const Printed p = Print(Document(c.body, road), road == kLayout, "case" + std::to_string(n++));
            EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.exit << " " << p.log.substr(0, 2000);
            EXPECT_GE(p.pages, 1);
            ExpectWords(p, c.words, c.stacked);
        }
    }
}

// Whatever a page cuts goes on at the next page's margins, whatever it is, on every road: a
// first page of other margins than the pages after it (a letterhead) loses nothing.
TEST_P(MarkupCasesShare, CarriedToAPageOfOtherMarginsEveryWordPrints) {
    const std::string paragraphs = Repeat("<p>para#</p>", 39);
    std::string sentence;
    for (int i = 1; i <= 600; ++i) sentence += "w" + std::to_string(i) + " ";
    const std::string drawing = Drawing(11);
    const struct {
        std::string body;
        std::vector<std::string> words;
    } cases[] = {
        {paragraphs + "<ol>" + Repeat("<li>item#</li>", 99) + "</ol><p>omega</p>", Words("item", 99)},
        {paragraphs + "<protect><ol>" + Repeat("<li>item#</li>", 30) + "</ol></protect><p>omega</p>", Words("item", 30)},
        {paragraphs + "<block>alpha<table>" + Repeat("<tr><td>row#</td><td>side</td></tr>", 70) + "</table></block>",
         Words("row", 70)},
        {"<table><tr><td width=\"50%\"><ul>" + Repeat("<li>item#</li>", 99) + "</ul></td><td>side</td></tr></table>",
         Words("item", 99)},
        {paragraphs + "<p>" + sentence + "</p><p>omega</p>", Words("w", 600)},
        // A drawing keeps its size and moves with the new left edge, in a paragraph and in a
        // block kept together.
        {paragraphs + "<p>" + sentence + drawing + "omega</p>", Concat(Words("w", 600), {"logo", "omega"})},
        {paragraphs + "<protect><ol>" + Repeat("<li>item#</li>", 30) + "</ol>" + drawing + "</protect><p>omega</p>",
         Concat(Words("item", 30), {"logo", "omega"})},
        // The rest of a block a page break cuts takes the next page's width.
        {paragraphs + "alpha <pagebreak/> " + sentence, Words("w", 600)},
        // So does the rest of a list and item a page break in a field cuts.
        {paragraphs + "<h2>alpha<block>beta<ol><field>gamma <pagebreak/> " + sentence + "</field></ol></block></h2>",
         Words("w", 600)},
    };
    // Wider left margin first, then narrower; the other way; a narrower right margin first.
    const Margins margins[] = {{8, 1, 1, 1}, {1, 1, 8, 1}, {1, 6, 2, 1}};
    int n = 0, index = 0;
    for (const auto& c : cases)
        for (const Margins& m : margins) {
            if (!Mine(index)) continue;
            for (Road road : {kLayout, kBlock, kCell}) {
                SCOPED_TRACE(std::string(road == kLayout ? "layout " : road == kBlock ? "block " : "cell ") +
                             std::to_string(m.firstLeft) + "/" + std::to_string(m.nextLeft) + ": " + c.body.substr(0, 200));
                const Printed p = Print(Document(c.body, road, m), road == kLayout, "margins" + std::to_string(n++));
                // A page break in a cell is a line break, with a warning.
                EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log.substr(0, 2000);
                EXPECT_GE(p.pages, 2);
                ExpectWords(p, c.words, false);
                // The drawing's far end is on the page too: it moved with the margin.
                if (c.body.find("<svg") != std::string::npos) ExpectWords(p, {"rightend"}, false);
            }
        }
}

// A drawing that fits the first page but not the narrower pages after it shrinks to their
// body, keeping its proportions, rather than running off the page.
TEST(MarkupCases, ADrawingCarriedToANarrowerPageShrinksToIt) {
    std::string sentence;
    for (int i = 1; i <= 600; ++i) sentence += "w" + std::to_string(i) + " ";
    const std::string body = Repeat("<p>para#</p>", 39) + "<p>" + sentence + Drawing(18) + "omega</p>";
    for (Road road : {kLayout, kBlock, kCell}) {
        SCOPED_TRACE(road);
        const Printed p = Print(Document(body, road, {1, 1, 8, 1}), road == kLayout, "shrink" + std::to_string(road));
        EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
        ExpectWords(p, {"w600", "logo", "omega"}, false);
        ExpectWords(p, {"rightend"}, false);
        const double cm = 72 / 2.54;
        for (const Word& w : p.words)
            if (w.text == "logo" || w.text == "rightend")
                EXPECT_TRUE(w.xMin >= 8 * cm - 1 && w.xMax <= p.width - 1 * cm + 1) << w.text << " at " << w.xMin << ".." << w.xMax;
    }
}

// A header given in the part of a cell that a page cuts holds from the next page on, laid
// out again for that page's margins as the rest of the cell is.
TEST(MarkupCases, AHeaderInACellCarriedToAPageOfOtherMarginsPrints) {
    std::string sentence;
    for (int i = 1; i <= 300; ++i) sentence += "w" + std::to_string(i) + " ";
    const std::string body = "<table><tr><td>" + Repeat("<p>para#</p>", 60) + "<header-content>head1</header-content>" +
                             sentence + "</td><td>side</td></tr></table>";
    for (Road road : {kLayout, kBlock, kCell}) {
        SCOPED_TRACE(road);
        const Printed p = Print(Document(body, road, {2.5, 1, 8, 1}), road == kLayout, "header" + std::to_string(road));
        EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
        EXPECT_GE(p.pages, 2);
        int count = 0;
        for (const Word& w : p.words) count += w.text == "head1" && w.page >= 2;
        EXPECT_GE(count, 1) << "the header never printed";
    }
}

// White space between the cells of a row takes no share of its width: the cells stand
// where they stand without it.
TEST(MarkupCases, WhiteSpaceInARowTakesNoShare) {
    for (Road road : {kLayout, kBlock}) {
        const Printed tight = Print(Document("<tr><td>alpha</td><td>beta</td></tr>", road), road == kLayout, "rowtight");
        const Printed loose = Print(Document("<tr>\n    <td>alpha</td>\n    <td>beta</td>\n</tr>", road), road == kLayout, "rowloose");
        ASSERT_EQ(tight.words.size(), 2u);
        ASSERT_EQ(loose.words.size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_DOUBLE_EQ(loose.words[i].xMin, tight.words[i].xMin) << tight.words[i].text;
    }
}

// A block in a cell stays in its cell: the next cell stands beside the first, not under it.
TEST(MarkupCases, BlocksInACellStayInTheCell) {
    for (Road road : {kLayout, kBlock, kCell}) {
        const Printed p = Print(Document("<table><tr><td>alpha<block>beta</block></td><td>gamma</td></tr></table><p>delta</p>", road),
                                road == kLayout, "blockincell");
        ExpectWords(p, {"alpha", "beta", "delta"}, true);
        std::map<std::string, Word> at;
        for (const Word& w : p.words) at[w.text] = w;
        ASSERT_TRUE(at.count("alpha") && at.count("gamma")) << p.log;
        EXPECT_NEAR(at["gamma"].yMin, at["alpha"].yMin, 0.5) << "the second cell left its row";
        EXPECT_GT(at["gamma"].xMin, at["alpha"].xMax);
    }
}

// A block standing straight in a row is a cell of that row, between the cells around it.
TEST(MarkupCases, ABlockStraightInARowStandsInTheRow) {
    for (Road road : {kLayout, kBlock, kCell}) {
        SCOPED_TRACE(road);
        const Printed p = Print(Document("<table><tr><td>c1</td><block>b1</block><td>c2</td></tr></table><p>after</p>", road),
                                road == kLayout, "blockinrow");
        std::map<std::string, Word> at;
        for (const Word& w : p.words) at[w.text] = w;
        ASSERT_TRUE(at.count("c1") && at.count("b1") && at.count("c2") && at.count("after")) << p.log;
        EXPECT_NEAR(at["b1"].yMin, at["c1"].yMin, 0.5);
        EXPECT_NEAR(at["c2"].yMin, at["c1"].yMin, 0.5);
        EXPECT_GT(at["b1"].xMin, at["c1"].xMax);
        EXPECT_GT(at["c2"].xMin, at["b1"].xMax);
        EXPECT_GE(at["after"].yMin, at["c1"].yMax - 0.5);
    }
}

// A bullet the standard fonts cannot show falls back to one they can.
TEST(MarkupCases, BulletsPrintInTheStandardFonts) {
    for (Road road : {kLayout, kBlock}) {
        const Printed p = Print(Document("<ul><li>alpha</li><li>beta</li></ul>", road), road == kLayout, "bullets");
        std::string all;
        for (const Word& w : p.words) all += w.text + " ";
        EXPECT_EQ(all.find('?'), std::string::npos) << all;
        EXPECT_NE(all.find("\xe2\x80\xa2"), std::string::npos) << all;
        ExpectWords(p, {"alpha", "beta"}, true);
    }
}

// A table whose columns cannot all be as wide as their longest words is refused with a
// message, never printed with its words cut.
TEST(MarkupCases, ATableTooNarrowForItsWordsIsRefused) {
    const std::string cell = "<td>Tischordnungsplanung</td>";
    for (Road road : {kLayout, kBlock, kCell}) {
        SCOPED_TRACE(road);
        const Printed p = Print(Document("<p>alpha<table><tr>" + cell + cell + cell + cell + cell + "</tr></table></p>", road),
                                road == kLayout, "toonarrow");
        EXPECT_EQ(p.exit, 7) << p.log;
        EXPECT_NE(p.log.find("cannot be as wide as the longest words"), std::string::npos) << p.log;
    }
}

// A sentence of ideographs in a nested cell wraps between them, as the lines do: it is no
// word too long for its column.
TEST(MarkupCases, IdeographsInANestedCellWrapBetweenThem) {
    std::string sentence;
    for (int i = 0; i < 80; ++i) {
        const int c = 0x4e00 + i * 7;
        sentence += {static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                     static_cast<char>(0x80 | (c & 0x3f))};
    }
    for (Road road : {kLayout, kBlock, kCell}) {
        SCOPED_TRACE(road);
        const Printed p = Print(Document("<table><tr><td><table><tr><td>" + sentence + "</td></tr></table></td><td>side</td></tr></table>", road),
                                road == kLayout, "ideographs");
        EXPECT_EQ(p.exit, 0) << p.log;
        // Each ideograph once, whatever glyph the standard font shows for it.
        int printed = 0;
        for (const Word& w : p.words) {
            if (w.text == "side") continue;
            for (char ch : w.text) printed += (static_cast<unsigned char>(ch) & 0xc0) != 0x80;
            EXPECT_TRUE(w.xMin >= 0 && w.xMax <= p.width) << w.text << " outside its page";
        }
        EXPECT_EQ(printed, 80);
    }
}

// A page number still prints where the markup asks for it.
TEST(MarkupCases, PageNumbersPrint) {
    const Printed p = Print("<document><body><p>page <pageno/></p><p>last</p></body></document>", true, "pagenumbers");
    EXPECT_EQ(p.exit, 0) << p.log;
    ExpectWords(p, {"page", "1", "last"}, false);
}

// A nested header definition is taken as part of the outer one, on both roads, never a
// crash; the body after it prints.
TEST(MarkupCases, NestedHeaderContentIsSafe) {
    const std::string body = "<header-content><header-content/>head</header-content><p>alpha</p>"
                             "<footer-content><header-content><p>x</p></header-content></footer-content><p>beta</p>";
    for (Road road : {kLayout, kBlock}) {
        const Printed p = Print(Document(body, road), road == kLayout, "nestedheader");
        EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log;
        EXPECT_EQ(p.log.find("AddressSanitizer"), std::string::npos) << p.log;
        ExpectWords(p, {"alpha", "beta"}, true);
    }
    const Printed bare = Print("<document><body><header-content><header-content/></header-content></body></document>", true, "nestedbare");
    EXPECT_EQ(bare.log.find("Sanitizer"), std::string::npos) << bare.log;
}

// A document with no pages writes no file and says why.
TEST(MarkupCases, NothingToPrintIsRefused) {
    for (const char* xml : {"<DOCUMENT></DOCUMENT>", "<document></document>"}) {
        SCOPED_TRACE(xml);
        const Printed p = Print(xml, xml[1] == 'd', "empty");
        EXPECT_EQ(p.exit, 7) << p.log;
        EXPECT_NE(p.log.find("nothing to print"), std::string::npos) << p.log;
        EXPECT_EQ(p.pages, 0);
    }
}

// A hyphenated name too wide for its column breaks after the hyphen; a word is cut inside
// only where no opportunity fits, and a hyphen between digits is none.
TEST(MarkupCases, HyphenatedNamesBreakAfterTheHyphen) {
    const struct {
        const char* column;
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"25mm", "M\xc3\xbcller-L\xc3\xbc" "denscheid", {"M\xc3\xbcller-", "L\xc3\xbc" "denscheid"}},
        {"40mm", "Anna M\xc3\xbcller-L\xc3\xbc" "denscheid", {"Anna", "M\xc3\xbcller-", "L\xc3\xbc" "denscheid"}},
        {"14mm", "2026-12-15", {"2026-1", "2-15"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string xml = std::string("<DOCUMENT><TABLE><ROWFORMAT FONT=\"Helvetica\" FONT_SIZE=\"10pt\"><COLUMN WIDTH=\"") +
                                c.column + "\"/></ROWFORMAT><TABLE_ROW><CELL>" + c.text + "</CELL></TABLE_ROW></TABLE></DOCUMENT>";
        const Printed p = Print(xml, false, "hyphen" + std::to_string(n++));
        EXPECT_EQ(p.exit, 0) << p.log;
        std::vector<std::string> words;
        for (const Word& w : p.words) words.push_back(w.text);
        EXPECT_EQ(words, c.words);
    }
}

// A header or footer given in the body prints in its region on its page and every page
// after, whatever it holds and wherever in the body it stands; never in the body.
TEST(MarkupCases, HeadersAndFootersInTheBodyPrintOnEveryPageAfter) {
    const struct {
        const char* header;
        const char* footer;
        const char* before;
    } cases[] = {
        {"HEADX", "FOOTX", ""},
        {"<p>HEADX</p>", "<p>FOOTX</p>", ""},
        {"<block>HEADX</block>", "<block>FOOTX</block>", ""},
        {"<p>HEADX</p>", "<p>FOOTX</p>", "<p>first</p>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.footer + " after \"" + c.before + "\"");
        const std::string body = std::string(c.before) + "<header-content>" + c.header + "</header-content><footer-content>" +
                                 c.footer + "</footer-content>" + Repeat("<p>para#</p>", 150);
        const Printed p = Print(Document(body, kLayout), true, "dynamic" + std::to_string(n++));
        EXPECT_EQ(p.exit, 0) << p.log;
        ASSERT_GE(p.pages, 3);
        std::map<int, std::map<std::string, Word>> onPage;
        for (const Word& w : p.words) onPage[w.page][w.text] = w;
        for (int page = 1; page <= p.pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            const bool both = onPage[page].count("HEADX") && onPage[page].count("FOOTX");
            EXPECT_TRUE(both) << "header or footer missing";
            if (!both) continue;
            // Above and below every word of the body.
            for (const auto& [text, w] : onPage[page]) {
                if (text == "HEADX" || text == "FOOTX") continue;
                EXPECT_LE(onPage[page]["HEADX"].yMax, w.yMin + 0.5) << text;
                EXPECT_GE(onPage[page]["FOOTX"].yMin, w.yMax - 0.5) << text;
            }
        }
        std::vector<std::string> words = Words("para", 150);
        if (*c.before) words.insert(words.begin(), "first");
        ExpectWords(p, words, true);
    }
}

// Text straight in a positioned area, or in a paragraph there, prints at the area's place,
// and what follows the area goes on in the body.
TEST(MarkupCases, TextInAnAreaPrintsAtItsPlace) {
    int n = 0;
    for (const char* inner : {"alpha", "<p>alpha</p>", "<block>alpha</block>"}) {
        for (Road road : {kLayout, kBlock}) {
            const std::string body = std::string("<area left=\"1cm\" top=\"20cm\">") + inner + "</area><p>beta</p>";
            SCOPED_TRACE(body);
            const Printed p = Print(Document(body, road), road == kLayout, "areatext" + std::to_string(n++));
            EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log;
            std::map<std::string, std::vector<Word>> at;
            for (const Word& w : p.words) at[w.text].push_back(w);
            ASSERT_EQ(at["alpha"].size(), 1u);
            ASSERT_EQ(at["beta"].size(), 1u);
            EXPECT_NEAR(at["alpha"][0].xMin, 28.35, 0.5);
            EXPECT_NEAR(at["alpha"][0].yMin, 566.93, 0.5);
            EXPECT_LT(at["beta"][0].yMax, at["alpha"][0].yMin);
        }
    }
}

// A table in a list item stays in the item: it stands in line with the item's text, and the
// text after it too.
TEST(MarkupCases, TablesInAListItemStayInTheItem) {
    for (Road road : {kLayout, kBlock}) {
        const Printed p = Print(Document("<ul><li>alpha<table><tr><td>beta</td></tr></table>gamma</li></ul><p>delta</p>", road),
                                road == kLayout, "tableinitem");
        ExpectWords(p, {"alpha", "beta", "gamma", "delta"}, true);
        std::map<std::string, Word> at;
        for (const Word& w : p.words) at[w.text] = w;
        ASSERT_TRUE(at.count("alpha") && at.count("beta") && at.count("gamma")) << p.log;
        EXPECT_NEAR(at["beta"].xMin, at["alpha"].xMin, 3) << "the table left its item";
        EXPECT_NEAR(at["gamma"].xMin, at["alpha"].xMin, 0.5) << "the text after the table left its item";
    }
}

// A positioned area in a header prints at its place on every page the header does, whether
// the header is defined before the body or given in it.
TEST(MarkupCases, AreasInAHeaderPrintAtTheirPlaceOnEveryPage) {
    const std::string header = "<header-content name=\"page\"><area left=\"1cm\" top=\"5cm\">zone</area>head</header-content>";
    const std::string body = Repeat("<p>para#</p>", 150);
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"before the body", "<document>" + header + "<body>" + body + "</body></document>"},
        {"in the body", Document(header + body, kLayout)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed p = Print(c.xml, true, "headerarea" + std::to_string(n++));
        EXPECT_EQ(p.exit, 0) << p.log;
        EXPECT_EQ(p.log.find("Sanitizer"), std::string::npos) << p.log;
        ASSERT_GE(p.pages, 2);
        std::map<int, std::vector<Word>> zones;
        for (const Word& w : p.words)
            if (w.text == "zone") zones[w.page].push_back(w);
        for (int page = 1; page <= p.pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            ASSERT_EQ(zones[page].size(), 1u);
            EXPECT_NEAR(zones[page][0].xMin, 28.35, 0.5);
            EXPECT_NEAR(zones[page][0].yMin, 141.73, 0.5);
        }
        ExpectWords(p, Words("para", 150), true);
    }
}

// A table in a positioned area prints in the area at its place, on every road, and the
// content after the area goes on in the flow.
TEST(MarkupCases, TablesInAnAreaPrintAtItsPlace) {
    const char* table = "<area left=\"1cm\" top=\"20cm\"><table><tr><td>zone</td><td>zwei</td></tr><tr><td>drei</td></tr></table></area>";
    const std::string bodies[] = {
        std::string(table) + "<p>beta</p>",
        "<p>alpha" + std::string(table) + "beta</p>",
        "<ul><li>alpha" + std::string(table) + "beta</li></ul>",
    };
    int n = 0;
    for (const std::string& body : bodies) {
        for (Road road : {kLayout, kBlock, kCell}) {
            SCOPED_TRACE(std::to_string(road) + ": " + body);
            const Printed p = Print(Document(body, road), road == kLayout, "areatable" + std::to_string(n++));
            EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log;
            std::map<std::string, std::vector<Word>> at;
            for (const Word& w : p.words) at[w.text].push_back(w);
            ASSERT_EQ(at["beta"].size(), 1u) << "the content after the area is lost";
            for (const char* w : {"zone", "zwei", "drei"}) ASSERT_EQ(at[w].size(), 1u) << w;
            EXPECT_NEAR(at["zone"][0].xMin, 28.35, 3);
            EXPECT_NEAR(at["zone"][0].yMin, 566.93, 3);
            EXPECT_NEAR(at["zwei"][0].yMin, at["zone"][0].yMin, 0.5) << "cells of a row side by side";
            EXPECT_GT(at["zwei"][0].xMin, at["zone"][0].xMax);
            EXPECT_GE(at["drei"][0].yMin, at["zone"][0].yMax - 0.5) << "rows one under another";
            EXPECT_LT(at["beta"][0].yMax, at["zone"][0].yMin);
        }
    }
}

// A header given inside a positioned area prints in the header, and the markup after it goes
// on where it stood: in the area, then in the body.
TEST(MarkupCases, AHeaderGivenInsideAnAreaLeavesItsContentInPlace) {
    const Printed p = Print(Document("<area left=\"1cm\" top=\"20cm\"><header-content>head</header-content>zone</area><p>alpha</p>", kLayout),
                            true, "headerinarea");
    EXPECT_EQ(p.exit, 0) << p.log;
    std::map<std::string, std::vector<Word>> at;
    for (const Word& w : p.words) at[w.text].push_back(w);
    for (const char* w : {"head", "zone", "alpha"}) ASSERT_EQ(at[w].size(), 1u) << w;
    EXPECT_NEAR(at["zone"][0].xMin, 28.35, 0.5);
    EXPECT_NEAR(at["zone"][0].yMin, 566.93, 0.5);
    EXPECT_LT(at["head"][0].yMax, at["alpha"][0].yMin);
}

namespace {

// Words whose boxes cross: two words printed over each other.
std::string Overprinted(const Printed& p) {
    for (size_t i = 0; i < p.words.size(); ++i)
        for (size_t j = i + 1; j < p.words.size(); ++j) {
            const Word& a = p.words[i];
            const Word& b = p.words[j];
            if (a.page == b.page && a.xMin < b.xMax - 0.5 && b.xMin < a.xMax - 0.5 && a.yMin < b.yMax - 0.5 &&
                b.yMin < a.yMax - 0.5)
                return a.text + " and " + b.text;
        }
    return std::string();
}

const Word* Find(const Printed& p, const std::string& text) {
    for (const Word& w : p.words)
        if (w.text == text) return &w;
    return nullptr;
}

std::string LongText(const std::string& stem, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? " " : "") + stem + std::to_string(i);
    return s;
}

}  // namespace

// Each element is placed where a reader of the markup expects it, on every road: nothing is
// lost, nothing is printed over something else, and what can break a page does.
TEST_P(MarkupCasesShare, EachElementPlacedWhereTheMarkupPutsIt) {
    const std::string wrap = LongText("wrap", 40);
    const std::vector<std::string> wrapWords = Words("wrap", 40);
    // Shorter words fill a line closer to its end.
    const std::string shortWrap = LongText("w", 40);
    const std::vector<std::string> shortWords = Words("w", 40);
    // A next cell wide enough that the first column is well short of the row.
    const std::string side = "side " + LongText("other", 12);
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The case's own check, beside every word once, in order and no overprinting.
    enum Check { kNone, kWraps, kBreaksPage, kAtArea, kHeaderAbove, kOnePage, kLeftOfLast, kCellsApart };
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> words;
        Check check = kNone;
        int roads = kAllRoads;
    } cases[] = {
        {"paragraph in a cell wraps in the cell", "<table><tr><td><p>" + wrap + "</p></td><td>side</td></tr></table><p>after</p>",
         with(wrapWords, {"after"}), kWraps},
        {"heading in a cell wraps", "<table><td><h2>" + wrap + "</h2></td></table>", wrapWords, kWraps},
        {"paragraph in an item wraps", "<ul><li><p>" + wrap + "</p></li></ul><p>after</p>", with(wrapWords, {"after"}), kWraps},
        {"paragraph wraps", "<p>" + wrap + "</p>", wrapWords, kWraps},
        {"nested fields in a cell close in turn",
         "<table><tr><td><field>alpha <field>beta</field> gamma</field> delta</td></tr></table><p>after</p>",
         {"alpha", "beta", "gamma", "delta", "after"}},
        {"many nested fields in a cell", "<table><tr><td>" + Repeat("<field>f#<field>g#</field></field>", 400) + "</td></tr></table><p>after</p>",
         with(with(std::vector<std::string>{}, {"f1", "g1", "f400", "g400"}), {"after"})},
        {"field in an area", "<area left=\"1cm\" top=\"20cm\"><field>zone</field></area><p>after</p>", {"after", "zone"}, kAtArea},
        // Fields and loose text in an area run on in the order written, none over another.
        {"fields and text in an area", "<area left=\"1cm\" top=\"20cm\"><field>zone</field> <field>beta</field> gamma</area><p>after</p>",
         {"after", "zone", "beta", "gamma"}, kAtArea},
        {"text, a field and text in an area", "<area left=\"1cm\" top=\"20cm\">zone <field>beta</field> gamma <field>delta</field></area>",
         {"zone", "beta", "gamma", "delta"}, kAtArea},
        {"page break", "<p>alpha</p><pagebreak/><p>beta</p>", {"alpha", "beta"}, kBreaksPage, kLayout | kBlock},
        {"page break in text", "alpha<pagebreak/>beta", {"alpha", "beta"}, kBreaksPage, kLayout | kBlock},
        {"page break in a cell", "alpha<pagebreak/>beta", {"alpha", "beta"}, kNone, kCell},
        {"table between items", "<ul><li>alpha</li><table><tr><td>beta</td></tr></table><li>gamma</li></ul><p>after</p>",
         {"alpha", "beta", "gamma", "after"}},
        {"row between items", "<ul><li>alpha</li><tr><td>beta</td></tr><li>gamma</li></ul><p>after</p>", {"alpha", "beta", "gamma", "after"}},
        {"page break in a block in a heading", "<p>alpha</p><h2>beta <block>gamma <pagebreak/> delta</block> eps</h2><p>after</p>",
         {"alpha", "beta", "gamma", "delta", "eps", "after"}, kNone, kLayout | kBlock},
        {"page break in a block in a block", "<p>alpha</p><block>beta <block>gamma <pagebreak/> delta</block> eps</block>",
         {"alpha", "beta", "gamma", "delta", "eps"}, kNone, kLayout | kBlock},
        {"page break in a paragraph", "<p>alpha<pagebreak/>beta</p><p>gamma</p>", {"alpha", "beta", "gamma"}, kBreaksPage, kLayout | kBlock},
        {"form feed in an item", "<ul><li>alpha<ff/>beta</li><li>gamma</li></ul>", {"alpha", "beta", "gamma"}, kBreaksPage, kLayout | kBlock},
        {"form feed in a cell", "<table><tr><td>alpha<ff/>beta</td></tr></table><p>gamma</p>", {"alpha", "beta", "gamma"}},
        {"form feed in an area", "<p>before</p><area left=\"1cm\" top=\"20cm\">zone<ff/>two</area><p>after</p>",
         {"before", "after", "zone", "two"}},
        {"font sizes out of range", "<p font-size=\"0pt\">alpha</p><p font-size=\"1e9pt\">beta</p><p font-size=\"-12pt\">gamma</p><p>delta</p>",
         {"alpha", "beta", "gamma", "delta"}},
        // A vertical space never goes up, over the text before it or off the page.
        {"negative vertical space", "<p>alpha</p><vert height=\"-0.3cm\"/><p>beta</p><vert height=\"-5cm\"/><p>gamma</p>",
         {"alpha", "beta", "gamma"}},
        // A negative line height or spacing is no percentage: three short lines stay on one page.
        {"negative line height", "<p line-height=\"-20pt\">alpha<br/>beta</p><p line-spacing=\"-1cm\">gamma<br/>delta</p>",
         {"alpha", "beta", "gamma", "delta"}, kOnePage},
        {"letters past Z", "<ol type=\"A\">" + Repeat("<li>i#</li>", 28) + "</ol>", {"Y.", "i25", "Z.", "i26", "AA.", "i27", "AB.", "i28"}},
        {"header in the markup", "<header-content>HEADX</header-content><p>alpha</p>", {"HEADX", "alpha"}, kHeaderAbove},
        {"area after a row", "<tr><td>alpha</td></tr><area left=\"1cm\" top=\"20cm\">zone</area><p>after</p>", {"alpha", "after", "zone"}, kAtArea},
        {"area after a cell", "<td>alpha</td><area left=\"1cm\" top=\"20cm\">zone</area><p>after</p>", {"alpha", "after", "zone"}, kAtArea},
        {"area in a cell", "<table><tr><td>alpha<area left=\"1cm\" top=\"20cm\">zone</area></td></tr></table><p>after</p>",
         {"alpha", "after", "zone"}, kAtArea},
        // A paragraph, block or field in a cell of a table that is measured before it is laid
        // out (in a paragraph, as markup printed into a report is) wraps at its cell's width.
        {"paragraph after a field in a cell wraps in the cell",
         "<table><tr><td><field>alpha</field><p>" + shortWrap + "</p>beta</td><td>" + side + "</td></tr></table>",
         with(with({"alpha"}, shortWords), {"beta"}), kWraps},
        {"block in a cell wraps in the cell", "<table><tr><td><block>" + shortWrap + "</block></td><td>" + side + "</td></tr></table>", shortWords, kWraps},
        {"field in a cell wraps in the cell", "<table><tr><td><field>" + shortWrap + "</field></td><td>" + side + "</td></tr></table>", shortWords, kWraps},
        // A column keeps room for its longest word where the table has room for it.
        {"table column as wide as its longest word",
         "<p>alpha<table><tr><td>" + shortWrap + "</td><td>" + LongText("v", 40) + "</td><td>Tischordnungsplanung " +
             LongText("x", 10) + "</td></tr></table></p>",
         // The columns stand side by side: their words are read line by line across them.
         {"alpha", "v1", "Tischordnungsplanung", "x10"}},
        // A list straight in a list, and text between items, stand at the items' content.
        {"longest word of a list in a list", "<p>alpha<table><tr><td><ul><ol>Tischordnungsplanung</ol></ul></td><td>" +
             LongText("v", 40) + "</td><td>" + LongText("x", 40) + "</td></tr></table></p>",
         {"alpha", "Tischordnungsplanung"}},
        {"longest word between items", "<p>alpha<table><tr><td><ul><li>i</li>Tischordnungsplanung</ul></td><td>" +
             LongText("v", 40) + "</td><td>" + LongText("x", 40) + "</td></tr></table></p>",
         {"alpha", "Tischordnungsplanung"}},
        {"tables two deep", "<table><tr><td><table><tr><td>Abendgesellschaft Tischordnung</td><td>x</td></tr></table></td><td>side</td></tr></table>",
         {"Abendgesellschaft", "Tischordnung", "x", "side"}},
        // A nested table shrunk to its cell keeps the gaps between its columns inside the cell too.
        {"shrunk table two deep", "<table><tr><td><table><tr><td>" + LongText("u", 30) + "</td><td>" + LongText("v", 30) +
             "</td></tr></table></td><td>" + side + "</td></tr></table>",
         Words("v", 30), kWraps},
        // A table in a cell of a table in a cell keeps its columns inside its cell when the
        // cells beside both are wide: none runs into the cell after it.
        {"tables three deep beside wide cells",
         "<table><tr><td><table><tr><td><table><tr><td>alpha beta gamma delta</td><td>epsilon</td></tr></table></td><td>eta " +
             LongText("v", 40) + "</td></tr></table></td><td>" + LongText("x", 60) + "</td></tr></table>",
         {"alpha", "beta", "gamma", "delta", "epsilon", "eta"}, kLeftOfLast},
        // A field in a cell fills a box of its own: the cells after it keep their places, and
        // the list beside them stays short of the next cell.
        {"field in a cell before a list beside a cell",
         "<table><tr><td><table><tr><td><field>a1 a2 a3 a4</field></td><td>b0 <ul><li>" + LongText("b", 30) +
             "</li></ul></td><td font-size=\"9pt\">" + LongText("c", 6) + "</td></tr></table></td><td>" + LongText("o", 12) +
             "</td></tr></table>",
         {"a1", "b0", "c1", "b30"}, kCellsApart, kLayout | kBlock},
        // Content straight in a table, outside any row or cell, stands in a cell the table opens for it.
        {"paragraph straight in a table", "<p>alpha</p><table><p>beta</p></table><p>after</p>", {"alpha", "beta", "after"}},
        {"list straight in a table", "<p>alpha</p><table><ol><li>beta</li></ol></table><p>after</p>", {"alpha", "beta", "after"}},
        {"text straight in a table", "<p>alpha</p><table> beta </table><p>after</p>", {"alpha", "beta", "after"}},
        {"text straight in a table after a row", "<table><tr><td>alpha</td></tr> beta <tr><td>gamma</td></tr></table><p>after</p>",
         {"alpha", "beta", "gamma", "after"}},
        {"table straight in a table", "<p>alpha</p><table><table><p>beta</p></table> gamma</table><p>after</p>",
         {"alpha", "beta", "gamma", "after"}},
        {"area straight in a table", "<table><tr><td>alpha</td></tr><area left=\"1cm\" top=\"20cm\">zone</area></table><p>after</p>",
         {"alpha", "after", "zone"}, kAtArea},
        {"area straight in a row", "<table><tr><td>alpha</td><area left=\"1cm\" top=\"20cm\">zone</area></tr></table><p>after</p>",
         {"alpha", "after", "zone"}, kAtArea},
        {"area after a page break in a list", "<ol><pagebreak/></ol><area left=\"1cm\" top=\"20cm\">zone</area>", {"zone"}, kAtArea},
        // An empty item takes its marker's line: the next marker and what follows stand under it.
        {"empty items", "<ol><li></li><li/><li><b></b></li><li>beta</li></ol><p>alpha</p>", {"1.", "2.", "3.", "4.", "beta", "alpha"}},
    };
    int n = 0, index = 0;
    for (const auto& c : cases) {
        if (!Mine(index)) continue;
        for (Road road : {kLayout, kBlock, kCell}) {
            if (!(c.roads & road)) continue;
            SCOPED_TRACE(std::string(c.name) + (road == kLayout ? " (layout)" : road == kBlock ? " (block)" : " (cell)"));
            const Printed p = Print(Document(c.body, road), road == kLayout, "placed" + std::to_string(n++));
            EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.exit << " " << p.log.substr(0, 2000);
            EXPECT_EQ(p.log.find("Sanitizer"), std::string::npos) << p.log;
            ExpectWords(p, c.words, false);
            EXPECT_EQ(Overprinted(p), "");
            if (c.check == kWraps) {
                // The case's words but "after" stand in the first cell, "side" in the next.
                const std::set<std::string> inCell(c.words.begin(), c.words.end());
                auto isInCell = [&](const Word& w) { return w.text != "after" && inCell.count(w.text) > 0; };
                std::map<double, int> lines;
                for (const Word& w : p.words)
                    if (isInCell(w)) ++lines[w.yMin];
                EXPECT_GT(lines.size(), 1u) << "one line only";
                if (const Word* side = Find(p, "side"))
                    for (const Word& w : p.words)
                        if (isInCell(w)) EXPECT_LT(w.xMax, side->xMin + 0.5) << w.text << " out of its cell";
            } else if (c.check == kBreaksPage) {
                const Word* a = Find(p, "alpha");
                const Word* b = Find(p, "beta");
                if (!a || !b) continue;
                EXPECT_EQ(a->page, 1);
                EXPECT_EQ(b->page, 2);
            } else if (c.check == kAtArea) {
                const Word* z = Find(p, "zone");
                if (!z) continue;
                EXPECT_NEAR(z->xMin, 28.35, 3);
                EXPECT_NEAR(z->yMin, 566.93, 3);
            } else if (c.check == kLeftOfLast) {
                // The case's last word begins the cell beside the others: they end short of it.
                const Word* beside = Find(p, c.words.back());
                if (!beside) continue;
                for (size_t i = 0; i + 1 < c.words.size(); ++i)
                    if (const Word* w = Find(p, c.words[i])) EXPECT_LT(w->xMax, beside->xMin - 1) << w->text << " runs into the next cell";
            } else if (c.check == kCellsApart) {
                // A word's first letter names its cell ("a", "b", "c" from left to right): each
                // cell's words end short of where the words of the cell after it begin, by the two
                // blanks between the columns.
                std::map<char, std::pair<double, double>> span;
                for (const Word& w : p.words) {
                    if (w.text.empty() || w.page != 1) continue;
                    auto [at, fresh] = span.try_emplace(w.text[0], w.xMin, w.xMax);
                    if (!fresh) at->second = {std::min(at->second.first, w.xMin), std::max(at->second.second, w.xMax)};
                }
                for (char cell : {'a', 'b'}) {
                    const auto a = span.find(cell), b = span.find(static_cast<char>(cell + 1));
                    if (a == span.end() || b == span.end()) continue;
                    EXPECT_LT(a->second.second, b->second.first - 6) << "cell " << cell << " runs into the cell after it";
                }
            } else if (c.check == kOnePage) {
                EXPECT_EQ(p.pages, 1);
            } else if (c.check == kHeaderAbove) {
                const Word* h = Find(p, "HEADX");
                const Word* a = Find(p, "alpha");
                if (!h || !a) continue;
                EXPECT_EQ(h->page, a->page);
                EXPECT_LT(h->yMax, a->yMin);
            }
        }
    }
}

// A word taller than its page is refused with a message like one wider than its page, on
// every road: never printed running over the page's bottom edge with exit 0. A large word
// that fits prints.
TEST(MarkupCases, AWordTallerThanItsPageIsRefused) {
    const struct {
        const char* body;
        bool refused;
    } cases[] = {
        {"<p font-size=\"999pt\">alpha</p><p>after</p>", true},
        {"<p font-size=\"999pt\">a</p>", true},
        {"<table><tr><td><p font-size=\"999pt\">ab</p></td></tr></table>", true},
        {"<p>first</p><p font-size=\"500pt\">ab</p><p>after</p>", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (Road road : {kLayout, kBlock, kCell}) {
            SCOPED_TRACE(std::to_string(road) + ": " + c.body);
            const Printed p = Print(Document(c.body, road), road == kLayout, "tallword" + std::to_string(n++));
            EXPECT_EQ(p.exit, c.refused ? 7 : 0) << p.log;
            EXPECT_EQ(p.log.find("fall outside the page") != std::string::npos, c.refused) << p.log;
            for (const Word& w : p.words) EXPECT_LE(w.yMax, p.height + 1) << w.text << " runs over the page's bottom edge";
            if (!c.refused) ExpectWords(p, {"first", "a", "b", "after"}, true);
        }
    }
}

// A word reaching over the page's left edge is refused like one reaching over its right edge,
// never printed with its start cut off with exit 0.
TEST(MarkupCases, AWordOverTheLeftEdgeIsRefused) {
    const struct {
        const char* body;
        bool refused;
    } cases[] = {
        {"<p margin-left=\"-2.9cm\">alphabetical</p><p>after</p>", true},
        {"<p margin-left=\"-0.4cm\">alphabetical</p><p>after</p>", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (Road road : {kLayout, kBlock, kCell}) {
            SCOPED_TRACE(std::to_string(road) + ": " + c.body);
            const Printed p = Print(Document(c.body, road), road == kLayout, "leftedge" + std::to_string(n++));
            EXPECT_EQ(p.exit, c.refused ? 7 : 0) << p.log;
            EXPECT_EQ(p.log.find("fall outside the page") != std::string::npos, c.refused) << p.log;
            if (!c.refused) ExpectWords(p, {"alphabetical", "after"}, true);
        }
    }
}

// A header taller than its room is cut where the body begins: its lines, straight in it or in
// a paragraph, never print over the body.
TEST(MarkupCases, AHeaderTallerThanItsRoomLeavesTheBodyClear) {
    int n = 0;
    for (const char* lines : {"h1<br/>h2<br/>h3<br/>h4", "h1<br/>h2<br/>h3<br/>h4<br/>h5<br/>h6<br/>h7<br/>h8"})
        for (const std::string& header : {std::string(lines), "<p>" + std::string(lines) + "</p>"})
            for (Road road : {kLayout, kBlock}) {
                const std::string body = "<header-content>" + header + "</header-content><p>alpha</p>";
                SCOPED_TRACE(std::to_string(road) + ": " + body);
                const Printed p = Print(Document(body, road), road == kLayout, "tallheader" + std::to_string(n++));
                EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log;
                EXPECT_EQ(Overprinted(p), "");
                ExpectWords(p, {"h1", "alpha"}, true);
            }
}

// A line taller than a page's room goes to a fresh page once and is placed there, never on
// past an empty page: no page stands blank between the lines.
TEST(MarkupCases, ALineTallerThanItsRoomLeavesNoBlankPage) {
    const char* big = "font-size=\"700pt\"";
    const std::string bodies[] = {
        std::string("<p>first</p><p ") + big + ">a<br/>b</p><p>after</p>",
        std::string("<p ") + big + ">a<br/>b</p><p>after</p>",
        // Words that fit their line only without the blank after them.
        std::string("<p ") + big + ">a b</p><p>after</p>",
        std::string("<p>first</p><ul><li><p ") + big + ">a<br/>b</p></li></ul><p>after</p>",
        std::string("<p>first</p><table><tr><td ") + big + ">a<br/>b</td></tr></table><p>after</p>",
        std::string("<p>first</p><protect><p ") + big + ">a<br/>b</p></protect><p>after</p>",
    };
    int n = 0;
    for (const std::string& body : bodies) {
        for (Road road : {kLayout, kBlock, kCell}) {
            SCOPED_TRACE(std::to_string(road) + ": " + body);
            const Printed p = Print(Document(body, road), road == kLayout, "tallline" + std::to_string(n++));
            EXPECT_TRUE(p.exit == 0 || p.exit == 9) << p.log;
            std::set<int> used;
            for (const Word& w : p.words) used.insert(w.page);
            for (int page = 1; page <= p.pages; ++page) EXPECT_TRUE(used.count(page)) << "page " << page << " of " << p.pages << " blank";
            ExpectWords(p, body.find("first") != std::string::npos ? std::vector<std::string>{"first", "a", "b", "after"}
                                                                   : std::vector<std::string>{"a", "b", "after"},
                        true);
        }
    }
}

// A word cut off at the end of a narrow column takes the blank after it along: the next line
// begins at its word, at the column's left edge, not with a blank.
TEST(MarkupCases, AWrappedLineBeginsAtItsWord) {
    const Printed p = Print(Document("<table><tr><td width=\"1.3cm\">abcdef ghijk lmnop</td><td>side</td></tr></table>", kLayout),
                            true, "wrapblank");
    EXPECT_EQ(p.exit, 0) << p.log;
    ExpectWords(p, {"abcdef", "ghijk", "lmnop"}, true);
    const Word* first = Find(p, "abcdef");
    ASSERT_TRUE(first);
    for (const char* w : {"ghijk", "lmnop"})
        if (const Word* at = Find(p, w)) EXPECT_NEAR(at->xMin, first->xMin, 0.5) << w;
}

namespace {

std::string ReportStyle(const char* attributes) { return std::string("<PAGE_STYLE ") + attributes + "/>"; }

std::string Numbered(const std::string& prefix, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + " ";
    return s;
}

std::string ReportRows(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        s += "<TABLE_ROW><CELL>a" + k + "</CELL><CELL>b" + k + "</CELL><CELL>c" + k + "</CELL></TABLE_ROW>";
    }
    return s;
}

}  // namespace

// A following-pages style given on a page that already follows the first, directly before a
// block or table: what is placed on that page is laid out for it, and the pages after it take
// the new style. A style given before anything is placed holds on the first page, even one a
// header has begun.
TEST(MarkupCases, APageStyleDirectlyBeforeContentLaysItOutForItsPage) {
    const double cm = 72 / 2.54;
    // Enough to reach the second page on either body.
    const std::string fill = "<BLOCK>" + Numbered("f", 1, 400) + "</BLOCK><BLOCK>" + Numbered("g", 1, 400) + "</BLOCK><BLOCK>" +
                             Numbered("h", 1, 400) + "</BLOCK>";
    const std::string longBlock = "<BLOCK>" + Numbered("x", 1, 900) + "</BLOCK>";
    const struct {
        const char* name;
        std::string xml;
        // The body's left and right edges in centimetres on the page the style is given on
        // and on the pages after it.
        double left, right, nextLeft, nextRight;
    } cases[] = {
        {"a wider following body",
         "<DOCUMENT>" + ReportStyle("BODY_MARGIN_LEFT=\"8cm\" BODY_MARGIN_RIGHT=\"1cm\"") + fill +
             ReportStyle("BODY_MARGIN_LEFT=\"2cm\" BODY_MARGIN_RIGHT=\"1cm\"") + longBlock + "</DOCUMENT>",
         8, 1, 2, 1},
        {"a narrower following body",
         "<DOCUMENT>" + ReportStyle("BODY_MARGIN_LEFT=\"1cm\" BODY_MARGIN_RIGHT=\"1cm\"") + fill +
             ReportStyle("BODY_MARGIN_LEFT=\"8cm\" BODY_MARGIN_RIGHT=\"1cm\"") + longBlock + "</DOCUMENT>",
         1, 1, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed p = Print(c.xml, false, std::string("stylebefore") + c.name[2]);
        EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
        ExpectWords(p, Words("x", 900), false);
        const Word* first = Find(p, "x1");
        if (!first) continue;
        EXPECT_GE(first->page, 2);
        std::map<int, double> reach, body;
        for (const Word& w : p.words) {
            if (w.text[0] != 'x') continue;
            const bool thatPage = w.page == first->page;
            const double left = (thatPage ? c.left : c.nextLeft) * cm,
                         right = p.Size(w.page).first - (thatPage ? c.right : c.nextRight) * cm;
            EXPECT_TRUE(w.xMin >= left - 0.5 && w.xMax <= right + 0.5)
                << w.text << " on page " << w.page << " at " << w.xMin << ".." << w.xMax << ", body " << left << ".." << right;
            reach[w.page] = std::max(reach[w.page], w.xMax);
            body[w.page] = right;
        }
        // The lines fill the body they are on: laid out for another page's, they stop short.
        for (const auto& [page, right] : body)
            if (page != p.words.back().page) EXPECT_GE(reach[page], right - 40) << "lines on page " << page << " stop short";
    }
    // Before anything is placed, after a header began the first page.
    const Printed p = Print("<DOCUMENT><HEADER>head</HEADER>" + ReportStyle("BODY_MARGIN_LEFT=\"8cm\" BODY_MARGIN_RIGHT=\"1cm\"") +
                                longBlock + "</DOCUMENT>",
                            false, "stylefirst");
    EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
    ExpectWords(p, Words("x", 900), false);
    for (const Word& w : p.words)
        if (w.text[0] == 'x') EXPECT_GE(w.xMin, 8 * cm - 0.5) << w.text << " on page " << w.page;
}

// The repeated header row of a report table stands over its columns on every page, whatever
// the pages' widths and orientations, and every row is laid out for the page it is on.
TEST(MarkupCases, ARepeatedHeaderRowStandsOverItsColumnsOnEveryPage) {
    const std::string table = "<TABLE><TABLE_HEADER><CELL>H0</CELL><CELL>H1</CELL><CELL>H2</CELL></TABLE_HEADER>" +
                              ReportRows(120) + "</TABLE>";
    const struct {
        const char* name;
        std::string first, next;
    } cases[] = {
        {"letterhead", "BODY_MARGIN_LEFT=\"8cm\" BODY_MARGIN_RIGHT=\"1cm\"", "BODY_MARGIN_LEFT=\"2cm\" BODY_MARGIN_RIGHT=\"1cm\""},
        {"narrower after", "BODY_MARGIN_LEFT=\"1cm\" BODY_MARGIN_RIGHT=\"1cm\"", "BODY_MARGIN_LEFT=\"8cm\" BODY_MARGIN_RIGHT=\"1cm\""},
        {"landscape after", "BODY_MARGIN_LEFT=\"2cm\" BODY_MARGIN_RIGHT=\"2cm\"",
         "PAGE_WIDTH=\"297mm\" PAGE_HEIGHT=\"210mm\" BODY_MARGIN_LEFT=\"2cm\" BODY_MARGIN_RIGHT=\"2cm\""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The following style directly before the table, and one block earlier.
        for (const std::string& xml :
             {"<DOCUMENT>" + ReportStyle(c.first.c_str()) + "<BLOCK>intro</BLOCK>" + ReportStyle(c.next.c_str()) + table + "</DOCUMENT>",
              "<DOCUMENT>" + ReportStyle(c.first.c_str()) + "<BLOCK>intro</BLOCK>" + ReportStyle(c.next.c_str()) +
                  "<BLOCK>more</BLOCK>" + table + "</DOCUMENT>"}) {
            SCOPED_TRACE(std::string(c.name) + (xml.find("more") != std::string::npos ? " (a block between)" : ""));
            const Printed p = Print(xml, false, "headerrow" + std::to_string(n++));
            EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
            ASSERT_GE(p.pages, 2);
            std::map<int, std::array<double, 3>> header;
            for (const Word& w : p.words)
                if (w.text.size() == 2 && w.text[0] == 'H') header[w.page][w.text[1] - '0'] = w.xMin;
            for (const Word& w : p.words) {
                const size_t column = std::string("abc").find(w.text[0]);
                if (column == std::string::npos || w.text.size() < 2 || !std::isdigit(static_cast<unsigned char>(w.text[1]))) continue;
                ASSERT_TRUE(header.count(w.page)) << "no header on page " << w.page;
                EXPECT_NEAR(w.xMin, header[w.page][column], 0.5) << w.text << " on page " << w.page;
                EXPECT_LE(w.xMax, p.Size(w.page).first) << w.text;
            }
            ExpectWords(p, Words("c", 120), false);
        }
    }
}

// Markers wider than their box ("100.", "CXXVIII.") push their item along: on a page without
// margins none starts off the page, on any road.
TEST(MarkupCases, WideListMarkersStayOnAPageWithoutMargins) {
    int n = 0;
    for (const std::string type : {"1", "I"}) {
        const std::string body = "<ol type=\"" + type + "\">" + Repeat("<li>item#</li>", 150) + "</ol>";
        for (Road road : {kLayout, kBlock, kCell}) {
            SCOPED_TRACE(type + std::to_string(road));
            const Printed p = Print(Document(body, road, {0, 0, 0, 0}), road == kLayout, "widemarkers" + std::to_string(n++));
            EXPECT_EQ(p.exit, 0) << p.log.substr(0, 2000);
            ExpectWords(p, Words("item", 150), false);
            if (type == "1") ExpectWords(p, {"99.", "100.", "150."}, false);
            for (const Word& w : p.words) EXPECT_GE(w.xMin, 0) << w.text;
        }
    }
}
