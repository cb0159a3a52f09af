#include "layout/rdrdocument.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/errorstate.h"

using namespace qvt;

TEST(RenderedDocument, GvxDriverBegunOnceWithPropertiesPassedOn) {
    TPRTRDRDocument doc;
    EXPECT_FALSE(doc.CreateRenderer(u"PDF"));  // not in this build
    EXPECT_EQ(doc.GetOutputDriver(), nullptr);
    ASSERT_TRUE(doc.CreateRenderer(u"gvx"));
    doc.SetProperty(u"title", u"Seating \"A\"");
    uwstring error(u"stale");
    EXPECT_EQ(doc.BeginReport(error), 0);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(doc.IsStarted());
    doc.Finish();
    doc.Finish();  // once only
    doc.SetProperty(u"late", u"1");  // after finishing nothing is written
    EXPECT_EQ(doc.GetOutputBuffer(), "V 1.0\nDS\nP \"title\" \"Seating \\sA\\s\"\n");
    bool found = false;
    EXPECT_EQ(doc.GetProperty(u"late", found), uwstring(u"1"));
}

TEST(RenderedDocument, ContentIsRefusedWithItsReason) {
    TPRTRDRDocument doc;
    ASSERT_TRUE(doc.CreateRenderer(u"GVX"));
    const std::string before = doc.GetOutputBuffer();
    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"report elements", [&] { EXPECT_EQ(doc.StartElement(u"BODY"), 0); }},
        {"report text", [&] { doc.PrintText(u"Ada"); }},
        {"layout XML", [&] { doc.LayoutText(u"x"); }},
        {"appended GVX streams", [&] { doc.AppendGvx(u"NP\n"); }},
        {"GVX watermarks", [&] { doc.SetWatermarkGvx(u"BW\n"); }},
    };
    for (const auto& c : calls) {
        ClearErrorState();
        c.call();
        EXPECT_EQ(GetErrorCode(), 441) << c.what;
        EXPECT_NE(GetErrorMessage().ToUTF8().find(c.what), std::string::npos) << GetErrorMessage().ToUTF8();
        EXPECT_EQ(doc.GetLastErrorCode(), 441);
    }
    EXPECT_EQ(doc.GetOutputBuffer(), before);  // nothing half-drawn
}
