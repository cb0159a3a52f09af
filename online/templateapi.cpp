/*
 * Builds and sends the HTTP requests that upload, change, read and delete templates on a remote
 * service. A call first checks the template id, then hands TplRequest an account, a relative path
 * and either a JSON body, form parts or nothing more; TplRequest does one blocking libcurl
 * transfer. Failures come back as values: Status stays 0 and Error is filled when nothing was sent
 * or the transfer failed, while a reply other than 200 keeps its Status and Body.
 * GetTemplateContent alone reduces all this to a plain text.
 */
#include "online/templateapi.h"

#include "core/texts.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"
#include "online/webservice.h"

#include <curl/curl.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// Limits the whole transfer, connecting and uploading included. It is a long because
// curl_easy_setopt is variadic and reads a long for this option.
constexpr long kTplTimeoutMs = 30000;

// Filled by position in TplMailApi and TplDocxApi, so the order of the fields matters: swapping
// two would still compile.
struct TTemplateApiAccount {
    std::string BaseURL;
    std::string User;
    std::string Password;
};

TTemplateApiAccount TplMailApi()
{
    const TMailConfig& c = MailConfig();
    return {c.FAPIBaseURL, c.FAPIUser, c.FAPIPassword};
}

TTemplateApiAccount TplDocxApi()
{
    const TDocxConfig& c = DocxConfig();
    return {c.FAPIBaseURL, c.FAPIUser, c.FAPIPassword};
}

// Delete and content go to the DOCX API for DOCX templates, else to the mail API.
TTemplateApiAccount TplApiForType(const std::string& type) { return IsDocxTemplateType(type) ? TplDocxApi() : TplMailApi(); }

// Percent-encodes byte by byte, so UTF-8 text needs no decoding: the two bytes C3 BC become
// "%C3%BC". The loop variable is unsigned because a negative char would give a negative index into
// hex; for C3 the indexes are 12 and 3.
std::string TplEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// libcurl calls this once for each header line. In "HTTP/1.1 404 Not Found" the second space is at
// 12, so the trimmed rest is "Not Found"; a status line without a second space gives an empty
// text. A later status line replaces an earlier one, so the final answer wins over an interim one.
// Returning any other count than size * n would make libcurl abort the transfer.
size_t TplCollectStatusText(char* data, size_t size, size_t n, void* user)
{
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        size_t sp = line.find(' ');
        sp = sp == std::string::npos ? sp : line.find(' ', sp + 1);
        *static_cast<std::string*>(user) = sp == std::string::npos ? std::string() : std::string(TrimView(line.substr(sp)));
    }
    return size * n;
}

TTemplateApiAnswer TplRefused(const std::string& why)
{
    TTemplateApiAnswer a;
    a.Error = why;
    return a;
}

// One request on a handle of its own. With parts it is a multipart form; otherwise
// body (when not empty) goes with contentType.
TTemplateApiAnswer TplRequest(const TTemplateApiAccount& account, const std::string& method, const std::string& path,
                           const std::string& body, const std::string& contentType,
                           const std::vector<TTemplateFormPart>& parts = {})
{
    TTemplateApiAnswer a;
    std::string base(TrimView(account.BaseURL));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return TplRefused("no address of the template service is set");
    const std::string url = base + "/" + path;
    // Either a user or a password alone counts as an account, and the check comes before a handle
    // exists, so a refused address is never contacted.
    const bool withAccount = !account.User.empty() || !account.Password.empty();
    if (withAccount && !MayCarryCredentials(url))
        return TplRefused("the account is sent only over https or to this computer");
    // Requests may start on several threads at once; call_once lets one of them run the global
    // start-up while the others wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h)
        return TplRefused("cannot create an HTTP request");
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTplTimeoutMs);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (withAccount) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, account.User.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.Password.c_str());
    }
    ApplyWebServiceTLS(c, url);
    // Must live until curl_easy_perform has returned, as libcurl reads the form from it during the
    // transfer.
    std::unique_ptr<curl_mime, void (*)(curl_mime*)> mime(nullptr, curl_mime_free);
    if (!parts.empty()) {
        mime.reset(curl_mime_init(c));
        for (const TTemplateFormPart& p : parts) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.Name.c_str());
            if (p.IsFile()) {
                // Fails here for an unreadable file, before anything is sent; the file's content
                // itself is read only during the transfer.
                if (curl_mime_filedata(part, p.FilePath.c_str()) != CURLE_OK)
                    return TplRefused("the file cannot be read: " + p.FilePath);
                if (!p.MimeType.empty())
                    curl_mime_type(part, p.MimeType.c_str());
            } else {
                // The size is passed so that a value holding a zero byte is not cut short; libcurl
                // copies the data.
                curl_mime_data(part, p.Value.data(), p.Value.size());
            }
        }
        // This option makes the request a POST by itself, so with parts the method argument only
        // serves the log.
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // POSTFIELDS alone would send a POST; the custom request replaces the verb, as for PUT and
        // DELETE. libcurl does not copy the body, so it must outlive the transfer.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    // curl_slist_append returns the head of the list, usually the same pointer again. Without
    // release(), reset() would free the list it is just being given.
    auto addHeader = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
    // For a form libcurl writes this header itself, since it alone knows the boundary.
    if (!contentType.empty() && parts.empty())
        addHeader("Content-Type: " + contentType);
    // A name without a value removes the header: libcurl then does not wait for a "100 Continue"
    // before a larger body.
    addHeader("Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    TBoundedAnswer sink{&a.Body};
    CollectBoundedAnswer(c, sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, TplCollectStatusText);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.StatusText);
    // Zeroed so that an empty first character shows that libcurl left no message; the general text
    // for the code is used then.
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        a.Error = sink.TooLarge || rc == CURLE_FILESIZE_EXCEEDED ? AnswerTooLargeError(sink.Limit)
                                                                 : std::string(err[0] ? err : curl_easy_strerror(rc));
        // Part of an answer may have arrived before the failure; it is dropped and its memory
        // released, so no caller takes it for a whole one.
        a.Body.clear();
        a.Body.shrink_to_fit();
        MailDebugLog("Template service: " + method + " " + path + " failed: " + a.Error);
        return a;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
    if (a.Status != 200)
        MailDebugLog("Template service: " + method + " " + path + " answered " + std::to_string(a.Status));
    return a;
}

// The path of a template below prefix, or empty for an id that may not go into one.
std::string TplPath(const char* prefix, const std::string& id, const char* suffix)
{
    // An accepted id passes TplEncode unchanged, since each character it may hold is one that
    // TplEncode leaves alone. Callers take the empty result as the sign to answer with TplBadId.
    return IsSafeTemplateId(id) ? std::string(prefix) + TplEncode(id) + suffix : std::string();
}

TTemplateApiAnswer TplBadId(const std::string& id)
{
    return TplRefused("the template id \"" + id + "\" holds characters other than letters, digits, -, _ and .");
}

std::string TplImageMimeType(const std::string& path)
{
    // Goes by the last dot and ignores case: "logo.PNG" gives image/png, while a name without a
    // dot falls through to the general type.
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    if (SameAsciiNoCase(ext, "png"))
        return "image/png";
    if (SameAsciiNoCase(ext, "jpg") || SameAsciiNoCase(ext, "jpeg"))
        return "image/jpeg";
    if (SameAsciiNoCase(ext, "gif"))
        return "image/gif";
    if (SameAsciiNoCase(ext, "svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

bool TplIsFile(const std::string& path)
{
    // With an error code the check answers false, where the other overload would throw, for
    // example on a folder that may not be read.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

bool IsSafeTemplateId(const std::string& id)
{
    // These two names consist of allowed characters but mean a folder in a path, and encoding
    // would not change them. Dots inside a longer id, as in "v1..2", pass.
    if (id.empty() || id == "." || id == "..")
        return false;
    for (unsigned char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

bool IsDocxTemplateType(const std::string& type) { return SameAsciiNoCase(type, "docx"); }

std::string InertPreviewHtml(const std::string& html)
{
    static const std::string policy =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'; font-src data:\">";
    // After the opening of the head when there is one (a policy counts only there),
    // else first: the parser then opens the head for it.
    const std::string lower = LowerAscii(html);
    size_t at = lower.find("<head");
    // The character after the five of "<head" must end the tag name, or "<header>" would match
    // too. For "<head><title>" at is 0 and end is 5, so the policy lands before "<title>". The
    // offset comes from the lowered copy and is used on html, so LowerAscii must keep the length.
    if (at != std::string::npos && at + 5 < lower.size() && (lower[at + 5] == '>' || std::isspace(static_cast<unsigned char>(lower[at + 5])))) {
        const size_t end = html.find('>', at);
        if (end != std::string::npos)
            return html.substr(0, end + 1) + policy + html.substr(end + 1);
    }
    return policy + html;
}

namespace TemplateAPI {

TTemplateApiAnswer UploadDocxTemplate(const std::string& docxFile, const std::string& id, const std::string& displayName)
{
    if (!IsSafeTemplateId(id))
        return TplBadId(id);
    std::vector<TTemplateFormPart> parts;
    parts.push_back({"file", {}, docxFile, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"});
    parts.push_back({"id", id, {}, {}});
    if (!displayName.empty())
        parts.push_back({"displayName", displayName, {}, {}});
    return TplRequest(TplMailApi(), "POST", "api/templates/upload", {}, {}, parts);
}

TTemplateApiAnswer UploadMailTemplate(const std::string& id, const std::string& displayName,
                                      const std::string& htmlFile, const std::string& txtFile)
{
    if (!IsSafeTemplateId(id))
        return TplBadId(id);
    std::vector<TTemplateFormPart> parts;
    parts.push_back({"id", id, {}, {}});
    if (!displayName.empty())
        parts.push_back({"displayName", displayName, {}, {}});
    // A file that does not exist is left out without an error, unlike in UploadDocxTemplate, where
    // it fails the request.
    if (TplIsFile(htmlFile))
        parts.push_back({"htmlFile", {}, htmlFile, "text/html"});
    if (TplIsFile(txtFile))
        parts.push_back({"txtFile", {}, txtFile, "text/plain"});
    return TplRequest(TplMailApi(), "POST", "api/templates/upload-mail", {}, {}, parts);
}

TTemplateApiAnswer UpdateTemplateMetadata(const std::string& id, const std::string& displayName,
                                          const std::string& subject, const std::string& description)
{
    const std::string path = TplPath("api/templates/", id, "/metadata");
    if (path.empty())
        return TplBadId(id);
    json body = json::object();
    // Empty arguments are left out of the body, so this call cannot ask for a field to be emptied.
    // The texts must be valid UTF-8, or dump() throws.
    if (!displayName.empty())
        body["displayName"] = displayName;
    if (!description.empty())
        body["description"] = description;
    if (!subject.empty())
        body["subject"] = subject;
    return TplRequest(TplMailApi(), "PUT", path, body.dump(), "application/json");
}

TTemplateApiAnswer SavePlaceholderMappings(const std::string& id,
                                           const std::vector<std::pair<std::string, std::string>>& mappings)
{
    const std::string path = TplPath("api/templates/", id, "/placeholders");
    if (path.empty())
        return TplBadId(id);
    // Starts as an object because a default json value is null: without mappings the body is
    // {"placeholders":{}}.
    json map = json::object();
    for (const auto& [name, value] : mappings)
        map[name] = value;  // a repeated name keeps its first place, the last value
    json body = json::object();
    body["placeholders"] = map;
    return TplRequest(TplMailApi(), "PUT", path, body.dump(), "application/json");
}

TTemplateApiAnswer SaveImageConfig(const std::string& id, const json& config)
{
    const std::string path = TplPath("api/templates/", id, "/images");
    if (path.empty())
        return TplBadId(id);
    return TplRequest(TplMailApi(), "PUT", path, config.dump(), "application/json");
}

TTemplateApiAnswer UploadTemplateImage(const std::string& id, const std::string& imageFile,
                                       const std::string& placeholder)
{
    const std::string path = TplPath("templates/", id, "/images");
    if (path.empty())
        return TplBadId(id);
    std::vector<TTemplateFormPart> parts;
    parts.push_back({"file", {}, imageFile, TplImageMimeType(imageFile)});
    // Sent even when empty, unlike the optional display name of the uploads.
    parts.push_back({"placeholder", placeholder, {}, {}});
    return TplRequest(TplMailApi(), "POST", path, {}, {}, parts);
}

TTemplateApiAnswer DeleteTemplate(const std::string& id, const std::string& type)
{
    const std::string path = TplPath("templates/", id, "");
    if (path.empty())
        return TplBadId(id);
    // The type is not checked like the id, so it is encoded: "a b" becomes "a%20b".
    return TplRequest(TplApiForType(type), "DELETE", path + "?type=" + TplEncode(type), {}, {});
}

std::string GetTemplateContent(const std::string& id, const std::string& type)
{
    if (!IsSafeTemplateId(id))
        return {};
    TTemplateApiAnswer a =
        TplRequest(TplApiForType(type), "GET", "templates/" + TplEncode(id) + "/content?type=" + TplEncode(type), {}, {});
    // A refused id, a failed request and a template with empty content all look the same to the
    // caller.
    return a.Ok() ? a.Body : std::string();
}

TTemplateApiAnswer SaveTemplateContent(const std::string& id, const std::string& type, const std::string& content,
                                       const std::string& subject)
{
    const std::string path = TplPath("templates/", id, "/content");
    if (path.empty())
        return TplBadId(id);
    json body = json::object();
    body["type"] = type;
    // Goes along even when empty, where UpdateTemplateMetadata would leave it out.
    body["subject"] = subject;
    body["content"] = content;
    return TplRequest(TplApiForType(type), "PUT", path, body.dump(), "application/json");
}

} // namespace TemplateAPI

} // namespace qv
