// A reduced copy of a TrueType font for embedding: every glyph keeps its id, the glyphs the
// document does not use are empty, and only a fixed list of tables is carried over. Also
// gives the same bytes cut into per-table pieces (with safe breaks inside "glyf") and the
// standard names of the kept glyphs, for writers that emit a font as a row of strings.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "fonts/fontbase.h"

namespace qvt {

struct TFontPiece {
    std::string name;  // table tag; empty for the offset table and directory
    std::string data;  // padded to a multiple of 4
    std::vector<int32_t> breaks;  // offsets inside data where it may be cut ("glyf" only)
};

class TTrueTypeFontSubset {
public:
    // glyphs: glyph id to the document's record of it (the records stay the caller's);
    // fontOffset: where the font's offset table is (inside a collection); fullSet: the
    // table list of 8-bit fonts (with "OS/2", "cmap" and "name") or the one of fonts
    // addressed by glyph id.
    TTrueTypeFontSubset(const TInt32HashTable<TGlyph*>& glyphs, uint32_t fontOffset, bool fullSet);

    // Character codes (Unicode, BMP) and their glyphs: when the font's own cmap has no
    // Windows Unicode (3,1) subtable, the subset's cmap gains one mapping these, so that a
    // viewer reaching glyphs through an 8-bit encoding finds them. Call before Run.
    void SetUnicodeCmap(std::map<uint32_t, int32_t> codes) { unicodeCmap_ = std::move(codes); }

    // Builds the result once; a later call does nothing. A font it cannot read leaves the
    // font data empty and sets the failed flag.
    void Run(std::istream& stream);

    const std::string& FontData() const { return fontData_; }
    bool Failed() const { return failed_; }
    const std::string& FailReason() const { return failReason_; }
    void GetPieces(std::vector<TFontPiece>& pieces) const { pieces = pieces_; }
    // The glyph ids in the subset, ascending (glyph 0 and composite parts included).
    const std::vector<int32_t>& GlyphList() const { return glyphList_; }
    // Parallel lists: standard glyph name and glyph id of each named record of a kept glyph.
    const std::vector<std::string>& GlyphNames() const { return glyphNames_; }
    const std::vector<int32_t>& GlyphIds() const { return glyphIds_; }

    // Longest stretch of "glyf" between two breaks, unless one glyph is longer.
    static constexpr int32_t kBreakDistance = 30000;
    // Composite glyphs nest no deeper than this; deeper parts are not followed.
    static constexpr int32_t kMaxCompositeDepth = 16;

private:
    struct TTableEntry {
        uint32_t checksum = 0, offset = 0, length = 0;
    };
    void ReadDirectory(std::istream& s);
    void ReadLoca(std::istream& s);
    void CloseOverComposites(std::istream& s);
    void BuildGlyf(std::istream& s);
    void Assemble(std::istream& s);
    // The glyph's bytes range in the source "glyf", or false when it is empty or damaged.
    bool GlyphRange(int32_t glyph, uint32_t& start, uint32_t& length) const;

    std::map<int32_t, const TGlyph*> glyphMap_;
    std::map<uint32_t, int32_t> unicodeCmap_;
    std::vector<int32_t> glyphList_;
    bool fullSet_;
    uint32_t fontOffset_;
    uint64_t fileSize_ = 0;
    std::map<std::string, TTableEntry> directory_;
    bool shortLoca_ = false;
    std::vector<uint32_t> sourceLoca_;
    uint32_t glyfOffset_ = 0, glyfLength_ = 0;
    std::vector<uint32_t> newLoca_;
    std::string newGlyf_;
    std::vector<int32_t> glyfBreaks_;
    std::string newLocaBytes_;
    std::vector<std::string> glyphNames_;
    std::vector<int32_t> glyphIds_;
    std::string fontData_;
    std::vector<TFontPiece> pieces_;
    bool failed_ = false;
    bool done_ = false;
    std::string failReason_;
};

// The cmap table with a (3,1) format 4 subtable of the codes added when it has none; the
// table unchanged when it has one or cannot be read.
std::string CmapWithUnicodeSubtable(const std::string& cmap, const std::map<uint32_t, int32_t>& codes);

// The sfnt checksum: the sum of the big-endian 32-bit words, zero-padded to a multiple of 4.
uint32_t TableChecksum(const std::string& bytes);

}  // namespace qvt
