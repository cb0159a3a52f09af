// Lines of a paragraph and the runs they hold: text runs, stretchable spaces and page-count
// placeholders. Lines are filled from the paragraph layout (AddRuns, shaped glyph runs) or
// by the filling operations, which break at white space and hand back what does not fit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonts/fontbase.h"
#include "fonts/paragraphruns.h"
#include "layout/area.h"

namespace qvt {

// Bits of TFontAttributes::flags.
enum : uint32_t { kFontUnderline = 1, kFontStrikeout = 2, kFontVariableText = 4 };

// One stretch of text in one font, as the filling operations and AddRuns hand it to AddRun.
struct TRunRecord {
    TFontRun run;  // text, width, line height and ascent (layout units), font and size
    uwstring glyphs;
    TGlyphPositions positions;
    std::vector<int32_t> charIndices;
    uwstring contextBefore, contextAfter;
    int32_t contextFlags = 0;
};

class TPRTText : public TPRTArea {
public:
    TPRTText(TPRTArea* line, TLayoutContext* document, const uwstring& text, const TFontAttributes& attributes);
    void Render(TPRTRenderer* renderer) override;
    void RenderDebugFrame(TPRTRenderer* renderer) override;
    uwstring GetText() override { return text; }
    TPRTArea* SplitAtOffset(int32_t offset, const std::vector<int32_t>& advances, int32_t baseIndex) override;

    TFontAttributes attributes;
    uwstring text;
    TPRT_BaseFont* font = nullptr;
    uwstring glyphs;
    TGlyphPositions positions;
    std::vector<int32_t> charIndices;
    uwstring contextBefore, contextAfter;
    int32_t contextFlags = 0;
    uint8_t glyphRun = 0;
    int32_t underlineLength = 0;
    int32_t trailingSpaceWidth = 0;

protected:
    // Left edge in page coordinates (the line's left plus the run's).
    int32_t PageX() const;
    void DrawDecorations(TPRTRenderer* renderer, int32_t x, int32_t y, int32_t length, bool strike);
};

class TPRTSpace : public TPRTText {
public:
    TPRTSpace(TPRTArea* line, TLayoutContext* document, const TFontAttributes& attributes);
    void Render(TPRTRenderer* renderer) override;
    TPRTArea* SplitAtOffset(int32_t offset, const std::vector<int32_t>&, int32_t) override {
        return offset == 0 ? this : nullptr;
    }
    uint8_t stretchable = 1;
};

// A page-count text: drawn right-aligned in its width once the page count is known.
class TPRTPageFuncText : public TPRTText {
public:
    TPRTPageFuncText(TLayoutContext* document, const TFontAttributes& attributes);
    void Render(TPRTRenderer* renderer) override;
};

// Reserves the width of a page-count text; rendering it hands a TPRTPageFuncText to the page.
class TPRTDelayedText : public TPRTText {
public:
    TPRTDelayedText(TPRTArea* line, TLayoutContext* document, const TFontAttributes& attributes);
    void Render(TPRTRenderer* renderer) override;
    TPRTArea* SplitAtOffset(int32_t, const std::vector<int32_t>&, int32_t) override { return nullptr; }
};

class TPRTLineArea : public TPRTArea, public TLineArea {
public:
    TPRTLineArea(TPRTArea* parent, TLayoutContext* document, bool firstLine);

    // TLineArea: the paragraph layout's finished line, visual runs in order.
    void AddRuns(const TParagraphAttributes& attributes, TParagraphArea* parent,
                 std::unique_ptr<TLayoutLine> line) override;
    void SetFollowedByLine(bool followed) override { hardBreak = followed ? 1 : 0; }

    void AddRun(const TRunRecord& record, const TFontAttributes& attributes, bool glyphMode);
    // Each returns the text that did not fit.
    uwstring AddText(TPRTRenderer* renderer, const uwstring& text, const TFontAttributes& attributes,
                     std::vector<int64_t>& advances, bool computeAdvances);
    // breaks: " " at an index where a line may break after that character.
    uwstring AddTextAtBreaks(TPRTRenderer* renderer, const uwstring& text, const TFontAttributes& attributes,
                             std::vector<int64_t>& advances, const uwstring& breaks);
    // The same from unit `start` of a text whose advances cover all of it; each returns the
    // number of units taken, so that a long text is filled line by line without copies.
    int32_t FillFrom(TPRTRenderer* renderer, const uwstring& text, int32_t start, const TFontAttributes& attributes,
                     const std::vector<int64_t>& advances);
    // breaks: ' ' at an index of the whole text where a line may break after that character.
    int32_t FillAtBreaksFrom(TPRTRenderer* renderer, const uwstring& text, int32_t start,
                             const TFontAttributes& attributes, const std::vector<int64_t>& advances,
                             const std::string& breaks);
    uwstring AddDelayedTextRuns(TPRTRenderer* renderer, const uwstring& text, const TFontAttributes& attributes);
    void AppendAdvances(const std::vector<int32_t>& advances, int32_t offset, int32_t count);
    int32_t GetLineText(uwstring& out);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    void RenderDebugFrame(TPRTRenderer* renderer) override;
    uwstring GetText() override;
    TPRTArea* SplitAtOffset(int32_t offset, const std::vector<int32_t>& advances, int32_t baseIndex) override;
    // Hands the runs' texts back to the formatting object, then a line feed or a blank.
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    int32_t availableWidth = 0;
    uint8_t firstLine = 0;
    uint8_t hardBreak = 0;
    int32_t leftFillGap = 0;
    int32_t rightFillGap = 0;
    std::vector<int32_t> advanceTable;

private:
    // Adds characters [start, start + count) of text, measured in runs of the renderer's
    // current font; advances cover the whole text.
    void TakeChars(TPRTRenderer* renderer, const uwstring& text, int32_t start, int32_t count,
                   const TFontAttributes& attributes, const std::vector<int64_t>& advances);
    void Relayout();
};

}  // namespace qvt
