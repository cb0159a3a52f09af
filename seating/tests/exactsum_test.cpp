#include "seating/exactsum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

float SumOf(const std::vector<float>& terms)
{
    TExactFloatSum sum;
    for (const float v : terms)
        sum.Add(v);
    return sum.Value();
}

TEST(ExactFloatSum, SmallCases)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    const struct {
        std::vector<float> terms;
        float sum;
    } cases[] = {
        {{}, 0.0f},
        {{-3.5f}, -3.5f},
        {{1e30f, 1.0f, -1e30f}, 1.0f}, // a float sum in this order gives 0
        {{1.0f, 0x1p-24f, 0x1p-60f}, 0x1.000002p0f}, // above the tie: rounds up
        {{1.0f, 0x1p-24f}, 1.0f},                    // a tie: to even
        {{1.0f, 0x1p-24f, -0x1p-60f}, 1.0f},
        {{tiny, tiny}, 2 * tiny},
        {{big, big, -big}, big},
        {{big, big}, inf},
        {{-big, -big}, -inf},
        {{inf, 1.0f}, inf},
        {{0x1p127f, -0x1p-149f}, 0x1p127f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<uint32_t>(SumOf(c.terms)), std::bit_cast<uint32_t>(c.sum)) << c.terms.size() << " terms";
        std::vector<float> reversed(c.terms.rbegin(), c.terms.rend());
        EXPECT_EQ(std::bit_cast<uint32_t>(SumOf(reversed)), std::bit_cast<uint32_t>(c.sum));
    }
    EXPECT_TRUE(std::isnan(SumOf({inf, -inf, 1.0f})));
}

// Random terms of both signs over a wide range of scales, near-cancelling pairs among
// them: in any order, and split into a kept part finished with the rest, the sum is the
// exact sum rounded once (computed here in 128-bit fixed point).
TEST(ExactFloatSum, AnyOrderAndAnySplitGiveTheExactSumRoundedOnce)
{
    std::mt19937_64 rng(11);
    for (int round = 0; round < 3000; ++round) {
        const int n = 1 + int(rng() % 60);
        std::vector<float> terms;
        __int128 exact = 0; // in steps of 2^-40
        for (int i = 0; i < n; ++i) {
            const int exponent = -17 + int(rng() % 88);
            const int64_t mantissa = int64_t(rng() % (uint64_t(1) << 24));
            const int64_t sign = rng() % 2 ? -1 : 1;
            const float v = std::ldexp(float(sign * mantissa), exponent - 23);
            terms.push_back(v);
            exact += __int128(sign * mantissa) << (exponent - 23 + 40);
            if (rng() % 4 == 0) {
                terms.push_back(-v);
                exact -= __int128(sign * mantissa) << (exponent - 23 + 40);
            }
        }
        const float want = std::ldexp(float(exact), -40);
        std::shuffle(terms.begin(), terms.end(), rng);
        const float got = SumOf(terms);
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << "round " << round;
        TExactFloatSum kept;
        const size_t split = rng() % (terms.size() + 1);
        for (size_t i = 0; i < split; ++i)
            kept.Add(terms[i]);
        TExactFloatSum finished = kept;
        for (size_t i = split; i < terms.size(); ++i)
            finished.Add(terms[i]);
        ASSERT_EQ(std::bit_cast<uint32_t>(finished.Value()), std::bit_cast<uint32_t>(want)) << "round " << round;
    }
}

} // namespace
