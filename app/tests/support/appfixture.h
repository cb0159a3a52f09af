#pragma once
// A main window on a private home folder and a private copy of the shipped files,
// with its questions answered from a queue.

#include "app/mainform.h"
#include "app/shelldialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv::testing {

class TRecordingDialogs : public IQVShellDialogs {
public:
    struct TAsked {
        std::string Id;
        std::vector<std::string> Args;
    };
    int YesNoCancel(const std::string& id, const std::vector<std::string>& args) override;
    int YesNo(const std::string& id, const std::vector<std::string>& args) override;
    int YesNoDontAsk(const std::string& id) override;
    void ErrorText(const std::string& text) override { Errors.push_back(text); }
    void InfoText(const std::string& text) override { Notices.push_back(text); }
    void WarningText(const std::string& text) override { Notices.push_back(text); }
    int YesNoText(const std::string& id, const std::string& text) override { return YesNo(id, {text}); }
    bool OpenFileName(const std::string&, const std::string&, const std::string&, std::string& name) override;
    bool SaveFileName(const std::string&, const std::string&, const std::string&, const std::string& proposed,
                      std::string& name) override;
    // Takes every queued file; cancels when none is queued.
    bool OpenFileNames(const std::string&, const std::string& folder, std::vector<std::string>& names) override;

    std::deque<int> Answers;        // used in turn; Cancel (No for YesNo) when empty
    std::deque<std::string> Files;  // "" cancels; cancel when empty
    std::vector<TAsked> Asked;
    std::vector<std::string> Errors;
    std::vector<std::string> Notices;  // information and warnings
    std::string LastProposed;
    std::string LastFolder;
};

class TAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new main window (the old one goes first).
    void MakeForm();
    std::string Path(const std::string& name) const { return (Home / name).string(); }
    // Writes an event file holding guests given as "FIRST|LAST".
    std::string WriteEvent(const std::string& name, const std::vector<std::string>& guests);
    std::vector<std::string> GuestNames();

    std::filesystem::path Home;
    std::string FOldDataDir;
    std::unique_ptr<TQVMainForm> Form;
    TRecordingDialogs* Dialogs = nullptr;
};

std::string ReadAll(const std::string& file);
void WriteAll(const std::string& file, const std::string& text);

} // namespace qv::testing
