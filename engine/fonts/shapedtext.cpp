/*
 * Turns a stretch of text into positioned glyphs with HarfBuzz. TShapedText::Shape clamps the
 * range, asks ScriptRun for its script and passes both to ShapeRun, which fills the glyph, cluster
 * and position arrays in one pass over the shaper's result. GetGlyphRun later reads those arrays
 * and shifts x so that the run starts at zero. After a successful shaping n glyphs go with n
 * clusters and 2n + 2 coordinates.
 */
#include "fonts/shapedtext.h"

#include <unicode/uscript.h>

#include "fonts/fontinstance.h"
#include "fonts/scriptrun.h"

namespace qvt {

// Crosses from ICU to HarfBuzz by the four-letter script name, such as Latn. A negative code,
// which Shape passes for an empty range, gives HB_SCRIPT_INVALID.
hb_script_t ShapingScript(int32_t icuScript) {
    if (icuScript < 0) return HB_SCRIPT_INVALID;
    const char* tag = uscript_getShortName(static_cast<UScriptCode>(icuScript));
    return tag ? hb_script_from_string(tag, -1) : HB_SCRIPT_INVALID;
}

hb_language_t ShapingLanguage() {
    const icu::Locale* locale = GetCurrentLocale();
    const char* language = (locale ? *locale : icu::Locale::getDefault()).getLanguage();
    return language && *language ? hb_language_from_string(language, -1) : HB_LANGUAGE_INVALID;
}

bool ShapeRun(const uwstring& text, int32_t start, int32_t count, TPRTFontInstance& instance, bool rightToLeft,
              hb_script_t script, std::vector<uint32_t>& glyphs, std::vector<float>& positions,
              std::vector<int32_t>& clusters) {
    glyphs.clear();
    positions.clear();
    clusters.clear();
    // One buffer reused for every run: the engine runs on one thread.
    static hb_buffer_t* const buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    // The whole text is context, so joining forms see their neighbours across runs.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.getBuffer()), text.length(),
                        static_cast<unsigned>(start), count);
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (script != HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, ShapingLanguage());
    // Fills in only what is still unset, such as a script that was not known; the direction set
    // above stays.
    hb_buffer_guess_segment_properties(buffer);
    // On this path the three output vectors are still empty from the clears at the top.
    if (!hb_buffer_allocation_successful(buffer)) {
        hb_buffer_reset(buffer);
        return false;
    }
    hb_shape(instance.GetHbFont(), buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    glyphs.resize(n);
    clusters.resize(n);
    positions.resize(2 * static_cast<size_t>(n) + 2);
    // Font units to points: the shaping font is scaled to units per em.
    const float toPoints = instance.xUnitsToPoints(1.0f);
    // The pen adds up in whole font units and is scaled only when stored, so rounding does not
    // build up along the run. Advances of 500 and 600 put the glyphs at 0 and 500 and the end at
    // 1100. Offsets move a glyph but not the pen, and y changes sign because HarfBuzz counts it
    // upward.
    int64_t penX = 0, penY = 0;
    for (unsigned i = 0; i < n; ++i) {
        glyphs[i] = info[i].codepoint;
        clusters[i] = static_cast<int32_t>(info[i].cluster);
        positions[2 * i] = static_cast<float>(penX + pos[i].x_offset) * toPoints;
        positions[2 * i + 1] = -static_cast<float>(penY + pos[i].y_offset) * toPoints;
        penX += pos[i].x_advance;
        penY += pos[i].y_advance;
    }
    positions[2 * n] = static_cast<float>(penX) * toPoints;
    positions[2 * n + 1] = -static_cast<float>(penY) * toPoints;
    return true;
}

TShapedText& TShapedText::Shape(const uwstring& source, int32_t start, int32_t count, TPRTFontInstance* instance,
                                int32_t dir, int32_t& status) {
    Free();
    text = source;
    fontInstance = instance;
    direction = dir;
    // Status is written only on failure, so the caller has to set it to 0 beforehand.
    if (!instance) {
        status = kShapeNoFont;
        return *this;
    }
    if (start < 0) start = 0;
    if (start > text.length()) start = text.length();
    // A negative count means up to the end of the text. Comparing with the remaining length avoids
    // the overflow that start + count could have.
    if (count < 0 || count > text.length() - start) count = text.length() - start;
    ScriptRun run(text.getBuffer(), start, count);
    // The script of the first run serves the whole range.
    const int32_t script = run.next() ? run.getScriptCode() : -1;
    if (!ShapeRun(text, start, count, *instance, (dir & 1) != 0, ShapingScript(script), glyphs, positions,
                  charIndices))
        status = kShapeNoMemory;
    return *this;
}

void TShapedText::GetGlyphRun(uwstring& glyphText, std::vector<int32_t>& indices,
                              std::vector<std::pair<float, float>>& pos) const {
    const size_t n = glyphs.size();
    glyphText.remove();
    for (uint32_t g : glyphs) glyphText += static_cast<char16_t>(g & 0xFFFF);
    indices.assign(charIndices.begin(), charIndices.end());
    pos.resize(n);
    // With first x values of 1.5 and 7.5 the result is 0 and 6; y is not shifted. An empty run has
    // no positions to read.
    const float x0 = n ? positions[0] : 0.0f;
    for (size_t i = 0; i < n; ++i) pos[i] = {positions[2 * i] - x0, positions[2 * i + 1]};
}

void TShapedText::Free() {
    glyphs.clear();
    positions.clear();
    charIndices.clear();
    text.remove();
}

}  // namespace qvt
