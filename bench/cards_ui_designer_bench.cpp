// The card designer offscreen at 1920x1080 on a layout of 200 objects (texts, some
// turned, pictures, QR codes) with 50 selected: one drag-move frame at 100 % and 200 %
// beside plain QPainter drawing of the same texts and pictures; a repaint with the
// cached grid and one without; SetCardLayout of that layout with its first paint.

#include "cards/ui/cardvpane.h"

#include "core/paths.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace qv;

namespace {

// Stands in as the designer's host and owns all it works on. The designer is the last member and
// so is destroyed first, while the layouts and formats it shows still exist.
struct Fixture : IQVCardDesignerHost {
    std::unique_ptr<TQV_CardFormats> FormatList = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> LayoutList = std::make_unique<TQV_CardLayouts>();
    TQV_CardLayouts* Layouts() override { return LayoutList.get(); }
    TQV_CardFormats* Formats() override { return FormatList.get(); }
    // Answers with the caller's default, so no saved setting changes what is measured.
    std::string ProgramConfig(const std::string&, const std::string&, const std::string& d) override { return d; }
    TQV_CardLayout* Big = nullptr;
    TQV_CardLayout* Other = nullptr;
    std::string Picture;
    std::unique_ptr<TFormCardDesigner> D;

    // Lays objects out 20 to a row, 20 mm apart across and 22 mm down. Object 47 sits at x = 7 *
    // 20 + 2 = 142, y = 2 * 22 + 2 = 46 and is a barcode, as 47 % 10 is 7. With 200 objects there
    // are 20 pictures, 20 codes and 160 texts, 30 of them turned. The list takes ownership; the
    // returned pointer is only borrowed.
    TQV_CardLayout* MakeLayout(const std::string& name, int objects)
    {
        std::unique_ptr<TQV_CardLayout> l = LayoutList->Add();
        l->FName = name;
        l->FUserDef = true;
        l->FCardCanvas->FRect = {0, 0, 420, 230};
        for (int i = 0; i < objects; ++i) {
            const float x = float(i % 20) * 20.f + 2.f, y = float(i / 20) * 22.f + 2.f;
            TQV_CardObjectPtr o;
            if (i % 10 == 3)
                o = std::make_unique<TQV_CardImageObject>(x, y, 15, 15, Picture);
            else if (i % 10 == 7)
                o = std::make_unique<TQV_CardBarcodeObject>(x, y, 15, 15, 58);
            else {
                // Kept in its own type until the angle is set, then moved into the general
                // pointer.
                auto t = TQV_CardTextObject::CreateText(x, y, "Guest " + std::to_string(i), "Liberation Sans", 10,
                                                        0, 0xFF000000, taLeftJustify);
                if (i % 4 == 1)
                    t->SetAngle(90);
                o = std::move(t);
            }
            // Has to come before the move in the next line, which leaves o empty.
            o->FParent = l->CardCanvas();
            l->CardCanvas()->AddChild(std::move(o));
        }
        return LayoutList->Add(std::move(l));
    }
    // The picture file is written before its name is asked for, and the host is set before the
    // designer is made. Showing the window and handling its events here keeps the first showing
    // out of the benchmarks.
    void Build()
    {
        const std::string src = (std::filesystem::temp_directory_path() / "qvcardbench_logo.png").string();
        QImage logo(64, 64, QImage::Format_ARGB32);
        logo.fill(QColor(180, 40, 40));
        logo.save(QString::fromStdString(src));
        Picture = CardImageNameForFile(src);
        Big = MakeLayout("Big", 200);
        Other = MakeLayout("Other", 1);
        SetCardDesignerHost(this);
        D = std::make_unique<TFormCardDesigner>();
        D->resize(1920, 1080);
        D->show();
        D->SetCardLayout(Big);
        QApplication::processEvents();
    }
};

// Benchmark functions receive nothing but their state, so they reach the fixture through this
// pointer. main sets it before running them.
Fixture* gF = nullptr;

// One frame of the visible part of the design area, as the window paints it.
void Frame()
{
    // Static, so the image is allocated once and not in each measured frame.
    static QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    TQV_CardViewControl* v = gF->D->View();
    // A view with no visible area is drawn over the full 1920x1080 rectangle instead.
    const QRect visible = v->visibleRegion().boundingRect().intersected(QRect(0, 0, 1920, 1080));
    v->render(&screen, QPoint(), QRegion(visible.isEmpty() ? QRect(0, 0, 1920, 1080) : visible));
}

// Takes children 0, 4, 8 up to 196, so the layout needs at least 197 objects. Clearing first keeps
// the count at 50 when a benchmark is entered again. In the order MakeLayout adds them these are
// all unturned texts: pictures and codes have odd numbers, and turned texts leave 1 when divided
// by 4.
void Select50()
{
    TQV_CardViewControl* v = gF->D->View();
    v->ClearSelection();
    for (int i = 0; i < 50; ++i)
        v->SelectObject(v->ObjTree()->GetChild(i * 4), false);
}

void BM_CardDragFrame200Objects50Selected(benchmark::State& state)
{
    gF->D->SetZoomFactor(int32_t(state.range(0)));
    Select50();
    TQV_CardViewControl* v = gF->D->View();
    Frame();
    // Four pixels inside the corner of the first selected object, so that the press falls on the
    // object and not beside it.
    const QPointF start = v->CardToPixel(v->Selection()[0]->GetETopLeft()) + QPointF(4, 4);
    // For a move Qt expects no button as the cause and the pressed ones in the held set. sendEvent
    // returns after the view has handled the event, so that work falls inside the timing.
    auto send = [&](QEvent::Type t, QPointF p, Qt::MouseButtons held) {
        QMouseEvent e(t, p, v->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
        QApplication::sendEvent(v, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // This first move is made outside the loop, so whatever happens once at the start of a drag is
    // not timed.
    send(QEvent::MouseMove, start + QPointF(1, 0), Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        // The pointer alternates between 1 and 3 pixels right of the start. From the second pass
        // on each event is a real move of 2 pixels, yet the pointer never wanders off, however
        // many passes run.
        const QPointF p = start + QPointF(double(1 + (step++ % 2) * 2), 1);
        send(QEvent::MouseMove, p, Qt::LeftButton);
        Frame();
    }
    // Ends the drag, so the run at the next zoom does not begin in the middle of one.
    send(QEvent::MouseButtonRelease, start, {});
}
BENCHMARK(BM_CardDragFrame200Objects50Selected)->Arg(100)->Arg(200)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

// The yardstick: the same texts and pictures with plain QPainter calls.
void BM_PlainQPainterSameObjects(benchmark::State& state)
{
    // Pixels per millimetre at 96 dots per inch: about 3.78 at zoom 100 and 7.56 at 200. Object
    // 21, at 22 mm by 24 mm, is drawn at about 83 by 91 pixels at zoom 100.
    const double z = double(state.range(0)) / 100.0 * 96.0 / 25.4;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QImage pic(64, 64, QImage::Format_ARGB32);
    pic.fill(QColor(180, 40, 40));
    const QFont font(QStringLiteral("Liberation Sans"), int(10 * state.range(0) / 100));
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(target.rect(), Qt::white);
        p.setFont(font);
        for (int i = 0; i < 200; ++i) {
            const double x = (double(i % 20) * 20 + 2) * z, y = (double(i / 20) * 22 + 2) * z;
            // The picture is also drawn where the layout has a QR code, so no code is generated
            // here.
            if (i % 10 == 3 || i % 10 == 7) {
                p.drawImage(QRectF(x, y, 15 * z, 15 * z), pic);
            } else {
                // Moving the origin first makes the text turn about its own position. The restore
                // keeps the turn from reaching the next object.
                p.save();
                p.translate(x, y);
                if (i % 4 == 1)
                    p.rotate(90);
                p.drawText(QPointF(0, 10), QStringLiteral("Guest %1").arg(i));
                p.restore();
            }
        }
    }
}
BENCHMARK(BM_PlainQPainterSameObjects)->Arg(100)->Arg(200)->ArgNames({"zoom"})->Unit(benchmark::kMillisecond);

void BM_CardRepaint(benchmark::State& state)
{
    gF->D->SetZoomFactor(100);
    // The drag benchmark leaves 50 objects selected; they must not count in a plain repaint.
    gF->D->View()->ClearSelection();
    gF->D->View()->SetShowGrid(state.range(0) != 0);
    Frame(); // the grid is made once
    for (auto _ : state)
        Frame();
    gF->D->View()->SetShowGrid(false);
}
BENCHMARK(BM_CardRepaint)->Arg(0)->Arg(1)->ArgNames({"grid"})->Unit(benchmark::kMillisecond);

void BM_SetCardLayoutFirstPaint(benchmark::State& state)
{
    gF->D->SetZoomFactor(100);
    for (auto _ : state) {
        state.PauseTiming();
        // Goes back to the one-object layout with the clock stopped, so each timed call brings in
        // the large layout in place of another.
        gF->D->SetCardLayout(gF->Other);
        state.ResumeTiming();
        gF->D->SetCardLayout(gF->Big);
        Frame();
    }
}
BENCHMARK(BM_SetCardLayoutFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

// The order matters: environment, application, graphics, fixture, benchmarks, and then the
// teardown in reverse.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // mkdtemp writes the chosen name over the Xs, so it needs this writable string; the folder's
    // real name is in it afterwards.
    std::string scratch = (std::filesystem::temp_directory_path() / "qvcardbench-XXXXXX").string();
    if (!::mkdtemp(scratch.data()))
        return 1;
    // Set before the application exists, so settings and data looked up through these variables go
    // to the scratch folder and not to the user's own.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(scratch));
    QApplication app(argc, argv);
    SetUILanguage("en");
    InitGraphicsFactory();
    InitDrawingObjects();
    Fixture f;
    gF = &f;
    f.Build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The designer goes while its host and the drawing objects are still there.
    f.D.reset();
    SetCardDesignerHost(nullptr);
    FreeDrawingObjects();
    // With an error code a failed removal throws nothing and the program still ends with 0.
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
