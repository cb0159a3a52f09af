/*
 * Keeps each service user as a record of named fields, derives from it which seats and guests the
 * user may change, and holds the users in an owning list. A record comes in through AssignUserData
 * or SetDBDataJson, and both finish by refreshing the id and the category set, which are derived
 * from the record. CanModifyObject and GetDefaultAuth read that set, while IsAuthorized reads the
 * record itself. Entries from the service pass through CreateObjectFromJSON into AddUser, which
 * keeps the ids unique, and list changes are announced to the UserList listeners unless the host
 * is loading.
 */
#include "online/users.h"

#include "core/logger.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "event/eventservices.h"
#include "model/guests.h"
#include "model/seats.h"

#include <algorithm>

namespace qv {

namespace {
// The seat rights in category order: bit k of the categories is category ordinal k.
const char* const kSeatRights[] = {"Auth_seat_all", "Auth_seat_a", "Auth_seat_b", "Auth_seat_c", "Auth_seat_d"};

// One row of the starting rights. A right without a row is not set in a new record and so reads as
// not granted.
struct TDefaultRight {
    const char* FName;
    bool FValue;
};
// What a user made here starts with.
const TDefaultRight kDefaultRights[] = {
    {"Auth_seat_all", true},       {"Auth_seat_a", false},        {"Auth_seat_b", false},
    {"Auth_seat_c", false},        {"Auth_seat_d", false},        {"Auth_guest_modify", true},
    {"Auth_guest_view", true},     {"Auth_room_modify", true},    {"Auth_room_view", true},
    {"Auth_ticket_view", true},    {"Auth_ticket_print", true},   {"Auth_seating_view", true},
    {"Auth_seating_modify", true}, {"Auth_admin", false},         {"Auth_report_modify", true},
    {"Auth_report", true},
};
} // namespace

// The name fields start as the id, so DisplayName has something to show until a real name is
// stored.
std::unique_ptr<TGenericDataSet> NewUserDataSet(const std::string& userid)
{
    auto data = std::make_unique<TGenericDataSet>();
    data->SetField("User_id", userid);
    data->SetField("User_name", userid);
    data->SetField("User_name2", userid);
    data->SetField("Role_name", "qv_access");
    for (const TDefaultRight& r : kDefaultRights)
        data->SetFieldAsBoolean(r.FName, r.FValue);
    return data;
}

// ---------------------------------------------------------------------------------
// TQV_User

TQV_User::TQV_User() : FUserData(std::make_unique<TGenericDataSet>()) {}

TQV_User::~TQV_User() = default;

std::unique_ptr<TQV_User> TQV_User::CreateUser(const std::string& userid)
{
    auto user = std::make_unique<TQV_User>();
    user->AssignUserData(*NewUserDataSet(userid));
    return user;
}

// The record starts empty, so a right the service leaves out is not granted. Throws when __resturi
// is missing or is not a string.
std::unique_ptr<TQV_User> TQV_User::CreateFromJson(const nlohmann::ordered_json& json)
{
    auto user = std::make_unique<TQV_User>();
    user->SetDBDataJson(json);
    user->SetAuditDataJson(json);
    return user;
}

// With only the id in the record, IsAuthorized is false for every right and the category set is
// empty, so CanModifyObject refuses everything.
std::unique_ptr<TQV_User> TQV_User::CreateWithoutRights(const std::string& userid)
{
    auto user = std::make_unique<TQV_User>();
    TGenericDataSet data;
    data.SetField("User_id", userid);
    user->AssignUserData(data);
    return user;
}

// The id and the categories are derived from the record, so they are refreshed after it is
// assigned. Changing FUserData without these two steps would leave them stale.
void TQV_User::AssignUserData(const TGenericDataSet& data)
{
    FUserData->Assign(&data);
    FUserId = FUserData->GetField("User_id");
    UpdateCategories();
}

bool TQV_User::IsAuthorized(const std::string& permission) const
{
    return !permission.empty() && FUserData->GetFieldAsBoolean(permission, false);
}

// The set is emptied first, so a right that was withdrawn drops out. With only Auth_seat_b
// granted, k = 2 is included and the bits are 4.
void TQV_User::UpdateCategories()
{
    FAuthCategories = {};
    for (size_t k = 0; k < std::size(kSeatRights); ++k)
        if (IsAuthorized(kSeatRights[k]))
            FAuthCategories.Include(static_cast<TAuthCategory>(k));
}

// The lowest ordinal wins: rights a and d give sa_userA. An empty set also yields sa_UserDefault,
// so the result does not prove that the user holds that category.
TAuthCategory TQV_User::GetDefaultAuth() const
{
    for (size_t k = 0; k < std::size(kSeatRights); ++k)
        if (FAuthCategories.Contains(static_cast<TAuthCategory>(k)))
            return static_cast<TAuthCategory>(k);
    return sa_UserDefault;
}

// Auth_seat_all stands for category sa_UserDefault alone, so by itself it does not open a seat or
// guest of sa_userB. Objects of other types are refused whatever the rights.
bool TQV_User::CanModifyObject(IQV_RESTObject* iobj) const
{
    if (!iobj)
        return false;
    if (auto* seat = dynamic_cast<TQV_Seat*>(iobj))
        return FAuthCategories.Contains(seat->GetSeatAuth());
    if (auto* guest = dynamic_cast<TQV_Guest*>(iobj))
        return FAuthCategories.Contains(guest->GetEGuestAuth());
    return false;
}

std::string TQV_User::DisplayName() const
{
    std::string name = FUserData->GetField("User_name");
    return name.empty() ? FUserData->GetField("User_id") : name;
}

// Uses the caller's data set, or creates one if the pointer is empty. An edited set has to go back
// through AssignUserData to change the categories.
void TQV_User::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (!dbdata)
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->Assign(FUserData.get());
}

void TQV_User::SetDBDataJson(const nlohmann::ordered_json& json)
{
    // Read before anything is changed, so a missing address throws and leaves the record as it
    // was.
    const std::string uri = json.at("__resturi").get<std::string>();
    if (IQVRESTModule* m = GetRESTModule())
        m->UpdateDatasetFromJSON(this, *FUserData, json);
    else
        for (auto it = json.begin(); it != json.end(); ++it) {
            const auto& v = it.value();
            if (it.key() == "__resturi" || it.key() == "__metadata")
                continue;
            // A null removes the field, so a right sent as null reads as not granted. Numbers and
            // nested values are kept as their JSON text, for example 5 as "5".
            if (v.is_null())
                FUserData->RemoveField(it.key());
            else if (v.is_boolean())
                FUserData->SetFieldAsBoolean(it.key(), v.get<bool>());
            else
                FUserData->SetField(it.key(), v.is_string() ? v.get<std::string>() : v.dump());
        }
    // The loop above skips this key, so the removal serves the module's path. The address is kept
    // by SetRESTURI, not as a field.
    FUserData->RemoveField("__resturi");
    SetRESTURI(uri);
    FUserId = FUserData->GetField("User_id");
    UpdateCategories();
}

// An address that was set wins. Otherwise one is built from the id on each call and not stored:
// O'HARA gives Users('O''HARA').
std::string TQV_User::GetRESTURI()
{
    if (!FRESTURI.empty())
        return FRESTURI;
    std::string id = FUserData->GetField("User_id"), lit = "'";
    for (char c : id) {
        lit += c;
        if (c == '\'')
            lit += '\'';
    }
    return "Users(" + lit + "')";
}

// ---------------------------------------------------------------------------------
// TUserList

TUserList::~TUserList() = default;

TQV_User* TUserList::GetUser(const std::string& userid) const
{
    for (const auto& u : FUsers)
        if (SameAsciiNoCase(u->EUserID(), userid))
            return u.get();
    return nullptr;
}

// Takes ownership even when it refuses: a user without id, or whose id is listed in another case,
// is destroyed on return, so a pointer kept by the caller is then dead.
bool TUserList::AddUser(std::unique_ptr<TQV_User> user)
{
    if (!user || user->EUserID().empty() || GetUser(user->EUserID()))
        return false;
    FUsers.push_back(std::move(user));
    NotifyUserListChange();
    return true;
}

// Matches by address, so null or a user from elsewhere gives nullptr and no notice.
std::unique_ptr<TQV_User> TUserList::RemoveUser(TQV_User* user)
{
    auto it = std::find_if(FUsers.begin(), FUsers.end(), [user](const auto& u) { return u.get() == user; });
    if (it == FUsers.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the user.
    std::unique_ptr<TQV_User> out = std::move(*it);
    FUsers.erase(it);
    NotifyUserListChange();
    return out;
}

std::vector<std::string> TUserList::UserIds() const
{
    std::vector<std::string> ids;
    for (const auto& u : FUsers)
        ids.push_back(u->EUserID());
    return ids;
}

// Pointers handed out by GetUser or GetEntryList are dead after this. An already empty list sends
// no notice.
void TUserList::Clear()
{
    if (FUsers.empty())
        return;
    FUsers.clear();
    NotifyUserListChange();
}

// A notice that falls into loading is dropped, not saved up for later.
void TUserList::NotifyUserListChange()
{
    if (HostLoading())
        return;
    if (IQVEventMainForm* f = GetEventMainForm())
        f->Listeners().Send(TListenerKind::UserList, TListNotice::UserListChange);
}

std::vector<IQV_RESTObject*> TUserList::GetEntryList()
{
    std::vector<IQV_RESTObject*> out;
    for (const auto& u : FUsers)
        out.push_back(u.get());
    return out;
}

IQV_RESTObject* TUserList::CreateObjectFromJSON(const nlohmann::ordered_json& json)
{
    if (json.is_null())
        return nullptr;
    std::unique_ptr<TQV_User> user = TQV_User::CreateFromJson(json);
    TQV_User* raw = user.get();
    // Copied before the move, because a refused user is already destroyed when the log line needs
    // its id.
    const std::string id = raw->EUserID();
    if (!AddUser(std::move(user))) {
        TQVLogger::Log("the online service lists the user '" + id + "' twice or without id: skipped");
        return nullptr;
    }
    return raw;
}

// The user leaves the list, and listeners hear of it, before the service is asked to delete it.
// owned keeps the object alive during that call; a user not in this list never reaches the
// service.
void TUserList::Delete(IQV_RESTObject* obj)
{
    auto* user = dynamic_cast<TQV_User*>(obj);
    std::unique_ptr<TQV_User> owned = user ? RemoveUser(user) : nullptr;
    if (!owned)
        return;
    if (IQVRESTModule* m = GetRESTModule())
        m->DeleteRESTObject(owned.get());
}

// Created on the first call and shared by all callers.
TUserList& UserList()
{
    static TUserList list;
    return list;
}

} // namespace qv
