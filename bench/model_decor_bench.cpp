// Rooms with info labels, pictures, shapes and texts: written and read beside the
// object base's plain room; the table library read from a file of 200 entries
// beside a bare parser pass over the same file; and a 300-table room with a cached
// info label on every table, painted offscreen through the Qt canvas.

#include "fakeevent.h"
#include "bench/support/roombench.h"

#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/objxml.h"
#include "model/pictures.h"
#include "model/roomgroup.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "model/tablelibrary.h"
#include "model/tables.h"
#include "platform/xmlparser.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Builds rooms in memory and a table library in a temporary file, then times writing, reading and
// painting. Plain rooms of bare objects give the base figure for the XML round trip, factory rooms
// show what labels, pictures, shapes and texts add, and a parser whose handler counts elements is
// the base for the library. Benchmarks that read XML check the result and end with an error
// instead of a figure when it is wrong; those that read into objects register their element kinds
// first.
int32_t countObjects(TQV_Object& o)
{
    int32_t n = 1;
    for (int32_t i = 0; i < o.GetChildCount(); ++i)
        n += countObjects(*o.GetChild(i));
    return n;
}

// ---- The object base's room of 3,000 plain objects (the yardstick) ----

std::unique_ptr<TQV_Object> makePlainRoom()
{
    auto room = std::make_unique<TQV_Object>(qvGroup, TQVRect::Create(0, 0, 6000, 4000));
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> angle(0, 359);
    int made = 0;
    // A table and its four chairs make five objects, so 3,000 give 600 tables in 15 rows of 40.
    // The room itself is not counted in made.
    for (int row = 0; made < 3000; ++row) {
        for (int col = 0; col < 40 && made < 3000; ++col) {
            auto* t = NewChild<TQV_Object>(room.get(), qvTable, TQVRect::Create(col * 150, row * 150, 120, 120));
            // Here made is 0, 5, 10 and so on, so it divides by 3 at every third table: 200 of the
            // 600 get an angle.
            if (made % 3 == 0)
                t->SetAngle(angle(rng));
            ++made;
            // The chairs count towards the same total, so the room stops at exactly 3,000 even if
            // that falls in the middle of a table.
            for (int s = 0; s < 4 && made < 3000; ++s, ++made)
                NewChild<TQV_Object>(t, qvChair, TQVRect::Create((s % 2) * 60, (s / 2) * 60, 60, 60));
        }
    }
    return room;
}

void registerPlainKinds()
{
    auto make = [](TObjectType t) {
        // The creator runs later, while a room is being read and make has long returned, so it
        // captures t by value.
        return TQV_ElementClass{[t](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                    // A missing attribute reads as "0", so an element without a
                                    // position or size still becomes an object, with zeros in its
                                    // rectangle.
                                    auto n = [&](const char* k) { return std::atoi(a.Value(k, "0").c_str()); };
                                    return std::make_unique<TQV_Object>(TQV_Object::ReadGuidfromAttribs(a), t,
                                                                        TQVRect::Create(n("left"), n("top"),
                                                                                        n("width"), n("height")));
                                },
                                TQV_ElementPlace::epChild, t == qvTable};
    };
    RegisterObjectElement("group", make(qvGroup));
    RegisterObjectElement("table", make(qvTable));
    RegisterObjectElement("seat", make(qvChair));
}

void BM_WriteRoom(benchmark::State& state)
{
    auto room = makePlainRoom();
    for (auto _ : state) {
        std::ostringstream out;
        room->WriteXML(out);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_WriteRoom)->Unit(benchmark::kMillisecond);

void BM_ReadRoom(benchmark::State& state)
{
    registerPlainKinds();
    auto room = makePlainRoom();
    std::ostringstream out;
    room->WriteXML(out);
    const std::string text = out.str();
    for (auto _ : state) {
        TQV_ObjectReader reader;
        // SkipWithError marks the run as failed but does not leave the loop, hence the break.
        if (!reader.ReadText(text) || reader.Roots().size() != 1) {
            state.SkipWithError("room did not read back");
            break;
        }
        benchmark::DoNotOptimize(reader.Roots().front().get());
    }
}
BENCHMARK(BM_ReadRoom)->Unit(benchmark::kMillisecond);

// ---- The factory room with decoration ----

// 300 factory tables on a 20 x 15 grid (rectangles of ten, every fifth a round table
// of eight); with labels, an info label on each table; with decor, 100 pictures, 100
// shapes and lines, and 100 texts between them. About 3,100 objects without decor.
std::unique_ptr<TQV_Group> makeRoom(bool labels, bool decor)
{
    auto room = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 6000, 4500));
    room->FName = "Ballroom";
    TQV_TableFactory& f = TableFactory();
    for (int i = 0; i < 300; ++i) {
        // True for i = 4, 9, 14 and so on: 60 round tables of eight and 240 rectangles of ten,
        // 2,880 seats together.
        std::unique_ptr<TQV_Table> t = i % 5 == 4 ? f.CreateRoundTable(8, 0, "rctable2", true)
                                                  : f.CreateRectTable(2, 3, 2, 3, 2, 3, "rctable2", 0, 0, false);
        if (i % 7 == 0)
            t->SetAngle(30);
        t->FRect.X = (i % 20) * 300;
        t->FRect.Y = (i / 20) * 300;
        // AddChild takes the table over and t is empty from here on, so the label is attached
        // through the pointer it returns.
        TQV_Object* added = room->AddChild(std::move(t));
        if (labels)
            TQV_LabelObject::Create(0, -20, "Table [TABLEID]\r\n[OCCUPIED_SEATS] taken", "Arial", added, 10, 0,
                                    0xFF000000, 0);
    }
    if (!decor)
        return room;
    for (int i = 0; i < 100; ++i) {
        // Follows the grid of the tables, shifted by 250: i = 27 gives 7 * 300 + 250 = 2350 and 1
        // * 300 + 250 = 550. A hundred positions cover the first five of the 15 rows.
        const int32_t x = (i % 20) * 300 + 250, y = (i / 20) * 300 + 250;
        room->AddChild(std::make_unique<TQV_ImageObject>(x, y, 40, 30, "plant.png"));
        // Odd i makes a shape, 25 ellipses where i % 4 is 1 and 25 rectangles where it is 3; even
        // i makes 50 lines.
        if (i % 2)
            room->AddChild(TQV_ShapeObject::CreateShapeNew(i % 4 == 1 ? shdtEllipse : shdtRect, x, y + 40, 40, 20,
                                                           0xFF000000, 0xFFE0E0E0, 1));
        else
            room->AddChild(std::make_unique<TQV_LineObject>(x, y + 40, x + 40, y + 60, 0xFF000000, 2.f));
        auto text = std::make_unique<TQV_TextObject>(x, y + 70, "Exit\r\nhere", "Arial", 10, 0, 0xFF000000, 0);
        room->AddChild(std::move(text));
    }
    return room;
}

void BM_WriteDecorRoom(benchmark::State& state)
{
    // One argument switches both labels and decor, so the two runs differ by everything the
    // decoration adds.
    auto room = makeRoom(state.range(0) != 0, state.range(0) != 0);
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        room->WriteRoomXML(out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["objects"] = countObjects(*room);
    state.counters["bytes"] = double(bytes);
}
// decor 0: the factory tables alone, to tell the decoration's share.
BENCHMARK(BM_WriteDecorRoom)->Arg(0)->Arg(1)->ArgNames({"decor"})->Unit(benchmark::kMillisecond);

void BM_ReadDecorRoom(benchmark::State& state)
{
    RegisterGroupElements();
    auto room = makeRoom(state.range(0) != 0, state.range(0) != 0);
    std::ostringstream out;
    room->WriteRoomXML(out);
    const std::string text = out.str();
    for (auto _ : state) {
        auto back = ReadRoomXML(text);
        if (!back) {
            state.SkipWithError("room did not read back");
            break;
        }
        benchmark::DoNotOptimize(back.get());
    }
    state.counters["objects"] = countObjects(*room);
}
BENCHMARK(BM_ReadDecorRoom)->Arg(0)->Arg(1)->ArgNames({"decor"})->Unit(benchmark::kMillisecond);

// ---- The table library ----

std::string libraryFile()
{
    // The file is written once in a process, at the first call, and replaces one left by an
    // earlier run.
    static const std::string path = [] {
        static const char* const kinds[] = {
            "<RECT-TABLE id=\"e%d\" category=\"TABLES\" h-length=\"3\" segment-type=\"rctable2\"/>",
            "<ROUND-TABLE id=\"e%d\" category=\"TABLES\" seats=\"8\" segment-type=\"rctable2\"/>",
            "<BEERTENT-TABLE id=\"e%d\" category=\"TABLES\" h-length=\"4\" segment-type=\"rctable2\"/>",
            "<SEAT-ROW id=\"e%d\" category=\"ROWS\" h-length=\"10\" segment-type=\"rctable2\"/>",
            "<USHAPE-TABLE id=\"e%d\" category=\"TABLES\" seats-top=\"4\" seats-left=\"3\" seats-bottom=\"4\" "
            "segment-type=\"rctable2\"/>",
            "<SHAPE name=\"e%d\" category=\"SHAPES\" drawtype=\"ellipse\" left=\"0\" top=\"0\" width=\"100\" "
            "height=\"60\"/>",
            "<LINE name=\"e%d\" category=\"SHAPES\" x1=\"0\" y1=\"0\" x2=\"100\" y2=\"0\"/>",
            "<TEXT name=\"e%d\" category=\"SHAPES\" left=\"0\" top=\"0\" width=\"1\" height=\"1\" "
            "font-family=\"Arial\" font-size=\"14\">Caption<br/>two</TEXT>",
        };
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QV_OBJECTS>\n";
        char line[512];
        for (int i = 0; i < 200; ++i) {
            // i % 8 picks the kind of entry, 25 of each, and i fills its single %d, so the ids and
            // names run from e0 to e199 without repeats.
            std::snprintf(line, sizeof line, kinds[i % 8], i);
            text += line;
            text += '\n';
        }
        text += "</QV_OBJECTS>\n";
        const std::string p = (std::filesystem::temp_directory_path() / "qv_bench_objects.xml").string();
        std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
        return p;
    }();
    return path;
}

void BM_ReadTablesXML200(benchmark::State& state)
{
    RegisterGroupElements();
    const std::string file = libraryFile();
    for (auto _ : state) {
        TTableLibrary lib;
        lib.ReadTablesXML(file, false);
        // A library that dropped entries would look faster than it is, so the count is checked in
        // every pass.
        if (lib.Count() != 200) {
            state.SkipWithError("library did not read 200 entries");
            break;
        }
        benchmark::DoNotOptimize(lib.Count());
    }
}
BENCHMARK(BM_ReadTablesXML200)->Unit(benchmark::kMillisecond);

// The parser alone over the same file, counting elements (the yardstick).
void BM_BareXmlParser200(benchmark::State& state)
{
    const std::string file = libraryFile();
    for (auto _ : state) {
        TXmlParser p;
        // One pass counts 226: the root, the 200 entries, and the line break inside each of the 25
        // TEXT entries.
        int elements = 0;
        p.OnStartElement = [&](const std::string&, const TXmlAttributes&) { ++elements; };
        p.LoadFromFile(file);
        if (!p.Execute()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(elements);
    }
}
BENCHMARK(BM_BareXmlParser200)->Unit(benchmark::kMillisecond);

// ---- Painting ----

// The 300-table room painted at 1920 x 1080 (scaled to fit its top rows), without
// and with a cached info label on every table.
void BM_PaintLabelledRoom1920x1080(benchmark::State& state)
{
    RegisterGroupElements();
    FakeEventHost host;
    FakeEvent event;
    host.Event = &event;
    SetModelHost(&host);
    const bool labels = state.range(0) != 0;
    auto room = makeRoom(labels, false);
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    const TViewOptions options{voSeatNumbers, voTableLabels, voInfoLabels};
    auto paint = [&] {
        cvs->Clear(0xFFFFFFFF);
        // Without Save and Restore the scale would multiply from pass to pass, 0.3 and then 0.09.
        const uint32_t s = cvs->Save();
        // At 0.3 the 6000 wide room takes 1800 of the 1920 pixels, and 1080 pixels show 3600 of
        // its height, which is 12 of the 15 rows.
        cvs->ScaleTransform(0.3f, 0.3f);
        room->DrawGPObject(cvs, 0, 0, options, dsScreenRender, nullptr);
        if (labels)
            room->DrawInfoLabels(cvs, 0, 0);
        cvs->Restore(s);
    };
    paint(); // warm: table pictures are cached, label texts evaluated once
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
    state.counters["objects"] = countObjects(*room);
    // The room goes while the host is still set, in case its destruction needs it; the host
    // pointer is then cleared before host and event leave scope.
    room.reset();
    SetModelHost(nullptr);
}
BENCHMARK(BM_PaintLabelledRoom1920x1080)->Arg(0)->Arg(1)->ArgNames({"labels"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return qv::bench::RunRoomBenchmarks(argc, argv); }
