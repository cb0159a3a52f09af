#pragma once
// Colours from attribute texts.

#include <cstdint>
#include <string_view>

namespace qv {

// A number as TryTextToInt reads it, "#" standing for "$".
uint32_t TextToColor(std::string_view text, uint32_t Default);

} // namespace qv
