#pragma once
// The modal window of a running guest import: message, bar, elapsed and remaining
// time, and Cancel. The import runs on the UI thread; Cancel, closing and Escape only
// set a flag that the import reads while it lets pending messages run, and the
// import closes the window.

#include "core/longjob.h"
#include "event/importhost.h"

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class TFormImportProgressDialog : public QDialog {
    Q_OBJECT
public:
    // The one dialog, none while no dialog exists.
    static TFormImportProgressDialog* Instance();
    // ShowImportProgress: creates the dialog when there is none and shows it.
    static TFormImportProgressDialog* ShowImportProgress();
    // The main window's form colour, taken by dialogs made afterwards.
    static void SetFormColor(const QColor& color);
    ~TFormImportProgressDialog() override;

    void StartTime();
    void SetEMinValue(int32_t value);
    void SetEMaxValue(int32_t value);
    void SetEPosition(int32_t value);
    void SetEMessageText(const std::string& text);
    void UpdateTime();
    bool CancelPressed() const { return FCancelled; }
    // Hides the window and frees it once control is back in the event loop.
    void CloseDialog();

    // Milliseconds of a monotonic clock; tests script it.
    void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }

    QLabel* MessageLabel = nullptr;
    QLabel* ElapsedTimeLabel = nullptr;
    QLabel* RemainTimeLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TFormImportProgressDialog();
    int64_t Now() const;

    int64_t FStartTime = 0;
    bool FCancelled = false;
    bool FClosing = false;
    std::function<int64_t()> FClock;
    // Model edits wait while the window is up.
    std::optional<TLongJobScope> FLongJob;
};

// The progress window the main window hands to imports (IQVImportHost): it outlives
// the dialogs, makes one on Show and forwards to it until Close, so an import never
// reaches a freed dialog.
IQVImportProgress& ImportProgressWindow();

} // namespace qv
