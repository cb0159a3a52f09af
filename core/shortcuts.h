#pragma once
// Keyboard shortcut texts ("Ctrl+S").

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Low byte the key code, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
std::string ShortCutToText(uint16_t code);
uint16_t TextToShortCut(std::string_view text);

} // namespace qv
