#include "layout/rdrdocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layout/pagearea.h"
#include "layout/pagemaster.h"
#include "rdrtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TEST(RenderedDocument, FormatsWithAndWithoutADriver) {
    for (const char16_t* format : {u"PDF", u"pdf", u"PDF-1.4", u"gvx", u"PS", u"ps", u"PDF/A", u"pdfa"}) {
        TPRTRDRDocument doc;
        EXPECT_TRUE(doc.CreateRenderer(format)) << Utf8(format);
        EXPECT_NE(doc.GetOutputDriver(), nullptr);
        EXPECT_NE(doc.FirstPageMaster(), nullptr);
        EXPECT_NE(doc.FollowingPagesMaster(), nullptr);
    }
    for (const char16_t* format : {u"DOCX", u"PDF 1.4"}) {
        TPRTRDRDocument doc;
        EXPECT_FALSE(doc.CreateRenderer(format)) << Utf8(format);
    }
    EXPECT_TRUE(HasRenderedDriver(u"Pdf14"));
    EXPECT_TRUE(HasRenderedDriver(u"pdfa"));
}

TEST(RenderedDocument, BeginReportAppliesTheNamedSetUpOrSays451) {
    lyt_setproperty(0, u"XSIPATH", u"");
    {
        TPRTRDRDocument doc;
        ASSERT_TRUE(doc.CreateRenderer(u"GVX"));
        const TPRTPageGeometry before = doc.FirstPageMaster()->geometry;
        uwstring error;
        EXPECT_EQ(doc.BeginReport(error), 451);
        EXPECT_EQ(Utf8(error), "Page setup \"A4\" not found");
        EXPECT_TRUE(doc.IsStarted());
        EXPECT_EQ(doc.FirstPageMaster()->geometry.body, before.body);  // masters unchanged
    }
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    TPRTRDRDocument doc;
    ASSERT_TRUE(doc.CreateRenderer(u"GVX"));
    uwstring error;
    EXPECT_EQ(doc.BeginReport(error), 0) << Utf8(error);
    EXPECT_EQ(doc.FirstPageStyle().bodyMarginTop, 90000);  // 31.75mm
    EXPECT_EQ(doc.FollowingPagesStyle().footerHeight, 72000);
    EXPECT_EQ(doc.FirstPageMaster()->geometry.body.top, 90000);
    lyt_setproperty(0, u"XSIPATH", u"");
}

TEST_F(DocTest, FinishWithoutContentBeginsNoPage) {
    const std::vector<std::string> pages = Finish();
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(Doc().Pages().empty());
    EXPECT_TRUE(Doc().IsFinished());
}

// Once finished, the pages and formatting objects are gone: what is appended after the end
// is not drawn and touches nothing freed, and the file stays as it was.
TEST_F(DocTest, ContentAfterTheEndChangesNothing) {
    Layout(u"<document><header-content name=\"page\"><block>head</block></header-content>"
           u"<body><block>one</block><pagebreak/><block>two</block></body></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(Doc().Pages().empty());
    const std::string file = Doc().GetOutputBuffer();
    Layout(u"<document><body><block>late</block><pagebreak/><block>later</block></body></document>");
    Report(u"<DOCUMENT><TABLE><TABLE_ROW><CELL>cell</CELL></TABLE_ROW></TABLE><BLOCK>last</BLOCK></DOCUMENT>");
    EXPECT_EQ(Finish(), pages);
    EXPECT_EQ(Doc().GetOutputBuffer(), file);
}

TEST_F(DocTest, StaticQueuesByPageCount) {
    const std::u16string queues =
        u"<header-content name=\"one-page\"><block>ONE</block></header-content>"
        u"<header-content name=\"first-page\"><block>FIRST</block></header-content>"
        u"<header-content name=\"last-page\"><block>LAST</block></header-content>"
        u"<header-content name=\"page\"><block>ANY</block></header-content>"
        u"<footer-content name=\"last-page-background\"><block>BACK</block></footer-content>";
    Layout(u"<document format=\"A4\">" + queues + u"<body><block>only</block></body></document>");
    std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("ONE"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("FIRST"), std::string::npos);
    EXPECT_NE(pages[0].find("BACK"), std::string::npos);  // the first page takes it as well

    Recreate();
    Layout(u"<document format=\"A4\">" + queues +
           u"<body><block>one</block><ff/><block>two</block><ff/><block>three</block></body></document>");
    pages = Finish();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0].find("FIRST"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("ANY"), std::string::npos) << pages[1];
    EXPECT_NE(pages[2].find("LAST"), std::string::npos) << pages[2];
    for (const std::string& page : pages) EXPECT_NE(page.find("BACK"), std::string::npos) << page;
    EXPECT_EQ(pages[0].find("ONE"), std::string::npos);
}

TEST_F(DocTest, DynamicHeaderFromPageTwoEmptiedOnPageThree) {
    Layout(u"<document format=\"A4\"><header-content name=\"page\"><block>STATIC</block></header-content><body>"
           u"<block>p1</block><ff/>"
           u"<header-content><block>DYNAMIC</block></header-content><block>p2</block><ff/>"
           u"<header-content></header-content><block>p3</block><ff/><block>p4</block></body></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_NE(pages[0].find("STATIC"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("DYNAMIC"), std::string::npos) << pages[1];
    EXPECT_EQ(pages[1].find("STATIC"), std::string::npos) << pages[1];
    EXPECT_NE(pages[2].find("STATIC"), std::string::npos) << pages[2];
    EXPECT_NE(pages[3].find("STATIC"), std::string::npos) << pages[3];
}

TEST_F(DocTest, TotalPageCountOnEveryPage) {
    Layout(u"<document format=\"A4\"><footer-content name=\"page\"><block>Page <pageno/> of <pagefunc type=\"#t\"/>"
           u"</block></footer-content><body><block>a</block><ff/><block>b</block><ff/><block>c</block></body></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_NE(pages[i].find("Page" + std::to_string(i + 1) + "of3"), std::string::npos) << pages[i];
}

// What a report's page break holds prints after the break, in order.
TEST_F(DocTest, ContentInsideAReportPageBreakPrintsAfterIt) {
    Report(u"<DOCUMENT><BLOCK>alpha</BLOCK><PAGEBREAK>beta<BLOCK>gamma</BLOCK></PAGEBREAK><BLOCK>delta</BLOCK>"
           u"<PAGEBREAK><BLOCK>epsilon</BLOCK></PAGEBREAK></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "alpha");
    EXPECT_EQ(pages[1], "betagammadelta");
    EXPECT_EQ(pages[2], "epsilon");
}

TEST_F(DocTest, ReportHeaderWithTotalsIsFilledInAtFinish) {
    Report(u"<DOCUMENT><HEADER><BLOCK>Head <PAGEFUNC TYPE=\"#\"/>/<PAGEFUNC TYPE=\"#t\"/></BLOCK></HEADER>"
           u"<BLOCK>one</BLOCK><PAGEBREAK/><BLOCK>two</BLOCK></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("Head1/2"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Head2/2"), std::string::npos) << pages[1];
    EXPECT_EQ(Doc().GetOutputBuffer().find("##"), std::string::npos);
}

// The same markup on the layout road and printed into a report BLOCK or CELL.
enum class Road { Layout, Block, Cell };

std::u16string Escaped16(const std::u16string& markup) {
    std::u16string out;
    for (char16_t ch : markup) out += ch == u'<' ? u"&lt;" : ch == u'>' ? u"&gt;" : ch == u'"' ? u"&quot;" : ch == u'&' ? u"&amp;" : std::u16string(1, ch);
    return out;
}

const char* RoadName(Road road) { return road == Road::Layout ? "layout" : road == Road::Block ? "block" : "cell"; }

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class MarkupRoads : public DocTest {
protected:
    // The texts of each page, with what headers and footers hold.
    std::vector<std::string> Print(const std::u16string& body, Road road) {
        Recreate();
        if (road == Road::Layout)
            Layout(u"<document format=\"A4\"><body>" + body + u"</body></document>");
        else if (road == Road::Block)
            Report(u"<DOCUMENT><BLOCK PRINTXML=\"TRUE\">" + Escaped16(u"<x>" + body + u"</x>") + u"</BLOCK></DOCUMENT>");
        else
            Report(u"<DOCUMENT><TABLE><TABLE_ROW><CELL PRINTXML=\"TRUE\">" + Escaped16(u"<x>" + body + u"</x>") +
                   u"</CELL></TABLE_ROW></TABLE></DOCUMENT>");
        return Finish();
    }
    // Where each text is drawn: its page and place, from the GVX stream.
    struct Drawn {
        size_t page = 0;
        std::string place;  // "x y"
        double y() const { return std::stod(place.substr(place.find(' ') + 1)); }
    };
    std::vector<Drawn> Where(const std::string& text) {
        std::vector<Drawn> found;
        const std::string gvx = Doc().GetOutputBuffer();
        size_t page = 0;
        for (size_t pos = 0, end; pos < gvx.size(); pos = end + 1) {
            end = gvx.find('\n', pos);
            if (end == std::string::npos) end = gvx.size();
            const std::string line = gvx.substr(pos, end - pos);
            if (line == "NP") ++page;
            if (line.rfind("SP ", 0) == 0) page = static_cast<size_t>(std::atoi(line.c_str() + 3));
            if (line.rfind("T ", 0) != 0) continue;
            // "T x y text", the text with the blanks around it as drawn.
            const size_t x = 2, y = line.find(' ', x), at = y == std::string::npos ? y : line.find(' ', y + 1);
            if (at == std::string::npos) continue;
            std::string drawn = line.substr(at + 1);
            drawn.erase(0, drawn.find_first_not_of(' '));
            drawn.erase(drawn.find_last_not_of(' ') + 1);
            if (drawn == text) found.push_back({page, line.substr(x, at - x)});
        }
        return found;
    }
};

// A header or footer given in the markup holds from the page its place is drawn on, not
// from the page being filled when it was read, up to the next one.
TEST_F(MarkupRoads, EachHeaderAndFooterPrintsFromItsPageOn) {
    auto fill = [](const char* stem) {
        std::u16string s;
        for (int i = 0; i < 70; ++i) s += u"<p>" + U16(stem + std::to_string(i)) + u"</p>";
        return s;
    };
    const std::u16string body = fill("a") + u"<p>markb</p><header-content>HEADB</header-content><footer-content>FOOTB</footer-content>" +
                                fill("b") + u"<p>markc <header-content>HEADC</header-content></p>" + fill("c");
    for (Road road : {Road::Layout, Road::Block, Road::Cell}) {
        SCOPED_TRACE(RoadName(road));
        const std::vector<std::string> pages = Print(body, road);
        auto pageOf = [&](const char* word) {
            for (size_t i = 0; i < pages.size(); ++i)
                if (pages[i].find(word) != std::string::npos) return i;
            return pages.size();
        };
        const size_t b = pageOf("markb"), c = pageOf("markc");
        ASSERT_LT(c, pages.size());
        ASSERT_GT(b, 0u) << "the fixture's header stands on the first page";
        ASSERT_GT(c, b);
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1) + ": " + pages[i].substr(0, 60));
            EXPECT_EQ(Count(pages[i], "HEADB"), i >= b && i < c ? 1u : 0u);
            EXPECT_EQ(Count(pages[i], "HEADC"), i >= c ? 1u : 0u);
            EXPECT_EQ(Count(pages[i], "FOOTB"), i >= b ? 1u : 0u);
        }
    }
}

// A table in a header or footer is laid out as a table: each cell's text, side by side.
TEST_F(MarkupRoads, TablesInAHeaderOrFooterPrint) {
    const std::u16string table = u"<table><tr><td>HCA</td><td>HCB</td></tr><tr><td>HCC</td></tr></table>";
    for (Road road : {Road::Layout, Road::Block, Road::Cell}) {
        SCOPED_TRACE(RoadName(road));
        for (const char16_t* tag : {u"header-content", u"footer-content"}) {
            const std::u16string t(tag);
            const std::vector<std::string> pages = Print(u"<" + t + u">" + table + u"</" + t + u"><p>alpha</p>", road);
            ASSERT_EQ(pages.size(), 1u);
            for (const char* word : {"HCA", "HCB", "HCC", "alpha"}) EXPECT_EQ(Count(pages[0], word), 1u) << word << ": " << pages[0];
            const std::vector<Drawn> a = Where("HCA"), b = Where("HCB");
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_NE(a[0].place, b[0].place) << "two cells drawn at one place";
        }
    }
    // A header of the document, given before the body, as well.
    Recreate();
    Layout(u"<document format=\"A4\"><header-content name=\"page\">" + table + u"</header-content>"
           u"<footer-content name=\"page\">" + table + u"</footer-content><body><p>alpha</p></body></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    for (const char* word : {"HCA", "HCB", "HCC"}) EXPECT_EQ(Count(pages[0], word), 2u) << word << ": " << pages[0];
}

// What stands inside a vertical space or a page break prints after it, in order.
TEST_F(MarkupRoads, ContentInsideAVerticalSpaceOrPageBreakPrints) {
    const std::u16string bodies[] = {
        u"<p>alpha</p><vert height=\"1cm\">beta <b>gamma</b></vert><p>delta</p>",
        u"<p>alpha</p><vert height=\"1cm\"><p>beta</p><ul><li>gamma</li></ul></vert><p>delta</p>",
        u"<p>alpha</p><pagebreak>beta <b>gamma</b></pagebreak><p>delta</p>",
        u"<p>alpha</p><pagebreak><p>beta</p><ul><li>gamma</li></ul></pagebreak><p>delta</p>",
        u"alpha<pagebreak><table><tr><td>beta</td><td>gamma</td></tr></table></pagebreak>delta",
    };
    for (const std::u16string& body : bodies) {
        for (Road road : {Road::Layout, Road::Block}) {
            SCOPED_TRACE(std::string(RoadName(road)) + ": " + Utf8(uwstring(body.c_str())));
            const std::vector<std::string> pages = Print(body, road);
            std::string all;
            for (const std::string& page : pages) all += page;
            for (const char* word : {"alpha", "beta", "gamma", "delta"}) EXPECT_EQ(Count(all, word), 1u) << word << ": " << all;
            EXPECT_TRUE(all.find("alpha") < all.find("beta") && all.find("beta") < all.find("gamma") &&
                        all.find("gamma") < all.find("delta"))
                << all;
        }
    }
}

// A vertical space inside a cell or item stays part of it: the row and list go on whole.
TEST_F(MarkupRoads, AVerticalSpaceInACellOrItemLeavesItWhole) {
    for (Road road : {Road::Layout, Road::Block, Road::Cell}) {
        SCOPED_TRACE(RoadName(road));
        Print(u"<table><tr><td>alpha <vert height=\"1cm\">beta</vert> gamma</td><td>side</td></tr></table><p>delta</p>", road);
        const std::vector<Drawn> alpha = Where("alpha"), side = Where("side");
        ASSERT_EQ(alpha.size(), 1u);
        ASSERT_EQ(side.size(), 1u);
        EXPECT_EQ(side[0].y(), alpha[0].y()) << "the second cell left the row";
        for (const char* word : {"beta", "gamma", "delta"}) EXPECT_EQ(Where(word).size(), 1u) << word;
        const std::vector<std::string> pages = Print(u"<ol><li>alpha</li><li>beta <vert height=\"1cm\"/> more</li><li>gamma</li></ol>", road);
        ASSERT_EQ(pages.size(), 1u);
        for (const char* word : {"1.", "2.", "3.", "alpha", "beta", "more", "gamma"}) EXPECT_EQ(Count(pages[0], word), 1u) << word << ": " << pages[0];
    }
}

// After a page break inside a block inside a block, the outer block goes on after the inner
// one ends, and what follows both prints.
TEST_F(MarkupRoads, ContentAfterABreakInANestedBlockPrints) {
    const std::u16string bodies[] = {
        u"<block>alpha<pagebreak/>beta</block><area left=\"7cm\" top=\"2cm\">zone</area>",
        u"<block>alpha<ff/>beta</block><area left=\"7cm\" top=\"2cm\">zone</area><p>gamma</p>",
        u"<block>alpha<block>beta<pagebreak/>gamma</block>delta</block><area left=\"7cm\" top=\"2cm\">zone</area>",
    };
    for (const std::u16string& body : bodies) {
        for (Road road : {Road::Layout, Road::Block}) {
            SCOPED_TRACE(std::string(RoadName(road)) + ": " + Utf8(uwstring(body.c_str())));
            const std::vector<std::string> pages = Print(body, road);
            ASSERT_EQ(pages.size(), 2u);
            EXPECT_EQ(Count(pages[0], "alpha"), 1u) << pages[0];
            EXPECT_EQ(Count(pages[1], "zone"), 1u) << pages[1];
            for (const char* word : {"beta", "gamma", "delta"})
                if (body.find(U16(word)) != std::u16string::npos) EXPECT_EQ(Count(pages[0] + pages[1], word), 1u) << word;
        }
    }
}

// A header or footer taller than its room is cut at the room's end with a warning, never
// printed over the body.
TEST_F(MarkupRoads, AHeaderTallerThanItsRoomIsCut) {
    std::u16string lines;
    for (int i = 0; i < 40; ++i) lines += u"<p>h" + U16(std::to_string(i)) + u"</p>";
    for (const char16_t* tag : {u"header-content", u"footer-content"}) {
        for (Road road : {Road::Layout, Road::Block}) {
            SCOPED_TRACE(std::string(RoadName(road)) + " " + Utf8(uwstring(tag)));
            const std::u16string t(tag);
            const std::vector<std::string> pages = Print(u"<" + t + u">" + lines + u"</" + t + u"><p>alpha</p><p>beta</p>", road);
            ASSERT_EQ(pages.size(), 1u);
            const std::vector<Drawn> alpha = Where("alpha"), beta = Where("beta"), first = Where("h0");
            ASSERT_EQ(alpha.size(), 1u);
            ASSERT_EQ(first.size(), 1u) << "the header's first line is cut too";
            // Every line of a header above the body's first, of a footer below its last.
            const bool header = t == u"header-content";
            for (int i = 0; i < 40; ++i)
                for (const Drawn& d : Where("h" + std::to_string(i))) {
                    if (header) EXPECT_LT(d.y(), alpha[0].y()) << "h" << i << " over the body";
                    else EXPECT_GT(d.y(), beta[0].y()) << "h" << i << " over the body";
                }
            EXPECT_LT(Where("h39").size(), 1u) << "nothing cut";
            const auto* warnings = lyt_getproperty(handle_, u"WARNINGLIST");
            EXPECT_NE(Utf8(uwstring(warnings ? warnings : u"")).find("taller than its room"), std::string::npos);
        }
    }
}

// A vertical space keeps its room wherever it stands: between blocks, in an item, in a cell.
TEST_F(MarkupRoads, AVerticalSpaceKeepsItsRoom) {
    const std::u16string bodies[] = {
        u"<p>alpha</p><vert height=\"3cm\"/><p>beta</p>",
        u"<ul><li>alpha<vert height=\"3cm\"/>beta</li></ul>",
        u"<table><tr><td>alpha<vert height=\"3cm\"/>beta</td><td>side</td></tr></table>",
    };
    for (const std::u16string& body : bodies) {
        for (Road road : {Road::Layout, Road::Block, Road::Cell}) {
            SCOPED_TRACE(std::string(RoadName(road)) + ": " + Utf8(uwstring(body.c_str())));
            Print(body, road);
            const std::vector<Drawn> alpha = Where("alpha"), beta = Where("beta");
            ASSERT_EQ(alpha.size(), 1u);
            ASSERT_EQ(beta.size(), 1u);
            // 3 cm are 85 points; the GVX stream counts thousandths of a point.
            EXPECT_GT(beta[0].y() - alpha[0].y(), 85000.0);
        }
    }
}

// A positioned area inside a page break prints at its place, as it does outside one.
TEST_F(MarkupRoads, AnAreaInsideAPageBreakPrintsAtItsPlace) {
    const std::u16string area = u"<area left=\"1cm\" top=\"20cm\">zone</area>";
    for (Road road : {Road::Layout, Road::Block}) {
        SCOPED_TRACE(RoadName(road));
        Print(u"<p>alpha</p>" + area + u"<p>gamma</p>", road);
        const std::vector<Drawn> outside = Where("zone");
        ASSERT_EQ(outside.size(), 1u);
        const std::vector<std::string> pages = Print(u"<p>alpha</p><pagebreak>" + area + u"</pagebreak><p>gamma</p>", road);
        const std::vector<Drawn> inside = Where("zone");
        ASSERT_EQ(inside.size(), 1u);
        EXPECT_EQ(inside[0].place, outside[0].place);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_NE(pages[0].find("alpha"), std::string::npos);
        EXPECT_NE(pages[1].find("gamma"), std::string::npos);
    }
}

// A header or footer of the document, given before the body, keeps its text in whatever
// element it stands.
TEST_F(MarkupRoads, HeadersDefinedBeforeTheBodyKeepTheirText) {
    const std::u16string contents[] = {
        u"HEADX", u"<p>HEADX</p>", u"<b>HEADX</b>", u"<field>HEADX</field>", u"<ul><li>HEADX</li></ul>",
        u"<block>HEADX</block>", u"<p>HEADX <field>HEADY</field></p>",
    };
    for (const std::u16string& content : contents) {
        for (const char16_t* tag : {u"header-content", u"footer-content"}) {
            SCOPED_TRACE(Utf8(uwstring(tag)) + ": " + Utf8(uwstring(content.c_str())));
            Recreate();
            const std::u16string t(tag);
            Layout(u"<document format=\"A4\"><" + t + u" name=\"page\">" + content + u"</" + t +
                   u"><body><p>alpha</p><ff/><p>beta</p></body></document>");
            const std::vector<std::string> pages = Finish();
            ASSERT_EQ(pages.size(), 2u);
            for (const std::string& page : pages) {
                EXPECT_EQ(Count(page, "HEADX"), 1u) << page;
                if (content.find(u"HEADY") != std::u16string::npos) EXPECT_EQ(Count(page, "HEADY"), 1u) << page;
            }
        }
    }
}

// A header given between the items of a numbered list leaves the list whole: the numbering
// goes on after it.
TEST_F(MarkupRoads, AHeaderInAListLeavesTheListWhole) {
    for (Road road : {Road::Layout, Road::Block, Road::Cell}) {
        SCOPED_TRACE(RoadName(road));
        const std::vector<std::string> pages =
            Print(u"<ol><li>alpha</li><header-content>HEADX</header-content><li>beta</li>"
                  u"<li>gamma<footer-content>FOOTX</footer-content></li><li>delta</li></ol><p>after</p>",
                  road);
        ASSERT_EQ(pages.size(), 1u);
        const std::string& page = pages[0];
        // Each marker once: the numbering never began again.
        for (const char* word : {"1.", "2.", "3.", "4.", "alpha", "beta", "gamma", "delta", "after", "HEADX", "FOOTX"})
            EXPECT_EQ(Count(page, word), 1u) << word << ": " << page;
        EXPECT_EQ(Count(page, "5."), 0u) << page;
    }
}

// A page break or form feed between or inside the items of a numbered list breaks the page
// and the numbering goes on.
TEST_F(MarkupRoads, APageBreakInAListKeepsItNumbered) {
    const std::u16string bodies[] = {
        u"<ol><li>alpha</li><pagebreak/><li>beta</li><li>gamma</li></ol><p>after</p>",
        u"<ol><li>alpha</li><ff/><li>beta</li><li>gamma</li></ol><p>after</p>",
        u"<ol><li>alpha</li><li>beta<pagebreak/>more</li><li>gamma</li></ol><p>after</p>",
        u"<ol><li>alpha</li><li>beta<ff/>more</li><li>gamma</li></ol><p>after</p>",
        // Inside a paragraph or heading of an item as well.
        u"<ol><li>alpha</li><li><p>beta<pagebreak/>more</p></li><li>gamma</li></ol><p>after</p>",
        u"<ol><li>alpha</li><li>beta<h2>more<ff/>most</h2></li><li>gamma</li></ol><p>after</p>",
    };
    for (const std::u16string& body : bodies) {
        for (Road road : {Road::Layout, Road::Block}) {
            SCOPED_TRACE(std::string(RoadName(road)) + ": " + Utf8(uwstring(body.c_str())));
            const std::vector<std::string> pages = Print(body, road);
            ASSERT_EQ(pages.size(), 2u);
            const std::string both = pages[0] + " | " + pages[1];
            for (const char* word : {"1.", "alpha"}) EXPECT_EQ(Count(pages[0], word), 1u) << word << ": " << both;
            for (const char* word : {"3.", "gamma", "after"}) EXPECT_EQ(Count(pages[1], word), 1u) << word << ": " << both;
            // Each marker once: the numbering never began again.
            for (const char* word : {"1.", "2.", "3.", "beta"}) EXPECT_EQ(Count(both, word), 1u) << word << ": " << both;
            EXPECT_EQ(Count(both, "4."), 0u) << both;
        }
    }
}

// A page break or form feed before anything is printed begins no blank first page.
TEST_F(MarkupRoads, ABreakBeforeAnyContentLeavesNoBlankPage) {
    const std::u16string bodies[] = {
        u"<pagebreak/><p>alpha</p><pagebreak/><p>beta</p>",
        u"<ff/><p>alpha</p><ff/><p>beta</p>",
        u"\n  <pagebreak/>\n  alpha<pagebreak/>beta",
    };
    for (const std::u16string& body : bodies) {
        for (Road road : {Road::Layout, Road::Block}) {
            SCOPED_TRACE(std::string(RoadName(road)) + ": " + Utf8(uwstring(body.c_str())));
            const std::vector<std::string> pages = Print(body, road);
            ASSERT_EQ(pages.size(), 2u);
            EXPECT_EQ(pages[0], "alpha");
            EXPECT_EQ(pages[1], "beta");
        }
    }
    // A positioned area alone on the first page is content: the break after it holds.
    const std::vector<std::string> pages = Print(u"<area left=\"1cm\" top=\"2cm\">zone</area><pagebreak/><p>alpha</p>", Road::Layout);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], "zone");
    EXPECT_EQ(pages[1], "alpha");
}

}  // namespace
