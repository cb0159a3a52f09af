#pragma once
// The map of the TrueType fonts installed on the machine, found through fontconfig:
// the family list for font choosers and, for the layout engine, the font-configuration
// entry of a font asked for by name, weight and style. Built and used on the
// user-interface thread.

#include "drawing/canvas.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qv {

// One style of an installed font, as fontconfig describes it.
struct TQVLogFont {
    std::string FaceName;   // the family name
    int32_t Weight = 400;   // 100 .. 900
    bool Italic = false;
    std::string FullName;
    std::string StyleName;
    std::string Script;     // "Western": only fonts holding the Latin letters are listed
};

class TTruetypeFontDef {
public:
    TQVLogFont FLogFont;
    std::string FFontFileName;  // full path of the font file
    int32_t FFontIndex = 0;     // face within a collection file
    std::string FGDIFontName;   // the family name of the file; empty when it did not load
};

class TFontFamilyHolder {
public:
    IQVFontFamilyPtr FontFamily;          // from the graphics factory when one is installed
    std::string FamilyName;
    bool HasBold = false, HasItalic = false;  // styles fontconfig found for the family
};

// True when the holder's font family offers the style (FontStyle bits); false for none.
bool FontStyleAvailable(const TFontFamilyHolder* item, int32_t style);

class TTruetypeFontMap {
public:
    // The machine's installed fonts, or, with folders given, only the fonts in them.
    explicit TTruetypeFontMap(const std::vector<std::string>& fontFolders = {});
    ~TTruetypeFontMap();
    TTruetypeFontMap(const TTruetypeFontMap&) = delete;
    TTruetypeFontMap& operator=(const TTruetypeFontMap&) = delete;

    // The entry for the layout engine; empty when no font of that name is installed.
    std::string GetFontConfigEntry(const std::string& fontname, int32_t weight, bool italic) const;
    const TTruetypeFontDef* FindFontDef(const std::string& fontname, int32_t weight, bool italic) const;

    // Family names, sorted without regard to case, each once, with their holders.
    const std::vector<std::pair<std::string, std::unique_ptr<TFontFamilyHolder>>>& EFontFamilies() const
    {
        return FFontFamilies;
    }
    std::string EFontNames() const;  // the family names as one comma list
    const std::vector<std::pair<std::string, std::unique_ptr<TTruetypeFontDef>>>& Fonts() const { return FFonts; }

private:
    std::vector<std::pair<std::string, std::unique_ptr<TTruetypeFontDef>>> FFonts;  // full name, sorted
    std::vector<std::pair<std::string, std::unique_ptr<TFontFamilyHolder>>> FFontFamilies;
    std::map<std::tuple<std::string, int32_t, bool>, TTruetypeFontDef*> FFontMap;
};

}  // namespace qv
