// The one font registry of the library: every font object is made, owned and found
// through it. It always holds the 14 standard fonts (Helvetica first, the default font),
// registers the fonts of the font configuration, asks the host's font resolver once for a
// missing family and falls back to other weights, then to the default font.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/uwstring.h"
#include "fonts/fontbase.h"

namespace qvt {

class TPRTOutputDriver;
class TPRTFontInstance;

// The host's font resolver: family (NUL-terminated UTF-16), weight, italic (low byte).
using TFontResolver = void (*)(const char16_t* family, int32_t weight, int32_t italic);

// Makes a font of a kind read elsewhere (Type 1 from ".afm", CJK from ".properties" or
// ".cjk"): file name (UTF-8), encoding, embed flag. The kinds register their maker
// when they exist; without one such files register nothing.
using TFontKindMaker = std::unique_ptr<TPRT_BaseFont> (*)(const std::string& fileSpec, const std::string& encoding,
                                                          bool embed);
void SetType1FontMaker(TFontKindMaker maker);
void SetCJKFontMaker(TFontKindMaker maker);

class TPRTFontInfo {
public:
    using TInstanceHolder = std::unique_ptr<TPRTFontInstance, void (*)(TPRTFontInstance*)>;

    TPRTFontInfo();
    virtual ~TPRTFontInfo();
    TPRTFontInfo(const TPRTFontInfo&) = delete;
    TPRTFontInfo& operator=(const TPRTFontInfo&) = delete;

    // Registers the 14 standard fonts when that has not happened yet.
    void EnsureInitialised();
    void RegisterStandardFonts();
    // The new font, or null when the file kind is unknown or the font cannot be read
    // (reason() tells why). A font over a taken key takes over the key, the ID, the alias
    // keys and remembered answers of the one before, which stays alive (retired) until reset.
    TPRT_BaseFont* RegisterFont(const uwstring& fileSpec, const uwstring& encoding, bool embed, bool subset,
                                const uwstring& resourceName, const uwstring& windowsName, const uwstring& family,
                                int32_t weight, int32_t italic, const uwstring& id);
    // Why the last RegisterFont gave null (empty for an unknown file kind).
    const std::string& LastRegisterError() const { return lastError_; }
    TPRT_BaseFont* FindFont(const uwstring& family, int16_t weight, bool italic);
    bool IsFontRegistered(const uwstring& family);
    void Reset();

    // The key table (also alias keys and remembered answers) and the ID table.
    TPRT_BaseFont* GetByKey(const uwstring& key) const;
    void PutKey(const uwstring& key, TPRT_BaseFont* font);
    TPRT_BaseFont* GetById(const uwstring& id) const;
    TPRT_BaseFont* DefaultFont() const { return defaultFont_; }
    // Registered fonts in registration order (retired fonts excluded).
    std::vector<TPRT_BaseFont*> Fonts() const;
    // Every font alive, retired ones included, in registration order.
    std::vector<TPRT_BaseFont*> AllFonts() const;

    void SetResolver(TFontResolver resolver) { resolver_ = resolver; }
    TFontResolver Resolver() const { return resolver_; }
    // While set, RegisterFont does not report failures (the resolver's lookups fall back).
    bool InResolver() const { return resolverDepth_ > 0; }

    void SetGvxProperty(const uwstring& name, const uwstring& value);
    // Name-value pairs in the order they were first set.
    const std::vector<std::pair<uwstring, uwstring>>& GvxProperties() const { return gvxProperties_; }

    // Shaping instances, owned here until reset.
    TPRTFontInstance* FindInstance(const uwstring& key) const;
    TPRTFontInstance* StoreInstance(const uwstring& key, TInstanceHolder instance);

private:
    static std::u16string Key(const uwstring& text);
    TPRT_BaseFont* FindFontByKey(const uwstring& family, int16_t weight, bool italic);
    void Adopt(std::unique_ptr<TPRT_BaseFont> font, const uwstring& key);

    bool initialised_ = false;
    std::unordered_map<std::u16string, TPRT_BaseFont*> fontsByKey_;
    // Recent FindFont answers by the family as written: text asks for its font at every
    // word and cell, and folding the key each time would dominate. Cleared when keys change.
    struct TFoundFont {
        uwstring family;
        int16_t weight;
        bool italic;
        TPRT_BaseFont* font;
    };
    std::vector<TFoundFont> recentFinds_;
    void ForgetFinds() { recentFinds_.clear(); }
    std::unordered_map<std::u16string, TPRT_BaseFont*> fontsById_;
    // Owning, in registration order; a replaced font stays here, retired, until reset.
    std::vector<std::unique_ptr<TPRT_BaseFont>> ownedFonts_;
    // Registry key to the font that holds it now.
    std::unordered_map<std::u16string, TPRT_BaseFont*> ownerByKey_;
    std::unordered_map<std::u16string, TInstanceHolder> fontInstanceCache_;
    TPRT_BaseFont* defaultFont_ = nullptr;
    std::vector<std::pair<uwstring, uwstring>> gvxProperties_;
    TFontResolver resolver_ = nullptr;
    int resolverDepth_ = 0;
    std::string lastError_;
};

// The process-wide registry (made on first use).
TPRTFontInfo& FontRegistry();
// Destroys it (library unload); the next use makes a new one.
void DestroyFontRegistry();

// The free operations the rest of the engine calls.
void InitFontRegistry();
TPRT_BaseFont* RegisterFont(const uwstring& fileSpec, const uwstring& encoding, bool embed, bool subset,
                            const uwstring& resourceName, const uwstring& windowsName, const uwstring& family,
                            int32_t weight, int32_t italic, const uwstring& id);
TPRT_BaseFont* FindFont(const uwstring& family, int16_t weight, bool italic);
bool IsFontRegistered(const uwstring& family);
void ResetFontRegistry();
void SetGvxProperty(const uwstring& name, const uwstring& value);
inline void SetGvxInfoProperty(const uwstring& name, const uwstring& value) { SetGvxProperty(name, value); }
// Passes every stored pair with a non-empty name and value to set (the GVX driver's
// SetProperty).
void ApplyGvxProperties(const std::function<void(const uwstring&, const uwstring&)>& set);
// Lets every font used in the document write itself into it (PDF: dictionaries and
// objects through IPDFFontDocument; PostScript: resources through IPSFontDocument), in
// registration order. The document then owns the resources.
void CollectDocumentFonts(TDRV_Document* document);
// The key of a shaping instance: the font's key, "_", the size x 1000 rounded.
uwstring MakeInstanceKey(TPRT_BaseFont* font, double size);

}  // namespace qvt
