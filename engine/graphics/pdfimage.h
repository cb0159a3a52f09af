// A driver image built from registry bytes: JPEG passes through after its headers are read,
// PNG and BMP are decoded a row at a time straight into deflated samples, grey or RGB at the
// depth a PDF needs (PNG also into alpha, kept only when some pixel is not opaque). The
// decoded pixels never exist whole, so memory follows the compressed size. The bytes come
// from documents and hosts, so every size and offset is checked before it is used; an image
// that cannot be read has no data and throws nothing.
#pragma once

#include <cstdint>

#include "output/drvimage.h"

namespace qvt {

// Larger images are refused (no data): no allocation is sized from a file's header alone.
inline constexpr int64_t kMaxImagePixels = 100'000'000;
inline constexpr int32_t kMaxImageSide = 32'768;

class TPDFImage : public TDRV_Image {
public:
    // kind: the registry's image kind. JPEG data is always kept as it is (the PDF writer
    // embeds it unchanged); keepJpeg is accepted for callers that pass it.
    TPDFImage(const TImageBytes& bytes, int32_t kind, bool keepJpeg = true);

    void GetBoundingBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const override;
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t GetBitsPerComponent() const override { return bitsPerComponent; }
    bool IsJpeg() const override { return jpeg; }
    bool NeedsCmykInversion() const override { return jpeg && adobe && colorSpace == 0; }
    int32_t GetColorSpace() const override { return colorSpace; }

    // True when some alpha byte is below 255.
    bool HasTransparency() const;

    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 0;
    bool jpeg = false;
    bool adobe = false;
    int32_t colorSpace = 1;

private:
    void ReadJpeg(const TImageBytes& bytes);
    void ReadPng(const std::string& bytes);
    void ReadBmp(const std::string& bytes);
    void Clear();
};

}  // namespace qvt
