#pragma once
// The modal window of a seating run: message, bar, times, Stop and Abort, and the
// genetic optimiser's fitness chart. The seaters run on the UI thread and poll the
// buttons' flags while they let pending messages run.

#include "core/longjob.h"
#include "seating/seatingprogress.h"
#include "seating/ui/seatinguihost.h"

#include <QColor>
#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

struct TFitnessDataPoint {
    int32_t Generation = 0;
    double BestFitness = 0;
    double AvgFitness = 0;
};

// The chart's value range and point positions over a plot rectangle.
struct TFitnessChartScale {
    TFitnessChartScale(const std::vector<TFitnessDataPoint>& data, const QRect& plot);
    int X(int32_t generation) const;
    int Y(double value) const;

    double Lo = 0, Hi = 0, Span = 1;
    int32_t MaxGen = 1;
    QRect Plot;
};

// Paints the best and average fitness per generation.
class TFitnessChart : public QWidget {
public:
    explicit TFitnessChart(const std::vector<TFitnessDataPoint>& data, QWidget* parent);
    // The plot area inside the given client rectangle.
    static QRect PlotArea(const QRect& client);

    inline static const QColor kAverageColor{128, 176, 255};
    inline static const QColor kAverageTextColor{64, 128, 255};
    inline static const QColor kGridColor{232, 232, 232};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::vector<TFitnessDataPoint>& FData;
};

class TFormProgressDialog : public QDialog, public IQVSeatingProgress {
    Q_OBJECT
public:
    // The one dialog, none while no dialog exists.
    static TFormProgressDialog* Instance();
    // Creates the dialog when there is none and shows it.
    static TFormProgressDialog* ShowProgressDialog();
    ~TFormProgressDialog() override;

    // IQVSeatingProgress
    void Show() override;
    // Only the driver closes the window; it is freed once control is back in the loop.
    void Close() override;
    void SetMessage(const std::string& text) override;
    void SetMinimum(int32_t value) override;
    void SetMaximum(int32_t value) override;
    void SetPosition(int32_t value) override;
    void StartTime() override;
    void UpdateTime() override;
    void EnableFitnessChart() override;
    void AddFitnessDataPoint(int32_t generation, double best, double average) override;
    bool StopPressed() const override { return FStopped; }
    bool AbortPressed() const override { return FAborted; }
    void ProcessMessages() override;

    void ClearFitnessData();
    // Milliseconds of a monotonic clock; tests script it.
    void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }

    QLabel* MessageLabel = nullptr;
    QLabel* ElapsedTimeLabel = nullptr;
    QLabel* RemainTimeLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* AbortButton = nullptr;
    TFitnessChart* FitnessChart() const { return FFitnessChart; }
    QLabel* FitnessLabel() const { return FFitnessLabel; }
    bool ChartVisible() const { return FChartVisible; }
    const std::vector<TFitnessDataPoint>& FitnessData() const { return FFitnessData; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TFormProgressDialog();
    int64_t Now() const;

    TFitnessChart* FFitnessChart = nullptr;
    QLabel* FFitnessLabel = nullptr;
    std::vector<TFitnessDataPoint> FFitnessData;
    bool FChartVisible = false;
    int32_t FOriginalHeight = 0;
    int64_t FStartTime = 0;
    bool FStopped = false;
    bool FAborted = false;
    bool FClosing = false;
    std::function<int64_t()> FClock;
    // Model edits wait while the window is up.
    std::optional<TLongJobScope> FLongJob;
};

// The progress window the seating drivers are given: it outlives the dialogs, makes
// one on Show and forwards to it until Close, so a driver never reaches a freed one.
IQVSeatingProgress& SeatingProgressWindow();

} // namespace qv
