// Running text into line areas.
#include <algorithm>
#include <string>
#include <vector>

#include "api/linebreak.h"
#include "api/numbers.h"
#include "layout/foobj.h"
#include "layout/linearea.h"

namespace qvt {

namespace {

bool IsWhite(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

TPRTLineArea* CurrentLine(TPRTArea* paragraph) {
    TPRTArea* last = paragraph->LastChild();
    if (!last || last->kind != kAreaLine) return nullptr;
    return static_cast<TPRTLineArea*>(last);
}

// One advance for each unit of the text: the lines take their widths from offsets into it.
void FitToText(std::vector<int64_t>& positions, int32_t units) {
    if (!positions.empty() && static_cast<int32_t>(positions.size()) != units)
        positions.resize(static_cast<size_t>(units), positions.back());
}

bool SurrogatePair(const uwstring& s, int32_t lead) {
    return lead >= 0 && lead + 1 < s.length() && U16_IS_LEAD(s.charAt(lead)) && U16_IS_TRAIL(s.charAt(lead + 1));
}

}  // namespace

// Line metrics come from GetMetric already scaled to the size, so only the text factor
// multiplies them here.
static TPRTLineArea* StartLine(TPRTArea* paragraph, TLayoutContext* document, TPRTRenderer* renderer,
                               const TFontAttributes& font) {
    auto* line = new TPRTLineArea(paragraph, document, true);
    const double factor = document->GetTextFactor();
    if (renderer) {
        renderer->SetFont(font.family, font.weight, font.italic != 0, font.size);
        line->height = RoundToInt32(renderer->FontHeight() * factor);
        line->baselineOffset = RoundToInt32(renderer->FontAscent() * factor);
    }
    line->top = paragraph->height;
    return line;
}

int32_t TPRTFOText::CreateAreas(TPRTArea* paragraph) {
    TLayoutContext* document = Document();
    if (!paragraph || !document) return 0;
    TPRTRenderer* renderer = document->GetRenderer();
    TPRTLineArea* line = CurrentLine(paragraph);
    if (IsLineFeed()) {
        if (!line || line->hardBreak) line = StartLine(paragraph, document, renderer, font);
        if (line->alignment == 3) line->alignment = 4;
        line->hardBreak = 1;
        line->advanceTable.clear();
        return 0;
    }
    if (!line || line->hardBreak) line = StartLine(paragraph, document, renderer, font);
    if (!renderer) return 0;
    TFontAttributes working = font;
    working.size = font.size * document->GetTextFactor();
    renderer->SetFont(working.family, working.weight, working.italic != 0, working.size);
    std::vector<int64_t> positions;  // running along the whole text: may pass 2^31
    renderer->GetCharPositions(text, positions);
    const double version = document->GetLayoutVersion();
    const int32_t n = text.length();
    auto widthBefore = [&](int32_t index) -> int64_t { return index <= 0 || positions.empty() ? 0 : positions[static_cast<size_t>(std::min<int32_t>(index, static_cast<int32_t>(positions.size())) - 1)]; };
    auto room = [&]() { return int64_t{line->availableWidth} - line->width; };

    if (version <= 3.0) {
        // Word continuation: a word that starts this text and does not fit takes the end of
        // the word before it (a bold "Hel" before "lo") down to the next line.
        if (version > 0 && n > 0 && !IsWhite(text.charAt(0))) {
            int32_t firstWhite = n;
            for (int32_t i = 0; i < n; ++i)
                if (IsWhite(text.charAt(i))) {
                    firstWhite = i;
                    break;
                }
            if (widthBefore(firstWhite) > room()) {
                uwstring t;
                line->GetLineText(t);
                if (!t.isEmpty() && !IsWhite(t.charAt(t.length() - 1))) {
                    int32_t m = -1;
                    for (int32_t i = t.length() - 1; i >= 0 && m < 0; --i)
                        if (IsWhite(t.charAt(i))) m = i;
                    if (m >= 0) {
                        TPRTArea* rest = line->SplitAtOffset(m, line->advanceTable, 0);
                        line->ComputeHeight();
                        if (rest && rest != line) line = static_cast<TPRTLineArea*>(rest);
                    }
                }
            }
        }
        // Advances of the whole text serve every line: a line starts at an offset into it.
        FitToText(positions, n);
        int32_t at = line->FillFrom(renderer, text, 0, working, positions);
        while (at < n) {
            line = new TPRTLineArea(paragraph, document, false);
            line->top = paragraph->height;
            const int32_t took = line->FillFrom(renderer, text, at, working, positions);
            if (took == 0) break;  // a fresh line took nothing: stop, not loop
            at += took;
        }
        return 0;
    }

    std::string flags;
    TLineBreak(text, flags);
    flags.resize(static_cast<size_t>(n), 'X');
    uwstring t;
    line->GetLineText(t);
    int32_t firstBreak = n;
    for (int32_t i = 0; i < n; ++i)
        if (flags[static_cast<size_t>(i)] == ' ') {
            firstBreak = i;
            break;
        }
    // The width of s before the unit that carries the first break mark.
    const int64_t head = firstBreak == 0 ? 0 : widthBefore(firstBreak);
    if (version > 0 && n > 0 && head > room() && !t.isEmpty()) {
        std::string joined;
        TLineBreak(t + text, joined);
        joined.resize(static_cast<size_t>(t.length() + n), 'X');
        int32_t j = -1;
        for (int32_t i = t.length() - 1; i >= 0 && j < 0; --i)
            if (joined[static_cast<size_t>(i)] == ' ') j = i;
        if (j >= 0) {
            if (j == t.length() - 1) {
                line = StartLine(paragraph, document, renderer, font);
                renderer->SetFont(working.family, working.weight, working.italic != 0, working.size);
            } else {
                TPRTArea* rest = line->SplitAtOffset(j + 1, line->advanceTable, 0);
                line->ComputeHeight();
                if (rest && rest != line) line = static_cast<TPRTLineArea*>(rest);
            }
        }
        // A run without any opportunity is cut where the line is full, never inside a pair.
        for (int32_t k = 1; k < n; ++k) {
            if (widthBefore(k + 1) > room()) {
                int32_t at = k - 1;
                if (SurrogatePair(text, k - 1)) at = k - 2;
                if (at >= 0) flags[static_cast<size_t>(at)] = ' ';
                break;
            }
            if (j >= 0 && flags[static_cast<size_t>(k - 1)] == ' ') break;
        }
    }
    FitToText(positions, n);
    int32_t at = 0;
    for (;;) {
        const int32_t took = line->FillAtBreaksFrom(renderer, text, at, working, positions, flags);
        at += took;
        if (at >= n) break;
        if (line->ChildCount() == 0 && took == 0) break;  // a fresh line took nothing
        line = new TPRTLineArea(paragraph, document, false);
        line->top = paragraph->height;
    }
    return 0;
}

}  // namespace qvt
