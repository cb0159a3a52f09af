#pragma once
// Logging by message id to the log console window, and the per-event log files.
// TQVLogger may be called from any thread: on the user-interface thread the line goes
// to the log console, on any other thread to the debugger output (standard error).

#include "core/format.h"

#include <functional>
#include <initializer_list>
#include <string>

namespace qv {

// The log console window (window part of the core), registered once the main window
// exists; it creates itself hidden on the first line. Not owned.
class IQVLogConsole {
public:
    virtual ~IQVLogConsole() = default;
    virtual void AppendLine(const std::string& line) = 0;
};
void SetLogConsole(IQVLogConsole* console);

// What the event log files need of the main window. Not owned.
class IQVEventFileSource {
public:
    virtual ~IQVEventFileSource() = default;
    virtual std::string GetEventFileName() const = 0;
};
void SetEventFileSource(IQVEventFileSource* source);

// Where lines logged off the user-interface thread go; standard error by default.
// Tests replace it; nullptr restores the default.
void SetDebugOutput(std::function<void(const std::string&)> sink);

// The text of a message id ("LOG_MESSAGES", the id itself when missing) formatted
// with the arguments through the checked formatter.
std::string FormatLogMessage(const std::string& msgid, std::initializer_list<TFormatArg> args);

class TQVLogger {
public:
    static void Log(const std::string& msgid, std::initializer_list<TFormatArg> args);
    static void Log(const std::string& msg);
    static bool LogEnabled() { return true; }
};

// The per-user log file prefix + "_" + event name + ".log"; empty when there is no
// prefix, no event file source, or no safe name inside the logs folder.
std::string GetEventLogPath(const std::string& prefix);
// Appends one dated line; every failure is swallowed.
void WriteEventLog(const std::string& prefix, const std::string& text);

bool IsUserInterfaceThread();

}  // namespace qv
