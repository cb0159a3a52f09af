// The abstract font of the engine and a font's resource in one output document. The font
// kinds (built-in, Type 1, TrueType, CJK) derive from TPRT_BaseFont; the per-format
// resources (PDF, PostScript) derive from TDRV_Font.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "api/uwstring.h"
#include "output/keyedtables.h"
#include "output/outdoc.h"

namespace qvt {

class TPRT_BaseFont;
class TPDFDocument;
class TPDFFont;
class TPSDocument;
class TPSFont;

// One glyph a document used: id, advance in font units, code point, a spare word.
struct TGlyph {
    int32_t glyphId = 0;
    int32_t advance = 0;
    int32_t codePoint = 0;
    int32_t reserved = 0;
};

// A font as a resource of one output document; lives no longer than its document.
class TDRV_Font {
public:
    TDRV_Font(TDRV_Document* document, TPRT_BaseFont* font, bool subset);
    TDRV_Font(const TDRV_Font&) = delete;
    TDRV_Font& operator=(const TDRV_Font&) = delete;
    virtual ~TDRV_Font();
    // The output kind of the resource (TDRV_Document::Kind).
    virtual int32_t GetKind() const = 0;

    // Records a glyph (replacing an earlier record of the id).
    void AddGlyph(int32_t glyphId, int32_t entryGlyphId, int32_t advance, int32_t codePoint);

    TDRV_Document* document;
    TPRT_BaseFont* font;
    uint8_t usedCodes[256];
    TInt32HashTable<int32_t> usedCids;
    TInt32HashTable<TGlyph*> glyphs;
    int32_t maxGlyphIndex = 0;
};

// One piece of a text set in one font (built by BuildFontRuns).
struct TFontRun {
    uwstring text;
    uwstring text2;
    std::vector<int32_t> values1;
    std::vector<int32_t> values2;
    uwstring text3;
    uwstring text4;
    int32_t width = 0;       // layout units
    int32_t lineHeight = 0;  // metric 0 at the size
    int32_t ascent = 0;      // metric 1 at the size
    TPRT_BaseFont* font = nullptr;
    double size = 0.0;
    int32_t word = 0;

    int32_t GetScaledTextWidth(const uwstring& text) const;
};

// Metric kinds of GetMetric (thousandths of an em times the size, rounded).
enum TFontMetric : int32_t {
    kMetricLineHeight = 0,
    kMetricAscent = 1,
    kMetricCapHeight = 2,
    kMetricDescent = 3,
    kMetricItalicAngle = 4,
    kMetricBBoxLeft = 5,
    kMetricBBoxBottom = 6,
    kMetricBBoxRight = 7,
    kMetricBBoxTop = 8,
    kMetricHheaAscender = 9,
    kMetricHheaDescender = 10,
    kMetricLineGap = 11,
    kMetricMaxAdvance = 12,
    kMetricUnderlinePosition = 13,
    kMetricUnderlineThickness = 14,
    kMetricStrikeoutPosition = 15,
    kMetricStrikeoutThickness = 16,
};

// Widths are thousandths of an em for a size of 1 unless a name says otherwise.
class TPRT_BaseFont {
public:
    TPRT_BaseFont();
    TPRT_BaseFont(const TPRT_BaseFont&) = delete;
    TPRT_BaseFont& operator=(const TPRT_BaseFont&) = delete;

    // --- virtual operations, in slot order ---
    virtual int32_t GetCharWidth(int32_t code, UChar32 unicode, const std::string& glyphName) = 0;
    virtual ~TPRT_BaseFont();
    virtual bool HasGlyph(UChar32) { return true; }
    virtual bool IsEmbedded() { return embed != 0; }
    virtual void WritePSResource(TPSDocument* document, TPSFont* resource) = 0;
    virtual void WritePDFFont(TPDFDocument* document, TPDFFont* resource) = 0;
    virtual int32_t GetMetric(int32_t kind, double size) = 0;
    virtual int32_t GetWeight() = 0;
    virtual bool IsItalic() = 0;
    // The name of the font's 8-bit encoding as the text encodings know it ("Cp1252", ...).
    virtual void GetFontName(std::string& result) = 0;
    virtual bool CanEncode(UChar32 unicode) = 0;
    // Width of the leading part the font can show; stop is the first index it cannot (-1).
    virtual int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) = 0;
    virtual int32_t GetStringWidth(const uwstring& text) = 0;
    virtual int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                  std::vector<int32_t>& widths) = 0;
    virtual const char* GetFontData(int32_t selector, int32_t& length) {
        (void)selector;
        length = 0;
        return nullptr;
    }
    virtual std::optional<std::string> LoadFontData(uint32_t tag) {
        (void)tag;
        return std::nullopt;
    }
    virtual int32_t GetUnitsPerEm() { return 0; }
    // Splits a text over the fallback list into runs; returns the total width in layout
    // units for a size in points.
    virtual int32_t BuildFontRuns(double size, const uwstring& text, std::vector<TFontRun>& runs) = 0;
    virtual void SplitByFontCoverage(const uwstring& text, std::vector<int32_t>& widths) = 0;

    // --- non-virtual operations ---
    void BuildWidthTable();
    const std::string& GetFontKey();
    std::string GetResourceName(bool preferAlternate) const;
    void SetAlias(const std::string& name) { configuredFamily = name; }
    int32_t GetUnicodeCharWidth(UChar32 unicode);
    std::string EncodeTextForFont(TDRV_Document* document, const uwstring& text);
    std::string EncodeGlyphsForFont(TDRV_Document* document, const uwstring& glyphs, const uwstring& text,
                                    const std::vector<int32_t>& clusters, int32_t start, int32_t end);

    // --- fields ---
    uint8_t failed = 0;
    int16_t fontKind = -1;  // 0 Type 1 or built-in, 1 TrueType, 2 CJK, 3 TrueType Unicode
    std::string registryKey;
    std::string subsetFontName;
    std::string baseFontName;
    std::string taggedName;
    std::string postScriptName;
    std::string familyName;
    std::string resourceName;
    std::string windowsName;
    std::string configuredFamily;
    int32_t configuredWeight = -1;
    int32_t configuredItalic = -1;
    double lineHeightFactor = 1.2;
    int32_t underlineOffset = -100;
    int32_t underlineThickness = 50;
    int32_t strikeoutOffset = 300;
    int32_t strikeoutThickness = 50;
    uint8_t isSymbolic = 1;
    uint8_t isCp1252 = 0;
    uint8_t embed = 0;
    uint8_t subset = 0;
    int32_t codeWidths[256] = {};
    std::string codeGlyphNames[256];
    char16_t codeChars[256] = {};
    std::string fontFileData;  // a whole font file held in memory
    std::vector<TPRT_BaseFont*> fallbackFonts;
    // Keyed by output document: its resource for this font, or NoFontResource().
    TPtrHashTable<TDRV_Font*> documentResources;
};

// --- the structural parts every font kind shares ---

inline TPRT_BaseFont::TPRT_BaseFont() : documentResources(500) { fallbackFonts.push_back(this); }

inline TPRT_BaseFont::~TPRT_BaseFont() {
    // Each resource unregisters itself while it is deleted, so take them out first.
    std::vector<TDRV_Font*> resources;
    documentResources.GetValues(resources);
    documentResources.Clear();
    for (TDRV_Font* resource : resources)
        if (resource && resource != NoFontResource()) delete resource;
}

inline TDRV_Font::TDRV_Font(TDRV_Document* document, TPRT_BaseFont* font, bool subset)
    : document(document), font(font), usedCids(500), glyphs(500) {
    std::fill(std::begin(usedCodes), std::end(usedCodes), subset ? 0 : 1);
    // Registered at once, so the document frees the resource even if it is never collected.
    if (document) document->AddFontResource(this);
}

inline TDRV_Font::~TDRV_Font() {
    if (font && document) font->documentResources.Remove(document);
    if (document) document->ForgetFontResource(this);
    glyphs.ForEach([](int32_t, TGlyph* glyph) { delete glyph; });
}

inline void TDRV_Font::AddGlyph(int32_t glyphId, int32_t entryGlyphId, int32_t advance, int32_t codePoint) {
    bool replaced = false;
    TGlyph* old = glyphs.Put(glyphId, new TGlyph{entryGlyphId, advance, codePoint, 0}, nullptr, replaced);
    delete old;
    if (glyphId > maxGlyphIndex && glyphId < 0xFFFE) maxGlyphIndex = glyphId;
}

}  // namespace qvt
