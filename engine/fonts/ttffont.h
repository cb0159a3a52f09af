// TrueType and OpenType font files (also members of collections): the table directory,
// names, global metrics, advance widths and character-to-glyph tables, read once when the
// font is made. TPRT_TTFFont is the 8-bit kind; TPRT_TTFFontUnicode addresses glyphs by id
// ("Identity-H" and "Identity-V").
#pragma once

#include <cstdint>
#include <istream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fonts/fontbase.h"

namespace qvt {

// One entry of the table directory.
struct TTableLocation {
    uint32_t checksum = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// A character-to-glyph table: code to glyph record (TGlyph: glyph id, advance in 1/1000
// em, the code as read).
struct TGlyphTable {
    bool present = false;
    // Sorted by code, one record per code (a later record of a code replaces an earlier one).
    std::vector<std::pair<uint32_t, TGlyph>> entries;

    const TGlyph* Find(uint32_t code) const {
        const uint32_t page = code >> 8;
        if (page >= pageSlot.size() || pageSlot[page] == kNoPage) return nullptr;
        const int32_t index = slots[size_t{pageSlot[page]} * 256 + (code & 0xFF)];
        return index < 0 ? nullptr : &entries[static_cast<size_t>(index)].second;
    }
    // Sorts the records as read, keeps the last record of each code and indexes them.
    void Finish();

private:
    static constexpr uint16_t kNoPage = 0xFFFF;
    // A two-level index by code: 256 codes a page, pages only where codes are.
    std::vector<uint16_t> pageSlot;
    std::vector<int32_t> slots;
};

class TPRT_TTFFont : public TPRT_BaseFont {
public:
    // fileSpec: a path (UTF-8), optionally followed by "," and the index of a font in a
    // collection. Never throws: a file that cannot be read sets `failed`, and the reason
    // is kept in `loadError`.
    TPRT_TTFFont(const std::string& fileSpec, const std::string& encoding, bool embed, bool subset);
    // Only initialises the fields (TPRT_TTFFontUnicode reads the file itself).
    TPRT_TTFFont();
    ~TPRT_TTFFont() override = default;

    int32_t GetCharWidth(int32_t code, UChar32 unicode, const std::string& glyphName) override;
    bool HasGlyph(UChar32 unicode) override { return FindGlyph(unicode) != nullptr; }
    bool IsEmbedded() override { return true; }
    // A Type 42 font with the subset program (nothing for a CFF font).
    void WritePSResource(IPSFontDocument* document, TPSFont* resource) override;
    // A simple font: widths, encoding and (embedded) the subset program.
    void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) override;
    int32_t GetMetric(int32_t kind, double size) override;
    int32_t GetWeight() override { return usWeightClass; }
    bool IsItalic() override { return italicAngle != 0.0; }
    void GetEncodingName(std::string& result) override { result = encodingName; }
    bool CanEncode(UChar32 unicode) override { return FindGlyph(unicode) != nullptr; }
    int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) override;
    int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                          std::vector<int32_t>& widths) override;
    // A table of the file: selector is the tag packed big-endian.
    const char* GetFontData(int32_t selector, int32_t& length) override;
    std::optional<std::string> LoadFontData(uint32_t tag) override;
    int32_t GetUnitsPerEm() override { return unitsPerEm; }

    // Reads the font from a binary stream positioned at 0; throws format_error naming the
    // file, the table and the fault. `fontPath` and `collectionIndex` must be set.
    void LoadFontFile(std::istream& stream);
    // The glyph record of a character (the whole code point), or null.
    const TGlyph* FindGlyph(UChar32 unicode) const;
    const TGlyph* LookupGlyph(UChar32 unicode) const { return FindGlyph(unicode); }
    // Advance of a glyph id in 1/1000 em: the last entry past the table's end, 0 when empty.
    int32_t GlyphAdvance(int32_t glyphId) const;
    const TTableLocation* FindTable(const std::string& tag) const;

    std::map<std::string, TTableLocation> tableDirectory;
    std::string fontPath;  // without the ",index" suffix; UTF-8
    std::string filePath;  // where fontPath was found
    std::string encodingName;
    std::string collectionIndex;
    uint16_t firstCode = 0;
    uint16_t lastCode = 255;
    uint32_t directoryOffset = 0;
    bool isCFF = false;
    uint32_t cffOffset = 0;
    uint32_t cffLength = 0;
    uint16_t unitsPerEm = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int16_t ascender = 0, descender = 0, lineGap = 0;
    uint16_t advanceWidthMax = 0;
    int16_t caretSlopeRise = 0, caretSlopeRun = 0;
    uint16_t numberOfHMetrics = 0;
    uint16_t numGlyphs = 0;  // as maxp gives it
    uint16_t usWeightClass = 0;
    int16_t yStrikeoutSize = 0, yStrikeoutPosition = 0, sTypoAscender = 0, sTypoDescender = 0;
    uint16_t capHeight = 0;
    double italicAngle = 0.0;
    bool isFixedPitch = false;
    std::vector<int32_t> advanceWidths;
    TGlyphTable singleByteGlyphs;
    TGlyphTable unicodeGlyphs;
    TGlyphTable ucs4Glyphs;
    // Why the file was refused (empty when it was read).
    std::string loadError;

protected:
    // Opens fontPath, runs LoadFontFile, records a failure; true when the font was read.
    bool OpenAndLoad();

private:
    void ReadNameTable(std::istream& s, uint64_t fileSize);
    void ReadGlobalMetrics(std::istream& s);
    void ReadHmtx(std::istream& s);
    void ReadCmap(std::istream& s);
    void ReadCmapSubtable(std::istream& s, const TTableLocation& cmap, uint32_t offset, TGlyphTable& target,
                          std::initializer_list<int> formats);
    const TTableLocation& RequireTable(const char* tag) const;
    // A big-endian field of a table; 0 past the table's end.
    uint32_t FieldU16(std::istream& s, const TTableLocation& table, uint32_t offset) const;
    uint32_t FieldU32(std::istream& s, const TTableLocation& table, uint32_t offset) const;
    [[noreturn]] void Fail(const std::string& table, const std::string& fault) const;
    bool fileDataLoaded_ = false;
    uint64_t fileSize_ = 0;
};

class TPRT_TTFFontUnicode : public TPRT_TTFFont {
public:
    TPRT_TTFFontUnicode(const std::string& fileSpec, const std::string& encoding, bool embed);
    ~TPRT_TTFFontUnicode() override = default;

    // A Type 42 CIDFont over the subset program, composed with an identity CMap.
    void WritePSResource(IPSFontDocument* document, TPSFont* resource) override;
    // Type0 over one CIDFont (Identity), ToUnicode, /W and the program.
    void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) override;
    int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) override;
    int32_t GetStringWidth(const uwstring& text) override;
    int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                          std::vector<int32_t>& widths) override;

    bool isVertical = false;

private:
    // Counts the leading UTF-16 units the font shows (code points with a glyph, controls).
    void Walk(const uwstring& text, int32_t& stop, int32_t& count) const;
};

// Pieces of the glyph-id font output, open for tests.
// ToUnicode CMap text of (glyph id, characters) entries in their order.
// Codes of codeBytes bytes (2 for glyph ids, 1 for an 8-bit font's codes).
std::string BuildToUnicodeCMap(const std::vector<std::pair<int32_t, std::u32string>>& entries, int codeBytes = 2);
// /W text of (glyph id, width) pairs in their order; empty when every width is 1000.
std::string BuildWidthsText(const std::vector<std::pair<int32_t, int32_t>>& glyphWidths);
// The CIDSet bits of the glyphs.
std::string BuildCIDSet(const std::vector<int32_t>& glyphs);

}  // namespace qvt
