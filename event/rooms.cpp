/*
 * Keeps floor plans in step with everything that points at them: views, seat maps, the seat
 * assignment, window companions and online records. The planner, the event reader and service data
 * enter by different methods that meet in one append, which fills both the list and the GUID
 * index. A plan is set or replaced through attach, so room, root group and companion agree.
 * Removal detaches views and seats while the room still exists, frees it, and only then finds the
 * views a new place. Seat infos are built from the finished rooms and hold bare seat pointers.
 */
#include "event/rooms.h"

#include "core/logger.h"
#include "core/paths.h"
#include "core/restmodule.h"
#include "core/xmlescape.h"
#include "core/texts.h"
#include "event/eventxml.h"
#include "model/eventhost.h"
#include "model/helplines.h"
#include "model/printareas.h"
#include "model/qvobjs.h"
#include "model/seats.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv {

namespace {

// The host is not owned here; null means that no window layer is connected.
IQVRoomWindowsHost*& roomWindowsHostSlot()
{
    static IQVRoomWindowsHost* host = nullptr;
    return host;
}

std::string roomWithoutCR(std::string text)
{
    // Removes every CR, so "a\r\nb" becomes "a\nb".
    std::erase(text, '\r');
    return text;
}

void roomFillFromJSON(IQV_RESTObject* obj, TGenericDataSet& ds, const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return;
    // With a REST module the module does the mapping; the loop below is the fallback without one.
    if (IQVRESTModule* m = GetRESTModule()) {
        m->UpdateDatasetFromJSON(obj, ds, json);
        return;
    }
    for (const auto& [key, value] : json.items()) {
        // A null removes the field instead of storing an empty text. A string is stored without
        // its quotes and any other value as its JSON text, so 12 becomes "12" and true becomes
        // "true".
        if (value.is_null())
            ds.RemoveField(key);
        else
            ds.SetDsetField(key, value.is_string() ? value.get<std::string>() : value.dump());
    }
}

// Collects the seats of a plan as typed pointers; the plan keeps ownership, so the result is good
// only while the plan lives.
std::vector<TQV_Seat*> roomSeatsOf(TQV_Object& group)
{
    TQV_ObjectList list;
    group.GetSeats(list);
    std::vector<TQV_Seat*> seats;
    seats.reserve(list.size());
    for (TQV_Object* o : list)
        if (auto* s = dynamic_cast<TQV_Seat*>(o))
            seats.push_back(s);
    return seats;
}

void roomNotifySeatList()
{
    // Listeners are told whether this is a real change: the flag is false while the host is
    // loading.
    if (IQVEventMainForm* mf = GetEventMainForm())
        NotifySeatListChange(mf->Listeners(), !HostLoading());
}

std::string roomReadWholeFile(const std::string& filename)
{
    // Binary mode hands the bytes over unchanged, line ends included.
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        throw EEventXmlError("The file \"" + filename + "\" cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plan of "defaultroom.xml" in the rooms folder; none without one (or when it
// does not read, which is logged).
std::unique_ptr<TQV_Group> roomDefaultPlan()
{
    const std::string templ = GetRoomPath("defaultroom.xml");
    std::error_code ec;
    // The error code overload reports a failed check as an error code instead of throwing.
    if (templ.empty() || !std::filesystem::exists(templ, ec))
        return nullptr;
    try {
        // A template that cannot be opened or parsed must not stop a room from being made, so the
        // exception ends here and the caller falls back to an empty plan.
        return ReadRoomTemplate(roomReadWholeFile(templ));
    } catch (const std::exception& e) {
        TQVLogger::Log("defaultroom.xml: " + std::string(e.what()));
        return nullptr;
    }
}

// An empty plan keeps its 600 x 600 area; a plan with content fits around it.
void roomFitPlan(TQV_Group& g)
{
    if (g.GetChildCount() > 0)
        g.FitSize();
}

} // namespace

void SetRoomWindowsHost(IQVRoomWindowsHost* host) { roomWindowsHostSlot() = host; }
IQVRoomWindowsHost* GetRoomWindowsHost() { return roomWindowsHostSlot(); }

// Null for a null event as well as for a room list of another type.
TRoomList* EventRooms(TQV_Event* event) { return event ? dynamic_cast<TRoomList*>(event->GetRoomList()) : nullptr; }

// ---------------------------------------------------------------------------------
// TRoom

TRoom::TRoom(TRoomList* owner, std::unique_ptr<TQV_Group> group) : TRoom(owner, std::move(group), TGUID::NewGUID()) {}

namespace {
TRoomCompanionFactory& RoomCompanionFactory()
{
    static TRoomCompanionFactory factory;
    return factory;
}
} // namespace

void SetRoomCompanionFactory(TRoomCompanionFactory factory)
{
    RoomCompanionFactory() = std::move(factory);
}

// The GUID is set before attach, which copies it to the root group. The companion is made last, so
// its factory sees the room with its group, if it was given one.
TRoom::TRoom(TRoomList* owner, std::unique_ptr<TQV_Group> group, const TGUID& guid) : FOwner(owner)
{
    SetEGUID(guid);
    attach(std::move(group));
    if (RoomCompanionFactory())
        FCompanion = RoomCompanionFactory()(*this);
}

TRoom::~TRoom()
{
    // The companion goes while the room and its plan are still complete.
    FCompanion.reset();
    // Clears the plan's back pointers before the members are destroyed, so the plan does not point
    // to a dying room.
    if (FGroup)
        FGroup->SetRoom(nullptr, nullptr);
}

// The one place where a room gets its root group. The group it held before is freed by the
// assignment, so a caller that still needs it must move it out first, as SetDBDataJson does.
void TRoom::attach(std::unique_ptr<TQV_Group> group)
{
    FGroup = std::move(group);
    if (FGroup) {
        // One identity for the room: its root group carries the room's GUID.
        if (!EGUID().IsEmpty())
            FGroup->SetUniqueID(EGUID());
        FGroup->SetRoom(this, this);
    }
    // Not reached during construction, where the companion does not exist yet; it matters when a
    // plan arrives later or is replaced.
    if (FCompanion)
        FCompanion->RoomGroupChanged(*this);
}

std::string TRoom::GetName() const { return FGroup ? FGroup->GetObjectName() : std::string(); }

void TRoom::SetName(const std::string& name)
{
    if (FGroup)
        FGroup->SetObjectName(name);
}

void TRoom::RemoveSeat(TQV_Seat* seat)
{
    // Only the map entry goes; the seat itself stays in the plan. Before a map has been built
    // there is nothing to do.
    if (FSeatMap && seat)
        FSeatMap->erase(seat->GetUniqueID());
}

void TRoom::buildSeatMap()
{
    // Starts from an empty map, so no pointer into an earlier plan survives. Should two seats
    // share an ID, the later one wins.
    FSeatMap = std::make_unique<TSeatMap>();
    if (FGroup)
        for (TQV_Seat* s : roomSeatsOf(*FGroup))
            (*FSeatMap)[s->GetUniqueID()] = s;
}

std::string TRoom::GetAsXML() const
{
    // A room without a plan gives an empty text.
    if (!FGroup)
        return {};
    std::ostringstream out;
    FGroup->WriteXML(out);
    return roomWithoutCR(out.str());
}

std::string TRoom::GetPrintAreasAsXML() const
{
    std::ostringstream out;
    out << "<printareas>\n";
    if (FGroup)
        if (TPrintAreas* pa = FGroup->GetPrintAreas())
            pa->WriteXML(out);
    out << "</printareas>\n";
    return roomWithoutCR(out.str());
}

void TRoom::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    // A data set passed in is filled further and keeps its other fields; a new one is made only
    // when the caller has none.
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    const std::string guid = GUIDToRESTString(EGUID());
    const TQV_Event& ev = FOwner->GetEvent();
    dbdata->SetField("Layout_data", GetAsXML());
    dbdata->SetField("Layout_printareas", GetPrintAreasAsXML());
    dbdata->SetField("Layout_name", GetName());
    // The room's one GUID goes out under four field names, because layout and room are the same
    // record here.
    dbdata->SetField("Roomlayout_ID", guid);
    dbdata->SetField("FK_roomlayout_ID", guid);
    dbdata->SetField("FK_room_ID", guid);
    dbdata->SetField("FK_event_ID", GUIDToRESTString(ev.GetEGUID()));
    dbdata->SetField("FK_location_ID", GUIDToRESTString(ev.GetLocationID()));
    dbdata->SetField("room_ID", guid);
}

std::string TRoom::GetRESTURI()
{
    // An address given by the service wins over the one composed from the keys below.
    if (!FRESTURI.empty())
        return FRESTURI;
    const TQV_Event& ev = FOwner->GetEvent();
    // A room not yet stored has no location of its own: it is stored under the
    // event's, as GetDBData hands it over.
    TGUID location = RESTStringToGUIDOrEmpty(GetField("FK_location_ID"));
    if (location.IsEmpty())
        location = ev.GetLocationID();
    return "EventRoomlayouts(FK_event_ID=" + GUIDToODataLiteral(ev.GetEGUID()) +
           ",FK_location_ID=" + GUIDToODataLiteral(location) +
           ",FK_roomlayout_ID=" + GUIDToODataLiteral(EGUID()) + ")";
}

TRoom* TRoom::CreateFromJSON(TRoomList* owner, const nlohmann::ordered_json& json)
{
    // The room starts without plan and GUID. A companion is made at once all the same and learns
    // of the plan when AddRoomFromDB attaches it.
    auto room = std::unique_ptr<TRoom>(new TRoom(owner, nullptr, TGUID{}));
    // An empty map stands in until the seats are known, so GetSeatMap does not return null
    // meanwhile.
    room->FSeatMap = std::make_unique<TSeatMap>();
    roomFillFromJSON(room.get(), *room, json);
    const TGUID guid = JSONFieldToGUID(json, "FK_roomlayout_ID");
    // The GUID must be final before AddRoomFromDB, which copies it to the group and uses it as the
    // index key.
    room->SetEGUID(guid.IsEmpty() ? TGUID::NewGUID() : guid);
    room->FRESTURI = JSONFieldToText(json, "__resturi");
    AuditDataFromJSON(room->FAuditData, json);
    const std::string name = room->GetField("LAYOUT_NAME");
    const std::string layout = room->GetField("Layout_data");

    // Until AddRoomFromDB the room is held only by the local pointer, so an exception from reading
    // the layout frees it and leaves the list unchanged.
    std::unique_ptr<TQV_Group> group = layout.empty() ? std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 600, 600))
                                                      : CreateRoomGroupFromXML(layout);
    // Without a layout the room shows the default plan under its own record, not a
    // second record sharing the group.
    if (layout.empty()) {
        if (std::unique_ptr<TQV_Group> plan = roomDefaultPlan())
            group = std::move(plan);
    }
    // Ownership moves to the list in the next step; this pointer is used for the rest of the
    // setup.
    TRoom* raw = room.get();
    owner->AddRoomFromDB(std::move(room), std::move(group), name);
    // Print areas are a separate field and are loaded into the finished plan.
    if (const std::string pa = raw->GetField("Layout_printareas"); !pa.empty())
        LoadXMLIntoGroup(*raw->FGroup, pa);
    raw->FGroup->SetUniqueID(raw->EGUID());
    raw->FGroup->AddView();
    // Seats are mapped and entered in the seat assignment only after the plan is complete and
    // listed.
    raw->buildSeatMap();
    if (IQVEventSeating* s = owner->GetEvent().GetEventSeating())
        s->AddSeatList(roomSeatsOf(*raw->FGroup));
    return raw;
}

void TRoom::SetDBDataJson(const nlohmann::ordered_json& json)
{
    roomFillFromJSON(this, *this, json);
    const TGUID guid = JSONFieldToGUID(json, "FK_roomlayout_ID");
    if (!guid.IsEmpty() && guid != EGUID()) {
        // The index is keyed by GUID. The old key has to be erased before SetEGUID overwrites it,
        // or a lookup by the old GUID would still find the room.
        FOwner->FRoomMap.erase(EGUID());
        SetEGUID(guid);
        FOwner->FRoomMap[guid] = this;
    }
    // An update that does not mention the address leaves the known one in place.
    if (json.contains("__resturi"))
        FRESTURI = JSONFieldToText(json, "__resturi");
    const std::string layout = GetField("Layout_data");
    // Without layout data the room keeps its plan.
    if (layout.empty())
        return;
    // The new plan is read in full before the old one is touched, so an exception here leaves the
    // room with its old plan and seat map.
    std::unique_ptr<TQV_Group> group = CreateRoomGroupFromXML(layout);
    group->SetObjectName(GetField("LAYOUT_NAME"));
    group->SetUniqueID(EGUID());

    // The old seat IDs are noted while the old plan is still in place; the seat assignment needs
    // them to go from the old seats to the new ones.
    std::vector<TGUID> oldSeats;
    if (FGroup)
        for (TQV_Seat* s : roomSeatsOf(*FGroup))
            oldSeats.push_back(s->GetUniqueID());
    // The old plan is kept alive past attach, because its views are handed to the new plan at the
    // end.
    std::unique_ptr<TQV_Group> old = std::move(FGroup);
    attach(std::move(group));
    // The map would otherwise still point at seats of the old plan.
    buildSeatMap();
    if (IQVEventSeating* s = FOwner->GetEvent().GetEventSeating())
        s->UpdateSeats(oldSeats, roomSeatsOf(*FGroup));
    if (IQVEventMainForm* mf = GetEventMainForm())
        NotifySeatListChange(mf->Listeners(), true);
    if (const std::string pa = GetField("Layout_printareas"); !pa.empty())
        LoadXMLIntoGroup(*FGroup, pa);
    if (old) {
        // The views move over before the old plan is freed at the end of this method.
        FGroup->AssignViews(*old);
        old->SetRoom(nullptr, nullptr);
    }
}

// ---------------------------------------------------------------------------------
// TRoomList

TRoomList::TRoomList(TQV_Event& event) : FEvent(event) { FRoomMap.reserve(500); }

// Going through Clear detaches views and seats room by room, which plain destruction of the list
// would not do.
TRoomList::~TRoomList() { Clear(); }

TRoom* TRoomList::GetRoom(int32_t index) const
{
    // With three rooms 0 to 2 pass; an empty list accepts no index.
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("room index " + std::to_string(index) + " outside 0 .. " +
                                std::to_string(GetCount() - 1));
    return FRooms[size_t(index)].get();
}

TRoom* TRoomList::GetRoomByGuid(const TGUID& guid) const
{
    auto it = FRoomMap.find(guid);
    return it == FRoomMap.end() ? nullptr : it->second;
}

// The room's GUID must be set by now, since it becomes the index key. It is read through the raw
// pointer because the room has already been moved into the list.
TRoom* TRoomList::append(std::unique_ptr<TRoom> room)
{
    room->FOwner = this;
    TRoom* raw = room.get();
    FRooms.push_back(std::move(room));
    FRoomMap[raw->EGUID()] = raw;
    return raw;
}

// A room the planner adds or removes is created or removed on the service with it (when
// online); its later changes then go as changes of that row.
void TRoomList::roomCreated(TRoom& room)
{
    if (IQVRESTModule* m = GetRESTModule())
        m->CreateRESTObject(&room, false);
}

void TRoomList::RemoveRoom(TRoom* room)
{
    if (!room)
        return;
    // The service is told first, because the room no longer exists after RemoveRoomInternal.
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(room);
    RemoveRoomInternal(room);
}

TQV_Group* TRoomList::AddRoom(const std::string& name)
{
    std::unique_ptr<TQV_Group> group = roomDefaultPlan();
    // Covers a missing template as well as one that could not be read.
    if (!group)
        group = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 600, 600));
    group->SetObjectName(name);
    TRoom* room = append(std::make_unique<TRoom>(this, std::move(group)));
    // Name and size are settled before the room is created on the service.
    roomFitPlan(*room->FGroup);
    roomCreated(*room);
    HostSetEModified(true);
    return room->FGroup.get();
}

TQV_Object* TRoomList::ImportRoom(const std::string& filename)
{
    std::error_code ec;
    if (!std::filesystem::exists(filename, ec))
        return nullptr;
    // The import adds its rooms to this list itself, so the old count marks where the new ones
    // start: with two rooms before and three after, only index 2 is created on the service.
    const size_t before = FRooms.size();
    TQV_Object* result = ImportRoomFromXML(FEvent, roomReadWholeFile(filename));
    for (size_t i = before; i < FRooms.size(); ++i)
        roomCreated(*FRooms[i]);
    HostSetEModified(true);
    return result;
}

// Neither creates a service record nor marks the event modified, since the room comes from a file
// being read and is not a user's change.
TQV_Group* TRoomList::AddRoomInternal(const TGUID& guid, const std::string& name)
{
    auto group = std::make_unique<TQV_Group>(guid, TQVRect::Create(0, 0, 600, 600));
    group->SetObjectName(name);
    TRoom* room = append(std::make_unique<TRoom>(this, std::move(group), guid));
    roomFitPlan(*room->FGroup);
    return room->FGroup.get();
}

TQV_Group* TRoomList::AddRoomFromDB(std::unique_ptr<TRoom> room, std::unique_ptr<TQV_Group> group,
                                    const std::string& name)
{
    group->SetObjectName(name);
    // The GUID comes from the record, so room, root group and index share one key.
    group->SetUniqueID(room->EGUID());
    room->attach(std::move(group));
    TRoom* raw = append(std::move(room));
    roomFitPlan(*raw->FGroup);
    return raw->FGroup.get();
}

std::unique_ptr<TRoom> TRoomList::TakeRoom(TRoom* room)
{
    // Searched by address. The caller becomes the owner of the room, which leaves both the list
    // and the index.
    auto it = std::find_if(FRooms.begin(), FRooms.end(), [&](const auto& r) { return r.get() == room; });
    if (it == FRooms.end())
        return nullptr;
    std::unique_ptr<TRoom> taken = std::move(*it);
    FRooms.erase(it);
    FRoomMap.erase(taken->EGUID());
    return taken;
}

// The order matters throughout: views and seats need the living room, while choosing a new room
// for a view needs a list without the old one. The pointer passed in is invalid after this call.
void TRoomList::RemoveRoomInternal(TRoom* room)
{
    if (!room)
        return;
    std::vector<IQVTableView*> views;
    if (TQV_Group* g = room->GetGroup())
        for (int32_t i = g->GetViewCount() - 1; i >= 0; --i) {
            IQVTableView* v = g->GetView(i);
            g->RemoveView(v);
            views.push_back(v);
        }
    // A view lets go of the room while it still exists: it unbinds itself from it.
    for (IQVTableView* v : views)
        v->SetRoom(nullptr);
    // The room's seats leave the seat assignment before the plan goes.
    if (IQVEventSeating* s = FEvent.GetEventSeating(); s && room->GetGroup())
        for (TQV_Seat* seat : roomSeatsOf(*room->GetGroup()))
            s->RemoveSeat(seat);
    // The room is destroyed here, not at the end of the method.
    TakeRoom(room).reset();
    IQVRoomWindowsHost* host = GetRoomWindowsHost();
    for (IQVTableView* v : views) {
        if (!host) {
            v->SetRoom(nullptr);
            continue;
        }
        // The removed room has left the list, so the front is a remaining one. A view that can
        // show any room moves there; a view tied to the removed room, or one with no room left to
        // show, is closed.
        if (host->IsMultiRoomView(v) && !FRooms.empty())
            FRooms.front()->GetGroup()->SetView(v);
        else
            host->CloseRoomView(v);
    }
    // Listeners are told after the removal, so the seats they find no longer include those of this
    // room.
    roomNotifySeatList();
    if (host)
        host->UpdateRoomLists();
}

void TRoomList::RemoveRoomView(IQVTableView* view)
{
    for (const auto& r : FRooms)
        if (r->GetGroup())
            r->GetGroup()->RemoveView(view);
}

void TRoomList::Clear()
{
    // Each pass shortens the list, which ends the loop. Taking rooms from the back leaves the
    // first room until last, so multi-room views have a place to go until then.
    while (!FRooms.empty())
        RemoveRoomInternal(FRooms.back().get());
}

void TRoomList::WriteXML(std::ostream& file) const
{
    file << "<rooms>\n";
    for (const auto& r : FRooms) {
        // The name is free text and must be escaped to stand in an attribute.
        file << "<room guid=\"" << GUIDToRESTString(r->EGUID()) << "\" description=\""
             << XMLEscapeAttribute(r->GetName()) << "\">\n";
        if (TQV_Group* g = r->GetGroup()) {
            // Inside a room the order is help lines, plan, print areas; a room without a plan is
            // written as an empty element.
            if (THelpLines* hl = g->HasHelpLines() ? g->GetHelpLines() : nullptr)
                hl->WriteRoomXML(file);
            g->WriteXML(file);
            if (TPrintAreas* pa = g->GetPrintAreas())
                pa->WriteXML(file);
        }
        file << "</room>\n";
    }
    file << "</rooms>\n";
}

void TRoomList::NotifyUpdate()
{
    for (const auto& r : FRooms)
        if (r->GetGroup())
            r->GetGroup()->InvalidateViews();
    if (IQVEventMainForm* mf = GetEventMainForm())
        NotifySeatListChange(mf->Listeners(), true);
}

std::vector<IQV_RESTObject*> TRoomList::GetEntryList()
{
    // The pointers stay owned by the room list and become invalid when their room is removed.
    std::vector<IQV_RESTObject*> list;
    for (const auto& r : FRooms)
        list.push_back(r.get());
    return list;
}

IQV_RESTObject* TRoomList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    // JSON null stands for no object and adds no room.
    if (json.is_null())
        return nullptr;
    return TRoom::CreateFromJSON(this, json);
}

std::string TRoomList::GetRESTURI()
{
    IQVEvent* open = OpenEvent();
    // The filter uses the open event; without one it carries an empty GUID.
    return "EventRoomlayouts?$filter=FK_event_ID eq " + GUIDToODataLiteral(open ? open->GetEGUID() : TGUID{});
}

void TRoomList::Delete(IQV_RESTObject* obj)
{
    for (const auto& r : FRooms)
        if (static_cast<IQV_RESTObject*>(r.get()) == obj) {
            RemoveRoomInternal(r.get());
            // Leaves at once, because the removal has just changed the vector this loop runs over.
            return;
        }
}

// ---------------------------------------------------------------------------------
// Seat infos

void TSeatInfo::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    IQVEvent* open = OpenEvent();
    dbdata->SetField("FK_event_ID", GUIDToRESTString(open ? open->GetEGUID() : TGUID{}));
    dbdata->SetField("FK_seat_ID", GUIDToRESTString(FSeat->GetUniqueID()));
    dbdata->SetField("SeatID", FSeat->GetDisplayName());
    TQV_Object* table = FSeat->GetParent();
    // A seat whose parent is not a table, or which has no parent, is sent with an empty table ID.
    dbdata->SetField("TableID", table && table->IsTable() ? table->GetTableID() : std::string());
}

std::string TSeatInfo::GetRESTURI()
{
    // An address given by the service is used first; otherwise event and seat together form the
    // key.
    if (!FRESTURI.empty())
        return FRESTURI;
    IQVEvent* open = OpenEvent();
    return "Seatinfos(FK_event_ID=" + GUIDToODataLiteral(open ? open->GetEGUID() : TGUID{}) +
           ",FK_seat_ID=" + GUIDToODataLiteral(FSeat->GetUniqueID()) + ")";
}

TSeatInfoList::TSeatInfoList(TRoomList& rooms)
{
    // A snapshot of the seats at this moment: seats added later have no entry, and the list must
    // not be used after a seat it covers is freed.
    for (int32_t i = 0; i < rooms.GetCount(); ++i)
        if (TQV_Group* g = rooms.GetRoomGroup(i))
            for (TQV_Seat* s : roomSeatsOf(*g))
                FSeatInfos.push_back(std::make_unique<TSeatInfo>(s));
}

std::vector<IQV_RESTObject*> TSeatInfoList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    // The list keeps ownership of the entries, so these pointers are good only as long as it
    // lives.
    for (const auto& s : FSeatInfos)
        list.push_back(s.get());
    return list;
}

std::string TSeatInfoList::GetRESTURI()
{
    IQVEvent* open = OpenEvent();
    return "Seatinfos?$filter=FK_event_ID eq " + GUIDToODataLiteral(open ? open->GetEGUID() : TGUID{});
}

} // namespace qv
