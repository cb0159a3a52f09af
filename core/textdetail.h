#pragma once
// Character helpers the core's text conversions share; not for use outside core/.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace qv::text_detail {

inline bool IsBlank(char c) { return c > 0 && c <= ' '; }

inline std::string LowerAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

using qv::AppendUtf8;

} // namespace qv::text_detail
