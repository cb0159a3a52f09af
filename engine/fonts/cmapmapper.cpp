/*
 * Turns a font's "cmap" table into a list of character ranges sorted by start, which each lookup
 * searches by halving. CreateMapper picks one subtable, cuts it to the bytes present and passes it
 * to the format 4 or format 12 mapper. Their constructors decode the ranges, sort them and only
 * then fill the Latin-1 table, because that filling runs MapChar, which needs the sorted list.
 */
#include "fonts/cmapmapper.h"

#include <algorithm>

#include "fonts/fontbytes.h"

namespace qvt {

std::unique_ptr<CMAPMapper> CMAPMapper::CreateMapper(const std::string& cmap) {
    const uint32_t count = ReadBE16(cmap, 2);
    uint64_t offset1 = 0, offset10 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Records of 8 bytes follow a 4-byte header, so record 2 starts at byte 20. A count larger
        // than the table can hold ends the loop at the last whole record.
        const uint64_t record = 4 + 8ull * i;
        if (record + 8 > cmap.size()) break;
        if (ReadBE16(cmap, record) != 3) continue;
        const uint32_t encoding = ReadBE16(cmap, record + 2);
        if (encoding == 1) offset1 = ReadBE32(cmap, record + 4);
        if (encoding == 10) offset10 = ReadBE32(cmap, record + 4);
    }
    // Encoding 10 wins because it can reach characters above 0xFFFF. Offset 0 means "not found",
    // as it would point at the table's own header.
    const uint64_t offset = offset10 ? offset10 : offset1;
    if (!offset || offset + 2 > cmap.size()) return nullptr;
    const uint32_t format = ReadBE16(cmap, offset);
    if (format == 4) {
        // The subtable ends where its length says, or at the end of the table.
        uint64_t length = ReadBE16(cmap, offset + 2);
        if (offset + length > cmap.size() || length < 14) length = cmap.size() - offset;
        return std::make_unique<CMAPFormat4Mapper>(cmap.substr(offset, length), static_cast<uint32_t>(length));
    }
    if (format == 12) {
        uint64_t length = ReadBE32(cmap, offset + 4);
        if (offset + length > cmap.size() || length < 16) length = cmap.size() - offset;
        std::string sub = cmap.substr(offset, length);
        uint64_t groups = ReadBE32(sub, 12);
        if (16 + groups * 12 > sub.size()) groups = sub.size() < 16 ? 0 : (sub.size() - 16) / 12;  // cut to the bytes there
        return std::make_unique<CMAPGroupMapper>(sub, static_cast<uint32_t>(groups));
    }
    // Other formats give null, as does a table without a usable Unicode subtable, so callers must
    // check the result.
    return nullptr;
}

// --- format 4 ---

CMAPFormat4Mapper::CMAPFormat4Mapper(std::string subtable, uint32_t length)
    : table_(std::move(subtable)), length_(length) {
    // The field stores twice the segment count. With 3 segments the arrays start at bytes 14, 22,
    // 28 and 34; the extra 2 before the start codes skips a padding word.
    uint32_t segCount = ReadBE16(table_, 6) / 2;
    const uint32_t endCodes = 14;
    const uint32_t startCodes = endCodes + 2 * segCount + 2;
    const uint32_t idDelta = startCodes + 2 * segCount;
    const uint32_t idRangeOffset = idDelta + 2 * segCount;
    // Segments whose arrays do not fit the subtable are not there.
    if (idRangeOffset + 2 * segCount > length_) segCount = 0;
    segments_.reserve(segCount);
    for (uint32_t i = 0; i < segCount; ++i) {
        Segment seg;
        seg.start = static_cast<uint16_t>(ReadBE16(table_, startCodes + 2 * i));
        seg.end = static_cast<uint16_t>(ReadBE16(table_, endCodes + 2 * i));
        seg.delta = static_cast<uint16_t>(ReadBE16(table_, idDelta + 2 * i));
        seg.rangeOffset = static_cast<uint16_t>(ReadBE16(table_, idRangeOffset + 2 * i));
        seg.rangeOffsetAt = idRangeOffset + 2 * i;
        segments_.push_back(seg);
    }
    // A damaged table may list segments out of order; the search needs them sorted.
    auto byStart = [](const Segment& a, const Segment& b) { return a.start < b.start; };
    if (!std::is_sorted(segments_.begin(), segments_.end(), byStart))
        std::stable_sort(segments_.begin(), segments_.end(), byStart);
    // While this constructor runs, the virtual call reaches this class's own MapChar; from the
    // base constructor it would be a pure virtual call.
    FillLatin1();
}

uint16_t CMAPFormat4Mapper::MapChar(UChar32 c) const {
    if (c < 0 || c >= 0x10000 || segments_.empty()) return 0;
    const auto ch = static_cast<uint32_t>(c);
    // The segment with the largest start not above c (the search fields are not needed).
    auto it = std::upper_bound(segments_.begin(), segments_.end(), ch,
                               [](uint32_t v, const Segment& s) { return v < s.start; });
    if (it == segments_.begin()) return 0;
    const Segment& seg = *--it;
    if (ch > seg.end) return 0;
    // The delta works modulo 65536, which lets it act as a negative number: character 65 with
    // delta 65504 gives 65569, cut to glyph 33.
    if (seg.rangeOffset == 0) return static_cast<uint16_t>((ch + seg.delta) & 0xFFFF);
    // The range offset counts from its own entry's position, not from the subtable start. An entry
    // at byte 34 with offset 10 and start 65 puts the glyph of character 67 at 34 + 10 + 4 = 48.
    const uint64_t at = uint64_t{seg.rangeOffsetAt} + seg.rangeOffset + 2ull * (ch - seg.start);
    if (at + 2 > length_) return 0;
    const uint32_t glyph = ReadBE16(table_, at);
    // A stored 0 means no glyph and must stay 0, so the delta is added only to other values.
    return glyph == 0 ? 0 : static_cast<uint16_t>((glyph + seg.delta) & 0xFFFF);
}

// --- format 12 ---

CMAPGroupMapper::CMAPGroupMapper(const std::string& subtable, uint32_t groups) {
    groups_.reserve(groups);
    for (uint32_t i = 0; i < groups; ++i) {
        const uint64_t at = 16 + 12ull * i;
        groups_.push_back({ReadBE32(subtable, at), ReadBE32(subtable, at + 4), ReadBE32(subtable, at + 8)});
    }
    auto byStart = [](const Group& a, const Group& b) { return a.start < b.start; };
    if (!std::is_sorted(groups_.begin(), groups_.end(), byStart))
        std::stable_sort(groups_.begin(), groups_.end(), byStart);
    FillLatin1();
}

uint16_t CMAPGroupMapper::MapChar(UChar32 c) const {
    if (groups_.empty() || c < 0) return 0;
    const auto ch = static_cast<uint32_t>(c);
    auto it = std::upper_bound(groups_.begin(), groups_.end(), ch,
                               [](uint32_t v, const Group& g) { return v < g.start; });
    if (it == groups_.begin()) return 0;
    const Group& g = *--it;
    if (ch > g.end) return 0;
    // Glyphs run in step with characters: a group starting at 0x1F600 with glyph 500 maps 0x1F603
    // to 503. The 64-bit sum cannot wrap, so a result too large for a glyph id is caught and
    // answered with 0.
    const uint64_t glyph = uint64_t{g.glyph} + (ch - g.start);
    return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
}

}  // namespace qvt
