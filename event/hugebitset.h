#pragma once
// A 2048-bit set copied by value: the role model keeps sub-roles, compatible roles
// and parent roles in it. Positions -255..-1 ("no role" among them) are ignored.

#include <array>
#include <cstdint>

namespace qv {

class THugeBitset {
public:
    static constexpr int32_t kBits = 2048;

    // Raise std::out_of_range below -255 or above 2047.
    void Include(int32_t pos);
    void Exclude(int32_t pos);
    bool Contains(int32_t pos) const;
    void Union(const THugeBitset& other);
    void Clear() { FBits = {}; }
    bool IsEmpty() const;
    // The lowest set position at or above from; -1 when there is none.
    int32_t NextSetBit(int32_t from) const;
    bool operator==(const THugeBitset&) const = default;

private:
    // false for the ignored negative positions.
    static bool Locate(int32_t pos, int32_t& word, uint64_t& mask);
    // Eight blocks of 256 bits.
    std::array<uint64_t, kBits / 64> FBits{};
};

} // namespace qv
