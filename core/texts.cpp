/*
 * Implements the text helpers of the core: trimming, ASCII-only case handling, splitting into
 * lines, quoted lists and hexadecimal. Only A to Z change case, so the bytes of UTF-8 characters
 * pass through and lengths stay the same. There are two list formats: in one, blanks separate
 * items as the delimiter does, while the other keeps blanks as part of the field. In both, a
 * doubled quote inside quotes stands for one quote. Functions that return views point into the
 * caller's text, which must outlive them.
 */
#include "core/texts.h"

#include "core/hashmap.h"
#include "core/textdetail.h"

#include <charconv>

namespace qv {

using text_detail::IsBlank;
using text_detail::AppendUtf8;

namespace {

// Returns -1 for anything that is not a digit, so callers must check the sign before they combine
// two digits.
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

} // namespace

std::string_view TrimRightView(std::string_view s)
{
    // The cast keeps bytes from 0x80 up, which are negative where char is signed and would be cut
    // off as blanks. Zero bytes are removed here, while TrimView keeps them.
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

bool SameAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A line end is CR, LF or both together. One at the very end adds no empty line: "a\n" gives one
// line, while "a\n\nb" gives three.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            // Skips the LF of a CR LF pair, which would otherwise count as a second, empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string LowerAscii(std::string_view s)
{
    return text_detail::LowerAscii(s);
}

bool LessAsciiNoCase(std::string_view a, std::string_view b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts make UTF-8 bytes sort after ASCII on every platform. Comparing in lower case
        // also puts the underscore before the letters.
        return static_cast<unsigned char>(LowerAsciiChar(x)) < static_cast<unsigned char>(LowerAsciiChar(y));
    });
}

std::string UpperAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        c = hashmap_detail::UpperAZ(c);
    return r;
}

void StripAfterLastDigit(std::string& text)
{
    // A text without a digit is left as it is, not emptied.
    size_t p = text.find_last_of("0123456789");
    if (p != std::string::npos)
        text.resize(p + 1);
}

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

std::unique_ptr<std::vector<std::string>> CreatePipeList(std::string_view text)
{
    // Null stands for "no list", so callers must test the pointer before they use it.
    if (text.empty())
        return nullptr;
    return std::make_unique<std::vector<std::string>>(DelimitedTextToList(text, '|'));
}

// ---- Comma text ---------------------------------------------------------------------

std::vector<std::string> DelimitedTextToList(std::string_view text, char delimiter, char quote)
{
    std::vector<std::string> list;
    size_t p = 0, n = text.size();
    auto skipBlanks = [&]() {
        while (p < n && IsBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        std::string item;
        // A quote counts only at the start of an item; later in an unquoted item it is an ordinary
        // character.
        if (text[p] == quote) {
            ++p;
            while (p < n) {
                if (text[p] == quote) {
                    // A doubled quote adds one quote and the item goes on; a single one ends it.
                    // If none follows, the item runs to the end of the text.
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
            size_t start = p;
            while (p < n && !IsBlank(text[p]) && text[p] != delimiter)
                ++p;
            item.assign(text.substr(start, p - start));
        }
        list.push_back(std::move(item));
        skipBlanks();
        // Without a delimiter here the next item simply starts, which is how "a b" becomes two
        // items. Only one delimiter is taken, so "a,,b" has an empty item in the middle.
        if (p < n && text[p] == delimiter) {
            // A delimiter as the very last character announces one more item, which the loop would
            // never reach: "a," gives "a" and an empty text.
            if (p + 1 == n)
                list.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return list;
}

std::vector<std::string> CommaTextToList(std::string_view text) { return DelimitedTextToList(text, ',', '"'); }

std::string ListToCommaText(const std::vector<std::string>& list)
{
    // Written plainly, a single empty item would be an empty text, which reads back as no items at
    // all.
    if (list.size() == 1 && list[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        const std::string& s = list[i];
        bool quote = false;
        // The test for c >= 0 keeps UTF-8 bytes from forcing quotes where char is signed.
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
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void SplitDelimitedText(std::string_view text, std::vector<std::string>& list, char quote, char delimiter)
{
    list.clear();
    size_t p = 0, n = text.size();
    // Remembers whether the last field was ended by a delimiter. If so, an empty field follows it,
    // as in "a;", and is added after the loop.
    bool endedOnDelimiter = false;
    while (p < n) {
        std::string field;
        endedOnDelimiter = false;
        if (text[p] != quote) {
            // An unquoted field runs to the next delimiter, with blanks and quotes inside it kept.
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
                if (c == quote) {
                    // Checking for the end first keeps the look at the next character in range.
                    if (p + 1 == n) {
                        ++p;
                        break;
                    }
                    if (text[p + 1] == delimiter) {
                        p += 2;
                        endedOnDelimiter = true;
                        break;
                    }
                    // Two quotes give one and the field goes on, so "d""e" in quotes becomes d"e.
                    // A quote before any other character falls through and is added as it is.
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
    if (endedOnDelimiter)
        list.emplace_back();
}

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
        // Quotes are added only for a field that holds a delimiter or a quote. Quotes inside have
        // already been doubled above, as the reader expects.
        if (s.find(delimiter) != std::string::npos || s.find(quote) != std::string::npos)
            item = quote + item + quote;
        out += item;
    }
    return out;
}

void FetchToken(std::string& text, std::string_view delimiter, bool remove, bool casesensitive, std::string& token)
{
    // Upper-casing changes no lengths, so a position found in the converted copies is also valid
    // in the original text.
    size_t p = casesensitive ? text.find(delimiter) : UpperAscii(text).find(UpperAscii(delimiter));
    // An empty delimiter would be found at position 0 and yield empty tokens without shortening
    // the text, so it counts as not found.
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
    // An empty suffix is answered with false, unlike the usual rule that every text ends with it.
    if (suffix.empty())
        return false;
    size_t p = text.find(suffix);
    return p != std::string_view::npos && p + suffix.size() == text.size();
}

std::string StringToHex(std::string_view text)
{
    std::string out;
    hashmap_detail::ForEachUtf16Unit(text, [&](uint16_t u) {
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, unsigned(u), 16);
        std::string digits(buf, r.ptr);
        // Pads to two digits only: 9 becomes "09", while 20AC keeps its four.
        if (digits.size() < 2)
            digits.insert(0, "0");
        out += UpperAscii(digits);
    });
    return out;
}

std::string HexToString(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]);
        // A missing last digit counts as 0, so "4" means 0x40.
        int lo = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : 0;
        if (hi < 0 || lo < 0)
            throw EConvertError("Not a hexadecimal text: \"" + std::string(hex) + "\"");
        // The pair is a character code, not a raw byte: E4 is appended as the two UTF-8 bytes C3
        // A4.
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

size_t HexToBytes(std::string_view hex, uint8_t* buffer, size_t size)
{
    if (hex.size() % 2 != 0)
        throw EConvertError("Hexadecimal text of odd length " + std::to_string(hex.size()));
    size_t written = 0;
    // All digits are checked before the first byte is written, so a throw leaves the buffer
    // unchanged. Digits beyond the buffer's size are checked as well.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError("Not a hexadecimal digit at position " + std::to_string(hi < 0 ? i : i + 1));
    }
    // Stops quietly when the buffer is full; the caller learns from the returned count how many
    // bytes were stored.
    for (size_t i = 0; i + 1 < hex.size() && written < size; i += 2)
        buffer[written++] = uint8_t(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    return written;
}

} // namespace qv
