/*
 * Tests the picture, find and open dialogs together with the scaling arithmetic behind the
 * preview. The picture tests share a fixture that writes good, broken and truncated files into a
 * folder of its own and sets up the graphics factory needed to read them. They hand files to the
 * dialog through SelectionChanged() and then compare label, button, caption and image, which have
 * to change together. The last test builds compressed drawings to show where inflating stops.
 */
#include "ui/controls/commondialogs.h"

#include "controlsfixture.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <zlib.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

TEST(PicturePlacement, ScalesDownAndCentresInASquare)
{
    struct TCase {
        int W, H, CW, CH;
        double Scale;
        int DX, DY;
    };
    // The scale is the smaller of the two side ratios, capped at 1. The offsets are in picture
    // units and centre the picture in a square of its longer side, not in the control: 400x200 is
    // moved down (400 - 200) / 2 = 100, and 50x40 by 5 although the control is 100 high. A zero
    // side gives scale 1 and no offset.
    const TCase cases[] = {
        {400, 200, 100, 100, 0.25, 0, 100}, // 100 down in picture units, 25 on screen
        {200, 400, 100, 100, 0.25, 100, 0},
        {50, 40, 100, 100, 1.0, 0, 5},      // never enlarged
        {300, 300, 150, 600, 0.5, 0, 0},
        {0, 10, 100, 100, 1.0, 0, 0},
    };
    for (const auto& c : cases) {
        const TImagePlacement p = PlaceImage(c.W, c.H, c.CW, c.CH);
        EXPECT_DOUBLE_EQ(p.Scale, c.Scale) << c.W << "x" << c.H;
        EXPECT_EQ(p.OffsetX, c.DX);
        EXPECT_EQ(p.OffsetY, c.DY);
    }
}

class PictureDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The captions compared below, such as "(None)" and "Picture:", are the English ones.
        SetUILanguage("EN");
        InitGraphicsFactory();
        // The process id keeps test programs that run at the same time out of each other's folder.
        Dir = fs::temp_directory_path() / ("qv_pictures_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        QImage wide(400, 200, QImage::Format_ARGB32);
        wide.fill(QColor(40, 140, 90));
        ASSERT_TRUE(wide.save(QString::fromStdString((Dir / "wide.png").string())));
        // The broken files carry valid extensions, so it is their content that has to be rejected;
        // the truncated one ends inside its opening tag.
        std::ofstream(Dir / "broken.png") << "not a picture";
        std::ofstream(Dir / "broken.svg") << "not a drawing";
        std::ofstream(Dir / "truncated.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"";
        std::ofstream(Dir / "round.svg")
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><circle cx="25" cy="25" r="20"/></svg>)";
    }
    void TearDown() override
    {
        fs::remove_all(Dir);
        // Drawing objects are released while the factory is still set; only then is it taken away.
        FreeDrawingObjects();
        SetGraphicsFactory(nullptr);
    }
    QString File(const char* name) const { return QString::fromStdString((Dir / name).string()); }
    fs::path Dir;
};

TEST_F(PictureDialog, PreviewFollowsTheSelection)
{
    TQVOpenPictureDialog dlg;
    dlg.setDirectory(QString::fromStdString(Dir.string()));
    dlg.resize(760, 420);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.PaintPanel()->Caption(), "(None)");
    EXPECT_FALSE(dlg.PreviewButton()->isEnabled());

    dlg.SelectionChanged(File("wide.png"));
    EXPECT_EQ(dlg.PictureLabel()->text(), "(400x200)");
    EXPECT_TRUE(dlg.PreviewButton()->isEnabled());
    EXPECT_EQ(dlg.PaintPanel()->Caption(), "");
    EXPECT_EQ(dlg.ImageCtrl()->ImageWidth(), 400);
    dlg.SelectionChanged(File("wide.png")); // the same file is not read again
    EXPECT_EQ(dlg.Loads(), 1);
    QCoreApplication::processEvents();
    qv::Testing::SaveScreenshot(&dlg, "controls_picture_dialog");

    // The large preview: sized to the picture, closed by Escape.
    QSize previewSize;
    // The handler has to be set before the click. It measures the preview and closes it from
    // inside. A default QSize is -1 by -1, so the size checks after the click also fail if the
    // handler did not run.
    dlg.OnPreviewShown = [&](QDialog* preview) {
        previewSize = preview->size();
        EXPECT_EQ(preview->objectName(), "PreviewForm");
        EXPECT_EQ(preview->windowTitle(), "Preview");
        QTest::keyClick(preview, Qt::Key_Escape);
    };
    QTest::mouseClick(dlg.PreviewButton(), Qt::LeftButton);
    EXPECT_GE(previewSize.width(), 400);
    EXPECT_GE(previewSize.height(), 200);

    // The first bad file follows a good one, so the old picture, its size text and the enabled
    // button must all be cleared, not merely left empty.
    for (const char* bad : {"broken.png", "missing.png", "broken.svg", "truncated.svg"}) {
        dlg.SelectionChanged(File(bad));
        EXPECT_EQ(dlg.PictureLabel()->text(), "Picture:") << bad;
        EXPECT_FALSE(dlg.PreviewButton()->isEnabled());
        EXPECT_EQ(dlg.PaintPanel()->Caption(), "(None)");
        EXPECT_TRUE(dlg.ImageCtrl()->GetImage().isNull());
    }
    dlg.reject();
    EXPECT_TRUE(dlg.ImageCtrl()->GetImage().isNull());
}

TEST_F(PictureDialog, MinimizeAndRestoreKeepThePreview)
{
    TQVOpenPictureDialog dlg;
    dlg.setDirectory(QString::fromStdString(Dir.string()));
    dlg.show();
    QCoreApplication::processEvents();
    dlg.SelectionChanged(File("round.svg"));
    ASSERT_TRUE(dlg.PreviewButton()->isEnabled());
    dlg.setWindowState(Qt::WindowMinimized);
    dlg.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.PreviewButton()->isEnabled());
    EXPECT_FALSE(dlg.ImageCtrl()->GetImage().isNull());
    // A drawing is reported as 256x256 whatever size it declares: this one says 100x50, and the
    // compressed one in the last test 10x10.
    EXPECT_EQ(dlg.PictureLabel()->text(), "(256x256)");
    dlg.reject();
}

TEST_F(PictureDialog, ImageDrawsScaledIntoTheControl)
{
    TGDIPImage image;
    ASSERT_TRUE(image.LoadFromFile((Dir / "wide.png").string()));
    image.resize(100, 100);
    const QImage shot = image.grab().toImage();
    // The picture fills the width, 25 pixels down, 50 high.
    EXPECT_NE(shot.pixelColor(50, 10), QColor(40, 140, 90));
    // At a scale of 0.25 the picture covers rows 25 to 74. Rows 30 and 70 lie inside, 10 and 80
    // outside, and x = 2 shows that it reaches almost to the left edge.
    EXPECT_EQ(shot.pixelColor(50, 30), QColor(40, 140, 90));
    EXPECT_EQ(shot.pixelColor(2, 70), QColor(40, 140, 90));
    EXPECT_NE(shot.pixelColor(50, 80), QColor(40, 140, 90));
    EXPECT_FALSE(image.LoadFromFile((Dir / "missing.png").string()));
}

TEST(FindDialog, FindsOnlyWithAText)
{
    TQVFindDialog dlg;
    dlg.SetBackgroundColor(QColor(236, 240, 246));
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(236, 240, 246));
    int finds = 0;
    // Both checks run inside the callback, which receives the dialog itself; searching down is the
    // default direction.
    dlg.OnFind = [&](TQVFindDialog* d) {
        ++finds;
        EXPECT_EQ(d->FindText(), "Miller");
        EXPECT_TRUE(d->Down());
    };
    dlg.show();
    EXPECT_FALSE(dlg.FindNextButton()->isEnabled());
    QTest::keyClicks(dlg.FindEdit(), "Miller");
    // A disabled button would ignore the click, so a count of 1 also shows that typing enabled it.
    QTest::mouseClick(dlg.FindNextButton(), Qt::LeftButton);
    EXPECT_EQ(finds, 1);
    qv::Testing::SaveScreenshot(&dlg, "controls_find_dialog");
    // An invalid colour takes the custom background away again.
    dlg.SetBackgroundColor(QColor());
    EXPECT_NE(dlg.palette().color(QPalette::Window), QColor(236, 240, 246));
}

TEST(OpenDialog, TakesTheBackgroundColour)
{
    TQVOpenDialog dlg;
    dlg.SetBackgroundColor(QColor(250, 240, 220));
    dlg.resize(600, 380);
    dlg.show();
    EXPECT_EQ(dlg.BackgroundColor(), QColor(250, 240, 220));
    EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(250, 240, 220));
    qv::Testing::SaveScreenshot(&dlg, "controls_open_dialog");
}

// A compressed SVG is inflated to a bound: one that grows past it, or is compressed twice,
// is no picture, whatever its name.
TEST_F(PictureDialog, CompressedDrawingsAreInflatedToABound)
{
    // Writes the text as a gzip file in pieces of at most 1 MiB, since gzwrite() takes its length
    // as an unsigned int. The 80 MiB drawings need 81 calls, the last one for the few bytes left
    // over.
    const auto gzip = [this](const char* name, const std::string& text) {
        gzFile f = gzopen((Dir / name).c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        for (size_t at = 0; at < text.size(); at += 1 << 20)
            gzwrite(f, text.data() + at, unsigned(std::min<size_t>(1 << 20, text.size() - at)));
        gzclose(f);
    };
    const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
    const std::string circle = head + R"(<circle cx="5" cy="5" r="4"/></svg>)";
    gzip("small.svgz", circle);
    // Spaces before the end tag are valid XML and compress to very little, so neither the syntax
    // nor the size of the file on disk gives a reason to refuse it, only the inflated length.
    gzip("bomb.svgz", head + std::string(size_t(80) << 20, ' ') + "</svg>");
    gzip("bomb.dat", head + std::string(size_t(80) << 20, ' ') + "</svg>");
    {
        // Takes the compressed bytes as they are and compresses them again, so a single inflation
        // yields gzip data instead of a drawing.
        std::ifstream in(Dir / "small.svgz", std::ios::binary);
        gzip("twice.svgz", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    TQVOpenPictureDialog dlg;
    // The good file comes first, so the first refusal has a picture to clear.
    dlg.SelectionChanged(File("small.svgz"));
    EXPECT_EQ(dlg.PictureLabel()->text(), "(256x256)");
    for (const char* bad : {"bomb.svgz", "bomb.dat", "twice.svgz"}) {
        dlg.SelectionChanged(File(bad));
        EXPECT_EQ(dlg.PictureLabel()->text(), "Picture:") << bad;
        EXPECT_TRUE(dlg.ImageCtrl()->GetImage().isNull()) << bad;
    }
}

} // namespace
