#pragma once
// The bounds of amounts as the forms hold them (ten-thousandths).

#include <cstdint>

namespace qv {

// The largest whole part of an amount, the same for what an amount edit takes, what a
// stored amount may read as and what a sum shows: ten-thousandths of it fit 64 bits.
constexpr int64_t kAmountWholeLimit = 900'000'000'000'000;
// The limit in ten-thousandths, as the forms hold amounts.
constexpr int64_t kAmountLimit = kAmountWholeLimit * 10000;

} // namespace qv
