#pragma once
// The program's client of the online service: connection and metadata, the
// entity catalogue, the JSON builders and the operations on mapped objects.

#include "core/restmodule.h"
#include "core/services.h"
#include "model/restobject.h"
#include "online/restclient.h"
#include "online/restmetadata.h"

#include <map>
#include <string>
#include <vector>

namespace qv {

struct TJPAEntityDef {
    std::string FEntityName;
    std::vector<std::string> FTableKeys;
    std::vector<TFieldType> FTableKeyTypes;
    bool FFilterResult = false;
};

struct TObjectJPAEntities {
    std::string FObjectClass;
    std::vector<TJPAEntityDef> FEntities;
    std::vector<std::string> GetTableKeys(const std::string& tablename) const;
    std::vector<TFieldType> GetTableKeyTypes(const std::string& tablename) const;
};

// Host name, process id and a random part: tells this program run's own changes
// from other runs'.
std::string MakeSessionID();

class TQVRESTModule : public IQVRESTModule, public IRESTServices {
public:
    TQVRESTModule();
    ~TQVRESTModule() override;

    // Connects with the given credentials, reads the metadata and registers the
    // catalogue. False (and offline) when any step fails; LastError tells why.
    bool GoOnline(const std::string& url, const std::string& user, const std::string& password);
    const std::string& LastError() const { return FLastError; }

    bool GetERESTOnline() const override { return FOnline; }
    void SetERESTOnline(bool value) override { FOnline = value && !restmetadata.Empty(); }

    // Requests on the service client; bodies of non-2xx answers are no data.
    TRESTResponse PerformRESTRequest(const std::string& method, const std::string& resource,
                                     const std::string& body = {}, long timeoutMs = 300000) const;
    // GET of the resource; the parsed JSON of a 2xx answer, else null (status in status).
    nlohmann::ordered_json PerformRESTRequestJSon(const std::string& resource, long* status = nullptr) const;
    // POST of json to resource. With readback json becomes the stored entity
    // ("d" without "__metadata", with "__resturi"). Answers the status.
    int PerformInsertJson(const std::string& resource, nlohmann::ordered_json& json, bool readback);
    int PerformUpdateJson(const std::string& resource, const nlohmann::ordered_json& json,
                          nlohmann::ordered_json* answer = nullptr);
    // The entity at resource prepared for the objects ("__resturi", no "__metadata").
    int PerformReadJson(const std::string& resource, nlohmann::ordered_json& entity) const;
    int PerformDelete(const std::string& resource);

    int CreateRESTObject(IQV_RESTObject* obj, bool readback) override;
    int UpdateRESTObject(IQV_RESTObject* obj) override;
    int DeleteRESTObject(IQV_RESTObject* obj) override;
    int DeleteRESTObjectForce(IQV_RESTObject* obj) override;
    int ReadRESTObject(IQV_RESTObject* obj);
    // 200 when the service holds the entity, 404 when not, else the failure.
    int ExistsRESTObject(IQV_RESTObject* obj);
    void MarkModified(IQV_RESTObject* obj) override;
    void UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset,
                               const nlohmann::ordered_json& json) override;
    nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string& query) override;

    // Catalogue.
    void RegisterJPAEntities();
    void RegisterJPAObj(const TObjectJPAEntities& entry);
    TObjectJPAEntities GetJPAEntities(const std::string& clazz) const;
    bool IsUpdatable(const std::string& entity, const std::string& field) const;

    // JSON builders.
    nlohmann::ordered_json GetEntityJSONData(const TGenericDataSet& dataset, const std::string& entity) const;
    nlohmann::ordered_json GetEntityJSONDataForUpdate(const TGenericDataSet& dataset, const std::string& entity) const;
    // Null when the entity is not declared.
    nlohmann::ordered_json GetFullEntityJSONData(const TGenericDataSet& dataset, const std::string& entity,
                                                 bool forUpdate) const;

    // IRESTServices
    bool IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const override;
    nlohmann::ordered_json GetMappedJsonValue(const std::string& entity, const std::string& field,
                                              const std::string& text) const override;
    std::string GUIDToODataLiteral(const TGUID& guid) const override { return qv::GUIDToODataLiteral(guid); }
    std::string ODataDateToDisplayText(const std::string& text) const override
    {
        return qv::ODataDateToDisplayText(text);
    }

    // The metadata's entity type of a mapped object's entity name (the service
    // names types like their sets).
    const TRESTEntityMetadata* EntityType(const std::string& entity) const;

    TRESTClient RESTClient1; // the online service
    TRESTClient MailClient;  // the mail web service
    TRESTClient MergeClient; // the document-merge service
    TRESTMetadata restmetadata;
    std::string FQVSessionID;

private:
    bool Skipped() const;
    std::string TypeName(const std::string& entity) const;

    bool FOnline = false;
    std::string FLastError;
    std::map<std::string, TObjectJPAEntities> FObjectJPAEntities;
    std::map<std::string, std::vector<std::string>> FEntityNotUpdatable; // lower-cased entity
};

} // namespace qv
