// Small text helpers the SVG renderer and the gradient code share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/uwstring.h"

namespace qvt {

// The text style an SVG node starts from; copied from the parent node.
struct TSVGFontInfo {
    TSVGFontInfo();

    uwstring family;
    double size = 10.0;
    int16_t weight = 400;
    int32_t style = 0;  // 0 normal, 1 italic, 2 oblique
    int32_t extra = 0;
};

// Eight upper-case hex digits: a, b, c, d in that order, high nibble first.
std::string FormatHexBytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// Splits text at any of the delimiter characters into trimmed tokens; runs of delimiters
// count as one and give no empty token.
void SplitString(const uwstring& text, const uwstring& delimiters, std::vector<uwstring>& tokens);
// The characters an 8-bit font shows for a shaped run: zero-width format characters (direction
// marks, joiners) have no code of their own there and would print as "?".
uwstring EightBitRunText(const uwstring& text);
// The characters of text a glyph run covers (its clusters), in the text's order.
uwstring RunCharacters(const uwstring& text, const std::vector<int32_t>& clusters);

}  // namespace qvt
