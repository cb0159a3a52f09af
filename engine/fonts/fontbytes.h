// Big-endian reads from font table bytes; reads past the end give 0, so a truncated
// table reads as empty instead of running off the buffer.
#pragma once

#include <cstdint>
#include <string>

namespace qvt {

inline uint32_t ReadBE16(const std::string& t, uint64_t offset) {
    if (offset + 2 > t.size()) return 0;
    return (static_cast<uint32_t>(static_cast<uint8_t>(t[offset])) << 8) | static_cast<uint8_t>(t[offset + 1]);
}

inline uint32_t ReadBE32(const std::string& t, uint64_t offset) {
    if (offset + 4 > t.size()) return 0;
    return (ReadBE16(t, offset) << 16) | ReadBE16(t, offset + 2);
}

}  // namespace qvt
