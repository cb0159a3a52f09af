/*
 * Exercises the image registry, which finds picture bytes by partition, language, name and driver
 * and keeps them under a key. Two callbacks play the host: one answers with file paths and logs
 * the names it was asked for, the other registers bytes directly. They work on globals that the
 * fixture resets before each of its tests. The tests cover key building, the extension search, the
 * limits of the folder search and who keeps the bytes alive.
 */
#include "graphics/imagemanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/files.h"
#include "api/qvtypeset.h"
#include "tools.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The names are logged in the order asked, so a test can check the search order and also that no
// search took place.
struct ResolverLog {
    std::vector<std::u16string> asked;
    std::u16string answerFor;  // the candidate that exists
    std::u16string path;
} gResolver;

// An empty answer means not found. The returned pointer refers to gResolver.path, which must stay
// unchanged while the manager uses it.
const char16_t* Resolver(const char16_t*, const char16_t*, const char16_t* fileName, const char16_t*) {
    gResolver.asked.emplace_back(fileName);
    if (gResolver.asked.back() != gResolver.answerFor) return u"";
    return gResolver.path.c_str();
}

// Set by the fixture to its own manager, because the plain function below has no other way to
// reach it.
TImageManager* gManager = nullptr;
int gDataCalls = 0;

// The host answers by registering bytes under the key it is given, not by returning them. The
// counter shows whether the registry asked again.
void DataResolver(const char16_t* key, const char16_t*) {
    ++gDataCalls;
    gManager->SetImageData(uwstring(key), "PNGBYTES", 8, kImagePNG);
}

}  // namespace

TEST(ImageKeys, NameAndExtForms) {
    struct Case {
        const char16_t *partition, *language, *name, *driver, *key;
    } cases[] = {
        {u"system", u"de", u"logo.jpg", u"LYT", u"LYT_SYSTEM_DE_logo"},
        {u"system", u"", u"Logo", u"pdf", u"PDF_SYSTEM_Logo"},
        {u"system", u"de", u"EXT:C:\\img\\a.png", u"LYT", u"LYT_EXT_C:\\img\\a.png"},
        {u"system", u"de", u"ext:pic.png", u"PS", u"PS_EXT_pic.png"},
        {u"frame", u"", u"dir.v2/logo", u"PDF", u"PDF_FRAME_dir.v2/logo"},
    };
    // Driver, partition and language are put in capitals while the name keeps its case and loses
    // its extension. An "EXT:" name keeps its extension and leaves out partition and language. The
    // dot in "dir.v2/logo" belongs to a folder and cuts nothing off.
    for (const Case& c : cases)
        EXPECT_EQ(TImageManager::MakeKey(c.partition, c.language, c.name, c.driver), uwstring(c.key))
            << uwstring(c.name).ToUTF8();
    EXPECT_EQ(ImageKindFromExtension(u".JPEG"), kImageJPEG);
    EXPECT_EQ(ImageKindFromExtension(u".gif"), kImageOther);
    EXPECT_EQ(ImageKindFromExtension(u"tiff"), kImageTIFF);
}

// Keys fold alike under every library locale: an image registered under Turkish is found
// under English, which every XML append switches to.
TEST(ImageKeys, FoldAlikeUnderEveryLibraryLocale) {
    TImageManager manager;
    lyt_setlocale("tr_TR");
    const uwstring key = TImageManager::MakeKey(u"system", u"", u"invoice.png", u"PDF");
    EXPECT_EQ(key, uwstring(u"PDF_SYSTEM_invoice"));
    manager.SetImageData(key, "PNGBYTES", 8, kImagePNG);
    // Under Turkish rules "tif" would get a dotted capital and no longer match the known
    // extension.
    EXPECT_EQ(ImageKindFromExtension(u"tif"), kImageTIFF);
    lyt_setlocale("en_GB");
    manager.SetImageDataResolver([](const char16_t*, const char16_t*) {});  // registers nothing more
    int32_t kind = 0;
    EXPECT_NE(manager.RequestImageData(TImageManager::MakeKey(u"system", u"", u"invoice.png", u"PDF"), u"invoice.png", kind),
              nullptr);
    EXPECT_EQ(kind, kImagePNG);
}

class ImageRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDir("registry");
        gResolver = {};
        gManager = &manager;
        gDataCalls = 0;
    }
    std::string dir;
    TImageManager manager;
};

TEST_F(ImageRegistry, ResolverTriesTheListedExtensionsOnceAndKeepsTheBytes) {
    WriteBytes(dir + "/logo.bmp", "BMDATA");
    gResolver.answerFor = u"logo.bmp";
    // The buffer belongs to a temporary that lives until the end of this statement; assigning to
    // the u16string copies it in time.
    gResolver.path = uwstring((dir + "/logo.bmp").c_str()).getTerminatedBuffer();
    manager.SetImageResolver(Resolver);
    int32_t kind = -1;
    // The empty entry in the list is skipped, and "eps" is never asked for because "bmp" was found
    // before it.
    TImageBytes bytes = manager.LoadImageStream(u"system", u"", u"logo.png", u"PDF", u"jpg,,jpeg,bmp,eps", kind);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "BMDATA");
    EXPECT_EQ(kind, kImageBMP);
    // The name's own extension is never tried; the list stops at the first file found.
    EXPECT_EQ(gResolver.asked, (std::vector<std::u16string>{u"logo.jpg", u"logo.jpeg", u"logo.bmp"}));

    gResolver.asked.clear();
    // "logo.gif" and "logo.png" give the same key, so the stored bytes come back although "png" is
    // now the only extension listed.
    TImageBytes again = manager.LoadImageStream(u"system", u"", u"logo.gif", u"PDF", u"png", kind);
    EXPECT_EQ(again, bytes);
    EXPECT_TRUE(gResolver.asked.empty());

    uwstring resolved;
    // The name reported is the file that was found, not the one asked for.
    EXPECT_TRUE(manager.FindImage(u"system", u"", u"logo.jpg", u"PDF", resolved));
    EXPECT_EQ(resolved, uwstring(u"logo.bmp"));
    EXPECT_TRUE(manager.FindImageFile(u"system", u"", u"logo", u"PDF", resolved));
    EXPECT_EQ(resolved, uwstring(u"logo.bmp"));
    // A name given with an extension finds the image stored without it.
    resolved.remove();
    EXPECT_TRUE(manager.FindImageFile(u"system", u"", u"logo.png", u"PDF", resolved));
    EXPECT_EQ(resolved, uwstring(u"logo.bmp"));
    // The driver is part of the key, so what was stored for PDF is not found for PS.
    EXPECT_FALSE(manager.FindImageFile(u"system", u"", u"logo.png", u"PS", resolved));
}

TEST_F(ImageRegistry, EmptyFileIsMissing) {
    WriteBytes(dir + "/empty.png", "");
    gResolver.answerFor = u"empty.png";
    gResolver.path = uwstring((dir + "/empty.png").c_str()).getTerminatedBuffer();
    manager.SetImageResolver(Resolver);
    // Starts at a value that is no result, to show that a failed load sets the kind as well.
    int32_t kind = -1;
    EXPECT_FALSE(manager.LoadImageStream(u"system", u"", u"empty", u"PDF", u"png", kind));
    EXPECT_EQ(kind, kImageNone);
    EXPECT_EQ(manager.DataCount(), 0u);
}

TEST_F(ImageRegistry, EngineSearchStaysInsideItsFolders) {
    std::filesystem::create_directories(dir + "/frames/sub");
    WriteBytes(dir + "/frames/sub/pic.png", "PNG1");
    WriteBytes(dir + "/secret.png", "SECRET");
    // The frame path is shared by the whole library, so the old one is kept to be put back.
    const uwstring previous = GetFramePath();
    SetFramePath(uwstring((dir + "/frames").c_str()));
    int32_t kind = 0;
    // A backslash written elsewhere is a folder separator.
    TImageBytes found = manager.LoadImageStream(u"frame", u"", u"sub\\pic", u"PDF", u"png", kind);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "PNG1");
    // The file does exist one folder up, so an empty result here means the name was refused and
    // not that nothing was there.
    EXPECT_FALSE(manager.LoadImageStream(u"frame", u"", u"../secret", u"PDF", u"png", kind));
    EXPECT_FALSE(manager.LoadImageStream(u"frame", u"", u"sub\\..\\..\\secret", u"PDF", u"png", kind));
    EXPECT_FALSE(
        manager.LoadImageStream(u"frame", u"", uwstring((dir + "/secret").c_str()), u"PDF", u"png", kind));
    SetFramePath(previous);
}

// File names are case-sensitive: two pictures whose names differ only in case stay two.
TEST_F(ImageRegistry, NamesDifferingInCaseAreTwoPictures) {
    // Needs a case-sensitive file system; otherwise the second file would replace the first.
    std::filesystem::create_directories(dir + "/frames");
    WriteBytes(dir + "/frames/Logo.png", "UPPER");
    WriteBytes(dir + "/frames/logo.png", "LOWER");
    const uwstring previous = GetFramePath();
    SetFramePath(uwstring((dir + "/frames").c_str()));
    int32_t kind = 0;
    TImageBytes upper = manager.LoadImageStream(u"frame", u"", u"Logo.png", u"PDF", u"png", kind);
    TImageBytes lower = manager.LoadImageStream(u"frame", u"", u"logo.png", u"PDF", u"png", kind);
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, "UPPER");
    EXPECT_EQ(*lower, "LOWER");
    EXPECT_NE(manager.CreateImage(u"frame", u"", u"Logo.png", u"PDF", u"png"),
              manager.CreateImage(u"frame", u"", u"logo.png", u"PDF", u"png"));
    SetFramePath(previous);
}

TEST_F(ImageRegistry, ExtNamesAskTheHostOnce) {
    int32_t kind = 0;
    // With no host callback set there is nothing to find. That failure is not remembered, since
    // the same key succeeds below.
    EXPECT_FALSE(manager.LoadImageStream(u"system", u"", u"EXT:chart", u"PDF", u"png", kind));
    manager.SetImageDataResolver(DataResolver);
    TImageBytes bytes = manager.LoadImageStream(u"system", u"", u"ext:chart", u"PDF", u"png", kind);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "PNGBYTES");
    EXPECT_EQ(kind, kImagePNG);
    EXPECT_TRUE(manager.LoadImageStream(u"system", u"", u"ext:chart", u"PDF", u"png", kind));
    EXPECT_EQ(gDataCalls, 1);
    // A file named in another case is another file.
    EXPECT_TRUE(manager.LoadImageStream(u"system", u"", u"EXT:CHART", u"PDF", u"png", kind));
    EXPECT_EQ(gDataCalls, 2);
    uwstring resolved;
    // The partition differs, yet the image is found, because "EXT:" keys carry none.
    EXPECT_TRUE(manager.FindImageFile(u"x", u"", u"EXT:chart", u"PDF", resolved));
    EXPECT_EQ(resolved, uwstring(u"EXT:chart"));
}

TEST_F(ImageRegistry, DriverImageIsMadeOncePerKeyEvenWithoutData) {
    auto first = manager.CreateImage(u"system", u"", u"nowhere.png", u"PDF", u"png");
    // A picture that cannot be found still gets an image object, without data, and later requests
    // for its key share it.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetData(), nullptr);
    EXPECT_EQ(manager.CreateImage(u"SYSTEM", u"", u"nowhere", u"pdf", u"png"), first);
    EXPECT_NE(manager.CreateImage(u"system", u"", u"NOWHERE", u"PDF", u"png"), first);
    EXPECT_TRUE(manager.AddImageData(u"system", u"", u"inline.jpg", u"LYT", "JPEGDATA"));
    // "inline.jpg" and "inline.png" share one key. The second call is refused and the first bytes
    // stay.
    EXPECT_FALSE(manager.AddImageData(u"system", u"", u"inline.png", u"LYT", "OTHER"));
    int32_t kind = 0;
    TImageBytes bytes = manager.LoadImageStream(u"system", u"", u"inline", u"LYT", u"", kind);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "JPEGDATA");
    EXPECT_EQ(kind, kImageJPEG);
}

TEST_F(ImageRegistry, ClearKeepsBytesSomeoneHolds) {
    manager.SetImageData(u"logo", "ABC", 3, kImageJPEG);
    int32_t kind = 0;
    // Named images are found whatever the case: "Logo" finds "logo". The handle shares ownership,
    // so the bytes outlast Clear.
    TImageBytes held = manager.RequestNamedImage(u"Logo", kind);
    ASSERT_TRUE(held);
    manager.Clear();
    EXPECT_EQ(manager.DataCount(), 0u);
    EXPECT_EQ(*held, "ABC");
    // A null pointer registers nothing, even with a length of 5.
    manager.SetImageData(u"nothing", nullptr, 5, kImagePNG);
    EXPECT_EQ(manager.DataCount(), 0u);
}
