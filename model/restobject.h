#pragma once
// What the online service asks of the objects it stores as entities. The service
// (higher up) implements the queue; the model's objects implement this interface.

#include "core/dataset.h"
#include "core/odata.h"
#include "core/restmodule.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Creation and modification stamps kept by the service (milliseconds since 1970).
struct TAuditData {
    int64_t TsCreate = 0;
    int64_t TsModif = 0;
    std::string CreatedBy;
    std::string ModifiedBy;
    friend bool operator==(const TAuditData&, const TAuditData&) = default;

    // "Ts_create" and "Ts_modif" must be present (std::out_of_range otherwise); an
    // empty text leaves its field. A missing or null user member reads as empty.
    void AssignJson(const nlohmann::ordered_json& json);
    // The same four fields of a record, times as date-time texts.
    void AssignDataset(const TGenericDataSet& data);
    TDateTime CreateDateTime() const { return UnixMSToDateTime(TsCreate); }
    TDateTime ModifDateTime() const { return UnixMSToDateTime(TsModif); }
    // Stamp with now and the logged-in user, but only while no online service
    // stamps the entity (no module, or offline).
    void SetCreated();
    void SetModified();
};

// Fills audit data from the service's JSON object: "Ts_create" and "Ts_modif" as
// "/Date(ms)/" texts (a missing or unreadable member leaves its field as it was),
// "Created_by" and "Modified_by" (empty when absent).
void AuditDataFromJSON(TAuditData& audit, const nlohmann::ordered_json& json);

// Objects are owned by their owners, never by the service: no reference counting.
class IQV_RESTObject {
public:
    // A freed object leaves the online module's change queue.
    virtual ~IQV_RESTObject() { RESTObjectFreed(this); }
    // Clears the given record, or creates one when none is given, and fills it.
    virtual void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) = 0;
    virtual void GetAuditData(TAuditData& auditdata) = 0;
    virtual void SetDBDataJson(const nlohmann::ordered_json& json) = 0;
    virtual void SetAuditDataJson(const nlohmann::ordered_json& json) = 0;
    virtual std::string GetObjectClassName() = 0;
    virtual std::string GetRESTURI() = 0;
    virtual void SetRESTURI(const std::string& uri) = 0;
    virtual std::string GetRESTEntity() = 0;
    virtual std::string GetRESTCreateURI() = 0;
    virtual void SetModified(bool bValue) = 0;
    virtual bool IsModified() = 0;
    // The service discards the object.
    virtual void BeforeDestroy() = 0;
    // The service refused the object's create for good and holds no row of it: true when
    // the object has left its owner now (it is freed). An object that answers false
    // leaves when its list is read again.
    virtual bool LeaveUnstored() { return false; }
    // Whether it may leave while its own create runs: the code adding an object to its
    // list goes on using it unless it looks it up again after the create (roles do).
    // Otherwise it leaves once that code is done, when the program is next idle.
    virtual bool MayLeaveInItsCreate() { return false; }
};

// A list mapped to an entity set. Lists own their objects; the service never frees
// what GetEntryList hands out.
class IQV_RESTObjectList {
public:
    virtual ~IQV_RESTObjectList() = default;
    // The listed objects, in the list's own (deterministic) order.
    virtual std::vector<IQV_RESTObject*> GetEntryList() = 0;
    virtual std::string GetObjectClassName() = 0;
    // A new object of the list made from an entity; none when it cannot be made.
    virtual IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) = 0;
    virtual std::string GetRESTEntity() = 0;
    virtual std::string GetRESTURI() = 0;
    // Takes the object out of the list (whether it is freed is the list's business).
    virtual void Delete(IQV_RESTObject* obj) = 0;
    virtual void SetModified(bool bValue) = 0;
    virtual bool IsModified() = 0;
    // The list was synchronised with the service.
    virtual void NotifyUpdate() = 0;
};

} // namespace qv
