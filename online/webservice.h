#pragma once
// What every request to the mail, template and merge web services shares: Basic
// credentials travel only over https or to this computer, and https is verified
// against the system store or the CA file of the settings.

#include <cstddef>
#include <string>

typedef void CURL;

namespace qv {

// True for https, and for http to a loopback address ("localhost", 127.x.x.x, ::1);
// false otherwise and for a URL that does not parse.
bool MayCarryCredentials(const std::string& url);
// The certificate settings of the web services: SYS_MAILAPI_CAFILE and the opt-out
// SYS_MAILAPI_TLS_NOVERIFY. A request on another thread takes a copy made on the
// interface thread, where the settings change.
struct TWebServiceTLS {
    std::string CAFile;
    bool NoVerify = false;
};
// The settings as they are now (interface thread).
TWebServiceTLS WebServiceTLS();
// Sets the handle's certificate checks from the settings (the opt-out logged at each use).
void ApplyWebServiceTLS(CURL* curl, const std::string& url, const TWebServiceTLS& tls);
void ApplyWebServiceTLS(CURL* curl, const std::string& url);

// Bounds on what a service may answer: a reply is a few MB at most, a downloaded
// letter may be larger. A longer answer is cut off and refused.
constexpr size_t kMaxServiceAnswerBytes = size_t(8) << 20;
constexpr size_t kMaxServiceDownloadBytes = size_t(64) << 20;

struct TBoundedAnswer {
    std::string* Body = nullptr;
    size_t Limit = kMaxServiceAnswerBytes;
    bool TooLarge = false;
};
// Collects the handle's answer into sink.Body, stopping the transfer (and setting
// TooLarge) once it would pass sink.Limit.
void CollectBoundedAnswer(CURL* curl, TBoundedAnswer& sink);
// The error a refused answer reports.
std::string AnswerTooLargeError(size_t limit);

// For a URL's query or a mailto: RFC 3986 unreserved characters stay, every other
// UTF-8 byte is percent-encoded, whatever the locale.
std::string PercentEncode(const std::string& text);

} // namespace qv
