/*
 * Drives the seating progress dialog through the driver interface a seating run uses, through the
 * dialog's own methods, and inside a real run. At most one dialog exists, reached by a static
 * instance pointer, so the fixture closes whatever a test leaves and checks that the pointer is
 * null again. Time comes from a clock held in the fixture, which makes the shown seconds exact.
 * The chart is checked first by the arithmetic of its scale, then by the colours of single pixels
 * in a grab, found with that same scale.
 */
#include "seating/ui/progressdialog.h"

#include "controlsfixture.h"
#include "core/uil.h"
#include "seaterfixture.h"
#include "seating/guestseater.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Tests may leave their dialog open, as TearDown closes it. The clock handed to a dialog reads a
// member of the fixture, so the dialog has to be gone before the fixture is.
class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::ControlsApplication(); }
    void TearDown() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->Close();
        // No event loop runs between tests, so an object handed to deleteLater would outlive its
        // test; pending deletions are sent here by their event type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(TFormProgressDialog::Instance(), nullptr);
    }

    TFormProgressDialog* ShowWithClock()
    {
        TFormProgressDialog* d = TFormProgressDialog::ShowProgressDialog();
        // The lambda reads Clock anew at each call, so adding to Clock is all a test needs to let
        // time pass.
        d->SetClock([this] { return Clock; });
        return d;
    }

    // Milliseconds. The start value has no weight, because StartTime is called before each
    // measured span.
    int64_t Clock = 1'000'000;
};

QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }

TEST_F(ProgressDialogTest, OneDialogWhileShownAndNoneAfterTheDriverClosesIt)
{
    EXPECT_EQ(TFormProgressDialog::Instance(), nullptr);
    IQVSeatingProgress& driver = SeatingProgressWindow();
    driver.Show();
    TFormProgressDialog* d = TFormProgressDialog::Instance();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(LongJobActive());
    EXPECT_EQ(d->windowTitle().toStdString(), GetUILTextMultiline("FORM_CAPTIONS", "PLACEMENT_PROGRESS", "Placement"));
    EXPECT_EQ(d->StopButton->text().toStdString(), GetUILTextMultiline("UI_LABELS", "PLACEMENT_STOPBUTTON", "Stop"));
    driver.Show();
    EXPECT_EQ(TFormProgressDialog::Instance(), d); // at most one

    driver.Close();
    EXPECT_EQ(TFormProgressDialog::Instance(), nullptr);
    EXPECT_FALSE(LongJobActive());
    // The driver's window answers harmlessly once no dialog is left.
    driver.SetPosition(3);
    // The driver object outlives the dialog, so a late report or a poll of the flags has to be
    // harmless; both flags then read false, which lets a caller go on.
    driver.AddFitnessDataPoint(1, 2, 3);
    EXPECT_FALSE(driver.AbortPressed());
    EXPECT_FALSE(driver.StopPressed());
}

TEST_F(ProgressDialogTest, UpdateTimeShowsElapsedAndRemainingSeconds)
{
    struct Case {
        int32_t max, position;
        int64_t elapsedMs;
        const char* elapsed;
        const char* remaining;
    };
    // The remaining time is the elapsed time scaled by the steps left over the steps done, cut to
    // whole seconds. 999 ms for 25 of 100 steps gives 999 * 75 / 25 = 2997 ms, shown as 2 s. 500
    // ms for 1,000 of 1,000,000 steps gives 499,500 ms, shown as 499 s; a step time first rounded
    // to whole milliseconds would be 0 and lose this. At position 0 there is nothing to divide by,
    // so the label stays empty.
    const Case cases[] = {
        {100, 0, 5'400, "Elapsed Time: 5 s", ""},                          // no position yet
        {100, 50, 10'000, "Elapsed Time: 10 s", "Remaining Time: 10 s"},
        {100, 100, 3'000, "Elapsed Time: 3 s", "Remaining Time: 0 s"},
        {1'000'000, 1'000, 500, "Elapsed Time: 0 s", "Remaining Time: 499 s"}, // steps faster than 1 ms
        {100, 25, 999, "Elapsed Time: 0 s", "Remaining Time: 2 s"},
    };
    TFormProgressDialog* d = ShowWithClock();
    for (const Case& c : cases) {
        d->SetMinimum(0);
        d->SetMaximum(c.max);
        d->SetPosition(c.position);
        // Clock runs on from case to case in the same dialog; starting the time again makes each
        // case count from its own beginning.
        d->StartTime();
        Clock += c.elapsedMs;
        d->UpdateTime();
        EXPECT_EQ(d->ElapsedTimeLabel->text().toStdString(), c.elapsed) << c.position << "/" << c.max;
        EXPECT_EQ(d->RemainTimeLabel->text().toStdString(), c.remaining) << c.position << "/" << c.max;
    }
}

TEST_F(ProgressDialogTest, ButtonsCloseAndEscapeOnlySetFlags)
{
    struct Case {
        const char* what;
        std::function<void(TFormProgressDialog*)> act;
        bool stop, abort;
    };
    const Case cases[] = {
        {"Stop", [](TFormProgressDialog* d) { QTest::mouseClick(d->StopButton, Qt::LeftButton); }, true, false},
        {"Abort", [](TFormProgressDialog* d) { QTest::mouseClick(d->AbortButton, Qt::LeftButton); }, false, true},
        {"close", [](TFormProgressDialog* d) { d->close(); }, false, true},
        {"Escape", [](TFormProgressDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, true},
    };
    for (const Case& c : cases) {
        TFormProgressDialog* d = TFormProgressDialog::ShowProgressDialog();
        // From the second round on this is the dialog of the round before, whose flag was set
        // again by its last act, so showing it must have cleared that flag.
        EXPECT_FALSE(d->StopPressed() || d->AbortPressed()) << c.what;
        c.act(d);
        EXPECT_EQ(d->StopPressed(), c.stop) << c.what;
        EXPECT_EQ(d->AbortPressed(), c.abort) << c.what;
        EXPECT_TRUE(d->isVisible()) << c.what; // the driver closes the window
        EXPECT_EQ(TFormProgressDialog::Instance(), d) << c.what;
        d->StartTime();
        EXPECT_FALSE(d->StopPressed() || d->AbortPressed()) << c.what;
        // The flag has to be set once more, or the check after Show would pass on flags that
        // StartTime had already cleared.
        c.act(d);
        d->Show(); // showing again clears the flags too
        EXPECT_FALSE(d->StopPressed() || d->AbortPressed()) << c.what;
    }
}

TEST_F(ProgressDialogTest, AbortDuringARealRunRefusesADeletionAndTheRunClosesTheWindow)
{
    qv::testing::SeaterWorld w;
    w.AddRowTable(6, 0, 0);
    w.AddGuests(3);
    w.Relate(w.guests[0], w.guests[1], 6);
    // This guest is seated beforehand and is not among those handed to the run, so its seat tells
    // afterwards whether the deletion was refused.
    w.seating->SeatGuest(w.seats[4], w.guests[2]);
    TSeatingRandom rng{7};
    TSeatingRun run{&SeatingProgressWindow(), &rng, {}};

    bool pumped = false, modalInPump = false;
    // With no event loop in the test, the timer can fire only when the run itself processes
    // events. That places the lambda in the middle of the run, with the window up.
    QTimer::singleShot(0, [&] {
        pumped = true;
        TFormProgressDialog* d = TFormProgressDialog::Instance();
        ASSERT_NE(d, nullptr);
        modalInPump = d->isVisible() && d->windowModality() == Qt::ApplicationModal;
        w.guests[2]->Delete(); // refused while the run may hold the guest
        QTest::mouseClick(d->AbortButton, Qt::LeftButton);
    });
    AutoSeatGuestsInRoom(w.room.get(), {w.guests[0], w.guests[1]}, true, true, run);
    // Without this check a run that never processes events would skip the lambda, and the checks
    // inside it, unnoticed.
    EXPECT_TRUE(pumped);
    EXPECT_TRUE(modalInPump);
    EXPECT_EQ(w.SeatOf(w.seats[4]), w.guests[2]);
    EXPECT_EQ(TFormProgressDialog::Instance(), nullptr);
    EXPECT_FALSE(LongJobActive());
}

TEST_F(ProgressDialogTest, ChartScaleWidensEqualValuesByFivePercentOfOne)
{
    const QRect plot(50, 8, 200, 100);
    const TFitnessChartScale equal({{1, 7, 7}, {2, 7, 7}}, plot);
    EXPECT_DOUBLE_EQ(equal.Lo, 6.95);
    EXPECT_DOUBLE_EQ(equal.Hi, 7.05);
    EXPECT_EQ(equal.Y(7), 8 + 50); // the middle of the plot
    const TFitnessChartScale spread({{0, 100, 0}, {4, 300, 200}}, plot);
    EXPECT_DOUBLE_EQ(spread.Lo, -15);
    EXPECT_DOUBLE_EQ(spread.Hi, 315);
    EXPECT_EQ(spread.MaxGen, 4);
    EXPECT_EQ(spread.X(4), 250);
    EXPECT_EQ(spread.X(2), 150);
    // Pixels count downwards, so the lowest value lies at the bottom, 8 + 100 = 108, and the
    // highest at the top, 8.
    EXPECT_EQ(spread.Y(-15), 108);
    EXPECT_EQ(spread.Y(315), 8);
}

TEST_F(ProgressDialogTest, ChartWaitsForTwoPointsThenDrawsBothCurvesFromTheLeftEdge)
{
    TFormProgressDialog* d = ShowWithClock();
    const int before = d->height();
    d->EnableFitnessChart();
    EXPECT_EQ(d->height(), before + 170);
    EXPECT_TRUE(d->FitnessChart()->isVisible());
    EXPECT_EQ(d->FitnessLabel()->text().toStdString(), GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_FITNESS", "Fitness"));

    TFitnessChart* chart = d->FitnessChart();
    const QRect plot = TFitnessChart::PlotArea(chart->rect());
    auto countColour = [](const QImage& img, const QColor& c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    };

    d->AddFitnessDataPoint(3, 100, 50);
    QImage img = chart->grab().toImage();
    EXPECT_EQ(countColour(img, QColor(Qt::blue)), 0);
    // Counts neutral pixels other than white in a band around the middle height; a few are enough,
    // as the glyph shapes depend on the font.
    int grey = 0; // the waiting text, half-way down
    for (int y = plot.top() + plot.height() / 2 - 6; y < plot.top() + plot.height() / 2 + 10; ++y)
        for (int x = plot.left() + 10; x < plot.left() + 80; ++x) {
            const QColor c = img.pixelColor(x, y);
            grey += c != Qt::white && c.red() == c.green() && c.green() == c.blue();
        }
    EXPECT_GT(grey, 5);

    // Two points, the first at generation 3, level curves: best at 100, average at 50.
    d->AddFitnessDataPoint(10, 100, 50);
    EXPECT_EQ(d->FitnessLabel()->text().toStdString(), "Fitness  —  Best: 100.0   Avg: 50.0   Gen: 10");
    img = chart->grab().toImage();
    const TFitnessChartScale s(d->FitnessData(), plot);
    const int mid = (plot.left() + plot.left() + plot.width()) / 2;
    // Generation 3 is the first point. On an axis starting at 0 it would lie three tenths across,
    // and this pixel would not be blue.
    EXPECT_EQ(pixel(img, plot.left() + 1, s.Y(100)), QColor(Qt::blue)); // from the left edge
    EXPECT_EQ(pixel(img, mid, s.Y(100)), QColor(Qt::blue));
    EXPECT_EQ(pixel(img, plot.left() + 1, s.Y(50)), TFitnessChart::kAverageColor);
    EXPECT_EQ(pixel(img, mid, s.Y(50)), TFitnessChart::kAverageColor);
    // Legend strokes.
    EXPECT_EQ(pixel(img, plot.left() + 12, plot.top() + 4), QColor(Qt::blue));
    EXPECT_EQ(pixel(img, plot.left() + 63, plot.top() + 4), TFitnessChart::kAverageColor);
    // Outline.
    EXPECT_EQ(pixel(img, plot.left(), plot.top() + 60), QColor(192, 192, 192));

    d->SetMessage("Generation 10 / 40  (Best: 100.0)");
    d->SetMaximum(40);
    d->SetPosition(10);
    d->StartTime();
    // 12 s for 10 of 40 steps leaves 12 * 30 / 10 = 36 s, so both time labels carry text in the
    // screenshot.
    Clock += 12'000;
    d->UpdateTime();
    for (int g = 11; g <= 20; ++g)
        d->AddFitnessDataPoint(g, 100 + 6 * (g - 10) - (g % 3), 60 + 3 * (g - 10) + (g % 4) * 4);
    Testing::SaveScreenshot(d, "seating_progress_chart");

    d->ClearFitnessData();
    EXPECT_TRUE(d->FitnessData().empty());
    d->Close();
    // The pointer is still used after Close, which relies on the dialog being freed later and not
    // at once.
    d->AddFitnessDataPoint(1, 1, 1); // after closing: ignored
    EXPECT_TRUE(d->FitnessData().empty());
}

} // namespace
