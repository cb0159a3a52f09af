#pragma once
// What the mail code needs of the windows above it and of the shell: messages to the
// user, the HTML view window, the account passwords and the debugger output. The
// program fills these at start-up; while a slot is empty the step logs and does
// nothing, so the mail code runs headless in tests.

#include <functional>
#include <string>
#include <vector>

namespace qv {

struct TMailHooks {
    // The localized error of a "PROMPT_TEXTS" id with its arguments (modal).
    std::function<void(const std::string& id, const std::vector<std::string>& args)> PromptError;
    // A plain information message ("Upload successful!").
    std::function<void(const std::string& text)> ShowMessage;
    // The HTML view window: shows html with the caption of captionId (defaultCaption
    // when the language file lacks it), or prints it.
    std::function<void(const std::string& html, const std::string& captionId, const std::string& defaultCaption)>
        ShowHTMLInWebView;
    std::function<void(const std::string& html)> PrintHTMLInWebView;
    // The user's secrets store (SYS_SMTP_PASSWORD and the like); empty when unset.
    std::function<std::string(const std::string& field)> ReadSecret;
    // The id of the logged-in service user; none while working without the service.
    std::function<std::string()> CurrentUserId;
    // Switches the mail tracker's 15-second poll timer on or off (the shell's timer
    // calls MailSendTracker().TimerTick()).
    std::function<void(bool on)> TrackerTimer;
    // Runs work off the interface thread, then done on it; unset: both run at once on
    // the calling thread.
    std::function<void(std::function<void()> work, std::function<void()> done)> InBackground;
    // Diagnostic lines; standard error when unset. Never handed a secret.
    std::function<void(const std::string& line)> DebugLog;
};

TMailHooks& MailHooks();

void MailDebugLog(const std::string& line);
void ShowHTMLInWebView(const std::string& html, const std::string& captionId, const std::string& defaultCaption);
void PrintHTMLInWebView(const std::string& html);
void MailPromptError(const std::string& id, const std::vector<std::string>& args);

} // namespace qv
