// Rooms and tables for the layout engine: object ids, bitmap sizes, the pose of a
// table while it is drawn, picture files for the engine and the engine's callbacks.

#include "app/roomrender.h"
#include "appfixture.h"
#include "core/paths.h"
#include "drawing/graphics.h"
#include "ui/gdiplus.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "model/objgroups.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace qv::testing {

// Fixture for the tests that need an open event: it reaches the event's rooms through Form and
// puts tables and seated guests into them, so each test builds the plan it draws.
class RoomRenderTest : public TAppTest {
protected:
    TRoomList& Rooms() { return *dynamic_cast<TRoomList*>(Form->Event()->GetRoomList()); }
    // The room takes ownership of the new table, so the returned pointer is borrowed and must not
    // be deleted. The static cast relies on AddChild handing back the child it was given.
    TQV_Table* AddTable(TQV_Group* room, int x, int y, int w, int h)
    {
        auto t = std::make_unique<TQV_Table>(TQVRect::Create(x, y, w, h));
        return static_cast<TQV_Table*>(room->AddChild(std::move(t)));
    }
    // A new guest of that name on every seat of the table.
    void SeatNewGuests(TQV_Object* table, const char* first, const char* last)
    {
        TQV_ObjectList seats;
        table->GetSeats(seats);
        // An ASSERT in a helper leaves the helper alone; the calling test carries on with its next
        // line.
        ASSERT_FALSE(seats.empty());
        std::vector<TQV_Seat*> seatList;
        for (TQV_Object* o : seats)
            seatList.push_back(static_cast<TQV_Seat*>(o));
        TQV_Event* ev = Form->Event();
        ASSERT_NE(ev->GetEventSeating(), nullptr);
        // The seats are made known to the event's seating before the loop places a guest on any of
        // them.
        ev->GetEventSeating()->AddSeatList(seatList);
        for (TQV_Seat* seat : seatList) {
            TQV_Guest* g = ev->AddNewGuest();
            g->GetDataset()->SetField("FIRSTNAME", first);
            g->GetDataset()->SetField("SURNAME", last);
            // Runs after both fields are set, so the guest's name is formed from the first name
            // and the surname together.
            g->UpdateGuestName();
            ev->GetEventSeating()->SeatGuest(seat, g);
        }
    }
};

namespace {

// Rows of the picture from the top and from the bottom in which nothing is drawn.
std::pair<int, int> BlankRows(const QImage& q)
{
    // A row counts as painted once one pixel has an alpha above 64 of 255, so faint traces up to
    // about a quarter opacity still count as blank.
    auto painted = [&q](int y) {
        for (int x = 0; x < q.width(); ++x)
            if (qAlpha(q.pixel(x, y)) > 64)
                return true;
        return false;
    };
    int top = 0, bottom = 0;
    // The height check ends both loops on a picture with nothing drawn. Top and bottom then both
    // equal the full height, which fails any limit that is a fraction of the height.
    while (top < q.height() && !painted(top))
        ++top;
    while (bottom < q.height() && !painted(q.height() - 1 - bottom))
        ++bottom;
    return {top, bottom};
}

} // namespace

TEST(ObjectIds, RoomAndTableParts)
{
    // An id without a table part leaves the table at -1, and a rejected id gives -1 for both
    // numbers. Prefixes are case-sensitive, digits must follow the underscore, and 99999999999 is
    // refused because it exceeds the int32_t maximum of 2147483647.
    struct Case {
        const char* id;
        bool ok;
        int32_t room, table;
    } cases[] = {
        {"ROOM_0", true, 0, -1},        {"ROOM_3:TABLE_12", true, 3, 12}, {"TABLE_1", false, -1, -1},
        {"ROOM_x", false, -1, -1},      {"ROOM_-1", false, -1, -1},       {"ROOM_0:TABLE_", false, -1, -1},
        {"ROOM_0:SEAT_1", false, -1, -1}, {"room_0", false, -1, -1},      {"ROOM_99999999999", false, -1, -1},
    };
    for (const Case& c : cases) {
        // Starting from 7, a value no case expects, shows that ParseObjectId writes both outputs
        // even when it returns false.
        int32_t r = 7, t = 7;
        EXPECT_EQ(ParseObjectId(c.id, r, t), c.ok) << c.id;
        EXPECT_EQ(r, c.room) << c.id;
        EXPECT_EQ(t, c.table) << c.id;
    }
    std::string id;
    TViewOptions o;
    // With no options after the id, the defaults apply, and they include seat numbers. The second
    // call reuses the same option set, so it also shows that listed options replace the earlier
    // contents instead of adding to them.
    SplitObjectId("ROOM_0", id, o);
    EXPECT_TRUE(o.Contains(voPrintSeatNumbers));
    SplitObjectId("ROOM_0:TABLE_0|guestnames|pos_links", id, o);
    EXPECT_EQ(id, "ROOM_0:TABLE_0");
    EXPECT_TRUE(o.Contains(voPosGuestLinks));
    EXPECT_FALSE(o.Contains(voPrintSeatNumbers));
}

TEST_F(RoomRenderTest, IdsFindRoomsAndTablesOfTheOpenEvent)
{
    TQV_Group* hall = Rooms().AddRoom("Hall");
    Rooms().AddRoom("Garden");
    AddTable(hall, 0, 0, 100, 100);
    AddTable(hall, 200, 0, 100, 100);
    TQV_Table* third = AddTable(hall, 400, 0, 100, 100);
    TQV_Event* ev = Form->Event();
    // Rooms and tables are numbered from zero in the order they were added, so TABLE_2 is the
    // third table. Numbers past the end, or an id without a room, give a null pointer.
    EXPECT_EQ(FindObjectById(ev, "ROOM_0"), hall);
    EXPECT_EQ(FindObjectById(ev, "ROOM_0:TABLE_2"), third);
    EXPECT_EQ(FindObjectById(ev, "ROOM_7"), nullptr);
    EXPECT_EQ(FindObjectById(ev, "ROOM_0:TABLE_3"), nullptr);
    EXPECT_EQ(FindObjectById(ev, "TABLE_1"), nullptr);
    EXPECT_EQ(RenderObjectBitmap(ev, "ROOM_7"), nullptr);
}

TEST_F(RoomRenderTest, BitmapSizeFollowsTheObject)
{
    TQV_Group* hall = Rooms().AddRoom("Hall");
    AddTable(hall, 100, 100, 2000, 800);
    AddTable(hall, 3000, 100, 600, 400);
    TQV_Table* tall = AddTable(hall, 4000, 100, 400, 600);
    tall->SetAngle(30);
    struct Case {
        const char* id;
        // Both sizes fit a scale of 2 with the longer side held to 3000 pixels: 600 x 400 doubles
        // to 1200 x 800, while 2000 x 800 would become 4000 wide and is scaled by 1.5 to 3000 x
        // 1200.
        int w, h;
    } cases[] = {{"ROOM_0:TABLE_0", 3000, 1200}, {"ROOM_0:TABLE_1", 1200, 800}};
    for (const Case& c : cases) {
        IQVImagePtr img = RenderObjectBitmap(Form->Event(), c.id);
        ASSERT_NE(img, nullptr) << c.id;
        EXPECT_EQ(img->GetWidth(), uint32_t(c.w)) << c.id;
        EXPECT_EQ(img->GetHeight(), uint32_t(c.h)) << c.id;
    }
    IQVImagePtr tallImg = RenderObjectBitmap(Form->Event(), "ROOM_0:TABLE_2");
    ASSERT_NE(tallImg, nullptr);
    // Drawing may change the table's pose and the paint view mode, so both are checked after
    // rendering: the angle must be 30 as set above, and the mode must be guest mode.
    EXPECT_EQ(tall->GetAngle(), 30) << "the table has its own angle again";
    EXPECT_EQ(GetPaintViewMode(), vmGuestMode);

    // A table with seats and its pictures shows on the bitmap.
    TQV_Object* seated = hall->AddChild(TableFactory().CreateRoundTable(4, 120, "", false));
    // Below 1500, a doubled width stays under the 3000 pixel limit.
    ASSERT_LT(seated->GetWidth(), 1500) << seated->GetHeight();
    const QImage q = ToQImage(RenderObjectBitmap(Form->Event(), "ROOM_0:TABLE_3"));
    q.save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/app_render_table.png"));
    bool painted = false;
    // Looks at every seventh pixel in both directions and stops at the first one that is not fully
    // transparent.
    for (int y = 0; y < q.height() && !painted; y += 7)
        for (int x = 0; x < q.width() && !painted; x += 7)
            painted = qAlpha(q.pixel(x, y)) != 0;
    EXPECT_TRUE(painted);
}

TEST_F(RoomRenderTest, PictureFilesForTheEngine)
{
    const std::string folder = Path("shipped/images/tables");
    const std::string png = folder + "/engine_test.png";
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    ASSERT_TRUE(img.save(QString::fromStdString(folder + "/engine_test.jpg")));

    // A PNG is handed to the engine as a JPEG copy in the temporary image folder, so the result
    // differs from the source in both folder and extension.
    const std::string copy = ResolveImageFile("tables", "engine_test.png");
    EXPECT_NE(copy, png);
    EXPECT_EQ(fs::path(copy).extension(), ".jpg");
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(copy.rfind(GetTempImagePath(""), 0), 0u) << copy;
    ASSERT_TRUE(fs::exists(copy));
    // An unchanged source gives the same path again, so the existing copy is reused.
    EXPECT_EQ(ResolveImageFile("tables", "engine_test.png"), copy);

    // A changed picture gets a fresh copy.
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    // Moving the file time on by five seconds makes the change visible even if both saves fall
    // within one tick of the file system's clock.
    fs::last_write_time(png, fs::last_write_time(png) + std::chrono::seconds(5));
    const std::string fresh = ResolveImageFile("tables", "engine_test.png");
    EXPECT_NE(fresh, copy);
    // JPEG is lossy, so the centre pixel is tested for strong red instead of exactly 255. The
    // earlier green copy would have almost no red there.
    EXPECT_EQ(QImage(QString::fromStdString(fresh)).pixelColor(20, 15).red() > 200, true);

    // A file that is already a JPEG is returned at its own path, without a copy.
    EXPECT_EQ(ResolveImageFile("tables", "engine_test.jpg"), folder + "/engine_test.jpg");
    // Names with parent folders, absolute paths and drive letters, written with either kind of
    // slash, all resolve to an empty string.
    for (const char* bad : {"../qvconfig.ini", "sub/../../x.png", "/etc/passwd", "..\\x.png", "C:\\x.png"})
        EXPECT_EQ(ResolveImageFile("tables", bad), "") << bad;
}

TEST_F(RoomRenderTest, GuestLabelsWidenTheBitmap)
{
    TQV_Group* hall = Rooms().AddRoom("Hall");
    TQV_Object* table = hall->AddChild(TableFactory().CreateRoundTable(4, 120, "", false));
    table->MoveAbsolute(500, 500);
    SeatNewGuests(table, "Maximilian-Alexander", "Hohenzollern-Sigmaringen");
    TQV_Event* ev = Form->Event();
    IQVImagePtr plain = RenderObjectBitmap(ev, "ROOM_0:TABLE_0");
    IQVImagePtr labelled = RenderObjectBitmap(ev, "ROOM_0:TABLE_0|guestnames|pos_links");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(labelled, nullptr);
    EXPECT_GT(labelled->GetWidth(), plain->GetWidth());
    // The labels are drawn on the bitmap, not only counted in its size: they cover
    // pixels the plain table leaves clear.
    auto painted = [](const QImage& q) {
        int n = 0;
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x)
                n += qAlpha(q.pixel(x, y)) > 64 ? 1 : 0;
        return n;
    };
    const int plainPixels = painted(ToQImage(plain)), labelPixels = painted(ToQImage(labelled));
    // If the labels merely enlarged the bitmap, the added area would be transparent and the count
    // would hardly move. The margin of 2000 pixels asks for clearly more than small drawing
    // differences.
    EXPECT_GT(labelPixels, plainPixels + 2000) << plainPixels;
    ToQImage(labelled).save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/app_render_labels.png"));
}

// A round table with round chairs is drawn a quarter turned for reports; its labels are
// still measured where they are drawn, so the picture has no empty band above or below.
TEST_F(RoomRenderTest, LabelsOfATurnedTableFitThePicture)
{
    TQV_Group* hall = Rooms().AddRoom("Hall");
    TQV_Object* table = hall->AddChild(TableFactory().CreateRoundTable(10, 200, "rctable2", true));
    table->MoveAbsolute(400, 0);
    SeatNewGuests(table, "Anna", "Lindqvist");
    const QImage q = ToQImage(RenderObjectBitmap(Form->Event(), "ROOM_0:TABLE_0|seatno_large|guestnames"));
    ASSERT_FALSE(q.isNull());
    q.save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/app_render_round_labels.png"));
    const auto [top, bottom] = BlankRows(q);
    // The limit is a whole-number tenth of the height: a picture 1200 rows high must have fewer
    // than 120 blank rows at either end.
    EXPECT_LT(top, q.height() / 10) << q.width() << " x " << q.height();
    EXPECT_LT(bottom, q.height() / 10) << q.width() << " x " << q.height();
    EXPECT_EQ(table->GetAngle(), 0) << "the table has its own angle again";
}

// Halls of 60 x 40, 95 x 95, 120 x 90 and 400 x 10 m: each renders to its picture of at
// most 3,000 pixels a side, with and without guest labels, a table in the far corner
// drawn on it.
TEST_F(RoomRenderTest, LargeRoomsRenderToTheirPictures)
{
    // One plan unit is a centimetre, so 6000 is 60 m. The longer side becomes 3000 pixels and the
    // other follows in proportion: for 40000 x 1000 the scale is 0.075, which leaves 75 rows.
    const struct {
        int32_t w, h;
        uint32_t pw, ph;
    } halls[] = {{6000, 4000, 3000, 2000}, {9500, 9500, 3000, 3000}, {12000, 9000, 3000, 2250}, {40000, 1000, 3000, 75}};
    for (size_t i = 0; i < std::size(halls); ++i) {
        const auto& c = halls[i];
        TQV_Group* hall = Rooms().AddRoom("Hall " + std::to_string(i));
        hall->FRect.Width = c.w;
        hall->FRect.Height = c.h;
        TQV_Object* table = hall->AddChild(TableFactory().CreateRoundTable(4, 120, "", false));
        table->MoveAbsolute(c.w - 400, c.h - 400);
        SeatNewGuests(table, "Anna", "Lindqvist");
        for (const char* options : {"", "|guestnames"}) {
            // The loop index doubles as the room number, because one hall is added per pass and
            // none are removed.
            const std::string id = "ROOM_" + std::to_string(i) + options;
            const QImage q = ToQImage(RenderObjectBitmap(Form->Event(), id));
            ASSERT_FALSE(q.isNull()) << id;
            // The expected size is the same for both option strings: guest labels do not widen a
            // room's picture as they do a single table's.
            EXPECT_EQ(uint32_t(q.width()), c.pw) << id;
            EXPECT_EQ(uint32_t(q.height()), c.ph) << id;
            // The table sits in the picture's last eighth to the right.
            bool painted = false;
            // In a 3000 pixel picture the search starts at column 2625. The table's left edge at
            // 5600 of 6000 units falls on column 2800, inside that strip.
            for (int y = 0; y < q.height() && !painted; ++y)
                for (int x = q.width() * 7 / 8; x < q.width() && !painted; ++x)
                    painted = qAlpha(q.pixel(x, y)) > 64;
            EXPECT_TRUE(painted) << id;
        }
    }
}

// Stands in for the layout engine: it logs the calls it receives as text, in order, and keeps the
// resolvers so a test can invoke them as the engine would.
class TRecordingBinding : public IQVLayoutEngineBinding {
public:
    void setfontconfig(const std::string& xml) override { Calls.push_back("font config " + xml); }
    void setimagedata(const std::string& key, const std::string& bytes, int32_t type) override
    {
        Calls.push_back("image " + key + " " + std::to_string(type));
        // The picture's bytes stay out of the call log, and a later image replaces them.
        Bytes = bytes;
    }
    void setresolver_imagedata(TImageDataResolver r) override
    {
        Calls.push_back("resolver imagedata");
        ImageData = std::move(r);
    }
    void setresolver_font(TFontResolver r) override
    {
        Calls.push_back("resolver font");
        Font = std::move(r);
    }
    void setresolver_image(TImageResolver r) override
    {
        Calls.push_back("resolver image");
        Image = std::move(r);
    }
    std::vector<std::string> Calls;
    std::string Bytes;
    TImageDataResolver ImageData;
    TFontResolver Font;
    TImageResolver Image;
};

TEST_F(RoomRenderTest, EngineCallbacks)
{
    TQV_Group* hall = Rooms().AddRoom("Hall");
    AddTable(hall, 10, 10, 300, 200);
    TRecordingBinding b;
    InitializeLayoutEngine(b, [this] { return Form->Event(); }, Form->FontMap());
    // The whole vector is compared, so the order counts too: the font configuration comes first,
    // then the three resolvers.
    EXPECT_EQ(b.Calls, (std::vector<std::string>{"font config <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fonts>\n</fonts>",
                                                 "resolver imagedata",
                                                 "resolver font", "resolver image"}));
    b.Calls.clear();
    // The resolver returns 0 for a found picture and for a missing one alike. Success shows only
    // in the setimagedata call it makes on the binding before returning.
    EXPECT_EQ(b.ImageData("ROOM_0:TABLE_0", ""), 0);
    ASSERT_EQ(b.Calls, std::vector<std::string>{"image ROOM_0:TABLE_0 3"});
    ASSERT_GE(b.Bytes.size(), 2u);
    // FF D8 is the marker that opens a JPEG stream. The casts matter because a plain char may be
    // signed, and FF would then compare as -1.
    EXPECT_EQ(uint8_t(b.Bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(b.Bytes[1]), 0xD8);
    b.Calls.clear();
    // An unknown room or picture file delivers nothing to the binding, so the log stays empty; the
    // unknown font family below behaves the same way.
    EXPECT_EQ(b.ImageData("ROOM_5", ""), 0);
    EXPECT_EQ(b.ImageData("QVX_EXT_x", "QVX_no_such_picture.png"), 0);
    EXPECT_TRUE(b.Calls.empty());
    EXPECT_EQ(b.Font("No Such Family", 400, false), 0);
    EXPECT_TRUE(b.Calls.empty());
}

} // namespace qv::testing
