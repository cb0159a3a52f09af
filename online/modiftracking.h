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
    // One poll's trackers against the times seen so far; session is this run's.
    bool TakeTrackers(const nlohmann::ordered_json& trackers, const std::string& session);

private:
    TQVRESTModule* Module() const;

    TQV_Event& FEvent;
    TQVRESTModule* FModule;
    std::unordered_map<std::string, int64_t> FModifTimes; // lower-cased entity
    std::unordered_map<std::string, bool> FModifStates;
};

} // namespace qv
