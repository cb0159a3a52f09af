/*
 * Reads the service's seating log over REST and turns its rows into German change sentences or
 * into one history row per guest. TSeatingLog builds an OData query and appends the answer to its
 * entry list in the order received. TSeatingHistory fills a temporary log, replays it in that
 * order and finds guests and seats through the lookup callbacks, so later entries overwrite
 * earlier ones in a guest's row. The rows keep plain pointers to guests and seats, which must
 * outlive the history. SortSeatingHistory reorders a list of such rows by their field texts.
 */
#include "event/seatinglog.h"
#include "core/texts.h"

#include "core/restmodule.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/eventservices.h"
#include "event/seatingslot.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/seats.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace qv {

namespace {

// The order of the tests matters: indexing a const json with a key it lacks is undefined, so each
// level is checked before it is entered.
bool JsonIsResultList(const nlohmann::ordered_json& answer)
{
    return answer.is_object() && answer.contains("d") && answer["d"].is_object() &&
           answer["d"].contains("results") && answer["d"]["results"].is_array();
}

// The results of an OData answer; none for anything else.
const nlohmann::ordered_json* ResultsOf(const nlohmann::ordered_json& answer)
{
    return JsonIsResultList(answer) ? &answer["d"]["results"] : nullptr;
}

// A time of 0 is passed on as date 0, because converting 0 milliseconds would give 1 January 1970.
TDateTime ServiceDate(const nlohmann::ordered_json& json)
{
    TAuditData audit;
    AuditDataFromJSON(audit, json);
    return audit.TsCreate ? UnixMSToDateTime(audit.TsCreate) : 0; // no time: none shown
}

// The whole text must be a number that fits: "12" gives 12, while "", "12a" and an overflow give
// 0. errno is cleared first because strtoll sets it only on failure.
int64_t TextToInt(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    return (text.empty() || *end != '\0' || errno != 0) ? 0 : v;
}

// Case-insensitive comparison in the user's locale.
int CompareLocaleText(const std::string& a, const std::string& b)
{
    // Made once, at the first call, so a default locale set later has no effect. If ICU cannot
    // make it, the pointer stays null and strcasecmp does every comparison.
    static std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            c.reset();
        } else {
            // Secondary strength ignores case but still tells accents apart: "a" equals "A" but
            // not "ä".
            c->setStrength(icu::Collator::SECONDARY);
        }
        return c;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = collator->compareUTF8(a, b, status);
        if (U_SUCCESS(status)) {
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
    }
    const int r = ::strcasecmp(a.c_str(), b.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares rather than subtracts, so two 64-bit values far apart cannot overflow.
template <typename T>
int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

TSeatLogEntry::TSeatLogEntry(const nlohmann::ordered_json& json)
{
    // Clamping comes before the narrowing cast: 3000000000 becomes 2147483647 instead of wrapping
    // to a negative id.
    FLogId = static_cast<int32_t>(std::clamp<int64_t>(TextToInt(JSONFieldToText(json, "Logid")), INT32_MIN, INT32_MAX));
    FEventId = JSONFieldToGUID(json, "FK_event_ID");
    FSeatId = JSONFieldToGUID(json, "FK_seat_ID");
    FPersonID = JSONFieldToGUID(json, "FK_person_ID");
    FAction = JSONFieldToText(json, "Action");
    FTimeStamp = ServiceDate(json);
    FModifiedBy = JSONFieldToText(json, "Modified_by");
}

// Both callbacks hold the event by reference, so the lookup must not outlive it. The seating is
// asked for at each call; while the event has none, no seat is found.
TSeatingLookup EventSeatingLookup(TQV_Event& event)
{
    TSeatingLookup lookup;
    lookup.Guest = [&event](const TGUID& guid) { return event.GetGuest(guid); };
    lookup.Seat = [&event](const TGUID& guid) -> TQV_Seat* {
        IQVEventSeating* seating = event.GetEventSeating();
        return seating ? seating->SeatByGuid(guid) : nullptr;
    };
    return lookup;
}

// The date itself is included. The ascending Logid order is what the history's replay depends on.
std::string TSeatingLog::QuerySince(TDateTime from) const
{
    return "$filter=FK_event_ID eq guid'" + GUIDToRESTString(FEventId) + "' and Ts_create ge datetime'" +
           DateTimeToISO8601Text(from) + "'&$orderby=Logid asc";
}

// The given id is excluded, so passing the highest Logid already held asks only for newer rows.
std::string TSeatingLog::QueryAfter(int32_t logId) const
{
    return "$filter=FK_event_ID eq guid'" + GUIDToRESTString(FEventId) + "' and Logid gt " + std::to_string(logId) +
           "&$orderby=Logid asc";
}

// Appends without clearing, so loading overlapping ranges on one log lists those rows twice. An
// empty result list still counts as success; on failure the entry list is unchanged.
bool TSeatingLog::Load(const std::string& query)
{
    IQVRESTModule* module = GetRESTModule();
    if (!module) {
        return false;
    }
    const nlohmann::ordered_json answer = module->MakeRESTQueryJson(GetRESTURI(), query);
    const nlohmann::ordered_json* results = ResultsOf(answer);
    if (!results) {
        return false;
    }
    for (const auto& item : *results) {
        if (item.is_object()) {
            FEntryList.push_back(std::make_unique<TSeatLogEntry>(item));
        }
    }
    return true;
}

bool TSeatingLog::LoadSince(TDateTime from) { return Load(QuerySince(from)); }

bool TSeatingLog::LoadFromREST(int32_t logId) { return Load(QueryAfter(logId)); }

// The bound is inclusive here but exclusive in QueryAfter: after LoadFromREST(41), the matching
// firstLogId is 42. Old contents of lines are dropped even when no sentence results.
void TSeatingLog::CalculateSeatingChanges(int32_t firstLogId, std::vector<std::string>& lines,
                                          const TSeatingLookup& lookup) const
{
    lines.clear();
    for (const auto& e : FEntryList) {
        if (e->FLogId < firstLogId) {
            continue;
        }
        TQV_Guest* guest = lookup.Guest ? lookup.Guest(e->FPersonID) : nullptr;
        TQV_Seat* seat = lookup.Seat ? lookup.Seat(e->FSeatId) : nullptr;
        if (!guest || !seat) {
            continue;
        }
        if (e->FAction == "INSERT") {
            lines.push_back(guest->GetGuestName() + " wurde auf " + seat->GetDisplayName() + " gesetzt.");
        } else if (e->FAction == "REMOVE") {
            lines.push_back(guest->GetGuestName() + " wurde von " + seat->GetDisplayName() + " entfernt.");
        }
    }
}

// The pointers stay owned by the log. They survive further loads, since only the unique_ptrs move
// when the vector grows, but not Delete or the end of the log.
std::vector<IQV_RESTObject*> TSeatingLog::GetEntryList()
{
    std::vector<IQV_RESTObject*> out;
    out.reserve(FEntryList.size());
    for (auto& e : FEntryList) {
        out.push_back(e.get());
    }
    return out;
}

IQV_RESTObject* TSeatingLog::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    // Listed like the entries of a load, so the log owns it as every list owns its objects.
    if (!json.is_object())
        return nullptr;
    return FEntryList.emplace_back(std::make_unique<TSeatLogEntry>(json)).get();
}

// Matches by address and destroys the entry, so obj dangles afterwards. A pointer that is not in
// the list removes nothing.
void TSeatingLog::Delete(IQV_RESTObject* obj)
{
    std::erase_if(FEntryList, [obj](const auto& e) { return e.get() == obj; });
}

// Field names must match exactly, in upper case. An unknown field returns early so that it does
// not come back as a bare " (DELETED)".
std::string TDeletedGuest::GetFieldValue(const std::string& field) const
{
    std::string value;
    if (field == "FIRSTNAME") {
        value = FFirstname;
    } else if (field == "SURNAME") {
        value = FLastName;
    } else if (field == "NAME") {
        value = FFirstname + " " + FLastName;
    } else if (field == "NAME2") {
        value = FLastName + ", " + FFirstname;
    } else {
        return {};
    }
    return value + " (DELETED)";
}

// The prefix picks the source and the rest is the field name there: "OLDSEAT.X" asks the old seat
// for "X". A living guest goes before a deleted one, and a fixed text stands in when neither is
// known.
std::string TSeatingHistoryEntry::GetFieldValue(const std::string& field) const
{
    auto seatField = [](TQV_Seat* seat, const std::string& name) {
        return seat ? seat->GetFieldValue(name) : GetUILText("UI_LABELS", "NOT_SEATED", "NOT_SEATED");
    };
    if (field.rfind("GUEST.", 0) == 0) {
        const std::string name = field.substr(6);
        if (FGuest) {
            return FGuest->GetFieldValue(name);
        }
        if (FDelGuest) {
            return FDelGuest->GetFieldValue(name);
        }
        return GetUILText("UI_LABELS", "DELETED_GUEST", "DELETED_GUEST");
    }
    if (field.rfind("OLDSEAT.", 0) == 0) {
        return seatField(FOldSeat, field.substr(8));
    }
    if (field.rfind("NEWSEAT.", 0) == 0) {
        return seatField(FNewSeat, field.substr(8));
    }
    if (SameAsciiNoCase(field, "TIMESTAMP")) {
        return DateTimeToText(FTimestamp);
    }
    if (SameAsciiNoCase(field, "modified_by")) {
        return FModifiedBy;
    }
    return {};
}

std::string TSeatingHistoryEntry::GetSortFieldValue(const std::string& field) const
{
    if (SameAsciiNoCase(field, "TIMESTAMP")) {
        return DateTimeToISO8601Text(FTimestamp) + "Z";
    }
    return GetFieldValue(field);
}

TSeatingHistory::TSeatingHistory(const TGUID& eventId, TDateTime from, TSeatingLookup lookup)
    : FEventId(eventId), FLookup(std::move(lookup))
{
    TSeatingLog log(eventId);
    log.LoadSince(from);
    for (const auto& e : log.Entries()) {
        // An entry without an event GUID is accepted; only one naming another event is skipped.
        if (!e->FEventId.IsEmpty() && e->FEventId != FEventId) {
            continue;
        }
        TQV_Guest* guest = FLookup.Guest ? FLookup.Guest(e->FPersonID) : nullptr;
        const TDeletedGuest* deleted = nullptr;
        if (!guest) {
            FetchDeletedGuests();
            auto it = FDeletedGuests.find(e->FPersonID);
            deleted = it == FDeletedGuests.end() ? nullptr : it->second.get();
        }
        TQV_Seat* seat = FLookup.Seat ? FLookup.Seat(e->FSeatId) : nullptr;
        // Tested before the row is looked up, so an entry with an unknown seat neither creates a
        // row nor changes its time and user.
        if (!seat) {
            continue;
        }
        // A reference to the map slot: a new guest's slot starts as null, and the assignment below
        // fills it for later entries.
        TSeatingHistoryEntry*& row = FGuests[e->FPersonID];
        if (!row) {
            FEntries.push_back(std::make_unique<TSeatingHistoryEntry>());
            row = FEntries.back().get();
            row->FGuest = guest;
            row->FDelGuest = deleted;
        }
        // REMOVE A, INSERT B gives old A, new B. With REMOVE B, INSERT C after that, the row ends
        // as old B, new C: the old seat is the last one left, not the one held at the start. Since
        // REMOVE clears the new seat, replaying INSERT B before REMOVE A would show the guest as
        // unseated.
        if (e->FAction == "INSERT") {
            row->FNewSeat = seat;
        } else if (e->FAction == "REMOVE") {
            row->FOldSeat = seat;
            row->FNewSeat = nullptr;
        }
        row->FTimestamp = e->FTimeStamp;
        row->FModifiedBy = e->FModifiedBy;
    }
}

std::vector<TSeatingHistoryEntry*> TSeatingHistory::GetEntryList() const
{
    std::vector<TSeatingHistoryEntry*> out;
    out.reserve(FEntries.size());
    for (const auto& e : FEntries) {
        out.push_back(e.get());
    }
    return out;
}

void TSeatingHistory::FetchDeletedGuests()
{
    if (FDeletedFetched) {
        return;
    }
    // Set before the query, so a failed request is not repeated for each missing guest. Running
    // once also keeps the rows' FDelGuest pointers valid, as a second run would replace the
    // objects they point to.
    FDeletedFetched = true;
    IQVRESTModule* module = GetRESTModule();
    if (!module) {
        return;
    }
    const nlohmann::ordered_json answer = module->MakeRESTQueryJson(
        "GuestLogs", "$filter=FK_event_ID eq guid'" + GUIDToRESTString(FEventId) + "' and Action eq 'DELETE'");
    const nlohmann::ordered_json* results = ResultsOf(answer);
    if (!results) {
        return;
    }
    for (const auto& item : *results) {
        if (!item.is_object()) {
            continue;
        }
        auto g = std::make_unique<TDeletedGuest>();
        g->FGuid = JSONFieldToGUID(item, "FK_person_ID");
        g->FTimestamp = ServiceDate(item);
        g->FFirstname = JSONFieldToText(item, "Firstname");
        g->FLastName = JSONFieldToText(item, "Lastname");
        const TGUID guid = g->FGuid;
        // If a guest has several DELETE rows, the one later in the answer wins.
        FDeletedGuests[guid] = std::move(g);
    }
}

int TSeatHistoryFieldComparer::Compare(const TSeatingHistoryEntry& a, const TSeatingHistoryEntry& b) const
{
    const std::string va = a.GetSortFieldValue(FieldName);
    const std::string vb = b.GetSortFieldValue(FieldName);
    int r = 0;
    switch (FieldType) {
    // Text that is not a whole number counts as 0 and so ties with "0".
    case kSeatFieldInteger:
        r = Sign(TextToInt(va), TextToInt(vb));
        break;
    case kSeatFieldTranslated:
        r = CompareLocaleText(GetUILTextMultiline("DATA_TEXT", va, va), GetUILTextMultiline("DATA_TEXT", vb, vb));
        break;
    case kSeatFieldDateTime:
        r = Sign(TextToDateTime(va), TextToDateTime(vb));
        break;
    default:
        r = CompareLocaleText(va, vb);
        break;
    }
    // Negating keeps ties at 0, so equal rows hold their order in descending sorts too.
    return Descending ? -r : r;
}

void SortSeatingHistory(std::vector<TSeatingHistoryEntry*>& entries, const std::string& spec,
                        const std::function<int32_t(const std::string&)>& fieldType)
{
    std::vector<std::string> keys;
    size_t start = 0;
    // The bound includes size() so that a trailing bar ends the loop with an empty key. Empty keys
    // are dropped: "A||B|" gives A and B.
    while (start <= spec.size()) {
        const size_t bar = spec.find('|', start);
        const std::string key = spec.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!key.empty()) {
            keys.push_back(key);
        }
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    // Last key first with a stable sort, so the first key decides.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        TSeatHistoryFieldComparer cmp;
        cmp.FieldName = *it;
        // The suffix goes before the type is asked for, so fieldType sees "TIMESTAMP", not
        // "TIMESTAMP#D". Without a callback the type is 0, which compares as text.
        if (cmp.FieldName.size() >= 2 && cmp.FieldName.compare(cmp.FieldName.size() - 2, 2, "#D") == 0) {
            cmp.Descending = true;
            cmp.FieldName.resize(cmp.FieldName.size() - 2);
        }
        cmp.FieldType = fieldType ? fieldType(cmp.FieldName) : 0;
        std::stable_sort(entries.begin(), entries.end(),
                         [&cmp](const TSeatingHistoryEntry* a, const TSeatingHistoryEntry* b) {
                             return cmp.Compare(*a, *b) < 0;
                         });
    }
}

} // namespace qv
