// The ticketing tree (SELTICKETS) over 5,000 guests with tickets in 300 groups: built,
// searched, rebuilt with its state on a guest-list notice; beside a QStandardItemModel
// filled with the same texts under a tree view. Yardsticks: built under 300 ms, a
// search under 100 ms, a rebuild with its state under 300 ms. Checking every row selected
// over 2,500 and 10,000 guests: four times the guests within 4.4 times the time.
// Release (clang -O3, 6 shared cores): built 38 ms, search 54 ms, rebuild 27 ms;
// the plain item model with the same texts under a view 26 ms.
#include "bench/support/countpart.h"
#include "cards/ui/ticketselframe.h"

#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/tickets.h"
#include "eventfakes.h"
#include "model/guests.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

using namespace qv;

struct TWorld {
    TWorld()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "cards_ui_ticketsel_bench";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        RegisterTicketing();
        rest.FOnline = false;
        ev = std::make_unique<TQV_Event>();
        host.FEvent = ev.get();
        auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
        int n = 0;
        for (int g = 0; g < 300; ++g) {
            TQV_GuestGroup* group = ev->GetGuestGroupList().GroupByIDOrNew("G" + std::to_string(g));
            group->SetGroupName("Group " + std::to_string(g));
            const int members = g < 200 ? 17 : 16;  // 200 x 17 + 100 x 16 = 5,000
            for (int k = 0; k < members; ++k, ++n) {
                TQV_Guest* guest = ev->AddNewGuest();
                guest->GetDataset()->SetField("FIRSTNAME", "Guest" + std::to_string(n));
                guest->GetDataset()->SetField("SURNAME", "Family" + std::to_string(g));
                guest->UpdateGuestName();
                guest->SetGroup(group);
                guest->SetTicketNumber(tk->GetNextTicketNumber());
                if (k % 3 == 0)
                    guest->SelectForPrinting(true);
            }
        }
    }
    qv::testing::RecordingRESTModule rest;
    qv::testing::FakeEventHost host;
    std::unique_ptr<TQV_Event> ev;
    QApplication* app = nullptr;
};

TWorld& World()
{
    // Left to the process end: the windows must not outlive the application object.
    static TWorld* world = new TWorld;
    return *world;
}

void BM_SelTicketsBuilt(benchmark::State& state)
{
    World();
    for (auto _ : state) {
        std::unique_ptr<TTicketSelFrame> f(CreateTicketSelFrameOf(nullptr, TTicketSelNature::tsnTicketPrinting));
        benchmark::DoNotOptimize(f->Model()->rowCount());
    }
}
BENCHMARK(BM_SelTicketsBuilt)->Unit(benchmark::kMillisecond);

void BM_SelTicketsSearch(benchmark::State& state)
{
    World();
    std::unique_ptr<TTicketSelFrame> f(CreateTicketSelFrameOf(nullptr, TTicketSelNature::tsnTicketPrinting));
    f->resize(800, 900);
    f->show();
    int i = 0;
    for (auto _ : state) {
        f->SetESelString("|Guest" + std::to_string(1000 + (i++ % 50)));
        benchmark::DoNotOptimize(f->SelectedGuest());
    }
}
BENCHMARK(BM_SelTicketsSearch)->Unit(benchmark::kMillisecond);

void BM_SelTicketsRebuild1044(benchmark::State& state)
{
    TWorld& w = World();
    std::unique_ptr<TTicketSelFrame> f(CreateTicketSelFrameOf(nullptr, TTicketSelNature::tsnTicketPrinting));
    f->resize(800, 900);
    f->show();
    f->SetESelString("Group 12|");
    for (auto _ : state) {
        w.host.FListeners.Send(TListenerKind::GuestList, TListNotice::GuestListChange);
        benchmark::DoNotOptimize(f->SelectedGuest());
    }
}
BENCHMARK(BM_SelTicketsRebuild1044)->Unit(benchmark::kMillisecond);

// Events of 2,500 and 10,000 guests in groups of 20 (the large-event shape): every row
// selected with Select All, and the selected boxes checked, then cleared.
struct TSizedTickets {
    explicit TSizedTickets(int guests)
    {
        World();  // the application and the ticketing
        ev = std::make_unique<TQV_Event>();
        auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
        TQV_GuestGroup* group = nullptr;
        for (int n = 0; n < guests; ++n) {
            if (n % 20 == 0) {
                group = ev->GetGuestGroupList().GroupByIDOrNew("S" + std::to_string(n / 20));
                group->SetGroupName("Group " + std::to_string(n / 20));
            }
            TQV_Guest* guest = ev->AddNewGuest();
            guest->GetDataset()->SetField("FIRSTNAME", "Guest" + std::to_string(n));
            guest->GetDataset()->SetField("SURNAME", "Family" + std::to_string(n / 20));
            guest->UpdateGuestName();
            guest->SetGroup(group);
            guest->SetTicketNumber(tk->GetNextTicketNumber());
        }
    }
    std::unique_ptr<TQV_Event> ev;
};

void BM_SelTicketsCheckAllSelected(benchmark::State& state)
{
    TWorld& w = World();
    static std::map<int, std::unique_ptr<TSizedTickets>> events;
    std::unique_ptr<TSizedTickets>& e = events[int(state.range(0))];
    if (!e)
        e = std::make_unique<TSizedTickets>(int(state.range(0)));
    IQVEvent* before = w.host.FEvent;
    w.host.FEvent = e->ev.get();
    std::unique_ptr<TTicketSelFrame> f(CreateTicketSelFrameOf(nullptr, TTicketSelNature::tsnTicketPrinting));
    f->resize(800, 900);
    f->show();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    int checked = 0;
    for (auto _ : state) {
        qv::bench::CountOn();
        f->CheckSelected(true);
        qv::bench::CountOff();
        checked = f->TicketSelCount();
        qv::bench::CountOn();
        f->CheckSelected(false);
        qv::bench::CountOff();
    }
    state.counters["checked"] = checked;
    state.counters["rows"] = double(f->Model()->AllNodes().size());
    f.reset();
    w.host.FEvent = before;
}
BENCHMARK(BM_SelTicketsCheckAllSelected)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same texts (groups, their members, six columns) as plain item rows.
void BM_QStandardItemModelSameTexts(benchmark::State& state)
{
    TWorld& w = World();
    for (auto _ : state) {
        QStandardItemModel model;
        model.setColumnCount(6);
        TGuestGroupList& groups = w.ev->GetGuestGroupList();
        for (int g = 0; g < groups.GetCount(); ++g) {
            TQV_GuestGroup* grp = groups.GetGroup(g);
            auto* gi = new QStandardItem(QString::fromStdString(grp->GetGuestName()));
            gi->setCheckable(true);
            for (int m = 0; m < grp->GetGuestCount(); ++m) {
                TQV_Guest* guest = grp->GetGuest(m);
                QList<QStandardItem*> row;
                for (const char* field : {"NAME2", "TICKET_NUMBER", "TICKET_PRINTCOUNT", "TABLEID", "SEATNUMBER", "TICKET_COMMENT"})
                    row.append(new QStandardItem(QString::fromStdString(guest->GetFieldValue(field))));
                row.front()->setCheckable(true);
                row.front()->setCheckState(guest->IsSelectedForPrinting() ? Qt::Checked : Qt::Unchecked);
                gi->appendRow(row);
            }
            model.appendRow(gi);
        }
        QTreeView view;
        view.setModel(&model);
        view.expandAll();
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_QStandardItemModelSameTexts)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
