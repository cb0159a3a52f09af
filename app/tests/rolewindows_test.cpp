// Role pictures from faces and shapes, the face builder, the role picture window and
// the role manager, on a main window with a private home folder.

#include "appfixture.h"

#include "app/faceform.h"
#include "app/faces.h"
#include "app/roleimageswindow.h"
#include "app/rolemanager.h"
#include "core/dataset.h"
#include "core/paths.h"
#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/restmodule.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"

#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QTreeView>

#include <filesystem>
#include <zlib.h>
#include <fstream>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

// Saves a picture of the widget in the folder of QV_BINARY_DIR, or in the current folder when that
// is not set. Events are processed first so that pending layout and paint work is done before the
// grab. A failed ASSERT here ends only this helper: the calling test is marked failed but runs on.
void Shot(QWidget* w, const std::string& name)
{
    QApplication::processEvents();
    const char* dir = std::getenv("QV_BINARY_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/" + name;
    ASSERT_TRUE(w->grab().save(QString::fromStdString(path)));
}

QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y); }

// A strip of cells, each filled with one colour (transparent for 0).
QImage Strip(const std::vector<QRgb>& cells, QRect part = QRect(0, 0, 60, 60))
{
    // Cell i takes the columns 60 * i to 60 * i + 59, and part is given relative to its cell:
    // QRect(20, 20, 20, 20) in cell 1 would paint the columns 80 to 99. The fill comes first
    // because a new QImage holds undefined pixels.
    QImage img(60 * int(cells.size()), 60, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i])
            p.fillRect(part.translated(60 * int(i), 0), QColor::fromRgba(cells[i]));
    return img;
}

// Written with full alpha, so that no colour equals 0, which Strip leaves unpainted, and so that
// they compare directly with what QImage::pixel returns.
constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// Stands in for the service: it claims to be online and writes down each create, update and delete
// in the order they arrive. Both kinds of delete are noted with the same word, while MarkModified
// and UpdateDatasetFromJSON leave no trace in Calls.
class TRecordingREST : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return true; }
    void SetERESTOnline(bool) override {}
    // The comma operator records the call first and then gives 0 as the result.
    int CreateRESTObject(IQV_RESTObject*, bool) override { return Calls.push_back("create"), 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return Calls.push_back("update"), 0; }
    int DeleteRESTObject(IQV_RESTObject*) override { return Calls.push_back("delete"), 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return Calls.push_back("delete"), 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    std::vector<std::string> Calls;
};

} // namespace

// ---- faces and shapes (no window) --------------------------------------------------------

TEST(FaceCodec, VariantCharactersBothWays)
{
    struct Case {
        int Variant;
        char32_t Char;
        int Back;
    };
    // Digits stand for 0 to 9, capitals for 10 to 35, '[' for 36, and from 37 on the characters
    // run on from 'a': 91 gives 97 + 54 = 151. A negative variant is written as '0' and so reads
    // back as 0, the one case here that does not return to its start.
    for (const Case c : {Case{0, U'0', 0}, Case{9, U'9', 9}, Case{10, U'A', 10}, Case{35, U'Z', 35},
                         Case{36, U'[', 36}, Case{37, U'a', 37}, Case{-1, U'0', 0}, Case{91, char32_t(151), 91}}) {
        SCOPED_TRACE(c.Variant);
        EXPECT_EQ(FaceVariantChar(c.Variant), c.Char);
        EXPECT_EQ(FaceVariantNumber(c.Char), c.Back);
    }
    // A character outside the scheme counts as variant 0.
    EXPECT_EQ(FaceVariantNumber(U' '), 0);
}

TEST(FaceCodec, NamesWithNoneOneOrTwoUnderscores)
{
    struct Case {
        std::string Name, Type;
        std::vector<int> Variants;
    };
    // Without an underscore the whole name is variants and the type is "_". With one, the part
    // before it gets "FACE_" in front, so "M_3a" is of type FACE_M. With two, the type ends before
    // the second, and nothing after it means an empty list, not a list of zeros.
    for (const Case& c : {Case{"12A", "_", {1, 2, 10}}, Case{"M_3a", "FACE_M", {3, 37}},
                          Case{"FACE_F_0[9", "FACE_F", {0, 36, 9}}, Case{"FACE_M_", "FACE_M", {}}}) {
        SCOPED_TRACE(c.Name);
        const TFaceName n = ReadFaceName(c.Name);
        EXPECT_EQ(n.FaceType, c.Type);
        EXPECT_EQ(n.Variants, c.Variants);
    }
}

TEST(FaceCodec, BuiltNamesHaveTenVariantsAndSurviveUtf8)
{
    // An empty track and one that is no number both become '0', as do the tracks 6 to 10, which
    // are not set. Track 5 gives character 151, which takes two bytes in UTF-8, so the name has
    // ten variants but more than ten bytes after its type. Reading it back must decode characters,
    // not bytes.
    TGenericDataSet data;
    data.SetField("FACETYPE_SEL", "FACE_M");
    data.SetField("TRACK1", "9");
    data.SetField("TRACK2", "36");
    data.SetField("TRACK3", "");
    data.SetField("TRACK4", "x");
    data.SetField("TRACK5", "91");
    const std::string name = BuildFaceName(data);
    EXPECT_EQ(name.substr(0, 10), "FACE_M_9[0");
    const TFaceName back = ReadFaceName(name);
    EXPECT_EQ(back.FaceType, "FACE_M");
    EXPECT_EQ(back.Variants, (std::vector<int>{9, 36, 0, 0, 91, 0, 0, 0, 0, 0}));
}

// Gives each test its own temporary folder with small layer strips, so that the composing of faces
// can be checked by exact colours without the shipped pictures.
class FaceStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qvfaces-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        // Layer 1: red, blue cells; layer 2: a green square in the middle of cell 0;
        // layer 3 names a file that is not there.
        ASSERT_TRUE(Strip({kRed, kBlue}).save(QString::fromStdString((Dir / "l1.png").string())));
        ASSERT_TRUE(Strip({kGreen}, QRect(20, 20, 20, 20)).save(QString::fromStdString((Dir / "l2.png").string())));
    }
    void TearDown() override { fs::remove_all(Dir); }
    TFaceFactory Factory()
    {
        // The factory asks for a layer's file by a key made of face type and layer number. An
        // empty answer stands for a layer the type does not have, which differs from layer 3,
        // whose file is named but missing. The callback holds this, so the factory must not
        // outlive the fixture.
        return TFaceFactory([this](const std::string& key) -> std::string {
            if (key == "T_X_LAYER_1")
                return (Dir / "l1.png").string();
            if (key == "T_X_LAYER_2")
                return (Dir / "l2.png").string();
            if (key == "T_X_LAYER_3")
                return (Dir / "missing.png").string();
            return {};
        });
    }
    fs::path Dir;
};

TEST_F(FaceStripTest, LaterLayersCoverEarlierOnesAndGapsPaintNothing)
{
    TFaceFactory faces = Factory();
    struct Case {
        std::string Name;
        QRgb Corner, Centre;
    };
    // The n-th variant picks a cell of the n-th layer. "T_X_10" takes cell 1 of layer 1, blue, and
    // cell 0 of layer 2, the green square, so the corner is blue and the centre green. Variant 2
    // or 9 lies past the end of its strip and paints nothing, and "T_X_1" has no second variant,
    // so layer 2 stays out.
    for (const Case& c : {Case{"T_X_1", kBlue, kBlue}, Case{"T_X_10", kBlue, kGreen}, Case{"T_X_00", kRed, kGreen}, Case{"T_X_005", kRed, kGreen},
                          Case{"T_X_20", 0, kGreen}, Case{"T_X_29", 0, 0}}) {
        SCOPED_TRACE(c.Name);
        const QImage face = faces.makeImage(c.Name).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(face.size(), QSize(60, 60));
        EXPECT_EQ(At(face, 2, 2), c.Corner);
        EXPECT_EQ(At(face, 30, 30), c.Centre);
    }
    // Layers are counted from 1. No face type is set here, so the factory still uses the type of
    // the last face made above.
    EXPECT_FALSE(faces.GetLayerImage(1).isNull());
    EXPECT_TRUE(faces.GetLayerImage(3).isNull());
    TGenericDataSet data;
    // The variants are handed back as decimal text and not as name characters, so 'A' arrives in
    // TRACK2 as "10".
    EXPECT_TRUE(faces.FillConstructData("T_X_1A", data));
    EXPECT_EQ(data.GetField("FACETYPE_SEL"), "T_X");
    EXPECT_EQ(data.GetField("TRACK2"), "10");
}

TEST(ColoredShapes, ProbedAtCentreCornersAndOutside)
{
    TColoredShapeFactory shapes;
    struct Case {
        std::string Shape;
        QPoint Outside;  // inside the square, outside the shape
    };
    // The mixed spellings show that the case of a shape's name does not matter. The point given
    // for "rect" is never probed, because a rectangle has no outside within the square.
    for (const Case& c : {Case{"rect", {-1, -1}}, Case{"Circle", {3, 3}}, Case{"triangle", {52, 30}},
                          Case{"pentagon", {58, 30}}, Case{"HEXAGON", {1, 30}}}) {
        SCOPED_TRACE(c.Shape);
        const int code = TColoredShapeFactory::evalShape(c.Shape);
        // "#RRGGBB" has alpha 0: drawn opaque all the same.
        const QImage img = shapes.makeImage("#00FF00", code).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(At(img, 30, 30), kGreen);
        // Code 0 is the rectangle and the only one that may fill the corners of the square; the
        // others must leave both probed corners unpainted.
        const bool rect = code == 0;
        EXPECT_EQ(At(img, 0, 0) == kGreen, rect);
        EXPECT_EQ(At(img, 59, 59) == kGreen, rect);
        if (!rect)
            EXPECT_EQ(qAlpha(At(img, c.Outside.x(), c.Outside.y())), 0);
    }
    // An unknown name falls back to the rectangle's code instead of failing.
    EXPECT_EQ(TColoredShapeFactory::evalShape("star"), 0);
    // Only an alpha of 0 is replaced by opaque. The 0x80 given here is kept and comes out as 128.
    EXPECT_EQ(At(shapes.makeImage("#80FF0000", 0), 5, 5), QColor(255, 0, 0, 128).rgba());
}

// ---- windows -------------------------------------------------------------------------------

class RoleWindowsTest : public TAppTest {
protected:
    // Config and Role dereference what they find without a check. A test that expects a role to be
    // gone has to ask FindRoleByID itself, since Role would go through a null pointer.
    TRoleConfig& Config() { return *dynamic_cast<TRoleConfig*>(Form->GetRoleConfig()); }
    TQV_Role& Role(int32_t id) { return *Config().RoleList().FindRoleByID(id); }
    // Adds a user picture built from a face name. For ritConstruct the shape argument is left
    // empty and the face name goes where ritColor takes its colour.
    TQV_RoleImage* Face(const std::string& name, const std::string& face)
    {
        return Config().AddUserImage(name, "", face, ritConstruct);
    }
    void SetUp() override
    {
        TAppTest::SetUp();
        // Each test starts from a reset role configuration, since the tests address roles by their
        // numbers and change names, members and pictures. The check for role 3 stops a test early,
        // before Role(3) could dereference null.
        Form->ResetRoleConfig();
        ASSERT_NE(Form->Event(), nullptr);
        ASSERT_NE(Config().RoleList().FindRoleByID(3), nullptr);
    }
    void TearDown() override
    {
        // Build leaves a callable behind that refers to its own locals, which are gone once it has
        // returned, so the real dialog call is put back. The REST module is let go as well,
        // because a test hands in one that lives on its stack. Both happen before the main window
        // is torn down.
        FaceBuilderExec() = [](TFormFaces& d) { return d.exec(); };
        SetRESTModule(nullptr);
        TAppTest::TearDown();
    }
    // Runs the builder on data: the test fills the form, presses OK; the result is
    // whatever the dialog ended with.
    TQV_RoleImage* Build(TGenericDataSet& data, TQV_RoleImage* image, const std::string& name,
                         const std::map<std::string, std::string>& fields = {}, const std::string& shot = "")
    {
        // Takes the place of the modal exec, which would wait for a user. It runs inside the
        // ShowFaceBuilder call below, while the arguments captured by reference are still alive.
        FaceBuilderExec() = [&](TFormFaces& d) {
            d.Frame()->localdata()->SetField("FACE_NAME", name);
            for (const auto& [f, v] : fields)
                d.Frame()->localdata()->SetField(f, v);
            // The values were written straight into the local data, so each field is updated from
            // there before anything is shown or accepted.
            for (const std::string& id : d.Frame()->FieldIds())
                d.Frame()->updatefield(id, true);
            if (!shot.empty()) {
                d.show();
                Shot(&d, shot);
                // Layers past the face type's strips are hidden.
                EXPECT_FALSE(dynamic_cast<TFormField*>(d.Frame()->GetField("TRACK8"))->Control()->isVisible());
                EXPECT_TRUE(dynamic_cast<TFormField*>(d.Frame()->GetField("TRACK3"))->Control()->isVisible());
                auto* preview = dynamic_cast<TFormField*>(d.Frame()->GetField("FACE_PREVIEW"));
                EXPECT_TRUE(preview && preview->Control()->isVisible());
                // EXPECT does not stop the test, so a missing preview is replaced by an image of
                // the right size to keep the pixel reads below off a null pointer.
                const QImage seen = preview ? preview->Control()->grab().toImage() : QImage(60, 60, QImage::Format_ARGB32);
                // The face's clothes and skin are drawn at 9, 9 inside the area.
                EXPECT_NE(seen.pixel(9 + 30, 9 + 30), seen.pixel(3, 3)) ;
            }
            // The fields were filled by code and not by typing, so the frame is told that it holds
            // edits before OK is triggered.
            d.Frame()->SetModified(true);
            // The trigger runs the dialog's own OK handling at once. When a name is refused, the
            // result read next is not an acceptance, and ShowFaceBuilder then returns null.
            d.Action("OK_BUTTON")->trigger();
            return d.result();
        };
        return ShowFaceBuilder(data, image);
    }
};

TEST_F(RoleWindowsTest, ShippedLayersComposeTheDefaultFace)
{
    FaceFactory().SetFaceType("FACE_M");
    // The shipped FACE_M has exactly the layers 1 to 7; asking for the eighth must give a null
    // image and not the seventh again.
    for (int n = 1; n <= 7; ++n)
        EXPECT_FALSE(FaceFactory().GetLayerImage(n).isNull()) << n;
    EXPECT_TRUE(FaceFactory().GetLayerImage(8).isNull());
    // The name brings its own type, so a FACE_F face is made although FACE_M was set just before.
    // The centre must be nearly opaque and the corner untouched.
    const QImage face = FaceFactory().makeImage("FACE_F_1110000").convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(qAlpha(At(face, 30, 30)), 200);
    EXPECT_EQ(qAlpha(At(face, 0, 0)), 0);
    // The role configuration makes faces and shapes through the factories.
    TQV_RoleImage* img = Face("Ann", "FACE_M_1234000");
    ASSERT_NE(img, nullptr);
    EXPECT_GE(img->ImageIndex(), 0);
    // The colour has no alpha digits, yet the picture's centre must be fully opaque once it has
    // gone through the role picture list.
    TQV_RoleImage* shape = Config().AddUserImage("Teal", "hexagon", "#008080", ritColor);
    ASSERT_NE(shape, nullptr);
    const QImage pic = Form->RoleImageLists().RoleImages().GetImage(shape->ImageIndex());
    EXPECT_EQ(qAlpha(pic.pixel(pic.width() / 2, pic.height() / 2)), 255);
    TGenericDataSet data;
    // The picture gives back what the builder needs to open on it: its type, its variants and its
    // name. The fourth character of 1234000 is the "4" in TRACK4.
    ASSERT_TRUE(img->FillConstructData(data));
    EXPECT_EQ(data.GetField("FACETYPE_SEL"), "FACE_M");
    EXPECT_EQ(data.GetField("TRACK4"), "4");
    EXPECT_EQ(data.GetField("FACE_NAME"), "Ann");
}

TEST_F(RoleWindowsTest, FaceBuilderNamesAndChangesInPlace)
{
    TRecordingREST rest;
    TQV_RoleImage* taken = Face("Taken", "FACE_M_1000000");
    ASSERT_NE(taken, nullptr);
    TGenericDataSet data;
    data.SetField("FACETYPE_SEL", "FACE_M");
    // A name of blanks only counts as no name. The builder then adds nothing and reports an error.
    EXPECT_EQ(Build(data, nullptr, "  "), nullptr);
    ASSERT_FALSE(Dialogs->Errors.empty());
    EXPECT_NE(Dialogs->Errors.back().find("enter a name"), std::string::npos);
    EXPECT_EQ(Build(data, nullptr, "Taken"), nullptr);
    EXPECT_NE(Dialogs->Errors.back().find("\"Taken\""), std::string::npos);

    // Only the third track is set, so the stored name has 2 in third place and 0 in the other
    // nine, always ten characters long.
    TQV_RoleImage* made = Build(data, nullptr, "Bob", {{"TRACK3", "2"}});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ImageName(), "Bob");
    EXPECT_EQ(made->filename(), "FACE_M_0020000000");
    // GUID and index are noted before the change, so that the checks below compare with the old
    // values and do not depend on the old picture object.
    const TGUID guid = made->imageguid();
    const int32_t oldIndex = made->ImageIndex();
    // The role refers to the picture by GUID and gets its list index from that, which is why it
    // can follow the picture when the index changes.
    Role(3).SetImage(guid);
    ASSERT_EQ(Role(3).GetImageIndex(), oldIndex);

    // Changed under its own name: same GUID, one update for the service, the role shows it.
    SetRESTModule(&rest);
    TGenericDataSet again;
    ASSERT_TRUE(made->FillConstructData(again));
    // The name is in use, but by the very picture being changed, so it is not refused as "Taken"
    // was above.
    TQV_RoleImage* changed = Build(again, made, "Bob", {{"TRACK1", "1"}, {"TRACK2", "2"}, {"TRACK3", "3"}, {"TRACK4", "2"}, {"TRACK7", "1"}}, "facebuilder.png");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->imageguid(), guid);
    // A single update, not a delete followed by a create: the service keeps its object, and what
    // refers to the GUID stays valid.
    EXPECT_EQ(rest.Calls, std::vector<std::string>{"update"});
    EXPECT_NE(changed->ImageIndex(), oldIndex);
    EXPECT_EQ(Role(3).GetImageIndex(), changed->ImageIndex());
    EXPECT_EQ(Config().RoleImageList().GetImageByGUID(guid), changed);
}

TEST_F(RoleWindowsTest, PictureWindowListsLaysOutRenamesAndImports)
{
    TQV_RoleImage* hidden = Face("Hidden", "FACE_M_1");
    ASSERT_NE(hidden, nullptr);
    // Set before the window is made, so that its model already leaves the picture out when it is
    // first filled.
    hidden->FImageUsage.Include(riuHidden);
    TQV_RoleImage* colour = Config().AddUserImage("Red", "circle", "#FF0000", ritColor);
    TQV_RoleImage* face = Face("Carl", "FACE_M_2100000");
    ASSERT_TRUE(colour && face);
    TFormImageSelection win;
    win.resize(527, 341);
    win.show();
    TFrameImageSelection& frame = *win.Frame();
    TRoleImageListModel& model = *frame.Model();
    std::vector<std::string> names;
    for (int r = 0; r < model.rowCount(); ++r)
        names.push_back(model.ImageAt(model.index(r))->ImageName());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Hidden"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Carl"), 1);
    // A cell is 90 wide in this view, and its height is that of the pictures plus 30, so the
    // height has to change when the view switches to the large pictures.
    EXPECT_EQ(frame.ListView()->gridSize().width(), 90);
    EXPECT_EQ(frame.ListView()->gridSize().height(), Form->RoleImageLists().RoleImages().Height() + 30);
    QApplication::processEvents();
    // QListView puts off its layout, so it is forced here; otherwise visualRect could still answer
    // with old positions.
    frame.ListView()->doItemsLayout();
    const QRect first = frame.ListView()->visualRect(model.index(0)), second = frame.ListView()->visualRect(model.index(1));
    EXPECT_EQ(second.center().y(), first.center().y());
    // Neighbours in a row stand one cell width apart, with one pixel allowed for rounding the
    // centres.
    EXPECT_NEAR(second.center().x() - first.center().x(), 90, 1);
    Shot(&win, "pictures_icons.png");
    frame.Action("IMAGESEL_VIEW_LARGEICONS")->trigger();
    EXPECT_EQ(frame.ListView()->gridSize().height(), Form->RoleImageLists().LargeRoleImages().Height() + 30);
    Shot(&win, "pictures_largeicons.png");
    frame.Action("IMAGESEL_VIEW_ICONS")->trigger();
    // 85 is less than the 90 of one cell, so only one picture fits in a row and the second has to
    // move below the first.
    frame.ListView()->setFixedWidth(85);
    QApplication::processEvents();
    frame.ListView()->doItemsLayout();
    EXPECT_EQ(frame.ListView()->visualRect(model.index(1)).center().x(),
              frame.ListView()->visualRect(model.index(0)).center().x());
    EXPECT_GT(frame.ListView()->visualRect(model.index(1)).top(), frame.ListView()->visualRect(model.index(0)).top());

    // System and colour pictures keep their names and stay; a face may be renamed,
    // not onto a name in use.
    auto rowOf = [&](const TQV_RoleImage* img) {
        // Looks the picture up by its pointer on each call instead of keeping an index, because
        // renames, imports and deletions can shift the rows. A picture not in the model gives an
        // invalid index.
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.ImageAt(model.index(r)) == img)
                return model.index(r);
        return QModelIndex();
    };
    EXPECT_FALSE(model.flags(rowOf(colour)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.setData(rowOf(colour), "Blue", Qt::EditRole));
    frame.ListView()->setCurrentIndex(rowOf(colour));
    EXPECT_FALSE(frame.Action("DELETE_IMAGE")->isEnabled());
    // Called directly, past the disabled action, to show that the method itself also refuses to
    // delete a colour picture.
    frame.DELETE_IMAGEExecute();
    EXPECT_EQ(Config().RoleImageList().GetImageByName("Red"), colour);
    // A refused rename returns false, names the clash in an error and leaves the old name in
    // place.
    EXPECT_FALSE(model.setData(rowOf(face), "Red", Qt::EditRole));
    EXPECT_NE(Dialogs->Errors.back().find("\"Red\""), std::string::npos);
    EXPECT_EQ(face->ImageName(), "Carl");
    EXPECT_TRUE(model.setData(rowOf(face), "Carla", Qt::EditRole));
    EXPECT_EQ(face->ImageName(), "Carla");

    // Imports: a taken name gets (1), then (2); a file that is no picture is named once
    // and its copy removed.
    const std::string src = Path("photo.png"), bad = Path("broken.png");
    ASSERT_TRUE(Strip({kBlue}).save(QString::fromStdString(src)));
    std::ofstream(bad) << "not a picture";
    // This file takes the plain name in the picture folder although no picture in the list is
    // called photo, so the first import already has to become photo(1).
    std::ofstream(GetUserImagePath("photo.png")) << "taken";
    // The broken file stands between two good ones to show that a failure does not end the import:
    // the second copy of photo.png still arrives, as photo(2), and the count grows by two.
    Dialogs->Files = {src, bad, src};
    const int32_t before = Config().RoleImageList().count();
    win.IMPORT_IMAGEExecute();
    EXPECT_EQ(Config().RoleImageList().count(), before + 2);
    EXPECT_NE(Config().RoleImageList().GetImageByName("photo(1)"), nullptr);
    EXPECT_NE(Config().RoleImageList().GetImageByName("photo(2)"), nullptr);
    EXPECT_TRUE(fs::exists(GetUserImagePath("photo(1).png")));
    EXPECT_FALSE(fs::exists(GetUserImagePath("broken.png")));
    ASSERT_FALSE(Dialogs->Errors.empty());
    EXPECT_NE(Dialogs->Errors.back().find("broken.png"), std::string::npos);
    // The folder of the imported files is remembered in the system data, with its closing slash.
    EXPECT_EQ(Form->SystemData().GetField("IMG_IMPORTDIR"), Home.string() + "/");

    // A compressed drawing named face.png inflating past the bound and a drawing naming
    // itself: read by the program's picture reader, nothing crashes or takes a gigabyte.
    const std::string bomb = Path("face.png"), self = Path("self.png");
    {
        std::string packed;
        z_stream zs{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer, so the result
        // is a compressed file of its own and not a bare zlib stream.
        deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\"><!--", blanks(1 << 20, ' ');
        char buf[1 << 16];
        // The first pass writes the opening of the drawing, the next 100 write one mebibyte of
        // blanks each, all inside an XML comment. The packed file stays small but stands for about
        // 100 MiB. Only the last pass, i == 100, finishes the stream.
        for (int i = 0; i <= 100; ++i) {
            const std::string& in = i == 0 ? head : blanks;
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            zs.avail_in = uInt(in.size());
            // A full output buffer means that deflate may have more to give, so it is called again
            // until some room is left over; only then is the next input handed in.
            do {
                zs.next_out = reinterpret_cast<Bytef*>(buf);
                zs.avail_out = sizeof buf;
                deflate(&zs, i == 100 ? Z_FINISH : Z_NO_FLUSH);
                packed.append(buf, sizeof buf - zs.avail_out);
            } while (zs.avail_out == 0);
        }
        deflateEnd(&zs);
        std::ofstream(bomb, std::ios::binary) << packed;
        // The drawing refers to itself twice, once by its plain name and once by way of the parent
        // folder, so both spellings go through the reader.
        std::ofstream(self) << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                              "width=\"10\" height=\"10\"><image width=\"10\" height=\"10\" xlink:href=\"self.png\"/>"
                              "<image width=\"10\" height=\"10\" xlink:href=\"../self.png\"/></svg>";
    }
    Dialogs->Files = {bomb, self};
    win.IMPORT_IMAGEExecute();
    // The oversized drawing must leave neither a picture in the list nor a copy in the folder,
    // just like the broken file above.
    EXPECT_EQ(Config().RoleImageList().GetImageByName("face"), nullptr);
    EXPECT_FALSE(fs::exists(GetUserImagePath("face.png")));
    EXPECT_NE(Dialogs->Errors.back().find("face.png"), std::string::npos) << Dialogs->Errors.back();

    // Delete a face: asked, gone from the list.
    frame.ListView()->setCurrentIndex(rowOf(face));
    Dialogs->Answers = {mrYes};
    frame.DELETE_IMAGEExecute();
    EXPECT_EQ(Config().RoleImageList().GetImageByName("Carla"), nullptr);
}

TEST_F(RoleWindowsTest, PictureDroppedOnARoleNodeAndAGuest)
{
    TQV_RoleImage* face = Face("Dora", "FACE_F_1200000");
    ASSERT_NE(face, nullptr);
    TFormRoleManager manager;
    manager.show();
    TFrameRoleTree& tree = *manager.Tree();
    const QModelIndex vip = tree.Model()->FindRole(3);
    ASSERT_TRUE(vip.isValid());
    // An item in a collapsed branch has an empty rectangle, so the tree is opened before the drop
    // point is worked out from the role's place.
    tree.View()->expandAll();
    QApplication::processEvents();
    auto payload = std::make_shared<TRoleImageDragObject>(face);
    // The drag has to be started before its mime data is made, since that needs the token, and it
    // is ended only after the drop has been delivered.
    const uint64_t token = StartDrag(payload);
    // The events below only borrow the mime data; this pointer owns it and keeps it alive through
    // all three of them.
    std::unique_ptr<QMimeData> mime(NewPayloadMime(*payload, token));
    const QPoint at = tree.View()->visualRect(vip).center();
    // Enter, move and drop are sent in the order of a real drag, and to the viewport, because that
    // is the widget of a scroll area which receives them and whose coordinates visualRect uses.
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.View()->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.View()->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.View()->viewport(), &drop);
    EndDrag(token);
    EXPECT_TRUE(drop.isAccepted());
    // The role stores the GUID and shows the matching list index, so both are checked.
    EXPECT_EQ(Role(3).GetImageId(), face->imageguid());
    EXPECT_EQ(Role(3).GetImageIndex(), face->ImageIndex());

    // A guest node of a tree takes it as its own picture.
    TQV_Guest* guest = Form->Event()->AddNewGuest();
    // The smallest node that can take the picture: it only answers which guest it stands for. G
    // has no initial value and must be set before the node is used.
    struct TOneGuest : IQVTreeNode {
        TQV_Guest* G;
        TQV_Guest* GetNodeGuest() const override { return G; }
    } node;
    node.G = guest;
    struct TTree : IQVRoleDropTree {
        std::vector<IQVTreeNode*> SelectedNodes() override { return {}; }
        void Repaint() override {}
    } guestTree;
    EXPECT_TRUE(TRoleImageDragObject(face).DropOnTreeNode(guestTree, &node));
    // The guest keeps the GUID as text in its IMAGE field, so it is turned back before comparing.
    EXPECT_EQ(TextToGUID(guest->GetDataset()->GetField("IMAGE")), face->imageguid());
}

TEST_F(RoleWindowsTest, SetRoleAsksBeforeLeavingEdits)
{
    TFormRoleManager manager;
    struct Case {
        int Answer;
        bool Result;
        int32_t Shown;
        std::string Name;  // of role 3 afterwards
    };
    const std::string original = Role(3).RoleName();
    // Cancel keeps role 3 on show and SetRole reports false. No moves on to role 4 and drops the
    // edit, Yes moves on after applying it. The Yes case has to come last, because it renames role
    // 3 for good while the others expect the original name.
    for (const Case& c : {Case{mrCancel, false, 3, original}, Case{mrNo, true, 4, original},
                          Case{mrYes, true, 4, "Edited"}}) {
        SCOPED_TRACE(c.Answer);
        ASSERT_TRUE(manager.SetRole(&Role(3), true));
        ASSERT_TRUE(manager.InEditMode());
        manager.Frame()->localdata()->SetField("ROLENAME", "Edited");
        manager.Frame()->SetModified(true);
        std::vector<std::string> asked;
        // Replaces the question box: the id of the question is recorded and the answer of the case
        // returned. It refers to locals of this pass, so it is replaced again before they go out
        // of scope.
        manager.AskApply = [&](const std::string& id) { return asked.push_back(id), c.Answer; };
        EXPECT_EQ(manager.SetRole(&Role(4), false), c.Result);
        // Leaving the role asks exactly once, whatever the answer is.
        EXPECT_EQ(asked, std::vector<std::string>{"ROLEDATA_MODIFIED_APPLY"});
        EXPECT_EQ(manager.RoleId(), c.Shown);
        EXPECT_EQ(Role(3).RoleName(), c.Name);
        // After Cancel the edit is still pending, so this answer lets the form drop it and show no
        // role before the next case begins.
        manager.AskApply = [](const std::string&) { return mrNo; };
        manager.SetRole(nullptr, false);
    }
    // Applying the role's edit in the last case has marked the event itself as changed.
    EXPECT_TRUE(Form->GetEModified());
}

// Closing the main window closes the role manager first, which asks about the role's
// unsaved edits: Cancel keeps both open, No drops the edits, Yes applies them.
TEST_F(RoleWindowsTest, ClosingTheMainWindowAsksAboutTheRoleManagersEdits)
{
    struct Case {
        int Answer;
        bool Closes;
        std::string Name;  // of role 3 afterwards
    };
    const std::string original = Role(3).RoleName();
    for (const Case& c : {Case{mrCancel, false, original}, Case{mrNo, true, original}, Case{mrYes, true, "Edited"}}) {
        SCOPED_TRACE(c.Answer);
        // Closing the window in the case before has hidden it, so each case shows it again and
        // opens the role manager through its action.
        Form->show();
        Form->FindAction("WINDOW_ROLEMANAGER")->trigger();
        auto* manager = TFormRoleManager::Instance();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->parentWidget(), Form.get()) << "a window of the main window";
        ASSERT_TRUE(manager->isVisible());
        ASSERT_TRUE(manager->SetRole(&Role(3), true));
        manager->Frame()->localdata()->SetField("ROLENAME", "Edited");
        manager->Frame()->SetModified(true);
        // Starts the event as unchanged, so that a question about saving it can only come from
        // what the close itself does, such as applying the role's edit.
        Form->SetEModified(false);
        Dialogs->Asked.clear();
        // The second answer is needed only when the event asks too, and No lets the window close
        // without writing a file.
        Dialogs->Answers = {c.Answer, mrNo};  // the role, then the event
        EXPECT_EQ(Form->close(), c.Closes);
        ASSERT_GE(Dialogs->Asked.size(), 1u);
        EXPECT_EQ(Dialogs->Asked[0].Id, "ROLEDATA_MODIFIED_APPLY");
        EXPECT_EQ(manager->isVisible(), !c.Closes);
        EXPECT_EQ(Form->isVisible(), !c.Closes);
        EXPECT_FALSE(manager->IsModified() && c.Closes);
        EXPECT_EQ(Role(3).RoleName(), c.Name);
        if (c.Answer == mrYes)
            EXPECT_EQ(Dialogs->Asked.back().Id, "SAVE_CHANGES") << "the applied edit is the event's to save";
        // After Cancel the manager is still open with its edits. Answering No drops them, so that
        // the next case does not inherit them.
        Dialogs->Answers = {mrNo};
        manager->close();
    }
}

TEST_F(RoleWindowsTest, GroupRolesAreReadOnlyAndLeafOnly)
{
    TQV_Guest* guest = Form->Event()->AddNewGuest();
    TQV_GuestGroup* group = Form->Event()->AddGuestToGroupByID("G1", guest);
    ASSERT_NE(group, nullptr);
    auto* groupRole = dynamic_cast<TQV_Role*>(Config().AddGroupRole(group, -1));
    ASSERT_NE(groupRole, nullptr);
    // The tree shows what can be reached from role 0, so the group's role is made its member to
    // get a node of its own.
    Role(0).AddMemberRole(groupRole->GetRoleID());
    TFormRoleManager manager;
    TFrameRoleTree& tree = *manager.Tree();
    tree.FillCategoryRoleTree();
    const QModelIndex node = tree.Model()->FindRole(groupRole->GetRoleID());
    ASSERT_TRUE(node.isValid());
    // Selecting the node is enough to bring the role into the form, but only for reading.
    tree.View()->setCurrentIndex(node);
    EXPECT_EQ(manager.RoleId(), groupRole->GetRoleID());
    EXPECT_FALSE(manager.InEditMode());
    EXPECT_FALSE(manager.MODIFYBUTTONUpdate());
    EXPECT_FALSE(tree.CanModifySelectedRole());
    EXPECT_FALSE(tree.CanRemoveSelectedRole());
    EXPECT_FALSE(tree.CanAddRoleHere());
    // Even when edit mode is asked for outright, a group's role is shown without it.
    manager.SetRole(groupRole, true);
    EXPECT_FALSE(manager.InEditMode());
    EXPECT_NE(manager.Frame()->localdata()->GetField("ROLENAME").find("G1"), std::string::npos);
    // Each pair is a role and the parent it is dragged from, so {5, 0} is the top-level role 5.
    // The group's role may not take members, neither in the check made while dragging nor in the
    // drop itself.
    EXPECT_FALSE(tree.CanDropRoles(node, {{5, 0}}));
    EXPECT_FALSE(tree.DropRoles(node, {{5, 0}}, false));
}

TEST_F(RoleWindowsTest, DropsCopyShiftMovesAndRefusesCycles)
{
    TFormRoleManager manager;
    TFrameRoleTree& tree = *manager.Tree();
    TRoleTreeModel& model = *tree.Model();
    // A path lists role ids from the top down, so {2, 3} is the node of role 3 below role 2. A
    // role with several parents has one node for each, which is why an id alone would not name a
    // node.
    auto top = [&](int32_t id) { return model.IndexOfPath({id}); };
    // Copy: VIP (below honoured guests) also joins family.
    EXPECT_TRUE(tree.DropRoles(top(2), {{3, 1}}, false));
    EXPECT_TRUE(Role(1).SubRoles().Contains(3));
    EXPECT_TRUE(Role(2).SubRoles().Contains(3));
    EXPECT_TRUE(model.IndexOfPath({2, 3}).isValid());
    // Move: speakers leave honoured guests for staff.
    EXPECT_TRUE(tree.DropRoles(top(5), {{4, 1}}, true));
    EXPECT_FALSE(Role(1).SubRoles().Contains(4));
    EXPECT_TRUE(model.IndexOfPath({5, 4}).isValid());
    // Empty space: role 0; moving leaves the old parent.
    EXPECT_TRUE(tree.DropRoles(QModelIndex(), {{4, 5}}, true));
    EXPECT_TRUE(top(4).isValid());
    EXPECT_FALSE(Role(5).SubRoles().Contains(4));
    // A parent onto its member, a role onto itself: refused.
    EXPECT_FALSE(tree.CanDropRoles(model.IndexOfPath({1, 3}), {{1, 0}}));
    EXPECT_FALSE(tree.DropRoles(top(2), {{2, 0}}, false));
    EXPECT_FALSE(tree.DropRoles(top(1), {{3, 2}}, false));  // a member already
    // Nothing while a long job runs.
    {
        // The drops are refused for as long as this object lives. Role 6 does not hold role 3, so
        // the job is what stands in the way here.
        TLongJobScope job;
        EXPECT_FALSE(tree.DropRoles(top(6), {{3, 2}}, false));
    }
    EXPECT_FALSE(Role(6).SubRoles().Contains(3));
}

TEST_F(RoleWindowsTest, RemovingUnlinksSharedRolesAndFreesTheRest)
{
    TQV_Guest* guest = Form->Event()->AddNewGuest();
    guest->SetRole(3);
    Role(2).AddMemberRole(3);  // VIP under honoured guests and family
    TFormRoleManager manager;
    TFrameRoleTree& tree = *manager.Tree();
    TRoleTreeModel& model = *tree.Model();
    // The role about to be removed is on show in the form, so the form has to let go of it in both
    // kinds of removal.
    manager.SetRole(&Role(3), false);
    // Selects by path and not by role, because the same role stands in the tree twice and it
    // matters which of its places is removed. The old selection is cleared first, as Select only
    // adds to it.
    auto select = [&](std::vector<std::vector<int32_t>> paths) {
        tree.View()->selectionModel()->clearSelection();
        for (const auto& p : paths)
            tree.View()->selectionModel()->select(model.IndexOfPath(p),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Referenced twice: unlinked from family without a question.
    select({{2, 3}});
    EXPECT_TRUE(tree.RemoveSelectedRoles());
    EXPECT_TRUE(Dialogs->Asked.empty());
    EXPECT_FALSE(Role(2).SubRoles().Contains(3));
    ASSERT_NE(Config().RoleList().FindRoleByID(3), nullptr);
    // The form shows no role after the unlinking, although role 3 itself lives on under its other
    // parent.
    EXPECT_EQ(manager.RoleId(), -1);
    // Now referenced once: asked, and No keeps it.
    select({{1, 3}});
    // The place under role 1 is now the last one, so removing it would free the role; that is why
    // this time there is a question.
    Dialogs->Answers = {mrNo};
    tree.RemoveSelectedRoles();
    ASSERT_EQ(Dialogs->Asked.size(), 1u);
    EXPECT_EQ(Dialogs->Asked[0].Id, "CONFIRM_ROLE_DELETE_SINGLE");
    EXPECT_NE(Config().RoleList().FindRoleByID(3), nullptr);
    // Yes: the role is freed and the guest lets go of it. A role no role holds (as read
    // back from a service that kept no members) is not taken along.
    TQV_Role* loose = Config().AddRole(400, "Band", false, TGUID{});
    ASSERT_NE(loose, nullptr);
    // The role is put on show again, now in edit mode, so that its freeing meets a form that still
    // uses it.
    manager.SetRole(&Role(3), true);
    select({{1, 3}});
    Dialogs->Answers = {mrYes};
    tree.RemoveSelectedRoles();
    EXPECT_EQ(Config().RoleList().FindRoleByID(3), nullptr);
    EXPECT_EQ(Config().RoleList().FindRoleByID(400), loose);
    // A guest's role of 0 means that it has none; the freed id must not stay behind in the guest.
    EXPECT_EQ(guest->GetRole(), 0);
    EXPECT_FALSE(model.IndexOfPath({1, 3}).isValid());
    EXPECT_EQ(manager.RoleId(), -1);
}

TEST_F(RoleWindowsTest, LoadSaveAndResetLetTheShownRoleGo)
{
    TFormRoleManager manager;
    TFrameRoleTree& tree = *manager.Tree();
    const std::string saved = Path("mine.rol");
    // The file dialogs take their answers from this list, first for the save and, set again below,
    // for the load.
    Dialogs->Files = {saved};
    tree.SaveRoles();
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_TRUE(fs::is_directory(GetUserConfigPath("roles")));

    // The shown role is freed by the load: the form lets go first (ASan watches).
    manager.SetRole(&Role(4), true);
    manager.Frame()->localdata()->SetField("ROLEINFO", "pending");
    manager.Frame()->SetModified(true);
    // The load has to ask about the pending edit; with No it is thrown away instead of being
    // written to a role that is about to be freed.
    manager.AskApply = [](const std::string&) { return mrNo; };
    Dialogs->Files = {saved};
    tree.LoadRoles();
    EXPECT_EQ(manager.RoleId(), -1);
    EXPECT_FALSE(manager.IsModified());
    // The load has built new role objects, so the role is chosen through the refilled tree.
    // Editing and applying it then shows that the form works on the new object.
    tree.View()->setCurrentIndex(tree.Model()->IndexOfPath({1, 4}));
    EXPECT_EQ(manager.RoleId(), 4);
    manager.Frame()->localdata()->SetField("ROLEINFO", "after");
    manager.Frame()->ApplyDataAction()->trigger();

    // A damaged file: the error names the file and the place; the roles stay.
    const std::string damaged = Path("damaged.rol");
    // The role and role-config elements are still open when the root is closed, so the parser
    // fails only after it has already met a role. The count below shows that nothing of it was
    // taken over.
    std::ofstream(damaged) << "<quorvel-roles><role-config><role id=\"9\" name=\"X\">\n</quorvel-roles>";
    const int32_t count = Config().RoleList().count();
    Dialogs->Files = {damaged};
    tree.LoadRoles();
    ASSERT_FALSE(Dialogs->Errors.empty());
    EXPECT_NE(Dialogs->Errors.back().find("damaged.rol"), std::string::npos);
    EXPECT_EQ(Config().RoleList().count(), count);

    // Reset: only Yes resets.
    TQV_Role* added = Config().AddNewRole(nullptr);
    ASSERT_NE(added, nullptr);
    const int32_t id = added->GetRoleID();
    // No and Cancel must both leave the added role in place. Since a reset drops roles that are
    // not in the shipped set, its absence after Yes shows that the reset really ran.
    Dialogs->Answers = {mrNo};
    tree.ResetRoles();
    EXPECT_NE(Config().RoleList().FindRoleByID(id), nullptr);
    Dialogs->Answers = {mrCancel};
    tree.ResetRoles();
    EXPECT_NE(Config().RoleList().FindRoleByID(id), nullptr);
    Dialogs->Answers = {mrYes};
    tree.ResetRoles();
    EXPECT_EQ(Config().RoleList().FindRoleByID(id), nullptr);
}

TEST_F(RoleWindowsTest, LoadedAndResetRolesKeepGroupsAndLetDroppedRolesGo)
{
    // A new group brings its own role along, which is found through FGroupRole and belongs to the
    // group and not to the role file.
    TQV_GuestGroup* group = Form->Event()->GetGuestGroupList().GroupByIDOrNew("family");
    auto* groupRole = dynamic_cast<TQV_Role*>(group->FGroupRole);
    ASSERT_NE(groupRole, nullptr);
    const int32_t groupRoleId = groupRole->GetRoleID();
    // The order in which the guests are added matters: after the event is opened again they are
    // found by position, player as 0 and vip as 1.
    TQV_Guest* player = Form->Event()->AddNewGuest();
    TQV_Guest* vip = Form->Event()->AddNewGuest();
    vip->SetRole(3);

    TFormRoleManager manager;
    TFrameRoleTree& tree = *manager.Tree();
    struct TStep {
        const char* what;
        std::function<void()> run;
    };
    const TStep steps[] = {
        {"load", [&] {
             Dialogs->Files = {GetInstallConfigPath("roles_pro.xml")};
             tree.LoadRoles();
         }},
        {"reset", [&] {
             Dialogs->Answers = {mrYes};
             tree.ResetRoles();
         }},
    };
    // Both steps run on the same event, and the second starts from what the first has saved and
    // opened again. The pointers declared above therefore have to be renewed at the end of each
    // pass.
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        // Made before the step and known to neither the loaded file nor the shipped set, so the
        // step drops it while the player still has its id.
        TQV_Role* band = Config().AddNewRole(nullptr);
        ASSERT_NE(band, nullptr);
        player->SetRole(band->GetRoleID());
        step.run();
        // The group's role is still the group's, under the root.
        EXPECT_EQ(Config().RoleList().FindGroupRoleByGroupID(group->GetGUID()), groupRole);
        EXPECT_TRUE(Role(0).SubRoles().Contains(groupRoleId));
        // A dropped role lets its guest go; a role made later with its id inherits nobody.
        EXPECT_EQ(player->GetRole(), 0);
        EXPECT_EQ(vip->GetRole(), 3);
        // The new role may be given the id that the dropped one had. If the player had kept that
        // id, it would now silently hold this role.
        TQV_Role* caterers = Config().AddNewRole(nullptr);
        ASSERT_NE(caterers, nullptr);
        EXPECT_EQ(player->GetRole(), 0);
        // Removing a top-level role frees what nothing holds, never the group's role.
        Dialogs->Answers = {mrYes};
        // The role was added straight to the configuration, so the tree is filled again before its
        // node can be selected.
        tree.FillCategoryRoleTree();
        tree.View()->selectionModel()->clearSelection();
        tree.View()->selectionModel()->select(tree.Model()->IndexOfPath({caterers->GetRoleID()}),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_TRUE(tree.RemoveSelectedRoles());
        EXPECT_EQ(Config().RoleList().FindGroupRoleByGroupID(group->GetGUID()), groupRole);

        // Saved and read back: the group keeps its role.
        const std::string saved = Path(std::string(step.what) + ".qve");
        Dialogs->Files = {saved};
        Form->SaveEventAs();
        std::ifstream in(saved);
        // The saved text is checked directly: the group has to name its role by id, and the role
        // list has to hold a role of that id, since either alone could not join them again on
        // opening.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("role-id=\"" + std::to_string(groupRoleId) + "\""), std::string::npos);
        EXPECT_NE(text.find("<role id=\"" + std::to_string(groupRoleId) + "\""), std::string::npos);
        EXPECT_EQ(text.find("<ROLENAME>ROLE_"), std::string::npos) << "names, not keys";
        // Opened over the open event: the file's roles are the ones in use.
        Form->OpenEventFile(saved);
        // This would make a new group if the file had lost the old one, so the checks below
        // compare the role's id with the one saved.
        TQV_GuestGroup* read = Form->Event()->GetGuestGroupList().GroupByIDOrNew("family");
        ASSERT_NE(read->FGroupRole, nullptr);
        EXPECT_EQ(read->FGroupRole->GetRoleID(), groupRoleId);
        EXPECT_EQ(Config().RoleList().FindGroupRoleByGroupID(read->GetGUID()), read->FGroupRole);
        EXPECT_EQ(Config().RoleList().FindRoleByID(groupRoleId), read->FGroupRole);
        // Opening the event has replaced its groups, roles and guests. The old pointers must not
        // be used again, so the next step gets the new ones.
        group = read;
        groupRole = dynamic_cast<TQV_Role*>(read->FGroupRole);
        player = Form->Event()->GetGuestList().GetGuest(0);
        vip = Form->Event()->GetGuestList().GetGuest(1);
    }
}

TEST_F(RoleWindowsTest, AddedRoleOpensForEditingAndColumnsFollowTheUser)
{
    TFormRoleManager manager;
    manager.show();
    TFrameRoleTree& tree = *manager.Tree();
    // The new role becomes a member of the selected one, so role 1 is selected first.
    tree.View()->setCurrentIndex(tree.Model()->IndexOfPath({1}));
    tree.AddNewRole();
    const int32_t added = manager.RoleId();
    // Added roles get ids from 256 up, which keeps them apart from the small numbers of the
    // shipped roles.
    ASSERT_GE(added, 256);
    EXPECT_TRUE(manager.InEditMode());
    EXPECT_TRUE(Role(1).SubRoles().Contains(added));
    EXPECT_TRUE(tree.Model()->IndexOfPath({1, added}).isValid());
    EXPECT_EQ(tree.View()->columnWidth(0), 200);
    // Read before the columns are switched, to show afterwards that the choice goes to the user's
    // settings and leaves the shipped file as it was.
    const std::string shipped = ReadAll(Home.string() + "/shipped/qvconfig.ini");
    tree.Action("COLUMN_ROLEINFO")->setChecked(true);
    EXPECT_EQ(tree.Model()->columnCount(), 2);
    EXPECT_EQ(tree.View()->columnWidth(1), 100);
    EXPECT_EQ(Form->UserSettings().ReadString("RoleTree Columns", "ROLEINFO", ""), "1");
    EXPECT_EQ(ReadAll(Home.string() + "/shipped/qvconfig.ini"), shipped);
    // Without the name column the info column moves to position 0 and keeps its own width of 100:
    // widths belong to the column and not to the position.
    tree.Action("COLUMN_ROLENAME")->setChecked(false);
    EXPECT_EQ(tree.View()->columnWidth(0), 100);
    tree.Action("COLUMN_ROLENAME")->setChecked(true);
    tree.View()->expandAll();
    Shot(&manager, "rolemanager.png");
}

} // namespace qv::testing

namespace qv::testing {

// A picture imported is kept by its name in the user's picture folder, as the readers of
// event files name pictures: saved and opened again, the event shows it.
TEST_F(RoleWindowsTest, AnImportedPictureComesBackWithTheSavedEvent)
{
    // A name with dots in a row is a plain name too.
    for (const std::string file : {"stage.png", "stage..png"}) {
        SCOPED_TRACE(file);
        const std::string src = Path(file);
        // The format is given outright, so that the odd file name plays no part in how the source
        // picture is written.
        ASSERT_TRUE(Strip({kBlue}).save(QString::fromStdString(src), "PNG"));
        TFormImageSelection win;
        Dialogs->Files = {src};
        win.IMPORT_IMAGEExecute();
        // Only the last dot and what follows are cut off, so "stage..png" has the stem "stage."
        // with one dot left.
        const std::string stem = std::filesystem::path(file).stem().string();
        // The picture is searched by the start of its name, because an import may add a number
        // when the name is taken.
        TQV_RoleImage* imported = nullptr;
        for (int32_t i = 0; i < Config().RoleImageList().count() && !imported; ++i)
            if (Config().RoleImageList().GetImage(i)->ImageName().starts_with(stem))
                imported = Config().RoleImageList().GetImage(i);
        ASSERT_NE(imported, nullptr);
        // Both strings are copied now, since the picture object does not survive the new event
        // below.
        const std::string name = imported->ImageName(), stored = imported->filename();
        EXPECT_EQ(stored.find('/'), std::string::npos) << stored;
        const std::string saved = Path("stage.qve");
        Dialogs->Files = {saved};
        Form->SaveEventAs();
        ASSERT_EQ(Form->GetELoadedEventFileName(), saved);
        EXPECT_NE(ReadAll(saved).find("filename=\"" + stored + "\""), std::string::npos);
        // Answers No should the new event ask about saving the open one.
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
        // The picture must be gone before the file is opened; otherwise one left over in memory
        // would pass for one that was read back.
        ASSERT_EQ(Config().RoleImageList().GetImageByName(name), nullptr);
        Form->OpenEventFile(saved);
        TQV_RoleImage* back = Config().RoleImageList().GetImageByName(name);
        ASSERT_NE(back, nullptr);
        EXPECT_GE(back->ImageIndex(), 0) << "the picture itself is read again";
        const QImage shown = Form->RoleImageLists().RoleImages().GetImage(back->ImageIndex());
        ASSERT_FALSE(shown.isNull());
        // Checks the pixels and not just the index, so that an empty picture in the list would not
        // pass.
        EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), kBlue);
        Dialogs->Answers = {mrNo};
        Form->NewEvent();
    }
}

} // namespace qv::testing
