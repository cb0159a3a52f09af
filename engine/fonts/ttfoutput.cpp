// The PDF and PostScript output of the TrueType kinds. PDF: an 8-bit font as a simple font
// with its widths, encoding and subset program; a glyph-id font as Type0 over one CIDFont
// with ToUnicode, /W and its program (a TrueType subset, or the CFF table CID-keyed).
// PostScript: a Type 42 font, or a Type 42 CIDFont composed with an identity CMap; CFF
// outlines have no such form and write nothing.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "fonts/cfffont.h"
#include "fonts/fontfiles.h"
#include "fonts/fontresources.h"
#include "fonts/ttffont.h"
#include "fonts/ttfsubset.h"
#include "output/pdfobjects.h"
#include "output/postscript/psobjects.h"

namespace qvt {

namespace {

int32_t Scaled(int32_t value, int32_t unitsPerEm) { return unitsPerEm ? value * 1000 / unitsPerEm : 0; }

bool SameNameNoCase(const std::string& a, const char* b) {
    const std::string bb = b;
    if (a.size() != bb.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(bb[i])))
            return false;
    return true;
}

std::string Hex4(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) s[static_cast<size_t>(i)] = digits[value & 0xF];
    return s;
}

// UTF-16 of a code point as upper-case hex, 4 or 8 digits.
std::string HexUTF16(uint32_t cp) {
    if (cp < 0x10000) return Hex4(cp);
    cp -= 0x10000;
    return Hex4(0xD800 + (cp >> 10)) + Hex4(0xDC00 + (cp & 0x3FF));
}

TPDFDictionary* NewDescriptor(TPRT_TTFFont& font) {
    auto* d = new TPDFDictionary("FontDescriptor");
    const int32_t upm = font.unitsPerEm;
    d->Put("Ascent", new TPDFNumber(Scaled(font.sTypoAscender, upm)));
    d->Put("CapHeight", new TPDFNumber(Scaled(font.capHeight, upm)));
    d->Put("Descent", new TPDFNumber(Scaled(font.sTypoDescender, upm)));
    d->Put("FontBBox", new TPDFRect(Scaled(font.xMin, upm), Scaled(font.yMin, upm), Scaled(font.xMax, upm),
                                    Scaled(font.yMax, upm), false));
    d->Put("FontName", new TPDFName(font.baseFontName));
    d->Put("ItalicAngle", new TPDFNumber(RoundHalfAway(font.italicAngle)));
    d->Put("StemV", new TPDFNumber(80));
    d->Put("Flags", new TPDFNumber((font.isFixedPitch ? 1 : 0) + (font.isSymbolic ? 4 : 32)));
    return d;
}

// The "CFF " table as a CID-keyed program (cidKeyed) or as it stands; empty when the file
// cannot be read again or the table does not hold together. glyphCount receives the
// number of charstrings of the font.
std::string CFFProgram(const TPRT_TTFFont& font, bool cidKeyed, int32_t* glyphCount) {
    std::ifstream in;
    if (!OpenFontFile(in, uwstring::fromUTF8(font.fontPath))) return std::string();
    TCFFFont cff(in, font.cffOffset, font.cffLength);
    if (cff.failed) return std::string();
    const TCFFFont::TFontRecord* record = cff.FindFont(font.postScriptName);
    // A table of one font names it as it likes.
    if (!record && cff.fonts.size() == 1) record = cff.fonts[0].get();
    if (!record) return std::string();
    std::vector<int32_t> charStrings;
    if (glyphCount && cff.ReadIndex(record->charStrings, charStrings) > 0)
        *glyphCount = static_cast<int32_t>(charStrings.size()) - 1;
    // A simple font's program (Type1C) must be name-keyed; a CID-keyed one goes into a
    // CIDFont unchanged, a name-keyed one rewritten.
    if (!cidKeyed) return record->cidKeyed ? std::string() : cff.TableBytes();
    if (record->cidKeyed) return cff.TableBytes();
    return cff.WriteCIDFont(record->name);
}

// The program's own name of each code's glyph (256 entries, empty where the code has no
// glyph or the program no name), when a used code's standard name is not among the
// program's glyph names, so a viewer looking it up by that name would draw nothing; else none.
std::vector<std::string> CFFGlyphNames(const TPRT_TTFFont& font, const TDRV_Font& resource) {
    std::ifstream in;
    if (!OpenFontFile(in, uwstring::fromUTF8(font.fontPath))) return {};
    TCFFFont cff(in, font.cffOffset, font.cffLength);
    if (cff.failed) return {};
    const TCFFFont::TFontRecord* record = cff.FindFont(font.postScriptName);
    if (!record && cff.fonts.size() == 1) record = cff.fonts[0].get();
    if (!record || record->cidKeyed) return {};
    const std::vector<std::string> byGlyph = cff.GlyphNames(*record);
    const std::set<std::string> known(byGlyph.begin(), byGlyph.end());
    std::vector<std::string> names(256);
    bool needed = false;
    for (int32_t code = 0; code < 256; ++code) {
        const TGlyph* g = font.FindGlyph(font.codeChars[code]);
        if (!g || g->glyphId < 0 || static_cast<size_t>(g->glyphId) >= byGlyph.size()) continue;
        names[static_cast<size_t>(code)] = byGlyph[static_cast<size_t>(g->glyphId)];
        // Viewers draw the no-break space and the soft hyphen with "space" and "hyphen".
        const std::string wanted = code == 0xA0 ? "space" : code == 0xAD ? "hyphen" : font.codeGlyphNames[code];
        needed = needed || (resource.usedCodes[code] && !known.count(wanted));
    }
    if (!needed) names.clear();
    return names;
}

// The subset program of the glyphs; empty when the file is gone or the subset failed.
// A font the subset refuses (damaged, or made to blow up) is the document's font error.
template <class Document>
void ReportSubsetFailure(Document* document, const TPRT_TTFFont& font, const TTrueTypeFontSubset& subset) {
    if (document && subset.Failed()) document->ReportFontError(font.fontPath + ": " + subset.FailReason());
}

template <class Document>
std::string SubsetProgram(Document* document, const TPRT_TTFFont& font, const TInt32HashTable<TGlyph*>& glyphs,
                          bool fullSet, std::vector<int32_t>* kept, std::map<uint32_t, int32_t> unicodeCmap = {}) {
    std::ifstream in;
    if (!OpenFontFile(in, uwstring::fromUTF8(font.fontPath))) return std::string();
    TTrueTypeFontSubset subset(glyphs, font.directoryOffset, fullSet);
    subset.SetUnicodeCmap(std::move(unicodeCmap));
    subset.Run(in);
    ReportSubsetFailure(document, font, subset);
    if (subset.Failed()) return std::string();
    if (kept) *kept = subset.GlyphList();
    return subset.FontData();
}

// The glyph records of a resource by glyph id.
std::map<int32_t, const TGlyph*> SortedGlyphs(const TDRV_Font& resource) {
    std::map<int32_t, const TGlyph*> sorted;
    resource.glyphs.ForEach([&](const int32_t& id, TGlyph* const& g) {
        if (g) sorted[id] = g;
    });
    return sorted;
}

// The code range of an 8-bit font: the used codes when subsetting, else all 256.
void ComputeCodeRange(TPRT_TTFFont& font, const TDRV_Font& resource) {
    if (!font.subset) {
        font.firstCode = 0;
        font.lastCode = 255;
        return;
    }
    int32_t first = 255, last = 0;
    for (int32_t code = 0; code < 256; ++code)
        if (resource.usedCodes[code]) {
            first = std::min(first, code);
            last = std::max(last, code);
        }
    font.firstCode = static_cast<uint16_t>(first);
    font.lastCode = static_cast<uint16_t>(last);
}

// The glyph records of the codes in the font's range (kept alive by the caller) and the
// set of them by glyph id.
void CodeRangeGlyphs(const TPRT_TTFFont& font, std::vector<TGlyph>& records, TInt32HashTable<TGlyph*>& glyphSet) {
    records.reserve(256);
    for (int32_t code = font.firstCode; code <= font.lastCode; ++code) {
        const UChar32 c = font.isSymbolic ? code : font.codeChars[code];
        if (const TGlyph* g = font.FindGlyph(c)) records.push_back(TGlyph{g->glyphId, g->advance, c, 0});
    }
    for (TGlyph& g : records)
        if (!glyphSet.Contains(g.glyphId)) glyphSet.Put(g.glyphId, &g);
}

// Runs the subset over the font file; false when the file is gone or the subset failed.
bool RunSubset(IPSFontDocument* document, const TPRT_TTFFont& font, TTrueTypeFontSubset& subset) {
    std::ifstream in;
    if (!OpenFontFile(in, uwstring::fromUTF8(font.fontPath))) return false;
    subset.Run(in);
    ReportSubsetFailure(document, font, subset);
    return !subset.Failed();
}

// The CIDMap of a font with codes of their own past its glyphs: each code below them shows
// the glyph of its number, each past them its glyph. Strings of whole entries, none longer
// than a string may be.
std::string CopyCodeMap(const TPSFont& resource) {
    constexpr size_t kEntriesPerString = 32000;
    std::vector<uint16_t> glyphOf;
    for (int32_t code = 0; code < resource.copyCodeBase; ++code) glyphOf.push_back(static_cast<uint16_t>(code));
    for (const auto& [glyph, text] : resource.copyCodes) glyphOf.push_back(static_cast<uint16_t>(glyph));
    std::string map = "[";
    for (size_t i = 0; i < glyphOf.size(); ++i) {
        if (i % kEntriesPerString == 0) map += i == 0 ? "<" : ">\n<";
        else if (i % 16 == 0) map += "\n";
        map += Hex4(glyphOf[i]);
    }
    return map + ">]";
}

// The sfnts array of the subset's tables.
TPSFontStream* SfntsOf(const TTrueTypeFontSubset& subset) {
    std::vector<TFontPiece> pieces;
    subset.GetPieces(pieces);
    std::vector<TPSFontTable> tables;
    tables.reserve(pieces.size());
    for (TFontPiece& piece : pieces)
        tables.push_back(TPSFontTable{piece.name, std::move(piece.data), std::move(piece.breaks)});
    return new TPSFontStream(tables);
}

}  // namespace

// --- 8-bit fonts -------------------------------------------------------------------------

void TPRT_TTFFont::WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) {
    if (!document || !resource || failed) return;
    TPDFObjectList* objects = document->FontObjectList();
    ComputeCodeRange(*this, *resource);
    resource->Put("Subtype", new TPDFName(isCFF ? "Type1" : "TrueType"));
    resource->Put("BaseFont", new TPDFName(baseFontName));
    TPDFDictionary* descriptor = NewDescriptor(*this);
    resource->Put("FontDescriptor", new TPDFRef(objects, descriptor, true));

    // A symbolic font shows each code as its own character through its symbol table, so
    // it takes no /Encoding. An embedded CFF program is found by its own glyph names, which
    // need not be the standard ones an encoding's name implies.
    const std::vector<std::string> cffNames =
        isCFF && embed && !isSymbolic ? CFFGlyphNames(*this, *resource) : std::vector<std::string>();
    if (!cffNames.empty()) {
        auto* encoding = new TPDFDictionary("Encoding");
        auto* differences = new TPDFArray;
        bool inRun = false;
        for (int32_t code = firstCode; code <= lastCode; ++code) {
            const std::string& name = cffNames[static_cast<size_t>(code)];
            if (!resource->usedCodes[code] || name.empty()) {
                inRun = false;
                continue;
            }
            if (!inRun) differences->Add(new TPDFNumber(code));
            inRun = true;
            differences->Add(new TPDFName(name));
        }
        encoding->Put("Differences", differences);
        resource->Put("Encoding", encoding);
        // The font's own glyph names say nothing of the characters: the codes say them here.
        std::vector<std::pair<int32_t, std::u32string>> mapped;
        for (int32_t code = firstCode; code <= lastCode; ++code)
            if (resource->usedCodes[code] && codeChars[code] != 0 && !cffNames[static_cast<size_t>(code)].empty())
                mapped.emplace_back(code, std::u32string(1, static_cast<char32_t>(codeChars[code])));
        if (!mapped.empty()) {
            auto* toUnicode = new TPDFStream(TPDFStream::None);
            toUnicode->AppendData(BuildToUnicodeCMap(mapped, 1));
            resource->Put("ToUnicode", new TPDFRef(objects, toUnicode, true));
        }
    } else if (!encodingName.empty() && !isSymbolic) {
        // PDF's MacRomanEncoding is the older table: no Euro (its 0xDB is the currency sign)
        // and none of the mathematical signs. The codes used where the engine's table says
        // otherwise are named in /Differences.
        static const uint8_t kMacRomanChanged[] = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9,
                                                   0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xDB, 0xF0};
        auto macDifferences = std::make_unique<TPDFArray>();
        if (SameNameNoCase(encodingName, "MacRoman"))
            for (const uint8_t code : kMacRomanChanged)
                if (code >= firstCode && code <= lastCode && resource->usedCodes[code] && !codeGlyphNames[code].empty()) {
                    macDifferences->Add(new TPDFNumber(code));
                    macDifferences->Add(new TPDFName(codeGlyphNames[code]));
                }
        if (!macDifferences->elements.empty()) {
            auto* encoding = new TPDFDictionary("Encoding");
            encoding->Put("BaseEncoding", new TPDFName("MacRomanEncoding"));
            encoding->Put("Differences", macDifferences.release());
            resource->Put("Encoding", encoding);
        } else if (SameNameNoCase(encodingName, "Cp1252") || SameNameNoCase(encodingName, "MacRoman")) {
            resource->Put("Encoding", new TPDFName(PDFEncodingName(encodingName)));
        } else {
            auto* encoding = new TPDFDictionary("Encoding");
            auto* differences = new TPDFArray;
            bool inRun = false;
            for (int32_t code = firstCode; code <= lastCode; ++code) {
                if (!resource->usedCodes[code]) {
                    inRun = false;
                    continue;
                }
                if (!inRun) differences->Add(new TPDFNumber(code));
                inRun = true;
                differences->Add(new TPDFName(codeGlyphNames[code].empty() ? ".notdef" : codeGlyphNames[code]));
            }
            encoding->Put("Differences", differences);
            resource->Put("Encoding", encoding);
        }
    }
    auto* widths = new TPDFArray;
    for (int32_t code = firstCode; code <= lastCode; ++code)
        widths->Add(new TPDFNumber(resource->usedCodes[code] ? codeWidths[code] : 0));
    resource->Put("Widths", new TPDFRef(objects, widths, true));
    resource->Put("FirstChar", new TPDFNumber(firstCode));
    resource->Put("LastChar", new TPDFNumber(lastCode));

    if (!embed) return;
    if (isCFF) {
        const std::string program = CFFProgram(*this, false, nullptr);
        if (!program.empty())
            descriptor->Put("FontFile3", new TPDFRef(objects, new TPDFFontStream(program, "Type1C"), true));
        return;
    }
    TInt32HashTable<TGlyph*> glyphSet(500);
    std::vector<TGlyph> records;
    CodeRangeGlyphs(*this, records, glyphSet);
    // The encoding names each code's glyph, and a viewer finds that glyph through the
    // font's (3,1) cmap: a font that has only other tables gets one for the codes used.
    std::map<uint32_t, int32_t> unicodeCmap;
    if (!isSymbolic)
        for (const TGlyph& g : records) unicodeCmap.emplace(static_cast<uint32_t>(g.codePoint), g.glyphId);
    const std::string program = SubsetProgram(document, *this, glyphSet, true, nullptr, std::move(unicodeCmap));
    if (!program.empty())
        descriptor->Put("FontFile2",
                        new TPDFRef(objects,
                                    new TPDFFontStream(program, std::vector<int32_t>{static_cast<int32_t>(program.size())}),
                                    true));
}

void TPRT_TTFFont::WritePSResource(IPSFontDocument* document, TPSFont* resource) {
    if (!document || !resource || failed || isCFF) return;
    ComputeCodeRange(*this, *resource);
    const int32_t upm = unitsPerEm;
    resource->Put("FontType", new TPSNumber(42));
    resource->Put("FontMatrix", TPSArray::IdentityMatrix());
    resource->Put("PaintType", new TPSNumber(0));
    // Defined under the name the pages select (a configured PostScript name, or one made
    // unique in the document), not the name in the file.
    const std::string name = PSFontNameOf(resource);
    resource->Put("FontName", new TPSName(name));
    resource->Put("FontBBox", new TPSArray(0, 0, 0, 0));
    auto* info = new TPSDictionary("FontInfo");
    info->Put("Ascent", new TPSNumber(Scaled(sTypoAscender, upm)));
    info->Put("CapHeight", new TPSNumber(Scaled(capHeight, upm)));
    info->Put("Descent", new TPSNumber(Scaled(sTypoDescender, upm)));
    info->Put("FontBBox",
              new TPSArray(Scaled(xMin, upm), Scaled(yMin, upm), Scaled(xMax, upm), Scaled(yMax, upm)));
    info->Put("FontName", new TPSName(baseFontName));
    info->Put("ItalicAngle", new TPSNumber(RoundHalfAway(italicAngle)));
    info->Put("StemV", new TPSNumber(80));
    resource->Put("FontInfo", info);
    if (!encodingName.empty()) {
        auto* encoding = new TPSArray;
        for (int32_t code = 0; code < 256; ++code)
            encoding->Add(new TPSName(resource->usedCodes[code] && !codeGlyphNames[code].empty() ? codeGlyphNames[code]
                                                                                                 : ".notdef"));
        resource->Put("Encoding", encoding);
    }

    TInt32HashTable<TGlyph*> glyphSet(500);
    std::vector<TGlyph> records;
    CodeRangeGlyphs(*this, records, glyphSet);
    TTrueTypeFontSubset program(glyphSet, directoryOffset, true);
    // A Type 42 font without its program does not define: the document's stand-in shows
    // the text instead.
    if (!RunSubset(document, *this, program)) return;
    {
        auto* charStrings = new TPSDictionary;
        charStrings->Put(".notdef", new TPSNumber(0));
        const std::vector<std::string>& names = program.GlyphNames();
        const std::vector<int32_t>& ids = program.GlyphIds();
        for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
            if (!names[i].empty()) charStrings->Put(names[i], new TPSNumber(ids[i]));
        // A name the encoding gives a code but the standard names do not reach (two codes
        // on one glyph) still finds its glyph.
        for (int32_t code = firstCode; code <= lastCode; ++code) {
            const std::string& name = codeGlyphNames[code];
            if (!resource->usedCodes[code] || name.empty() || charStrings->Get(name)) continue;
            if (const TGlyph* g = FindGlyph(isSymbolic ? code : codeChars[code]))
                charStrings->Put(name, new TPSNumber(g->glyphId));
        }
        resource->Put("CharStrings", charStrings);
        resource->Put("sfnts", SfntsOf(program));
    }
    document->WriteFontResource(name, resource->ToString() + "\nbegin FontName currentdict end definefont pop\n");
}

// --- glyph-id fonts ----------------------------------------------------------------------

std::string BuildToUnicodeCMap(const std::vector<std::pair<int32_t, std::u32string>>& entries, int codeBytes) {
    const bool single = codeBytes == 1;
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "/Ordering (Identity)\n/Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 1 def\n"
        "1 begincodespacerange\n" + std::string(single ? "<00> <FF>" : "<0000> <FFFF>") + "\nendcodespacerange\n";
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k) {
            std::string text;
            for (char32_t c : entries[k].second) text += HexUTF16(c);
            const std::string code = Hex4(static_cast<uint32_t>(entries[k].first));
            cmap += "<" + (single ? code.substr(2) : code) + "> <" + text + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend end\n";
    return cmap;
}

std::string BuildWidthsText(const std::vector<std::pair<int32_t, int32_t>>& glyphWidths) {
    std::string w = "[ ";
    bool any = false;
    int32_t previous = -2;
    for (const auto& [glyph, width] : glyphWidths) {
        if (width == 1000) continue;
        if (any && glyph == previous + 1) {
            w += " " + std::to_string(width);
        } else {
            if (any) w += " ] ";
            w += std::to_string(glyph) + " [ " + std::to_string(width);
        }
        any = true;
        previous = glyph;
    }
    return any ? w + " ] ]" : std::string();
}

std::string BuildCIDSet(const std::vector<int32_t>& glyphs) {
    int32_t max = 0;
    for (int32_t g : glyphs)
        if (g < 0xFFFE) max = std::max(max, g);
    std::string bits(static_cast<size_t>((max + 8) / 8), '\0');
    bool any = false;
    for (int32_t g : glyphs)
        if (g >= 0 && g < 0xFFFE) {
            bits[static_cast<size_t>(g / 8)] = static_cast<char>(bits[static_cast<size_t>(g / 8)] | (0x80 >> (g % 8)));
            any = true;
        }
    if (!any) bits = std::string(1, '\x80');
    return bits;
}

void TPRT_TTFFontUnicode::WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) {
    if (!document || !resource || failed) return;
    TPDFObjectList* objects = document->FontObjectList();
    resource->Put("Subtype", new TPDFName("Type0"));
    resource->Put("BaseFont", new TPDFName(baseFontName));
    const std::map<int32_t, const TGlyph*> glyphs = SortedGlyphs(*resource);

    std::vector<std::pair<int32_t, std::u32string>> mapped;
    for (const auto& [id, g] : glyphs) {
        if (id >= 0xFFFE) continue;
        std::u32string text;
        if (auto it = resource->glyphTexts.find(id); it != resource->glyphTexts.end())
            text = it->second;
        else if (g->codePoint > 0)
            text = std::u32string(1, static_cast<char32_t>(g->codePoint));
        // A glyph with no character behind it has nothing to give back.
        if (!text.empty()) mapped.emplace_back(id, text);
    }
    auto* toUnicode = new TPDFStream(TPDFStream::None);
    toUnicode->AppendData(BuildToUnicodeCMap(mapped));
    resource->Put("ToUnicode", new TPDFRef(objects, toUnicode, true));

    auto* descendant = new TPDFDictionary("Font");
    descendant->Put("Subtype", new TPDFName(isCFF ? "CIDFontType0" : "CIDFontType2"));
    descendant->Put("BaseFont", new TPDFName(baseFontName));
    if (!isCFF) descendant->Put("CIDToGIDMap", new TPDFName("Identity"));
    auto* systemInfo = new TPDFDictionary;
    systemInfo->Put("Registry", new TPDFString("Adobe"));
    systemInfo->Put("Ordering", new TPDFString("Identity"));
    systemInfo->Put("Supplement", new TPDFNumber(0));
    descendant->Put("CIDSystemInfo", systemInfo);
    if (!isVertical) {
        descendant->Put("DW", new TPDFNumber(1000));
        std::vector<std::pair<int32_t, int32_t>> widths;
        for (const auto& [id, g] : glyphs)
            if (id < 0xFFFE) widths.emplace_back(id, g->advance);
        const std::string w = BuildWidthsText(widths);
        if (!w.empty()) descendant->Put("W", new TPDFLiteral(w));
    }
    auto* descendants = new TPDFArray;
    descendants->Add(new TPDFRef(objects, descendant, true));
    resource->Put("DescendantFonts", descendants);
    if (!encodingName.empty()) resource->Put("Encoding", new TPDFName(PDFEncodingName(encodingName)));

    TPDFDictionary* descriptor = NewDescriptor(*this);
    descendant->Put("FontDescriptor", new TPDFRef(objects, descriptor, true));
    if (!embed) return;

    std::string program;
    std::vector<int32_t> inProgram;
    bool whole = false;
    int32_t cffGlyphs = 0;
    if (isCFF) {
        program = CFFProgram(*this, true, &cffGlyphs);
        whole = true;
    } else {
        TInt32HashTable<TGlyph*> set(500);
        resource->glyphs.ForEach([&](const int32_t& id, TGlyph* const& g) { set.Put(id, g); });
        program = SubsetProgram(document, *this, set, false, &inProgram);
    }
    if (document->IsPDFA() && !program.empty()) {
        // The set names exactly the glyphs the embedded program carries.
        if (whole) {
            inProgram.clear();
            for (int32_t g = 0; g < std::max(cffGlyphs, 1); ++g) inProgram.push_back(g);
        }
        auto* cidSet = new TPDFStream(TPDFStream::Flate);
        cidSet->AppendData(BuildCIDSet(inProgram));
        descriptor->Put("CIDSet", new TPDFRef(objects, cidSet, true));
    }
    if (program.empty()) return;
    if (isCFF)
        descriptor->Put("FontFile3", new TPDFRef(objects, new TPDFFontStream(program, "CIDFontType0C"), true));
    else
        descriptor->Put("FontFile2",
                        new TPDFRef(objects,
                                    new TPDFFontStream(program, std::vector<int32_t>{static_cast<int32_t>(program.size())}),
                                    true));
}

void TPRT_TTFFontUnicode::WritePSResource(IPSFontDocument* document, TPSFont* resource) {
    if (!document || !resource || failed || isCFF) return;
    static const char* const kIdentityCMap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
        "<< /Registry (Adobe)\n   /Ordering (Identity)\n   /Supplement 0\n>> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 1 def\n1 begincodespacerange\n  <0000>   <FFFF>\n"
        "endcodespacerange\n1 begincidrange\n<0000> <FFFF> 0\nendcidrange\nendcmap\n"
        "CMapName currentdict /CMap defineresource pop\nend end\n";
    TInt32HashTable<TGlyph*> set(500);
    resource->glyphs.ForEach([&](const int32_t& id, TGlyph* const& g) { set.Put(id, g); });
    TTrueTypeFontSubset program(set, directoryOffset, false);
    // A Type 42 font without its program does not define: the document's stand-in shows
    // the text instead.
    if (!RunSubset(document, *this, program)) return;
    const std::string sfnts = std::unique_ptr<TPSFontStream>(SfntsOf(program))->ToString();
    // Glyph ids are the CIDs: CIDMap 0 maps each CID to the glyph of the same number.
    const std::string name = PSFontNameOf(resource);
    std::string cidFont = "/CIDInit /ProcSet findresource begin\n" + PSNameText("CID+" + name) + "\n";
    cidFont += "16 dict begin\n/CIDFontType 2 def\n/CIDFontName " + PSNameText("CID+" + name) + " def\n";
    cidFont += "/CIDSystemInfo\n<< /Registry (Adobe)\n   /Ordering (Identity)\n   /Supplement 0\n>> def\n";
    cidFont += "/FontBBox [0.0 0.0 0.0 0.0] def\n/FontType 42 def\n";
    cidFont += "/FontMatrix [ 1.0 0.0 0.0 1.0 0.0 0.0 ] def\n";
    if (resource->copyCodes.empty()) {
        cidFont += "/CIDCount " + std::to_string(resource->maxGlyphIndex + 1) + " def\n";
        cidFont += "/GDBytes 2 def\n/CIDMap 0 def\n";
    } else {
        const int32_t count = resource->copyCodeBase + static_cast<int32_t>(resource->copyCodes.size());
        cidFont += "/CIDCount " + std::to_string(count) + " def\n";
        cidFont += "/GDBytes 2 def\n/CIDMap " + CopyCodeMap(*resource) + " def\n";
    }
    cidFont += "/CharStrings << /.notdef 0 >> def\n";
    // The characters behind each glyph, for interpreters that give text back (a PDF made
    // from this file keeps it searchable).
    std::string unicode;
    for (const auto& [id, g] : SortedGlyphs(*resource)) {
        if (id >= 0xFFFE) continue;
        std::u32string text;
        if (auto it = resource->glyphTexts.find(id); it != resource->glyphTexts.end())
            text = it->second;
        else if (g->codePoint > 0)
            text = std::u32string(1, static_cast<char32_t>(g->codePoint));
        if (text.empty()) continue;
        unicode += std::to_string(id) + " <";
        for (char32_t cp : text) unicode += HexUTF16(cp);
        unicode += ">\n";
    }
    for (size_t k = 0; k < resource->copyCodes.size(); ++k) {
        const std::u32string& text = resource->copyCodes[k].second;
        if (text.empty()) continue;
        unicode += std::to_string(resource->copyCodeBase + static_cast<int32_t>(k)) + " <";
        for (char32_t cp : text) unicode += HexUTF16(cp);
        unicode += ">\n";
    }
    if (!unicode.empty()) cidFont += "/FontInfo << /GlyphNames2Unicode <<\n" + unicode + ">> >> def\n";
    cidFont += "/sfnts \n" + sfnts + " def\n";
    cidFont += "/Encoding [] def\ncurrentdict end\n/CIDFont defineresource pop\nend\n";
    document->WriteCIDFontResource(name, cidFont, kIdentityCMap);
}

}  // namespace qvt
