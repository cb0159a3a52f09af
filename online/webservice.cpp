/*
 * Prepares curl handles for web service requests: decides whether a URL may carry credentials,
 * sets the certificate checks and caps the answer's size; it also percent-encodes text for URLs.
 * The credential and certificate decisions read the URL through the same curl-based helper, so
 * they agree on its scheme and host. ApplyWebServiceTLS and CollectBoundedAnswer only set options,
 * so both must run before the transfer starts.
 */
#include "online/webservice.h"

#include "core/texts.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"

#include <curl/curl.h>

#include <memory>

namespace qv {

namespace {

// Scheme and host of an absolute URL; false when it does not parse.
bool WebServiceSchemeAndHost(const std::string& url, std::string& scheme, std::string& host)
{
    // curl's parser keeps user information and port out of the host, so a user name that reads
    // "localhost" does not make a URL local.
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char* s = nullptr;
    char* h = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &s, 0);
    curl_url_get(u.get(), CURLUPART_HOST, &h, 0);
    scheme = s ? s : "";
    host = h ? h : "";
    curl_free(s);
    curl_free(h);
    return true;
}

} // namespace

bool MayCarryCredentials(const std::string& url)
{
    std::string s, h;
    if (!WebServiceSchemeAndHost(url, s, h))
        return false;
    if (SameAsciiNoCase(s, "https"))
        return true;
    if (!SameAsciiNoCase(s, "http"))
        return false;
    if (SameAsciiNoCase(h, "localhost") || h == "[::1]")
        return true;
    // 127.0.0.0/8 written out as four numbers
    int parts = 0;
    unsigned first = 0;
    size_t i = 0;
    while (i < h.size()) {
        size_t j = i;
        unsigned v = 0;
        while (j < h.size() && h[j] >= '0' && h[j] <= '9' && j - i < 3)
            v = v * 10 + unsigned(h[j++] - '0');
        // Rejects an empty part ("127..0.1"), a part that starts with a letter, and numbers over
        // 255.
        if (j == i || v > 255)
            return false;
        if (parts++ == 0)
            first = v;
        if (j < h.size() && h[j] != '.')
            return false;
        i = j + 1;
        if (j == h.size())
            break;
    }
    // An empty host leaves parts at 0, so h.back() is not reached. "127.0.0.1." also counts four
    // parts and is refused by its last dot.
    return parts == 4 && first == 127 && h.back() != '.';
}

TWebServiceTLS WebServiceTLS()
{
    const TMailConfig& cfg = MailConfig();
    return {cfg.FAPICAFile, cfg.FAPITLSNoVerify};
}

void ApplyWebServiceTLS(CURL* c, const std::string& url) { ApplyWebServiceTLS(c, url, WebServiceTLS()); }

void ApplyWebServiceTLS(CURL* c, const std::string& url, const TWebServiceTLS& tls)
{
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // curl copies the text.
    if (!tls.CAFile.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, tls.CAFile.c_str());
    std::string scheme, host;
    // The opt-out comes after the strict values, so it must stay below them, and it applies to
    // https URLs only.
    if (tls.NoVerify && WebServiceSchemeAndHost(url, scheme, host) && SameAsciiNoCase(scheme, "https")) {
        MailDebugLog("Web service: the certificate of " + host + " is not verified (SYS_MAILAPI_TLS_NOVERIFY)");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
}

namespace {

// Returning fewer bytes than were offered makes curl abort the transfer. An answer of exactly
// Limit bytes passes; the chunk that would exceed it is dropped whole.
size_t CollectBounded(char* data, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<TBoundedAnswer*>(user);
    const size_t bytes = size * n;
    if (sink->Body->size() + bytes > sink->Limit) {
        sink->TooLarge = true;
        return 0;
    }
    sink->Body->append(data, bytes);
    return bytes;
}

} // namespace

// The handle keeps a pointer to sink, so sink and its Body must outlive the transfer.
void CollectBoundedAnswer(CURL* curl, TBoundedAnswer& sink)
{
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBounded);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared length over the bound is refused before any byte is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.Limit));
}

std::string AnswerTooLargeError(size_t limit)
{
    return "the service's answer is larger than " + std::to_string(limit >> 20) + " MB and was refused";
}

std::string PercentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes above 127 index hex correctly: "é" (C3 A9) becomes "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out += char(c);
        else
            out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

} // namespace qv
