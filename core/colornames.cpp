/*
 * Resolves a colour text in two steps: first against a fixed table of names, then as a number. The
 * output is written only on success, so ColorNameToColorDef can hand in its default and callers
 * keep their old value on failure.
 */
#include "core/colornames.h"
#include "core/texts.h"

#include "core/numbers.h"

#include <cctype>

namespace qv {

namespace {

struct TNamedColor {
    const char* name;
    uint32_t bgr;
};

// Searched from the top, so the first match wins. Several names may share a value, as clSilver and
// clLtGray do. Red sits in the low byte: clRed is 0x0000FF and clBlue 0xFF0000.
constexpr TNamedColor kColors[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080},      {"clGreen", 0x008000},       {"clOlive", 0x008080},
    {"clNavy", 0x800000},    {"clPurple", 0x800080},      {"clTeal", 0x808000},        {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},  {"clRed", 0x0000FF},         {"clLime", 0x00FF00},        {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF},     {"clAqua", 0xFFFF00},        {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0},  {"clDkGray", 0x808080},      {"clMoneyGreen", 0xC0DCC0},  {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},   {"clMedGray", 0xA4A0A0},
    // System colours of the light theme.
    {"clBtnFace", 0xF0F0F0}, {"clWindow", 0xFFFFFF},      {"clWindowText", 0x000000},  {"clBtnText", 0x000000},
    {"clBtnShadow", 0xA0A0A0}, {"clBtnHighlight", 0xFFFFFF}, {"clHighlight", 0xD77800}, {"clHighlightText", 0xFFFFFF},
    {"clGrayText", 0x6D6D6D}, {"clInfoBk", 0xE1FFFF},     {"clInfoText", 0x000000},    {"cl3DLight", 0xE3E3E3},
    {"cl3DDkShadow", 0x696969}, {"clMenu", 0xF0F0F0},     {"clMenuText", 0x000000},    {"clWindowFrame", 0x646464},
    {"clCaptionText", 0x000000}, {"clActiveCaption", 0xD1B499}, {"clInactiveCaption", 0xDBCDBF},
    {"clAppWorkSpace", 0xABABAB}, {"clScrollBar", 0xC8C8C8},
};

bool SameNoCase(std::string_view a, std::string_view b)
{
    return SameAsciiNoCase(a, b);
}

}  // namespace

bool ColorNameToColor(std::string_view text, uint32_t& color)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return false;
    for (const TNamedColor& c : kColors)
        if (SameNoCase(text, c.name)) {
            color = c.bgr;
            return true;
        }
    // Only "$" or a digit may open a number, which keeps signs and unknown names away from the
    // integer reader. The cast is needed because isdigit is undefined for negative char values.
    if (text.front() != '$' && !std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    int32_t v = 0;
    // Colours have 24 bits: "255" gives red and "16777215" white, while "16777216" is refused.
    if (!TryTextToInt(text, v) || v < 0 || v > 0xFFFFFF)
        return false;
    color = uint32_t(v);
    return true;
}

uint32_t ColorNameToColorDef(std::string_view text, uint32_t def)
{
    uint32_t c = def;
    return ColorNameToColor(text, c) ? c : def;
}

}  // namespace qv
