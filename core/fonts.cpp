/*
 * Lists TrueType fonts through fontconfig, keeps a definition for each accepted face and a holder
 * for each family, and answers lookups from these tables. The constructor does all the filling: it
 * turns fontconfig patterns into definitions, sorts them by full name, then walks the sorted list
 * to build the families and their style flags. Later calls only read, so fonts installed
 * afterwards do not show up in an existing map. FFonts and FFontFamilies own their objects, while
 * FFontMap merely points at definitions held by FFonts. A request for an entry looks up a
 * definition first, then escapes name and file before writing the XML.
 */
#include "core/fonts.h"

#include "core/texts.h"
#include "core/xmlescape.h"

#include <fontconfig/fontconfig.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Takes the first value of the property, or an empty text when there is none. The characters
// belong to the pattern, so they are copied here and stay usable after the font set is destroyed.
std::string patternString(FcPattern* p, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) == FcResultMatch && value)
        return reinterpret_cast<const char*>(value);
    return {};
}

// Folds only A to Z; other bytes, such as those of accented letters in UTF-8, compare as they are.
bool lessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto l = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return l(x) < l(y);
    });
}

// Attribute text for the entry. Characters that XML 1.0 cannot carry make it fail,
// and so do bytes that are no UTF-8: a file name on disk may hold any bytes.
bool escapeAttribute(const std::string& text, std::string& out)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence and sets c negative for ill-formed UTF-8, surrogates
        // included.
        U8_NEXT(bytes, i, length, c);
        // Every control character below 0x20 except the tab is refused, line breaks too.
        if (c < 0 || (c < 0x20 && c != '\t') || c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    out.clear();
    // A tab written as it is would be read back as a blank.
    for (char c : XMLEscape(text)) {
        if (c == '\t')
            out += "&#9;";
        else
            out += c;
    }
    return true;
}

// fontconfig's own configuration, or one that holds only the given folders.
FcConfig* openConfig(const std::vector<std::string>& folders)
{
    if (folders.empty()) {
        FcInit();
        // Adds a reference to the current configuration, so the caller releases the result with
        // FcConfigDestroy in both cases.
        return FcConfigReference(nullptr);
    }
    FcConfig* config = FcConfigCreate();
    // The user's own fontconfig cache, so that scanning the folders can be cached.
    FcConfigParseAndLoadFromMemory(
        config, reinterpret_cast<const FcChar8*>("<fontconfig><cachedir prefix=\"xdg\">fontconfig</cachedir></fontconfig>"),
        FcFalse);
    for (const auto& f : folders)
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(f.c_str()));
    return config;
}

}  // namespace

bool FontStyleAvailable(const TFontFamilyHolder* item, int32_t style)
{
    if (!item)
        return false;
    if (item->FontFamily)
        return item->FontFamily->IsStyleAvailable(style);
    // Without a factory family, the flags gathered from fontconfig decide.
    if ((style & FontStyle::Bold) && !item->HasBold)
        return false;
    if ((style & FontStyle::Italic) && !item->HasItalic)
        return false;
    return true;  // underline and strike-out are drawn, not designed
}

TTruetypeFontMap::TTruetypeFontMap(const std::vector<std::string>& fontFolders)
{
    FcConfig* config = openConfig(fontFolders);
    FcPattern* pattern = FcPatternCreate();
    // The listed patterns carry just these properties; one read in the loop below has to be named
    // here. The null ends the argument list.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_WEIGHT, FC_SLANT, FC_FILE,
                                            FC_INDEX, FC_FONTFORMAT, FC_CHARSET, nullptr);
    // Without a configuration the set stays null, the loop is skipped and the map ends up empty.
    FcFontSet* set = config ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        if (patternString(font, FC_FONTFORMAT) != "TrueType")
            continue;
        FcCharSet* charset = nullptr;
        // The fonts a Western text can be set in: they hold the Latin letters.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !FcCharSetHasChar(charset, 'A'))
            continue;
        auto def = std::make_unique<TTruetypeFontDef>();
        def->FLogFont.FaceName = patternString(font, FC_FAMILY);
        def->FLogFont.StyleName = patternString(font, FC_STYLE);
        def->FLogFont.FullName = patternString(font, FC_FULLNAME);
        if (def->FLogFont.FullName.empty())
            def->FLogFont.FullName = def->FLogFont.FaceName + " " + def->FLogFont.StyleName;
        // Regular stands when neither read below succeeds, for instance when the font gives a
        // range of weights.
        double weight = FC_WEIGHT_REGULAR;
        if (int w = 0; FcPatternGetInteger(font, FC_WEIGHT, 0, &w) == FcResultMatch)
            weight = w;
        else
            FcPatternGetDouble(font, FC_WEIGHT, 0, &weight);
        // Fontconfig has its own weight scale: its regular, 80, becomes 400 and its bold, 200,
        // becomes 700. Lookups and the bold test use the converted scale.
        def->FLogFont.Weight = static_cast<int32_t>(std::lround(FcWeightToOpenTypeDouble(weight)));
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        // Oblique counts as italic too.
        def->FLogFont.Italic = slant != FC_SLANT_ROMAN;
        def->FLogFont.Script = "Western";
        def->FFontFileName = patternString(font, FC_FILE);
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        def->FFontIndex = index;
        // Checked before anything is stored, so neither FFonts nor FFontMap gets a face without a
        // family name or file.
        if (def->FLogFont.FaceName.empty() || def->FFontFileName.empty())
            continue;
        def->FGDIFontName = def->FLogFont.FaceName;
        // The pointer stays good although the unique_ptr is moved next and moved again by the
        // sort: the definition itself keeps its place on the heap. Of two faces with the same
        // family, weight and slant, the one listed later wins here, while both remain in FFonts.
        FFontMap[{def->FLogFont.FaceName, def->FLogFont.Weight, def->FLogFont.Italic}] = def.get();
        FFonts.emplace_back(def->FLogFont.FullName, std::move(def));
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (config)
        FcConfigDestroy(config);

    // This order also decides which face FindFontDef falls back to; stable sorting keeps faces
    // with equal names in fontconfig's order.
    std::stable_sort(FFonts.begin(), FFonts.end(), [](const auto& a, const auto& b) { return lessNoCase(a.first, b.first); });

    // Used only while grouping. Its keys are compared exactly, so family names that differ in case
    // get separate holders.
    std::map<std::string, TFontFamilyHolder*> byName;
    IQVGraphicsFactoryPtr factory = HasGraphicsFactory() ? GetGraphicsFactory() : nullptr;
    for (const auto& [fullName, def] : FFonts) {
        auto it = byName.find(def->FGDIFontName);
        TFontFamilyHolder* holder = nullptr;
        if (it == byName.end()) {
            auto made = std::make_unique<TFontFamilyHolder>();
            made->FamilyName = def->FGDIFontName;
            if (factory)
                made->FontFamily = factory->CreateFontFamily(def->FGDIFontName);
            holder = made.get();
            byName[def->FGDIFontName] = holder;
            FFontFamilies.emplace_back(def->FGDIFontName, std::move(made));
        } else {
            holder = it->second;
        }
        // The flags add up over all faces of the family; semi-bold, 600, already counts as bold.
        holder->HasBold = holder->HasBold || def->FLogFont.Weight >= 600;
        holder->HasItalic = holder->HasItalic || def->FLogFont.Italic;
    }
    std::sort(FFontFamilies.begin(), FFontFamilies.end(),
              [](const auto& a, const auto& b) { return lessNoCase(a.first, b.first); });
}

TTruetypeFontMap::~TTruetypeFontMap() = default;

// Tries the exact face first, then settles for the family's first face by full name, not the
// nearest weight: with faces of 400 and 700, a request for 500 gets whichever sorts first. The
// family name must match in case. Null means the family is unknown; otherwise the definition still
// belongs to the map.
const TTruetypeFontDef* TTruetypeFontMap::FindFontDef(const std::string& fontname, int32_t weight, bool italic) const
{
    if (auto it = FFontMap.find({fontname, weight, italic}); it != FFontMap.end())
        return it->second;
    const TTruetypeFontDef* first = nullptr;
    const TTruetypeFontDef* match = nullptr;
    for (const auto& [name, def] : FFonts) {
        if (def->FGDIFontName != fontname)
            continue;
        if (!first)
            first = def.get();
        if (def->FLogFont.Weight == weight && def->FLogFont.Italic == italic)
            match = def.get();
    }
    return match ? match : first;
}

std::string TTruetypeFontMap::GetFontConfigEntry(const std::string& fontname, int32_t weight, bool italic) const
{
    const TTruetypeFontDef* def = FindFontDef(fontname, weight, italic);
    if (!def)
        return {};
    std::string name, file;
    if (!escapeAttribute(fontname, name) || !escapeAttribute(def->FFontFileName, file))
        return {};
    // Name, slant and weight repeat the request, even if the file is that of a fallback face. The
    // weight knows two values: 499 gives "normal", 500 gives "bold".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<fonts><font name=\"" + name + "\" filename=\"" + file +
           "\" embedded=\"true\" subset=\"true\" italic=\"" + (italic ? "true" : "false") + "\" weight=\"" +
           (weight < 500 ? "normal" : "bold") + "\" encoding=\"Identity-H\"/></fonts>";
}

std::string TTruetypeFontMap::EFontNames() const
{
    std::vector<std::string> names;
    for (const auto& f : FFontFamilies)
        names.push_back(f.first);
    return ListToCommaText(names);
}

}  // namespace qv
