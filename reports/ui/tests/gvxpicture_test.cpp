// The engine's guest list drawn by the page device beside poppler's picture of the
// engine's PDF of it: page size, and every ink pixel of one found within a pixel in the
// other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QImage>

#include "reports/gvx/gvxview.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/tests/qtapp.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

QImage Ink(const QImage& img)
{
    QImage out(img.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out.setPixel(x, y, qGray(img.pixel(x, y)) < 160 ? 0 : 255);
    return out;
}

bool InkNear(const QImage& ink, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx >= 0 && yy >= 0 && xx < ink.width() && yy < ink.height() && qGray(ink.pixel(xx, yy)) == 0)
                return true;
        }
    return false;
}

// The rows of the first light grey header fill: a band of at least four rows each with
// 100 grey pixels or more (a rule's grey edge is two rows at most).
std::pair<int, int> FillRows(const QImage& img)
{
    int start = -1;
    for (int y = 0; y < img.height(); ++y) {
        int grey = 0;
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(img.pixel(x, y));
            grey += g >= 190 && g <= 235;
        }
        if (grey >= 100) {
            if (start < 0)
                start = y;
        } else if (start >= 0) {
            if (y - start >= 4)
                return {start, y - 1};
            start = -1;
        }
    }
    return {-1, -1};
}

// Ink pixels of a without ink within one pixel in b.
int Unmatched(const QImage& a, const QImage& b, int& inkA)
{
    int missing = 0;
    inkA = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qGray(a.pixel(x, y)) == 0) {
                ++inkA;
                missing += !InkNear(b, x, y);
            }
    return missing;
}

TEST(GvxPicture, GuestListPagesMatchTheEnginePdf)
{
    const fs::path dir = fs::path(std::getenv("QV_BINARY_DIR")) / "testhome" / "gvxpicture";
    fs::create_directories(dir);
    const std::string lytpdf = std::string(std::getenv("QV_BINARY_DIR")) + "/bin/lytpdf";
    const std::string xml = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/guestlist.xml";
    const std::string gvx = (dir / "guestlist.gvx").string(), pdf = (dir / "guestlist.pdf").string();
    ASSERT_EQ(std::system(("'" + lytpdf + "' --format GVX '" + xml + "' '" + gvx + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" + lytpdf + "' '" + xml + "' '" + pdf + "'").c_str()), 0);
    ASSERT_EQ(std::system(("pdftoppm -r 72 -png '" + pdf + "' '" + (dir / "pdf").string() + "'").c_str()), 0);
    std::ifstream in(gvx, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    RegisterGvxPageDevice();
    TGvxView view;
    view.SetGvxText(text);
    ASSERT_GT(view.PageCount(), 1);
    const int digits = std::to_string(view.PageCount()).size();
    for (int page = 0; page < view.PageCount(); ++page) {
        SCOPED_TRACE(page + 1);
        std::string num = std::to_string(page + 1);
        num.insert(0, digits - num.size(), '0');
        const QImage reference(QString::fromStdString((dir / ("pdf-" + num + ".png")).string()));
        ASSERT_FALSE(reference.isNull()) << num;
        QImage image(reference.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        image.setDotsPerMeterX(2835); // 72 dpi: 100 % is a point a pixel, as pdftoppm -r 72
        image.setDotsPerMeterY(2835);
        {
            IQVCanvasPtr canvas = CreateCanvasOnDevice(image);
            view.OutputPage(*canvas, page, TQVRect{}, 100);
        }
        EXPECT_NEAR(reference.width(), view.GetPointPageWidth(page + 1), 1);
        EXPECT_NEAR(reference.height(), view.GetPointPageHeight(page + 1), 1);
        if (page == 0)
            image.save(QString::fromStdString((dir / "device-1.png").string()));
        const auto fillA = FillRows(image), fillB = FillRows(reference);
        ASSERT_GE(fillB.first, 0);
        EXPECT_NEAR(fillA.first, fillB.first, 1);
        EXPECT_NEAR(fillA.second, fillB.second, 1);
        const QImage a = Ink(image), b = Ink(reference);
        int inkA = 0, inkB = 0;
        const int lostA = Unmatched(a, b, inkA), lostB = Unmatched(b, a, inkB);
        ASSERT_GT(inkB, 1000);
        EXPECT_LT(lostA, inkA / 50) << "device ink not in the PDF: " << lostA << " of " << inkA;
        EXPECT_LT(lostB, inkB / 50) << "PDF ink not drawn: " << lostB << " of " << inkB;
    }
    RegisterGvxDevices(nullptr, nullptr);
}

} // namespace
} // namespace qv
