#pragma once
// Mail sent by the program itself: one MIME message (plain and HTML alternatives, the
// attach-flagged pictures) delivered over SMTP with a verified TLS connection.

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class TImageRec;

// A connection, TLS, authentication or delivery failure; the text never holds a secret.
class ESMTPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMailPriority { mpHighest = 0, mpHigh, mpNormal, mpLow, mpLowest };
// Port rule: STARTTLS on 587, TLS from the first byte on every other port.
enum TSMTPTLSMode { stmByPort = 0, stmStartTLS, stmImplicit };

class TSSLEmail {
public:
    TSSLEmail() = default;
    TSSLEmail(const std::string& server, uint32_t port, const std::string& user, const std::string& password);

    // Builds and delivers one message; raises ESMTPError.
    void SendHtmlMail(const std::string& plain, const std::string& html, const std::vector<TImageRec*>& images);

    std::vector<std::string> FedBody;
    uint32_t FedSMTPPort = 0;
    std::string FedToEmail;
    std::string FedSubject;
    std::string FedSMTPServer;
    std::string FedCCEmail;
    std::string FedPassword;
    std::string FedBCCEmail;
    std::string FedSenderName;
    std::string FedReplyToEMail;
    std::string FedUserName;
    TMailPriority FedPriority = mpNormal;
    std::string FedSenderEmail;
    bool FedSSLConnection = true;

    // Chain check: a CA file (empty: the system store) or no check at all.
    std::string FCAFile;
    bool FTLSNoVerify = false;
    TSMTPTLSMode FTLSMode = stmByPort;
};

// The addresses of a comma-separated list, trimmed, blanks dropped.
std::vector<std::string> SplitAddressList(const std::string& list);
// A header value: CR and LF dropped; an RFC 2047 encoded word when not plain ASCII.
std::string EncodeHeaderText(const std::string& text);
// The Date: header's value for a moment, in UTC with the English names the mail standard fixes.
std::string MailDateHeader(std::time_t when);

} // namespace qv
