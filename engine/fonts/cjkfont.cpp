/*
 * Measures text in CJK fonts that are described by property files and two-byte code maps rather
 * than by a font program, and writes such fonts as PDF and PostScript resources that refer to them
 * by name. The constructor resolves the folder, LoadFont picks the code map and property tables,
 * and the metrics are then read from those tables. Text goes from UTF-16 unit to CID through the
 * code map, and from CID to width through the width tables. Maps and tables belong to one
 * process-wide cache, and font objects hold plain pointers into it.
 */
#include "fonts/cjkfont.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "api/exceptions.h"
#include "api/files.h"
#include "api/numbers.h"
#include "fonts/fontfiles.h"
#include "fonts/fontresources.h"
#include "output/pdfobjects.h"
#include "output/postscript/psobjects.h"

namespace qvt {

namespace {

TCJKCommonData* g_common = nullptr;

// One entry for each 16-bit code unit, so a map of this size can be indexed by any char16_t
// without a bounds check.
constexpr size_t kCodeMapUnits = 65536;


// Splits at blanks and, on request, at square brackets, so "[0 -120 1000 880]" gives four words.
// The space appended to the text flushes the last word; runs of separators give no empty words.
std::vector<std::string> Words(const std::string& text, bool brackets = false) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + ' ') {
        if (IsBlank(c) || (brackets && (c == '[' || c == ']'))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::string FirstWord(const std::string& text) {
    const std::vector<std::string> w = Words(text);
    return w.empty() ? std::string() : w[0];
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass through
// unchanged.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

int32_t ToInt(const std::string& text) {
    int errorPos = 0;
    return StrToIntStd(text, errorPos);
}

// A whole number that saturates at the 32-bit range instead of failing; 0 when the text is
// not a number.
int32_t ToSaturatedInt(const std::string& text) {
    size_t i = 0;
    // Each minus flips the sign and a plus leaves it, so "--5" reads as 5.
    bool negative = false;
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) negative ^= text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        // Capping at 2^32 on every digit keeps value * 10 far inside 64 bits however long the text
        // is. The cap is still beyond the 32-bit range with either sign, so SaturateInt32 sees an
        // overflow as one.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
    }
    return SaturateInt32(negative ? -value : value);
}

// Words are taken in pairs, the value first and then the CID it is stored under: "500 34" gives
// CID 34 the width 500. A word left over at the end is ignored, and a repeated CID keeps its last
// value.
std::unique_ptr<TCidWidths> ParseWidths(const std::string& text) {
    auto table = std::make_unique<TCidWidths>();
    const std::vector<std::string> w = Words(text);
    for (size_t i = 0; i + 1 < w.size(); i += 2) (*table)[ToSaturatedInt(w[i + 1])] = ToSaturatedInt(w[i]);
    return table;
}

// Tested before a name is joined to a folder: an empty name, one with a path separator or one with
// ".." is refused.
bool LeavesFolder(const std::string& name) {
    return name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
           name.find("..") != std::string::npos;
}

// Keeps the trailing separator so that a file name can be appended directly. A path without one
// gives an empty string, which leaves the appended name relative.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Only the last extension goes: "fonts/a.b.properties" gives "a.b".
std::string BaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// --- common data -----------------------------------------------------------------------

TCJKCommonData& CJKCommonData() {
    // Created on first use, without a lock.
    if (!g_common) g_common = new TCJKCommonData();
    return *g_common;
}

// Frees the code maps and property tables that font objects point into, so no font may be used
// after this. A later CJKCommonData() starts again with an empty cache.
void DestroyCJKCommonData() {
    delete g_common;
    g_common = nullptr;
}

std::string TCJKCommonData::Key(const std::string& name) { return Upper(name); }

void TCJKCommonData::Load(const std::string& folder) {
    // The first folder wins: later calls do nothing, even with another folder or after a load that
    // found no files. Fonts from other folders are looked up in these same two lists.
    if (loaded) return;
    loaded = true;
    fontProperties.Load(folder + "cjkfonts.properties");
    encodingProperties.Load(folder + "cjkencodings.properties");
}

// Works from the file's base name, without folder and extension. When there is no key for it the
// result is false and both outputs are left as they were.
bool TCJKCommonData::LookupFont(const std::string& fontFile, std::string& postScriptName,
                                std::string& identityMap) const {
    const std::string* key = fontProperties.FindKey(BaseName(fontFile));
    if (!key) return false;
    const std::string first = FirstWord(fontProperties.GetProperty(*key));
    // Two layouts: the file's key names the PostScript name, whose own key names the map;
    // or the file's key is the name and names the map itself.
    if (const std::string* named = first.empty() ? nullptr : fontProperties.FindKey(first);
        named && Upper(*named) != Upper(*key)) {
        // Example: for the file "f1.properties", the entries f1 = "NameA" and NameA = "MapA" give
        // the name NameA and the map MapA. With only NameA = "MapA" and the file
        // "NameA.properties", the other branch gives the same pair.
        postScriptName = *named;
        identityMap = FirstWord(fontProperties.GetProperty(*named));
    } else {
        postScriptName = *key;
        identityMap = first;
    }
    return true;
}

std::string TCJKCommonData::LookupFontName(const std::string& fontFile) const {
    std::string name, map;
    return LookupFont(fontFile, name, map) ? name : std::string();
}

const TCodeMap* TCJKCommonData::FindCodeMap(const std::string& name) const {
    auto it = codeMaps_.find(Key(name));
    return it == codeMaps_.end() ? nullptr : it->second.get();
}

// Takes ownership and returns a pointer that stays good until the entry is replaced or the cache
// destroyed. Storing under a key already present frees the old map, so look the name up first, as
// LoadFont does.
const TCodeMap* TCJKCommonData::StoreCodeMap(const std::string& name, std::unique_ptr<TCodeMap> map) {
    auto& slot = codeMaps_[Key(name)];
    slot = std::move(map);
    return slot.get();
}

const TCJKPropertyMap* TCJKCommonData::FindProperties(const std::string& name) const {
    auto it = propertyTables_.find(Key(name));
    return it == propertyTables_.end() ? nullptr : it->second.get();
}

const TCJKPropertyMap* TCJKCommonData::StoreProperties(const std::string& name, std::unique_ptr<TCJKPropertyMap> map) {
    auto& slot = propertyTables_[Key(name)];
    slot = std::move(map);
    return slot.get();
}

// Reads big-endian 16-bit CIDs, the one at byte 2 * u belonging to code unit u: bytes 130 and 131
// holding 0x12 0x34 map unit 65 to CID 0x1234. An extension in the name is replaced by ".cmap".
// Null means that the name was refused or the file did not open.
std::unique_ptr<TCodeMap> LoadCodeMap(const std::string& folder, const std::string& name) {
    if (LeavesFolder(name)) return nullptr;
    std::string file = name;
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos) file.resize(dot);
    std::ifstream stream;
    if (!OpenFontFile(stream, uwstring::fromUTF8(folder + file + ".cmap"))) return nullptr;
    std::string bytes(kCodeMapUnits * 2, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const size_t got = static_cast<size_t>(stream.gcount());
    // Starts as all zeros, and zero counts as "no glyph", so a short file just leaves the
    // remaining units unencodable. An odd last byte is dropped.
    auto map = std::make_unique<TCodeMap>(kCodeMapUnits, 0);
    for (size_t i = 0; i + 1 < got; i += 2)
        (*map)[i / 2] = static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                              static_cast<unsigned char>(bytes[i + 1]));
    return map;
}

// Keys are stored in upper case because Property() looks them up that way. Null when the file
// cannot be opened or parsed.
std::unique_ptr<TCJKPropertyMap> ReadFontProperties(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return nullptr;
    TProperties properties;
    if (!properties.Parse(stream)) return nullptr;
    auto map = std::make_unique<TCJKPropertyMap>();
    properties.ForEach([&](const std::string& key, const std::string& value) {
        auto prop = std::make_unique<TCJKFontProps>();
        prop->text = value;
        (*map)[Upper(key)] = std::move(prop);
    });
    // Runs after the text entries so that the parsed tables replace the text stored under the same
    // keys. Kind 2 keeps Property() from returning them as text.
    for (const char* key : {"W", "W2"}) {
        auto prop = std::make_unique<TCJKFontProps>();
        prop->kind = 2;
        prop->widths = ParseWidths(properties.GetProperty(key));
        (*map)[key] = std::move(prop);
    }
    return map;
}

// Builds the text of a PDF W array, which mixes "first [ w1 w2 ]" lists with "first last w"
// ranges. The CIDs must be in ascending order, since runs are found by comparing each with the one
// before. CIDs of width 0 are left out and fall back to the default width; the result is empty
// when none has a width.
std::string BuildCidWidths(const std::vector<int32_t>& cids, const TCidWidths& widths) {
    auto width = [&](int32_t cid) {
        auto it = widths.find(cid);
        return it == widths.end() ? 0 : it->second;
    };
    size_t first = 0;
    while (first < cids.size() && width(cids[first]) == 0) ++first;
    if (first == cids.size()) return std::string();
    // FIRST: a group's starting CID is written, but not yet its form. LIST: a bracket is open.
    // RANGE: equal widths are being counted. In all three the previous CID's width is still
    // unwritten, because the next CID decides how it is written; the code after the loop flushes
    // it.
    enum { FIRST, LIST, RANGE } state = FIRST;
    int32_t lastCid = cids[first], lastWidth = width(cids[first]);
    std::string out = "[" + std::to_string(lastCid);
    // Starts at the CID already written, which is not its own successor, so it is first closed as
    // a group of one and then opened again. CIDs 1, 2, 3 of width 500 give "[1 [ 500 ] 1 3 500 ]".
    for (size_t i = first; i < cids.size(); ++i) {
        const int32_t c = cids[i], w = width(c);
        if (w == 0) continue;
        // Widened to 64 bits so that adding 1 to the largest CID cannot overflow.
        const bool next = int64_t{c} == int64_t{lastCid} + 1;
        switch (state) {
            case FIRST:
                if (next && w == lastWidth)
                    state = RANGE;
                else if (next) {
                    out += " [ " + std::to_string(lastWidth);
                    state = LIST;
                } else
                    out += " [ " + std::to_string(lastWidth) + " ] " + std::to_string(c);
                break;
            case LIST:
                if (next && w == lastWidth) {
                    // The previous CID has the same width as this one, so it leaves the list and
                    // starts a range. From an open group at 10, widths 500, 600, 600 for CIDs 10
                    // to 12 continue as "[ 500 ] 11 12 600".
                    out += " ] " + std::to_string(lastCid);
                    state = RANGE;
                } else if (next)
                    out += " " + std::to_string(lastWidth);
                else {
                    out += " " + std::to_string(lastWidth) + " ] " + std::to_string(c);
                    state = FIRST;
                }
                break;
            case RANGE:
                if (!next || w != lastWidth) {
                    out += " " + std::to_string(lastCid) + " " + std::to_string(lastWidth) + " " + std::to_string(c);
                    state = FIRST;
                }
                break;
        }
        lastCid = c;
        lastWidth = w;
    }
    if (state == FIRST) out += " [ " + std::to_string(lastWidth) + " ] ]";
    if (state == LIST) out += " " + std::to_string(lastWidth) + " ] ]";
    if (state == RANGE) out += " " + std::to_string(lastCid) + " " + std::to_string(lastWidth) + " ]";
    return out;
}

// Builds the text of a PDF W2 array in its range form only: first CID, last CID, vertical advance,
// then the x and y of the position vector. The advance is negated because the table holds it as a
// positive length, and x is half the horizontal width. CIDs must be ascending; those without a
// vertical width are skipped.
std::string BuildCidVerticalWidths(const std::vector<int32_t>& cids, const TCidWidths& vertical,
                                   const TCidWidths& horizontal) {
    auto lookup = [](const TCidWidths& t, int32_t cid) {
        auto it = t.find(cid);
        return it == t.end() ? 0 : it->second;
    };
    auto h = [&](int32_t cid) {
        const int32_t w = lookup(horizontal, cid);
        // Matches the 1000 that CidWidth() uses for a missing width, which puts the vertical
        // origin at x = 500.
        return w == 0 ? 1000 : w;
    };
    size_t first = 0;
    while (first < cids.size() && lookup(vertical, cids[first]) == 0) ++first;
    if (first == cids.size()) return std::string();
    int32_t lastCid = cids[first], lastV = lookup(vertical, lastCid), lastH = h(lastCid);
    // Ends the current group at the last CID and writes the first CID of the next. Negating in 64
    // bits keeps the smallest 32-bit value from overflowing.
    auto group = [&](int32_t next) {
        return " " + std::to_string(lastCid) + " " + std::to_string(-int64_t{lastV}) + " " + std::to_string(lastH / 2) +
               " 880 " + std::to_string(next);
    };
    std::string out = "[" + std::to_string(lastCid);
    bool range = false;
    for (size_t i = first; i < cids.size(); ++i) {
        const int32_t c = cids[i], v = lookup(vertical, c);
        if (v == 0) continue;
        const int32_t w = h(c);
        // A range needs equal horizontal widths as well, since its CIDs share one position vector.
        const bool same = int64_t{c} == int64_t{lastCid} + 1 && v == lastV && w == lastH;
        if (!range && same)
            range = true;
        else if (!same) {
            out += group(c);
            range = false;
        }
        lastCid = c;
        lastV = v;
        lastH = w;
    }
    return out + " " + std::to_string(lastCid) + " " + std::to_string(-int64_t{lastV}) + " " +
           std::to_string(lastH / 2) + " 880 ]";
}

// --- the font ----------------------------------------------------------------------------

TPRT_CJKFont::TPRT_CJKFont(const std::string& file, const std::string& encoding) {
    fontKind = 2;
    isSymbolic = 0;
    embed = subset = 0;
    fontFile = file;
    std::string resolved = ResolveFontFile(uwstring::fromUTF8(file));
    // An unresolved name is kept as given, so that LoadFont can still try it as a path.
    if (resolved.empty()) resolved = file;
    fontDirectory = FolderOf(resolved);
    cmapName = encoding;
    // LoadFont reads fontFile, fontDirectory and cmapName, so these are set first. A format_error
    // leaves an object marked failed with the reason in loadError, and the metrics below are not
    // filled in; other exceptions pass through.
    try {
        LoadFont();
    } catch (const format_error& e) {
        failed = 1;
        loadError = file + ": " + e.what();
        return;
    }
    ascent = ToInt(Property("Ascent"));
    descent = ToInt(Property("Descent"));
    capHeight = ToInt(Property("CapHeight"));
    italicAngle = ToInt(Property("ItalicAngle"));
    for (int32_t i = 0; i < 4; ++i) fontBBox[i] = GetBBoxValue(i);
    stemV = ToInt(Property("StemV"));
    flags = ToInt(Property("Flags"));
    baseFontName = cmapName.empty() ? postScriptName : postScriptName + "-" + cmapName;
}

// The last argument is ignored. A font that could not be loaded is still returned, so callers have
// to look at its failed flag.
std::unique_ptr<TPRT_BaseFont> TPRT_CJKFont::Make(const std::string& fileSpec, const std::string& encoding, bool) {
    return std::make_unique<TPRT_CJKFont>(fileSpec, encoding);
}

// Throws format_error when the font, its encoding, a usable code map or the property file cannot
// be found. Nothing is cached for a file that did not load, so a later font tries it again.
void TPRT_CJKFont::LoadFont() {
    TCJKCommonData& common = CJKCommonData();
    common.Load(fontDirectory);
    std::string identityMap;
    if (!common.LookupFont(fontFile, postScriptName, identityMap) || postScriptName.empty())
        throw format_error(u"unknown font");
    familyName = postScriptName;
    const std::string upper = Upper(cmapName);
    isVertical = upper.size() >= 2 && upper.compare(upper.size() - 2, 2, "-V") == 0;
    isIdentity = upper.size() >= 9 && upper.compare(0, 9, "IDENTITY-") == 0;
    if (isIdentity) {
        // An identity encoding still needs a map: CidForUnit() passes units through as CIDs, but
        // CanEncode() asks the map whether a unit has a glyph.
        codeMap = common.FindCodeMap(identityMap);
        if (!codeMap) {
            std::unique_ptr<TCodeMap> map = LoadCodeMap(fontDirectory, identityMap);
            if (!map) throw format_error(u"cmap does not exist");
            (*map)[0x7FFF] = 10;
            // Stored only after the entry above is set, because the cache hands maps out as const.
            // A nonzero entry is enough for CanEncode() to accept the unit 0x7FFF.
            codeMap = common.StoreCodeMap(identityMap, std::move(map));
        }
    } else {
        codeMap = common.FindCodeMap(cmapName);
        if (!codeMap) {
            // The encoding's entry lists one or two map names: a base, and a second map laid over
            // it.
            const std::vector<std::string> names = Words(common.encodingProperties.GetProperty(cmapName));
            if (names.empty()) throw format_error(u"unknown encoding");
            const TCodeMap* base = common.FindCodeMap(names[0]);
            if (!base)
                if (std::unique_ptr<TCodeMap> map = LoadCodeMap(fontDirectory, names[0]))
                    base = common.StoreCodeMap(names[0], std::move(map));
            codeMap = base;
            if (names.size() > 1) {
                // Nonzero entries of the second map win and the base fills its zeros: with 50 in
                // the base, a 0 becomes 50 while a 70 stays 70. The result is cached under the
                // encoding's name, so the base keeps its own entry for other encodings. If the
                // second map does not load, the base serves alone.
                if (std::unique_ptr<TCodeMap> merged = LoadCodeMap(fontDirectory, names[1])) {
                    if (base)
                        for (size_t i = 0; i < merged->size(); ++i)
                            if ((*merged)[i] == 0) (*merged)[i] = (*base)[i];
                    codeMap = common.StoreCodeMap(cmapName, std::move(merged));
                }
            }
            // A font that could encode nothing is refused rather than kept.
            if (!codeMap) throw format_error(u"cmap does not exist");
        }
    }
    // Cached by PostScript name, so fonts that differ only in encoding share one set of
    // properties.
    fontProperties = common.FindProperties(postScriptName);
    if (!fontProperties) {
        std::string path = ResolveFontFile(uwstring::fromUTF8(fontFile));
        if (path.empty()) path = fontFile;
        std::unique_ptr<TCJKPropertyMap> map = ReadFontProperties(path);
        if (!map) throw format_error(u"cannot read font properties");
        fontProperties = common.StoreProperties(postScriptName, std::move(map));
    }
    // Borrowed pointers: the tables belong to the cached property map.
    if (auto it = fontProperties->find("W"); it != fontProperties->end()) cidWidths = it->second->widths.get();
    if (auto it = fontProperties->find("W2"); it != fontProperties->end()) cidVerticalWidths = it->second->widths.get();
}

// Gives an empty string for a missing key and for the W and W2 tables, which are not text.
std::string TPRT_CJKFont::Property(const std::string& key) const {
    if (!fontProperties) return std::string();
    auto it = fontProperties->find(Upper(key));
    return it == fontProperties->end() || it->second->kind != 1 ? std::string() : it->second->text;
}

int32_t TPRT_CJKFont::GetBBoxValue(int32_t index) const {
    const std::vector<std::string> numbers = Words(Property("FontBBox"), true);
    return index >= 0 && static_cast<size_t>(index) < numbers.size() ? ToInt(numbers[static_cast<size_t>(index)]) : 0;
}

bool TPRT_CJKFont::IsItalic() { return ToInt(Property("ItalicAngle")) != 0; }

// A result of 0 means that the map has no glyph for the unit.
int32_t TPRT_CJKFont::CidForUnit(char16_t unit) {
    if (isIdentity) return unit;
    return codeMap ? (*codeMap)[unit] : 0;
}

// The range test comes before the lookup, so code points above 0xFFFF are refused and never index
// the map.
bool TPRT_CJKFont::CanEncode(UChar32 unicode) {
    return codeMap && unicode >= 0 && unicode <= 0xFFFF && (*codeMap)[static_cast<size_t>(unicode)] != 0;
}

// Missing and zero entries count as 1000, the same value WritePDFFont() gives as DW, so measured
// and displayed widths agree. A vertical font takes its advances from W2.
int32_t TPRT_CJKFont::CidWidth(int32_t cid) const {
    const TCidWidths* table = isVertical ? cidVerticalWidths : cidWidths;
    if (!table) return 1000;
    auto it = table->find(cid);
    return it == table->end() || it->second == 0 ? 1000 : it->second;
}

int32_t TPRT_CJKFont::GetStringWidth(const uwstring& text) {
    // Summed in 64 bits and clamped at the end, so a very long text saturates instead of wrapping.
    // Each UTF-16 unit is measured by itself, including the halves of a surrogate pair.
    int64_t sum = 0;
    for (int32_t i = 0; i < text.length(); ++i) sum += CidWidth(CidForUnit(text.charAt(i)));
    return SaturateInt32(sum);
}

int32_t TPRT_CJKFont::GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count,
                                    std::vector<int32_t>& widths) {
    // stop is the index of the first unit that cannot be encoded, or -1 when the whole text was
    // measured; count is the number of units before it. Widths are appended to the caller's
    // vector, which is not cleared.
    stop = -1;
    count = 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t u = text.charAt(i);
        // Control characters up to 31 are measured even without a glyph, so they do not end the
        // run.
        if (!CanEncode(u) && u > 31) {
            stop = i;
            break;
        }
        const int32_t w = CidWidth(CidForUnit(u));
        widths.push_back(w);
        sum += w;
        ++count;
    }
    return SaturateInt32(sum);
}

// Follows the same stopping rule as GetCharWidths() but keeps no list; change the two together, or
// their totals will differ.
int32_t TPRT_CJKFont::GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) {
    stop = -1;
    count = 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t u = text.charAt(i);
        if (!CanEncode(u) && u > 31) {
            stop = i;
            break;
        }
        sum += CidWidth(CidForUnit(u));
        ++count;
    }
    return SaturateInt32(sum);
}

int32_t TPRT_CJKFont::GetMetric(int32_t kind, double size) {
    int64_t value = 0;
    switch (kind) {
        // Descent is normally negative, so its magnitude is added: 880 and -120 give 1000. The
        // 64-bit form also holds the magnitude of the smallest 32-bit value.
        case kMetricLineHeight: value = std::llabs(int64_t{descent}) + ascent; break;
        case kMetricAscent:
        case kMetricHheaAscender: value = ascent; break;
        case kMetricCapHeight: value = capHeight; break;
        case kMetricDescent:
        case kMetricHheaDescender: value = descent; break;
        // An angle does not grow with the font size, so it is returned unscaled.
        case kMetricItalicAngle: return italicAngle;
        case kMetricBBoxLeft:
        case kMetricBBoxBottom:
        case kMetricBBoxRight:
        // Depends on the four box constants being consecutive and in the order of fontBBox: left,
        // bottom, right, top.
        case kMetricBBoxTop: value = fontBBox[kind - kMetricBBoxLeft]; break;
        case kMetricMaxAdvance: value = int64_t{fontBBox[2]} - fontBBox[0]; break;
        case kMetricUnderlinePosition: value = -100; break;
        case kMetricUnderlineThickness:
        case kMetricStrikeoutThickness: value = 50; break;
        case kMetricStrikeoutPosition: value = 300; break;
        default: return 0;
    }
    return RoundHalfAway(static_cast<double>(value) * size);
}

// Writes a Type0 font with one CIDFontType0 descendant and no font program, so the viewer has to
// supply a font for the name and the character collection. It must run after the text is written,
// since only CIDs already in usedCids get widths.
void TPRT_CJKFont::WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) {
    if (!document || !resource || failed) return;
    TPDFObjectList* objects = document->FontObjectList();
    resource->Put("Subtype", new TPDFName("Type0"));
    resource->Put("BaseFont", new TPDFName(baseFontName));
    auto* descendant = new TPDFDictionary("Font");
    descendant->Put("Subtype", new TPDFName("CIDFontType0"));
    descendant->Put("BaseFont", new TPDFName(postScriptName));
    auto* systemInfo = new TPDFDictionary;
    systemInfo->Put("Registry", new TPDFString(Property("Registry")));
    systemInfo->Put("Ordering", new TPDFString(Property("Ordering")));
    systemInfo->Put("Supplement", new TPDFNumber(ToInt(Property("Supplement"))));
    descendant->Put("CIDSystemInfo", systemInfo);
    auto* descriptor = new TPDFDictionary("FontDescriptor");
    descriptor->Put("Ascent", new TPDFNumber(ascent));
    descriptor->Put("CapHeight", new TPDFNumber(capHeight));
    descriptor->Put("Descent", new TPDFNumber(descent));
    descriptor->Put("FontBBox", new TPDFRect(fontBBox[0], fontBBox[1], fontBBox[2], fontBBox[3], false));
    descriptor->Put("FontName", new TPDFName(postScriptName));
    descriptor->Put("ItalicAngle", new TPDFNumber(italicAngle));
    descriptor->Put("StemV", new TPDFNumber(stemV));
    descriptor->Put("Flags", new TPDFNumber(flags));
    descendant->Put("FontDescriptor", new TPDFRef(objects, descriptor, true));

    std::vector<int32_t> cids;
    resource->usedCids.GetKeys(cids);
    // Both width builders detect runs by comparing neighbours, so they need ascending order.
    std::sort(cids.begin(), cids.end());
    if (cidWidths) {
        const std::string w = BuildCidWidths(cids, *cidWidths);
        if (!w.empty()) descendant->Put("W", new TPDFLiteral(w));
        if (isVertical && cidVerticalWidths) {
            // The horizontal table goes in too, because the position vectors are derived from it.
            const std::string w2 = BuildCidVerticalWidths(cids, *cidVerticalWidths, *cidWidths);
            if (!w2.empty()) descendant->Put("W2", new TPDFLiteral(w2));
        } else {
            descendant->Put("DW", new TPDFNumber(1000));
        }
    } else {
        descendant->Put("DW", new TPDFNumber(1000));
    }
    auto* descendants = new TPDFArray;
    descendants->Add(new TPDFRef(objects, descendant, true));
    resource->Put("DescendantFonts", descendants);
    if (!cmapName.empty()) resource->Put("Encoding", new TPDFName(cmapName));
}

// Composes the font from the CMap and a CIDFont resident in the printer. Without an encoding name
// there is no CMap to name, so nothing is written.
void TPRT_CJKFont::WritePSResource(IPSFontDocument* document, TPSFont* resource) {
    if (!document || failed || cmapName.empty()) return;
    const std::string name = PSFontNameOf(resource);
    const std::string font = PSNameText(name);
    // If findresource or composefont raises an error, stopped returns true and the same font name
    // is defined as Courier, so later text still finds a font. The mark lets cleartomark remove
    // whatever an error left on the stack.
    document->WriteFontResource(
        name, "mark { " + font + " " + PSNameText(cmapName) + " [ " + PSNameText(postScriptName) +
                  " /CIDFont findresource ] composefont pop } stopped\n{ cleartomark " + font +
                  " /Courier findfont definefont pop } { cleartomark } ifelse\n");
}

}  // namespace qvt
