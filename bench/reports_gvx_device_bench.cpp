// The GVX page device on a QImage at 100 %: a dense page (5,000 texts, 1,000 paths, 200
// gradient fills) beside bare QPainter drawing the same, and pages of the engine's guest
// list (QV_BENCH_GVX: a GVX file) loaded and painted as the report view paints them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "drawing/graphics.h"
#include "reports/gvx/gvxview.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/gdiplus.h"

namespace qv {
namespace {

struct TText {
    int32_t x, y;
    std::string s;
};
struct TPath {
    TPathCommandList cmds;
    // Set for the last 200 of the 1,200 paths (i >= 1000). The device benchmark passes those the
    // three-colour gradient and the others a default one; the bare painter fills the others black.
    bool gradient;
};

struct TDense {
    std::vector<TText> texts;
    std::vector<TPath> paths;
    TDense()
    {
        // The seed is fixed so that a run repeats the same page. Coordinates are thousandths of a
        // pixel: x up to 560000 is 560 on a page 596 wide, y from 10 to 830 on a page 842 high.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> x(0, 560000), y(10000, 830000);
        const char* words[] = {"Guest", "Table 12", "Anna Berger", "vegetarian", "Seat 4", "Family"};
        for (int i = 0; i < 5000; ++i)
            texts.push_back({x(rng), y(rng), words[i % 6]});
        for (int i = 0; i < 1200; ++i) {
            const int32_t x0 = x(rng), y0 = y(rng);
            TPathCommandList c;
            auto cmd = [&](TPathOpType t, std::initializer_list<int32_t> a) {
                TPathCommand pc(t);
                for (int32_t v : a)
                    pc.addArg(TInteger{v});
                c.push_back(std::move(pc));
            };
            cmd(TPathOpType::svgMoveTo, {x0, y0});
            cmd(TPathOpType::svgLineTo, {x0 + 30000, y0});
            // Two control points, then the end point, the order in which the bare painter hands
            // them to cubicTo. The bulge reaches x0 + 37500, since the control points pull the
            // curve three quarters of their 10000 outwards.
            cmd(TPathOpType::svgCurveTo, {x0 + 40000, y0 + 5000, x0 + 40000, y0 + 15000, x0 + 30000, y0 + 20000});
            cmd(TPathOpType::svgLineTo, {x0, y0 + 20000});
            cmd(TPathOpType::svgClosePath, {});
            paths.push_back({std::move(c), i >= 1000});
        }
    }
};

const TDense& Dense()
{
    // Built on the first call and shared, so both dense benchmarks draw identical data. They fetch
    // it before their timing loops, which keeps the building out of the figures.
    static TDense d;
    return d;
}

QImage PageImage()
{
    // An A4 page at one pixel per point: 2835 dots per metre * 0.0254 = 72 dpi. QImage leaves new
    // pixels uninitialised, hence the white fill below.
    QImage img(596, 842, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    img.fill(Qt::white);
    return img;
}

void EnsureApp()
{
    // QApplication keeps references to argc and argv for as long as it lives, so all three must be
    // static rather than locals of this function.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    // Tested on each call, because every benchmark here calls EnsureApp and the factory may be set
    // up just once.
    if (!HasGraphicsFactory())
        InitGraphicsFactory();
}

void BM_DensePageDevice(benchmark::State& state)
{
    EnsureApp();
    const TDense& d = Dense();
    TSVGGradientFill grad;
    grad.typ = TGradientType::gt_linear;
    grad.x2 = 1000;
    grad.stops = {{0, 0xFFFF0000}, {0.5, 0xFF00FF00}, {1, 0xFF0000FF}};
    TPathAttributes fill;
    fill.fill_flag = fill.stroke_flag = true;
    // 500 thousandths, the 0.5 wide pen of the bare painter.
    fill.strokewidth = 500;
    for (auto _ : state) {
        // A fresh page per iteration keeps drawings from piling up; its allocation and fill are
        // timed here and in the bare benchmark alike. The driver, the canvas and the image are
        // destroyed in that order, the reverse of their declaration.
        QImage img = PageImage();
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        TGvxGdiplusDriver dev(*canvas, nullptr);
        dev.setfont("Helvetica", false, 400, 9, "");
        for (const TText& t : d.texts)
            dev.drawtext(t.x, t.y, t.s);
        for (const TPath& p : d.paths)
            dev.drawpath(p.cmds, fill, p.gradient ? grad : TSVGGradientFill{});
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_DensePageDevice)->Unit(benchmark::kMillisecond);

void BM_DensePageBareQPainter(benchmark::State& state)
{
    EnsureApp();
    const TDense& d = Dense();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(9);
    for (auto _ : state) {
        QImage img = PageImage();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        for (const TText& t : d.texts)
            p.drawText(QPointF(t.x / 1000.0, t.y / 1000.0), QString::fromStdString(t.s));
        for (const TPath& tp : d.paths) {
            // The path is rebuilt from the commands in each iteration, so the yardstick also pays
            // for converting the numbers.
            QPainterPath path;
            for (const TPathCommand& c : tp.cmds) {
                auto a = [&](int i) { return c.getIntArg(i) / 1000.0; };
                switch (c.cmdtype()) {
                    case TPathOpType::svgMoveTo: path.moveTo(a(0), a(1)); break;
                    case TPathOpType::svgLineTo: path.lineTo(a(0), a(1)); break;
                    case TPathOpType::svgCurveTo: path.cubicTo(a(0), a(1), a(2), a(3), a(4), a(5)); break;
                    // Dense() makes just four kinds of command, so what arrives here is the close,
                    // which has no arguments to read.
                    default: path.closeSubpath(); break;
                }
            }
            if (tp.gradient) {
                const QRectF b = path.boundingRect();
                QLinearGradient g(b.topLeft(), b.topRight());
                g.setStops({{0, Qt::red}, {0.5, Qt::green}, {1, Qt::blue}});
                p.fillPath(path, g);
            } else {
                p.fillPath(path, Qt::black);
            }
            // Stroked after the fill so that the inner half of the outline is not painted over.
            p.strokePath(path, QPen(Qt::black, 0.5));
        }
        p.end();
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_DensePageBareQPainter)->Unit(benchmark::kMillisecond);

// Gives an empty string when the variable is unset, and also when the file can't be opened or has
// no content. Callers test for empty and skip the benchmark before entering the timing loop.
std::string GuestListGvx()
{
    const char* f = std::getenv("QV_BENCH_GVX");
    if (!f)
        return {};
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Load plus page 1 painted at 100 %, as opening the report view does.
void BM_GuestListOpenAndPaintPage1(benchmark::State& state)
{
    EnsureApp();
    RegisterGvxPageDevice();
    const std::string text = GuestListGvx();
    if (text.empty()) {
        state.SkipWithError("QV_BENCH_GVX not set");
        return;
    }
    for (auto _ : state) {
        TGvxView view;
        view.SetGvxText(text);
        QImage img = PageImage();
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        view.OutputPage(*canvas, 0, TQVRect{}, 100);
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_GuestListOpenAndPaintPage1)->Unit(benchmark::kMillisecond);

// One page painted at 100 % (the painter's uncached repaint), pages in turn.
void BM_GuestListPaintPage(benchmark::State& state)
{
    EnsureApp();
    RegisterGvxPageDevice();
    const std::string text = GuestListGvx();
    if (text.empty()) {
        state.SkipWithError("QV_BENCH_GVX not set");
        return;
    }
    // Loaded once outside the loop, so the figure holds painting without parsing, unlike the
    // benchmark above, which makes a new view per iteration.
    TGvxView view;
    view.SetGvxText(text);
    int page = 0;
    for (auto _ : state) {
        QImage img = PageImage();
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        view.OutputPage(*canvas, page, TQVRect{}, 100);
        // Three pages give 0, 1, 2, 0 and so on; the reported time is therefore a mean over the
        // pages visited.
        page = (page + 1) % view.PageCount();
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_GuestListPaintPage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv

BENCHMARK_MAIN();
