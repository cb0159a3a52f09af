// The main window draws guests' role pictures from its role picture lists onto a
// canvas, in colour or as the grey copy.

#include "appfixture.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"

#include <QImage>

namespace qv::testing {

class RoleImageTest : public TAppTest {};

TEST_F(RoleImageTest, DrawsThePictureOfTheIndexAtThePoint)
{
    TNamedImageList& list = Form->RoleImageLists().GPRoleImages();
    const TQVSize size = Form->GetRoleImageSize();
    ASSERT_EQ(size.Width, list.Width());
    ASSERT_EQ(size.Height, list.Height());
    QImage red(size.Width, size.Height, QImage::Format_ARGB32);
    red.fill(qRgb(220, 0, 0));
    // The picture is one solid red, so a single pixel inside its place tells whether it was drawn
    // and whether it came out in colour or grey.
    const int32_t index = list.AddImage("test-red", red, qRgb(0, 255, 0));
    ASSERT_GE(index, 0);

    struct Case {
        int32_t Index;
        bool Greyed;
        bool Drawn;
    };
    // The last two cases are the indexes just outside the list. Count() is read after AddImage, so
    // it is one past the new picture, and neither index may draw or crash.
    for (const Case c : {Case{index, false, true}, Case{index, true, true}, Case{-1, false, false},
                         Case{list.Count(), false, false}}) {
        SCOPED_TRACE(::testing::Message() << "index " << c.Index << " greyed " << c.Greyed);
        IQVBitmapPtr target = GetGraphicsFactory()->CreateBitmap(80, 80, 0);
        IQVCanvasPtr cvs = target->GetGraphics();
        cvs->Clear(0xFFFFFFFF);
        Form->DrawRoleImage(cvs, c.Index, 10, 20, c.Greyed);
        // Lets go of this reference to the canvas before the bitmap is read, so that the test no
        // longer holds a canvas on it.
        cvs.reset();
        const QImage out = ToQImage(target);
        ASSERT_FALSE(out.isNull());
        // Outside the picture's place nothing changes.
        EXPECT_EQ(out.pixel(5, 5), qRgb(255, 255, 255));
        EXPECT_EQ(out.pixel(10 + size.Width + 2, 20 + size.Height + 2), qRgb(255, 255, 255));
        const QRgb inside = out.pixel(10 + size.Width / 2, 20 + size.Height / 2);
        if (!c.Drawn)
            EXPECT_EQ(inside, qRgb(255, 255, 255));
        else if (c.Greyed)
            EXPECT_TRUE(qRed(inside) == qGreen(inside) && qGreen(inside) == qBlue(inside) && qRed(inside) < 255)
                << std::hex << inside;
        else
            EXPECT_EQ(inside, qRgb(220, 0, 0));
        if (c.Drawn) {
            // The first and last pixels of the picture's place, 10 to 10 + Width - 1 across, show
            // that it fills the place without being shifted or shrunk.
            EXPECT_NE(out.pixel(10, 20), qRgb(255, 255, 255));
            EXPECT_NE(out.pixel(10 + size.Width - 1, 20 + size.Height - 1), qRgb(255, 255, 255));
        }
    }
}

} // namespace qv::testing
