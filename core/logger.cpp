/*
 * Routes log lines by calling thread and appends dated lines to a log file named after the current
 * event. A line from the Qt application's thread goes to the registered console, one from another
 * thread to a replaceable sink or standard error. For an event file, the name is reduced to a
 * plain file name and checked against the logs folder before the line is appended. The console,
 * event source and sink are process-wide state set from outside.
 */
#include "core/logger.h"

#include "core/paths.h"
#include "core/uil.h"

#include <QCoreApplication>
#include <QThread>

#include <unicode/smpdtfmt.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace qv {

namespace {

// The atomics protect the pointers, not the objects behind them: an owner must set nullptr before
// its object dies.
std::atomic<IQVLogConsole*> gConsole{nullptr};
std::atomic<IQVEventFileSource*> gEventSource{nullptr};

std::mutex& debugLock()
{
    // Allocated once and never freed, so a thread that still logs while static objects are being
    // destroyed finds a live mutex.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::function<void(const std::string&)>& debugSink()
{
    static auto* sink = new std::function<void(const std::string&)>;
    return *sink;
}

void debugOutput(const std::string& line)
{
    // The lock is held while the sink runs, so the sink must not call SetDebugOutput or log
    // through this path again; the mutex is not recursive.
    std::lock_guard lock(debugLock());
    if (debugSink()) {
        debugSink()(line);
        return;
    }
    std::fprintf(stderr, "qvdesk: %s\n", line.c_str());
}

// A name that stays one plain file name: no separators, control characters or
// characters that other systems refuse in names.
std::string safeNamePart(const std::string& s)
{
    std::string out;
    for (char c : s) {
        // With a signed char, UTF-8 bytes would be negative and count as control characters;
        // unsigned, they pass unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                            c == '"' || c == '<' || c == '>' || c == '|';
        out += unsafe ? '_' : c;
    }
    return out;
}

std::string nowText()
{
    const TQVFormatSettings& fmt = UserFormatSettings();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // At exactly 00:00:00 the text is the date alone; one second later it holds date and time.
    const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
    const std::string pattern = midnight ? fmt.ShortDateFormat : fmt.ShortDateFormat + " " + fmt.LongTimeFormat;
    UErrorCode err = U_ZERO_ERROR;
    icu::SimpleDateFormat df(icu::UnicodeString::fromUTF8(pattern), err);
    if (U_FAILURE(err))
        return {};
    icu::UnicodeString out;
    // ICU counts milliseconds, time_t seconds.
    df.format(static_cast<UDate>(t) * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace

void SetLogConsole(IQVLogConsole* console) { gConsole = console; }
void SetEventFileSource(IQVEventFileSource* source) { gEventSource = source; }

void SetDebugOutput(std::function<void(const std::string&)> sink)
{
    // Waits for a sink call in progress, so the old sink is no longer running once this returns.
    std::lock_guard lock(debugLock());
    debugSink() = std::move(sink);
}

bool IsUserInterfaceThread()
{
    // Without an application object the answer is false, so early lines take the debug route.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::string FormatLogMessage(const std::string& msgid, std::initializer_list<TFormatArg> args)
{
    return FormatArgs(GetUILTextMultiline("LOG_MESSAGES", msgid, msgid), args);
}

void TQVLogger::Log(const std::string& msgid, std::initializer_list<TFormatArg> args)
{
    Log(FormatLogMessage(msgid, args));
}

void TQVLogger::Log(const std::string& msg)
{
    if (!IsUserInterfaceThread()) {
        debugOutput(msg);
        return;
    }
    // Loaded once, so the test and the call use the same pointer. With no console registered the
    // line is dropped.
    if (IQVLogConsole* console = gConsole.load()) {
        try {
            console->AppendLine(msg);
        } catch (...) {
            // Logging never interrupts the caller.
        }
    }
}

std::string GetEventLogPath(const std::string& prefix)
{
    namespace fs = std::filesystem;
    const std::string safePrefix = safeNamePart(prefix);
    IQVEventFileSource* source = gEventSource.load();
    if (safePrefix.empty() || !source)
        return {};
    std::string name = source->GetEventFileName();
    const bool online = StartsWithText(name, "qvdb://");
    if (online)
        name = name.substr(7);
    // The file-name part; an online event's name may hold any separator.
    const size_t cut = name.find_last_of("\\:/");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    // Only file names lose their last extension; a dot in an online event's name belongs to the
    // name.
    if (!online) {
        const size_t dot = name.rfind('.');
        // A leading dot is no extension: ".plan" stays whole instead of becoming empty.
        if (dot != std::string::npos && dot > 0)
            name = name.substr(0, dot);
    }
    name = safeNamePart(name);
    if (name.empty() || name == "." || name == "..")
        return {};
    const std::string path = GetUserLogPath(safePrefix + "_" + name + ".log");
    std::error_code ec;
    // Links are resolved on both sides before comparing, so a log file linked to another folder is
    // refused. The logs folder must exist, the file need not; the last test of ec covers the
    // second call.
    const fs::path folder = fs::canonical(GetUserLogPath(""), ec);
    if (ec || fs::weakly_canonical(path, ec).parent_path() != folder || ec)
        return {};
    return path;
}

namespace {

// Each entry one line: a line break in a guest's name or a reason would otherwise start
// a line that reads like an entry of its own.
std::string OneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // The CR of a CR LF pair is dropped and its LF becomes the blank, so "a\r\nb" gives "a b"
        // with one blank.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0x85) {
            out += ' ';  // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 &&
                   (uint8_t(text[i + 2]) == 0xA8 || uint8_t(text[i + 2]) == 0xA9)) {
            out += ' ';  // line and paragraph separator
            i += 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

void WriteEventLog(const std::string& prefix, const std::string& text)
{
    try {
        const std::string path = GetEventLogPath(prefix);
        if (path.empty())
            return;
        const std::string line = nowText() + " - " + OneLine(text) + "\n";
        // O_NOFOLLOW: a link planted in the logs folder does not redirect the write.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    } catch (...) {
        // Logging never interrupts the caller.
    }
}

}  // namespace qv
