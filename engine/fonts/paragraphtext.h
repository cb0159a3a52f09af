// Collects the inline texts of a paragraph group and, when one of them holds a script that
// needs shaping, lays the group out as a whole (bidi, fallback fonts, shaping, line breaks)
// into line areas; otherwise each inline makes its own areas.
#pragma once

#include <cstdint>
#include <vector>

#include <unicode/locid.h>

#include "api/hashtable.h"
#include "fonts/paragraphruns.h"

namespace qvt {

class TParagraphLayout;

// Whether text holds a strong right-to-left character or a right-to-left embedding,
// override or isolate.
bool HoldsRightToLeft(const uwstring& text);
// Whether the text holds a character of a script that is only readable shaped.
bool HoldsComplexScript(const uwstring& text);
// No character below it has a right-to-left direction.
constexpr char16_t kFirstRightToLeft = 0x0590;

class TParagraphText {
public:
    void Init(const TParagraphObject* paragraph);
    void AddTextRun(TInlineText* inlineText);
    void BuildScriptRuns();
    bool HasComplexScript();
    // Whether the text holds a right-to-left character: such text must be reordered for
    // display even when its script needs no shaping.
    bool HasRightToLeft() const { return HoldsRightToLeft(text); }
    void CreateRunAreas(TParagraphArea* parent);
    // Whether every run's font has the outline tables shaping needs.
    bool FontsCanBeShaped() const;
    // Lays the group out into line areas of parent; falls back to CreateRunAreas when the
    // text cannot be shaped (or a font of it cannot).
    void Layout(TParagraphArea* parent);

    // The lines' character ranges [start, end) of the last Layout, in order.
    const std::vector<std::pair<int32_t, int32_t>>& LineRanges() const { return lineRanges_; }

    const TParagraphObject* paragraphObject = nullptr;
    TParagraphInsets insets;
    TParagraphAttributes attributes;
    uwstring text;
    std::vector<TTextRun> textRuns;
    std::vector<TScriptRun> scriptRuns;

private:
    std::vector<std::pair<int32_t, int32_t>> lineRanges_;
};

// Breaks a laid-out paragraph into lines of width points (indents from the attributes);
// every character lands on exactly one line. Returns the [start, end) ranges.
std::vector<std::pair<int32_t, int32_t>> BreakLines(TParagraphLayout& layout, const TParagraphAttributes& attributes,
                                                    float width);

// The shaper's language code of a locale (0 for none or an unknown language).
int32_t GetLanguageCode(const icu::Locale* locale);
// ISO 639-2 codes ("zho_" + country for Chinese) to the shaper's language codes.
const TLanguageMap& LanguageMap();

}  // namespace qvt
