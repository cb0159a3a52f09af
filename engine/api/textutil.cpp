/*
 * Trims, compares and splits text in two forms: UTF-16 in ICU strings and bytes in std::string.
 * Trim and TrimBlanksAndQuotes share one template and differ only in what they remove, and both
 * field readers run through another, to which they give the character sets and a way to append. No
 * function keeps state. When a record is split, the place reached lives in the caller's pos, which
 * has to be passed unchanged from one call to the next until the result is false.
 */
#include "api/textutil.h"
#include "api/numbers.h"

#include <unicode/uchar.h>

namespace qvt {

namespace {

template <class Pred>
uwstring TrimIf(const icu::UnicodeString& text, Pred removable) {
  // For an empty text last starts at -1, so both loops are skipped. If all units are removable,
  // first moves past last, and both cases return an empty string.
  int first = 0, last = text.length() - 1;
  while (first <= last && removable(text.charAt(first))) ++first;
  while (last >= first && removable(text.charAt(last))) --last;
  if (first > last) return uwstring();
  return uwstring(icu::UnicodeString(text, first, last - first + 1));
}

// Only a to z change. Bytes from 0x80 up stay as they are, so UTF-8 sequences are kept whole and
// no locale matters.
inline unsigned char UpperByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}


// The shared field reader; Str is icu::UnicodeString or std::string.
template <class Str, class Out, class Unit, class Contains, class Append>
bool NextFieldImpl(const Str& text, int len, Unit (*at)(const Str&, int), int& pos, Out& field,
                   Contains isBlank, Contains isSeparator, Contains isQuote, Append append) {
  // Cleared before the first return, so a false result also leaves an empty field.
  field = Out();
  if (pos < 0) pos = 0;
  if (pos >= len) return false;
  while (pos < len && isBlank(at(text, pos))) ++pos;
  if (pos >= len) return false;
  // Blanks are dropped only before a field, not after it. With a semicolon as separator, "a;;b"
  // gives "a", an empty field and "b", while "a;" gives only "a", because pos then stands at the
  // end.
  while (pos < len) {
    const Unit c = at(text, pos);
    if (isSeparator(c)) {
      ++pos;
      return true;
    }
    // Quotes may begin in the middle of a field: "a;b"c reads as a;bc. Without a closing quote the
    // rest of the text belongs to the field.
    if (isQuote(c)) {
      int close = pos + 1;
      while (close < len && at(text, close) != c) ++close;
      for (int i = pos + 1; i < close; ++i) append(field, at(text, i));
      pos = close < len ? close + 1 : len;
      continue;
    }
    append(field, c);
    ++pos;
  }
  return true;
}

char16_t UnitAt(const icu::UnicodeString& s, int i) { return s.charAt(i); }
char ByteAt(const std::string& s, int i) { return s[static_cast<size_t>(i)]; }

}  // namespace

uwstring Trim(const icu::UnicodeString& text) { return TrimIf(text, IsTrimmable); }

std::string TrimStd(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsTrimmableByte(text[first])) ++first;
  while (last > first && IsTrimmableByte(text[last - 1])) --last;
  return text.substr(first, last - first);
}

uwstring TrimBlanksAndQuotes(const icu::UnicodeString& text) {
  return TrimIf(text, [](char16_t c) { return IsTrimmable(c) || c == u'\'' || c == u'"'; });
}

uwstring TrimToSingleBlank(const icu::UnicodeString& text) {
  const int len = text.length();
  if (len == 0) return uwstring();
  int first = 0, last = len - 1;
  while (first <= last && IsTrimmable(text.charAt(first))) ++first;
  while (last >= first && IsTrimmable(text.charAt(last))) --last;
  // White space alone becomes one blank, while an empty text stays empty.
  if (first > last) return uwstring(u" ");
  // Takes back one removed unit at each end that had any. Two blanks, "a b" and a line feed shrink
  // to one blank, "a b" and the line feed, which is then turned into a blank below. Inner blanks
  // are untouched.
  if (first > 0) --first;
  if (last < len - 1) ++last;
  uwstring r(icu::UnicodeString(text, first, last - first + 1));
  if (r.charAt(0) < 0x20) r.setCharAt(0, u' ');
  if (r.charAt(r.length() - 1) < 0x20) r.setCharAt(r.length() - 1, u' ');
  return r;
}

bool StartsWith(const icu::UnicodeString& text, const icu::UnicodeString& prefix, bool ignoreCase) {
  if (text.length() < prefix.length()) return false;
  if (!ignoreCase) return text.startsWith(prefix);
  return uwstring(text).ToUpper().startsWith(uwstring(prefix).ToUpper());
}

bool EndsWith(const icu::UnicodeString& text, const icu::UnicodeString& suffix, bool ignoreCase) {
  if (text.length() < suffix.length()) return false;
  if (!ignoreCase) return text.endsWith(suffix);
  return uwstring(text).ToUpper().endsWith(uwstring(suffix).ToUpper());
}

bool EndsWithNoCaseStd(const std::string& text, const std::string& suffix) {
  // Also protects the subtraction below, which would wrap around for a longer suffix.
  if (text.size() < suffix.size()) return false;
  return CompareNoCaseStd(text.substr(text.size() - suffix.size()), suffix) == 0;
}

bool EqualsNoCase(const icu::UnicodeString& text, const char16_t* asciiName) {
  const char16_t* p = text.getBuffer();
  const int n = text.length();
  int i = 0;
  for (; i < n && asciiName[i]; ++i) {
    const char16_t x = p[i], y = asciiName[i];
    if (x >= 0x80) return text.caseCompare(asciiName, U_FOLD_CASE_DEFAULT) == 0;
    if (x == y) continue;
    // Setting bit 0x20 makes both cases of a letter equal, but also pairs such as [ and {, so the
    // unit has to be a letter too.
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < u'a' || (x | 0x20) > u'z') return false;
  }
  if (i == n && !asciiName[i]) return true;
  // Only a non-ASCII rest could still fold to the other name.
  for (; i < n; ++i)
    if (p[i] >= 0x80) return text.caseCompare(asciiName, U_FOLD_CASE_DEFAULT) == 0;
  return false;
}

int CompareStd(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // As signed values, bytes from 0x80 up are negative and sort before ASCII: 0xC3 is -61 and
    // comes before A, which is 65.
    const auto x = static_cast<signed char>(a[i]), y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return SignOf(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

int CompareNoCaseStd(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = UpperByte(a[i]), y = UpperByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal, the shorter text comes first.
  return SignOf(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

bool NextField(const icu::UnicodeString& text, int& pos, uwstring& field, const icu::UnicodeString& blanks,
               const icu::UnicodeString& separators, const icu::UnicodeString& quotes) {
  // The template takes one type for all three tests, which holds because they come from the same
  // lambda. Each refers to the caller's set without copying it.
  auto in = [](const icu::UnicodeString& set) { return [&set](char16_t c) { return set.indexOf(c) >= 0; }; };
  return NextFieldImpl(text, text.length(), &UnitAt, pos, field, in(blanks), in(separators), in(quotes),
                       [](uwstring& f, char16_t c) { f.append(c); });
}

bool NextFieldStd(const std::string& text, int& pos, std::string& field, const std::string& blanks,
                  const std::string& separators, const std::string& quotes) {
  // Sets are matched byte by byte, so they should hold ASCII characters only: a longer UTF-8
  // character would match on each of its bytes.
  auto in = [](const std::string& set) { return [&set](char c) { return set.find(c) != std::string::npos; }; };
  return NextFieldImpl(text, static_cast<int>(text.size()), &ByteAt, pos, field, in(blanks), in(separators),
                       in(quotes), [](std::string& f, char c) { f.push_back(c); });
}

}  // namespace qvt
