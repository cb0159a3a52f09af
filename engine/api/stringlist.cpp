/*
 * Turns raw list keys into text whose plain comparison gives the wanted order, once for uwstring
 * and once for std::string. Numbers take the longest way: the text is cut to its numeric span,
 * parsed into a mantissa and a count of decimal places, and written out as a fixed-length key.
 * Dates become stamps and other text is unescaped. The list templates reach the comparison,
 * substring and tab-splitting helpers through the same names for both string kinds, so a change to
 * one kind usually needs its twin.
 */
#include "api/stringlist.h"

#include <unicode/uchar.h>

#include "api/datestamp.h"
#include "api/escapes.h"
#include "api/numbers.h"
#include "api/textutil.h"

namespace qvt {

namespace {

constexpr size_t kSortKeyLength = 32;


bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool StartsNumber(char32_t c) { return IsDigit(c) || c == '+' || c == '-' || c == '.'; }

// Cuts the text to the span from the first digit, sign or point to the last digit.
template <class Str, class UnitAt>
Str NumberSpan(const Str& raw, int32_t length, UnitAt unitAt, Str (*sub)(const Str&, int32_t, int32_t)) {
  // The end is cut first, so text without a digit is settled before the forward scan; "USD 12.50
  // net" leaves "12.50".
  int32_t last = length - 1;
  while (last >= 0 && !IsDigit(unitAt(raw, last))) --last;
  if (last < 0) return Str();
  int32_t first = 0;
  while (first <= last && !StartsNumber(unitAt(raw, first))) ++first;
  return sub(raw, first, last - first + 1);
}

// An error position other than -1 turns the number into zero, so text that does not parse sorts as
// 0 and not by a half-read mantissa.
std::string KeyFromDecimal(int64_t mantissa, int places, int errorPos) {
  if (errorPos != -1) {
    mantissa = 0;
    places = 0;
  }
  const bool negative = mantissa < 0;
  // Negating in unsigned arithmetic keeps the smallest int64_t defined, where -mantissa would
  // overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
  return MakeNumericSortKey(negative, std::to_string(magnitude), places);
}

}  // namespace

// For 12.5 the digits "125" with one place leave two integer digits, hence "P2125" padded with
// zeros. For -12.5 the second character is 90 - 2, the code of X, and the key is "NX874" padded
// with nines. N before P puts negative numbers ahead of positive ones.
std::string MakeNumericSortKey(bool negative, const std::string& digits, int32_t places) {
  // Zero has no integer digits, so that it orders below 0.5 and above -0.5.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  const int32_t integerDigits = zero ? 0 : static_cast<int32_t>(digits.size()) - places;
  std::string key;
  if (negative) {
    key = "N";
    key += static_cast<char>(90 - integerDigits);
    for (char d : digits) key += static_cast<char>('9' - (d - '0'));
    // Complemented digits continue with nines: -12.5 is -12.50..., and must order after -12.55.
    key.resize(kSortKeyLength, '9');
  } else {
    key = "P";
    key += static_cast<char>(48 + integerDigits);
    key += digits;
    // Zero padding gives 12.5 and 12.50 the same key, as both have two integer digits.
    key.resize(kSortKeyLength, '0');
  }
  return key;
}

// --- uwstring ------------------------------------------------------------------------------

int TUWStringOps::CompareExact(const uwstring& a, const uwstring& b) { return SignOf(a.compare(b)); }

int TUWStringOps::CompareNoCase(const uwstring& a, const uwstring& b) {
  return SignOf(a.caseCompare(b, U_FOLD_CASE_DEFAULT));
}

uwstring TUWStringOps::Sub(const uwstring& text, int32_t start, int32_t length) { return SubStr(text, start, length); }

std::vector<uwstring> TUWStringOps::TabFields(const uwstring& text) {
  std::vector<uwstring> fields;
  int pos = 0;
  uwstring field;
  while (NextField(text, pos, field, uwstring(), uwstring(u"\t"), uwstring())) fields.push_back(field);
  return fields;
}

uwstring TUWStringOps::NumericKey(const uwstring& raw) {
  const uwstring span = NumberSpan<uwstring>(
      raw, raw.length(), [](const uwstring& s, int32_t i) -> char32_t { return s.charAt(i); }, &TUWStringOps::Sub);
  int places = 0;
  int errorPos = -1;
  const int64_t mantissa = ParseDecimal(span, places, errorPos);
  return FromAscii(KeyFromDecimal(mantissa, places, errorPos).c_str());
}

// A date that cannot be read gives an empty key, which sorts ahead of any non-empty one in
// ascending order.
uwstring TUWStringOps::DateKey(const uwstring& raw) {
  TDateStamp stamp;
  return ReadDateStamp(raw, stamp) ? WriteDateStamp(stamp) : uwstring();
}

uwstring TUWStringOps::TextKey(const uwstring& raw) { return UnescapeText(raw); }

// --- std::string ---------------------------------------------------------------------------

int TStdStringOps::CompareExact(const std::string& a, const std::string& b) { return CompareStd(a, b); }

int TStdStringOps::CompareNoCase(const std::string& a, const std::string& b) { return CompareNoCaseStd(a, b); }

// A negative start moves to 0 without shortening the length, a start past the end gives empty
// text, and a negative length takes the rest.
std::string TStdStringOps::Sub(const std::string& text, int32_t start, int32_t length) {
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) >= text.size()) return std::string();
  return length < 0 ? text.substr(start) : text.substr(start, static_cast<size_t>(length));
}

std::vector<std::string> TStdStringOps::TabFields(const std::string& text) {
  std::vector<std::string> fields;
  int pos = 0;
  std::string field;
  while (NextFieldStd(text, pos, field, std::string(), "\t", std::string())) fields.push_back(field);
  return fields;
}

std::string TStdStringOps::NumericKey(const std::string& raw) {
  // Going through unsigned char makes a byte such as 0xE4 widen to 228 and not to a sign-extended
  // value.
  const std::string span = NumberSpan<std::string>(
      raw, static_cast<int32_t>(raw.size()),
      [](const std::string& s, int32_t i) -> char32_t { return static_cast<unsigned char>(s[i]); },
      &TStdStringOps::Sub);
  int places = 0;
  int errorPos = -1;
  const int64_t mantissa = ParseDecimalStd(span, places, errorPos);
  return KeyFromDecimal(mantissa, places, errorPos);
}

std::string TStdStringOps::DateKey(const std::string& raw) { return FormatDateStampStd(raw); }

std::string TStdStringOps::TextKey(const std::string& raw) { return UnescapeTextStd(raw); }

}  // namespace qvt
