#pragma once
// What the guest imports need of the main window and of the progress window, both of
// which live further up: the import flag, the list update, the busy cursor, the
// questions and messages, the log window. The main window implements IQVImportHost
// and registers it with SetImportHost; without one an import runs silently (no
// window, every question answered with its safe default).

#include "core/format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// The import's modal progress window. Cancel, closing and Escape only set the flag;
// the import polls it while it lets pending messages run and closes the window.
class IQVImportProgress {
public:
    virtual ~IQVImportProgress() = default;
    // ShowImportProgress: creates the window when there is none and shows it.
    virtual void Show() = 0;
    virtual void Close() = 0;
    // Starts the clock; Cancel starts unpressed.
    virtual void StartTime() = 0;
    virtual void SetEMinValue(int32_t value) = 0;
    virtual void SetEMaxValue(int32_t value) = 0;
    virtual void SetEPosition(int32_t value) = 0;
    virtual void SetEMessageText(const std::string& text) = 0;
    virtual void UpdateTime() = 0;
    virtual bool CancelPressed() const = 0;
    // Lets pending window messages run (repainting, the Cancel button).
    virtual void ProcessMessages() = 0;
};

// Answers of the Yes / No / Cancel / No to all / Yes to all question.
enum class TImportAnswer { Yes, No, Cancel, NoToAll, YesToAll };

using TImportArgs = std::vector<TFormatArg>;

class IQVImportHost {
public:
    virtual ~IQVImportHost() = default;
    // FInImport of the main window.
    virtual void SetInImport(bool value) = 0;
    // The main window's list update (notices held back until the outermost end).
    virtual void BeginListUpdate() = 0;
    virtual void EndListUpdate() = 0;
    // The hourglass while an import runs.
    virtual void SetBusyCursor(bool busy) = 0;
    // The progress window; none when the import runs without one.
    virtual IQVImportProgress* ImportProgress() = 0;
    // Messages and questions by prompt id.
    virtual void PromptInfo(const std::string& promptId, const TImportArgs& args) = 0;
    virtual void PromptWarning(const std::string& promptId, const TImportArgs& args) = 0;
    virtual bool PromptYesNo(const std::string& promptId, const TImportArgs& args) = 0;
    virtual TImportAnswer PromptYesNoAll(const std::string& promptId, const TImportArgs& args) = 0;
    // Creates the log window when missing and shows it.
    virtual void ShowLogWindow() = 0;
};

// Not owned; none until the main window registers itself.
void SetImportHost(IQVImportHost* host);
IQVImportHost* GetImportHost();

} // namespace qv
