/*
 * Turns colour text into byte components. ParseColor tries hex after a hash sign, then an rgb()
 * list, then a keyword; ParseColorComponents handles a separate form of four hex pairs after a
 * percent sign. Keywords come from one shared manager, built on first use and kept until
 * DestroyColorManager, whose sorted table is bisected with an upper-cased key. Digits that cannot
 * be read count as 0 and do not make the parse fail, so a true result means the form was
 * recognised, not that its numbers were well formed.
 */
#include "graphics/colormanager.h"

#include <algorithm>
#include <cmath>

#include "api/numbers.h"
#include "api/textutil.h"

namespace qvt {

namespace {

// Names are in capitals because lookups compare them exactly with an upper-cased key. The rows
// need no order, as the manager sorts its own copy.
struct TNamedColour {
    const char16_t* name;
    uint8_t r, g, b;
};

// The extended colour keywords, then five system colours with fixed values.
constexpr TNamedColour kColours[] = {
    {u"ALICEBLUE", 240, 248, 255}, {u"ANTIQUEWHITE", 250, 235, 215}, {u"AQUA", 0, 255, 255},
    {u"AQUAMARINE", 127, 255, 212}, {u"AZURE", 240, 255, 255}, {u"BEIGE", 245, 245, 220},
    {u"BISQUE", 255, 228, 196}, {u"BLACK", 0, 0, 0}, {u"BLANCHEDALMOND", 255, 235, 205},
    {u"BLUE", 0, 0, 255}, {u"BLUEVIOLET", 138, 43, 226}, {u"BROWN", 165, 42, 42},
    {u"BURLYWOOD", 222, 184, 135}, {u"CADETBLUE", 95, 158, 160}, {u"CHARTREUSE", 127, 255, 0},
    {u"CHOCOLATE", 210, 105, 30}, {u"CORAL", 255, 127, 80}, {u"CORNFLOWERBLUE", 100, 149, 237},
    {u"CORNSILK", 255, 248, 220}, {u"CRIMSON", 220, 20, 60}, {u"CYAN", 0, 255, 255},
    {u"DARKBLUE", 0, 0, 139}, {u"DARKCYAN", 0, 139, 139}, {u"DARKGOLDENROD", 184, 134, 11},
    {u"DARKGRAY", 169, 169, 169}, {u"DARKGREY", 169, 169, 169}, {u"DARKGREEN", 0, 100, 0},
    {u"DARKKHAKI", 189, 183, 107}, {u"DARKMAGENTA", 139, 0, 139}, {u"DARKOLIVEGREEN", 85, 107, 47},
    {u"DARKORANGE", 255, 140, 0}, {u"DARKORCHID", 153, 50, 204}, {u"DARKRED", 139, 0, 0},
    {u"DARKSALMON", 233, 150, 122}, {u"DARKSEAGREEN", 143, 188, 143}, {u"DARKSLATEBLUE", 72, 61, 139},
    {u"DARKSLATEGRAY", 47, 79, 79}, {u"DARKSLATEGREY", 47, 79, 79}, {u"DARKTURQUOISE", 0, 206, 209},
    {u"DARKVIOLET", 148, 0, 211}, {u"DEEPPINK", 255, 20, 147}, {u"DEEPSKYBLUE", 0, 191, 255},
    {u"DIMGRAY", 105, 105, 105}, {u"DIMGREY", 105, 105, 105}, {u"DODGERBLUE", 30, 144, 255},
    {u"FIREBRICK", 178, 34, 34}, {u"FLORALWHITE", 255, 250, 240}, {u"FORESTGREEN", 34, 139, 34},
    {u"FUCHSIA", 255, 0, 255}, {u"GAINSBORO", 220, 220, 220}, {u"GHOSTWHITE", 248, 248, 255},
    {u"GOLD", 255, 215, 0}, {u"GOLDENROD", 218, 165, 32}, {u"GRAY", 128, 128, 128},
    {u"GREY", 128, 128, 128}, {u"GREEN", 0, 128, 0}, {u"GREENYELLOW", 173, 255, 47},
    {u"HONEYDEW", 240, 255, 240}, {u"HOTPINK", 255, 105, 180}, {u"INDIANRED", 205, 92, 92},
    {u"INDIGO", 75, 0, 130}, {u"IVORY", 255, 255, 240}, {u"KHAKI", 240, 230, 140},
    {u"LAVENDER", 230, 230, 250}, {u"LAVENDERBLUSH", 255, 240, 245}, {u"LAWNGREEN", 124, 252, 0},
    {u"LEMONCHIFFON", 255, 250, 205}, {u"LIGHTBLUE", 173, 216, 230}, {u"LIGHTCORAL", 240, 128, 128},
    {u"LIGHTCYAN", 224, 255, 255}, {u"LIGHTGOLDENRODYELLOW", 250, 250, 210}, {u"LIGHTGREEN", 144, 238, 144},
    {u"LIGHTGRAY", 211, 211, 211}, {u"LIGHTGREY", 211, 211, 211}, {u"LIGHTPINK", 255, 182, 193},
    {u"LIGHTSALMON", 255, 160, 122}, {u"LIGHTSEAGREEN", 32, 178, 170}, {u"LIGHTSKYBLUE", 135, 206, 250},
    {u"LIGHTSLATEGRAY", 119, 136, 153}, {u"LIGHTSLATEGREY", 119, 136, 153}, {u"LIGHTSTEELBLUE", 176, 196, 222},
    {u"LIGHTYELLOW", 255, 255, 224}, {u"LIME", 0, 255, 0}, {u"LIMEGREEN", 50, 205, 50},
    {u"LINEN", 250, 240, 230}, {u"MAGENTA", 255, 0, 255}, {u"MAROON", 128, 0, 0},
    {u"MEDIUMAQUAMARINE", 102, 205, 170}, {u"MEDIUMBLUE", 0, 0, 205}, {u"MEDIUMORCHID", 186, 85, 211},
    {u"MEDIUMPURPLE", 147, 112, 219}, {u"MEDIUMSEAGREEN", 60, 179, 113}, {u"MEDIUMSLATEBLUE", 123, 104, 238},
    {u"MEDIUMSPRINGGREEN", 0, 250, 154}, {u"MEDIUMTURQUOISE", 72, 209, 204}, {u"MEDIUMVIOLETRED", 199, 21, 133},
    {u"MIDNIGHTBLUE", 25, 25, 112}, {u"MINTCREAM", 245, 255, 250}, {u"MISTYROSE", 255, 228, 225},
    {u"MOCCASIN", 255, 228, 181}, {u"NAVAJOWHITE", 255, 222, 173}, {u"NAVY", 0, 0, 128},
    {u"OLDLACE", 253, 245, 230}, {u"OLIVE", 128, 128, 0}, {u"OLIVEDRAB", 107, 142, 35},
    {u"ORANGE", 255, 165, 0}, {u"ORANGERED", 255, 69, 0}, {u"ORCHID", 218, 112, 214},
    {u"PALEGOLDENROD", 238, 232, 170}, {u"PALEGREEN", 152, 251, 152}, {u"PALETURQUOISE", 175, 238, 238},
    {u"PALEVIOLETRED", 219, 112, 147}, {u"PAPAYAWHIP", 255, 239, 213}, {u"PEACHPUFF", 255, 218, 185},
    {u"PERU", 205, 133, 63}, {u"PINK", 255, 192, 203}, {u"PLUM", 221, 160, 221},
    {u"POWDERBLUE", 176, 224, 230}, {u"PURPLE", 128, 0, 128}, {u"RED", 255, 0, 0},
    {u"ROSYBROWN", 188, 143, 143}, {u"ROYALBLUE", 65, 105, 225}, {u"SADDLEBROWN", 139, 69, 19},
    {u"SALMON", 250, 128, 114}, {u"SANDYBROWN", 244, 164, 96}, {u"SEAGREEN", 46, 139, 87},
    {u"SEASHELL", 255, 245, 238}, {u"SIENNA", 160, 82, 45}, {u"SILVER", 192, 192, 192},
    {u"SKYBLUE", 135, 206, 235}, {u"SLATEBLUE", 106, 90, 205}, {u"SLATEGRAY", 112, 128, 144},
    {u"SLATEGREY", 112, 128, 144}, {u"SNOW", 255, 250, 250}, {u"SPRINGGREEN", 0, 255, 127},
    {u"STEELBLUE", 70, 130, 180}, {u"TAN", 210, 180, 140}, {u"TEAL", 0, 128, 128},
    {u"THISTLE", 216, 191, 216}, {u"TOMATO", 255, 99, 71}, {u"TURQUOISE", 64, 224, 208},
    {u"VIOLET", 238, 130, 238}, {u"WHEAT", 245, 222, 179}, {u"WHITE", 255, 255, 255},
    {u"WHITESMOKE", 245, 245, 245}, {u"YELLOW", 255, 255, 0}, {u"YELLOWGREEN", 154, 205, 50},
    {u"BACKGROUND", 0, 0, 0}, {u"APPWORKSPACE", 211, 211, 211}, {u"MENU", 240, 240, 240},
    {u"MENUTEXT", 0, 0, 0}, {u"HIGHLIGHTTEXT", 255, 255, 255},
};

TColorManager* g_colorManager = nullptr;

// Pairs of hex digits after the first character: a pair that is no hex number reads 0, a
// pair cut short reads the one digit, a missing pair 0.
uint8_t HexPair(const uwstring& digits, int32_t first) {
    if (first >= digits.length()) return 0;
    // The dollar sign has StrToIntDef read the digits as hex, so "ff" gives 255.
    uwstring pair(u"$");
    pair.append(digits, first, std::min<int32_t>(2, digits.length() - first));
    return static_cast<uint8_t>(StrToIntDef(pair, 0) & 0xFF);
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

TColorManager::TColorManager() {
    FEntries.reserve(std::size(kColours));
    for (const auto& c : kColours) FEntries.emplace_back(std::u16string(c.name), TRGB{c.r, c.g, c.b});
    // Find bisects and depends on this order, made with the same comparison it uses. The source
    // table is not sorted: DARKGREY stands before DARKGREEN.
    std::sort(FEntries.begin(), FEntries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

TColorManager::~TColorManager() = default;

// lower_bound yields the first entry not below the key, which may be a different name, hence the
// equality test. The pointer leads into FEntries and dies with the manager.
const TRGB* TColorManager::Find(const std::u16string& key) const {
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [](const auto& entry, const std::u16string& k) { return entry.first < k; });
    if (it == FEntries.end() || it->first != key) return nullptr;
    return &it->second;
}

// Creates the manager on the first call, or on the first after a destroy. Calls that may create or
// delete it must not overlap between threads.
TColorManager& InitColorManager() {
    if (!g_colorManager) g_colorManager = new TColorManager();
    return *g_colorManager;
}

// A repeated call deletes null, which does nothing. References and pointers got from the manager
// earlier must not be used afterwards.
void DestroyColorManager() {
    delete g_colorManager;
    g_colorManager = nullptr;
}

// StrToFloatEx reports success as error position -1. Otherwise the value is dropped and 0 comes
// back, so a caller cannot tell bad text from a real zero.
double StrToFloatStrict(const uwstring& text) {
    double value = 0;
    int errorPos = 0;
    StrToFloatEx(text, value, errorPos, u".,");
    return errorPos == -1 ? value : 0.0;
}

// "50%" gives 0.5, and so does "50 %", since the rest is trimmed. Without the sign the number is
// returned unscaled: "50" gives 50.
double StrToFraction(const uwstring& text) {
    if (!text.isEmpty() && text.charAt(text.length() - 1) == u'%') {
        uwstring rest(text, 0, text.length() - 1);
        return StrToFloatStrict(Trim(rest)) / 100.0;
    }
    return StrToFloatStrict(text);
}

// A refusal leaves black, except that an rgb() list with too few values keeps those already read:
// "rgb(10,20)" leaves 10, 20, 0 and returns false. Callers must go by the result, not the bytes.
bool ParseColor(const uwstring& text, uint8_t& red, uint8_t& green, uint8_t& blue) {
    red = green = blue = 0;
    if (text.isEmpty()) return false;
    if (text.charAt(0) == u'#') {
        uwstring digits(text, 1);
        if (digits.length() == 3) {
            uwstring doubled;
            // Doubling each digit turns "f80" into "ff8800", that is 255, 136, 0.
            for (int32_t i = 0; i < 3; ++i) doubled.append(digits.charAt(i)).append(digits.charAt(i));
            digits = doubled;
        }
        // Other lengths are not refused: "#12" gives 18, 0, 0, and digits past the sixth are
        // ignored.
        red = HexPair(digits, 0);
        green = HexPair(digits, 2);
        blue = HexPair(digits, 4);
        return true;
    }
    if (text.length() >= 4 && text.startsWith(uwstring(u"rgb("))) {
        // Drops the four prefix characters and the last one, whatever it is. "rgb(1,2,3)" has 10
        // characters, so 5 remain; the bare prefix would give -1, hence the floor at 0.
        const uwstring inner(text, 4, text.length() - 5 < 0 ? 0 : text.length() - 5);
        std::vector<uwstring> parts;
        int32_t start = 0;
        for (int32_t i = 0; i <= inner.length(); ++i) {
            if (i == inner.length() || inner.charAt(i) == u',') {
                // An empty field is skipped, not read as 0, so "rgb(1,,3)" has two values and is
                // refused below.
                if (i > start) parts.emplace_back(inner, start, i - start);
                start = i + 1;
            }
        }
        uint8_t* outs[3] = {&red, &green, &blue};
        for (size_t k = 0; k < 3; ++k) {
            if (k >= parts.size()) return false;
            const uwstring part = Trim(parts[k]);
            if (!part.isEmpty() && part.charAt(part.length() - 1) == u'%') {
                const double scaled = StrToFraction(part) * 255.0;
                // Rounds half away from zero: 50% is 127.5 and becomes 128. The clamp to -1..256
                // keeps the integer cast in range, and ClampByte settles the ends: 120% goes from
                // 306 to 256 to 255.
                const double rounded = scaled == 0 ? 0.0 : std::trunc(scaled + (scaled > 0 ? 0.5 : -0.5));
                // Out-of-range percentages saturate instead of wrapping round.
                *outs[k] = ClampByte(static_cast<int64_t>(std::clamp(rounded, -1.0, 256.0)));
            } else {
                *outs[k] = ClampByte(StrToIntDef(part, 0));
            }
        }
        return true;
    }
    uwstring key(text);
    // The root locale keeps the user's language out of it; Turkish rules would turn the i of
    // "white" into a dotted capital that matches no entry. The text is not trimmed, so " red" is
    // not found.
    key.toUpper(icu::Locale::getRoot());
    const TRGB* found = InitColorManager().Find(std::u16string(key.getBuffer(), static_cast<size_t>(key.length())));
    if (!found) return false;
    red = found->red;
    green = found->green;
    blue = found->blue;
    return true;
}

// Refused text leaves 255 in all four outputs, but in accepted text a missing pair is 0: "%FF00"
// gives 255, 0, 0, 0.
bool ParseColorComponents(const uwstring& text, uint8_t& c1, uint8_t& c2, uint8_t& c3, uint8_t& c4) {
    c1 = c2 = c3 = c4 = 255;
    if (text.isEmpty() || text.charAt(0) != u'%') return false;
    const uwstring digits(text, 1);
    c1 = HexPair(digits, 0);
    c2 = HexPair(digits, 2);
    c3 = HexPair(digits, 4);
    c4 = HexPair(digits, 6);
    return true;
}

}  // namespace qvt
