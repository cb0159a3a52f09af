/*
 * Connects a font at one size to HarfBuzz and shares such instances through the font registry. The
 * constructor builds a face that reads raw tables through getFontTable, and a sub font whose
 * callbacks take glyphs and advances from the instance. Shaping runs in font units; xUnitsToPoints
 * brings in the size afterwards. Tables load on demand into tables_, and the HarfBuzz blobs and
 * hmtxTable_ point into that cache, so it must outlive the face. GetFontInstance makes one
 * instance per font key and rounded size.
 */
#include "fonts/fontinstance.h"

#include <cmath>

#include "fonts/fontbase.h"
#include "fonts/fontbytes.h"
#include "fonts/fontinfo.h"

namespace qvt {

namespace {

// HarfBuzz calls this when it needs a table. Tag 0 asks for the whole font file, which is not
// offered, so it gets the empty blob just as a missing table does.
hb_blob_t* ReferenceTable(hb_face_t*, hb_tag_t tag, void* data) {
    const auto* instance = static_cast<const TPRTFontInstance*>(data);
    const std::string* table = tag ? instance->getFontTable(static_cast<uint32_t>(tag)) : nullptr;
    if (!table) return hb_blob_get_empty();
    // The bytes stay in the instance's cache for as long as the face lives.
    return hb_blob_create(table->data(), static_cast<unsigned>(table->size()), HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
}

hb_bool_t NominalGlyph(hb_font_t*, void* data, hb_codepoint_t unicode, hb_codepoint_t* glyph, void*) {
    *glyph = static_cast<const TPRTFontInstance*>(data)->mapCharToGlyph(static_cast<UChar32>(unicode));
    // Glyph 0 is reported as not found, which lets HarfBuzz try other ways to show the character.
    return *glyph != 0;
}

hb_position_t HAdvance(hb_font_t*, void* data, hb_codepoint_t glyph, void*) {
    return static_cast<hb_position_t>(static_cast<const TPRTFontInstance*>(data)->GlyphAdvanceUnits(glyph));
}

// The batch forms save a call through HarfBuzz per character and per glyph. Strides are
// in bytes.
unsigned NominalGlyphs(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* unicode, unsigned unicodeStride,
                       hb_codepoint_t* glyph, unsigned glyphStride, void*) {
    const auto* instance = static_cast<const TPRTFontInstance*>(data);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t g = instance->mapCharToGlyph(static_cast<UChar32>(*unicode));
        // The result is the number of leading characters mapped. If the third of five has no
        // glyph, this returns 2 and HarfBuzz handles that character itself.
        if (!g) return i;
        *glyph = g;
        unicode = reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(unicode) + unicodeStride);
        glyph = reinterpret_cast<hb_codepoint_t*>(reinterpret_cast<char*>(glyph) + glyphStride);
    }
    return count;
}

void HAdvances(hb_font_t*, void* data, unsigned count, const hb_codepoint_t* glyph, unsigned glyphStride,
               hb_position_t* advance, unsigned advanceStride, void*) {
    const auto* instance = static_cast<const TPRTFontInstance*>(data);
    for (unsigned i = 0; i < count; ++i) {
        *advance = static_cast<hb_position_t>(instance->GlyphAdvanceUnits(*glyph));
        glyph = reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(glyph) + glyphStride);
        advance = reinterpret_cast<hb_position_t*>(reinterpret_cast<char*>(advance) + advanceStride);
    }
}

// One immutable callback table serves all instances; the instance itself arrives as the data
// pointer given to hb_font_set_funcs.
hb_font_funcs_t* EngineFontFuncs() {
    static hb_font_funcs_t* funcs = [] {
        hb_font_funcs_t* f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, NominalGlyph, nullptr, nullptr);
        hb_font_funcs_set_nominal_glyphs_func(f, NominalGlyphs, nullptr, nullptr);
        hb_font_funcs_set_glyph_h_advance_func(f, HAdvance, nullptr, nullptr);
        hb_font_funcs_set_glyph_h_advances_func(f, HAdvances, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

TPRTFontInstance::TPRTFontInstance(TPRT_BaseFont* font, float size) : size(size), font(font) {
    if (const std::string* cmap = getFontTable(FontTag("cmap"))) cmapMapper = CMAPMapper::CreateMapper(*cmap);
    // The face keeps this pointer for later table requests, so the object must stay at its
    // address; copying is deleted.
    hbFace_ = hb_face_create_for_tables(ReferenceTable, this, nullptr);
    const int32_t upem = getUnitsPerEM();
    hb_face_set_upem(hbFace_, upem > 0 ? static_cast<unsigned>(upem) : 1000u);
    hbParent_ = hb_font_create(hbFace_);
    const int scale = upem > 0 ? upem : 1000;
    // A scale equal to the units per em makes HarfBuzz positions come out in font units: at 2048
    // units an advance of 1024 stays 1024. Without a usable value, both the face and the scale
    // take 1000.
    hb_font_set_scale(hbParent_, scale, scale);
    // Layout tables and glyph extents from HarfBuzz's own reader; cmap and advances ours.
    hbFont_ = hb_font_create_sub_font(hbParent_);
    hb_font_set_funcs(hbFont_, EngineFontFuncs(), this, nullptr);
    hb_font_set_scale(hbFont_, scale, scale);
}

// The body runs before the members are destroyed, so tables_ still holds the bytes while the face
// goes. A reference to the HarfBuzz font kept elsewhere would outlast those bytes.
TPRTFontInstance::~TPRTFontInstance() {
    hb_font_destroy(hbFont_);
    hb_font_destroy(hbParent_);
    hb_face_destroy(hbFace_);
}

const char* TPRTFontInstance::getFontTable(int32_t tag, int32_t& length) const {
    length = 0;
    return font ? font->GetFontData(tag, length) : nullptr;
}

const std::string* TPRTFontInstance::getFontTable(uint32_t tag) const {
    if (!font) return nullptr;
    auto it = tables_.find(tag);
    // A missing table is cached too, as an empty optional, so the font is asked once per tag. Map
    // entries do not move when others are added, which keeps earlier pointers valid.
    if (it == tables_.end()) it = tables_.emplace(tag, font->LoadFontData(tag)).first;
    return it->second ? &*it->second : nullptr;
}

int32_t TPRTFontInstance::getUnitsPerEM() const { return font ? font->GetUnitsPerEm() : 0; }

// Reads the glyph count from maxp and the number of full metrics from hhea once, at the first
// advance request. A missing table leaves its count at 0, which makes the advances 0.
void TPRTFontInstance::LoadMetrics() const {
    if (metricsLoaded_) return;
    if (const std::string* maxp = getFontTable(FontTag("maxp"))) glyphCount_ = static_cast<uint16_t>(ReadBE16(*maxp, 4));
    if (const std::string* hhea = getFontTable(FontTag("hhea")))
        longMetricCount_ = static_cast<uint16_t>(ReadBE16(*hhea, 34));
    hmtxTable_ = getFontTable(FontTag("hmtx"));
    // Never index beyond the metrics the table really holds.
    if (hmtxTable_ && longMetricCount_ * 4u > hmtxTable_->size())
        longMetricCount_ = static_cast<uint16_t>(hmtxTable_->size() / 4);
    metricsLoaded_ = true;
}

uint32_t TPRTFontInstance::GlyphAdvanceUnits(uint32_t glyph) const {
    if (glyph >= 0xFFFE || !font) return 0;
    LoadMetrics();
    if (!hmtxTable_ || glyph >= glyphCount_ || longMetricCount_ == 0) return 0;
    // Glyphs past the full metrics share the last advance. With 3 metrics, glyph 7 uses entry 2,
    // at byte 8.
    const uint32_t entry = glyph < longMetricCount_ ? glyph : longMetricCount_ - 1u;
    return ReadBE16(*hmtxTable_, entry * 4u);
}

// 1024 units at size 12 with 2048 units per em give 6 points. An unknown em gives 0, avoiding a
// division by zero.
float TPRTFontInstance::xUnitsToPoints(float units) const {
    const int32_t upem = getUnitsPerEM();
    return upem > 0 ? units * size / static_cast<float>(upem) : 0.0f;
}

void TPRTFontInstance::getGlyphAdvance(uint32_t glyph, float& x, float& y) const {
    x = xUnitsToPoints(static_cast<float>(GlyphAdvanceUnits(glyph)));
    y = 0.0f;
}

int32_t TPRTFontInstance::getAscent() const { return font ? font->GetMetric(kMetricAscent, size) : 0; }
int32_t TPRTFontInstance::getDescent() const { return font ? font->GetMetric(kMetricDescent, size) : 0; }
int32_t TPRTFontInstance::getLeading() const { return font ? font->GetMetric(kMetricLineGap, size) : 0; }
int32_t TPRTFontInstance::getLineHeight() const { return font ? font->GetMetric(kMetricLineHeight, size) : 0; }

// A plain function as deleter lets the registry hold instances while its header only
// forward-declares the class.
void DeleteFontInstance(TPRTFontInstance* instance) { delete instance; }

// The returned instance belongs to the registry, so callers must not delete it or use it after a
// reset.
TPRTFontInstance* GetFontInstance(float size, TPRT_BaseFont* font) {
    if (!font) return nullptr;
    const double scaled = static_cast<double>(size) * 1000.0;
    // Rounds halves away from zero: 12000.5 becomes 12001 and -0.5 becomes -1. Sizes that round
    // alike share the instance made for the first of them.
    const auto milli = static_cast<int64_t>(scaled < 0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5));
    const uwstring key = uwstring::fromUTF8(font->GetFontKey() + "_" + std::to_string(milli));
    TPRTFontInfo& registry = FontRegistry();
    if (TPRTFontInstance* cached = registry.FindInstance(key)) return cached;
    return registry.StoreInstance(
        key, TPRTFontInfo::TInstanceHolder(new TPRTFontInstance(font, size), DeleteFontInstance));
}

}  // namespace qvt
