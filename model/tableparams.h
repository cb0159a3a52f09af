#pragma once
// The parameters a table or dance floor was built from, by name. Tables keep them
// as the 80-byte record TTableParams (written to XML as 160 hexadecimal digits);
// the factory works on these named fields and converts at the edge. Integers are
// 32-bit little-endian in the record, in the order below.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "model/tables.h"

namespace qv {

struct TTableParamFields {
    int32_t seats_h = 0;  // U, L: seats along the top; seat row: seats per row
    int32_t seats_v = 0;  // U, L: seats along the left side; seat row: rows
    int32_t seats_h2 = 0; // U: seats along the bottom arm
    int32_t length_v = 0; // units down; seat row: rows
    int32_t length_h = 0; // units across; seat row: seats per row
    int32_t seats_l = 0;
    int32_t seats_t = 0;
    int32_t seats_r = 0;  // L: seats at the end of the top arm
    int32_t seats_b = 0;  // L: seats at the end of the left arm
    int32_t b_width = 0;  // U: arm width; L: seats at the end of the left arm; seat row: gap between seats
    int32_t r_width = 0;  // L: seats at the end of the top arm; seat row: gap between rows
    int32_t rotate = 0;   // quarter turns, 0..3
    int32_t mirror = 0;   // 1 left-right, 2 top-bottom, 3 both
    // The style name: a length byte and up to 24 bytes of UTF-8, the rest zero.
    std::array<uint8_t, 25> table_img = {};
    uint8_t bBool1 = 0; // U: no end seats (255 true)
    uint8_t bBool2 = 0; // U: no inner seats (255 true)
    uint8_t bBool3 = 0;

    static constexpr size_t kSize = 80;
    static constexpr size_t kMaxStyleBytes = 24;

    // Cut to 24 bytes, never inside a UTF-8 character.
    void SetStyleName(std::string_view name)
    {
        size_t n = std::min(name.size(), kMaxStyleBytes);
        if (n < name.size())
            while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80)
                --n;
        table_img.fill(0);
        table_img[0] = uint8_t(n);
        std::memcpy(table_img.data() + 1, name.data(), n);
    }
    std::string GetStyleName() const
    {
        const size_t n = std::min<size_t>(table_img[0], kMaxStyleBytes);
        return std::string(reinterpret_cast<const char*>(table_img.data() + 1), n);
    }

    std::array<uint8_t, kSize> ToBytes() const
    {
        std::array<uint8_t, kSize> b = {};
        const int32_t ints[13] = {seats_h, seats_v, seats_h2, length_v, length_h, seats_l, seats_t,
                                  seats_r, seats_b, b_width,  r_width,  rotate,   mirror};
        for (size_t i = 0; i < 13; ++i)
            putInt(b.data() + 4 * i, ints[i]);
        std::memcpy(b.data() + 52, table_img.data(), table_img.size());
        b[77] = bBool1;
        b[78] = bBool2;
        b[79] = bBool3;
        return b;
    }
    static TTableParamFields FromBytes(const uint8_t* b)
    {
        TTableParamFields p;
        int32_t* ints[13] = {&p.seats_h, &p.seats_v, &p.seats_h2, &p.length_v, &p.length_h, &p.seats_l, &p.seats_t,
                             &p.seats_r, &p.seats_b, &p.b_width,  &p.r_width,  &p.rotate,   &p.mirror};
        for (size_t i = 0; i < 13; ++i)
            *ints[i] = getInt(b + 4 * i);
        std::memcpy(p.table_img.data(), b + 52, p.table_img.size());
        p.bBool1 = b[77];
        p.bBool2 = b[78];
        p.bBool3 = b[79];
        return p;
    }
    static TTableParamFields From(const TTableParams& p) { return FromBytes(p.Bytes.data()); }
    TTableParams ToParams() const
    {
        TTableParams p;
        p.Bytes = ToBytes();
        return p;
    }
    friend bool operator==(const TTableParamFields&, const TTableParamFields&) = default;

private:
    static void putInt(uint8_t* p, int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(u >> (8 * i));
    }
    static int32_t getInt(const uint8_t* p)
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(p[i]) << (8 * i);
        return int32_t(u);
    }
};

} // namespace qv
