// Document merge jobs: the merge request, same-origin downloads of the merged files,
// confined output names, and conversion and printing through the registered service.

#include "online/mailmerge.h"

#include "core/replacefile.h"
#include "core/texts.h"
#include "model/guests.h"
#include "online/docxutils.h"
#include "online/mailhooks.h"
#include "online/mailjobs.h"
#include "online/mailmessages.h"
#include "online/webservice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace qv {

using json = nlohmann::ordered_json;

namespace {

// Hands out a reference to the pointer itself, so SetDocxUtils can assign through it. It is null
// until something is registered, and nothing here deletes the object.
IQVDocxUtils*& Utils()
{
    static IQVDocxUtils* utils = nullptr;
    return utils;
}


struct TOrigin {
    std::string Scheme, Host, Port;
    bool Valid = false;
};

// Valid stays false until a host and a port are known, so each early return means refusal. Scheme
// HTTPS with host Merge and no port becomes "https", "merge", "443".
TOrigin OriginOf(const std::string& url)
{
    TOrigin o;
    const size_t sep = url.find("://");
    if (sep == std::string::npos)
        return o;
    o.Scheme = LowerAscii(url.substr(0, sep));
    const size_t start = sep + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Text before an @ is user information and can look like a host name, so such an authority is
    // refused.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return o;
    const size_t colon = authority.rfind(':');
    // In a bracketed IPv6 host without a port the last colon lies inside the brackets, so a
    // closing bracket after it means there is no port.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        o.Host = LowerAscii(authority.substr(0, colon));
        o.Port = authority.substr(colon + 1);
    } else {
        o.Host = LowerAscii(authority);
    }
    // Filling in the default makes an explicit 443 equal to an omitted port. Schemes other than
    // http and https have no default and need an explicit port to be valid.
    if (o.Port.empty())
        o.Port = o.Scheme == "https" ? "443" : o.Scheme == "http" ? "80" : "";
    o.Valid = !o.Host.empty() && !o.Port.empty();
    return o;
}

} // namespace

IQVDocxUtils* DocxUtils() { return Utils(); }
void SetDocxUtils(IQVDocxUtils* utils) { Utils() = utils; }

// "..\out\Letter: A?.docx" becomes "Letter A.docx": the folders go first, then the colon and the
// question mark.
std::string MergeOutputName(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string out;
    // unsigned char keeps UTF-8 bytes from 0x80 up above the 0x20 limit; as negative char values
    // they would be dropped.
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7F && !std::strchr("<>:\"|?*", char(c)))
            out += char(c);
    // Comes after the filter, which can expose a new ending: "a.?" turns into "a." and then "a".
    // Names made only of dots end up empty.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    while (!out.empty() && out.front() == ' ')
        out.erase(0, 1);
    return out;
}

bool IsSameOriginDownload(const std::string& baseURL, const std::string& url)
{
    if (url.empty() || url.find_first_of(" \\\r\n\t") != std::string::npos)
        return false;
    // An address starting with // names a host of its own, so it goes to the origin check below,
    // which refuses it for lack of an https scheme.
    if (url.find("://") == std::string::npos && url.rfind("//", 0) != 0) {
        // A path below the base address: no scheme, no way up.
        const size_t firstSlash = url.find('/');
        const size_t colon = url.find(':');
        if (colon != std::string::npos && (firstSlash == std::string::npos || colon < firstSlash))
            return false;
        size_t start = 0;
        // Takes the path piece by piece: "out/../x" fails at its second piece, "a..b/x" does not.
        // The search ends at ? or #, where the path ends.
        while (start <= url.size()) {
            size_t end = url.find_first_of("/?#", start);
            if (url.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0 &&
                (end == std::string::npos ? url.size() : end) - start == 2)
                return false;
            if (end == std::string::npos || url[end] != '/')
                break;
            start = end + 1;
        }
        return LowerAscii(url).find("%2e%2e") == std::string::npos;
    }
    const TOrigin b = OriginOf(std::string(TrimView(baseURL)));
    const TOrigin u = OriginOf(url);
    return b.Valid && u.Valid && u.Scheme == "https" && b.Scheme == "https" && u.Host == b.Host && u.Port == b.Port;
}

void TDocxMergeJob::AddMessage(std::unique_ptr<TDocxMergeMessage> message)
{
    if (!message)
        return;
    json d = message->BuildMessage();
    auto it = FBody.find("Documents");
    if (it == FBody.end())
        it = FBody.emplace("Documents", json::array()).first;
    it->push_back(std::move(d));
}

// Every reason is logged but only the first is kept, so a follow-up failure does not hide the
// cause.
void TDocxMergeJob::Fail(const std::string& reason)
{
    MailDebugLog("TDocxMergeJob.Execute: " + reason);
    if (FError.empty())
        FError = reason;
}

long TDocxMergeJob::Execute()
{
    FError.clear();
    const TDocxConfig& cfg = DocxConfig();
    const TMailHttpAnswer a = MailServiceRequest(cfg.FAPIBaseURL, cfg.FAPIUser, cfg.FAPIPassword, "POST", "merge",
                                                 FBody.dump(), "application/json", "application/json");
    if (a.Status == 0) {
        Fail(a.Error);
        return 0;
    }
    if (a.Status != 200) {
        Fail("the merge service answered with status " + std::to_string(a.Status));
        return a.Status;
    }
    const json answer = json::parse(a.Body, nullptr, false);
    // Text that did not parse is no object either and ends in the same message. The request's
    // member is "Documents", the answer's is "documents".
    auto docs = answer.is_object() ? answer.find("documents") : answer.end();
    if (!answer.is_object() || docs == answer.end()) {
        Fail("the merge service returned no documents");
        return a.Status;
    }
    if (!docs->is_array())
        throw EMailInvalidType("the merge service's \"documents\" is no array");
    if (docs->empty())
        Fail("the merge service returned no documents");
    // An object without usable strings is noted and skipped, while an entry that is no object
    // raises; documents handled before it are not undone.
    for (const json& d : *docs) {
        if (!d.is_object())
            throw EMailInvalidType("a document of the merge service is no object");
        auto url = d.find("url");
        auto name = d.find("filename");
        if (url == d.end() || name == d.end() || !url->is_string() || !name->is_string()) {
            Fail("a merged document has no address or no file name");
            continue;
        }
        HandleDocument(url->get<std::string>(), name->get<std::string>());
    }
    return a.Status;
}

// Both the name and the address are checked before the download, because the request carries the
// service's user and password.
void TDocxMergeJob::HandleDocument(const std::string& url, const std::string& fileName)
{
    const TDocxConfig& cfg = DocxConfig();
    const std::string name = MergeOutputName(fileName);
    if (name.empty() || name == "." || name == "..") {
        Fail("the merged document's file name \"" + fileName + "\" cannot be used");
        return;
    }
    if (!IsSameOriginDownload(cfg.FAPIBaseURL, url)) {
        Fail("the merged document's address is not on the merge service: " + url);
        return;
    }
    const bool absolute = url.find("://") != std::string::npos;
    const TMailHttpAnswer a = MailServiceRequest(absolute ? url : cfg.FAPIBaseURL, cfg.FAPIUser, cfg.FAPIPassword, "GET",
                                                 absolute ? std::string() : url, {}, {}, "*/*", 0,
                                                 kMaxServiceDownloadBytes);
    if (a.Status != 200) {
        Fail("the merged document could not be fetched: " +
             (a.Status == 0 ? a.Error : "status " + std::to_string(a.Status)));
        return;
    }
    const std::filesystem::path path = std::filesystem::path(cfg.FOutputPath) / name;
    if (!ReplaceFileContents(path.string(), a.Body)) {
        Fail("the letter cannot be written to " + path.string() + ": " + std::strerror(errno));
        return;
    }
    std::string error;
    // The DOCX is written even when only a PDF or a print is wanted, as both steps read it from
    // disk; it is removed last for that reason. A failed conversion does not stop printing.
    if (cfg.FSaveAsPDF) {
        std::filesystem::path pdf = path;
        pdf.replace_extension(".pdf");
        if (!DocxUtils())
            Fail("no DOCX service is registered to convert the letter to PDF");
        else if (!DocxUtils()->SaveDocxAsPDF(path.string(), pdf.string(), error))
            Fail("the letter cannot be converted to PDF: " + error);
    }
    if (cfg.FSendToPrinter) {
        if (!DocxUtils())
            Fail("no DOCX service is registered to print the letter");
        else if (!DocxUtils()->PrintDocx(path.string(), error))
            Fail("the letter cannot be printed: " + error);
    }
    if (!cfg.FSaveAsDocx) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

TMailSendOutcome TMailTemplate::MergeDocx(TQV_GuestBase* context)
{
    auto message = RenderDocxMergeMessage(context);
    if (!message)
        return {mssFailed, "The document merge settings are incomplete"};
    TDocxMergeJob job;
    job.AddMessage(std::move(message));
    try {
        job.Execute();
    } catch (const EMailInvalidType& e) {
        return {mssFailed, e.what()};
    }
    // The HTTP status is not enough: a failed download, conversion or print leaves it at 200, so
    // the noted error decides.
    if (!job.Error().empty())
        return {mssFailed, job.Error()};
    return {mssSent, {}};
}

bool MergeDocxLetter(TQV_Guest* guest, TMailTemplate* tmpl, std::string& error)
{
    error.clear();
    // Returns false with an empty error here, which tells "not a merge template" from a letter
    // that failed.
    if (!tmpl || tmpl->EChannel() != mcDocxMerge)
        return false;
    const TMailSendOutcome r = tmpl->MergeDocx(guest);
    error = r.Error;
    return r.Status == mssSent;
}

} // namespace qv
