/*
 * Turns attribute texts into the alignment and anchor numbers of the header, ignoring ASCII case.
 * An alignment must be the whole word, while anchors are searched for anywhere in the text.
 */
#include "core/alignments.h"

#include "core/texts.h"
#include "core/textdetail.h"

namespace qv {


int32_t TextToAlignment(std::string_view text, int32_t Default)
{
    std::string l = LowerAscii(text);
    if (l == "left")
        return qaLeft;
    if (l == "center")
        return qaCenter;
    if (l == "right")
        return qaRight;
    return Default;
}

int32_t TextToAnchors(std::string_view text, int32_t Default)
{
    if (text.empty())
        return Default;
    std::string l = LowerAscii(text);
    int32_t r = 0;
    // Each word found adds its bit, so "Left,Bottom" gives 1 + 8 = 9. A non-empty text that names
    // no side gives 0, not Default.
    if (l.find("left") != std::string::npos)
        r |= akLeft;
    if (l.find("top") != std::string::npos)
        r |= akTop;
    if (l.find("right") != std::string::npos)
        r |= akRight;
    if (l.find("bottom") != std::string::npos)
        r |= akBottom;
    return r;
}

int32_t TextToBevelShape(std::string_view, int32_t Default) { return Default; }
int32_t TextToBevelStyle(std::string_view, int32_t Default) { return Default; }

} // namespace qv
