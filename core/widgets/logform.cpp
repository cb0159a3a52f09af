#include "core/widgets/logform.h"

#include "core/logger.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qv {

namespace {

QPointer<QWidget>& mainWindow()
{
    static QPointer<QWidget> w;
    return w;
}

QPointer<TLogConsoleForm>& console()
{
    static QPointer<TLogConsoleForm> f;
    return f;
}

TLogConsoleForm* ensureConsole()
{
    if (!console() && mainWindow())
        console() = new TLogConsoleForm(mainWindow());
    return console();
}

// Reaches the console from the logger; only called on the user-interface thread.
class ConsoleSink : public IQVLogConsole {
public:
    void AppendLine(const std::string& line) override
    {
        if (TLogConsoleForm* form = ensureConsole())
            form->Log(line);
    }
};

ConsoleSink& sink()
{
    static ConsoleSink* s = new ConsoleSink;
    return *s;
}

}  // namespace

TLogConsoleForm::TLogConsoleForm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("LogConsoleForm"));
    setWindowTitle(QStringLiteral("Log"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // An import logs a line per guest: the oldest lines go, so tens of thousands of
    // them neither fill memory nor slow every later line.
    Memo1->setMaximumBlockCount(kMaxLines);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    resize(600, 300);
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(0);
    connect(&FFlushTimer, &QTimer::timeout, this, &TLogConsoleForm::Flush);
}

void TLogConsoleForm::Log(const std::string& msg)
{
    if (!IsUserInterfaceThread()) {
        TQVLogger::Log(msg);  // goes to the debugger output from there
        return;
    }
    // Laid out a line at a time, a burst of thousands of lines costs more than the
    // command that logs them: they wait for the next event-loop turn.
    FPending.push_back(QString::fromStdString(msg));
    if (FPending.size() > size_t(kMaxLines))
        FPending.pop_front();
    if (!FFlushTimer.isActive())
        FFlushTimer.start();
}

void TLogConsoleForm::Flush()
{
    FFlushTimer.stop();
    if (FPending.empty())
        return;
    const QStringList lines(FPending.begin(), FPending.end());
    FPending.clear();
    Memo1->appendPlainText(lines.join(QLatin1Char('\n')));
}

void TLogConsoleForm::showEvent(QShowEvent* event)
{
    Flush();
    QWidget::showEvent(event);
}

void TLogConsoleForm::Log(const std::string& msgid, std::initializer_list<TFormatArg> args)
{
    Log(FormatLogMessage(msgid, args));
}

TLogConsoleForm* LogConsoleForm()
{
    return console();
}

void InstallLogConsole(QWidget* window)
{
    mainWindow() = window;
    SetLogConsole(window ? &sink() : nullptr);
}

void ShowLogConsole()
{
    if (TLogConsoleForm* form = ensureConsole()) {
        form->show();
        form->raise();
    }
}

}  // namespace qv
