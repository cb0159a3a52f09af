// Drops on the room view: guests, guest lists, roles and room objects, sent as
// drag events carrying real payloads; drags the view starts itself.

#include "viewfixture.h"

#include "core/longjob.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "model/objgroups.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"
#include "roomview/cursors.h"

#include <QDragMoveEvent>
#include <functional>
#include <QImage>
#include <QMimeData>
#include <QTest>

using namespace qv;
using namespace qv::testing;

namespace {

// Tests dropping and dragging without a system drag loop: payloads are registered under a token,
// and the tests send move, leave and drop events that refer to it. A drag comes either from
// StartSeatDrag, where the view begins it and the recorder set in SetUp keeps payload and token,
// or from Register, which skips the view's own start. DragMoveTo and DropAt then tell whether the
// view accepted, and the tests check seats, highlights and room objects afterwards. The mode of
// Pane decides which payloads are taken, so it must fit the drag.
class ViewDrag : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        // Guest mode is the default here; tests that drag room objects switch to the designer
        // themselves.
        Pane->Mode = vmGuestMode;
        // The recorder stands in for starting a real drag, which would wait for the mouse. It
        // keeps the payload and its token so that the test can play the rest of the drag.
        View->OnStartDrag = [this](const std::shared_ptr<TQVDragPayload>& p, uint64_t token) {
            Started.push_back(p);
            StartedTokens.push_back(token);
        };
    }
    void TearDown() override
    {
        // A test may end in the middle of a drag, so the view is told that it is over while the
        // view and the room still exist.
        View->DragFinished();
        RoomViewTest::TearDown();
    }
    QPoint At(TQV_Object* o)
    {
        // Seats lie inside tables, so the world rectangle is taken before converting to the
        // screen; the result is the middle of the object.
        const TQVRect r = View->ViewToScreen(o->GetObjectWorldRect());
        return {r.X + r.Width / 2, r.Y + r.Height / 2};
    }
    // Presses on the seat and moves 6 pixels: the view starts its own drag.
    uint64_t StartSeatDrag(TQV_Seat* s)
    {
        // Comparing counts, not asking whether the list is empty, tells a new drag from one
        // recorded earlier in the test. The answer 0 means that no drag began.
        const size_t before = Started.size();
        Press(At(s));
        Move(At(s) + QPoint(6, 0));
        return Started.size() > before ? StartedTokens.back() : 0;
    }
    std::vector<std::shared_ptr<TQVDragPayload>> Started;
    std::vector<uint64_t> StartedTokens;
};

TEST_F(ViewDrag, SeatToSeatSwapsAndHighlightsTheSeatUnderTheDrag)
{
    auto* t = AddRoundTable(6, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    TQV_Guest* b = W.AddGuest("Bob");
    Seat(t, 0)->SetGuest(a);
    Seat(t, 3)->SetGuest(b);
    const uint64_t token = StartSeatDrag(Seat(t, 0));
    ASSERT_NE(token, 0u);
    auto* g = dynamic_cast<TGuestDragObject*>(Started.back().get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Getguest(), a);
    EXPECT_TRUE(DragMoveTo(token, At(Seat(t, 3))));
    EXPECT_EQ(View->HighlightObj(), Seat(t, 3));
    EXPECT_TRUE(Seat(t, 3)->GetHighlighted());
    Screenshot("roomview_drag_over_seat.png");
    // Moving on to seat 4 must clear the mark on seat 3, so that at most the seat under the
    // pointer is lit.
    EXPECT_TRUE(DragMoveTo(token, At(Seat(t, 4))));
    EXPECT_FALSE(Seat(t, 3)->GetHighlighted()) << "the highlight follows the drag";
    // The last move was over seat 4, yet the guest lands on seat 3: the place of the drop decides,
    // not the last highlight.
    EXPECT_TRUE(DropAt(token, At(Seat(t, 3))));
    EXPECT_EQ(a->GetSeat(), Seat(t, 3));
    EXPECT_EQ(b->GetSeat(), Seat(t, 0)) << "the two guests swapped";
    EXPECT_FALSE(Seat(t, 3)->GetHighlighted());
    EXPECT_GE(Main.GuestTreeUpdates, 1);
    EXPECT_GE(W.host.FScoreUpdates, 1);
}

TEST_F(ViewDrag, AGuestOnASeatWhoseOldSeatRefusesHimIsUnseatedNotSwapped)
{
    auto* t = AddRoundTable(6, 100, 100);
    TQV_Guest* bride = W.AddGuest("Bride");
    TQV_Guest* b = W.AddGuest("Bob");
    // The bride is the only guest that fits role 1, and seat 0 is given that role on the next
    // line.
    W.host.FRoleConfig.Add(1).FCompatible = {bride};
    Seat(t, 0)->FSeatRole = 1;
    Seat(t, 0)->SetGuest(bride);
    Seat(t, 3)->SetGuest(b);
    const uint64_t token = Register(std::make_shared<TGuestDragObject>(bride));
    EXPECT_TRUE(DropAt(token, At(Seat(t, 3))));
    EXPECT_EQ(bride->GetSeat(), Seat(t, 3));
    // A swap would put Bob on seat 0, which role 1 closes to him. The drop still succeeds, and he
    // is left without a seat.
    EXPECT_EQ(Seat(t, 0)->GetGuest(), nullptr) << "Bob may not take the bride's seat";
    EXPECT_EQ(b->GetSeat(), nullptr);
}

TEST_F(ViewDrag, AGuestDragShowsTheGuestsPictureAndTheSeatOrUnseatCursor)
{
    auto* t = AddRoundTable(6, 100, 100);
    TQV_Guest* a = W.AddGuest("Annabelle Longname");
    Seat(t, 0)->SetGuest(a);
    const uint64_t token = StartSeatDrag(Seat(t, 0));
    ASSERT_NE(token, 0u);

    // The start value lies outside any picture, so the check below passes only if DragPixmap sets
    // a real hot spot.
    QPoint hot(-1, -1);
    const QImage picture = TQV_ViewControl::DragPixmap(*Started.back(), hot).toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(QRect(QPoint(), picture.size()).contains(hot));
    int clear = 0, drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb px = picture.pixel(x, y);
            // Alpha is forced to full on both sides, so only the colour is compared: the marker
            // colour may not remain even in pixels that are fully transparent.
            EXPECT_NE(px | 0xFF000000u, QRgb(TGuestDragObject::kTransparent) | 0xFF000000u) << x << "," << y;
            ++(qAlpha(px) == 0 ? clear : drawn);
        }
    EXPECT_GT(clear, 0) << "olive stands for transparent";
    EXPECT_GT(drawn, 0) << "the name is drawn";

    const QImage seatCursor = RoomCursor(2).pixmap().toImage(), unseatCursor = RoomCursor(1).pixmap().toImage();
    ASSERT_FALSE(seatCursor.isNull());
    // If both cursors looked alike, the comparisons below could not tell seating from unseating.
    ASSERT_NE(seatCursor, unseatCursor);
    EXPECT_TRUE(DragMoveTo(token, At(Seat(t, 3))));
    EXPECT_EQ(View->DragCursor().pixmap().toImage(), seatCursor);
    // The table ends at 400 in both directions, so this point is bare floor.
    EXPECT_TRUE(DragMoveTo(token, QPoint(700, 500)));
    EXPECT_EQ(View->DragCursor().pixmap().toImage(), unseatCursor) << "the floor unseats";

    TQV_Guest* b = W.AddGuest("Bob");
    const uint64_t none = Register(std::make_shared<TGuestDragObject>(b));
    // Bob sits nowhere, so the floor has nothing to take from him, and the cursor forbids the
    // drop.
    EXPECT_FALSE(DragMoveTo(none, QPoint(700, 500))) << "a guest without a seat over the floor";
    EXPECT_EQ(View->DragCursor().shape(), Qt::ForbiddenCursor);
    QPoint unused;
    // Only the guest payload is shown with a picture of its own here; a dragged table yields a
    // null pixmap.
    EXPECT_TRUE(TQV_ViewControl::DragPixmap(*std::make_shared<TGroupDragObject>(t, dsRoomEditor), unused).isNull());
}

TEST_F(ViewDrag, FloorUnseatsWithTheEscortAndAFullTableSendsTheEscortBack)
{
    auto* t1 = AddRoundTable(4, 100, 100);
    auto* t2 = W.AddRowTable(2, 500, 100);
    View->FitSize();
    TQV_Guest* a = W.AddGuest("Ann");
    TQV_Guest* e = W.AddGuest("Eric");
    TQV_Guest* x = W.AddGuest("Xena");
    W.Relate(a, e, 6, "ESCORT0");
    // The rest of the test means nothing unless the relation really made Eric the escort.
    ASSERT_EQ(a->GetEscort(), e);
    Seat(t1, 0)->SetGuest(a);
    Seat(t1, 1)->SetGuest(e);
    // Xena fills the second of two seats, so once Ann takes the first there is none left for Eric.
    t2->GetTableSeat(1)->SetGuest(x);

    // Ctrl: the escort goes along; the table has no free seat after the drop seat.
    uint64_t token = Register(std::make_shared<TGuestDragObject>(a));
    EXPECT_TRUE(DragMoveTo(token, At(t2->GetTableSeat(0)), Qt::ControlModifier));
    // The modifier is read at the move and stored in the registered payload, which is why it is
    // looked up by token here.
    EXPECT_TRUE(static_cast<TGuestDragObject*>(FindDragPayload(token).get())->GetDragEscort());
    EXPECT_TRUE(DropAt(token, At(t2->GetTableSeat(0)), Qt::ControlModifier));
    EXPECT_EQ(a->GetSeat(), t2->GetTableSeat(0));
    EXPECT_EQ(e->GetSeat(), Seat(t1, 1)) << "back on his former seat";

    // The floor, with Ctrl: both lose their seats. Without a seat, the floor refuses.
    token = Register(std::make_shared<TGuestDragObject>(a));
    const QPoint floor(700, 500);
    EXPECT_TRUE(DragMoveTo(token, floor, Qt::ControlModifier));
    EXPECT_TRUE(DropAt(token, floor, Qt::ControlModifier));
    // Ann came from the row table and Eric from his old seat at t1; the floor clears both,
    // although they sat at different tables.
    EXPECT_EQ(a->GetSeat(), nullptr);
    EXPECT_EQ(e->GetSeat(), nullptr);
    // The same token now carries a guest who has just lost her seat, so the same floor that
    // accepted her before refuses.
    EXPECT_FALSE(DragMoveTo(token, floor)) << "a guest without a seat over the floor";
}

// A user with every seat category but A.
class EscortUser : public IQVUser {
public:
    bool GetESeatAuth_All() const override { return true; }
    bool GetESeatAuth_A() const override { return false; }
    bool GetESeatAuth_B() const override { return true; }
    bool GetESeatAuth_C() const override { return true; }
    bool GetESeatAuth_D() const override { return true; }
    TAuthCategory GetDefaultAuth() const override { return sa_UserDefault; }
};

struct EscortSeatCase {
    // Becomes the end of the test's name, which is why the cases use underscores and no spaces.
    const char* name;
    // Makes the second seat of the two-seat table what the case tests.
    std::function<void(TQV_Seat*, SeaterWorld&, TQV_Guest* escort)> prepare;
    // True if Eric must follow Ann to the second seat, false if he must stay on his own.
    bool escortTakesIt;
};

// Runs the test below once for each case, with a fresh room and the setup of ViewDrag.
class ViewDragEscort : public ViewDrag, public ::testing::WithParamInterface<EscortSeatCase> {};

TEST_P(ViewDragEscort, TheEscortTakesASeatHeMayOrKeepsHisOwn)
{
    const EscortSeatCase& c = GetParam();
    EscortUser user;
    // The host holds the address of a local object, so it is set back to null before the test
    // ends.
    W.host.FUser = &user;
    auto* t1 = AddRoundTable(4, 100, 100);
    auto* t2 = W.AddRowTable(2, 500, 100);
    View->FitSize();
    TQV_Guest* a = W.AddGuest("Ann");
    TQV_Guest* e = W.AddGuest("Eric");
    W.Relate(a, e, 6, "ESCORT0");
    Seat(t1, 0)->SetGuest(a);
    Seat(t1, 1)->SetGuest(e);
    ASSERT_EQ(e->GetSeat(), Seat(t1, 1));
    // The seat is changed after both guests sit and before the drag, so the cases differ in
    // nothing but the second seat.
    c.prepare(t2->GetTableSeat(1), W, e);

    const uint64_t token = Register(std::make_shared<TGuestDragObject>(a));
    EXPECT_TRUE(DragMoveTo(token, At(t2->GetTableSeat(0)), Qt::ControlModifier));
    EXPECT_TRUE(DropAt(token, At(t2->GetTableSeat(0)), Qt::ControlModifier));
    EXPECT_EQ(a->GetSeat(), t2->GetTableSeat(0));
    // Ann's drop succeeds in every case; a seat closed to the escort never blocks her, it only
    // sends Eric back.
    EXPECT_EQ(e->GetSeat(), c.escortTakesIt ? t2->GetTableSeat(1) : Seat(t1, 1));
    W.host.FUser = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Seats, ViewDragEscort,
    ::testing::Values(
        EscortSeatCase{"free", [](TQV_Seat*, SeaterWorld&, TQV_Guest*) {}, true},
        EscortSeatCase{"blocked", [](TQV_Seat* s, SeaterWorld&, TQV_Guest*) { s->SetFlag(sfBlocked, true); }, false},
        EscortSeatCase{"hidden", [](TQV_Seat* s, SeaterWorld&, TQV_Guest*) { s->SetFlag(sfHidden, true); }, false},
        EscortSeatCase{"reserved_for_another_role",
                       [](TQV_Seat* s, SeaterWorld& w, TQV_Guest*) {
                           // Role 9 exists but fits no guest, so the seat is closed to Eric. The
                           // next case adds him to the same role and expects the opposite.
                           w.host.FRoleConfig.Add(9);
                           s->SetSeatRole(9);
                       },
                       false},
        EscortSeatCase{"reserved_for_his_role",
                       [](TQV_Seat* s, SeaterWorld& w, TQV_Guest* e) {
                           w.host.FRoleConfig.Add(9).FCompatible.insert(e);
                           s->SetSeatRole(9);
                       },
                       true},
        EscortSeatCase{"outside_the_users_rights", [](TQV_Seat* s, SeaterWorld&, TQV_Guest*) { s->SetSeatAuth(sa_userA); },
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewDrag, PrintedTicketCannotStartAndTheSeatRefusesIt)
{
    auto* t = AddRoundTable(4, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 0)->SetGuest(a);
    W.ticketing.Last->FPrinted.insert(a);
    EXPECT_EQ(StartSeatDrag(Seat(t, 0)), 0u);
    // Ends the press that never became a drag, so the view is idle before the next drag arrives.
    Release(At(Seat(t, 0)) + QPoint(6, 0));
    // Registering the payload by hand goes round the refusal at the start, so that the seat's own
    // refusal is tested.
    const uint64_t token = Register(std::make_shared<TGuestDragObject>(a));
    EXPECT_FALSE(DragMoveTo(token, At(Seat(t, 2))));
    // The answer is left unread; what counts is that Ann has not moved.
    DropAt(token, At(Seat(t, 2)));
    EXPECT_EQ(a->GetSeat(), Seat(t, 0));
}

TEST_F(ViewDrag, AClickOnASeatedGuestSelectsHimInTheGuestTree)
{
    auto* t = AddRoundTable(4, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 0)->SetGuest(a);
    Press(At(Seat(t, 0)), Qt::ControlModifier);
    // Press and release at the same point make a click, not a drag. With Ctrl it toggles Ann in
    // the tree and leaves the other selected guests alone.
    Release(At(Seat(t, 0)), Qt::ControlModifier);
    ASSERT_EQ(Main.TreeSelections.size(), 1u);
    EXPECT_EQ(Main.TreeSelections[0].Guest, a);
    EXPECT_TRUE(Main.TreeSelections[0].Toggle);
    EXPECT_FALSE(Main.TreeSelections[0].ClearOthers);
}

TEST_F(ViewDrag, ThreeGuestsAreSeatedAtTheTableAfterTheDropOnATableOrASeat)
{
    auto* t = AddRoundTable(6, 100, 100);
    auto* u = AddRoundTable(6, 500, 100);
    std::vector<TQV_Guest*> three{W.AddGuest("A"), W.AddGuest("B"), W.AddGuest("C")};
    auto drag = std::make_shared<TGuestDragObject>();
    for (TQV_Guest* g : three)
        drag->AddGuest(g);
    uint64_t token = Register(drag);
    EXPECT_TRUE(DragMoveTo(token, At(t)));
    EXPECT_TRUE(DropAt(token, At(t)));
    // Nobody is placed during the drop itself; one run waits in the event queue until
    // ProcessEvents lets it go.
    EXPECT_EQ(View->PendingSeatRuns(), 1) << "the seater starts after the drop returned";
    ProcessEvents();
    // This loop stops the test if anyone is unseated, since the next one reads the table through
    // the seat.
    for (TQV_Guest* g : three)
        ASSERT_NE(g->GetSeat(), nullptr) << g->GetGuestName();
    for (TQV_Guest* g : three)
        EXPECT_EQ(g->GetSeat()->FTable, t);
    EXPECT_EQ(Main.Progress.FShown, 1) << "under the seaters' progress window";

    // The same payload gets a new token and its guests now sit at t, so this drop moves seated
    // guests to another table.
    token = Register(drag);
    // No move is sent first, so the drop has to find its target by itself.
    EXPECT_TRUE(DropAt(token, At(Seat(u, 2))));
    EXPECT_EQ(three[0]->GetSeat(), Seat(u, 2)) << "the first guest takes the seat at once";
    ProcessEvents();
    for (TQV_Guest* g : three)
        EXPECT_EQ(g->GetSeat()->FTable, u);

    // A drag that carries no guest is refused everywhere.
    token = Register(std::make_shared<TGuestDragObject>());
    EXPECT_FALSE(DragMoveTo(token, At(Seat(t, 0))));
    EXPECT_FALSE(DropAt(token, At(t)));
}

TEST_F(ViewDrag, ADropOnASeatOrTheFloorTellsTheSeatedCountAtOnce)
{
    auto* t = AddRoundTable(6, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 0)->SetGuest(a);
    // Seating Ann above may have sent notices already, so only the growth from here on is counted.
    const size_t before = W.host.FSeatListNotices.size();
    EXPECT_TRUE(DropAt(Register(std::make_shared<TGuestDragObject>(a)), At(Seat(t, 3))));
    ASSERT_EQ(a->GetSeat(), Seat(t, 3));
    // Exactly one notice per drop: one more after the seat and, further down, two more after the
    // floor.
    ASSERT_EQ(W.host.FSeatListNotices.size(), before + 1);
    EXPECT_TRUE(W.host.FSeatListNotices.back());
    EXPECT_TRUE(DropAt(Register(std::make_shared<TGuestDragObject>(a)), QPoint(700, 500)));
    EXPECT_EQ(a->GetSeat(), nullptr);
    EXPECT_EQ(W.host.FSeatListNotices.size(), before + 2);
}

TEST_F(ViewDrag, ARoleGivesEverySeatOfATableOrOneSeatItsRole)
{
    auto* t = AddRoundTable(4, 100, 100);
    // Role 7 is known to the host but lists no fitting guest, so Ann cannot keep a seat that
    // receives it.
    W.host.FRoleConfig.Add(7);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 3)->SetGuest(a);
    TRoleConfig roles;
    auto role = std::make_shared<TRoleDragObject>(roles.AddRole(7, "Band", false, TGUID{}));
    const uint64_t token = Register(role);
    EXPECT_TRUE(DragMoveTo(token, At(Seat(t, 1))));
    EXPECT_FALSE(DragMoveTo(token, QPoint(700, 500))) << "floor";
    EXPECT_TRUE(DropAt(token, At(t)));
    // A drop on the table itself reaches all four seats, including the one where Ann sat.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Seat(t, i)->GetSeatRole(), 7);
    EXPECT_EQ(a->GetSeat(), nullptr) << "a guest the role does not fit is unseated";
    // The role is added to the payload already registered, so the same token now carries two
    // roles.
    role->AddRole(roles.AddRole(8, "Staff", false, TGUID{}));
    DropAt(token, At(Seat(t, 0)));
    EXPECT_EQ(Seat(t, 0)->GetSeatRole(), 7) << "two roles: nothing to give";
}

TEST_F(ViewDrag, LibraryTableIsInTheRoomAtTheFirstDragOverAndFollowsTheMouse)
{
    Pane->Mode = vmRoomDesigner;
    AddRoundTable(4, 0, 0);
    View->SetShowGrid(true);
    // The test keeps the library table and the room gets a copy of it; the checks below tell the
    // two apart by address.
    std::unique_ptr<TQV_Table> lib = TableFactory().CreateRoundTable(6, 180, "rctable2", false);
    const uint64_t token = Register(std::make_shared<TGroupDragObject>(lib.get(), dsTableLibrary));
    EXPECT_TRUE(DragMoveTo(token, QPoint(344, 344)));
    ASSERT_EQ(W.room->GetChildCount(), 2);
    TQV_Object* copy = W.room->GetChild(1);
    EXPECT_NE(copy, lib.get());
    EXPECT_EQ(copy->FTableIdx, 1) << "the count of tables before it";
    EXPECT_EQ(copy->GetTopLeft(), (TQVPoint{330, 330})) << "snapped";
    // The payload now points to the copy in the room, so later moves shift that copy and do not
    // insert another.
    EXPECT_EQ(static_cast<TGroupDragObject*>(FindDragPayload(token).get())->GetDraggedGroup(), copy);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{copy});
    // The pointer goes 60 to the right, from 344 to 404, and the table with it, from 330 to 390;
    // its height in the room stays.
    EXPECT_TRUE(DragMoveTo(token, QPoint(404, 344)));
    EXPECT_EQ(copy->GetTopLeft(), (TQVPoint{390, 330})) << "follows the mouse from the snapped place";
    // The drop lies 30 below the last move and counts as a step of its own, which takes the table
    // from 330 down to 360.
    EXPECT_TRUE(DropAt(token, QPoint(404, 374)));
    EXPECT_EQ(copy->GetTopLeft(), (TQVPoint{390, 360}));
    EXPECT_EQ(W.room->GetChildCount(), 2);
}

TEST_F(ViewDrag, AnOwnTableDraggedInFromElsewhereMovesByThePointerStepsOnly)
{
    // Started by another view of this room or a program call, not by a press here.
    Pane->Mode = vmRoomDesigner;
    auto* t = AddRoundTable(4, 200, 200);
    const TQVPoint start = t->GetTopLeft();
    const uint64_t token = Register(std::make_shared<TGroupDragObject>(t, dsRoomEditor));
    // The view saw no press, so the first event only gives it a point to measure from. Jumping to
    // the pointer here would tear the table from its place.
    EXPECT_TRUE(DragMoveTo(token, QPoint(250, 250)));
    EXPECT_EQ(t->GetTopLeft(), start) << "entering moves nothing";
    EXPECT_TRUE(DragMoveTo(token, QPoint(270, 260)));
    // The step from (250, 250) to (270, 260) is 20 across and 10 down, and the table moves by just
    // that.
    EXPECT_EQ(t->GetTopLeft(), (TQVPoint{start.X + 20, start.Y + 10}));
    // The drop is at the point of the last move, so it adds no further step.
    EXPECT_TRUE(DropAt(token, QPoint(270, 260)));
    EXPECT_EQ(t->GetTopLeft(), (TQVPoint{start.X + 20, start.Y + 10}));
    EXPECT_EQ(W.room->GetChildCount(), 1);
}

TEST_F(ViewDrag, ATableFromAnotherRoomMovesAndThatViewForgetsIt)
{
    Pane->Mode = vmRoomDesigner;
    TQV_Group other(TQVRect{0, 0, 0, 0});
    TTestPane otherPane;
    otherPane.Mode = vmRoomDesigner;
    other.SetView(&otherPane);
    otherPane.View->SetObjTree(&other);
    otherPane.View->SetZoomFactor(100);
    // The other room owns the table; the test holds a bare pointer, which must not be followed
    // once the drag has taken the table away.
    TQV_Object* moving = other.AddChild(TableFactory().CreateRoundTable(4, 180, "rctable2", false));
    otherPane.View->SelectObject(moving, true);
    // Selection and blinking each hold the table on their own, so both have to let go of it.
    otherPane.View->SetBlinkObject(moving);

    const uint64_t token = Register(std::make_shared<TGroupDragObject>(moving, dsRoomEditor));
    // The table changes rooms at the first move over this view, before any drop.
    EXPECT_TRUE(DragMoveTo(token, QPoint(200, 200)));
    EXPECT_EQ(other.GetChildCount(), 0) << "it left the other room";
    EXPECT_EQ(W.room->GetChildCount(), 1);
    EXPECT_TRUE(otherPane.View->Selection().empty());
    EXPECT_EQ(otherPane.View->GetBlinkObject(), nullptr);
    // The other view repaints and is clicked without touching the freed table.
    otherPane.grab();
    QTest::mouseClick(otherPane.View, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The pane is destroyed before the room, because it was declared later, so the room must drop
    // its pointer to it first.
    other.RemoveView(&otherPane);
}

TEST_F(ViewDrag, SegmentLibraryForeignAndWrongModeDragsAreRefused)
{
    auto* t = AddRoundTable(4, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 0)->SetGuest(a);
    Pane->Mode = vmRoomDesigner;
    std::unique_ptr<TQV_Table> lib = TableFactory().CreateRoundTable(6, 180, "rctable2", false);
    // The same kind of payload from the table library is accepted elsewhere in this mode; only its
    // source makes the difference.
    uint64_t token = Register(std::make_shared<TGroupDragObject>(lib.get(), dsSegmentLibrary));
    EXPECT_FALSE(DragMoveTo(token, QPoint(400, 400)));
    EXPECT_FALSE(DropAt(token, QPoint(400, 400)));
    EXPECT_EQ(W.room->GetChildCount(), 1);
    token = Register(std::make_shared<TGuestDragObject>(a));
    EXPECT_FALSE(DragMoveTo(token, At(Seat(t, 1)))) << "guests drop only in guest mode";
    // The mode is switched between drags, and the new one applies to the next payload at once.
    Pane->Mode = vmGuestMode;
    token = Register(std::make_shared<TGroupDragObject>(lib.get(), dsTableLibrary));
    EXPECT_FALSE(DragMoveTo(token, QPoint(400, 400))) << "objects drop only in the designer";

    // Another process's drag and plain text carry nothing.
    QMimeData foreign;
    // The format is the view's own, but the content was made up here and never registered, so the
    // name of the format alone must not be enough.
    foreign.setData(kQuorvelDragMimeType, "guest;1;1");
    foreign.setText("Ann");
    // Enter, move and drop are sent by hand and checked one by one, since each event carries its
    // own acceptance.
    QDragEnterEvent enter(QPoint(400, 400), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDragMoveEvent move(QPoint(400, 400), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View, &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(400, 400), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(a->GetSeat(), Seat(t, 0));
}

TEST_F(ViewDrag, AnObjectFreedMidDragIsForgotten)
{
    Pane->Mode = vmRoomDesigner;
    TQV_Object* r = AddRect(100, 100, 80, 60);
    // The press hits the middle of the rectangle, 100 + 40 and 100 + 30, and the move of 10 each
    // way starts the view's own drag.
    Press({140, 130});
    Move({150, 140});
    ASSERT_EQ(Started.size(), 1u);
    const uint64_t token = StartedTokens.back();
    // RemoveChild hands over ownership and reset frees the object at once, so r must not be used
    // below this line.
    W.room->RemoveChild(r).reset();
    EXPECT_TRUE(DragMoveTo(token, QPoint(200, 200))) << "an empty drag stays accepted";
    // Moving goes on being accepted, but there is nothing left to put down, so the drop reports
    // failure.
    EXPECT_FALSE(DropAt(token, QPoint(200, 200)));
    Release({200, 200});
    EXPECT_FALSE(View->DraggedItemIsSet());
    EXPECT_TRUE(View->Selection().empty());
}

TEST_F(ViewDrag, LeavingTheViewCountsAsOffTheSeatsAndLongJobsRefuseDrops)
{
    auto* t = AddRoundTable(4, 100, 100);
    TQV_Guest* a = W.AddGuest("Ann");
    Seat(t, 0)->SetGuest(a);
    const uint64_t token = Register(std::make_shared<TGuestDragObject>(a));
    EXPECT_TRUE(DragMoveTo(token, At(Seat(t, 2))));
    // Leaving must clear the highlight without a drop, or the seat would stay lit after the
    // pointer has gone.
    Leave();
    EXPECT_FALSE(Seat(t, 2)->GetHighlighted());
    {
        // The job ends with this inner block, so only the drop falls under it.
        TLongJobScope job;
        EXPECT_FALSE(DropAt(token, At(Seat(t, 2))));
    }
    // Neither passing over seat 2, nor leaving, nor the refused drop may move Ann from seat 0.
    EXPECT_EQ(a->GetSeat(), Seat(t, 0));
}

} // namespace
