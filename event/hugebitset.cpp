/*
 * Holds a fixed set of bits in 64-bit words and answers membership, union and next-member queries.
 * Include, Exclude and Contains turn a position into a word and a mask through Locate, which
 * either throws, reports an ignored position or fills both outputs.
 */
#include "event/hugebitset.h"

#include <stdexcept>
#include <string>

namespace qv {

bool THugeBitset::Locate(int32_t pos, int32_t& word, uint64_t& mask)
{
    if (pos < -255 || pos >= kBits)
        throw std::out_of_range("bit position " + std::to_string(pos) + " outside -255..2047");
    if (pos < 0)
        return false;
    // Position 130 gives word 2 and mask 1 << 2; both outputs stay unset on the false return
    // above.
    word = pos / 64;
    mask = uint64_t(1) << (pos % 64);
    return true;
}

void THugeBitset::Include(int32_t pos)
{
    int32_t w;
    uint64_t m;
    if (Locate(pos, w, m))
        FBits[size_t(w)] |= m;
}

void THugeBitset::Exclude(int32_t pos)
{
    int32_t w;
    uint64_t m;
    if (Locate(pos, w, m))
        FBits[size_t(w)] &= ~m;
}

bool THugeBitset::Contains(int32_t pos) const
{
    int32_t w;
    uint64_t m;
    return Locate(pos, w, m) && (FBits[size_t(w)] & m) != 0;
}

void THugeBitset::Union(const THugeBitset& other)
{
    for (size_t i = 0; i < FBits.size(); ++i)
        FBits[i] |= other.FBits[i];
}

bool THugeBitset::IsEmpty() const
{
    for (uint64_t w : FBits)
        if (w)
            return false;
    return true;
}

int32_t THugeBitset::NextSetBit(int32_t from) const
{
    if (from < 0)
        from = 0;
    for (int32_t w = from / 64; w < int32_t(FBits.size()); ++w) {
        uint64_t bits = FBits[size_t(w)];
        // Only the starting word is masked: from 70 it drops bits 0 to 5 of word 1.
        if (w == from / 64)
            bits &= ~uint64_t(0) << (from % 64);
        if (bits)
            return w * 64 + __builtin_ctzll(bits);
    }
    return -1;
}

} // namespace qv
