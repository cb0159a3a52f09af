// Drawing speed of the Qt canvas: a room-like scene of 300 tables, and loading a
// large JPEG photograph into a 32-bit bitmap.
#include "ui/gdiplus.h"
#include "drawing/graphics.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace qv;

namespace {

// 300 tables in a 20 x 15 grid: round ones with eight seats, rectangular ones as
// rounded paths turned a little, every one with its name in the middle.
void DrawRoom(const IQVCanvasPtr& cvs, const IQVPathPtr& rectTable)
{
    // The name is picked by i % 5, so table 0 is "Table 1", table 4 "Colleagues" and table 5
    // "Table 1" again.
    static const std::string names[] = {"Table 1", "Family", "Friends", "Head table", "Colleagues"};
    cvs->Clear(0xFFFFFFFF);
    for (int i = 0; i < 300; ++i) {
        // Column i % 20 steps 96 pixels and row i / 20 steps 72. The last table, 299, has its
        // centre at 48 + 19 * 96 = 1872 and 36 + 14 * 72 = 1044, still inside 1920 x 1080.
        const float cx = 48.f + float(i % 20) * 96.f, cy = 36.f + float(i / 20) * 72.f;
        // Saved before the move and restored after the name, so the transforms of one table do not
        // add up with those of the next.
        const uint32_t state = cvs->Save();
        cvs->TranslateTransform(cx, cy);
        if (i % 3 == 0) {
            // The turn repeats within 45: table 3 gets 21, table 9 gets 63 % 45 = 18.
            cvs->RotateTransform(float((i * 7) % 45));
            cvs->FillPath(WhiteBrush, rectTable);
            cvs->DrawPath(BlackPen, rectTable);
        } else {
            cvs->FillEllipse(WhiteBrush, -22.f, -22.f, 44.f, 44.f);
            cvs->DrawEllipse(BlackPen, -22.f, -22.f, 44.f, 44.f);
            for (int s = 0; s < 8; ++s) {
                // 0.785398 is a quarter of pi, so eight steps go once round the table. The seat
                // centres lie 30 from the middle and the 6 taken off centres a seat 12 wide: seat
                // 0 spans 24 to 36, clear of the table's radius of 22.
                const float a = float(s) * 0.785398f;
                cvs->FillEllipse(TranslucentWhiteBrush, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
                cvs->DrawEllipse(HalfBlackPen, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
            }
        }
        // Drawn under the table's own transform, so the name on a rectangular table is turned with
        // it.
        cvs->DrawString(names[i % 5], Arial11PxFont, TQVRectF::Create(-40, -10, 80, 20), CenterCenterFormat,
                        BlackBrush);
        cvs->Restore(state);
    }
}

void BM_RoomScene1920x1080(benchmark::State& state)
{
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    cvs->SetSmoothingMode(state.range(0) ? TQVSmoothingMode::qvSmAntiAlias : TQVSmoothingMode::qvSmNone);
    auto table = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    // Centred on the origin because DrawRoom moves the origin to each table's middle. Built once,
    // so the timed loop does not pay for making the path.
    AddRoundRectToPath(table, TQVRect::Create(-36, -18, 72, 36), 6);
    for (auto _ : state) {
        DrawRoom(cvs, table);
        // Reading a pixel back uses the drawn result, so the drawing cannot be dropped as unused.
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
    // One item is one table, so the reported rate is tables a second.
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RoomScene1920x1080)->Arg(0)->Arg(1)->ArgNames({"antialias"})->Unit(benchmark::kMillisecond);

void BM_LoadJpeg8000x6000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("photo.jpg");
    {
        // The block ends the life of the source picture, 8000 * 6000 * 4 = 192,000,000 bytes,
        // before the timing starts.
        QImage photo(8000, 6000, QImage::Format_RGB32);
        QPainter p(&photo);
        QLinearGradient g(0, 0, 8000, 6000);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(photo.rect(), g);
        for (int i = 0; i < 200; ++i)
            p.fillRect(QRect((i * 397) % 7800, (i * 211) % 5800, 200, 200), QColor::fromHsv((i * 37) % 360, 200, 220));
        // The painter has to let go of the image before it is saved.
        p.end();
        photo.save(file, "JPEG", 90);
    }
    const std::string name = file.toStdString();
    for (auto _ : state) {
        IQVImagePtr img = LoadImageFile(name);
        benchmark::DoNotOptimize(img->GetWidth());
    }
    // Counts the decoded pixels at four bytes each, not the size of the compressed file.
    state.SetBytesProcessed(state.iterations() * int64_t(8000) * 6000 * 4);
}
BENCHMARK(BM_LoadJpeg8000x6000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, which reads the variable when it is made. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InitGraphicsFactory();
    InitDrawingObjects();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Freed here while the application still exists; it goes when main returns.
    FreeDrawingObjects();
    return 0;
}
