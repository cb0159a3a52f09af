#pragma once
// Geometry of a room printed over several sheets: how many columns and rows the
// output takes, where each sheet's part of the room lies, which cut and alignment
// marks a sheet carries and the extent of the glued paper. All lengths in mm.

#include <cstdint>
#include <string>

namespace qv {

struct TSheetMetrics {
    double PW = 0, PH = 0;      // the sheet
    double pw = 0, ph = 0;      // its printable area
    double offX = 0, offY = 0;  // printable area's offset on the sheet
};

struct TPrintMargins {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The cut strip every overlap includes.
constexpr int32_t kCutStripMM = 5;
// More sheets than this are refused rather than sent to a printer.
constexpr int64_t kMaxTiledSheets = 1000;

enum class TTileGridError { None, OverlapTooWide, OverlapTooHigh, TooManySheets };

struct TTileGrid {
    int32_t Columns = 0;
    int32_t Rows = 0;
    TTileGridError Error = TTileGridError::None;
    bool Valid() const { return Error == TTileGridError::None; }
    int64_t Sheets() const { return int64_t(Columns) * Rows; }
};

// Columns and rows of an output w x h mm wide and high; overlap includes the cut
// strip. An overlap reaching the printable width or height, or more sheets than
// kMaxTiledSheets, gives an invalid grid with no columns or rows.
TTileGrid CalcTileGrid(const TSheetMetrics& sheet, const TPrintMargins& m, double w, double h, int32_t overlap);

// The sheet count for an output width; the height follows from aspect (height over
// width of the printed room or area). 0 when the grid is refused.
int64_t CalculateNumberOfPages(const TSheetMetrics& sheet, const TPrintMargins& m, double w, double aspect,
                               int32_t overlap);

// One sheet of a grid, row j and column k from 0, p counting from 1 row by row.
struct TTileSheet {
    int32_t Row = 0, Column = 0, Page = 0;
    // Where the room's origin goes, in mm of the printable area.
    double OriginX = 0, OriginY = 0;
    bool TopCut = false;       // not the first row: cut along the top, glue below TopPage
    bool LeftCut = false;      // not the first column
    bool BottomAlign = false;  // not the last row
    bool RightAlign = false;   // not the last column
    // The neighbour pages the instructions name.
    int32_t TopPage = 0, LeftPage = 0, BottomPage = 0, RightPage = 0;
};

TTileSheet TileSheet(const TTileGrid& grid, const TSheetMetrics& sheet, const TPrintMargins& m, int32_t overlap,
                     int32_t row, int32_t column);

// The glued paper's extent of a grid (overlap 0 for one sheet).
double TiledPaperWidth(const TSheetMetrics& sheet, int32_t columns, int32_t overlap);
double TiledPaperHeight(const TSheetMetrics& sheet, int32_t rows, int32_t overlap);

// Print lengths are stored as a number followed by a two-character unit ("1.5cm"):
// centimetres to whole millimetres, 0 when the number does not parse.
int32_t PrintLengthTextToMM(const std::string& text);
// The default tiled width of a room: its width in world units / 30, in hundredths.
std::string DefaultPrintWidthText(double roomWidth);
// The overlap setting with the cut strip added.
int32_t TiledOverlapMM(const std::string& overlapText);
// The output height belonging to output width w for a room or print area.
int32_t TiledOutputHeight(double w, double width, double height);

} // namespace qv
