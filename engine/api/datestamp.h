// Date stamps ("YYYYMMDDhhmmssnnn"), the two tokenizers and the powers of ten.
#pragma once

#include <cstdint>
#include <string>

#include "api/uwstring.h"

namespace qvt {

struct TDateStamp {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  int32_t milliseconds = 0;
  bool empty = true;
};

// The empty date and every prefix of it of an accepted length.
inline constexpr char16_t kEmptyDateStamp[] = u"18991230000000000";
inline constexpr char kEmptyDateStampStd[] = "18991230000000000";

// Accepts 8 or 14 to 18 digits; false (and an empty stamp) for anything else.
bool ReadDateStamp(const icu::UnicodeString& text, TDateStamp& stamp);
bool ReadDateStampStd(const std::string& text, TDateStamp& stamp);
// The 17-digit form, empty for an empty or invalid stamp.
uwstring WriteDateStamp(const TDateStamp& stamp);
std::string FormatDateStampStd(const std::string& text);

// Splits a text into maximal runs of non-delimiter units.
class TUWStringTokenizer {
public:
  TUWStringTokenizer(const icu::UnicodeString& text, const icu::UnicodeString& delimiters);

  int SkipDelimiters(int position) const;
  bool HasMoreTokens();
  // Throws parse_error "no more elements" when only delimiters remain.
  uwstring NextToken();

private:
  bool IsDelimiter(char16_t c) const { return c <= maxDelimiter_ && delimiters_.indexOf(c) >= 0; }

  uwstring text_;
  uwstring delimiters_;
  char16_t maxDelimiter_ = 0;
  int current_ = 0;
  int next_ = -1;
  int end_ = 0;
};

class TStringTokenizer {
public:
  TStringTokenizer(const std::string& text, const std::string& delimiters);

  int SkipDelimiters(int position) const;
  bool HasMoreTokens();
  std::string NextToken();

private:
  bool IsDelimiter(unsigned char c) const {
    return c <= maxDelimiter_ && delimiters_.find(static_cast<char>(c)) != std::string::npos;
  }

  std::string text_;
  std::string delimiters_;
  unsigned char maxDelimiter_ = 0;
  int current_ = 0;
  int next_ = -1;
  int end_ = 0;
};

// 10^n for n in 0..18 (ok = true); 1 with ok = false otherwise.
int64_t PowerOfTen(int n, bool& ok);

}  // namespace qvt
