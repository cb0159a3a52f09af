/*
 * Converts shortcut codes to display texts and back through a single table of key names. Text is
 * parsed by stripping modifier prefixes and then formatting key codes one by one until one gives
 * the remaining text, so both directions follow the same table. A key without a name gives an
 * empty text, and a text that matches no key gives 0.
 */
#include "core/shortcuts.h"

#include "core/texts.h"

#include <cstdint>

namespace qv {

namespace {

std::string KeyName(uint8_t key)
{
    switch (key) {
    case 8: return "BkSp";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Esc";
    case 32: return "Space";
    case 33: return "PgUp";
    case 34: return "PgDn";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 45: return "Ins";
    case 46: return "Del";
    // Names a keyboard shows for keys the list above leaves out.
    case 19: return "Pause";
    case 20: return "Caps Lock";
    case 44: return "Print";
    case 106: return "Num *";
    case 107: return "Num +";
    case 109: return "Num -";
    case 110: return "Num Del";
    case 111: return "Num /";
    case 144: return "Num Lock";
    case 145: return "Scroll Lock";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    default: break;
    }
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return std::string(1, char(key));
    // Number pad digits share the text of the main row, so 97 prints "1" while reading "1" back
    // gives 49, the lower code.
    if (key >= 96 && key <= 105)
        return std::string(1, char('0' + key - 96));
    // 112 gives "F1" and 135 gives "F24".
    if (key >= 112 && key <= 135)
        return "F" + std::to_string(key - 111);
    return {};
}

} // namespace

std::string ShortCutToText(uint16_t code)
{
    // Checked before the modifiers, so an unnamed key gives no bare "Ctrl+".
    std::string name = KeyName(uint8_t(code & 0xFF));
    if (name.empty())
        return {};
    std::string r;
    if (code & 0x2000)
        r += "Shift+";
    if (code & 0x4000)
        r += "Ctrl+";
    if (code & 0x8000)
        r += "Alt+";
    return r + name;
}

uint16_t TextToShortCut(std::string_view text)
{
    std::string rest(text);
    uint16_t mods = 0;
    // Prefixes may come in any order: "Alt+^S" sets 0x8000 and 0x4000, leaves "S" and ends as
    // 0xC053.
    for (;;) {
        std::string upper = UpperAscii(rest);
        if (upper.rfind("SHIFT+", 0) == 0) {
            mods |= 0x2000;
            rest.erase(0, 6);
        } else if (upper.rfind("CTRL+", 0) == 0) {
            mods |= 0x4000;
            rest.erase(0, 5);
        } else if (upper.rfind("^", 0) == 0) {
            mods |= 0x4000;
            rest.erase(0, 1);
        } else if (upper.rfind("ALT+", 0) == 0) {
            mods |= 0x8000;
            rest.erase(0, 4);
        } else {
            break;
        }
    }
    if (rest.empty())
        return 0;
    std::string upper = UpperAscii(rest);
    // Codes above 255 repeat the names of lower keys, so 8..255 decide.
    for (unsigned key = 8; key <= 255; ++key) {
        // No modifier bits are set here, so this is the bare key name.
        std::string name = ShortCutToText(uint16_t(key));
        if (!name.empty() && UpperAscii(name) == upper)
            return uint16_t(key | mods);
    }
    return 0;
}

} // namespace qv
