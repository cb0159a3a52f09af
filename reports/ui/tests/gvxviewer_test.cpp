// The report preview window with a fake report, a fake host and a sketching device
// that draws the texts, fills and rules of a page in points (the real drawing devices
// register themselves elsewhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QIcon>
#include <QPainter>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QScrollArea>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "reports/gvx/tests/support/recordingdevice.h"
#include "reports/ui/gvxpainter.h"
#include "reports/ui/gvxviewer.h"
#include "ui/gdiplus.h"
#include "core/inifiles.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Records every call and sketches texts, fills and rules onto the canvas.
class TSketchDevice : public testing::TRecordingDevice {
public:
    // The page unit is set once here; the drawing methods below rely on it when they pass
    // coordinates scaled to points.
    explicit TSketchDevice(IQVCanvas& g) : canvas(g) { canvas.SetPageUnit(TQVGraphicsUnit::qvGuPoint); }
    void fillrect(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        // Each override calls the base first, so the call is recorded as well as drawn.
        TRecordingDevice::fillrect(x, y, w, h);
        canvas.FillRectangle(GetGraphicsFactory()->CreateSolidBrush(fill), x * k, y * k, w * k, h * k);
    }
    void setfillcolor(uint8_t r, uint8_t g, uint8_t b) override
    {
        TRecordingDevice::setfillcolor(r, g, b);
        // Packed as opaque ARGB and kept for the fills that follow: FCr 217 217 217 becomes
        // 0xFFD9D9D9.
        fill = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
    void drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw) override
    {
        TRecordingDevice::drawline(x1, y1, x2, y2, lw);
        // The width lw is only recorded; the sketch draws each rule with the same pen of width 1.
        canvas.DrawLine(GetGraphicsFactory()->CreatePen(0xFF000000, 1), x1 * k, y1 * k, x2 * k, y2 * k);
    }
    void drawtext(int32_t x, int32_t y, const std::string& txt) override
    {
        TRecordingDevice::drawtext(x, y, txt);
        auto font = GetGraphicsFactory()->CreateFont("Liberation Sans", 10, 0, TQVGraphicsUnit::qvGuPoint);
        // The text is placed 9 points above the given y: row 1 of a page, at 113501, is passed to
        // the canvas at 104.501.
        canvas.DrawString(txt, font, TQVPointF{x * k, (y - 9000) * k}, GetGraphicsFactory()->CreateSolidBrush(0xFF000000));
    }
    IQVCanvas& canvas;
    // Coordinates arrive in thousandths of a point, so 56693 is 56.693 points from the left.
    const float k = 1.0f / 1000; // points
    TQVColor fill = 0xFF000000;
};

struct FakeReport : IGvxViewerReport {
    FakeReport(std::string n, int pages, bool landscape = false) : name(std::move(n)), pages(pages), landscape(landscape) {}
    // A test's reports go before the fixture's viewer: a viewer still showing one lets
    // go of it first, as it would of a report the event drops.
    ~FakeReport() override
    {
        // allWidgets also lists windows that were never shown, which most cases here leave so. The
        // cast on the null pointer picks the SetEReport overload for viewer reports.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* v = dynamic_cast<TGvxViewer*>(w); v && v->EReport() == this)
                v->SetEReport(static_cast<IGvxViewerReport*>(nullptr));
    }
    std::string Name() const override { return name; }
    // Builds the GVX text anew on each call and counts the call in runs. With pages at 0 no NP is
    // written, which is how the cases get a report without pages.
    std::vector<std::string> Execute() override
    {
        ++runs;
        std::vector<std::string> lines{"V 1.0", "DS"};
        if (landscape)
            lines.push_back("PF 841890 595276");
        for (int p = 1; p <= pages; ++p) {
            lines.insert(lines.end(), {"NP", "FCr 217 217 217", "FR 56693 85039 481890 12325", "DL 56693 97364 538583 97364 500"});
            // Rows are numbered through the whole report, three to a page: page 2 holds rows 4 to
            // 6. A test can therefore tell from the row numbers in a PDF which pages were printed.
            for (int r = 1; r <= 3; ++r)
                lines.push_back("T 58693 " + std::to_string(93501 + r * 20000) + " row " + std::to_string((p - 1) * 3 + r));
            lines.push_back("EP");
        }
        // The extra lines come after the last EP and before DF, so they can start a further page
        // or hold a faulty line without touching the good pages.
        lines.insert(lines.end(), extra.begin(), extra.end());
        lines.push_back("DF");
        return lines;
    }
    void OutputToPDF(const std::string& fileName) override
    {
        // Thrown before the file is opened, so a failing run leaves nothing at fileName.
        if (failPdf)
            throw std::runtime_error("the PDF cannot be written");
        std::ofstream(fileName, std::ios::binary) << "%PDF-1.4 " << name;
        pdfs.push_back(fileName);
    }
    bool Configure(QWidget*) override
    {
        name = "Renamed";
        return true;
    }
    // Counts how often a viewer let go of this report.
    void RemoveView(TGvxViewer&) override { ++removed; }
    // Binds only; Execute is not called here, so the pages shown may still be another report's.
    void SetView(TGvxViewer& view) override { view.SetEReport(this); }

    std::string name;
    int pages;
    bool landscape;
    std::vector<std::string> extra;
    int runs = 0, removed = 0;
    bool failPdf = false;
    std::vector<std::string> pdfs;
};

struct FakeHost : IGvxViewerHost {
    // A key that was not set gives the caller's default, so a test sets only the settings it is
    // about, and before Open.
    std::string Setting(const std::string& key, const std::string& def) override
    {
        auto it = settings.find(key);
        return it == settings.end() ? def : it->second;
    }
    void SetSetting(const std::string& key, const std::string& value) override { settings[key] = value; }
    bool EventReports(std::vector<IGvxViewerReport*>& out) override
    {
        out = reports;
        return true;
    }
    bool SaveDialog(const std::string& filter, const std::string&, const std::string& dir, std::string& file) override
    {
        lastFilter = filter;
        lastDir = dir;
        file = saveAs;
        // An empty saveAs plays a user who cancels the dialog.
        return !saveAs.empty();
    }
    // Stands in for the user's choice: the output goes to a PDF at printTo, and the range is
    // counted from 1 with both ends included. lastMaxPage stays 0 until a dialog is asked for,
    // which a test uses to prove that none was.
    bool PrintDialog(QPrinter& printer, int maxPage, int& from, int& to) override
    {
        lastMaxPage = maxPage;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(printTo));
        // A4 is set in portrait here for every report, so the landscape pages the print test finds
        // have to come from the viewer's printing.
        printer.setPageSize(QPageSize(QPageSize::A4));
        from = printFrom;
        to = printTo2;
        return true;
    }
    void ShowError(const std::string& message) override { errors.push_back(message); }
    // As the main window does: captions, hints and pictures from the shipped language file.
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        TUTF8IniFile texts(std::string(std::getenv("QV_DATA_DIR")) + "/qvlang_en.ini");
        for (QAction* a : actions) {
            const std::string name = a->objectName().toStdString();
            // A caption missing in the file leaves the action's own text; a missing hint empties
            // the tool tip, and a missing picture leaves the icon alone.
            a->setText(QString::fromStdString(texts.ReadString("ACTION_CAPTIONS", name, a->text().toStdString())));
            a->setToolTip(QString::fromStdString(texts.ReadString("ACTION_HINTS", name, "")));
            const std::string pic = texts.ReadString("ACTION_IMAGES", name, "");
            if (!pic.empty())
                a->setIcon(QIcon(QString::fromStdString(std::string(std::getenv("QV_DATA_DIR")) + "/images/actions/" + pic)));
        }
    }

    // Holds plain pointers that the host does not own; an entry is valid only until the view is
    // removed again.
    void AddReportGvxView(TGvxViewer& view) override { views.push_back(&view); }
    void RemoveReportGvxView(TGvxViewer& view) override { std::erase(views, &view); }
    void UpdateReportLists() override { ++reportListUpdates; }
    void ConfigurePopupMenu(QMenu&, const std::string& name, const std::vector<QAction*>&) override
    {
        popupMenus.push_back(name);
    }

    std::vector<TGvxViewer*> views;
    int reportListUpdates = 0;
    std::vector<std::string> popupMenus;
    std::map<std::string, std::string> settings;
    std::vector<IGvxViewerReport*> reports;
    std::string saveAs, lastFilter, lastDir, printTo;
    int printFrom = 1, printTo2 = 1, lastMaxPage = 0;
    std::vector<std::string> errors;
};

// Returns what the command writes to standard output, or an empty string if it cannot be started.
// The exit status is dropped, so the tests judge by the text and print it when a check fails.
std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // fread tells how many bytes it got, and just those are appended: the last block is
        // usually shorter than the buffer and has no terminating zero.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}

class GvxViewer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, since QApplication refers to argc and argv as long as it lives, and that is
        // longer than this function runs.
        static int argc = 1;
        static char name[] = "gvxviewer_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        InitGraphicsFactory();
        InitDrawingObjects();
    }
    void SetUp() override
    {
        RegisterGvxDevices([](IQVCanvas& g, TSVGContextMap*) { return std::make_unique<TSketchDevice>(g); }, nullptr);
        // Cases run as processes side by side: each its own folder.
        dir = fs::path(std::getenv("QV_BINARY_DIR")) / "testhome" /
              ("gvxviewer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The viewer goes first, while the device factory is still registered. The mail sender is
        // shared by the process and may hold a lambda that refers to a finished test's locals, so
        // it is emptied too.
        viewer.reset();
        RegisterGvxDevices(nullptr, nullptr);
        GvxMailSender() = nullptr;
    }
    // Builds a viewer, binds the report and runs it through the same action the user triggers. The
    // window is not shown, so a case that depends on layout calls show itself. A second call
    // replaces the viewer, and references to the old one or its widgets are then dead.
    TGvxViewer& Open(FakeReport& report, QSize size = {900, 700})
    {
        viewer = std::make_unique<TGvxViewer>(&manager, host);
        viewer->resize(size);
        report.SetView(*viewer);
        viewer->Action("EXECUTE_REPORT")->trigger();
        return *viewer;
    }
    void Shot(const std::string& name)
    {
        viewer->show();
        // Lets the pending layout and paint events run, so the picture shows the settled window.
        // The pictures are for looking at; nothing compares them.
        QApplication::processEvents();
        viewer->grab().save(QString::fromStdString((dir / name).string()));
    }

    // manager and host stand before viewer because members are destroyed in reverse order: the
    // viewer, which was given both, must go before them.
    TMyDockManager manager;
    FakeHost host;
    std::unique_ptr<TGvxViewer> viewer;
    fs::path dir;
};

TEST_F(GvxViewer, ZoomSteps)
{
    FakeReport report("Guests", 2);
    TGvxViewer& v = Open(report);
    struct Case {
        int from;
        const char* action;
        int want;
    };
    // From 90 the step up goes to 125, not 100. At 200 and 25 the step buttons stay where they
    // are, although a typed zoom may go on to 400 or 10.
    const Case cases[] = {{100, "ZOOM_PLUS", 125}, {90, "ZOOM_PLUS", 125}, {200, "ZOOM_PLUS", 200},
                          {100, "ZOOM_MINUS", 75}, {25, "ZOOM_MINUS", 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + c.action);
        v.SetZoomValue(c.from);
        if (c.action == std::string("ZOOM_PLUS"))
            v.ZoomPlus();
        else
            v.ZoomMinus();
        EXPECT_EQ(v.Painter().Zoomfactor(), c.want);
    }
    struct Typed {
        const char* text;
        int want;
    };
    v.SetZoomValue(100);
    // The order matters: "1a5" loses its letter and gives 15, and "%" has no digits, so it keeps
    // that 15. 5 and 9999 are brought to the limits 10 and 400.
    for (const Typed& t : {Typed{"150%", 150}, Typed{"1a5", 15}, Typed{"%", 15}, Typed{"5", 10}, Typed{"9999", 400}}) {
        SCOPED_TRACE(t.text);
        v.ZoomCombo()->setEditText(t.text);
        v.ApplyZoomText();
        EXPECT_EQ(v.Painter().Zoomfactor(), t.want);
        EXPECT_EQ(v.OutputZoomFactor(), t.want);
    }
    // Typed into the box: letters are refused as they are typed, Enter takes the text.
    v.ZoomCombo()->lineEdit()->clear();
    // The x is refused and the percent sign is allowed, so the box may hold a sign between the
    // digits; Enter still has to read 150.
    QTest::keyClicks(v.ZoomCombo()->lineEdit(), "1x5%0");
    QTest::keyClick(v.ZoomCombo()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(v.Painter().Zoomfactor(), 150);
    v.SetZoomValue(125);
    EXPECT_EQ(v.ZoomCombo()->currentText(), "125%");
    v.SetZoomValue(130);
    EXPECT_EQ(v.ZoomCombo()->currentText(), "130%");
}

TEST_F(GvxViewer, ThePageBoxTakesEveryPageNumberOfALongReport)
{
    FakeReport report("Place cards", 1200);
    TGvxViewer& v = Open(report);
    auto* box = v.findChild<QLineEdit*>("NumericEdit1");
    ASSERT_NE(box, nullptr);
    // Pages are counted from 0 in the code and from 1 in the box: 1199 is shown as 1200.
    v.SetECurrentPage(1199);
    EXPECT_EQ(box->text(), "1200");
    // Typed as the user does, ended with Return.
    for (const auto& [typed, page] : {std::pair{"1150", 1149}, std::pair{"7", 6}, std::pair{"1200", 1199},
                                      std::pair{"12000", 1199}}) {
        // With the old number selected, the first key replaces it instead of adding to it.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(v.Painter().CurrentPage(), page) << typed;
        EXPECT_EQ(box->text(), QString::number(page + 1)) << typed;
    }
    Shot("gvxviewer_page1200.png");
}

TEST_F(GvxViewer, ThePageBoxShowsTheLastPageWholeAndRefusesGarbage)
{
    // 9 and 10 lie on both sides of the step from one digit to two, and 99999 needs five. Each
    // round has a report and a viewer of its own; the report leaves the viewer when the round
    // ends.
    for (int count : {1, 9, 10, 99999}) {
        FakeReport report("Cards", count);
        TGvxViewer& v = Open(report);
        auto* box = v.findChild<QLineEdit*>("NumericEdit1");
        ASSERT_NE(box, nullptr);
        v.SetECurrentPage(count - 1);
        const QString last = QString::number(count);
        EXPECT_EQ(box->text(), last) << count;
        // The whole number fits the box as drawn.
        EXPECT_LE(box->fontMetrics().horizontalAdvance(last), box->width() - 8) << count;
        // What remains of such input depends on which keys the box takes, so no fixed page is
        // expected. The rule checked is that the page stays between 0 and count - 1 and that the
        // box then names the page really shown.
        for (const char* typed : {"abc", "0", "-5", "1e3", " 2"}) {
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, typed);
            QTest::keyClick(box, Qt::Key_Return);
            EXPECT_GE(v.Painter().CurrentPage(), 0) << count << " " << typed;
            EXPECT_LT(v.Painter().CurrentPage(), count) << count << " " << typed;
            EXPECT_EQ(box->text(), QString::number(v.Painter().CurrentPage() + 1)) << count << " " << typed;
        }
        if (count == 99999)
            Shot("gvxviewer_page99999.png");
    }
}

TEST_F(GvxViewer, OpensAtTheConfiguredZoomAndShowsPageOne)
{
    // Set before Open, which builds the viewer that is to start with them.
    host.settings["SYS_REPORTVIEW_ZOOMFACTOR"] = "75";
    host.settings["SYS_REPORTVIEW_SHOWRULER"] = "1";
    FakeReport report("Guests", 5);
    TGvxViewer& v = Open(report);
    EXPECT_EQ(v.Painter().Zoomfactor(), 75);
    // The zoom is padded to three digits, the page count below to four places.
    EXPECT_EQ(v.ZoomCombo()->currentText(), " 75%");
    EXPECT_TRUE(v.RulersShown());
    EXPECT_EQ(v.Caption(), "Guests");
    EXPECT_EQ(v.PageUnit()->text(), "/   5");
    v.Action("DOC_LAST_PAGE")->trigger();
    v.Action("DOC_PREV_PAGE")->trigger();
    // From the last of five pages, index 4, one step back gives index 3, shown as 4.
    EXPECT_EQ(v.Painter().CurrentPage(), 3);
    EXPECT_EQ(v.PageEdit()->text(), "4");
    // A new run shows page 1.
    v.Action("EXECUTE_REPORT")->trigger();
    EXPECT_EQ(v.Painter().CurrentPage(), 0);
    EXPECT_EQ(report.runs, 2);
    // The page box refuses 0 and count + 1.
    for (const char* typed : {"0", "6", ""}) {
        // setText bypasses the check made on typed keys, so this shows that ApplyPageText itself
        // turns down 0, 6 and an empty box and puts the current page back.
        v.PageEdit()->setText(typed);
        v.ApplyPageText();
        EXPECT_EQ(v.Painter().CurrentPage(), 0) << typed;
        EXPECT_EQ(v.PageEdit()->text(), "1");
    }
    v.PageEdit()->clear();
    QTest::keyClicks(v.PageEdit(), "5");
    QTest::keyClick(v.PageEdit(), Qt::Key_Return);
    EXPECT_EQ(v.Painter().CurrentPage(), 4);
    EXPECT_FALSE(v.Action("DOC_NEXT_PAGE")->isEnabled());
    v.SetZoomValue(100);
    v.ShowPage(0);
    Shot("gvxviewer_page1_100_rulers.png");
    v.SwitchRulerUnit();
    EXPECT_EQ(v.RulerUnit(), TQVUnit::qvUnitInch);
}

TEST_F(GvxViewer, FitWidthFollowsTheWindow)
{
    FakeReport report("Guests", 2);
    TGvxViewer& v = Open(report);
    // Fitting depends on the real width of the viewport, which the layout settles only once the
    // window is shown and its events have run.
    v.show();
    v.Action("ZOOM_WIDTH")->trigger();
    QApplication::processEvents();
    // Works out the expected zoom from the viewport's width at the time of the call, so it serves
    // again after the resize. At 96 dpi and a page 11905 twips wide, a viewport of 880 pixels
    // gives 870 * 144000 / (11905 * 96), about 110.
    const auto fitFor = [&] {
        return qRound(100.0 * (v.ScrollBox()->viewport()->width() - 10) * 1440 /
                      (v.Painter().GvxView().TwipsPageWidth() * double(v.Painter().logicalDpiX())));
    };
    EXPECT_EQ(v.Painter().Zoomfactor(), std::clamp(fitFor(), 10, 400));
    EXPECT_TRUE(v.Action("XmlActionFitWidth")->isChecked());
    Shot("gvxviewer_fitwidth.png");
    const int before = v.Painter().Zoomfactor();
    v.resize(1400, 700);
    QApplication::processEvents();
    // Shows that the zoom really moved with the wider window; the formula alone could also agree
    // if the resize had not reached the viewport.
    EXPECT_GT(v.Painter().Zoomfactor(), before);
    EXPECT_EQ(v.Painter().Zoomfactor(), std::clamp(fitFor(), 10, 400));
    v.ZoomCombo()->setEditText("150%");
    v.ApplyZoomText();
    // A typed zoom ends the fitting, else the next resize would overwrite the 150.
    EXPECT_EQ(v.Painter().ZoomFitType(), TZoomFitType::zftNone);
    EXPECT_EQ(v.Painter().Zoomfactor(), 150);
}

TEST_F(GvxViewer, SelectorIsSortedAndRunsTheChosenReport)
{
    FakeReport b("Seating", 1), a("Arrivals", 2), c("Menu", 3);
    // Given out of order, so the sorted selector below cannot come from the host's own order.
    host.reports = {&b, &a, &c};
    TGvxViewer& v = Open(b);
    v.SetEMultiReportView(true);
    ASSERT_EQ(v.ReportSelCombo()->count(), 3);
    EXPECT_EQ(v.ReportSelCombo()->itemText(0), "Arrivals");
    EXPECT_EQ(v.ReportSelCombo()->itemText(1), "Menu");
    EXPECT_EQ(v.ReportSelCombo()->currentText(), "Seating");
    v.ReportSelCombo()->setCurrentIndex(1);
    // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the test sends
    // it to make the viewer run the chosen report.
    v.ReportSelCombo()->activated(1);
    EXPECT_EQ(v.EReport(), &c);
    EXPECT_EQ(c.runs, 1);
    // The viewer tells the report it leaves, so that one no longer counts it as a view.
    EXPECT_EQ(b.removed, 1);
    EXPECT_EQ(v.Caption(), "Report: Menu");
    EXPECT_EQ(v.PageUnit()->text(), "/   3");
    v.show();
    v.ReportSelCombo()->showPopup();
    QApplication::processEvents();
    // The open list is a window of its own: drawn over the window's picture where it lies.
    QImage shot = v.grab().toImage();
    QWidget* popup = v.ReportSelCombo()->view()->window();
    ASSERT_TRUE(popup->isVisible());
    // The list's place is turned from screen coordinates into the viewer's. The painter is a
    // temporary that ends with this statement, so the image is free again when it is saved.
    QPainter(&shot).drawPixmap(v.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    shot.save(QString::fromStdString((dir / "gvxviewer_selector_open.png").string()));
    v.ReportSelCombo()->hidePopup();
}

TEST_F(GvxViewer, PrintsTheChosenRange)
{
    for (const bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        FakeReport report("Guests", 5, landscape);
        TGvxViewer& v = Open(report);
        host.printTo = (dir / (landscape ? "landscape.pdf" : "range.pdf")).string();
        host.printFrom = 2;
        host.printTo2 = 3;
        v.Action("ActionPrint")->trigger();
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(host.lastMaxPage, 5);
        const std::string info = Shell("pdfinfo '" + host.printTo + "'");
        // The line end after the count keeps 2 from matching 20 or more.
        EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
        EXPECT_NE(info.find(landscape ? "842 x 595 pts" : "595 x 842 pts"), std::string::npos) << info;
        const std::string text = Shell("pdftotext -layout '" + host.printTo + "' -");
        // Pages 2 and 3 hold rows 4 to 9: (2 - 1) * 3 + 1 up to (3 - 1) * 3 + 3. Row 3 or row 10
        // in the text would mean a neighbouring page was printed.
        for (int row = 4; row <= 9; ++row)
            EXPECT_NE(text.find("row " + std::to_string(row) + "\n"), std::string::npos) << row << text;
        EXPECT_EQ(text.find("row 3\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("row 10"), std::string::npos) << text;
    }
}

// A report handed to a viewer that shows another's pages (as one from the service
// reaches the shared viewer) is run before Print, Save or Send act on it.
TEST_F(GvxViewer, PrintSaveAndSendActOnTheReportTheyNameNotThePagesShown)
{
    FakeReport shown("Seating", 2), arrived("Tickets", 3), empty("Empty", 0);
    TGvxViewer& v = Open(shown);
    host.printTo = (dir / "arrived.pdf").string();
    host.printFrom = 1;
    host.printTo2 = 3;
    // From here the viewer names Tickets but still shows the two pages of Seating.
    arrived.SetView(v);
    EXPECT_EQ(arrived.runs, 0);
    v.Action("ActionPrint")->trigger();
    EXPECT_EQ(arrived.runs, 1);
    // Seating would have given 2, so the run came before the dialog was asked for.
    EXPECT_EQ(host.lastMaxPage, 3);
    const std::string info = Shell("pdfinfo '" + host.printTo + "'");
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    const std::string text = Shell("pdftotext -layout '" + host.printTo + "' -");
    // Row 9 exists only on the third page of Tickets; Seating ends at row 6.
    EXPECT_NE(text.find("row 9\n"), std::string::npos) << text;
    // Its pages are shown now: printing again runs nothing more.
    v.Action("ActionPrint")->trigger();
    EXPECT_EQ(arrived.runs, 1);
    EXPECT_TRUE(host.errors.empty());

    // A report without pages says so, whatever the pages shown before had.
    host.saveAs = (dir / "empty.pdf").string();
    for (const char* action : {"ActionPrint", "SAVE_PDF"}) {
        // Each round first shows a report with pages again, so a page count left over from it
        // would be noticed when the empty report is acted on.
        shown.SetView(v);
        v.Action("EXECUTE_REPORT")->trigger();
        empty.SetView(v);
        // Cleared after the binding, so the one error counted below belongs to the action.
        host.errors.clear();
        v.Action(action)->trigger();
        ASSERT_EQ(host.errors.size(), 1u) << action;  // said once, by the run
        EXPECT_NE(host.errors[0].find("nothing to print"), std::string::npos) << host.errors[0];
        EXPECT_TRUE(empty.pdfs.empty()) << action;
    }
}

TEST_F(GvxViewer, SavesAndSendsThePdf)
{
    // The space, the ampersand and the letter outside ASCII have to come through unchanged into
    // the attachment's name.
    FakeReport report("Gäste & Tische", 1);
    TGvxViewer& v = Open(report);
    const fs::path target = dir / "saved.pdf";
    // An older file at the target shows whether a failed save destroys what was there.
    std::ofstream(target) << "old";
    host.saveAs = target.string();
    report.failPdf = true;
    v.Action("SAVE_PDF")->trigger();
    ASSERT_EQ(host.errors.size(), 1u);
    // The wait cursor must be taken back on the error path too, or the application would keep it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::ifstream old(target);
    std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    report.failPdf = false;
    v.Action("SAVE_PDF")->trigger();
    // Both sides count bytes: the ä takes two in UTF-8, which makes 24 in all.
    EXPECT_EQ(fs::file_size(target), std::string("%PDF-1.4 Gäste & Tische").size());
    EXPECT_EQ(host.settings["PDF_DATADIR"], dir.string());
    EXPECT_EQ(host.lastFilter, "PDF File (pdf) (*.pdf)|*.pdf");

    std::vector<TGvxMailAttachment> sent;
    GvxMailSender() = [&](const std::vector<TGvxMailAttachment>& a) { sent = a; };
    v.Action("SEND_PDF")->trigger();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].displayName, "Gäste & Tische.pdf");
    // The mask drops the file type bits. The report may be read by its owner alone, and the folder
    // around it is closed to others as well.
    struct stat st {};
    ASSERT_EQ(stat(sent[0].path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fs::path(sent[0].path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The attachment lives as long as the viewer: destroying the viewer removes the folder, so a
    // mail sender must be done with the path by then.
    viewer.reset();
    EXPECT_FALSE(fs::exists(fs::path(sent[0].path).parent_path()));
}

// A report without pages says so when it is shown and again when it is to be printed,
// saved or sent, as printing from the menu does; nothing is printed or written.
TEST_F(GvxViewer, AReportWithoutPagesSaysThereIsNothingToPrint)
{
    FakeReport report("Nobody", 0);
    TGvxViewer& v = Open(report);
    EXPECT_EQ(v.Painter().GvxView().PageCount(), 0);
    // This first message comes from the run in Open; the later ones must have the same text.
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("nothing to print"), std::string::npos) << host.errors[0];
    host.printTo = (dir / "nothing.pdf").string();
    // A file left by an earlier run would spoil the check that nothing was printed.
    fs::remove(host.printTo);
    v.Action("ActionPrint")->trigger();
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[1], host.errors[0]);
    EXPECT_EQ(host.lastMaxPage, 0) << "no print dialog";
    EXPECT_FALSE(fs::exists(host.printTo));
    // Saved or sent as PDF: said once each, before any file dialog, and no file is written.
    host.saveAs = (dir / "nothing-saved.pdf").string();
    bool mailed = false;
    GvxMailSender() = [&](const std::vector<TGvxMailAttachment>&) { mailed = true; };
    v.Action("SAVE_PDF")->trigger();
    v.Action("SEND_PDF")->trigger();
    GvxMailSender() = nullptr;
    // One message each from the run, Print, Save and Send.
    ASSERT_EQ(host.errors.size(), 4u);
    EXPECT_EQ(host.errors[2], host.errors[0]);
    EXPECT_EQ(host.errors[3], host.errors[0]);
    EXPECT_TRUE(host.lastFilter.empty()) << "no file dialog";
    EXPECT_FALSE(fs::exists(host.saveAs));
    EXPECT_FALSE(mailed);
}

TEST_F(GvxViewer, ParseErrorIsShownOnceAndEarlierPagesStay)
{
    FakeReport report("Guests", 2);
    // The extra lines open a third page and then give a colour of 256, one more than a byte holds,
    // so parsing stops there.
    report.extra = {"NP", "FCr 1 2 256"};
    TGvxViewer& v = Open(report);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_NE(host.errors[0].find("GVX line"), std::string::npos) << host.errors[0];
    // The two whole pages and the one begun before the faulty line.
    EXPECT_EQ(v.Painter().GvxView().PageCount(), 3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    v.Action("CONFIG_REPORT")->trigger();
    EXPECT_EQ(v.Caption(), "Renamed");
}

TEST_F(GvxViewer, ServesTheReportViewSlot)
{
    FakeReport first("First", 2), second("Second", 1);
    host.reports = {&first, &second};
    // Built without Open, so no report is bound before ShowFirstReport picks one.
    viewer = std::make_unique<TGvxViewer>(&manager, host);
    IQVReportView& slot = *viewer;
    EXPECT_EQ(slot.Form(), viewer.get());
    EXPECT_EQ(slot.PrintAction()->objectName(), "ActionPrint");
    slot.ShowFirstReport();
    EXPECT_EQ(viewer->EReport(), &first);
    // Two pages show that the first report was run as well as bound.
    EXPECT_EQ(viewer->Painter().GvxView().PageCount(), 2);
    slot.SetEMultiReportView(true);
    EXPECT_TRUE(slot.GetEMultiReportView());
    EXPECT_EQ(viewer->ReportSelCombo()->count(), 2);
    slot.ClearReportSelector();
    EXPECT_EQ(viewer->ReportSelCombo()->count(), 0);
}

} // namespace
} // namespace qv
