// Templates of the template web service: descriptions, placeholders and content, the
// templates made from them, option lists, previews and the upload of DOCX templates.
// Every request is set up afresh with the address and account of the service it
// goes to, and waits at most 30 s.

#include "online/mailmodule.h"

#include "core/dataset.h"
#include "core/texts.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailjobs.h"
#include "online/webservice.h"

#include <curl/curl.h>

#include <fstream>
#include <mutex>

namespace qv {

namespace {

using json = nlohmann::ordered_json;

// Limits the whole transfer, from name lookup to the last byte, not just the connecting.
// MailServiceRequest puts a caller's positive timeout in its place.
constexpr long kTimeoutMs = 30000;

// Copies of the address and login, taken when the request is set up, so a later change of the
// configuration does not touch a running request. The TLS settings are only pointed to and must
// outlive the call.
struct TServiceAccount {
    std::string BaseURL;
    std::string User;
    std::string Password;
    // The certificate settings taken on the interface thread; none: read them now.
    const TWebServiceTLS* TLS = nullptr;
};

// TLS stays null here, so Request applies the certificate settings as they are at that moment.
TServiceAccount MailAccount()
{
    const TMailConfig& c = MailConfig();
    return {c.FAPIBaseURL, c.FAPIUser, c.FAPIPassword};
}

TServiceAccount DocxAccount()
{
    const TDocxConfig& c = DocxConfig();
    return {c.FAPIBaseURL, c.FAPIUser, c.FAPIPassword};
}

// Decides, regardless of case, which service account is asked for placeholders, which channel a
// template gets and whether GetOutputType reports totDocx.
bool IsDocxType(const std::string& type) { return SameAsciiNoCase(type, "docx") || SameAsciiNoCase(type, "doc"); }

// Every byte but the unreserved ones percent-encoded: ids and query values cannot
// change the path or add parameters.
std::string Encode(const std::string& text)
{
    // Works on bytes, so each byte of a UTF-8 character is encoded by itself: "a b/ü" becomes
    // "a%20b%2F%C3%BC".
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: 0xC3 gives c >> 4 = 12 and the digit 'C', whereas a signed char
    // would give a negative index into hex.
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

// Status stays 0 unless a transfer completed, and Error then holds the reason. Any HTTP status,
// even 404 or 500, counts as an answer with an empty Error, so callers must test Status
// themselves.
struct TAnswer {
    long Status = 0;
    std::string Body;
    std::string StatusText;
    std::string Error;
    // The request went out but no answer came back: the service may have acted on it.
    bool Unanswered = false;
};

// Called by curl for each header line. It must return the full byte count, as curl takes any other
// number as a failure and aborts the transfer.
size_t CollectStatusLine(char* data, size_t size, size_t n, void* user)
{
    std::string line(data, size * n);
    // An interim answer such as "100 Continue" brings a status line of its own, so a later status
    // line overwrites the text of an earlier one.
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 404 Not Found": the words after the code
        size_t sp = line.find(' ');
        // The first space ends the protocol, the second ends the code. A line without the second
        // space, such as "HTTP/2 404", gives an empty text.
        sp = sp == std::string::npos ? sp : line.find(' ', sp + 1);
        *static_cast<std::string*>(user) = sp == std::string::npos ? std::string() : std::string(TrimView(line.substr(sp)));
    }
    return size * n;
}

// One request. path is already encoded; a file part makes it a multipart form.
TAnswer Request(const TServiceAccount& account, const std::string& method, const std::string& path,
                const std::string& body, const std::string& contentType, const std::string& accept,
                const std::string* filePath = nullptr, const char* fileType = nullptr, long timeoutMs = kTimeoutMs,
                size_t maxBytes = kMaxServiceAnswerBytes)
{
    TAnswer a;
    std::string base(TrimView(account.BaseURL));
    // A missing address ends the call before curl is touched. Status is then 0 and Unanswered
    // false, which tells the caller that nothing was sent.
    if (base.empty()) {
        a.Error = "no address of the service is set";
        return a;
    }
    // curl's global set-up has to come before the first handle and run once, also when several
    // threads make their first request together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // The handle is freed on every way out, including the early returns below.
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    if (!h) {
        a.Error = "cannot create an HTTP request";
        return a;
    }
    // Slashes are removed on both sides of the joint, so "host/mail//" and "/templates" give
    // "host/mail/templates" with exactly one slash between them.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/')
        rel.erase(0, 1);
    // An empty path asks for the address itself (a download the caller has checked).
    const std::string url = rel.empty() ? base : base + "/" + rel;
    // A user name or a password alone is enough to count as an account, and so to require an
    // address that may receive it.
    const bool withAccount = !account.User.empty() || !account.Password.empty();
    // Checked before the login is given to the handle. A refused address gets no request at all
    // rather than one without the account.
    if (withAccount && !MayCarryCredentials(url)) {
        a.Error = "the account is sent only over https or to this computer";
        return a;
    }
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps a configured address with another scheme, such as file or ftp, from being opened by
    // curl.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops curl from using signals for its timeouts, which would not be suitable in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    // curl announces gzip and unpacks the answer itself, so the body that arrives in a.Body is
    // plain content.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (withAccount) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, account.User.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.Password.c_str());
    }
    if (account.TLS)
        ApplyWebServiceTLS(c, url, *account.TLS);
    else
        ApplyWebServiceTLS(c, url);
    curl_mime* mime = nullptr;
    // A file part takes precedence over method and body: curl sends a form as POST, and the other
    // two arguments are not used.
    if (filePath) {
        mime = curl_mime_init(c);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        // Only the path is recorded here. The file is read while the request is being sent, so it
        // must stay readable until curl_easy_perform returns.
        curl_mime_filedata(part, filePath->c_str());
        curl_mime_type(part, fileType);
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // POSTFIELDS selects a request with a body and CUSTOMREQUEST replaces its method word, so
        // one branch serves POST, PUT, DELETE and others.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        // curl keeps only the pointer, so body must live until the transfer ends; the caller's
        // reference sees to that. The explicit size below lets the body hold zero bytes or be
        // empty.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    struct curl_slist* headers = nullptr;
    if (!accept.empty())
        headers = curl_slist_append(headers, ("Accept: " + accept).c_str());
    // For a form curl writes the Content-Type itself, since it must name the boundary between the
    // parts. A header given here would replace it.
    if (!contentType.empty() && !filePath)
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    // An empty value removes the header. Otherwise curl may announce a larger body with "Expect:
    // 100-continue" and wait for the service's consent before sending it.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // The sink writes straight into a.Body and holds the size limit; its TooLarge flag is looked
    // at after the transfer.
    TBoundedAnswer sink{&a.Body, maxBytes};
    CollectBoundedAnswer(c, sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, CollectStatusLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.StatusText);
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    const CURLcode rc = curl_easy_perform(c);
    // The header list and the form belong to this function, and curl reads both during the
    // transfer, so they are freed only after curl_easy_perform.
    curl_slist_free_all(headers);
    if (mime)
        curl_mime_free(mime);
    if (rc != CURLE_OK) {
        // An oversized answer is reported by its limit, not by curl's general text. Unanswered
        // stays false here, because the service did answer.
        if (sink.TooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            a.Error = AnswerTooLargeError(maxBytes);
        } else {
            // curl does not fill the buffer for every error, so the general text of the code
            // stands in when it is empty.
            a.Error = err[0] ? err : curl_easy_strerror(rc);
            long sent = 0;
            curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
            // Bytes of a request that went out mean that the service may have carried it out.
            // Callers can use this to avoid repeating, for example, a mail. A failed connection
            // sends 0 bytes and leaves it false.
            a.Unanswered = sent > 0;
        }
        // A partial body is dropped and its memory released, so a failed request never hands over
        // half an answer.
        a.Body.clear();
        a.Body.shrink_to_fit();
        return a;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
    return a;
}

std::string Failure(const TAnswer& a)
{
    return a.Status == 0 ? a.Error : "status " + std::to_string(a.Status);
}

// Members of another JSON type than asked read as absent.
std::string Str(const json& o, const char* name)
{
    auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number written with a fraction, such as 5.0, is no integer to the JSON library and reads as 0.
int64_t Int(const json& o, const char* name)
{
    auto it = o.find(name);
    return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

uint32_t UInt(const json& o, const char* name)
{
    auto it = o.find(name);
    // Negative numbers and those above 4294967295 read as 0 instead of being cut to 32 bits.
    return it != o.end() && it->is_number_unsigned() && it->get<uint64_t>() <= 0xFFFFFFFFull ? it->get<uint32_t>() : 0;
}

// Keeps the order of the texts and leaves out elements of other types: ["a", 1, "b"] gives "a" and
// "b".
std::vector<std::string> StrArray(const json& o, const char* name)
{
    std::vector<std::string> out;
    auto it = o.find(name);
    if (it != o.end() && it->is_array())
        for (const json& e : *it)
            if (e.is_string())
                out.push_back(e.get<std::string>());
    return out;
}

// "placeholders" and "variables": a list of names, or an object mapping each name to
// a field (a text, or an object with "fieldname").
void ReadPlaceholders(TAPITemplateInfo& info, const json& value)
{
    if (value.is_array()) {
        info.Placeholders.clear();
        for (const json& e : value)
            if (e.is_string())
                info.Placeholders.push_back(e.get<std::string>());
    } else if (value.is_object()) {
        // Made only for the object form, so a null pointer means that no mapping was described.
        // CreateTemplateFromAPIInfo then maps the names to themselves.
        if (!info.PlaceholderMappings)
            info.PlaceholderMappings = std::make_unique<std::vector<std::string>>();
        info.Placeholders.clear();
        // {"Name": "FIRST"} and {"Name": {"fieldname": "FIRST"}} both give the line "Name=FIRST".
        // A value without a usable field gives "Name=Name".
        for (const auto& [name, v] : value.items()) {
            std::string field = name;
            if (v.is_string())
                field = v.get<std::string>();
            else if (v.is_object() && v.contains("fieldname") && v["fieldname"].is_string())
                field = v["fieldname"].get<std::string>();
            info.PlaceholderMappings->push_back(name + "=" + field);
            info.Placeholders.push_back(name);
        }
    }
}

// Every field of the guest's data record under its own name; nothing for another object.
void FieldsOfGuestRecord(TQV_GuestBase* context, json& variables)
{
    // A null context also ends here, since the cast then yields null; the preview goes on with no
    // variables.
    auto* guest = dynamic_cast<TQV_Guest*>(context);
    if (!guest)
        return;
    std::unique_ptr<TGenericDataSet> data;
    guest->GetDBData(data);
    // GetDBData may leave the pointer empty. Names already among the variables keep their value.
    if (data)
        for (const std::string& n : data->GetFieldList())
            if (!variables.contains(n))
                variables[n] = data->GetField(n);
}

// Returns the HTML, or an empty text for any status but 200, with the failure logged under the
// name in who. The message's texts must be valid UTF-8, as dump() throws on anything else.
std::string PreviewRequest(const TServiceAccount& account, const json& message, const char* who)
{
    json body = json::object();
    // The service expects a list even for a single message. json::array states this outright,
    // because a bare braced value can be taken as a copy of the object.
    body["Messages"] = json::array({message});
    TAnswer a = Request(account, "POST", "mailapi/v3.1/preview?type=html", body.dump(), "application/json", "text/html");
    if (a.Status == 200)
        return a.Body;
    MailDebugLog(std::string(who) + " error: " + Failure(a));
    return {};
}

} // namespace

// Opens Request to the rest of the program. A timeout of 0 or less and a size limit of 0 select
// the defaults. tls may be null; if given, it must stay alive during the call.
TMailHttpAnswer MailServiceRequest(const std::string& baseURL, const std::string& user, const std::string& password,
                                   const std::string& method, const std::string& path, const std::string& body,
                                   const std::string& contentType, const std::string& accept, long timeoutMs,
                                   size_t maxBytes, const TWebServiceTLS* tls)
{
    TAnswer a = Request({baseURL, user, password, tls}, method, path, body, contentType, accept, nullptr, nullptr,
                        timeoutMs > 0 ? timeoutMs : kTimeoutMs, maxBytes > 0 ? maxBytes : kMaxServiceAnswerBytes);
    return {a.Status, std::move(a.Body), std::move(a.StatusText), std::move(a.Error), a.Unanswered};
}

// ---- descriptions ----------------------------------------------------------------------

void TAPITemplateInfo::Clear() { *this = TAPITemplateInfo(); }

void TAPITemplateInfo::FromJSON(const json& o)
{
    // Starts from defaults, so an object that is reused keeps nothing of its previous description.
    // Input that is no JSON object leaves Id empty, which GetTemplateById takes as not found.
    Clear();
    if (!o.is_object())
        return;
    Id = Str(o, "id");
    DisplayName = Str(o, "displayName");
    TemplateType = Str(o, "type");
    Subject = Str(o, "subject");
    Description = Str(o, "description");
    // A missing or unknown type counts as a mail, so after this line the type is one of "docx",
    // "json" and "mail".
    if (TemplateType != "docx" && TemplateType != "json")
        TemplateType = "mail";
    Size = Int(o, "size");
    LastModified = Int(o, "lastModified");
    if (auto b = o.find("binary"); b != o.end() && b->is_boolean())
        IsBinary = b->get<bool>();
    if (auto p = o.find("placeholders"); p != o.end())
        ReadPlaceholders(*this, *p);
    // Read after "placeholders", so when both members are present the names in Placeholders come
    // from this one.
    if (auto v = o.find("variables"); v != o.end())
        ReadPlaceholders(*this, *v);
    if (auto ip = o.find("imagePlaceholders"); ip != o.end() && ip->is_object()) {
        for (const auto& [name, v] : ip->items()) {
            TAPIImageInfo img;
            img.PlaceholderName = name;
            // The placeholder's own name is the field until the description gives another, so
            // {"logo": null} still yields an image fed from the field "logo".
            img.Fieldname = name;
            if (v.is_string()) {
                img.Fieldname = v.get<std::string>();
            } else if (v.is_object()) {
                // The second test tells an absent "fieldname" from an empty one: an empty text is
                // taken over, while an absent one keeps the name set above.
                if (std::string f = Str(v, "fieldname"); v.contains("fieldname") && v["fieldname"].is_string())
                    img.Fieldname = f;
                img.ImageType = SameAsciiNoCase(Str(v, "imageType"), "barcode") ? aitBarcode : aitImage;
                img.BarcodeData = Str(v, "barcodeData");
                const std::string source = Str(v, "source");
                // An absent or unknown source counts as an upload.
                img.Source = SameAsciiNoCase(source, "backend")     ? aisBackend
                             : SameAsciiNoCase(source, "generated") ? aisGenerated
                                                                    : aisUpload;
                img.BarcodeType = Str(v, "barcodeType");
                img.BackendPath = Str(v, "backendPath");
                if (auto bc = v.find("barcodeConfig"); bc != v.end() && bc->is_object()) {
                    img.Width = UInt(*bc, "width");
                    img.Height = UInt(*bc, "height");
                    img.Margin = UInt(*bc, "margin");
                }
            }
            ImagePlaceholders.push_back(std::move(img));
        }
    }
    if (auto es = o.find("emailSettings"); es != o.end() && es->is_object()) {
        ToFields = StrArray(*es, "toFields");
        CcFields = StrArray(*es, "ccFields");
        BccFields = StrArray(*es, "bccFields");
        CcFixed = StrArray(*es, "ccFixed");
        BccFixed = StrArray(*es, "bccFixed");
        ToNameField = Str(*es, "toNameField");
        if (auto sc = es->find("sendConditions"); sc != es->end())
            SendConditions = SendConditionsFromJSON(*sc);
    }
}

// Routing templates ("json") count as mail. totAll comes back for a type that is neither, such as
// the empty one of a cleared description, and matches only the filter totAll.
TTemplateOutputType TAPITemplateInfo::GetOutputType() const
{
    if (SameAsciiNoCase(TemplateType, "mail") || SameAsciiNoCase(TemplateType, "json"))
        return totMail;
    if (IsDocxType(TemplateType))
        return totDocx;
    return totAll;
}

bool TAPITemplateInfo::MatchesOutputType(TTemplateOutputType filter) const
{
    return filter == totAll || filter == GetOutputType();
}

bool TAPITemplateInfo::IsRoutingTemplate() const { return SameAsciiNoCase(TemplateType, "json"); }

// ---- requests ---------------------------------------------------------------------------

std::vector<TAPITemplateInfo> TMailTemplate::FetchMailAndDocxTemplates()
{
    // The two kinds may live on different services, so each is asked separately. If one fails, its
    // list is empty and the other's templates are still returned, mail first.
    std::vector<TAPITemplateInfo> all = FetchAPITemplates(totMail);
    for (TAPITemplateInfo& d : FetchAPITemplates(totDocx))
        all.push_back(std::move(d));
    return all;
}

std::vector<TAPITemplateInfo> TMailTemplate::FetchAPITemplates(TTemplateOutputType filter)
{
    // The combined fetch calls back with totMail and totDocx only, so this does not recurse
    // further.
    if (filter == totAll)
        return FetchMailAndDocxTemplates();
    std::vector<TAPITemplateInfo> result;
    const TServiceAccount account = filter == totDocx ? DocxAccount() : MailAccount();
    // Without an address the service counts as not in use: the list is empty and nothing is
    // logged.
    if (TrimView(account.BaseURL).empty())
        return result;
    try {
        TAnswer a = Request(account, "GET", "templates", {}, {}, "application/json");
        if (a.Status != 200) {
            MailDebugLog("FetchAPITemplates error: " + Failure(a));
            return result;
        }
        // With false as the last argument, bad JSON gives a discarded value instead of an
        // exception. That value is no array, so the next test covers it too.
        json list = json::parse(a.Body, nullptr, false);
        if (!list.is_array())
            return result;
        for (const json& e : list) {
            if (!e.is_object())
                continue;
            TAPITemplateInfo info;
            info.FromJSON(e);
            // The service is not asked for one kind, so the selection happens here.
            if (info.MatchesOutputType(filter))
                result.push_back(std::move(info));
        }
    } catch (const std::exception& e) {
        // Descriptions read before the exception stay in result and are returned.
        MailDebugLog(std::string("FetchAPITemplates error: ") + e.what());
    }
    return result;
}

std::vector<std::string> TMailTemplate::FetchTemplatePlaceholders(const std::string& id, const std::string& type)
{
    std::vector<std::string> result;
    std::string path = "templates/" + Encode(id) + "/placeholders";
    if (!type.empty())
        path += "?type=" + Encode(type);
    TAnswer a = Request(IsDocxType(type) ? DocxAccount() : MailAccount(), "GET", path, {}, {}, "application/json");
    if (a.Status != 200) {
        MailDebugLog("FetchTemplatePlaceholders error: " + Failure(a));
        return result;
    }
    json doc = json::parse(a.Body, nullptr, false);
    const json* list = &doc;
    // contains() comes first because operator[] on a changeable object would add a missing member.
    if (doc.is_object() && doc.contains("placeholders"))
        list = &doc["placeholders"];
    if (list->is_array()) {
        for (const json& e : *list)
            if (e.is_string())
                result.push_back(e.get<std::string>());
    } else if (list->is_object() && list != &doc) {
        // Only the object under "placeholders" lists names by its keys. For a bare object, such as
        // an error message, the keys would be taken for placeholders.
        for (const auto& [name, v] : list->items())
            result.push_back(name);
    }
    return result;
}

std::string TMailTemplate::FetchTemplateContent(const std::string& id, const std::string& type)
{
    TAnswer a = Request(MailAccount(), "GET", "templates/" + Encode(id) + "/content?type=" + Encode(type), {}, {},
                        "*/*");
    if (a.Status == 200)
        return a.Body;
    MailDebugLog("FetchTemplateContent error: " + Failure(a));
    return {};
}

TAPITemplateInfo TMailTemplate::GetTemplateInfoById(const std::string& idAndType)
{
    TAPITemplateInfo info;
    // Splits at the last dot, so "letter.v2.docx" gives the id "letter.v2" and the type "docx",
    // while "welcome" gets the type "mail". An id that contains a dot therefore needs its type
    // attached.
    const size_t dot = idAndType.rfind('.');
    const std::string id = dot == std::string::npos ? idAndType : idAndType.substr(0, dot);
    const std::string type = dot == std::string::npos ? "mail" : idAndType.substr(dot + 1);
    TAnswer a = Request(MailAccount(), "GET", "api/templates/" + Encode(id) + "?type=" + Encode(type), {}, {},
                        "application/json");
    if (a.Status != 200) {
        MailDebugLog("GetTemplateInfoById error: " + Failure(a));
        return info;
    }
    json doc = json::parse(a.Body, nullptr, false);
    if (doc.is_object())
        info.FromJSON(doc);
    return info;
}

std::unique_ptr<TMailTemplate> TMailTemplate::GetTemplateById(const std::string& idAndType)
{
    TAPITemplateInfo info = GetTemplateInfoById(idAndType);
    // Null means that the request failed or the description has no id. The template belongs to the
    // caller and is not entered in the name table.
    return info.Id.empty() ? nullptr : CreateTemplateFromAPIInfo(info);
}

// Never returns null. It may send a further request for the routing content or the placeholder
// names, each blocking for up to the timeout, so a long list can take many times that.
std::unique_ptr<TMailTemplate> TMailTemplate::CreateTemplateFromAPIInfo(const TAPITemplateInfo& d)
{
    auto t = std::make_unique<TMailTemplate>();
    t->FChannel = IsDocxType(d.TemplateType) ? mcDocxMerge : mcQVDBMailJet;
    // Holds the service's id, not the display name; GetPreviewHtmlFromAPI sends it back as
    // "QVDBTemplateID".
    t->FTemplateName = d.Id;
    t->FTemplatelanguage = true;
    t->FSubject = d.Subject;
    t->FSendConditions = d.SendConditions;
    // A routing template only points to others, so recipients, mappings and images are not filled.
    // If the content cannot be fetched, FRouting stays empty and the template's own
    // IsRoutingTemplate() is false.
    if (d.IsRoutingTemplate()) {
        const std::string content = FetchTemplateContent(d.Id, "json");
        if (!content.empty())
            t->FRouting = ParseTemplateRouting(content);
        return t;
    }
    t->FToFields = d.ToFields;
    t->FToNameField = d.ToNameField;
    t->FCcFields = d.CcFields;
    t->FBccFields = d.BccFields;
    t->FCcFixed = d.CcFixed;
    t->FBccFixed = d.BccFixed;
    if (d.PlaceholderMappings && !d.PlaceholderMappings->empty()) {
        for (const std::string& line : *d.PlaceholderMappings) {
            // Cuts at the first '=', so "Name=A=B" maps Name to "A=B".
            const size_t eq = line.find('=');
            t->AddMapping(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
        }
    } else {
        // Names without a mapping read the context entry of the same name. The service is asked
        // for them only when the description lists none.
        const std::vector<std::string> names =
            d.Placeholders.empty() ? FetchTemplatePlaceholders(d.Id, d.TemplateType) : d.Placeholders;
        for (const std::string& p : names)
            t->AddMapping(p, p);
    }
    for (const TAPIImageInfo& img : d.ImagePlaceholders) {
        std::string barcodeType;
        // An empty barcodeType marks an ordinary picture, so a barcode without a stated type must
        // get one here and becomes a QR code.
        if (img.ImageType == aitBarcode)
            barcodeType = img.BarcodeType.empty() ? "qrcode" : img.BarcodeType;
        if (!img.BarcodeData.empty()) {
            try {
                t->FBarcodeDataTemplate = std::make_unique<TMustacheTemplate>(img.BarcodeData);
            } catch (const EMustacheError& e) {
                // The parse error is stored, not thrown, so one bad text does not stop the loading
                // of a whole list. Rendering this template is refused later because of it.
                t->FSourceError = std::string("the barcode-data template cannot be read: ") + e.what();
            }
        }
        t->AddImage(img.PlaceholderName, img.BackendPath, barcodeType, false);
        t->AddMapping(img.PlaceholderName, img.Fieldname);
    }
    return t;
}

std::vector<std::unique_ptr<TMailTemplate>> TMailTemplate::CreateTemplatesFromAPI(TTemplateOutputType filter)
{
    std::vector<std::unique_ptr<TMailTemplate>> out;
    for (const TAPITemplateInfo& d : FetchAPITemplates(filter))
        out.push_back(CreateTemplateFromAPIInfo(d));
    return out;
}

void TMailTemplate::LoadTemplatesFromAPI(TTemplateOutputType filter)
{
    // The key joins id and type, as in "welcome_mail", so a mail and a letter with the same id
    // stay apart. Loading again frees the template stored under that key, and pointers to it
    // become invalid.
    for (const TAPITemplateInfo& d : FetchAPITemplates(filter))
        Addtemplate(d.Id + "_" + d.TemplateType, CreateTemplateFromAPIInfo(d));
}

std::vector<std::string> TMailTemplate::GetTemplateOptionList(TTemplateOutputType filter)
{
    std::vector<std::string> lines;
    // Gives lines like "welcome.docx=Welcome letter". The part before '=' has the form that
    // GetTemplateInfoById splits again.
    for (const TAPITemplateInfo& d : FetchAPITemplates(filter))
        lines.push_back(d.Id + "." + d.TemplateType + "=" + (d.DisplayName.empty() ? d.Id : d.DisplayName));
    return lines;
}

std::string TMailTemplate::PreviewTemplateFromAPI(const std::string& id, const json* variables)
{
    json m = json::object();
    m["QVDBTemplateID"] = id;
    m["TemplateLanguage"] = true;
    // A null pointer or a value that is no object becomes an empty object, so the member always
    // has the same type.
    m["Variables"] = variables && variables->is_object() ? *variables : json::object();
    return PreviewRequest(MailAccount(), m, "PreviewTemplateFromAPI");
}

std::string TMailTemplate::GetPreviewHtmlFromAPI(TQV_GuestBase* context)
{
    if (FTemplateName.empty())
        return {};
    // Takes the raw fields of the guest's record, without the template's mappings. A context that
    // is no guest gives a preview without values.
    json vars = json::object();
    FieldsOfGuestRecord(context, vars);
    json m = json::object();
    m["QVDBTemplateID"] = FTemplateName;
    m["TemplateLanguage"] = FTemplatelanguage;
    m["Variables"] = vars;
    return PreviewRequest(MailAccount(), m, "GetPreviewHtmlFromAPI");
}

void TMailTemplate::PreviewMailFromAPI(TQV_GuestBase* context)
{
    const std::string html = GetPreviewHtmlFromAPI(context);
    // An empty text stands for a template without a name, a failed request and an empty answer
    // alike; the log holds the details of a failed request.
    if (html.empty())
        MailPromptError("MAIL_PREVIEW_FAILED", {});
    else
        ShowHTMLInWebView(html, "MAIL_PREVIEW", "Mail Preview");
}

void TMailTemplate::UploadDocxTemplate(const std::string& filePath)
{
    // The file path makes this a form upload, so the empty body and content type do not matter.
    // The last argument is the MIME type of the file part.
    TAnswer a = Request(DocxAccount(), "POST", "template", {}, {}, "application/json", &filePath,
                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    // Only status 200 counts as success. Without any answer the text shows the transfer error,
    // otherwise the words of the status line, such as "Not Found".
    const std::string text =
        a.Status == 200 ? "Upload successful!" : "Upload failed: " + (a.Status == 0 ? a.Error : a.StatusText);
    // Without a message hook the result goes to the debug log.
    if (MailHooks().ShowMessage)
        MailHooks().ShowMessage(text);
    else
        MailDebugLog(text);
}

} // namespace qv
