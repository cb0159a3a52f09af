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
    // One byte a pixel, or null (an opaque image has none).
    virtual const std::string* GetAlphaData() const { return alphaData.get(); }
    // Decoded pixels are kept deflated (zlib), rows from the top packed at the bits per
    // component, and alpha likewise: a PDF takes them as they are, other writers inflate
    // them a piece at a time. JPEG data is never deflated.
    virtual bool IsDeflated() const { return deflated; }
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
    bool deflated = false;
    // The bytes are of the image's kind but damaged: the image is left out (no data), and
    // the driver says so rather than passing on bytes that stop a printer.
    bool damaged = false;
};

// Deflates bytes handed over a piece at a time, so that whole pixel buffers never exist.
class TDeflater {
public:
    TDeflater();
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    ~TDeflater();
    void Add(const char* bytes, size_t length);
    void Add(const std::string& bytes) { Add(bytes.data(), bytes.size()); }
    // The zlib stream; false when zlib failed (the result is then unusable).
    bool Finish(std::string& result);

private:
    void Run(int flush);
    struct TState;
    std::unique_ptr<TState> state;
    std::string out;
    bool ok = true;
};

// Reads zlib data back a piece at a time.
class TInflater {
public:
    explicit TInflater(const std::string& deflated);
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    ~TInflater();
    // Fills exactly length bytes; false when the data ends early or is damaged.
    bool Read(char* bytes, size_t length);

private:
    struct TState;
    std::unique_ptr<TState> state;
    bool ok = true;
};

// The drivers' report of an image left out as damaged.
uwstring DamagedImageMessage(const uwstring& name);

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
