/*
 * Reads TrueType and OpenType font files and answers questions about glyphs, widths and metrics. A
 * constructor runs OpenAndLoad, which reads the table directory, then names, metrics, advance
 * widths and character maps, in an order where later steps use fields set by earlier ones. A
 * failed load does not throw from there: it leaves failed and loadError set, and the constructor
 * returns early. Character maps end up in TGlyphTable objects that FindGlyph chooses between, and
 * the measuring methods build on that lookup. The plain font measures through the 256 codes of its
 * encoding, the Unicode font through whole code points. Raw table bytes come from a second reading
 * of the file, made at the first request and kept.
 */
#include "fonts/ttffont.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>

#include "api/exceptions.h"
#include "api/numbers.h"
#include "fonts/fontfiles.h"
#include "output/pdfencodings.h"

namespace qvt {

namespace {

// The highest Unicode code point. Codes above it are dropped or clamped while character maps are
// read, which also bounds the page index built by TGlyphTable::Finish.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// A part of a code range that no range read after it covers: a code that several ranges
// of a damaged table share belongs to the one read last, and is read only once.
struct TCodePiece {
    // Both ends are inclusive. The range member is the index into the vector given to
    // LatestPieces, so a caller can get back to the segment or group that the piece was cut from.
    uint32_t first, last;
    size_t range;
};

// ranges: inclusive, in the order read. The pieces come in the order of their ranges.
std::vector<TCodePiece> LatestPieces(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    // Goes through the ranges from last to first and emits only the gaps that later ranges left
    // open. For 10-20 followed by 15-30, the second is taken whole, then the first yields only
    // 10-14, as 15-20 is already covered.
    std::vector<TCodePiece> pieces;
    std::map<uint32_t, uint32_t> covered;  // disjoint, first code to last code
    for (size_t r = ranges.size(); r-- > 0;) {
        const auto [first, last] = ranges[r];
        // An inverted range gives no piece but still keeps its index, so the range numbers of the
        // others stay valid.
        if (first > last) continue;
        // Held in 64 bits because the code after a stretch ending at 0xFFFFFFFF would wrap to 0 in
        // 32 bits and the loop would start again.
        uint64_t code = first;
        auto it = covered.upper_bound(first);
        // The range begins inside a stretch that is already covered, so the first free code is the
        // one after that stretch.
        if (it != covered.begin() && std::prev(it)->second >= first) {
            --it;
            code = uint64_t{it->second} + 1;
            ++it;
        }
        for (; code <= last; ++it) {
            // The gap runs to the code before the next covered stretch, or to the end of the range
            // if no stretch begins within it.
            const uint64_t gapEnd = it == covered.end() || it->first > last ? last : uint64_t{it->first} - 1;
            if (gapEnd >= code)
                pieces.push_back({static_cast<uint32_t>(code), static_cast<uint32_t>(gapEnd), r});
            if (it == covered.end() || it->first > last) break;
            code = uint64_t{it->second} + 1;
        }
        // Merge the range into what is covered.
        uint32_t mergedFirst = first, mergedLast = last;
        // Stretches that merely touch are joined as well: 10-14 and 15-30 become 10-30. This keeps
        // the map small and leaves at least one free code between neighbours.
        it = covered.upper_bound(first);
        if (it != covered.begin() && std::prev(it)->second + uint64_t{1} >= first) --it;
        while (it != covered.end() && it->first <= uint64_t{last} + 1) {
            mergedFirst = std::min(mergedFirst, it->first);
            mergedLast = std::max(mergedLast, it->second);
            it = covered.erase(it);
        }
        covered.emplace(mergedFirst, mergedLast);
    }
    // The pieces were collected from the last range back. Callers that fold several codes into one
    // need them in reading order, so that Finish lets the last one read win.
    std::stable_sort(pieces.begin(), pieces.end(), [](const TCodePiece& a, const TCodePiece& b) {
        return a.range != b.range ? a.range < b.range : a.first < b.first;
    });
    return pieces;
}

// The highest byte becomes the first character, as tags stand in the file: 0x68656164 gives
// "head". The result is a key for tableDirectory.
std::string PackTag(uint32_t tag) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((tag >> shift) & 0xFF);
    return s;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::string bb = b;
    if (a.size() != bb.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(bb[i])))
            return false;
    return true;
}

// A PostScript name made from a file's base name: printable ASCII without the PostScript
// delimiters, blanks as "-".
std::string NameFromFile(const std::string& path) {
    // For example, "a/My Font.ttf" becomes "My-Font". A dot at the very start does not count as an
    // extension, and a name with no usable character left becomes "Font".
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    std::string name;
    for (char c : base) {
        if (c == ' ')
            name += '-';
        else if (c > 32 && c < 127 && std::string("[](){}<>/%").find(c) == std::string::npos)
            name += c;
    }
    return name.empty() ? std::string("Font") : name;
}

// Splits at the last comma, so "a.ttc,1" gives the path "a.ttc" and the index "1". Without a comma
// the index is empty, and LoadFontFile then reads the file as a single font.
void SplitSpec(const std::string& spec, std::string& path, std::string& index) {
    const size_t comma = spec.find_last_of(',');
    if (comma == std::string::npos) {
        path = spec;
        index.clear();
    } else {
        path = spec.substr(0, comma);
        index = spec.substr(comma + 1);
    }
}

}  // namespace

// --- character-to-glyph tables ---------------------------------------------------------------

void TGlyphTable::Finish() {
    // Turns the records into a two-level index: the code's high bits select a page through
    // pageSlot, its low byte a slot holding the position in entries, or -1. If pages 0x00 and 0x20
    // are in use, code 0x20AC has page slot 1 and its position stands at 1 * 256 + 0xAC = 428. It
    // has to run again after any change to entries, since the slots hold positions.
    const auto byCode = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort must be stable: equal codes have to stay in reading order for the step below to
    // keep the right one.
    if (!std::is_sorted(entries.begin(), entries.end(), byCode)) std::stable_sort(entries.begin(), entries.end(), byCode);
    // Of equal codes the last one read wins.
    const auto same = [](const auto& a, const auto& b) { return a.first == b.first; };
    if (std::adjacent_find(entries.begin(), entries.end(), same) != entries.end()) {
        std::vector<std::pair<uint32_t, TGlyph>> unique;
        unique.reserve(entries.size());
        // Within a run of equal codes only the final entry has no equal successor, so that one is
        // kept.
        for (size_t i = 0; i < entries.size(); ++i)
            if (i + 1 == entries.size() || entries[i + 1].first != entries[i].first) unique.push_back(entries[i]);
        entries.swap(unique);
    }
    // Set even when there are no entries: a table that was read but maps nothing still counts in
    // FindGlyph's choice.
    present = true;
    pageSlot.clear();
    slots.clear();
    if (entries.empty()) return;
    // One element for each page up to that of the highest code, which is the last entry after
    // sorting. Pages without codes keep kNoPage and take no room in slots.
    pageSlot.assign((entries.back().first >> 8) + 1, kNoPage);
    // Sorted codes: the pages come in order, and the slots are made at once.
    uint16_t pages = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t page = entries[i].first >> 8;
        if (pageSlot[page] == kNoPage) pageSlot[page] = pages++;
    }
    slots.assign(size_t{pages} * 256, -1);
    for (size_t i = 0; i < entries.size(); ++i)
        slots[size_t{pageSlot[entries[i].first >> 8]} * 256 + (entries[i].first & 0xFF)] = static_cast<int32_t>(i);
}

// --- construction ----------------------------------------------------------------------------

TPRT_TTFFont::TPRT_TTFFont() {
    fontKind = 1;
    isSymbolic = 0;
}

TPRT_TTFFont::TPRT_TTFFont(const std::string& fileSpec, const std::string& encoding, bool embedFlag,
                           bool subsetFlag)
    : TPRT_TTFFont() {
    // The names depend on the loaded file: postScriptName is set by ReadNameTable, so the subset
    // tag can be made only after OpenAndLoad has succeeded.
    SplitSpec(fileSpec, fontPath, collectionIndex);
    encodingName = NormalizeEncodingName(encoding);
    embed = embedFlag ? 1 : 0;
    subset = subsetFlag ? 1 : 0;
    if (!OpenAndLoad()) return;
    // CFF fonts get no subset tag. For the others, embedding puts the tagged name into
    // postScriptName and so into baseFontName. A subset font that is not embedded keeps its plain
    // base name, and only taggedName and subsetFontName carry the tag.
    if (subset && !isCFF) taggedName = MakeSubsetTag(postScriptName);
    if (embed && subset && !isCFF) postScriptName = taggedName;
    isCp1252 = EqualsNoCase(encodingName, "Cp1252") ? 1 : 0;
    BuildWidthTable();
    if (subset && !isCFF) subsetFontName = taggedName;
    baseFontName = postScriptName;
    if (isCFF && embed) baseFontName += "-" + encodingName;
}

// Turns load exceptions into failed and loadError, so the constructors need only test the result.
// Fields read before the fault keep their values, so a failed font may be partly filled.
bool TPRT_TTFFont::OpenAndLoad() {
    std::ifstream stream;
    if (!OpenFontFile(stream, uwstring::fromUTF8(fontPath))) {
        failed = 1;
        loadError = fontPath + ": the font file cannot be opened";
        return false;
    }
    filePath = ResolveFontFile(uwstring::fromUTF8(fontPath));
    try {
        LoadFontFile(stream);
    } catch (const stdexception& e) {
        failed = 1;
        // Messages made by Fail already begin with the font path, so nothing is put in front here.
        loadError = e.what();
    } catch (const std::exception& e) {
        failed = 1;
        loadError = fontPath + ": " + e.what();
    }
    return !failed;
}

// --- reading ---------------------------------------------------------------------------------

void TPRT_TTFFont::Fail(const std::string& table, const std::string& fault) const {
    // Builds messages such as "a.ttf: table 'head': unitsPerEm 0 is out of range". It does not
    // return, and callers rely on that: RequireTable dereferences its pointer right after the
    // check.
    std::string message = fontPath + ": ";
    if (!table.empty()) message += "table '" + table + "': ";
    message += fault;
    throw format_error(uwstring::fromUTF8(message));
}

// The pointer leads into tableDirectory, so it must not be kept across another LoadFontFile, which
// clears the directory.
const TTableLocation* TPRT_TTFFont::FindTable(const std::string& tag) const {
    auto it = tableDirectory.find(tag);
    return it == tableDirectory.end() ? nullptr : &it->second;
}

const TTableLocation& TPRT_TTFFont::RequireTable(const char* tag) const {
    const TTableLocation* t = FindTable(tag);
    if (!t) Fail("", std::string("table '") + tag + "' does not exist");
    return *t;
}

// A field that does not fit wholly inside the table reads as 0, so callers can ask for fields that
// a short table lacks. The sum is taken in 64 bits to keep a large offset from wrapping past the
// check.
uint32_t TPRT_TTFFont::FieldU16(std::istream& s, const TTableLocation& table, uint32_t offset) const {
    if (uint64_t{offset} + 2 > table.length) return 0;
    // An earlier read may have left the stream in a failed state, in which seekg would do nothing.
    s.clear();
    s.seekg(static_cast<std::streamoff>(uint64_t{table.offset} + offset));
    return ReadUInt16BE(s);
}

uint32_t TPRT_TTFFont::FieldU32(std::istream& s, const TTableLocation& table, uint32_t offset) const {
    if (uint64_t{offset} + 4 > table.length) return 0;
    s.clear();
    s.seekg(static_cast<std::streamoff>(uint64_t{table.offset} + offset));
    return ReadUInt32BE(s);
}

// The order of steps matters. The directory must be complete before any table is looked up,
// ReadHmtx needs unitsPerEm and numberOfHMetrics from ReadGlobalMetrics, and ReadCmap copies each
// glyph's advance from what ReadHmtx stored.
void TPRT_TTFFont::LoadFontFile(std::istream& s) {
    s.clear();
    s.seekg(0, std::ios::end);
    const std::streamoff end = s.tellg();
    // A failed tellg gives -1, which is taken as an empty file, so the bounds checks below refuse
    // any table with content.
    fileSize_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    s.seekg(0);
    tableDirectory.clear();
    directoryOffset = 0;

    if (!collectionIndex.empty()) {
        const int32_t index = HexOrDecToIntStd(collectionIndex);
        if (index < 0) Fail("", "the font index must be positive");
        if (ReadBytes(s, 4) != "ttcf") Fail("", "not a valid ttc file");
        ReadUInt32BE(s);
        const uint32_t count = ReadUInt32BE(s);
        if (static_cast<uint32_t>(index) >= count) Fail("", "the font index is too large");
        // The collection header takes 12 bytes, then 4 for each font's offset. Index 2 is read at
        // byte 20 and needs a file of at least 24 bytes.
        if (12 + (uint64_t{static_cast<uint32_t>(index)} + 1) * 4 > fileSize_)
            Fail("", "the collection header lies outside the file");
        s.seekg(static_cast<std::streamoff>(12 + uint64_t{static_cast<uint32_t>(index)} * 4));
        directoryOffset = ReadUInt32BE(s);
        if (uint64_t{directoryOffset} + 12 > fileSize_) Fail("", "the table directory lies outside the file");
        s.seekg(directoryOffset);
    }
    const uint32_t version = ReadUInt32BE(s);
    // The signature only admits the file. Whether the font counts as CFF is decided below, by the
    // presence of a "CFF " table.
    if (version != 0x00010000 && version != 0x4F54544F) Fail("", "not a valid ttf or otf file");
    const uint16_t numTables = ReadUInt16BE(s);
    // Skips the three 16-bit search fields, which are not used here. With them the directory
    // header is 12 bytes long, and 16 bytes for each table follow.
    s.seekg(6, std::ios::cur);
    if (uint64_t{directoryOffset} + 12 + uint64_t{numTables} * 16 > fileSize_)
        Fail("", "the table directory lies outside the file");
    for (uint16_t i = 0; i < numTables; ++i) {
        const std::string tag = ReadBytes(s, 4);
        TTableLocation loc;
        loc.checksum = ReadUInt32BE(s);
        loc.offset = ReadUInt32BE(s);
        loc.length = ReadUInt32BE(s);
        // Readers of single tables check offsets only against the table's length, so each table
        // has to be shown to lie within the file here.
        if (uint64_t{loc.offset} + loc.length > fileSize_) Fail(tag, "lies outside the file");
        // If a tag occurs twice, the later record replaces the earlier one.
        tableDirectory[tag] = loc;
    }
    if (const TTableLocation* cff = FindTable("CFF ")) {
        isCFF = true;
        cffOffset = cff->offset;
        cffLength = cff->length;
    }
    if (const TTableLocation* maxp = FindTable("maxp")) numGlyphs = static_cast<uint16_t>(FieldU16(s, *maxp, 4));
    ReadNameTable(s, fileSize_);
    ReadGlobalMetrics(s);
    ReadHmtx(s);
    ReadCmap(s);
}

void TPRT_TTFFont::ReadNameTable(std::istream& s, uint64_t) {
    // Takes the first usable PostScript name (id 6) and the first usable family name (id 1),
    // whatever their platform or language, and stops once it has both.
    const TTableLocation& name = RequireTable("name");
    uint32_t count = FieldU16(s, name, 2);
    const uint32_t stringOffset = FieldU16(s, name, 4);
    // Records past the table's end are not there.
    count = std::min<uint32_t>(count, name.length >= 6 ? (name.length - 6) / 12 : 0);
    bool havePs = false, haveFamily = false;
    for (uint32_t i = 0; i < count && !(havePs && haveFamily); ++i) {
        const uint32_t rec = 6 + i * 12;
        const uint32_t platform = FieldU16(s, name, rec);
        const uint32_t nameId = FieldU16(s, name, rec + 6);
        const uint32_t length = FieldU16(s, name, rec + 8);
        const uint32_t offset = FieldU16(s, name, rec + 10);
        if (nameId != 6 && nameId != 1) continue;
        if ((nameId == 6 && havePs) || (nameId == 1 && haveFamily)) continue;
        const uint64_t start = uint64_t{stringOffset} + offset;
        // A record whose string would run out of the table is passed over, so a later record with
        // the same id can still supply the name.
        if (start + length > name.length) continue;
        s.clear();
        s.seekg(static_cast<std::streamoff>(name.offset + start));
        const std::string raw = ReadBytes(s, length);
        // Platforms 0 and 3 store UTF-16BE. Strings of other platforms are taken byte for byte.
        const std::string text = (platform == 0 || platform == 3) ? UTF16BEToWindows1252(raw) : raw;
        if (nameId == 6) {
            postScriptName = text.substr(0, kMaxFontNameBytes);
            havePs = true;
        } else if (!text.empty()) {
            familyName = text;
            haveFamily = true;
        }
    }
    if (!havePs) postScriptName = NameFromFile(fontPath).substr(0, kMaxFontNameBytes);
}

void TPRT_TTFFont::ReadGlobalMetrics(std::istream& s) {
    const TTableLocation& head = RequireTable("head");
    unitsPerEm = static_cast<uint16_t>(FieldU16(s, head, 18));
    // The zero check protects the division in ReadHmtx, which runs next.
    if (unitsPerEm == 0 || unitsPerEm > 16384)
        Fail("head", "unitsPerEm " + std::to_string(unitsPerEm) + " is out of range");
    // FieldU16 returns the bits unsigned. The cast restores the sign: 0xFF38 becomes -200.
    xMin = static_cast<int16_t>(FieldU16(s, head, 36));
    yMin = static_cast<int16_t>(FieldU16(s, head, 38));
    xMax = static_cast<int16_t>(FieldU16(s, head, 40));
    yMax = static_cast<int16_t>(FieldU16(s, head, 42));

    const TTableLocation& hhea = RequireTable("hhea");
    ascender = static_cast<int16_t>(FieldU16(s, hhea, 4));
    descender = static_cast<int16_t>(FieldU16(s, hhea, 6));
    lineGap = static_cast<int16_t>(FieldU16(s, hhea, 8));
    advanceWidthMax = static_cast<uint16_t>(FieldU16(s, hhea, 10));
    caretSlopeRise = static_cast<int16_t>(FieldU16(s, hhea, 18));
    caretSlopeRun = static_cast<int16_t>(FieldU16(s, hhea, 20));
    numberOfHMetrics = static_cast<uint16_t>(FieldU16(s, hhea, 34));

    const TTableLocation& os2 = RequireTable("OS/2");
    const uint32_t version = FieldU16(s, os2, 0);
    // Weights below 100 are scaled up to the usual hundreds: 4 becomes 40, then 400. A weight of 0
    // stays 0, since multiplying it would never end the loop.
    uint32_t weight = FieldU16(s, os2, 4);
    while (weight >= 1 && weight < 100) weight *= 10;
    usWeightClass = static_cast<uint16_t>(weight);
    yStrikeoutSize = static_cast<int16_t>(FieldU16(s, os2, 26));
    yStrikeoutPosition = static_cast<int16_t>(FieldU16(s, os2, 28));
    sTypoAscender = static_cast<int16_t>(FieldU16(s, os2, 68));
    sTypoDescender = static_cast<int16_t>(FieldU16(s, os2, 70));
    // The cap height field exists from version 2 of the table and ends at byte 90. Otherwise it is
    // estimated from the em size: 2048 units give 14336 / 10 = 1433.
    if (version >= 2 && os2.length >= 90)
        capHeight = static_cast<uint16_t>(FieldU16(s, os2, 88));
    else
        capHeight = static_cast<uint16_t>(static_cast<uint16_t>(unitsPerEm * 7) / 10);

    if (const TTableLocation* post = FindTable("post")) {
        // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, and divided by 65536 that
        // gives -12 degrees.
        const int32_t fixed = static_cast<int32_t>(FieldU32(s, *post, 4));
        italicAngle = fixed / 65536.0;
        isFixedPitch = FieldU32(s, *post, 12) != 0;
    } else {
        // Leaning right gives a positive angle here (post tables count it negative).
        italicAngle = std::atan2(static_cast<double>(caretSlopeRun), static_cast<double>(caretSlopeRise)) * 180.0 /
                      std::numbers::pi;
        isFixedPitch = false;
    }
}

void TPRT_TTFFont::ReadHmtx(std::istream& s) {
    const TTableLocation& hmtx = RequireTable("hmtx");
    // Each record is 4 bytes, an advance and a side bearing, and only the advance is used. A count
    // larger than the table can hold is cut to what is there.
    const uint32_t pairs = std::min<uint32_t>(numberOfHMetrics, hmtx.length / 4);
    advanceWidths.clear();
    advanceWidths.reserve(pairs);
    s.clear();
    s.seekg(hmtx.offset);
    std::string data = ReadBytes(s, size_t{pairs} * 4);
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t advance = (static_cast<unsigned char>(data[i * 4]) << 8) | static_cast<unsigned char>(data[i * 4 + 1]);
        // Stored in thousandths of the em and rounded down: 1139 units at 2048 per em give 556.
        // The product stays below 2^32, as an advance has 16 bits.
        advanceWidths.push_back(static_cast<int32_t>(advance * 1000 / unitsPerEm));
    }
}

// Glyphs past the last stored record share its advance, as the hmtx format defines for fonts that
// end in a run of equal widths. With three records, glyph 10 has the width of glyph 2.
int32_t TPRT_TTFFont::GlyphAdvance(int32_t glyphId) const {
    if (advanceWidths.empty() || glyphId < 0) return 0;
    if (static_cast<size_t>(glyphId) >= advanceWidths.size()) return advanceWidths.back();
    return advanceWidths[static_cast<size_t>(glyphId)];
}

void TPRT_TTFFont::ReadCmap(std::istream& s) {
    const TTableLocation& cmap = RequireTable("cmap");
    uint32_t count = FieldU16(s, cmap, 2);
    count = std::min<uint32_t>(count, cmap.length >= 4 ? (cmap.length - 4) / 8 : 0);
    // Offsets are only noted in the loop and read afterwards. isSymbolic must be settled first,
    // because it changes how format 4 codes are stored, and the record that sets it may come after
    // others. If a platform and encoding pair occurs twice, the later record counts.
    int64_t off30 = -1, off31 = -1, off310 = -1, off10 = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = 4 + i * 8;
        const uint32_t platform = FieldU16(s, cmap, rec);
        const uint32_t encoding = FieldU16(s, cmap, rec + 2);
        const uint32_t offset = FieldU32(s, cmap, rec + 4);
        if (platform == 3 && encoding == 0) {
            off30 = offset;
            isSymbolic = 1;
        } else if (platform == 3 && encoding == 1) {
            off31 = offset;
        } else if (platform == 3 && encoding == 10) {
            off310 = offset;
        } else if (platform == 1 && encoding == 0) {
            off10 = offset;
        }
    }
    // The order decides who fills singleByteGlyphs: the 3/0 subtable is read after the 1/0 one and
    // replaces its content. If the 3/0 subtable is skipped, the 1/0 codes remain.
    if (off10 >= 0) ReadCmapSubtable(s, cmap, static_cast<uint32_t>(off10), singleByteGlyphs, {0, 4, 6});
    if (off31 >= 0) ReadCmapSubtable(s, cmap, static_cast<uint32_t>(off31), unicodeGlyphs, {4});
    if (off30 >= 0) ReadCmapSubtable(s, cmap, static_cast<uint32_t>(off30), singleByteGlyphs, {4});
    if (off310 >= 0) ReadCmapSubtable(s, cmap, static_cast<uint32_t>(off310), ucs4Glyphs, {0, 4, 6, 12});
}

// Gathers one record for each mapped code and hands them to target at the end. Each early return
// leaves target as it was, so an unsupported or refused subtable does not erase one read before.
void TPRT_TTFFont::ReadCmapSubtable(std::istream& s, const TTableLocation& cmap, uint32_t offset, TGlyphTable& target,
                                    std::initializer_list<int> formats) {
    if (uint64_t{offset} + 2 > cmap.length) return;  // a subtable outside the table is skipped
    const uint32_t format = FieldU16(s, cmap, offset);
    if (std::find(formats.begin(), formats.end(), static_cast<int>(format)) == formats.end()) return;
    // The subtable's bytes: everything from its start to the end of the cmap table.
    TTableLocation sub{0, cmap.offset + offset, cmap.length - offset};
    std::vector<std::pair<uint32_t, TGlyph>> records;
    // The advance is copied into the record, so the widths must have been read by now. Later
    // lookups then need no second step for the width.
    auto add = [&](uint32_t code, uint32_t glyph, uint32_t codeAsRead) {
        if (code > kMaxCodePoint) return;
        const int32_t id = static_cast<int32_t>(glyph);
        records.push_back({code, TGlyph{id, GlyphAdvance(id), static_cast<int32_t>(codeAsRead), 0}});
    };
    if (format == 0) {
        if (sub.length < 6) return;
        // After the 6-byte header comes one glyph byte for each code. A subtable cut short maps
        // only the codes whose bytes are there.
        const uint32_t n = std::min<uint32_t>(256, sub.length - 6);
        s.clear();
        s.seekg(sub.offset + 6);
        const std::string glyphs = ReadBytes(s, n);
        for (uint32_t c = 0; c < n; ++c) add(c, static_cast<unsigned char>(glyphs[c]), c);
    } else if (format == 4) {
        uint32_t length = std::min<uint32_t>(FieldU16(s, sub, 2), sub.length);
        // The field holds twice the segment count. Each segment takes 8 bytes, 2 in each of four
        // parallel arrays, besides 16 fixed bytes.
        uint32_t segCount = FieldU16(s, sub, 6) / 2;
        // Arrays that would run past the subtable's bytes are cut to them.
        segCount = std::min<uint32_t>(segCount, length >= 16 ? (length - 16) / 8 : 0);
        s.clear();
        s.seekg(sub.offset);
        const std::string data = ReadBytes(s, length);
        // Reads past the loaded bytes give 0 instead of running off the string.
        auto u16 = [&](uint32_t at) -> uint32_t {
            return at + 2 <= data.size()
                       ? (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1])
                       : 0;
        };
        // The four arrays follow one another, with 2 padding bytes after the end codes. For 3
        // segments they begin at 14, 22, 28 and 34, and the glyph array begins at 40.
        const uint32_t endAt = 14, startAt = 16 + 2 * segCount, deltaAt = startAt + 2 * segCount,
                       rangeAt = deltaAt + 2 * segCount, glyphAt = rangeAt + 2 * segCount;
        const uint32_t glyphCount = length > glyphAt ? (length - glyphAt) / 2 : 0;
        // Each code once, from the segment read last that covers it: a damaged table costs no
        // more than the 64K codes it can map.
        std::vector<std::pair<uint32_t, uint32_t>> ranges(segCount);
        // Code 0xFFFF is never mapped. The closing segment that runs from 0xFFFF to 0xFFFF becomes
        // an inverted range through the clamp, and LatestPieces drops it.
        for (uint32_t seg = 0; seg < segCount; ++seg)
            ranges[seg] = {u16(startAt + 2 * seg), std::min<uint32_t>(u16(endAt + 2 * seg), 0xFFFE)};
        for (const TCodePiece& piece : LatestPieces(ranges)) {
            const uint32_t seg = static_cast<uint32_t>(piece.range);
            // The segment's own start, not the start of the piece: positions in the glyph array
            // count from it even where a later segment has taken the first codes.
            const uint32_t startCode = ranges[seg].first;
            const uint32_t delta = u16(deltaAt + 2 * seg);
            const uint32_t rangeOffset = u16(rangeAt + 2 * seg);
            for (uint32_t c = piece.first; c <= piece.last; ++c) {
                uint32_t glyph = 0;
                if (rangeOffset == 0) {
                    // The sum wraps at 16 bits, which is how a negative delta works: code 0x41
                    // with delta 0xFFE3 gives 0x10024, cut to glyph 0x24.
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts bytes from its own slot in the offset array. Halving
                    // it gives words, and the slots from this one to the array's end are taken off
                    // to get a position in the glyph array. With 3 segments, segment 1, offset 4
                    // and the first code, that is 2 + 1 + 0 - 3 = 0.
                    const int64_t index = int64_t{rangeOffset / 2} + seg + (c - startCode) - segCount;
                    // A position outside the glyph array leaves the code unmapped. The index is
                    // signed so that one falling before the array is caught too.
                    if (index < 0 || index >= glyphCount) continue;
                    glyph = (u16(glyphAt + static_cast<uint32_t>(index) * 2) + delta) & 0xFFFF;
                }
                // Symbol fonts are keyed by the low byte alone, so 0xF041 is stored as 0x41.
                // Different segments can then yield the same key, and Finish keeps the one read
                // last.
                add(isSymbolic ? (c & 0xFF) : c, glyph, isSymbolic ? (c & 0xFF) : c);
            }
        }
    } else if (format == 6) {
        // A single run of consecutive codes: a 10-byte header, then one 16-bit glyph id for each
        // code from firstCode on.
        const uint32_t firstCode = FieldU16(s, sub, 6);
        uint32_t count = FieldU16(s, sub, 8);
        count = std::min<uint32_t>(count, sub.length >= 10 ? (sub.length - 10) / 2 : 0);
        s.clear();
        s.seekg(sub.offset + 10);
        const std::string ids = ReadBytes(s, size_t{count} * 2);
        for (uint32_t i = 0; i < count; ++i)
            add(firstCode + i, (static_cast<unsigned char>(ids[i * 2]) << 8) | static_cast<unsigned char>(ids[i * 2 + 1]),
                0);
    } else if (format == 12) {
        const TTableLocation* maxp = FindTable("maxp");
        // Without a usable maxp table the limit is what a 16-bit glyph id can express.
        const uint64_t glyphLimit = maxp && maxp->length >= 6 ? FieldU16(s, *maxp, 4) : uint64_t{65536};
        // Read as a signed number, so a count with its top bit set turns negative and is treated
        // as no groups.
        int64_t groups = static_cast<int32_t>(FieldU32(s, sub, 12));
        if (groups <= 0) groups = 0;
        groups = std::min<int64_t>(groups, sub.length >= 16 ? (sub.length - 16) / 12 : 0);
        s.clear();
        s.seekg(sub.offset + 16);
        const std::string data = ReadBytes(s, static_cast<size_t>(groups) * 12);
        auto u32 = [&](size_t at) {
            return (uint32_t{static_cast<unsigned char>(data[at])} << 24) |
                   (uint32_t{static_cast<unsigned char>(data[at + 1])} << 16) |
                   (uint32_t{static_cast<unsigned char>(data[at + 2])} << 8) | static_cast<unsigned char>(data[at + 3]);
        };
        struct TGroup {
            uint32_t start, end, glyph;
        };
        std::vector<TGroup> list;
        list.reserve(static_cast<size_t>(groups));
        for (int64_t g = 0; g < groups; ++g) {
            const TGroup group{u32(static_cast<size_t>(g) * 12), u32(static_cast<size_t>(g) * 12 + 4),
                               u32(static_cast<size_t>(g) * 12 + 8)};
            // Must come before the glyph check below, whose subtraction would wrap for an inverted
            // group or one that starts beyond Unicode.
            if (group.start > group.end || group.start > kMaxCodePoint) continue;
            // Glyph ids are 16 bits: a table that maps codes past the font's glyphs is refused.
            if (uint64_t{group.glyph} + (std::min(group.end, kMaxCodePoint) - group.start) >= glyphLimit) return;
            // Each group kept here has all its glyph ids below glyphLimit: codes 100-109 from
            // glyph 10 reach id 19 and need a limit of at least 20. The lookup in advances further
            // down relies on this.
            list.push_back(group);
        }
        // Each code once, from the group read last that covers it; in code order, as no
        // code is masked here.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        ranges.reserve(list.size());
        for (const TGroup& group : list) ranges.emplace_back(group.start, std::min(group.end, kMaxCodePoint));
        std::vector<TCodePiece> pieces = LatestPieces(ranges);
        // With the pieces in code order the records come out sorted and without duplicates, so
        // Finish has nothing to sort or drop.
        std::sort(pieces.begin(), pieces.end(), [](const TCodePiece& a, const TCodePiece& b) { return a.first < b.first; });
        // The pieces do not overlap, so the sum of their lengths is exactly the number of records
        // that the out pointer fills.
        uint64_t codes = 0;
        for (const TCodePiece& piece : pieces) codes += piece.last - piece.first + 1;
        // Up to a million codes: written in place, each glyph's width looked up once.
        std::vector<int32_t> advances(static_cast<size_t>(glyphLimit));
        for (size_t id = 0; id < advances.size(); ++id) advances[id] = GlyphAdvance(static_cast<int32_t>(id));
        records.resize(static_cast<size_t>(codes));
        std::pair<uint32_t, TGlyph>* out = records.data();
        for (const TCodePiece& piece : pieces) {
            const TGroup& group = list[piece.range];
            for (uint32_t c = piece.first; c <= piece.last; ++c, ++out) {
                // Counted from the group's own start, as the piece may begin later if another
                // group took the first codes.
                const int32_t id = static_cast<int32_t>(group.glyph + (c - group.start));
                out->first = c;
                out->second.glyphId = id;
                out->second.advance = advances[static_cast<size_t>(id)];
            }
        }
    }
    // Replaces the former entries as a whole instead of adding to them. Finish must follow,
    // because the old index no longer fits.
    target.entries = std::move(records);
    target.Finish();
}

// --- lookups and measuring ------------------------------------------------------------------

const TGlyph* TPRT_TTFFont::FindGlyph(UChar32 unicode) const {
    if (unicode < 0) return nullptr;
    const TGlyphTable* table = nullptr;
    if (ucs4Glyphs.present)
        table = &ucs4Glyphs;
    else if (isSymbolic && singleByteGlyphs.present)
        table = &singleByteGlyphs;
    else if (unicodeGlyphs.present)
        table = &unicodeGlyphs;
    else if (singleByteGlyphs.present)
        table = &singleByteGlyphs;
    return table ? table->Find(static_cast<uint32_t>(unicode)) : nullptr;
}

int32_t TPRT_TTFFont::GetCharWidth(int32_t, UChar32 unicode, const std::string&) {
    const TGlyph* g = FindGlyph(unicode);
    return g ? g->advance : 0;
}

// Scales font units to thousandths at the given size: an ascender of 1854 in a 2048-unit font at
// size 12 gives 10863. The italic angle is returned in whole degrees and does not depend on the
// size.
int32_t TPRT_TTFFont::GetMetric(int32_t kind, double size) {
    double value = 0;
    switch (kind) {
        case kMetricLineHeight:
            // Descenders are normally negative, so the absolute value is added: -434 and 1854 make
            // 2288. If the hhea values give no positive height, the OS/2 typographic ones are used
            // instead.
            value = std::abs(int32_t{descender}) + ascender;
            if (value <= 0) value = std::abs(int32_t{sTypoDescender}) + sTypoAscender;
            break;
        case kMetricAscent: value = sTypoAscender; break;
        case kMetricCapHeight: value = capHeight; break;
        case kMetricDescent: value = sTypoDescender; break;
        case kMetricItalicAngle: return RoundHalfAway(italicAngle);
        case kMetricBBoxLeft: value = xMin; break;
        case kMetricBBoxBottom: value = yMin; break;
        case kMetricBBoxRight: value = xMax; break;
        case kMetricBBoxTop: value = yMax; break;
        case kMetricHheaAscender: value = ascender; break;
        case kMetricHheaDescender: value = descender; break;
        case kMetricLineGap: value = lineGap; break;
        case kMetricMaxAdvance: value = advanceWidthMax; break;
        // Underline position and thickness are fixed shares of the size, not read from the font:
        // size 12 gives -1200 and 600.
        case kMetricUnderlinePosition: return RoundHalfAway(-100 * size);
        case kMetricUnderlineThickness: return RoundHalfAway(50 * size);
        case kMetricStrikeoutPosition: value = yStrikeoutPosition; break;
        case kMetricStrikeoutThickness: value = yStrikeoutSize; break;
        default: return 0;
    }
    // unitsPerEm can still be 0 if the load failed before the head table was read.
    if (unitsPerEm == 0) return 0;
    return RoundHalfAway(value * size * 1000.0 / unitsPerEm);
}

namespace {

// Whether the font's 8-bit encoding has a code for a character: one without prints as "?",
// so a fallback font that has the character is to show it instead.
bool HasCode(TPRT_TTFFont& font, char16_t u) {
    // For symbol fonts the glyph lookup alone decides whether a character can be shown.
    if (font.isSymbolic) return true;
    uint8_t code = 0;
    if (font.isCp1252) return TPRT_BaseFont::DirectLatinCode(u, code);
    return std::find(std::begin(font.codeChars), std::end(font.codeChars), u) != std::end(font.codeChars);
}

// Units the font shows from the start: a glyph its encoding reaches, or a control character.
void CountShown(TPRT_TTFFont& font, const uwstring& text, int32_t& stop, int32_t& count) {
    // On return stop is the index of the first unit that cannot be shown, or -1 if the whole text
    // can, and count is the number of units before it. If the third unit is the first one missing,
    // both are 2.
    stop = -1;
    count = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t u = text.charAt(i);
        if (u >= 0x20 && (!font.FindGlyph(u) || !HasCode(font, u))) {
            stop = i;
            return;
        }
        ++count;
    }
}

}  // namespace

int32_t TPRT_TTFFont::GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) {
    std::vector<int32_t> widths;
    return GetCharWidths(text, stop, count, widths);
}

// Measures only the part that CountShown accepts, by the width of the code each character is drawn
// with. Values are appended to widths, which is not cleared first.
int32_t TPRT_TTFFont::GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                    std::vector<int32_t>& widths) {
    CountShown(*this, text, stop, count);
    int64_t sum = 0;
    if (isCp1252) {
        // Control characters get here too, since CountShown lets them pass without looking for a
        // glyph or a code.
        for (int32_t i = 0; i < count; ++i) {
            uint8_t code = 0;
            // A glyph the encoding has no code for is drawn as "?", and measured so.
            if (!DirectLatinCode(text.charAt(i), code)) code = isSymbolic ? 0 : '?';
            sum += codeWidths[code];
            widths.push_back(codeWidths[code]);
        }
        return SaturateInt32(sum);
    }
    // Other encodings are measured on the encoded bytes, so widths receives one value for each
    // byte of the encoded string.
    const uwstring shown(text.tempSubString(0, count));
    const std::string bytes =
        isSymbolic ? EncodeForFont(shown, encodingName) : EncodeWithQuestionMarks(shown, encodingName, true);
    for (unsigned char b : bytes) {
        sum += codeWidths[b];
        widths.push_back(codeWidths[b]);
    }
    return SaturateInt32(sum);
}

// --- raw tables ------------------------------------------------------------------------------

std::optional<std::string> TPRT_TTFFont::LoadFontData(uint32_t tag) {
    int32_t length = 0;
    const char* data = GetFontData(static_cast<int32_t>(tag), length);
    if (!data) return std::nullopt;
    return std::string(data, static_cast<size_t>(length));
}

// The pointer leads into fontFileData, which the font owns, so callers must not free it. The table
// is not terminated: its end is known only from length, which is 0 when null is returned.
const char* TPRT_TTFFont::GetFontData(int32_t selector, int32_t& length) {
    length = 0;
    if (!fileDataLoaded_) {
        // Set before the file is opened, so a failed attempt is not repeated. Later calls then
        // find the buffer empty.
        fileDataLoaded_ = true;
        std::ifstream in;
        const std::string path = filePath.empty() ? ResolveFontFile(uwstring::fromUTF8(fontPath)) : filePath;
        if (!path.empty()) in.open(path, std::ios::binary);
        if (!in) return nullptr;
        fontFileData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const TTableLocation* table = FindTable(PackTag(static_cast<uint32_t>(selector)));
    // The file may have changed since it was read: a table past its end is not there.
    if (!table || uint64_t{table->offset} + table->length > fontFileData.size()) return nullptr;
    length = static_cast<int32_t>(table->length);
    return fontFileData.data() + table->offset;
}

// --- TPRT_TTFFontUnicode -------------------------------------------------------------------

TPRT_TTFFontUnicode::TPRT_TTFFontUnicode(const std::string& fileSpec, const std::string& encoding, bool embedFlag) {
    fontKind = 3;
    isSymbolic = 0;
    SplitSpec(fileSpec, fontPath, collectionIndex);
    encodingName = NormalizeEncodingName(encoding);
    embed = embedFlag ? 1 : 0;
    // This kind of font is always a subset. For fonts without CFF data only the embedded case puts
    // the tag into the base name as well.
    subset = 1;
    if (!OpenAndLoad()) return;
    if (!isCFF) {
        taggedName = MakeSubsetTag(postScriptName);
        if (embed) postScriptName = taggedName;
    }
    if (isSymbolic) {
        // The per-code tables of a symbol font come from its own codes read as Windows-1252.
        const std::string keep = encodingName;
        // encodingName and isSymbolic are changed only while BuildWidthTable runs. Both must be
        // put back afterwards, as FindGlyph chooses its table by isSymbolic and the base name and
        // writing direction below use encodingName.
        encodingName.clear();
        isSymbolic = 0;
        BuildWidthTable();
        isSymbolic = 1;
        encodingName = keep;
    }
    if (!isCFF) subsetFontName = taggedName;
    baseFontName = postScriptName;
    if (isCFF && embed) baseFontName += "-" + encodingName;
    // The writing direction is read off the last letter of the encoding name: one such as
    // "Identity-V" is vertical.
    isVertical = !encodingName.empty() && std::toupper(static_cast<unsigned char>(encodingName.back())) == 'V';
}

// Like CountShown, but steps by whole code points and asks only for a glyph, not for a code in an
// encoding. The count is in UTF-16 units, so a surrogate pair adds 2, and stop points at the first
// unit of a pair.
void TPRT_TTFFontUnicode::Walk(const uwstring& text, int32_t& stop, int32_t& count) const {
    stop = -1;
    count = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t n = U16_LENGTH(c);
        if (c >= 0x20 && !FindGlyph(c)) {
            stop = i;
            return;
        }
        count += n;
        i += n;
    }
}

// Measures the whole text without stopping at missing characters. In vertical writing each UTF-16
// unit counts 1000, whatever its glyph.
int32_t TPRT_TTFFontUnicode::GetStringWidth(const uwstring& text) {
    if (isVertical) return 1000 * text.length();
    int64_t sum = 0;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // A character the font lacks is drawn as its missing glyph, and is as wide.
        const TGlyph* g = FindGlyph(c);
        // Control characters without a glyph add nothing. Other missing characters add the width
        // of glyph 0.
        sum += g ? g->advance : c >= 0x20 ? GlyphAdvance(0) : 0;
        i += U16_LENGTH(c);
    }
    return SaturateInt32(sum);
}

// Only the part before the first missing character is measured, so the substitute width in
// GetStringWidth does not come into play here.
int32_t TPRT_TTFFontUnicode::GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) {
    Walk(text, stop, count);
    if (isVertical) return count * 1000;
    return GetStringWidth(text.tempSubString(0, count));
}

// Appends one value for each UTF-16 unit up to count, so the new values line up with text
// positions. Their total matches GetTextWidth: in vertical writing both halves of a pair get 1000,
// as the count there is by units.
int32_t TPRT_TTFFontUnicode::GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                           std::vector<int32_t>& widths) {
    Walk(text, stop, count);
    int64_t sum = 0;
    for (int32_t i = 0; i < count;) {
        const UChar32 c = text.char32At(i);
        const int32_t n = U16_LENGTH(c);
        if (isVertical) {
            for (int32_t k = 0; k < n; ++k) widths.push_back(1000);
            sum += 1000 * n;
        } else {
            // One value per UTF-16 unit: a surrogate pair's first unit counts 0.
            if (n == 2) widths.push_back(0);
            const int32_t w = GetCharWidth(0, c, std::string());
            widths.push_back(w);
            sum += w;
        }
        i += n;
    }
    return SaturateInt32(sum);
}

}  // namespace qvt
