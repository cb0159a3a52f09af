/*
 * Checks TPDFImage by feeding it fixture files and inspecting what it would hand on for embedding.
 * BMP and PNG cases inflate the stored data, widen it to RGB and compare it with reference bytes
 * kept beside each fixture. JPEG cases look at the header values and at whether the original bytes
 * pass through or the image is left out. The remaining tests use broken, mislabelled or hand-built
 * input and expect null data. Tests that need fixture files share a base class that stops them
 * when the fixture directory is unavailable.
 */
#include "graphics/pdfimage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TImageBytes Load(const std::string& file) {
    return std::make_shared<const std::string>(ReadBytes(ImageFixtureDir() + "/" + file));
}

// The last dot becomes an underscore so that fixtures differing only in extension keep separate
// references: grey.png with ".rgb" gives grey_png.rgb. The name must contain a dot, because the
// result of rfind is used as an index unchecked.
std::string Expected(const std::string& file, const char* suffix) {
    std::string stem = file;
    stem[stem.rfind('.')] = '_';
    return ReadBytes(ImageFixtureDir() + "/" + stem + suffix);
}

// The caller must know the inflated size beforehand. A failed read is reported without ending the
// test, and the string keeps its full size, so later indexing stays in range.
std::string Inflated(const std::string& deflated, size_t size) {
    std::string bytes(size, '\0');
    TInflater in(deflated);
    EXPECT_TRUE(in.Read(bytes.data(), size));
    return bytes;
}

// One-bit rows (MSB first, rows padded to bytes) as RGB bytes of 0 and 255.
std::string UnpackBits(const std::string& bits, int width, int height) {
    std::string rgb;
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // For width 10 a row takes 2 bytes, so x = 9 in row 1 reads byte 1 * 2 + 1 = 3 and
            // shifts it by 7 - 1 = 6.
            const bool on = (static_cast<uint8_t>(bits[static_cast<size_t>(y * rowBytes + x / 8)]) >> (7 - x % 8)) & 1;
            rgb.append(3, on ? '\xFF' : '\0');
        }
    return rgb;
}

}  // namespace

class ImageFixtures : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test tries to load files
    // from an empty path.
    void SetUp() override { ASSERT_FALSE(ImageFixtureDir().empty()) << "the PIL fixture script failed"; }
};

struct DecodeCase {
    const char* file;
    int32_t kind;
    int tolerance;  // per component
};

class DecodesLikePIL : public ImageFixtures, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodesLikePIL, PixelsAndAlpha) {
    const DecodeCase& c = GetParam();
    TPDFImage image(Load(c.file), c.kind);
    ASSERT_NE(image.GetData(), nullptr) << c.file;
    EXPECT_FALSE(image.IsJpeg());
    EXPECT_TRUE(image.IsDeflated());
    const std::string expected = Expected(c.file, ".rgb");
    const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    // Fatal because the comparison loop below indexes the actual pixels by the size of the
    // expected ones.
    ASSERT_EQ(pixels * 3, expected.size());
    std::string actual;
    if (image.GetBitsPerComponent() == 1) {
        EXPECT_EQ(image.GetColorSpace(), 2);
        actual = UnpackBits(Inflated(*image.GetData(), (image.GetWidth() + 7) / 8 * image.GetHeight()), image.GetWidth(),
                            image.GetHeight());
    } else {
        EXPECT_EQ(image.GetBitsPerComponent(), 8);
        const bool grey = image.GetColorSpace() == 2;
        const std::string samples = Inflated(*image.GetData(), pixels * (grey ? 1 : 3));
        // A grey sample is repeated for red, green and blue, so both layouts end up with three
        // bytes per pixel like the reference.
        for (char v : samples) actual.append(grey ? 3 : 1, v);
    }
    // Both bytes go through uint8_t first: with a signed char, 0xFF and 0x00 would differ by 1
    // instead of 255 and could slip under the tolerance.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_LE(std::abs(int(uint8_t(actual[i])) - int(uint8_t(expected[i]))), c.tolerance) << c.file << " byte " << i;
    if (c.kind == kImagePNG) {
        // Alpha is kept only when some pixel is not opaque.
        const std::string alpha = Expected(c.file, ".a");
        if (alpha.find_first_not_of('\xFF') == std::string::npos) {
            EXPECT_EQ(image.GetAlphaData(), nullptr) << c.file;
        } else {
            ASSERT_NE(image.GetAlphaData(), nullptr) << c.file;
            // Alpha is one byte per pixel and must match exactly; the tolerance covers colour
            // only.
            EXPECT_EQ(Inflated(*image.GetAlphaData(), pixels), alpha) << c.file;
        }
    }
}

// Only the 16-bit grey case may be off by one per component, since its samples are reduced to 8
// bits.
INSTANTIATE_TEST_SUITE_P(Images, DecodesLikePIL,
                         ::testing::Values(DecodeCase{"bmp1.bmp", kImageBMP, 0}, DecodeCase{"bmp1inv.bmp", kImageBMP, 0},
                                           DecodeCase{"bmp4.bmp", kImageBMP, 0}, DecodeCase{"bmp8.bmp", kImageBMP, 0},
                                           DecodeCase{"bmp24.bmp", kImageBMP, 0}, DecodeCase{"bmp32.bmp", kImageBMP, 0},
                                           DecodeCase{"bmptopdown.bmp", kImageBMP, 0},
                                           DecodeCase{"pal_trns.png", kImagePNG, 0}, DecodeCase{"grey.png", kImagePNG, 0},
                                           DecodeCase{"grey16.png", kImagePNG, 1},
                                           DecodeCase{"rgba_opaque.png", kImagePNG, 0},
                                           DecodeCase{"interlaced.png", kImagePNG, 0}));

TEST_F(ImageFixtures, LargeOneBitPngStaysSmall) {
    // 4000 x 4000 pixels of one bit: kept at that depth and deflated, not as 64 MB of RGB
    // and alpha.
    TPDFImage image(Load("grey1_large.png"), kImagePNG);
    ASSERT_NE(image.GetData(), nullptr);
    EXPECT_EQ(image.GetBitsPerComponent(), 1);
    EXPECT_EQ(image.GetColorSpace(), 2);
    EXPECT_LT(image.GetData()->size(), 100'000u);
    EXPECT_EQ(image.GetAlphaData(), nullptr);
    // 4000 pixels at one bit are 500 bytes a row, 2,000,000 bytes in all, so the size limit above
    // can only be met by compressed data.
    const std::string rows = Inflated(*image.GetData(), 500 * 4000);
    // Every byte must be 0xF0, that is four white pixels followed by four black ones.
    EXPECT_EQ(rows.find_first_not_of('\xF0'), std::string::npos);
}

TEST_F(ImageFixtures, PngWithoutAlphaIsOpaqueAndTransparencyIsSeen) {
    TPDFImage grey(Load("grey.png"), kImagePNG);
    EXPECT_FALSE(grey.HasTransparency());
    TPDFImage palette(Load("pal_trns.png"), kImagePNG);
    EXPECT_TRUE(palette.HasTransparency());
}

struct JpegCase {
    const char* file;
    int32_t colorSpace;
    bool inverted;
};

class JpegHeaders : public ImageFixtures, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegHeaders, PassThroughWithSizeAndColourSpace) {
    const JpegCase& c = GetParam();
    // Kept in a local so that its address can be compared with what the image returns.
    TImageBytes bytes = Load(c.file);
    TPDFImage image(bytes, kImageJPEG, false);
    ASSERT_NE(image.GetData(), nullptr);
    // The same bytes, not a copy: JPEG is embedded unchanged.
    EXPECT_EQ(image.GetData(), bytes.get());
    EXPECT_TRUE(image.IsJpeg());
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 8);
    EXPECT_EQ(image.GetBitsPerComponent(), 8);
    EXPECT_EQ(image.GetColorSpace(), c.colorSpace);
    EXPECT_EQ(image.NeedsCmykInversion(), c.inverted);
}

INSTANTIATE_TEST_SUITE_P(Images, JpegHeaders,
                         ::testing::Values(JpegCase{"rgb.jpg", 1, false}, JpegCase{"grey.jpg", 2, false},
                                           JpegCase{"cmyk.jpg", 0, true}, JpegCase{"progressive.jpg", 1, false},
                                           JpegCase{"stray.jpg", 1, false}));

TEST_F(ImageFixtures, JpegDamagedInAnyPartIsLeftOut) {
    for (const char* file : {"cut_dqt.jpg", "cut_dht.jpg", "cut_sof.jpg", "cut_sos.jpg", "cut_scan.jpg"}) {
        TPDFImage image(Load(file), kImageJPEG);
        EXPECT_EQ(image.GetData(), nullptr) << file;
        EXPECT_TRUE(image.damaged) << file;
    }
    // An intact file as a control: the flag must not be set for every JPEG.
    TPDFImage intact(Load("rgb.jpg"), kImageJPEG);
    EXPECT_FALSE(intact.damaged);
}

// Whole files a printer's JPEG decoder stops on, and the job with it.
TEST_F(ImageFixtures, JpegOfAKindPrintersRefuseIsLeftOut) {
    for (const char* file : {"refused_lossless.jpg", "refused_differential.jpg", "refused_12bit.jpg",
                             "refused_48blocks.jpg", "refused_noscan.jpg"}) {
        TPDFImage image(Load(file), kImageJPEG);
        EXPECT_EQ(image.GetData(), nullptr) << file;
        EXPECT_TRUE(image.damaged) << file;
    }
}

TEST_F(ImageFixtures, DamagedAndOversizedFilesGiveNoImage) {
    // The last two entries are files other tests load successfully; here they are passed with a
    // kind that does not match their content, and that alone must yield no image.
    const std::pair<const char*, int32_t> cases[] = {
        {"broken_short.bmp", kImageBMP},  {"broken_offset.bmp", kImageBMP}, {"broken_huge.bmp", kImageBMP},
        {"broken_trunc.png", kImagePNG},  {"broken_huge.png", kImagePNG},   {"broken.jpg", kImageJPEG},
        {"rgb.jpg", kImagePNG},           {"grey.png", kImageTIFF},
    };
    for (const auto& [file, kind] : cases) {
        TPDFImage image(Load(file), kind);
        EXPECT_EQ(image.GetData(), nullptr) << file;
        // The size must be zero as well, so a caller never sees dimensions without pixels.
        EXPECT_EQ(image.GetWidth(), 0) << file;
        EXPECT_EQ(image.GetHeight(), 0) << file;
    }
    TPDFImage none(nullptr, kImagePNG);
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST(DriverImage, BitmapHeaderEdgesAreBoundsChecked) {
    // A palette bitmap whose palette would lie past the end, and one with a bit count the
    // reader does not know: both without data.
    std::string header = "BM";
    header.append(8, '\0');
    // The explicit lengths are needed because the literals contain zero bytes, at which a plain C
    // string would end.
    header += std::string("\x36\x00\x00\x00", 4);      // pixel offset 54
    header += std::string("\x28\x00\x00\x00", 4);      // info header 40
    header += std::string("\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x08\x00", 12);  // 2 x 2, 8 bits
    header.append(54 - header.size(), '\0');
    // Two rows of 2 pixels, each padded to 4 bytes, make 8 bytes, so the pixel data is complete.
    // The 256-entry palette implied by 8 bits would need 1024 bytes from offset 54, but the file
    // ends at 62.
    header.append(8, '\x01');
    TPDFImage noPalette(std::make_shared<const std::string>(header), kImageBMP);
    EXPECT_EQ(noPalette.GetData(), nullptr);
    std::string odd = header;
    // Offset 28 is the low byte of the bit count. At 16 bits the rows still take 4 bytes each, so
    // the pixel data fits and the depth is what gets refused.
    odd[28] = 16;
    TPDFImage sixteen(std::make_shared<const std::string>(odd), kImageBMP);
    EXPECT_EQ(sixteen.GetData(), nullptr);
}
