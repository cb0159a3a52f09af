// Reading the card configuration and making place-card markup, with the previews
// drawn through the Qt graphics factory as the program does.
//   ScanForCards of the shipped files plus a user file of 200 layouts x 30 objects
//   (a QR code in each), beside a bare parser pass over the same bytes; the QR
//   previews alone; GetCardTemplate of a 20 x 25 sheet with and without a barcode.

#include "cards/cardconfig.h"
#include "drawing/graphics.h"
#include "platform/xmlparser.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <unistd.h>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Makes the one application object and the graphics setup at the first call, through a static
// initialiser, so benchmarks may call it in any order. The object is never deleted. A platform
// already set in the environment is kept, since setenv is told not to overwrite.
void EnsureGraphics()
{
    // QGuiApplication takes argc by reference and keeps using argv, so both must live as long as
    // it does; locals that end with the call would leave it with dangling data.
    static int argc = 1;
    static char name[] = "cards_cards_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* a = new QGuiApplication(argc, argv);
        InitGraphicsFactory();
        InitDrawingObjects();
        return a;
    }();
    (void)app;
}

// Writes one card format and the given number of layouts, which refer to it by name. Each layout
// holds one barcode and objects - 1 text blocks: 200 and 30 give 200 barcodes and 5,800 texts.
std::string UserFile(int layouts, int objects)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<card-config>\n<card-formats>\n"
         "<card-format name=\"Bench sheet\" guid=\"7b000000-0000-0000-0000-000000000001\">\n"
         "<CARD_WIDTH>90mm</CARD_WIDTH>\n<CARD_HEIGHT>50mm</CARD_HEIGHT>\n</card-format>\n</card-formats>\n<card-layouts>\n";
    for (int l = 0; l < layouts; ++l) {
        // setw pads only the next value, so the layout number becomes the last GUID group: layout
        // 7 ends in 000000000007, and no two layouts share a GUID.
        s << "<card-layout name=\"Layout " << l << "\" guid=\"7b000000-0000-0000-0001-" << std::setw(12)
          << std::setfill('0') << l << "\" format=\"Bench sheet\">\n<card left=\"0.00mm\" top=\"0.00mm\" "
          << "width=\"90.00mm\" height=\"50.00mm\" >\n";
        s << "<barcode left=\"60.00mm\" top=\"20.00mm\" width=\"25.00mm\" height=\"25.00mm\" symboltype=\"34\" />\n";
        // Starts at 1 because the barcode is the first object. Block 13 lands at left 40 mm (13 %
        // 9 = 4) and top 30 mm (13 % 5 = 3).
        for (int o = 1; o < objects; ++o)
            s << "<text-block left=\"" << (o % 9) * 10 << ".00mm\" top=\"" << (o % 5) * 10
              << ".00mm\" width=\"30.00mm\" height=\"8.00mm\" font-family=\"Arial\" font-size=\"10\" align=\"left\" "
                 "font-color=\"#FF000000\" >Dear [FIRSTNAME]<br/>Table [TABLEID]</text-block>\n";
        s << "</card>\n</card-layout>\n";
    }
    s << "</card-layouts>\n</card-config>\n";
    return s.str();
}

// The process number in the folder name keeps two running benchmarks apart. The folder lives only
// as long as this object, so the benchmark using it must keep it until its loop ends.
struct ScanFolders {
    fs::path root;
    fs::path user;
    std::string bytes;
    ScanFolders()
    {
        root = fs::temp_directory_path() / ("cards-bench-" + std::to_string(::getpid()));
        user = root / "user";
        fs::create_directories(user);
        bytes = UserFile(200, 30);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a scan reads it.
        std::ofstream(user / "usercards.qvc") << bytes;
    }
    ~ScanFolders() { fs::remove_all(root); }
};

// Without QV_SOURCE_DIR the path is relative, so the program must then be started in the source
// root.
std::string ProgramCardFolder()
{
    const char* src = std::getenv("QV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/data/cards";
}

void BM_ScanForCards(benchmark::State& state)
{
    EnsureGraphics();
    ScanFolders f;
    for (auto _ : state) {
        // A new configuration for each pass, so that no scan adds to the lists of an earlier one.
        // Making and freeing it is part of the time.
        TCardConfig cards;
        cards.ScanForCards(ProgramCardFolder(), f.user.string(), false, nullptr);
        benchmark::DoNotOptimize(cards.FCardLayouts->Count());
    }
    // Counts the user file only, not the shipped card files scanned with it.
    state.counters["bytes"] = double(f.bytes.size());
}
BENCHMARK(BM_ScanForCards)->Unit(benchmark::kMillisecond);

// Parses the user file's text from memory, with no file access and no drawing, so it needs no
// application object.
void BM_BareParserPass(benchmark::State& state)
{
    ScanFolders f;
    for (auto _ : state) {
        TXmlParser p;
        size_t elements = 0;
        p.OnStartElement = [&](const std::string&, const TXmlAttributes&) { ++elements; };
        p.Parse(f.bytes);
        benchmark::DoNotOptimize(elements);
    }
}
BENCHMARK(BM_BareParserPass)->Unit(benchmark::kMillisecond);

// The share of the 200 previews in the scan.
void BM_200QRPreviews(benchmark::State& state)
{
    EnsureGraphics();
    for (auto _ : state)
        for (int i = 0; i < 200; ++i) {
            // Same size and symbol type as the barcodes in UserFile. A new object each time means
            // no image made for an earlier one can be reused through it.
            TQV_CardBarcodeObject b(0, 0, 25, 25, 34);
            benchmark::DoNotOptimize(b.EImage());
        }
}
BENCHMARK(BM_200QRPreviews)->Unit(benchmark::kMillisecond);

void BM_GetCardTemplate(benchmark::State& state)
{
    EnsureGraphics();
    const bool barcode = state.range(0) != 0;
    // Declared before the layout that is given its address, so it is destroyed after it.
    TQV_CardFormat f(nullptr);
    // 20 columns by 25 rows give 500 cards. With 10 mm cards and 5 mm margins they end at 205 mm
    // across and 255 mm down. The first entry names std::pair, which fixes the type for the braced
    // ones.
    for (auto kv : {std::pair{"CARD_WIDTH", "10mm"}, {"CARD_HEIGHT", "10mm"}, {"CARD_COLCOUNT", "20"},
                    {"CARD_ROWCOUNT", "25"}, {"CARD_MARGIN_LEFT", "5mm"}, {"CARD_MARGIN_TOP", "5mm"}})
        f.FFormatDataset->SetField(kv.first, kv.second);
    TQV_CardLayout l(nullptr);
    l.SetCardFormat(&f);
    for (int i = 0; i < 3; ++i)
        l.CardCanvas()->AddChild(TQV_CardTextObject::CreateTextRect({1, float(i) * 3, 8, 3}, "Dear [FIRSTNAME] & co",
                                                                    "Arial", 8, cfsBold, 0xFF000000, taCenter));
    l.CardCanvas()->AddChild(std::make_unique<TQV_CardImageObject>(0, 0, 3, 3, "ticket-star.svg"));
    // The code ends at 10 mm both ways, exactly at the card's edge.
    if (barcode)
        l.CardCanvas()->AddChild(std::make_unique<TQV_CardBarcodeObject>(6, 6, 4, 4, 34));
    for (auto _ : state) {
        std::string m = l.GetCardTemplate(true);
        benchmark::DoNotOptimize(m.data());
    }
}
BENCHMARK(BM_GetCardTemplate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
