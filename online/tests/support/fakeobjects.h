#pragma once
// Guests and a guest list with their own field stores, mapped like the model's.

#include "core/restmodule.h"
#include "model/restobject.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class FakeGuest : public IQV_RESTObject {
public:
    FakeGuest(TGUID ev, TGUID id) : FEvent(ev), FID(id) {}
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override
    {
        if (!dbdata)
            dbdata = std::make_unique<TGenericDataSet>();
        // The keys are set after the copy, so FEvent and FID win over key values that FData may
        // hold.
        dbdata->Assign(&FData);
        dbdata->SetField("FK_event_ID", GUIDToRESTString(FEvent));
        dbdata->SetField("Person_ID", GUIDToRESTString(FID));
    }
    void GetAuditData(TAuditData& a) override { a = FAudit; }
    // Needs an installed module, since the result of GetRESTModule is used unchecked. json must
    // hold "__resturi": at() throws without it, and by then FData is already updated.
    void SetDBDataJson(const nlohmann::ordered_json& json) override
    {
        GetRESTModule()->UpdateDatasetFromJSON(this, FData, json);
        FURI = json.at("__resturi").get<std::string>();
    }
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { FAudit.AssignJson(json); }
    std::string GetObjectClassName() override { return "TQV_Guest"; }
    // Until an address is stored, it is built from the two keys; after that the stored one is used
    // even if the keys change.
    std::string GetRESTURI() override
    {
        return FURI.empty() ? "Guests(FK_event_ID=" + GUIDToODataLiteral(FEvent) +
                                  ",Person_ID=" + GUIDToODataLiteral(FID) + ")"
                            : FURI;
    }
    void SetRESTURI(const std::string& uri) override { FURI = uri; }
    std::string GetRESTEntity() override { return "Guest"; }
    std::string GetRESTCreateURI() override { return "Guests"; }
    void SetModified(bool b) override { FModified = b; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override { ++FBeforeDestroy; }

    TGUID FEvent, FID;
    TGenericDataSet FData;
    TAuditData FAudit;
    std::string FURI;
    bool FModified = false;
    int FBeforeDestroy = 0;
};

// The guests of one event; owns them.
class FakeGuestList : public IQV_RESTObjectList {
public:
    explicit FakeGuestList(TGUID ev) : FEvent(ev) {}
    // The reference stays valid while the list grows, because each guest is its own heap object,
    // and ends with Delete.
    FakeGuest& Add(const std::string& firstname)
    {
        FGuests.push_back(std::make_unique<FakeGuest>(FEvent, TGUID::NewGUID()));
        FGuests.back()->FData.SetField("Firstname", firstname);
        return *FGuests.back();
    }
    FakeGuest* Find(const std::string& firstname)
    {
        for (auto& g : FGuests)
            if (g->FData.GetField("Firstname") == firstname)
                return g.get();
        return nullptr;
    }
    std::vector<IQV_RESTObject*> GetEntryList() override
    {
        std::vector<IQV_RESTObject*> out;
        for (auto& g : FGuests)
            out.push_back(g.get());
        return out;
    }
    std::string GetObjectClassName() override { return "TGuestList"; }
    // The event comes from the list, not from json. The guest is appended last, so an exception
    // from a missing Person_ID or from the setters frees it and leaves the list unchanged.
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override
    {
        auto g = std::make_unique<FakeGuest>(FEvent, RESTStringToGUID(json.at("Person_ID").get<std::string>()));
        g->SetDBDataJson(json);
        g->SetAuditDataJson(json);
        FGuests.push_back(std::move(g));
        return FGuests.back().get();
    }
    std::string GetRESTEntity() override { return "Guest"; }
    std::string GetRESTURI() override
    {
        return FURI.empty() ? "Guests?$filter=FK_event_ID eq " + GUIDToODataLiteral(FEvent) : FURI;
    }
    // Destroys the guest, so pointers to it from GetEntryList or Find are dead afterwards. A
    // pointer that is not in the list changes nothing.
    void Delete(IQV_RESTObject* obj) override
    {
        FGuests.erase(std::remove_if(FGuests.begin(), FGuests.end(), [&](auto& g) { return g.get() == obj; }),
                      FGuests.end());
    }
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void NotifyUpdate() override { ++FNotified; }

    TGUID FEvent;
    std::string FURI;
    std::vector<std::unique_ptr<FakeGuest>> FGuests;
    int FNotified = 0;
};

} // namespace qv
