// A room of factory tables, table groups and a dance floor: written and read back
// beside the plain-object room of the object base, and painted through the Qt
// canvas with every seat taken, guest labels and relation lines, beside the
// canvas's own room scene.

#include "fakeevent.h"
#include "bench/support/roombench.h"

#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/guestlabels.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <unordered_map>

using namespace qv;
using namespace qv::Testing;

namespace {

// ---- The object base's room of 3,000 plain objects (the yardstick) ----

std::unique_ptr<TQV_Object> makePlainRoom()
{
    // The count of 3,000 covers tables and seats but not the room itself. Each table brings four
    // seats, so 600 tables fill 15 rows of 40, and the last seat ends at y = 2220 of the room's
    // 4000.
    auto room = std::make_unique<TQV_Object>(qvGroup, TQVRect::Create(0, 0, 6000, 4000));
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> angle(0, 359);
    int made = 0;
    for (int row = 0; made < 3000; ++row) {
        for (int col = 0; col < 40 && made < 3000; ++col) {
            auto* t = NewChild<TQV_Object>(room.get(), qvTable, TQVRect::Create(col * 150, row * 150, 120, 120));
            // A table is reached when the count is a multiple of five, so this holds for each
            // third table (counts 0, 15, 30 and so on), 200 of the 600. The fixed seed repeats the
            // same angles on each run, which keeps timings comparable.
            if (made % 3 == 0)
                t->SetAngle(angle(rng));
            ++made;
            for (int s = 0; s < 4 && made < 3000; ++s, ++made)
                NewChild<TQV_Object>(t, qvChair, TQVRect::Create((s % 2) * 60, (s / 2) * 60, 60, 60));
        }
    }
    return room;
}

void registerPlainKinds()
{
    // The kind is captured by value because the creator is kept and called after this function has
    // returned. A missing attribute reads as "0" and atoi turns text without a leading number into
    // 0, so an incomplete element gives zeros in its rectangle, not an error.
    auto make = [](TObjectType t) {
        return TQV_ElementClass{[t](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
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
        // A new stream in each pass keeps the text from growing over the passes. The copy made by
        // str() falls inside the timed loop too.
        std::ostringstream out;
        room->WriteXML(out);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_WriteRoom)->Unit(benchmark::kMillisecond);

void BM_ReadRoom(benchmark::State& state)
{
    // The kinds must be registered before the reader meets their elements. The room is built and
    // written once, ahead of the loop, so that the loop times reading alone.
    registerPlainKinds();
    auto room = makePlainRoom();
    std::ostringstream out;
    room->WriteXML(out);
    const std::string text = out.str();
    for (auto _ : state) {
        TQV_ObjectReader reader;
        // The text holds one outer element, the room, so any other number of roots means a failed
        // read. SkipWithError does not leave the loop by itself, hence the break.
        if (!reader.ReadText(text) || reader.Roots().size() != 1) {
            state.SkipWithError("room did not read back");
            break;
        }
        benchmark::DoNotOptimize(reader.Roots().front().get());
    }
}
BENCHMARK(BM_ReadRoom)->Unit(benchmark::kMillisecond);

// ---- The room of this folder ----

// 300 factory tables on a 20 x 15 grid of 300-unit cells: rectangles of ten seats
// (every fourth pair joined in a table group), round tables of eight, and a dance
// floor in the middle. About 3,100 objects.
std::unique_ptr<TQV_Group> makeGroupRoom()
{
    auto room = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 6000, 4500));
    room->FName = "Ballroom";
    TQV_TableFactory& f = TableFactory();
    // Points to the table group begun last and carries it from one pass of the loop to the next.
    // The room owns the group, and i = 0 opens the first one, so the pointer is set before a
    // second table needs it.
    TQV_ObjectGroup* pair = nullptr;
    for (int i = 0; i < 300; ++i) {
        // Column and row come from the running number: table 47 stands in column 7 of row 2, at
        // (2100, 600).
        const int32_t x = (i % 20) * 300, y = (i / 20) * 300;
        std::unique_ptr<TQV_Table> t = i % 5 == 4 ? f.CreateRoundTable(8, 0, "rctable2", true)
                                                  : f.CreateRectTable(2, 3, 2, 3, 2, 3, "rctable2", 0, 0, false);
        if (i % 7 == 0)
            t->SetAngle(30);
        // Of each eight tables the first two share a group: i = 0 and 1, 8 and 9, up to 296 and
        // 297, which makes 38 groups. A group starts in a column divisible by four, so its second
        // table never falls into the next row.
        if (i % 8 < 2) {
            if (i % 8 == 0) {
                pair = static_cast<TQV_ObjectGroup*>(
                    room->AddChild(std::make_unique<TQV_ObjectGroup>(TQVRect::Create(x, y, 600, 300))));
                pair->FTableGroup = true;
            }
            // Inside a group the position counts from the group's own corner, which already holds
            // the cell's x and y. The two tables therefore stand at 0 and 300 within its width of
            // 600, while a table placed straight in the room takes the full x and y below.
            t->FRect.X = (i % 8) * 300;
            pair->AddChild(std::move(t));
        } else {
            t->FRect.X = x;
            t->FRect.Y = y;
            room->AddChild(std::move(t));
        }
    }
    auto floor = f.CreateDancefloor(8, 6, "rcdfloor", 0, 0);
    floor->FRect.X = 2760;
    floor->FRect.Y = 2100;
    room->AddChild(std::move(floor));
    return room;
}

// Counts the object itself and, by recursion, everything below it; an object without children
// gives 1. The counters of the benchmarks below therefore include the room.
int32_t countObjects(TQV_Object& o)
{
    int32_t n = 1;
    for (int32_t i = 0; i < o.GetChildCount(); ++i)
        n += countObjects(*o.GetChild(i));
    return n;
}

void BM_WriteGroupRoom(benchmark::State& state)
{
    auto room = makeGroupRoom();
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
BENCHMARK(BM_WriteGroupRoom)->Unit(benchmark::kMillisecond);

void BM_ReadGroupRoom(benchmark::State& state)
{
    // ReadRoomXML can build the tables, groups and seats only once their elements are registered,
    // so this comes before the loop.
    RegisterGroupElements();
    auto room = makeGroupRoom();
    std::ostringstream out;
    room->WriteRoomXML(out);
    const std::string text = out.str();
    for (auto _ : state) {
        auto back = ReadRoomXML(text);
        benchmark::DoNotOptimize(back.get());
    }
    state.counters["objects"] = countObjects(*room);
}
BENCHMARK(BM_ReadGroupRoom)->Unit(benchmark::kMillisecond);

// ---- Painting ----

void drawCanvasScene(const IQVCanvasPtr& cvs, const IQVPathPtr& rectTable)
{
    static const std::string names[] = {"Table 1", "Family", "Friends", "Head table", "Colleagues"};
    cvs->Clear(0xFFFFFFFF);
    for (int i = 0; i < 300; ++i) {
        // A grid of 20 x 15 cells of 96 x 72 pixels fills the 1920 x 1080 bitmap, and the half
        // cell added puts the point in the middle. Table 299 has its centre at (1872, 1044).
        const float cx = 48.f + float(i % 20) * 96.f, cy = 36.f + float(i / 20) * 72.f;
        // Each table is drawn around the origin after moving and perhaps turning the canvas.
        // Without the Restore at the end of the pass, these transforms would add up from table to
        // table.
        const uint32_t state = cvs->Save();
        cvs->TranslateTransform(cx, cy);
        if (i % 3 == 0) {
            cvs->RotateTransform(float((i * 7) % 45));
            cvs->FillPath(WhiteBrush, rectTable);
            cvs->DrawPath(BlackPen, rectTable);
        } else {
            cvs->FillEllipse(WhiteBrush, -22.f, -22.f, 44.f, 44.f);
            cvs->DrawEllipse(BlackPen, -22.f, -22.f, 44.f, 44.f);
            // Eight seats in steps of 0.785398 (a quarter of pi, 45 degrees) on a circle of radius
            // 30. Subtracting 6, half the seat's width, turns the centre into the corner of its
            // box: seat 0 gets (24, -6).
            for (int s = 0; s < 8; ++s) {
                const float a = float(s) * 0.785398f;
                cvs->FillEllipse(TranslucentWhiteBrush, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
                cvs->DrawEllipse(HalfBlackPen, 30.f * std::cos(a) - 6.f, 30.f * std::sin(a) - 6.f, 12.f, 12.f);
            }
        }
        // Drawn before the transform is undone, so the name turns with a rotated table.
        cvs->DrawString(names[i % 5], Arial11PxFont, TQVRectF::Create(-40, -10, 80, 20), CenterCenterFormat,
                        BlackBrush);
        cvs->Restore(state);
    }
}

// The canvas's own scene of 300 tables (the yardstick).
void BM_RoomScene1920x1080(benchmark::State& state)
{
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    auto table = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    AddRoundRectToPath(table, TQVRect::Create(-36, -18, 72, 36), 6);
    for (auto _ : state) {
        drawCanvasScene(cvs, table);
        // Reading a pixel in the middle of the bitmap makes each pass use what was painted.
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
}
BENCHMARK(BM_RoomScene1920x1080)->Unit(benchmark::kMillisecond);

// The tests' fake event looks guests and relations up by walking its lists; the
// event proper keeps them indexed, so the painting is measured with indexes too.
class IndexedEvent : public FakeEvent {
public:
    // Must run after the last change to Guests or Relations, since the lookups below see the
    // indexes alone. Relations are filed under their first guest (G1), so a guest who is just the
    // second partner finds nothing. Clearing first keeps a repeated call from listing a relation
    // twice.
    void Index()
    {
        byGuid.clear();
        relations.clear();
        for (const auto& g : Guests)
            byGuid[key(g->GetGUID())] = g.get();
        for (const auto& r : Relations)
            relations[key(r->G1)].push_back(r.get());
    }
    TQV_Guest* GetGuest(const TGUID& guid) override
    {
        auto it = byGuid.find(key(guid));
        return it == byGuid.end() ? nullptr : it->second;
    }
    bool GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list) override
    {
        auto it = relations.find(key(guest->GetGUID()));
        // The caller's list is replaced, not extended, so it is empty for a guest without
        // relations and the result is then false.
        list = it == relations.end() ? std::vector<IQVGuestRelation*>{} : it->second;
        return !list.empty();
    }

private:
    static std::string key(const TGUID& g)
    {
        // The key is the raw 16 bytes of the GUID. std::string keeps its length, so zero bytes
        // inside do not shorten it.
        std::string k(16, '\0');
        g.ToBytes(reinterpret_cast<uint8_t*>(k.data()));
        return k;
    }
    // Both maps hold plain pointers to objects owned by Guests and Relations. Once those lists are
    // cleared the entries must not be followed until Index has run again.
    std::unordered_map<std::string, TQV_Guest*> byGuid;
    std::unordered_map<std::string, std::vector<IQVGuestRelation*>> relations;
};

// The group room with a guest on every seat, each related to the next guest (a
// like or a dislike) and every tenth to a guest without a seat.
void BM_PaintGroupRoom1920x1080(benchmark::State& state)
{
    RegisterGroupElements();
    FakeEventHost host;
    IndexedEvent event;
    // Host and event live on this function's stack while the model reaches them through a global
    // setting, which is why the host is taken out again at the end.
    host.Event = &event;
    SetModelHost(&host);
    auto room = makeGroupRoom();
    TQV_ObjectList seats;
    room->GetTreeObjects(seats, TObjectTypes{qvChair});
    std::vector<TQV_Guest*> guests;
    for (size_t i = 0; i < seats.size(); ++i) {
        guests.push_back(event.NewGuest("Guest", "Number " + std::to_string(i)));
        static_cast<TQV_Seat*>(seats[i])->SetGuest(guests.back());
    }
    TQV_Guest* unseated = event.NewGuest("Not", "Seated");
    // Writing i + 1 < size() instead of i < size() - 1 also holds for an empty list, where the
    // unsigned subtraction would wrap round. The last guest has no follower.
    for (size_t i = 0; i + 1 < guests.size(); ++i) {
        // Even guests get -2 and odd ones 3, so both the negative and the positive links in the
        // view options have lines to draw.
        event.SetRelation(guests[i]->GetGUID(), guests[i + 1]->GetGUID(), TPreference(i % 2 ? 3 : -2), "LIKE");
        if (i % 10 == 0)
            event.SetRelation(guests[i]->GetGUID(), unseated->GetGUID(), 4, "LIKE");
    }
    event.Index();
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    const TViewOptions options{voSeatNumbers, voTableLabels, voGuestLabelsLast, voPosGuestLinks, voNegGuestLinks};
    auto paint = [&] {
        cvs->Clear(0xFFFFFFFF);
        // The scale must be undone after each frame, or the next one would be painted at 0.3 x 0.3
        // = 0.09.
        const uint32_t s = cvs->Save();
        cvs->ScaleTransform(0.3f, 0.3f); // 6000 x 4500 units into 1800 x 1350, the top rows visible
        // The two tests are crossed: part 0 passes both, part 1 paints just the objects and part 2
        // just the overlay. The times of parts 1 and 2 show how the frame's cost divides.
        if (state.range(0) != 2)
            room->DrawGPObject(cvs, 0, 0, options, dsScreenRender, nullptr);
        if (state.range(0) != 1)
            DrawGuestOverlay(*room, cvs, 0, 0, options);
        cvs->Restore(s);
    };
    paint(); // warm: table and floor pictures are cached
    for (auto _ : state) {
        paint();
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
    state.counters["seats"] = double(seats.size());
    state.counters["objects"] = countObjects(*room);
    room.reset(); // the seats leave the assignment before the guests go
    event.Guests.clear();
    SetModelHost(nullptr);
}
// part 0: the whole frame; 1: the objects only; 2: labels and relation lines only.
BENCHMARK(BM_PaintGroupRoom1920x1080)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"part"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return qv::bench::RunRoomBenchmarks(argc, argv); }
