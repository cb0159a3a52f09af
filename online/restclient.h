#pragma once
// One HTTP client of the program (the online service, the mail and merge web
// services each have their own): base address, Basic credentials and TLS
// settings. Every request runs on its own libcurl handle.

#include <cstddef>
#include <string>

namespace qv {

struct TRESTResponse {
    long Status = 0; // 0 when no answer came (connection, TLS, time-out)
    std::string Body;
    std::string ContentType;
    std::string Error; // the transport's message when Status is 0
    bool IsSuccess() const { return Status >= 200 && Status < 300; }
};

class TRESTClient {
public:
    std::string BaseURL; // ends with "/"
    std::string User;
    std::string Password;
    // A CA bundle trusted instead of the system store (tests make their own CA);
    // empty uses the system store.
    std::string CAFile;
    // Explicit opt-out of certificate and host checks; logged on every use.
    bool InsecureTLS = false;
    // Sent as header QV_SESSIONID when not empty.
    std::string SessionID;
    // Sent as header REMOTE_USER when not empty: informative, never a login.
    std::string RemoteUser;
    // A longer answer (inflated) is cut off and the request fails.
    size_t MaxAnswerBytes = size_t(64) << 20;

    // encoded: the resource's escapes are sent as they stand (an address the
    // service wrote), only bytes a URL cannot carry are encoded.
    // ifMatch: sent as If-Match when not empty (the version of the row the write replaces).
    // createId: sent as X-QV-Create-ID when not empty (a create's own id, kept when it is
    // sent again).
    TRESTResponse Execute(const std::string& method, const std::string& resource, const std::string& body,
                          const std::string& contentType, const std::string& accept, long timeoutMs,
                          bool encoded = false, const std::string& ifMatch = {},
                          const std::string& createId = {}) const;
};

// Percent-encodes every byte of a resource that is not allowed in a URL as it
// stands (spaces, quotes, non-ASCII), keeping OData's delimiters outside text
// literals ("+" always encoded, every reserved character inside a literal); encoded
// keeps "%" and every delimiter, for an address that is encoded already.
std::string EncodeResource(const std::string& resource, bool encoded = false);
// The text literal of OData: 'text' with every ' doubled.
std::string ODataStringLiteral(const std::string& text);

} // namespace qv
