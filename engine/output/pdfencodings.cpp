/*
 * Converts text between Unicode and the bytes of a named encoding, for fonts and PDF strings, and
 * packs and unpacks Base64. The work runs on one shared set of tables, built on first use and
 * dropped by DonePDFEncodings: reverse tables for CP1252 and PDF, and a map from upper-cased names
 * to special conversions. A name is tried against that map and the 8-bit tables, then the UTF-16
 * names, and last goes to a converter of the Unicode library. The font functions take the name as
 * a byte string and end in the same rules; the checked variants also report where encoding
 * stopped.
 */
#include "output/pdfencodings.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uchar.h>

#include <memory>
#include <string_view>

#include "api/exceptions.h"
#include "output/keyedtables.h"

namespace qvt {

namespace {

// Decoding hands this value on as it stands, but the TPDFEncodings constructor skips it, so U+FFFD
// never gets a byte of its own in the reverse tables.
constexpr char16_t X = 0xFFFD;  // undefined byte

// Unicode values of the codes 0x20..0xFF; 0 = no character.
constexpr char16_t kSymbolTable[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x0305, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03D5, 0x03B3, 0x03B7, 0x03B9, 0x03C6, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x2502, 0x2500, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x2022, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x0000, 0x0000, 0x0000, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};

// Indexed like the table above, by code minus 0x20: code 0x21 is entry 1, U+2701. The position is
// the code, so an entry can be replaced but not inserted or removed.
constexpr char16_t kDingbatsTable[224] = {
    0x0020, 0x2701, 0x2702, 0x2703, 0x2704, 0x260E, 0x2706, 0x2707, 0x2708, 0x2709, 0x261B, 0x261E, 0x270C, 0x270D, 0x270E, 0x270F,
    0x2710, 0x2711, 0x2712, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718, 0x2719, 0x271A, 0x271B, 0x271C, 0x271D, 0x271E, 0x271F,
    0x2720, 0x2721, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2729, 0x272A, 0x272B, 0x272C, 0x272D, 0x272E, 0x272F,
    0x2730, 0x2731, 0x2732, 0x2733, 0x2734, 0x2735, 0x2736, 0x2737, 0x2738, 0x2739, 0x273A, 0x273B, 0x273C, 0x273D, 0x273E, 0x273F,
    0x2740, 0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746, 0x2747, 0x2748, 0x2749, 0x274A, 0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F,
    0x2750, 0x2751, 0x2752, 0x25B2, 0x25BC, 0x25C6, 0x2756, 0x25D7, 0x2758, 0x2759, 0x275A, 0x275B, 0x275C, 0x275D, 0x275E, 0x0000,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x0000, 0x2761, 0x2762, 0x2763, 0x2764, 0x2765, 0x2766, 0x2767, 0x2663, 0x2666, 0x2665, 0x2660, 0x2460, 0x2461, 0x2462, 0x2463,
    0x2464, 0x2465, 0x2466, 0x2467, 0x2468, 0x2469, 0x2776, 0x2777, 0x2778, 0x2779, 0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F,
    0x2780, 0x2781, 0x2782, 0x2783, 0x2784, 0x2785, 0x2786, 0x2787, 0x2788, 0x2789, 0x278A, 0x278B, 0x278C, 0x278D, 0x278E, 0x278F,
    0x2790, 0x2791, 0x2792, 0x2793, 0x2794, 0x2192, 0x2194, 0x2195, 0x2798, 0x2799, 0x279A, 0x279B, 0x279C, 0x279D, 0x279E, 0x279F,
    0x27A0, 0x27A1, 0x27A2, 0x27A3, 0x27A4, 0x27A5, 0x27A6, 0x27A7, 0x27A8, 0x27A9, 0x27AA, 0x27AB, 0x27AC, 0x27AD, 0x27AE, 0x27AF,
    0x0000, 0x27B1, 0x27B2, 0x27B3, 0x27B4, 0x27B5, 0x27B6, 0x27B7, 0x27B8, 0x27B9, 0x27BA, 0x27BB, 0x27BC, 0x27BD, 0x27BE, 0x0000,
};

// Wingdings codes of U+2701..U+27BE (0 = none).
struct WingdingsEntry {
    char16_t unit;
    uint8_t code;
};
// The mapping goes one way only, because several characters share a code: U+2776 and U+278A both
// give 0x8C. A unit must lie in U+2701..U+27BE, as it becomes an array index below without a
// check.
constexpr WingdingsEntry kWingdingsEntries[] = {
    {0x2701, 0x23}, {0x2702, 0x22}, {0x2706, 0x29}, {0x2707, 0x3E}, {0x2708, 0x51}, {0x2709, 0x2A}, {0x270C, 0x41},
    {0x270D, 0x3F}, {0x2713, 0xFC}, {0x2717, 0xFB}, {0x271E, 0x56}, {0x2720, 0x58}, {0x2721, 0x59}, {0x272A, 0xB5},
    {0x2730, 0xB6}, {0x2734, 0xAD}, {0x2735, 0xAF}, {0x2736, 0xAC}, {0x273F, 0x7C}, {0x2740, 0x7B}, {0x2744, 0x54},
    {0x274D, 0xA6}, {0x2751, 0x71}, {0x2752, 0x72}, {0x2756, 0x75}, {0x275D, 0x7D}, {0x275E, 0x7E}, {0x2776, 0x8C},
    {0x2777, 0x8D}, {0x2778, 0x8E}, {0x2779, 0x8F}, {0x277A, 0x90}, {0x277B, 0x91}, {0x277C, 0x92}, {0x277D, 0x93},
    {0x277E, 0x94}, {0x277F, 0x95}, {0x2780, 0x81}, {0x2781, 0x82}, {0x2782, 0x83}, {0x2783, 0x84}, {0x2784, 0x85},
    {0x2785, 0x86}, {0x2786, 0x87}, {0x2787, 0x88}, {0x2788, 0x89}, {0x2789, 0x8A}, {0x278A, 0x8C}, {0x278B, 0x8D},
    {0x278C, 0x8E}, {0x278D, 0x8F}, {0x278E, 0x90}, {0x278F, 0x91}, {0x2790, 0x92}, {0x2791, 0x93}, {0x2792, 0x94},
    {0x2793, 0x95}, {0x2794, 0xE8}, {0x27A1, 0xE8}, {0x27A2, 0xD8}, {0x27A5, 0xC4}, {0x27A6, 0xC6}, {0x27A9, 0xF0},
    {0x27B3, 0xDC},
};

// Spreads the pair list over a direct index, unit minus 0x2701, so that encoding needs no search.
// U+27BE gives index 189, hence 190 places; those without a pair keep 0, which means no code.
struct WingdingsTable {
    uint8_t codes[190] = {};
    constexpr WingdingsTable() {
        for (const auto& e : kWingdingsEntries) codes[e.unit - 0x2701] = e.code;
    }
};
// Being constexpr, the table is filled while compiling, so a pair with a unit outside the array
// stops the build instead of writing past the end.
constexpr WingdingsTable kWingdings;

// Sole owner of the shared tables. Pointers into them, such as those EightBitTable and
// FindConversion return, are valid only until DonePDFEncodings.
std::unique_ptr<TPDFEncodings> gEncodings;

// Goes through InitPDFEncodings at each call, so a conversion works without prior setup, and also
// after DonePDFEncodings, when the tables are built again.
TPDFEncodings& Encodings() { return *InitPDFEncodings(); }

// Compares by Unicode case folding, which does not depend on the locale, so "cp1252" and "CP1252"
// are the same name everywhere.
bool NameIs(const uwstring& name, const char16_t* wanted) {
    return name.caseCompare(icu::UnicodeString(wanted), U_FOLD_CASE_DEFAULT) == 0;
}

// The names that encode as plain big-endian UTF-16. UnicodeBig is kept out because it needs the
// byte order mark in front, which callers add themselves.
bool IsUtf16Name(const uwstring& name) {
    return NameIs(name, u"Identity-H") || NameIs(name, u"Identity-V") || NameIs(name, u"UCS-2BE") ||
           NameIs(name, u"UTF-16BE");
}

// Works on UTF-16 units, so a character beyond U+FFFF comes out as its surrogate pair: U+1F600
// gives D8 3D DE 00.
void AppendUtf16BE(std::string& out, const uwstring& text) {
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t u = text.charAt(i);
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
}

// The 8-bit rule of Windows-1252 and PDFDocEncoding: 0x00 when the table has no byte.
uint8_t EightBit(char16_t u, const TUWCharHashTable<char16_t>& table) {
    // U+00A0 is left to the table because the two encodings differ there: CP1252 has it at byte
    // 0xA0, while the PDF table uses that byte for U+20AC and has none for U+00A0. U+0000 also
    // returns 0, so callers that must tell it from a missing character test for it themselves.
    if (u <= 0x7F || (u >= 0xA1 && u <= 0xFF)) return static_cast<uint8_t>(u);
    return static_cast<uint8_t>(table.Get(u, 0));
}

// The conversion table upper-cases keys with the library locale, where a Turkish locale
// turns "i" into a dotted capital; names upper-cased without a locale first match in any.
uwstring ConversionKey(const uwstring& name) {
    uwstring key(name);
    key.toUpper(icu::Locale::getRoot());
    return key;
}

// The table folds the probed name the same way, without a copy for an ASCII name.
IExtraEncoding* FindConversion(const uwstring& name) { return Encodings().conversions.Get(name, nullptr); }

// Null means that the name is neither of the two 8-bit encodings. These are kept apart from the
// conversions map because their tables hold only the codes 0x80..0xA0 and need EightBit for the
// rest.
const TUWCharHashTable<char16_t>* EightBitTable(const uwstring& name) {
    if (NameIs(name, u"CP1252")) return &Encodings().winAnsiCodes;
    if (NameIs(name, u"PDF")) return &Encodings().pdfDocCodes;
    return nullptr;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Returns null for a name the library does not know. The caller owns the converter and has to
// close it, which the callers here do by wrapping it in a unique_ptr with ConverterCloser.
UConverter* OpenNamed(const uwstring& name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name.ToUTF8().c_str(), &status);
    if (U_FAILURE(status)) {
        if (conv) ucnv_close(conv);
        return nullptr;
    }
    return conv;
}

// Stops at the first character the charset cannot hold, so that callers measuring a text
// learn where the font's encoding ends instead of seeing nothing converted.
std::string IcuChecked(const uwstring& text, int32_t& firstBad, int32_t& count, const uwstring& name) {
    std::string out;
    std::unique_ptr<UConverter, ConverterCloser> conv(OpenNamed(name));
    if (!conv) {
        // With no converter the very first character already fails. An empty text has nothing that
        // could fail, so firstBad keeps the value the caller set.
        if (text.length() > 0) firstBad = 0;
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    // By default the library writes a substitution character for what the charset lacks and
    // reports success; only with the stop callback does the conversion return an error that can be
    // located.
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char16_t* units = text.getBuffer();
    const int32_t n = text.length();
    char buffer[64];
    // Converts one stretch of units through the small buffer. When the buffer is full the library
    // has moved source forward, so the loop empties the buffer and goes on where it stopped until
    // the status is something other than overflow.
    auto run = [&](const char16_t* begin, const char16_t* end, bool flush) {
        const UChar* source = begin;
        status = U_ZERO_ERROR;
        do {
            char* target = buffer;
            // The library does nothing when it is entered with a failed status, so the overflow of
            // the previous round has to be cleared first.
            status = U_ZERO_ERROR;
            ucnv_fromUnicode(conv.get(), &target, buffer + sizeof buffer, &source, end, nullptr, flush, &status);
            out.append(buffer, static_cast<size_t>(target - buffer));
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        return U_SUCCESS(status);
    };
    for (int32_t i = 0; i < n;) {
        // Feeding one character at a time is what makes the failing position known. A surrogate
        // pair goes in as a whole, since its halves have no meaning alone, and counts as two in
        // count and firstBad, which are in UTF-16 units.
        const int32_t step = text.IsSurrogatePairAt(i) ? 2 : 1;
        const size_t before = out.size();
        // No flush between characters: the converter keeps its shift state, so a charset with
        // escape sequences does not start anew for each one.
        if (!run(units + i, units + i + step, false)) {
            // Takes back any bytes the failed character left, so the result holds exactly the
            // characters before firstBad. For "a" followed by U+20AC in ISO-8859-1 it is the one
            // byte 0x61, with firstBad 1 and count 1.
            out.resize(before);
            firstBad = i;
            return out;
        }
        count += step;
        i += step;
    }
    // The empty flushing run lets a stateful charset write its closing sequence, which belongs to
    // no character and so is not counted.
    run(units + n, units + n, true);
    return out;
}

}  // namespace

// --- the conversion classes ---

std::string TTableConversion::FromUnicode(const uwstring& text, const uwstring&) {
    std::string out;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint8_t byte = 0;
        // A unit without a code is left out, with no replacement, so the result can be shorter
        // than the text and byte positions need not match character positions.
        if (EncodeUnit(text.charAt(i), byte)) out += static_cast<char>(byte);
    }
    return out;
}

// Unlike FromUnicode, stops at the first unit without a code instead of skipping it. Each accepted
// unit gives one byte, so count is both the length of the result and, after a failure, equal to
// firstBad.
std::string TTableConversion::FromUnicodeChecked(const uwstring& text, int32_t& firstBad, int32_t& count,
                                                 const uwstring&) {
    std::string out;
    firstBad = -1;
    count = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        uint8_t byte = 0;
        if (!EncodeUnit(text.charAt(i), byte)) {
            firstBad = i;
            break;
        }
        out += static_cast<char>(byte);
        ++count;
    }
    return out;
}

// The space lies outside the table's range and is answered first. The range test then has to come
// before the lookup, as the array covers only U+2701..U+27BE: U+2701 is index 0 and gives 0x23.
bool TWingdingsConversion::EncodeUnit(char16_t unit, uint8_t& byte) const {
    if (unit == 0x20) {
        byte = 0x20;
        return true;
    }
    if (unit < 0x2701 || unit > 0x27BE) return false;
    byte = kWingdings.codes[unit - 0x2701];
    return byte != 0;
}

// Turns the chosen decoding table round, from character to code, so that one class serves both
// fonts: with symbol set, U+03B1 gets 0x61.
TSymbolConversion::TSymbolConversion(bool symbol) : table_(kCharTableBuckets) {
    const char16_t* values = symbol ? kSymbolTable : kDingbatsTable;
    // In code order: a later code wins for a repeated value (U+2022 ends at 0xD7, U+0000 at 0xFF).
    for (int code = 0x20; code <= 0xFF; ++code) table_.Put(values[code - 0x20], static_cast<char16_t>(code));
}

// Relies on the found flag rather than on the value to tell a missing character, so byte is
// meaningful only when the result is true.
bool TSymbolConversion::EncodeUnit(char16_t unit, uint8_t& byte) const {
    bool found = false;
    byte = static_cast<uint8_t>(table_.Get(unit, 0, found));
    return found;
}

// Symbolic TrueType fonts commonly place their glyphs at U+F000..U+F0FF. Both that range and plain
// codes reduce to the low byte, so U+F041 and U+0041 both give 0x41.
bool TSymbolTTConversion::EncodeUnit(char16_t unit, uint8_t& byte) const {
    if (unit < 0x100 || (unit >= 0xF000 && unit <= 0xF0FF)) {
        byte = static_cast<uint8_t>(unit & 0xFF);
        return true;
    }
    return false;
}

// Only the upper half needs a reverse table, since EncodeUnit passes 0x20..0x7F through unchanged.
// U+00C7, the first entry, gets byte 0x80.
TCp437Conversion::TCp437Conversion() : table_(kCharTableBuckets) {
    for (int b = 0x80; b <= 0xFF; ++b) table_.Put(kCp437UpperTable[b - 0x80], static_cast<char16_t>(b));
}

bool TCp437Conversion::EncodeUnit(char16_t unit, uint8_t& byte) const {
    if (unit < 0x20) return false;
    if (unit <= 0x7F) {
        byte = static_cast<uint8_t>(unit);
        return true;
    }
    bool found = false;
    byte = static_cast<uint8_t>(table_.Get(unit, 0, found));
    return found;
}

// Bytes below 0x20 are dropped, matching EncodeUnit, which refuses those characters. The text can
// therefore be shorter than the bytes.
uwstring TCp437Conversion::ToUnicode(const std::string& bytes, const uwstring&) {
    uwstring out;
    for (unsigned char b : bytes) {
        if (b >= 0x80)
            out += kCp437UpperTable[b - 0x80];
        else if (b >= 0x20)
            out += static_cast<char16_t>(b);
    }
    return out;
}

// --- the global tables ---

TPDFEncodings::TPDFEncodings()
    : winAnsiCodes(kCharTableBuckets), pdfDocCodes(kCharTableBuckets), conversions(500) {
    // Only 0x80..0xA0 need reverse entries: EightBit handles every other code as equal to its
    // character. The range includes 0xA0 because the PDF table has U+20AC there.
    for (int b = 0x80; b <= 0xA0; ++b) {
        if (kWindows1252Table[b] != X) winAnsiCodes.Put(kWindows1252Table[b], static_cast<char16_t>(b));
        if (kPdfDocTable[b] != X) pdfDocCodes.Put(kPdfDocTable[b], static_cast<char16_t>(b));
    }
    // The map holds plain pointers to objects created here and owned by this class; an object
    // added to it is deleted by the destructor.
    conversions.Put(ConversionKey(u"Wingdings"), new TWingdingsConversion);
    conversions.Put(ConversionKey(u"Symbol"), new TSymbolConversion(true));
    conversions.Put(ConversionKey(u"ZapfDingbats"), new TSymbolConversion(false));
    conversions.Put(ConversionKey(u"SymbolTT"), new TSymbolTTConversion);
    conversions.Put(ConversionKey(u"Cp437"), new TCp437Conversion);
}

// The map does not delete what its values point to, so they are gathered and deleted first. Each
// object must be registered under one name only, or it would be deleted twice.
TPDFEncodings::~TPDFEncodings() {
    std::vector<IExtraEncoding*> owned;
    conversions.GetValues(owned);
    for (IExtraEncoding* c : owned) delete c;
    conversions.Clear();
}

TPDFEncodings* InitPDFEncodings() {
    if (!gEncodings) gEncodings = std::make_unique<TPDFEncodings>();
    return gEncodings.get();
}

void DonePDFEncodings() { gEncodings.reset(); }

// Covers only the codes 0x80..0xA0, so 0 does not always mean that the character cannot be
// encoded: U+20AC gives 0x80, but "A" and U+00E9 give 0 although CP1252 has them. EightBit is the
// complete rule.
char16_t UnicodeToWinAnsiTable(char16_t unit) { return Encodings().winAnsiCodes.Get(unit, 0); }

// --- conversions by name ---

std::string EncodeText(const uwstring& text, const uwstring& name) {
    std::string out;
    if (name.isEmpty()) {
        // Without a name each unit is cut to its low byte: U+0141 becomes 0x41.
        for (int32_t i = 0; i < text.length(); ++i) out += static_cast<char>(text.charAt(i) & 0xFF);
        return out;
    }
    if (IExtraEncoding* conversion = FindConversion(name)) return conversion->FromUnicode(text, name);
    if (const auto* table = EightBitTable(name)) {
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t u = text.charAt(i);
            // U+0000 is dropped, while a character the table lacks still writes a 0x00 byte. "A"
            // followed by U+4E00 in CP1252 gives 41 00.
            if (u != 0) out += static_cast<char>(EightBit(u, *table));
        }
        return out;
    }
    if (NameIs(name, u"UnicodeBig")) {
        // The mark FE FF tells a PDF reader that the string is UTF-16: "A" becomes FE FF 00 41.
        // DecodeText demands the same mark under this name.
        out = "\xFE\xFF";
        AppendUtf16BE(out, text);
        return out;
    }
    if (IsUtf16Name(name)) {
        AppendUtf16BE(out, text);
        return out;
    }
    text.ToEncodingInto(out, name);
    return out;
}

std::string EncodeTextChecked(const uwstring& text, int32_t& firstBad, int32_t& count, const uwstring& name) {
    firstBad = -1;
    count = 0;
    std::string out;
    if (name.isEmpty()) {
        for (int32_t i = 0; i < text.length(); ++i) out += static_cast<char>(text.charAt(i) & 0xFF);
        return out;
    }
    if (IExtraEncoding* conversion = FindConversion(name))
        return conversion->FromUnicodeChecked(text, firstBad, count, name);
    if (const auto* table = EightBitTable(name)) {
        for (int32_t i = 0; i < text.length(); ++i) {
            const uint8_t b = EightBit(text.charAt(i), *table);
            // Zero stands for a missing character, but U+0000 gives it as well, so a null in the
            // text ends the checked encoding here where EncodeText merely drops it.
            if (b == 0) {
                firstBad = i;
                break;
            }
            out += static_cast<char>(b);
        }
        // Valid because this branch writes one byte for each unit.
        count = static_cast<int32_t>(out.size());
        return out;
    }
    if (NameIs(name, u"UnicodeBig") || IsUtf16Name(name)) {
        if (NameIs(name, u"UnicodeBig")) out = "\xFE\xFF";
        AppendUtf16BE(out, text);
        // Counts units, not bytes: each gives two bytes, and the mark in front is not included.
        count = text.length();
        return out;
    }
    return IcuChecked(text, firstBad, count, name);
}

uwstring DecodeText(const std::string& bytes, const uwstring& name) {
    uwstring out;
    // Returns before the test for the byte order mark, so empty input is an empty text under every
    // name and does not throw.
    if (bytes.empty()) return out;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (name.isEmpty()) {
        for (size_t i = 0; i < n; ++i) out += static_cast<char16_t>(b[i]);
        return out;
    }
    if (IExtraEncoding* conversion = FindConversion(name)) return conversion->ToUnicode(bytes, name);
    if (NameIs(name, u"CP1252")) {
        for (size_t i = 0; i < n; ++i) out += kWindows1252Table[b[i]];
        return out;
    }
    if (NameIs(name, u"PDF")) {
        for (size_t i = 0; i < n; ++i) out += kPdfDocTable[b[i]];
        return out;
    }
    const bool unicodeBig = NameIs(name, u"UnicodeBig");
    if (unicodeBig || NameIs(name, u"Identity-H") || NameIs(name, u"Identity-V")) {
        size_t start = 0;
        if (unicodeBig) {
            // Of the encodings decoded here, only UnicodeBig insists on its mark; Identity-H and
            // Identity-V data start directly with the first code.
            if (n < 2 || b[0] != 0xFE || b[1] != 0xFF)
                throw encoding_error(uwstring(u"TPDFEncodings: not a pdf unicode string"));
            start = 2;
        }
        // Reads whole pairs only, so an odd last byte is ignored: FE FF 00 41 00 decodes to "A".
        for (size_t i = start; i + 1 < n; i += 2) out += static_cast<char16_t>((b[i] << 8) | b[i + 1]);
        return out;
    }
    std::unique_ptr<UConverter, ConverterCloser> conv(OpenNamed(name));
    // A name the library cannot open gives an empty text, not an error.
    if (conv) out.FromCodepage(bytes, conv.get());
    return out;
}

namespace {
uwstring NameFrom1252(const std::string& fontEncoding) {
    uwstring name;
    name.FromWindows1252(fontEncoding);
    return name;
}
}  // namespace

namespace {
// Whether an encoding name is wanted (ASCII), letter case aside; a name with other bytes
// is left to the folded comparison.
bool AsciiNameIs(const std::string& name, std::string_view wanted) {
    // Equal lengths are needed for the loop, which indexes wanted by positions in name.
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) return false;
        const unsigned char lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
        const unsigned char w = static_cast<unsigned char>(wanted[i]);
        if (lower != (w >= 'A' && w <= 'Z' ? w + 32 : w)) return false;
    }
    return true;
}
}  // namespace

std::string EncodeForFont(const uwstring& text, const std::string& fontEncoding) {
    // Fonts name their encoding in ASCII: the 8-bit tables (no conversion goes by their names)
    // are found without a Unicode copy of the name and lookups by folded name, once per text.
    const TUWCharHashTable<char16_t>* table = nullptr;
    if (AsciiNameIs(fontEncoding, "CP1252"))
        table = &Encodings().winAnsiCodes;
    else if (AsciiNameIs(fontEncoding, "PDF"))
        table = &Encodings().pdfDocCodes;
    // Any other encoding takes the general way by name, including the conversions in the map.
    if (!table) return EncodeText(text, NameFrom1252(fontEncoding));
    std::string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t u = text.charAt(i);
        // Has to stay the same rule as the 8-bit branch of EncodeText, or a text would encode
        // differently depending on which function was called.
        if (u != 0) out += static_cast<char>(EightBit(u, *table));
    }
    return out;
}

std::string EncodeForFontChecked(const uwstring& text, int32_t& firstBad, int32_t& count,
                                 const std::string& fontEncoding) {
    return EncodeTextChecked(text, firstBad, count, NameFrom1252(fontEncoding));
}

uwstring DecodeFromFont(const std::string& bytes, const std::string& fontEncoding) {
    return DecodeText(bytes, NameFrom1252(fontEncoding));
}

// Names in the 8-bit tables and the map are accepted at once, since those write at most one byte
// for each unit. Everything else must be a converter the library knows and pass the size test.
bool IsKnownFontEncoding(const std::string& fontEncoding) {
    const uwstring name = NameFrom1252(fontEncoding);
    if (EightBitTable(name) || FindConversion(name)) return true;
    // An 8-bit font has one byte for each character: a converter that writes more (UTF-8,
    // UTF-16, Shift_JIS) would give it codes that show other characters or none.
    if (NameIs(name, u"UnicodeBig") || IsUtf16Name(name)) return false;
    std::unique_ptr<UConverter, ConverterCloser> conv(OpenNamed(name));
    // Both limits must be 1: UTF-8 also has a minimum of one byte but a larger maximum, while
    // ISO-8859-1 has one for both.
    return conv && ucnv_getMinCharSize(conv.get()) == 1 && ucnv_getMaxCharSize(conv.get()) == 1;
}

// --- Base64 (RFC 4648, standard alphabet, no line breaks) ---

namespace {
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64Alphabet, so the two must change together. For example "a" is 26 and "0"
// is 52; the padding sign is not a digit and gives -1.
int Base64Value(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
        // Takes the 24 bits six at a time from the top. The bytes 01 02 03 give the values 0, 16,
        // 8 and 3, written "AQID".
        for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(v >> shift) & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left over fills two characters and two bytes fill three, with zero bits at the end;
    // padding completes the group of four. The single byte 0x41 becomes "QQ==".
    if (rest > 0) {
        uint32_t v = uint32_t{b[i]} << 16;
        if (rest == 2) v |= uint32_t{b[i + 1]} << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(const uwstring& text) {
    std::string out;
    const int32_t n = text.length();
    int32_t skipped = 0;
    int32_t p = 0;
    uint32_t group = 0;
    int pending = 0;
    for (; p < n; ++p) {
        const char16_t c = text.charAt(p);
        // The first padding sign ends the data; whatever follows it is not looked at.
        if (c == u'=') break;
        const int v = c > 0xFF ? -1 : Base64Value(c);
        if (v < 0) {
            // Characters outside the alphabet, such as line breaks and spaces, do not disturb the
            // group being collected.
            ++skipped;
            continue;
        }
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++pending == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            pending = 0;
        }
    }
    if (p == n - skipped) {
        // Here an incomplete last group discards everything decoded: "QQ" without padding gives an
        // empty string, while "QQ==" reaches the switch and gives the byte 0x41.
        if (pending != 0) out.clear();
        return out;
    }
    switch (pending) {
        case 3:
            // Three digits carry 18 bits. The shift puts them where a full group has them, so the
            // same byte positions apply, and the two spare low bits are lost: "QUI=" gives 41 42.
            group <<= 6;
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            break;
        case 2:
            group <<= 12;
            out += static_cast<char>((group >> 16) & 0xFF);
            break;
        // A single digit has only 6 bits, too few for a byte, so the input counts as broken and
        // the earlier bytes are dropped too.
        case 1: out.clear(); break;
        default: break;
    }
    return out;
}

// --- decoding tables ---

const char16_t kWindows1252Table[256] = {
#define ROW(b) b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7, b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15
    ROW(0x00), ROW(0x10), ROW(0x20), ROW(0x30), ROW(0x40), ROW(0x50), ROW(0x60), ROW(0x70),
    0x20AC, X, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, X, 0x017D, X,
    X, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, X, 0x017E, 0x0178,
    ROW(0xA0), ROW(0xB0), ROW(0xC0), ROW(0xD0), ROW(0xE0), ROW(0xF0),
};

// Its differences from kWindows1252Table all lie in 0x80..0xA0, the range the constructor inverts.
// A change outside it would decode but not encode back, because EightBit does not consult the
// reverse table there.
const char16_t kPdfDocTable[256] = {
    ROW(0x00), ROW(0x10), ROW(0x20), ROW(0x30), ROW(0x40), ROW(0x50), ROW(0x60), ROW(0x70),
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, X,
    0x20AC, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    ROW(0xB0), ROW(0xC0), ROW(0xD0), ROW(0xE0), ROW(0xF0),
#undef ROW
};

// Entry 0 is byte 0x80. The one table serves both directions, read directly by ToUnicode and
// inverted by the TCp437Conversion constructor, and has no undefined entry.
const char16_t kCp437UpperTable[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace qvt
