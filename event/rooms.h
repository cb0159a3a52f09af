#pragma once
// The rooms of the event: each room record owns one root group with the floor plan;
// the list keeps them in display order and by GUID, writes the <rooms> element and
// maps the rooms to the online entity "EventRoomlayout". Seat infos publish one record
// per seat to the service.

#include "core/dataset.h"
#include "event/eventdata.h"
#include "model/restobject.h"
#include "model/roomgroup.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TRoomList;
class TQV_Seat;

struct TGUIDHash {
    size_t operator()(const TGUID& g) const noexcept { return std::hash<TGUID>{}(g); }
};
using TSeatMap = std::unordered_map<TGUID, TQV_Seat*, TGUIDHash>;

// What removing a room asks of the windows that show it (the main window implements
// it; without one views are only detached).
class IQVRoomWindowsHost {
public:
    virtual ~IQVRoomWindowsHost() = default;
    // A view that shows any room of the event and lets the user pick one.
    virtual bool IsMultiRoomView(IQVTableView* view) = 0;
    // The view is hidden and released (its tab sheet too); a multi-room view's room
    // selection list is emptied first.
    virtual void CloseRoomView(IQVTableView* view) = 0;
    // The main window's lists of rooms changed.
    virtual void UpdateRoomLists() = 0;
};
void SetRoomWindowsHost(IQVRoomWindowsHost* host);
IQVRoomWindowsHost* GetRoomWindowsHost();

class TRoom;

// What the window layer keeps per room (its context actions): made by a registered
// factory with every room, told when the room's root group is replaced, freed first
// when the room goes.
class IQVRoomCompanion {
public:
    virtual ~IQVRoomCompanion() = default;
    virtual void RoomGroupChanged(TRoom& room) = 0;
};
using TRoomCompanionFactory = std::function<std::unique_ptr<IQVRoomCompanion>(TRoom&)>;
// Rooms made afterwards get a companion; an empty factory switches it off.
void SetRoomCompanionFactory(TRoomCompanionFactory factory);

class TRoom : public TGenericDataSet, public IQV_RESTObject {
public:
    // A new room with a new GUID for the group (the group points back to the room).
    TRoom(TRoomList* owner, std::unique_ptr<TQV_Group> group);
    TRoom(TRoomList* owner, std::unique_ptr<TQV_Group> group, const TGUID& guid);
    ~TRoom() override;
    TRoom(const TRoom&) = delete;
    TRoom& operator=(const TRoom&) = delete;

    // A room from the service's layout entity, registered in owner.
    static TRoom* CreateFromJSON(TRoomList* owner, const nlohmann::ordered_json& json);

    TQV_Group* GetGroup() const { return FGroup.get(); }
    TGUID GetGUID() const { return EGUID(); }
    std::string GetName() const;
    void SetName(const std::string& name);
    void RemoveSeat(TQV_Seat* seat);
    const TSeatMap* GetSeatMap() const { return FSeatMap.get(); }
    IQVRoomCompanion* GetCompanion() const { return FCompanion.get(); }

    // The root group's object XML, no CR.
    std::string GetAsXML() const;
    // <printareas>, one printarea per print area, </printareas>; no CR.
    std::string GetPrintAreasAsXML() const;

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TRoom"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "EventRoomlayout"; }
    std::string GetRESTCreateURI() override { return "EventRoomlayouts"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

private:
    friend class TRoomList;
    void attach(std::unique_ptr<TQV_Group> group);
    void buildSeatMap();

    TRoomList* FOwner;
    TAuditData FAuditData;
    std::unique_ptr<TQV_Group> FGroup;
    std::unique_ptr<TSeatMap> FSeatMap;
    std::string FRESTURI;
    bool FModified = false;
    std::unique_ptr<IQVRoomCompanion> FCompanion;
};

class TRoomList : public IQVRoomList, public IQV_RESTObjectList {
public:
    explicit TRoomList(TQV_Event& event);
    ~TRoomList() override;
    TRoomList(const TRoomList&) = delete;
    TRoomList& operator=(const TRoomList&) = delete;

    int32_t GetCount() const { return int32_t(FRooms.size()); }
    // Throws std::out_of_range outside 0 .. count-1.
    TRoom* GetRoom(int32_t index) const;
    TQV_Group* GetRoomGroup(int32_t index) const { return GetRoom(index)->GetGroup(); }
    TRoom* GetRoomByGuid(const TGUID& guid) const;
    TQV_Event& GetEvent() const { return FEvent; }

    // A new room from "defaultroom.xml" of the rooms folder, else an empty 600 x 600
    // plan; named name; the event is marked modified.
    TQV_Group* AddRoom(const std::string& name);
    // Reads a room file into a new room (new GUIDs throughout); none when the file is
    // missing. Throws EEventXmlError for a file that does not read (nothing added).
    TQV_Object* ImportRoom(const std::string& filename);
    // A room of the event reader: record and root group both take guid.
    TQV_Group* AddRoomInternal(const TGUID& guid, const std::string& name);
    // Registers room with its group (service layouts): the group takes the room's
    // GUID and the name.
    TQV_Group* AddRoomFromDB(std::unique_ptr<TRoom> room, std::unique_ptr<TQV_Group> group, const std::string& name);

    // The planner's removal: the room leaves the service too.
    void RemoveRoom(TRoom* room);
    // Detaches the room's views, removes and frees the room, then re-targets or closes
    // the views.
    void RemoveRoomInternal(TRoom* room);
    // Takes the room out without touching views (a read taken back); none if unlisted.
    std::unique_ptr<TRoom> TakeRoom(TRoom* room);
    void RemoveRoomView(IQVTableView* view);

    // The <rooms> element of the event document.
    void WriteXML(std::ostream& file) const;

    // ---- IQVRoomList ----
    void Clear() override;
    void NotifyUpdate() override;

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TRoomList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "EventRoomlayout"; }
    std::string GetRESTURI() override;
    // The service dropped the room: it leaves the list with its views.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }

private:
    friend class TRoom;
    TRoom* append(std::unique_ptr<TRoom> room);
    static void roomCreated(TRoom& room);

    TQV_Event& FEvent;
    std::vector<std::unique_ptr<TRoom>> FRooms;
    std::unordered_map<TGUID, TRoom*, TGUIDHash> FRoomMap;
    bool FModified = false;
};

// One record per seat for the service (entity "Seatinfo").
class TSeatInfo : public IQV_RESTObject {
public:
    explicit TSeatInfo(TQV_Seat* seat) : FSeat(seat) {}
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json&) override {}
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TSeatInfo"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Seatinfo"; }
    std::string GetRESTCreateURI() override { return "Seatinfos"; }
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void BeforeDestroy() override {}

private:
    TAuditData FAuditData;
    TQV_Seat* FSeat;
    std::string FRESTURI;
};

class TSeatInfoList : public IQV_RESTObjectList {
public:
    // One seat info per seat of every room, rooms in list order.
    explicit TSeatInfoList(TRoomList& rooms);
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TSeatInfoList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json&) override { return nullptr; }
    std::string GetRESTEntity() override { return "Seatinfo"; }
    std::string GetRESTURI() override;
    void Delete(IQV_RESTObject*) override {}
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void NotifyUpdate() override {}
    int32_t GetCount() const { return int32_t(FSeatInfos.size()); }

private:
    std::vector<std::unique_ptr<TSeatInfo>> FSeatInfos;
};

// The open event's room list, when it is a TRoomList.
TRoomList* EventRooms(TQV_Event* event);

} // namespace qv
