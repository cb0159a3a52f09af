#pragma once
// The batches queued on the mail web service, kept in "mail_tracking.json" across
// restarts and polled until the service has sent or failed every guest's mail.

#include "core/dates.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQV_Guest;

enum TMailType { mtTicketMail = 0, mtMailMail = 1 };

struct TTrackedBatchItem {
    std::string GuestGUID;
    TMailType MailType = mtTicketMail;
};

struct TTrackedBatch {
    explicit TTrackedBatch(std::string batchId);
    std::string BatchId;
    std::vector<TTrackedBatchItem> Items;
    TDateTime CreatedAt = 0;
    // The event the guests belong to (braced GUID); empty: whichever event is open.
    std::string EventId;
};

class TMailSendTracker {
public:
    explicit TMailSendTracker(std::string trackingFile);
    ~TMailSendTracker();
    TMailSendTracker(const TMailSendTracker&) = delete;
    TMailSendTracker& operator=(const TMailSendTracker&) = delete;

    void Initialize();
    void TrackBatch(const std::string& batchId, const std::vector<TQV_Guest*>& guests, TMailType mailType);
    void StartTimer();
    void StopTimer();
    void TimerTick();
    // Runs a poll now unless one is running; the answer of the service is read from
    // a GET of "send/batches/full".
    void Poll();
    // Applies one parsed status answer (an object with "batches"); used by Poll.
    void ApplyAnswer(const nlohmann::ordered_json& answer);
    void SaveToFile();
    void LoadFromFile();

    size_t TrackedBatchCount() const { return FBatches.size(); }
    const std::vector<std::unique_ptr<TTrackedBatch>>& Batches() const { return FBatches; }
    bool TimerOn() const { return FTimerOn; }
    const std::string& TrackingFile() const { return FTrackingFile; }

    // ISO 8601 "yyyy-mm-ddThh:nn:ss" read as local time; fractions are read, a zone
    // ("Z", "+02:00") converts to local time; anything else gives now.
    static TDateTime ParseSentAt(const std::string& text);

private:
    void ApplyBatchStatus(const TTrackedBatch& batch, const nlohmann::ordered_json& items);
    void FailQueued(const TTrackedBatch& batch);
    std::vector<std::unique_ptr<TTrackedBatch>> FBatches;
    bool FTimerOn = false;
    bool FPolling = false;
    std::string FTrackingFile;
};

// The process's tracker, made and initialised on first use.
TMailSendTracker& MailSendTracker();
// Frees the process's tracker (saving its file); the next use makes a new one.
void FreeMailSendTracker();

} // namespace qv
