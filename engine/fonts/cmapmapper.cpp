#include "fonts/cmapmapper.h"

namespace qvt {

namespace {

uint32_t Be16(const std::string& t, uint64_t offset) {
    if (offset + 2 > t.size()) return 0;
    return (static_cast<uint8_t>(t[offset]) << 8) | static_cast<uint8_t>(t[offset + 1]);
}

uint32_t Be32(const std::string& t, uint64_t offset) {
    if (offset + 4 > t.size()) return 0;
    return (Be16(t, offset) << 16) | Be16(t, offset + 2);
}

}  // namespace

std::unique_ptr<CMAPMapper> CMAPMapper::CreateMapper(const std::string& cmap) {
    const uint32_t count = Be16(cmap, 2);
    uint64_t offset1 = 0, offset10 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = 4 + 8ull * i;
        if (record + 8 > cmap.size()) break;
        if (Be16(cmap, record) != 3) continue;
        const uint32_t encoding = Be16(cmap, record + 2);
        if (encoding == 1) offset1 = Be32(cmap, record + 4);
        if (encoding == 10) offset10 = Be32(cmap, record + 4);
    }
    const uint64_t offset = offset10 ? offset10 : offset1;
    if (!offset || offset + 2 > cmap.size()) return nullptr;
    const uint32_t format = Be16(cmap, offset);
    if (format == 4) {
        // The subtable ends where its length says, or at the end of the table.
        uint64_t length = Be16(cmap, offset + 2);
        if (offset + length > cmap.size() || length < 14) length = cmap.size() - offset;
        return std::make_unique<CMAPFormat4Mapper>(cmap.substr(offset, length), static_cast<uint32_t>(length));
    }
    if (format == 12) {
        uint64_t length = Be32(cmap, offset + 4);
        if (offset + length > cmap.size() || length < 16) length = cmap.size() - offset;
        std::string sub = cmap.substr(offset, length);
        uint64_t groups = Be32(sub, 12);
        if (16 + groups * 12 > sub.size()) groups = (sub.size() - 16) / 12;  // cut to the bytes there
        return std::make_unique<CMAPGroupMapper>(std::move(sub), static_cast<uint32_t>(groups));
    }
    return nullptr;
}

// --- format 4 ---

CMAPFormat4Mapper::CMAPFormat4Mapper(std::string subtable, uint32_t length)
    : table_(std::move(subtable)), length_(length) {
    segCount_ = Be16(table_, 6) / 2;
    entrySelector_ = Be16(table_, 10);
    rangeShift_ = Be16(table_, 12) / 2;
    endCodes_ = 14;
    startCodes_ = endCodes_ + 2 * segCount_ + 2;
    idDelta_ = startCodes_ + 2 * segCount_;
    idRangeOffset_ = idDelta_ + 2 * segCount_;
    // Segments whose arrays do not fit the subtable are not there.
    if (idRangeOffset_ + 2 * segCount_ > length_) segCount_ = 0;
}

uint16_t CMAPFormat4Mapper::At(uint32_t offset) const { return static_cast<uint16_t>(Be16(table_, offset)); }

uint16_t CMAPFormat4Mapper::MapChar(UChar32 c) const {
    if (c < 0 || c >= 0x10000 || segCount_ == 0) return 0;
    auto start = [&](uint32_t i) { return At(startCodes_ + 2 * i); };
    // The search fields steer the probe; they are trusted only as far as the segment count.
    uint32_t index = (rangeShift_ < segCount_ && static_cast<uint32_t>(c) >= start(rangeShift_)) ? rangeShift_ : 0;
    uint32_t probe = entrySelector_ < 16 ? (1u << entrySelector_) : 0;
    while (probe > 1) {
        probe /= 2;
        if (index + probe < segCount_ && static_cast<uint32_t>(c) >= start(index + probe)) index += probe;
    }
    if (index >= segCount_) return 0;
    const uint32_t s = start(index);
    const uint32_t e = At(endCodes_ + 2 * index);
    if (static_cast<uint32_t>(c) < s || static_cast<uint32_t>(c) > e) return 0;
    const uint32_t delta = At(idDelta_ + 2 * index);
    const uint32_t rangeOffset = At(idRangeOffset_ + 2 * index);
    if (rangeOffset == 0) return static_cast<uint16_t>((c + delta) & 0xFFFF);
    const uint64_t at = uint64_t{idRangeOffset_} + 2 * index + rangeOffset + 2ull * (c - s);
    if (at + 2 > length_) return 0;
    const uint32_t glyph = Be16(table_, at);
    return glyph == 0 ? 0 : static_cast<uint16_t>((glyph + delta) & 0xFFFF);
}

// --- format 12 ---

CMAPGroupMapper::CMAPGroupMapper(std::string subtable, uint32_t groups) : table_(std::move(subtable)), groups_(groups) {
    power_ = 1;
    while (groups_ && power_ * 2 <= groups_) power_ *= 2;
    rangeOffset_ = groups_ ? groups_ - power_ : 0;
}

uint32_t CMAPGroupMapper::Group(uint32_t index, uint32_t field) const {
    return Be32(table_, 16 + 12ull * index + 4 * field);
}

uint16_t CMAPGroupMapper::MapChar(UChar32 c) const {
    if (groups_ == 0 || c < 0) return 0;
    const auto ch = static_cast<uint32_t>(c);
    uint32_t index = ch >= Group(rangeOffset_, 0) ? rangeOffset_ : 0;
    uint32_t probe = power_;
    while (probe > 1) {
        probe /= 2;
        if (index + probe < groups_ && ch >= Group(index + probe, 0)) index += probe;
    }
    const uint32_t first = Group(index, 0);
    if (ch < first || ch > Group(index, 1)) return 0;
    const uint64_t glyph = uint64_t{Group(index, 2)} + (ch - first);
    return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
}

}  // namespace qvt
