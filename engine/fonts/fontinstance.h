// A font at one size as the shaper sees it: characters map to glyphs through the font's
// Unicode cmap, advances come from its horizontal metrics, and the raw tables feed a
// HarfBuzz face for the layout tables (GSUB, GPOS, GDEF). Distances are points.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <hb.h>
#include <unicode/umachine.h>

#include "fonts/cmapmapper.h"

namespace qvt {

class TPRT_BaseFont;

class TPRTFontInstance {
public:
    TPRTFontInstance(TPRT_BaseFont* font, float size);
    ~TPRTFontInstance();
    TPRTFontInstance(const TPRTFontInstance&) = delete;
    TPRTFontInstance& operator=(const TPRTFontInstance&) = delete;

    // The font's GetFontData: the bytes and their length, or null and 0.
    const char* getFontTable(int32_t tag, int32_t& length) const;
    // The font's LoadFontData, cached for the instance's life; null when absent.
    const std::string* getFontTable(uint32_t tag) const;
    int32_t getUnitsPerEM() const;
    // 0 when the character has no glyph or the font no Unicode cmap.
    uint32_t mapCharToGlyph(UChar32 ch) const {
        if (!cmapMapper) return 0;
        return ch >= 0 && ch < 256 ? cmapMapper->MapLatin1(ch) : cmapMapper->MapChar(ch);
    }
    // (hmtx advance × size / unitsPerEm, 0); (0, 0) for a glyph the font does not have.
    void getGlyphAdvance(uint32_t glyph, float& x, float& y) const;
    bool getGlyphPoint(uint32_t, int32_t, float&, float&) const { return false; }
    float getXPixelsPerEm() const { return size; }
    float getYPixelsPerEm() const { return size; }
    float getScaleFactorX() const { return 1.0f; }
    float getScaleFactorY() const { return 1.0f; }
    float xUnitsToPoints(float units) const;
    // Thousandths of a point at the instance's size.
    int32_t getAscent() const;
    int32_t getDescent() const;
    int32_t getLeading() const;
    int32_t getLineHeight() const;

    // Advance of a glyph in font units (what the shaper's font reports).
    uint32_t GlyphAdvanceUnits(uint32_t glyph) const;
    // The shaping font: scaled to font units, so shaped positions are font units.
    hb_font_t* GetHbFont() const { return hbFont_; }

    float size;
    TPRT_BaseFont* font;
    std::unique_ptr<CMAPMapper> cmapMapper;

private:
    void LoadMetrics() const;

    mutable std::map<uint32_t, std::optional<std::string>> tables_;
    mutable const std::string* hmtxTable_ = nullptr;
    mutable uint16_t glyphCount_ = 0;
    mutable uint16_t longMetricCount_ = 0;
    mutable bool metricsLoaded_ = false;
    hb_face_t* hbFace_ = nullptr;
    hb_font_t* hbParent_ = nullptr;
    hb_font_t* hbFont_ = nullptr;
};

// The registry's shared instance of the font at that size (null for no font); the registry
// keeps it until it is reset.
TPRTFontInstance* GetFontInstance(float size, TPRT_BaseFont* font);
void DeleteFontInstance(TPRTFontInstance* instance);

// Four characters packed big-endian.
constexpr uint32_t FontTag(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

}  // namespace qvt
