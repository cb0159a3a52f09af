// Character-to-glyph lookup over a font's Unicode "cmap" subtable (platform 3, encoding 10
// or 1; formats 4 and 12). The table bytes come from the file and are not trusted: every
// read is bounded by the table, and damage answers glyph 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/umachine.h>

namespace qvt {

class CMAPMapper {
public:
    virtual ~CMAPMapper() = default;
    // 0 when the character has no glyph.
    virtual uint16_t MapChar(UChar32 c) const = 0;
    uint16_t mapChar(UChar32 c) const { return MapChar(c); }

    // The whole "cmap" table; the mapper keeps its own copy.
    static std::unique_ptr<CMAPMapper> CreateMapper(const std::string& cmap);
};

class CMAPFormat4Mapper : public CMAPMapper {
public:
    CMAPFormat4Mapper(std::string subtable, uint32_t length);
    uint16_t MapChar(UChar32 c) const override;

private:
    uint16_t At(uint32_t offset) const;
    std::string table_;
    uint32_t length_ = 0;
    uint32_t segCount_ = 0;
    uint32_t entrySelector_ = 0;
    uint32_t rangeShift_ = 0;  // rangeShift / 2, a segment index
    uint32_t endCodes_ = 0, startCodes_ = 0, idDelta_ = 0, idRangeOffset_ = 0;
};

class CMAPGroupMapper : public CMAPMapper {
public:
    CMAPGroupMapper(std::string subtable, uint32_t groups);
    uint16_t MapChar(UChar32 c) const override;

private:
    uint32_t Group(uint32_t index, uint32_t field) const;
    std::string table_;
    uint32_t groups_ = 0;
    uint32_t power_ = 0;
    uint32_t rangeOffset_ = 0;
};

}  // namespace qvt
