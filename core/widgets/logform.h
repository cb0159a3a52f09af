#pragma once
// The log console window: one line per logged message, collected while hidden.

#include "core/format.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <initializer_list>
#include <string>

class QPlainTextEdit;

namespace qv {

class TLogConsoleForm : public QWidget {
    Q_OBJECT
public:
    explicit TLogConsoleForm(QWidget* owner);
    // The newest lines kept.
    static constexpr int kMaxLines = 5000;

    void Log(const std::string& msg);  // user-interface thread: a new line; else the debugger output
    // The text of the message id ("LOG_MESSAGES", the id itself when missing), formatted.
    void Log(const std::string& msgid, std::initializer_list<TFormatArg> args);
    // The lines logged since the last event-loop turn, into the text at once.
    void Flush();
    QPlainTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::deque<QString> FPending;
    QTimer FFlushTimer;
};

// The one log console, or nullptr until the first line or the show command made it.
TLogConsoleForm* LogConsoleForm();

// Called by the main window once it exists: from then on log lines reach the console,
// which is created hidden and owned by the main window. nullptr stops it.
void InstallLogConsole(QWidget* mainWindow);

// The main window's command "SHOW_LOG_CONSOLE".
void ShowLogConsole();

}  // namespace qv
