#pragma once
// Text services: control-character escapes, splitting, ASCII transliteration,
// regular expressions and wildcard patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Line feed, carriage return, tab, NUL, the character 6 and backslash become
// "\n", "\r", "\t", "\z", "\i" and "\\"; everything else (UTF-8) is copied.
std::string EscapeControlChars(std::string_view text);

// The reverse: "\n", "\r", "\t" and "\i" give their characters, "\s" gives substitute,
// "\z" gives nothing, a backslash before anything else gives that character; a
// backslash at the very end is dropped. Characters beyond ASCII pass whole.
std::string UnescapeControlChars(std::string_view text, char substitute);

// Clears list and fills it with the pieces between occurrences of ch, empty
// pieces included; the last piece is always added ("" gives one empty piece).
void SplitByChar(std::string_view text, char ch, std::vector<std::string>& list);

// The text with Latin letters reduced to plain ASCII ("Latin-ASCII"
// transliteration); characters of other scripts pass unchanged. Throws
// std::runtime_error when the transliterator cannot be made.
std::string TransliterateToASCII(std::string_view text);

// A compiled regular expression (ICU syntax). Opaque; made by CreateRegex, released
// by FreeRegex. One handle is not to be used by two threads at once.
struct TRegexData;
using TRegexHandle = TRegexData*;

// Compiles pattern (UTF-8) with ICU's URegexpFlag bits; nullptr when the pattern is
// no valid expression (or is no UTF-8).
TRegexHandle CreateRegex(std::string_view pattern, uint32_t flags);
// Whether the expression matches somewhere in text; false for a null handle. Anchors
// in the pattern decide whether the whole text has to match.
bool MatchRegex(TRegexHandle handle, std::string_view text);
// Releases the expression; a null handle is ignored.
void FreeRegex(TRegexHandle handle);

// A wildcard pattern as an anchored expression matching the whole text: "*" becomes
// ".*", "?" becomes ".", every other character is literal.
std::string WildcardToRegex(std::string_view pattern);

} // namespace qv
