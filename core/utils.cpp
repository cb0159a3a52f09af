/*
 * Converts between texts and working values such as numbers, colours, lengths, rectangles, dates,
 * key shortcuts and delimited lists, and does small rectangle and angle arithmetic. Scanners in
 * the unnamed namespaces parse, and the public functions decide what a failure means: a default,
 * zero or an empty text in the lenient readers, an EConvertError in the hexadecimal readers,
 * EncodeDateTime and CreateTempFileName. Dates share one form, days counted from 1899-12-30 with
 * the time as a fraction, which FromDayAndMs builds and DecodeDateTime takes apart. The text
 * channel at the end is the part with state: two streams share one buffer over a string owned
 * elsewhere, so AssignStringStreamText must come first, then Reset, Rewrite or Append, before text
 * can flow.
 */
#include "core/utils.h"

#include "core/hashmap.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <istream>
#include <ostream>

namespace qv {

namespace {

// Control characters count as blank along with the space, but NUL does not. Bytes of multi-byte
// UTF-8 characters are not blank either, whether char is signed or unsigned.
bool IsBlank(char c) { return c > 0 && c <= ' '; }

// Changes A to Z and leaves other bytes alone, so UTF-8 sequences stay whole and the result does
// not depend on the locale.
std::string LowerAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

// Accepts a text only when the whole of it, apart from surrounding blanks, is one finite number.
// "12abc" returns false although from_chars has by then stored 12 in out, so callers may use out
// only after true.
bool ParseFloat(std::string_view t, double& out)
{
    t = TrimView(t);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars also reads "inf" and "nan"; the isfinite test turns those away.
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

// Returns -1 for a character that is no hexadecimal digit, which callers must test before
// combining two digits.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Encodes one code point in one to four bytes: the first byte carries the length mark and the top
// bits, the following bytes six bits each. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

// The result is a view into the caller's text, not a copy, so it must not outlive that text. A
// text of blanks gives an empty view.
std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string UpperAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        c = hashmap_detail::UpperAZ(c);
    return r;
}

// ---- Numbers ------------------------------------------------------------------------

bool TryTextToInt(std::string_view text, int32_t& value)
{
    // Reads decimal, "$" hexadecimal and "0x" hexadecimal. value is written only on success, which
    // lets TextToIntDef and TextToColor fall back to their defaults.
    std::string_view t = TrimView(text);
    bool neg = false;
    // The sign is taken off ahead of the base prefix, so "-$10" is read as -16.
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
    if (t.empty())
        return false;
    // Parsing into an unsigned type makes from_chars refuse a second sign, as in "--5", and 64
    // bits leave room to see that a number exceeds 32 bits.
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || p != t.data() + t.size())
        return false;
    if (base == 16) {
        // Hexadecimal texts are bit patterns: $FFFFFFFF is -1.
        if (v > 0xFFFFFFFFull)
            return false;
        int32_t bits = int32_t(uint32_t(v));
        // Negating in unsigned arithmetic avoids signed overflow: "-$80000000" keeps its bit
        // pattern and gives the lowest int32.
        value = neg ? int32_t(0u - uint32_t(bits)) : bits;
        return true;
    }
    // The negative side reaches one further than the positive: -2147483648 is accepted, 2147483648
    // is not.
    if (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull)
        return false;
    // The minus is applied in 64 bits because 2147483648 itself has no int32 form.
    value = neg ? int32_t(-int64_t(v)) : int32_t(v);
    return true;
}

int32_t TextToInt(std::string_view text) { return TextToIntDef(text, 0); }

int32_t TextToIntDef(std::string_view text, int32_t Default)
{
    int32_t v = 0;
    return TryTextToInt(text, v) ? v : Default;
}

// Tries an integer, then a floating-point number, then the words true and false in any letter
// case. "0.0" is false, and "5000000000", too large for the integer step, is still true through
// the second one. ParseFloat knows only the decimal point, so "0,5" gives Default.
bool TextToBool(std::string_view text, bool Default)
{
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

// Commas are read as decimal points: "1,5" gives 1.5. A text with both, such as "1,234.5", ends up
// with two points and is refused.
bool TryTextToFloat(std::string_view text, double& value)
{
    std::string s(text);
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

// Reads an amount by the number rules of ICU's default locale, so the same text can give different
// values for different users. An empty or partly understood text gives Default.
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
    // Both the position and the length count UTF-16 units, so they can be compared directly.
    // Stopping short of the end means trailing characters that belong to no number.
    if (pos.getIndex() != u.length() || pos.getErrorIndex() >= 0)
        return Default;
    status = U_ZERO_ERROR;
    double v = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(v))
        return Default;
    // Amounts keep four decimals: 1.23456 becomes 1.2346.
    return std::round(v * 10000.0) / 10000.0;
}

// Accepts "#" or "$" before hexadecimal digits as well as plain decimal numbers. The digits are
// taken in the order written, with no exchange of colour channels: "#FF8000" gives 0xFF8000.
uint32_t TextToColor(std::string_view text, uint32_t Default)
{
    if (text.empty())
        return Default;
    std::string s(text);
    // TryTextToInt knows "$" but not "#", hence the swap. Only the first character is looked at,
    // so a blank before "#" leads to Default.
    if (s[0] == '#')
        s[0] = '$';
    int32_t v = 0;
    return TryTextToInt(s, v) ? uint32_t(v) : Default;
}

// The text must be exactly one of the three words, in any letter case; it is not trimmed, so "
// left" gives Default.
int32_t TextToAlignment(std::string_view text, int32_t Default)
{
    std::string l = LowerAscii(text);
    if (l == "left")
        return qaLeft;
    if (l == "center")
        return qaCenter;
    if (l == "right")
        return qaRight;
    return Default;
}

// Looks for the side names anywhere in the text, so separators, brackets and prefixes do not
// matter: "[akLeft, akTop]" sets two flags. A text that is not empty but names no side gives 0,
// not Default.
int32_t TextToAnchors(std::string_view text, int32_t Default)
{
    if (text.empty())
        return Default;
    std::string l = LowerAscii(text);
    int32_t r = 0;
    if (l.find("left") != std::string::npos)
        r |= akLeft;
    if (l.find("top") != std::string::npos)
        r |= akTop;
    if (l.find("right") != std::string::npos)
        r |= akRight;
    if (l.find("bottom") != std::string::npos)
        r |= akBottom;
    return r;
}

int32_t TextToBevelShape(std::string_view, int32_t Default) { return Default; }
int32_t TextToBevelStyle(std::string_view, int32_t Default) { return Default; }

// Cuts a trailing unit or other suffix: "12px" becomes "12". A text without digits is left as it
// is.
void StripAfterLastDigit(std::string& text)
{
    size_t p = text.find_last_of("0123456789");
    if (p != std::string::npos)
        text.resize(p + 1);
}

// Replaces a backslash followed by "n" with one line break and copies other backslashes unchanged,
// including one at the very end.
std::string DecodeLineBreaks(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            r += '\n';
            ++i;
        } else {
            r += text[i];
        }
    }
    return r;
}

// An empty text gives nullptr rather than an empty list, so callers must test the pointer.
// Otherwise "a|b" gives two items under the rules of DelimitedTextToList.
std::unique_ptr<std::vector<std::string>> CreatePipeList(std::string_view text)
{
    if (text.empty())
        return nullptr;
    return std::make_unique<std::vector<std::string>>(DelimitedTextToList(text, '|'));
}

// ---- Comma text ---------------------------------------------------------------------

std::vector<std::string> DelimitedTextToList(std::string_view text, char delimiter, char quote)
{
    // Blanks around items are skipped, and a blank also ends an unquoted item, so "a b,c" gives
    // three items. Text that must keep its blanks or delimiters has to be quoted.
    std::vector<std::string> list;
    size_t p = 0, n = text.size();
    auto skipBlanks = [&]() {
        while (p < n && IsBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        if (text[p] == quote) {
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    // A doubled quote inside a quoted item stands for one quote character. If the
                    // closing quote is missing, the item runs to the end of the text.
                    if (p + 1 < n && text[p + 1] == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // When p already stands on a delimiter the item is empty, which is how "a,,b" gets its
            // middle item. The loop still advances, since that delimiter is consumed below.
            size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != delimiter)
                ++p;
            item.assign(text.substr(start, p - start));
        }
        list.push_back(std::move(item));
        skipBlanks();
        if (p < n && text[p] == delimiter) {
            // A delimiter as the last character announces one more, empty item: "a," gives "a" and
            // "". The loop would end without adding it.
            if (p + 1 == n)
                list.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return list;
}

std::vector<std::string> CommaTextToList(std::string_view text) { return DelimitedTextToList(text, ',', '"'); }

// Builds text that CommaTextToList reads back as the same items; changing the quoting here means
// changing the reader as well.
std::string ListToCommaText(const std::vector<std::string>& list)
{
    // A single empty item needs visible quotes, since an empty text would be read back as a list
    // without items.
    if (list.size() == 1 && list[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        const std::string& s = list[i];
        // Blanks, quotes and commas would split or alter an item on reading, so their presence
        // forces quotes. NUL is included here although IsBlank does not count it.
        bool quote = false;
        for (char c : s)
            if ((c >= 0 && c <= ' ') || c == '"' || c == ',') {
                quote = true;
                break;
            }
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            // Quotes inside a quoted item are doubled, matching what DelimitedTextToList undoes.
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// ---- Lengths ----------------------------------------------------------------------

float LengthTextToMM(std::string_view text)
{
    // Converts a number with a two-letter unit to millimetres by way of thousandths of a point.
    // "2,5cm" becomes 2.5 * 28346.4567 = 70866.14, and divided by 2834.64567 that is 25 mm.
    std::string s(TrimView(text));
    std::replace(s.begin(), s.end(), ',', '.');
    // Percentages have no absolute length and give 0, and so does a text too short to hold a unit.
    // The size test also keeps the substr below within the string.
    if (s.empty() || s.back() == '%' || s.size() < 2)
        return 0;
    // The last two characters must be a known unit in any letter case. A bare number such as "25"
    // has none and gives 0.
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
    // ParseFloat trims its input, so a blank before the unit is allowed: "10 mm" works. The range
    // test comes before the narrowing to float below.
    if (!ParseFloat(std::string_view(s).substr(0, s.size() - 2), number) || std::fabs(factor * number) > double(FLT_MAX))
        return 0;
    float millipoints = float(factor * number);
    return float(millipoints / 2834.64567);
}

// to_chars ignores the locale, so the decimal separator is a point for every user: 12.5 gives
// "12.50mm". A value with too many digits for the buffer gives "0.00mm".
std::string FormatMillimetres(double value)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return "0.00mm";
    return std::string(buf, r.ptr) + "mm";
}

// ---- Records from name=value lists ------------------------------------------------

std::string ValueFromList(const std::vector<std::string>& values, std::string_view name)
{
    // The first line with a matching name wins, and names match in any ASCII letter case. Nothing
    // is trimmed, so "left =5" does not match "left". A missing name and an empty value both give
    // an empty text.
    for (const auto& line : values) {
        size_t eq = line.find('=');
        // Comparing the lengths first keeps name[i] in range in the loop below. The line is split
        // at its first "=", so the value itself may contain more of them.
        if (eq == std::string::npos || eq != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < eq && same; ++i)
            same = hashmap_detail::UpperAZ(line[i]) == hashmap_detail::UpperAZ(name[i]);
        if (same)
            return line.substr(eq + 1);
    }
    return {};
}

// Missing or unreadable entries count as 0, because ValueFromList gives an empty text and
// TextToInt turns that into 0.
TQVRect RectFromValues(const std::vector<std::string>& values)
{
    return TQVRect::Create(TextToInt(ValueFromList(values, "left")), TextToInt(ValueFromList(values, "top")),
                           TextToInt(ValueFromList(values, "width")), TextToInt(ValueFromList(values, "height")));
}

TQVBounds BoundsFromValues(const std::vector<std::string>& values)
{
    TQVRect r = RectFromValues(values);
    return {r.X, r.Y, r.Width, r.Height};
}

// Unlike RectFromValues this expects lengths with units and yields millimetres: "left=10mm" gives
// 10, while "left=10" gives 0.
TQVRectF RectFFromValues(const std::vector<std::string>& values)
{
    return TQVRectF::Create(LengthTextToMM(ValueFromList(values, "left")), LengthTextToMM(ValueFromList(values, "top")),
                            LengthTextToMM(ValueFromList(values, "width")),
                            LengthTextToMM(ValueFromList(values, "height")));
}

// Stores a line as its start point plus a signed extent. From x1=10 to x2=4 the result has X 10
// and Width -6, so the direction survives; normalizing the rectangle would lose it.
TQVRect LineFromValues(const std::vector<std::string>& values)
{
    int32_t x1 = TextToInt(ValueFromList(values, "x1")), y1 = TextToInt(ValueFromList(values, "y1"));
    int32_t x2 = TextToInt(ValueFromList(values, "x2")), y2 = TextToInt(ValueFromList(values, "y2"));
    // Two int32 coordinates can lie further apart than an int32 can hold, so the differences are
    // taken in 64 bits.
    return TQVRect::Create(x1, y1, int32_t(int64_t(x2) - x1), int32_t(int64_t(y2) - y1));
}

// Reads left, top, width and height and returns edges: "10,20,30,40" gives left 10, top 20, right
// 40, bottom 60. Missing items count as 0, and items after the fourth are ignored.
TRect CommaTextToBounds(std::string_view text)
{
    std::vector<std::string> items = CommaTextToList(text);
    int32_t v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < items.size(); ++i)
        v[i] = TextToInt(TrimView(items[i]));
    return {v[0], v[1], int32_t(int64_t(v[0]) + v[2]), int32_t(int64_t(v[1]) + v[3])};
}

// ---- Geometry ---------------------------------------------------------------------

TQVPointF MakeQVPointF(int32_t x, int32_t y) { return TQVPointF::Create(float(x), float(y)); }
TQVPointF QVRectTopLeft(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y)); }
// Converting to float before adding keeps large coordinates from overflowing the integer sum. The
// right edge is X + Width, the first position past the rectangle.
TQVPointF QVRectTopRight(const TQVRect& r) { return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y)); }
TQVPointF QVRectBottomLeft(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y) + float(r.Height)); }
TQVPointF QVRectBottomRight(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y) + float(r.Height));
}
// Halving after the conversion to float keeps the half: a height of 5 puts the centre 2.5 below
// the top.
TQVPointF QVRectLeftCenter(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y) + float(r.Height) / 2); }
TQVPointF QVRectRightCenter(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y) + float(r.Height) / 2);
}
TQVPointF QVRectTopCenter(const TQVRect& r) { return TQVPointF::Create(float(r.X) + float(r.Width) / 2, float(r.Y)); }
TQVPointF QVRectBottomCenter(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width) / 2, float(r.Y) + float(r.Height));
}

namespace {

// Turns a negative width or height positive while covering the same area: X 10 with Width -4
// becomes X 6 with Width 4.
template <class R>
void NormalizeRect(R& r)
{
    if (r.Width < 0) {
        // The position must move before the sign changes; the other way round the rectangle would
        // shift in the wrong direction.
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
}

} // namespace

void NormalizeQVRect(TQVRect& r) { NormalizeRect(r); }
void NormalizeQVRectF(TQVRectF& r) { NormalizeRect(r); }

void OffsetQVRect(TQVRect& r, int32_t dx, int32_t dy)
{
    r.X += dx;
    r.Y += dy;
}

void OffsetQVRectF(TQVRectF& r, int32_t dx, int32_t dy)
{
    r.X += float(dx);
    r.Y += float(dy);
}

void OffsetQVPointF(TQVPointF& p, float dx, float dy)
{
    p.X += dx;
    p.Y += dy;
}

// Moves the four sides outward and leaves the centre in place: X 10, Width 20 and dx 3 give X 7,
// Width 26. Negative amounts shrink, and can take the size below zero since nothing is clamped.
void InflateQVRect(TQVRect& r, int32_t dx, int32_t dy)
{
    r.X -= dx;
    r.Y -= dy;
    r.Width += 2 * dx;
    r.Height += 2 * dy;
}

// Right and Bottom are exclusive, X + Width rather than the last column inside. RectToQVRect
// relies on the same convention to get the width back.
TRect QVRectToRect(const TQVRect& r) { return {r.X, r.Y, r.X + r.Width, r.Y + r.Height}; }
TQVRect RectToQVRect(const TRect& rect)
{
    return TQVRect::Create(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

namespace {

// Float coordinates may come from files: beyond the integer range they stop at its
// ends (a plain conversion would be undefined there), and NaN gives 0.
int32_t SaturateToInt32(double v)
{
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(v))
        return 0;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

int32_t TruncToInt32(double v) { return SaturateToInt32(std::trunc(v)); }

} // namespace

// Sizes are raised by one and then cut, so a fraction is covered: 10.2 gives 11, and an exact 10
// gives 11 too. The one is added in double because a float of 16777216 could not take it up.
TQVRect QVRectFToRect(const TQVRectF& r)
{
    return TQVRect::Create(TruncToInt32(r.X), TruncToInt32(r.Y), TruncToInt32(double(r.Width) + 1),
                           TruncToInt32(double(r.Height) + 1));
}

// Works on edges instead of sizes: left and top are cut towards zero, right and bottom get the
// extra one. Left 3.9 and right 10.2 give 3 and 11.
TRect FloatsToRect(float left, float top, float right, float bottom)
{
    return {TruncToInt32(left), TruncToInt32(top), TruncToInt32(double(right) + 1), TruncToInt32(double(bottom) + 1)};
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4, unlike the truncation used for
// rectangles above.
TQVPoint QVPointFToPoint(const TQVPointF& p)
{
    // Halves to even, as every float-to-integer conversion of the model.
    return TQVPoint::Create(SaturateToInt32(std::nearbyint(p.X)), SaturateToInt32(std::nearbyint(p.Y)));
}

// Returns whether the two share an area and stores it in c. (0,0,10,10) and (5,5,10,10) give
// (5,5,5,5); rectangles that merely touch give an empty result and false.
bool IntersectQVRect(TQVRect& c, const TQVRect& a, const TQVRect& b)
{
    // Both inputs are copied into edge form before c is written, so c may be the same object as a
    // or b.
    TRect ra = QVRectToRect(a), rb = QVRectToRect(b);
    TRect r{std::max(ra.Left, rb.Left), std::max(ra.Top, rb.Top), std::min(ra.Right, rb.Right),
            std::min(ra.Bottom, rb.Bottom)};
    bool emptyA = ra.Left >= ra.Right || ra.Top >= ra.Bottom;
    bool emptyB = rb.Left >= rb.Right || rb.Top >= rb.Bottom;
    if (emptyA || emptyB || r.Left >= r.Right || r.Top >= r.Bottom) {
        c = TQVRect::Empty();
        return false;
    }
    c = RectToQVRect(r);
    return true;
}

// Brings an angle into 0 to 359. For -90 the sum adds 360 and gives 270; for -360 it adds 720, and
// the final remainder makes that 0.
int32_t NormalizeAngle(int32_t degrees)
{
    // 64 bits are needed since the lowest int32 has no positive counterpart to negate to.
    int64_t d = degrees;
    if (d < 0)
        d += (-d / 360 + 1) * 360;
    return int32_t(d % 360);
}

// Same range for fractional angles, from 0 up to but not including 360; infinities and NaN give 0.
float NormalizeAngleF(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    float d = std::fmod(degrees, 360.0f);
    // fmod keeps the sign of its first argument, so -90 stays -90 until 360 is added.
    if (d < 0)
        d += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360 in float, which this brings back to
    // 0.
    if (d >= 360.0f)
        d -= 360.0f;
    return d;
}

// ---- Text and lists ---------------------------------------------------------------

std::string XMLEscape(std::string_view text)
{
    // The input is read once, character by character, so the ampersands of inserted entities are
    // not escaped again.
    std::string r;
    r.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

std::string XMLEscapeMultiline(std::string_view text)
{
    // Escaping comes before the line breaks are replaced; in the opposite order the inserted tags
    // would be escaped as text. A carriage return is passed through unchanged.
    std::string e = XMLEscape(text), r;
    r.reserve(e.size());
    for (char c : e) {
        if (c == '\n')
            r += "<BR/>";
        else
            r += c;
    }
    return r;
}

void WriteXMLTextLines(std::ostream& file, std::string_view text)
{
    // Lines end at CR LF, LF or CR.
    std::vector<std::string_view> lines;
    // Breaks are written between lines, not after them: "a\nb\n" gives a<br/>b, while the blank
    // line in "a\n\nb" is kept as two breaks in a row. Blanks at both ends of a line are dropped.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is one line end; without the skip the LF would add an empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            file << "<br/>";
        file << XMLEscape(TrimView(lines[i]));
    }
}

void SplitDelimitedText(std::string_view text, std::vector<std::string>& list, char quote, char delimiter)
{
    // The list is emptied before the text is read, so text must not be a view into one of its
    // strings. An empty text leaves the list empty.
    list.clear();
    size_t p = 0, n = text.size();
    bool endedOnDelimiter = false;
    while (p < n) {
        std::string field;
        endedOnDelimiter = false;
        // Unlike DelimitedTextToList this keeps blanks, and a quote has meaning only as the first
        // character of a field.
        if (text[p] != quote) {
            size_t d = text.find(delimiter, p);
            if (d == std::string_view::npos) {
                field.assign(text.substr(p));
                p = n;
            } else {
                field.assign(text.substr(p, d - p));
                p = d + 1;
                endedOnDelimiter = true;
            }
        } else {
            ++p;
            while (p < n) {
                char c = text[p];
                // A quote closes the field at the end of the text or in front of a delimiter, and
                // a doubled quote stands for one. A quote before another character is kept as
                // text, and a field left open takes the rest, delimiters included.
                if (c == quote) {
                    if (p + 1 == n) {
                        ++p;
                        break;
                    }
                    if (text[p + 1] == delimiter) {
                        p += 2;
                        endedOnDelimiter = true;
                        break;
                    }
                    if (text[p + 1] == quote) {
                        field += quote;
                        p += 2;
                        continue;
                    }
                }
                field += c;
                ++p;
            }
        }
        list.push_back(std::move(field));
    }
    // A delimiter at the very end means one more, empty field: "a;" split at ";" gives "a" and "".
    if (endedOnDelimiter)
        list.emplace_back();
}

// Writes the form SplitDelimitedText reads: quotes are doubled, and a field holding the delimiter
// or a quote is enclosed. A list of one empty string gives an empty text, the same as an empty
// list.
std::string JoinDelimitedText(const std::vector<std::string>& list, char quote, char delimiter)
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += delimiter;
        const std::string& s = list[i];
        std::string item;
        for (char c : s) {
            if (c == quote)
                item += quote;
            item += c;
        }
        if (s.find(delimiter) != std::string::npos || s.find(quote) != std::string::npos)
            item = quote + item + quote;
        out += item;
    }
    return out;
}

// Takes the text up to the first delimiter as the token. With remove set, "a;b" and ";" give token
// "a" and leave "b"; without it text is unchanged. If no delimiter is found the whole text is the
// token.
void FetchToken(std::string& text, std::string_view delimiter, bool remove, bool casesensitive, std::string& token)
{
    // Folding ASCII letters does not change the length, so a position found in the folded copy
    // also holds in the original.
    size_t p = casesensitive ? text.find(delimiter) : UpperAscii(text).find(UpperAscii(delimiter));
    // An empty delimiter would be found at position 0 and yield empty tokens without progress, so
    // it counts as not found.
    if (delimiter.empty())
        p = std::string::npos;
    if (p == std::string::npos) {
        token = text;
        if (remove)
            text.clear();
        return;
    }
    token = text.substr(0, p);
    if (remove)
        text.erase(0, p + delimiter.size());
}

bool EndsWithStr(std::string_view text, std::string_view suffix)
{
    if (suffix.empty())
        return false;
    size_t p = text.find(suffix);
    return p != std::string_view::npos && p + suffix.size() == text.size();
}

// Writes each UTF-16 unit with at least two digits and more above FF: "A" gives 41, the euro sign
// 20AC. HexToString reads pairs, so it restores only texts whose units stay within FF.
std::string StringToHex(std::string_view text)
{
    std::string out;
    hashmap_detail::ForEachUtf16Unit(text, [&](uint16_t u) {
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, unsigned(u), 16);
        std::string digits(buf, r.ptr);
        if (digits.size() < 2)
            digits.insert(0, "0");
        out += UpperAscii(digits);
    });
    return out;
}

// Each pair of digits is a code point from 0 to FF, not a raw byte: "E9" yields the two UTF-8
// bytes C3 A9. For raw bytes there is HexToBytes.
std::string HexToString(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        // A single digit left at the end counts as the high half, so "4" is read as 40.
        int lo = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : 0;
        if (hi < 0 || lo < 0)
            throw EConvertError("Not a hexadecimal text: \"" + std::string(hex) + "\"");
        AppendUtf8(out, uint32_t(hi * 16 + lo));
    }
    return out;
}

std::string BytesToHex(const uint8_t* buffer, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[buffer[i] >> 4];
        out += digits[buffer[i] & 15];
    }
    return out;
}

// Stricter than HexToString: an odd length throws. Returns the bytes written, at most size;
// further digits are checked but not stored.
size_t HexToBytes(std::string_view hex, uint8_t* buffer, size_t size)
{
    if (hex.size() % 2 != 0)
        throw EConvertError("Hexadecimal text of odd length " + std::to_string(hex.size()));
    size_t written = 0;
    // The whole text is checked before the first byte is stored, so a bad digit leaves the buffer
    // untouched.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError("Not a hexadecimal digit at position " + std::to_string(hi < 0 ? i : i + 1));
    }
    for (size_t i = 0; i + 1 < hex.size() && written < size; i += 2)
        buffer[written++] = uint8_t(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    return written;
}

// ---- Dates and times --------------------------------------------------------------

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, with January and February belonging to the year before. The leap
    // day then falls at the end of a year and does not shift the months.
    y -= m <= 2;
    // Works in eras of 400 years, or 146097 days. The subtraction makes the division round down
    // for negative years, where C++ would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // (153 * month + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
    // April, 306 for January.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and the day within it 135080; 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same years from March and the same eras; the two must be
// changed together.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. Day 135080 of an era becomes
    // 134991, and the division gives year 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, undoing the shift made in
    // DaysFromCivil.
    y = int(yy + (m <= 2));
}

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as a date-time value
// The day before 0001-01-01 and 10000-01-01; a negative value's fraction still counts
// forward from midnight, so everything strictly between them is a date of those years.
constexpr double kMinDateTime = -693594;
constexpr double kMaxDateTime = 2958466;

bool ValidDate(int y, int m, int d)
{
    // The month is tested before it is used as an index into the table below.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// msOfDay must already lie within one day. Day -1 at 06:00 becomes -1 - 0.25 = -1.25, which
// DecodeDateTime reads back by taking the absolute fraction.
TDateTime FromDayAndMs(int64_t days, int64_t msOfDay)
{
    double frac = double(msOfDay) / 86400000.0;
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return days >= 0 ? double(days) + frac : double(days) - frac;
}

// Needs exactly count digits. On failure neither p nor out changes.
bool ReadDigits(std::string_view s, size_t& p, size_t count, int& out)
{
    if (p + count > s.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = s[p + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    p += count;
    return true;
}

// hh:mm[:ss[.fff...]] or hhmm[ss[.fff]]; p after the time.
bool ParseISOTime(std::string_view s, size_t& p, int64_t& msOfDay)
{
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, p, 2, h))
        return false;
    // The first separator settles the form: after "hh:" the seconds need a colon as well, after
    // "hhmm" they must follow directly.
    bool colon = p < s.size() && s[p] == ':';
    if (colon)
        ++p;
    if (!ReadDigits(s, p, 2, n))
        return false;
    if ((colon && p < s.size() && s[p] == ':') || (!colon && p < s.size() && s[p] >= '0' && s[p] <= '9')) {
        if (colon)
            ++p;
        if (!ReadDigits(s, p, 2, sec))
            return false;
        if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
            ++p;
            size_t start = p;
            // The first digit after the separator is worth 100 ms, the next 10, then 1, so ".5" is
            // 500 ms.
            double scale = 100;
            double frac = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                frac += (s[p] - '0') * scale;
                scale /= 10;
                ++p;
            }
            if (p == start)
                return false;
            // Digits past the third are dropped: ".1239" adds up to 123.9 and gives 123. The small
            // addend keeps a sum a hair below a whole number from losing a millisecond.
            ms = int(std::lround(std::floor(frac + 1e-6)));
        }
    }
    // 24:00 is allowed as the end of a day when minutes, seconds and fraction are zero. It yields
    // 86400000 ms, which ParseISO8601 carries into the next day.
    if (h > 24 || n > 59 || sec > 60 || (h == 24 && (n || sec || ms)))
        return false;
    if (sec == 60)
        sec = 59; // leap second
    msOfDay = ((int64_t(h) * 60 + n) * 60 + sec) * 1000 + ms;
    return true;
}

// "Z", "+hh", "+hh:mm", "+hhmm" or nothing; minutes east of UTC.
bool ParseZone(std::string_view s, size_t& p, int& offsetMinutes)
{
    // The zone must be the last thing in the text, so success also means that nothing follows it.
    // "+05:30" gives 330, "-08" gives -480.
    offsetMinutes = 0;
    if (p == s.size())
        return true;
    if (s[p] == 'Z' || s[p] == 'z') {
        ++p;
        return p == s.size();
    }
    if (s[p] != '+' && s[p] != '-')
        return false;
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int hh = 0, mm = 0;
    if (!ReadDigits(s, p, 2, hh))
        return false;
    if (p < s.size() && s[p] == ':')
        ++p;
    if (p < s.size() && !ReadDigits(s, p, 2, mm))
        return false;
    if (p != s.size() || hh > 23 || mm > 59)
        return false;
    offsetMinutes = sign * (hh * 60 + mm);
    return true;
}

// Reads a date, a time or both, and moves the result to UTC. value is set only on success, but
// hasDate can already be true when the time after the date fails, so callers must test the return
// value first.
bool ParseISO8601(std::string_view text, TDateTime& value, bool& hasDate)
{
    std::string_view s = TrimView(text);
    size_t p = 0;
    int y = 0, m = 0, d = 0;
    int64_t ms = 0;
    hasDate = false;
    // Tells a date from a bare time: "20240131" is long enough and has no colon in third place,
    // while "12:30:45" has one and "T12:30" starts with the time mark.
    if (s.size() >= 8 && s[2] != ':' && s[0] != 'T' && s[0] != 't') {
        if (!ReadDigits(s, p, 4, y))
            return false;
        // A dash after the year demands one after the month too; "2024-0131" is refused.
        bool dash = p < s.size() && s[p] == '-';
        if (dash)
            ++p;
        if (!ReadDigits(s, p, 2, m))
            return false;
        if (dash) {
            if (p >= s.size() || s[p] != '-')
                return false;
            ++p;
        }
        if (!ReadDigits(s, p, 2, d) || !ValidDate(y, m, d))
            return false;
        hasDate = true;
        if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
            ++p;
            if (!ParseISOTime(s, p, ms))
                return false;
        }
    } else {
        if (p < s.size() && (s[p] == 'T' || s[p] == 't'))
            ++p;
        if (!ParseISOTime(s, p, ms))
            return false;
    }
    int offset = 0;
    if (!ParseZone(s, p, offset))
        return false;
    int64_t days = hasDate ? DaysFromCivil(y, unsigned(m), unsigned(d)) + kUnixEpochDays : 0;
    // Offsets count east of UTC, so the zone is subtracted to reach UTC.
    int64_t total = ms - int64_t(offset) * 60000;
    // Rounds down so that the rest stays within a day. Midnight at +01:00 gives -3600000 ms, a
    // carry of -1 and a rest of 82800000, which is 23:00 of the day before.
    int64_t carry = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
    value = FromDayAndMs(days + carry, total - carry * 86400000);
    return true;
}

// The module's fixed date format: year-month-day with "-", time with ":".
bool ParseFixedDate(std::string_view text, bool withTime, TDateTime& value)
{
    // More lenient than ISO form: month and day may have one digit, and the time may stop after
    // the hour. "2024-1-5 7" means seven o'clock; no zone is accepted.
    std::string_view s = TrimView(text);
    int parts[3] = {0, 0, 0};
    size_t p = 0;
    for (int i = 0; i < 3; ++i) {
        size_t start = p;
        int v = 0;
        // At most four digits are taken, which keeps v from overflowing; a fifth one then fails as
        // a missing dash or as an invalid day.
        while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 4)
            v = v * 10 + (s[p++] - '0');
        if (p == start)
            return false;
        parts[i] = v;
        if (i < 2) {
            if (p >= s.size() || s[p] != '-')
                return false;
            ++p;
        }
    }
    int y = parts[0];
    if (!ValidDate(y, parts[1], parts[2]))
        return false;
    int64_t ms = 0;
    if (p < s.size()) {
        if (!withTime || !IsBlank(s[p]))
            return false;
        while (p < s.size() && IsBlank(s[p]))
            ++p;
        int t[3] = {0, 0, 0};
        int count = 0;
        while (count < 3) {
            size_t start = p;
            int v = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 2)
                v = v * 10 + (s[p++] - '0');
            if (p == start)
                return false;
            t[count++] = v;
            if (p < s.size() && s[p] == ':')
                ++p;
            else
                break;
        }
        if (p != s.size() || t[0] > 23 || t[1] > 59 || t[2] > 59)
            return false;
        ms = ((int64_t(t[0]) * 60 + t[1]) * 60 + t[2]) * 1000;
    }
    value = FromDayAndMs(DaysFromCivil(y, unsigned(parts[1]), unsigned(parts[2])) + kUnixEpochDays, ms);
    return true;
}

// Formats by ICU's default locale and returns an empty text if no formatter can be made.
std::string IcuFormat(TDateTime value, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle)
{
    std::unique_ptr<icu::DateFormat> f(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale::getDefault()));
    if (!f)
        return {};
    // The value carries no zone; show its fields as they are.
    f->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    // ICU wants milliseconds since 1970. They are built from the decoded fields because below zero
    // the fraction counts forward from midnight, so scaling the raw value would give a wrong time.
    double udate =
        (double(DaysFromCivil(y, unsigned(m), unsigned(d))) * 86400.0 + h * 3600.0 + n * 60.0 + s) * 1000.0 + ms;
    icu::UnicodeString out;
    f->format(udate, out);
    std::string r;
    out.toUTF8String(r);
    return r;
}

} // namespace

// Stricter than the text readers: hour 24 and second 60 throw here. 1970-01-02 at 06:00 gives
// 25570.25.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    if (!ValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || ms < 0 || ms > 999)
        throw EConvertError("Invalid date or time");
    int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDays;
    return FromDayAndMs(days, ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& ms)
{
    // Outside the years 1 to 9999 there is no date to show; such a value (or NaN) reads as 0.
    if (!(value > kMinDateTime && value < kMaxDateTime))
        value = 0;
    // Day and time are separated by truncation, not by rounding down: -1.25 is day -1 with a
    // quarter day forward, 1899-12-29 at 06:00.
    double whole = std::trunc(value);
    int64_t days = int64_t(whole);
    int64_t msOfDay = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding to milliseconds can reach a full day, as with 0.9999999999. It must be carried
    // before the date is computed, or the hour would read 24.
    if (msOfDay >= 86400000) {
        msOfDay -= 86400000;
        days += 1;
    }
    CivilFromDays(days - kUnixEpochDays, year, month, day);
    hour = int(msOfDay / 3600000);
    minute = int(msOfDay / 60000 % 60);
    second = int(msOfDay / 1000 % 60);
    ms = int(msOfDay % 1000);
}

namespace {

// Tries ISO form first, then the fixed form. withTime affects the fixed form alone: an ISO text
// keeps its time of day either way.
TDateTime ReadDateText(std::string_view text, bool withTime)
{
    TDateTime v = 0;
    bool hasDate = false;
    if (ParseISO8601(text, v, hasDate) && hasDate)
        return v;
    if (ParseFixedDate(text, withTime, v))
        return v;
    // Returns 0 rather than v, which may hold the result of a text with a time but no date.
    return 0;
}

} // namespace

TDateTime TextToDate(std::string_view text) { return ReadDateText(text, false); }
TDateTime TextToDateTime(std::string_view text) { return ReadDateText(text, true); }

// Keeps just the time of day, even if the text has a date: "2024-01-31T06:00" gives 0.25. A
// failure gives 0, the same as midnight.
TDateTime TextToTime(std::string_view text)
{
    TDateTime v = 0;
    bool hasDate = false;
    if (!ParseISO8601(text, v, hasDate))
        return 0;
    // The absolute value is needed because values before 1899-12-30 carry their fraction with a
    // minus sign.
    return std::fabs(v - std::trunc(v));
}

std::string DateToText(TDateTime value) { return IcuFormat(value, icu::DateFormat::kShort, icu::DateFormat::kNone); }
std::string TimeToText(TDateTime value) { return IcuFormat(value, icu::DateFormat::kNone, icu::DateFormat::kShort); }
std::string DateTimeToText(TDateTime value) { return TimeToText(value) + " " + DateToText(value); }

// Writes no zone, and ParseISO8601 treats a missing zone as UTC, so reading the text back applies
// no shift. 0.25 gives 1899-12-30T06:00:00.000.
std::string DateTimeToISO8601Text(TDateTime value)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
    return buf;
}

// ---- Shortcuts, files -------------------------------------------------------------

namespace {

// Gives an empty text for codes without a name. ShortCutToText and TextToShortCut both rest on
// these names, so renaming one changes which texts can be read back.
std::string KeyName(uint8_t key)
{
    switch (key) {
    case 8: return "BkSp";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "PgUp";
    case 34: return "PgDn";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 45: return "Ins";
    case 46: return "Del";
    // Names a keyboard shows for keys the list above leaves out.
    case 19: return "Pause";
    case 20: return "Caps Lock";
    case 44: return "Print";
    case 106: return "Num *";
    case 107: return "Num +";
    case 109: return "Num -";
    case 110: return "Num Del";
    case 111: return "Num /";
    case 144: return "Num Lock";
    case 145: return "Scroll Lock";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    default: break;
    }
    // For digits and capital letters the key code equals the ASCII character.
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return std::string(1, char(key));
    // The second set of digit keys gets the same names as the first: 97 and 49 both give "1".
    if (key >= 96 && key <= 105)
        return std::string(1, char('0' + key - 96));
    // 112 is F1 and 135 is F24.
    if (key >= 112 && key <= 135)
        return "F" + std::to_string(key - 111);
    return {};
}

} // namespace

// The low byte is the key and the high bits are the modifiers: 0x4043 gives "Ctrl+C". A key
// without a name gives an empty text even when modifiers are set.
std::string ShortCutToText(uint16_t code)
{
    std::string name = KeyName(uint8_t(code & 0xFF));
    if (name.empty())
        return {};
    std::string r;
    if (code & 0x2000)
        r += "Shift+";
    if (code & 0x4000)
        r += "Ctrl+";
    if (code & 0x8000)
        r += "Alt+";
    return r + name;
}

// Modifiers may come in any order and letter case, and "^" stands for Ctrl: "ctrl+shift+s" gives
// 0x6053. Unknown keys, or modifiers without a key, give 0.
uint16_t TextToShortCut(std::string_view text)
{
    std::string rest(text);
    uint16_t mods = 0;
    for (;;) {
        std::string upper = UpperAscii(rest);
        if (upper.rfind("SHIFT+", 0) == 0) {
            mods |= 0x2000;
            rest.erase(0, 6);
        } else if (upper.rfind("CTRL+", 0) == 0) {
            mods |= 0x4000;
            rest.erase(0, 5);
        } else if (upper.rfind("^", 0) == 0) {
            mods |= 0x4000;
            rest.erase(0, 1);
        } else if (upper.rfind("ALT+", 0) == 0) {
            mods |= 0x8000;
            rest.erase(0, 4);
        } else {
            break;
        }
    }
    if (rest.empty())
        return 0;
    std::string upper = UpperAscii(rest);
    // Codes above 255 repeat the names of lower keys, so 8..255 decide.
    for (unsigned key = 8; key <= 255; ++key) {
        std::string name = ShortCutToText(uint16_t(key));
        if (!name.empty() && UpperAscii(name) == upper)
            return uint16_t(key | mods);
    }
    return 0;
}

// The file exists and is empty on return, which reserves its name; deleting it is up to the
// caller.
std::string CreateTempFileName()
{
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    std::error_code ec;
    // An error here is not examined: if the directory is unusable, mkstemp fails and the exception
    // below reports it.
    std::filesystem::create_directories(dir, ec);
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + "qvXXXXXX";
    // mkstemp replaces the six X characters in place and therefore needs a writable buffer that
    // ends with NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw EConvertError("Cannot create a temporary file in " + dir);
    ::close(fd);
    return std::string(name.data());
}

// ---- Text channel over an in-memory stream ------------------------------------------

class TStringStreamText::TBuffer : public std::streambuf {
public:
    // Borrowed from the caller of AssignStringStreamText. The string must stay alive while the
    // channel is bound to it.
    std::string* Stream = nullptr;
    // Describes the bytes in the bound string. The stream side is UTF-8 in both cases; any value
    // but UTF8 means UTF-16 with the low byte first.
    TTextCodePage CodePage = TTextCodePage::UTF8;
    // FBuf is either the read area or the write area, never both at once, and State says which.
    enum class Mode { Closed, Reading, Writing } State = Mode::Closed;

    void Open(Mode m, bool append)
    {
        if (!Stream)
            throw std::logic_error("text channel used before it was bound to a stream");
        // Closing first moves text still in the buffer into the string, before the string is
        // cleared or read from its start.
        Close();
        State = m;
        FReadPos = 0;
        // Drops the bytes of a character that was left incomplete by the previous use.
        FPending.clear();
        if (m == Mode::Writing) {
            if (!append)
                Stream->clear();
            setp(FBuf, FBuf + sizeof FBuf);
        } else {
            // An empty read area makes the first read call underflow.
            setg(FBuf, FBuf, FBuf);
        }
    }
    void Close()
    {
        // Must run while State is still Writing, because sync does nothing in the other states and
        // buffered text would be lost.
        if (State == Mode::Writing)
            sync();
        State = Mode::Closed;
        // Without areas, later reads and writes land in underflow and overflow, which report end
        // of file while closed.
        setp(nullptr, nullptr);
        setg(nullptr, nullptr, nullptr);
    }

protected:
    int_type overflow(int_type ch) override
    {
        if (State != Mode::Writing)
            return traits_type::eof();
        // Flush empties the write area, so the character that did not fit can be stored right
        // after it.
        Flush();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override
    {
        if (State == Mode::Writing)
            Flush();
        return 0;
    }
    int_type underflow() override
    {
        if (State != Mode::Reading)
            return traits_type::eof();
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        size_t n = 0;
        const std::string& s = *Stream;
        if (CodePage == TTextCodePage::UTF8) {
            // The string is read where it stands, not from a copy. The inner min covers a string
            // that has become shorter than the position already reached.
            n = std::min(sizeof FBuf, s.size() - std::min(FReadPos, s.size()));
            std::memcpy(FBuf, s.data() + FReadPos, n);
            FReadPos += n;
        } else {
            // Whole UTF-16 units, up to 32 of them per refill (each at most 3 bytes
            // of UTF-8, a pair at most 4).
            std::string out;
            // Goes on while the longest sequence, four bytes, still fits into FBuf. An odd byte at
            // the end of the string is not read.
            while (out.size() + 4 <= sizeof FBuf && FReadPos + 1 < s.size()) {
                uint32_t u = uint8_t(s[FReadPos]) | uint32_t(uint8_t(s[FReadPos + 1])) << 8;
                FReadPos += 2;
                if (u >= 0xD800 && u < 0xDC00 && FReadPos + 1 < s.size()) {
                    uint32_t lo = uint8_t(s[FReadPos]) | uint32_t(uint8_t(s[FReadPos + 1])) << 8;
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        FReadPos += 2;
                        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    }
                }
                AppendUtf8(out, u);
            }
            n = out.size();
            std::memcpy(FBuf, out.data(), n);
        }
        setg(FBuf, FBuf, FBuf + n);
        return n ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

private:
    void Flush()
    {
        // New bytes go behind those kept from the last call, which completes a character that was
        // cut there.
        FPending.append(pbase(), size_t(pptr() - pbase()));
        setp(FBuf, FBuf + sizeof FBuf);
        if (CodePage == TTextCodePage::UTF8) {
            Stream->append(FPending);
            FPending.clear();
            return;
        }
        // A UTF-8 sequence cut by the buffer's end waits for its remaining bytes.
        size_t keep = 0;
        // Walks back over continuation bytes to the start of the last character. If the data ends
        // in E2 82, the second step finds E2, which needs three bytes, so two are kept.
        for (size_t back = 1; back <= 3 && back <= FPending.size(); ++back) {
            unsigned char c = static_cast<unsigned char>(FPending[FPending.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (len > back)
                keep = back;
            break;
        }
        std::string_view whole(FPending.data(), FPending.size() - keep);
        hashmap_detail::ForEachUtf16Unit(whole, [&](uint16_t u) {
            Stream->push_back(char(u & 0xFF));
            Stream->push_back(char(u >> 8));
        });
        FPending.erase(0, FPending.size() - keep);
    }

    char FBuf[128];
    size_t FReadPos = 0;
    // Holds written text on its way to the string; between flushes it keeps at most the three
    // bytes of an unfinished character.
    std::string FPending;
};

// Both streams work on the one buffer. Members are initialized in the order of their declaration,
// so FBuffer has to be declared before FIn and FOut, which take its pointer.
TStringStreamText::TStringStreamText()
    : FBuffer(std::make_unique<TBuffer>()), FIn(std::make_unique<std::istream>(FBuffer.get())),
      FOut(std::make_unique<std::ostream>(FBuffer.get()))
{
}

// Closing writes the remaining text to the bound string, so after writing that string must still
// exist here.
TStringStreamText::~TStringStreamText() { FBuffer->Close(); }

// Takes effect at the next refill or flush, so text already waiting in the buffer is converted by
// the new setting. Call it before Reset, Rewrite or Append.
void TStringStreamText::SetCodePage(TTextCodePage cp) { FBuffer->CodePage = cp; }
// Starts reading at the beginning of the string. Clearing the stream state matters for a second
// pass, as the end-of-file mark would otherwise block it.
void TStringStreamText::Reset()
{
    FBuffer->Open(TBuffer::Mode::Reading, false);
    FIn->clear();
}
// Empties the bound string before writing, where Append keeps its contents and adds to the end.
void TStringStreamText::Rewrite()
{
    FBuffer->Open(TBuffer::Mode::Writing, false);
    FOut->clear();
}
void TStringStreamText::Append()
{
    FBuffer->Open(TBuffer::Mode::Writing, true);
    FOut->clear();
}
void TStringStreamText::Close()
{
    // The stream is flushed before the buffer gives up its write area; afterwards the channel
    // needs Reset, Rewrite or Append to be used again.
    FOut->flush();
    FBuffer->Close();
}
// In delivers text only after Reset, and Out accepts it only after Rewrite or Append; in the wrong
// state the buffer reports end of file.
std::istream& TStringStreamText::In() { return *FIn; }
std::ostream& TStringStreamText::Out() { return *FOut; }

void AssignStringStreamText(TStringStreamText& file, std::string& stream)
{
    // Closing comes before the pointer changes, so text still buffered goes to the string it was
    // written for. The channel stays closed until it is opened on the new string.
    file.FBuffer->Close();
    file.FBuffer->Stream = &stream;
}

} // namespace qv
