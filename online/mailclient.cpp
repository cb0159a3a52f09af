// The user's mail program through xdg-email.

#include "online/mailclient.h"

#include "online/mailhooks.h"
#include "online/webservice.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qv {

namespace {

// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not turn negative and count as blank.
bool Blankish(unsigned char c) { return c <= ' ' || c == ',' || c == ';'; }

// Runs xdg-email with args; true when it ran and ended with 0.
bool RunXdgEmail(const std::vector<std::string>& args)
{
    // This vector owns the argument texts and argv only points into them, so it must not change
    // once argv is filled. The closing null pointer marks the end of the arguments for the spawned
    // program.
    std::vector<std::string> all{"xdg-email", "--utf8"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number directly, with 0 for success.
    if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0) {
        MailDebugLog("xdg-email cannot be started");
        return false;
    }
    int status = 0;
    // Blocks until xdg-email ends and reaps the child. A signal that interrupts the wait only
    // repeats it; another error counts as failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A child killed by a signal has no exit code and so counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TMailAttachments CreateMailAttachments() { return {}; }

// "A <b>; c" gives ("A ", "b") and ("c", "c"): the name keeps the blank before "<", and a bare
// address serves as its own name.
std::vector<std::pair<std::string, std::string>> SplitMailRecipients(const std::string& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && Blankish(uint8_t(list[i])))
            ++i;
        size_t end = list.find_first_of(",;", i);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(i, end - i);
        while (!item.empty() && uint8_t(item.back()) <= ' ')
            item.pop_back();
        // i stays on the separator, and the skipping loop of the next pass steps over it. Doubled
        // or trailing separators therefore yield an empty item at most, which is dropped.
        i = end;
        if (item.empty())
            continue;
        const size_t lt = item.find('<');
        if (lt == std::string::npos) {
            out.emplace_back(item, item);
        } else {
            // Without a closing ">" the address runs to the end of the item.
            const size_t gt = item.find('>', lt + 1);
            out.emplace_back(item.substr(0, lt), item.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
        }
    }
    return out;
}

int SendMailWithMapi(const std::string& to, const std::string& cc, const std::string& subject, const std::string& body,
                     const TMailAttachments* attachments, bool hidden)
{
    (void)hidden;
    std::vector<std::string> args;
    // Each copy recipient gets its own option and value pair. Every text is a separate argument,
    // so blanks and quotes in a subject or body need no escaping.
    for (const auto& [name, address] : SplitMailRecipients(cc)) {
        if (address.empty() || address[0] == '-')
            continue;
        args.push_back("--cc");
        args.push_back(address);
    }
    if (!subject.empty()) {
        args.push_back("--subject");
        args.push_back(subject);
    }
    if (!body.empty()) {
        args.push_back("--body");
        args.push_back(body);
    }
    if (attachments)
        for (const TMailAttachment& a : *attachments) {
            args.push_back("--attach");
            args.push_back(a.Path);
        }
    // An "address" starting with "-" would read as an option: it is no address.
    for (const auto& [name, address] : SplitMailRecipients(to))
        if (!address.empty() && address[0] != '-')
            args.push_back(address);
    // The main recipients come last, as plain arguments after the options.
    return RunXdgEmail(args) ? 1 : 0;
}

std::string MailtoUrl(const std::string& address, const std::string& subject, const std::string& body)
{
    // "@" separates local part and domain and stays; everything else is encoded.
    std::string to;
    size_t start = 0;
    // Encodes the pieces between the "@" signs one by one and puts the signs back. An address
    // without "@" is encoded whole in a single pass.
    while (true) {
        const size_t at = address.find('@', start);
        to += PercentEncode(address.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        to += '@';
        start = at + 1;
    }
    // Line breaks in a body are CR LF in a mailto address.
    std::string crlf;
    // Adds a CR only where an LF has none before it, so "a\nb" gains one while a body that already
    // has CR LF is not doubled.
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r'))
            crlf += '\r';
        crlf += body[i];
    }
    return "mailto:" + to + "?subject=" + PercentEncode(subject) + "&body=" + PercentEncode(crlf);
}

bool OpenMailtoUrl(const std::string& address, const std::string& subject, const std::string& body)
{
    // The single argument begins with "mailto:", so no address can make it read as an option.
    return RunXdgEmail({MailtoUrl(address, subject, body)});
}

} // namespace qv
