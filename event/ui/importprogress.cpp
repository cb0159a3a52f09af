/*
 * Shows the progress of a guest import that blocks the UI thread, and collects the user's wish to
 * cancel. The import talks to a forwarding object that looks up the current dialog on each call.
 * The expected order is Show, StartTime, the range with its minimum first, then positions and
 * times, and Close at the end. Cancel, Escape and the close button set one flag and leave the
 * window open; only CloseDialog takes it down.
 */
#include "event/ui/importprogress.h"

#include "core/format.h"
#include "core/uil.h"
#include "event/importresult.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

#include <chrono>

namespace qv {

namespace {

// Set by ShowImportProgress, cleared by CloseDialog or the destructor; the dialog has no parent
// that would free it.
TFormImportProgressDialog* GImportProgressDialog = nullptr;
QColor GImportFormColor;

QString ImportLabelText(const char* key, const char* def)
{
    return QString::fromStdString(GetUILTextMultiline("UI_LABELS", key, def));
}

constexpr int kImportFormWidth = 420;
constexpr int kImportFormHeight = 156;

// Without a dialog the forwarded calls do nothing and CancelPressed answers false, so an import
// has to read the flag before it calls Close.
class TImportProgressWindow : public IQVImportProgress {
public:
    void Show() override { TFormImportProgressDialog::ShowImportProgress(); }
    void Close() override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->CloseDialog();
    }
    void StartTime() override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->StartTime();
    }
    void SetEMinValue(int32_t v) override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->SetEMinValue(v);
    }
    void SetEMaxValue(int32_t v) override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->SetEMaxValue(v);
    }
    void SetEPosition(int32_t v) override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->SetEPosition(v);
    }
    void SetEMessageText(const std::string& text) override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->SetEMessageText(text);
    }
    void UpdateTime() override
    {
        if (auto* d = TFormImportProgressDialog::Instance())
            d->UpdateTime();
    }
    bool CancelPressed() const override
    {
        auto* d = TFormImportProgressDialog::Instance();
        return d && d->CancelPressed();
    }
    // The import keeps the event loop from running, so a click on Cancel is delivered only when
    // messages are let through.
    void ProcessMessages() override { QCoreApplication::processEvents(); }
};

} // namespace

TFormImportProgressDialog* TFormImportProgressDialog::Instance() { return GImportProgressDialog; }

TFormImportProgressDialog* TFormImportProgressDialog::ShowImportProgress()
{
    if (!GImportProgressDialog)
        GImportProgressDialog = new TFormImportProgressDialog();
    TFormImportProgressDialog* d = GImportProgressDialog;
    d->FCancelled = false;
    d->SetEMessageText(GetUILTextLF("UI_LABELS", "IMPORT_IN_PROGRESS", "IMPORT_IN_PROGRESS"));
    // A second Show on an open dialog keeps the scope it already has instead of starting another.
    if (!d->FLongJob)
        d->FLongJob.emplace();
    d->show();
    return d;
}

void TFormImportProgressDialog::SetFormColor(const QColor& color) { GImportFormColor = color; }

TFormImportProgressDialog::TFormImportProgressDialog() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("FormImportProgressDialog"));
    setWindowTitle(QString::fromStdString(GetUILTextMultiline("FORM_CAPTIONS", "IMPORT_PROGRESS", "Import in progress")));
    // Messages are processed during the import, so the other windows must be kept from taking
    // input meanwhile.
    setWindowModality(Qt::ApplicationModal);
    // A colour that was never set is invalid, and the dialog then keeps the default palette.
    if (GImportFormColor.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, GImportFormColor);
        setPalette(pal);
        setAutoFillBackground(true);
    }
    const int w = kImportFormWidth;
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setGeometry(8, 8, w - 16, 36);
    MessageLabel->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 50, w - 16, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ElapsedTimeLabel = new QLabel(this);
    ElapsedTimeLabel->setObjectName(QStringLiteral("ElapsedTimeLabel"));
    ElapsedTimeLabel->setGeometry(8, 78, w - 16, 18);
    RemainTimeLabel = new QLabel(this);
    RemainTimeLabel->setObjectName(QStringLiteral("RemainTimeLabel"));
    RemainTimeLabel->setGeometry(8, 98, w - 16, 18);
    CancelButton = new QPushButton(ImportLabelText("IMPORT_CANCELBUTTON", "Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(w - 8 - 96, kImportFormHeight - 34, 96, 26);
    // Otherwise the Enter key would press Cancel, as it is the dialog's only button.
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, [this] { FCancelled = true; });
    setFixedSize(w, kImportFormHeight);
}

TFormImportProgressDialog::~TFormImportProgressDialog()
{
    // CloseDialog frees the dialog later, when a new one may already be in the slot; that one must
    // stay.
    if (GImportProgressDialog == this)
        GImportProgressDialog = nullptr;
}

int64_t TFormImportProgressDialog::Now() const
{
    if (FClock)
        return FClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TFormImportProgressDialog::StartTime()
{
    // UpdateTime measures from here. Without this call the start is 0 and the elapsed time would
    // count from the clock's own origin.
    FStartTime = Now();
    FCancelled = false;
}

void TFormImportProgressDialog::SetEMinValue(int32_t value)
{
    if (ProgressBar1->minimum() != value)
        ProgressBar1->setMinimum(value);
}

// The limit is the minimum at the time of the call, so set the minimum first: with minimum 1, a
// value of 0 becomes 1.
void TFormImportProgressDialog::SetEMaxValue(int32_t value)
{
    // A range below its minimum (nothing to import) shows an empty bar.
    value = std::max(value, ProgressBar1->minimum());
    if (ProgressBar1->maximum() != value)
        ProgressBar1->setMaximum(value);
}

// QProgressBar ignores a value outside its range, so the range must be set before the position.
void TFormImportProgressDialog::SetEPosition(int32_t value) { ProgressBar1->setValue(value); }

void TFormImportProgressDialog::SetEMessageText(const std::string& text)
{
    MessageLabel->setText(QString::fromStdString(text));
    // Paints at once; setText alone would wait for the event loop, which the import is holding up.
    MessageLabel->repaint();
}

void TFormImportProgressDialog::UpdateTime()
{
    // Whole seconds are shown, rounded down: 12500 ms elapsed reads as 12.
    const int64_t elapsed = Now() - FStartTime;
    ElapsedTimeLabel->setText(QString::fromStdString(
        Format(GetUILTextMultiline("UI_LABELS", "IMPORT_ELAPSEDTIME_MASK", "Elapsed Time: %d s"), elapsed / 1000)));
    // A negative result means that there is no estimate, and the label is emptied rather than left
    // with an old time.
    const int64_t remaining = ImportRemainingMs(elapsed, ProgressBar1->value(), ProgressBar1->maximum());
    if (remaining < 0) {
        RemainTimeLabel->clear();
        return;
    }
    RemainTimeLabel->setText(QString::fromStdString(
        Format(GetUILTextMultiline("UI_LABELS", "IMPORT_REMAINTIME_MASK", "Remaining Time: %d s"), remaining / 1000)));
}

void TFormImportProgressDialog::CloseDialog()
{
    FClosing = true;
    // Ends the hold on model edits now, not when the dialog is freed later.
    FLongJob.reset();
    // Emptying the slot before the deferred delete makes later forwarded calls do nothing, and the
    // next Show creates a fresh dialog.
    if (GImportProgressDialog == this)
        GImportProgressDialog = nullptr;
    hide();
    // The import may still be inside one of our calls up the stack.
    deleteLater();
}

void TFormImportProgressDialog::closeEvent(QCloseEvent* event)
{
    // Closing asks the import to stop; the import closes the window when it has
    // taken back what it did.
    if (!FClosing) {
        FCancelled = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape ends up here. The base method is not called, since it would hide the window while the
// import is still running.
void TFormImportProgressDialog::reject() { FCancelled = true; }

// The static object is made on first use and holds no dialog itself, so the reference stays valid
// across imports.
IQVImportProgress& ImportProgressWindow()
{
    static TImportProgressWindow window;
    return window;
}

} // namespace qv
