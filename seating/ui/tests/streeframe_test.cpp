#include "seating/ui/seattreeframe.h"

#include "controlsfixture.h"
#include "seatuifixture.h"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// The guest trees' host of the main window, with its own colour and a guest filter.
class TGuestTreesHost : public IQVTreeFrameHost {
public:
    TGuestTreesHost()
    {
        Filters.ReadText(R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS><FILTER id="FLT_GUESTS_INVITED" type="PERSONLIST_FILTER"><sel-condition value="INVITED"/></FILTER></QV_FILTERS>)");
    }
    QColor WindowColor() const override { return QColor(200, 0, 0); }
    void ForgetContext() override { ++Forgets; }
    const TQV_FilterSet* FilterSet() const override { return &Filters; }
    TQV_FilterSet Filters;
    int Forgets = 0;
};

} // namespace

TEST(SeatTreeFrameBaseTest, TheSeatingHostAnswersTheSeatTreeNotTheGuestTreesHost)
{
    Testing::ControlsApplication();
    Testing::TFakeControlsHost controls;
    FakeSeatingUIHost ui;
    ui.Filters.ReadText(R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS><FILTER id="FLT_SEATS_FREE" type="SEATLIST_FILTER"><sel-condition value="!SEATED"/></FILTER></QV_FILTERS>)");
    SeatUIWorld w;
    TGuestTreesHost guestTrees;
    SetTreeFrameHost(&guestTrees);
    {
        TSeatTreeviewFrame f;
        f.Create();
        f.resize(400, 300);
        f.show();
        EXPECT_EQ(f.palette().color(QPalette::Window), ui.FormBackgroundColor());
        EXPECT_EQ(f.ToolBar1->palette().color(QPalette::Window), ui.ToolbarColor());
        // The status line is the seat tree's label, shown in the frame's colour.
        EXPECT_TRUE(f.StatusBar1->isVisible());
        EXPECT_EQ(f.StatusBar1->palette().color(QPalette::Window), ui.FormBackgroundColor());
        // Seat filters only, and no guest-tree actions.
        EXPECT_NE(f.FindFrameAction("FLT_SEATS_FREE"), nullptr);
        for (const char* name : {"FLT_GUESTS_INVITED", "GUESTLIST_SELECTALL", "TREE_EXPANDALL", "TREE_COLLAPSEALL"})
            EXPECT_EQ(f.FindFrameAction(name), nullptr) << name;
        // Opening the node menu makes the seating host forget its context.
        emit f.SeatListTreeView->customContextMenuRequested(QPoint(5, 5));
        f.PopupMenu1->close();
        EXPECT_EQ(ui.Forgets, 1);
        EXPECT_EQ(guestTrees.Forgets, 0);
        Testing::SaveScreenshot(&f, "seating_streeframe");
    }
    SetTreeFrameHost(nullptr);
}
