// Form frame figures: a 150-field template on 6 pages (20 conditional fields,
// 5 comma ids) built into widgets, beside 150 label-edit pairs made directly; a
// keystroke through the frame beside a bare SetField and setText; parsing the
// template beside a bare XML parser pass.
#include "core/dataset.h"
#include "fakemainform.h"
#include "forms/formtemplate.h"
#include "forms/ui/dynframe.h"
#include "platform/xmlparser.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Generates a form template as text, saves it for the form loader, and times three pairs: building
// the frame against creating plain widgets, one text change through the frame against the same
// change by hand, and template parsing against bare XML parsing. The widget benchmarks call S()
// first, because it sets up the application, the template file, the data directory and the field
// types; the parsing pair works from the text alone.
std::string BenchTemplate()
{
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<form>\n";
    int n = 0;
    for (int p = 0; p < 6; ++p) {
        t += "<page id=\"P" + std::to_string(p) + "\" description=\"Page " + std::to_string(p) + "\">\n";
        for (int f = 0; f < 25; ++f, ++n) {
            std::string id = "F" + std::to_string(n);
            // True for n = 29, 59, 89, 119 and 149, giving ids such as F29,F0.
            if (n % 30 == 29)
                id += ",F0";  // comma ids
            t += "<FIELD id=\"" + id + "\" description=\"Field " + std::to_string(n) +
                 "\" label-width=\"100\" width=\"160\"";
            // Takes n = 3, 10, 17 and so on up to 136, which makes 20; without the limit, 143
            // would be one more.
            if (n % 7 == 3 && n < 140)
                t += " visible=\"F0!=hide\" enabled=\"F1==\"";
            t += "/><br/>\n";
        }
        t += "</page>\n";
    }
    return t + "</form>\n";
}

struct Setup {
    Setup()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static.
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        dir = fs::temp_directory_path() / "qv_forms_bench";
        fs::create_directories(dir / "forms");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a frame loads it.
        std::ofstream(dir / "forms" / "BENCH_EN.xml") << BenchTemplate();
        setenv("QV_DATA_DIR", dir.string().c_str(), 1);
        qv::RegisterSimpleFields();
    }
    fs::path dir;
    qv::test::TFakeMainForm mainForm;  // conditions read through the main window's field access
};

Setup& S()
{
    static Setup s;
    return s;
}

void BM_FrameBuild150Fields(benchmark::State& state)
{
    S();
    qv::TGenericDataSet data;
    for (auto _ : state) {
        // The frame is made and destroyed in each pass, so taking its widgets down counts as well;
        // the data set is declared outside the loop and outlives it.
        qv::TdynamicFrame frame;
        frame.LoadForm2("BENCH");
        frame.BuildForm();
        frame.FitSize();
        frame.SetDataSet(&data);
        benchmark::DoNotOptimize(frame.MaxSize());
    }
}
BENCHMARK(BM_FrameBuild150Fields)->Unit(benchmark::kMillisecond);

void BM_Direct150LabelEditPairs(benchmark::State& state)
{
    S();
    for (auto _ : state) {
        QWidget w;
        for (int i = 0; i < 150; ++i) {
            auto* l = new QLabel(QString("Field %1").arg(i), &w);
            auto* e = new QLineEdit(&w);
            l->move(8, i * 24);
            e->move(108, i * 24);
        }
        benchmark::DoNotOptimize(&w);
    }
}
BENCHMARK(BM_Direct150LabelEditPairs)->Unit(benchmark::kMillisecond);

void BM_FrameKeystroke(benchmark::State& state)
{
    S();
    qv::TGenericDataSet data;
    qv::TdynamicFrame frame;
    frame.LoadForm2("BENCH");
    frame.BuildForm();
    frame.SetDataSet(&data);
    QLineEdit* edit = frame.findChild<QLineEdit*>("F0");
    int i = 0;
    // Each text differs from the last because setText signals a change only when the text really
    // changes; a repeated one would skip the work being timed.
    for (auto _ : state)
        edit->setText(QString::number(++i));  // F0 drives the 20 conditional fields
}
BENCHMARK(BM_FrameKeystroke)->Unit(benchmark::kMicrosecond);

void BM_BareSetFieldSetText(benchmark::State& state)
{
    S();
    qv::TGenericDataSet data;
    QLineEdit edit;
    int i = 0;
    for (auto _ : state) {
        const QString v = QString::number(++i);
        data.SetField("F0", v.toStdString());
        edit.setText(v);
    }
}
BENCHMARK(BM_BareSetFieldSetText)->Unit(benchmark::kMicrosecond);

void BM_ParseTemplate(benchmark::State& state)
{
    const std::string text = BenchTemplate();
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::TQV_Form::FromText(text, "bench.xml"));
}
BENCHMARK(BM_ParseTemplate)->Unit(benchmark::kMicrosecond);

void BM_BareXmlParserPass(benchmark::State& state)
{
    const std::string text = BenchTemplate();
    for (auto _ : state) {
        qv::TXmlParser p;
        benchmark::DoNotOptimize(p.Parse(text));
    }
}
BENCHMARK(BM_BareXmlParserPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
