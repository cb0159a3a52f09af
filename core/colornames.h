#pragma once
// Colour names as definition files write them: a platform name ("clWhite",
// "clBtnFace"), a decimal number or "$" hex. Colours are 0x00BBGGRR (blue in the
// high byte), the order "$" hex is written in; system colours resolve to the
// fixed values of the program's light theme.

#include <cstdint>
#include <string_view>

namespace qv {

// False for an empty text, an unknown name or a number outside 0..$FFFFFF.
bool ColorNameToColor(std::string_view text, uint32_t& color);
// The colour, or def when the text names none.
uint32_t ColorNameToColorDef(std::string_view text, uint32_t def);

}  // namespace qv
