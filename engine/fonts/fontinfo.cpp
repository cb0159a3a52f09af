/*
 * Keeps the engine's font objects and finds them by family, weight and italic. RegisterFont picks
 * a font class by file extension, checks the name and encoding, and passes the loaded font to
 * Adopt, where it gains its owner and key. FindFont goes from recent answers to the key table,
 * then the resolver, neighbouring weights and the default font, and remembers the result. The
 * lookup tables hold plain pointers into ownedFonts_, so a replaced font is retired, not freed,
 * until Reset or destruction. The free functions work on one global registry, and
 * CollectDocumentFonts lets used fonts write themselves into a document.
 */
#include "fonts/fontinfo.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>

#include "api/files.h"
#include "fonts/builtinfont.h"
#include "fonts/cjkfont.h"
#include "fonts/fontfiles.h"
#include "fonts/fontresources.h"
#include "fonts/stdmetrics.h"
#include "fonts/t1font.h"
#include "fonts/ttffont.h"
#include "output/pdfencodings.h"

namespace qvt {

namespace {

struct TStdFontRow {
    const char* postScriptName;
    const char* family;
    const char* encoding;
    bool italic;
    int32_t weight;
};

// Row order matters: the row's index goes to the TPRT_BuiltInFont constructor, and the first row
// becomes the default font.
constexpr TStdFontRow kStdFonts[kStdFontCount] = {
    {"Helvetica", "Helvetica", "WinAnsiEncoding", false, 400},
    {"Helvetica-Bold", "Helvetica", "WinAnsiEncoding", false, 700},
    {"Helvetica-Oblique", "Helvetica", "WinAnsiEncoding", true, 400},
    {"Helvetica-BoldOblique", "Helvetica", "WinAnsiEncoding", true, 700},
    {"Times-Roman", "Times", "WinAnsiEncoding", false, 400},
    {"Times-Bold", "Times", "WinAnsiEncoding", false, 700},
    {"Times-Italic", "Times", "WinAnsiEncoding", true, 400},
    {"Times-BoldItalic", "Times", "WinAnsiEncoding", true, 700},
    {"Courier", "Courier", "WinAnsiEncoding", false, 400},
    {"Courier-Bold", "Courier", "WinAnsiEncoding", false, 700},
    {"Courier-Oblique", "Courier", "WinAnsiEncoding", true, 400},
    {"Courier-BoldOblique", "Courier", "WinAnsiEncoding", true, 700},
    {"Symbol", "Symbol", "", false, 400},
    {"ZapfDingbats", "ZapfDingbats", "", false, 400},
};

// The length test comes first, so a name shorter than the suffix is a plain mismatch. Case folding
// makes "A.TTF" match ".ttf".
bool EndsWithNoCase(const uwstring& text, const char16_t* suffix) {
    const uwstring s(suffix);
    return text.length() >= s.length() &&
           text.tempSubString(text.length() - s.length()).caseCompare(s, U_FOLD_CASE_DEFAULT) == 0;
}

// True when a whole path part is "..", with either slash as separator. In "a/../b.ttf" the second
// part runs from 2 to 4 and matches; "..b/c.ttf" does not, as its first part is three characters
// long.
bool HasParentPart(const uwstring& name) {
    uwstring n = name;
    n.findAndReplace(u"\\", u"/");
    int32_t start = 0;
    while (start <= n.length()) {
        int32_t end = n.indexOf(u'/', start);
        if (end < 0) end = n.length();
        if (end - start == 2 && n.charAt(start) == u'.' && n.charAt(start + 1) == u'.') return true;
        // Steps past the separator. After the last part, start becomes length + 1, which ends the
        // loop.
        start = end + 1;
    }
    return false;
}

// Plain storage: the library's teardown may run after its C++ static objects are gone.
TPRTFontInfo* g_registry = nullptr;
// Both makers live outside the registry, so they can be set before it exists and they survive
// Reset and DestroyFontRegistry. Null means that kind of file registers nothing.
TFontKindMaker g_type1Maker = nullptr;
TFontKindMaker g_cjkMaker = nullptr;

}  // namespace

TPRTFontInfo::TPRTFontInfo() = default;

TPRTFontInfo::~TPRTFontInfo() {
    // Instances refer to fonts: they go first.
    fontInstanceCache_.clear();
    ownerByKey_.clear();
    ownedFonts_.clear();
}

std::u16string TPRTFontInfo::Key(const uwstring& text) {
    // Keys are made upper case without the library locale; ASCII folding here only catches
    // keys that callers typed by hand.
    icu::UnicodeString upper(text);
    // Root locale rules give the same key under every system language. Turkish rules would turn
    // "i" into a dotted capital, and "helvetica" would no longer meet "HELVETICA".
    upper.toUpper(icu::Locale::getRoot());
    // The length is read after the conversion because upper-casing can lengthen the text, as when
    // "ß" becomes "SS".
    return std::u16string(upper.getBuffer(), static_cast<size_t>(upper.length()));
}

void TPRTFontInfo::EnsureInitialised() {
    if (initialised_) return;
    // The flag goes up before the work, so a call back into PutKey or FindFont during registration
    // returns from here at once and does not start a second round.
    initialised_ = true;
    RegisterStandardFonts();
}

void TPRTFontInfo::RegisterStandardFonts() {
    ForgetFinds();
    defaultFont_ = nullptr;
    for (int32_t i = 0; i < kStdFontCount; ++i) {
        const TStdFontRow& row = kStdFonts[i];
        auto font = std::make_unique<TPRT_BuiltInFont>(i, row.postScriptName, row.family, row.encoding, row.italic,
                                                       row.weight);
        font->SetAlias(row.family);
        TPRT_BaseFont* raw = font.get();
        uwstring key;
        key.FromWindows1252(raw->GetFontKey());
        Adopt(std::move(font), key);
        // Holds only for the first row, since defaultFont_ was cleared above; the later rows leave
        // it alone.
        if (!defaultFont_) defaultFont_ = raw;
    }
}

// Takes ownership of the font and makes it the holder of the key. If another font held that key,
// every reference the registry has to it is redirected, so lookups by alias, ID or remembered
// answer give the new font from now on.
void TPRTFontInfo::Adopt(std::unique_ptr<TPRT_BaseFont> font, const uwstring& key) {
    ForgetFinds();
    TPRT_BaseFont* fresh = font.get();
    const std::u16string k = Key(key);
    // The owner is looked up in ownerByKey_, not in fontsByKey_, which also holds aliases and
    // fallback answers. If a missing family had been answered with Helvetica, fontsByKey_ would
    // name Helvetica here, and registering the real family would wrongly move all of Helvetica's
    // names to it.
    auto owner = ownerByKey_.find(k);
    if (owner != ownerByKey_.end()) {
        // Documents, drivers and instances may still hold the old font: it stays alive,
        // retired, until the registry is reset; its names move to the new one.
        TPRT_BaseFont* old = owner->second;
        for (auto& [name, f] : fontsByKey_)
            if (f == old) f = fresh;
        for (auto& [id, f] : fontsById_)
            if (f == old) f = fresh;
        // Other fonts may name the old one as a fallback. The new font joins ownedFonts_ only
        // further down, so its own list is not touched here.
        for (const auto& other : ownedFonts_)
            if (other.get() != old)
                std::replace(other->fallbackFonts.begin(), other->fallbackFonts.end(), old, fresh);
        if (defaultFont_ == old) defaultFont_ = fresh;
    }
    ownerByKey_[k] = fresh;
    ownedFonts_.push_back(std::move(font));
    // Also overwrites a fallback answer remembered under this key before the font was registered.
    fontsByKey_[k] = fresh;
}

// Builds a font from a file, stores it through Adopt and returns a pointer that the registry still
// owns. Each failure returns before Adopt, so the tables then keep what they had.
TPRT_BaseFont* TPRTFontInfo::RegisterFont(const uwstring& fileSpec, const uwstring& encoding, bool embed, bool subset,
                                          const uwstring& resourceName, const uwstring& windowsName,
                                          const uwstring& family, int32_t weight, int32_t italic, const uwstring& id) {
    // The standard fonts must be in first. Registered later, they would take a shared key back
    // from the font configured here.
    EnsureInitialised();
    lastError_.clear();
    uwstring kindPart = fileSpec;
    // Cuts off what follows the last comma, so "x.ttc,1" is judged as "x.ttc". The font itself
    // still receives the full text in spec.
    if (const int32_t comma = kindPart.lastIndexOf(u','); comma >= 0) kindPart.truncate(comma);

    std::unique_ptr<TPRT_BaseFont> font;
    const std::string spec = fileSpec.ToUTF8();
    if (EndsWithNoCase(kindPart, u".ttf") || EndsWithNoCase(kindPart, u".otf") || EndsWithNoCase(kindPart, u".ttc")) {
        // Checked before the font object is made, so a refused name never reaches the loader.
        if (HasParentPart(kindPart)) {
            lastError_ = spec + ": a font file name may not leave the font folders";
            return nullptr;
        }
        // Overrides the caller's flags: an .otf font is neither embedded nor subset, whatever was
        // asked for.
        if (EndsWithNoCase(kindPart, u".otf")) embed = subset = false;
        const bool identity = encoding.caseCompare(u"IDENTITY-H", U_FOLD_CASE_DEFAULT) == 0 ||
                              encoding.caseCompare(u"IDENTITY-V", U_FOLD_CASE_DEFAULT) == 0;
        // An encoding nothing can convert to would leave every character without a code.
        if (!identity && !IsKnownFontEncoding(NormalizeEncodingName(encoding.ToWindows1252()))) {
            lastError_ = "unknown encoding";
            return nullptr;
        }
        std::unique_ptr<TPRT_TTFFont> ttf;
        // The two identity encodings get the Unicode class, which takes no subset flag; other
        // encodings get the single-encoding class.
        if (identity)
            ttf = std::make_unique<TPRT_TTFFontUnicode>(spec, encoding.ToWindows1252(), embed);
        else
            ttf = std::make_unique<TPRT_TTFFont>(spec, encoding.ToWindows1252(), embed, subset);
        if (ttf->failed) {
            lastError_ = ttf->loadError;
            return nullptr;
        }
        font = std::move(ttf);
    } else {
        const bool type1 = EndsWithNoCase(kindPart, u".afm");
        const bool cjk = EndsWithNoCase(kindPart, u".properties") || EndsWithNoCase(kindPart, u".cjk");
        const TFontKindMaker maker = type1 ? g_type1Maker : cjk ? g_cjkMaker : nullptr;
        // Covers both an unknown extension and a kind whose maker was not set. lastError_ stays
        // empty, which is how a caller tells this from a failed load.
        if (!maker) return nullptr;
        if (HasParentPart(kindPart)) {
            lastError_ = spec + ": a font file name may not leave the font folders";
            return nullptr;
        }
        if (type1 && !IsKnownFontEncoding(NormalizeEncodingName(encoding.ToWindows1252()))) {
            lastError_ = "unknown encoding";
            return nullptr;
        }
        font = maker(spec, encoding.ToWindows1252(), embed);
        if (!font || font->failed) {
            // The maker may return null; dynamic_cast of a null pointer gives null, so both lines
            // then do nothing.
            if (auto* t1 = dynamic_cast<TPRT_T1Font*>(font.get())) lastError_ = t1->loadError;
            if (auto* cjk = dynamic_cast<TPRT_CJKFont*>(font.get())) lastError_ = cjk->loadError;
            return nullptr;
        }
    }

    font->resourceName = resourceName.ToWindows1252();
    font->windowsName = windowsName.ToWindows1252();
    font->configuredFamily = family.ToWindows1252();
    font->configuredWeight = weight;
    font->configuredItalic = italic;
    TPRT_BaseFont* raw = font.get();
    uwstring key;
    key.FromWindows1252(raw->GetFontKey());
    Adopt(std::move(font), key);
    // Comes after Adopt, which has already moved the old font's IDs. An ID that belonged to some
    // other font now points to this one.
    if (!id.isEmpty()) fontsById_[Key(id)] = raw;
    return raw;
}

TPRT_BaseFont* TPRTFontInfo::GetByKey(const uwstring& key) const {
    auto it = fontsByKey_.find(Key(key));
    return it == fontsByKey_.end() ? nullptr : it->second;
}

// Adds or replaces a name for a font without making it an owner, so Fonts() is unaffected. The
// standard fonts are registered first because Adopt would otherwise overwrite a name put here
// earlier.
void TPRTFontInfo::PutKey(const uwstring& key, TPRT_BaseFont* font) {
    EnsureInitialised();
    ForgetFinds();
    fontsByKey_[Key(key)] = font;
}

TPRT_BaseFont* TPRTFontInfo::GetById(const uwstring& id) const {
    auto it = fontsById_.find(Key(id));
    return it == fontsById_.end() ? nullptr : it->second;
}

// A font counts as current when ownerByKey_ still names it under its own key; a retired font finds
// its successor there and is left out.
std::vector<TPRT_BaseFont*> TPRTFontInfo::Fonts() const {
    std::vector<TPRT_BaseFont*> fonts;
    for (const auto& f : ownedFonts_) {
        uwstring key;
        key.FromWindows1252(f->GetFontKey());
        auto it = ownerByKey_.find(Key(key));
        if (it != ownerByKey_.end() && it->second == f.get()) fonts.push_back(f.get());
    }
    return fonts;
}

std::vector<TPRT_BaseFont*> TPRTFontInfo::AllFonts() const {
    std::vector<TPRT_BaseFont*> fonts;
    for (const auto& f : ownedFonts_) fonts.push_back(f.get());
    return fonts;
}

TPRT_BaseFont* TPRTFontInfo::FindFont(const uwstring& family, int16_t weight, bool italic) {
    EnsureInitialised();
    // Compares the family exactly as written, without folding. "Arial" and "arial" take two
    // entries that lead to the same font.
    for (const TFoundFont& f : recentFinds_)
        if (f.weight == weight && f.italic == italic && f.family == family) return f.font;
    TPRT_BaseFont* found = FindFontByKey(family, weight, italic);
    // A handful of families and styles per document; a document with more only loses speed.
    if (found && recentFinds_.size() < 32) recentFinds_.push_back({family, weight, italic, found});
    return found;
}

// The full search behind FindFont. Its result is stored under the requested key, so the resolver
// and the weight search run once for a missing font, not at each request.
TPRT_BaseFont* TPRTFontInfo::FindFontByKey(const uwstring& family, int16_t weight, bool italic) {
    const uwstring key = MakeFontKey(family, weight, italic);
    if (TPRT_BaseFont* hit = GetByKey(key)) return hit;

    if (resolver_) {
        // A resolver that asks for the same font again while it resolves it gets the
        // fallback answer instead of another call.
        static std::set<std::u16string> resolving;
        const std::u16string k = Key(key);
        if (!resolving.count(k)) {
            resolving.insert(k);
            ++resolverDepth_;
            // Copied into a std::u16string because the resolver needs NUL-terminated text, which
            // getBuffer() does not promise.
            const std::u16string name(family.getBuffer(), static_cast<size_t>(family.length()));
            try {
                resolver_(name.c_str(), weight, italic ? 1 : 0);
            } catch (...) {
            }
            --resolverDepth_;
            resolving.erase(k);
            // The resolver returns nothing; it answers by registering a font, so the key table is
            // asked again.
            if (TPRT_BaseFont* hit = GetByKey(key)) return hit;
        }
    }

    // Only the weight varies. An italic request whose family has just upright fonts therefore ends
    // at the default font.
    auto tryWeight = [&](int32_t w) { return GetByKey(MakeFontKey(family, w, italic)); };
    TPRT_BaseFont* found = nullptr;
    auto lighter = [&] {
        for (int32_t w = weight; !found && w > 100;) {
            w -= 100;
            found = tryWeight(w);
        }
    };
    auto heavier = [&] {
        for (int32_t w = weight; !found && w < 900;) {
            w += 100;
            found = tryWeight(w);
        }
    };
    // A request for 400 tries 300, 200, 100 and then 500 to 900; one for 700 tries 800, 900 and
    // then 600 down to 100. The second pass does nothing once found is set.
    if (weight <= 500) {
        lighter();
        heavier();
    } else {
        heavier();
        lighter();
    }
    if (!found) found = defaultFont_;
    // recentFinds_ needs no clearing here: this key had no answer until now, so no recent entry
    // can contradict it.
    if (found) fontsByKey_[Key(key)] = found;
    return found;
}

// Tries the upright keys of nine weights, 400 first. It does not call the resolver and remembers
// nothing.
bool TPRTFontInfo::IsFontRegistered(const uwstring& family) {
    EnsureInitialised();
    for (int32_t w : {400, 300, 200, 100, 500, 600, 700, 800, 900})
        if (GetByKey(MakeFontKey(family, w, false))) return true;
    return false;
}

// Frees all fonts and instances and starts again with the standard fonts, so pointers handed out
// earlier must no longer be used. The resolver and the GVX properties are kept.
void TPRTFontInfo::Reset() {
    ForgetFinds();
    // Instances point to fonts, so they are destroyed first.
    fontInstanceCache_.clear();
    fontsByKey_.clear();
    fontsById_.clear();
    defaultFont_ = nullptr;
    ownerByKey_.clear();
    ownedFonts_.clear();
    initialised_ = true;
    RegisterStandardFonts();
}

// Names match without regard to case. A second set changes the value but keeps the first spelling
// and position.
void TPRTFontInfo::SetGvxProperty(const uwstring& name, const uwstring& value) {
    for (auto& [n, v] : gvxProperties_)
        if (n.caseCompare(name, U_FOLD_CASE_DEFAULT) == 0) {
            v = value;
            return;
        }
    gvxProperties_.emplace_back(name, value);
}

TPRTFontInstance* TPRTFontInfo::FindInstance(const uwstring& key) const {
    auto it = fontInstanceCache_.find(Key(key));
    return it == fontInstanceCache_.end() ? nullptr : it->second.get();
}

TPRTFontInstance* TPRTFontInfo::StoreInstance(const uwstring& key, TInstanceHolder instance) {
    TPRTFontInstance* raw = instance.get();
    // Destroys an instance already stored under this key. insert_or_assign is needed because a
    // holder with a function pointer as deleter has no default constructor, which operator[] would
    // require.
    fontInstanceCache_.insert_or_assign(Key(key), std::move(instance));
    return raw;
}

// --- the process-wide registry and the free operations ----------------------------------------

TPRTFontInfo& FontRegistry() {
    if (!g_registry) g_registry = new TPRTFontInfo();
    return *g_registry;
}

void SetType1FontMaker(TFontKindMaker maker) { g_type1Maker = maker; }
void SetCJKFontMaker(TFontKindMaker maker) { g_cjkMaker = maker; }

// Clearing the pointer lets FontRegistry() make a new registry later. The resolver and GVX
// properties go with the old one.
void DestroyFontRegistry() {
    delete g_registry;
    g_registry = nullptr;
}

void InitFontRegistry() { FontRegistry().EnsureInitialised(); }

TPRT_BaseFont* RegisterFont(const uwstring& fileSpec, const uwstring& encoding, bool embed, bool subset,
                            const uwstring& resourceName, const uwstring& windowsName, const uwstring& family,
                            int32_t weight, int32_t italic, const uwstring& id) {
    return FontRegistry().RegisterFont(fileSpec, encoding, embed, subset, resourceName, windowsName, family, weight,
                                       italic, id);
}

TPRT_BaseFont* FindFont(const uwstring& family, int16_t weight, bool italic) {
    return FontRegistry().FindFont(family, weight, italic);
}

bool IsFontRegistered(const uwstring& family) { return FontRegistry().IsFontRegistered(family); }

void ResetFontRegistry() { FontRegistry().Reset(); }

void SetGvxProperty(const uwstring& name, const uwstring& value) { FontRegistry().SetGvxProperty(name, value); }

void ApplyGvxProperties(const std::function<void(const uwstring&, const uwstring&)>& set) {
    // The loop runs over the registry's own vector, so set must not add a property: growth could
    // move the elements. A pair with an empty value is stored but not passed on.
    for (const auto& [name, value] : FontRegistry().GvxProperties())
        if (!name.isEmpty() && !value.isEmpty()) set(name, value);
}

// A size of 10.5 ends the key with "_10500". A null font gives an empty key.
uwstring MakeInstanceKey(TPRT_BaseFont* font, double size) {
    uwstring key;
    if (!font) return key;
    key.FromWindows1252(font->GetFontKey());
    key += u"_";
    key += uwstring::fromUTF8(std::to_string(RoundHalfAway(size * 1000.0)));
    return key;
}

void CollectDocumentFonts(TDRV_Document* document) {
    TPRTFontInfo& registry = FontRegistry();
    registry.EnsureInitialised();
    if (!document) return;
    // Includes retired fonts, because the document may have used one before it was replaced.
    const std::vector<TPRT_BaseFont*> fonts = registry.AllFonts();
    switch (document->GetKind()) {
        case TDRV_Document::PDF: {
            auto* pdf = dynamic_cast<IPDFFontDocument*>(document);
            if (!pdf) return;
            for (TPRT_BaseFont* font : fonts) {
                auto* resource = dynamic_cast<TPDFFont*>(font->FindResource(document));
                if (!resource) continue;
                // A font whose resource name the document already has is neither added nor
                // written.
                if (pdf->HasFontName(resource->ResourceName())) continue;
                pdf->AddFontObject(resource);
                font->WritePDFFont(pdf, resource);
            }
            break;
        }
        case TDRV_Document::PostScript: {
            auto* ps = dynamic_cast<IPSFontDocument*>(document);
            if (!ps) return;
            for (TPRT_BaseFont* font : fonts) {
                const std::optional<TFontUse> use = font->FindUse(document);
                if (!use) continue;
                // The font was used without a resource object, so it gets null; in the other case
                // a resource that is not a TPSFont is skipped.
                if (use->kind == TFontUse::PSWithoutResource)
                    font->WritePSResource(ps, nullptr);
                else if (auto* resource = dynamic_cast<TPSFont*>(use->resource))
                    font->WritePSResource(ps, resource);
            }
            break;
        }
        default:
            break;  // a GVX stream names its fonts itself
    }
}

}  // namespace qvt
