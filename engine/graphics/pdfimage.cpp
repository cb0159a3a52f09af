#include "graphics/pdfimage.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qvt {

namespace {

uint32_t BE16(const std::string& b, size_t p) {
    return (uint32_t{static_cast<uint8_t>(b[p])} << 8) | static_cast<uint8_t>(b[p + 1]);
}

uint32_t LE16(const std::string& b, size_t p) {
    return static_cast<uint8_t>(b[p]) | (uint32_t{static_cast<uint8_t>(b[p + 1])} << 8);
}

uint32_t LE32(const std::string& b, size_t p) { return LE16(b, p) | (LE16(b, p + 2) << 16); }

bool SizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool IsFrameMarker(uint8_t code) {
    return (code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7) || (code >= 0xC9 && code <= 0xCB) ||
           (code >= 0xCD && code <= 0xCF);
}

}  // namespace

TPDFImage::TPDFImage(const TImageBytes& bytes, int32_t imageKind, bool keepJpeg) {
    (void)keepJpeg;
    kind = imageKind;
    if (!bytes) return;
    switch (imageKind) {
        case kImageJPEG: ReadJpeg(bytes); break;
        case kImagePNG: ReadPng(*bytes); break;
        case kImageBMP: ReadBmp(*bytes); break;
        default: break;
    }
    if (!data) Clear();
}

void TPDFImage::Clear() {
    data.reset();
    alphaData.reset();
    width = height = bitsPerComponent = 0;
    colorSpace = 1;
    adobe = false;
}

void TPDFImage::GetBoundingBox(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
    left = 0;
    top = 0;
    right = width;
    bottom = height;
}

bool TPDFImage::HasTransparency() const {
    if (!alphaData) return false;
    return alphaData->find_first_not_of('\xFF') != std::string::npos;
}

void TPDFImage::ReadJpeg(const TImageBytes& bytes) {
    // JPEG is embedded as it is, whatever compression the layout asked for: only the frame
    // header is read, for size, depth and components.
    jpeg = true;
    const std::string& b = *bytes;
    const size_t n = b.size();
    if (n <= 3 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8) return;
    size_t p = 2;
    int events = 0;
    bool frame = false;
    int components = 0;
    while (events < 2 && p + 1 < n) {
        if (static_cast<uint8_t>(b[p]) != 0xFF) {
            ++p;
            continue;
        }
        while (p + 1 < n && static_cast<uint8_t>(b[p + 1]) == 0xFF) ++p;  // fill bytes
        if (p + 1 >= n) break;
        const uint8_t code = static_cast<uint8_t>(b[p + 1]);
        p += 2;
        if (code == 0x00) continue;  // a stuffed data byte, not a marker
        if (code == 0xD9) break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;
        if (p + 2 > n) break;
        const uint32_t length = BE16(b, p);
        if (length < 2) break;
        if (IsFrameMarker(code)) {
            if (p + 8 > n) break;
            bitsPerComponent = static_cast<uint8_t>(b[p + 2]);
            height = static_cast<int32_t>(BE16(b, p + 3));
            width = static_cast<int32_t>(BE16(b, p + 5));
            components = static_cast<uint8_t>(b[p + 7]);
            frame = true;
            ++events;
        } else if (code == 0xEE) {
            if (p + 7 <= n && strncasecmp(b.data() + p + 2, "ADOBE", 5) == 0) adobe = true;
            ++events;
        }
        // The length counts its own two bytes: the next marker starts right after the segment.
        p += length;
    }
    if (!frame || !SizeAllowed(width, height)) return;
    colorSpace = components < 2 ? 2 : (components <= 3 ? 1 : 0);
    data = bytes;
}

void TPDFImage::ReadPng(const std::string& bytes) {
    jpeg = false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return;
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return;
    }
    // RGBA whatever the file holds: palettes, grey, tRNS and interlacing are resolved by
    // libpng. 16-bit files are read as they are and narrowed here, since libpng's 8-bit
    // output would gamma-encode samples it takes as linear.
    const bool wide = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = wide ? PNG_FORMAT_LINEAR_RGB_ALPHA : PNG_FORMAT_RGBA;
    std::string rgba(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto rgb = std::make_shared<std::string>(pixels * 3, '\0');
    auto alpha = std::make_shared<std::string>(pixels, '\0');
    if (wide) {
        const auto* samples = reinterpret_cast<const uint16_t*>(rgba.data());
        auto narrow = [](uint32_t v) { return static_cast<char>((v + 128) / 257); };
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t a = samples[i * 4 + 3];
            for (int k = 0; k < 3; ++k) {
                // Linear output comes premultiplied by alpha.
                const uint32_t c = samples[i * 4 + k];
                (*rgb)[i * 3 + k] = narrow(a == 0 ? 0 : std::min<uint32_t>(65535, (c * 65535 + a / 2) / a));
            }
            (*alpha)[i] = narrow(a);
        }
    } else {
        for (size_t i = 0; i < pixels; ++i) {
            std::memcpy(rgb->data() + i * 3, rgba.data() + i * 4, 3);
            (*alpha)[i] = rgba[i * 4 + 3];
        }
    }
    bitsPerComponent = 8;
    colorSpace = 1;
    data = std::move(rgb);
    alphaData = std::move(alpha);
}

void TPDFImage::ReadBmp(const std::string& b) {
    jpeg = false;
    const size_t n = b.size();
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return;
    const uint64_t pixelOffset = LE32(b, 10);
    const uint32_t headerSize = LE32(b, 14);
    int64_t w = 0;
    int64_t h = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t paletteUsed = 0;
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        w = LE16(b, 18);
        h = LE16(b, 20);
        bits = LE16(b, 24);
        paletteEntry = 3;  // the old core header stores blue, green, red without a spare byte
    } else if (headerSize >= 40 && n >= 54) {
        w = static_cast<int32_t>(LE32(b, 18));
        h = static_cast<int32_t>(LE32(b, 22));
        bits = LE16(b, 28);
        compression = LE32(b, 30);
        paletteUsed = LE32(b, 46);
    } else {
        return;
    }
    // A negative height stores the rows top-down.
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (!SizeAllowed(w, h)) return;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return;
    if (compression == 3 && bits == 32) {
        // Bit fields are read only when they say what an uncompressed file means.
        if (n < 66 || LE32(b, 54) != 0x00FF0000 || LE32(b, 58) != 0x0000FF00 || LE32(b, 62) != 0x000000FF) return;
    } else if (compression != 0) {
        return;
    }
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 7) / 8;
    const uint64_t stride = (rowBytes + 3) / 4 * 4;
    if (pixelOffset > n || stride * static_cast<uint64_t>(h) > n - pixelOffset) return;

    // The palette follows the info header.
    uint8_t palette[256][3] = {};
    if (bits <= 8) {
        const uint32_t maximum = 1u << bits;
        const uint32_t count = (paletteUsed == 0 || paletteUsed > maximum) ? maximum : paletteUsed;
        const uint64_t start = 14 + static_cast<uint64_t>(headerSize) + (compression == 3 ? 12 : 0);
        if (start + count * paletteEntry > n) return;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t e = start + i * paletteEntry;
            palette[i][0] = static_cast<uint8_t>(b[e + 2]);
            palette[i][1] = static_cast<uint8_t>(b[e + 1]);
            palette[i][2] = static_cast<uint8_t>(b[e]);
        }
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    colorSpace = 1;
    auto rowAt = [&](int64_t y) {  // y counts from the top
        const int64_t stored = topDown ? y : h - 1 - y;
        return reinterpret_cast<const uint8_t*>(b.data()) + pixelOffset + static_cast<uint64_t>(stored) * stride;
    };
    if (bits == 1) {
        // Grey of one bit: 0 is black, 1 white. The palette says which index is which.
        auto light = [&](int i) { return palette[i][0] * 299 + palette[i][1] * 587 + palette[i][2] * 114 >= 128000; };
        const bool zero = light(0);
        const bool one = light(1);
        auto out = std::make_shared<std::string>(rowBytes * static_cast<uint64_t>(h), '\0');
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = rowAt(y);
            for (uint64_t i = 0; i < rowBytes; ++i) {
                const uint8_t v = row[i];
                uint8_t mapped;
                if (!zero && one) mapped = v;
                else if (zero && !one) mapped = static_cast<uint8_t>(~v);
                else mapped = zero ? 0xFF : 0x00;
                (*out)[static_cast<size_t>(y * static_cast<int64_t>(rowBytes) + static_cast<int64_t>(i))] =
                    static_cast<char>(mapped);
            }
        }
        bitsPerComponent = 1;
        colorSpace = 2;
        data = std::move(out);
        return;
    }
    auto out = std::make_shared<std::string>(static_cast<size_t>(w * h * 3), '\0');
    auto* dst = reinterpret_cast<uint8_t*>(out->data());
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = rowAt(y);
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* colour;
            uint8_t direct[3];
            switch (bits) {
                case 4: colour = palette[(x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4)]; break;
                case 8: colour = palette[row[x]]; break;
                default: {
                    const uint8_t* px = row + x * (bits / 8);
                    direct[0] = px[2];
                    direct[1] = px[1];
                    direct[2] = px[0];
                    colour = direct;
                }
            }
            std::memcpy(dst, colour, 3);
            dst += 3;
        }
    }
    bitsPerComponent = 8;
    data = std::move(out);
}

}  // namespace qvt
