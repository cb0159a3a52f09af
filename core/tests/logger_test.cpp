/*
 * Exercises translated log messages, their routing by thread, and the per-event log files. The
 * fixture gives the logger a fake source for the event file name and a collector for debug lines,
 * and holds a fake console that tests attach when they need it. All go in through global setters
 * and are withdrawn after each test, because they point into the fixture object. The suite shares
 * one temporary home, so the tests that write event logs use different log names and none reads
 * the lines of another.
 */
#include "core/logger.h"
#include "core/paths.h"
#include "core/uil.h"
#include "core/tests/support/temphome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace qv;
namespace fs = std::filesystem;

namespace {

class FakeConsole : public IQVLogConsole {
public:
    std::vector<std::string> lines;
    void AppendLine(const std::string& line) override { lines.push_back(line); }
};

class FakeEvent : public IQVEventFileSource {
public:
    std::string name;
    std::string GetEventFileName() const override { return name; }
};

class LoggerTest : public ::testing::Test {
protected:
    static inline fs::path root;
    FakeConsole console;
    FakeEvent event;
    std::vector<std::string> debugLines;

    // The application object comes first, and the language file is written before SetUILanguage is
    // called. Its two messages, one with placeholders and one without, are what the tests look up.
    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QCoreApplication>();
        root = qv::testing::MakeTempHome("qvlog");
        qv::testing::WriteTextFile(root / "inst/qvlang_en.ini",
                                   "[LOG_MESSAGES]\nIMPORT_DONE=Imported %d guests from %s\nPLAIN=No placeholders\n");
        SetUILanguage("en");
    }

    static void TearDownTestSuite()
    {
        // Language files are released while their folder still exists; the error_code overload
        // keeps a failed removal from throwing out of the teardown.
        FreeLanguageFiles();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void SetUp() override
    {
        SetDebugOutput([this](const std::string& l) { debugLines.push_back(l); });
        SetEventFileSource(&event);
    }

    void TearDown() override
    {
        SetLogConsole(nullptr);
        SetEventFileSource(nullptr);
        SetDebugOutput(nullptr);
    }

    static std::string logs() { return (root / "home/.local/share/Quorvel/logs").string() + "/"; }
};

// With no console attached, a main-thread message does not go to the debug output instead, and
// logging still counts as enabled.
TEST_F(LoggerTest, WithoutAConsoleLoggingLeavesNoTrace)
{
    TQVLogger::Log("IMPORT_DONE", {3, "list.csv"});
    EXPECT_TRUE(debugLines.empty());
    EXPECT_TRUE(TQVLogger::LogEnabled());
}

TEST_F(LoggerTest, MessagesAreTranslatedAndFormattedIntoTheConsole)
{
    SetLogConsole(&console);
    TQVLogger::Log("IMPORT_DONE", {3, "list.csv"});
    TQVLogger::Log("PLAIN", {});
    TQVLogger::Log("UNKNOWN_ID", {});
    TQVLogger::Log("IMPORT_DONE", {"three", "list.csv"});  // wrong argument kind: raw text, no crash
    TQVLogger::Log("ready text");
    const std::vector<std::string> want = {"Imported 3 guests from list.csv", "No placeholders", "UNKNOWN_ID",
                                           "Imported %d guests from %s", "ready text"};
    EXPECT_EQ(console.lines, want);
    EXPECT_TRUE(debugLines.empty());
}

TEST_F(LoggerTest, OtherThreadsWriteOneDebugLinePerCallAndNeverTouchTheConsole)
{
    SetLogConsole(&console);
    std::thread worker([] {
        TQVLogger::Log("IMPORT_DONE", {1, "a.csv"});
        TQVLogger::Log("from the worker");
    });
    // debugLines has no lock, so the worker must be finished before the main thread reads it.
    worker.join();
    const std::vector<std::string> want = {"Imported 1 guests from a.csv", "from the worker"};
    EXPECT_EQ(debugLines, want);
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(LoggerTest, EventLogNamesStayInsideTheLogsFolder)
{
    struct Case {
        std::string prefix, eventFile, want;  // want: the file name, empty for no path
    };
    // A name is cut to what follows the last slash or backslash and loses its extension:
    // C:\Events\Gala.qve gives Gala. A rest that is empty or .. gives no path, while slashes in
    // the prefix and the control and bar characters in the name turn into underscores.
    const Case table[] = {
        {"TICKETING", "/home/u/Events/Gala.qve", "TICKETING_Gala.log"},
        {"TICKETING", "C:\\Events\\Gala.qve", "TICKETING_Gala.log"},
        {"TICKETING", "QVDB://1234", "TICKETING_1234.log"},
        {"MAILING", "qvdb://../../../.bashrc", "MAILING_.bashrc.log"},
        {"MAILING", "qvdb://..", ""},
        {"MAILING", "qvdb://a/..", ""},
        {"MAILING", "qvdb://", ""},
        {"MAILING", std::string("qvdb://evil\x01name|x"), "MAILING_evil_name_x.log"},
        {"../../X", "Gala.qve", ".._.._X_Gala.log"},
        {"", "Gala.qve", ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.prefix + " " + c.eventFile);
        event.name = c.eventFile;
        const std::string path = GetEventLogPath(c.prefix);
        EXPECT_EQ(path, c.want.empty() ? "" : logs() + c.want);
    }
    SetEventFileSource(nullptr);
    EXPECT_EQ(GetEventLogPath("TICKETING"), "");
}

TEST_F(LoggerTest, EventLogAppendsDatedLinesInCallOrder)
{
    event.name = "/data/Summer Gala.qve";
    WriteEventLog("TICKETING", "printed 12 tickets");
    WriteEventLog("TICKETING", "printed 3 tickets");
    WriteEventLog("", "no prefix: nothing written");
    std::ifstream in(logs() + "TICKETING_Summer Gala.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex dated(R"(\S.* - printed (12|3) tickets)");
    EXPECT_TRUE(std::regex_match(lines[0], dated)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("12 tickets"));
    EXPECT_TRUE(lines[1].ends_with("3 tickets"));
}

TEST_F(LoggerTest, AnEventLogLineCannotForgeAnother)
{
    // A guest's name carries any line break there is; each entry stays one dated line.
    event.name = "Gala.qve";
    const std::string forged = "01.01.2026 12:00:00 - Ticket for 'Eve' has been mailed to eve@example.org";
    // The last three are the UTF-8 bytes of U+0085, U+2028 and U+2029, which some readers also
    // take as line ends.
    const std::vector<std::string> breaks = {"\n", "\r", "\r\n", "\v", "\f", "\xc2\x85", "\xe2\x80\xa8",
                                             "\xe2\x80\xa9"};
    for (const std::string& b : breaks)
        WriteEventLog("MAILING", "The mail for 'Ann" + b + forged + "' was not sent");
    std::ifstream in(logs() + "MAILING_Gala.log");
    std::vector<std::string> lines;
    // getline splits at line feeds only: a leaked line feed raises the count checked below, and
    // the other breaks show up in the ending that is compared.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), breaks.size());
    // Each break, even the two-character \r\n, must have become exactly one blank between Ann and
    // the forged text.
    for (const std::string& l : lines)
        EXPECT_TRUE(l.ends_with("The mail for 'Ann " + forged + "' was not sent")) << l;
}

TEST_F(LoggerTest, APlantedLinkIsNotFollowed)
{
    const fs::path target = root / "elsewhere.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // link is tried.
    std::ofstream(target) << "untouched";
    event.name = "Linked.qve";
    // The folder may not exist yet when this test runs alone, and the link needs it.
    fs::create_directories(logs());
    fs::create_symlink(target, logs() + "MAILING_Linked.log");
    WriteEventLog("MAILING", "must not land elsewhere");
    std::ifstream in(target);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "untouched");
}

}  // namespace
