#include "fonts/drvgstate.h"

#include <gtest/gtest.h>

#include "output/tests/support/fakefont.h"

using namespace qvt;
using qvt::testing::TFakeFont;

TEST(GraphicsState, FreshState) {
    TPRT_GraphicsState gs;
    ASSERT_NE(gs.textColor, nullptr);
    EXPECT_EQ(gs.textColor->ToString(), "0.000 g");
    EXPECT_EQ(gs.fillColor, nullptr);
    EXPECT_EQ(gs.lineColor, nullptr);
    EXPECT_EQ(gs.miterLimit, 4.0);
    EXPECT_FALSE(gs.SetTextColor(TPDFColor::Gray, 0, 0, 0));
    EXPECT_TRUE(gs.SetFillColor(TPDFColor::Gray, 0, 0, 0));
}

TEST(GraphicsState, ColoursAreSetOnlyWhenTheyChange) {
    TPRT_GraphicsState gs;
    EXPECT_TRUE(gs.SetFillColor(TPDFColor::RGB, 10, 20, 30));
    auto* pattern = reinterpret_cast<TPDFPattern*>(&gs);  // any non-null marker
    gs.fillPattern = pattern;
    EXPECT_FALSE(gs.SetFillColor(TPDFColor::RGB, 10, 20, 30));
    EXPECT_EQ(gs.fillPattern, pattern);  // an unchanged colour keeps the pattern
    EXPECT_TRUE(gs.SetFillColor(TPDFColor::RGB, 10, 20, 31));
    EXPECT_EQ(gs.fillPattern, nullptr);
    EXPECT_EQ(gs.fillColor->ToString(), "0.039 0.078 0.121 rg");

    // Grey compares its one component only; a change of kind is a change.
    EXPECT_TRUE(gs.SetLineColor(TPDFColor::Gray, 128, 1, 2));
    EXPECT_FALSE(gs.SetLineColor(TPDFColor::Gray, 128, 9, 9));
    EXPECT_TRUE(gs.SetLineColor(TPDFColor::RGB, 128, 128, 128));
    EXPECT_EQ(gs.lineColor->ToString(), "0.501 0.501 0.501 RG");

    EXPECT_TRUE(gs.SetTextColor(TPDFColor::RGB, 255, 0, 0));
    EXPECT_EQ(gs.textColor->ToString(), "1.000 0.000 0.000 rg");
}

TEST(GraphicsState, ClipRectAndPolygonExcludeEachOther) {
    TPRT_GraphicsState gs;
    EXPECT_TRUE(gs.SetClipPolygon({{0, 0}, {10, 0}, {5, 8}}));
    ASSERT_NE(gs.clipPolygon, nullptr);
    EXPECT_EQ(*gs.clipPolygon, (std::vector<TClipPoint>{{0, 0}, {10, 0}, {5, 8}}));

    EXPECT_TRUE(gs.SetClipRect(100, 200, 300, 400));
    EXPECT_EQ(gs.clipPolygon, nullptr);
    ASSERT_NE(gs.clipRect, nullptr);
    EXPECT_EQ(gs.clipRect->left, 100);
    EXPECT_EQ(gs.clipRect->top, 200);
    EXPECT_EQ(gs.clipRect->right, 400);
    EXPECT_EQ(gs.clipRect->bottom, 600);

    EXPECT_TRUE(gs.SetClipPolygon({}));
    EXPECT_EQ(gs.clipRect, nullptr);
    EXPECT_TRUE(gs.clipPolygon->empty());

    gs.SetClipRect(INT32_MAX - 5, 0, 100, 1);  // saturates instead of wrapping
    EXPECT_EQ(gs.clipRect->right, INT32_MAX);
}

TEST(GraphicsState, MeasuresWithTheRequestedFont) {
    TPRT_GraphicsState gs;
    EXPECT_EQ(gs.GetTextWidth(u"abc"), 0);
    std::vector<TFontRun> runs(2);
    EXPECT_EQ(gs.GetTextRuns(u"abc", runs), 0);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(gs.GetEncodingName(), uwstring());
    EXPECT_EQ(gs.GetLineHeightFactor(), 12.0);

    TFakeFont font(500, "Cp1252");
    font.widths[u'W'] = 1000;
    font.widths[u'i'] = 333;
    font.lineHeightFactor = 1.5;
    gs.requestedFont = gs.currentFont = &font;
    const struct {
        const char16_t* text;
        double size;
        int32_t width;
    } cases[] = {
        {u"abc", 10.0, 15000},  // 1500/1000 em at 10 pt
        {u"i", 10.5, 3497},     // 3496.5 rounds away from zero
        {u"Wi", 12.0, 15996},
        {u"", 12.0, 0},
    };
    for (const auto& c : cases) {
        gs.fontSize = c.size;
        EXPECT_EQ(gs.GetTextWidth(c.text), c.width) << uwstring(c.text).ToUTF8();
    }
    font.widths[u'-'] = -333;  // negative widths round away from zero too
    gs.fontSize = 10.5;
    EXPECT_EQ(gs.GetTextWidth(u"-"), -3497);

    gs.fontSize = 10.0;
    EXPECT_EQ(gs.GetTextRuns(u"abc", runs), 15000);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].font, &font);
    EXPECT_EQ(gs.GetLineHeightFactor(), 1.5);
    font.encoding = "Cp1252";
    EXPECT_EQ(gs.GetEncodingName(), uwstring(u"Cp1252"));
    font.encoding = "Identity-H";
    EXPECT_EQ(gs.GetEncodingName(), uwstring(u"Identity-H"));
}
