/*
 * Checks a room group as the root of an object tree: the views it notifies, its score, its copies,
 * its file on disk and the way its children are drawn. Small test classes log the calls they get
 * or return fixed values, so results are compared with whole call lists and numbers worked out by
 * hand. The file tests save into a temporary folder and then look at the raw bytes. The model host
 * and the graphics factory are set globally, so a test that sets one clears it again; drawing
 * objects are created after the factory is set and freed before it is cleared.
 */
#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/helplines.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/tests/support/fakeobjects.h"

#include "fakeevent.h"

#include "recordingcanvas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;
namespace fs = std::filesystem;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

// Logs each call in order, with the caption's text included, so a test can compare the whole
// sequence and notice an extra or misplaced call as well as an absent one.
class RecordingView : public IQVTableView {
public:
    void TreeChanged() override { Calls.push_back("TreeChanged"); }
    void FitSize() override { Calls.push_back("FitSize"); }
    void Invalidate() override { Calls.push_back("Invalidate"); }
    void SetRoom(TQV_Group* room) override
    {
        // Kept besides the log entry, because the log alone cannot tell which of two rooms the
        // view was handed to last.
        Room = room;
        Calls.push_back("SetRoom");
    }
    void SetCaption(const std::string& c) override { Calls.push_back("SetCaption " + c); }
    TQV_Group* Room = nullptr;
    std::vector<std::string> Calls;
};

// Returns the same view on each request. The view is a member, so the host has to outlive the
// rooms that hold a pointer to it.
class ViewHost : public FakeHost {
public:
    IQVTableView* GetTableView() override { return &View; }
    RecordingView View;
};

// A child with a score fixed by the test, so that the room's mean can be worked out by hand.
class Scored : public TQV_Object {
public:
    explicit Scored(float s) : TQV_Object(qvTable, R(0, 0, 10, 10)), S(s) {}
    float CalculateScore() override { return S; }
    float S;
};

// Writing it fails half-way, as a full disk would.
class Unwritable : public TQV_Object {
public:
    Unwritable() : TQV_Object(qvGraphics, R(0, 0, 1, 1)) {}
    // The message matters: the failed-save test looks for this text in the error that finally
    // reaches the caller.
    void WriteXML(std::ostream&) override { throw std::ios_base::failure("no space left on device"); }
};

std::string readFile(const fs::path& p)
{
    // Binary mode keeps the bytes unchanged for exact comparison. A file that cannot be opened
    // gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the output to its end and drops it, so the command cannot block on a full pipe. The result
// is the wait status from pclose, which is 0 when the command exits with 0.
int run(const std::string& cmd)
{
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[256];
    while (fgets(buf, sizeof buf, p)) {
    }
    return ::pclose(p);
}

// The folder name depends only on the process id, so tests run one after another in a process get
// the same path. Removing it in the destructor is what gives the next test an empty folder, and
// two objects alive at once would share their files.
class TempDir {
public:
    TempDir() : path(fs::temp_directory_path() / ("qvroom_" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// The name holds a quote, an ampersand and angle brackets, which all need escaping in an XML
// attribute. 33.5 checks that fractions survive, and the group inside a group makes copying and
// reading go down a second level.
std::unique_ptr<TQV_Group> sampleRoom()
{
    auto room = std::make_unique<TQV_Group>(R(0, 0, 800, 600));
    room->FName = "Hall \"A\" & <B>";
    room->AddHelpLine(hlHorz, 120);
    room->AddHelpLine(hlVert, 33.5f);
    auto* g = NewChild<TQV_ObjectGroup>(room.get(), R(10, 20, 300, 200));
    g->FTableGroup = true;
    NewChild<TQV_ObjectGroup>(g, R(0, 0, 50, 50));
    NewChild<TQV_ObjectGroup>(room.get(), R(400, 20, 30, 30));
    return room;
}

} // namespace

TEST(RoomGroup, ViewsAreBoundToldAndRemoved)
{
    ViewHost host;
    SetModelHost(&host);
    // Declared outside the block so that it outlives both rooms, which keep plain pointers to it.
    RecordingView second;
    {
        TQV_Group room;
        room.FName = "Ballroom";
        IQVTableView* v = room.AddView();
        EXPECT_EQ(v, &host.View);
        EXPECT_EQ(host.View.Room, &room);
        // The view gets its room first, then the caption, then the request to fit.
        EXPECT_EQ(host.View.Calls, (std::vector<std::string>{"SetRoom", "SetCaption Ballroom", "FitSize"}));
        room.SetView(&second);
        room.SetView(&second); // listed once
        EXPECT_EQ(room.GetViewCount(), 2);
        // With two views the valid indexes are 0 and 1; one step outside on either side gives
        // null.
        EXPECT_EQ(room.GetView(-1), nullptr);
        EXPECT_EQ(room.GetView(2), nullptr);
        EXPECT_EQ(room.GetView(1), &second);

        // Drops the calls made while binding, so the next check sees only what adding a child
        // causes.
        host.View.Calls.clear();
        NewChild<TQV_Object>(&room, qvGraphics, R(0, 0, 5, 5));
        EXPECT_EQ(host.View.Calls, (std::vector<std::string>{"TreeChanged"}));
        EXPECT_EQ(host.SeatListChanges, 1);

        TQV_Group replacement;
        // Views move and are not shared: the old room ends with none, and the view is told of its
        // new room through SetRoom.
        replacement.AssignViews(room);
        EXPECT_EQ(room.GetViewCount(), 0);
        EXPECT_EQ(replacement.GetViewCount(), 2);
        EXPECT_EQ(second.Room, &replacement);
    }
    SetModelHost(nullptr);
    // Without a model host there is nothing to ask for a view, so AddView gives null.
    TQV_Group alone;
    EXPECT_EQ(alone.AddView(), nullptr);
}

TEST(RoomGroup, ScoreIsTheMeanOverAllChildren)
{
    TQV_Group room;
    // An empty room scores 0, so the mean must not divide by a child count of zero.
    EXPECT_FLOAT_EQ(room.CalculateScore(), 0);
    NewChild<Scored>(&room, 80);
    NewChild<Scored>(&room, 60);
    NewChild<TQV_Object>(&room, qvGraphics, R(0, 0, 5, 5));
    NewChild<TQV_Object>(&room, qvGraphics, R(0, 0, 5, 5));
    // (80 + 60 + 0 + 0) / 4 = 35. Plain objects add 0 but still count in the divisor; a mean over
    // the two scored children alone would be 70.
    EXPECT_FLOAT_EQ(room.CalculateScore(), 35);
}

TEST(RoomGroup, CopiesHaveNoViewsHelpLinesOrPrintAreas)
{
    // Declared before the room, so it is destroyed after it and the room's pointer to it stays
    // valid.
    RecordingView view;
    auto room = sampleRoom();
    room->SetView(&view);
    room->AddPrintArea("Stage", R(0, 0, 100, 100));
    // The name, the children and their FTableGroup flags must come along, while views, help lines
    // and print areas stay with the source room.
    auto copy = room->CreateCopy(false, false);
    auto* c = dynamic_cast<TQV_Group*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetViewCount(), 0);
    EXPECT_FALSE(c->HasHelpLines());
    EXPECT_EQ(c->GetPrintAreas()->Count(), 0u);
    EXPECT_EQ(c->FName, room->FName);
    EXPECT_EQ(c->GetChildCount(), 2);
    EXPECT_TRUE(dynamic_cast<TQV_ObjectGroup*>(c->GetChild(0))->FTableGroup);
}

TEST(RoomGroup, RoomFileEscapesTheNameAndReadsBackTheSameRoom)
{
    // Called before room XML is read; the tests that only save do without it.
    RegisterGroupElements();
    TempDir dir;
    auto room = sampleRoom();
    const fs::path file = dir.path / "hall.qvr";
    room->SaveRoomData(file);
    const std::string text = readFile(file);
    // rfind with position 0 matches only at the very start, so this is a prefix check. It also
    // fixes the order inside the room element: help lines come directly after the opening tag.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                         "<room description=\"Hall &quot;A&quot; &amp; &lt;B&gt;\">\n"
                         "<help-line ",
                         0),
              0u)
        << text;
    // An outside parser judges the file, so a mistake shared by the writer and the reader of this
    // code would still show.
    EXPECT_EQ(run("xmllint --noout " + file.string() + " 2>&1"), 0);

    auto back = LoadRoomData(file);
    EXPECT_EQ(back->GetUniqueID(), room->GetUniqueID());
    EXPECT_EQ(back->FName, room->FName);
    ASSERT_TRUE(back->HasHelpLines());
    EXPECT_EQ(back->GetHelpLines()->Count(), 2u);
    // Item 1 is the second line that sampleRoom adds, so the order has to survive as well as the
    // fraction.
    EXPECT_FLOAT_EQ(back->GetHelpLines()->GetItem(1).Position, 33.5f);
    EXPECT_EQ(back->GetHelpLines()->GetItem(1).HelpLineType, hlVert);
    std::ostringstream again;
    back->WriteRoomXML(again);
    // The loaded room must write the same bytes again. This covers details that have no check of
    // their own above, such as the nested group.
    EXPECT_EQ(again.str(), text);
}

TEST(RoomGroup, SavingKeepsOneBackupOfThePreviousVersion)
{
    TempDir dir;
    auto room = sampleRoom();
    const fs::path file = dir.path / "hall.qvr";
    // Each save moves the file one step back. After the second, the backup holds "first"; after
    // the third, the file holds "third", the backup "second", and "first" is gone.
    room->FName = "first";
    room->SaveRoomData(file);
    room->FName = "second";
    room->SaveRoomData(file);
    room->FName = "third";
    room->SaveRoomData(file);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path))
        names.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no fixed order. Comparing the full list also
    // catches working files left behind by a save.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hall.qvr", "hall.qvr.bak"}));
    EXPECT_NE(readFile(file).find("\"third\""), std::string::npos);
    EXPECT_NE(readFile(dir.path / "hall.qvr.bak").find("\"second\""), std::string::npos);
}

TEST(RoomGroup, AFailedSaveLeavesFileAndBackupAsTheyWere)
{
    TempDir dir;
    auto room = sampleRoom();
    const fs::path file = dir.path / "hall.qvr";
    room->SaveRoomData(file);
    // The second save creates the backup; after only one there would be none to compare.
    room->SaveRoomData(file);
    const std::string before = readFile(file), backup = readFile(dir.path / "hall.qvr.bak");
    // Added last, so the rest of the room has been written by the time the error is thrown.
    NewChild<Unwritable>(room.get());
    // The message is checked too, so catching the type is not enough: the error has to give both
    // the cause and the name of the file.
    try {
        room->SaveRoomData(file);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no space left on device"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("hall.qvr"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(readFile(dir.path / "hall.qvr.bak"), backup);
    // Just the room and its backup: the half-written output must not stay in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
    // A folder that does not exist is an error too, not a silent success.
    EXPECT_THROW(room->SaveRoomData(dir.path / "missing" / "x.qvr"), std::runtime_error);
}

// Links another user planted in a shared folder at every name a room save might write
// beside the room: the save is done, the links' target stays as it was.
TEST(RoomGroup, ASaveNeverWritesThroughAPlantedLink)
{
    TempDir dir;
    auto room = sampleRoom();
    const fs::path file = dir.path / "hall.qvr";
    const fs::path target = dir.path / "thesis.txt";
    std::ofstream(target) << "my thesis\n";
    // One suffix holds the process id. The test saves from its own process, so a working name
    // built from that id would meet this link.
    for (const std::string& suffix : {".tmp" + std::to_string(::getpid()), std::string(".tmp"), std::string(".new")})
        fs::create_symlink(target, fs::path(file.string() + suffix));
    // The backup name is a link as well. readFile follows links, so finding "first" there later,
    // with the target unchanged, shows that the link itself was replaced.
    fs::create_symlink(target, dir.path / "hall.qvr.bak");
    room->FName = "first";
    room->SaveRoomData(file);
    room->FName = "second";
    room->SaveRoomData(file);
    EXPECT_EQ(readFile(target), "my thesis\n");
    EXPECT_NE(readFile(file).find("\"second\""), std::string::npos);
    EXPECT_NE(readFile(dir.path / "hall.qvr.bak").find("\"first\""), std::string::npos);
    // Looks at the entry itself without following it, so a link moved into the room's place would
    // be noticed.
    EXPECT_FALSE(fs::is_symlink(file));
}

TEST(RoomGroup, NotARoomIsAClearError)
{
    RegisterGroupElements();
    EXPECT_THROW(ReadRoomXML("<room><oops"), std::runtime_error);
    // This text is well-formed XML, so a parser alone would accept it; an empty room element has
    // to be refused with the same error type as broken markup.
    EXPECT_THROW(ReadRoomXML("<room description=\"x\"></room>"), std::runtime_error);
}

// Each child lands once at its place: a room child at its own rectangle, a group's child at
// the group's place plus its own, however the room itself is offset on the canvas.
TEST(RoomGroup, NestedObjectsDrawOnceAtTheirPlace)
{
    auto factory = std::make_shared<TRecordingFactory>();
    SetGraphicsFactory(factory);
    InitDrawingObjects();
    factory->RegisterImage("cached.png", 8, 8);
    auto cvs = factory->CreateRecordingCanvas();
    TQV_Group room;
    auto* plain = NewChild<TQV_Object>(&room, qvGraphics, R(100, 50, 20, 10));
    auto* g = NewChild<TQV_ObjectGroup>(&room, R(300, 200, 100, 100));
    auto* inner = NewChild<TQV_Object>(g, qvGraphics, R(10, 20, 30, 40));
    plain->FImage = factory->LoadImage("cached.png");
    inner->FImage = factory->LoadImage("cached.png");
    struct Case {
        int32_t x, y;
    };
    // The second offset has a negative part and differs in x and y, so a swapped or doubled offset
    // shows up.
    for (const Case& c : {Case{0, 0}, Case{7, -3}}) {
        cvs->Calls.clear();
        room.DrawGPObject(cvs, c.x, c.y, {}, dsScreenRender, nullptr);
        auto images = cvs->Find("DrawImage");
        ASSERT_EQ(images.size(), 2u);
        // Top-left and bottom-right corners in room coordinates. The inner object starts at (300 +
        // 10, 200 + 20) = (310, 220) and ends 30 by 40 further on, at (340, 260).
        const std::vector<std::pair<TQVPointF, TQVPointF>> expected = {
            {{100, 50}, {120, 60}}, {{310, 220}, {340, 260}}};
        for (size_t i = 0; i < 2; ++i) {
            TAffine t{images[i].Transform};
            const auto& a = images[i].Args;
            ASSERT_EQ(a.size(), 4u);
            // The arguments are x, y, width and height before the transform. Mapping both corners
            // makes the check independent of whether a position went into the arguments or into
            // the transform.
            const TQVPointF from = t.Map({a[0], a[1]}), to = t.Map({a[0] + a[2], a[1] + a[3]});
            EXPECT_NEAR(from.X, expected[i].first.X + c.x, 1e-3) << i;
            EXPECT_NEAR(from.Y, expected[i].first.Y + c.y, 1e-3) << i;
            EXPECT_NEAR(to.X, expected[i].second.X + c.x, 1e-3) << i;
            EXPECT_NEAR(to.Y, expected[i].second.Y + c.y, 1e-3) << i;
        }
    }
    // The room lives until the end of the test, so its children must let go of their images here,
    // before the drawing objects and the factory go.
    plain->FImage = nullptr;
    inner->FImage = nullptr;
    FreeDrawingObjects();
    SetGraphicsFactory(nullptr);
}

TEST(RoomGroup, DrawsChildrenAtTheirRoomPlaceAndSelectedGroupsTinted)
{
    auto factory = std::make_shared<TRecordingFactory>();
    SetGraphicsFactory(factory);
    InitDrawingObjects();
    auto cvs = factory->CreateRecordingCanvas();
    TQV_Group room;
    auto* g = NewChild<TQV_ObjectGroup>(&room, R(100, 50, 40, 20));
    g->SetSelected(true);
    g->FRotationAngle = 90;
    room.DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    auto fills = cvs->Find("FillRectangle");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Color, 0x20FF0000u);
    // The tint is filled in the group's own coordinates, starting at 0, 0; its place and its turn
    // come from the transform alone.
    EXPECT_EQ(fills[0].Args, (std::vector<float>{0, 0, 40, 20}));
    // Turned about its middle (120, 60): its top-left corner lands at (130, 40).
    TAffine t{fills[0].Transform};
    // Seen from the middle, the corner is at (-20, -10). With y pointing down, a turn by 90
    // degrees takes (x, y) to (-y, x), here (10, -20), which gives (130, 40).
    TQVPointF p = t.Map({0, 0});
    EXPECT_NEAR(p.X, 130, 1e-3);
    EXPECT_NEAR(p.Y, 40, 1e-3);

    cvs->Calls.clear();
    room.DrawGPObject(cvs, 0, 0, {}, dsPrinting, nullptr);
    EXPECT_EQ(cvs->Count("FillRectangle"), 0);
    // The canvas is not cleared after the printing pass, so the count of five also requires that
    // printing drew no frame.
    room.DrawGPObject(cvs, 0, 0, {}, dsSelectionRender, nullptr);
    EXPECT_EQ(cvs->Count("DrawRectangle"), 5); // frame and four corner handles
    FreeDrawingObjects();
    SetGraphicsFactory(nullptr);
}

TEST(RoomGroup, NameAndPrintAreasQueueTheRoomAndMarkTheEvent)
{
    EventFixtureScope scope;
    TQV_Group room;
    TQV_Object entity(qvUnknown, R(0, 0, 0, 0)); // stands for the event's room
    room.AddPrintArea("Stage", R(0, 0, 100, 50));
    EXPECT_TRUE(scope.REST.Calls.empty()) << "a tree outside an event queues nothing";
    EXPECT_EQ(scope.Host.Modified, 1);

    // From here on the tree belongs to an event, and changes are queued for the entity given here.
    room.SetRoom(nullptr, &entity);
    room.SetObjectName("Hall");
    room.AddPrintArea("Bar", R(10, 10, 20, 20));
    EXPECT_EQ(scope.REST.Count("MarkModified"), 2);
    EXPECT_EQ(scope.REST.Calls.back().second, &entity);
    // Over the rename and the second print area the host's count rises by one, while two entries
    // are queued.
    EXPECT_EQ(scope.Host.Modified, 2);
    EXPECT_EQ(room.GetPrintAreas()->Count(), 2u);
    // The area was added as "Bar", so the lookup ignores case.
    EXPECT_EQ(room.GetPrintAreas()->GetByName("bar")->FAreaRect, R(10, 10, 20, 20));
}
