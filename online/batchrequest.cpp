/*
 * Writes changes as a nested multipart body, posts it and takes the multipart answer apart again.
 * A request is built in a fixed order: the constructor opens the batch, AddChangeSetPart adds
 * parts, EndChangeSet and EndBatch close the two levels, and Execute sends the text. The part
 * count kept while building is compared with the number of answers, which is how a changeset
 * refused as a whole is noticed. ExecuteBatchParts spreads long lists over several such requests,
 * and SendRefusedChangeSetsPartByPart sends the refused ones again in smaller units.
 */
#include "online/batchrequest.h"
#include "core/texts.h"

#include "core/logger.h"
#include "core/odata.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <sstream>

namespace qv {

std::string JsonAsciiText(const nlohmann::ordered_json& json)
{
    try {
        // Strict mode throws on invalid UTF-8 where the replacing mode would stay silent, so
        // trying it first is what makes the log entry possible.
        return json.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::type_error&) {
        TQVLogger::Log("invalid UTF-8 in data for the online service, replaced by U+FFFD");
        return json.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    }
}

// Two separate GUIDs keep the outer and inner delimiters distinct from each other and, for
// practical purposes, from any text in the parts.
TBATCHRequest::TBATCHRequest()
    : TBATCHRequest("batch_" + GUIDToRESTString(TGUID::NewGUID()), "changeset_" + GUIDToRESTString(TGUID::NewGUID()))
{
}

TBATCHRequest::TBATCHRequest(std::string batchBoundary, std::string changeBoundary)
    : FBatchBoundary(std::move(batchBoundary)), FChangeBoundary(std::move(changeBoundary))
{
    // The first delimiter is already in the body here, so the headers of the changeset can follow
    // directly.
    Line("--" + FBatchBoundary);
}

void TBATCHRequest::BeginChangeSet()
{
    Line("Content-Type: multipart/mixed; boundary=" + FChangeBoundary);
    // The empty line ends the headers; without it the first inner delimiter would be read as one
    // of them.
    Line("");
    FChangeSetOpen = true;
}

void TBATCHRequest::AddChangeSetPart(const std::string& method, const std::string& resource,
                                     const nlohmann::ordered_json& json, const std::string& ifMatch,
                                     const std::string& createId)
{
    // Checked before anything is written, so a refused method leaves body and count as they were.
    // The comparison is case-sensitive: "post" throws.
    if (method != "POST" && method != "PUT" && method != "MERGE" && method != "GET" && method != "DELETE" && method != "PATCH")
        throw std::invalid_argument("no batch method: " + method);
    if (!FChangeSetOpen)
        BeginChangeSet();
    Line("--" + FChangeBoundary);
    Line("Content-Type: application/http");
    Line("Content-Transfer-Encoding: binary");
    Line("");
    Line(method + " " + EncodeResource(resource) + " HTTP/1.1");
    Line("Content-Type: application/json; charset=utf-8");
    Line("Accept: application/json");
    if (!ifMatch.empty())
        Line("If-Match: " + ifMatch);
    if (!createId.empty())
        Line("X-QV-Create-ID: " + createId);
    Line("");
    // Without JSON an empty line is still written, so that the embedded request has its end before
    // the next delimiter.
    Line(json.is_null() ? std::string() : JsonAsciiText(json));
    ++FPartCount;
}

void TBATCHRequest::EndChangeSet()
{
    // Without any part no changeset was opened, and there is no inner delimiter to close.
    if (FChangeSetOpen)
        Line("--" + FChangeBoundary + "--");
    else
        Line("");
    FChangeSetOpen = false;
}

void TBATCHRequest::EndBatch() { Line("--" + FBatchBoundary + "--"); }

namespace {
// The boundary parameter of a "multipart/mixed" content type on this line, read
// as MIME does: names in any letter case, blanks around ";" and "=", quotes.
std::string MultipartBoundary(const std::string& line)
{
    // The search runs on the lower-case copy, but the value is cut from the original line at the
    // same positions, since letter case matters in a boundary.
    const std::string low = LowerAscii(line);
    size_t p = low.find("multipart/mixed");
    if (p == std::string::npos)
        return {};
    // Goes from parameter to parameter, so a charset before the boundary is passed over. A longer
    // name such as "boundaryx" fails at the test for "=".
    for (p = low.find(';', p); p != std::string::npos; p = low.find(';', p + 1)) {
        size_t n = low.find_first_not_of(" \t", p + 1);
        if (n == std::string::npos || low.compare(n, 8, "boundary") != 0)
            continue;
        size_t eq = low.find_first_not_of(" \t", n + 8);
        if (eq == std::string::npos || low[eq] != '=')
            continue;
        size_t v = low.find_first_not_of(" \t", eq + 1);
        if (v == std::string::npos)
            return {};
        // A quoted value may contain blanks and semicolons: boundary="a b" gives a b. Without the
        // closing quote there is no boundary.
        if (line[v] == '"') {
            size_t close = line.find('"', v + 1);
            return close == std::string::npos ? std::string() : line.substr(v + 1, close - v - 1);
        }
        size_t end = line.find_first_of("; \t", v);
        return line.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
    return {};
}
} // namespace

std::string ErrorMessageText(const nlohmann::ordered_json& error)
{
    // OData V2 nests the text in {"value": ...}; other services give it plainly.
    auto it = error.find("message");
    if (it == error.end())
        return {};
    if (it->is_object() && it->contains("value") && (*it)["value"].is_string())
        return (*it)["value"].get<std::string>();
    return it->is_string() ? it->get<std::string>() : std::string();
}

// Reads one embedded response, starting at its status line. In "HTTP/1.1 201 Created" the blanks
// are at 8 and 12, which leaves "201".
TBatchResult TBATCHRequest::ParseBatchResponse(const std::string& part)
{
    TBatchResult r;
    size_t sp1 = part.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : part.find_first_of(" \r\n", sp1 + 1);
    std::string status = sp1 == std::string::npos ? std::string() : part.substr(sp1 + 1, sp2 - sp1 - 1);
    int st = 0;
    auto [p, ec] = std::from_chars(status.data(), status.data() + status.size(), st);
    // The whole token has to be a number: "20x" or a missing status counts as 500, so an
    // unreadable answer is not taken for success.
    r.FStatus = ec == std::errc() && p == status.data() + status.size() && !status.empty() ? st : 500;
    if (r.FStatus == 204)
        return r;
    size_t blank = part.find("\r\n\r\n");
    size_t skip = 4;
    if (blank == std::string::npos) {
        blank = part.find("\n\n");
        skip = 2;
    }
    if (blank == std::string::npos)
        return r;
    std::string body = part.substr(blank + skip);
    if (body.find_first_not_of(" \r\n\t") == std::string::npos)
        return r;
    // Parsing without exceptions gives a discarded value for a broken body; the status is then
    // kept, with JSON and message left empty.
    auto j = nlohmann::ordered_json::parse(body, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("d"))
        r.FJson = j["d"];
    else if (!j.is_discarded() && j.is_object() && j.contains("error") && j["error"].is_object())
        r.FMessage = ErrorMessageText(j["error"]);
    return r;
}

std::vector<TBatchResult> TBATCHRequest::GetBatchResults(const std::string& answer, bool& ok)
{
    std::vector<TBatchResult> out;
    std::string boundary, part;
    bool collecting = false;
    std::istringstream in(answer);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed only; dropping the carriage return makes both kinds of
        // line end work.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (boundary.empty()) {
            // Lines before the boundary is known are skipped, including the outer delimiter. The
            // first multipart header in a normal answer names the changeset's boundary, so the
            // parts are split at the inner level.
            boundary = MultipartBoundary(line);
            continue;
        }
        // Matches the closing delimiter too. A part is stored only when a delimiter follows it, so
        // one cut off at the end of the answer is left out and the count no longer fits.
        if (line.find("--" + boundary) != std::string::npos) {
            if (collecting)
                out.push_back(ParseBatchResponse(part));
            collecting = false;
            part.clear();
            continue;
        }
        // The part's own MIME headers come before this line and are not collected.
        if (line.rfind("HTTP/", 0) == 0)
            collecting = true;
        if (collecting)
            part += line + "\r\n";
    }
    ok = !boundary.empty();
    return out;
}

// True means that there is one answer for each part, not that each part was accepted: a single
// part answered with 400 also gives true. Callers have to look at the status of each result.
bool TBATCHRequest::Execute(const TRESTClient& client, long timeoutMs)
{
    FResults.clear();
    FError.clear();
    TRESTResponse r =
        client.Execute("POST", "$batch", FBody, "multipart/mixed; boundary=" + FBatchBoundary, "", timeoutMs);
    if (!r.IsSuccess()) {
        // Status 0 stands for no answer at all, so the client's own error text is used.
        FError = r.Status ? "the service answered " + std::to_string(r.Status) + " to the batch" : r.Error;
        return false;
    }
    if (r.ContentType.find("multipart/mixed") == std::string::npos) {
        FError = "the service's batch answer is not multipart";
        return false;
    }
    bool ok = false;
    std::vector<TBatchResult> results = GetBatchResults(r.Body, ok);
    // The outer boundary is named only in the answer's header, not in its body. Putting that
    // header in front as a line lets the same parser split at the outer level.
    if (!ok) // a failed changeset answers its one error right under the batch's own boundary
        results = GetBatchResults("Content-Type: " + r.ContentType + "\r\n" + r.Body, ok);
    if (!ok) {
        FError = "the service's batch answer has no boundary";
        return false;
    }
    if (int(results.size()) != FPartCount) {
        // A failed changeset answers one error for all its parts.
        FError = "the batch answer has " + std::to_string(results.size()) + " parts for " +
                 std::to_string(FPartCount) + " sent";
        // The results are kept despite the failure: for three parts sent and one 400 received, the
        // caller finds the refusal in the first result.
        FResults = std::move(results);
        return false;
    }
    FResults = std::move(results);
    return true;
}

bool ExecuteBatchParts(const TRESTClient& client, const std::vector<TBatchPart>& parts, long timeoutMs,
                       std::vector<TBatchResult>& results, std::string& error, std::vector<TBatchSpan>* failed,
                       size_t maxParts)
{
    results.clear();
    error.clear();
    bool ok = true;
    // With 0 the loop below would never advance.
    maxParts = std::max<size_t>(maxParts, 1);
    // 2500 parts with a limit of 1000 give [0, 1000), [1000, 2000) and [2000, 2500). A failed
    // batch does not stop the later ones.
    for (size_t begin = 0; begin < parts.size(); begin += maxParts) {
        const size_t end = std::min(parts.size(), begin + maxParts);
        TBATCHRequest batch;
        for (size_t i = begin; i < end; ++i)
            batch.AddChangeSetPart(parts[i].FMethod, parts[i].FURI, parts[i].FJson, parts[i].FIfMatch,
                                   parts[i].FCreateID);
        batch.EndChangeSet();
        batch.EndBatch();
        const bool sent = batch.Execute(client, timeoutMs);
        std::vector<TBatchResult> chunk = batch.Results();
        // Fills up with status 0 or cuts off the surplus, so that results[i] keeps belonging to
        // parts[i] in the later batches as well.
        chunk.resize(end - begin);
        results.insert(results.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
        if (!sent) {
            if (ok)
                error = batch.Error();
            ok = false;
            // Appended without clearing first, unlike results and error, so the caller should pass
            // an empty list.
            if (failed)
                failed->push_back({begin, end});
        }
    }
    return ok;
}

void SendRefusedChangeSetsPartByPart(const TRESTClient& client, const std::vector<TBatchPart>& parts, long timeoutMs,
                                     std::vector<TBatchResult>& results, std::vector<TBatchSpan>& failed)
{
    // The predicate does the sending itself and relies on being called once for each span;
    // returning true removes the span from failed.
    std::erase_if(failed, [&](const TBatchSpan& span) {
        const int status = span.FBegin < results.size() ? results[span.FBegin].FStatus : 0;
        // A single part cannot be split further. Only a 4xx is a refusal by the service; with
        // status 0 or 5xx the span stays in failed for the caller.
        if (span.FEnd - span.FBegin < 2 || status < 400 || status >= 500)
            return false;
        const size_t end = std::min(span.FEnd, results.size());
        std::vector<bool> done(end - span.FBegin, false);
        for (size_t i = span.FBegin; i < end; ++i) {
            if (done[i - span.FBegin])
                continue;
            // The part and the later parts of its action, in their order.
            std::vector<size_t> unit;
            // Collects the unit even when other parts lie in between: actions 7, 0, 7 give the
            // units {0, 2} and {1}. Action 0 never joins parts.
            for (size_t j = i; j < end; ++j)
                if (j == i || (parts[i].FAction != 0 && parts[j].FAction == parts[i].FAction)) {
                    unit.push_back(j);
                    done[j - span.FBegin] = true;
                }
            std::vector<TBatchPart> again;
            for (const size_t j : unit)
                again.push_back(parts[j]);
            std::vector<TBatchResult> answers;
            std::string e;
            const bool stored = ExecuteBatchParts(client, again, timeoutMs, answers, e);
            // A stored unit has one answer per part. For a refused one only the first answer is
            // real and the rest are filler, so it is copied to all parts of the unit.
            for (size_t k = 0; k < unit.size(); ++k)
                results[unit[k]] = stored || answers.empty() ? (k < answers.size() ? answers[k] : TBatchResult{})
                                                             : answers[0]; // refused as one
        }
        // The span leaves failed whatever became of its units; how each one ended is now in
        // results.
        return true;
    });
}

} // namespace qv
