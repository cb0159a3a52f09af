/*
 * Sends one HTTP request through libcurl and returns status, body and content type, or the
 * transport's message. Execute encodes the resource, appends it to the base address, sets
 * credentials, TLS and headers on a fresh handle, and collects the answer up to a size limit. Text
 * put into an OData filter goes through ODataStringLiteral first, so that EncodeResource can tell
 * data from delimiters by the quotes.
 */
#include "online/restclient.h"

#include "core/logger.h"
#include "online/webservice.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qv {

namespace {
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

std::string EncodeResource(const std::string& resource, bool encoded)
{
    static const std::string plain = "-._~!$&'()*+,;=:@/?";
    static const std::string escaped = plain + "%";
    const std::string& keep = encoded ? escaped : plain;
    std::string out;
    bool quoted = false;
    for (unsigned char c : resource) {
        // A doubled quote inside a literal flips the state twice, so the text after it still
        // counts as quoted.
        if (!encoded && c == '\'')
            quoted = !quoted;
        // A text literal's characters are data: none of them may read as a delimiter ("&"
        // ending the option, "+" a blank, "=" splitting a key). The quotes themselves stay.
        const bool delimiter = encoded || (!quoted && c != '+') || c == '\'';
        // For example, Name eq 'A&B+C' becomes Name%20eq%20'A%26B%2BC'. A "%" turns into %25
        // unless the resource is encoded already.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c == '-' || c == '.' || c == '_' || c == '~') ||
            (delimiter && keep.find(char(c)) != std::string::npos)) {
            out += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            // The two halves of the byte pick the digits: 0xC3 gives C and 3. The loop variable is
            // unsigned so that bytes above 127 do not become negative indices.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string ODataStringLiteral(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        // O'Brien becomes 'O''Brien'.
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

TRESTResponse TRESTClient::Execute(const std::string& method, const std::string& resource, const std::string& body,
                                   const std::string& contentType, const std::string& accept, long timeoutMs,
                                   bool encoded, const std::string& ifMatch, const std::string& createId) const
{
    InitCurlOnce();
    TRESTResponse r;
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        r.Error = "cannot create an HTTP request";
        return r;
    }
    CURL* c = h.get();
    const std::string url = BaseURL + EncodeResource(resource, encoded);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!CAFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, CAFile.c_str());
    // Comes after the checks were switched on above, because the last value set for an option
    // wins.
    if (InsecureTLS && url.rfind("https:", 0) == 0) {
        TQVLogger::Log("TLS certificate checks are switched off for " + BaseURL);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "GET")
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    else if (method != "DELETE" || !body.empty()) {
        // libcurl does not copy the body, so it must stay alive until the transfer ends. The
        // explicit size allows zero bytes in it and lets an empty body go out with length 0.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    struct curl_slist* headers = nullptr;
    auto add = [&](const std::string& line) { headers = curl_slist_append(headers, line.c_str()); };
    if (!accept.empty())
        add("Accept: " + accept);
    if (!contentType.empty())
        add("Content-Type: " + contentType);
    if (!SessionID.empty())
        add("QV_SESSIONID: " + SessionID);
    if (!RemoteUser.empty())
        add("REMOTE_USER: " + RemoteUser);
    if (!ifMatch.empty())
        add("If-Match: " + ifMatch);
    if (!createId.empty())
        add("X-QV-Create-ID: " + createId);
    // A header name without a value removes the header, so libcurl does not hold back a larger
    // body waiting for a "100 Continue".
    add("Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    TBoundedAnswer sink{&r.Body, MaxAnswerBytes};
    CollectBoundedAnswer(c, sink);
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    CURLcode rc = curl_easy_perform(c);
    // The handle only refers to the header list, so it may be freed only once the transfer is
    // over.
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        // The size limit is checked first, since stopping the transfer there would otherwise show
        // up as a general write error.
        r.Error = sink.TooLarge || rc == CURLE_FILESIZE_EXCEEDED ? AnswerTooLargeError(MaxAnswerBytes)
                  : err[0]                                       ? err
                                                                 : curl_easy_strerror(rc);
        // A partly received body is dropped, and Status stays 0.
        r.Body.clear();
        return r;
    }
    // An HTTP error such as 404 also gets here: it has its status and body, and Error stays empty.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
    char* ct = nullptr;
    // The text belongs to the handle and is gone after cleanup, so it is copied.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct)
        r.ContentType = ct;
    return r;
}

} // namespace qv
