// Room printing: the settings a dialog record gives, one sheet and tiled prints
// written to PDF and read back with poppler's tools, the settings dialog on the real
// form frame, and saving as PDF.

#include "shippedconfig.h"
#include "viewfixture.h"

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "forms/ui/dynframe.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/shapes.h"
#include "roomview/roomprint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// The main window's printing calls: a PDF printer, recorded dialogs.
class RecordingPrintHost : public IQVRoomPrintHost {
public:
    // Registers itself as the one host the printing code calls and takes itself out again in the
    // destructor, so each test has its own recorder and none is left registered after the fixture
    // has gone.
    RecordingPrintHost()
    {
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        SetSheet(QPageSize::A4, QPageLayout::Portrait);
        SetRoomPrintHost(this);
    }
    ~RecordingPrintHost() override { SetRoomPrintHost(nullptr); }
    // The 5 mm here belong to the printer's page layout and stand for edges it cannot print on.
    // They are separate from the ROOMPRT_MARGIN fields, and the sheet positions expected below
    // count with them: on A4 portrait the printable width is 210 - 2 * 5 = 200 mm.
    void SetSheet(QPageSize::PageSizeId size, QPageLayout::Orientation o)
    {
        FPrinter.setPageLayout(QPageLayout(QPageSize(size), o, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
    }
    TGenericDataSet& SystemData() override { return System; }
    TGenericDataSet& LocalData() override { return Local; }
    QPrinter& Printer() override { return FPrinter; }
    // Hands the printer to the test's hook, which changes its page layout in place, and then
    // reports acceptance. Without a hook it is an accepted dialog that changed nothing.
    bool PrinterSetup(QPrinter& printer) override
    {
        ++Setups;
        if (OnSetup)
            OnSetup(printer);
        return true;
    }
    // Stores the three arguments joined by "|" and answers with SaveAnswer. An empty SaveAnswer
    // plays the user cancelling the file dialog.
    bool SaveDialog(const std::string& filter, const std::string& ext, const std::string& dir,
                    std::string& file) override
    {
        SaveDialogs.push_back(filter + "|" + ext + "|" + dir);
        file = SaveAnswer;
        return !SaveAnswer.empty();
    }
    // The prompt id stands before the first colon; the tests cut the entry there to look up the
    // text the user would see.
    void ShowError(const std::string& id, const std::string& arg) override { Errors.push_back(id + ": " + arg); }

    TGenericDataSet System, Local;
    QPrinter FPrinter{QPrinter::HighResolution};
    int Setups = 0;
    std::function<void(QPrinter&)> OnSetup;
    std::vector<std::string> SaveDialogs;
    std::string SaveAnswer;
    std::vector<std::string> Errors;
};

std::string Sh(const std::string& cmd) { return qv::Testing::RunCommand(cmd); }

// Gives -1 when pdfinfo prints no page count, as for a file that is absent or unreadable, so a
// failed print cannot pass for a count of sheets.
int PdfPages(const std::string& file)
{
    const std::string out = Sh("pdfinfo '" + file + "' 2>/dev/null | sed -n 's/^Pages: *//p'");
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// At 100 dpi a pixel is 0.254 mm, so the tolerance of 0.8 mm in the checks below allows about
// three pixels for rounding and smoothed edges.
constexpr int kDpi = 100;
double PxToMM(int px) { return px * 25.4 / kDpi; }

// Page n of a PDF at kDpi.
QImage PdfPage(const std::string& file, int n)
{
    // The -singlefile option makes pdftoppm write exactly prefix.png with no page number added, so
    // the name to load is known beforehand. If rendering fails the image is null, BoxOf finds
    // nothing in it and the validity checks fail.
    const std::string prefix = file + ".page";
    Sh("pdftoppm -r " + std::to_string(kDpi) + " -f " + std::to_string(n) + " -l " + std::to_string(n) +
        " -singlefile -png '" + file + "' '" + prefix + "'");
    QImage img(QString::fromStdString(prefix + ".png"));
    fs::remove(prefix + ".png");
    // BoxOf reads the scan lines as QRgb values, which needs a format of 32 bits a pixel; the PNG
    // may load in another one.
    return img.convertToFormat(QImage::Format_RGB32);
}

// The bounding box (pixels) of the pixels the test picks.
QRect BoxOf(const QImage& img, const std::function<bool(QRgb)>& pick)
{
    // The box starts inside out, so the first picked pixel sets all four sides, and r stays -1
    // when nothing is picked.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (pick(line[x])) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    }
    // Right and bottom are the last picked pixels, not one past them. Pixels 39 to 41 give left 39
    // and right 41, so callers add 1 to right or bottom before turning an outer edge into
    // millimetres.
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

bool Black(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }
// Thin lines come out lighter than their pens: reddish, and any grey.
bool CutRed(QRgb c) { return qRed(c) > qGreen(c) + 40 && qRed(c) > qBlue(c) + 40; }
// Wants three equal channels, so coloured lines are left out, and a value under 230, so the white
// paper is too. Black counts as grey here.
bool AnyGrey(QRgb c) { return qRed(c) < 230 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

class RoomPrint : public RoomViewTest {
protected:
    // The base fixture comes first because it makes the room and view the helpers use. The forms
    // are registered through a static, once for the whole process, however many tests run.
    void SetUp() override
    {
        RoomViewTest::SetUp();
        SetUILanguage("en");
        static const bool forms = [] {
            RegisterDynamicForms();
            return true;
        }();
        (void)forms;
        // The configuration works on the host's local data, the same set the printing code reaches
        // through LocalData(). It must not outlive Host, so TearDown drops it first.
        Config = std::make_unique<TShippedConfigMainForm>(Host.Local);
        File = qv::Testing::TempPath("room.pdf");
        Host.FPrinter.setOutputFileName(QString::fromStdString(File));
    }
    void TearDown() override
    {
        Config.reset();
        std::error_code ec;
        // A test that printed nothing leaves no file here; with the error code passed in, a failed
        // removal cannot throw out of TearDown.
        fs::remove(File, ec);
        RoomViewTest::TearDown();
    }
    void SetRoom(int32_t w, int32_t h) { W.room->FRect = TQVRect::Create(0, 0, w, h); }
    // A black rectangle in the room.
    void Block(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        W.room->AddChild(TQV_ShapeObject::CreateShapeNew(shdtRect, x, y, w, h, 0xFF000000, 0xFF000000, 1.0f));
    }
    // Puts only the given fields into an otherwise empty record, so a test also shows how missing
    // fields are read. The view's current options go in as the starting choice.
    TRoomPrintSettings Settings(std::initializer_list<std::pair<const char*, const char*>> fields)
    {
        TGenericDataSet ds;
        for (const auto& [k, v] : fields)
            ds.SetField(k, v);
        return ReadPrintSettings(ds, *W.room, View->viewoptions());
    }
    // Runs the dialog the next command opens: act on it, then close it with OK or Cancel.
    void OnDialog(std::function<void(TRoomPrintConfigForm&)> act, bool ok)
    {
        // Must be called before the command that opens the dialog, since that command blocks in
        // the dialog's own event loop. The zero timer fires inside that loop, when the dialog is
        // the active modal widget. For the same reason act may refer to the test's local
        // variables: they are still alive while the command runs.
        QTimer::singleShot(0, [act, ok] {
            auto* dlg = qobject_cast<TRoomPrintConfigForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr) << "the print dialog is showing";
            act(*dlg);
            // Lets events that act has queued reach the dialog before OK or Cancel ends it.
            QApplication::processEvents();
            if (ok)
                dlg->OkAction->trigger();
            else
                dlg->CancelAction->trigger();
        });
    }
    static TFormField* Field(TRoomPrintConfigForm& dlg, const char* id)
    {
        // Both casts are unchecked, so id has to name a field that exists in the dialog's form.
        return static_cast<TFormField*>(static_cast<TdynamicFrame*>(dlg.fdynform)->GetField(id));
    }
    // Types a value into a field's editor as a user does; the field's event follows.
    static void Type(TRoomPrintConfigForm& dlg, const char* id, const QString& text)
    {
        // Selecting everything makes the typed text replace the old value instead of adding to it,
        // and Tab moves the focus away, which is how the entry is finished.
        auto* edit = qobject_cast<QLineEdit*>(Field(dlg, id)->Control());
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    static void Click(TRoomPrintConfigForm& dlg, const char* name)
    {
        // Buttons are found by object name. A button that stands for one value of a field has both
        // in its name, as in ROOMPRT_PRINTTYPE=Tiled.
        auto* b = dlg.fdynform->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Declared before Config, so it is also destroyed after it; Config refers to Host.Local.
    RecordingPrintHost Host;
    std::unique_ptr<TShippedConfigMainForm> Config;
    std::string File;
};

// ---- settings ------------------------------------------------------------------------------

TEST_F(RoomPrint, PrintOptionsFollowTheDisplayChoice)
{
    // Two options are switched on in the view, so a result taken over from the view can be told
    // from one built out of the record's fields.
    View->SetViewOptions(TViewOptions{voTableLabels, voSeatNumbers});
    struct Case {
        std::vector<std::pair<const char*, const char*>> fields;
        TViewOptions expected;
    };
    // Unless the display is CUSTOM, in either case of letters, the view's options stand and fields
    // such as ROOMPRT_MENUS are ignored. CUSTOM starts from nothing and adds what is switched on;
    // a name format without ROOMPRT_GUESTNAMES set to 1 adds nothing. High contrast is added
    // either way.
    const Case cases[] = {
        {{}, {voTableLabels, voSeatNumbers}},
        {{{"ROOMPRT_DISPLAY", "anything"}, {"ROOMPRT_MENUS", "1"}}, {voTableLabels, voSeatNumbers}},
        {{{"ROOMPRT_DISPLAY", "CUSTOM"}}, {}},
        {{{"ROOMPRT_DISPLAY", "custom"},
          {"ROOMPRT_SEAT", "1"},
          {"ROOMPRT_SEATFORMAT", "SEATOCCUPANCY"},
          {"ROOMPRT_GUESTNAMES", "1"},
          {"ROOMPRT_GUESTNAMEFORMAT", "guestnames_last"},
          {"ROOMPRT_INFOLABELS", "1"},
          {"ROOMPRT_DISTANCE", "1"},
          {"ROOMPRT_MENUS", "0"}},
         {voSeatOccupied, voGuestLabelsLast, voInfoLabels, voDistanceCircle}},
        {{{"ROOMPRT_DISPLAY", "CUSTOM"}, {"ROOMPRT_GUESTNAMES", "0"}, {"ROOMPRT_GUESTNAMEFORMAT", "guestnames_first"},
          {"ROOMPRT_HIGHCONTRAST", "1"}},
         {voHighContrast}},
        {{{"ROOMPRT_HIGHCONTRAST", "1"}}, {voTableLabels, voSeatNumbers, voHighContrast}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TGenericDataSet ds;
        for (const auto& [k, v] : cases[i].fields)
            ds.SetField(k, v);
        EXPECT_EQ(ReadPrintSettings(ds, *W.room, View->viewoptions()).Options, cases[i].expected) << "case " << i;
    }
}

TEST_F(RoomPrint, LengthsMarginsOverlapAndTheArea)
{
    SetRoom(3000, 2000);
    W.room->AddPrintArea("Stage", TQVRect::Create(100, 100, 600, 300));
    // The record mixes what users may type: a print type and an area name in other letter case, a
    // comma as decimal sign, and a margin that is no number.
    TRoomPrintSettings s = Settings({{"ROOMPRT_PRINTTYPE", "tiled"},
                                     {"ROOMPRT_WIDTH", "30cm"},
                                     {"ROOMPRT_MARGIN_LEFT", "1,5cm"},
                                     {"ROOMPRT_MARGIN_TOP", "x cm"},
                                     {"ROOMPRT_PRINTAREA_SEL", "stage"}});
    EXPECT_TRUE(s.Tiled);
    ASSERT_NE(s.PrintArea, nullptr);
    EXPECT_EQ(s.PrintArea->FAreaName, "Stage");
    EXPECT_EQ(s.OutputWidth, 300);
    // The area is 600 by 300, so 300 mm of width gives 300 * 300 / 600 = 150 mm of height. The
    // room's own shape would have given 200.
    EXPECT_EQ(s.OutputHeight, 150) << "an area prints in its own proportions";
    EXPECT_EQ(s.Overlap, 5) << "an empty overlap is the cut strip alone";
    EXPECT_EQ(s.Margins.Left, 15);
    EXPECT_EQ(s.Margins.Top, 0) << "unreadable";
    EXPECT_EQ(s.Margins.Right, 0) << "empty";

    s = Settings({{"ROOMPRT_PRINTTYPE", "SINGLE"}, {"ROOMPRT_PRINTAREA_SEL", "Balcony"}, {"ROOMPRT_OVERLAP", "1cm"}});
    EXPECT_FALSE(s.Tiled);
    EXPECT_EQ(s.PrintArea, nullptr) << "an unknown area prints the whole room";

    s = Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", "30cm"}, {"ROOMPRT_OVERLAP", "1cm"}});
    EXPECT_EQ(s.OutputHeight, 200) << "the room's proportions";
    // The 10 mm asked for plus the 5 mm cut strip. An empty field therefore gives 5 and not 0.
    EXPECT_EQ(s.Overlap, 15);
}

TEST_F(RoomPrint, DialogRecordProposesAWidthAndRemembersOnlyPrintSettings)
{
    SetRoom(3000, 2000);
    W.room->AddPrintArea("Stage area", TQVRect::Create(100, 100, 600, 300));
    W.room->AddPrintArea("Bar", TQVRect::Create(0, 0, 50, 50));
    // The system data plays what was remembered from an earlier print. The record should take its
    // print type and overlap from here and fill the rest from the shipped defaults.
    Host.System.SetField("ROOMPRT_PRINTTYPE", "Tiled");
    Host.System.SetField("ROOMPRT_OVERLAP", "2cm");
    Host.System.SetField("ROOMPRT_QVVIEW", "$0BADF00D");
    TGenericDataSet ds;
    PrepareRoomPrintSettings(ds, *W.room, Host);
    // No width was remembered, so one is proposed from the room: 3000 / 30 = 100 cm here, and 1000
    // / 30 = 33.33 cm for the narrower room below.
    EXPECT_EQ(ds.GetField("ROOMPRT_WIDTH"), "100cm");
    EXPECT_EQ(ds.GetField("ROOMPRT_PRINTTYPE"), "Tiled");
    EXPECT_EQ(ds.GetField("ROOMPRT_DISPLAY"), "DISPLAY") << "from the shipped defaults";
    EXPECT_EQ(ds.GetField("ROOMPRT_OVERLAP"), "2cm");
    EXPECT_EQ(ds.GetField("ROOMPRT_MARGIN_LEFT"), "1.00cm");
    EXPECT_FALSE(ds.ContainsField("ROOMPRT_QVVIEW")) << "never an address in text";
    const std::string whole = GetUILText("UI_LABELS", "PRINTAREA_ROOM", "PRINTAREA_ROOM");
    EXPECT_EQ(ds.GetField("ROOMPRT_PRINTAREA_SEL"), whole);
    // The list is stored as comma text. "Stage area" contains a space, so reading it back shows
    // that such a name stays one entry; the entry for the whole room comes first.
    EXPECT_EQ(CommaTextToList(Host.Local.GetField("ROOM_AVAILABLE_PRINTAREAS")),
              (std::vector<std::string>{whole, "Stage area", "Bar"}));

    SetRoom(1000, 500);
    TGenericDataSet narrow;
    PrepareRoomPrintSettings(narrow, *W.room, Host);
    EXPECT_EQ(narrow.GetField("ROOMPRT_WIDTH"), "33.33cm");

    // These three describe one run of the dialog and must not reach the remembered settings, while
    // the emptied overlap must replace the 2cm stored earlier.
    ds.SetField("ROOMPRT_PREVIEW", "x");
    ds.SetField("ROOMPRT_PAGESREQUIRED", "4 pages");
    ds.SetField("ROOMPRT_PRINTER", "Office");
    ds.SetField("ROOMPRT_OVERLAP", "");
    // The test put this field into the system data itself; it has to go first, or the check below
    // could not tell whether remembering wrote it.
    Host.System.RemoveField("ROOMPRT_QVVIEW");
    RememberRoomPrintSettings(ds, Host);
    EXPECT_EQ(Host.System.GetField("ROOMPRT_WIDTH"), "100cm");
    EXPECT_EQ(Host.System.GetField("ROOMPRT_OVERLAP"), "") << "an emptied setting is remembered empty";
    for (const char* f : {"ROOMPRT_PREVIEW", "ROOMPRT_PAGESREQUIRED", "ROOMPRT_PRINTER", "ROOMPRT_QVVIEW"})
        EXPECT_FALSE(Host.System.ContainsField(f)) << f;
}

// ---- printing to PDF -------------------------------------------------------------------------

TEST_F(RoomPrint, OneSheetKeepsTheAspectBetweenTheMargins)
{
    SetRoom(3000, 2000);
    // The block fills the whole room, so the black box on the page is the printed room itself.
    Block(0, 0, 3000, 2000);
    Host.SetSheet(QPageSize::A4, QPageLayout::Landscape);
    const TRoomPrintSettings s = Settings({{"ROOMPRT_MARGIN_LEFT", "1cm"}, {"ROOMPRT_MARGIN_TOP", "2cm"},
                                           {"ROOMPRT_MARGIN_RIGHT", "1cm"}, {"ROOMPRT_MARGIN_BOTTOM", "1cm"}});
    // Two scales compete: 277 / 3000 = 0.0923 across and 180 / 2000 = 0.09 down. The smaller one
    // wins, so the room is 270 mm wide and ends at 280 mm, short of the right margin.
    ASSERT_TRUE(PrintRoomSingle(Host.FPrinter, *W.room, s, vmGuestMode));
    EXPECT_EQ(PdfPages(File), 1);
    EXPECT_NE(Sh("pdfinfo '" + File + "'").find("842 x 595 pts (A4)"), std::string::npos);
    EXPECT_NE(Sh("pdfinfo '" + File + "' | grep Title").find("QV PrintJob"), std::string::npos);
    // 297 x 210 mm: the height between the margins (180 mm) limits, s = 180 / 2000.
    QRect box = BoxOf(PdfPage(File, 1), Black);
    ASSERT_TRUE(box.isValid());
    // Margins count from the edge of the paper. Counted from the printable area, this would be 15
    // mm.
    EXPECT_NEAR(PxToMM(box.left()), 10, 0.8);
    EXPECT_NEAR(PxToMM(box.right() + 1), 10 + 3000 * 0.09, 0.8);
    EXPECT_NEAR(PxToMM(box.top()), 20, 0.8);
    EXPECT_NEAR(PxToMM(box.bottom() + 1), 200, 0.8);

    // Margins of 1 cm all round: now the width (277 mm) limits.
    const TRoomPrintSettings even = Settings({{"ROOMPRT_MARGIN_LEFT", "1cm"}, {"ROOMPRT_MARGIN_TOP", "1cm"},
                                              {"ROOMPRT_MARGIN_RIGHT", "1cm"}, {"ROOMPRT_MARGIN_BOTTOM", "1cm"}});
    // The height between the margins is now 190 mm, which would allow 0.095, so the width's 0.0923
    // is the smaller scale. The room becomes 184.7 mm high and ends at 194.7 mm. The print goes to
    // the same file and replaces the first.
    ASSERT_TRUE(PrintRoomSingle(Host.FPrinter, *W.room, even, vmGuestMode));
    box = BoxOf(PdfPage(File, 1), Black);
    EXPECT_NEAR(PxToMM(box.left()), 10, 0.8);
    EXPECT_NEAR(PxToMM(box.right() + 1), 287, 0.8);
    EXPECT_NEAR(PxToMM(box.top()), 10, 0.8);
    EXPECT_NEAR(PxToMM(box.bottom() + 1), 10 + 2000 * 277.0 / 3000, 0.8);
}

TEST_F(RoomPrint, APrintAreaPrintsClippedAndAlone)
{
    SetRoom(3000, 2000);
    Block(0, 0, 1000, 1000);     // outside the area
    Block(2000, 1000, 1000, 1000);  // its corner reaches into the area
    // The area runs from 2500 to 3500 and from 1500 to 2500, past the room's far corner. It shares
    // 500 by 500 with the second block, which at 0.19 mm a unit prints as a square of 95 mm.
    W.room->AddPrintArea("Corner", TQVRect::Create(2500, 1500, 1000, 1000));
    Host.SetSheet(QPageSize::A4, QPageLayout::Portrait);
    const TRoomPrintSettings s = Settings({{"ROOMPRT_PRINTAREA_SEL", "Corner"},
                                           {"ROOMPRT_MARGIN_LEFT", "1cm"}, {"ROOMPRT_MARGIN_TOP", "1cm"},
                                           {"ROOMPRT_MARGIN_RIGHT", "1cm"}, {"ROOMPRT_MARGIN_BOTTOM", "1cm"}});
    ASSERT_TRUE(PrintRoomSingle(Host.FPrinter, *W.room, s, vmGuestMode));
    // s = min(190 / 1000, 277 / 1000): the area's top-left quarter holds the block.
    const QRect box = BoxOf(PdfPage(File, 1), Black);
    ASSERT_TRUE(box.isValid());
    // Unclipped, the second block would begin 500 * 0.19 = 95 mm further left and blacken the
    // margin.
    EXPECT_NEAR(PxToMM(box.left()), 10, 0.8) << "nothing left of the area";
    EXPECT_NEAR(PxToMM(box.top()), 10, 0.8);
    EXPECT_NEAR(PxToMM(box.right() + 1), 10 + 500 * 0.19, 0.8);
    EXPECT_NEAR(PxToMM(box.bottom() + 1), 10 + 500 * 0.19, 0.8);
}

TEST_F(RoomPrint, TiledSheetCountMatchesTheCalculation)
{
    // A4 portrait with 5 mm unprintable edges and 5 mm margins: the output width is
    // the total width W, the printable width lw is 200 mm; n columns cover
    // n * (lw - o) + o.
    SetRoom(3000, 60);
    // The room is so flat that one row is enough at every width tried; even 39.6 cm gives a height
    // of under 8 mm. The number of sheets is thus the number of columns.
    Host.SetSheet(QPageSize::A4, QPageLayout::Portrait);
    struct Case {
        const char* width;
        const char* overlap;
        int sheets;
    };
    // The widths sit on both sides of each limit. With an empty overlap o is 5, so two columns
    // cover 2 * 195 + 5 = 395 mm: 39.5cm takes two sheets and 39.6cm three. With 1cm o is 15 and
    // the limit is 2 * 185 + 15 = 385 mm.
    for (const Case c : {Case{"20cm", "", 1}, Case{"20.1cm", "", 2}, Case{"39.5cm", "", 2}, Case{"39.6cm", "", 3},
                         Case{"38.5cm", "1cm", 2}, Case{"38.6cm", "1cm", 3}}) {
        const TRoomPrintSettings s = Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", c.width},
                                               {"ROOMPRT_OVERLAP", c.overlap},
                                               {"ROOMPRT_MARGIN_LEFT", "0.5cm"}, {"ROOMPRT_MARGIN_TOP", "0.5cm"},
                                               {"ROOMPRT_MARGIN_RIGHT", "0.5cm"}, {"ROOMPRT_MARGIN_BOTTOM", "0.5cm"}});
        // The calculation and the printed file must agree, because the dialog tells the user the
        // number before anything is printed. A null area means the whole room.
        EXPECT_EQ(calculateNumberOfPages(Host.FPrinter, *W.room, nullptr, s.OutputWidth, s.Margins, s.Overlap),
                  c.sheets)
            << c.width;
        ASSERT_TRUE(PrintRoomTiled(Host.FPrinter, *W.room, s, vmGuestMode)) << c.width;
        EXPECT_EQ(PdfPages(File), c.sheets) << c.width;
    }
}

TEST_F(RoomPrint, SheetsAdvanceByThePrintableWidthLessOverlapAndStrip)
{
    // A 1 cm overlap: sheets overlap by 15 mm and advance by pw - 20 = 180 mm. A bar
    // 190 mm into the output shows on both sheets.
    SetRoom(3800, 100);
    // 3800 units print 380 mm wide, so a unit is 0.1 mm: the bar is 1 mm wide, 10 mm high and
    // begins at 190 mm.
    Block(1900, 0, 10, 100);
    Host.SetSheet(QPageSize::A4, QPageLayout::Portrait);
    const TRoomPrintSettings s = Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", "38cm"},
                                           {"ROOMPRT_OVERLAP", "1cm"}, {"ROOMPRT_MARGIN_LEFT", "0.5cm"},
                                           {"ROOMPRT_MARGIN_RIGHT", "0.5cm"}});
    ASSERT_TRUE(PrintRoomTiled(Host.FPrinter, *W.room, s, vmGuestMode));
    ASSERT_EQ(PdfPages(File), 2);
    // The bar stands in the top 10 mm; the cut and alignment texts run down the middle.
    const auto top = [](const QImage& page) { return page.copy(0, 0, page.width(), int(40 * kDpi / 25.4)); };
    const QRect first = BoxOf(top(PdfPage(File, 1)), Black), second = BoxOf(top(PdfPage(File, 2)), Black);
    ASSERT_TRUE(first.isValid() && second.isValid());
    // On the first sheet the bar stands at 5 + 190 = 195 mm. The next sheet shows it 180 mm
    // further left, at 15 mm.
    EXPECT_NEAR(PxToMM(first.left()), 5 + 190, 0.8);
    EXPECT_NEAR(PxToMM(first.left() - second.left()), 180, 0.8);
}

TEST_F(RoomPrint, MarksOnlyWhereTheSheetsNeedThem)
{
    // 2 x 2 sheets; o = 15 mm. Page 1 top left ... page 4 bottom right.
    SetRoom(3000, 3000);
    // At 300 by 300 mm the output exceeds the printable 200 by 287 mm both ways. Two columns reach
    // 385 mm and two rows 2 * 272 + 15 = 559 mm, hence four sheets, numbered row by row.
    Host.SetSheet(QPageSize::A4, QPageLayout::Portrait);
    const TRoomPrintSettings s = Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", "30cm"},
                                           {"ROOMPRT_OVERLAP", "1cm"}});
    ASSERT_TRUE(PrintRoomTiled(Host.FPrinter, *W.room, s, vmGuestMode));
    ASSERT_EQ(PdfPages(File), 4);
    // pdftotext breaks the text into lines; turning the breaks into spaces lets a whole sentence
    // be found wherever it was wrapped.
    const auto text = [this](int page) {
        const std::string n = std::to_string(page);
        std::string t = Sh("pdftotext -f " + n + " -l " + n + " '" + File + "' - | tr '\\n' ' '");
        return t;
    };
    const std::string p1 = text(1), p2 = text(2), p3 = text(3), p4 = text(4);
    // A sheet with a neighbour to the left or above is cut on that side; one with a neighbour to
    // the right or below carries the alignment line there. So page 1 has only alignment texts and
    // page 4 only cut texts.
    EXPECT_EQ(p1.find("Cut here"), std::string::npos) << "the first sheet has no cut marks";
    EXPECT_NE(p1.find("This is page 1 of 4 pages. Place page 2 about two millimeters left of the dotted line."),
              std::string::npos);
    EXPECT_NE(p1.find("Place page 3 about two millimeters above the dotted line."), std::string::npos);
    EXPECT_NE(p2.find("place right of page 1"), std::string::npos);
    EXPECT_EQ(p2.find("left of the dotted line"), std::string::npos) << "the last of its row";
    EXPECT_NE(p3.find("place below page 1"), std::string::npos);
    EXPECT_EQ(p3.find("above the dotted line"), std::string::npos) << "the last row";
    EXPECT_EQ(p4.find("Place page"), std::string::npos);
    EXPECT_NE(p4.find("place below page 2"), std::string::npos);
    EXPECT_NE(p4.find("place right of page 3"), std::string::npos);
    EXPECT_NE(Sh("pdffonts '" + File + "'").find("DejaVuSans"), std::string::npos) << "the scissors' font";
    EXPECT_NE(Sh("pdftotext -f 3 -l 3 '" + File + "' -").find("\u2702"), std::string::npos);

    // Millimetres on the sheet: printable area at 5 mm, pw = 200, ph = 287.
    const QImage sheet1 = PdfPage(File, 1), sheet2 = PdfPage(File, 2), sheet3 = PdfPage(File, 3);
    // The alignment line lies left of its text, which runs along it.
    const QRect vAlign = BoxOf(sheet1.copy(0, 0, sheet1.width(), sheet1.height() / 2), AnyGrey);
    ASSERT_TRUE(vAlign.isValid());
    EXPECT_NEAR(PxToMM(vAlign.left()), 5 + 200 - 15 + 2, 0.8) << "right alignment line";
    const QRect hAlign = BoxOf(sheet1.copy(0, 0, sheet1.width() / 2, sheet1.height()), AnyGrey);
    EXPECT_NEAR(PxToMM(hAlign.top()), 5 + 287 - 15 + 2, 0.8) << "bottom alignment line";
    const QRect hCut = BoxOf(sheet3, CutRed);
    ASSERT_TRUE(hCut.isValid());
    EXPECT_NEAR(PxToMM(hCut.top()), 5 + 5, 0.8) << "top cut line";
    // The limit of 1 mm lets the box be three pixels high at most. A left cut line on this sheet
    // would stretch it down the page.
    EXPECT_LT(PxToMM(hCut.height()), 1.0) << "no left cut on the first column";
    const QRect vCut = BoxOf(sheet2, CutRed);
    ASSERT_TRUE(vCut.isValid());
    EXPECT_NEAR(PxToMM(vCut.left()), 5 + 5, 0.8) << "left cut line";
    EXPECT_LT(PxToMM(vCut.width()), 1.0) << "no top cut on the first row";
    EXPECT_FALSE(BoxOf(sheet1, CutRed).isValid());
}

TEST_F(RoomPrint, RefusedGridsPrintNothingAndNeverDivideByZero)
{
    SetRoom(3000, 2000);
    Host.SetSheet(QPageSize::A4, QPageLayout::Portrait);
    // With the 5 mm strip the first overlap is exactly 200 mm, the whole printable width, so the
    // sheets would advance by 0 mm. The second is 305 mm and would make the advance negative.
    for (const char* overlap : {"19.5cm", "30cm"}) {
        const TRoomPrintSettings s =
            Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", "50cm"}, {"ROOMPRT_OVERLAP", overlap}});
        TTileGridError why = TTileGridError::None;
        EXPECT_FALSE(PrintRoomTiled(Host.FPrinter, *W.room, s, vmGuestMode, &why)) << overlap;
        EXPECT_EQ(why, TTileGridError::OverlapTooWide) << overlap;
        EXPECT_EQ(calculateNumberOfPages(Host.FPrinter, *W.room, nullptr, s.OutputWidth, s.Margins, s.Overlap), 0);
    }
    // At 20 m wide and some 13.3 m high this would need about 103 columns and 48 rows, nearly 5000
    // sheets.
    const TRoomPrintSettings many = Settings({{"ROOMPRT_PRINTTYPE", "Tiled"}, {"ROOMPRT_WIDTH", "2000cm"}});
    TTileGridError why = TTileGridError::None;
    EXPECT_FALSE(PrintRoomTiled(Host.FPrinter, *W.room, many, vmGuestMode, &why));
    EXPECT_EQ(why, TTileGridError::TooManySheets);
    // Refusal has to come before painting starts on the printer, since that is what creates the
    // output file.
    EXPECT_FALSE(fs::exists(File));
}

// ---- the dialog ------------------------------------------------------------------------------

TEST_F(RoomPrint, DialogCountsPagesShowsThePreviewAndPrintsTiled)
{
    // Twelve tables in three rows of four give the preview and the PDF something real to draw.
    for (int i = 0; i < 12; ++i)
        AddRoundTable(8, 300 + (i % 4) * 650, 250 + (i / 4) * 550);
    Block(2600, 1750, 300, 150);
    SetRoom(3000, 2000);
    // Filled from inside the dialog and checked after PrintRoom returns, when the dialog can no
    // longer be asked.
    std::string pages, height, shot;
    bool okWhileTiled = false;
    OnDialog(
        [&](TRoomPrintConfigForm& dlg) {
            EXPECT_EQ(dlg.windowTitle(), "Print Room");
            Click(dlg, "ROOMPRT_PRINTTYPE=Tiled");
            Type(dlg, "ROOMPRT_WIDTH", "30");
            Type(dlg, "ROOMPRT_OVERLAP", "1");
            pages = dlg.fdynform->localdata()->GetField("ROOMPRT_PAGESREQUIRED");
            height = dlg.fdynform->localdata()->GetField("ROOMPRT_HEIGHT");
            // Called directly so that the state of OK is brought up to date with the typed values
            // before it is read.
            dlg.OK_BUTTONUpdate();
            okWhileTiled = dlg.OkAction->isEnabled();
            ASSERT_NE(dlg.Preview(), nullptr) << "the preview lies over the render area";
            const QImage preview = dlg.Preview()->grab().toImage();
            // The glued paper: white with the room drawn on it, grey overlap strips.
            EXPECT_GT(BoxOf(preview, [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; })
                          .width(),
                      100);
            // The test run must set QV_BINARY_DIR; the screenshot is kept there for looking at.
            shot = std::string(std::getenv("QV_BINARY_DIR")) + "/roomprint_dialog_tiled.png";
            dlg.grab().save(QString::fromStdString(shot));
        },
        true);
    ASSERT_TRUE(PrintRoom(*View));
    // The sheet is landscape and the default margins are 1 cm, which leaves 277 by 190 mm. The
    // output of 300 by 200 mm is larger both ways, so it takes two columns and two rows.
    EXPECT_EQ(pages, "4 pages will be printed.");
    EXPECT_EQ(height, "200");
    EXPECT_TRUE(okWhileTiled);
    EXPECT_EQ(PdfPages(File), 4);
    EXPECT_EQ(Sh("qpdf --check '" + File + "' >/dev/null 2>&1 && echo ok"), "ok\n");
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(SameAsciiNoCase(Host.System.GetField("ROOMPRT_PRINTTYPE"), "Tiled"));
    // Compared as a length and not as text, so the check does not depend on how the field writes
    // its unit.
    EXPECT_EQ(PrintLengthTextToMM(Host.System.GetField("ROOMPRT_WIDTH")), 300);
    for (const char* f : {"ROOMPRT_PREVIEW", "ROOMPRT_PAGESREQUIRED", "ROOMPRT_PRINTER", "ROOMPRT_QVVIEW"})
        EXPECT_FALSE(Host.System.ContainsField(f)) << f;
    // The host starts with a portrait sheet, so the change to landscape comes from the printing
    // code.
    EXPECT_EQ(Host.FPrinter.pageLayout().orientation(), QPageLayout::Landscape) << "wider than high";
    EXPECT_TRUE(Host.Errors.empty());
}

TEST_F(RoomPrint, DialogRefusesAnOverlapAsWideAsTheSheet)
{
    SetRoom(3000, 2000);
    Host.System.SetField("ROOMPRT_PRINTTYPE", "Tiled");
    std::string pages;
    bool ok = true;
    bool previewPainted = false;
    OnDialog(
        [&](TRoomPrintConfigForm& dlg) {
            // 30 cm and the strip make 305 mm, more than the printable width of A4 in either
            // orientation.
            Type(dlg, "ROOMPRT_OVERLAP", "30");
            pages = dlg.fdynform->localdata()->GetField("ROOMPRT_PAGESREQUIRED");
            dlg.OK_BUTTONUpdate();
            ok = dlg.OkAction->isEnabled();
            std::string reason;
            EXPECT_FALSE(dlg.SettingsUsable(&reason));
            EXPECT_EQ(reason, pages);
            // Grabbing forces a paint while there is no valid grid, so this shows that the preview
            // copes with refused settings.
            dlg.Preview()->grab();
            previewPainted = true;
        },
        false);
    EXPECT_FALSE(PrintRoom(*View));
    EXPECT_NE(pages.find("overlap"), std::string::npos) << pages;
    EXPECT_FALSE(ok) << "OK stays disabled";
    EXPECT_TRUE(previewPainted);
    EXPECT_FALSE(fs::exists(File)) << "a cancelled dialog prints nothing";
    EXPECT_EQ(Host.System.GetField("ROOMPRT_OVERLAP"), "") << "nothing remembered";
}

TEST_F(RoomPrint, PrinterSetupUpdatesPrinterAndCount)
{
    // The output is 500 mm wide and about 17 mm high, so one row is enough and the count depends
    // on the paper's width alone.
    SetRoom(3000, 100);
    Host.System.SetField("ROOMPRT_PRINTTYPE", "Tiled");
    Host.System.SetField("ROOMPRT_WIDTH", "50cm");
    Host.OnSetup = [](QPrinter& p) {
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5),
                                    QPageLayout::Millimeter));
    };
    std::string before, after;
    OnDialog(
        [&](TRoomPrintConfigForm& dlg) {
            before = dlg.fdynform->localdata()->GetField("ROOMPRT_PAGESREQUIRED");
            Click(dlg, "PRINT_CONFIG");
            after = dlg.fdynform->localdata()->GetField("ROOMPRT_PAGESREQUIRED");
        },
        false);
    EXPECT_FALSE(PrintRoom(*View));
    EXPECT_EQ(Host.Setups, 1);
    // A4 landscape: 287 mm printable; A3 landscape: 410 mm.
    EXPECT_EQ(before, "2 pages will be printed.");
    // 500 mm is wider than A3 as well, so the count stays at two. The second run chooses A2, 594
    // mm wide, where one sheet is enough and the number has to change.
    EXPECT_EQ(after, "2 pages will be printed.");
    Host.OnSetup = [](QPrinter& p) {
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::A2), QPageLayout::Landscape, QMarginsF(5, 5, 5, 5),
                                    QPageLayout::Millimeter));
    };
    OnDialog([&](TRoomPrintConfigForm& dlg) {
        Click(dlg, "PRINT_CONFIG");
        after = dlg.fdynform->localdata()->GetField("ROOMPRT_PAGESREQUIRED");
    }, false);
    EXPECT_FALSE(PrintRoom(*View));
    EXPECT_EQ(after, "1 pages will be printed.");
}

// With no printer installed Qt's printer has neither a name nor an output file: the
// user is told so and what to do instead, in every language the program starts in.
TEST_F(RoomPrint, WithoutAPrinterTheMessageSaysWhatToDo)
{
    SetRoom(3000, 2000);
    Block(100, 100, 500, 500);
    Host.FPrinter.setOutputFileName(QString());
    // This holds only on a machine without a default printer; elsewhere the test stops here.
    ASSERT_TRUE(Host.FPrinter.printerName().isEmpty());
    for (const char* language : {"EN", "DE"}) {
        SCOPED_TRACE(language);
        SetUILanguage(language);
        Host.Errors.clear();
        OnDialog([](TRoomPrintConfigForm&) {}, true);
        EXPECT_FALSE(PrintRoom(*View));
        ASSERT_EQ(Host.Errors.size(), 1u);
        const std::string id = Host.Errors[0].substr(0, Host.Errors[0].find(':'));
        const std::string text = PromptText(id);
        EXPECT_NE(text.find("No printer is installed or chosen"), std::string::npos) << text;
        // The message must name the two ways out, saving as PDF and the printer setup, by the
        // captions the current language gives them.
        EXPECT_NE(text.find(GetUILText("ACTION_CAPTIONS", "SAVEPDF_ROOM", "?")), std::string::npos) << text;
        EXPECT_NE(text.find(GetUILText("ACTION_CAPTIONS", "PRINT_CONFIG", "?")), std::string::npos) << text;
        // What the user sees.
        auto box = CreateQVMessageDialog(text, mtError, {mbOK}, mbOK);
        box->setWindowTitle(QString::fromStdString(PromptCaption(id)));
        const std::string shot =
            std::string(std::getenv("QV_BINARY_DIR")) + "/roomprint_noprinter_" + language + ".png";
        EXPECT_TRUE(box->grab().save(QString::fromStdString(shot)));
    }
    SetUILanguage("EN");
    EXPECT_FALSE(fs::exists(File));
}

// ---- PDF files ---------------------------------------------------------------------------------

TEST_F(RoomPrint, SavePdfWritesTheFileAndRemembersItsFolder)
{
    SetRoom(3000, 2000);
    Block(100, 100, 500, 500);
    const fs::path dir = qv::Testing::TempPath("pdfdir");
    fs::create_directories(dir);
    Host.SaveAnswer = (dir / "plan.pdf").string();
    // The unnamed stream is closed at the end of this statement, so the old file is complete on
    // disk before saving replaces it.
    std::ofstream(Host.SaveAnswer) << "old";
    OnDialog([](TRoomPrintConfigForm&) {}, true);
    ASSERT_TRUE(SaveRoomPDF(*View));
    ASSERT_EQ(Host.SaveDialogs.size(), 1u);
    // The filter contains a "|" of its own at position 22 and the extension follows the next one
    // at 28. Searching from 30 finds the separator at 32, which cuts off the folder; only filter
    // and extension are compared.
    EXPECT_EQ(Host.SaveDialogs[0].substr(0, Host.SaveDialogs[0].find('|', 30)), "PDF File (pdf) (*.pdf)|*.pdf|pdf");
    EXPECT_EQ(Host.System.GetField("PDF_DATADIR"), dir.string());
    EXPECT_EQ(Sh("qpdf --check '" + Host.SaveAnswer + "' >/dev/null 2>&1 && echo ok"), "ok\n");
    EXPECT_EQ(PdfPages(Host.SaveAnswer), 1);
    // The folder held just the old file, so a single entry means that the PDF took its place and
    // nothing else was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";
    EXPECT_FALSE(fs::exists(File)) << "the printer was not used";

    // Cancelled: nothing changes.
    const auto size = fs::file_size(Host.SaveAnswer);
    // The settings dialog itself is cancelled this time, so the PDF written before must keep its
    // size.
    OnDialog([](TRoomPrintConfigForm&) {}, false);
    EXPECT_FALSE(SaveRoomPDF(*View));
    EXPECT_EQ(fs::file_size(Host.SaveAnswer), size);
    fs::remove_all(dir);
}

TEST_F(RoomPrint, AFailedPdfIsShownAndKeepsWhatWasThere)
{
    SetRoom(3000, 2000);
    const fs::path dir = qv::Testing::TempPath("pdffail");
    // The folder is not empty, so it cannot simply be removed or replaced by a file, and saving
    // has to fail at its last step at the latest.
    fs::create_directories(dir / "plan.pdf");  // a folder where the file should go
    std::ofstream(dir / "plan.pdf" / "keep.txt") << "kept";
    Host.SaveAnswer = (dir / "plan.pdf").string();
    OnDialog([](TRoomPrintConfigForm&) {}, true);
    EXPECT_FALSE(SaveRoomPDF(*View));
    ASSERT_EQ(Host.Errors.size(), 1u);
    // Searching backwards from position 0 matches only at the start, so this checks the id and the
    // path and leaves the rest of the message open.
    EXPECT_EQ(Host.Errors[0].rfind("ROOMPDF_FAILED: " + Host.SaveAnswer, 0), 0u) << Host.Errors[0];
    EXPECT_TRUE(fs::is_directory(Host.SaveAnswer));
    EXPECT_TRUE(fs::exists(dir / "plan.pdf" / "keep.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";

    Host.Errors.clear();
    // Here the parent folder does not exist, so nothing can be created beside the target either.
    // The errors are cleared first so that exactly one belongs to this attempt.
    Host.SaveAnswer = (dir / "missing" / "plan.pdf").string();
    OnDialog([](TRoomPrintConfigForm&) {}, true);
    EXPECT_FALSE(SaveRoomPDF(*View));
    EXPECT_EQ(Host.Errors.size(), 1u);
    fs::remove_all(dir);
}

} // namespace
