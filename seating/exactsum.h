#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// A sum of floats kept exactly and rounded once when read: the same float whatever the
// order of the terms, so a part kept from one sum can be finished with other terms and
// still give, to the bit, the sum of all of them added afresh.
class TExactFloatSum {
public:
    void Add(float v)
    {
        if (!std::isfinite(v)) {
            FSpecial += v;
            FHasSpecial = true;
            return;
        }
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        const uint32_t exponent = (bits >> 23) & 0xff;
        uint64_t mantissa = bits & 0x7fffff;
        // In steps of the smallest subnormal (2^-149): a normal float is its 24-bit
        // mantissa shifted by its exponent less one.
        uint32_t shift = 0;
        if (exponent) {
            mantissa |= 0x800000;
            shift = exponent - 1;
        }
        const uint64_t wide = mantissa << (shift % 32);
        const int64_t sign = (bits >> 31) ? -1 : 1;
        FLimbs[shift / 32] += sign * int64_t(wide & 0xffffffffu);
        FLimbs[shift / 32 + 1] += sign * int64_t(wide >> 32);
        // Each limb takes less than 2^32 per term: carried over long before int64 fills.
        if (++FPending == (1u << 30)) {
            normalise(FLimbs);
            FPending = 0;
        }
    }

    // The exact sum, rounded to the nearest float (ties to even).
    float Value() const
    {
        if (FHasSpecial)
            return FSpecial;
        Limbs l = FLimbs;
        normalise(l);
        const bool negative = l[kLimbs - 1] < 0;
        if (negative) {
            for (int64_t& x : l)
                x = -x;
            normalise(l);
        }
        size_t top = kLimbs;
        while (top > 0 && l[top - 1] == 0)
            --top;
        if (top == 0)
            return 0.0f;
        --top;
        // The highest two limbs hold at least 33 significant bits; anything below them
        // only decides a tie, so it folds into the lowest bit.
        uint64_t head = uint64_t(l[top]);
        int scale = int(32 * top) - 149;
        if (top > 0) {
            head = (head << 32) | uint64_t(l[top - 1]);
            scale -= 32;
            for (size_t i = 0; i + 1 < top; ++i)
                if (l[i]) {
                    head |= 1;
                    break;
                }
        }
        const float magnitude = float(std::ldexp(static_cast<long double>(head), scale));
        return negative ? -magnitude : magnitude;
    }

private:
    // 2^-149 up to past 2^128, with room for carries: 32 bits a limb.
    static constexpr size_t kLimbs = 10;
    using Limbs = std::array<int64_t, kLimbs>;

    // Every limb but the top into [0, 2^32); the top keeps the sign.
    static void normalise(Limbs& l)
    {
        for (size_t i = 0; i + 1 < kLimbs; ++i) {
            const int64_t carry = l[i] >> 32; // floor, negative limbs included
            l[i] -= carry * (int64_t(1) << 32);
            l[i + 1] += carry;
        }
    }

    Limbs FLimbs{};
    uint32_t FPending = 0;
    float FSpecial = 0;
    bool FHasSpecial = false;
};
