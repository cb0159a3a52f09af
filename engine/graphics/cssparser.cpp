/*
 * Turns style sheet text into attribute sets stored in the document, one per block. Parse moves
 * FPosition from brace to brace: it takes the text before a "{" as the selector, ReadBlock cuts
 * out the body, and ParseDeclarations fills FRule, which PutStyleRule then receives.
 */
#include "graphics/cssparser.h"

#include <vector>

#include "api/textutil.h"
#include "graphics/svgdocument.h"
#include "output/textshared.h"

namespace qvt {

void TCSSParser::Parse(TSVGDocument& document, const uwstring& text) {
    FText = text;
    FPosition = 0;
    FDeclarations.remove();
    FSelector.remove();
    const int32_t n = FText.length();
    while (FPosition < n) {
        FDeclarations.remove();
        FSelector.remove();
        const int32_t start = FPosition;
        const int32_t brace = FText.indexOf(u'{', FPosition);
        if (brace < 0) return;
        FPosition = brace;
        FSelector = Trim(FText.Mid(start, brace - start));
        if (!ReadBlock()) return;
        ParseDeclarations();
        document.PutStyleRule(FSelector, std::move(FRule));
        FRule.reset();
    }
}

bool TCSSParser::ReadBlock() {
    const int32_t n = FText.length();
    int32_t blockStart = FPosition + 1;
    for (int32_t i = FPosition; i < n; ++i) {
        const char16_t c = FText.charAt(i);
        if (c == u'{') {
            // A further "{" restarts the body, so "@media x { .a { fill:red } }" stores fill:red
            // under the selector "@media x".
            blockStart = i + 1;
        } else if (c == u'}') {
            FPosition = i + 1;
            if (i - blockStart < 2) return false;
            FDeclarations = Trim(FText.Mid(blockStart, i - blockStart));
            return true;
        }
    }
    FPosition = n;
    return false;
}

void TCSSParser::ParseDeclarations() {
    FRule = std::make_shared<TSVGAttributes>();
    std::vector<uwstring> pieces;
    SplitString(FDeclarations, u";", pieces);
    for (const uwstring& piece : pieces) {
        const int32_t colon = piece.indexOf(u':');
        if (colon < 0) continue;
        // Only the first colon separates, so "fill:url(a:b)" gives the name "fill" and the value
        // "url(a:b)".
        FRule->Put(Trim(piece.Mid(0, colon)), Trim(piece.Mid(colon + 1, piece.length() - colon - 1)));
    }
}

}  // namespace qvt
