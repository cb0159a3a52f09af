// The table designer pane: zoom steps and typed zoom, rulers per unit and zoom,
// help lines pulled from the rulers, the property bar, grouping and conversion,
// and saving designs into the library and selections into objects files, checked
// against the files written (xmllint, the room reader).

#include "roomview/tbdesigner.h"

#include "core/paths.h"
#include "core/rects.h"
#include "core/uil.h"
#include "event/eventxml.h"
#include "model/dragobjects.h"
#include "model/groupelements.h"
#include "model/helplines.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tegroups.h"
#include "roomview/panescale.h"
#include "roomview/tbview.h"
#include "tbfakes.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/panels.h"
#include "ui/tests/qtapp.h"

#include <QLocale>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace qv;
using qv::Testing::RunCommand;

namespace {

bool isGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

// Rows of the image holding a black pixel.
int blackRows(const QImage& img)
{
    int rows = 0;
    // The mask drops the alpha byte, so only the colour counts. The break leaves the row at its
    // first black pixel, so a row is counted once however long the bar is.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0) {
                ++rows;
                break;
            }
    return rows;
}

std::string slurp(const std::string& file)
{
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
    // which then fails the content checks of the callers.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture that shows a real designer pane over a fake main form and a library of its own. Tests
// put objects straight into the pane's tree, select them on the canvas and run commands by action
// name; prompts, file dialogs and errors go through MainForm, which holds the prepared answers and
// records what was asked. The user's library file on disk is shared between tests, so SetUp and
// TearDown clear it and the folders some tests put in its way.
class DesignerPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUILanguage("EN");
        RegisterGroupElements();
        if (!GridPen)
            InitDrawingObjects();
        // A library file left by the test before would break the check that a failed save leaves
        // no such file.
        std::filesystem::remove(GetUserConfigPath("user_objects.xml"));
        MainForm.Library = &Library;
        Pane = std::make_unique<TTableEditorView>();
        Pane->SetModifiedFlag(&Modified);
        Pane->resize(800, 600);
        Pane->show();
    }
    void TearDown() override
    {
        // The pane goes first, while the main form, the library and the shared colour picker are
        // still there.
        Pane.reset();
        std::error_code ec;
        std::filesystem::remove_all(GetUserConfigPath("user_objects.xml.probe"), ec);
        std::filesystem::remove_all(GetUserConfigPath("user_objects.xml.tmp"), ec);
        // Only a folder is cleared here, because the plain remove in SetUp throws on a folder that
        // is not empty. An ordinary file is left for SetUp to remove.
        if (std::filesystem::is_directory(GetUserConfigPath("user_objects.xml"), ec))
            std::filesystem::remove_all(GetUserConfigPath("user_objects.xml"), ec);
        FreeColorPickerForm();
    }
    TQV_Object* AddShape(int32_t x, int32_t y, int32_t w = 60, int32_t h = 40)
    {
        // Adds directly to the tree, so the shape is neither selected nor counted as a change by
        // the fixture.
        return Pane->Tree()->AddChild(TQV_SegmentObject::CreateShape(x, y, w, h, sdtFillRect, 0xFFFFFFFF, 0xFF000000, 1));
    }
    TQV_Object* AddTable()
    {
        // A round table with four seats; the seat counts of 4 in the tests below come from here.
        return Pane->Tree()->AddChild(TableFactory().CreateRoundTable(4, 0, "rctable2", false));
    }
    void Select(TQV_Object* o, bool exclusive = true) { Pane->Canvas()->SelectObject(o, exclusive); }
    // Runs a command the way a menu or button would. The ASSERTs end only this helper and not the
    // calling test, which goes on with a failure recorded.
    void Run(const char* action)
    {
        // Enabled states follow the selection only when updated, so this has to come before the
        // check and the trigger.
        Pane->UpdateActions();
        QAction* a = Pane->FindAction(action);
        ASSERT_NE(a, nullptr) << action;
        // Triggering a disabled QAction does nothing at all, so without this check a command that
        // never ran would go unnoticed.
        ASSERT_TRUE(a->isEnabled()) << action;
        a->trigger();
    }

    tbtest::TFakeDesignerMainForm MainForm;
    TTableLibrary Library;
    bool Modified = false;
    std::unique_ptr<TTableEditorView> Pane;
};

// ---- zoom ----

TEST_F(DesignerPane, ZoomStepsOfTheDefaultList)
{
    // The cases below hold for this list only, so a changed list stops the test here instead of
    // giving puzzling results further down.
    ASSERT_EQ(ZoomSteps(), (std::vector<int32_t>{25, 40, 50, 60, 75, 80, 100}));
    struct Case {
        int32_t From;
        const char* Action;
        int32_t To;
    };
    // A zoom between two steps counts as the next step in the direction taken and then moves one
    // on: 70 upwards counts as 75 and gives 80, 90 downwards counts as 80 and gives 75. Upwards 90
    // counts as 100, which has nothing above it, so it stays at 90. At the end of the list 25
    // stays as well.
    for (const Case& c : {Case{80, "ZOOM_PLUS", 100}, Case{80, "ZOOM_MINUS", 75}, Case{90, "ZOOM_PLUS", 90},
                          Case{90, "ZOOM_MINUS", 75}, Case{70, "ZOOM_PLUS", 80}, Case{25, "ZOOM_MINUS", 25}}) {
        Pane->SetEZoomFactor(c.From);
        // The action may still be disabled for the zoom of the case before, and then the trigger
        // would do nothing.
        Pane->UpdateActions();
        Pane->FindAction(c.Action)->trigger();
        EXPECT_EQ(Pane->ZoomFactor(), c.To) << c.From << " " << c.Action;
    }
}

TEST_F(DesignerPane, ZoomCommandsEnabledWithinTheirLimits)
{
    Pane->SetEZoomFactor(100);
    Pane->UpdateActions();
    EXPECT_FALSE(Pane->FindAction("ZOOM_PLUS")->isEnabled());
    EXPECT_FALSE(Pane->FindAction("ZOOM_OPT")->isEnabled());
    // 10 is below the smallest step of 25, so there is nothing to step down to, while stepping up
    // is still possible.
    Pane->SetEZoomFactor(10);
    Pane->UpdateActions();
    EXPECT_FALSE(Pane->FindAction("ZOOM_MINUS")->isEnabled());
    EXPECT_TRUE(Pane->FindAction("ZOOM_PLUS")->isEnabled());
    // With the design empty this goes to 100, the zoom at which the command was disabled above.
    Pane->FindAction("ZOOM_OPT")->trigger();
    EXPECT_EQ(Pane->ZoomFactor(), 100);
}

TEST_F(DesignerPane, TypedZoomIsLimitedAndShownInTheBox)
{
    struct Case {
        const char* Text;
        int32_t Zoom;
        const char* Shown;
    };
    Pane->SetEZoomFactor(100);
    // The cases share one pane and build on each other: "abc" holds no digit and keeps the 200
    // left by "999". Other characters are dropped, so "7x5%" reads as 75. Results are held between
    // 10 and 200, and the box pads numbers below 100 with a space.
    for (const Case& c : {Case{"150", 150, "150%"}, Case{"5", 10, " 10%"}, Case{"999", 200, "200%"},
                          Case{"abc", 200, "200%"}, Case{"7x5%", 75, " 75%"}, Case{"0", 10, " 10%"}}) {
        Pane->ZoomBox()->setEditText(QString::fromLatin1(c.Text));
        Pane->ZoomTyped();
        EXPECT_EQ(Pane->ZoomFactor(), c.Zoom) << c.Text;
        EXPECT_EQ(Pane->ZoomBox()->currentText().toStdString(), c.Shown) << c.Text;
    }
}

TEST_F(DesignerPane, ReturnInTheZoomBoxAppliesAndOtherKeysAreSwallowed)
{
    QLineEdit* edit = Pane->ZoomBox()->lineEdit();
    edit->clear();
    // The letters never reach the text, so the five keys leave "60%". Here the keys are real
    // events, unlike the direct ZoomTyped calls of the test above.
    QTest::keyClicks(edit, "6a0b%");
    EXPECT_EQ(edit->text().toStdString(), "60%");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Pane->ZoomFactor(), 60);
}

// ---- rulers ----

TEST_F(DesignerPane, RulerTicksPerUnitAndZoom)
{
    // Metre at 100 % with sf 1: a tick every 10 pixels, long ticks at every fifth
    // and tenth, labels every tenth tick in whole metres.
    auto m = DesignRulerTicks(TQVUnit::qvUnitMeter, 1.0, 100, 0, 200);
    // 200 pixels at 10 per tick make 20 gaps, so 21 ticks with both ends included.
    ASSERT_EQ(m.size(), 21u);
    EXPECT_EQ(m[1].Pos, 10);
    // Extra is the additional length of a tick: 8 on every tenth, 4 on the fifths between them and
    // 0 on the rest.
    EXPECT_EQ(m[0].Extra, 8);
    EXPECT_EQ(m[5].Extra, 4);
    EXPECT_EQ(m[1].Extra, 0);
    EXPECT_EQ(m[10].Label, 1);
    EXPECT_EQ(m[20].Label, 2);
    // A label of -1 stands for a tick without a number.
    EXPECT_EQ(m[5].Label, -1);

    // Seat: 6 world units per tick; at 50 % every fifth tick, labels every 50th.
    auto s = DesignRulerTicks(TQVUnit::qvUnitSeat, 1.0, 50, 0, 300);
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1].Pos, 15); // tick 5 at 5 * 6 * 0.5
    EXPECT_EQ(s[0].Extra, 8);
    EXPECT_EQ(s[0].Label, 0);
    // The entry at index 10 is tick 50, because only every fifth is drawn. It sits at 50 * 6 * 0.5
    // = 150 pixels, and its label is again the tick number divided by ten.
    EXPECT_EQ(s[10].Label, 5);

    // Foot and yard follow the seat scale factor; 25 % draws every tenth tick.
    auto f = DesignRulerTicks(TQVUnit::qvUnitFoot, 2.0, 100, 0, 100);
    // 6.096 is rounded to the nearest pixel; below, 22.86 becomes 23 in the same way.
    EXPECT_EQ(f[1].Pos, 6); // 3.048 * 2
    auto y = DesignRulerTicks(TQVUnit::qvUnitYard, 1.0, 25, 0, 400);
    ASSERT_GE(y.size(), 2u);
    EXPECT_EQ(y[1].Pos, 23); // tick 10 at 10 * 9.144 * 0.25
    // Tick 10 would carry a label at 100 %, but at 25 % the labels are set further apart.
    EXPECT_EQ(y[1].Label, -1);
    EXPECT_EQ(y[0].Label, 0);

    // A unit the box never offers rules as metres.
    auto px = DesignRulerTicks(TQVUnit::qvUnitPixel, 1.0, 100, 0, 200);
    EXPECT_EQ(px.size(), m.size());
}

TEST_F(DesignerPane, UnitBoxCyclesThroughTheFourUnits)
{
    // Starting from the last unit of the cycle makes the first click wrap round to metres.
    Pane->SetRulerUnit(TQVUnit::qvUnitSeat);
    std::vector<TQVUnit> seen;
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(Pane->UnitBox(), Qt::LeftButton);
        seen.push_back(Pane->RulerUnit());
    }
    EXPECT_EQ(seen, (std::vector<TQVUnit>{TQVUnit::qvUnitMeter, TQVUnit::qvUnitFoot, TQVUnit::qvUnitYard,
                                          TQVUnit::qvUnitSeat}));
    // The inch is not among the four units, so a click from there starts the cycle again at
    // metres.
    Pane->SetRulerUnit(TQVUnit::qvUnitInch);
    QTest::mouseClick(Pane->UnitBox(), Qt::LeftButton);
    EXPECT_EQ(Pane->RulerUnit(), TQVUnit::qvUnitMeter);
}

TEST_F(DesignerPane, HelpLineFromTheRulerLandsOnlyInsideTheCanvas)
{
    Pane->SetEZoomFactor(100);
    QWidget* ruler = Pane->HorzRuler();
    QWidget* canvas = Pane->Canvas();
    // The press starts the pull. Both releases in this test happen at a point on the ruler, so it
    // is the last RulerMoved position that decides whether a line is made.
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(20, 5));
    // RulerMoved takes screen coordinates, because the mouse is held by the ruler while it moves
    // over the canvas.
    const QPoint inCanvas = canvas->mapToGlobal(QPoint(30, 120));
    Pane->RulerMoved(true, inCanvas);
    EXPECT_EQ(Pane->Canvas()->HorzHelpLinePos(), 120);
    // The flag is already set while the line is still being pulled, before the release.
    EXPECT_TRUE(Modified);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(20, 5));
    THelpLines* lines = Pane->Tree()->GetHelpLines();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->Count(), 1u);
    // Once the line belongs to the tree, the canvas drops its preview, and -1 means that none is
    // shown.
    EXPECT_EQ(Pane->Canvas()->HorzHelpLinePos(), -1);

    // Pulled back out of the canvas: no line.
    QTest::mousePress(Pane->VertRuler(), Qt::LeftButton, {}, QPoint(5, 20));
    Pane->RulerMoved(false, canvas->mapToGlobal(QPoint(50, 50)));
    // This last position is on the ruler again, so the release adds nothing and the count stays at
    // the one line from before.
    Pane->RulerMoved(false, Pane->VertRuler()->mapToGlobal(QPoint(5, 20)));
    QTest::mouseRelease(Pane->VertRuler(), Qt::LeftButton, {}, QPoint(5, 20));
    EXPECT_EQ(lines->Count(), 1u);
}

// ---- status and properties ----

TEST_F(DesignerPane, StatusBarShowsSeatsAndTheSelectionInTheRulerUnit)
{
    TQV_Object* s = AddShape(100, 50, 200, 60);
    Pane->SetRulerUnit(TQVUnit::qvUnitMeter);
    Select(s);
    Pane->UpdateStatusBar();
    // A plain shape is no seat, so the seat count stays at 0.
    EXPECT_EQ(Pane->StatusText(1).toStdString(), "0");
    // A metre is 100 world units here: 100 and 50 give 1.0 and 0.5, and the size of 200 by 60
    // gives 2.0 and 0.6.
    EXPECT_EQ(Pane->StatusText(2).toStdString(), "(1.0; 0.5) [m]");
    EXPECT_EQ(Pane->StatusText(3).toStdString(), "(2.0; 0.6) [m]");
    Pane->SetRulerUnit(TQVUnit::qvUnitSeat);
    Pane->UpdateStatusBar();
    // With the seat as ruler unit the same place is given in plain world units and labelled as
    // pixels.
    EXPECT_EQ(Pane->StatusText(2).toStdString(), "(100; 50) [px]");
}

TEST_F(DesignerPane, PropertyBarFollowsAndChangesTheOneShape)
{
    auto* s = static_cast<TQV_SegmentObject*>(AddShape(0, 0));
    Modified = false;
    Select(s);
    Pane->UpdateActions();
    EXPECT_TRUE(Pane->FindAction("SEL_FILLCOLOR")->isEnabled());
    Pane->FillColorPicker()->SetActiveGPColor(0xFF00FF00);
    // Setting the colour alone reports nothing, so the picker's change callback is called by hand
    // to act as the user's choice.
    Pane->FillColorPicker()->OnChanged();
    EXPECT_EQ(s->GetFillColor(), 0xFF00FF00u);
    // The picked colour is also kept on the canvas as the one for new shapes.
    EXPECT_EQ(Pane->Canvas()->FCurrentFillColor, 0xFF00FF00u);
    EXPECT_TRUE(Modified);

    Pane->LineWidthBox()->setCurrentIndex(Pane->LineWidthBox()->findData(5));
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so it
    // is sent by hand.
    emit Pane->LineWidthBox()->activated(Pane->LineWidthBox()->currentIndex());
    EXPECT_EQ(s->GetLineWidth(), 5);

    // A table is no shape: colours are off; a rotatable object shows its angle.
    TQV_Object* t = AddTable();
    Select(t);
    Pane->UpdateActions();
    EXPECT_FALSE(Pane->FindAction("SEL_FILLCOLOR")->isEnabled());
    // Cleared again, since the colour change above has already set it and would hide a missing
    // change from the turn.
    Modified = false;
    Pane->AngleEdit()->setValue(45); // as the spin arrows do: the box never had the focus
    EXPECT_EQ(t->GetAngle(), 45);
    EXPECT_TRUE(Modified) << "a turn is a change";
}

// Ungrouping a turned group leaves its members' turns beyond 359 (300 + 90): the
// property bar shows 30, and stepping from there turns the shape to 29.
TEST_F(DesignerPane, PropertyBarShowsTheTurnOfAnUngroupedShape)
{
    TQV_Object* a = AddShape(0, 0);
    a->SetAngle(300);
    Select(a);
    // The false keeps the first shape selected, so the group command gets both.
    Select(AddShape(100, 0), false);
    Run("GROUP_SEGMENTS");
    ASSERT_EQ(Pane->Tree()->GetChildCount(), 1);
    Pane->Tree()->GetChild(0)->SetAngle(90);
    Run("UNGROUP_SEGMENTS");
    Select(a);
    Pane->UpdateActions();
    EXPECT_EQ(Pane->AngleEdit()->value(), 30);
    Pane->AngleEdit()->stepDown();
    // The stored angle may lie outside 0 to 359, so it is brought into that range before
    // comparing.
    EXPECT_EQ(NormalizeAngle(a->GetAngle()), 29);
}

TEST_F(DesignerPane, GraphPropertiesKeepOldValuesForBadNumbersAndSizesBelowOne)
{
    TQV_Object* s = AddShape(10, 20, 60, 40);
    Select(s);
    // Plays the user in the properties dialog: the fields arrive filled with the present values,
    // and returning true accepts the edited ones.
    MainForm.OnPrompt = [](TGenericDataSet& ds) {
        EXPECT_EQ(ds.GetField("XPOS"), "10");
        EXPECT_EQ(ds.GetField("WIDTH"), "60");
        ds.SetField("XPOS", "35");
        ds.SetField("YPOS", "abc");
        ds.SetField("WIDTH", "0");
        ds.SetField("HEIGHT", "-5");
        return true;
    };
    Run("GRAPH_PROPERTIES");
    EXPECT_EQ(MainForm.Forms, std::vector<std::string>{"OBJ_PROP"});
    // Each field is judged by itself. X takes 35, "abc" leaves Y at 20, and 0 and -5 are no valid
    // sizes, so 60 and 40 stay.
    EXPECT_EQ(s->FRect, (TQVRect{35, 20, 60, 40}));
    EXPECT_TRUE(Modified);
}

TEST_F(DesignerPane, GraphPropertiesKeepValuesWithinTheWorld)
{
    constexpr int32_t M = kMaxWorldUnits;
    TQV_Object* s = AddShape(10, 20, 60, 40);
    Select(s);
    struct Case {
        const char *x, *y, *w, *h;
        TQVRect want;
    };
    // Numbers beyond the world are cut to its limit and not refused, so even the ends of the
    // 32-bit range give plus or minus M. In the last case 12,5 rounds up to 13 and 1.234,4 down to
    // 1234.
    const Case cases[] = {{"2147483647", "-2147483648", "2147483647", "2147483647", {M, -M, M, M}},
                          {"-10000001", "10000000", "10000001", "1", {-M, M, M, 1}},
                          // Typed in German: grouping and a decimal comma.
                          {"5.000", "-3", "12,5", "1.234,4", {5000, -3, 13, 1234}}};
    // The default locale holds for the whole process. Plain digits read the same in German, so it
    // can stay set for every case.
    QLocale::setDefault(QLocale("de_DE"));
    for (const Case& c : cases) {
        MainForm.OnPrompt = [&c](TGenericDataSet& ds) {
            ds.SetField("XPOS", c.x);
            ds.SetField("YPOS", c.y);
            ds.SetField("WIDTH", c.w);
            ds.SetField("HEIGHT", c.h);
            return true;
        };
        Run("GRAPH_PROPERTIES");
        EXPECT_EQ(s->FRect, c.want) << c.x;
        // The pane must still be able to paint itself with a shape of the largest size at the edge
        // of the world.
        EXPECT_FALSE(Pane->grab().isNull());
    }
    // Put back, or the tests that follow would read and write their numbers in German.
    QLocale::setDefault(QLocale::c());
}

// ---- property and status bars ----

TEST_F(DesignerPane, PaintBoxesShowTheirActionsPicturesGreyedWhileDisabled)
{
    for (const char* name : {"FillColorPaintBox", "RotatePaintBox", "LineColorPaintBox", "LineWidthPaintBox"}) {
        auto* box = Pane->findChild<TActionPaintBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_FALSE(box->Action()->icon().isNull()) << name;
    }
    auto* fill = Pane->findChild<TActionPaintBox*>("FillColorPaintBox");
    // The box is painted on the main form's bar colour, so pixels of any other colour must belong
    // to the picture.
    const QRgb background = MainForm.BarColour.rgb();
    auto iconPixels = [&] {
        const QImage img = fill->grab().toImage();
        std::vector<QRgb> out;
        // Looks at the 16 by 16 pixels inside a margin of two, so that a frame round the box is
        // not taken for the picture.
        for (int y = 2; y < 18; ++y)
            for (int x = 2; x < 18; ++x)
                if (img.pixel(x, y) != background)
                    out.push_back(img.pixel(x, y));
        return out;
    };
    // Nothing selected: the colours apply to new shapes, so the box is live and coloured.
    Pane->UpdateActions();
    ASSERT_TRUE(fill->Action()->isEnabled());
    const std::vector<QRgb> live = iconPixels();
    ASSERT_FALSE(live.empty());
    EXPECT_FALSE(std::all_of(live.begin(), live.end(), isGrey));
    // A table has no colours of its own: the box greys.
    Select(AddTable());
    Pane->UpdateActions();
    ASSERT_FALSE(fill->Action()->isEnabled());
    const std::vector<QRgb> greyed = iconPixels();
    // all_of is true for an empty list, so without this check a box that paints nothing would pass
    // as grey.
    ASSERT_FALSE(greyed.empty());
    EXPECT_TRUE(std::all_of(greyed.begin(), greyed.end(), isGrey));
}

TEST_F(DesignerPane, LineWidthsAreDrawnAsBars)
{
    QComboBox* box = Pane->LineWidthBox();
    struct TCase {
        int Width;
        int Rows;
    };
    // A width of 0 draws no black row at all, and otherwise the bar is exactly as many rows high
    // as its width.
    for (const TCase c : {TCase{0, 0}, TCase{1, 1}, TCase{4, 4}, TCase{16, 16}}) {
        const int row = box->findData(c.Width);
        ASSERT_GE(row, 0) << c.Width;
        QImage img(80, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The painter has to be destroyed before the image is read, hence the block of its
            // own.
            QPainter p(&img);
            QStyleOptionViewItem opt;
            opt.rect = img.rect();
            // A white base keeps the background of the row from being counted as bar.
            opt.palette.setColor(QPalette::Base, Qt::white);
            box->view()->itemDelegate()->paint(&p, opt, box->model()->index(row, 0));
        }
        EXPECT_EQ(blackRows(img), c.Rows) << c.Width;
        if (c.Rows > 0) {
            // Inset by two pixels at either end.
            int y = 0;
            // Finds the top row of the bar in a middle column. The height check comes first, so a
            // missing bar does not lead to reading outside the image.
            while (y < img.height() && (img.pixel(40, y) & 0xFFFFFF) != 0)
                ++y;
            EXPECT_NE(img.pixel(1, y) & 0xFFFFFF, 0u) << c.Width;
            EXPECT_EQ(img.pixel(2, y) & 0xFFFFFF, 0u) << c.Width;
            EXPECT_EQ(img.pixel(77, y) & 0xFFFFFF, 0u) << c.Width;
            EXPECT_NE(img.pixel(78, y) & 0xFFFFFF, 0u) << c.Width;
        }
    }
    // The closed box shows the chosen width the same way.
    box->setCurrentIndex(box->findData(6));
    // Six rows in all also means that neither a frame nor a text in the closed box is drawn in
    // pure black.
    EXPECT_EQ(blackRows(box->grab().toImage()), 6);
}

TEST_F(DesignerPane, StatusPanelsCarryTheirPicturesAndBarsTheToolbarColour)
{
    MainForm.StatusImages.clear();
    const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        QImage img(12, 12, QImage::Format_ARGB32);
        img.fill(colours[i]);
        // Pictures 6, 7 and 8 belong to status panels 1, 2 and 3; panel 0 has none in this test.
        MainForm.StatusImages[6 + i] = img;
    }
    // The pictures are taken when the pane is made.
    Pane = std::make_unique<TTableEditorView>();
    Pane->SetModifiedFlag(&Modified);
    Pane->resize(800, 600);
    Pane->show();
    AddTable();
    Pane->UpdateStatusBar();
    for (int i = 1; i <= 3; ++i) {
        auto* panel = Pane->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr);
        const QImage shot = panel->grab().toImage();
        bool found = false;
        // Walks along the middle row, as the exact left margin of the picture does not matter. The
        // test pictures are plain colours, so one matching pixel is enough.
        for (int x = 0; x < 16 && !found; ++x)
            found = shot.pixelColor(x, shot.height() / 2) == colours[i - 1];
        EXPECT_TRUE(found) << "panel " << i;
    }
    EXPECT_EQ(Pane->StatusText(1).toStdString(), "4");
    // The bars and panels wear the main window's tool-bar colour.
    auto* left = Pane->findChild<QWidget*>(QStringLiteral("LeftToolbar"));
    ASSERT_NE(left, nullptr);
    const QImage bar = left->grab().toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 3), MainForm.BarColour);
    const QImage panel0 = Pane->findChild<QLabel*>(QStringLiteral("StatusPanel0"))->grab().toImage();
    EXPECT_EQ(panel0.pixelColor(panel0.width() / 2, panel0.height() / 2), MainForm.BarColour);
}

TEST_F(DesignerPane, ContextClicksOnTheCanvasAndBesideItOpenTheCanvasMenu)
{
    TQV_Object* s = AddShape(0, 0, 60, 40);
    // Fits the canvas to the shape, so that the click at 10,10 falls on it.
    Pane->FitSize();
    QMenu* menu = Pane->ContextMenu();
    // sendEvent delivers the event before it returns, so the menu can be checked directly after
    // the click.
    auto click = [](QWidget* w, QPoint p) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, p, w->mapToGlobal(p));
        QApplication::sendEvent(w, &e);
    };
    click(Pane->Canvas(), QPoint(10, 10));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(Pane->Canvas()->ContextMenuObject(), s);
    menu->hide();

    // Where the scroll box shows no canvas, the click is taken as the canvas would take it.
    Pane->Canvas()->resize(100, 100);
    QWidget* viewport = Pane->ScrollBox()->viewport();
    ASSERT_GT(viewport->width(), 300);
    click(viewport, QPoint(300, 50));
    EXPECT_TRUE(menu->isVisible());
    // No object lies there, so the one remembered from the first click must be gone too, or the
    // menu would act on it.
    EXPECT_EQ(Pane->Canvas()->ContextMenuObject(), nullptr);
    menu->hide();

    // The status bar is no place for it.
    click(Pane->findChild<QLabel*>(QStringLiteral("StatusPanel0")), QPoint(5, 5));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(DesignerPane, DragNearAnEdgeScrollsAfterTheStartDelayUntilTheDragEnds)
{
    // At 200 % a shape at 3000 lies some 6000 pixels out, far beyond the 800 pixel pane, which
    // gives the scroll bars a range.
    Pane->SetEZoomFactor(200);
    AddShape(3000, 3000);
    Pane->FitSize();
    // The scroll range is only brought up to date when the pending layout events have run.
    QApplication::processEvents();
    QScrollBar* h = Pane->ScrollBox()->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    // The drag carries no object, so nothing is added to the design and only the scrolling is
    // tested.
    auto payload = std::make_shared<TGroupDragObject>(nullptr, dsSegmentLibrary);
    const uint64_t token = StartDrag(payload);
    QMimeData mime;
    mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
    QWidget* viewport = Pane->ScrollBox()->viewport();
    auto dragAt = [&](QPoint inViewport) {
        // The drag event goes to the canvas, which shifts under the viewport as it scrolls.
        // Mapping at each call keeps the point fixed to the visible edge.
        const QPoint onCanvas = Pane->Canvas()->mapFrom(viewport, inViewport);
        QDragMoveEvent e(onCanvas, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Pane->Canvas(), &e);
    };
    const int y = viewport->height() / 2;
    {
        QDragEnterEvent enter(Pane->Canvas()->mapFrom(viewport, QPoint(viewport->width() / 2, y)), Qt::MoveAction,
                              &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Pane->Canvas(), &enter);
    }
    dragAt(QPoint(viewport->width() / 2, y));
    EXPECT_FALSE(Pane->AutoScrolling());
    // Ten pixels from the right edge is inside the scrolling zone, while the middle used before is
    // not.
    dragAt(QPoint(viewport->width() - 10, y));
    ASSERT_TRUE(Pane->AutoScrolling());
    // Ten ticks of start delay, then a line per tick.
    for (int i = 0; i < 10; ++i)
        Pane->AutoScrollTick();
    EXPECT_EQ(h->value(), 0);
    Pane->AutoScrollTick();
    // The eleventh tick is the first that moves, by a single step.
    EXPECT_EQ(h->value(), h->singleStep());
    Pane->AutoScrollTick();
    EXPECT_EQ(h->value(), 2 * h->singleStep());

    // Back inside: the timer stops.
    dragAt(QPoint(viewport->width() / 2, y));
    EXPECT_FALSE(Pane->AutoScrolling());
    // At the left edge of a scrolled box it scrolls back; the drag's end stops it.
    dragAt(QPoint(8, y));
    ASSERT_TRUE(Pane->AutoScrolling());
    EndDrag(token);
    payload.reset();
    // The tick itself finds that the drag has ended: it stops the timer and does not scroll, so
    // the value stays at two steps.
    Pane->AutoScrollTick();
    EXPECT_FALSE(Pane->AutoScrolling());
    EXPECT_EQ(h->value(), 2 * h->singleStep());
}

TEST_F(DesignerPane, DragsOutliveTheSegmentsTheyBroughtAndOtherProcessesAreRefused)
{
    // Stands for an entry of the library: owned by the test and not part of the design, it must
    // outlive both drags.
    std::unique_ptr<TQV_SegmentObject> libraryObject =
        TQV_SegmentObject::CreateShape(0, 0, 60, 40, sdtFillRect, 0xFFFFFFFF, 0xFF000000, 1);
    TQV_TableViewControl* canvas = Pane->Canvas();
    // Sends the enter and then one move, and returns whether the canvas accepted the move.
    auto dragOver = [&](const std::string& mimeText, QPoint p) {
        QMimeData mime;
        mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(mimeText));
        QDragEnterEvent enter(p, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &enter);
        QDragMoveEvent move(p, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &move);
        return move.isAccepted();
    };
    // Each way of freeing the copy a drag brought in leaves the drag holding nothing.
    const std::vector<std::function<void()>> frees = {[&] { Run("TE_REMOVESEGMENT"); }, [&] { Pane->NewTable(); }};
    for (const auto& freeIt : frees) {
        auto payload = std::make_shared<TGroupDragObject>(libraryObject.get(), dsSegmentLibrary);
        const uint64_t token = StartDrag(payload);
        const std::string text = EncodeDragMime(*payload, token);
        ASSERT_TRUE(dragOver(text, QPoint(40, 40)));
        // After the enter the drag no longer holds the library's object but a copy that belongs to
        // the design tree.
        TQV_Object* copy = payload->GetDraggedGroup();
        ASSERT_NE(copy, libraryObject.get());
        ASSERT_EQ(copy->GetParent(), Pane->Tree());
        freeIt();
        EXPECT_EQ(Pane->Tree()->GetChildCount(), 0);
        // The payload outlives the copy, so it has to let go of it, or the next move would use a
        // deleted object.
        EXPECT_EQ(payload->GetDraggedGroup(), nullptr);
        dragOver(text, QPoint(60, 60)); // nothing left to move
        EndDrag(token);
    }
    // A drag of another process names a token this one never gave out.
    const std::string foreign = "room-object;" + std::to_string(::getpid() + 1) + ";1";
    EXPECT_FALSE(dragOver(foreign, QPoint(40, 40)));
    EXPECT_EQ(Pane->Tree()->GetChildCount(), 0);
}

// ---- structure ----

TEST_F(DesignerPane, GroupUngroupConvertAndRemove)
{
    TQV_Object* a = AddShape(0, 0);
    TQV_Object* b = AddShape(100, 0);
    Select(a);
    Select(b, false);
    Run("GROUP_SEGMENTS");
    ASSERT_EQ(Pane->Tree()->GetChildCount(), 1);
    auto* g = dynamic_cast<TQV_TEObjectGroup*>(Pane->Tree()->GetChild(0));
    ASSERT_NE(g, nullptr);
    // The new group takes over the selection from its members, so a next command acts on the
    // group.
    EXPECT_EQ(Pane->Canvas()->SelectedObjects(), TQV_ObjectList{g});
    Run("UNGROUP_SEGMENTS");
    EXPECT_EQ(Pane->Tree()->GetChildCount(), 2);
    EXPECT_EQ(Pane->Canvas()->SelectionCount(), 0);

    TQV_Object* table = AddTable();
    Select(table);
    Run("CONVERT_TO_SEGMENTS");
    // Two shapes are there already, so more than three children means that the table broke up into
    // at least two segments.
    EXPECT_GT(Pane->Tree()->GetChildCount(), 3);
    for (int32_t i = 0; i < Pane->Tree()->GetChildCount(); ++i)
        EXPECT_EQ(dynamic_cast<TQV_Table*>(Pane->Tree()->GetChild(i)), nullptr);
    // The conversion may change the objects but not the seats: the four of the table are still
    // counted.
    EXPECT_EQ(Pane->SeatCount(), 4);

    Select(Pane->Tree()->GetChild(0));
    const int32_t before = Pane->Tree()->GetChildCount();
    Run("TE_REMOVESEGMENT");
    EXPECT_EQ(Pane->Tree()->GetChildCount(), before - 1);
    EXPECT_EQ(Pane->Canvas()->SelectionCount(), 0);
}

TEST_F(DesignerPane, DeleteKeyRemovesAndTheCanvasForgetsTheRemoved)
{
    TQV_Object* a = AddShape(0, 0);
    Select(a);
    Pane->Canvas()->setFocus();
    // The key goes to the canvas itself, so this covers its own key handling and not just the
    // remove command.
    QTest::keyClick(Pane->Canvas(), Qt::Key_Delete);
    EXPECT_EQ(Pane->Tree()->GetChildCount(), 0);
    // Selection, edit object and menu object all refer to objects in the tree, and each would be
    // left pointing at deleted memory if it kept the shape.
    EXPECT_EQ(Pane->Canvas()->SelectionCount(), 0);
    EXPECT_EQ(Pane->Canvas()->EditObject(), nullptr);
    EXPECT_EQ(Pane->Canvas()->ContextMenuObject(), nullptr);
}

// ---- saving ----

TEST_F(DesignerPane, SaveAsTableAddsAUserTableWritesTheFileAndClearsTheFlag)
{
    AddShape(0, 0);
    Modified = true;
    // The answer for the next name prompt; its first value says whether the dialog was accepted.
    MainForm.Prompts.Answers.push_back({true, "Bar table", "High", "For standing"});
    ASSERT_TRUE(Pane->SaveAsTable());
    EXPECT_FALSE(Modified);
    ASSERT_NE(Pane->ELoadedTableObject(), nullptr);
    EXPECT_EQ(Pane->ELoadedTableObject()->GetObjectName(), "Bar table");
    EXPECT_TRUE(Pane->ELoadedTableObject()->IsUserObject());
    EXPECT_EQ(Pane->ELoadedTableObject()->FCategory, "OWN_TABLES");
    const std::string file = GetUserConfigPath("user_objects.xml");
    // The output is exactly "ok" only if xmllint reports nothing, as its messages are joined into
    // the output and echo runs only after success.
    EXPECT_EQ(RunCommand("xmllint --noout '" + file + "' 2>&1 && echo ok"), "ok\n");
    EXPECT_NE(slurp(file).find("Bar table"), std::string::npos);

    // Saving again replaces the loaded object without asking.
    Modified = true;
    ASSERT_TRUE(Pane->SaveTable());
    // Still the one prompt from SaveAsTable, so the second save did not ask.
    EXPECT_EQ(MainForm.Prompts.Asked.size(), 1u);
    EXPECT_EQ(Library.Count(), 1);
    // The loaded object has to be the entry now in the library, as a pointer to a replaced one
    // would be left dangling.
    EXPECT_EQ(Pane->ELoadedTableObject(), Library.GetObject(0));
    EXPECT_FALSE(Modified);
}

TEST_F(DesignerPane, RefusedOrCancelledSavesKeepTheFlagAndTheLoadedObject)
{
    // A loaded object to keep.
    AddShape(0, 0);
    MainForm.Prompts.Answers.push_back({true, "Mine", "", ""});
    ASSERT_TRUE(Pane->SaveAsTable());
    // Kept to show that the failing saves below do not exchange the loaded object.
    TQV_Object* loaded = Pane->ELoadedTableObject();

    // A design holding a table: every path refuses.
    AddTable();
    // The three save commands share one signature, so they run through pointers to members. The
    // flag is set anew each time, so that no command relies on the state left by the one before.
    for (auto save : {&TTableEditorView::SaveAsTable, &TTableEditorView::SaveTableAs, &TTableEditorView::SaveTable}) {
        Modified = true;
        EXPECT_FALSE((Pane.get()->*save)());
        EXPECT_TRUE(Modified);
        EXPECT_EQ(Pane->ELoadedTableObject(), loaded);
    }
    EXPECT_EQ(Library.Count(), 1);

    // A cancelled name dialog.
    Pane->Tree()->RemoveChild(Pane->Tree()->GetChild(Pane->Tree()->GetChildCount() - 1)).reset();
    MainForm.Prompts.Answers.push_back({false, "", "", ""});
    Modified = true;
    EXPECT_FALSE(Pane->SaveAsTable());
    EXPECT_TRUE(Modified);
    EXPECT_EQ(Pane->ELoadedTableObject(), loaded);
    EXPECT_EQ(Library.Count(), 1);
}

TEST_F(DesignerPane, AFolderThatCannotBeWrittenChangesNothing)
{
    AddShape(0, 0);
    Modified = true;
    // A folder where the probe file would go: nothing can be made there.
    std::filesystem::create_directories(GetUserConfigPath("user_objects.xml.probe"));
    MainForm.Prompts.Answers.push_back({true, "Never", "", ""});
    EXPECT_FALSE(Pane->SaveAsTable());
    EXPECT_TRUE(Modified);
    EXPECT_EQ(Pane->ELoadedTableObject(), nullptr);
    EXPECT_EQ(Library.Count(), 0);
    // The user is told once, even though the save stops before the library file is written.
    EXPECT_EQ(MainForm.Errors.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(GetUserConfigPath("user_objects.xml")));

    // The write itself failing (a folder where the library file goes): the new entry
    // goes again.
    std::filesystem::remove_all(GetUserConfigPath("user_objects.xml.probe"));
    // The probe can succeed now, but a file cannot take the place of a folder, so the failure
    // comes later, after the entry was added.
    std::filesystem::create_directories(GetUserConfigPath("user_objects.xml"));
    EXPECT_FALSE(Pane->SaveAsTable());
    EXPECT_TRUE(Modified);
    EXPECT_EQ(Pane->ELoadedTableObject(), nullptr);
    EXPECT_EQ(Library.Count(), 0);
    EXPECT_EQ(MainForm.Errors.size(), 2u);
}

TEST_F(DesignerPane, SelectionSavedAsObjectsFileReadsBackThroughTheRoomReader)
{
    TQV_Object* a = AddShape(100, 100);
    TQV_Object* b = AddShape(200, 150);
    // Not selected, so it must not appear in the file: the group read back has two children and
    // not three.
    AddShape(400, 400);
    Select(a);
    Select(b, false);
    const std::string file = qv::Testing::TempPath("selection.qvo");
    // The path the fake save dialog will answer with.
    MainForm.SaveAs = file;
    ASSERT_TRUE(Pane->SaveSelection());
    // Only the beginning of the dialog request is fixed: the filter and the extension.
    EXPECT_EQ(MainForm.SaveDialogs.front().rfind("Quorvel Objects (*.qvo)|*.qvo|qvo|", 0), 0u);
    // The folder of the chosen file is remembered in the settings.
    EXPECT_EQ(MainForm.Settings["QVO_DATADIR"], std::filesystem::path(file).parent_path().string());
    // The design is unchanged.
    EXPECT_EQ(a->FRect.X, 100);
    EXPECT_EQ(b->FRect.Y, 150);
    EXPECT_EQ(Pane->Tree()->GetChildCount(), 3);

    EXPECT_EQ(RunCommand("xmllint --noout '" + file + "' 2>&1 && echo ok"), "ok\n");
    TQV_TEGroup room;
    TQV_ObjectList read = PasteXMLIntoGroupUTF8(room, slurp(file));
    ASSERT_EQ(read.size(), 1u);
    auto* g = dynamic_cast<TQV_ObjectGroup*>(read.front());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetChildCount(), 2);
    // The file holds the group at the origin: the selection began at 100,100 in the design, yet
    // only the distances inside it are kept.
    EXPECT_EQ(g->FRect.X, 0);
    EXPECT_EQ(g->FRect.Y, 0);
    std::filesystem::remove(file);
}

// Shapes placed left of or above the origin (through Properties) stay there when the
// selection is saved, and the file keeps their distances.
TEST_F(DesignerPane, SavingASelectionLeavesShapesAtNegativePlacesWhereTheyAre)
{
    struct Case {
        TQVPoint A, B;
    };
    // In the first case the distance is 200 - (-50) = 250 across and 150 - (-30) = 180 down. The
    // second puts both shapes left of the origin with b further out, and the third has an offset
    // of a single unit.
    const Case cases[] = {{{-50, -30}, {200, 150}}, {{-50, 40}, {-300, -7}}, {{0, -1}, {10, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.A.X) + "," + std::to_string(c.A.Y));
        TQV_Object* a = AddShape(100, 100);
        TQV_Object* b = AddShape(c.B.X, c.B.Y);
        Select(a);
        // Moves the shape through the dialog as a user would. Fields that are not set keep their
        // value, so the size stays as it was.
        MainForm.OnPrompt = [&c](TGenericDataSet& ds) {
            ds.SetField("XPOS", std::to_string(c.A.X));
            ds.SetField("YPOS", std::to_string(c.A.Y));
            return true;
        };
        Run("GRAPH_PROPERTIES");
        ASSERT_EQ(a->FRect.X, c.A.X);
        ASSERT_EQ(a->FRect.Y, c.A.Y);
        // Added only now, because the properties above are meant for the one shape alone.
        Select(b, false);
        const std::string file = qv::Testing::TempPath("negative.qvo");
        MainForm.SaveAs = file;
        ASSERT_TRUE(Pane->SaveSelection());
        EXPECT_EQ(a->FRect.X, c.A.X);
        EXPECT_EQ(a->FRect.Y, c.A.Y);
        EXPECT_EQ(b->FRect.X, c.B.X);
        EXPECT_EQ(b->FRect.Y, c.B.Y);
        TQV_TEGroup room;
        const TQV_ObjectList read = PasteXMLIntoGroupUTF8(room, slurp(file));
        // Removed before the ASSERTs, which would leave the test and the file behind.
        std::filesystem::remove(file);
        ASSERT_EQ(read.size(), 1u);
        ASSERT_EQ(read.front()->GetChildCount(), 2);
        // The group is shifted on saving, so only the difference between its two children can be
        // compared with the design.
        const TQVRect ra = read.front()->GetChild(0)->FRect, rb = read.front()->GetChild(1)->FRect;
        EXPECT_EQ(rb.X - ra.X, c.B.X - c.A.X);
        EXPECT_EQ(rb.Y - ra.Y, c.B.Y - c.A.Y);
        // Empties the design, so the next case starts without the shapes of this one.
        Pane->NewTable();
    }
}

// Another user of a shared folder planted links at the names a save might write beside
// the chosen file: the selection is saved, the links' target stays as it was.
TEST_F(DesignerPane, SavingASelectionNeverWritesThroughAPlantedLink)
{
    Select(AddShape(100, 100));
    const std::string file = qv::Testing::TempPath("round.qvo");
    const std::string thesis = qv::Testing::TempPath("thesis.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // links are made.
    std::ofstream(thesis, std::ios::binary | std::ios::trunc) << "my thesis\n";
    const std::vector<std::string> planted = {file + ".tmp", file + ".probe", file + ".part", file + ".new"};
    for (const std::string& link : planted) {
        // create_symlink throws if the name is already taken, for instance after an interrupted
        // run.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(thesis, link);
    }
    MainForm.SaveAs = file;
    ASSERT_TRUE(Pane->SaveSelection());
    EXPECT_EQ(slurp(thesis), "my thesis\n");
    // The result has to be a file of its own. If a link had been renamed into place, reading it
    // would show the text of its target.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_NE(slurp(file).find("<object-group"), std::string::npos);
    // remove deletes the link itself and not the file it leads to, so the target is removed
    // separately below.
    for (const std::string& link : planted)
        std::filesystem::remove(link);
    std::filesystem::remove(file);
    std::filesystem::remove(thesis);
}

TEST_F(DesignerPane, ASavedSegmentGroupLoadsAsDesignerGroupsNumberingOn)
{
    TQV_ObjectList seats;
    // Three seats side by side, each 60 wide, built by hand since AddShape makes only plain
    // shapes.
    for (int32_t x : {0, 60, 120}) {
        auto seg = std::make_unique<TQV_SegmentObject>(TQVRect{x, 0, 60, 60});
        seg->FSegmenttype = ts_TS;
        seg->FDrawType = sdtImage;
        seats.push_back(Pane->Tree()->AddChild(std::move(seg)));
    }
    TQV_Object* group = Pane->Canvas()->Group(seats);
    ASSERT_NE(group, nullptr);
    Select(group);
    const std::string file = qv::Testing::TempPath("segments.qvo");
    MainForm.SaveAs = file;
    ASSERT_TRUE(Pane->SaveSelection());

    // Reads the file into the design it came from, so the original group and the one from the file
    // are numbered together.
    const TQV_ObjectList read = PasteXMLIntoGroupUTF8(*Pane->Tree(), slurp(file));
    std::filesystem::remove(file);
    ASSERT_EQ(read.size(), 1u);
    // The counter is passed by reference and carried through the groups. Starting at 0 makes the
    // first seat number 1, and the read group continues after 3 with 4.
    int32_t counter = 0;
    Pane->Tree()->RenumSeats(counter);
    std::vector<int32_t> numbers;
    // A std::function and not auto, because the lambda has to call itself to reach the seats
    // inside groups.
    std::function<void(TQV_Object&)> walk = [&](TQV_Object& o) {
        for (int32_t i = 0; i < o.GetChildCount(); ++i) {
            TQV_Object* c = o.GetChild(i);
            if (auto* g = dynamic_cast<TQV_ObjectGroup*>(c))
                EXPECT_NE(dynamic_cast<TQV_TEObjectGroup*>(g), nullptr) << "every group read is a designer group";
            if (auto* s = dynamic_cast<TQV_SegmentObject*>(c); s && s->IsSeat())
                numbers.push_back(s->FSeatIdx);
            walk(*c);
        }
    };
    walk(*Pane->Tree());
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DesignerPane, NewTableStartsEmptyAndLoadTableTakesCopiesOfTheSegments)
{
    TQV_Object* a = AddShape(0, 0);
    Select(a);
    // The table stays owned by the test, as an entry would by the library; the pane gets only a
    // pointer to it.
    std::unique_ptr<TQV_Table> lib = TableFactory().CreateUTable(3, 2, 3, 1, "rctable2", false, false, 0, 0, false);
    Pane->NewTable();
    EXPECT_EQ(Pane->Tree()->GetChildCount(), 0);
    // Emptying the design has to clear the selection as well, as the selected shape no longer
    // exists.
    EXPECT_EQ(Pane->Canvas()->SelectionCount(), 0);
    EXPECT_FALSE(Modified);
    Pane->LoadTable(lib.get());
    EXPECT_GT(Pane->Tree()->GetChildCount(), 0);
    // Taking the table apart into segments keeps every seat.
    EXPECT_EQ(Pane->SeatCount(), lib->GetSeatCount());
    // Loading fills the design but is no change by the user, so there is nothing to save yet.
    EXPECT_FALSE(Modified);
    // Without a parent the library's table was not moved into the design, so later edits there
    // cannot reach it.
    EXPECT_EQ(lib->GetParent(), nullptr);
}

} // namespace
