/*
 * Turns a print's size and sheet measures into a grid of pages and converts stored length texts to
 * millimetres. The text helpers yield the widths and overlaps that the grid functions take.
 * Nothing is kept between calls, so pass the same sheet, margins and overlap to each step of one
 * print.
 */
#include "roomview/roomtiling.h"

#include "core/numbers.h"
#include "model/modelutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv {


TTileGrid CalcTileGrid(const TSheetMetrics& sheet, const TPrintMargins& m, double w, double h, int32_t overlap)
{
    TTileGrid g;
    const int64_t lw = modelutils::Round(sheet.pw), lh = modelutils::Round(sheet.ph);
    // A step of lw - overlap at or below 0 would divide by zero or never advance.
    if (overlap >= lw) {
        g.Error = TTileGridError::OverlapTooWide;
        return g;
    }
    if (overlap >= lh) {
        g.Error = TTileGridError::OverlapTooHigh;
        return g;
    }
    // One sheet's unprintable border comes off because it remains as the glued paper's outer edge.
    // With PW 210, pw 200, w 580 and margins of 10, W is 600 - 10 = 590.
    const int64_t W = std::llround(w + m.Left + m.Right) - modelutils::Round(sheet.PW - sheet.pw);
    const int64_t H = std::llround(h + m.Top + m.Bottom) - modelutils::Round(sheet.PH - sheet.ph);
    // n sheets cover n * (lw - overlap) + overlap: the smallest n reaching W, so an
    // output exactly one sheet wide takes one column, not two.
    const auto count = [overlap](int64_t total, int64_t step) {
        return total <= step + overlap ? int64_t(1) : (total - overlap + step - 1) / step;
    };
    // At overlap 15 the step is 185, so W 590 gives (590 - 15 + 184) / 185 = 4 columns; three
    // would cover only 570.
    const int64_t columns = count(W, lw - overlap);
    const int64_t rows = count(H, lh - overlap);
    if (columns * rows > kMaxTiledSheets) {
        g.Error = TTileGridError::TooManySheets;
        return g;
    }
    g.Columns = int32_t(columns);
    g.Rows = int32_t(rows);
    return g;
}

int64_t CalculateNumberOfPages(const TSheetMetrics& sheet, const TPrintMargins& m, double w, double aspect,
                               int32_t overlap)
{
    const double h = std::llround(aspect * w);
    return CalcTileGrid(sheet, m, w, h, overlap).Sheets();
}

TTileSheet TileSheet(const TTileGrid& grid, const TSheetMetrics& sheet, const TPrintMargins& m, int32_t overlap,
                     int32_t row, int32_t column)
{
    TTileSheet s;
    s.Row = row;
    s.Column = column;
    s.Page = row * grid.Columns + column + 1;
    s.OriginX = -column * (sheet.pw - overlap - kCutStripMM) + m.Left - sheet.offX;
    s.OriginY = -row * (sheet.ph - overlap - kCutStripMM) + m.Top - sheet.offY;
    s.TopCut = row > 0;
    s.LeftCut = column > 0;
    s.BottomAlign = row < grid.Rows - 1;
    s.RightAlign = column < grid.Columns - 1;
    // These are computed at the grid's edges too, so use each only when its cut or align flag is
    // set: four columns wide, page 7 has 3 above, but page 1 gets -3.
    s.TopPage = s.Page - grid.Columns;
    s.LeftPage = s.Page - 1;
    s.BottomPage = s.Page + grid.Columns;
    s.RightPage = s.Page + 1;
    return s;
}

double TiledPaperWidth(const TSheetMetrics& sheet, int32_t columns, int32_t overlap)
{
    // Each further sheet adds pw - overlap: four give 840 - 25 * 3 = 765.
    return sheet.PW * columns - (sheet.PW - sheet.pw + overlap) * (columns - 1);
}

double TiledPaperHeight(const TSheetMetrics& sheet, int32_t rows, int32_t overlap)
{
    return sheet.PH * rows - (sheet.PH - sheet.ph + overlap) * (rows - 1);
}

int32_t PrintLengthTextToMM(const std::string& text)
{
    double cm = 0;
    if (text.size() < 2 || !TryTextToFloat(std::string_view(text).substr(0, text.size() - 2), cm))
        return 0;
    // Out-of-range lengths give 0 like unreadable ones instead of a range error.
    if (!(std::fabs(cm) < 1e8))
        return 0;
    // The bound above keeps the product under 1e9, within int32_t, and its negated test also
    // rejects NaN.
    return modelutils::Round(cm * 10);
}

std::string DefaultPrintWidthText(double roomWidth)
{
    // A width of 900 gives 30.00, trimmed to "30cm"; the decimal point stops the trimming before
    // the whole number's own zeros.
    std::string t = NumberToFixedText(std::nearbyint(roomWidth / 3 * 10) / 100, 2);
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.')
        t.pop_back();
    return t + "cm";
}

int32_t TiledOverlapMM(const std::string& overlapText) { return PrintLengthTextToMM(overlapText) + kCutStripMM; }

int32_t TiledOutputHeight(double w, double width, double height)
{
    return int32_t(std::llround(std::max(height, 1.0) * w / std::max(width, 1.0)));
}

} // namespace qv
