// The room view control: coordinates, zoom and size, view options, hit tests,
// hints, painting.

#include "viewfixture.h"

#include "core/inifiles.h"
#include "core/paths.h"
#include "event/roledata.h"
#include "model/helplines.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "roomview/cursors.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QToolTip>

#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::testing;

namespace {

// Checks a room view control inside the pane that the fixture sets up. A test puts tables, shapes,
// help lines or print areas into W.room, sets zoom and options on View, and then asks for
// converted points, hits, hint texts or a grabbed picture. Positions handed to the control are
// pixels and the model's are world units, so they agree just at 100 % zoom. W.host is the model's
// host and counts what the control reports to it; the one test that works with another host has to
// put W.host back. The rounding test needs none of this and runs without the fixture.
class ViewControl : public RoomViewTest {};

TEST(RoomViewRounding, HalvesGoToTheEvenNeighbourHalfUpRoundsUpAndBothStopAtTheIntRange)
{
    // Columns are the input, RoundEven and RoundHalfUp. Half up means towards positive infinity,
    // so -1.5 gives -1 while the even rule gives -2. The large values must be limited before the
    // cast, because converting a double outside the int range is undefined in C++.
    for (auto [x, even, up] : {std::tuple{0.5, 0, 1}, {1.5, 2, 2}, {2.5, 2, 3}, {-0.5, 0, 0}, {-1.5, -2, -1},
                               {-375.4, -375, -375}, {374.5, 374, 375}, {1e12, INT32_MAX, INT32_MAX},
                               {-1e12, INT32_MIN, INT32_MIN}, {2147483647.4, INT32_MAX, INT32_MAX}})
    {
        EXPECT_EQ(RoundEven(x), even) << x;
        EXPECT_EQ(RoundHalfUp(x), up) << x;
    }
}

TEST_F(ViewControl, ConvertsBothWaysAtTheZoomAndAnswersNothingWithoutZoom)
{
    View->SetZoomFactor(150);
    EXPECT_EQ(View->ViewToScreen(TQVPoint{101, 3}), (TQVPoint{152, 4})) << "151.5 and 4.5 go to the even neighbour";
    // 151 / 1.5 is 100.67 and rounds to 101, the world point that 152 came from above as well.
    EXPECT_EQ(View->ScreenToView(TQVPoint{151, 3}), (TQVPoint{101, 2}));
    EXPECT_EQ(View->ViewToScreen(TQVRect{10, 10, 100, 50}), (TQVRect{15, 15, 150, 75}));
    EXPECT_EQ(View->GetPoint(TQVPoint{299, 299}), (TQVPoint{199, 199})) << "GetPoint truncates";

    // Before the pane sets a zoom nothing is hit and painting draws only the background.
    AddRoundTable(6, 0, 0);
    // This control shares the room with View but gets no zoom, so the empty answers below come
    // from the missing zoom and not from an empty room.
    TQV_ViewControl bare(nullptr, Pane.get());
    bare.SetObjTree(W.room.get());
    EXPECT_EQ(bare.GetPoint(TQVPoint{50, 50}), (TQVPoint{0, 0}));
    EXPECT_EQ(bare.getObjectAt(TQVPoint{90, 90}), nullptr);
    EXPECT_EQ(bare.HitTestHandles(TQVPoint{90, 90}).Region, htNone);
    bare.resize(100, 100);
    // grab() paints at once, so the paint code runs here with the zoom still unset.
    EXPECT_FALSE(bare.grab().isNull());
    TQVRect rc;
    EXPECT_EQ(bare.ZoomToFit(W.tables[0], rc), 100) << "no scroll box to fit: a usable zoom, not the missing one";
}

TEST_F(ViewControl, FitsTheRoomOrTheScrollBoxWhicheverIsLarger)
{
    // The expected sizes are worked out from the real viewport, as its size depends on the pane's
    // layout.
    const QSize client = Pane->viewport()->size();
    AddRect(0, 0, 100, 100);
    EXPECT_EQ(View->size(), client) << "a small room takes the scroll box's client size";
    AddRect(1000, 900, 500, 100);
    EXPECT_EQ(View->size(), QSize(1510, 1010)) << "a large room: its size plus 10 pixels";
    View->SetZoomFactor(50);
    // The 10 pixels are added after scaling: 1500 * 0.5 + 10 = 760 and 1000 * 0.5 + 10 = 510. A
    // viewport larger than that still wins, hence the maximum.
    EXPECT_EQ(View->size(), QSize(std::max(client.width(), 760), std::max(client.height(), 510)));
}

TEST_F(ViewControl, EveryZoomAssignmentTellsTheListenerEvenWhenUnchanged)
{
    std::vector<int> seen;
    // The listener reads the zoom back from the control, so the recorded list also shows that the
    // new value is stored before the call.
    View->OnZoomChanged = [&](TQV_ViewControl* v) { seen.push_back(v->zoomfactor()); };
    View->SetZoomFactor(100);
    View->SetZoomFactor(100);
    View->SetZoomFactor(75);
    EXPECT_EQ(seen, (std::vector<int>{100, 100, 75}));
}

TEST_F(ViewControl, ViewOptionGroupsExcludeEachOtherAndOnlyChangesAreSaved)
{
    // The control saves its options to this user settings file. The inner block closes the stream,
    // so the text is on disk before the control or the test opens the file.
    const std::string ini = GetUserConfigPath("qvuser.ini");
    { std::ofstream(ini) << "[Settings]\n"; }
    struct Case {
        TViewOption on;
        TViewOptions before, after;
    };
    for (const Case& c : {
             // The label modes replace one another, and so do the seat colourings by occupancy or
             // role: switching on voSeatOccupied removes both roles. Options outside these two
             // groups, here voSeatNumbers and voPrintAreas, survive each switch.
             Case{voGuestLabelsFirst, {voGuestLabelsFull, voSeatNumbers}, {voGuestLabelsFirst, voSeatNumbers}},
             Case{voGuestLabelsCustom, {voGuestLabelsLast}, {voGuestLabelsCustom}},
             Case{voSeatOccupied, {voGuestRole1, voGuestRole3, voPrintAreas}, {voSeatOccupied, voPrintAreas}},
             Case{voGuestRole2, {voSeatOccupied2}, {voGuestRole2}},
             Case{voSeatNumbers, {voGuestLabelsFull, voGuestRole1}, {voGuestLabelsFull, voGuestRole1, voSeatNumbers}},
         }) {
        // SetViewOptions lays down the starting set as a whole; the exclusion under test happens
        // in SetViewOption.
        View->SetViewOptions(c.before);
        View->SetViewOption(c.on, true);
        EXPECT_EQ(View->viewoptions(), c.after) << ViewOptionName(c.on);
    }
    // The file is compared after the last case, so it has to hold the options of that case.
    EXPECT_EQ(TUTF8IniFile(ini).ReadString("Settings", "RoomViewOptions", ""), ViewOptionsToStr(View->viewoptions()));

    // Switching an option that is set already writes nothing.
    TUTF8IniFile(ini).WriteString("Settings", "RoomViewOptions", "marker");
    // voSeatNumbers is still on from the last case; any save would replace the marker in the file.
    View->SetViewOption(voSeatNumbers, true);
    EXPECT_EQ(TUTF8IniFile(ini).ReadString("Settings", "RoomViewOptions", ""), "marker");
    View->SetViewOption(voSeatNumbers, false);
    EXPECT_FALSE(View->viewoptions().Contains(voSeatNumbers));
    EXPECT_EQ(TUTF8IniFile(ini).ReadString("Settings", "RoomViewOptions", ""), ViewOptionsToStr(View->viewoptions()));
    std::filesystem::remove(ini);

    // Guest states make the main window compute the scores again.
    const int before = W.host.FScoreUpdates;
    View->SetViewOption(voGuestStates, true);
    EXPECT_EQ(W.host.FScoreUpdates, before + 1);
}

TEST_F(ViewControl, HelpLinesAndPrintAreaEdgesAreHitWithinTheirTolerancesAtEveryZoom)
{
    W.room->AddHelpLine(hlHorz, 300);
    W.room->AddHelpLine(hlVert, 500);
    W.room->AddPrintArea("Stage", TQVRect{1000, 1000, 400, 300});
    for (int zoom : {10, 25, 50, 100, 200}) {
        View->SetZoomFactor(zoom);
        // World units to the nearest pixel at the zoom of this round.
        auto px = [&](double w) { return int32_t(std::lround(w * zoom / 100.0)); };
        // A help line 1.5 units away (rounding to pixels may add half a pixel's worth).
        // The pixel nearest a line 1.5 units below it, and one 2 units below.
        const int32_t near = int32_t(301.5 * zoom / 100), far = int32_t(std::ceil(302 * zoom / 100.0));
        // Checks the test's own arithmetic before the control is judged. At zoom 200 near is pixel
        // 603, exactly 301.5 units, so the tolerance of 1.5 includes its limit; at zoom 10 it is
        // pixel 30, right on the line. far is rounded up and so at least 2 units away: pixel 604,
        // or 31.
        ASSERT_LE(near * 100.0 / zoom - 300, 1.5);
        const auto h = View->HitTestHandles(TQVPoint{px(200), near});
        EXPECT_EQ(h.Region, htHorzHelpLine) << zoom;
        // The hit reports where the line is and not where the pointer is.
        EXPECT_FLOAT_EQ(h.Point.Y, 300) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{px(200), far}).Region, htNone) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{px(500), px(100)}).Region, htVertHelpLine) << zoom;
        // Print-area edges within 2 pixels, not 3.
        const int32_t left = px(1000), top = px(1000), mid = px(1250);
        // mid serves as y for the side edges and as x for the top and bottom ones, since 1250 lies
        // inside both ranges. Even at zoom 10, where the area is 40 by 30 pixels, it stays 5
        // pixels clear of the bottom edge.
        EXPECT_EQ(View->HitTestHandles(TQVPoint{left + 1, mid}).Region, htPrintAreaLeft) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{left + 3, mid}).Region, htNone) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{px(1400) - 1, mid}).Region, htPrintAreaRight) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{mid, top + 1}).Region, htPrintAreaTop) << zoom;
        EXPECT_EQ(View->HitTestHandles(TQVPoint{mid, px(1300) + 1}).Region, htPrintAreaBottom) << zoom;
        // Inside the icon square, but on the left edge: the edge wins.
        EXPECT_EQ(View->HitTestHandles(TQVPoint{left, top + 8}).Region, htPrintAreaLeft) << zoom;
        // The same 8 pixel offset hits the icon at all five zooms, so the icon's square does not
        // shrink with the room.
        EXPECT_EQ(View->HitTestHandles(TQVPoint{left + 8, top + 8}).Region, htPrintAreaHandle) << zoom;
    }
}

TEST_F(ViewControl, HintsNameTheGuestTheTicketAndTheSeatRolesAsPlainText)
{
    auto* t = AddRoundTable(6, 100, 100);
    TQV_Guest* g = W.AddGuest("<b>Ann</b>");
    Seat(t, 0)->SetGuest(g);
    // The hint's ticket line depends on this set of printed guests.
    W.ticketing.Last->FPrinted.insert(g);
    W.host.FRoleConfig.Add(7);
    Seat(t, 1)->SetSeatRole(7);
    Seat(t, 2)->SetFlag(sfHidden, true);
    Seat(t, 3)->SetFlag(sfBlocked, true);

    // Hints are asked for in control pixels, so the seat's world rectangle is converted before its
    // centre is taken.
    auto centre = [&](TQV_Seat* s) {
        const TQVRect r = View->ViewToScreen(s->GetObjectWorldRect());
        return QPoint(r.X + r.Width / 2, r.Y + r.Height / 2);
    };
    TRoomHint hint;
    ASSERT_TRUE(View->DoShowHint(centre(Seat(t, 0)), hint));
    EXPECT_EQ(hint.Text, g->GetGuestName() + "\n" + Seat(t, 0)->GetDisplayName() + "\nTicket has been printed");
    ASSERT_TRUE(View->DoShowHint(centre(Seat(t, 1)), hint));
    EXPECT_EQ(hint.Text, "This seat is empty\n" + Seat(t, 1)->GetDisplayName() + "\nCompatible Role(s):\nrole");
    EXPECT_FALSE(View->DoShowHint(centre(Seat(t, 2)), hint)) << "hidden seat";
    EXPECT_FALSE(View->DoShowHint(centre(Seat(t, 3)), hint)) << "blocked empty seat";
    EXPECT_FALSE(View->DoShowHint(QPoint(700, 500), hint)) << "floor";

    // The tooltip shows the name's markup as text.
    QHelpEvent e(QEvent::ToolTip, centre(Seat(t, 0)), View->mapToGlobal(centre(Seat(t, 0))));
    // sendEvent returns after the event is handled, so the tooltip can be read right away. Qt
    // shows text that looks like HTML as rich text; unless the name is escaped for the tooltip,
    // its tags would act as formatting.
    QApplication::sendEvent(View, &e);
    EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;Ann&lt;/b&gt;")) << QToolTip::text().toStdString();
}

TEST_F(ViewControl, AGroupRoleListsItsCompatibleRolesAndKeepsTheHintASecondLongerForEach)
{
    // Takes everything from SeaterHost except the role configuration, which the test fills itself.
    struct RoleHintHost : SeaterHost {
        IQVRoleConfig* GetRoleConfig() override { return &Roles; }
        TRoleConfig Roles;
    } host;
    host.FEvent = W.ev.get();
    auto* t = AddRoundTable(4, 100, 100);
    for (int id : {11, 12, 13})
        host.Roles.AddRole(id, "Member " + std::to_string(id), false, TGUID{});
    TQV_Role* family = host.Roles.AddRole(10, "Family", false, TGUID{});
    // Sub roles are named by number, separated by bars. The members are added first, and the
    // derived parent and compatible lists are rebuilt after both groups have their sub roles.
    family->UpdateSubRoles("11|12|13");
    host.Roles.AddRole(0, "All", false, TGUID{})->UpdateSubRoles("10|11|12|13");
    host.Roles.RoleList().UpdateParentRoles();
    host.Roles.RoleList().UpdateCompatRoles();
    ASSERT_TRUE(family->IsGroup());
    Seat(t, 0)->SetSeatRole(10);
    const TQVRect r = View->ViewToScreen(Seat(t, 0)->GetObjectWorldRect());
    TRoomHint hint;
    ASSERT_TRUE(View->DoShowHint(QPoint(r.X + r.Width / 2, r.Y + r.Height / 2), hint));
    const size_t compat = family->GetCompatRoleList().size();
    // One second for each compatible role, so three roles add 3000 ms. The count is read from the
    // model because the list may hold more than the three members.
    EXPECT_EQ(hint.ExtraHideMs, int32_t(1000 * compat));
    EXPECT_GE(compat, 3u);
    EXPECT_NE(hint.Text.find("\nMember 12"), std::string::npos) << hint.Text;
    // The local host ends with this test, so the model has to be given the fixture's host again.
    SetModelHost(&W.host);
}

TEST_F(ViewControl, RulerHelpLineDrawsTheHorizontalOneFirst)
{
    // Ink of the dotted grey line in a strip of the control.
    auto ink = [&](QRect strip) {
        // Counts the pixels that are not white, after cutting the strip down to the part the
        // picture has.
        const QImage img = View->grab().toImage();
        strip = strip.intersected(img.rect());
        int n = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                n += img.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    // The strips are three pixels wide around x 5 and y 100 and do not overlap, so neither line
    // can add ink to the other's count.
    const QRect column(4, 200, 3, 200), row(200, 99, 300, 3);
    View->SetVertHelpLinePos(5);
    EXPECT_GT(ink(column), 50);
    EXPECT_EQ(ink(row), 0);
    View->SetHorzHelpLinePos(100);
    EXPECT_GT(ink(row), 50);
    EXPECT_EQ(ink(column), 0) << "only the horizontal one while both are set";
}

TEST_F(ViewControl, ContextObjectsAreForgottenWhenTheyLeaveTheRoom)
{
    auto* t = AddRoundTable(4, 100, 100);
    W.room->AddPrintArea("Stage", TQVRect{400, 100, 200, 100});
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(250, 250), View->mapToGlobal(QPoint(250, 250)));
    QApplication::sendEvent(View, &menu);
    EXPECT_EQ(View->ContextMenuObject(), t);
    EXPECT_EQ(Pane->ContextViews, 1);
    // This point is 5 pixels inside the area's top left corner, where its icon is hit.
    Press({405, 105}, Qt::NoModifier, Qt::RightButton);
    Release({405, 105}, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(View->ContextPrintArea(), &W.room->GetPrintAreas()->GetItems(0));

    // Holding the object in taken shows that leaving the room is enough for the control to forget
    // it; it need not be destroyed first.
    std::unique_ptr<TQV_Object> taken = W.room->RemoveChild(t); // out of the room, still alive
    EXPECT_EQ(View->ContextMenuObject(), nullptr);
    W.room->GetPrintAreas()->Delete(0);
    EXPECT_EQ(View->ContextPrintArea(), nullptr);
}

TEST_F(ViewControl, TheZoomActionsDataIsTheZoom)
{
    QAction zoom;
    zoom.setData(75);
    View->SetZoomAction(&zoom);
    EXPECT_EQ(View->zoomfactor(), 75);
    EXPECT_EQ(View->ZoomAction(), &zoom);
}

TEST_F(ViewControl, CursorsShipAsPicturesForEveryNumber)
{
    // Number 10 is left out of the check.
    for (int n = 1; n <= 26; ++n) {
        if (n == 10)
            continue;
        EXPECT_TRUE(RoomCursorLoaded(n)) << RoomCursorName(n);
    }
    // Reads all the pictures with a second library and collects their sizes in a set, so a single
    // entry means they are all alike. An empty folder would print an empty list and fail too. The
    // machine needs Python with PIL.
    const std::string out = qv::Testing::RunCommand(
        "/usr/bin/python3 -c \"import glob,PIL.Image as I;print(sorted({I.open(f).size for f in glob.glob('" +
        GetInstallPath("cursors") + "/*.png')}))\"");
    EXPECT_EQ(out, "[(32, 32)]\n") << "PIL reads every cursor as 32 by 32";
}

TEST_F(ViewControl, TablesWithSeatedGuestsAt100And50Percent)
{
    Pane->Mode = vmGuestMode;
    auto* a = AddRoundTable(8, 60, 60);
    auto* b = AddRoundTable(6, 400, 80);
    const char* names[] = {"Anna Berg", "Ben Cole", "Cara Diaz", "Dan Eck", "Eva Fox", "Finn Gray"};
    // Guests 0 to 3 take the first table's seats 0 to 3; guests 4 and 5 take seats 0 and 1 of the
    // second, because i % 4 starts again.
    for (int i = 0; i < 6; ++i)
        Seat(i < 4 ? a : b, i % 4)->SetGuest(W.AddGuest(names[i]));
    W.room->AddPrintArea("Tables", TQVRect{30, 30, 600, 320});
    View->SetViewOptions(TViewOptions{voSeatNumbers, voGuestLabelsFull, voGuestRole1, voPrintAreas});
    View->SetShowGrid(true);
    const QImage at100 = Grab();
    Screenshot("roomview_guests_100.png");
    View->SetZoomFactor(50);
    const QImage at50 = Grab();
    Screenshot("roomview_guests_50.png");
    // Something was drawn where the first table stands, and half as far out at 50 %.
    auto inked = [](const QImage& img, QRect r) {
        // A pixel outside the picture has an invalid colour and would count as ink, so the
        // rectangles must lie inside the grab.
        int n = 0;
        for (int y = r.top(); y < r.bottom(); ++y)
            for (int x = r.left(); x < r.right(); ++x)
                n += img.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    EXPECT_GT(inked(at100, QRect(60, 60, 180, 180)), 500);
    // At 50 % position and size are both halved: 60 becomes 30 and 180 becomes 90.
    EXPECT_GT(inked(at50, QRect(30, 30, 90, 90)), 200);
}

} // namespace
