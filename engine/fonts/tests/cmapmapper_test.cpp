#include "fonts/cmapmapper.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace qvt;

namespace {

void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v >> 16);
    Put16(s, v & 0xFFFF);
}

struct Segment {
    uint16_t start, end, delta;
};

// A format 4 subtable with correct search fields; the last segment must be 0xFFFF.
std::string Format4(const std::vector<Segment>& segs) {
    const uint32_t n = static_cast<uint32_t>(segs.size());
    uint32_t power = 1, selector = 0;
    while (power * 2 <= n) power *= 2, ++selector;
    std::string t;
    Put16(t, 4);
    Put16(t, 16 + 8 * n);
    Put16(t, 0);
    Put16(t, 2 * n);
    Put16(t, 2 * power);
    Put16(t, selector);
    Put16(t, 2 * n - 2 * power);
    for (const auto& s : segs) Put16(t, s.end);
    Put16(t, 0);
    for (const auto& s : segs) Put16(t, s.start);
    for (const auto& s : segs) Put16(t, s.delta);
    for (size_t i = 0; i < segs.size(); ++i) Put16(t, 0);
    return t;
}

std::string Format12(const std::vector<std::array<uint32_t, 3>>& groups, uint32_t declared) {
    std::string t;
    Put16(t, 12);
    Put16(t, 0);
    Put32(t, 16 + 12 * static_cast<uint32_t>(groups.size()));
    Put32(t, 0);
    Put32(t, declared);
    for (const auto& g : groups)
        for (uint32_t v : g) Put32(t, v);
    return t;
}

// A cmap table holding the subtables under (platform, encoding).
std::string Cmap(const std::vector<std::pair<std::pair<int, int>, std::string>>& subtables) {
    std::string t;
    Put16(t, 0);
    Put16(t, static_cast<uint32_t>(subtables.size()));
    uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
    std::string body;
    for (const auto& [ids, sub] : subtables) {
        Put16(t, static_cast<uint32_t>(ids.first));
        Put16(t, static_cast<uint32_t>(ids.second));
        Put32(t, offset + static_cast<uint32_t>(body.size()));
        body += sub;
    }
    return t + body;
}

}  // namespace

TEST(CmapMapper, ChoosesTheFullRepertoireSubtable) {
    const std::string bmp = Format4({{0x41, 0x5A, static_cast<uint16_t>(3 - 0x41)}, {0xFFFF, 0xFFFF, 1}});
    const std::string full = Format12({{0x41, 0x41, 50}, {0x1F600, 0x1F601, 90}}, 2);
    auto both = CMAPMapper::CreateMapper(Cmap({{{3, 1}, bmp}, {{3, 10}, full}}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->MapChar(0x41), 50);  // from (3,10)
    EXPECT_EQ(both->MapChar(0x1F601), 91);
    auto bmpOnly = CMAPMapper::CreateMapper(Cmap({{{3, 1}, bmp}}));
    ASSERT_TRUE(bmpOnly);
    EXPECT_EQ(bmpOnly->MapChar(0x41), 3);
    EXPECT_EQ(bmpOnly->MapChar(0x5A), 28);
    EXPECT_EQ(bmpOnly->MapChar(0x40), 0);
    EXPECT_EQ(bmpOnly->MapChar(0x1F600), 0);  // format 4 holds no supplementary characters

    std::string format6;
    Put16(format6, 6);
    Put16(format6, 12);
    Put16(format6, 0);
    Put16(format6, 0x41);
    Put16(format6, 1);
    Put16(format6, 7);
    EXPECT_FALSE(CMAPMapper::CreateMapper(Cmap({{{3, 1}, format6}})));
    EXPECT_FALSE(CMAPMapper::CreateMapper(Cmap({{{1, 0}, bmp}})));  // not a Windows Unicode table
    EXPECT_FALSE(CMAPMapper::CreateMapper(""));
}

// Damaged tables: nothing outside the table is read (the sanitizer watches) and what
// cannot be trusted answers 0.
TEST(CmapMapper, DamageAnswersZero) {
    std::string bmp = Format4({{0x41, 0x5A, static_cast<uint16_t>(3 - 0x41)}, {0xFFFF, 0xFFFF, 1}});
    std::vector<std::string> damaged;
    std::string badSearch = bmp;
    badSearch[10] = badSearch[11] = '\x0F';  // entrySelector 3855
    badSearch[12] = badSearch[13] = '\x7F';  // rangeShift far beyond the segments
    damaged.push_back(badSearch);
    std::string badRange = bmp;
    badRange[bmp.size() - 4] = '\x7F';  // idRangeOffset of segment 0 points far away
    damaged.push_back(badRange);
    damaged.push_back(bmp.substr(0, 20));  // cut in the middle of the arrays
    std::string hugeCount = bmp;
    hugeCount[6] = hugeCount[7] = '\xFF';  // 32767 segments declared
    damaged.push_back(hugeCount);
    for (const std::string& sub : damaged) {
        auto mapper = CMAPMapper::CreateMapper(Cmap({{{3, 1}, sub}}));
        if (!mapper) continue;
        for (UChar32 c : {0, 0x41, 0x4D, 0x5A, 0xFFFF, 0x10000}) {
            const uint16_t g = mapper->MapChar(c);
            EXPECT_TRUE(g == 0 || (c >= 0x41 && c <= 0x5A)) << std::hex << c << " -> " << g;
        }
    }
    // A group count beyond the bytes is cut to them; no groups maps nothing.
    auto lying = CMAPMapper::CreateMapper(Cmap({{{3, 10}, Format12({{0x30, 0x39, 5}}, 1000000)}}));
    ASSERT_TRUE(lying);
    EXPECT_EQ(lying->MapChar(0x31), 6);
    EXPECT_EQ(lying->MapChar(0x10FFFF), 0);
    // A subtable shorter than its own header, claiming many groups (found by fuzzing).
    auto stub = CMAPMapper::CreateMapper(Cmap({{{3, 10}, Format12({}, 0xFFFFFFFFu).substr(0, 12)}}));
    if (stub) {
        EXPECT_EQ(stub->MapChar(0x41), 0);
    }
    auto empty = CMAPMapper::CreateMapper(Cmap({{{3, 10}, Format12({}, 0)}}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->MapChar(0x31), 0);
    // A record pointing past the table gives no mapper.
    std::string pastEnd = Cmap({{{3, 1}, bmp}});
    pastEnd[8] = '\x7F';
    EXPECT_FALSE(CMAPMapper::CreateMapper(pastEnd));
}
