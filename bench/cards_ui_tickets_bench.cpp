// Ticket printing: 500 guests, each a ticket card with a QR code, printed by the ticket
// window's print run into a PDF printer, in one job and as one job per ticket, beside the
// same run without codes. The engine is QV_TYPESET_LIBRARY, else the bin folder beside
// this one; the shipped files are QV_DATA_DIR, else the source tree's.

#include "cards/cardconfig.h"
#include "cards/ui/ticketprint.h"
#include "cards/ui/ticketwindow.h"
#include "core/services.h"
#include "core/tests/support/core_fakes.h"
#include "core/uil.h"
#include "event/tickets.h"
#include "eventxmlfixture.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/ticketsel.h"
#include "model/guests.h"
#include "reports/layoutdll.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/gdiplus.h"

#include <QApplication>
#include <QPrinter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Every guest of the event checked for printing.
class AllGuests : public QWidget, public IQVTicketSelFrame {
public:
    // Passes the owner to QWidget, so the frame is deleted with its parent widget.
    explicit AllGuests(QWidget* owner) : QWidget(owner) {}
    QWidget* Widget() override { return this; }
    void SetESelString(const std::string&) override {}
    // Replaces the list's content with the guests of the open event and returns their number. With
    // no event open, or one of another type, the cast gives null and the result is an empty list
    // and 0.
    int GetTicketGuests(std::vector<TQV_Guest*>& guests) override
    {
        guests.clear();
        if (auto* ev = dynamic_cast<TQV_Event*>(OpenEvent()))
            for (int32_t i = 0; i < ev->GetGuestList().GetCount(); ++i)
                guests.push_back(ev->GetGuestList().GetGuest(i));
        return int(guests.size());
    }
};

// One binding shared by all fixtures, made at the first call, so the environment variable is read
// only once. Without it the path goes up two levels from the default library: /x/lib/a.so leads to
// /x/bin/libqvtypeset.so.
TVIRidaruDLL& BenchBinding()
{
    static TVIRidaruDLL dll([] {
        if (const char* p = std::getenv("QV_TYPESET_LIBRARY"))
            return std::string(p);
        return (fs::path(DefaultLayoutLibraryPath()).parent_path().parent_path() / "bin" / "libqvtypeset.so").string();
    }());
    dll.OnInitialize = &InitializeProgramEngine;
    return dll;
}

// Builds the whole printing setup for one benchmark and takes it down again. Much of it is
// program-wide state that points into this object, so two fixtures must not be alive at once. The
// event and the form are declared after the environment and the fakes and so never outlive them.
struct Fixture {
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    TFakeMainForm mainform;
    std::unique_ptr<TQV_Event> event;
    std::unique_ptr<TQVTicketForm> form;
    fs::path dir = fs::temp_directory_path() / ("qv_tickets_bench_" + std::to_string(::getpid()));

    Fixture(bool codes, bool perTicket)
    {
        fs::create_directories(dir);
        InitGraphicsFactory();
        RegisterGvxPageDevice();
        RegisterTicketing();
        RegisterReportDocuments();
        RegisterTicketWindow();
        for (const char* f : {"FIRSTNAME", "SURNAME", "LASTNAME"})
            fields.Add(f, TQVDatatype::qvString);
        // The services keep plain pointers to members of this fixture; the destructor has to clear
        // them.
        CoreServices().GuestDatasetFields = &fields;
        CoreServices().MainForm = &mainform;
        env.rest.FOnline = false;
        // Needs QV_DATA_DIR, which main has given a default by now. A std::string made from a null
        // pointer would be undefined behaviour.
        ProgramCards().ScanForCards(std::string(std::getenv("QV_DATA_DIR")) + "/cards", "", true, nullptr);
        event = std::make_unique<TQV_Event>();
        // AllGuests finds its guests through the open event, so without this step there would be
        // nothing to print.
        env.host.SetOpenEvent(event.get());
        for (int i = 0; i < 500; ++i) {
            TQV_Guest* g = event->AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", "Guest" + std::to_string(i));
            g->GetDataset()->SetField("LASTNAME", "Number" + std::to_string(i));
            g->UpdateGuestName();
        }
        // Set before the form is made, so that a selection frame it asks for is the one with every
        // guest checked.
        SetTicketSelFrameFactory([](QWidget* owner, TTicketSelNature) -> IQVTicketSelFrame* { return new AllGuests(owner); });
        const std::string pdf = (dir / "tickets.pdf").string();
        // The path is captured by value because the function is called after this constructor has
        // returned. Every job gets the same path, so there is one file to measure, however many
        // jobs ran.
        TicketPrinterSetup().Configure = [pdf](QPrinter& p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(pdf));
        };
        form = std::make_unique<TQVTicketForm>(false);
        // The hooks give no settings file, drop log lines and answer each question with OK, so no
        // dialog can stop the run to wait for a user.
        form->Hooks.Settings = [] { return static_cast<TCustomIniFile*>(nullptr); };
        form->Hooks.Log = [](const std::string&, const std::string&) {};
        form->Hooks.OkCancel = [](const std::string&, const TQVTicketForm::TArgs&) { return int(mrOk); };
        TGenericDataSet& d = form->ETicketReport()->EReportdata();
        d.SetField("RPT_CARDLAYOUT_SEL", "Ticket");
        // Empty barcode data is the only difference between the runs with and without codes;
        // layout, guests and jobs stay the same.
        d.SetField("TCK_BARCODE_DATA", codes ? "{{eventid}}/{{guestid}}" : "");
        // Both prompts are switched off, as nobody is there to answer them.
        d.SetField("TCK_SHOWCOMMENTPROMPT", "0");
        d.SetField("TCK_SHOWPRINTCONFIRMATION", "0");
        d.SetField("TCK_MULTIPLE_PRINTJOBS", perTicket ? "1" : "0");
        dynamic_cast<TQV_Document*>(form->ETicketReport()->EDocument())->SetBinding(&BenchBinding());
    }
    // Undoes the constructor's program-wide settings. The form goes first, while the event and
    // services it was made with still exist. The host lets go of the event before it is deleted,
    // so it is never left with a dangling pointer.
    ~Fixture()
    {
        form.reset();
        SetTicketSelFrameFactory(nullptr);
        TicketPrinterSetup() = TTicketPrinterSetup();
        env.host.SetOpenEvent(nullptr);
        event.reset();
        CoreServices().GuestDatasetFields = nullptr;
        CoreServices().MainForm = nullptr;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Tickets printed by one run (a run records them printed; the next run reprints).
    void Run(benchmark::State& state)
    {
        for (auto _ : state)
            form->PrintTickets();
        // Read from the first guest alone: it tells how often that guest's ticket was printed, so
        // 1 after a single run, and not the 500 of the whole job.
        state.counters["tickets"] = double(event->GetGuestList().GetGuest(0)->GetTicketPrintCount());
        // file_size throws if the file is missing, so a run that wrote no PDF does not pass
        // unnoticed.
        state.counters["pdf_kb"] = double(fs::file_size(dir / "tickets.pdf")) / 1024.0;
    }
};

// The temporary fixture lives until the end of the statement, so it is built before Run starts
// timing and taken down after it.
void BM_Print500TicketsOneJob(benchmark::State& state) { Fixture(true, false).Run(state); }
void BM_Print500TicketsOneJobWithoutCodes(benchmark::State& state) { Fixture(false, false).Run(state); }
void BM_Print500TicketsOneJobPerTicket(benchmark::State& state) { Fixture(true, true).Run(state); }
// With one iteration fixed, the library does not call the function again to find a suitable count,
// which would build the fixture and print all tickets each time.
BENCHMARK(BM_Print500TicketsOneJob)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Print500TicketsOneJobWithoutCodes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Print500TicketsOneJobPerTicket)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QV_DATA_DIR", QV_SOURCE_DATA_DIR, 0);
    // Made after the two variables above are set, since Qt reads the platform name while the
    // application is being constructed.
    QApplication app(argc, argv);
    SetUILanguage("en");
    RegisterDynamicForms();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // By now each fixture has been destroyed, so no form uses the drawing objects any more. The
    // application object is still alive while they and the factory are given up.
    FreeDrawingObjects();
    SetGraphicsFactory(nullptr);
    return 0;
}
