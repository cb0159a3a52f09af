// Lays a paragraph group out: bidi levels, a font per character with fallback, style runs
// on which every property is constant, shaping of each style run with the whole text as
// context, maps between characters and glyphs, line breaks, and per line the visual runs
// in display order. Distances are points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/ubidi.h>

#include "fonts/paragraphruns.h"

namespace qvt {

class TPRT_BaseFont;

struct TStyleRunInfo {
    TPRTFontInstance* fontInstance = nullptr;
    const icu::Locale* locale = nullptr;
    std::vector<uint32_t> glyphs;   // as shaped: display order
    std::vector<float> positions;   // 2n + 2
    std::vector<int32_t> clusters;  // as shaped
    TFontAttributes attributes;
    int32_t script = -1;
    uint8_t level = 0;
    int32_t runBase = 0, runLimit = 0, glyphBase = 0, glyphCount = 0;
};

class TParagraphLayout {
public:
    // status: 0, or an ICU error or kShapeNoMemory (the maps are then not built and must not
    // be used).
    TParagraphLayout(const uwstring& text, const std::vector<TTextRun>& textRuns,
                     const std::vector<TScriptRun>& scriptRuns, const TParagraphAttributes& attributes,
                     int32_t& status);
    virtual ~TParagraphLayout();
    TParagraphLayout(const TParagraphLayout&) = delete;
    TParagraphLayout& operator=(const TParagraphLayout&) = delete;

    // The break position at or before index, after skipping blanks and controls there.
    int32_t PreviousBreak(int32_t index);
    // The visual runs of [lineStart, lineEnd) in display order; the layout keeps no copy.
    std::unique_ptr<TLayoutLine> ComputeVisualRuns();

    virtual int32_t GetAscent();
    virtual int32_t GetDescent();
    virtual int32_t GetLeading();

    int32_t CharCount() const { return charCount_; }
    int32_t GlyphCount() const { return glyphCount_; }
    float GlyphAdvance(int32_t glyph) const { return advances_[static_cast<size_t>(glyph)]; }
    int32_t GlyphToChar(int32_t glyph) const { return glyphToChar_[static_cast<size_t>(glyph)]; }
    int32_t CharToFirstGlyph(int32_t c) const { return charToFirstGlyph_[static_cast<size_t>(c)]; }
    int32_t CharToLastGlyph(int32_t c) const { return charToLastGlyph_[static_cast<size_t>(c)]; }
    const std::vector<TStyleRun>& StyleRuns() const { return styleRuns_; }
    const std::vector<TJustifyRun>& JustifyRuns() const { return justifyRuns_; }
    const std::vector<TParagraphFontRun>& FontRuns() const { return fontRuns_; }

    int32_t lineStart = 0;
    int32_t lineEnd = 0;

private:
    void BuildJustifyRuns();
    int32_t BuildLevelRuns();  // 0 or the ICU error
    void BuildFontRuns();
    void BuildStyleRuns();
    bool Shape();
    void BuildMaps();
    int32_t StyleRunOf(int32_t c) const;
    void AppendRun(TLayoutLine& line, int32_t r, int32_t first, int32_t last, int32_t rs, int32_t re);
    void ComputeMetrics();

    uwstring text_;
    int32_t charCount_ = 0;
    const std::vector<TTextRun>& textRuns_;
    const std::vector<TScriptRun>& scriptRuns_;
    TParagraphAttributes attributes_;
    std::vector<TJustifyRun> justifyRuns_;
    std::vector<TLevelRun> levelRuns_;
    std::vector<TParagraphFontRun> fontRuns_;
    std::vector<TLocaleRun> localeRuns_;
    std::vector<TStyleRun> styleRuns_;
    std::vector<TStyleRunInfo> infos_;
    int32_t glyphCount_ = 0;
    std::vector<float> advances_;
    std::vector<int32_t> glyphToChar_;
    std::vector<int32_t> charToFirstGlyph_;
    std::vector<int32_t> charToLastGlyph_;
    UBiDi* paraBidi_ = nullptr;
    UBiDi* lineBidi_ = nullptr;
    std::vector<int32_t> breaks_;  // line-break boundaries, ascending, from 0
    float lastX_ = 0, lastY_ = 0;
    int32_t ascent_ = 0, descent_ = 0, leading_ = 0;
};

// Whether an ICU script code needs shaping (Arabic, Hebrew, Thai and the Indic scripts).
bool IsComplexScript(int32_t script);

}  // namespace qvt
