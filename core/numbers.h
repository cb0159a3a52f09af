#pragma once
// Numbers from attribute texts, and lengths in millimetres. Numbers in texts use "."
// as decimal separator.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Integers: an optional sign and decimal digits, or hexadecimal digits after "$" or
// "0x"; anything else is not an integer (nor is a value beyond 32 bits).
bool TryTextToInt(std::string_view text, int32_t& value);
int32_t TextToInt(std::string_view text);
int32_t TextToIntDef(std::string_view text, int32_t Default);
bool TextToBool(std::string_view text, bool Default);
// "," or "." as decimal separator; false when the text is not a finite number.
bool TryTextToFloat(std::string_view text, double& value);
float TextToFloat(std::string_view text, float Default);
// Read with the user's number format, four decimals kept: for what the user types.
double TextToCurrency(std::string_view text, double Default);
// A stored amount ("1234.50": decimal point, no grouping), four decimals kept; the
// user's locale plays no part.
double StoredTextToCurrency(std::string_view text, double Default);

// Numbers for files, markup and protocols: "." as decimal separator, no grouping,
// whatever the locale. The shortest text that reads back as the same value, or a
// fixed number of decimals.
std::string NumberToText(double value);
std::string NumberToFixedText(double value, int decimals);

// ---- Lengths (results in millimetres) -------------------------------------------
float LengthTextToMM(std::string_view text);
std::string FormatMillimetres(double value);

} // namespace qv
