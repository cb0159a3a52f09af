/*
 * Gathers the inline texts of a paragraph into one string, breaks it into lines and passes each
 * line's visual runs to a line area. Init comes first, then AddTextRun for each inline, then
 * Layout, which builds the script runs and a temporary TParagraphLayout over them. When shaping
 * isn't possible, Layout lets the inlines create their own areas. The free functions answer
 * separate questions about scripts, direction and language codes.
 */
#include "fonts/paragraphtext.h"

#include <memory>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "fonts/fontbase.h"
#include "fonts/fontinfo.h"
#include "fonts/paragraphlayout.h"
#include "fonts/scriptrun.h"

namespace qvt {

// Clears the results of earlier use, script runs included, because BuildScriptRuns does nothing
// while that list is filled. A null paragraph leaves the default attributes and insets.
void TParagraphText::Init(const TParagraphObject* paragraph) {
    text.remove();
    textRuns.clear();
    scriptRuns.clear();
    lineRanges_.clear();
    attributes = TParagraphAttributes();
    insets = TParagraphInsets();
    paragraphObject = paragraph;
    if (paragraph) {
        insets = paragraph->GetInsets();
        attributes = paragraph->GetAttributes();
    }
}

void TParagraphText::AddTextRun(TInlineText* inlineText) {
    if (!inlineText) return;
    TTextRun run;
    // The length before and after appending gives the run's half-open range: "abc" followed by
    // "de" yields [0,3) and [3,5). An empty inline yields an empty run, which the layout steps
    // past.
    run.start = text.length();
    text += inlineText->GetText();
    run.limit = text.length();
    run.owner = this;
    run.attributes = inlineText->GetFontAttributes();
    run.inlineObject = inlineText;
    textRuns.push_back(std::move(run));
}

// Runs once per Init, so all inline texts must have been added before the first call.
void TParagraphText::BuildScriptRuns() {
    if (!scriptRuns.empty()) return;
    ScriptRun walker(text.getBuffer(), 0, text.length());
    while (walker.next()) {
        TScriptRun run;
        run.start = walker.getScriptStart();
        run.limit = walker.getScriptEnd();
        run.script = walker.getScriptCode();
        scriptRuns.push_back(run);
    }
}

// Letters and explicit right-to-left controls both count. Arabic digits have a direction class of
// their own and don't make the answer true by themselves.
bool HoldsRightToLeft(const uwstring& text) {
    for (int32_t i = 0; i < text.length();) {
        // Nothing before the Hebrew block is written right to left: most texts end here.
        if (text.charAt(i) < kFirstRightToLeft) {
            ++i;
            continue;
        }
        const UChar32 c = text.char32At(i);
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
            case U_RIGHT_TO_LEFT_EMBEDDING:
            case U_RIGHT_TO_LEFT_OVERRIDE:
            case U_RIGHT_TO_LEFT_ISOLATE:
                return true;
            default:
                break;
        }
        i += U16_LENGTH(c);
    }
    return false;
}

// Looks at single characters and so needs no script runs; a character whose script lookup fails
// counts as simple.
bool HoldsComplexScript(const uwstring& text) {
    for (int32_t i = 0; i < text.length();) {
        // Every script of the complex-script table lies from the Hebrew block on.
        if (text.charAt(i) < kFirstRightToLeft) {
            ++i;
            continue;
        }
        const UChar32 c = text.char32At(i);
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_SUCCESS(status) && IsComplexScript(script)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

bool TParagraphText::HasComplexScript() {
    BuildScriptRuns();
    for (const TScriptRun& run : scriptRuns)
        if (IsComplexScript(run.script)) return true;
    return false;
}

void TParagraphText::CreateRunAreas(TParagraphArea* parent) {
    for (TTextRun& run : textRuns)
        if (run.inlineObject) run.inlineObject->CreateAreas(parent);
}

// Returns half-open ranges that adjoin and cover the whole text, or none for an empty one. Width
// is in points and the indents are in thousandths; a width of 0 or less puts everything on one
// line.
std::vector<std::pair<int32_t, int32_t>> BreakLines(TParagraphLayout& layout, const TParagraphAttributes& attributes,
                                                    float width) {
    std::vector<std::pair<int32_t, int32_t>> lines;
    const int32_t N = layout.CharCount();
    const int32_t G = layout.GlyphCount();
    const bool rtl = (attributes.BidiLevel() & 1) != 0;
    int32_t E = 0;
    while (E < N) {
        const int32_t S = E;
        if (width <= 0) {
            E = N;
        } else {
            // On the first line firstLineIndent takes the place of the indent on the starting
            // side. With width 200, first-line indent 18000, left 36000 and right 10000, a
            // left-to-right paragraph has 172 points on the first line and 154 on the others.
            const float room = lines.empty()
                                   ? width - attributes.firstLineIndent / 1000.0f -
                                         (rtl ? attributes.leftIndent : attributes.rightIndent) / 1000.0f
                                   : width - attributes.leftIndent / 1000.0f - attributes.rightIndent / 1000.0f;
            // Glyphs are walked in logical order, so the same sum works for either direction.
            // Afterwards h is the first glyph that no longer fits, or G when the rest fits.
            int32_t h = layout.CharToFirstGlyph(S);
            float sum = 0.0f;
            while (h < G && sum + layout.GlyphAdvance(h) <= room) sum += layout.GlyphAdvance(h++);
            if (sum == 0.0f && h < G) ++h;  // one glyph is taken anyway
            // For h equal to G the map's extra entry gives N. If the break found isn't past S, as
            // with a word longer than the line, the loop below takes the character of glyph h or a
            // later one, and N at the latest, so every line holds at least one character.
            E = layout.PreviousBreak(layout.GlyphToChar(h));
            // No opportunity inside the room: cut at the glyphs instead, moving forward.
            for (int32_t g = h; E <= S; ++g) E = g <= G ? layout.GlyphToChar(g) : N;
        }
        if (E > N) E = N;
        lines.emplace_back(S, E);
    }
    return lines;
}

bool TParagraphText::FontsCanBeShaped() const {
    // A font without outline tables (the standard fonts, CID fonts without a file) gives
    // the shaper no glyphs: its text would be laid out invisible.
    for (const TTextRun& run : textRuns) {
        const TFontAttributes& a = run.attributes;
        TPRT_BaseFont* font = FindFont(a.family, a.weight, a.italic != 0);
        // A font that isn't found doesn't prevent shaping, and only the main font of each run is
        // checked, not its fallbacks.
        if (font && font->GetUnitsPerEm() <= 0) return false;
    }
    return true;
}

void TParagraphText::Layout(TParagraphArea* parent) {
    lineRanges_.clear();
    if (!FontsCanBeShaped()) {
        CreateRunAreas(parent);
        return;
    }
    BuildScriptRuns();
    // The constructor sets status only when it fails.
    int32_t status = 0;
    TParagraphLayout layout(text, textRuns, scriptRuns, attributes, status);
    // A failed shaping leaves maps unbuilt: the inlines make their own areas instead.
    if (status != 0) {
        CreateRunAreas(parent);
        return;
    }
    // Without a parent the width is 0, so lineRanges_ is still filled, with one line for the whole
    // text, but no areas are made.
    const float width = parent ? static_cast<float>(parent->GetInnerWidth()) / 1000.0f : 0.0f;
    lineRanges_ = BreakLines(layout, attributes, width);
    TLineArea* previous = nullptr;
    for (size_t i = 0; i < lineRanges_.size(); ++i) {
        layout.lineStart = lineRanges_[i].first;
        layout.lineEnd = lineRanges_[i].second;
        std::unique_ptr<TLayoutLine> line = layout.ComputeVisualRuns();
        if (!parent) continue;
        TLineArea* area = parent->CreateLineArea(i == 0);
        if (!area) continue;
        area->AddRuns(attributes, parent, std::move(line));
        // Each area is marked as followed, and the last one actually created is corrected after
        // the loop, since a later line may get no area.
        area->SetFollowedByLine(true);
        previous = area;
    }
    if (previous) previous->SetFollowedByLine(false);
}

// Built on the first call and shared afterwards. Chinese has entries with a country suffix,
// because its code depends on the country.
const TLanguageMap& LanguageMap() {
    static const TLanguageMap map = [] {
        TLanguageMap m(500, 75);
        static const struct {
            const char16_t* key;
            int32_t code;
        } entries[] = {
            {u"afr", 30}, {u"ara", 1},  {u"asm", 2},  {u"bel", 31}, {u"ben", 3},  {u"bod", 69}, {u"bul", 32},
            {u"cat", 33}, {u"ces", 36}, {u"che", 34}, {u"cop", 35}, {u"cym", 71}, {u"dan", 37}, {u"deu", 38},
            {u"dzo", 39}, {u"ell", 40}, {u"eng", 41}, {u"est", 43}, {u"eus", 44}, {u"fas", 4},  {u"fin", 45},
            {u"fra", 46}, {u"gle", 47}, {u"guj", 5},  {u"hau", 48}, {u"heb", 7},  {u"hin", 6},  {u"hrv", 49},
            {u"hun", 50}, {u"hye", 51}, {u"ind", 52}, {u"ita", 53}, {u"jpn", 9},  {u"kan", 10}, {u"kas", 13},
            {u"khm", 54}, {u"kok", 11}, {u"kor", 12}, {u"mal", 16}, {u"mar", 15}, {u"mlt", 56}, {u"mni", 17},
            {u"mon", 55}, {u"nep", 57}, {u"ori", 18}, {u"pol", 60}, {u"por", 61}, {u"pus", 59}, {u"ron", 62},
            {u"rus", 63}, {u"san", 19}, {u"sin", 21}, {u"slk", 64}, {u"snd", 20}, {u"slv", 65}, {u"spa", 42},
            {u"sqi", 66}, {u"srp", 67}, {u"swe", 68}, {u"syr", 22}, {u"tam", 23}, {u"tel", 24}, {u"tha", 25},
            {u"tur", 70}, {u"urd", 26}, {u"yid", 8},  {u"zho", 28}, {u"zho_CHN", 28}, {u"zho_HKG", 28},
            {u"zho_MAC", 29}, {u"zho_SGP", 28}, {u"zho_TWN", 29},
        };
        for (const auto& e : entries) m.Put(uwstring(e.key), e.code);
        return m;
    }();
    return map;
}

// Only Chinese adds the country to the key: Taiwan gives "zho_TWN" and 29, while Chinese without a
// country gives "zho" and 28. For other languages the country is ignored, and a null locale gives
// 0.
int32_t GetLanguageCode(const icu::Locale* locale) {
    if (!locale) return 0;
    uwstring key = uwstring::fromUTF8(locale->getISO3Language());
    const char* country = locale->getISO3Country();
    if (key == uwstring(u"zho") && country && *country) key += uwstring(u"_") + uwstring::fromUTF8(country);
    return LanguageMap().Lookup(key, 0);
}

}  // namespace qvt
