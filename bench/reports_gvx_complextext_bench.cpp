// Right-to-left text with context: 10,000 Arabic runs (each with a one-letter prefix)
// shaped and drawn by ComplexTextOut, beside raw hb_shape of the same texts on the
// same font plus QPainter::drawGlyphRun of the whole result. Yardstick: within 1.5x.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <hb.h>

#include "reports/ui/complextext.h"

namespace {

// Compares the program's own text drawing with a minimal path that shapes with HarfBuzz and hands
// the glyphs to QPainter. Both benchmarks take the same 10,000 strings from Texts(), paint at the
// same positions into an image of the same size, and report items per second. App() has to be
// called first in each, since fonts and painting need a live application object. The font file is
// named here for the raw path, while the other asks Qt for the family by name.
const char* const kFont = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";

// The statics give argc and argv the lifetime of the application, which goes on referring to them;
// later calls return the same object.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Puts one letter before each of six words in turn, so a three-letter word gives a string of four
// UTF-16 units.
std::vector<std::u16string> Texts()
{
    const char* words[] = {"\u0628\u0633\u0645", "\u0645\u0631\u062d\u0628\u0627", "\u0633\u0644\u0627\u0645",
                           "\u0637\u0627\u0648\u0644\u0629", "\u0636\u064a\u0641", "\u0639\u0627\u0626\u0644\u0629"};
    std::vector<std::u16string> texts;
    for (int i = 0; i < 10000; ++i) {
        const QString q = QStringLiteral("\u0644") + QString::fromUtf8(words[i % 6]);
        texts.emplace_back(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
    }
    return texts;
}

void BM_ComplexTextOut(benchmark::State& state)
{
    App();
    const auto texts = Texts();
    QFont font("Noto Sans Arabic");
    font.setPixelSize(16);
    QImage img(800, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        // A four-unit text is passed with 1 and 3, the range after the prefix letter. Positions
        // stay inside the image, with x from 0 to 780 and y from 20 to 160: text 45 is drawn at
        // 100, 120.
        for (size_t i = 0; i < texts.size(); ++i)
            qv::ComplexTextOut(p, double(i % 40) * 20, 20 + double(i % 8) * 20, font, texts[i], 1,
                               int32_t(texts[i].size()) - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_ComplexTextOut)->Unit(benchmark::kMillisecond);

void BM_RawHarfBuzzAndGlyphRun(benchmark::State& state)
{
    App();
    const auto texts = Texts();
    hb_blob_t* blob = hb_blob_create_from_file(kFont);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const QRawFont raw(QString::fromLatin1(kFont), 16);
    // Converts font units to pixels at size 16: with 1,000 units per em, an advance of 600 becomes
    // 9.6 pixels.
    const double scale = 16.0 / hb_face_get_upem(face);
    hb_buffer_t* buf = hb_buffer_create();
    QImage img(800, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        for (size_t i = 0; i < texts.size(); ++i) {
            // Empties the buffer but lets it be reused, so a new one is not created for every
            // text.
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(texts[i].data()), int(texts[i].size()), 0, -1);
            // Takes script and direction from the text itself, so it must come after the text is
            // added and before shaping.
            hb_buffer_guess_segment_properties(buf);
            hb_shape(font, buf, nullptr, 0);
            unsigned n = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
            QList<quint32> ids;
            QList<QPointF> at;
            double pen = 0;
            for (unsigned g = 0; g < n; ++g) {
                // After hb_shape this field holds a glyph index, no longer a character code.
                ids.push_back(info[g].codepoint);
                // HarfBuzz counts y upwards and Qt downwards, hence the minus sign. Offsets shift
                // only this glyph, while the advance moves the pen for the next.
                at.push_back({pen + pos[g].x_offset * scale, -pos[g].y_offset * scale});
                pen += pos[g].x_advance * scale;
            }
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(ids);
            run.setPositions(at);
            p.drawGlyphRun(QPointF(double(i % 40) * 20, 20 + double(i % 8) * 20), run);
        }
    }
    // Released in reverse order of creation, each object before the one it was built from.
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_RawHarfBuzzAndGlyphRun)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
