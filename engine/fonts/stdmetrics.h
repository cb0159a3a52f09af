// Compiled-in metrics of the 14 standard PDF fonts, in thousandths of an em. The built-in
// fonts copy their row once, when they are created; nothing here changes at run time.
#pragma once

#include <cstdint>

namespace qvt {

inline constexpr int kStdFontCount = 14;

// PostScript names under which the font registry creates the fonts, by font index.
extern const char* const StdFontNames[kStdFontCount];

extern const int16_t StdFontAscender[kStdFontCount];
extern const int16_t StdFontCapHeight[kStdFontCount];
extern const int16_t StdFontDescender[kStdFontCount];

// Advance widths by 8-bit code: WinAnsiEncoding for indexes 0 to 11, the font's own
// built-in encoding for Symbol (12) and ZapfDingbats (13).
extern const int16_t StdFontWidths[kStdFontCount][256];

}  // namespace qvt
