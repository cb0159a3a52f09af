// The image an output driver embeds, and the seam through which drivers reach the image
// registry (which lives above the drivers and registers itself when the library loads).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/uwstring.h"

namespace qvt {

// Image kinds as the registry types bytes (also the image type of the C interface).
enum TImageKind : int32_t {
    kImageNone = 0,
    kImageOther = 1,
    kImageBMP = 2,
    kImageJPEG = 3,
    kImagePNG = 4,
    kImageTIFF = 5,
    kImageEPS = 6,
};

// Image bytes are shared, not copied: a driver image keeps its registry bytes alive even
// when the registry is cleared while a document that embeds them is still open.
using TImageBytes = std::shared_ptr<const std::string>;

class TDRV_Image {
public:
    TDRV_Image() = default;
    TDRV_Image(const TDRV_Image&) = delete;
    TDRV_Image& operator=(const TDRV_Image&) = delete;
    virtual ~TDRV_Image() = default;

    // The bytes to embed; null when the image could not be read.
    virtual const std::string* GetData() const { return data.get(); }
    // One byte a pixel, or null.
    virtual const std::string* GetAlphaData() const { return alphaData.get(); }
    virtual std::string GetName() const { return name; }
    virtual void GetBoundingBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
        left = top = right = bottom = 0;
    }
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetBitsPerComponent() const = 0;
    virtual bool IsJpeg() const { return false; }
    virtual bool NeedsCmykInversion() const { return false; }
    // 0 CMYK, 1 RGB, anything else grey.
    virtual int32_t GetColorSpace() const { return 1; }

    int32_t kind = kImageNone;
    std::string name;
    TImageBytes data;
    TImageBytes alphaData;
};

// What the drivers ask of the image registry.
class IDRVImageRegistry {
public:
    virtual ~IDRVImageRegistry() = default;
    // The bytes and kind of an image: registered data, the host's data callback for "EXT:"
    // names, else a file found with the extension list. Null and kind 0 when missing.
    virtual TImageBytes LoadImageStream(const uwstring& partition, const uwstring& language, const uwstring& name,
                                        const uwstring& driverId, const uwstring& extensions, int32_t& kind) = 0;
    // Bytes the host registered under the upper-cased name, asking its data callback
    // (with name and second text) when they are not registered yet.
    virtual TImageBytes RequestNamedImage(const uwstring& name, int32_t& kind) = 0;
    // A driver image decoded from bytes; never null (an unreadable image has no data).
    virtual std::unique_ptr<TDRV_Image> MakeDriverImage(const TImageBytes& bytes, int32_t kind) = 0;
};

// The registry the library runs with; null until one registered itself.
IDRVImageRegistry* GetDriverImageRegistry();
// Returns the previous one (tests put it back).
IDRVImageRegistry* SetDriverImageRegistry(IDRVImageRegistry* registry);

}  // namespace qvt
