// Character-to-glyph lookup over a font's Unicode "cmap" subtable (platform 3, encoding 10
// or 1; formats 4 and 12). The table bytes come from the file and are not trusted: every
// read is bounded by the table, and damage answers glyph 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/umachine.h>

namespace qvt {

class CMAPMapper {
public:
    virtual ~CMAPMapper() = default;
    // Latin-1 answered from a table filled once (shaping asks for these most).
    uint16_t MapLatin1(UChar32 c) const { return latin1_[static_cast<uint8_t>(c)]; }
    // 0 when the character has no glyph.
    virtual uint16_t MapChar(UChar32 c) const = 0;
    uint16_t mapChar(UChar32 c) const { return MapChar(c); }

    // The whole "cmap" table; the mapper keeps its own copy.
    static std::unique_ptr<CMAPMapper> CreateMapper(const std::string& cmap);

protected:
    void FillLatin1() {
        for (UChar32 c = 0; c < 256; ++c) latin1_[static_cast<size_t>(c)] = MapChar(c);
    }

private:
    uint16_t latin1_[256] = {};
};

class CMAPFormat4Mapper : public CMAPMapper {
public:
    CMAPFormat4Mapper(std::string subtable, uint32_t length);
    uint16_t MapChar(UChar32 c) const override;

private:
    struct Segment {
        uint16_t start, end, delta, rangeOffset;
        uint32_t rangeOffsetAt;  // byte offset of the segment's idRangeOffset entry
    };
    std::string table_;
    uint32_t length_ = 0;
    std::vector<Segment> segments_;  // decoded once: lookups read no table bytes but glyph ids
};

class CMAPGroupMapper : public CMAPMapper {
public:
    CMAPGroupMapper(const std::string& subtable, uint32_t groups);
    uint16_t MapChar(UChar32 c) const override;

private:
    struct Group {
        uint32_t start, end, glyph;
    };
    std::vector<Group> groups_;
};

}  // namespace qvt
