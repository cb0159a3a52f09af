#include "graphics/pdfimage.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

bool IsHuffmanFrame(uint8_t code) { return (code >= 0xC0 && code <= 0xC3) || (code >= 0xC5 && code <= 0xC7); }

// The processes every JPEG decoder of a printer or PostScript interpreter takes: baseline,
// extended sequential and progressive, Huffman or arithmetic coded. Lossless and
// hierarchical (differential) frames stop such a decoder, and with it the whole job.
bool IsPrintableFrame(uint8_t code) { return code == 0xC0 || code == 0xC1 || code == 0xC2 || code == 0xC9 || code == 0xCA; }

// The most blocks a decoder takes in one MCU of an interleaved scan.
constexpr uint32_t kMaxBlocksInMcu = 10;

// Whether a JPEG's segments are whole and its tables, frame and scans hold together, up to
// the end-of-image marker: a reader meeting a damaged table stops the whole print job.
bool JpegIntact(const std::string& b) {
    const size_t n = b.size();
    auto byte = [&](size_t p) { return static_cast<uint8_t>(b[p]); };
    if (n < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
    bool quantisation = false, huffman = false, frame = false, huffmanFrame = false, progressive = false,
         scan = false;
    // Per frame component: its id, its blocks in an MCU and its quantisation table.
    std::vector<uint8_t> componentIds, blocks, componentTables;
    uint32_t quantisationTables = 0;  // a bit per table id defined so far
    uint32_t huffmanTables[2] = {0, 0};  // the same for DC and AC Huffman tables
    size_t p = 2;
    for (;;) {
        // Bytes between segments are skipped up to the next marker, as decoders do.
        while (p < n && byte(p) != 0xFF) ++p;
        while (p < n && byte(p) == 0xFF) ++p;  // fill bytes
        if (p >= n) return false;
        const uint8_t code = byte(p++);
        if (code == 0xD9) return frame && scan;
        if (code == 0x00) continue;  // a stuffed byte outside a scan is stray too
        if (code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) return false;
        if (code == 0x01) continue;
        if (p + 2 > n) return false;
        const size_t length = BE16(b, p);
        if (length < 2 || p + length > n) return false;
        const size_t body = p + 2, end = p + length;
        if (code == 0xDB) {  // quantisation tables: precision and id, then 64 values
            for (size_t q = body; q < end;) {
                const uint8_t pq = byte(q) >> 4, tq = byte(q) & 0x0F;
                if (pq > 1 || tq > 3) return false;
                quantisationTables |= 1u << tq;
                q += 1 + 64 * (pq + 1u);
                if (q > end) return false;
            }
            quantisation = true;
        } else if (code == 0xC4) {  // Huffman tables: class and id, 16 counts, the values
            for (size_t q = body; q < end;) {
                if (q + 17 > end || (byte(q) >> 4) > 1 || (byte(q) & 0x0F) > 3) return false;
                // The codes of each length must fit in that length (none all ones).
                size_t values = 0, longest = 0;
                for (size_t k = 1; k <= 16; ++k)
                    if (byte(q + k)) longest = k;
                uint32_t codes = 0;
                for (size_t k = 1; k <= longest; ++k) {
                    values += byte(q + k);
                    codes += byte(q + k);
                    if (codes >= (1u << k)) return false;
                    codes <<= 1;
                }
                if (values > 256) return false;
                huffmanTables[byte(q) >> 4] |= 1u << (byte(q) & 0x0F);
                q += 17 + values;
                if (q > end) return false;
            }
            huffman = true;
        } else if (IsFrameMarker(code)) {
            if (frame || length < 8 || !IsPrintableFrame(code) || byte(body) != 8) return false;
            const size_t components = byte(body + 5);
            if (components == 0 || length != 8 + 3 * components) return false;
            for (size_t k = 0; k < components; ++k) {
                const uint8_t sampling = byte(body + 7 + 3 * k), table = byte(body + 8 + 3 * k);
                if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 0x0F) < 1 || (sampling & 0x0F) > 4 ||
                    table > 3)
                    return false;
                componentIds.push_back(byte(body + 6 + 3 * k));
                blocks.push_back(static_cast<uint8_t>((sampling >> 4) * (sampling & 0x0F)));
                componentTables.push_back(table);
            }
            frame = true;
            huffmanFrame = IsHuffmanFrame(code);
            progressive = code == 0xC2 || code == 0xCA;
        } else if (code == 0xDA) {  // a scan: its header, then entropy-coded data
            if (!frame || !quantisation || (huffmanFrame && !huffman)) return false;
            const size_t components = byte(body);
            if (components == 0 || components > 4 || length != 6 + 2 * components) return false;
            uint32_t mcuBlocks = 0, dcTablesUsed = 0, acTablesUsed = 0;
            for (size_t k = 0; k < components; ++k) {
                const uint8_t id = byte(body + 1 + 2 * k), tables = byte(body + 2 + 2 * k);
                dcTablesUsed |= 1u << (tables >> 4);
                acTablesUsed |= 1u << (tables & 0x0F);
                const auto at = std::find(componentIds.begin(), componentIds.end(), id);
                if (at == componentIds.end()) return false;
                if ((tables >> 4) > 3 || (tables & 0x0F) > 3) return false;
                const auto index = static_cast<size_t>(at - componentIds.begin());
                // A component whose quantisation table was never defined cannot be decoded.
                if (!(quantisationTables & (1u << componentTables[index]))) return false;
                mcuBlocks += blocks[index];
            }
            // A scan of one component has MCUs of one block whatever its sampling.
            if (components > 1 && mcuBlocks > kMaxBlocksInMcu) return false;
            const uint8_t ss = byte(body + 1 + 2 * components), se = byte(body + 2 + 2 * components),
                          approximation = byte(body + 3 + 2 * components);
            // Spectral selection and approximation as the frame's process allows them.
            const bool selection = progressive ? ss <= se && se <= 63 && (approximation >> 4) <= 13 &&
                                                     (approximation & 0x0F) <= 13
                                               : ss == 0 && se == 63 && approximation == 0;
            if (!selection) return false;
            // A Huffman table the scan decodes with must be defined; the decoder has standard
            // ones only for ids 0 and 1. DC refinement scans use none, AC scans no DC table.
            if (huffmanFrame) {
                const bool dc = ss == 0 && (approximation >> 4) == 0, ac = se > 0;
                const uint32_t missing = (dc ? dcTablesUsed & ~huffmanTables[0] : 0) |
                                         (ac ? acTablesUsed & ~huffmanTables[1] : 0);
                if (missing & ~3u) return false;
            }
            scan = true;
            p = end;
            // The data runs to the next marker that is neither a stuffed byte nor a restart.
            for (;;) {
                while (p < n && byte(p) != 0xFF) ++p;
                if (p + 1 >= n) return false;
                const uint8_t next = byte(p + 1);
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                    p += next == 0xFF ? 1 : 2;
                    continue;
                }
                break;
            }
            continue;
        }
        p = end;
    }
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
    deflated = false;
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
    // Alpha is kept only when some pixel is not opaque.
    return alphaData != nullptr;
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
    if (!JpegIntact(b)) {
        damaged = true;
        return;
    }
    if (!frame || !SizeAllowed(width, height)) return;
    colorSpace = components < 2 ? 2 : (components <= 3 ? 1 : 0);
    data = bytes;
}

namespace {

struct TPngSource {
    const std::string* bytes = nullptr;
    size_t at = 0;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
    if (length > source->bytes->size() - source->at) png_error(png, "truncated");
    std::memcpy(out, source->bytes->data() + source->at, length);
    source->at += length;
}

void PngWarning(png_structp, png_const_charp) {}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What the decoder keeps across libpng's long jump: nothing here lives in a register.
struct TPngDecode {
    TPngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> rows;
    std::vector<png_bytep> pointers;
    std::vector<char> colourRow;
    std::vector<char> alphaRow;
    TDeflater colour;
    TDeflater alpha;
    bool translucent = false;

    ~TPngDecode() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

void TPDFImage::ReadPng(const std::string& bytes) {
    // The samples are taken as stored and narrowed to the depth a PDF needs: no gamma or
    // colour conversion, so a 16-bit file prints like its 8-bit twin whatever colour
    // encoding it declares. Pixels go into the deflaters a row at a time (interlaced files
    // need the whole image first).
    jpeg = false;
    auto d = std::make_unique<TPngDecode>();
    d->source.bytes = &bytes;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!d->png) return;
    d->info = png_create_info_struct(d->png);
    if (!d->info) return;
    TPngDecode* const state = d.get();
    if (setjmp(png_jmpbuf(state->png))) return;
    png_set_read_fn(state->png, &state->source, ReadPngBytes);
    png_set_user_limits(state->png, kMaxImageSide, kMaxImageSide);
    png_read_info(state->png, state->info);
    const png_uint_32 w = png_get_image_width(state->png, state->info);
    const png_uint_32 h = png_get_image_height(state->png, state->info);
    if (!SizeAllowed(w, h)) return;
    const int type = png_get_color_type(state->png, state->info);
    const int depth = png_get_bit_depth(state->png, state->info);
    const bool transparency = png_get_valid(state->png, state->info, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_scale_16(state->png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state->png);
    if (transparency) {
        png_set_tRNS_to_alpha(state->png);
        if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(state->png);
    }
    const int passes = png_set_interlace_handling(state->png);
    png_read_update_info(state->png, state->info);
    const int channels = png_get_channels(state->png, state->info);
    const int outDepth = png_get_bit_depth(state->png, state->info);
    const size_t rowBytes = png_get_rowbytes(state->png, state->info);
    const bool hasAlpha = channels == 2 || channels == 4;
    const int colours = hasAlpha ? channels - 1 : channels;
    if ((colours != 1 && colours != 3) || (hasAlpha && outDepth != 8)) return;
    if (passes > 1) {
        state->rows.resize(rowBytes * h);
        state->pointers.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) state->pointers[y] = state->rows.data() + rowBytes * y;
        png_read_image(state->png, state->pointers.data());
    } else {
        state->rows.resize(rowBytes);
    }
    if (hasAlpha) {
        state->colourRow.resize(static_cast<size_t>(w) * colours);
        state->alphaRow.resize(w);
    }
    for (png_uint_32 y = 0; y < h; ++y) {
        png_bytep row = state->rows.data();
        if (passes > 1) row += rowBytes * y;
        else png_read_row(state->png, row, nullptr);
        if (!hasAlpha) {
            state->colour.Add(reinterpret_cast<const char*>(row), rowBytes);
            continue;
        }
        for (png_uint_32 x = 0; x < w; ++x) {
            const png_bytep px = row + static_cast<size_t>(x) * channels;
            std::memcpy(state->colourRow.data() + static_cast<size_t>(x) * colours, px, colours);
            state->alphaRow[x] = static_cast<char>(px[colours]);
            if (px[colours] != 0xFF) state->translucent = true;
        }
        state->colour.Add(state->colourRow.data(), state->colourRow.size());
        state->alpha.Add(state->alphaRow.data(), state->alphaRow.size());
    }
    std::string colourBytes, alphaBytes;
    if (!state->colour.Finish(colourBytes)) return;
    if (state->translucent && !state->alpha.Finish(alphaBytes)) return;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    bitsPerComponent = outDepth;
    colorSpace = colours == 1 ? 2 : 1;
    deflated = true;
    data = std::make_shared<const std::string>(std::move(colourBytes));
    // An opaque image keeps no alpha.
    if (state->translucent) alphaData = std::make_shared<const std::string>(std::move(alphaBytes));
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
    TDeflater out;
    if (bits == 1) {
        // Grey of one bit: 0 is black, 1 white. The palette says which index is which.
        auto light = [&](int i) { return palette[i][0] * 299 + palette[i][1] * 587 + palette[i][2] * 114 >= 128000; };
        const bool zero = light(0);
        const bool one = light(1);
        std::string mapped(rowBytes, '\0');
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = rowAt(y);
            for (uint64_t i = 0; i < rowBytes; ++i) {
                const uint8_t v = row[i];
                uint8_t m;
                if (!zero && one) m = v;
                else if (zero && !one) m = static_cast<uint8_t>(~v);
                else m = zero ? 0xFF : 0x00;
                mapped[i] = static_cast<char>(m);
            }
            out.Add(mapped);
        }
        bitsPerComponent = 1;
        colorSpace = 2;
    } else {
        std::string rgb(static_cast<size_t>(w) * 3, '\0');
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = rowAt(y);
            auto* dst = reinterpret_cast<uint8_t*>(rgb.data());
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
            out.Add(rgb);
        }
        bitsPerComponent = 8;
    }
    std::string deflatedBytes;
    if (!out.Finish(deflatedBytes)) return;
    deflated = true;
    data = std::make_shared<const std::string>(std::move(deflatedBytes));
}

}  // namespace qvt
