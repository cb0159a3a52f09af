#include "output/textshared.h"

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

}  // namespace qvt
