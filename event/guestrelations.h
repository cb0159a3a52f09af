#pragma once
// Guest relations: how strongly one guest wants (or must not want) to sit near
// another, or that one is the other's escort. The event's relation list owns them,
// keyed by the ordered pair of GUIDs, with an adjacency per guest so that a guest's
// relations are found without scanning them all.

#include "core/dataset.h"
#include "core/hashtable.h"
#include "model/eventmodel.h"
#include "model/restobject.h"
#include "model/types.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// An ordered pair of GUIDs used as a key.
struct TDoubleGUID {
    TGUID G1;
    TGUID G2;
    friend bool operator==(const TDoubleGUID&, const TDoubleGUID&) = default;
};

} // namespace qv

template <>
struct std::hash<qv::TDoubleGUID> {
    size_t operator()(const qv::TDoubleGUID& k) const noexcept
    {
        size_t a = std::hash<qv::TGUID>{}(k.G1);
        size_t b = std::hash<qv::TGUID>{}(k.G2);
        return a ^ (b * 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

namespace qv {

class TGuestRelationList;

class TGuestRelation : public IQVGuestRelation, public IQV_RESTObject {
public:
    TGuestRelation(TGuestRelationList* owner, const TGUID& guid1, const TGUID& guid2, const std::string& type,
                   TPreference pref);
    // From the attributes of one "guestrelation" element; adds itself to the owner.
    static TGuestRelation* CreateFromXML(TGuestRelationList* owner, const TXmlAttributes& attributes);

    // ---- IQVGuestRelation ----
    TGUID guestID1() const override { return FGuestID1; }
    TGUID guestID2() const override { return FGuestID2; }
    std::string reltype() const override { return FRelType; }
    TPreference relpref() const override { return FRelPref; }
    float CalculateScore(float distance) const override;

    void SetType(const std::string& type) { FRelType = type; }
    void SetPref(TPreference pref) { FRelPref = ClampPreference(pref); }
    // The guest at guestID2 in the event's guest list, none when absent.
    TQV_Guest* GetELinkedGuest() const;
    TPreference GetEPreference() const { return FRelPref; }
    // guestID2 as key text, then ":H" and the absolute preference when negative,
    // else ":L" and the preference.
    std::string GetAsString2() const;
    TDoubleGUID Key() const { return {FGuestID1, FGuestID2}; }

    static TPreference ClampPreference(int64_t pref);

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TGuestRelation"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Guestrelation"; }
    std::string GetRESTCreateURI() override { return "Guestrelations"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

    TAuditData FAuditData;

private:
    friend class TGuestRelationList;
    std::string FRESTURI;
    TGuestRelationList* FOwner;
    TGUID FGuestID1;
    TGUID FGuestID2;
    std::string FRelType;
    TPreference FRelPref = 0;
    bool FModified = false;
    uint64_t FSeq = 0; // insertion order in the list
};

using TGuestRelations = std::vector<TGuestRelation*>;

class TGuestRelationList : public IQV_RESTObjectList {
public:
    // The guest lookup answers the event's guest of a GUID (none when absent).
    TGuestRelationList(const TGUID& eventID, std::function<TQV_Guest*(const TGUID&)> guestLookup);
    // The event id asked of its owner whenever it is needed: an event's id changes when
    // a file or the service names it, and the relations go with it.
    TGuestRelationList(std::function<TGUID()> eventID, std::function<TQV_Guest*(const TGUID&)> guestLookup);
    ~TGuestRelationList() override;
    TGuestRelationList(const TGuestRelationList&) = delete;
    TGuestRelationList& operator=(const TGuestRelationList&) = delete;

    // Stores the relation under key (one already there is freed), enters the pair in
    // both guests' adjacency and creates its online record.
    TGuestRelation* AddRelation(const TDoubleGUID& key, std::unique_ptr<TGuestRelation> relation);
    // Nothing unless both guests are given; sets (guest1, guest2) and, with addReverse,
    // (guest2, guest1) too.
    void SetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2, const std::string& linktype, int pref,
                     bool addReverse);
    // Changes type and preference of (guid1, guid2) and updates its online record, or
    // creates and adds it. addReverse has no effect in this form.
    TGuestRelation* SetRelation(const TGUID& guid1, const TGUID& guid2, const std::string& linktype, int pref,
                                bool addReverse);
    // Removes (guid1, guid2); with bFreeObject its online record is deleted and it is
    // freed, else the caller receives it.
    std::unique_ptr<TGuestRelation> RemoveRelation(const TGUID& guid1, const TGUID& guid2, bool bFreeObject);
    // Removes and frees every relation (guid, x) whose type begins with typ (case-sensitive).
    void RemoveRelations(const TGUID& guid, const std::string& typ);
    // Removes and frees every relation of the guest, in both directions.
    void RemoveGuest(const TGUID& guid);
    // The relations (guid, x) in insertion order; empty when there are none.
    TGuestRelations GetRelationsForGuest(const TGUID& guid) const;
    // The relations (guid, x) and (x, guid), in insertion order.
    TGuestRelations GetRelationsTouching(const TGUID& guid) const;
    // The text of the guest field "ESCORT", "ESCORTLINKS" or "GUESTLINKS"; empty for others.
    std::string GetRelationsAsString(const TGUID& guid, const std::string& fieldname) const;
    TGuestRelation* Find(const TGUID& guid1, const TGUID& guid2) const;
    // The relation under key; when there is none and data is given, one made from its
    // fields "TYPE" and "PREF".
    TGuestRelation* GetObjectFromKey_DGUID(const TDoubleGUID& key, const TGenericDataSet* createdata);
    std::vector<TDoubleGUID> GetEntryKeyList_DGUID() const;
    // Every relation in insertion order.
    TGuestRelations GetRelations() const;
    int32_t Count() const { return FRelationMap.Count(); }
    // The <guestrelations> sub-tree of the event file, in insertion order.
    void WriteXML(std::ostream& file) const;
    void Clear();
    TGUID EventID() const { return FEventID ? FEventID() : TGUID{}; }
    TQV_Guest* GuestFromGUID(const TGUID& guid) const { return FGuestLookup ? FGuestLookup(guid) : nullptr; }
    // Called after NotifyUpdate told the listeners (the event forgets freed guests).
    std::function<void()> FOnNotified;

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TGuestRelationList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Guestrelation"; }
    std::string GetRESTURI() override;
    // Deletes the online record, takes the relation out and frees it: the module
    // must not touch obj afterwards.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    // Unless loading, syncing or importing: the guest-list listeners are told.
    void NotifyUpdate() override;

private:
    using TAdjacency = THashTable<TGUID, TDoubleGUID>;
    void Link(const TGUID& a, const TGUID& b, const TDoubleGUID& key);
    void UnlinkIfUnrelated(const TGUID& a, const TGUID& b);
    std::unique_ptr<TGuestRelation> Take(const TDoubleGUID& key);
    // The relations (guid, x), with bothWays also (x, guid), in insertion order.
    TGuestRelations Relations(const TGUID& guid, bool bothWays) const;

    std::function<TGUID()> FEventID;
    std::function<TQV_Guest*(const TGUID&)> FGuestLookup;
    bool FModified = false;
    THashTable<TDoubleGUID, TGuestRelation*> FRelationMap{500, 75};
    // Owns the relations, in insertion order.
    std::map<uint64_t, std::unique_ptr<TGuestRelation>> FOrder;
    uint64_t FNextSeq = 1;
    std::unordered_map<TGUID, TAdjacency> FRelationsByGuid;
};

} // namespace qv
