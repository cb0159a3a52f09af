// Report documents: a guest list through the template into the engine's GVX, the guest
// sort of report tables, 2,000 QR place cards, 300 table pictures, @TABLE_ID over 500
// tables, and the engine's memory over 20 runs. The engine is QV_TYPESET_LIBRARY, else the
// bin folder beside this one.
//
// With --report-run KIND COUNT FOLDER [--record] it runs one report instead, for
// reports_pdf_vs_lytpdf.py: KIND "guestlist" (COUNT guests) or "cards" (COUNT QR cards)
// into FOLDER/ours.pdf, printing the report's own seconds; with --record it writes the
// element stream of the run as report XML (FOLDER/report.xml) and the engine's font
// configuration (FOLDER/fonts.xml) instead.

#include "app/roomrender.h"
#include "core/tests/support/core_fakes.h"
#include "core/xmlescape.h"
#include "drawing/graphics.h"
#include "event/rooms.h"
#include "eventxmlfixture.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/segments.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "reports/layoutdll.h"
#include "reports/reports.h"
#include "reports/reporttables.h"
#include "seating/seating.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Times the report code over generated events, from sorting guests to writing whole PDF files, and
// can run a single report from the command line instead. Each case builds a Fixture, writes a
// report template into its folder, and runs a TQV_Document either through the shared engine
// binding or into an output object that needs no engine. The fixture changes process-wide state
// (the open event, the guest fields, QV_DATA_DIR, the random seed), so only one may exist at a
// time. Cases with pictures also install an engine hook, which they clear before their fixture
// goes away.
uint64_t gSeed = 0x5EED;
// Advances the state by a fixed odd step and scrambles the sum with two xor-shift-multiply rounds,
// as splitmix64 does. The sequence depends on gSeed alone, so resetting the seed repeats it
// exactly.
uint64_t Next()
{
    uint64_t z = (gSeed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The path is chosen on the first call only; changing QV_TYPESET_LIBRARY later has no effect in
// the same process.
TVIRidaruDLL& BenchBinding()
{
    static TVIRidaruDLL dll([] {
        if (const char* p = std::getenv("QV_TYPESET_LIBRARY"))
            return std::string(p);
        // Two parent_path calls drop the file name and its folder: /x/y/lib.so leads to
        // /x/bin/libqvtypeset.so.
        return (fs::path(DefaultLayoutLibraryPath()).parent_path().parent_path() / "bin" / "libqvtypeset.so").string();
    }());
    // Set before the binding is handed out, so no caller can use the engine through it without
    // this callback in place.
    dll.OnInitialize = &InitializeProgramEngine;
    return dll;
}

// Owns an event with a repeatable guest list and a temporary folder, and points the global
// services at them. The destructor takes those pointers back and deletes the folder, so a PDF or
// template must be read before the fixture ends. The folder is named after the process id, so two
// fixtures alive together would share it.
struct Fixture {
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    std::unique_ptr<TQV_Event> event;
    fs::path dir;
    TGenericDataSet settings;
    // QV_DATA_DIR as it stood when the fixture was made, because CardsTemplate redirects it. An
    // empty string makes the destructor unset the variable.
    std::string dataDir;

    explicit Fixture(int guests)
    {
        if (const char* d = std::getenv("QV_DATA_DIR"))
            dataDir = d;
        // Restarting the sequence makes the guests independent of which benchmarks ran earlier.
        gSeed = 0x5EED;
        fields.Add("AGE", TQVDatatype::qvInteger);
        // The service keeps a plain pointer to a member of this fixture, which is why the
        // destructor sets it back to null.
        CoreServices().GuestDatasetFields = &fields;
        // The program's seat assignment, not the environment's list of links.
        RegisterRoomSeating();
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        env.rest.FOnline = false;
        static const char* const kNames[] = {"Anna", "Bob", "Cara", "Dev", "\xC3\x89lise", "Fu", "Gil", "Ivo"};
        static const char* const kCities[] = {"Rome", "Oslo", "Lima", "Kyiv"};
        for (int i = 0; i < guests; ++i) {
            TGenericDataSet* d = event->AddNewGuest()->GetDataset();
            d->SetField("FIRSTNAME", kNames[Next() % 8]);
            // The index at the end makes every surname distinct, while first names, cities and
            // ages repeat and give a sort many ties.
            d->SetField("SURNAME", std::string(kNames[Next() % 8]) + std::to_string(i));
            d->SetField("CITY", kCities[Next() % 4]);
            d->SetField("AGE", std::to_string(Next() % 90));
        }
        dir = fs::temp_directory_path() / ("qv-reportdoc-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Fixture()
    {
        // The card sheet's data folder goes with this fixture: the next one reads the real one.
        if (dataDir.empty())
            ::unsetenv("QV_DATA_DIR");
        else
            ::setenv("QV_DATA_DIR", dataDir.c_str(), 1);
        // The host lets go of the event before it is destroyed, and the field list stays
        // registered until the event is gone.
        env.host.SetOpenEvent(nullptr);
        event.reset();
        CoreServices().GuestDatasetFields = nullptr;
        fs::remove_all(dir);
    }
    // Each call overwrites the same report.xml, so a fixture has one template at a time. The
    // temporary stream closes at the end of its statement, so the file is complete before the path
    // is returned.
    std::string Template(const std::string& body)
    {
        const fs::path p = dir / "report.xml";
        std::ofstream(p) << "<QV_REPORT>" << body << "</QV_REPORT>";
        return p.string();
    }
};

void BM_GuestList5000ToGvx(benchmark::State& state)
{
    // Guests, template and document are prepared outside the loop, which leaves Execute alone in
    // the measurement.
    Fixture f(5000);
    TQV_Document doc(&f.settings,
                     f.Template("<GUESTLIST sorted-by=\"SURNAME\"><COLUMNFIELD field-name=\"FIRSTNAME\"/>"
                                "<COLUMNFIELD field-name=\"SURNAME\"/><COLUMNFIELD field-name=\"CITY\"/></GUESTLIST>"));
    doc.SetBinding(&BenchBinding());
    size_t lines = 0;
    for (auto _ : state)
        lines = doc.Execute().size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_GuestList5000ToGvx)->Unit(benchmark::kMillisecond);

void BM_Sort10000GuestsBy3Keys(benchmark::State& state)
{
    Fixture f(10000);
    std::vector<TQV_Guest*> all;
    TGuestList& guests = f.event->GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i)
        all.push_back(guests.GetGuest(i));
    for (auto _ : state) {
        // Each pass sorts a new copy in guest-list order, since sorting the same vector again
        // would time input that is already sorted. Copying 10,000 pointers is part of the measured
        // time.
        std::vector<TQV_Guest*> rows = all;
        // Four cities and 90 ages form at most 360 groups, about 28 guests each, so the surname
        // has to settle many comparisons.
        SortGuests(rows, "CITY|AGE#D|SURNAME");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_Sort10000GuestsBy3Keys)->Unit(benchmark::kMillisecond);

// Lays eight cards out in two columns and four rows: i % 2 picks the column and i / 2 the row.
// Card 5 gets left 105mm and top 148mm. The rows end at 4 * 74 = 296 mm, just inside the 297 mm
// page that CardsTemplate sets.
std::string CardSheet()
{
    std::string cards = "<QV_PLACECARDS>";
    for (int i = 0; i < 8; ++i)
        cards += "<QV_PLACECARD><AREA left=\"" + std::to_string(i % 2 * 105) + "mm\" top=\"" +
                 std::to_string(i / 2 * 74) + "mm\" width=\"105mm\" height=\"74mm\"><BLOCK>"
                 "<QV_FIELD field-name=\"GUESTDATA.SURNAME\"/></BLOCK><BLOCK><QV_BARCODE width=\"85\" height=\"85\"/>"
                 "</BLOCK></AREA></QV_PLACECARD>";
    return cards + "</QV_PLACECARDS>";
}

// The place-card report of the fixture: the card sheet in its data folder.
std::string CardsTemplate(Fixture& f)
{
    // The sheet is written before QV_DATA_DIR is pointed at this folder. The fixture's destructor
    // later restores the variable and removes the sheet with the folder.
    fs::create_directories(f.dir / "templates");
    std::ofstream(f.dir / "templates/default_cards.xml") << CardSheet();
    ::setenv("QV_DATA_DIR", f.dir.c_str(), 1);
    f.settings.SetField("TCK_BARCODE_DATA", "{{guestid}}");
    return f.Template("<PAGE_STYLE page-width=\"210mm\" page-height=\"297mm\"/><PLACECARDS/>");
}

// The columns take 50 + 40 + 30 = 120 mm of the 180 mm left between the side margins. The footer
// asks for the page count, which is not settled until the last page has been laid out.
std::string GuestListTemplate(Fixture& f)
{
    return f.Template("<PAGE_STYLE page-width=\"210mm\" page-height=\"297mm\" body-margin-left=\"15mm\" "
                      "body-margin-right=\"15mm\" body-margin-top=\"20mm\" body-margin-bottom=\"20mm\"/>"
                      "<FOOTER><BLOCK font=\"Arial\" font-size=\"9pt\"><QV_EXPAND value=\"Page {page} of {pagecount}\"/>"
                      "</BLOCK></FOOTER><GUESTLIST sorted-by=\"SURNAME\" font=\"Arial\" font-size=\"10pt\">"
                      "<COLUMNFIELD field-name=\"SURNAME\" column-width=\"50mm\"/>"
                      "<COLUMNFIELD field-name=\"FIRSTNAME\" column-width=\"40mm\"/>"
                      "<COLUMNFIELD field-name=\"CITY\" column-width=\"30mm\"/></GUESTLIST>");
}

void BM_QrCards2000ToGvx(benchmark::State& state)
{
    Fixture f(2000);
    // CardsTemplate does more than return a path: it also redirects QV_DATA_DIR and sets the
    // barcode field, so it must run before the document executes.
    TQV_Document doc(&f.settings, CardsTemplate(f));
    doc.SetBinding(&BenchBinding());
    size_t lines = 0;
    for (auto _ : state)
        lines = doc.Execute().size();
    state.counters["lines"] = double(lines);
}
// With a fixed single iteration the reported time is that of one run, not a mean over several.
BENCHMARK(BM_QrCards2000ToGvx)->Unit(benchmark::kMillisecond)->Iterations(1);

// Rooms of tables with seats, the guests seated in turn (the first `seated` of them).
void SeatGuests(Fixture& f, int rooms, int tablesPerRoom, int seatsPerTable, int seated)
{
    TRoomList* list = EventRooms(f.event.get());
    TQV_TableFactory factory;
    // One list is passed to every GetSeats call; the seating loop below relies on it holding the
    // seats of all tables in the order they were created.
    TQV_ObjectList seats;
    for (int r = 0; r < rooms; ++r) {
        TQV_Group* room = list->AddRoom("Hall " + std::to_string(r + 1));
        for (int t = 0; t < tablesPerRoom; ++t) {
            auto* table = static_cast<TQV_Table*>(room->AddChild(factory.CreateRoundTable(seatsPerTable, 200, "rctable2", true)));
            // Ten tables to a row, 400 units apart both ways: table 23 goes to x 1200, y 800.
            table->MoveAbsolute(t % 10 * 400, t / 10 * 400);
            table->GetSeats(seats);
        }
    }
    TGuestList& guests = f.event->GetGuestList();
    // Ends at whichever runs out first: the requested number, the guests or the seats. The cast
    // requires that the list holds nothing but seats.
    for (int i = 0; i < seated && i < guests.GetCount() && size_t(i) < seats.size(); ++i)
        static_cast<TQV_Seat*>(seats[size_t(i)])->SetGuest(guests.GetGuest(i));
}

// Discards a report's output apart from a count of started elements, so a run costs the evaluation
// of the template and no layout.
class NullOutput : public IQVReportOutput {
public:
    void StartElement(uint32_t, const std::string&) override { ++Elements; }
    void EndElement(uint32_t, const std::string&) override {}
    void SetAttribute(uint32_t, const std::string&, const std::string&) override {}
    void PrintText(uint32_t, const std::string&) override {}
    void PrintXml(uint32_t, const std::string&) override {}
    size_t Elements = 0;
};

// Every table's guests by @TABLE_ID: 500 tables of 10 seats, 5,000 guests seated.
void BM_TableIdOver500Tables5000Guests(benchmark::State& state)
{
    Fixture f(5000);
    SeatGuests(f, 1, 500, 10, 5000);
    // The guest list is filtered again for each table; testing every guest each time would mean
    // 500 * 5,000 = 2.5 million tests per run.
    TQV_Document doc(&f.settings, f.Template("<for-each select=\"ROOM\"><for-each select=\"TABLE\">"
                                             "<GUESTLIST filter-by=\"@TABLE_ID\" sorted-by=\"SURNAME\">"
                                             "<COLUMNFIELD field-name=\"SURNAME\"/></GUESTLIST></for-each></for-each>"));
    NullOutput out;
    doc.SetOutput(&out);
    for (auto _ : state)
        doc.Run(1);
    // The count grows over all iterations, so it is divided to give the elements of one run.
    state.counters["elements"] = double(out.Elements) / double(state.iterations());
}
BENCHMARK(BM_TableIdOver500Tables5000Guests)->Unit(benchmark::kMillisecond);

// The program's engine set-up, pictures drawn by the Qt canvas.
void UseProgramEngine(Fixture& f)
{
    // Qt keeps a reference to argc and uses argv for as long as the application object lives, so
    // these must not be locals on the stack.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // Created only if no earlier case did so, and never deleted, because later cases go on using
    // it.
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
    KeepPictureMemoryInProcess();
    InitGraphicsFactory();
    // An earlier case in this process may have set these up already, so they are released before
    // InitDrawingObjects builds them again.
    FreeTableStyleManager();
    FreeDrawingObjects();
    InitDrawingObjects();
    TQV_Event* ev = f.event.get();
    // The lambda captures a raw pointer to the fixture's event. Each caller must therefore clear
    // the hook before its fixture is destroyed, or a later engine load would reach a dead event.
    LayoutEngineInitHook() = [ev](IQVLayoutEngineBinding& b) { InitializeLayoutEngine(b, [ev] { return ev; }, nullptr); };
    // The hook runs when the engine loads; an earlier case may have loaded it already.
    if (BenchBinding().Loaded())
        LayoutEngineInitHook()(BenchBinding());
}

// 300 tables, a picture and the guest list of each, into a PDF.
void BM_TablePictures300ToPdf(benchmark::State& state)
{
    Fixture f(3000);
    UseProgramEngine(f);
    // Three rooms of 100 tables with ten seats take exactly the 3,000 guests.
    SeatGuests(f, 3, 100, 10, 3000);
    TQV_Document doc(&f.settings,
                     f.Template("<PAGE_STYLE page-width=\"210mm\" page-height=\"297mm\" body-margin-left=\"15mm\" "
                                "body-margin-right=\"15mm\" body-margin-top=\"20mm\" body-margin-bottom=\"20mm\"/>"
                                "<for-each select=\"ROOM\"><for-each select=\"TABLE\"><BLOCK><table-desc/></BLOCK>"
                                "<QV_TABLE viewstyle=\"seatno_large|guestnames\"/><PAGEBREAK/>"
                                "</for-each></for-each>"));
    doc.SetBinding(&BenchBinding());
    const std::string pdf = (f.dir / "tables.pdf").string();
    for (auto _ : state)
        doc.OutputToPDF(pdf);
    // The size has to be read here, while the fixture and its folder still exist.
    state.counters["MB"] = double(fs::file_size(pdf)) / 1e6;
    LayoutEngineInitHook() = nullptr;
}
BENCHMARK(BM_TablePictures300ToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// Takes the second number of statm, the resident pages, and multiplies it by the page size in KiB:
// with 4,096-byte pages, 25,600 pages give 102,400 KiB. An unreadable file gives 0.
long ResidentKiB()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The resident size after the 2nd and after the 21st run of a report with pictures into a
// PDF: the engine lets go of what a run handed it.
void BM_EngineMemoryOver20Runs(benchmark::State& state)
{
    Fixture f(1000);
    UseProgramEngine(f);
    SeatGuests(f, 1, 20, 10, 200);
    TQV_Document doc(&f.settings,
                     f.Template("<for-each select=\"ROOM\"><QV_ROOM/><for-each select=\"TABLE\"><QV_TABLE/>"
                                "</for-each></for-each><GUESTLIST sorted-by=\"SURNAME\">"
                                "<COLUMNFIELD field-name=\"SURNAME\"/></GUESTLIST>"));
    doc.SetBinding(&BenchBinding());
    const std::string pdf = (f.dir / "memory.pdf").string();
    long first = 0, last = 0;
    for (auto _ : state) {
        // Two runs go first so that whatever is set up on first use is already counted in the
        // first reading. The last reading then follows the 22nd run.
        doc.OutputToPDF(pdf);
        doc.OutputToPDF(pdf);
        first = ResidentKiB();
        for (int i = 0; i < 20; ++i)
            doc.OutputToPDF(pdf);
        last = ResidentKiB();
    }
    state.counters["rss_first_MiB"] = double(first) / 1024;
    state.counters["rss_last_MiB"] = double(last) / 1024;
    // Growth relative to the first reading: 200 MiB rising to 210 MiB shows as 5.
    state.counters["growth_pct"] = 100.0 * double(last - first) / double(first);
    LayoutEngineInitHook() = nullptr;
}
BENCHMARK(BM_EngineMemoryOver20Runs)->Unit(benchmark::kMillisecond)->Iterations(1);

// The element stream written back as report XML, for lytpdf.
class XmlRecorder : public IQVReportOutput {
public:
    void StartElement(uint32_t, const std::string& name) override
    {
        // Ends the parent's start tag, which stays unfinished until the next call shows whether
        // the element has content.
        Close();
        // Only a QV_REPORT with no element open around it is renamed; a nested one keeps its name.
        // The written name goes on the stack so that the end tag matches.
        const std::string n = Names.empty() && name == "QV_REPORT" ? "DOCUMENT" : name;
        Names.push_back(n);
        Text += "<" + n;
        Open = true;
    }
    // Closes the innermost element and ignores the name passed in, so starts and ends must pair up
    // in strict nesting. An element without content becomes <a/>, any other gets </a>.
    void EndElement(uint32_t, const std::string&) override
    {
        if (Open) {
            Text += "/>";
            Open = false;
        } else {
            Text += "</" + Names.back() + ">";
        }
        Names.pop_back();
    }
    // Valid only while the start tag is unfinished, that is, before any text, markup or child;
    // after that the attribute would land in the content.
    void SetAttribute(uint32_t, const std::string& name, const std::string& value) override
    {
        Text += " " + name + "=\"" + XMLEscapeAttribute(value) + "\"";
    }
    // Even an empty text finishes the start tag, so the element is then written as <a></a> instead
    // of <a/>.
    void PrintText(uint32_t, const std::string& text) override
    {
        Close();
        Text += XMLEscapeAttribute(text);
    }
    // Markup is the text of an element that asks for it, as the reader of report XML
    // expects; an element that already holds content cannot take the attribute.
    void PrintXml(uint32_t, const std::string& text) override
    {
        if (!Open)
            throw std::runtime_error("markup after content in <" + Names.back() + ">: cannot be recorded");
        // The marking attribute must be added before Close ends the tag. The markup itself is
        // escaped, so it is stored as plain text and not as child elements.
        Text += " PRINTXML=\"TRUE\"";
        Close();
        Text += XMLEscapeAttribute(text);
    }
    std::string Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

private:
    // Writes the bracket only when a start tag is pending, so repeated calls add nothing.
    void Close()
    {
        if (Open)
            Text += ">";
        Open = false;
    }
    // Elements not yet ended, innermost last, under the names written to Text.
    std::vector<std::string> Names;
    // True while the latest start tag still lacks its closing bracket.
    bool Open = false;
};

// Any kind other than "cards" produces the guest list. Recording sends the elements to an
// XmlRecorder and returns before the timed part, so it prints no seconds and writes no PDF.
int ReportRun(const std::string& kind, int count, const fs::path& folder, bool record)
{
    Fixture f(count);
    TQV_Document doc(&f.settings, kind == "cards" ? CardsTemplate(f) : GuestListTemplate(f));
    doc.SetBinding(&BenchBinding());
    if (record) {
        XmlRecorder rec;
        doc.SetOutput(&rec);
        doc.Run(1);
        std::ofstream(folder / "report.xml", std::ios::binary) << rec.Text;
        std::ofstream(folder / "fonts.xml", std::ios::binary) << ReportFontConfiguration();
        return 0;
    }
    // The guests, the template and the document already exist here, so the printed time covers
    // OutputToPDF alone.
    const auto start = std::chrono::steady_clock::now();
    doc.OutputToPDF((folder / "ours.pdf").string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Handled ahead of the benchmark library, which would report these arguments as unrecognized.
    // Requiring five arguments guarantees that kind, count and folder are present; --record counts
    // only in the position after them.
    if (argc >= 5 && std::strcmp(argv[1], "--report-run") == 0) {
        try {
            return ReportRun(argv[2], std::atoi(argv[3]), argv[4], argc >= 6 && std::strcmp(argv[5], "--record") == 0);
        } catch (const std::exception& e) {
            // A failed run leaves its message on stderr and a non-zero exit code, so a calling
            // script does not mistake it for a time.
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
