// The engine's own number readers and writers: the same syntax, error positions and output
// everywhere, independent of the process locale. Error positions are -1 for "no error",
// otherwise the index of the first character not accepted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/uwstring.h"

namespace qvt {

// --- clamping into the 32-bit coordinates of areas and drivers ---
inline int32_t SaturateInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}
// Truncated toward zero and clamped to 32 bits; NaN gives 0.
int32_t ClampToInt32(double value);
// As ClampToInt32 after rounding half away from zero.
int32_t RoundToInt32(double value);
// -1, 0 or 1.
inline int SignOf(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// --- formatting ---
std::string IntToStr(int32_t value);
uwstring IntToUWStr(int32_t value);
uwstring UInt64ToUWStr(uint64_t value);
// |value| with a "." before the last `decimals` digits: (1234, 3) "1.234", (5, 3) "0.005",
// (1234, 0) "1234.".
std::string FixedToStr(int32_t value, int decimals);
uwstring HundredthsToUWStr(int32_t hundredths);
// The same value in its shortest exact form, appended: (1500, 3) "1.5", (850, 3) ".85",
// (-500, 3) "-.5", (2000, 3) "2", (0, 3) "0".
void AppendShortFixed(std::string& out, int32_t value, int decimals);
// A number written in fixed notation ("9.000000", "-0.250") in its shortest exact form ("9", "-.25").
std::string ShortNumberText(std::string_view fixed);
// Fixed notation with six decimals, always a ".".
std::string DoubleToStr(double value);
uwstring DoubleToUWStr(double value);
// Four upper-case hex digits of the low 16 bits.
std::string IntToHex4(uint32_t value);
// Two upper-case hex digits of the low 8 bits.
std::string ByteToHex2(uint32_t value);
// "c s -s c " of the angle, each ×1000 truncated and written with three decimals.
std::string RotationMatrixStr(double degrees);

// --- integers ---
// Blanks, any run of "+"/"-", digits, trailing blanks. 0 on error.
int32_t StrToInt(const icu::UnicodeString& text, int& errorPos);
int32_t StrToIntStd(const std::string& text, int& errorPos);
// Decimal, or hexadecimal after "$" (or a leading "x"/"X"); the default when empty or invalid.
int32_t StrToIntDef(const icu::UnicodeString& text, int32_t def);
// As StrToIntDef on bytes; -1 when empty or invalid.
int32_t HexOrDecToIntStd(const std::string& text);

// --- decimals: mantissa × 10^-places, at most 18 significant digits ---
int64_t ParseDecimal(const icu::UnicodeString& text, int& places, int& errorPos);
int64_t ParseDecimalStd(const std::string& text, int& places, int& errorPos);
// Reads the number that starts at position (only "." as the point) and moves position past
// it; on an error position stays where it was.
int64_t ParseDecimalAt(const icu::UnicodeString& text, int& position, int& places, int& errorPos);
double StrToFloat(const icu::UnicodeString& text);
double StrToFloatAt(const icu::UnicodeString& text, int& position, int& errorPos);
// Digits with one optional separator out of `separators`, no exponent. The value is also
// returned.
double StrToFloatEx(const icu::UnicodeString& text, double& value, int& errorPos,
                    const icu::UnicodeString& separators);

// --- small helpers ---
// Little-endian readers; bytes beyond the end read as 0. The position always advances.
uint16_t ReadUInt16LE(const std::string& bytes, int& position);
uint32_t ReadUInt32LE(const std::string& bytes, int& position);
void RotatePoint(double degrees, double x, double y, double& outX, double& outY);
void ReverseInts(int32_t* values, int count);
void ReverseFloats(float* values, int count);
// One shared array; each call overwrites it.
int32_t* StaticBBox(int32_t llx, int32_t lly, int32_t urx, int32_t ury);

// π with ten decimals, as the engine's angle conversions use it.
inline constexpr double kDegreesToRadians = 3.1415926535 / 180.0;
inline constexpr char kHexDigits[] = "0123456789ABCDEF****************";

}  // namespace qvt
