#pragma once
// Send jobs of the mail web service (one request with many messages, queued by the
// service) and the send list with its driver, which records how each item ended.

#include "online/mailmodule.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct TWebServiceTLS;

class TMailJetMessage;

struct TMailHttpAnswer {
    long Status = 0;  // 0: no answer (Error says why)
    std::string Body;
    std::string StatusText;
    std::string Error;
    // Status 0 after the request went out (time-out, connection dropped): the service
    // may have acted on it.
    bool Unanswered = false;
};
// One request to a service at baseURL with Basic authentication; waits at most
// timeoutMs (30 s when not given) and refuses an answer over maxBytes (8 MB when not
// given). Off the interface thread, tls is a copy of the certificate settings made there;
// without it they are read from the settings now.
TMailHttpAnswer MailServiceRequest(const std::string& baseURL, const std::string& user, const std::string& password,
                                   const std::string& method, const std::string& path, const std::string& body,
                                   const std::string& contentType, const std::string& accept, long timeoutMs = 0,
                                   size_t maxBytes = 0, const TWebServiceTLS* tls = nullptr);

class TMailJetJob {
public:
    virtual ~TMailJetJob() = default;
    // Appends the message's object to "Messages"; the message is empty afterwards.
    void AddMessage(std::unique_ptr<TMailJetMessage> message);
    void SetUserId(const std::string& userId);
    // The HTTP status, 0 when no answer came. Raises EMailInvalidType for a JSON answer
    // that is no object.
    virtual long Execute();
    const std::string& BatchId() const { return FBatchId; }
    // The request went out but its answer never came (time-out, dropped connection).
    bool Unanswered() const { return FUnanswered; }
    const nlohmann::ordered_json& Body() const { return FBody; }
    size_t MessageCount() const;

protected:
    long Post(const char* who);
    nlohmann::ordered_json FBody = nlohmann::ordered_json::object();
    std::string FBatchId;
    bool FUnanswered = false;
};

class TQVDBMailJetJob : public TMailJetJob {
public:
    long Execute() override;
    // True when the service's preview was shown.
    bool ExecutePreview();
};

struct TMailSendItem {
    TQV_Guest* Guest = nullptr;
    TMailTemplate* Template = nullptr;
    TMailSendStatus Status = mssNotSent;
    std::string ErrorMessage;
    static TMailSendItem Create(TQV_Guest* guest, TMailTemplate* tmpl) { return {guest, tmpl, mssNotSent, {}}; }
};

class TMailSendList : public std::vector<TMailSendItem> {
public:
    void AddItem(TQV_Guest* guest, TMailTemplate* tmpl) { push_back(TMailSendItem::Create(guest, tmpl)); }
    void SetItemStatus(long index, TMailSendStatus status, const std::string& error);
    int SentCount() const;
    int FailedCount() const;
    int SkippedCount() const;
};

// Told which items of the list have just ended: the queued request's items at once
// (batchId empty when the request went out but its answer never came), then each
// other item as it ends. Lets the caller record them before the next one runs.
using TMailItemsEnded = std::function<void(const std::vector<size_t>& items, const std::string& batchId)>;
// Sends every item: all web-service messages in one queued request first, then the
// other channels one by one. batchId gets the queued request's batch id. A queued
// request whose answer never came leaves its items queued ("sent, not confirmed").
void SendMailList(TMailSendList* list, std::string& batchId, const TMailItemsEnded& ended = {});
// One guest over the template's channel; raises on a delivery failure.
TMailSendOutcome SendByChannel(TQV_Guest* guest, TMailTemplate* tmpl);
void PreviewAPIMail(TQV_Guest* guest, TMailTemplate* tmpl);

} // namespace qv
