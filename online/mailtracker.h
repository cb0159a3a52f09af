#pragma once
// The batches queued on the mail web service, kept in "mail_tracking.json" across
// restarts and polled until the service has sent or failed every guest's mail.

#include "core/dates.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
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
    // Sent, but the service's answer (and so the batch id) never came: the next poll
    // finds the batch by its guests.
    bool Unconfirmed = false;
    // Order of tracking in this run; a poll settles only batches older than itself.
    uint64_t Serial = 0;
};

class TMailSendTracker {
public:
    explicit TMailSendTracker(std::string trackingFile);
    ~TMailSendTracker();
    TMailSendTracker(const TMailSendTracker&) = delete;
    TMailSendTracker& operator=(const TMailSendTracker&) = delete;

    void Initialize();
    // Tracks the guests' queued mails under batchId; an empty batchId tracks a send
    // whose answer never came. A guest's mail of the same type leaves any older batch:
    // only the newest batch of a guest's mail settles it.
    void TrackBatch(const std::string& batchId, const std::vector<TQV_Guest*>& guests, TMailType mailType);
    // A batch this desk sent that settles no guest's mail (a test mailing): never adopted
    // for a send whose answer was lost.
    void NoteUntrackedBatch(const std::string& batchId);
    // True when the guest's mail of that type waits in a tracked batch.
    bool IsTracked(const TQV_Guest* guest, TMailType mailType) const;
    void StartTimer();
    void StopTimer();
    void TimerTick();
    // Runs a poll now unless one is running; the answer of the service is read from
    // a GET of "send/batches/full". With the background hook the request runs off the
    // calling thread and the answer is applied when it is back.
    void Poll();
    bool Polling() const { return FPolling; }
    // Applies one parsed status answer (an object with "batches") to the batches
    // tracked before the request went out (all of them when not given).
    void ApplyAnswer(const nlohmann::ordered_json& answer, uint64_t askedUpTo = UINT64_MAX);
    // False when the file could not be replaced: the old one is kept, the user told once
    // until a save succeeds again.
    bool SaveToFile();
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
    // Gives an unconfirmed send the id of the newest listed batch that holds one of its
    // guests, was made no earlier than the send and was never tracked before.
    bool AdoptBatchId(TTrackedBatch& batch, const std::map<std::string, const nlohmann::ordered_json*>& listed);
    void RememberBatchId(const std::string& id);
    void FinishPoll(const std::string& body, long status, const std::string& error, uint64_t askedUpTo);
    std::vector<std::unique_ptr<TTrackedBatch>> FBatches;
    uint64_t FNextSerial = 1;
    std::set<std::string> FKnownBatchIds;
    std::deque<std::string> FKnownOrder;
    // Reset when the tracker goes: a poll answer that comes back later is dropped.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    bool FTimerOn = false;
    bool FPolling = false;
    bool FSaveFailed = false;
    std::string FTrackingFile;
};

// The process's tracker, made and initialised on first use.
TMailSendTracker& MailSendTracker();
// Frees the process's tracker (saving its file); the next use makes a new one.
void FreeMailSendTracker();

} // namespace qv
