/*
 * Keeps one process-wide pointer to the registered finder and forwards both lookups to it, so
 * drivers can find image files without depending on the registry.
 */
#include "output/imagelookup.h"

namespace qvt {

namespace {
TImageFileFinder* gFinder = nullptr;
}

void SetImageFileFinder(TImageFileFinder* finder) { gFinder = finder; }

TImageFileFinder* GetImageFileFinder() { return gFinder; }

bool FindImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                   const uwstring& system, uwstring& path) {
    // The null check comes first: without a finder the result is false and path stays untouched.
    return gFinder && gFinder->FindImageFile(partition, language, name, system, path);
}

bool FindOrLoadImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                         const uwstring& system, uwstring& path) {
    return gFinder && gFinder->FindOrLoadImageFile(partition, language, name, system, path);
}

}  // namespace qvt
