/*
 * Turns the service's change trackers into one modified flag per entity type. A poll fetches the
 * trackers of the event and compares each other session's time with the time last taken over for
 * that entity and session. Newer times are only held as pending; they count as seen once the
 * caller reports the entity's list as synced. Until then every successful poll reports the same
 * change again, so a change is not lost when re-reading is put off.
 */
#include "online/modiftracking.h"
#include "core/texts.h"

#include "core/logger.h"
#include "online/restmodule.h"

namespace qv {

namespace {
std::string TrackerKey(std::string s)
{
    return LowerAscii(s);
}

// The first of the names the member goes by that the tracker has, as text.
const nlohmann::ordered_json* Member(const nlohmann::ordered_json& t, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (auto it = t.find(n); it != t.end() && it->is_string())
            return &*it;
    return nullptr;
}
} // namespace

TModifTracking::TModifTracking(TQV_Event& event, TQVRESTModule* module) : FEvent(event), FModule(module) {}

TQVRESTModule* TModifTracking::Module() const
{
    // Falls back to the registered module at each call, and the result can be null, so callers
    // check it.
    return FModule ? FModule : dynamic_cast<TQVRESTModule*>(GetRESTModule());
}

bool TModifTracking::IsModified(const std::string& entity)
{
    const std::string key = TrackerKey(entity);
    // Asking for "Guest" also finds a flag stored under "guests"; asking for "Guests" does not
    // find one stored under "guest".
    for (const std::string& k : {key, key + "s"})
        if (auto it = FModifStates.find(k); it != FModifStates.end() && it->second)
            return true;
    return false;
}

void TModifTracking::SetModified(const std::string& entity, bool flag) { FModifStates[TrackerKey(entity)] = flag; }

bool TModifTracking::TakeTrackers(const nlohmann::ordered_json& trackers, const std::string& session)
{
    bool changed = false;
    // Flags and pending times are rebuilt from this answer alone, which also drops flags set
    // through SetModified. Changes not yet synced come back because their seen times have not
    // moved.
    FModifStates.clear();
    FPendingTimes.clear();
    for (const auto& t : trackers) {
        const nlohmann::ordered_json* entity = t.is_object() ? Member(t, {"Entity", "Entity_name"}) : nullptr;
        const nlohmann::ordered_json* sessid = t.is_object() ? Member(t, {"Sessid", "Session_ID"}) : nullptr;
        const nlohmann::ordered_json* modif = t.is_object() ? Member(t, {"Ts_modif"}) : nullptr;
        if (!entity || !sessid || !modif) {
            TQVLogger::Log("a change tracker of the online service is malformed: " + t.dump());
            continue;
        }
        const std::string& writer = sessid->get<std::string>();
        if (writer == session)
            continue; // this run's own writes
        const std::string key = TrackerKey(entity->get<std::string>());
        int64_t time = 0;
        try {
            time = ODataDateToMS(modif->get<std::string>());
        } catch (const std::exception&) {
            // An unreadable time counts as 0: a session not seen before is still reported, but a
            // known one is not.
            time = 0;
        }
        const auto& seen = FModifTimes[key];
        auto it = seen.find(writer);
        // With 1000 seen, a tracker at 1000 is old news and one at 1001 is a change.
        if (it != seen.end() && it->second >= time)
            continue;
        FModifStates[key] = true;
        FPendingTimes[key][writer] = time;
        changed = true;
    }
    return changed;
}

void TModifTracking::SetSynced(const std::string& entity)
{
    if (TQVRESTModule* m = Module())
        m->ListReadAgain(entity);
    const std::string key = TrackerKey(entity);
    for (const std::string& k : {key, key + "s"})
        if (auto it = FPendingTimes.find(k); it != FPendingTimes.end()) {
            // Only times found by the last poll are taken over, so a write made after it is still
            // reported by the next one. The flag itself stays set until the next trackers are
            // taken or SetModified clears it.
            for (const auto& [writer, time] : it->second)
                FModifTimes[k][writer] = time;
            FPendingTimes.erase(it);
        }
}

void TModifTracking::SetAllSynced()
{
    if (TQVRESTModule* m = Module())
        m->AllListsReadAgain();
    for (const auto& [key, times] : FPendingTimes)
        for (const auto& [writer, time] : times)
            FModifTimes[key][writer] = time;
    FPendingTimes.clear();
}

bool TModifTracking::PollUpdates()
{
    TQVRESTModule* m = Module();
    if (!m || !m->GetERESTOnline())
        return false;
    if (m->PersistModifiedPending()) {
        TQVLogger::Log("PollUpdates skipped due to pending modifications");
        return false;
    }
    try {
        const std::string resource = "Modiftrackers?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent.GetEEventID());
        TRESTResponse r = m->PerformRESTRequest("GET", resource, {}, m->PollTimeoutMs);
        if (!r.IsSuccess())
            return false;
        auto answer = nlohmann::ordered_json::parse(r.Body, nullptr, false);
        if (answer.is_discarded() || !answer.is_object() || !answer.contains("d") || !answer["d"].is_object() ||
            !answer["d"].contains("results") || !answer["d"]["results"].is_array()) {
            TQVLogger::Log("the online service's change trackers are unreadable");
            return false;
        }
        bool changed = TakeTrackers(answer["d"]["results"], m->FQVSessionID);
        // Must follow TakeTrackers, which empties the flags. These lists count as changed even
        // when no tracker is newer.
        for (const std::string& key : m->ListsToReadAgain()) {
            FModifStates[key] = true;
            changed = true;
        }
        return changed;
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("polling the online service failed: ") + e.what());
        return false;
    }
}

} // namespace qv
