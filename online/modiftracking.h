#pragma once
// The open online event's view of the service's change trackers: which entity
// types other program runs changed since the last poll.

#include "event/eventdata.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace qv {

class TQVRESTModule;

class TModifTracking : public IQVModifTracking {
public:
    // module: the service module to poll; none uses the registered one.
    explicit TModifTracking(TQV_Event& event, TQVRESTModule* module = nullptr);

    // Polls once; true when another program run changed at least one entity type.
    // Never throws: a failed or malformed answer is logged and reports nothing.
    bool PollUpdates() override;
    // Entity names compare ignoring letter case, the set's name ("Guests") too.
    bool IsModified(const std::string& entity) override;
    void SetModified(const std::string& entity, bool flag);
    void SetSynced(const std::string& entity) override;
    void SetAllSynced() override;
    // One poll's trackers against the times seen so far; session is this run's. Each
    // other run's tracker counts on its own: this run's later write of the same
    // entity type hides none of them.
    bool TakeTrackers(const nlohmann::ordered_json& trackers, const std::string& session);

private:
    TQVRESTModule* Module() const;

    TQV_Event& FEvent;
    TQVRESTModule* FModule;
    // Seen times by lower-cased entity and session, and the times the last poll
    // found newer, taken over once the entity's list is re-read.
    std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> FModifTimes;
    std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> FPendingTimes;
    std::unordered_map<std::string, bool> FModifStates; // lower-cased entity
};

} // namespace qv
