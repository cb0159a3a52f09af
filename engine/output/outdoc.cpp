#include "output/outdoc.h"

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
    if (fontNames.insert(wanted).second) return wanted;
    const std::string suffix = "_" + encoding;
    const bool hasEncoding =
        wanted.size() >= suffix.size() && wanted.compare(wanted.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (!encoding.empty() && !hasEncoding && fontNames.insert(wanted + suffix).second) return wanted + suffix;
    for (int32_t n = 2;; ++n)
        if (fontNames.insert(wanted + "_" + std::to_string(n)).second) return wanted + "_" + std::to_string(n);
}

}  // namespace qvt
