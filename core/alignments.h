/*
 * Gives the numbers that alignment and anchor texts are turned into, along with the converters.
 */
#pragma once
// Alignments, anchors and bevels from attribute texts.

#include <cstdint>
#include <string_view>

namespace qv {

enum TQVAlignment : int32_t { qaLeft = 0, qaRight = 1, qaCenter = 2 };
int32_t TextToAlignment(std::string_view text, int32_t Default);
// Bits to be combined with OR, so left and right together are 5; an alignment is one single value.
enum TQVAnchor : int32_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
int32_t TextToAnchors(std::string_view text, int32_t Default);
int32_t TextToBevelShape(std::string_view text, int32_t Default);
int32_t TextToBevelStyle(std::string_view text, int32_t Default);

} // namespace qv
