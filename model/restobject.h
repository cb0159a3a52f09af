#pragma once
// What the online service asks of the objects it stores as entities. The service
// (higher up) implements the queue; the model's objects implement this interface.

#include "core/dataset.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

// Creation and modification stamps kept by the service (milliseconds since 1970).
struct TAuditData {
    int64_t TsCreate = 0;
    int64_t TsModif = 0;
    std::string CreatedBy;
    std::string ModifiedBy;
    friend bool operator==(const TAuditData&, const TAuditData&) = default;
};

// Fills audit data from the service's JSON object: "Ts_create" and "Ts_modif" as
// "/Date(ms)/" texts (a missing or unreadable member leaves its field as it was),
// "Created_by" and "Modified_by" (empty when absent).
void AuditDataFromJSON(TAuditData& audit, const nlohmann::ordered_json& json);

// Objects are owned by their owners, never by the service: no reference counting.
class IQV_RESTObject {
public:
    virtual ~IQV_RESTObject() = default;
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
};

} // namespace qv
