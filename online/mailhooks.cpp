/*
 * Forwards each call to the matching slot of one shared hook table when that slot is filled, and
 * otherwise reduces it to a log line, which itself falls back to standard error.
 */
#include "online/mailhooks.h"

#include <iostream>

namespace qv {

TMailHooks& MailHooks()
{
    // Built on the first call, so code that runs during static initialisation can already use the
    // table.
    static TMailHooks hooks;
    return hooks;
}

void MailDebugLog(const std::string& line)
{
    if (MailHooks().DebugLog)
        MailHooks().DebugLog(line);
    else
        std::cerr << line << '\n';
}

void ShowHTMLInWebView(const std::string& html, const std::string& captionId, const std::string& defaultCaption)
{
    if (MailHooks().ShowHTMLInWebView)
        MailHooks().ShowHTMLInWebView(html, captionId, defaultCaption);
    else
        MailDebugLog("No HTML view window: \"" + defaultCaption + "\" not shown");
}

void PrintHTMLInWebView(const std::string& html)
{
    if (MailHooks().PrintHTMLInWebView)
        MailHooks().PrintHTMLInWebView(html);
    else
        MailDebugLog("No HTML view window: nothing printed");
}

void MailPromptError(const std::string& id, const std::vector<std::string>& args)
{
    if (MailHooks().PromptError)
        MailHooks().PromptError(id, args);
    else
        MailDebugLog("Error " + id + " not shown: no window");
}

} // namespace qv
