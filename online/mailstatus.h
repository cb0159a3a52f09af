#pragma once
// The batches of the mail web service as the status monitor shows them: the user's
// batches with their recipients, kept by batch id in the service's order, the texts of
// their rows, and the requests that retry, acknowledge and look for pending batches.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace qv {

class TMailStatusData {
public:
    // Request 1: the user's batches with their items. False (nothing changed) on any
    // failure or an answer that is no JSON object.
    bool FetchFullBatchData(const std::string& userId);
    // Takes a parsed answer; false when it is no object.
    bool ApplyAnswer(const nlohmann::ordered_json& answer);
    // True without batches, or when every batch's status is exactly "COMPLETED" or
    // "FAILED".
    bool AllBatchesFinished() const;

    const std::vector<std::string>& BatchOrder() const { return FBatchOrder; }
    // The stored batch, or none.
    const nlohmann::ordered_json* Batch(const std::string& batchId) const;
    // The recipient object at index of the batch's "items", or none.
    const nlohmann::ordered_json* Item(const std::string& batchId, int index) const;
    int ItemCount(const std::string& batchId) const;

    // Requests 2 to 4; 0 or false on any failure. Only the batch's own indices go to it.
    static int RetryFailedMails(const std::string& batchId);
    static int RetrySelectedMails(const std::string& batchId, const std::vector<int>& indices);
    static bool AcknowledgeBatch(const std::string& batchId);
    // Request 5.
    static bool HasPendingBatches(const std::string& userId);

private:
    std::map<std::string, nlohmann::ordered_json> FBatchData;
    std::vector<std::string> FBatchOrder;
};

// Reading a member: the text of a present, non-null member (numbers and Booleans as
// their JSON text), else def.
std::string MailStatusMember(const nlohmann::ordered_json* o, const char* name, const std::string& def = {});
int MailStatusIntMember(const nlohmann::ordered_json* o, const char* name, int def);
bool MailStatusBoolMember(const nlohmann::ordered_json* o, const char* name, bool def);
// The language text of a service status ("MAIL_STATUS" ST_ keys); others unchanged.
std::string MailStatusText(const std::string& status);
// An ISO 8601 time as "dd.mm.yyyy hh:nn" (withSeconds: ":ss"); a time with a zone is
// shown in local time. The text itself when it is no such time.
std::string MailStatusTime(const std::string& text, bool withSeconds);
// The description of a batch row.
std::string MailStatusBatchText(const nlohmann::ordered_json& batch);
// The text of a recipient row's column (DESCRIPTION takes guestName when not empty).
std::string MailStatusItemText(const nlohmann::ordered_json* item, const std::string& columnId,
                               const std::string& guestName);

} // namespace qv
