/*
 * Turns arbitrary bytes into text that fits XML 1.0 and escapes its markup characters.
 * NeedsCleaning is a cheap byte scan that lets plain ASCII skip decoding; other text goes through
 * XMLValidText, which walks it with NextCodePoint. The text and attribute variants share
 * EscapeValid and differ in tabs and line feeds, while the line-based functions build on
 * XMLEscape, which keeps line breaks.
 */
#include "core/xmlescape.h"

#include "core/texts.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace qv {

// Requires i < s.size(), since the first byte is read unchecked; cp may hold a partial value when
// the result is false.
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte decides the length: 0xE2 >> 4 is 14, so three bytes. Continuation bytes (0x80
    // to 0xBF) and bytes from 0xF8 up give 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size())
        return false;
    cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80)
            return false;
        // Six bits per continuation byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (t & 0x3Fu);
    }
    // Smallest value that needs each length; C0 80 decodes to 0, below 0x80, and is rejected as
    // overlong.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += len;
    return true;
}

namespace {

bool NeedsCleaning(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return true;
    return false;
}

std::string EscapeValid(std::string_view text, bool attribute)
{
    std::string clean;
    if (NeedsCleaning(text)) {
        // clean owns the bytes that text views from here on, so it must live until the loop ends.
        clean = XMLValidText(text);
        text = clean;
    }
    std::string r;
    r.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '\'': r += "&apos;"; break;
        case '"': r += "&quot;"; break;
        case '\r': r += "&#13;"; break;
        case '\t': r += attribute ? "&#9;" : "\t"; break;
        case '\n': r += attribute ? "&#10;" : "\n"; break;
        default: r += c;
        }
    }
    return r;
}

} // namespace

std::string XMLEscape(std::string_view text)
{
    // Broken UTF-8 and characters XML 1.0 cannot carry are cleaned as by the other
    // escapers; line breaks and tabs stay as they are for the callers that split lines.
    std::string clean;
    if (NeedsCleaning(text)) {
        clean = XMLValidText(text);
        text = clean;
    }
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

std::string XMLValidText(std::string_view text)
{
    if (!NeedsCleaning(text))
        return std::string(text);
    std::string clean;
    clean.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        uint32_t cp = 0;
        if (!NextCodePoint(text, i, cp)) {
            clean += "\xEF\xBF\xBD";
            // One byte at a time, so decoding resumes at the very next byte: E2 82 41 gives two
            // U+FFFD and then A.
            ++i;
            continue;
        }
        bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                       (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
        if (allowed)
            clean.append(text.substr(start, i - start));
    }
    return clean;
}

std::string XMLEscapeText(std::string_view text) { return EscapeValid(text, false); }

std::string XMLEscapeAttribute(std::string_view text) { return EscapeValid(text, true); }

std::string XMLEscapeMultiline(std::string_view text)
{
    // Escaping comes first; in the other order the inserted break tags would be escaped too.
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
    const std::vector<std::string_view> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            file << "<br/>";
        file << XMLEscape(TrimView(lines[i]));
    }
}

} // namespace qv
