// The report settings dialog over a report of an event with guests: conversion of old
// selection fields, column defaults, the two exports, apply and the card preview.

#include "reports/ui/reportform.h"

#include "cards/ui/cardvpane.h"
#include "core/uil.h"
#include "core/tests/support/fulldisk.h"
#include "ui/gdiplus.h"
#include "eventxmlfixture.h"
#include "reports/reportdata.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace qv::testing;

// An 85 x 55 mm card drawn as one black rectangle.
struct FakeCards : IQVCardLayoutSource {
    // For a name other than "Classic" the result is false and w and h stay as the caller set them.
    bool FindCardLayout(const std::string& name, double& w, double& h) override
    {
        if (name != "Classic")
            return false;
        w = 85;
        h = 55;
        return true;
    }
    // Draws from the origin in the card's own millimetres and ignores the name; placing and
    // scaling are left to the caller's canvas.
    void DrawCardLayout(const std::string&, IQVCanvas& canvas) override
    {
        canvas.FillRectangle(GetGraphicsFactory()->CreateSolidBrush(0xFF000000), 0.0f, 0.0f, 85.0f, 55.0f);
    }
    // Opens nothing and only notes the name, so a test can read which layouts were sent to the
    // designer and in what order.
    void EditCardLayout(const std::string& name) override { Edited.push_back(name); }
    std::vector<std::string> Edited;
};

class ReportFormTest : public ::testing::Test {
protected:
    // Qt allows one application object per process, so one is made only if none exists. It keeps a
    // reference to argc and uses argv for as long as it lives, hence the statics. The language is
    // fixed because the tests compare English headers and messages.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "reports_ui_reportform_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetUILanguage("en");
        RegisterDynamicForms();
    }
    // Builds an open event with three guests and one report. The guests are added as Berg, Adler,
    // Zorn, which is not surname order, so a sorted export can be told from an unsorted one. The
    // service starts offline; tests that look at writes switch it on.
    ReportFormTest()
    {
        RegisterReportList();
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        env.rest.FOnline = false;
        for (const char* n : {"Berg,Ann", "Adler,Bob", "Zorn,Cy"}) {
            TQV_Guest* g = event->AddNewGuest();
            const std::string s(n);
            // Splits at the comma: "Berg,Ann" gives SURNAME "Berg" and FIRSTNAME "Ann".
            g->GetDataset()->SetField("SURNAME", s.substr(0, s.find(',')));
            g->GetDataset()->SetField("FIRSTNAME", s.substr(s.find(',') + 1));
        }
        report = ReportListOf(*event)->NewReport(TGUID::NewGUID(), "", "Guests");
        CardLayoutSource() = &cards;
    }
    // The card source and the host hold plain pointers to members of this fixture, so both are
    // cleared before the event is destroyed.
    ~ReportFormTest() override
    {
        CardLayoutSource() = nullptr;
        env.host.SetOpenEvent(nullptr);
        event.reset();
    }
    // Test output goes to the folder named by QV_BINARY_DIR, or to the current folder if that is
    // not set.
    static std::string Out(const std::string& name)
    {
        const char* b = std::getenv("QV_BINARY_DIR");
        return (fs::path(b ? b : ".") / name).string();
    }

    // The writes sent to the service at once; a report queued for the next batch (it
    // marks itself wherever its settings change) is no write of the dialog's own.
    std::vector<std::string> SentAtOnce()
    {
        // Taking the calls also empties the record, so a second call returns only what was sent
        // since the first.
        std::vector<std::string> calls = env.rest.Take();
        std::erase_if(calls, [](const std::string& c) { return c.starts_with("mark "); });
        return calls;
    }

    // Declared ahead of the event, so it is built before it and destroyed after it.
    EventXmlEnvironment env;
    FakeCards cards;
    std::unique_ptr<TQV_Event> event;
    TQV_Report* report = nullptr;
};

} // namespace

TEST_F(ReportFormTest, OldSelectionsConvertOnceAndColumnsGetTheirHeaders)
{
    TReportDataset& s = report->EReportdata();
    s.SetField("RPTSEL_SEATED", "1");
    s.SetField("RPTSEL_PHASE", "ANY");
    s.SetField("RPTSEL_CONDITIONS", "SURNAME==Berg:");
    TReportForm1 form;
    form.PrepareFor(*report);
    // The seated choice turns into the term %RPTSEL_SEATED/1, put with a leading && before the
    // condition that was already there. The phase ANY adds no term; its field is just removed.
    EXPECT_EQ(s.GetField("RPTSEL_CONDITIONS"), "&&%RPTSEL_SEATED/1:SURNAME==Berg:");
    EXPECT_FALSE(s.ContainsField("RPTSEL_SEATED"));
    EXPECT_FALSE(s.ContainsField("RPTSEL_PHASE"));
    // Preparing the same report again must not add the term a second time. The old fields are gone
    // by then, so there is nothing left to convert.
    form.PrepareFor(*report);
    EXPECT_EQ(s.GetField("RPTSEL_CONDITIONS"), "&&%RPTSEL_SEATED/1:SURNAME==Berg:");
    EXPECT_EQ(form.Frame()->localdata()->GetField("RPTSEL_CONDITIONS"), "&&%RPTSEL_SEATED/1:SURNAME==Berg:");

    // Each row puts a field name in the column list and expects the header the action fills in. A
    // known field gets its label, an unknown one falls back to its own name, and the placard
    // columns have an action and fields of their own.
    struct Case {
        const char* action;
        const char* cols;
        const char* descs;
        const char* field;
        const char* header;
    } cases[] = {
        {"DEFAULT_RPT_COL", "RPT_GUESTLIST_COLS", "RPT_GUESTLIST_DESCS", "FIRSTNAME", "First name"},
        {"DEFAULT_RPT_COL", "RPT_GUESTLIST_COLS", "RPT_GUESTLIST_DESCS", "NO_SUCH_FIELD", "NO_SUCH_FIELD"},
        {"DEFAULT_RPT_PCOL", "RPT_PLACARD_COLS", "RPT_PLACARD_DESCS", "TABLEID", "Table number"},
    };
    for (const Case& c : cases) {
        TGenericDataSet row;
        row.SetField(c.cols, c.field);
        // The form only borrows the row. The pointer is set back to null before the row goes out
        // of scope at the end of the pass.
        form.Frame()->CurrentDropRow = &row;
        form.Action(c.action)->trigger();
        form.Frame()->CurrentDropRow = nullptr;
        EXPECT_EQ(row.GetField(c.descs), c.header) << c.field;
    }
}

using qv::testing::TFullDisk;

TEST_F(ReportFormTest, ExportsTheListAsEditedToClipboardAndFile)
{
    TReportDataset& s = report->EReportdata();
    s.SetField("RPT_GUESTLIST_COLS", "SURNAME,FIRSTNAME");
    // The quotes belong to the stored list and must not appear in the exported header, which reads
    // First name.
    s.SetField("RPT_GUESTLIST_DESCS", "Surname,\"First name\"");
    s.SetField("RPT_SORTED_BY", "SURNAME");
    TReportForm1 form;
    std::string clip;
    form.SetClipboardText = [&clip](const std::string& t) { clip = t; };
    int asked = 0;
    const fs::path file = fs::path(Out("reportform_export.csv"));
    form.AskCsvFileName = [&] {
        ++asked;
        return file.string();
    };
    form.PrepareFor(*report);
    // Edited, not applied: the export takes the form's values.
    form.Frame()->localdata()->SetField("RPTSEL_CONDITIONS", "SURNAME!=Zorn");
    form.Action("RPT_EXPORT_CLIP")->trigger();
    // Fields are separated by tabs, lines end in CR LF and an empty line closes the text. Zorn is
    // left out by the edited condition, and Adler comes before Berg by the sort field although
    // Berg was added first.
    EXPECT_EQ(clip, "Surname\tFirst name\r\nAdler\tBob\r\nBerg\tAnn\r\n\r\n");
    form.Action("RPT_EXPORT_FILE")->trigger();
    EXPECT_EQ(asked, 1);
    // Opened in binary, so that the byte order mark and the line ends are compared exactly as
    // written.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The same rows as on the clipboard, but with commas and a UTF-8 byte order mark in front.
    EXPECT_EQ(text.str(), "\xEF\xBB\xBFSurname,First name\r\nAdler,Bob\r\nBerg,Ann\r\n\r\n");
    // The export read the form's copy; the report's own condition is still empty because nothing
    // was applied.
    EXPECT_EQ(s.GetField("RPTSEL_CONDITIONS"), "");

    // Nothing to export: no file is asked for.
    form.Frame()->localdata()->SetField("RPT_GUESTLIST_COLS", "");
    form.Action("RPT_EXPORT_FILE")->trigger();
    EXPECT_EQ(asked, 1);

    // A file that cannot be written is reported.
    std::string error;
    form.ShowError = [&error](const std::string& m) { error = m; };
    form.Frame()->localdata()->SetField("RPT_GUESTLIST_COLS", "SURNAME");
    form.AskCsvFileName = [] { return std::string("/nonexistent-folder/x.csv"); };
    form.Action("RPT_EXPORT_FILE")->trigger();
    EXPECT_NE(error.find("/nonexistent-folder/x.csv"), std::string::npos) << error;

    // A full disk: the previous export stays whole, and the user is told.
    error.clear();
    form.AskCsvFileName = [&] { return file.string(); };
    // Holds the bytes of the first, successful export, against which the file is compared after
    // the failed one.
    const std::string before = text.str();
    {
        // Kept in its own block, so that the file is read back only after the limit has ended.
        TFullDisk full(16);
        form.Action("RPT_EXPORT_FILE")->trigger();
    }
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    std::ifstream again(file, std::ios::binary);
    std::stringstream after;
    after << again.rdbuf();
    EXPECT_EQ(after.str(), before);
}

TEST_F(ReportFormTest, ApplyUpdatesTheServiceOnlyForAKnownReport)
{
    TReportForm1 form;
    env.rest.FOnline = true;
    // Drops what the set-up may have recorded, so that only calls made by the dialog are counted.
    env.rest.Take();
    form.PrepareFor(*report);
    form.Frame()->localdata()->SetField("RPT_TITLE", "Seating");
    // The title was written straight into the form's data, so the modified flag is set by hand.
    form.Frame()->SetModified(true);
    form.Action("CLOSE_OK")->trigger();
    EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), "Seating");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The report has no creation stamp yet, so the apply sends no update; the change is only
    // passed on to the host.
    EXPECT_TRUE(SentAtOnce().empty());
    EXPECT_FALSE(env.host.FModifiedCalls.empty());

    // With a creation stamp the report counts as known to the service, and the same steps now send
    // exactly one update.
    report->SetAuditDataJson({{"Ts_create", "/Date(1700000000000)/"}});
    form.PrepareFor(*report);
    form.Frame()->localdata()->SetField("RPT_TITLE", "Seating 2");
    form.Frame()->SetModified(true);
    form.Action("CLOSE_OK")->trigger();
    const std::vector<std::string> calls = SentAtOnce();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("update TQV_Report", 0), 0u) << calls[0];

    form.PrepareFor(*report);
    form.Frame()->localdata()->SetField("RPT_TITLE", "Dropped");
    form.Frame()->SetModified(true);
    form.Action("CLOSE_CANCEL")->trigger();
    // Cancel drops the form's copy, so the report keeps the title of the last apply.
    EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), "Seating 2");
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// A change the service does not store leaves the dialog open with the reason; the
// report keeps what the service holds until an apply goes through.
TEST_F(ReportFormTest, AFailedApplyKeepsTheDialogOpenWithTheReason)
{
    report->SetAuditDataJson({{"Ts_create", "/Date(1700000000000)/"}});
    env.rest.FOnline = true;
    // For 403 the message gives the reason in words; for the other two it quotes the status
    // number.
    const struct {
        int status;
        const char* reason;
    } cases[] = {
        {403, "may not change reports"},
        {404, "(answer 404)"},
        {500, "(answer 500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A finished round leaves the title at "New 204", so it is set back before the next form
        // is prepared.
        report->EReportdata().SetField("RPT_TITLE", "Old");
        TReportForm1 form;
        std::string error;
        form.ShowError = [&error](const std::string& m) { error = m; };
        form.PrepareFor(*report);
        form.Frame()->localdata()->SetField("RPT_TITLE", "New");
        form.Frame()->SetModified(true);
        env.rest.Take();
        env.host.FModifiedCalls.clear();
        env.rest.FAnswer = c.status;
        // QDialog uses 1 for accepted and 0 for rejected. Starting from -1 shows whether the
        // dialog was finished at all.
        form.setResult(-1);
        form.Action("CLOSE_OK")->trigger();
        EXPECT_EQ(SentAtOnce().size(), 1u);
        EXPECT_EQ(form.result(), -1); // neither accepted nor rejected: still open
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // After a refusal the report has its old title again while the form still holds the typed
        // one, so nothing the user entered is lost.
        EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), "Old");
        EXPECT_EQ(form.Frame()->localdata()->GetField("RPT_TITLE"), "New");
        EXPECT_TRUE(env.host.FModifiedCalls.empty());

        // After a refusal the next OK sends the edits again; nothing left to send counts
        // as stored.
        for (int answer : {200, 204}) {
            const std::string before = report->EReportdata().GetField("RPT_TITLE");
            const std::string typed = "New " + std::to_string(answer);
            form.Frame()->localdata()->SetField("RPT_TITLE", typed);
            form.Frame()->SetModified(true);
            env.rest.FAnswer = c.status;
            form.setResult(-1);
            form.Action("CLOSE_OK")->trigger();
            ASSERT_EQ(report->EReportdata().GetField("RPT_TITLE"), before);
            // Removes the refused attempt from the record, so the count of one below is that of
            // the second OK alone.
            env.rest.Take();
            env.rest.FAnswer = answer;
            form.setResult(-1);
            error.clear();
            // The modified flag is not set again here. It has to outlast the refusal, or this OK
            // would have nothing to send.
            form.Action("CLOSE_OK")->trigger();
            EXPECT_EQ(SentAtOnce().size(), 1u);
            EXPECT_EQ(form.result(), QDialog::Accepted) << answer;
            EXPECT_EQ(error, "");
            EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), typed);
        }
    }
    env.rest.FAnswer = 200;
}

// No answer from the service (the module keeps the change for its background batch) or
// offline (the event's next save carries it): the settings are applied and the dialog closes.
TEST_F(ReportFormTest, AnApplyWithoutAnswerCloses)
{
    report->SetAuditDataJson({{"Ts_create", "/Date(1700000000000)/"}});
    for (bool online : {true, false}) {
        SCOPED_TRACE(online);
        env.rest.FOnline = online;
        // Zero stands for no answer at all, as opposed to the refusals with a status above.
        env.rest.FAnswer = 0;
        TReportForm1 form;
        form.PrepareFor(*report);
        form.Frame()->localdata()->SetField("RPT_TITLE", online ? "Queued" : "Saved later");
        form.Frame()->SetModified(true);
        env.rest.Take();
        form.Action("CLOSE_OK")->trigger();
        const std::vector<std::string> calls = SentAtOnce();
        // Online the update is tried once even though no answer comes; offline it is not tried.
        // Both ways end in an accepted dialog.
        EXPECT_EQ(calls.size(), online ? 1u : 0u);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), online ? "Queued" : "Saved later");
    }
    env.rest.FAnswer = 200;
}

// Without the right to change reports the settings are shown for looking only; without
// the right to use reports the dialog does not open.
TEST_F(ReportFormTest, TheRightsDecideWhatTheDialogAllows)
{
    report->SetAuditDataJson({{"Ts_create", "/Date(1700000000000)/"}});
    report->EReportdata().SetField("RPT_TITLE", "Kept");
    env.rest.FOnline = true;
    env.host.FDeniedRights = {"Auth_report_modify"};
    {
        TReportForm1 form;
        form.PrepareFor(*report);
        EXPECT_FALSE(form.Frame()->FormEnabled());
        // Writes past the disabled controls, to show that OK itself refuses the change and does
        // not rely on the controls being locked.
        form.Frame()->localdata()->SetField("RPT_TITLE", "Changed");
        form.Frame()->SetModified(true);
        env.rest.Take();
        form.Action("CLOSE_OK")->trigger();
        // Without the right to modify, OK closes the dialog as a cancel would.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_TRUE(SentAtOnce().empty());
        EXPECT_EQ(report->EReportdata().GetField("RPT_TITLE"), "Kept");
    }
    // Replaces the earlier list, so now only the right to use reports is missing.
    env.host.FDeniedRights = {"Auth_report"};
    {
        TReportForm1 form;
        std::string error;
        form.ShowError = [&error](const std::string& m) { error = m; };
        // The timer fires only once an event loop runs, so it keeps a dialog that opens by mistake
        // from blocking the test for good.
        QTimer::singleShot(0, &form, &QDialog::reject); // should the dialog open after all
        EXPECT_EQ(form.ShowReportForm(*report), QDialog::Rejected);
        EXPECT_NE(error.find("may not use reports"), std::string::npos) << error;
        EXPECT_FALSE(form.Frame()->localdata()->ContainsField("RPT_TITLE")); // never bound
    }
    env.host.FDeniedRights.clear();
    TReportForm1 form;
    form.PrepareFor(*report);
    EXPECT_TRUE(form.Frame()->FormEnabled());
}

TEST_F(ReportFormTest, CardPreviewScalesAndCentresTheCard)
{
    InitGraphicsFactory(); // the canvas of the window
    report->EReportdata().SetField("RPT_CARDLAYOUT_SEL", "Classic");
    TReportForm1 form;
    form.PrepareFor(*report);
    form.Frame()->ShowPage("RPT_PLACECARDS");
    form.show();
    // Lets the pending show and layout events run first, so that they do not change the area's
    // size after the resize below.
    QApplication::processEvents();
    QWidget* area = form.findChild<QWidget*>("CARD_LAYOUT_PREVIEW");
    ASSERT_NE(area, nullptr);
    area->resize(400, 300);
    const QImage shot = area->grab().toImage();
    shot.save(QString::fromStdString(Out("reportform_cardpreview.png")));
    form.grab().save(QString::fromStdString(Out("reportform.png")));
    // On a screen with a device pixel ratio of 2 the picture would be 800 pixels wide and the
    // coordinates below would not fit it.
    ASSERT_EQ(shot.width(), 400);
    // 96 dpi: 103.2 x 76.7 mm available, scale 1.214 (width), the card 390 x 252 pixels,
    // centred vertically from about y = 19.
    const double dpi = area->logicalDpiX();
    const double scale = ((400 - 10) / dpi * 25.4) / 85;
    // Half of the height left over after scaling, turned into pixels. At 96 dpi 76.7 / 1.214 is
    // 63.2 mm, 8.2 mm more than the card; half of that, 4.1 mm, is 18.8 pixels after scaling and
    // rounds to 19. The bottom edge then lies at 19 + 252 = 271.
    const int top = int((((300 - 10) / dpi * 25.4) / scale - 55) / 2 * scale * dpi / 25.4 + 0.5);
    const int bottom = top + int(55 * scale * dpi / 25.4);
    const int right = int(85 * scale * dpi / 25.4);
    // The worked numbers hold for 96 dpi only; at another resolution just the computed edges are
    // tested.
    if (dpi == 96) {
        EXPECT_NEAR(scale, 1.214, 0.001);
        EXPECT_NEAR(top, 19, 1);
    }
    // The probes sit two or three pixels to either side of an edge, which leaves room for rounding
    // and smoothed edges.
    auto dark = [&shot](int x, int y) { return qGray(shot.pixel(x, y)) < 64; };
    EXPECT_TRUE(dark(200, top + 2));
    EXPECT_TRUE(dark(200, bottom - 2));
    EXPECT_TRUE(dark(right - 3, 150));
    EXPECT_FALSE(dark(200, top - 3));
    EXPECT_FALSE(dark(200, bottom + 3));
    EXPECT_FALSE(dark(right + 3, 150));

    // The designer opens on the selected layout; an unknown name opens nothing.
    form.Action("EDIT_CARDLAYOUT")->trigger();
    form.Frame()->localdata()->SetField("RPT_CARDLAYOUT_SEL", "Nope");
    form.Action("EDIT_CARDLAYOUT")->trigger();
    // Two requests but one entry: the second name is unknown to the card source. It was set only
    // in the form's data, so the button goes by the edited choice and not by the report's.
    EXPECT_EQ(cards.Edited, std::vector<std::string>{"Classic"});
    form.hide();
}

// The real card designer behind the dialog, on card lists of the test's own.
struct DesignerCards : IQVCardDesignerHost {
    // The lists belong to this struct and are handed out as plain pointers, so it must outlive
    // whatever uses them.
    TQV_CardFormats FormatList;
    TQV_CardLayouts LayoutList;
    TQV_CardFormats* Formats() override { return &FormatList; }
    TQV_CardLayouts* Layouts() override { return &LayoutList; }
};

TEST_F(ReportFormTest, EditButtonOpensTheCardDesignerOnTheChosenLayout)
{
    InitGraphicsFactory();
    InitDrawingObjects(); // the card's pens and brushes, of this factory
    DesignerCards host;
    // Add without an argument returns a new item owned by the caller. It is filled first and then
    // moved into the list, which gives back the plain pointer the layouts refer to.
    std::unique_ptr<TQV_CardFormat> tent = host.FormatList.Add();
    tent->FName = "Tent card";
    tent->FGUID = TGUID::NewGUID();
    tent->FFormatDataset = std::make_unique<TGenericDataSet>();
    tent->FFormatDataset->SetField("CARD_WIDTH", "90mm");
    tent->FFormatDataset->SetField("CARD_HEIGHT", "55mm");
    TQV_CardFormat* format = host.FormatList.Add(std::move(tent));
    for (const char* name : {"Classic", "Banquet"}) {
        std::unique_ptr<TQV_CardLayout> l = host.LayoutList.Add();
        l->FName = name;
        l->FUserDef = true;
        l->FGUID = TGUID::NewGUID();
        l->SetCardFormat(format);
        l->FCardFormatName = format->Name();
        // The text on the card is the layout's own name, so the card shown later tells which
        // layout was opened.
        l->CardCanvas()->AddChild(TQV_CardTextObject::CreateText(5, 5, name, "Arial", 14, 0, 0xFF000000, taLeftJustify));
        host.LayoutList.Add(std::move(l));
    }
    SetCardDesignerHost(&host);
    RegisterCardDesigner();

    report->EReportdata().SetField("RPT_CARDLAYOUT_SEL", "Banquet");
    TReportForm1 form;
    form.PrepareFor(*report);
    form.Frame()->ShowPage("RPT_PLACECARDS");
    form.show();
    QApplication::processEvents();
    // The dialog's preview of the card fits its area: 96 dpi, scale 1.146 by the width,
    // the frame's right edge about 392 pixels in; nothing else on a row below the text.
    QWidget* area = form.findChild<QWidget*>("CARD_LAYOUT_PREVIEW");
    ASSERT_NE(area, nullptr);
    area->resize(400, 300);
    const QImage preview = area->grab().toImage();
    preview.save(QString::fromStdString(Out("reportform_cardpreview_designer.png")));
    // Collects the dark pixels of row 150, half way down the area and below the text near the
    // card's top. Only the frame's left and right edges should cross it.
    std::vector<int> darkColumns;
    for (int x = 0; x < preview.width(); ++x)
        if (qGray(preview.pixel(x, 150)) < 64)
            darkColumns.push_back(x);
    // front() and back() below need at least one entry.
    ASSERT_FALSE(darkColumns.empty());
    EXPECT_LE(darkColumns.front(), 5);
    EXPECT_NEAR(darkColumns.back(), 392, 4);
    EXPECT_TRUE(std::all_of(darkColumns.begin(), darkColumns.end(), [](int x) { return x < 10 || x > 380; }));
    auto* edit = form.findChild<QAbstractButton*>("EDIT_CARDLAYOUT");
    ASSERT_NE(edit, nullptr);
    // A real mouse click on the button, so its link to the action is tested as well.
    QTest::mouseClick(edit, Qt::LeftButton);
    QApplication::processEvents();

    TFormCardDesigner* d = TFormCardDesigner::Existing();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->SelCardLayout(), host.LayoutList.FindItemByName("Banquet"));
    EXPECT_EQ(d->LayoutCombo()->currentText(), "Banquet");
    EXPECT_EQ(d->FormatCombo()->currentText(), "Tent card");
    TQV_CardCanvas* card = d->View()->ObjTree();
    ASSERT_NE(card, nullptr);
    // The format gives its width as the text "90mm"; the canvas must hold it as the number 90.
    EXPECT_FLOAT_EQ(card->FRect.Width, 90);
    // Checked before the cast, which takes the only child to be the text object added above.
    ASSERT_EQ(card->ChildCount(), 1);
    EXPECT_EQ(static_cast<TQV_CardTextObject*>(card->GetChild(0))->FText, "Banquet");

    // With the dialog still open the designer takes input: a click on the text selects it.
    d->View()->grab();
    // The text starts at 5, 5 on the card, so the point 7, 7 falls just inside it; CardToPixel
    // turns it into the view's coordinates.
    QTest::mouseClick(d->View(), Qt::LeftButton, {}, d->View()->CardToPixel({7, 7}).toPoint());
    EXPECT_EQ(d->View()->SelectionCount(), 1);
    EXPECT_TRUE(form.isVisible());
    d->grab().save(QString::fromStdString(Out("reportform_carddesigner.png")));

    // The designer shows a layout owned by the local host, so it is deleted before the host is
    // withdrawn and goes out of scope.
    delete d;
    form.hide();
    SetCardDesignerHost(nullptr);
}

} // namespace qv

#include "reports/ui/reportmenus.h"

#include <QMenu>

namespace qv {

TEST_F(ReportFormTest, ReportSubmenusListTheReportsByNameAndRunTheirCommands)
{
    // The names test two rules. "alpha" must come before "Guests", though in plain byte order
    // small letters follow capitals, and the ampersand must be doubled in the menu, where a single
    // one would mark a shortcut key.
    ReportListOf(*event)->NewReport(TGUID::NewGUID(), "", "Tom & Jerry");
    ReportListOf(*event)->NewReport(TGUID::NewGUID(), "", "alpha");
    std::vector<std::string> ran;
    ReportCommandRunner() = [&ran](const std::string& command, TQV_Report& r) { ran.push_back(command + " " + r.GetEName()); };
    QMenu menu;
    FillReportSelMenu("RENAMEREPORT_SEL", menu, *event);
    QStringList texts;
    for (QAction* a : menu.actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"alpha", "Guests", "Tom && Jerry"}));
    menu.actions().back()->trigger();
    // The entry runs the menu's command without its _SEL ending, on the report whose name still
    // has the single ampersand.
    EXPECT_EQ(ran, std::vector<std::string>{"RENAMEREPORT Tom & Jerry"});
    // The runner refers to a local vector, so it is cleared before the test ends.
    ReportCommandRunner() = nullptr;
}

} // namespace qv
