/*
 * Undoes the quoted-text escapes in a single pass, so a character that one escape produced does
 * not start another: two backslashes and an "n" give a backslash and an "n".
 */
#include "reports/gvx/gvxescape.h"

namespace qv {

std::string UnescapeGvxText(std::string_view text)
{
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            r += text[i];
            continue;
        }
        if (++i == text.size())
            break;
        switch (text[i]) {
        // The zero character counts as part of the string's length.
        case 'z': r += '\0'; break;
        case 'i': r += '\x06'; break;
        case 'a': r += '\a'; break;
        case 'b': r += '\b'; break;
        case 't': r += '\t'; break;
        case 'n': r += '\n'; break;
        case 'v': r += '\v'; break;
        case 'f': r += '\f'; break;
        case 'r': r += '\r'; break;
        case 's': r += '"'; break;
        default: r += text[i];
        }
    }
    return r;
}

} // namespace qv
