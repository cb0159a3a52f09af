/*
 * Backs two of the model's text conversions: escaping is left to the core, and doubles are
 * formatted by std::to_chars, which ignores the locale.
 */
#include "model/modelutils.h"

#include "core/xmlescape.h"

#include <charconv>

namespace qv::modelutils {

std::string XMLEscape(std::string_view s) { return XMLEscapeAttribute(s); }

std::string FloatToText(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buf, p);
}

} // namespace qv::modelutils
