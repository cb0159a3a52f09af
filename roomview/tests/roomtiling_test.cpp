// Columns, rows, sheet placement and marks of a room printed over several sheets.

#include "roomview/roomtiling.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A4 portrait with 5 mm unprintable borders: printable 200 x 287 mm.
const TSheetMetrics kA4{210, 297, 200, 287, 5, 5};
const TPrintMargins kNoMargins{};

TEST(RoomTiling, ColumnsAndRows)
{
    struct Case {
        double w, h;
        int32_t overlap;
        int32_t columns, rows;
    };
    // W = w + margins - 10 (the unprintable width), so w = 210 fills one printable width.
    const Case cases[] = {
        {210, 297, 5, 1, 1},   // exactly one sheet
        {211, 297, 5, 2, 1},   // a millimetre more takes a second column
        {211, 298, 5, 2, 2},
        {10, 10, 5, 1, 1},     // smaller than the overlap
        {405, 297, 5, 2, 1},   // two sheets cover 2 * 195 + 5 = 395 printable mm
        {406, 297, 5, 3, 1},
        {410, 297, 15, 3, 1},  // 1 cm overlap: two sheets cover 2 * 185 + 15 = 385
    };
    for (const Case& c : cases) {
        const TTileGrid g = CalcTileGrid(kA4, kNoMargins, c.w, c.h, c.overlap);
        EXPECT_TRUE(g.Valid());
        EXPECT_EQ(g.Columns, c.columns) << c.w << " " << c.overlap;
        EXPECT_EQ(g.Rows, c.rows) << c.h << " " << c.overlap;
    }
    // Margins widen the output.
    EXPECT_EQ(CalcTileGrid(kA4, TPrintMargins{1, 0, 0, 0}, 210, 297, 5).Columns, 2);
}

TEST(RoomTiling, UnusableSettingsAreRefused)
{
    const struct {
        TSheetMetrics sheet;
        double w;
        int32_t overlap;
        TTileGridError error;
    } cases[] = {
        {kA4, 1000, 200, TTileGridError::OverlapTooWide},
        {kA4, 1000, 250, TTileGridError::OverlapTooWide},
        {TSheetMetrics{297, 100, 287, 90, 5, 5}, 1000, 95, TTileGridError::OverlapTooHigh},
        {kA4, 100000, 5, TTileGridError::TooManySheets},
        {TSheetMetrics{}, 100, 5, TTileGridError::OverlapTooWide},  // no printable area
    };
    for (const auto& c : cases) {
        const TTileGrid g = CalcTileGrid(c.sheet, kNoMargins, c.w, c.w, c.overlap);
        EXPECT_EQ(g.Error, c.error) << c.w << " " << c.overlap;
        EXPECT_EQ(g.Sheets(), 0);
    }
    // The bound itself is allowed: 25 x 40 sheets.
    EXPECT_TRUE(CalcTileGrid(kA4, kNoMargins, 25 * 195 + 5 + 10, 40 * 282 + 5 + 10, 5).Valid());
    EXPECT_EQ(CalculateNumberOfPages(kA4, kNoMargins, 1000, 1.0, 200), 0);
}

TEST(RoomTiling, PageCountFollowsTheAspect)
{
    // 400 mm wide, half as high: 2 columns, 1 row; twice as high: 2 x 3.
    EXPECT_EQ(CalculateNumberOfPages(kA4, kNoMargins, 400, 0.5, 5), 2);
    EXPECT_EQ(CalculateNumberOfPages(kA4, kNoMargins, 400, 2.0, 5), 6);
}

TEST(RoomTiling, SheetsAdvanceByThePrintableSizeLessOverlapAndStrip)
{
    const TPrintMargins m{10, 20, 0, 0};
    const TTileGrid g = CalcTileGrid(kA4, m, 600, 600, 15);
    ASSERT_TRUE(g.Valid());
    ASSERT_EQ(g.Columns, 4);
    ASSERT_EQ(g.Rows, 3);
    const TTileSheet first = TileSheet(g, kA4, m, 15, 0, 0);
    const TTileSheet next = TileSheet(g, kA4, m, 15, 1, 2);
    EXPECT_DOUBLE_EQ(first.OriginX, 10 - 5);
    EXPECT_DOUBLE_EQ(first.OriginY, 20 - 5);
    // A 1 cm overlap setting is 15 mm with the strip; sheets advance by pw - 20 mm.
    EXPECT_DOUBLE_EQ(first.OriginX - next.OriginX, 2 * (200 - 20));
    EXPECT_DOUBLE_EQ(first.OriginY - next.OriginY, 287 - 20);
}

TEST(RoomTiling, MarksAndTheirPages)
{
    const TTileGrid g = CalcTileGrid(kA4, kNoMargins, 620, 600, 5);
    ASSERT_EQ(g.Columns, 4);
    ASSERT_EQ(g.Rows, 3);
    struct Case {
        int32_t row, column, page;
        bool top, left, bottom, right;
    };
    const Case cases[] = {
        {0, 0, 1, false, false, true, true},
        {0, 3, 4, false, true, true, false},
        {1, 1, 6, true, true, true, true},
        {2, 0, 9, true, false, false, true},
        {2, 3, 12, true, true, false, false},
    };
    for (const Case& c : cases) {
        const TTileSheet s = TileSheet(g, kA4, kNoMargins, 5, c.row, c.column);
        EXPECT_EQ(s.Page, c.page);
        EXPECT_EQ(s.TopCut, c.top) << c.page;
        EXPECT_EQ(s.LeftCut, c.left) << c.page;
        EXPECT_EQ(s.BottomAlign, c.bottom) << c.page;
        EXPECT_EQ(s.RightAlign, c.right) << c.page;
        EXPECT_EQ(s.TopPage, c.page - 4);
        EXPECT_EQ(s.BottomPage, c.page + 4);
        EXPECT_EQ(s.LeftPage, c.page - 1);
        EXPECT_EQ(s.RightPage, c.page + 1);
    }
}

TEST(RoomTiling, PaperExtent)
{
    EXPECT_DOUBLE_EQ(TiledPaperWidth(kA4, 1, 0), 210);
    // Neighbours share their unprintable border and the overlap.
    EXPECT_DOUBLE_EQ(TiledPaperWidth(kA4, 3, 15), 3 * 210 - 2 * (10 + 15));
    EXPECT_DOUBLE_EQ(TiledPaperHeight(kA4, 2, 5), 2 * 297 - (10 + 5));
}

TEST(RoomTiling, SettingTexts)
{
    const std::pair<const char*, int32_t> lengths[] = {
        {"1.5cm", 15}, {"1,5cm", 15}, {"0cm", 0}, {"", 0}, {"cm", 0}, {"abccm", 0}, {"12", 0}, {"100cm", 1000},
    };
    for (const auto& [text, mm] : lengths)
        EXPECT_EQ(PrintLengthTextToMM(text), mm) << text;
    EXPECT_EQ(TiledOverlapMM(""), 5);
    EXPECT_EQ(TiledOverlapMM("1cm"), 15);
    EXPECT_EQ(DefaultPrintWidthText(3000), "100cm");
    EXPECT_EQ(DefaultPrintWidthText(1000), "33.33cm");
    EXPECT_EQ(DefaultPrintWidthText(15), "0.5cm");
    EXPECT_EQ(TiledOutputHeight(300, 3000, 1500), 150);
    EXPECT_EQ(TiledOutputHeight(300, 0, 0), 300);
}

} // namespace
