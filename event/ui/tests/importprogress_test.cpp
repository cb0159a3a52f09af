/*
 * Tests the import progress window twice: once driven directly with a made-up clock, once through
 * a real ImportData run that the user cancels. The host below registers itself globally and hands
 * the import the real window, so import, window and test meet through that shared registration.
 * Time comes from lambdas over a local counter in milliseconds, which makes the displayed seconds
 * exact. Events run inside the import, and that is how a timer can press Cancel while ImportData
 * is still on the stack.
 */
#include "event/ui/importprogress.h"

#include "controlsfixture.h"
#include "core/longjob.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/guestimport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;

namespace {

// The main window as far as an import needs it: the real progress window.
class WindowImportHost : public IQVImportHost {
public:
    // The registration is a bare global pointer, so the host must be alive for the whole import
    // and clears the pointer when it goes.
    WindowImportHost() { SetImportHost(this); }
    ~WindowImportHost() override { SetImportHost(nullptr); }
    void SetInImport(bool v) override { FInImport = v; }
    void BeginListUpdate() override {}
    void EndListUpdate() override {}
    void SetBusyCursor(bool) override {}
    IQVImportProgress* ImportProgress() override { return &ImportProgressWindow(); }
    void PromptInfo(const std::string&, const TImportArgs&) override {}
    void PromptWarning(const std::string&, const TImportArgs&) override {}
    bool PromptYesNo(const std::string&, const TImportArgs&) override { return false; }
    TImportAnswer PromptYesNoAll(const std::string&, const TImportArgs&) override { return TImportAnswer::No; }
    void ShowLogWindow() override {}
    bool FInImport = false;
};

class ImportProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::Testing::ControlsApplication();
        SetUILanguage("EN");
    }
    void TearDown() override
    {
        // A test that stops early can leave the window open. Closing it and then flushing the
        // deferred deletions keeps it out of the next test.
        if (auto* d = TFormImportProgressDialog::Instance())
            d->CloseDialog();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(ImportProgressTest, TimesAndCancelWithoutClosing)
{
    TFormImportProgressDialog* d = TFormImportProgressDialog::ShowImportProgress();
    int64_t now = 10'000;
    // The clock is set before StartTime so that the start moment is read from it too.
    d->SetClock([&] { return now; });
    d->StartTime();
    d->SetEMinValue(0);
    d->SetEMaxValue(100);
    EXPECT_TRUE(d->isModal());
    EXPECT_TRUE(LongJobActive());
    EXPECT_EQ(d->MessageLabel->text().toStdString(),
              "Importing the guests...\nCancel takes back everything imported so far.");

    now += 900;
    d->UpdateTime();
    EXPECT_EQ(d->ElapsedTimeLabel->text(), "Elapsed Time: 0 s");
    EXPECT_TRUE(d->RemainTimeLabel->text().isEmpty());

    // Fast rows still give an estimate: 30 of 100 rows in 0.9 s leaves 2.1 s.
    d->SetEPosition(30);
    d->UpdateTime();
    EXPECT_EQ(d->RemainTimeLabel->text(), "Remaining Time: 2 s");
    // Now 3.0 s have passed for 30 rows; the other 70 take 3.0 * 70 / 30 = 7 s.
    now += 2'100;
    d->SetEPosition(30);
    d->UpdateTime();
    EXPECT_EQ(d->ElapsedTimeLabel->text(), "Elapsed Time: 3 s");
    EXPECT_EQ(d->RemainTimeLabel->text(), "Remaining Time: 7 s");
    qv::Testing::SaveScreenshot(d, "import_progress");

    // Escape, the window's close button and Cancel ask the import to stop; the window
    // stays until the import closes it.
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_TRUE(d->CancelPressed());
    // StartTime also clears the cancel request, so each way of cancelling is tested from a clean
    // state.
    d->StartTime();
    EXPECT_FALSE(d->CancelPressed());
    d->close();
    EXPECT_TRUE(d->CancelPressed());
    EXPECT_TRUE(d->isVisible());
    d->StartTime();
    QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    EXPECT_TRUE(d->CancelPressed());

    d->CloseDialog();
    EXPECT_EQ(TFormImportProgressDialog::Instance(), nullptr);
    EXPECT_FALSE(LongJobActive());
}

TEST_F(ImportProgressTest, CancelDuringAnImportTakesItBack)
{
    WindowImportHost host;
    TQV_Event event;
    std::string csv;
    for (int i = 0; i < 200; ++i)
        csv += "Guest" + std::to_string(i) + " Row,City " + std::to_string(i) + "\n";
    int64_t now = 0;
    bool shot = false;
    // Every clock reading is 60 ms later, so the import lets messages run at each row.
    // The user watches the window until 120 rows are done, then presses Cancel.
    std::function<void()> watch = [&] {
        // A failed ASSERT leaves this lambda, not the test.
        TFormImportProgressDialog* d = TFormImportProgressDialog::Instance();
        ASSERT_NE(d, nullptr);
        // From row 1 the window shares the import's counter. At 60 ms a row, row 120 comes after
        // about 7.1 s, and 80 more rows take about 4.8 s, shown as 4.
        if (d->ProgressBar1->value() == 1) {
            d->SetClock([&] { return now; });
            d->StartTime();
        }
        if (d->ProgressBar1->value() < 120) {
            QTimer::singleShot(0, watch);
            return;
        }
        EXPECT_TRUE(host.FInImport);
        EXPECT_EQ(d->ProgressBar1->maximum(), 200);
        EXPECT_EQ(d->RemainTimeLabel->text(), "Remaining Time: 4 s");
        qv::Testing::SaveScreenshot(d, "import_progress_running");
        shot = true;
        QTest::mouseClick(d->CancelButton, Qt::LeftButton);
    };
    // Armed beforehand because ImportData blocks; the timer fires when the import processes
    // events.
    QTimer::singleShot(0, watch);
    EXPECT_EQ(ImportData(event, csv, "", "SURNAME,FIRSTNAME", "NAME,CITY", ",", false, false, nullptr,
                         [&] { return now += 60; }),
              TImportStatus::Cancelled);
    EXPECT_TRUE(shot);
    EXPECT_EQ(event.GetGuestList().GetCount(), 0);
    EXPECT_FALSE(host.FInImport);
    EXPECT_EQ(TFormImportProgressDialog::Instance(), nullptr);
    EXPECT_FALSE(LongJobActive());
}
