// Guest pickers and relation rows over 5,000 guests: opening a picker after a
// guest-list notice and typing "mül" key by key in its list, and five relation rows
// with two pickers sharing one sorted list. Yardstick: a plain QComboBox opened over
// the same sorted names, typed into the same way. Target: under 50 ms for the open
// and for each key.

#include "forms/ui/formscontext.h"
#include "forms/ui/pickers.h"
#include "forms/ui/relationgrid.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

namespace {

void App()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        QApplication::setKeyboardInputInterval(1000000);  // one search per sequence
    }
}

std::vector<qv::TPickerEntry> Guests()
{
    static const char* surnames[] = {"Müller", "Mülheim", "Meyer", "Schmidt", "Zorn", "Adler", "Berg", "Ohm", "Weiß", "Ünal"};
    static const char* firsts[] = {"Anna", "Bernd", "Cem", "Dora", "Emil", "Frieda", "Gül", "Hans"};
    std::vector<qv::TPickerEntry> out;
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) {
        char key[40];
        std::snprintf(key, sizeof key, "%08d-0000-4000-8000-000000000000", i);
        out.push_back({key, std::string(surnames[rng() % 10]) + std::to_string(rng() % 1000) + ", " + firsts[rng() % 8],
                       int32_t(rng() % 10)});
    }
    return out;
}

class TBenchContext : public qv::IQVFormsContext {
public:
    TBenchContext() : FGuests(Guests()) { qv::SetFormsContext(this); }
    ~TBenchContext() override { qv::SetFormsContext(nullptr); }
    std::vector<qv::TPickerEntry> Entries(qv::TPickerKind kind) override
    {
        return kind == qv::TPickerKind::Guest ? FGuests : std::vector<qv::TPickerEntry>();
    }
    bool Exists(qv::TPickerKind, const std::string&) override { return true; }
    std::string RunCommand(const std::string&) override { return {}; }
    std::string ActionCaption(const std::string& a) override { return a; }
    QPixmap Image(const std::string&, int32_t) override { return {}; }
    int32_t ActionImageIndex(const std::string&) override { return -1; }
    uint64_t RoleChangeCount() override { return 0; }
    qv::TQVListenerLists& Listeners() override { return FListeners; }
    void GuestListChanged() { FListeners.Send(qv::TListenerKind::GuestList, qv::TListNotice::GuestListChange); }

private:
    std::vector<qv::TPickerEntry> FGuests;
    qv::TQVListenerLists FListeners;
};

QStringList SortedNames()
{
    QStringList names;
    for (const qv::TPickerEntry& e : Guests())
        names << QString::fromStdString(e.Name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void TypeKey(QComboBox& combo, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(combo.view(), &press);
}

// Types "mül" into the open list, one key per timing; the list finds each prefix.
void TypeMuel(benchmark::State& state, QComboBox& combo)
{
    combo.showPopup();
    const QString keys = QString::fromUtf8("mül");
    int i = 0;
    for (auto _ : state) {
        if (i == 0) {
            state.PauseTiming();
            combo.view()->keyboardSearch(QString());  // a new sequence
            combo.view()->setCurrentIndex(combo.model()->index(0, 0));
            state.ResumeTiming();
        }
        TypeKey(combo, keys[i]);
        i = (i + 1) % 3;
    }
    for (; i != 0; i = (i + 1) % 3)  // the last sequence to its end
        TypeKey(combo, keys[i]);
    if (!combo.view()->currentIndex().data().toString().startsWith(QString::fromUtf8("Mül")))
        state.SkipWithError("typing did not reach a name beginning with Mül");
    combo.hidePopup();
}

void BM_YardstickPlainComboOpen(benchmark::State& state)
{
    App();
    const QStringList names = SortedNames();
    QComboBox combo;
    combo.addItems(names);
    for (auto _ : state) {
        combo.showPopup();
        combo.hidePopup();
    }
}
BENCHMARK(BM_YardstickPlainComboOpen)->Unit(benchmark::kMillisecond);

void BM_YardstickPlainComboTypeKey(benchmark::State& state)
{
    App();
    QComboBox combo;
    combo.addItems(SortedNames());
    TypeMuel(state, combo);
}
BENCHMARK(BM_YardstickPlainComboTypeKey)->Unit(benchmark::kMillisecond);

// After a guest-list notice the shared list is rebuilt at the open.
void BM_GuestPickerOpenAfterNotice(benchmark::State& state)
{
    App();
    TBenchContext ctx;
    qv::TPickerCombo combo(nullptr, qv::TPickerKind::Guest, "<no selection>");
    for (auto _ : state) {
        ctx.GuestListChanged();
        combo.showPopup();
        combo.hidePopup();
    }
    if (combo.count() != 5001)
        state.SkipWithError("the picker does not list every guest");
}
BENCHMARK(BM_GuestPickerOpenAfterNotice)->Unit(benchmark::kMillisecond);

void BM_GuestPickerTypeKey(benchmark::State& state)
{
    App();
    TBenchContext ctx;
    qv::TPickerCombo combo(nullptr, qv::TPickerKind::Guest, "<no selection>");
    ctx.GuestListChanged();
    TypeMuel(state, combo);
}
BENCHMARK(BM_GuestPickerTypeKey)->Unit(benchmark::kMillisecond);

// Five relation rows and two pickers on one shared list, each with a selection
// that the rebuild after the notice puts back.
void BM_RelationRowsAndPickersOpenAfterNotice(benchmark::State& state)
{
    App();
    TBenchContext ctx;
    qv::TRelationsGrid grid(nullptr, 5);
    qv::TPickerCombo a(nullptr, qv::TPickerKind::Guest, "<no selection>");
    qv::TPickerCombo b(nullptr, qv::TPickerKind::Guest, "<no selection>");
    a.RefreshList();
    for (int i = 0; i < 5; ++i)
        grid.AddGuestLink(a.List().Entry(i * 900).Key, 5 - i);
    a.SelectKey(a.List().Entry(10).Key);
    b.SelectKey(a.List().Entry(4000).Key);
    for (auto _ : state) {
        ctx.GuestListChanged();
        grid.Row(0)->ComboBox1->showPopup();
        grid.Row(0)->ComboBox1->hidePopup();
    }
    if (grid.Row(4)->ComboBox1->currentIndex() != 3601 || b.currentIndex() != 4001)
        state.SkipWithError("a selection was lost in the rebuild");
}
BENCHMARK(BM_RelationRowsAndPickersOpenAfterNotice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
