/*
 * Shows the progress of a seating run in one modal window that is reached through a single
 * module-wide pointer. Drivers talk to a stateless forwarder that looks the pointer up anew on
 * each call, so apart from Show its calls have no effect while no window exists. Showing creates
 * the window on demand; closing forgets the pointer at once and leaves the deletion to the event
 * loop. The buttons merely raise flags, and a click can raise them during a run when the driver
 * lets events be processed. Fitness points collect in the dialog, and the chart child paints from
 * that same vector with a scale worked out at each paint.
 */
#include "seating/ui/progressdialog.h"

#include "core/format.h"
#include "core/uil.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qv {

namespace {

// Set by ShowProgressDialog and cleared by Close or the destructor. It is null again from Close
// on, although the closed object lives until its deferred deletion.
TFormProgressDialog* GProgressDialog = nullptr;

QString uiText(const char* key, const char* def)
{
    return QString::fromStdString(GetUILTextMultiline("UI_LABELS", key, def));
}

// The designed client size of the window without the chart.
constexpr int kFormWidth = 440;
// Also the base for the chart's place: the label sits at 150 + 4 and the chart at 150 + 22, both
// below the window's edge until EnableFitnessChart makes it taller.
constexpr int kFormHeight = 150;

// Fetches the instance separately in each method, because the dialog may have been closed, or
// replaced by a new one, between two calls.
class TDriverProgress : public IQVSeatingProgress {
public:
    void Show() override { TFormProgressDialog::ShowProgressDialog(); }
    void Close() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->Close();
    }
    void SetMessage(const std::string& text) override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->SetMessage(text);
    }
    void SetMinimum(int32_t v) override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->SetMinimum(v);
    }
    void SetMaximum(int32_t v) override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->SetMaximum(v);
    }
    void SetPosition(int32_t v) override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->SetPosition(v);
    }
    void StartTime() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->StartTime();
    }
    void UpdateTime() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->UpdateTime();
    }
    void EnableFitnessChart() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->EnableFitnessChart();
    }
    void AddFitnessDataPoint(int32_t g, double best, double avg) override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->AddFitnessDataPoint(g, best, avg);
    }
    bool StopPressed() const override
    {
        const auto* d = TFormProgressDialog::Instance();
        // Without a dialog the answer is false, so a missing window does not read as a request to
        // stop.
        return d && d->StopPressed();
    }
    bool AbortPressed() const override
    {
        const auto* d = TFormProgressDialog::Instance();
        return d && d->AbortPressed();
    }
    void ProcessMessages() override
    {
        if (auto* d = TFormProgressDialog::Instance())
            d->ProcessMessages();
    }
};

} // namespace

IQVSeatingProgress& SeatingProgressWindow()
{
    // Built at the first call and kept until the program ends, so the returned reference may be
    // held across several runs.
    static TDriverProgress progress;
    return progress;
}

// ---- chart ---------------------------------------------------------------------------

TFitnessChartScale::TFitnessChartScale(const std::vector<TFitnessDataPoint>& data, const QRect& plot) : Plot(plot)
{
    // Without data the defaults stay: Lo 0, Span 1 and MaxGen 1, which keep the divisors in X and
    // Y away from zero.
    if (data.empty())
        return;
    // The range starts from a real value rather than 0; otherwise curves far from zero would be
    // squeezed against one edge.
    Lo = Hi = data.front().BestFitness;
    for (const TFitnessDataPoint& p : data) {
        Lo = std::min({Lo, p.BestFitness, p.AvgFitness});
        Hi = std::max({Hi, p.BestFitness, p.AvgFitness});
        // MaxGen begins at 1, so data holding only generation 0 still gives X a divisor of 1.
        MaxGen = std::max(MaxGen, p.Generation);
    }
    // The minimum of 1 serves the margin of a flat curve: if all values are 50, the margin is 0.05
    // and the range becomes 49.95 to 50.05. Values from 100 to 200 give a margin of 5 and a range
    // of 95 to 205.
    Span = std::max(Hi - Lo, 1.0);
    const double margin = Span * 0.05;
    Lo -= margin;
    Hi += margin;
    Span = Hi - Lo;
}

int TFitnessChartScale::X(int32_t generation) const
{
    // Generation 0 falls on the left edge and MaxGen on left + width. With left 50, width 200 and
    // MaxGen 100, generation 25 lands at 100.
    return Plot.left() + int(std::lround(double(generation) / MaxGen * Plot.width()));
}

// Turns the value axis over, as screen coordinates grow downwards. With top 8, height 110, Lo 95
// and Span 110, the value 200 gives 8 + 110 - 105 = 13.
int TFitnessChartScale::Y(double value) const
{
    // The plot's bottom edge, one below QRect's inclusive bottom().
    return Plot.top() + Plot.height() - int(std::lround((value - Lo) / Span * Plot.height()));
}

// Keeps a reference to the owner's vector, so appended points appear at the next paint without a
// copy. The vector must exist whenever the chart paints.
TFitnessChart::TFitnessChart(const std::vector<TFitnessDataPoint>& data, QWidget* parent)
    : QWidget(parent), FData(data)
{
}

// The left and bottom margins hold the value and generation captions. A client of 424 by 140
// leaves a plot of 364 by 112.
QRect TFitnessChart::PlotArea(const QRect& client)
{
    // Edges as coordinates (right and bottom exclusive), so width = right - left.
    const int left = client.left() + 50;
    const int top = client.top() + 8;
    const int right = client.left() + client.width() - 10;
    const int bottom = client.top() + client.height() - 20;
    return QRect(left, top, right - left, bottom - top);
}

void TFitnessChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    const QRect plot = PlotArea(r);
    // The margins can use up a small widget and even make these sizes negative; then just the
    // white background is painted.
    if (plot.width() <= 9 || plot.height() <= 9)
        return;
    // QRect's bottom() and right() are one short of the edges the positions use.
    const int left = plot.left(), top = plot.top();
    const int right = left + plot.width(), bottom = top + plot.height();
    p.setPen(QPen(QColor(192, 192, 192), 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(left, top, plot.width(), plot.height());

    QFont font = p.font();
    // A curve needs two points to have a segment, so a hint is shown until the second one arrives.
    if (FData.size() < 2) {
        font.setPointSize(8);
        p.setFont(font);
        p.setPen(Qt::gray);
        const QFontMetrics fm(font);
        p.drawText(left + 10, top + plot.height() / 2 - 6 + fm.ascent(), uiText("PLACEMENT_GA_WAITING", "Waiting for data..."));
        return;
    }
    const TFitnessChartScale s(FData, plot);
    auto y = [&](double v) { return s.Y(v); };
    auto x = [&](int32_t g) { return s.X(g); };

    font.setPointSize(7);
    p.setFont(font);
    const QFontMetrics fm(font);
    // Five lines at the quarters of the range: for 95 to 205 they stand at 95, 122.5, 150, 177.5
    // and 205.
    for (int k = 0; k <= 4; ++k) {
        const double v = s.Lo + k * s.Span / 4;
        const int yv = y(v);
        if (yv < top || yv > bottom)
            continue;
        p.setPen(QPen(TFitnessChart::kGridColor, 1, Qt::DotLine));
        p.drawLine(left, yv, right, yv);
        p.setPen(Qt::gray);
        const QString label = QString::fromStdString(Format("%.0f", v));
        // drawText takes the baseline, hence the ascent added to a top position. Subtracting the
        // caption's width makes it end 4 pixels left of the frame.
        p.drawText(left - 4 - fm.horizontalAdvance(label), yv - 6 + fm.ascent() - fm.height() / 2, label);
    }
    p.setPen(Qt::gray);
    p.drawText(left, bottom + 3 + fm.ascent(), QStringLiteral("0"));
    const QString maxGen = QString::number(s.MaxGen);
    p.drawText(right - fm.horizontalAdvance(maxGen), bottom + 3 + fm.ascent(), maxGen);

    // The pointer to member lets one routine draw either value. The first point is put on the left
    // edge whatever its generation; later points go through X.
    auto curve = [&](const QPen& pen, double TFitnessDataPoint::*value) {
        p.setPen(pen);
        QPoint prev(left, y(FData.front().*value));
        for (size_t i = 1; i < FData.size(); ++i) {
            const QPoint next(x(FData[i].Generation), y(FData[i].*value));
            p.drawLine(prev, next);
            prev = next;
        }
    };
    // The average goes first, so that the thicker best line lies on top where the two meet.
    curve(QPen(kAverageColor, 1, Qt::SolidLine), &TFitnessDataPoint::AvgFitness);
    curve(QPen(Qt::blue, 2, Qt::SolidLine), &TFitnessDataPoint::BestFitness);

    p.setPen(QPen(Qt::blue, 1));
    p.drawLine(left + 4, top + 4, left + 20, top + 4);
    p.drawText(left + 23, top + fm.ascent(), uiText("PLACEMENT_GA_CHART_BEST", "Best"));
    p.setPen(QPen(kAverageColor, 1));
    p.drawLine(left + 55, top + 4, left + 71, top + 4);
    p.setPen(kAverageTextColor);
    p.drawText(left + 74, top + fm.ascent(), uiText("PLACEMENT_GA_CHART_AVG", "Avg"));
}

// ---- dialog --------------------------------------------------------------------------

TFormProgressDialog* TFormProgressDialog::Instance() { return GProgressDialog; }

TFormProgressDialog* TFormProgressDialog::ShowProgressDialog()
{
    // A dialog still open is reused: Show resets its flags and texts, but the bar's position and
    // an enabled chart stay as they were.
    if (!GProgressDialog)
        GProgressDialog = new TFormProgressDialog();
    GProgressDialog->Show();
    return GProgressDialog;
}

TFormProgressDialog::TFormProgressDialog() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("FormProgressDialog"));
    setWindowTitle(QString::fromStdString(GetUILTextMultiline("FORM_CAPTIONS", "PLACEMENT_PROGRESS", "Placement")));
    setWindowModality(Qt::ApplicationModal);
    // Close decides when the object dies. Deleting on close would bypass the deferred deletion
    // there.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (IQVSeatingUIHost* host = GetSeatingUIHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->FormBackgroundColor());
        setPalette(pal);
        setAutoFillBackground(true);
    }
    const int w = kFormWidth;
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(8, 8, w - 16, 34);
    MessageLabel->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 46, w - 16, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ElapsedTimeLabel = new QLabel(this);
    ElapsedTimeLabel->setObjectName(QStringLiteral("ElapsedTimeLabel"));
    ElapsedTimeLabel->setGeometry(8, 74, w - 16, 18);
    RemainTimeLabel = new QLabel(this);
    RemainTimeLabel->setObjectName(QStringLiteral("RemainTimeLabel"));
    RemainTimeLabel->setGeometry(8, 94, w - 16, 18);
    StopButton = new QPushButton(this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    // With a width of 440 Stop starts at x 244 and Abort at 342, both at y 116, with 8 pixels
    // between them and at the right.
    StopButton->setGeometry(w - 8 - 2 * 90 - 8, kFormHeight - 34, 90, 26);
    // QDialog makes its buttons auto-default, and Enter could then press one by accident and end
    // the run.
    StopButton->setAutoDefault(false);
    AbortButton = new QPushButton(this);
    AbortButton->setObjectName(QStringLiteral("AbortButton"));
    AbortButton->setGeometry(w - 8 - 90, kFormHeight - 34, 90, 26);
    AbortButton->setAutoDefault(false);
    // The click interrupts nothing by itself; the run goes on until the driver polls the flag.
    connect(StopButton, &QPushButton::clicked, this, [this] { FStopped = true; });
    connect(AbortButton, &QPushButton::clicked, this, [this] { FAborted = true; });
    setFixedSize(w, kFormHeight);
    FOriginalHeight = kFormHeight;

    FFitnessLabel = new QLabel(this);
    FFitnessLabel->setGeometry(8, FOriginalHeight + 4, w - 16, 16);
    QFont bold = FFitnessLabel->font();
    bold.setBold(true);
    FFitnessLabel->setFont(bold);
    FFitnessLabel->hide();
    FFitnessChart = new TFitnessChart(FFitnessData, this);
    FFitnessChart->setObjectName(QStringLiteral("FitnessChart"));
    FFitnessChart->setGeometry(8, FOriginalHeight + 22, w - 16, 140);
    FFitnessChart->hide();
}

TFormProgressDialog::~TFormProgressDialog()
{
    // Deletion is deferred, so by now the pointer may already belong to a newer dialog, which must
    // not be forgotten here.
    if (GProgressDialog == this)
        GProgressDialog = nullptr;
}

int64_t TFormProgressDialog::Now() const
{
    // A clock that was set takes precedence. Either way only differences between two readings
    // carry meaning.
    if (FClock)
        return FClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TFormProgressDialog::Show()
{
    FStopped = FAborted = false;
    SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_IN_PROGRESS_PASS1", "PLACEMENT_IN_PROGRESS"));
    AbortButton->setText(uiText("PLACEMENT_ABORTBUTTON", "Abort"));
    StopButton->setText(uiText("PLACEMENT_STOPBUTTON", "Stop"));
    if (!FChartVisible) {
        FFitnessChart->hide();
        FFitnessLabel->hide();
    }
    // A repeated Show keeps the scope already open, so one scope lasts from the first Show to
    // Close.
    if (!FLongJob)
        FLongJob.emplace();
    show();
}

void TFormProgressDialog::Close()
{
    // From here on closeEvent lets a close through and AddFitnessDataPoint drops late points.
    FClosing = true;
    FChartVisible = false;
    FFitnessData.clear();
    // Ended here and not left to the destructor, which runs only once the deferred deletion gets
    // its turn.
    FLongJob.reset();
    if (GProgressDialog == this)
        GProgressDialog = nullptr;
    hide();
    // A driver may still be inside one of our calls up the stack.
    deleteLater();
}

void TFormProgressDialog::closeEvent(QCloseEvent* event)
{
    // The window manager's close asks the run to end; the driver closes the window.
    if (!FClosing) {
        FAborted = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Leaves out QDialog::reject, which would hide the window and finish it with a rejected result.
void TFormProgressDialog::reject()
{
    // Escape: like Abort, the window stays until the driver closes it.
    FAborted = true;
}

void TFormProgressDialog::SetMessage(const std::string& text)
{
    MessageLabel->setText(QString::fromStdString(text));
    // Paints at once: the run occupies the UI thread, and an ordinary update would wait until
    // events are processed.
    MessageLabel->repaint();
}

void TFormProgressDialog::SetMinimum(int32_t value)
{
    if (ProgressBar1->minimum() != value)
        ProgressBar1->setMinimum(value);
}

void TFormProgressDialog::SetMaximum(int32_t value)
{
    if (ProgressBar1->maximum() != value)
        ProgressBar1->setMaximum(value);
}

// QProgressBar ignores a value outside its range, so the range has to be set before the position.
void TFormProgressDialog::SetPosition(int32_t value) { ProgressBar1->setValue(value); }

// Must come before UpdateTime, which measures from this reading. It also forgets any button
// pressed before the run began.
void TFormProgressDialog::StartTime()
{
    FStartTime = Now();
    FStopped = FAborted = false;
}

void TFormProgressDialog::UpdateTime()
{
    const int64_t elapsed = Now() - FStartTime;
    ElapsedTimeLabel->setText(QString::fromStdString(
        Format(GetUILTextMultiline("UI_LABELS", "PLACEMENT_ELAPSEDTIME_MASK", "Elapsed Time: %d s"), elapsed / 1000)));
    const int64_t position = ProgressBar1->value();
    // Avoids a division by zero, and also covers the value below the minimum that a reset bar
    // reports.
    if (position < 1) {
        RemainTimeLabel->clear();
        return;
    }
    // Multiply first: elapsed div position is 0 for steps faster than a millisecond.
    const int64_t left = std::max<int64_t>(0, int64_t(ProgressBar1->maximum()) - position);
    // After 30000 ms at position 25 of 100 this gives 30000 * 75 / 25 = 90000, shown as 90 s. With
    // 40 ms at position 100 of 5000 it gives 1960, where dividing first would give 0.
    const int64_t remaining = elapsed * left / position;
    RemainTimeLabel->setText(QString::fromStdString(
        Format(GetUILTextMultiline("UI_LABELS", "PLACEMENT_REMAINTIME_MASK", "Remaining Time: %d s"), remaining / 1000)));
}

void TFormProgressDialog::EnableFitnessChart()
{
    FChartVisible = true;
    FFitnessData.clear();
    // The height becomes 150 + 170 = 320; the chart covers 172 to 312, which leaves 8 pixels below
    // it.
    setFixedSize(width(), FOriginalHeight + 170);
    FFitnessLabel->setText(uiText("PLACEMENT_GA_FITNESS", "Fitness"));
    FFitnessLabel->show();
    FFitnessChart->setGeometry(8, FOriginalHeight + 22, width() - 16, 140);
    FFitnessChart->show();
    FFitnessChart->update();
}

void TFormProgressDialog::ClearFitnessData()
{
    FFitnessData.clear();
    FFitnessChart->update();
}

void TFormProgressDialog::AddFitnessDataPoint(int32_t generation, double best, double average)
{
    if (FClosing)
        return;
    FFitnessData.push_back({generation, best, average});
    FFitnessLabel->setText(QString::fromStdString(Format(
        GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_FITNESS_LABEL_MASK", "Fitness  —  Best: %.1f   Avg: %.1f   Gen: %d"),
        best, average, generation)));
    // Only schedules a paint, so several points added between two rounds of event handling cost a
    // single redraw.
    FFitnessChart->update();
}

// Runs event handlers inside the driver's call; button clicks, close requests and pending paints
// get their turn here during a run.
void TFormProgressDialog::ProcessMessages() { QApplication::processEvents(); }

} // namespace qv
