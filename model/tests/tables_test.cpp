// Seats, tables, table segments and styles: seating checks, numbering, turning,
// mirroring, XML round trips (checked with xmllint), hostile attribute values,
// cached drawing and hit testing.

#include "fakeevent.h"
#include "recordingcanvas.h"

#include "core/paths.h"
#include "drawing/graphics.h"
#include "model/objxml.h"
#include "model/segobjects.h"
#include "model/tables.h"
#include "model/tegroups.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Fixture that puts a recording graphics factory and a fake event behind the global drawing state.
// The factory has to be in place before the drawing objects and table styles are built, because
// they get their pictures through it. TearDown goes the other way and detaches the factory last.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(factory);
        // The shipped style pictures load through the fake factory at 60 x 60.
        for (const auto& e : std::filesystem::directory_iterator(GetImagePath("", "tables")))
            factory->RegisterImage(GetImagePath(e.path().filename().string(), "tables"), 60, 60);
        // Drops styles loaded earlier, so that the next use of the manager loads its pictures
        // through the factory set above.
        FreeTableStyleManager();
        InitDrawingObjects();
        RegisterTableElements();
        scope = std::make_unique<EventFixtureScope>();
    }
    void TearDown() override
    {
        // The event and its host go before the drawing objects they may still use.
        scope.reset();
        FreeDrawingObjects();
        FreeTableStyleManager();
        SetGraphicsFactory(nullptr);
    }
    FakeEvent& ev() { return scope->Event; }
    FakeEventHost& host() { return scope->Host; }

    // A rectangle table 3 x 1 seats wide: ring of image segments with the top three
    // carrying seats, as the factory lays it out.
    std::unique_ptr<TQV_Table> rectTable(int n = 3)
    {
        // The width allows for one corner column on each side: 3 seats give (3 + 2) * 60 = 300 by
        // 180, with the seats at x = 60, 120 and 180.
        auto t = std::make_unique<TQV_Table>(TQVRect::Create(100, 100, (n + 2) * 60, 180));
        t->FTableShape = tsRECT;
        t->FSegmentImages = TableStyleManager().GetSegmentImages("rctable2");
        t->AddSegment(0, 0, ts_TL, false);
        for (int i = 0; i < n; ++i) {
            // Each place adds an edge and then a chair at the same position, so the chair of seat
            // i is segment 2 + 2 * i. Tests that address segments by index depend on this order.
            t->AddSegment(60 + 60 * i, 0, ts_TE, true);
            t->AddSegment(60 + 60 * i, 0, ts_TS, true);
            NewChild<TQV_Seat>(t.get(), TQVRect::Create(60 + 60 * i, 0, 60, 60), soTopOfTable, slpOnTop, false);
        }
        t->AddSegment((n + 1) * 60, 0, ts_TR, false);
        t->AddSegment(0, 120, ts_BL, false);
        t->AddSegment((n + 1) * 60, 120, ts_BR, false);
        t->AddFillSegment(TQVRect::Create(50, 50, n * 60 + 20, 80), 0xFFFFFFFF);
        // Gives the chair segments their seat indices, so it has to run after the segments have
        // been added.
        t->LinkSegments();
        t->FLabelRect = TQVRect::Create(60, 60, n * 60, 60);
        return t;
    }

    std::shared_ptr<TRecordingFactory> factory;
    std::unique_ptr<EventFixtureScope> scope;
};

// Returns an empty string for well-formed XML, otherwise xmllint's output. Comparing the result
// with "" therefore prints the parser's complaint when a test fails.
std::string lint(const std::string& xml)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    const std::string path = std::string(dir ? dir : "/tmp") + "/tables_test_lint.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path) << xml;
    FILE* p = popen(("xmllint --noout " + path + " 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    // A pipe that can't be opened counts as a failure: rc becomes -1 and, with no output
    // collected, the caller gets "xmllint failed".
    const int rc = p ? pclose(p) : -1;
    return rc == 0 ? std::string() : out.empty() ? "xmllint failed" : out;
}

std::string xmlOf(TQV_Object& obj)
{
    std::ostringstream out;
    obj.WriteXML(out);
    return out.str();
}

// Hands over the first root object, or null when the text yields none. A read error is recorded as
// a test failure but does not stop the test, so callers check the pointer where they rely on it.
std::unique_ptr<TQV_Object> readOne(const std::string& xml)
{
    TQV_ObjectReader reader;
    EXPECT_TRUE(reader.ReadText(xml)) << reader.LastError();
    auto roots = reader.TakeRoots();
    return roots.empty() ? nullptr : std::move(roots.front());
}

} // namespace

// ---------------------------------------------------------------------------------
// Seats

TEST_F(Tables, SeatCheckMatrix)
{
    // Each row describes one seat and one user. The guest has role 5 throughout, and expected
    // applies both to the question whether the guest may sit there and to the attempt to seat the
    // guest.
    struct Case {
        const char* what;
        bool hidden, blocked, userAll, userB, printed;
        TAuthCategory seatAuth;
        int seatRole; // 0 none, 5 a role the guest fits, 6 one it does not, 9 unknown
        bool noUser;
        bool expected;
    };
    const Case cases[] = {
        {"free seat, nobody logged in", false, false, false, false, false, sa_UserDefault, 0, true, true},
        {"hidden", true, false, false, false, false, sa_UserDefault, 0, true, false},
        {"blocked", false, true, false, false, false, sa_UserDefault, 0, true, false},
        {"ticket printed, nobody logged in", false, false, false, false, true, sa_UserDefault, 0, true, false},
        {"user with all-seat right", false, false, true, false, false, sa_UserDefault, 0, false, true},
        {"category B, user holds only all", false, false, true, false, false, sa_userB, 0, false, false},
        {"category B, user holds B but not the guest's", false, false, false, true, false, sa_userB, 0, false, false},
        {"compatible role", false, false, false, false, false, sa_UserDefault, 5, true, true},
        {"incompatible role", false, false, false, false, false, sa_UserDefault, 6, true, false},
        {"unknown role counts as none", false, false, false, false, false, sa_UserDefault, 9, true, true},
    };
    host().Roles.Roles.push_back(std::make_unique<FakeRole>(5, "Band"));
    host().Roles.Roles.push_back(std::make_unique<FakeRole>(6, "Staff"));
    FakeUser user;
    // Granted for the whole table of cases, so this right is not what separates one row from
    // another.
    host().Rights = {"Auth_seating_modify"};
    for (const Case& c : cases) {
        // A new table and a new guest per row keep flags, roles and the print count, which is
        // stored per guest, from leaking into the next case.
        auto t = rectTable(1);
        TQV_Seat* s = t->FSeats[0];
        TQV_Guest* g = ev().NewGuest("G", c.what);
        g->FRoleID = 5;
        s->SetFlag(sfHidden, c.hidden);
        s->SetFlag(sfBlocked, c.blocked);
        s->FSeatAuth = c.seatAuth;
        s->FSeatRole = TSeatRole(c.seatRole);
        user.All = c.userAll;
        user.B = c.userB;
        // A null user stands for nobody being logged in; the flags set on user just above then
        // play no part.
        host().User = c.noUser ? nullptr : &user;
        if (c.printed)
            ev().Ticketing.Prints[g] = 1;
        EXPECT_EQ(s->CanSeatGuestInteractive(g), c.expected) << c.what;
        // SetGuest has to apply the same check by itself: on a refused seat the guest must stay
        // unseated even though the caller ignored the answer above.
        s->SetGuest(g);
        EXPECT_EQ(g->GetSeat() == s, c.expected) << c.what;
        // A null guest asks whether the seat may be emptied. Role, category and a printed ticket
        // do not prevent that; hidden and blocked rows are left out of this check by the
        // condition.
        EXPECT_TRUE(s->CanSeatGuestInteractive(nullptr) || c.hidden || c.blocked) << c.what;
        s->ClearSeat();
    }
}

TEST_F(Tables, SeatGuestHandOverAndClearing)
{
    auto t = rectTable(2);
    TQV_Seat* s0 = t->FSeats[0];
    TQV_Seat* s1 = t->FSeats[1];
    TQV_Guest* a = ev().NewGuest("A", "A");
    TQV_Guest* b = ev().NewGuest("B", "B");
    EXPECT_EQ(s0->SetGuest(a), nullptr);
    EXPECT_EQ(s1->SetGuest(b), nullptr);
    // Guest b already sits on s1, so this is an exchange: b moves to s0 and a takes the place b
    // left, instead of ending up without a seat.
    EXPECT_EQ(s0->SetGuest(b), a) << "the previous occupant comes back";
    EXPECT_EQ(a->GetSeat(), s1);

    s0->SetFlag(sfBlocked, true);
    EXPECT_EQ(s0->SetGuest(nullptr), nullptr);
    EXPECT_EQ(s0->GetGuest(), b) << "emptying a blocked seat by SetGuest is refused";
    // Unseat starts from the guest and is not held back by the seat's blocked flag, unlike
    // SetGuest with null.
    b->Unseat();
    EXPECT_EQ(s0->GetGuest(), nullptr) << "Unseat empties it all the same";

    // Taken as a starting value because earlier steps may have counted removals too; only the two
    // seats destroyed with the table should be added.
    const int removed = ev().Seating.RemovedSeats;
    t.reset();
    EXPECT_EQ(ev().Seating.RemovedSeats, removed + 2) << "every destroyed seat leaves the seat assignment";
    // Guest a was still on s1 when the table went away. The seat's destruction has to clear the
    // guest's link, or it would point to freed memory.
    EXPECT_EQ(a->GetSeat(), nullptr);
}

TEST_F(Tables, SeatRoleAndFieldValues)
{
    auto t = rectTable(1);
    t->FLabel = "Top";
    TQV_Seat* s = t->FSeats[0];
    const int modified = host().Modified;
    // No role 77 is registered, so the seat stores -1. The call still has to report a modification
    // to the host.
    s->SetSeatRole(77);
    EXPECT_EQ(s->FSeatRole, -1);
    EXPECT_GT(host().Modified, modified);
    host().Roles.Roles.push_back(std::make_unique<FakeRole>(5, "Band"));
    TQV_Guest* g = ev().NewGuest("G", "G");
    // The guest is placed while the seat has no valid role; giving the seat role 5 afterwards
    // makes it check its occupant again.
    s->SetGuest(g);
    s->SetSeatRole(5);
    EXPECT_EQ(g->GetSeat(), nullptr) << "a guest the new role refuses is unseated";
    // Field names are matched without regard to case, as the mixed spellings here show. The role
    // comes back as its name, the table as its label and the category as a text key, not as stored
    // numbers.
    EXPECT_EQ(s->GetFieldValue("seatrole"), "Band");
    EXPECT_EQ(s->GetFieldValue("TABLEID"), "Top");
    s->FSeatAuth = sa_userC;
    EXPECT_EQ(s->GetFieldValue("SEATAUTH"), "SEATAUTH_C");
    EXPECT_EQ(s->GetDisplayName(), "Seat 1 at Top");
    // A hidden seat has an empty display name, although its number and table label are still set.
    s->SetFlag(sfHidden, true);
    EXPECT_EQ(s->GetDisplayName(), "");
}

TEST_F(Tables, Numbering)
{
    // Only the middle of three seats changes from row to row, so the expected list shows both its
    // own text and the effect on the seat that is numbered after it.
    struct Case {
        const char* what;
        uint8_t secondFlags;
        const char* secondExplicit;
        TSeatNumOrder order;
        std::vector<std::string> expected;
    };
    const uint8_t hiddenSkipped = TSeatFlagSet{sfHidden, sfSkipped}.ToBits();
    const uint8_t hidden = TSeatFlagSet{sfHidden}.ToBits();
    const uint8_t expl = TSeatFlagSet{sfExplicitNumber}.ToBits();
    // A hidden seat still uses up a number unless it is skipped as well. A skipped seat keeps its
    // old text and takes no number. Explicit text such as VIP leaves the counter alone, so the
    // next seat is 2, while an explicit number resets it: after 10 comes 11.
    const Case cases[] = {
        {"plain", 0, "", snoClockwise, {"1", "2", "3"}},
        {"hidden and skipped", hiddenSkipped, "", snoClockwise, {"1", "old", "2"}},
        {"hidden only counts", hidden, "", snoClockwise, {"1", "2", "3"}},
        {"explicit text", expl, "VIP", snoClockwise, {"1", "VIP", "2"}},
        {"explicit number", expl, "10", snoClockwise, {"1", "10", "11"}},
        {"counter-clockwise from the last", 0, "", snoCounterClockwise, {"3", "2", "1"}},
    };
    for (const Case& c : cases) {
        auto t = rectTable(3);
        t->FSeatOrder = c.order;
        // A recognisable old text proves that a skipped seat is left untouched rather than
        // cleared.
        t->FSeats[1]->FSeatID = "old";
        t->FSeats[1]->FSeatFlags = TSeatFlagSet::FromBits(c.secondFlags);
        t->FSeats[1]->FExplicitID = c.secondExplicit;
        // The counter holds the last number given, so starting at 0 makes the first seat 1.
        int32_t counter = 0;
        t->RenumSeats(counter);
        std::vector<std::string> got;
        for (TQV_Seat* s : t->FSeats)
            got.push_back(s->FSeatID);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(Tables, GuestLabelAnchors)
{
    struct Case {
        TSeatOrientation orient;
        bool round;
        TSeatLabelPosition pos;
        float x, y;
        const IQVStringFormatPtr* format;
    };
    // The expected points combine two moves from (100, 100). A square seat shifts 8 away from the
    // table and then 20 towards the label side: top gives 100 - 8 - 20 = 72, and right gives x =
    // 120 with y = 92. The round seat shifts 7, and its diagonal label lies 20 / √2 = 14.14214
    // along each axis.
    const Case cases[] = {
        {soTopOfTable, false, slpTop, 100, 72, &SeatLabelTopFormat},
        {soTopOfTable, false, slpRight, 120, 92, &SeatLabelRightFormat},
        {soLeftOfTable, false, slpBottomLeft, 72, 120, &SeatLabelBottomLeftFormat},
        {soRightOfTable, true, slpTopRight, 107 + 14.14214f, 100 - 14.14214f, &SeatLabelTopRightFormat},
        {soCenter, false, slpOnTop, 100, 100, nullptr}, // table-relative kinds: no offset, format kept
    };
    for (const Case& c : cases) {
        TQV_Seat seat(TQVRect::Create(0, 0, 60, 60), c.orient, c.pos, c.round);
        // Point and format are both input and output: the call starts from the seat's centre and a
        // centred format and changes them only where the label position asks for it.
        TQVPointF p{100, 100};
        IQVStringFormatPtr sf = CenterCenterFormat;
        seat.GetLabelPosAndFormat(p, sf);
        EXPECT_NEAR(p.X, c.x, 1e-3) << int(c.orient) << "/" << int(c.pos);
        EXPECT_NEAR(p.Y, c.y, 1e-3) << int(c.orient) << "/" << int(c.pos);
        EXPECT_EQ(sf, c.format ? *c.format : CenterCenterFormat);
    }
}

TEST_F(Tables, SeatXmlReadsOutOfRangeNumbersAsDefaults)
{
    auto t = rectTable(1);
    TXmlAttributes a;
    // Numbers outside a field's range must fall back to a default, not be cut to fit: 260 reduced
    // to a byte would be 4 and 300 would be 44, both of which could pass for real values.
    for (auto [k, v] : {std::pair{"left", "5"}, {"top", "6"}, {"width", "60"}, {"height", "60"}, {"orientation", "9"},
                        {"labelpos", "300"}, {"role-id", "70000"}, {"seat-auth", "260"}, {"flags", "255"},
                        {"round-seat", "1"}, {"explicit-id", "A&B"}})
        a.Add(k, v);
    auto s = TQV_Seat::CreateSeatFromXML(TGUID::NewGUID(), a);
    EXPECT_EQ(s->FSeatOrient, soLeftOfTable);
    EXPECT_EQ(s->FLabelPos, slpOnTop);
    EXPECT_EQ(s->FSeatRole, -1);
    EXPECT_EQ(s->FSeatAuth, sa_UserDefault);
    // The value 255 does not switch every flag on. The explicit number flag is the only one set,
    // in keeping with the explicit-id given.
    EXPECT_TRUE(s->FSeatFlags.ToBits() == TSeatFlagSet{sfExplicitNumber}.ToBits());
    EXPECT_TRUE(s->FCircSeat);
    // A role number that is in range but not registered reads as 0, no role, whereas the
    // out-of-range 70000 above gives -1.
    TXmlAttributes unknownRole;
    unknownRole.Add("role-id", "12");
    EXPECT_EQ(TQV_Seat::CreateSeatFromXML(TGUID::NewGUID(), unknownRole)->FSeatRole, 0);
    std::ostringstream out;
    s->WriteXML(out);
    // The text is held unescaped in memory; the ampersand is escaped only when the seat is
    // written.
    EXPECT_NE(out.str().find("explicit-id=\"A&amp;B\""), std::string::npos);
    EXPECT_EQ(lint(out.str()), "");
}

// ---------------------------------------------------------------------------------
// Tables

TEST_F(Tables, AngleTurnsInQuarterStepsAndBack)
{
    auto t = rectTable(3);
    // Copies, not references, because turning rewrites these rectangles in place and the test
    // compares with the original layout later.
    const TQVRect tl = t->FSegments[0]->FRect;
    const TQVRect size = t->FRect;
    // An angle is split into whole quarter turns, which rearrange the layout, and a remainder used
    // for drawing: 100 = 1 * 90 + 10. The quarter turn swaps width and height, makes the top left
    // corner the top right one, and moves the top seats to the right side.
    t->SetAngle(100);
    EXPECT_EQ(t->FTurnCount, 1);
    EXPECT_EQ(t->GetRotAngle(), 10);
    EXPECT_EQ(t->fCreationParams.rotate(), 1);
    EXPECT_EQ(t->FRect.Width, size.Height);
    EXPECT_EQ(t->FSegments[0]->FSegmenttype, ts_TR);
    EXPECT_EQ(t->FSeats[0]->FSeatOrient, soRightOfTable);

    // Written with angle 100 and read back: the stored layout is kept.
    auto back = readOne(xmlOf(*t));
    auto* t2 = dynamic_cast<TQV_Table*>(back.get());
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->FTurnCount, 1);
    EXPECT_EQ(t2->FSegments[0]->FRect, t->FSegments[0]->FRect);
    EXPECT_EQ(t2->GetRotAngle(), 10);
    // Changing the angle after loading and then updating shows that the angle from the XML is not
    // applied again; if it were, the table would jump back to 100.
    t2->SetAngle(0);
    t2->UpdateObject();
    EXPECT_EQ(t2->GetAngle(), 0) << "the load angle is applied once only";

    t->SetAngle(0);
    EXPECT_EQ(t->FTurnCount, 0);
    EXPECT_EQ(t->fCreationParams.rotate(), 0) << "three more quarter turns: 1 + 3 = 4 = 0";
    EXPECT_EQ(t->FSegments[0]->FSegmenttype, ts_TL);
    EXPECT_EQ(t->FSegments[0]->FRect, tl);
    EXPECT_EQ(t->FRect.Width, size.Width);

    // The remainder can be negative: 315 is 360 - 45, so the table counts four quarter turns,
    // which equal none, and draws at -45.
    t->SetAngle(315);
    EXPECT_EQ(t->FTurnCount, 0);
    EXPECT_EQ(t->GetRotAngle(), -45);
}

TEST_F(Tables, MirrorUsesEvenWidthAndBoundsShiftToOrigin)
{
    TQV_Table t(TQVRect::Create(50, 40, 301, 240));
    t.AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(0, 0, 60, 60), 0xFFFFFFFF, 0, 0));
    auto* img = t.AddSegment(10, 0, ts_LE, false);
    // The width 301 is taken as 300, so the fill lands at 300 - 0 - 60 = 240; the odd width would
    // give 241. The left edge picture also has to become a right edge, since moving it alone would
    // leave it facing the wrong way.
    t.mirror(true, false);
    EXPECT_EQ(t.FSegments[0]->FRect.X, 240);
    EXPECT_EQ(img->FSegmenttype, ts_RE);

    TQV_Table u(TQVRect::Create(50, 40, 100, 100));
    u.AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(-10, 0, 300, 240), 0xFFFFFFFF, 0, 0));
    EXPECT_EQ(u.GetBounds(), TQVRect::Create(-10, 0, 300, 240));
    // The bounds start at x = -10, so the segment moves 10 to the right. The table takes over the
    // size of the bounds, 300 x 240, but its own position stays at (50, 40).
    u.ShiftToOrigin();
    EXPECT_EQ(u.FSegments[0]->FRect, TQVRect::Create(0, 0, 300, 240));
    EXPECT_EQ(u.FRect, TQVRect::Create(50, 40, 300, 240));
}

TEST_F(Tables, SetGuestPrefersTheRoleSeatThenTheFirstFree)
{
    auto t = rectTable(3);
    host().Roles.Roles.push_back(std::make_unique<FakeRole>(4, "VIP"));
    t->FSeats[2]->FSeatRole = 4;
    TQV_Guest* vip = ev().NewGuest("V", "V");
    vip->FRoleID = 4;
    // Seats 0 and 1 are free and come earlier, yet the guest goes to the seat that carries the
    // matching role.
    t->SetGuest(vip);
    EXPECT_EQ(vip->GetSeat(), t->FSeats[2]);

    t->FSeats[0]->FSeatRole = 4; // the first free seat now refuses plain guests
    TQV_Guest* plain = ev().NewGuest("P", "P");
    t->SetGuest(plain);
    // Seat 1 is free and has no role, so the guest would fit there; the search still ends at seat
    // 0.
    EXPECT_EQ(plain->GetSeat(), nullptr) << "the first free seat refuses and no other is tried";
    t->FSeats[0]->FSeatRole = 0;
    t->SetGuest(plain);
    EXPECT_EQ(plain->GetSeat(), t->FSeats[0]);
    EXPECT_TRUE(t->HasGuests());
    t->UnseatAllGuests();
    EXPECT_FALSE(t->HasGuests());
}

TEST_F(Tables, EverySegmentKindSurvivesWriteReadWrite)
{
    auto t = rectTable(2);
    // The label holds each character that needs care inside an attribute: angle brackets, an
    // ampersand and double quotes.
    t->FLabel = "Head <table> & \"co\"";
    t->FCircSeats = true;
    t->fCreationParams.setRotate(2);
    t->GetOrCreateMetaData().SetField("TICKETLAYOUT", "a&b");
    t->AppendSegment(TTableSegment::CreateEllipseFill(TQVRect::Create(1, 2, 30, 40), 0xFF112233, 0xFF445566, 2));
    // The fill has alpha 00 on purpose, so that the forced FF can be seen in the text written
    // after reading.
    t->AppendSegment(TTableSegment::CreateRoundRectFill(TQVRect::Create(3, 4, 50, 60), 0x00FF0000, 0xFF000000, 1));
    t->AppendSegment(TTableSegment::CreateRoundTable(TQVRect::Create(5, 6, 70, 70), 0x00ABCDEF));
    t->AppendSegment(TTableSegment::CreateText(TQVRect::Create(7, 8, 90, 20), 0xFF000000));
    t->AppendSegment(TTableSegment::CreateCustomImage(9, 10, "plant.png"));
    // Built from a full path, but written as a file name relative to its picture folder plus the
    // folder's name, as checked below.
    t->AppendSegment(TTableSegment::CreateCustomImage2(TQVRect::Create(11, 12, 13, 14),
                                                       GetImagePath("plants/fern.png", "objects")));
    auto poly = std::make_unique<TTableSegment>();
    poly->FDrawType = sdtFillPoly;
    // The angle is written as a whole number, so the fraction is lost and 12 appears in the text.
    poly->FRotationAngle = 12.5f;
    t->AppendSegment(std::move(poly));
    // Colours read back opaque, so the first written text may differ in alpha only;
    // from then on writing and reading changes nothing.
    const std::string first = xmlOf(*t);
    EXPECT_EQ(lint(first), "");
    auto back = readOne(first);
    ASSERT_NE(back, nullptr);
    const std::string second = xmlOf(*back);
    // The comparison starts from the second text, in which values changed by reading, such as the
    // alpha, have already settled.
    EXPECT_EQ(xmlOf(*readOne(second)), second);
    EXPECT_NE(second.find("drawtype=\"6\" left=\"3\" top=\"4\" width=\"50\" height=\"60\" fillcolor=\"#FFFF0000\""),
              std::string::npos)
        << "fill alpha forced to FF";
    EXPECT_NE(second.find("filename=\"plants/fern.png\" path=\"objects\""), std::string::npos);
    EXPECT_NE(second.find("angle=\"12\""), std::string::npos);
    EXPECT_NE(second.find("image=\"plant.png\""), std::string::npos);
    auto* t2 = dynamic_cast<TQV_Table*>(back.get());
    EXPECT_EQ(t2->FSeats.size(), 2u);
    EXPECT_EQ(t2->fCreationParams, t->fCreationParams);
    // Segment order is corner, edge, chair, edge, chair, so index 4 is the second chair and
    // belongs to seat 1.
    EXPECT_EQ(t2->FSegments[4]->FSeatIdx, 1) << "LinkSegments ran at the end of the element";
}

TEST_F(Tables, HostileValuesAreEscapedOrRefusedAndTheRoomStillLoads)
{
    // Each attribute is valid XML but a poor value: markup in the label, names that lead out of
    // the picture folder, hex digits that are none, a seat index without a seat and negative
    // flags. A bad value may only affect its own field; the table and its five segments still have
    // to load.
    const std::string xml =
        "<table guid=\"9a1e4b1c-0000-4000-8000-000000000001\" left=\"0\" top=\"0\" width=\"120\" height=\"60\" "
        "label=\"&lt;/table&gt;&quot;\" segment-type=\"../../../etc/passwd\" shape=\"RECT\" "
        "creation-params=\"ZZ" + std::string(200, '0') + "\">\n"
        "<table-segment type=\"br\" drawtype=\"7\" left=\"0\" top=\"0\" width=\"10\" height=\"10\" "
        "filename=\"../../secret.png\" path=\"/etc\"/>\n"
        "<table-segment drawtype=\"7\" left=\"0\" top=\"0\" width=\"10\" height=\"10\" filename=\"/etc/hosts\"/>\n"
        "<table-segment type=\"3\" drawtype=\"0\" seatidx=\"7\" left=\"0\" top=\"0\" width=\"60\" height=\"60\" "
        "image=\"/etc/shadow\" style=\"a&quot;b\"/>\n"
        "<table-segment type=\"TS\" drawtype=\"0\" left=\"0\" top=\"0\" width=\"60\" height=\"60\"/>\n"
        "<table-segment type=\"TS\" drawtype=\"0\" left=\"60\" top=\"0\" width=\"60\" height=\"60\"/>\n"
        "<seat left=\"0\" top=\"0\" width=\"60\" height=\"60\" orientation=\"1\" flags=\"-3\"/>\n"
        "</table>\n";
    auto obj = readOne(xml);
    auto* t = dynamic_cast<TQV_Table*>(obj.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fCreationParams, TTableParams{}) << "bad hex leaves the record zero";
    ASSERT_EQ(t->FSegments.size(), 5u);
    EXPECT_TRUE(t->FSegments[0]->FImageRefused);
    // The type is given as "br", so segment types are read without regard to case.
    EXPECT_EQ(t->FSegments[0]->FSegmenttype, ts_BR);
    EXPECT_TRUE(t->FSegments[1]->FImageRefused) << "absolute names are refused too";
    // This segment is of type 3, not a chair, so the index read from the XML stays as it was. Code
    // that needs the seat has to go through SegmentSeat, which checks the range, instead of
    // indexing FSeats directly.
    EXPECT_EQ(t->FSegments[2]->FSeatIdx, 7) << "LinkSegments only numbers chair segments";
    EXPECT_EQ(t->SegmentSeat(*t->FSegments[2]), nullptr) << "an index naming no seat counts as none";
    // Two chairs share a table with one seat: the first is linked to it, and the second is left
    // without a seat.
    EXPECT_EQ(t->SegmentSeat(*t->FSegments[3]), t->FSeats[0]);
    EXPECT_EQ(t->SegmentSeat(*t->FSegments[4]), nullptr);
    EXPECT_EQ(t->FSeats[0]->FSeatFlags.ToBits(), 0);
    // Even an unusable style name yields a list object; it is the pictures in it that are null.
    EXPECT_EQ(TableStyleManager().GetSegmentImages("../../../etc/passwd")->Image(ts_TL), nullptr);

    // Drawing shows the missing picture instead of the refused file, and nothing breaks.
    MissingImage = factory->CreateBitmap(16, 16, 0);
    auto cvs = factory->CreateRecordingCanvas();
    t->DrawGPObject(cvs, 0, 0, TViewOptions{voTableLabels}, dsScreenRender, nullptr);
    // The picture is a global, so it is released here before the fixture takes its factory away.
    MissingImage.reset();

    const std::string written = xmlOf(*t);
    EXPECT_EQ(lint(written), "");
    EXPECT_NE(written.find("filename=\"../../secret.png\""), std::string::npos) << "the name is kept for saving";
    EXPECT_NE(written.find("style=\"a&quot;b\""), std::string::npos);

    TXmlAttributes longHex;
    longHex.Add("shape", "RECT");
    // Two hex digits make one byte, so 160 digits fill the 80-byte record exactly and index 79 is
    // its last byte. The additional FFFF must neither land there nor be written past the end.
    longHex.Add("creation-params", std::string(160, 'A') + "FFFF");
    auto l = TQV_Table::CreateFromXML(longHex);
    EXPECT_EQ(l->fCreationParams.Bytes[79], 0xAA) << "digits past 160 are ignored";
}

TEST_F(Tables, SegmentBasics)
{
    auto s = TTableSegment::CreateRectFill(TQVRect::Create(0, 0, 100, 20), 0xFF000000, 0, 0);
    s->FRotationAngle = 90;
    // The rectangle turns about its centre (50, 10). At 90 degrees it is 20 wide and 100 high, so
    // its left edge is 50 - 10 = 40 and its top is 10 - 50 = -40.
    EXPECT_EQ(s->CalcBoundingRect(), TQVRect::Create(40, -40, 20, 100));
    TXmlAttributes none;
    EXPECT_EQ(TTableSegment::CreateFromTableXML(none)->FSegmenttype, ts_Custom);
    // A segment read without any attributes still receives an identifier of its own.
    EXPECT_FALSE(TTableSegment::CreateFromTableXML(none)->FUniqueID.IsEmpty());
    TXmlAttributes poly;
    poly.Add("drawtype", "2");
    poly.Add("fillcolor", "#FF00FF00");
    EXPECT_EQ(TTableSegment::CreateFromTableXML(poly)->FFillColor, 0u) << "polygons read no colours";
    std::ostringstream out;
    TTableSegment::CreateFromTableXML(poly)->WriteXML(out);
    // A polygon's colour stays 0 and is written that way; the forced opaque alpha does not apply
    // to it.
    EXPECT_NE(out.str().find("fillcolor=\"#00000000\""), std::string::npos);
    std::ostringstream plain;
    TTableSegment::CreateRectFill(TQVRect::Create(0, 0, 1, 1), 0, 0, 0)->WriteXML(plain);
    // Without a seat the attribute is left out altogether instead of being written with a
    // placeholder number.
    EXPECT_EQ(plain.str().find("seatidx"), std::string::npos);
}

TEST_F(Tables, StyleManager)
{
    TTableStyleManager& m = TableStyleManager();
    // The three lists for the seat states exist before any table style has been asked for.
    EXPECT_EQ(m.StyleNames(), (std::vector<std::string>{"unoccup", "occup", "blocked"}));
    // Whichever spelling asks first, the list finds the shipped lower-case pictures.
    TSegmentImageList* upper = m.GetSegmentImages("RCTABLE2");
    EXPECT_EQ(upper, m.GetSegmentImages("rctable2"));
    ASSERT_NE(m.GetSegmentImages("rctable2")->Image(ts_TE), nullptr);
    EXPECT_EQ(m.GetSegmentImages("rctable2")->Image(ts_TE)->GetWidth(), 60u);
    // A picture that can't be found still gets an index, and asking again with other capitals
    // returns the same one. The index alone does not prove there is a picture, so callers must
    // allow for null.
    const int32_t i = m.GetCustomImage("no-such.png");
    EXPECT_EQ(m.GetCustomImage("NO-SUCH.png"), i);
    EXPECT_EQ(m.GetCustomImageByIndex(i), nullptr);
    auto cvs = factory->CreateRecordingCanvas();
    // Indices below zero or past the end are ignored without drawing.
    m.DrawCustomImage(cvs, -1, 0, 0);
    m.DrawCustomImage(cvs, 99, 0, 0);
    EXPECT_EQ(cvs->Count("DrawImage"), 0);
}

TEST_F(Tables, CachedPictureIsRebuiltOnlyWhenStale)
{
    auto t = rectTable(3);
    auto cvs = factory->CreateRecordingCanvas();
    // Rebuilding the cached picture creates a canvas in the factory, so the number of canvases
    // tells whether a paint reused the cache.
    auto canvases = [&] { return factory->Canvases.size(); };
    const size_t before = canvases();
    t->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(canvases(), before + 1);
    t->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(canvases(), before + 1) << "the second paint uses the cache";
    // Writing the field directly does not tell the table about the change. Code that alters a
    // segment this way must mark the picture stale itself.
    t->FSegments[0]->FFillColor = 0xFF00FF00;
    t->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(canvases(), before + 1) << "a change without marking shows later";
    t->FSeats[1]->SetFlag(sfHidden, true);
    t->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(canvases(), before + 2) << "hiding a seat marks the picture stale";
    // The view mode is global, so it is put back right after the paint, ahead of the check. The
    // cached picture belongs to the mode it was built in, and switching modes makes it stale.
    SetPaintViewMode(vmRoomDesigner);
    t->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    SetPaintViewMode(vmGuestMode);
    EXPECT_EQ(canvases(), before + 3) << "another view mode draws hidden seats faded";
}

TEST_F(Tables, SeatsDrawByFlagsAndView)
{
    auto t = rectTable(2);
    TQV_Seat* s = t->FSeats[0];
    auto cvs = factory->CreateRecordingCanvas();
    s->SetFlag(sfHidden, true);
    // Numbers and occupancy pictures are both requested, so an empty call list shows that the
    // hidden flag overrides the view options.
    s->DrawGPObject(cvs, 0, 0, TViewOptions{voSeatNumbers, voSeatOccupied2}, dsScreenRender, nullptr);
    EXPECT_TRUE(cvs->Calls.empty()) << "a hidden seat draws nothing";

    s->SetFlag(sfHidden, false);
    s->SetFlag(sfBlocked, true);
    s->DrawGPObject(cvs, 0, 0, TViewOptions{voSeatNumbers, voSeatOccupied2}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Count("DrawImage"), 0) << "no occupancy picture for a blocked seat";
    // Blocking removes the occupancy picture only; the seat number is still drawn.
    EXPECT_EQ(cvs->Texts(), (std::vector<std::string>{"1"}));

    cvs->Calls.clear();
    s->SetFlag(sfBlocked, false);
    s->DrawGPObject(cvs, 0, 0, TViewOptions{voSeatOccupied2}, dsScreenRender, nullptr);
    ASSERT_EQ(cvs->Count("DrawImage"), 1);
    // The style supplies one picture per side of the table. This seat is at the top, so the top
    // chair picture of the unoccupied style is expected.
    EXPECT_EQ(cvs->Find("DrawImage")[0].Image, TableStyleManager().UnoccupiedSeatStyle->Image(ts_TS));

    // On a round table the seat undoes the table's turn, so its picture stays upright.
    TQV_Table round(TQVRect::Create(0, 0, 300, 300));
    round.FTableShape = tsROUND;
    round.FRotationAngle = 30;
    auto* rs = NewChild<TQV_Seat>(&round, TQVRect::Create(120, 0, 60, 60), soCenter, slpOnTop, true);
    cvs->Calls.clear();
    rs->DrawGPObject(cvs, 0, 0, TViewOptions{voSeatNumbers}, dsScreenRender, nullptr);
    // Using at() makes a missing DrawString throw instead of reading past the end. The first
    // matrix entry is the cosine of the seat's turn, about 0.866 for 30 degrees.
    const auto tr = cvs->Find("DrawString").at(0).Transform;
    EXPECT_NEAR(tr[0], std::cos(-30 * 3.14159265 / 180), 1e-4) << "turned back by the table's angle";

    // An occupied seat in guest mode: the guest's picture, the menu badge.
    TQV_Guest* g = ev().NewGuest("G", "G");
    g->FMenuID = "V";
    g->FImageIndex = 2;
    s->SetGuest(g);
    cvs->Calls.clear();
    s->DrawGPObject(cvs, 0, 0, TViewOptions{voGuestRole1, voMenus}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Count("FillRectangle"), 1) << "the role picture of the fake host";
    // Seat numbers are not among the options here, so the menu code is the only text drawn.
    EXPECT_EQ(cvs->Texts(), (std::vector<std::string>{"V"}));
}

TEST_F(Tables, TableEditorCopyIsAGroupOfSegmentObjects)
{
    auto t = rectTable(2);
    t->FSeats[1]->FLabelPos = slpTopRight;
    auto copy = t->CreateTableEditorCopy();
    auto* g = dynamic_cast<TQV_ObjectGroup*>(copy.get());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->FTableGroup);
    // With two seats the table has 4 corners, 2 edges, 2 chairs and 1 fill, which makes 9 segments
    // and 10 children.
    EXPECT_EQ(g->GetChildCount(), t->GetSegmentCount() + 1) << "one object per segment and the name label";
    // The edge and the chair of a place share one rectangle, so a search by position needs the
    // type filter to return the chair.
    TTableSegmentSet chairs{ts_TS};
    auto* chair = dynamic_cast<TQV_SegmentObject*>(g->GetSegmentObjectAt(t->FSeats[1]->FRect, chairs));
    ASSERT_NE(chair, nullptr);
    // The label position belongs to the seat in the table but to the chair object in the editor
    // copy, so it has to be carried across.
    EXPECT_EQ(chair->FLabelPos, slpTopRight);
    EXPECT_EQ(g->GetSeatCount(), 2);
}

TEST_F(Tables, HitTestingFindsSegmentsAndSeatsNotTheEmptyMiddle)
{
    // A U table: a bar on the left and two arms, open to the right.
    auto t = std::make_unique<TQV_Table>(TQVRect::Create(100, 100, 240, 240));
    t->FTableShape = tsUSHAPE;
    t->AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(0, 0, 60, 240), 0xFFFFFFFF, 0, 0));
    t->AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(60, 0, 180, 60), 0xFFFFFFFF, 0, 0));
    t->AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(60, 180, 180, 60), 0xFFFFFFFF, 0, 0));
    auto* seat = NewChild<TQV_Seat>(t.get(), TQVRect::Create(180, 0, 60, 60), soTopOfTable, slpOnTop, false);
    // With the identity transform the points are room coordinates, and subtracting the table's
    // origin (100, 100) gives the position within the table.
    TQVAffine id;
    int32_t area = 0;
    // This point is (120, 120) within the table: inside its bounding box, but between the arms,
    // which cover y from 0 to 60 and from 180 to 240. Testing the box alone would report a hit.
    EXPECT_EQ(t->GetObjectAt(TQVPointF{220, 220}, id, false, true, area), nullptr) << "the empty middle";
    EXPECT_EQ(t->GetObjectAt(TQVPointF{120, 220}, id, false, true, area), t.get());
    // At (200, 20) the point lies on both the upper arm and the seat, and the seat takes
    // precedence.
    EXPECT_EQ(t->GetObjectAt(TQVPointF{300, 120}, id, false, true, area), seat);
    EXPECT_EQ(t->GetObjectAt(TQVPointF{50, 50}, id, false, true, area), nullptr);
    t->SetSelected(true);
    area = 0;
    // The point is 3 units inside the top left corner. For the selected table, with the first flag
    // on, the call also reports area 1.
    EXPECT_EQ(t->GetObjectAt(TQVPointF{103, 103}, id, true, true, area), t.get());
    EXPECT_EQ(area, 1);
}
