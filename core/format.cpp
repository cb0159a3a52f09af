/*
 * Expands percent placeholders in a text against a list of typed arguments, with snprintf used for
 * hexadecimal digits alone. FormatArgs walks the text once; for each placeholder it reads index,
 * width and precision, lets FormatOne turn the argument into text by its type letter, and pads the
 * result. A misfit found by the parser or by a helper throws Mismatch, which FormatArgs catches to
 * hand back the text unchanged. Widths, and the precision of texts, count code points, so a UTF-8
 * character is not cut in half.
 */
#include "core/format.h"
#include "core/texts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qv {

namespace {

// Carries no data: it only unwinds from a helper to the handler in FormatArgs and does not leave
// that function.
struct Mismatch {};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, counts as
// one.
size_t CodePoints(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// First `count` code points of s.
std::string_view FirstCodePoints(std::string_view s, size_t count)
{
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cuts where the next character starts: two code points of "aéb" are its first three
            // bytes.
            if (n == count)
                return s.substr(0, i);
            ++n;
        }
    }
    return s;
}

// Only ever lengthens: a text wider than the width stays whole, and a width of zero or less adds
// nothing.
std::string Pad(std::string s, int width, bool left)
{
    size_t len = CodePoints(s);
    if (width > 0 && len < size_t(width)) {
        std::string fill(size_t(width) - len, ' ');
        s = left ? s + fill : fill + s;
    }
    return s;
}

// For an unsigned argument the full value is in u, and the returned one may have wrapped to
// negative, so callers must look at isUnsigned first. For a signed argument u is left alone.
int64_t AsInteger(const TFormatArg& a, bool& isUnsigned, uint64_t& u)
{
    if (auto p = std::get_if<int64_t>(&a.Get())) {
        isUnsigned = false;
        return *p;
    }
    if (auto p = std::get_if<uint64_t>(&a.Get())) {
        isUnsigned = true;
        u = *p;
        return int64_t(*p);
    }
    throw Mismatch{};
}

double AsFloat(const TFormatArg& a)
{
    if (auto p = std::get_if<double>(&a.Get()))
        return *p;
    if (auto p = std::get_if<int64_t>(&a.Get()))
        return double(*p);
    if (auto p = std::get_if<uint64_t>(&a.Get()))
        return double(*p);
    throw Mismatch{};
}

// Locale-independent: numbers in our texts always use "." whatever LC_NUMERIC says.
std::string PrintF(const char* spec, int prec, double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    // spec is not handed to printf; only its fourth character counts, the letter after "%.*".
    std::chars_format f = spec[3] == 'f' ? std::chars_format::fixed
                          : spec[3] == 'E' ? std::chars_format::scientific
                                           : std::chars_format::general;
    // Large enough for fixed notation: 309 digits before the point, 18 after it, the point and a
    // sign make 329. Callers keep the precision at 18 or less.
    std::string buf(512, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, f, prec);
    if (r.ec != std::errc())
        throw Mismatch{};
    buf.resize(size_t(r.ptr - buf.data()));
    // to_chars writes a small e; the exponent widening in FormatOne looks for the capital one.
    for (auto& c : buf)
        if (c == 'e')
            c = 'E';
    return buf;
}

// Digits grouped by three with "," ; numbers written to texts use "." as decimal point.
std::string Grouped(const std::string& fixed)
{
    // The sign is kept out of the grouping, so that -123456 becomes -123,456 and not -,123,456.
    size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
    size_t dot = fixed.find('.');
    size_t intEnd = dot == std::string::npos ? fixed.size() : dot;
    std::string out = fixed.substr(0, start);
    for (size_t i = start; i < intEnd; ++i) {
        out += fixed[i];
        // Digits still to come before the point: in 1234567.5 a comma follows the 1 (six left) and
        // the 4 (three left), giving 1,234,567.5.
        size_t left = intEnd - i - 1;
        if (left > 0 && left % 3 == 0)
            out += ',';
    }
    out += fixed.substr(intEnd);
    return out;
}

std::string FormatOne(char type, const TFormatArg& a, int prec)
{
    switch (type) {
    case 'd': {
        bool isU = false;
        uint64_t u = 0;
        int64_t v = AsInteger(a, isU, u);
        // Adding 1 before negating keeps the smallest int64_t from overflowing: -5 goes to -4, 4,
        // then 5.
        std::string digits = isU ? std::to_string(u) : std::to_string(v < 0 ? -(v + 1) + uint64_t(1) : uint64_t(v));
        bool neg = !isU && v < 0;
        // Precision is the least number of digits, sign not counted: -42 with precision 5 gives
        // -00042.
        if (prec > 0 && digits.size() < size_t(prec))
            digits.insert(0, size_t(prec) - digits.size(), '0');
        return neg ? "-" + digits : digits;
    }
    case 'u': {
        bool isU = false;
        uint64_t u = 0;
        int64_t v = AsInteger(a, isU, u);
        // Negative values show as their 32-bit unsigned form, the width of the old integers.
        std::string digits = isU ? std::to_string(u) : std::to_string(v < 0 ? uint64_t(uint32_t(v)) : uint64_t(v));
        if (prec > 0 && digits.size() < size_t(prec))
            digits.insert(0, size_t(prec) - digits.size(), '0');
        return digits;
    }
    case 'x':
    case 'p': {
        bool isU = false;
        uint64_t u = 0;
        int64_t v = AsInteger(a, isU, u);
        // Negatives that fit 32 bits show as eight digits, -1 as FFFFFFFF; lower ones keep all 64
        // bits.
        uint64_t bits = isU ? u : (v < 0 && v >= INT32_MIN ? uint64_t(uint32_t(v)) : uint64_t(v));
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(bits));
        std::string digits = buf;
        // For 'p' the precision is ignored.
        size_t minDigits = type == 'p' ? 16 : size_t(prec > 0 ? prec : 0);
        if (digits.size() < minDigits)
            digits.insert(0, minDigits - digits.size(), '0');
        return digits;
    }
    case 'f':
        return PrintF("%.*f", prec < 0 ? 2 : std::min(prec, 18), AsFloat(a));
    case 'e': {
        // Precision counts significant digits here, one of them before the point: 1234.5 with
        // precision 3 gives 1.23E+003.
        std::string s = PrintF("%.*E", prec < 0 ? 14 : std::max(0, std::min(prec, 18) - 1), AsFloat(a));
        // Three exponent digits, as the old runtime wrote them.
        size_t e = s.find('E');
        // INF and NAN hold no E and pass unchanged; e + 2 steps over the E and the sign.
        if (e != std::string::npos && e + 2 < s.size()) {
            std::string digits = s.substr(e + 2);
            while (digits.size() < 3)
                digits.insert(0, "0");
            s = s.substr(0, e + 2) + digits;
        }
        return s;
    }
    case 'g':
        return PrintF("%.*G", prec < 0 ? 15 : std::max(1, std::min(prec, 18)), AsFloat(a));
    case 'n':
        return Grouped(PrintF("%.*f", prec < 0 ? 2 : std::min(prec, 18), AsFloat(a)));
    case 'm':
        return Grouped(PrintF("%.*f", prec < 0 ? 2 : std::min(prec, 18), AsFloat(a)));
    case 's': {
        std::string s;
        if (auto p = std::get_if<std::string>(&a.Get()))
            s = *p;
        else if (auto i = std::get_if<int64_t>(&a.Get()))
            s = std::to_string(*i);
        else if (auto ui = std::get_if<uint64_t>(&a.Get()))
            s = std::to_string(*ui);
        else
            s = PrintF("%.*G", 15, std::get<double>(a.Get()));
        // Numbers are cut as well: 12345 with precision 3 gives "123". NumberingMask turns down
        // masks that do this.
        if (prec >= 0)
            s = std::string(FirstCodePoints(s, size_t(prec)));
        return s;
    }
    default:
        throw Mismatch{};
    }
}

} // namespace

std::string FormatArgs(std::string_view fmt, std::initializer_list<TFormatArg> argList, bool* ok)
{
    // Points into the caller's list, which outlives this call, and so spares copying the texts.
    std::vector<const TFormatArg*> args;
    args.reserve(argList.size());
    for (const auto& a : argList)
        args.push_back(&a);

    auto next = [&](size_t& argIndex) -> const TFormatArg& {
        if (argIndex >= args.size())
            throw Mismatch{};
        return *args[argIndex++];
    };
    auto starValue = [&](size_t& argIndex) -> int {
        bool isU = false;
        uint64_t u = 0;
        int64_t v = AsInteger(next(argIndex), isU, u);
        // The same bound as for written digits; it makes the cast to int exact and limits the
        // padding. A negative width pads nothing, a negative precision counts as not given.
        if (isU ? u > 1000000 : (v < -1000000 || v > 1000000))
            throw Mismatch{};
        return int(v);
    };
    auto number = [&](size_t& i) -> int {
        int v = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            v = v * 10 + (fmt[i] - '0');
            // Tested after each digit, before v could overflow. With no digits the result is 0, so
            // "%.f" means precision 0.
            if (v > 1000000)
                throw Mismatch{};
            ++i;
        }
        return v;
    };

    // Width or precision: digits, or "*" taking the next argument.
    auto numberOrStar = [&](size_t& i, size_t& argIndex) -> int {
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            return starValue(argIndex);
        }
        return number(i);
    };

    try {
        std::string out;
        out.reserve(fmt.size() + 16);
        size_t argIndex = 0;
        size_t i = 0;
        while (i < fmt.size()) {
            char c = fmt[i];
            if (c != '%') {
                out += c;
                ++i;
                continue;
            }
            ++i;
            if (i >= fmt.size())
                throw Mismatch{};
            if (fmt[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            // [index ":"]
            size_t save = i;
            if (fmt[i] >= '0' && fmt[i] <= '9') {
                int idx = number(i);
                if (i < fmt.size() && fmt[i] == ':') {
                    // Indexes start at 0, and later placeholders go on from here: "%1:s %s" takes
                    // the second and third arguments.
                    argIndex = size_t(idx);
                    ++i;
                } else {
                    // The digits are read again as the width. A leading zero has no meaning of its
                    // own: "%05d" pads with blanks.
                    i = save; // it was a width
                }
            }
            bool left = false;
            if (i < fmt.size() && fmt[i] == '-') {
                left = true;
                ++i;
            }
            // Stars take their arguments before the value does: "%*.*f" reads width, precision and
            // number, in that order.
            int width = numberOrStar(i, argIndex);
            int prec = -1;
            if (i < fmt.size() && fmt[i] == '.') {
                ++i;
                prec = numberOrStar(i, argIndex);
            }
            if (i >= fmt.size())
                throw Mismatch{};
            // Capital type letters work like small ones; 'x' gives capital hex digits either way.
            char type = LowerAsciiChar(fmt[i]);
            ++i;
            // Arguments left over at the end are no mismatch.
            out += Pad(FormatOne(type, next(argIndex), prec), width, left);
        }
        if (ok)
            *ok = true;
        return out;
    } catch (const Mismatch&) {
        if (ok)
            *ok = false;
        // What was built in out is dropped, so the caller gets the whole text or none of the
        // replacements.
        return std::string(fmt);
    }
}

} // namespace qv
