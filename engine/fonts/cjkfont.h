// CJK fonts: CID-keyed fonts that are never embedded, described by property files (name,
// character collection, metrics, CID widths) and reached through code maps from UTF-16
// units to CIDs. What all CJK fonts share lives once per process in TCJKCommonData.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/properties.h"
#include "fonts/fontbase.h"

namespace qvt {

using TCidWidths = std::unordered_map<int32_t, int32_t>;

// One property of a CJK font: a text (kind 1) or a width table (kind 2, "W" and "W2").
struct TCJKFontProps {
    int32_t kind = 1;
    std::string text;
    std::unique_ptr<TCidWidths> widths;
};
using TCJKPropertyMap = std::map<std::string, std::unique_ptr<TCJKFontProps>>;

// A code map: the CID of each UTF-16 unit, 0 where it has none.
using TCodeMap = std::vector<uint16_t>;

// The two common property files, the code maps and the property tables read so far. Made
// at library start, kept over lyt_reset, freed at unload. Names are compared ignoring case.
class TCJKCommonData {
public:
    // Reads "cjkfonts.properties" and "cjkencodings.properties" from the folder, once.
    void Load(const std::string& folder);
    // For a font file: its PostScript name and the code map of its Identity encodings, as
    // "cjkfonts.properties" gives them (either layout). False when the file is not listed.
    bool LookupFont(const std::string& fontFile, std::string& postScriptName, std::string& identityMap) const;
    // The font name "cjkfonts.properties" gives for a property file, or empty.
    std::string LookupFontName(const std::string& fontFile) const;

    const TCodeMap* FindCodeMap(const std::string& name) const;
    const TCodeMap* StoreCodeMap(const std::string& name, std::unique_ptr<TCodeMap> map);
    const TCJKPropertyMap* FindProperties(const std::string& name) const;
    const TCJKPropertyMap* StoreProperties(const std::string& name, std::unique_ptr<TCJKPropertyMap> map);

    TProperties fontProperties;
    TProperties encodingProperties;
    bool loaded = false;

private:
    static std::string Key(const std::string& name);
    std::map<std::string, std::unique_ptr<TCodeMap>> codeMaps_;
    std::map<std::string, std::unique_ptr<TCJKPropertyMap>> propertyTables_;
};

TCJKCommonData& CJKCommonData();
void DestroyCJKCommonData();

// Reads a ".cmap" file of the folder: big-endian 16-bit CIDs, 65536 at most. Null when
// the name would leave the folder or the file cannot be read.
std::unique_ptr<TCodeMap> LoadCodeMap(const std::string& folder, const std::string& name);
// A property file into its map ("W" and "W2" parsed into width tables); null when it
// cannot be read.
std::unique_ptr<TCJKPropertyMap> ReadFontProperties(const std::string& path);
// The texts of PDF /W and /W2 arrays over sorted CIDs; empty when no CID has a width.
std::string BuildCidWidths(const std::vector<int32_t>& cids, const TCidWidths& widths);
std::string BuildCidVerticalWidths(const std::vector<int32_t>& cids, const TCidWidths& vertical,
                                   const TCidWidths& horizontal);

class TPRT_CJKFont : public TPRT_BaseFont {
public:
    // fontFile: the property file (UTF-8); encoding: a CMap name. Never throws: a font that
    // cannot be loaded sets `failed` with the reason in `loadError`.
    TPRT_CJKFont(const std::string& fontFile, const std::string& encoding);
    ~TPRT_CJKFont() override = default;

    static std::unique_ptr<TPRT_BaseFont> Make(const std::string& fileSpec, const std::string& encoding, bool embed);

    int32_t GetCharWidth(int32_t, UChar32, const std::string&) override { return 0; }
    // Defines the font pages select as the CMap over the resident CIDFont, so that a
    // printer lacking either still prints.
    void WritePSResource(IPSFontDocument* document, TPSFont* resource) override;
    // Type0 over a CIDFontType0 that is not embedded.
    void WritePDFFont(IPDFFontDocument* document, TPDFFont* resource) override;
    int32_t GetMetric(int32_t kind, double size) override;
    int32_t GetWeight() override { return 400; }
    bool IsItalic() override;
    void GetEncodingName(std::string& result) override { result = encodingName; }
    // One font file in an -H and a -V map makes two composed fonts.
    std::string GetPSFontName() override { return "_" + GetResourceName(false) + "_" + cmapName; }
    bool CanEncode(UChar32 unicode) override;
    int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) override;
    int32_t GetStringWidth(const uwstring& text) override;
    int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count, std::vector<int32_t>& widths) override;
    int32_t CidForUnit(char16_t unit) override;

    int32_t GetBBoxValue(int32_t index) const;
    std::string Property(const std::string& key) const;
    int32_t CidWidth(int32_t cid) const;

    std::string fontFile;
    std::string fontDirectory;
    std::string encodingName = "UnicodeBig";
    std::string cmapName;
    bool isVertical = false;
    bool isIdentity = false;
    const TCJKPropertyMap* fontProperties = nullptr;
    const TCodeMap* codeMap = nullptr;
    const TCidWidths* cidWidths = nullptr;
    const TCidWidths* cidVerticalWidths = nullptr;
    int32_t ascent = 0, descent = 0, capHeight = 0, italicAngle = 0;
    int32_t fontBBox[4] = {};
    int32_t stemV = 0, flags = 0;
    std::string loadError;

private:
    void LoadFont();
};

}  // namespace qvt
