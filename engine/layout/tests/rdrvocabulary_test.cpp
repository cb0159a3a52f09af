#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layout/rdrdocument.h"
#include "rdrtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

class Vocabulary : public DocTest {};

TEST_F(Vocabulary, ReportElementsInAnyCaseAndTheirCodes) {
    TPRTRDRDocument& doc = Doc();
    uwstring error;
    doc.BeginReport(error);
    const struct {
        const char16_t* name;
        bool start;
        int32_t code;
    } cases[] = {
        {u"document", true, 0},     {u"Table_Row", true, 0},  {u"cell", true, 0},    {u"table_row", false, 0},
        {u"GADGET", true, 443},     {u"GADGET", false, 443},  {u"BR", true, 443},    {u"br", false, 0},
        {u"protect", true, 0},      {u"PROTECT", false, 443}, {u"UNPROTECT", true, 0}, {u"unprotect", false, 443},
        {u"Paragraph", true, 0},    {u"PARAGRAPH", false, 0}, {u"DOCUMENT", false, 0},
        // Letters fold, nothing else does; other scripts fold as Unicode has it (long s is s).
        {u"TABLE\u007FROW", true, 443}, {u"TABLE_HEADERS", true, 443}, {u"T\u0131", true, 443},
        {u"\u017F", true, 0},      {u"\u017F", false, 0},   {u"PageBreak", false, 0},  {u"", true, 443},
    };
    for (const auto& c : cases) {
        const int32_t code = c.start ? doc.StartElement(c.name) : doc.EndElement(c.name);
        EXPECT_EQ(code, c.code) << Utf8(c.name) << (c.start ? " start" : " end");
    }
    EXPECT_EQ(lyt_rpt_startelement(handle_, u"GADGET"), 443);
    EXPECT_EQ(Utf8(GetErrorMessage()), "Unknown element: GADGET");
}

// A table started inside an open table replaces it; whatever was current inside the old
// one (a page format, an inline element) must not stay current once it is freed.
TEST_F(Vocabulary, TablesStartedInsideTablesLeaveNothingFreedCurrent) {
    const std::vector<std::vector<const char16_t*>> sequences = {
        {u"TABLE", u"TABLE", u"TABLE"},
        {u"TABLE", u"B", u"TABLE", u"B", u"TABLE"},
        {u"TABLE", u"PAGEFUNC", u"TABLE", u"PAGEFUNC", u"TABLE"},
        {u"TABLE", u"PAGE_FORMAT", u"TABLE", u"PAGE_FORMAT", u"TABLE"},
        {u"TABLE", u"ROWFORMAT", u"COLUMN", u"ROWFORMAT", u"COLUMN", u"TABLE", u"TABLE"},
    };
    for (const auto& starts : sequences) {
        Recreate();
        EXPECT_EQ(lyt_rpt_startelement(handle_, u"DOCUMENT"), 0);
        for (const char16_t* name : starts) lyt_rpt_startelement(handle_, name);
        EXPECT_EQ(lyt_rpt_startelement(handle_, u"TABLE_ROW"), 0);
        EXPECT_EQ(lyt_rpt_startelement(handle_, u"CELL"), 0);
        EXPECT_EQ(lyt_rpt_printtext(handle_, u"after"), 0);
        lyt_rpt_endelement(handle_, u"CELL");
        lyt_rpt_endelement(handle_, u"TABLE_ROW");
        lyt_rpt_endelement(handle_, u"TABLE");
        const std::vector<std::string> pages = Finish();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(pages[0].find("after"), std::string::npos);
    }
}

TEST_F(Vocabulary, LowerCaseRowsWorkLikeUpperCase) {
    Report(u"<document><table><table_row><cell>lower</cell></table_row></table>"
           u"<TABLE><TABLE_ROW><CELL>upper</CELL></TABLE_ROW></TABLE></document>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("lower"), std::string::npos);
    EXPECT_NE(pages[0].find("upper"), std::string::npos);
}

TEST_F(Vocabulary, UnknownLayoutElementsAreIgnoredAndTheirContentKept) {
    Layout(u"<document><body><block>one <gadget size=\"3\">two</gadget> three</block></body></document>");
    EXPECT_EQ(GetErrorCode(), 0);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("onetwothree"), std::string::npos) << pages[0];
}

TEST_F(Vocabulary, PrintXmlMarksTheNextTextOnlyWithTrue) {
    TPRTRDRDocument& doc = Doc();
    EXPECT_EQ(lyt_rpt_startelement(handle_, u"BLOCK"), 0);
    EXPECT_EQ(lyt_rpt_setattribute(handle_, u"PRINTXML", u"1"), 440);  // an ordinary attribute
    EXPECT_FALSE(doc.TakePrintXmlRequest());
    EXPECT_EQ(lyt_rpt_setattribute(handle_, u"printxml", u"True"), 0);
    EXPECT_EQ(lyt_rpt_printtext(handle_, u"<block>from markup</block>"), 0);
    EXPECT_FALSE(doc.TakePrintXmlRequest());
    EXPECT_EQ(lyt_rpt_printtext(handle_, u"<plain>"), 0);
    EXPECT_EQ(lyt_rpt_endelement(handle_, u"BLOCK"), 0);
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("frommarkup"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("<plain>"), std::string::npos) << pages[0];
}

// Report XML read from a file asks for markup the same way as the element calls.
TEST_F(Vocabulary, PrintXmlInReportXmlMarksTheNextText) {
    Report(u"<DOCUMENT><BLOCK PRINTXML=\"TRUE\">&lt;block&gt;from markup&lt;/block&gt;</BLOCK>"
           u"<BLOCK>&lt;plain&gt;</BLOCK></DOCUMENT>");
    const std::vector<std::string> pages = Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("frommarkup"), std::string::npos) << pages[0];
    EXPECT_EQ(pages[0].find("<block>"), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("<plain>"), std::string::npos) << pages[0];
}

TEST_F(Vocabulary, DataImagesAreRegisteredFromBase64) {
    // A 1 × 1 grey bitmap.
    const char16_t* base64 = u"Qk06AAAAAAAAADYAAAAoAAAAAQAAAAEAAAABABgAAAAAAAQAAAATCwAAEwsAAAAAAAAAAAAAgICAAA==";
    Report(u"<DOCUMENT><DATA><IMAGE PARTITION=\"guests\" NAME=\"dot.bmp\">" + std::u16string(base64) +
           u"</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"dot.bmp\" PARTITION=\"guests\" WIDTH=\"10pt\"/></BLOCK>"
           u"</DOCUMENT>");
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Doc().GetImageSize(u"guests", u"", u"dot.bmp", w, h));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

TEST_F(Vocabulary, FieldsRecordWhereTheyWerePrinted) {
    Report(u"<DOCUMENT><BLOCK>x</BLOCK><PAGEBREAK/><FIELD NAME=\"guest\">Ada</FIELD></DOCUMENT>");
    Finish();
    EXPECT_EQ(Utf8(uwstring(lyt_rpt_getattribute(handle_, u"guest", u"FIELD_PAGENUM"))), "2");
}

}  // namespace
