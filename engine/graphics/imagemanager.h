// The image registry: the bytes of every image the engine used, under a key of driver id,
// partition, language and name; found through the host's resolver or the engine's search
// folders, or made by the host's data callback. Driver images are built once per key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "api/uwstring.h"
#include "graphics/pdfimage.h"
#include "output/drvimage.h"
#include "output/imagelookup.h"

namespace qvt {

// The host's callbacks, as the C interface installs them.
using TImageResolverFn = const char16_t* (*)(const char16_t* partition, const char16_t* language,
                                              const char16_t* fileName, const char16_t* extensions);
using TImageDataResolverFn = void (*)(const char16_t* key, const char16_t* name);

struct TImageData {
    TImageBytes bytes;
    int32_t kind = kImageNone;
    uwstring extension;  // with its dot; empty for bytes the host registered
};

// The kind an extension (with or without its dot) stands for.
int32_t ImageKindFromExtension(const uwstring& extension);

class TImageManager : public IDRVImageRegistry, public TImageFileFinder {
public:
    TImageManager() = default;
    TImageManager(const TImageManager&) = delete;
    TImageManager& operator=(const TImageManager&) = delete;
    ~TImageManager() override = default;

    // --- keys ---
    static bool IsExtName(const uwstring& name);
    // The "EXT:" form for such names, else the name form (name without its extension).
    static uwstring MakeKey(const uwstring& partition, const uwstring& language, const uwstring& name,
                            const uwstring& driverId);
    static uwstring MakeNameKey(const uwstring& partition, const uwstring& language, const uwstring& name,
                                const uwstring& driverId, bool keepExtension);

    // --- host side ---
    void SetImageResolver(TImageResolverFn resolver) { imageResolver = resolver; }
    void SetImageDataResolver(TImageDataResolverFn resolver) { dataResolver = resolver; }
    // Registers (or replaces) bytes under the key, found again in any case; null bytes
    // register nothing.
    void SetImageData(const uwstring& key, const char* bytes, int64_t length, int32_t kind);
    // Forgets every entry. Bytes a driver image or an open document still holds stay alive.
    void Clear();

    // --- lookups ---
    TImageBytes RequestImageData(const uwstring& key, const uwstring& name, int32_t& kind);
    uwstring ResolveImagePath(const uwstring& partition, const uwstring& language, const uwstring& name,
                              const uwstring& extensions);
    TImageBytes LoadImageStream(const uwstring& partition, const uwstring& language, const uwstring& name,
                                const uwstring& driverId, const uwstring& extensions, int32_t& kind) override;
    bool AddImageData(const uwstring& partition, const uwstring& language, const uwstring& name,
                      const uwstring& driverId, const std::string& bytes);
    std::shared_ptr<TPDFImage> CreateImage(const uwstring& partition, const uwstring& language, const uwstring& name,
                                           const uwstring& driverId, const uwstring& extensions);
    bool FindImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                       const uwstring& driverId, uwstring& resolvedName) override;
    bool FindImage(const uwstring& partition, const uwstring& language, const uwstring& name,
                   const uwstring& driverId, uwstring& resolvedName);
    bool FindOrLoadImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                             const uwstring& driverId, uwstring& resolvedName) override {
        return FindImage(partition, language, name, driverId, resolvedName);
    }

    // --- the drivers' seam ---
    TImageBytes RequestNamedImage(const uwstring& name, int32_t& kind) override;
    std::unique_ptr<TDRV_Image> MakeDriverImage(const TImageBytes& bytes, int32_t kind) override;

    size_t DataCount() const { return dataList.size(); }

private:
    const TImageData* FindData(const uwstring& key) const;
    // The engine's own search: names from documents stay inside the search folders.
    static uwstring SearchEngineFolders(const uwstring& partition, const uwstring& language, const uwstring& name);

    TImageResolverFn imageResolver = nullptr;
    TImageDataResolverFn dataResolver = nullptr;
    // Keyed by the key (its folder part upper-cased, its file name as written); nothing
    // holds an iterator across a host callback.
    std::map<std::u16string, TImageData> dataList;
    // The upper-cased key of each entry the host registered, to its key in dataList.
    std::map<std::u16string, std::u16string> hostKeys;
    std::map<std::u16string, std::shared_ptr<TPDFImage>> imageList;
};

// The library's one registry (registered as the drivers' registry and file finder).
TImageManager& ImageManager();

}  // namespace qvt
