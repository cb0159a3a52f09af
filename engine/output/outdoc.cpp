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

}  // namespace qvt
