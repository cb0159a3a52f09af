// A CSV guest list of 1,000 to 40,000 rows imported as the program runs it: the main
// window with its guest tree, the relation matrix made hidden and the log window
// listening; the file picked, the import dialog closed with OK, the guest tree and the
// counts following. Each run starts from a new event. Yardstick: four times the rows
// within 4.4 times the time, under a second at 10,000. Run in Release with QV_DATA_DIR
// pointing at the shipped files.
#include "app/importconfig.h"
#include "app/mainform.h"
#include "bench/support/appbench.h"
#include "bench/support/countpart.h"
#include "core/dataset.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/importhost.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

using namespace qv;

namespace {

bench::TScratchApp& World()
{
    static bench::TScratchApp w("app_csvimport_bench");
    return w;
}

class TPickFile : public bench::TAnswerAllDialogs {
public:
    bool OpenFileName(const std::string&, const std::string&, const std::string&, std::string& file) override
    {
        file = File;
        return !File.empty();
    }
    std::string File;
};

// The main window stays the import host; its closing messages are answered here,
// where the shown program would wait for the user.
class TQuietImportHost : public IQVImportHost {
public:
    explicit TQuietImportHost(IQVImportHost* inner) : FInner(inner) { SetImportHost(this); }
    ~TQuietImportHost() override { SetImportHost(FInner); }
    void SetInImport(bool v) override { FInner->SetInImport(v); }
    void BeginListUpdate() override { FInner->BeginListUpdate(); }
    void EndListUpdate() override { FInner->EndListUpdate(); }
    void SetBusyCursor(bool b) override { FInner->SetBusyCursor(b); }
    IQVImportProgress* ImportProgress() override { return FInner->ImportProgress(); }
    void PromptInfo(const std::string&, const TImportArgs&) override {}
    void PromptWarning(const std::string&, const TImportArgs&) override {}
    bool PromptYesNo(const std::string&, const TImportArgs&) override { return true; }
    TImportAnswer PromptYesNoAll(const std::string&, const TImportArgs&) override { return TImportAnswer::YesToAll; }
    void ShowLogWindow() override { FInner->ShowLogWindow(); }

private:
    IQVImportHost* FInner;
};

struct TImportWorld {
    TPickFile* dialogs = nullptr;
    std::unique_ptr<TQVMainForm> form;
    std::unique_ptr<TQuietImportHost> host;
    TImportWorld()
    {
        World();
        auto d = std::make_unique<TPickFile>();
        dialogs = d.get();
        form = std::make_unique<TQVMainForm>(std::move(d));
        form->resize(1280, 900);
        form->show();
        form->FormShow();
        form->ShowGuestGroupTree(true);
        QApplication::processEvents();
        host = std::make_unique<TQuietImportHost>(GetImportHost());
        TGenericDataSet& imp = *form->GetDataSetByName("IMPORTDATA");
        imp.SetField("IMP_COLMAPPING", "FIRSTNAME,SURNAME,CITY,EMAIL");
        imp.SetField("IMP_FIELDSEP", ",");
        imp.SetField("IMP_IGNOREFIRST", "1");
        imp.SetField("IMP_UPDATEEXISTING", "0");
        ShellModalRunner() = [](QDialog& dialog) {
            dynamic_cast<TFormDataImport&>(dialog).Action("CLOSE_OK")->trigger();
            return dialog.result();
        };
    }
};

TImportWorld& Import()
{
    static TImportWorld w;
    return w;
}

std::string WriteCsv(int rows)
{
    const std::string path = World().Home + "/guests" + std::to_string(rows) + ".csv";
    std::ofstream f(path, std::ios::binary);
    f << "First name,Surname,City,E-mail\r\n";
    for (int i = 0; i < rows; ++i)
        f << "Guest" << i << ",Family" << i / 3 << ",K\xC3\xB6ln,guest" << i << "@example.org\r\n";
    return path;
}

void BM_ImportCsvAsTheProgramDoes(benchmark::State& state)
{
    TImportWorld& w = Import();
    const int rows = int(state.range(0));
    w.dialogs->File = WriteCsv(rows);
    QAction* import = w.form->FindAction("IMPORTGUESTLIST_FILE");
    for (auto _ : state) {
        state.PauseTiming();
        w.form->SetEModified(false);
        w.form->FindAction("NEWEVENT")->trigger();
        QApplication::processEvents();
        state.ResumeTiming();
        qv::bench::CountOn();
        w.form->UpdateActions();
        import->trigger();
        QApplication::processEvents();
        qv::bench::CountOff();
        state.PauseTiming();
        if (w.form->Event()->GetGuestList().GetCount() != rows)
            state.SkipWithError("not every row became a guest");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCsvAsTheProgramDoes)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
