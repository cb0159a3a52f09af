#pragma once
// Hands a message to the user's own mail program (its compose window opens filled in)
// through xdg-email, started with an argument vector, never through a shell.

#include <string>
#include <utility>
#include <vector>

namespace qv {

struct TMailAttachment {
    std::string Path;
    std::string FileName;
};
using TMailAttachments = std::vector<TMailAttachment>;

TMailAttachments CreateMailAttachments();

// Recipients separated by "," or ";", each a bare address or "name <address>":
// the pairs (display name, address) in order, empty items dropped.
std::vector<std::pair<std::string, std::string>> SplitMailRecipients(const std::string& list);

// 1 when the mail program took the message, 0 when it could not be started or
// refused it (it reports no cancel). hidden cannot be honoured: the compose window
// always opens.
int SendMailWithMapi(const std::string& to, const std::string& cc, const std::string& subject, const std::string& body,
                     const TMailAttachments* attachments, bool hidden);
// RFC 6068 "mailto:" address with subject and body, UTF-8 percent-encoded.
std::string MailtoUrl(const std::string& address, const std::string& subject, const std::string& body);
bool OpenMailtoUrl(const std::string& address, const std::string& subject, const std::string& body);

} // namespace qv
