// Seating the guests selected in the guest tree through the Guests menu's room entry,
// in the running main window with its progress window, with either engine. The same
// run at 600 guests is timed in bench/app_seating_bench.cpp.

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "appfixture.h"
#include "core/longjob.h"
#include "event/eventdata.h"
#include "event/guestrelations.h"
#include "event/rooms.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <chrono>
#include <thread>

namespace qv::testing {

namespace {

class SeatingRunTest : public TAppTest {};

TEST_F(SeatingRunTest, TheGuestsMenusRoomEntrySeatsEverySelectedGuestWithEitherEngine)
{
    Form->resize(1000, 700);
    Form->show();
    Form->FormShow();
    QApplication::processEvents();
    TQV_Event& ev = *Form->Event();
    Form->FLoading = true;
    std::vector<TQV_Guest*> guests;
    for (int i = 0; i < 20; ++i) {
        guests.push_back(ev.AddNewGuest());
        guests.back()->GetDataset()->SetField("FIRSTNAME", "Guest" + std::to_string(i));
    }
    TQV_Group* room = EventRooms(&ev)->AddRoom("Hall");
    room->AddView();
    for (int t = 0; t < 3; ++t)
        room->AddChild(TableFactory().CreateRoundTable(10, 150, "", false))->MoveAbsolute(t * 400, 0);
    Form->FLoading = false;
    Form->NotifyGuestListChange(true);
    // Friends and dislikes on about a third of the pairs.
    for (size_t a = 0; a < guests.size(); ++a)
        for (size_t b = a + 1; b < guests.size(); ++b)
            if ((a * 7 + b * 3) % 3 == 0)
                ev.GetGuestRelationList().SetRelation(guests[a]->GetGUID(), guests[b]->GetGUID(), "",
                                                      int((a + b) % 13) - 6, false);
    TGuestTreeviewFrame* frame = GuestTreeWindow()->GuestTreeviewFrame;
    for (TQV_Guest* g : guests)
        frame->SelectGuest(g, false, false);
    ASSERT_EQ(frame->GetSelCount(), 20);

    for (const char* genetic : {"0", "1"}) {
        Form->SystemData().SetField("SYS_USE_GA_SEATING", genetic);
        frame->UnseatSelectedGuests();
        Form->UpdateActions();
        QMenu* sel = nullptr;
        for (QMenu* m : Form->menuBar()->findChildren<QMenu*>())
            if (m->menuAction()->objectName() == "SEATGUEST_SEL")
                sel = m;
        ASSERT_NE(sel, nullptr);
        emit sel->aboutToShow();
        QAction* entry = nullptr;
        for (QAction* a : sel->actions())
            if (a->text() == "in Room \"Hall\"")
                entry = a;
        ASSERT_NE(entry, nullptr) << genetic;
        entry->trigger();
        QApplication::processEvents();

        for (TQV_Guest* g : guests)
            EXPECT_NE(g->GetSeat(), nullptr) << genetic << " " << g->GetDataset()->GetField("FIRSTNAME");
        EXPECT_FALSE(LongJobActive());
        Form->UpdateActions();
        EXPECT_TRUE(frame->FindFrameAction("UNSEATGUESTS")->isEnabled()) << genetic;
    }
}

// While a long job pumps messages the idle update waits its interval after the end of
// the last one: an update slower than the timer's interval cannot run in every pump.
TEST_F(SeatingRunTest, TheIdleUpdateKeepsItsPaceWhileALongJobPumps)
{
    int updates = 0;
    Form->AddNamedAction("SLOW_UPDATE", [] {}, [&] {
        ++updates;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return true;
    });
    TLongJobScope job;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Each update takes 300 ms and the next waits 250 ms more: 3 at most in 1.5 s,
    // where back-to-back updates would make 5.
    EXPECT_GE(updates, 1);
    EXPECT_LE(updates, 3);
}

} // namespace

} // namespace qv::testing
