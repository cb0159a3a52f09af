/*
 * Reads a colour through the shared integer reader; an empty or unreadable text gives Default.
 */
#include "core/colors.h"

#include "core/numbers.h"

namespace qv {

uint32_t TextToColor(std::string_view text, uint32_t Default)
{
    if (text.empty())
        return Default;
    std::string s(text);
    if (s[0] == '#')
        s[0] = '$';
    int32_t v = 0;
    return TryTextToInt(s, v) ? uint32_t(v) : Default;
}

} // namespace qv
