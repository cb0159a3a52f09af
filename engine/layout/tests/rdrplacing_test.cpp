#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "graphics/imagemanager.h"
#include "layout/foobj.h"
#include "layout/pagearea.h"
#include "layout/rdrdocument.h"
#include "layouttestutil.h"
#include "rdrtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Runs f on its own thread; a placement that loops forever fails the test instead of
// hanging it.
template <class F>
void WithinSeconds(int seconds, F f) {
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "did not finish within " << seconds << " s";
        std::quick_exit(1);
    }
    done.get();
}

int Count(const std::vector<std::string>& pages, const std::string& text) {
    int n = 0;
    for (const std::string& page : pages)
        for (size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) ++n;
    return n;
}

class Placing : public DocTest {
protected:
    using Attrs = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;
    void Start(const char16_t* name, Attrs attrs = {}) {
        TUWArgStringList list;
        for (const auto& [n, v] : attrs) list.Add(uwstring(n), uwstring(v));
        Doc().StartLayoutElement(name, list);
    }
    void End(const char16_t* name) { Doc().EndLayoutElement(name); }
    void Block(const std::u16string& text, Attrs attrs = {}) {
        Start(u"block", attrs);
        Doc().LayoutText(uwstring(text.data(), static_cast<int32_t>(text.size())));
        End(u"block");
    }
    // Opens an A4 document's body; the height one single-line block takes on the page.
    int32_t OpenBodyAndMeasureLine(Attrs style = {}) {
        Start(u"document", {{u"format", u"A4"}});
        if (style.size() > 0) {
            Start(u"documentstyle", style);
            End(u"documentstyle");
        }
        Start(u"body");
        const int32_t before = Doc().RemainingHeight();
        Block(u"x");
        Block(u"y");
        Doc().FormatPendingObject();
        return (before - Doc().RemainingHeight()) / 2;
    }
};

TEST_F(Placing, KeepWithNextJoinsTheFollowingBlockOnly) {
    TPRTRDRDocument& doc = Doc();
    OpenBodyAndMeasureLine();
    Block(u"A", {{u"keep-with-next", u""}});
    Block(u"B");
    ASSERT_NE(doc.PendingGroup(), nullptr);
    EXPECT_EQ(doc.PendingGroup()->Children().size(), 2u);
    Block(u"C");
    ASSERT_NE(doc.PendingGroup(), nullptr);
    EXPECT_EQ(doc.PendingGroup()->Children().size(), 1u);
    Block(u"D", {{u"keep-with-previous", u"no"}});  // the value does not matter
    EXPECT_EQ(doc.PendingGroup()->Children().size(), 2u);
    End(u"body");
    EXPECT_EQ(doc.PendingGroup(), nullptr);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("ABCD"), std::string::npos) << pages[0];
}

TEST_F(Placing, OrphansAndWidowsDecideWhatMoves) {
    const struct {
        int fitting;  // lines of the group that fit on the first page
        int stay;
    } cases[] = {{9, 8}, {1, 0}, {5, 5}};
    for (const auto& c : cases) {
        Recreate();
        const int32_t h = OpenBodyAndMeasureLine({{u"orphans", u"2"}, {u"widows", u"2"}});
        ASSERT_GT(h, 0);
        while (Doc().RemainingHeight() - h >= c.fitting * h + h / 2) {
            Block(u"f");
            Doc().FormatPendingObject();
        }
        ASSERT_EQ(Doc().Pages().size(), 1u);
        // Ten one-line blocks kept together in one group.
        for (int i = 0; i < 10; ++i) Block(u"L" + U16(std::to_string(i)), {{u"keep-with-next", u""}});
        End(u"body");
        const std::vector<std::string> pages = Finish();
        ASSERT_EQ(pages.size(), 2u) << c.fitting;
        int onFirst = 0;
        for (int i = 0; i < 10; ++i)
            if (pages[0].find("L" + std::to_string(i)) != std::string::npos) ++onFirst;
        EXPECT_EQ(onFirst, c.stay) << "with " << c.fitting << " lines of room";
        EXPECT_EQ(Count(pages, "L9"), 1);
    }
}

TEST_F(Placing, ParagraphsTallerThanTheBodyGoOnOverPages) {
    std::u16string words;
    for (int i = 0; i < 3000; ++i) words += u"w" + U16(std::to_string(i)) + u" ";
    Report(u"<DOCUMENT><BLOCK>" + words + u"</BLOCK></DOCUMENT>");
    Layout(u"<document><body><block>" + words + u"</block></body></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_GE(pages.size(), 2u);
    for (int i : {0, 1, 2000, 2998}) EXPECT_EQ(Count(pages, "w" + std::to_string(i) + "w"), 2) << i;
    EXPECT_EQ(Count(pages, "w2999"), 2);
}

TEST_F(Placing, HeaderRowComesBeforeTheRestOfASplitRow) {
    std::u16string tall;
    for (int i = 0; i < 150; ++i) tall += u"line" + U16(std::to_string(i)) + u" ";
    Report(u"<DOCUMENT><TABLE><ROWFORMAT><COLUMN WIDTH=\"40mm\"/><COLUMN WIDTH=\"10mm\"/></ROWFORMAT>"
           u"<TABLE_HEADER><CELL>HEAD</CELL><CELL>H2</CELL></TABLE_HEADER>"
           u"<TABLE_ROW><CELL>first</CELL><CELL>" + tall + u"</CELL></TABLE_ROW></TABLE></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_GE(pages.size(), 2u);
    for (const std::string& page : pages) {
        const size_t head = page.find("HEAD");
        ASSERT_NE(head, std::string::npos) << page;
        EXPECT_LT(head, page.find("line")) << page;
    }
    EXPECT_EQ(Count(pages, "line149"), 1);
}

TEST_F(Placing, PositionedContentTakesNoHeight) {
    Report(u"<DOCUMENT><BLOCK>before</BLOCK></DOCUMENT>");
    ASSERT_EQ(Doc().Pages().size(), 1u);
    const int32_t remaining = Doc().RemainingHeight();
    Report(u"<DOCUMENT><AREA LEFT=\"100pt\" TOP=\"100pt\" WIDTH=\"100pt\"><BLOCK>boxed</BLOCK></AREA></DOCUMENT>");
    EXPECT_EQ(Doc().RemainingHeight(), remaining);
    Layout(u"<document><body><textat xpos=\"10pt\" ypos=\"10pt\"><block>turned</block></textat>"
           u"<area position=\"A\" left=\"50pt\" top=\"50pt\"><block>placed</block></area></body></document>");
    EXPECT_EQ(Doc().RemainingHeight(), remaining);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"boxed", "turned", "placed"}) EXPECT_NE(pages[0].find(text), std::string::npos) << text;
}

TEST_F(Placing, ImagesTakeTheirProportionalHeight) {
    // A 400 × 300 bitmap in a 200 pt wide image is 150 pt high.
    std::string bmp(54 + 1200 * 300, '\x40');
    auto put = [&](int at, int32_t v, int n) {
        for (int i = 0; i < n; ++i) bmp[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, static_cast<int32_t>(bmp.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, 400, 4), put(22, 300, 4);
    put(26, 1, 2), put(28, 24, 2), put(30, 0, 4), put(34, 1200 * 300, 4);
    ImageManager().AddImageData(u"system", u"", u"room.bmp", u"LYT", bmp);
    OpenBodyAndMeasureLine();
    const int32_t before = Doc().RemainingHeight();
    Start(u"image", {{u"href", u"room.bmp"}, {u"width", u"200pt"}});
    End(u"image");
    End(u"body");
    EXPECT_EQ(before - Doc().RemainingHeight(), 150000);
    ImageManager().Clear();
}

TEST_F(Placing, EndlessPagesAreImpossible) {
    WithinSeconds(20, [&] {
        // A gap taller than a page begins one page, not one after another.
        Layout(u"<document><body><block>a</block><vert height=\"5000pt\"/><block>b</block></body></document>");
        EXPECT_EQ(Doc().Pages().size(), 2u);
        // A row and a header row taller than a page are forced on.
        std::u16string tall;
        for (int i = 0; i < 200; ++i) tall += u"t" + U16(std::to_string(i)) + u"<BR/>";
        Report(u"<DOCUMENT><TABLE><TABLE_HEADER><CELL>" + tall + u"</CELL></TABLE_HEADER>"
               u"<TABLE_ROW><CELL>" + tall + u"</CELL></TABLE_ROW><TABLE_ROW><CELL>end</CELL></TABLE_ROW></TABLE>"
               u"<BLOCK>after</BLOCK></DOCUMENT>");
        const std::vector<std::string> pages = Finish();
        EXPECT_LT(pages.size(), 40u);
        EXPECT_NE(pages.back().find("after"), std::string::npos);
    });
}

TEST_F(Placing, UnbalancedInputNeverClimbsAboveTheBody) {
    WithinSeconds(20, [&] {
        TPRTRDRDocument& doc = Doc();
        for (const char16_t* name : {u"BLOCK", u"FIELD", u"IMAGE", u"TABLE_ROW", u"TABLE", u"AREA", u"HEADER",
                                     u"PAGEFUNC", u"PAGEBREAK", u"CELL", u"B", u"TR"})
            doc.EndElement(name);
        TUWArgStringList none;
        doc.StartLayoutElement(u"body", none);
        for (const char16_t* name : {u"block", u"table", u"tr", u"td", u"image", u"area", u"textat", u"vert",
                                     u"pagebreak", u"li", u"ul", u"p", u"font", u"field", u"header-content", u"svg"})
            doc.EndLayoutElement(name);
        EXPECT_EQ(doc.CurrentObject(), doc.BodyFlow());
        doc.PrintText(u"still fine");
        doc.EndLayoutElement(u"body");
        const std::vector<std::string> pages = Finish();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(pages[0].find("stillfine"), std::string::npos);
    });
}

TEST_F(Placing, NestedDrawingsEndWithTheOuterSvg) {
    // Character data inside the drawing is the drawing's, also after a nested svg ended.
    EXPECT_EQ(lyt_doc_appendxml(handle_, u"<document><body><block>before<svg width=\"20pt\" height=\"10pt\"><g>"
                                         u"<svg width=\"5\"><title>inner</title></svg><desc>still drawing</desc></g>"
                                         u"</svg>after</block></body></document>"),
              0);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("before"), std::string::npos);
    EXPECT_NE(pages[0].find("after"), std::string::npos);
    EXPECT_EQ(pages[0].find("drawing"), std::string::npos) << "text inside the drawing is the drawing's";
    EXPECT_EQ(pages[0].find("inner"), std::string::npos);
}

TEST_F(Placing, SvgStyleTextIsCssWithOrWithoutCdata) {
    // A class rule that clips: the clip ("CPf") shows in the stream only when the rule was read.
    for (const char16_t* style : {u"<style>.c { clip-path: url(#k) }</style>",
                                  u"<style><![CDATA[.c { clip-path: url(#k) }]]></style>", u""}) {
        Recreate();
        const std::u16string xml = u"<document><body><block><svg width=\"20pt\" height=\"10pt\">" +
                                   std::u16string(style) +
                                   u"<clipPath id=\"k\"/><g class=\"c\" id=\"grp\"/></svg></block></body></document>";
        EXPECT_EQ(lyt_doc_appendxml(handle_, xml.c_str()), 0);
        lyt_doc_finish(handle_);
        const std::string gvx = Doc().GetOutputBuffer();
        EXPECT_NE(gvx.find("MI \"grp\""), std::string::npos) << gvx;
        EXPECT_EQ(gvx.find("CPf") != std::string::npos, *style != 0) << Utf8(uwstring(style));
    }
}

TEST_F(Placing, HostileMarkupInsideADrawingIsRefused) {
    std::u16string bomb = u"<!DOCTYPE document [<!ENTITY e0 \"ha\">";
    for (int level = 1; level <= 9; ++level) {
        bomb += u"<!ENTITY e" + std::u16string(1, char16_t(u'0' + level)) + u" \"";
        for (int i = 0; i < 10; ++i) bomb += u"&e" + std::u16string(1, char16_t(u'0' + level - 1)) + u";";
        bomb += u"\">";
    }
    bomb += u"]><document><body><block><svg width=\"20pt\" height=\"10pt\"><title>&e9;</title></svg></block></body></document>";
    EXPECT_EQ(lyt_doc_appendxml(handle_, bomb.c_str()), 451);
    EXPECT_EQ(lyt_doc_appendxml(handle_, u"<!DOCTYPE document [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                         u"<document><body><block><svg width=\"20pt\"><desc>&x;</desc></svg>"
                                         u"</block></body></document>"),
              451);
    EXPECT_EQ(lyt_doc_appendxml(handle_, u"<document><body><block>after</block></body></document>"), 0);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("after"), std::string::npos);
}

TEST_F(Placing, CollapsedWhiteSpace) {
    Report(u"<DOCUMENT><BLOCK>  one \t two  </BLOCK></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("onetwo"), std::string::npos);
}

// "L<k>x" lines of a list item, one a line, counted per page.
std::u16string ItemLines(int from, int count) {
    std::u16string out;
    for (int k = from; k < from + count; ++k) out += u"L" + U16(std::to_string(k)) + u"x" + (k + 1 < from + count ? u"<BR/>" : u"");
    return out;
}

int LinesOn(const std::string& page) {
    int n = 0;
    for (size_t at = page.find('L'); at != std::string::npos; at = page.find('L', at + 1))
        if (at + 1 < page.size() && std::isdigit(static_cast<unsigned char>(page[at + 1]))) ++n;
    return n;
}

// A list item that does not fit on the rest of a page starts there and goes on at the top of
// the next pages; no page is left blank or holds one line unless the item ends there.
TEST_F(Placing, ListItemsRunOnOverPagesFilledFromTheTop) {
    enum Where { kBody, kNested, kCell };
    const struct {
        const char* name;
        int fill;   // one-line blocks before the list, from the top of the first page
        int lines;  // lines of the long item
        Where where;
    } cases[] = {{"flat, after one block", 1, 60, kBody},     {"flat, half way", 25, 60, kBody},
                 {"flat, low on the page", 47, 130, kBody},   {"nested, after one block", 1, 60, kNested},
                 {"nested, half way", 25, 100, kNested},      {"nested, low on the page", 47, 130, kNested},
                 {"in a table cell, half way", 25, 100, kCell}};
    const int32_t h = OpenBodyAndMeasureLine();
    ASSERT_GT(h, 0);
    const int perPage = Doc().RemainingHeight() / h + 2;  // the two measuring lines are on the page
    WithinSeconds(60, [&] {
        for (const auto& c : cases) {
            Recreate();
            std::u16string list = u"<ol><li>L0x</li><li>" + ItemLines(1, c.lines) + u"</li></ol>";
            if (c.where == kNested) list = u"<ul><li>N" + list + u"</li></ul>";
            if (c.where == kCell) list = u"<TABLE><TD>N</TD><TD>" + list + u"</TD></TABLE>";
            Layout(u"<document><body>" + Blocks(c.fill, u"f") + list + u"</body></document>");
            const std::vector<std::string> pages = Finish();
            ASSERT_FALSE(pages.empty()) << c.name;
            for (int k = 0; k <= c.lines; ++k)
                EXPECT_EQ(Count(pages, "L" + std::to_string(k) + "x"), 1) << c.name << " " << k;
            const int total = c.fill + 1 + c.lines;
            EXPECT_LE(static_cast<int>(pages.size()), (total + perPage - 1) / perPage + 1) << c.name;
            // The first page holds the fill and as much of the list as orphans allow.
            for (size_t p = 1; p < pages.size(); ++p)
                EXPECT_GE(LinesOn(pages[p]), p + 1 == pages.size() ? 1 : perPage - 3) << c.name << ", page " << p + 1;
        }
    });
}

// Lists whose last line comes near the foot of a page, only the space below it running over,
// end there: the next page is not begun for nothing.
TEST_F(Placing, ListsEndingAtTheFootOfAPageLeaveNoBlankPage) {
    const int32_t h = OpenBodyAndMeasureLine();
    ASSERT_GT(h, 0);
    const int perPage = Doc().RemainingHeight() / h + 2;
    std::u16string lists = u"<ul>";
    for (int k = 0; k < 4; ++k) lists += u"<li>L" + U16(std::to_string(k)) + u"x</li>";
    lists += u"</ul><ol>";
    for (int k = 4; k < 8; ++k) lists += u"<li>L" + U16(std::to_string(k)) + u"x</li>";
    lists += u"</ol>";
    for (int fill = perPage - 12; fill <= perPage; ++fill) {
        Recreate();
        Layout(u"<document><body>" + Blocks(fill, u"f") + lists + u"</body></document>");
        const std::vector<std::string> pages = Finish();
        for (size_t p = 0; p < pages.size(); ++p) EXPECT_FALSE(pages[p].empty()) << fill << " blocks, page " << p + 1;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(Count(pages, "L" + std::to_string(k) + "x"), 1) << fill << " blocks, " << k;
    }
}

}  // namespace
