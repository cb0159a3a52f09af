// The abstract font of the engine and a font's resource in one output document. The font
// kinds (built-in, Type 1, TrueType, CJK) derive from TPRT_BaseFont; the per-format
// resources (PDF, PostScript) derive from TDRV_Font.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "api/uwstring.h"
#include "output/keyedtables.h"
#include "output/outdoc.h"

namespace qvt {

// Names taken from font files are cut to this (the longest PostScript name fonts may carry):
// PostScript interpreters stop on names much longer.
constexpr size_t kMaxFontNameBytes = 63;

class TPRT_BaseFont;
class TDRV_Font;
class TPDFFont;
class TPSFont;
class IPDFFontDocument;
class IPSFontDocument;

// One glyph: id, advance in 1/1000 em, code point (or the character code a cmap entry was
// read for), a spare word. A document's resource records the glyphs it used in these; the
// TrueType character tables hold one per mapped code.
// Whether glyph stands alone for one zero-width format character (a direction mark, a
// joiner) of text: such a glyph is not drawn, so it gives no text of its own.
// A text in an 8-bit font's encoding, "?" standing for each character the encoding cannot
// hold; a NUL is left out unless kept (as a zero byte, for measuring).
std::string EncodeWithQuestionMarks(const uwstring& text, const std::string& encoding, bool keepNul);
bool IsLoneFormatCharacter(const uwstring& text, const std::vector<int32_t>& clusters, int32_t glyph);
// Two-byte codes as the string operand that shows them in the document's format.
std::string TwoByteCodesOperand(const std::vector<uint16_t>& codes, const TDRV_Document* document);
// For each of the first n glyphs of a shaped run, the text its cluster must copy as when the
// glyph's recorded text cannot give it (empty when it can): the cluster runs from its first
// character up to the next cluster's first character (allClusters: every glyph of the run,
// also those not drawn). Glyphs of one cluster share it.
std::vector<std::u32string> ClusterCopyTexts(const uwstring& glyphs, const uwstring& text,
                                             const std::vector<int32_t>& clusters,
                                             const std::vector<int32_t>& allClusters, int32_t n,
                                             const TDRV_Font* resource);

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
    bool HasGlyphRecord(int32_t glyphId) const { return glyphs.Contains(glyphId); }

    TDRV_Document* document;
    TPRT_BaseFont* font;
    uint8_t usedCodes[256];
    TInt32HashTable<int32_t> usedCids;
    TInt32HashTable<TGlyph*> glyphs;
    // The characters of glyphs shaped from more than one (ligatures, conjuncts), by id.
    std::map<int32_t, std::u32string> glyphTexts;
    int32_t maxGlyphIndex = 0;
    // What the document's pages select the font by, unique within the document.
    std::string name;
};

// How a font is used by one output document: through a resource object, by a GVX
// document (which needs none), or by a PostScript document without a resource object.
struct TFontUse {
    enum Kind : uint8_t { Resource = 0, GvxDocument = 1, PSWithoutResource = 2 };
    TFontUse() = default;
    TFontUse(TDRV_Font* r) : resource(r) {}  // NOLINT: a resource object is a use of its kind
    TFontUse(Kind k, TDRV_Font* r) : kind(k), resource(r) {}
    Kind kind = Resource;
    TDRV_Font* resource = nullptr;  // set for Resource only; owned by the document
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

// Half away from zero: how every metric and width scaled to a size is rounded.
int32_t RoundHalfAway(double value);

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
    // document is null when the caller has no PostScript document to write into.
    virtual void WritePSResource(IPSFontDocument* document, TPSFont* resource) = 0;
    virtual void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) = 0;
    virtual int32_t GetMetric(int32_t kind, double size) = 0;
    virtual int32_t GetWeight() = 0;
    virtual bool IsItalic() = 0;
    // The name of the font's 8-bit encoding as the text encodings know it ("Cp1252",
    // "MacRoman", "UnicodeBig", "Identity-H", ...).
    virtual void GetEncodingName(std::string& result) = 0;
    // The name PostScript pages select the font by and its resource defines.
    virtual std::string GetPSFontName();
    // The name a PostScript document selects the font by and defines it under: its
    // resource's when it has one.
    std::string PSFontNameIn(const TDRV_Document* document);
    std::string PSFontNameOf(const TDRV_Font* resource);
    // Default: direct Latin or encoding mode over the 256-entry width table.
    virtual bool CanEncode(UChar32 unicode);
    // Width of the leading part the font can show; stop is the first index it cannot (-1).
    virtual int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count);
    virtual int32_t GetStringWidth(const uwstring& text);
    virtual int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                  std::vector<int32_t>& widths);
    virtual const char* GetFontData(int32_t selector, int32_t& length) {
        (void)selector;
        length = 0;
        return nullptr;
    }
    // The bytes of the table with that tag (packed big-endian, 0x68656164 is "head").
    virtual std::optional<std::string> LoadFontData(uint32_t tag) {
        (void)tag;
        return std::nullopt;
    }
    virtual int32_t GetUnitsPerEm() { return 0; }
    // Splits a text over the fallback list into runs; returns the total width in layout
    // units for a size in points.
    virtual int32_t BuildFontRuns(double size, const uwstring& text, std::vector<TFontRun>& runs);
    // One width per shown character, over the fallback list; "?" for what no font shows.
    virtual void SplitByFontCoverage(const uwstring& text, std::vector<int32_t>& widths);

    // --- non-virtual operations ---
    // The PostScript name of the font (the name page content selects it by).
    std::string GetFontName() const { return baseFontName.empty() ? postScriptName : baseFontName; }
    void BuildWidthTable();
    // The registry key as 8-bit text, computed once.
    const std::string& GetFontKey();
    const std::string& GetRegistryKey() { return GetFontKey(); }
    std::string GetResourceName(bool preferAlternate) const;
    void SetAlias(const std::string& name) { configuredFamily = name; }
    int32_t GetUnicodeCharWidth(UChar32 unicode);
    // The string operand that shows the text in this font in that document; records the use.
    std::string EncodeTextForFont(TDRV_Document* document, const uwstring& text);
    // The operand for the shaped glyphs [start, end); clusters map glyphs to text indices.
    std::string EncodeGlyphsForFont(TDRV_Document* document, const uwstring& glyphs, const uwstring& text,
                                    const std::vector<int32_t>& clusters, int32_t start, int32_t end);
    // The use recorded for a document, or none when the font is not used there.
    std::optional<TFontUse> FindUse(const TDRV_Document* document) const;
    // The code a CJK font records for a UTF-16 unit it encodes (the unit itself here).
    virtual int32_t CidForUnit(char16_t unit) { return unit; }
    // The resource made for the document, or null (none yet, or a use without one).
    TDRV_Font* FindResource(const TDRV_Document* document) const;
    // Records a use without a resource (GVX, or PostScript without a resource object).
    void MarkUse(TDRV_Document* document, TFontUse::Kind kind);
    // The document's resource for this font, made on first use (PDF and PostScript
    // documents only; null for any other kind).
    TDRV_Font* GetOrCreateResource(TDRV_Document* document, bool subsetting);
    // Code of a character in direct Latin mode; false when it has none.
    static bool DirectLatinCode(UChar32 unicode, uint8_t& code);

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
    // Keyed by output document.
    TPtrHashTable<TFontUse> documentResources;
};

// "Cp1252" for WinAnsi names and the empty name, "MacRoman" for MacRoman names.
std::string NormalizeEncodingName(const std::string& name);
// The PDF /Encoding name of an encoding name.
std::string PDFEncodingName(const std::string& name);
inline std::string PdfEncodingName(const std::string& name) { return PDFEncodingName(name); }

// Six letters A-Z from the subset-tag generator, "+", then the name.
std::string MakeSubsetTag(const std::string& name);
// Seeds the subset-tag generator (the library seeds it with the time once; tests with a
// fixed value to get repeatable tags).
void SeedSubsetTags(uint32_t seed);

}  // namespace qvt
