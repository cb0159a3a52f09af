/*
 * Splits lists, formats bytes and picks the characters that belong to a glyph run. The functions
 * share no state, and positions in text count UTF-16 units.
 */
#include "output/textshared.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "api/datestamp.h"
#include "api/exceptions.h"
#include "api/numbers.h"
#include "api/textutil.h"

namespace qvt {

TSVGFontInfo::TSVGFontInfo() : family(u"Arial") {}

std::string FormatHexBytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return ByteToHex2(a) + ByteToHex2(b) + ByteToHex2(c) + ByteToHex2(d);
}

void SplitString(const uwstring& text, const uwstring& delimiters, std::vector<uwstring>& tokens) {
    tokens.clear();
    try {
        TUWStringTokenizer tokenizer(text, delimiters);
        while (tokenizer.HasMoreTokens()) tokens.push_back(Trim(tokenizer.NextToken()));
    } catch (const stdexception&) {
        // A malformed list keeps the tokens read so far.
    }
}

uwstring EightBitRunText(const uwstring& text) {
    uwstring out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) out.append(c);
        // Steps by whole code points, so a surrogate pair is kept or dropped as one.
        i += U16_LENGTH(c);
    }
    return out;
}

uwstring RunCharacters(const uwstring& text, const std::vector<int32_t>& clusters) {
    // Clusters may come in any order, and those outside the text are skipped. For "abcd" with
    // clusters 2 and 0, first is 0, last is 2 and the result is "abc"; with no valid cluster last
    // stays -1.
    int32_t first = text.length(), last = -1;
    for (const int32_t c : clusters)
        if (c >= 0 && c < text.length()) {
            first = std::min(first, c);
            last = std::max(last, c);
        }
    if (last < 0) return uwstring();
    // The last cluster runs to the next character boundary past it that starts no other cluster.
    int32_t end = last + U16_LENGTH(text.char32At(last));
    return text.Mid(first, end - first);
}

}  // namespace qvt
