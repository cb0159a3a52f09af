// The page painter: replays only when page or zoom change, shadow, zoom limits and fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "reports/gvx/tests/support/recordingdevice.h"
#include "reports/ui/gvxpainter.h"

namespace qv {
namespace {

// Drives a TGvxPainter without showing it, grabs its picture and checks replays, pixels and zoom.
// SetUp registers a device factory that raises replays each time the painter asks for a device, so
// the count stands for the replays of a page. Make owns the painter through its parent widget, and
// a further Make deletes the painter of the one before.
class GvxPainter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for its whole life, hence the
        // statics.
        static int argc = 1;
        static char name[] = "gvxpainter_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        RegisterGvxDevices([this](IQVCanvas&, TSVGContextMap*) {
            ++replays;
            return std::make_unique<testing::TRecordingDevice>();
        }, nullptr);
    }
    // The factory captures this, so it has to go before the fixture does.
    void TearDown() override { RegisterGvxDevices(nullptr, nullptr); }

    // A painter in a parent of the given size, sized for its page.
    TGvxPainter& Make(QSize parentSize, const char* gvx = "NP\nEP\nNP\nEP\n")
    {
        parent = std::make_unique<QWidget>();
        parent->resize(parentSize);
        auto* p = new TGvxPainter(parent.get());
        p->SetGvxData({});
        p->GvxView().SetGvxText(gvx);
        p->resize(p->PageControlSize());
        return *p;
    }
    static QImage Paint(TGvxPainter& p) { return p.grab().toImage(); }

    std::unique_ptr<QWidget> parent;
    int replays = 0;
};

TEST_F(GvxPainter, ReplaysOnlyWhenPageZoomOrDataChange)
{
    TGvxPainter& p = Make({800, 600});
    Paint(p);
    Paint(p);
    EXPECT_EQ(replays, 1);
    p.SetCurrentPage(1);
    Paint(p);
    p.SetZoomfactor(50);
    Paint(p);
    Paint(p);
    // The first paint, the page change and the zoom change make three; the repeated paints add
    // none.
    EXPECT_EQ(replays, 3);
    p.SetGvxData({"NP", "EP"});
    Paint(p);
    EXPECT_EQ(replays, 4);
    EXPECT_EQ(p.ReplayCount(), 4);
}

TEST_F(GvxPainter, ShadowFollowsTheZoom)
{
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        TGvxPainter& p = Make({800, 600});
        p.SetZoomfactor(zoom);
        p.resize(p.PageControlSize());
        const QImage img = Paint(p);
        const QSize page = p.PagePixelSize();
        const int s = zoom / 10;
        EXPECT_EQ(p.ShadowOffset(), s);
        // 11905 twips are 595.25 points; at 96 dpi that gives 794 pixels at 100 % and 1587 at 200
        // %.
        EXPECT_EQ(page.width(), qRound(11905 / 20.0 / 72 * zoom / 100 * p.logicalDpiX()));
        const QColor button = p.palette().color(QPalette::Button);
        EXPECT_EQ(img.pixelColor(page.width() - 2, 5), QColor(Qt::white));
        EXPECT_EQ(img.pixelColor(page.width() - 1, 5), QColor(Qt::black)); // the frame
        EXPECT_LT(img.pixelColor(page.width() + s - 1, s + 2).lightness(), button.lightness() * 2 / 3);
        EXPECT_EQ(img.width(), page.width() + s);
        // The shadow starts s pixels down and s pixels in, so the corners beside it keep the
        // background colour.
        EXPECT_EQ(img.pixelColor(page.width() + 2, s - 1), button);
        EXPECT_EQ(img.pixelColor(s - 1, page.height() + s - 1), button);
        EXPECT_LT(img.pixelColor(s, page.height() + s - 1).lightness(), button.lightness() * 2 / 3);
    }
}

TEST_F(GvxPainter, ZoomLimitsAndFit)
{
    TGvxPainter& p = Make({500, 400});
    p.SetZoomfactor(0);
    EXPECT_EQ(p.Zoomfactor(), 10);
    p.SetZoomfactor(5000);
    EXPECT_EQ(p.Zoomfactor(), 400);
    p.SetZoomFitType(TZoomFitType::zftFitWidth);
    p.UpdateFitZoom();
    // Ten pixels stay free and an inch has 1440 twips: at 96 dpi 490 pixels give 61.7, rounded to
    // 62.
    EXPECT_EQ(p.Zoomfactor(), qRound(100.0 * (500 - 10) * 1440 / (11905.0 * p.logicalDpiX())));
    p.SetZoomFitType(TZoomFitType::zftFitHeight);
    p.UpdateFitZoom();
    EXPECT_EQ(p.Zoomfactor(), qRound(100.0 * (400 - 10) * 1440 / (16837.0 * p.logicalDpiY())));
    parent->resize(5, 5);
    p.UpdateFitZoom();
    // 5 - 10 is negative, so the lower limit decides.
    EXPECT_EQ(p.Zoomfactor(), 10);
    // A page of 200 inches at 400 % stays within the drawing layer's image limits.
    TGvxPainter& big = Make({500, 400}, "PF 14400000 14400000\nNP\nEP\n");
    big.SetZoomfactor(400);
    const QSize px = big.PagePixelSize();
    EXPECT_LE(px.width(), MaxImageSide);
    // Widened before multiplying, as the product of two sides could overflow an int.
    EXPECT_LE(int64_t{px.width()} * px.height(), MaxImagePixels);
}

} // namespace
} // namespace qv
