/*
 * Reads and writes numbers with its own code, so the text forms do not depend on the process
 * locale. The text readers are thin wrappers: each hands a pointer and a length to a template that
 * runs over 8-bit or UTF-16 units, then passes on the result with an error position or a default.
 * Except in StrToFloatEx, decimals are first scanned into an integer mantissa and a count of
 * places, and only then turned into a double. The writers build plain ASCII text and widen it
 * where a UTF-16 string is wanted. Apart from the array in StaticBBox nothing is kept between
 * calls, so they need no order.
 */
#include "api/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "api/datestamp.h"

namespace qvt {

namespace {

// Accepts the ASCII digits only; digits of other scripts end or invalidate a number.
template <class C>
inline bool IsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

template <class C>
inline int HexValue(C c) {
  if (c >= C('0') && c <= C('9')) return static_cast<int>(c - C('0'));
  if (c >= C('A') && c <= C('F')) return static_cast<int>(c - C('A')) + 10;
  if (c >= C('a') && c <= C('f')) return static_cast<int>(c - C('a')) + 10;
  return -1;
}

// The invariant conversion needs no ICU converter, but it is only valid for basic ASCII such as
// the digits, signs, points and letters written here.
uwstring Ascii(const std::string& s) {
  return uwstring(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()), icu::UnicodeString::kInvariant));
}

// --- integers ---

// Magnitude limit of a 32-bit result; beyond it the digit is reported as the error.
inline uint32_t DecimalLimit(bool negative) { return negative ? 2147483648u : 2147483647u; }

// The negation is done unsigned because 2147483648 has no positive int32_t form: 0u - 2147483648u
// wraps to 0x80000000, which becomes -2147483648.
inline int32_t Signed(uint32_t magnitude, bool negative) {
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

// Walks the text once: blanks, signs, digits, blanks. Whatever is left over is the error. Empty
// text, or blanks and signs alone, reads as 0 without an error.
template <class C>
int32_t ParseInt(const C* s, int len, int& err) {
  err = -1;
  int i = 0;
  while (i < len && s[i] == C(' ')) ++i;
  bool neg = false;
  // Each minus flips the sign, so "--5" is 5 and "-+5" is -5. The sign must be known before the
  // digits because it decides the limit.
  for (; i < len && (s[i] == C('+') || s[i] == C('-')); ++i)
    if (s[i] == C('-')) neg = !neg;
  const uint32_t limit = DecimalLimit(neg);
  uint32_t mag = 0;
  bool digits = false;
  for (; i < len && IsDigit(s[i]); ++i, digits = true) {
    const auto d = static_cast<uint32_t>(s[i] - C('0'));
    // Tests before multiplying, so mag cannot overflow. For a positive number ending in 7,
    // (2147483647 - 7) / 10 is 214748364 and 2147483647 passes; with a final 8 the quotient is
    // 214748363 and the digit is refused.
    if (mag > (limit - d) / 10) {
      err = i;
      return 0;
    }
    mag = mag * 10 + d;
  }
  // Blanks are only skipped after a digit, so "- " fails at index 1.
  if (digits)
    while (i < len && s[i] == C(' ')) ++i;
  if (i < len) {
    err = i;
    return 0;
  }
  return Signed(mag, neg);
}

// Decimal or "$"/"x"-prefixed hexadecimal; false on any error.
template <class C>
bool ParseHexOrDec(const C* s, int len, int32_t& result) {
  // Start allows leading blanks and the "x" prefix; after a sign only another sign, "$" or a digit
  // may follow. So "-$10" is -16, while "-x10" and "- 5" are refused.
  enum class St { Start, Sign, HexFirst, Hex, Decimal, Trailing } st = St::Start;
  bool neg = false;
  uint64_t mag = 0;
  for (int i = 0; i < len; ++i) {
    const C c = s[i];
    switch (st) {
      case St::Start:
      case St::Sign:
        if (c == C(' ') && st == St::Start) break;
        if (c == C('$') || (st == St::Start && (c == C('x') || c == C('X')))) {
          st = St::HexFirst;
        } else if (c == C('+') || c == C('-')) {
          if (c == C('-')) neg = !neg;
          st = St::Sign;
        } else if (IsDigit(c)) {
          mag = static_cast<uint64_t>(c - C('0'));
          st = St::Decimal;
        } else {
          return false;
        }
        break;
      case St::HexFirst:
      case St::Hex:
        if (HexValue(c) >= 0) {
          mag = mag * 16 + static_cast<uint64_t>(HexValue(c));
          // Hexadecimal may use all 32 bits and wraps into the signed result: "$FFFFFFFF" gives
          // -1. The 64-bit mag leaves room to check after the multiplication.
          if (mag > 0xFFFFFFFFu) return false;
          st = St::Hex;
        } else if (c == C(' ') && st == St::Hex) {
          st = St::Trailing;
        } else {
          return false;
        }
        break;
      case St::Decimal:
        if (IsDigit(c)) {
          mag = mag * 10 + static_cast<uint64_t>(c - C('0'));
          // Decimal keeps to the signed range instead: "2147483648" is refused, "-2147483648" is
          // accepted.
          if (mag > DecimalLimit(neg)) return false;
        } else if (c == C(' ')) {
          st = St::Trailing;
        } else {
          return false;
        }
        break;
      case St::Trailing:
        if (c != C(' ')) return false;
        break;
    }
  }
  result = Signed(static_cast<uint32_t>(mag), neg);
  return true;
}

// --- decimals ---

constexpr int64_t kMantissaLimit = 900000000000000000LL;
constexpr int64_t kExponentCap = 1000000;  // far beyond any double; keeps the arithmetic defined
// Leading zeros of a fraction raise places without raising the mantissa, so the count grows with
// the text; this cap makes the narrowing to int fit.
constexpr int64_t kPlacesCap = 1000000000;

// The value is mantissa × 10^-places; places is negative when the exponent outweighs the fraction.
// On an error mantissa and places stay 0 and end is the start index; otherwise end is the index
// after the last unit read.
struct DecimalResult {
  int64_t mantissa = 0;
  int places = 0;
  int errorPos = -1;
  int end = 0;
};

// The one state machine behind ParseDecimal and ParseDecimalAt. In embedded mode only "."
// is a point and a character that cannot continue a number that has digits ends it.
template <class C>
DecimalResult ScanDecimal(const C* s, int len, int start, bool embedded) {
  enum class St { Start, Sign, Integer, Point, Fraction, Dropping, ExpSign, Exponent, Trailing } st = St::Start;
  DecimalResult r;
  int64_t m = 0, places = 0, e = 0;
  bool neg = false, expNeg = false;
  int i = start;
  for (; i < len; ++i) {
    const C c = s[i];
    const bool digit = IsDigit(c);
    const int d = digit ? static_cast<int>(c - C('0')) : 0;
    const bool point = c == C('.') || (!embedded && c == C(','));
    const bool blank = c == C(' ');
    const bool expMark = c == C('e') || c == C('E');
    bool ok = true;
    // After the digits of a mantissa: an exponent, or (standing alone) trailing blanks.
    auto endOfMantissa = [&] {
      if (expMark)
        st = St::ExpSign;
      else if (blank && !embedded)
        st = St::Trailing;
      else
        ok = false;
    };
    switch (st) {
      case St::Start:
      case St::Sign:
        // Leading blanks are skipped in both modes, but not between a sign and the number.
        if (blank && st == St::Start) {
        } else if (c == C('+') || c == C('-')) {
          if (c == C('-')) neg = !neg;
          st = St::Sign;
        } else if (point) {
          st = St::Point;
        } else if (digit) {
          m = d;
          st = St::Integer;
        } else {
          ok = false;
        }
        break;
      case St::Integer:
        if (digit) {
          // Below the limit of 9 × 10^17, m * 10 + d stays under 9 × 10^18 and fits int64_t. A
          // further integer digit cannot be dropped without changing the magnitude, so it is not
          // accepted.
          if (m >= kMantissaLimit)
            ok = false;
          else
            m = m * 10 + d;
        } else if (point) {
          st = St::Point;
        } else {
          endOfMantissa();
        }
        break;
      case St::Point:
      case St::Fraction:
        if (digit) {
          // A fraction digit that no longer fits only costs precision: the first one rounds the
          // mantissa, and Dropping ignores the rest. places is not raised for any of them.
          if (m >= kMantissaLimit) {
            if (d >= 5) ++m;
            st = St::Dropping;
          } else {
            m = m * 10 + d;
            ++places;
            st = St::Fraction;
          }
        } else if (st == St::Fraction) {
          endOfMantissa();
        } else {
          ok = false;
        }
        break;
      case St::Dropping:
        // Like any fraction, a long one may be followed by blanks.
        if (!digit) endOfMantissa();
        break;
      case St::ExpSign:
        if (c == C('+')) {
          st = St::Exponent;
        } else if (c == C('-')) {
          expNeg = true;
          st = St::Exponent;
        } else if (digit) {
          e = d;
          st = St::Exponent;
        } else {
          ok = false;
        }
        break;
      case St::Exponent:
        if (digit) {
          // Capped at every digit, so an exponent of any length cannot overflow e.
          e = std::min(e * 10 + d, kExponentCap);
        } else if (blank && !embedded) {
          st = St::Trailing;
        } else {
          ok = false;
        }
        break;
      case St::Trailing:
        ok = blank;
        break;
    }
    if (!ok) {
      // This break leaves the for loop, with i on the unit that ended the number. It relies on st
      // being unchanged when a unit is refused. With "10,20" the scan stops at index 2 and returns
      // 10.
      if (embedded && (st == St::Integer || st == St::Fraction || st == St::Dropping || st == St::Exponent)) break;
      r.errorPos = i;
      r.end = start;
      return r;
    }
  }
  if (embedded && (st == St::Start || st == St::Sign || st == St::Point)) {
    // No digit before the end: nothing was read, and reading stopped at the end.
    r.errorPos = i;
    r.end = start;
    return r;
  }
  // "1.25e2" has m = 125 and places = 2, and the exponent brings places to 0, giving 125. "1.5e-3"
  // has m = 15 and places = 1 + 3 = 4.
  if (e != 0) places = expNeg ? places + e : places - e;
  places = std::clamp(places, -kPlacesCap, kPlacesCap);
  r.mantissa = neg ? -m : m;
  r.places = static_cast<int>(places);
  r.end = i;
  return r;
}

// mantissa × 10^-places. Within 18 places the exact integer power is used; beyond it the
// value is still the correctly rounded one, and 0 when a double cannot hold it.
double DecimalToDouble(int64_t mantissa, int places) {
  bool ok = false;
  // Powers of ten up to 10^18 are exact in a double, so only the conversion of the mantissa and
  // the division can round.
  if (places >= 0 && places <= 18) return static_cast<double>(mantissa) / static_cast<double>(PowerOfTen(places, ok));
  if (places < 0 && places >= -18) return static_cast<double>(mantissa) * static_cast<double>(PowerOfTen(-places, ok));
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, mantissa);
  *res.ptr++ = 'e';
  // Writes the number as text for from_chars to round: mantissa 15 with 20 places becomes
  // "15e-20". 64 bytes hold the longest mantissa, the "e" and the exponent.
  res = std::to_chars(res.ptr, buf + sizeof buf, -static_cast<int64_t>(places));
  double v = 0;
  const auto parsed = std::from_chars(buf, res.ptr, v);
  if (parsed.ec != std::errc()) return 0.0;
  return v;
}

// Sums the digits directly in a double, so the last bits may differ from those of StrToFloat.
// "12.34" goes 12, then 12 + 3/10, then + 4/100. Unlike ParseInt, it reports empty text as an
// error at 0.
template <class C>
double ParseFloatEx(const C* s, int len, int& err, const icu::UnicodeString& separators) {
  err = -1;
  if (len == 0) {
    err = 0;
    return 0.0;
  }
  enum class St { Lead, Integer, FractionFirst, Fraction, Trailing } st = St::Lead;
  double v = 0, divisor = 1;
  bool neg = false, anyDigit = false;
  int i = 0;
  while (i < len && s[i] == C(' ')) ++i;
  for (; i < len && (s[i] == C('+') || s[i] == C('-')); ++i)
    if (s[i] == C('-')) neg = !neg;
  for (; i < len && err < 0; ++i) {
    const C c = s[i];
    const bool digit = IsDigit(c);
    const bool sep = separators.indexOf(static_cast<char16_t>(c)) >= 0;
    switch (st) {
      case St::Lead:
      case St::Integer:
        if (digit) {
          v = v * 10 + static_cast<double>(c - C('0'));
          anyDigit = true;
          st = St::Integer;
        } else if (sep) {
          st = St::FractionFirst;
        } else if (c == C(' ')) {
          st = St::Trailing;
        } else {
          err = i;
        }
        break;
      case St::FractionFirst:
      case St::Fraction:
        if (digit) {
          divisor *= 10;
          v += static_cast<double>(c - C('0')) / divisor;
          anyDigit = true;
          st = St::Fraction;
        } else if (c == C(' ') && st == St::Fraction) {
          st = St::Trailing;
        } else {
          err = i;
        }
        break;
      case St::Trailing:
        if (c != C(' ')) err = i;
        break;
    }
  }
  if (err < 0 && st == St::FractionFirst) err = len;  // a separator needs a digit after it
  // Without any digit the error is at 0, whatever position the loop found: "-x" reports 0, not 1.
  if (!anyDigit) err = 0;
  if (err >= 0) v = 0;
  return neg ? -v : v;
}

// The buffer need not end in a NUL, so it is always passed with length(). The pointer holds only
// while the string is alive and unmodified.
const char16_t* Units(const icu::UnicodeString& s) { return s.getBuffer(); }

}  // namespace

// --- formatting ---

std::string IntToStr(int32_t value) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

uwstring IntToUWStr(int32_t value) { return Ascii(IntToStr(value)); }

uwstring UInt64ToUWStr(uint64_t value) { return Ascii(std::to_string(value)); }

std::string FixedToStr(int32_t value, int decimals) {
  if (decimals < 0) decimals = 0;
  // Widened first, because -(-2147483648) does not fit 32 bits.
  const int64_t v = value;
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
  const std::string digits(buf, r.ptr);
  const int n = static_cast<int>(digits.size());
  std::string out;
  out.reserve(static_cast<size_t>(std::max(n, decimals)) + 3);
  if (v < 0) out += '-';
  if (decimals < n) {
    out.append(digits, 0, static_cast<size_t>(n - decimals));
    out += '.';
    out.append(digits, static_cast<size_t>(n - decimals), std::string::npos);
  } else {
    // Too few digits are filled with zeros after the point: (-50, 3) has n = 2, so one zero is
    // added and the result is "-0.050".
    out += "0.";
    out.append(static_cast<size_t>(decimals - n), '0');
    out += digits;
  }
  return out;
}

void AppendShortFixed(std::string& out, int32_t value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals <= 9) {
    // Page content writes every number through here: built backwards in a buffer and
    // appended once.
    static constexpr uint32_t kScale[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    const uint64_t whole = magnitude / kScale[decimals];
    uint64_t part = magnitude % kScale[decimals];
    char buf[24];
    char* const end = buf + sizeof buf;
    char* p = end;
    if (part != 0) {
      int digits = decimals;
      while (part % 10 == 0) part /= 10, --digits;
      // Counts digits rather than stopping when part is 0, which keeps inner zeros: for (1050, 3)
      // part 50 becomes 5 with digits = 2, and "05" is written, giving "1.05".
      for (int i = 0; i < digits; ++i, part /= 10) *--p = static_cast<char>('0' + part % 10);
      *--p = '.';
    }
    // A zero whole part is left out after a fraction; p == end means nothing has been written yet,
    // so the value 0 still gives "0".
    if (whole != 0 || p == end) {
      uint64_t w = whole;
      do {
        *--p = static_cast<char>('0' + w % 10);
        w /= 10;
      } while (w != 0);
    }
    if (negative) *--p = '-';
    out.append(p, end);
    return;
  }
  // From ten decimals on, the scale exceeds every 32-bit magnitude, so whole is 0. (50, 10) strips
  // to part 5 with digits 9 and writes ".000000005".
  int64_t v = value;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const int64_t whole = v / scale;
  int64_t part = v % scale;
  char buf[24];
  if (whole != 0 || part == 0) {
    const auto r = std::to_chars(buf, buf + sizeof buf, whole);
    out.append(buf, r.ptr);
  }
  if (part == 0) return;
  int digits = decimals;
  while (part % 10 == 0) part /= 10, --digits;
  const auto r = std::to_chars(buf, buf + sizeof buf, part);
  out += '.';
  out.append(static_cast<size_t>(digits - (r.ptr - buf)), '0');
  out.append(buf, r.ptr);
}

std::string ShortNumberText(std::string_view fixed) {
  std::string out(fixed);
  const size_t dot = out.find('.');
  // Text without a point returns unchanged, so the zeros of "100" are not stripped.
  if (dot == std::string::npos) return out;
  size_t end = out.size();
  while (end > dot + 1 && out[end - 1] == '0') --end;
  if (end == dot + 1) --end;
  out.resize(end);
  // out may be empty here, after "."; out[0] is then the terminating NUL, which std::string allows
  // to be read.
  const size_t lead = out[0] == '-' ? 1 : 0;
  // "0.5" reads as ".5"; a bare "0" or "-0" stays a number.
  if (out.size() > lead + 1 && out[lead] == '0' && out[lead + 1] == '.') out.erase(lead, 1);
  // "-0.000" has become "-0" by now and is written as "0".
  if (out == "-0" || out.empty() || out == "-") out = "0";
  return out;
}

uwstring HundredthsToUWStr(int32_t hundredths) { return Ascii(FixedToStr(hundredths, 2)); }

std::string DoubleToStr(double value) {
  // Large enough for the fixed form of the largest double.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return std::string();
  return std::string(buf, r.ptr);
}

uwstring DoubleToUWStr(double value) { return Ascii(DoubleToStr(value)); }

std::string IntToHex4(uint32_t value) {
  std::string out(4, '0');
  // Fills from the right, one nibble per step, and drops higher bits: 0x12345 gives "2345".
  for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
  return out;
}

std::string ByteToHex2(uint32_t value) {
  return std::string{kHexDigits[(value >> 4) & 0xF], kHexDigits[value & 0xF]};
}

int32_t ClampToInt32(double value) {
  // The limits are tested before the cast, since converting NaN or an out-of-range double to
  // int32_t is undefined.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// 2.5 becomes 3 and -2.5 becomes -3, because the half is added away from zero and the cast then
// truncates.
int32_t RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  return ClampToInt32(value < 0 ? value - 0.5 : value + 0.5);
}

std::string RotationMatrixStr(double degrees) {
  const double theta = degrees * kDegreesToRadians;
  auto milli = [](double x) {
    // Truncation shows in the output: kDegreesToRadians is slightly below the exact factor, so the
    // sine of 30 degrees times 1000 is just under 500 and is written as 0.499. A NaN angle gives 0
    // for each entry.
    const double t = std::trunc(x * 1000.0);
    return std::isfinite(t) ? static_cast<int32_t>(t) : 0;
  };
  const int32_t c = milli(std::cos(theta)), s = milli(std::sin(theta)), ns = milli(-std::sin(theta));
  std::string out;
  for (int32_t v : {c, s, ns, c}) {
    out += FixedToStr(v, 3);
    out += ' ';
  }
  return out;
}

// --- integers ---

int32_t StrToInt(const icu::UnicodeString& text, int& errorPos) {
  return ParseInt(Units(text), text.length(), errorPos);
}

int32_t StrToIntStd(const std::string& text, int& errorPos) {
  return ParseInt(text.data(), static_cast<int>(text.size()), errorPos);
}

int32_t StrToIntDef(const icu::UnicodeString& text, int32_t def) {
  int32_t v = 0;
  if (text.isEmpty() || !ParseHexOrDec(Units(text), text.length(), v)) return def;
  return v;
}

// -1 is also a readable value, from "-1" or "$FFFFFFFF", so the result alone does not prove a
// failure.
int32_t HexOrDecToIntStd(const std::string& text) {
  int32_t v = 0;
  if (text.empty() || !ParseHexOrDec(text.data(), static_cast<int>(text.size()), v)) return -1;
  return v;
}

// --- decimals ---

int64_t ParseDecimal(const icu::UnicodeString& text, int& places, int& errorPos) {
  const DecimalResult r = ScanDecimal(Units(text), text.length(), 0, false);
  places = r.places;
  errorPos = r.errorPos;
  return r.mantissa;
}

int64_t ParseDecimalStd(const std::string& text, int& places, int& errorPos) {
  const DecimalResult r = ScanDecimal(text.data(), static_cast<int>(text.size()), 0, false);
  places = r.places;
  errorPos = r.errorPos;
  return r.mantissa;
}

int64_t ParseDecimalAt(const icu::UnicodeString& text, int& position, int& places, int& errorPos) {
  places = 0;
  errorPos = -1;
  if (position < 0) position = 0;
  // At or past the end this returns 0 with no error and leaves position alone, so a loop over a
  // list must test position itself. It must also step over separators such as ",", which are
  // refused at the start of a number.
  if (position >= text.length()) return 0;
  const DecimalResult r = ScanDecimal(Units(text), text.length(), position, true);
  places = r.places;
  errorPos = r.errorPos;
  if (r.errorPos < 0) position = r.end;
  return r.mantissa;
}

// An error gives 0.0, the same as a text that reads as zero; StrToFloatAt also reports the error
// position.
double StrToFloat(const icu::UnicodeString& text) {
  int places = 0, err = -1;
  const int64_t m = ParseDecimal(text, places, err);
  return err >= 0 ? 0.0 : DecimalToDouble(m, places);
}

double StrToFloatAt(const icu::UnicodeString& text, int& position, int& errorPos) {
  int places = 0;
  const int64_t m = ParseDecimalAt(text, position, places, errorPos);
  return errorPos >= 0 ? 0.0 : DecimalToDouble(m, places);
}

double StrToFloatEx(const icu::UnicodeString& text, double& value, int& errorPos,
                    const icu::UnicodeString& separators) {
  value = ParseFloatEx(Units(text), text.length(), errorPos, separators);
  return value;
}

// --- small helpers ---

uint16_t ReadUInt16LE(const std::string& bytes, int& position) {
  auto at = [&](int i) -> uint16_t {
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the high
    // byte.
    return (i >= 0 && static_cast<size_t>(i) < bytes.size()) ? static_cast<unsigned char>(bytes[static_cast<size_t>(i)])
                                                              : 0;
  };
  const uint16_t v = static_cast<uint16_t>(at(position) | (at(position + 1) << 8));
  position += 2;
  return v;
}

uint32_t ReadUInt32LE(const std::string& bytes, int& position) {
  // Two separate statements fix the order of the reads, since each moves position by 2: bytes 78
  // 56 34 12 give 0x5678, then 0x1234, together 0x12345678.
  const uint32_t lo = ReadUInt16LE(bytes, position);
  const uint32_t hi = ReadUInt16LE(bytes, position);
  return lo | (hi << 16);
}

// x and y are taken by value, so the outputs may be the caller's own x and y. With y pointing up
// the turn is counter-clockwise: (1, 0) by 90 degrees lands at about (0, 1).
void RotatePoint(double degrees, double x, double y, double& outX, double& outY) {
  const double theta = degrees * kDegreesToRadians;
  const double c = std::cos(theta), s = std::sin(theta);
  outX = x * c - y * s;
  outY = x * s + y * c;
}

void ReverseInts(int32_t* values, int count) {
  if (values && count > 1) std::reverse(values, values + count);
}

void ReverseFloats(float* values, int count) {
  if (values && count > 1) std::reverse(values, values + count);
}

int32_t* StaticBBox(int32_t llx, int32_t lly, int32_t urx, int32_t ury) {
  // The caller does not own this array and must copy the four values before the next call, from
  // whichever thread it comes.
  static int32_t box[4];
  box[0] = llx;
  box[1] = lly;
  box[2] = urx;
  box[3] = ury;
  return box;
}

}  // namespace qvt
