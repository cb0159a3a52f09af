// Trimming, comparing and field splitting. U+001F is a marker inside engine texts, so no
// trim removes it.
#pragma once

#include <string>

#include "api/uwstring.h"

namespace qvt {

// Units 0..0x20 except 0x1F.
inline bool IsTrimmable(char16_t c) { return c <= 0x20 && c != 0x1F; }
inline bool IsTrimmableByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x20 && b != 0x1F;
}

uwstring Trim(const icu::UnicodeString& text);
std::string TrimStd(const std::string& text);
// Also drops apostrophes and double quotes at both ends.
uwstring TrimBlanksAndQuotes(const icu::UnicodeString& text);
// Leading and trailing white space each shrink to one blank.
uwstring TrimToSingleBlank(const icu::UnicodeString& text);

// With ignoreCase both sides are upper-cased with the library locale first.
bool StartsWith(const icu::UnicodeString& text, const icu::UnicodeString& prefix, bool ignoreCase);
bool EndsWith(const icu::UnicodeString& text, const icu::UnicodeString& suffix, bool ignoreCase);
bool EndsWithNoCaseStd(const std::string& text, const std::string& suffix);

// Equal ignoring case, asciiName being an ASCII name (element, attribute and property
// names); only non-ASCII text pays for full case folding.
bool EqualsNoCase(const icu::UnicodeString& text, const char16_t* asciiName);

// Byte order with bytes taken as signed; -1, 0 or 1.
int CompareStd(const std::string& a, const std::string& b);
// Byte order after ASCII upper-casing, bytes taken as unsigned; -1, 0 or 1.
int CompareNoCaseStd(const std::string& a, const std::string& b);

// Reads the next field of a delimited record from pos, moving pos past its separator.
// Quoted parts (a quote character to the next same one) keep separators and lose the quotes.
bool NextField(const icu::UnicodeString& text, int& pos, uwstring& field, const icu::UnicodeString& blanks,
               const icu::UnicodeString& separators, const icu::UnicodeString& quotes);
bool NextFieldStd(const std::string& text, int& pos, std::string& field, const std::string& blanks,
                  const std::string& separators, const std::string& quotes);

}  // namespace qvt
