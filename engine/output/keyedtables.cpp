/*
 * Computes the multiplicative name hash, modulo 2^32: "ab" gives 97 * 31 + 98 = 3105.
 */
#include "output/keyedtables.h"

namespace qvt {

uint32_t HashNameBytes(int32_t& cache, const std::string& bytes) {
    if (cache != 0) return static_cast<uint32_t>(cache);
    uint32_t h = 0;
    for (unsigned char c : bytes) h = h * 31 + c;
    cache = static_cast<int32_t>(h);
    return h;
}

}  // namespace qvt
