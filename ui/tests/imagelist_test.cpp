// The window image lists: strip lists, composed group-state glyphs, named lists
// and the combined list, checked by drawing into images and probing pixels.
#include "qtapp.h"

#include "drawing/graphics.h"
#include "ui/imagelist.h"
#include "ui/namedimagelist.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>

using namespace qv;
using namespace qv::Testing;

namespace {

class ImageLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitGraphicsFactory();
        InitDrawingObjects();
    }
    void TearDown() override
    {
        // Strip notes each file it writes, and TearDown also runs after a failed ASSERT, so no
        // strips are left behind.
        for (const auto& f : FFiles)
            std::remove(f.c_str());
    }
    // A strip of n sub-images of w x h; paint(k, image, x0) fills sub-image k.
    template <class Paint>
    std::string Strip(const std::string& name, int n, int w, int h, Paint paint)
    {
        QImage strip(n * w, h, QImage::Format_ARGB32);
        // A new QImage has undefined contents. Clearing it lets a paint callback set just the
        // pixels it cares about and leave the rest transparent.
        strip.fill(0);
        for (int k = 0; k < n; ++k)
            paint(k, strip, k * w);
        const std::string file = TempPath(name);
        strip.save(QString::fromStdString(file), "PNG");
        FFiles.push_back(file);
        return file;
    }
    std::vector<std::string> FFiles;
};

QImage canvasImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    return img;
}

// Test images hold colours multiplied by alpha. Converting to plain ARGB32 gives the colour
// itself, so a red at alpha 77 reads as about 255 and not 77. The whole image is converted for
// each probe, which is fine at these sizes.
QRgb at(const QImage& img, int x, int y)
{
    return img.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

} // namespace

TEST_F(ImageLists, StripListDrawsSubImagesAndVariants)
{
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    TQVImageList2 list(Strip("strip.png", 3, 4, 4, [&](int k, QImage& s, int x0) {
                           for (int y = 0; y < 4; ++y)
                               for (int x = 0; x < 4; ++x)
                                   s.setPixel(x0 + x, y, colours[k]);
                       }),
                       4, 4);
    ASSERT_TRUE(list.Loaded());
    EXPECT_EQ(list.Width(), 16); // the component keeps its own default size

    // The alphas are shares of 255: 0.3 gives 77 and 0.4 gives 102. Index 3 is the first one past
    // the three sub-images.
    struct Case { const char* what; int index; bool enabled; int kind; QRgb expected; };
    // kind 0 DoDraw, 1 DrawTransparent (greyed strip), 2 DrawGreyed (faded strip)
    for (const Case c : {Case{"enabled", 1, true, 0, qRgba(0, 255, 0, 255)},
                         Case{"disabled", 1, false, 0, qRgba(0, 255, 0, 77)},
                         Case{"greyed", 1, true, 1, qRgba(102, 102, 102, 102)},
                         Case{"faded", 2, true, 2, qRgba(0, 0, 255, 77)},
                         Case{"past the strip", 3, true, 0, 0}, Case{"negative", -1, true, 0, 0}}) {
        QImage img = canvasImage(8, 8);
        {
            QPainter p(&img);
            if (c.kind == 0)
                list.DrawNormal(p, 2, 2, c.index, c.enabled);
            else if (c.kind == 1)
                list.DrawTransparent(p, 2, 2, c.index);
            else
                list.DrawGreyed(p, 2, 2, c.index);
        }
        // Drawn at (2, 2), a 4 x 4 sub-image covers pixels 2 to 5. The probe at 3 is inside, and
        // those at 1 and 6 lie just outside, so scaling to the list's width of 16 would be
        // noticed.
        const QRgb px = at(img, 3, 3);
        EXPECT_NEAR(qAlpha(px), qAlpha(c.expected), 1) << c.what;
        // A fully transparent pixel has no meaningful colour, so the channels are compared just
        // where something should be drawn.
        if (qAlpha(c.expected) != 0) {
            EXPECT_NEAR(qRed(px), qRed(c.expected), 3) << c.what;
            EXPECT_NEAR(qGreen(px), qGreen(c.expected), 3) << c.what;
            EXPECT_NEAR(qBlue(px), qBlue(c.expected), 3) << c.what;
        }
        EXPECT_EQ(qAlpha(at(img, 1, 3)), 0) << c.what; // unscaled at (x, y)
        EXPECT_EQ(qAlpha(at(img, 6, 3)), 0) << c.what;
    }

    // A strip loaded before the shared attributes exist is an error, not a list
    // whose greyed and faded strips silently equal the normal one.
    const std::string strip = FFiles.back();
    FreeDrawingObjects();
    EXPECT_THROW(TQVImageList2(strip, 4, 4), std::logic_error);
    EXPECT_THROW(TGroupStateImageList(strip, 4, 4), std::logic_error);
    // Brings the shared objects back so that the missing strip below is tried with the attributes
    // in place.
    InitDrawingObjects();

    // A file that cannot be loaded does not throw: the list reports that it is not loaded, and
    // drawing from it leaves the target untouched.
    TQVImageList2 missing(TempPath("missing_strip.png"), 4, 4);
    EXPECT_FALSE(missing.Loaded());
    QImage img = canvasImage(8, 8);
    QPainter p(&img);
    missing.DrawNormal(p, 0, 0, 0, true);
    missing.DrawGreyed(p, 0, 0, 0);
    p.end();
    EXPECT_EQ(qAlpha(at(img, 1, 1)), 0);
}

TEST_F(ImageLists, GroupStateGlyphsComposeByTheFourStates)
{
    // Sub-image k marks only its own pixel (k, 0), in opaque red.
    TGroupStateImageList list(Strip("states.png", 5, 6, 2, [](int k, QImage& s, int x0) {
                                  // Since the marks fall on different pixels, sub-images drawn
                                  // over one another stay separate, and pixel k of the result
                                  // tells how sub-image k was drawn.
                                  s.setPixel(x0 + k, 0, qRgb(255, 0, 0));
                              }),
                              6, 2);
    EXPECT_EQ(list.Width(), 6);
    enum Mark { None, FaintGrey, Alpha40, Normal };
    // The order of the tests matters. A transparent pixel has no green either and would be taken
    // for Alpha40 if it were not ruled out first. Green then separates the grey, at 128, from the
    // pale red, at 0.
    auto classify = [](QRgb px) {
        if (qAlpha(px) == 0)
            return None;
        if (qAlpha(px) > 250 && qRed(px) == 255)
            return Normal;
        if (qGreen(px) > 100) // faint grey: a grey of 128 at alpha 51
            return FaintGrey;
        return Alpha40; // red at alpha 102
    };
    // The rows read as four two-bit states. The lowest pair governs sub-image 0 and the next pair
    // sub-image 1: 0 is faint grey, 1 alpha 40 percent, 2 normal, 3 nothing. The third pair works
    // alike, except that 0 draws nothing, on a sub-image picked by the top pair. So 0x26, or 00 10
    // 01 10, gives sub-image 0 normal, 1 pale and 2 normal.
    struct Case { int index; Mark marks[5]; };
    for (const Case& c : {Case{0x00, {FaintGrey, FaintGrey, None, None, None}},
                          Case{0x50, {FaintGrey, FaintGrey, None, None, Alpha40}},
                          Case{0x60, {FaintGrey, FaintGrey, None, None, Normal}},
                          Case{0x70, {FaintGrey, FaintGrey, None, None, None}},
                          Case{0x26, {Normal, Alpha40, Normal, None, None}},
                          Case{0x93, {None, FaintGrey, None, None, Alpha40}}}) {
        QImage img = canvasImage(6, 2);
        {
            QPainter p(&img);
            list.Draw(p, 0, 0, c.index);
        }
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(classify(at(img, k, 0)), c.marks[k]) << "index " << c.index << " sub-image " << k;
    }
}

TEST_F(ImageLists, NamedListRegistersNamesIgnoringCase)
{
    TNamedImageList list;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    EXPECT_EQ(list.AddImage("Guest", BitmapFromQImage(red)), 0);
    // A name already in the list gives back its index, and no second picture is stored.
    EXPECT_EQ(list.AddImage("GUEST", BitmapFromQImage(red)), 0);
    EXPECT_EQ(list.Count(), 1);
    // An empty bitmap is refused with -1, and its name is not registered either.
    EXPECT_EQ(list.AddImage("broken", GetGraphicsFactory()->CreateBitmap(0, 0, 0)), -1);
    EXPECT_EQ(list.GetIndexByName("Broken"), -1);
    // This format has no alpha, so transparency can come from the mask colour alone: magenta
    // pixels turn clear and the blue one stays.
    QImage masked(16, 16, QImage::Format_RGB32);
    masked.fill(qRgb(255, 0, 255));
    masked.setPixel(3, 3, qRgb(0, 0, 255));
    EXPECT_EQ(list.AddImage("host", masked, qRgb(255, 0, 255)), 1);
    EXPECT_EQ(qAlpha(list.GetImage(1).pixel(0, 0)), 0);
    EXPECT_EQ(list.GetImage(1).pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(list.AddImage("third", BitmapFromQImage(red)), 2);
    // A larger picture takes the list's size, like an icon does.
    QImage big(32, 24, QImage::Format_ARGB32);
    big.fill(qRgb(0, 255, 0));
    const int bigIndex = list.AddImage("big", BitmapFromQImage(big));
    EXPECT_EQ(list.GetImage(bigIndex).size(), QSize(16, 16));
    EXPECT_EQ(list.GetImage(bigIndex).pixel(15, 15), qRgb(0, 255, 0));

    // Removal drops the name and keeps the picture in its slot, so the count stays at 4 and
    // indexes held elsewhere still lead to the right pictures.
    list.RemoveImage("HOST");
    EXPECT_EQ(list.GetIndexByName("host"), -1);
    EXPECT_EQ(list.GetIndexByName("third"), 2); // later indexes do not move
    EXPECT_EQ(list.Count(), 4);
    list.RenameImage("third", "Fourth");
    EXPECT_EQ(list.GetIndexByName("fourth"), 2);
    EXPECT_EQ(list.GetIndexByName("third"), -1);
    // Renaming an unknown name does nothing; in particular it does not register the new name.
    list.RenameImage("nothing", "x");
    EXPECT_EQ(list.GetIndexByName("x"), -1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetIndexByName("guest"), -1);
}

TEST_F(ImageLists, NamedListGreyedCopiesAndDisabledDrawing)
{
    TNamedImageList list;
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(0); // transparent: the fill colour shows and becomes the mask
    img.setPixel(1, 1, qRgb(48, 48, 48));    // grey level 48 / 2 + 96 = 120: masked too
    img.setPixel(2, 1, qRgb(200, 200, 200)); // 200 / 2 + 96 = 196
    img.setPixel(3, 1, qRgb(255, 0, 0));     // round(85) / 2 + 96 = 138
    img.setPixel(4, 1, qRgb(3, 0, 0));       // round(1) / 2 + 96 = 96
    list.AddImage("a", BitmapFromQImage(img));
    TImageList& greyed = list.CreateDisabledImages();
    ASSERT_EQ(greyed.Count(), 1);
    // A repeated call hands back the same list object and does not build another one.
    EXPECT_EQ(&greyed, &list.CreateDisabledImages());
    const QImage g = greyed.GetImage(0).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(g.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(g.pixel(1, 1)), 0);
    // The level is the rounded mean of the channels, halved in whole numbers, plus 96. Results
    // thus run from 96 for black to 127 + 96 = 223 for white. A pixel that lands on 120 equals the
    // fill colour and disappears with the background.
    EXPECT_EQ(g.pixel(2, 1), qRgb(196, 196, 196));
    EXPECT_EQ(g.pixel(3, 1), qRgb(138, 138, 138));
    EXPECT_EQ(g.pixel(4, 1), qRgb(96, 96, 96));

    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(qRgb(255, 255, 255));
    TNamedImageList icons;
    icons.AddImage("w", BitmapFromQImage(white));
    QImage target = canvasImage(20, 20);
    {
        QPainter p(&target);
        icons.Draw(p, 2, 2, 0, false);
    }
    // For white the colour sum is 0.4 x 765 = 306, which is held at 255, so the icon stays white
    // and its disabled look comes from the halved alpha.
    const QRgb px = at(target, 5, 5);
    EXPECT_NEAR(qAlpha(px), 128, 1); // half-grey attributes: alpha x 0.5, colours 0.4 (r + g + b)
    EXPECT_NEAR(qRed(px), 255, 2);
    EXPECT_EQ(qAlpha(at(target, 1, 5)), 0);
}

TEST_F(ImageLists, CombinedListCentresTheOverlayOnTheBase)
{
    TImageList overlay(16, 16);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (QRgb c : colours) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(c);
        overlay.Add(img);
    }
    TCombinedImageList combined;
    // A fresh bitmap is transparent black, yet the probes below expect an opaque black square, so
    // the base's alpha is not used when it is drawn.
    combined.SetBaseImage(GetGraphicsFactory()->CreateBitmap(26, 26, 0));
    // The list is passed by address and the same address comes back below. It is declared before
    // combined and so outlives it.
    combined.SetOverlayImages(&overlay);
    combined.Clear(); // does nothing
    EXPECT_EQ(combined.OverlayImages(), &overlay);

    // Overlay indexes count from 1: 3 draws the third picture, blue, and 0 draws the base alone.
    // The selected style halves the red, 255 to 128.
    struct Case { int index; uint32_t style; QRgb centre; };
    for (const Case c : {Case{3, ImageListStyle::Normal, qRgb(0, 0, 255)}, Case{0, ImageListStyle::Normal, qRgb(0, 0, 0)},
                         Case{1, ImageListStyle::Selected, qRgb(128, 0, 0)}}) {
        QImage target = canvasImage(40, 40);
        {
            QPainter p(&target);
            const TDrawingStyle ds = c.style ? TDrawingStyle::dsSelected : TDrawingStyle::dsNormal;
            combined.Draw(p, 4, 4, c.index, ds, TImageType::itImage);
        }
        // The 16-pixel overlay starts (26 - 16) / 2 = 5 pixels into the base and ends at 20. The
        // probe at 13 therefore hits the overlay, and the one at 2 hits just the base.
        const QRgb centre = at(target, 4 + 13, 4 + 13);
        EXPECT_NEAR(qRed(centre), qRed(c.centre), 2) << c.index;
        EXPECT_NEAR(qBlue(centre), qBlue(c.centre), 2) << c.index;
        EXPECT_EQ(at(target, 4 + 2, 4 + 2), qRgb(0, 0, 0)) << c.index;        // the black base square
        EXPECT_EQ(qAlpha(at(target, 4 + 26, 4 + 13)), 0) << c.index;          // 26 pixels wide
        if (c.index == 3) {
            EXPECT_EQ(at(target, 4 + 5, 4 + 5), qRgb(0, 0, 255)); // overlay from x + 5
        }
    }
}

TEST_F(ImageLists, MakeImageList32BitConvertsEveryImage)
{
    // A null list is accepted and ignored.
    MakeImageList32Bit(nullptr);
    TImageList list(8, 8);
    QImage mono(8, 8, QImage::Format_Mono);
    mono.fill(1);
    list.Add(QImage(8, 8, QImage::Format_RGB888));
    MakeImageList32Bit(&list);
    EXPECT_EQ(list.GetImage(0).format(), QImage::Format_ARGB32_Premultiplied);
    // Changing the size empties the list, since the stored pictures have the old size. Pictures
    // must be added again afterwards.
    list.SetSize(16, 16);
    EXPECT_EQ(list.Count(), 0);
}
