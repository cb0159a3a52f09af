#pragma once
// What the shell benchmarks share: dialogs that answer every question alike, and a
// scratch HOME with an offscreen application, made once per program.
#include "app/shelldialogs.h"
#include "app/startup.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv::bench {

class TAnswerAllDialogs : public IQVShellDialogs {
public:
    explicit TAnswerAllDialogs(int yesNoCancel = 7) : FYesNoCancel(yesNoCancel) {}
    int YesNoCancel(const std::string&, const std::vector<std::string>&) override { return FYesNoCancel; }
    int YesNo(const std::string&, const std::vector<std::string>&) override { return 7; }
    int YesNoDontAsk(const std::string&) override { return 7; }
    void ErrorText(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
    void InfoText(const std::string&) override {}
    void WarningText(const std::string& text) override { std::fprintf(stderr, "warning: %s\n", text.c_str()); }
    int YesNoText(const std::string&, const std::string&) override { return 7; }
    bool OpenFileName(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool SaveFileName(const std::string&, const std::string&, const std::string&, const std::string&,
                      std::string&) override
    {
        return false;
    }

private:
    int FYesNoCancel;
};

// HOME and the XDG folders point into a new scratch folder, removed again at the end.
struct TScratchApp {
    std::string Home;
    std::unique_ptr<QApplication> App;

    explicit TScratchApp(const char* programName)
    {
        char tmpl[] = "/tmp/qvbench-XXXXXX";
        Home = ::mkdtemp(tmpl);
        ::setenv("HOME", Home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char* argv[] = {::strdup(programName), nullptr};
        App = std::make_unique<QApplication>(argc, argv);
        RegisterProgramServices();
    }
    ~TScratchApp()
    {
        // The application outlives the statics it would free in its post routines.
        (void)App.release();
        std::filesystem::remove_all(Home);
    }
};

} // namespace qv::bench
