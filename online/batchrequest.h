#pragma once
// Several changes in one "$batch" request: one changeset that the service applies
// as a unit, and the answer split into one result per part, in request order.

#include "online/restclient.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TQVRESTModule;

struct TBatchResult {
    int FStatus = 0;
    nlohmann::ordered_json FJson; // the answer's "d", or null
    std::string FMessage;         // the service's reason when it refused the part
};

class TBATCHRequest {
public:
    // Boundaries come from new GUIDs; tests may give their own.
    TBATCHRequest();
    TBATCHRequest(std::string batchBoundary, std::string changeBoundary);

    void BeginChangeSet();
    // method: POST, PUT, MERGE, GET, DELETE or PATCH; json null for none.
    // ifMatch: the part's If-Match when not empty; createId: its X-QV-Create-ID when not empty.
    void AddChangeSetPart(const std::string& method, const std::string& resource, const nlohmann::ordered_json& json,
                          const std::string& ifMatch = {}, const std::string& createId = {});
    void EndChangeSet();
    void EndBatch();
    int PartCount() const { return FPartCount; }
    const std::string& Body() const { return FBody; }
    const std::string& BatchBoundary() const { return FBatchBoundary; }

    // POSTs the body to "$batch" on the client. False, with Error(), when the
    // answer is no 2xx multipart answer or its parts do not match the request's.
    bool Execute(const TRESTClient& client, long timeoutMs = 600000);
    const std::vector<TBatchResult>& Results() const { return FResults; }
    const std::string& Error() const { return FError; }

    // The answer's parts, in order (the boundary is taken from the first
    // "multipart/mixed; boundary=" line). ok is false when none was found.
    static std::vector<TBatchResult> GetBatchResults(const std::string& answer, bool& ok);
    static TBatchResult ParseBatchResponse(const std::string& part);

private:
    void Line(const std::string& text) { FBody += text + "\r\n"; }

    std::string FBatchBoundary;
    std::string FChangeBoundary;
    std::string FBody;
    bool FChangeSetOpen = false;
    int FPartCount = 0;
    std::vector<TBatchResult> FResults;
    std::string FError;
};

// One part of a batch: method, address and JSON body (null for none).
struct TBatchPart {
    std::string FMethod;
    std::string FURI;
    nlohmann::ordered_json FJson;
    std::string FIfMatch = {}; // the version of the row the change replaces; empty for none
    std::string FCreateID = {}; // a create's own id, the same each time it is sent; empty for none
    uint64_t FAction = 0; // parts of one user action share a number: stored or refused together; 0 alone
};

// The service refuses a batch of more parts than this.
constexpr size_t MaxBatchParts = 1000;

// A failed batch's parts: [FBegin, FEnd) of the parts handed to ExecuteBatchParts.
struct TBatchSpan {
    size_t FBegin = 0;
    size_t FEnd = 0;
};

// Sends the parts in order, in as few batches of at most maxParts as it takes, each
// batch one changeset. results holds one result per part, status 0 for a part whose
// batch gave it no answer of its own; error the first failed batch's reason, failed
// the parts of each batch that failed. False when any batch failed.
bool ExecuteBatchParts(const TRESTClient& client, const std::vector<TBatchPart>& parts, long timeoutMs,
                       std::vector<TBatchResult>& results, std::string& error, std::vector<TBatchSpan>* failed = nullptr,
                       size_t maxParts = MaxBatchParts);

// A changeset the service refused answers once for all its parts: each user action of
// a failed batch of several parts that was refused (4xx) goes again as a changeset of
// its own, so the refused action is known and the others arrive. An action's parts
// stay together, and every part of one refused answers its refusal. Their spans leave failed.
void SendRefusedChangeSetsPartByPart(const TRESTClient& client, const std::vector<TBatchPart>& parts, long timeoutMs,
                                     std::vector<TBatchResult>& results, std::vector<TBatchSpan>& failed);

// The text of an OData error object's "message"; empty without one.
std::string ErrorMessageText(const nlohmann::ordered_json& error);

// JSON text with every character outside 32..127 as a \u escape (pairs beyond
// U+FFFF); invalid UTF-8 becomes U+FFFD and is logged.
std::string JsonAsciiText(const nlohmann::ordered_json& json);

} // namespace qv
