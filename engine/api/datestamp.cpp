/*
 * Converts date stamps between digit strings and TDateStamp, splits text into tokens and looks up
 * powers of ten. The public read functions share one template, so UTF-16 and byte strings follow
 * the same rules, and writing goes through a single formatter that checks the ranges again. The
 * two tokenizers work alike: HasMoreTokens finds the next token's start and remembers it, and
 * NextToken uses it up or searches for itself.
 */
#include "api/datestamp.h"

#include <array>

#include "api/exceptions.h"

namespace qvt {

namespace {

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// m must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

bool IsValid(const TDateStamp& s) {
  // The month test must come before the DaysInMonth call, which relies on it. A second of 60 is
  // rejected.
  return s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= DaysInMonth(s.year, s.month) && s.hour >= 0 &&
         s.hour <= 23 && s.minute >= 0 && s.minute <= 59 && s.second >= 0 && s.second <= 59;
}

// Text is any sequence with operator[] giving a unit; n is its length.
template <class Text>
bool ReadStamp(const Text& t, int n, TDateStamp& s) {
  s = TDateStamp();
  // Accepts a date alone (8) or a date with time (14) plus up to four fraction digits. This also
  // bounds every index used below.
  if (n != 8 && (n < 14 || n > 18)) return false;
  bool isEmptyDate = true;
  // Compares only the first n units, so a shortened form of the empty date matches too. It counts
  // as a successful read and leaves s at its defaults.
  for (int i = 0; i < n && isEmptyDate; ++i) isEmptyDate = t[i] == kEmptyDateStampStd[i];
  if (isEmptyDate) return true;
  for (int i = 0; i < n; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  auto num = [&](int from, int count) {
    int v = 0;
    for (int i = from; i < from + count; ++i) v = v * 10 + (t[i] - '0');
    return static_cast<int16_t>(v);
  };
  s.empty = false;
  s.year = num(0, 4);
  s.month = num(4, 2);
  s.day = num(6, 2);
  if (n > 8) {
    s.hour = num(8, 2);
    s.minute = num(10, 2);
    s.second = num(12, 2);
  }
  if (!IsValid(s)) {
    // Drops the fields already filled in, so a failed read never hands back a partial stamp.
    s = TDateStamp();
    return false;
  }
  // Fraction digits count from the left: a single "5" adds 500 milliseconds, "05" adds 50. An 18th
  // digit has weight 0 and is ignored.
  static constexpr int weights[] = {100, 10, 1, 0};
  for (int i = 14; i < n; ++i) s.milliseconds += (t[i] - '0') * weights[i - 14];
  return true;
}

std::string WriteStamp(const TDateStamp& s) {
  // Years outside four digits would not read back as a stamp.
  if (s.empty || !IsValid(s) || s.year < 0 || s.year > 9999 || s.milliseconds < 0 || s.milliseconds > 999)
    return std::string();
  std::string out(17, '0');
  auto put = [&](int at, int count, int v) {
    // Fills from the right, which keeps leading zeros: 7 in three places becomes "007".
    for (int i = at + count - 1; i >= at; --i, v /= 10) out[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
  };
  put(0, 4, s.year);
  put(4, 2, s.month);
  put(6, 2, s.day);
  put(8, 2, s.hour);
  put(10, 2, s.minute);
  put(12, 2, s.second);
  put(14, 3, s.milliseconds);
  return out;
}

// 10^18 is the largest power of ten an int64_t holds, so the table ends at index 18.
constexpr std::array<int64_t, 19> kPowers = [] {
  std::array<int64_t, 19> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

}  // namespace

bool ReadDateStamp(const icu::UnicodeString& text, TDateStamp& stamp) {
  return ReadStamp(text.getBuffer(), text.length(), stamp);
}

bool ReadDateStampStd(const std::string& text, TDateStamp& stamp) {
  // Checked before the cast to int, where a huge size could wrap to an accepted length.
  if (text.size() > 18) {
    stamp = TDateStamp();
    return false;
  }
  return ReadStamp(text.data(), static_cast<int>(text.size()), stamp);
}

uwstring WriteDateStamp(const TDateStamp& stamp) {
  return uwstring(icu::UnicodeString::fromUTF8(WriteStamp(stamp)));
}

// Brings any accepted length to the 17-digit form; text that cannot be read gives an empty string.
std::string FormatDateStampStd(const std::string& text) {
  TDateStamp s;
  if (!ReadDateStampStd(text, s)) return std::string();
  return WriteStamp(s);
}

TUWStringTokenizer::TUWStringTokenizer(const icu::UnicodeString& text, const icu::UnicodeString& delimiters)
    : text_(text), delimiters_(delimiters), end_(text.length()) {
  for (int i = 0; i < delimiters_.length(); ++i)
    if (delimiters_.charAt(i) > maxDelimiter_) maxDelimiter_ = delimiters_.charAt(i);
}

int TUWStringTokenizer::SkipDelimiters(int position) const {
  if (position < 0) position = 0;
  while (position < end_ && IsDelimiter(text_.charAt(position))) ++position;
  return position < end_ ? position : end_;
}

// Consumes nothing, so repeated calls give the same answer.
bool TUWStringTokenizer::HasMoreTokens() {
  next_ = SkipDelimiters(current_);
  return next_ < end_;
}

// Runs of delimiters yield no empty tokens: "a,,b" split at "," gives "a", then "b". Throws
// parse_error when no token is left.
uwstring TUWStringTokenizer::NextToken() {
  const int start = next_ >= 0 ? next_ : SkipDelimiters(current_);
  next_ = -1;
  if (start >= end_) throw parse_error(u"no more elements");
  int stop = start;
  while (stop < end_ && !IsDelimiter(text_.charAt(stop))) ++stop;
  // Stays on the delimiter; the next search skips it.
  current_ = stop;
  return uwstring(icu::UnicodeString(text_, start, stop - start));
}

TStringTokenizer::TStringTokenizer(const std::string& text, const std::string& delimiters)
    : text_(text), delimiters_(delimiters), end_(static_cast<int>(text.size())) {
  // Compared as unsigned, because bytes from 0x80 up would be negative where char is signed and
  // never raise the maximum.
  for (char c : delimiters_)
    if (static_cast<unsigned char>(c) > maxDelimiter_) maxDelimiter_ = static_cast<unsigned char>(c);
}

int TStringTokenizer::SkipDelimiters(int position) const {
  if (position < 0) position = 0;
  while (position < end_ && IsDelimiter(static_cast<unsigned char>(text_[static_cast<size_t>(position)]))) ++position;
  return position < end_ ? position : end_;
}

bool TStringTokenizer::HasMoreTokens() {
  next_ = SkipDelimiters(current_);
  return next_ < end_;
}

std::string TStringTokenizer::NextToken() {
  const int start = next_ >= 0 ? next_ : SkipDelimiters(current_);
  next_ = -1;
  if (start >= end_) throw parse_error(u"no more elements");
  int stop = start;
  while (stop < end_ && !IsDelimiter(static_cast<unsigned char>(text_[static_cast<size_t>(stop)]))) ++stop;
  current_ = stop;
  return text_.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start));
}

// Outside 0 to 18 the result is 1 with ok false, so callers must test ok.
int64_t PowerOfTen(int n, bool& ok) {
  ok = n >= 0 && n < static_cast<int>(kPowers.size());
  return ok ? kPowers[static_cast<size_t>(n)] : 1;
}

}  // namespace qvt
