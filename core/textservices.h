#pragma once
// Text services: control-character escapes, splitting, ASCII transliteration.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Line feed, carriage return, tab, NUL, the character 6 and backslash become
// "\n", "\r", "\t", "\z", "\i" and "\\"; everything else (UTF-8) is copied.
std::string EscapeControlChars(std::string_view text);

// Clears list and fills it with the pieces between occurrences of ch, empty
// pieces included; the last piece is always added ("" gives one empty piece).
void SplitByChar(std::string_view text, char ch, std::vector<std::string>& list);

// The text with Latin letters reduced to plain ASCII ("Latin-ASCII"
// transliteration); characters of other scripts pass unchanged. Throws
// std::runtime_error when the transliterator cannot be made.
std::string TransliterateToASCII(std::string_view text);

} // namespace qv
