// The ticket settings dialog over a ticket report of a small fake ticket window: OK
// and Cancel, the preview of the chosen card layout, and the card designer it opens.

#include "cards/ui/ticketconfig.h"

#include "app/laterwindows.h"
#include "cards/cardobjs.h"
#include "cards/ui/cardvpane.h"
#include "core/uil.h"
#include "eventxmlfixture.h"
#include "reports/reportdata.h"
#include "reports/ui/reportform.h"
#include "core/numbers.h"
#include "core/widgets/msgdlg.h"
#include "ui/gdiplus.h"
#include "ui/tests/qtapp.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// What the dialog needs of a ticket window: its report, and the escort and group options.
class FakeTicketWindow : public IQVTicketWindow {
public:
    // The report is borrowed: the window keeps the plain pointer it is given and never deletes it,
    // so the report has to live for as long as something may call GetETicketReport.
    explicit FakeTicketWindow(TQV_Report* report) : FReport(report) {}
    QWidget* Widget() override { return nullptr; }
    QAction* FindAction(const std::string&) override { return nullptr; }
    // Both save methods note the same word. A test can therefore tell that something was saved,
    // but not which of the two was called.
    void SaveTicketingSettings() override { Calls.push_back("save"); }
    void SaveMailingSettings() override { Calls.push_back("save"); }
    void UpdateFormUIL() override {}
    TQV_Report* GetETicketReport() override { return FReport; }
    // The switch goes into the log with its value, so on = true gives "escort:1" and on = false
    // gives "escort:0".
    void SetEAutoSelectEscort(bool on) override { Calls.push_back(std::string("escort:") + (on ? "1" : "0")); }
    void SetEAutoSelectGroup(bool on) override { Calls.push_back(std::string("group:") + (on ? "1" : "0")); }
    TQV_Report* FReport;
    // Calls keeps the order of arrival, and tests compare the whole list, so one extra call or a
    // swapped pair fails them too.
    std::vector<std::string> Calls;
};

// The card lists the designer and the preview read.
struct CardHost : IQVCardDesignerHost {
    // The formats are declared before the layouts because a layout points to its format. Members
    // are destroyed in reverse order, so the layouts go first and never outlive what they point
    // to.
    std::unique_ptr<TQV_CardFormats> FormatList = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> LayoutList = std::make_unique<TQV_CardLayouts>();
    TQV_CardFormats* Formats() override { return FormatList.get(); }
    TQV_CardLayouts* Layouts() override { return LayoutList.get(); }
    // Both questions are answered No at once, so no message box waits for a user during a test.
    int AskYesNoCancel(const std::string&, const std::string&) override { return mrNo; }
    int AskYesNo(const std::string&, const std::string&) override { return mrNo; }
    void Info(const std::string&, const std::string&) override {}
    void ShowError(const std::string&) override {}
    // Reports success without writing anything, so the tests leave no card file behind.
    bool SaveUserCardFile() override { return true; }
    void SaveCardConfigDatabase() override {}
    void UpdateAvailableCardLayouts() override {}
    void UpdateAvailableCardFormats() override {}
};

// A card twice as wide as high, drawn as one black rectangle.
struct WideCard : IQVCardLayoutSource {
    // The size is filled in for any name. Only the return value says whether the layout exists, so
    // a caller must check it before using w and h.
    bool FindCardLayout(const std::string& name, double& w, double& h) override
    {
        w = 100;
        h = 50;
        return name == "Wide";
    }
    // Fills the whole 100 x 50 area in the layout's own units with opaque black. Scaling and
    // placing are left to the canvas it gets, and that is what the preview test measures.
    void DrawCardLayout(const std::string&, IQVCanvas& canvas) override
    {
        canvas.FillRectangle(GetGraphicsFactory()->CreateSolidBrush(0xFF000000), 0.0f, 0.0f, 100.0f, 50.0f);
    }
    void EditCardLayout(const std::string&) override {}
};

std::string Out(const std::string& name)
{
    // Without the variable the pictures go to the current directory.
    const char* b = std::getenv("QV_BINARY_DIR");
    return (std::filesystem::path(b ? b : ".") / name).string();
}

// Each test gets a new event with one ticket report, a fake window over that report, and the card
// lists shared by the whole program. The report's fields hold known start values, so a test can
// tell what the dialog wrote back.
class TicketConfig : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The language is set before any form is made, since one test finds the escort box by its
        // English caption.
        SetUILanguage("EN");
        RegisterDynamicForms();
    }
    void SetUp() override
    {
        RegisterReportList();
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        // The event's REST fake is put offline for these tests.
        env.rest.FOnline = false;
        // The event fixture installs its own drawing objects: the windows draw with Qt's.
        FreeDrawingObjects();
        InitGraphicsFactory();
        InitDrawingObjects();
        // Only a plain pointer to the report is kept, and the fixture never deletes it. It must
        // not be used after the event is reset in TearDown.
        report = ReportListOf(*event)->NewReport(TGUID::NewGUID(), "", "Ticket Report");
        TReportDataset& d = report->EReportdata();
        // The escort option starts off and the group option on. A single click on the escort box
        // then turns both on, and the calls to the window show one value that changed and one that
        // was carried over.
        d.SetField("TCK_AUTOSELECT_ESCORT", "0");
        d.SetField("TCK_AUTOSELECT_GROUP", "1");
        d.SetField("TCK_MULTIPLE_PRINTJOBS", "0");
        d.SetField("TCK_BARCODE_TYPE", "QRCode");
        d.SetField("TCK_BARCODE_DATA", "{{TICKET_CODE}}");
        // This is the name AddTicketLayout gives its layout, so the dialog starts with a choice
        // that can be found.
        d.SetField("RPT_CARDLAYOUT_SEL", "Ticket");
        // The host handed over here is the static object from Cards(), so the pointer stays valid
        // for a designer window that lives on into the next test.
        SetCardDesignerHost(&Cards());
        RegisterCardDesigner();
        window = std::make_unique<FakeTicketWindow>(report);
        // Cleared as the last step, so that whatever the setup itself reported does not count. The
        // tests compare this list exactly.
        env.host.FModifiedCalls.clear();
    }
    void TearDown() override
    {
        // With false the call may return null, when no dialog was made, hence the check. The
        // dialog is deleted while the event and its report still exist.
        if (TTicketConfigForm1* f = TicketConfigForm(false))
            delete f;
        // The designer is hidden and not deleted. The next test then starts with no visible
        // designer, which the check for an unknown layout relies on.
        if (TFormCardDesigner* d = TFormCardDesigner::Existing())
            d->hide();
        // The wide card test points this at an object on its own stack, which is gone by now, so
        // the pointer must not survive the test.
        CardLayoutSource() = nullptr;
        // The host lets go of the event before it is destroyed, so it never holds a dangling
        // pointer.
        env.host.SetOpenEvent(nullptr);
        event.reset();
    }
    // One card list for the program: the designer window outlives each test.
    static CardHost& Cards()
    {
        static CardHost cards;
        // The lists are filled on the first call only. Later tests find the count above zero and
        // reuse the same "Ticket" layout instead of adding a second one.
        if (cards.LayoutList->Count() == 0)
            AddTicketLayout(cards);
        return cards;
    }
    static void AddTicketLayout(CardHost& cards)
    {
        // Add without an argument hands out a new format that the caller owns and is not in the
        // list yet. It joins the list only when it is moved back in below, after its fields are
        // filled.
        std::unique_ptr<TQV_CardFormat> f = cards.FormatList->Add();
        f->FName = "Ticket sheet";
        f->FUserDef = true;
        f->FGUID = TGUID::NewGUID();
        f->FFormatDataset = std::make_unique<TGenericDataSet>();
        // The cards fit the sheet: one column of 150 mm on a page 210 mm wide, and four rows of 60
        // mm, 240 mm in all, on a page 297 mm high.
        for (auto [k, v] : {std::pair<const char*, const char*>{"PAGE_WIDTH", "210mm"}, {"PAGE_HEIGHT", "297mm"},
                            {"CARD_WIDTH", "150mm"}, {"CARD_HEIGHT", "60mm"}, {"CARD_COLCOUNT", "1"},
                            {"CARD_ROWCOUNT", "4"}, {"CARD_FORMAT_NAME", "Ticket sheet"}})
            f->FFormatDataset->SetField(k, v);
        // f is empty after the move. The returned pointer is the way to reach the format from here
        // on, and the layout is tied to it.
        TQV_CardFormat* format = cards.FormatList->Add(std::move(f));
        std::unique_ptr<TQV_CardLayout> l = cards.LayoutList->Add();
        l->FName = "Ticket";
        l->FUserDef = true;
        l->FGUID = TGUID::NewGUID();
        // The layout refers to its format both by pointer and by name. The name is read from the
        // same format, so the two agree.
        l->SetCardFormat(format);
        l->FCardFormatName = format->Name();
        // The last two numbers of each rectangle are width and height, not a second corner: the
        // third text starts at 40 and is 8 high, so it ends at 48.
        for (auto [text, rect] : {std::pair<const char*, TQVRectF>{"Summer Gala 2027", {8, 6, 120, 12}},
                                  {"Admission for one", {8, 24, 90, 8}},
                                  {"Table and seat on the back", {8, 40, 90, 8}}}) {
            auto t = std::make_unique<TQV_CardTextObject>(qvCardText, l->CardCanvas(), rect);
            // Both strings get the same value, as the text holds no placeholder that would have to
            // be replaced for display.
            t->FText = t->FDispText = text;
            // The canvas takes over the text object. t is empty afterwards and must not be used
            // again.
            l->CardCanvas()->AddChild(std::move(t));
        }
        cards.LayoutList->Add(std::move(l));
    }
    // Runs the dialog modally; act is what the user does while it is open.
    int RunDialog(const std::function<void(TTicketConfigForm1&)>& act)
    {
        TTicketConfigForm1* form = TicketConfigForm(true);
        // The modal call below does not return until the dialog closes, so act is queued first and
        // runs from the dialog's own event loop. It has to end by closing the dialog. The timer
        // keeps its own copy of act, and with form as its context it is dropped if the form goes
        // away.
        QTimer::singleShot(0, form, [form, act] { act(*form); });
        // This shows the same form that was fetched above. If it made another one, act would work
        // on a dialog nobody sees.
        return ShowTicketConfigForm(*window);
    }

    // Declared first and so destroyed last: the event, which uses the environment's host, is gone
    // before it.
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> event;
    TQV_Report* report = nullptr;
    std::unique_ptr<FakeTicketWindow> window;
};

TEST_F(TicketConfig, CancelChangesNothing)
{
    const int result = RunDialog([](TTicketConfigForm1& f) {
        // The page edits local data that was filled from the report. The changes that follow go
        // into that copy, and the report must still hold its old values after Cancel.
        EXPECT_EQ(f.Frame()->localdata()->GetField("TCK_BARCODE_DATA"), "{{TICKET_CODE}}");
        f.Frame()->localdata()->SetField("TCK_AUTOSELECT_ESCORT", "1");
        f.Frame()->localdata()->SetField("TCK_BARCODE_DATA", "changed");
        // The form is marked as modified so that Cancel is tried with pending changes and not just
        // on an untouched form.
        f.Frame()->SetModified(true);
        f.Action("CLOSE_CANCEL")->trigger();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(report->EReportdata().GetField("TCK_AUTOSELECT_ESCORT"), "0");
    EXPECT_EQ(report->EReportdata().GetField("TCK_BARCODE_DATA"), "{{TICKET_CODE}}");
    // An empty log covers both kinds of call: no option was passed on and no settings were saved.
    EXPECT_TRUE(window->Calls.empty());
    EXPECT_TRUE(env.host.FModifiedCalls.empty());
}

TEST_F(TicketConfig, OkSetsTheOptionsAndTheWindowsEscortOption)
{
    const int result = RunDialog([](TTicketConfigForm1& f) {
        // The user ticks the escort box on the first page.
        QAbstractButton* box = nullptr;
        // The box is looked up by the start of its caption among all buttons of the form. A
        // changed caption leaves box null, and the assertion below reports it.
        for (QAbstractButton* b : f.findChildren<QAbstractButton*>())
            if (b->text().startsWith("Check escorts"))
                box = b;
        ASSERT_NE(box, nullptr);
        box->click();
        EXPECT_EQ(f.Frame()->localdata()->GetField("TCK_AUTOSELECT_ESCORT"), "1");
        f.Action("CLOSE_OK")->trigger();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(TextToBool(report->EReportdata().GetField("TCK_AUTOSELECT_ESCORT"), false));
    // The group option arrives first with the value it had all along, then the escort option with
    // its new one. The exact list also shows that OK does not call the window's save methods.
    EXPECT_EQ(window->Calls, (std::vector<std::string>{"group:1", "escort:1"}));
    EXPECT_EQ(env.host.FModifiedCalls, (std::vector<bool>{true}));
    // OK with nothing changed marks the event modified all the same.
    env.host.FModifiedCalls.clear();
    RunDialog([](TTicketConfigForm1& f) { f.Action("CLOSE_OK")->trigger(); });
    EXPECT_EQ(env.host.FModifiedCalls, (std::vector<bool>{true}));
    // The slot the main window calls answers OK the same way.
    RegisterTicketConfigDialog();
    TTicketConfigForm1* form = TicketConfigForm(true);
    // RunDialog cannot be used here because it calls ShowTicketConfigForm itself. The closing step
    // is queued by hand before the blocking call, in the same way.
    QTimer::singleShot(0, form, [form] { form->Action("CLOSE_CANCEL")->trigger(); });
    EXPECT_FALSE(TicketConfigDialog()(*window));
}

TEST_F(TicketConfig, EditCardLayoutOpensAUsableDesigner)
{
    TTicketConfigForm1* form = TicketConfigForm(true);
    ASSERT_TRUE(form->PrepareFor(*window));
    // open shows the dialog as modal but returns at once, unlike a modal run, so the test can go
    // on and trigger actions while it stands open.
    form->open();
    QApplication::processEvents();
    // No layout of that name: nothing opens.
    form->Frame()->localdata()->SetField("RPT_CARDLAYOUT_SEL", "Unknown");
    form->Action("EDIT_CARDLAYOUT")->trigger();
    // The designer may be left over, hidden, from an earlier test. No window at all and a hidden
    // one both count as not opened.
    EXPECT_EQ(TFormCardDesigner::Existing() ? TFormCardDesigner::Existing()->isVisible() : false, false);
    form->Frame()->localdata()->SetField("RPT_CARDLAYOUT_SEL", "Ticket");
    form->Action("EDIT_CARDLAYOUT")->trigger();
    // Showing the designer takes effect through the event queue, so it is emptied before the
    // window is examined.
    QApplication::processEvents();
    TFormCardDesigner* d = TFormCardDesigner::Existing();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isEnabled());
    ASSERT_NE(d->SelCardLayout(), nullptr);
    EXPECT_EQ(d->SelCardLayout()->FName, "Ticket");
    // It takes input over the open settings dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    // Closes only the settings dialog. TearDown then deletes it and hides the designer.
    form->reject();
}

TEST_F(TicketConfig, AWideCardInASquareAreaIsScaledByItsWidthAndCentred)
{
    WideCard wide;
    TTicketConfigForm1* form = TicketConfigForm(true);
    ASSERT_TRUE(form->PrepareFor(*window));
    // Set after PrepareFor and before painting, so it is the wide card the preview asks for its
    // size and drawing.
    CardLayoutSource() = &wide;
    form->Frame()->localdata()->SetField("RPT_CARDLAYOUT_SEL", "Wide");
    QImage img(210, 210, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        // The canvas lives in its own block, so drawing on the image has ended before its pixels
        // are read.
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        form->PaintPreview(*canvas, {0, 0, 210, 210});
    }
    // Available 200 x 200 pixels: the card is 200 x 100, from y = 50.
    int left = 999, right = -1, top = 999, bottom = -1;
    // Finds the box around all dark pixels. The start values lie outside the image, so the first
    // dark pixel replaces all four, and an empty drawing leaves 999 and -1, which fail the checks
    // below.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The smaller factor wins: 200 / 100 = 2 for the width against 200 / 50 = 4 for the height.
    // The card becomes 200 x 100, and the 100 rows left over are split evenly, so it covers
    // columns 0 to 199 and rows 50 to 149. The tolerance allows for soft edges.
    EXPECT_NEAR(left, 0, 1);
    EXPECT_NEAR(right, 199, 2);
    EXPECT_NEAR(top, 50, 2);
    EXPECT_NEAR(bottom, 149, 2);
    // Without a known layout nothing is drawn.
    form->Frame()->localdata()->SetField("RPT_CARDLAYOUT_SEL", "");
    // The image has to be cleared first, or the black card of the first drawing would still be
    // there.
    img.fill(Qt::white);
    {
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        form->PaintPreview(*canvas, {0, 0, 210, 210});
    }
    // The point (100, 100) lay inside the black card of the first drawing, so white here means
    // that no card was drawn this time.
    EXPECT_EQ(img.pixel(100, 100), QColor(Qt::white).rgb());
}

TEST_F(TicketConfig, ScreenshotWithTheLayoutPreview)
{
    TTicketConfigForm1* form = TicketConfigForm(true);
    ASSERT_TRUE(form->PrepareFor(*window));
    // A change of the card layouts keeps the chosen one.
    UpdateTicketConfigCardLayouts();
    EXPECT_EQ(form->Frame()->localdata()->GetField("RPT_CARDLAYOUT_SEL"), "Ticket");
    // The page is switched before the form is shown, so that the preview area is on the visible
    // page when it is grabbed.
    form->Frame()->ShowPage("TCK_LAYOUT");
    form->show();
    QApplication::processEvents();
    QWidget* area = form->findChild<QWidget*>("CARD_LAYOUT_PREVIEW");
    ASSERT_NE(area, nullptr);
    const QImage preview = area->grab().toImage();
    // The preview shows the card: dark text pixels inside the white area.
    int dark = 0;
    // Counts pixels instead of comparing with a stored picture, so the test does not depend on the
    // fonts of the machine.
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            if (qGray(preview.pixel(x, y)) < 100)
                ++dark;
    EXPECT_GT(dark, 50);
    ASSERT_TRUE(form->grab().save(QString::fromStdString(Out("ticketconfig_preview.png"))));
    form->Frame()->ShowPage("TCK_GENERAL");
    // The page change has to be processed before the second picture, or it could still show the
    // layout page.
    QApplication::processEvents();
    form->grab().save(QString::fromStdString(Out("ticketconfig_general.png")));
    form->hide();
}

} // namespace
