// How a driver finds an image's file without knowing the image registry above it: the
// registry registers itself as the finder when it starts; with none registered nothing is
// found.
#pragma once

#include "api/uwstring.h"

namespace qvt {

class TImageFileFinder {
public:
    virtual ~TImageFileFinder() = default;
    // True and the file's path when the image is registered under system, partition,
    // language and name; path unchanged otherwise.
    virtual bool FindImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                               const uwstring& system, uwstring& path) = 0;
    // The same, loading the image first when it is not registered yet.
    virtual bool FindOrLoadImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                                     const uwstring& system, uwstring& path) {
        return FindImageFile(partition, language, name, system, path);
    }
};

// Not owned; nullptr removes the finder.
void SetImageFileFinder(TImageFileFinder* finder);
TImageFileFinder* GetImageFileFinder();

bool FindImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                   const uwstring& system, uwstring& path);
bool FindOrLoadImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                         const uwstring& system, uwstring& path);

}  // namespace qvt
