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
// Read with the user's number format, four decimals kept.
double TextToCurrency(std::string_view text, double Default);

// ---- Lengths (results in millimetres) -------------------------------------------
float LengthTextToMM(std::string_view text);
std::string FormatMillimetres(double value);

} // namespace qv
