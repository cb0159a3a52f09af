// One run of a text shaped again for drawing, with the text around it as context: glyph
// ids in display order, their positions and the character each glyph comes from.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <hb.h>

#include "api/uwstring.h"

namespace qvt {

class TPRTFontInstance;

// Status codes beside success (0).
constexpr int32_t kShapeNoFont = 1;
constexpr int32_t kShapeNoMemory = 7;

// The HarfBuzz script of an ICU script code, and the language of the library locale.
hb_script_t ShapingScript(int32_t icuScript);
hb_language_t ShapingLanguage();

class TShapedText {
public:
    // Shapes [start, start + count) of text; bit 0 of direction asks for right to left. On
    // failure status is set and the run holds what was made so far (possibly nothing).
    TShapedText& Shape(const uwstring& text, int32_t start, int32_t count, TPRTFontInstance* instance,
                       int32_t direction, int32_t& status);
    // Glyph ids one UTF-16 unit each, character indices in the whole text, and positions in
    // points with x relative to the first glyph (y grows downward).
    void GetGlyphRun(uwstring& glyphs, std::vector<int32_t>& charIndices,
                     std::vector<std::pair<float, float>>& positions) const;
    void Free();

    int32_t GlyphCount() const { return static_cast<int32_t>(glyphs.size()); }

    uwstring text;
    TPRTFontInstance* fontInstance = nullptr;
    int32_t direction = 0;
    std::vector<uint32_t> glyphs;
    std::vector<float> positions;  // 2n + 2: x, y per glyph and the pen after the last
    std::vector<int32_t> charIndices;
};

// Shapes one run into glyphs, positions (2n + 2, points, y down) and clusters (indices in
// the whole text); false when the buffer could not be allocated.
bool ShapeRun(const uwstring& text, int32_t start, int32_t count, TPRTFontInstance& instance, bool rightToLeft,
              hb_script_t script, std::vector<uint32_t>& glyphs, std::vector<float>& positions,
              std::vector<int32_t>& clusters);

}  // namespace qvt
