#include "output/outdoc.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fonts/fontbase.h"

namespace qvt {

TDRV_Document::TDRV_Document() : fontInstances(500) {}

TDRV_Document::~TDRV_Document() {
    // Each resource unregisters itself while it is deleted, so take them out first.
    std::vector<TDRV_Font*> resources;
    fontInstances.GetValues(resources);
    fontInstances.Clear();
    for (TDRV_Font* resource : resources) {
        if (resource && resource != NoFontResource()) delete resource;
    }
}

void TDRV_Document::AddFontResource(TDRV_Font* resource) {
    if (resource) fontInstances.Put(resource, resource);
}

void TDRV_Document::ForgetFontResource(TDRV_Font* resource) { fontInstances.Remove(resource); }

std::string TDRV_Document::ClaimFontName(const std::string& wanted, const std::string& encoding) {
    // Cut to the longest name a font may carry, the suffix that makes it unique included.
    auto claim = [&](const std::string& suffix) {
        const std::string name =
            wanted.substr(0, kMaxFontNameBytes - std::min(suffix.size(), kMaxFontNameBytes)) + suffix;
        return fontNames.insert(name).second ? std::optional<std::string>(name) : std::nullopt;
    };
    if (auto name = claim("")) return *name;
    const std::string suffix = "_" + encoding;
    const bool hasEncoding =
        wanted.size() >= suffix.size() && wanted.compare(wanted.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!encoding.empty() && !hasEncoding)
        if (auto name = claim(suffix)) return *name;
    for (int32_t n = 2;; ++n)
        if (auto name = claim("_" + std::to_string(n))) return *name;
}

}  // namespace qvt
