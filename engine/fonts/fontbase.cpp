/*
 * Measures text in a font, spreads it over fallback fonts and turns it into string operands for
 * PDF and PostScript, noting on the way which codes and glyphs a document uses. The measuring
 * methods here read codeWidths, so BuildWidthTable has to fill that table first. Text the first
 * font cannot show whole goes through WalkFallbacks, which serves both SplitByFontCoverage and
 * BuildFontRuns; the encoding methods work with one font and no fallback. Usage is kept in a
 * TDRV_Font per font and document, found through documentResources. Font and resource point at
 * each other, so both destructors have to undo the link.
 */
#include "fonts/fontbase.h"

#include <chrono>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "api/escapes.h"
#include "api/exceptions.h"
#include "api/numbers.h"
#include "fonts/fontfiles.h"
#include "fonts/fontresources.h"
#include "fonts/glyphnames.h"
#include "fonts/ttffont.h"
#include "output/pdfencodings.h"
#include "output/pdfobjects.h"

namespace qvt {

// Adds half a unit towards the sign and cuts off the rest, so 2.5 gives 3 and -2.5 gives -3. NaN
// gives 0, and values beyond int32_t stop at its limits, because casting such a double would be
// undefined behaviour.
int32_t RoundHalfAway(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::trunc(value + (value < 0 ? -0.5 : 0.5));
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// --- TDRV_Font -----------------------------------------------------------------------

TDRV_Font::TDRV_Font(TDRV_Document* document, TPRT_BaseFont* font, bool subset)
    : document(document), font(font), usedCids(500), glyphs(500) {
    // A subset font starts with no code in use and EncodeTextForFont marks codes as texts come in;
    // a full font counts all codes as used from the start.
    std::fill(std::begin(usedCodes), std::end(usedCodes), subset ? 0 : 1);
    // Registered at once, so the document frees the resource even if it is never collected.
    if (document) document->AddFontResource(this);
}

// Cuts the links on both sides. When the font dies first it has already set the font pointer to
// null, so its half-destroyed documentResources is not touched here. The TGlyph records belong to
// this object and are freed with it.
TDRV_Font::~TDRV_Font() {
    if (font && document) font->documentResources.Remove(document);
    if (document) document->ForgetFontResource(this);
    glyphs.ForEach([](int32_t, TGlyph* glyph) { delete glyph; });
}

// Takes ownership of a new record for glyphId. A record already stored under that id is replaced
// and freed, so callers that want to keep the first text of a glyph test HasGlyphRecord before
// calling.
void TDRV_Font::AddGlyph(int32_t glyphId, int32_t entryGlyphId, int32_t advance, int32_t codePoint) {
    bool replaced = false;
    TGlyph* old = glyphs.Put(glyphId, new TGlyph{entryGlyphId, advance, codePoint, 0}, nullptr, replaced);
    delete old;
    // 0xFFFE and 0xFFFF stand for no glyph, so they must not raise the highest index.
    if (glyphId > maxGlyphIndex && glyphId < 0xFFFE) maxGlyphIndex = glyphId;
}

namespace {

std::string EncodingOf(TPRT_BaseFont* font) {
    std::string encoding;
    font->GetEncodingName(encoding);
    return encoding;
}

}  // namespace

// A name is claimed only when both document and font are given; otherwise it stays empty and
// ResourceName falls back to the font's own name.
TPDFFont::TPDFFont(TDRV_Document* document, TPRT_BaseFont* font, bool subset)
    : TDRV_Font(document, font, subset), TPDFDictionary("Font") {
    if (document && font) name = document->ClaimFontName(font->GetFontName(), EncodingOf(font));
}

std::string TPDFFont::ResourceName() const { return name.empty() && font ? font->GetFontName() : name; }

TPSFont::TPSFont(TDRV_Document* document, TPRT_BaseFont* font, bool subset) : TDRV_Font(document, font, subset) {
    if (document && font) name = document->ClaimFontName(font->GetPSFontName(), EncodingOf(font));
}

// Gives a pair of glyph and text its own two-byte code, and the same pair gets the same code
// again. firstFree counts only on the first call, which fixes the base: 300 gives (300 / 256 + 1)
// * 256 = 512, so the first pair gets 512. Returns -1 when the two-byte range is used up.
int32_t TPSFont::CopyCode(int32_t glyphId, const std::u32string& text, int32_t firstFree) {
    if (auto it = copyCodeOf.find({glyphId, text}); it != copyCodeOf.end()) return it->second;
    // Ghostscript writes the text of a code ending in 0xFF as a range over the next 256
    // codes, which gives a code there that copies as nothing some text: the codes start on
    // a fresh 256 past every glyph, and those ending in 0xFF stay unused.
    if (copyCodeBase < 0) copyCodeBase = (std::max(firstFree, 0) / 256 + 1) * 256;
    // A code is the base plus the position in copyCodes, so entries may only be appended, never
    // removed or moved.
    int64_t code = int64_t{copyCodeBase} + static_cast<int64_t>(copyCodes.size());
    if ((code & 0xFF) == 0xFF) {
        // The empty entry fills the skipped position and keeps codes and positions in step. With
        // base 512, position 255 would be code 767 (0x2FF); it becomes a filler, and the pair gets
        // 768 at position 256.
        copyCodes.emplace_back(0, std::u32string());
        ++code;
    }
    // Two-byte codes; 0xFFFE and 0xFFFF stand for no glyph.
    if (code >= 0xFFFE) return -1;
    copyCodes.emplace_back(glyphId, text);
    copyCodeOf.emplace(std::make_pair(glyphId, text), static_cast<int32_t>(code));
    return static_cast<int32_t>(code);
}

// --- free helpers ------------------------------------------------------------------------

namespace {

// Folds only a to z, so the result does not depend on the locale. Both strings must end together:
// a mere prefix such as "WINANSI" does not equal "WINANSIENCODING".
bool EqualsNoCaseAscii(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// One engine for the whole process, seeded from the clock at first use. SeedSubsetTags reseeds
// this same engine, which makes the following tags repeatable as long as the calls come in the
// same order.
std::mt19937& SubsetTagEngine() {
    static std::mt19937 engine(static_cast<uint32_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return engine;
}

// Code points of a UTF-16 text with the index of their first unit.
template <class F>
void ForEachCodePoint(const uwstring& text, F&& f) {
    // The step is the length of the character, so a surrogate pair reaches f once, with n = 2 and
    // the index of its lead unit.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t n = U16_LENGTH(c);
        f(c, i, n);
        i += n;
    }
}

// High byte first, two bytes for each id: 0x0102 becomes 01 02.
std::string GlyphIdBytes(const std::vector<uint16_t>& ids) {
    std::string bytes;
    bytes.reserve(ids.size() * 2);
    for (uint16_t id : ids) AppendUInt16BE(bytes, id);
    return bytes;
}

// A two-byte string operand: a literal string, or ASCII85 in PostScript.
std::string TwoByteOperand(const std::string& bytes, const TDRV_Document* document) {
    if (document && document->GetKind() == TDRV_Document::PostScript) {
        std::string data = bytes;
        TPDFASCII85Filter filter;
        filter.Encode(data);
        return "<~" + data;
    }
    return "(" + EscapePdfString(bytes) + ")";
}

}  // namespace

std::string TwoByteCodesOperand(const std::vector<uint16_t>& codes, const TDRV_Document* document) {
    return TwoByteOperand(GlyphIdBytes(codes), document);
}

// Maps the PDF spellings, in any case, and the empty name to the names used inside the library.
// Other names come back unchanged, including their case.
std::string NormalizeEncodingName(const std::string& name) {
    if (name.empty() || EqualsNoCaseAscii(name, "WINANSIENCODING") || EqualsNoCaseAscii(name, "WINANSI"))
        return "Cp1252";
    if (EqualsNoCaseAscii(name, "MACROMANENCODING") || EqualsNoCaseAscii(name, "MACROMAN")) return "MacRoman";
    return name;
}

// The way back for output: Cp1252 and the empty name become WinAnsiEncoding. It does not know the
// short form "WinAnsi", which would pass through as it is, so normalise a name first.
std::string PDFEncodingName(const std::string& name) {
    if (name.empty() || EqualsNoCaseAscii(name, "Cp1252")) return "WinAnsiEncoding";
    if (EqualsNoCaseAscii(name, "MACROMAN")) return "MacRomanEncoding";
    return name;
}

// Puts six random capitals and a plus sign before the name, as in "QWERTY+Name". Each call draws
// new letters, so a caller that needs the name in several places must keep the result.
std::string MakeSubsetTag(const std::string& name) {
    std::uniform_int_distribution<int> letter(0, 25);
    std::string tag;
    for (int i = 0; i < 6; ++i) tag += static_cast<char>('A' + letter(SubsetTagEngine()));
    return tag + "+" + name;
}

void SeedSubsetTags(uint32_t seed) { SubsetTagEngine().seed(seed); }

// --- TPRT_BaseFont ---------------------------------------------------------------------

TPRT_BaseFont::TPRT_BaseFont() : documentResources(500) { fallbackFonts.push_back(this); }

TPRT_BaseFont::~TPRT_BaseFont() {
    // Each resource unregisters itself while it is deleted, so take them out first.
    std::vector<TFontUse> uses;
    documentResources.GetValues(uses);
    documentResources.Clear();
    for (const TFontUse& use : uses)
        if (use.kind == TFontUse::Resource && use.resource) {
            // With the pointer at null, ~TDRV_Font leaves this font's table alone but still calls
            // ForgetFontResource on its document. Entries of other kinds hold no resource and need
            // no freeing.
            use.resource->font = nullptr;
            delete use.resource;
        }
}

// The font's bytes of a text, with "?" for each character its encoding cannot hold (as the
// standard fonts show it), so that nothing drops out of the line without a mark.
std::string EncodeWithQuestionMarks(const uwstring& text, const std::string& encoding, bool keepNul) {
    // The whole text is tried first, and only a stop leads to the slow way. The loop then goes on
    // at the stop, one character at a time, after the bytes already in out. For "aЖb" in Cp1252,
    // out holds "a" and stop is 1; the loop adds "?" and then "b".
    int32_t stop = -1, count = 0;
    std::string out = EncodeForFontChecked(text, stop, count, encoding);
    if (stop == -1) return out;
    for (int32_t i = stop; i < text.length();) {
        // A surrogate pair is taken as one character, so it leaves one "?" and is never cut in
        // half.
        const int32_t step = text.IsSurrogatePairAt(i) ? 2 : 1;
        if (text.charAt(i) == 0) {  // a NUL draws nothing, as it always did
            // GetStringWidth asks to keep the NUL so that the width of code 0 counts;
            // EncodeTextForFont asks to drop it.
            if (keepNul) out += '\0';
            i += step;
            continue;
        }
        int32_t bad = -1, n = 0;
        const std::string bytes = EncodeForFontChecked(uwstring(text.tempSubString(i, step)), bad, n, encoding);
        out += bad == -1 && !bytes.empty() ? bytes : std::string("?");
        i += step;
    }
    return out;
}

// Codes 0 to 127 and 160 to 255 equal their Unicode values; the rest is looked up, so the euro
// sign U+20AC gives 0x80. A 0 from the table means there is no code. On false, code keeps its old
// value, and callers must choose their own substitute.
bool TPRT_BaseFont::DirectLatinCode(UChar32 unicode, uint8_t& code) {
    if ((unicode >= 0 && unicode <= 127) || (unicode >= 160 && unicode <= 255)) {
        code = static_cast<uint8_t>(unicode);
        return true;
    }
    if (unicode < 0 || unicode > 0xFFFF) return false;
    const char16_t c = UnicodeToWinAnsiTable(static_cast<char16_t>(unicode));
    if (c == 0) return false;
    code = static_cast<uint8_t>(c);
    return true;
}

void TPRT_BaseFont::BuildWidthTable() {
    // In a symbolic font the code itself stands for the character, so nothing is decoded and no
    // glyph name is looked up.
    if (isSymbolic) {
        for (int32_t code = 0; code < 256; ++code) codeWidths[code] = GetCharWidth(code, code, std::string());
        return;
    }
    std::string encoding;
    GetEncodingName(encoding);
    for (int32_t code = 0; code < 256; ++code) {
        uwstring decoded;
        // A code that the encoding cannot decode must not stop the whole table. It leaves an empty
        // string, is treated as "?" below and gets a width through that character.
        try {
            decoded = DecodeFromFont(std::string(1, static_cast<char>(code)), encoding);
        } catch (const stdexception&) {
            decoded.remove();
        }
        const char16_t u = decoded.length() > 0 ? decoded.charAt(0) : u'?';
        const char* name = GetGlyphName(u);
        codeGlyphNames[code] = name ? name : ".notdef";
        codeChars[code] = u;
        codeWidths[code] = GetCharWidth(code, u, codeGlyphNames[code]);
    }
}

// Having a code is not enough: a character whose width is 0 counts as not shown, so that a
// fallback font gets its turn. WalkFallbacks uses this answer to find where a font can take over
// again.
bool TPRT_BaseFont::CanEncode(UChar32 unicode) {
    if (isCp1252) {
        uint8_t code = 0;
        return DirectLatinCode(unicode, code) && codeWidths[code] != 0;
    }
    std::string encoding;
    GetEncodingName(encoding);
    uwstring one;
    one.append(unicode);
    int32_t stop = -1, count = 0;
    const std::string bytes = EncodeForFontCounted(one, stop, count, encoding);
    if (stop != -1) return false;
    for (unsigned char b : bytes)
        if (codeWidths[b] != 0) return true;
    return false;
}

// Measures the whole text and never stops: a character without a code counts as "?", or as code 0
// in a symbolic font. The result still has to be multiplied by the font size. The sum is 64-bit
// and is limited to int32_t only at the end.
int32_t TPRT_BaseFont::GetStringWidth(const uwstring& text) {
    int64_t sum = 0;
    if (isCp1252) {
        for (int32_t i = 0; i < text.length(); ++i) {
            uint8_t code = 0;
            if (!DirectLatinCode(text.charAt(i), code)) code = isSymbolic ? 0 : '?';
            sum += codeWidths[code];
        }
        return SaturateInt32(sum);
    }
    std::string encoding;
    GetEncodingName(encoding);
    // Measured as drawn: a character the encoding cannot hold takes the room of its "?".
    const std::string bytes = isSymbolic ? EncodeForFont(text, encoding) : EncodeWithQuestionMarks(text, encoding, true);
    for (unsigned char b : bytes) sum += codeWidths[b];
    return SaturateInt32(sum);
}

// Measures only the leading part this font can show. stop is the index of the first character it
// cannot show, or -1 when it shows everything, and count is the length of the measured part. If a
// font lacks the third character of a text, stop and count are both 2 and the width covers the
// first two.
int32_t TPRT_BaseFont::GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) {
    stop = -1;
    count = 0;
    int64_t sum = 0;
    if (isCp1252) {
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t u = text.charAt(i);
            uint8_t code = 0;
            // Control characters up to 31 may have no width and still do not stop the walk;
            // without this, a line feed would send the text to the next font.
            if (!DirectLatinCode(u, code) || (codeWidths[code] == 0 && u > 31)) {
                stop = i;
                return SaturateInt32(sum);
            }
            ++count;
            sum += codeWidths[code];
        }
        return SaturateInt32(sum);
    }
    std::string encoding;
    GetEncodingName(encoding);
    for (unsigned char b : EncodeForFontCounted(text, stop, count, encoding)) sum += codeWidths[b];
    return SaturateInt32(sum);
}

// Works like GetTextWidth but also appends the single widths. The vector is not cleared, and after
// a stop the widths of the leading part stay in it, so a caller that starts over must cut it back
// itself, as SplitImpl does.
int32_t TPRT_BaseFont::GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                     std::vector<int32_t>& widths) {
    stop = -1;
    count = 0;
    int64_t sum = 0;
    if (isCp1252) {
        for (int32_t i = 0; i < text.length(); ++i) {
            const char16_t u = text.charAt(i);
            uint8_t code = 0;
            const int32_t w = DirectLatinCode(u, code) ? codeWidths[code] : 0;
            if (w == 0 && u > 31) {
                stop = i;
                return SaturateInt32(sum);
            }
            ++count;
            sum += w;
            widths.push_back(w);
        }
        return SaturateInt32(sum);
    }
    std::string encoding;
    GetEncodingName(encoding);
    for (unsigned char b : EncodeForFontCounted(text, stop, count, encoding)) {
        sum += codeWidths[b];
        widths.push_back(codeWidths[b]);
    }
    return SaturateInt32(sum);
}

// Does not report a missing character: the width of its substitute is returned, as in
// GetStringWidth.
int32_t TPRT_BaseFont::GetUnicodeCharWidth(UChar32 unicode) {
    if (isCp1252) {
        uint8_t code = 0;
        if (!DirectLatinCode(unicode, code)) code = isSymbolic ? 0 : '?';
        return codeWidths[code];
    }
    uwstring one;
    one.append(unicode);
    return GetStringWidth(one);
}

// The key is built once and then kept, so the configured values must be in place before the first
// call; later changes have no effect on it. A configured weight or italic below 0 means not set,
// and the font's own value is used.
const std::string& TPRT_BaseFont::GetFontKey() {
    if (!registryKey.empty()) return registryKey;
    const bool italic = configuredItalic >= 0 ? configuredItalic > 0 : IsItalic();
    const int32_t weight = configuredWeight >= 0 ? configuredWeight : GetWeight();
    uwstring family;
    family.FromWindows1252(configuredFamily.empty() ? familyName : configuredFamily);
    registryKey = MakeFontKey(family, weight, italic).ToWindows1252();
    return registryKey;
}

std::string TPRT_BaseFont::GetPSFontName() {
    if (IsEmbedded() && fontKind != 0) return GetResourceName(subset != 0);
    const std::string base = GetResourceName(false);
    // Selected under their own names with their own encodings.
    if (fontKind == 0 && (base == "Symbol" || base == "ZapfDingbats")) return base;
    std::string encoding;
    GetEncodingName(encoding);
    // The encoding is part of the name, so one font used with two encodings gets two names.
    // Helvetica with Cp1252 becomes "_Helvetica_Cp1252".
    return "_" + base + "_" + encoding;
}

std::string TPRT_BaseFont::PSFontNameIn(const TDRV_Document* document) {
    return PSFontNameOf(FindResource(document));
}

// The name claimed in the document wins over the general one. Without a resource, with one of
// another output kind or with an empty name, the general name is used.
std::string TPRT_BaseFont::PSFontNameOf(const TDRV_Font* resource) {
    if (resource && resource->GetKind() == TDRV_Document::PostScript && !resource->name.empty()) return resource->name;
    return GetPSFontName();
}

// A resource name set explicitly wins even when the tagged subset name is asked for; the
// PostScript name is the last resort.
std::string TPRT_BaseFont::GetResourceName(bool preferAlternate) const {
    if (!resourceName.empty()) return resourceName;
    if (preferAlternate && !taggedName.empty()) return taggedName;
    return postScriptName;
}

// --- coverage splitting ------------------------------------------------------------------

namespace {

// What a reader copies for a missing-glyph box: the replacement character.
constexpr UChar32 kMissingGlyphText = 0xFFFD;

// The walk shared by SplitByFontCoverage and BuildFontRuns. measure(font, text, stop, count)
// measures the leading part a font shows; piece(font, text) receives each non-empty piece;
// missing(character) handles a character that no font shows (one or two UTF-16 units).
template <class Measure, class Piece, class Missing>
void WalkFallbacks(const std::vector<TPRT_BaseFont*>& fonts, const uwstring& text, Measure measure, Piece piece,
                   Missing missing) {
    // remaining is the stretch being worked on, and pending is a stack of later tails. Take
    // "abЖcd" with font A for Latin and B for Cyrillic: A shows "ab" and can show "c" again, so
    // "cd" goes on the stack and "Ж" remains. B shows "Ж", then "cd" is popped and A shows it. The
    // pieces thus come out in text order, and each new stretch starts with the first font.
    uwstring remaining = text;
    std::vector<uwstring> pending;
    while (!remaining.isEmpty() || !pending.empty()) {
        if (remaining.isEmpty()) {
            remaining = pending.back();
            pending.pop_back();
            continue;
        }
        bool lastEmpty = true;
        for (TPRT_BaseFont* f : fonts) {
            if (!f) continue;
            if (remaining.isEmpty()) break;
            int32_t stop = -1, count = 0;
            measure(f, remaining, stop, count);
            // The count comes from the measuring callback; the limits keep the cut below inside
            // the text.
            count = std::clamp(count, 0, remaining.length());
            const uwstring shown(remaining, 0, count);  // a copy: remaining changes next
            remaining.remove(0, count);
            lastEmpty = shown.isEmpty();
            if (!lastEmpty) piece(f, shown);
            if (stop >= 0 && !remaining.isEmpty()) {
                // From the next character this font shows again, the text waits on the stack.
                // The search starts after the first character, so the walk goes on even when
                // a font's CanEncode and its widths disagree.
                for (int32_t j = 1; j < remaining.length(); ++j) {
                    // char32At gives the full character even in the middle of a surrogate pair, so
                    // the test for a trail unit is what keeps the cut from splitting one.
                    if (f->CanEncode(remaining.char32At(j)) && !U16_IS_TRAIL(remaining.charAt(j))) {
                        pending.push_back(uwstring(remaining, j));
                        remaining.truncate(j);
                        break;
                    }
                }
            }
            // This font showed all that was left. Otherwise the next font in the list goes on with
            // the rest.
            if (!lastEmpty && stop == -1) break;
        }
        // The last font tried showed nothing. Taking away one whole character guarantees progress,
        // so the loop ends even if no font shows anything. If the last font did show something,
        // the rest gets another round from the first font.
        if (lastEmpty && !remaining.isEmpty()) {
            const int32_t n = U16_LENGTH(remaining.char32At(0));
            const uwstring gone(remaining, 0, n);
            remaining.remove(0, n);
            missing(gone);
        }
    }
}

// The font whose missing-glyph box stands for a character no font of the list shows: the
// first with glyph numbers of its own (a Unicode TrueType font). None for the standard
// fonts, which have no box to show; "?" stands in there.
TPRT_TTFFontUnicode* BoxFont(const TPRT_BaseFont* self) {
    // Vertical and symbolic fonts are passed over, even when they come first in the list.
    for (TPRT_BaseFont* f : self->fallbackFonts)
        if (auto* ttf = dynamic_cast<TPRT_TTFFontUnicode*>(f); ttf && !ttf->isVertical && !ttf->isSymbolic) return ttf;
    return nullptr;
}

// The first font of the list, where every walk starts.
TPRT_BaseFont* FirstFont(const TPRT_BaseFont* self) {
    for (TPRT_BaseFont* f : self->fallbackFonts)
        if (f) return f;
    return nullptr;
}

void SplitImpl(TPRT_BaseFont* self, const uwstring& text, std::vector<int32_t>& widths, bool substitute) {
    // Most texts are shown whole by the first font: measured once, with no pieces copied.
    if (TPRT_BaseFont* first = text.isEmpty() ? nullptr : FirstFont(self)) {
        // The quick attempt may have appended widths before it stopped. They are cut off again
        // below, since the walk measures the text from its start; entries the caller already had
        // stay.
        const size_t mark = widths.size();
        int32_t stop = -1, count = 0;
        first->GetCharWidths(text, stop, count, widths);
        if (stop == -1 && count == text.length()) return;
        widths.resize(mark);
    }
    bool anyShown = false;
    WalkFallbacks(
        self->fallbackFonts, text,
        [&](TPRT_BaseFont* f, const uwstring& t, int32_t& stop, int32_t& count) {
            // The measuring itself appends the widths, so it must run exactly once for each piece.
            // The piece callback therefore does not measure again.
            f->GetCharWidths(t, stop, count, widths);
        },
        [&](TPRT_BaseFont*, const uwstring&) { anyShown = true; },
        [&](const uwstring& character) {
            // One width per UTF-16 unit, as the fonts give them: the first unit of a
            // surrogate pair counts 0, the character's width goes on its last unit.
            for (int32_t k = 1; k < character.length(); ++k) widths.push_back(0);
            // A character no font shows is the box of the first font that has one, else
            // "?"; when no font shows "?" either, it counts 0 (measuring it again would
            // never end).
            if (TPRT_TTFFontUnicode* box = substitute ? BoxFont(self) : nullptr)
                widths.push_back(box->GlyphAdvance(0));
            else if (substitute)
                SplitImpl(self, uwstring(u"?"), widths, false);
            else
                widths.push_back(0);
        });
}

void AddRun(std::vector<TFontRun>& runs, TPRT_BaseFont* f, double size, const uwstring& text, int32_t width) {
    TFontRun& run = runs.emplace_back();
    run.text = text;
    run.width = width;
    run.lineHeight = f->GetMetric(kMetricLineHeight, size);
    run.ascent = f->GetMetric(kMetricAscent, size);
    run.font = f;
    run.size = size;
}

// Appends the runs and returns their total width. substitute is false only in the inner call for
// "?", which keeps a "?" that no font shows from calling itself without end.
int32_t RunsImpl(TPRT_BaseFont* self, double size, const uwstring& text, std::vector<TFontRun>& runs,
                 bool substitute) {
    // Shown whole by the first font: one run, measured once.
    if (TPRT_BaseFont* first = text.isEmpty() ? nullptr : FirstFont(self)) {
        int32_t stop = -1, count = 0;
        const int32_t units = first->GetTextWidth(text, stop, count);
        if (stop == -1 && count == text.length()) {
            // Font widths are thousandths of the font size, so the product is already in layout
            // units of 1/1000 pt: 333 at 10.5 pt gives 3496.5, rounded to 3497.
            const int32_t w = RoundHalfAway(units * size);
            AddRun(runs, first, size, text, w);
            return w;
        }
    }
    int64_t total = 0;
    WalkFallbacks(
        self->fallbackFonts, text,
        [&](TPRT_BaseFont* f, const uwstring& t, int32_t& stop, int32_t& count) { f->GetTextWidth(t, stop, count); },
        [&](TPRT_BaseFont* f, const uwstring& shown) {
            int32_t stop = -1, count = 0;
            // The walk hands over only the text of a piece, so it is measured again here. Each
            // piece is rounded by itself and the total adds the rounded values, so it matches the
            // run widths: two pieces of 333 at 10.5 pt give 6994, while rounding once would give
            // 6993.
            const int32_t w = RoundHalfAway(f->GetTextWidth(shown, stop, count) * size);
            total += w;
            AddRun(runs, f, size, shown, w);
        },
        [&](const uwstring& character) {
            if (!substitute) return;
            TPRT_TTFFontUnicode* box = BoxFont(self);
            if (!box) {
                // Here the run carries "?" and not the original character. If no font shows "?"
                // either, no run is added and the width is 0.
                total += RunsImpl(self, size, uwstring(u"?"), runs, false);
                return;
            }
            // The character itself in the box's font: drawn as its missing glyph, and the
            // text layer learns it is not this font's.
            TFontRun run;
            run.text = character;
            run.width = RoundHalfAway(box->GlyphAdvance(0) * size);
            run.lineHeight = box->GetMetric(kMetricLineHeight, size);
            run.ascent = box->GetMetric(kMetricAscent, size);
            run.font = box;
            run.size = size;
            total += run.width;
            runs.push_back(std::move(run));
        });
    return SaturateInt32(total);
}

}  // namespace

// Appends to widths without clearing it. Characters that no font shows still get their entries, so
// the widths after them do not shift.
void TPRT_BaseFont::SplitByFontCoverage(const uwstring& text, std::vector<int32_t>& widths) {
    SplitImpl(this, text, widths, true);
}

int32_t TPRT_BaseFont::BuildFontRuns(double size, const uwstring& text, std::vector<TFontRun>& runs) {
    return RunsImpl(this, size, text, runs, true);
}

// Measures any text, such as a part of the run, with the run's font and size and without fallback
// fonts.
int32_t TFontRun::GetScaledTextWidth(const uwstring& t) const {
    if (!font) return 0;
    return RoundHalfAway(font->GetStringWidth(t) * size);
}

// --- document resources and text operands ------------------------------------------------

std::optional<TFontUse> TPRT_BaseFont::FindUse(const TDRV_Document* document) const {
    // An empty optional means the font was never used in this document. FindResource cannot tell
    // that apart from a use without a resource, since it returns null for both.
    bool present = false;
    const TFontUse use = documentResources.Get(document, TFontUse{}, present);
    if (!present) return std::nullopt;
    return use;
}

TDRV_Font* TPRT_BaseFont::FindResource(const TDRV_Document* document) const {
    bool present = false;
    const TFontUse use = documentResources.Get(document, TFontUse{}, present);
    return present && use.kind == TFontUse::Resource ? use.resource : nullptr;
}

// Notes a use that needs no resource object. An existing entry is left alone, because overwriting
// it would lose the pointer to its resource.
void TPRT_BaseFont::MarkUse(TDRV_Document* document, TFontUse::Kind kind) {
    if (!document || documentResources.Contains(document)) return;
    documentResources.Put(document, TFontUse{kind, nullptr});
}

// One resource for each font and document. subsetting counts only when the resource is made: a
// later call with another value gets the existing one unchanged. Null is returned without a
// document and for kinds other than PDF and PostScript.
TDRV_Font* TPRT_BaseFont::GetOrCreateResource(TDRV_Document* document, bool subsetting) {
    if (!document) return nullptr;
    if (TDRV_Font* existing = FindResource(document)) return existing;
    TDRV_Font* made = nullptr;
    if (document->GetKind() == TDRV_Document::PDF)
        made = new TPDFFont(document, this, subsetting);
    else if (document->GetKind() == TDRV_Document::PostScript)
        made = new TPSFont(document, this, subsetting);
    else
        return nullptr;
    // The document owns the resource from here (TDRV_Font registers itself with it).
    documentResources.Put(document, TFontUse{TFontUse::Resource, made});
    return made;
}

// Returns the operand and also records the codes or glyphs used in the document's resource, so a
// text written by any other way would be missing from that record. The form depends on fontKind:
// single bytes for 0 and 1, UTF-16 units for 2, glyph numbers for 3.
std::string TPRT_BaseFont::EncodeTextForFont(TDRV_Document* document, const uwstring& text) {
    TDRV_Font* resource = nullptr;
    if (document) {
        if (document->GetKind() == TDRV_Document::GVX)
            MarkUse(document, TFontUse::GvxDocument);
        else
            resource = GetOrCreateResource(document, subset != 0);
    }
    switch (fontKind) {
        case 0:
        case 1: {
            std::string encoding;
            GetEncodingName(encoding);
            const std::string bytes =
                isSymbolic ? EncodeForFont(text, encoding) : EncodeWithQuestionMarks(text, encoding, false);
            if (resource && subset)
                for (unsigned char b : bytes) resource->usedCodes[b] = 1;
            std::string operand(1, '(');
            AppendEscapedPdfString(operand, bytes);
            operand += ')';
            return operand;
        }
        case 2: {
            std::string bytes;
            for (int32_t i = 0; i < text.length(); ++i) {
                // The UTF-16 units themselves are the codes, high byte first, so U+4E2D is written
                // as 4E 2D. Usage is recorded under the CID instead, which CidForUnit supplies.
                AppendUInt16BE(bytes, text.charAt(i));
                if (resource) resource->usedCids.Put(CidForUnit(text.charAt(i)), 1);
            }
            return TwoByteOperand(bytes, document);
        }
        case 3: {
            auto* ttf = dynamic_cast<TPRT_TTFFontUnicode*>(this);
            if (!ttf) return std::string();
            std::vector<uint16_t> ids;
            if (isSymbolic) {
                // In a symbolic font glyphs are looked up by byte, not by character. Bytes without
                // a glyph are left out, and no missing-glyph box takes their place.
                for (unsigned char b : EncodeForFont(text, "symboltt")) {
                    const TGlyph* g = ttf->FindGlyph(b);
                    if (!g) continue;
                    if (resource) resource->AddGlyph(g->glyphId, g->glyphId, g->advance, codeChars[b]);
                    ids.push_back(static_cast<uint16_t>(g->glyphId));
                }
            } else {
                ForEachCodePoint(text, [&](UChar32 c, int32_t, int32_t) {
                    const TGlyph* g = ttf->FindGlyph(c);
                    if (!g) {
                        // A character the font lacks prints as its missing-glyph box.
                        if (c < 0x20) return;
                        if (resource && !resource->HasGlyphRecord(0))
                            resource->AddGlyph(0, 0, ttf->GlyphAdvance(0), kMissingGlyphText);
                        ids.push_back(0);
                        return;
                    }
                    // The first character that uses a glyph stays its recorded text; a later one
                    // that shares the glyph does not replace it.
                    if (resource && !resource->HasGlyphRecord(g->glyphId))
                        resource->AddGlyph(g->glyphId, g->glyphId, g->advance, c);
                    ids.push_back(static_cast<uint16_t>(g->glyphId));
                });
            }
            return TwoByteOperand(GlyphIdBytes(ids), document);
        }
        default:
            return std::string();
    }
}

namespace {

// The characters a glyph was shaped from, when it is the only glyph of its cluster: from
// its cluster's start to the next cluster's start. Empty otherwise.
std::u32string ClusterText(const uwstring& text, const std::vector<int32_t>& clusters, int32_t glyph) {
    if (glyph < 0 || glyph >= static_cast<int32_t>(clusters.size())) return {};
    const int32_t start = clusters[static_cast<size_t>(glyph)];
    if (start < 0 || start >= text.length()) return {};
    int32_t end = text.length();
    // All clusters are searched, because in right-to-left text they run downwards and the next
    // start may belong to an earlier glyph. With "ffix", a ligature at cluster 0 and the next
    // glyph at 3, the end becomes 3 and the text is "ffi". A second glyph at cluster 0 makes the
    // result empty.
    for (size_t k = 0; k < clusters.size(); ++k) {
        if (static_cast<int32_t>(k) == glyph) continue;
        if (clusters[k] == start) return {};
        if (clusters[k] > start && clusters[k] < end) end = clusters[k];
    }
    std::u32string out;
    for (int32_t i = start; i < end;) {
        const UChar32 c = text.char32At(i);
        out += static_cast<char32_t>(c);
        i += c > 0xFFFF ? 2 : 1;
    }
    return out;
}

}  // namespace

// Finds the glyphs whose recorded text would copy wrongly in this place. The result has one entry
// for each of the first n glyphs: empty where the recorded text fits, otherwise the characters of
// its cluster. With fewer than n clusters, all entries stay empty.
std::vector<std::u32string> ClusterCopyTexts(const uwstring& glyphs, const uwstring& text,
                                             const std::vector<int32_t>& clusters,
                                             const std::vector<int32_t>& allClusters, int32_t n,
                                             const TDRV_Font* resource) {
    std::vector<std::u32string> result(static_cast<size_t>(n));
    if (static_cast<int32_t>(clusters.size()) < n) return result;
    // Every glyph of the run ends the cluster before it, also one that is not drawn.
    std::vector<int32_t> starts(allClusters.begin(), allClusters.end());
    // Sorted and without duplicates, the starts let upper_bound find the end of a cluster
    // whichever way the run goes.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    auto clusterText = [&](int32_t first) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), first);
        const int32_t end = next == starts.end() ? text.length() : std::min(*next, text.length());
        std::u32string out;
        for (int32_t k = std::max(first, 0); k < end;) {
            const UChar32 c = text.char32At(k);
            out += static_cast<char32_t>(c);
            k += U16_LENGTH(c);
        }
        return out;
    };
    // Takes neighbouring glyphs of the same cluster together as the group from a up to, but not
    // including, b.
    for (int32_t a = 0; a < n;) {
        int32_t b = a + 1;
        while (b < n && clusters[static_cast<size_t>(b)] == clusters[static_cast<size_t>(a)]) ++b;
        const int32_t first = clusters[static_cast<size_t>(a)];
        if (first >= 0 && first < text.length()) {
            const std::u32string wanted = clusterText(first);
            // Only a glyph alone in its group can do with its recorded text. In a larger group,
            // such as a letter and its accent drawn as two glyphs, each glyph gets the text of the
            // whole cluster.
            bool plain = b - a == 1;
            if (plain) {
                const int32_t id = glyphs.charAt(a);
                std::u32string recorded;
                if (resource) {
                    // Texts of several characters are kept in glyphTexts and come first, since a
                    // glyph record holds only one code point. A code point of 0 means no text is
                    // recorded.
                    if (auto it = resource->glyphTexts.find(id); it != resource->glyphTexts.end())
                        recorded = it->second;
                    else if (const TGlyph* g = resource->glyphs.Get(id, nullptr); g && g->codePoint > 0)
                        recorded = std::u32string(1, static_cast<char32_t>(g->codePoint));
                }
                // If a glyph was recorded for "A" but stands here for the Greek capital alpha, the
                // texts differ and the Greek letter is returned. Glyph 0 keeps its recorded
                // replacement character.
                plain = recorded == wanted || id == 0;
            }
            if (!plain && !wanted.empty())
                for (int32_t k = a; k < b; ++k) result[static_cast<size_t>(k)] = wanted;
        }
        a = b;
    }
    return result;
}

// True for the glyph of an invisible character, such as a soft hyphen or zero-width joiner, that
// has a cluster to itself; EncodeGlyphsForFont leaves such glyphs out. If a neighbour shares the
// cluster, the glyph is part of a larger shape and has to stay.
bool IsLoneFormatCharacter(const uwstring& text, const std::vector<int32_t>& clusters, int32_t glyph) {
    if (glyph < 0 || static_cast<size_t>(glyph) >= clusters.size()) return false;
    const int32_t c = clusters[static_cast<size_t>(glyph)];
    if (c < 0 || c >= text.length()) return false;
    if ((glyph > 0 && clusters[static_cast<size_t>(glyph) - 1] == c) ||
        (static_cast<size_t>(glyph) + 1 < clusters.size() && clusters[static_cast<size_t>(glyph) + 1] == c))
        return false;
    const UChar32 ch = text.char32At(c);
    if (!u_hasBinaryProperty(ch, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
    // It must be its character's only one: the next cluster starts right after it. Clusters
    // run in order one way or the other, so one starting inside it would be a neighbour.
    const int32_t after = c + U16_LENGTH(ch);
    // For glyph 0 the index before it wraps round to the largest size_t, which the bounds test
    // rejects. Only a character of two units can have a start inside it: at c = 4, after is 6 and
    // a neighbour at 5 gives false.
    for (const size_t k : {static_cast<size_t>(glyph) - 1, static_cast<size_t>(glyph) + 1})
        if (k < clusters.size() && clusters[k] > c && clusters[k] < after) return false;
    return true;
}

// Writes glyphs that are already shaped, from start up to but not including end. clusters is
// indexed like glyphs, from the beginning of the run and not from start, and its values are
// positions in text. Kinds other than PDF and PostScript give an empty string.
std::string TPRT_BaseFont::EncodeGlyphsForFont(TDRV_Document* document, const uwstring& glyphs, const uwstring& text,
                                               const std::vector<int32_t>& clusters, int32_t start, int32_t end) {
    if (!document || (document->GetKind() != TDRV_Document::PDF && document->GetKind() != TDRV_Document::PostScript))
        return std::string();
    // A resource made here is always a subset. If EncodeTextForFont made one earlier, that one is
    // used as it is.
    TDRV_Font* resource = GetOrCreateResource(document, true);
    if (fontKind != 3) return std::string();
    auto* ttf = dynamic_cast<TPRT_TTFFontUnicode*>(this);
    std::vector<uint16_t> ids;
    if (ttf) {
        start = std::max(start, 0);
        end = std::min(end, glyphs.length());
        for (int32_t i = start; i < end; ++i) {
            const char16_t id = glyphs.charAt(i);
            if (id == 0xFFFE || id == 0xFFFF || IsLoneFormatCharacter(text, clusters, i)) continue;
            if (resource && !resource->HasGlyphRecord(id)) {
                // The missing glyph stands for many characters: none of them is its text.
                UChar32 cp = id == 0 ? kMissingGlyphText : 0;
                // Without a valid cluster the code point stays 0, which ClusterCopyTexts reads as
                // no recorded text.
                if (id != 0 && i < static_cast<int32_t>(clusters.size()) && clusters[i] >= 0 &&
                    clusters[i] < text.length())
                    cp = text.char32At(clusters[i]);
                resource->AddGlyph(id, id, ttf->GlyphAdvance(id), cp);
                const std::u32string whole = id == 0 ? std::u32string() : ClusterText(text, clusters, i);
                // The record above holds only the first character of the cluster. A ligature such
                // as "ffi" needs its full text kept here as well.
                if (whole.size() > 1) resource->glyphTexts[id] = whole;
            }
            ids.push_back(id);
        }
    }
    return TwoByteOperand(GlyphIdBytes(ids), document);
}

}  // namespace qvt
