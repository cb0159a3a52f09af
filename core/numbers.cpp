/*
 * Turns texts into numbers and numbers into texts. Nearly all of it rests on std::from_chars and
 * std::to_chars, which ignore the locale; only the reader for typed amounts goes through ICU with
 * the default locale. The readers trim the text and require the rest to be consumed whole, so
 * "12abc" is refused instead of read as 12. A refusal comes back as false, the caller's default or
 * zero.
 */
#include "core/numbers.h"

#include "core/texts.h"
#include "core/textdetail.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <memory>

namespace qv {


namespace {

bool ParseFloat(std::string_view t, double& out)
{
    // from_chars accepts "-" but not "+", hence the prefix step. It also accepts "inf" and "nan",
    // which the isfinite test refuses. The result in out counts only when true is returned.
    t = TrimView(t);
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

} // namespace

bool TryTextToInt(std::string_view text, int32_t& value)
{
    // The sign is taken before the base prefix, so "-$10" gives -16. On failure value is left
    // untouched.
    std::string_view t = TrimView(text);
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    // Catches a bare sign or prefix, such as "-", "$" or "0x".
    if (t.empty())
        return false;
    // Read into 64 bits so that values just past 32 bits can be compared below; still longer ones
    // fail in from_chars.
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || p != t.data() + t.size())
        return false;
    if (base == 16) {
        // Hexadecimal texts are bit patterns: $FFFFFFFF is -1.
        if (v > 0xFFFFFFFFull)
            return false;
        int32_t bits = int32_t(uint32_t(v));
        // Negated as unsigned, because negating the bits of $80000000 as int32_t would overflow.
        value = neg ? int32_t(0u - uint32_t(bits)) : bits;
        return true;
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull)
        return false;
    value = neg ? int32_t(-int64_t(v)) : int32_t(v);
    return true;
}

int32_t TextToInt(std::string_view text) { return TextToIntDef(text, 0); }

int32_t TextToIntDef(std::string_view text, int32_t Default)
{
    int32_t v = 0;
    return TryTextToInt(text, v) ? v : Default;
}

bool TextToBool(std::string_view text, bool Default)
{
    // Tried as integer, then as decimal, then as word: "$10" and "0.5" are true, "0.0" is false,
    // "TRUE" is true, and "yes" or an empty text gives Default.
    int32_t v = 0;
    if (TryTextToInt(text, v))
        return v != 0;
    double f = 0;
    if (ParseFloat(text, f))
        return f != 0;
    std::string l = LowerAscii(TrimView(text));
    if (l == "true")
        return true;
    if (l == "false")
        return false;
    return Default;
}

bool TryTextToFloat(std::string_view text, double& value)
{
    std::string s(text);
    // Commas are never grouping here: "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5" and
    // fails.
    std::replace(s.begin(), s.end(), ',', '.');
    return ParseFloat(s, value);
}

float TextToFloat(std::string_view text, float Default)
{
    double v = 0;
    // A number beyond the float range has no float value to give.
    if (!TryTextToFloat(text, v) || std::fabs(v) > double(FLT_MAX))
        return Default;
    return float(v);
}

double TextToCurrency(std::string_view text, double Default)
{
    std::string_view t = TrimView(text);
    if (t.empty())
        return Default;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> nf(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !nf)
        return Default;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), int32_t(t.size())));
    icu::Formattable result;
    icu::ParsePosition pos(0);
    nf->parse(u, result, pos);
    // ICU stops quietly at the first character it cannot use, so the position must have reached
    // the end. Both counts are in UTF-16 units.
    if (pos.getIndex() != u.length() || pos.getErrorIndex() >= 0)
        return Default;
    status = U_ZERO_ERROR;
    double v = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(v))
        return Default;
    // Four decimals, halves away from zero: 1.23456 becomes 12345.6, then 12346, then 1.2346.
    return std::round(v * 10000.0) / 10000.0;
}

double StoredTextToCurrency(std::string_view text, double Default)
{
    double v = 0;
    // No comma is replaced here, so "1,5" gives Default.
    if (!ParseFloat(text, v))
        return Default;
    return std::round(v * 10000.0) / 10000.0;
}

std::string NumberToText(double value)
{
    char buf[64];
    // Very large or small values come out with an exponent, 1e300 as "1e+300".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string NumberToFixedText(double value, int decimals)
{
    // The largest double has 309 digits before the point, so with sign and point 89 decimals still
    // fit. If the buffer is too small, the shortest form is returned, which may have an exponent.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : NumberToText(value);
}

// ---- Lengths ----------------------------------------------------------------------

float LengthTextToMM(std::string_view text)
{
    std::string s(TrimView(text));
    std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty() || s.back() == '%' || s.size() < 2)
        return 0;
    // The last two characters must be the unit; a bare "12" gives 0, as does any other unreadable
    // text. Factors are thousandths of a point per unit: "1in" is 72000, and 72000 / 2834.64567 is
    // 25.4 mm.
    std::string unit = UpperAscii(s.substr(s.size() - 2));
    double factor = 0;
    if (unit == "CM")
        factor = 28346.4567;
    else if (unit == "MM")
        factor = 2834.64567;
    else if (unit == "PT")
        factor = 1000;
    else if (unit == "IN")
        factor = 72000;
    else if (unit == "TW")
        factor = 50;
    else
        return 0;
    double number = 0;
    // A blank before the unit is trimmed by ParseFloat, so "2,5 cm" gives 25. The range test comes
    // before the conversion to float, which is undefined for larger values.
    if (!ParseFloat(std::string_view(s).substr(0, s.size() - 2), number) || std::fabs(factor * number) > double(FLT_MAX))
        return 0;
    float millipoints = float(factor * number);
    return float(millipoints / 2834.64567);
}

std::string FormatMillimetres(double value)
{
    char buf[64];
    // 25.4 gives "25.40mm"; a number too long for the buffer gives "0.00mm".
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return "0.00mm";
    return std::string(buf, r.ptr) + "mm";
}

} // namespace qv
