#pragma once
// Right-to-left and other complex-script text in context: the whole text (prefix, run,
// suffix) is shaped at once so the run's ends join as they would inside the word, and
// only the run's own glyphs are drawn.

#include <cstdint>
#include <string_view>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QRawFont>

class QPainter;

namespace qv {

// One shaped text in visual order (left to right on the page). Positions are pen
// positions in the font's pixels (the painter's logical units), baseline at y 0.
struct TShapedText {
    QRawFont font;                 // the face the glyph ids belong to, at the font's pixel size
    std::vector<uint32_t> glyphs;  // glyph ids
    std::vector<uint32_t> clusters; // per glyph: index (UTF-16) of the first character it shows
    std::vector<QPointF> offsets;  // per glyph: offset from its pen position
    std::vector<double> advances;  // per glyph
};

// Shapes text with a right-to-left base level; directional runs are ordered by the
// bidi algorithm and each is shaped with its own direction and script. A face that
// lacks the text's letters gives way to a fallback for its writing system. False for an
// empty text or a bidi failure.
bool ShapeComplexText(const QFont& font, std::u16string_view text, TShapedText& out);

// Indexes of the glyphs that show characters firstChar .. lastChar (inclusive), in
// visual order.
std::vector<size_t> GetRunGlyphRange(const std::vector<uint32_t>& clusters, int32_t firstChar, int32_t lastChar);

// Shapes text and draws the glyphs of the characters runStart .. runStart + runLength - 1
// with the painter's pen colour, the first drawn glyph's pen at (x, y) on the baseline.
// False when nothing could be shaped.
bool ComplexTextOut(QPainter& painter, double x, double y, const QFont& font, std::u16string_view text,
                    int32_t runStart, int32_t runLength);

} // namespace qv
