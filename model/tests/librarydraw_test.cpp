// The shipped table library drawn for real: every entry's 30 and 80 px thumbnails
// through the Qt canvas, offscreen, with the size overlay on resizable objects.
// Writes a PNG contact sheet of the large thumbnails into the build folder.

#include "fakeevent.h"

#include "core/paths.h"
#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/tablelibrary.h"
#include "model/tables.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

using namespace qv;
using namespace qv::Testing;

namespace {

// QGuiApplication keeps references to argc and argv, so they are static like the application
// itself. It is created on the first call and shared by later ones.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "model_librarydraw_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication a(argc, argv);
    return a;
}

// An in-memory thumbnail list for one square size that keeps the images by name, so the test can
// inspect their pixels.
class Thumbs : public IQVThumbnailList {
public:
    explicit Thumbs(int32_t size) : Size(size) {}
    int32_t Width() const override { return Size; }
    int32_t Height() const override { return Size; }
    bool HasImage(const std::string& name) const override { return Images.count(name) != 0; }
    void AddImage(const std::string& name, const IQVBitmapPtr& image) override { Images[name] = image; }
    void RenameImage(const std::string&, const std::string&) override {}
    void RemoveImage(const std::string& name) override { Images.erase(name); }
    int32_t Size;
    std::map<std::string, IQVBitmapPtr> Images;
};

// Pixels that are neither transparent nor the background white.
int inkPixels(const IQVBitmapPtr& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const TQVColor c = b->GetPixel(x, y);
            // The top byte is alpha. Nearly transparent pixels are left out as well: 0x30000000
            // does not count, 0xFF000000 does, and opaque white 0xFFFFFFFF does not.
            if ((c >> 24) > 0x40 && (c & 0xFFFFFF) != 0xFFFFFF)
                ++n;
        }
    return n;
}

class LibraryDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Qt application has to exist before anything is drawn, so it comes ahead of the
        // graphics factory.
        app();
        InitGraphicsFactory();
        InitDrawingObjects();
        FreeTableStyleManager();
        RegisterGroupElements();
        scope = std::make_unique<EventFixtureScope>();
    }
    void TearDown() override
    {
        // The event scope ends before the table styles are freed, the reverse of the order in
        // SetUp.
        scope.reset();
        FreeTableStyleManager();
    }
    std::unique_ptr<EventFixtureScope> scope;
};

} // namespace

TEST_F(LibraryDrawing, EveryShippedEntryHasBothThumbnailsAndResizableOnesTheOverlay)
{
    // Declared before the library, whose callback holds a reference to it, so it is destroyed
    // later. The callback notes each list under its pixel size, which is how the test gets at the
    // images.
    std::map<int32_t, std::shared_ptr<Thumbs>> lists;
    TTableLibrary lib([&](int32_t size) {
        auto l = std::make_shared<Thumbs>(size);
        lists[size] = l;
        return l;
    });
    ASSERT_NE(lib.Fso_Img30, nullptr) << "size_overlay_30.png ships";
    ASSERT_NE(lib.Fso_Img80, nullptr) << "size_overlay_80.png ships";
    EXPECT_EQ(lib.Fso_Img30->GetWidth(), 30u);
    EXPECT_EQ(lib.Fso_Img80->GetWidth(), 80u);

    lib.ReadTablesXML(GetInstallConfigPath("objects.xml"), false);
    ASSERT_GT(lib.Count(), 15);
    // Despite its name, this one call has to leave an image for each entry in both the 30 and the
    // 80 px list.
    lib.GetThumbnails_Small("ALL");
    ASSERT_EQ(lists.count(30), 1u);
    ASSERT_EQ(lists.count(80), 1u);
    Thumbs& small = *lists[30];
    Thumbs& large = *lists[80];

    // Rounds up so that a partly filled last row gets its space: 16 entries in 6 columns give (16
    // + 5) / 6 = 3 rows. A cell is 84 px, an 80 px thumbnail with 2 px on each side.
    const int32_t cols = 6, rows = (lib.Count() + cols - 1) / cols;
    IQVBitmapPtr sheet = GetGraphicsFactory()->CreateBitmap(cols * 84, rows * 84, PixelFormat32bppARGB);
    IQVCanvasPtr c = sheet->GetGraphics();
    c->Clear(0xFFC8D4E8);
    for (int32_t i = 0; i < lib.Count(); ++i) {
        const std::string name = lib.GetName(i);
        SCOPED_TRACE(name);
        ASSERT_TRUE(small.HasImage(name));
        ASSERT_TRUE(large.HasImage(name));
        const IQVBitmapPtr img = large.Images[name];
        EXPECT_EQ(img->GetWidth(), 80u);
        EXPECT_EQ(small.Images[name]->GetHeight(), 30u);
        EXPECT_GT(inkPixels(img, 0, 0, 80, 80), 20) << "the object is drawn";
        // The overlay's arrow sits in the bottom-right corner.
        const int corner = inkPixels(img, 48, 48, 80, 80);
        if (lib.GetObject(i)->CanResize()) {
            EXPECT_GT(corner, 40) << "resizable: the size overlay";
        }
        // Entry 7 lands in column 1 of row 1, at (86, 86).
        c->DrawImage(img, TQVRectF::Create(float(i % cols) * 84 + 2, float(i / cols) * 84 + 2, 80, 80));
    }
    // Without this variable the sheet goes to the current directory.
    const char* dir = std::getenv("QV_BINARY_DIR");
    EXPECT_TRUE(sheet->SaveToFile(std::string(dir ? dir : ".") + "/model_library_thumbnails.png",
                                  TQVImageFormat::qvifPng, 100));
}
