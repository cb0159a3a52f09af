#pragma once
// The questions and file dialogs of the shell, behind one object: the program uses the
// real message boxes and file dialogs, tests and the program's test hook answer them
// from a script and record what was asked.

#include <memory>
#include <string>
#include <vector>

namespace qv {

class IQVShellDialogs {
public:
    virtual ~IQVShellDialogs() = default;
    // Answers are the message box results (mrYes, mrNo, mrCancel, mrOk; 13 and 14 for
    // No and Yes with "do not ask again" ticked).
    virtual int YesNoCancel(const std::string& promptId, const std::vector<std::string>& args) = 0;
    virtual int YesNo(const std::string& promptId, const std::vector<std::string>& args) = 0;
    virtual int YesNoDontAsk(const std::string& promptId) = 0;
    // An error message box with the error's text.
    virtual void ErrorText(const std::string& text) = 0;
    // An information or warning box with its text.
    virtual void InfoText(const std::string& text) = 0;
    virtual void WarningText(const std::string& text) = 0;
    // A yes/no question in the program's words (mrYes or mrNo); id names it for answers.
    virtual int YesNoText(const std::string& id, const std::string& text) = 0;
    // filter in the "caption|*.ext|..." form; false when cancelled.
    virtual bool OpenFileName(const std::string& filter, const std::string& defaultExt, const std::string& folder,
                              std::string& fileName) = 0;
    virtual bool SaveFileName(const std::string& filter, const std::string& defaultExt, const std::string& folder,
                              const std::string& proposed, std::string& fileName) = 0;
    // Several existing files; false when cancelled (fileNames untouched then).
    virtual bool OpenFileNames(const std::string& filter, const std::string& folder, std::vector<std::string>& fileNames)
    {
        (void)filter;
        (void)folder;
        (void)fileNames;
        return false;
    }
};

// The real dialogs.
std::unique_ptr<IQVShellDialogs> CreateShellDialogs();

} // namespace qv
