#pragma once
// The online service's seating log (every seat assignment and removal) and guest log
// (deleted guests), turned into a seating history: one row per guest whose seat
// changed since a date, with old seat, new seat, time and user of the last change.
// The program only reads these logs.

#include "core/dates.h"
#include "model/restobject.h"
#include "core/dataset.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TQV_Guest;
class TQV_Seat;
class TQV_Event;

// One log row. Members missing, null or of the wrong type read as absent.
class TSeatLogEntry : public IQV_RESTObject {
public:
    explicit TSeatLogEntry(const nlohmann::ordered_json& json);

    void GetDBData(std::unique_ptr<TGenericDataSet>&) override {}
    void GetAuditData(TAuditData&) override {}
    void SetDBDataJson(const nlohmann::ordered_json&) override {}
    void SetAuditDataJson(const nlohmann::ordered_json&) override {}
    std::string GetObjectClassName() override { return "TSeatLogEntry"; }
    std::string GetRESTURI() override { return {}; }
    void SetRESTURI(const std::string&) override {}
    std::string GetRESTEntity() override { return "SeatingLog"; }
    std::string GetRESTCreateURI() override { return {}; }
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void BeforeDestroy() override {}

    int32_t FLogId = 0;
    TGUID FEventId;
    TGUID FSeatId;
    TGUID FPersonID;
    std::string FAction;  // "INSERT" or "REMOVE"
    TDateTime FTimeStamp = 0;
    std::string FModifiedBy;
};

// Where the history finds the guests and seats of the open event.
struct TSeatingLookup {
    std::function<TQV_Guest*(const TGUID&)> Guest;
    std::function<TQV_Seat*(const TGUID&)> Seat;
};
// The guest index and seat assignment of an event.
TSeatingLookup EventSeatingLookup(TQV_Event& event);

class TSeatingLog : public IQV_RESTObjectList {
public:
    explicit TSeatingLog(const TGUID& eventId) : FEventId(eventId) {}

    // Entries of this event since the date (UTC), in Logid order as the service sends
    // them. False when the service gave no result list.
    bool LoadSince(TDateTime from);
    // Entries of this event after the log id.
    bool LoadFromREST(int32_t logId);
    // One sentence per "INSERT" or "REMOVE" entry with Logid >= firstLogId whose guest
    // and seat exist.
    void CalculateSeatingChanges(int32_t firstLogId, std::vector<std::string>& lines,
                                 const TSeatingLookup& lookup) const;
    const std::vector<std::unique_ptr<TSeatLogEntry>>& Entries() const { return FEntryList; }

    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TSeatingLog"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "SeatingLog"; }
    std::string GetRESTURI() override { return "SeatingLogs"; }
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void NotifyUpdate() override {}

    // The query texts, for the service and the tests.
    std::string QuerySince(TDateTime from) const;
    std::string QueryAfter(int32_t logId) const;

private:
    bool Load(const std::string& query);

    TGUID FEventId;
    std::vector<std::unique_ptr<TSeatLogEntry>> FEntryList;
};

struct TDeletedGuest {
    TGUID FGuid;
    TDateTime FTimestamp = 0;
    std::string FFirstname;
    std::string FLastName;
    // FIRSTNAME, SURNAME, NAME, NAME2 with " (DELETED)"; other fields empty.
    std::string GetFieldValue(const std::string& field) const;
};

class TSeatingHistoryEntry {
public:
    std::string GetFieldValue(const std::string& field) const;
    // TIMESTAMP as ISO 8601 UTC text (sorts as text); other fields as GetFieldValue.
    std::string GetSortFieldValue(const std::string& field) const;

    TQV_Guest* FGuest = nullptr;
    const TDeletedGuest* FDelGuest = nullptr;
    TQV_Seat* FOldSeat = nullptr;
    TQV_Seat* FNewSeat = nullptr;
    TDateTime FTimestamp = 0;
    std::string FModifiedBy;
};

class TSeatingHistory {
public:
    TSeatingHistory(const TGUID& eventId, TDateTime from, TSeatingLookup lookup);
    // Every row, in the order its guest first appeared in the log.
    std::vector<TSeatingHistoryEntry*> GetEntryList() const;
    void FetchDeletedGuests();

private:
    TGUID FEventId;
    TSeatingLookup FLookup;
    std::vector<std::unique_ptr<TSeatingHistoryEntry>> FEntries;
    std::unordered_map<TGUID, TSeatingHistoryEntry*> FGuests;
    std::unordered_map<TGUID, std::unique_ptr<TDeletedGuest>> FDeletedGuests;
    bool FDeletedFetched = false;
};

// Field types of the report field lists that sorting distinguishes.
enum : int32_t { kSeatFieldInteger = 5, kSeatFieldTranslated = 7, kSeatFieldDateTime = 9 };

struct TSeatHistoryFieldComparer {
    std::string FieldName;
    int32_t FieldType = 0;
    bool Descending = false;
    // -1, 0 or 1.
    int Compare(const TSeatingHistoryEntry& a, const TSeatingHistoryEntry& b) const;
};

// Sorts by a report sort key list "FIELD|FIELD#D|..." (the first key the most
// significant; "#D" descending); fieldType gives each field's type.
void SortSeatingHistory(std::vector<TSeatingHistoryEntry*>& entries, const std::string& spec,
                        const std::function<int32_t(const std::string&)>& fieldType);

} // namespace qv
