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

TEST_F(DocTest, ReportHeaderWithTotalsIsFilledInAtFinish) {
    Report(u"<DOCUMENT><HEADER><BLOCK>Head <PAGEFUNC TYPE=\"#\"/>/<PAGEFUNC TYPE=\"#t\"/></BLOCK></HEADER>"
           u"<BLOCK>one</BLOCK><PAGEBREAK/><BLOCK>two</BLOCK></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("Head1/2"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Head2/2"), std::string::npos) << pages[1];
    EXPECT_EQ(Doc().GetOutputBuffer().find("##"), std::string::npos);
}

}  // namespace
