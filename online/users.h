#pragma once
// The online service's users: one TQV_User per entity "User", all of them in the
// process-wide TUserList. The logged-in user answers the program's rights questions:
// named permissions and the seat categories it may change.

#include "core/dataset.h"
#include "model/eventhost.h"
#include "model/restobject.h"
#include "model/types.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQV_User : public IQV_RESTObject, public IQVUser {
public:
    TQV_User();
    ~TQV_User() override;

    // A local user with the default rights of a new user.
    static std::unique_ptr<TQV_User> CreateUser(const std::string& userid);
    // A user as the service sent it; the JSON must carry "__resturi".
    static std::unique_ptr<TQV_User> CreateFromJson(const nlohmann::ordered_json& json);
    // A login the service does not list: the id and no right at all.
    static std::unique_ptr<TQV_User> CreateWithoutRights(const std::string& userid);

    // The field named by the permission read as a Boolean; absent is not granted.
    bool IsAuthorized(const std::string& permission) const;
    // Whether the user may change the seat or guest (by its category); false for
    // anything else.
    bool CanModifyObject(IQV_RESTObject* iobj) const;
    void UpdateCategories();
    TAuthCategories EAuthCategories() const { return FAuthCategories; }
    const std::string& EUserID() const { return FUserId; }
    // "User_name", or "User_id" when the name is empty.
    std::string DisplayName() const;
    const TGenericDataSet& UserData() const { return *FUserData; }
    // Replaces the fields (the id too) and recomputes the categories.
    void AssignUserData(const TGenericDataSet& data);
    void SetAuditData(const TAuditData& audit) { FAuditData = audit; }

    // IQVUser
    bool GetESeatAuth_All() const override { return IsAuthorized("Auth_seat_all"); }
    bool GetESeatAuth_A() const override { return IsAuthorized("Auth_seat_a"); }
    bool GetESeatAuth_B() const override { return IsAuthorized("Auth_seat_b"); }
    bool GetESeatAuth_C() const override { return IsAuthorized("Auth_seat_c"); }
    bool GetESeatAuth_D() const override { return IsAuthorized("Auth_seat_d"); }
    TAuthCategory GetDefaultAuth() const override;
    std::string GetUserId() const override { return FUserId; }

    // IQV_RESTObject
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TQV_User"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "User"; }
    std::string GetRESTCreateURI() override { return "Users"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

private:
    TAuditData FAuditData;
    std::unique_ptr<TGenericDataSet> FUserData;
    std::string FUserId;
    std::string FRESTURI;
    bool FModified = false;
    TAuthCategories FAuthCategories;
};

// The fields a new user starts with, in the order a form shows them.
std::unique_ptr<TGenericDataSet> NewUserDataSet(const std::string& userid);

class TUserList : public IQV_RESTObjectList {
public:
    TUserList() = default;
    ~TUserList() override;

    // Keeps the user under its "User_id" (letter case aside) and notifies. False, and
    // the user is not taken, when the id is empty or already listed.
    bool AddUser(std::unique_ptr<TQV_User> user);
    // Takes the user out (handed back to the caller) and notifies.
    std::unique_ptr<TQV_User> RemoveUser(TQV_User* user);
    TQV_User* GetUser(const std::string& userid) const;
    // Ids in the list's order (as added).
    std::vector<std::string> UserIds() const;
    size_t Count() const { return FUsers.size(); }
    void Clear();
    // Tells the user-list listeners, unless an event is loading.
    void NotifyUserListChange();

    // IQV_RESTObjectList
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TUserList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "User"; }
    std::string GetRESTURI() override { return "Users"; }
    // Takes the user out of the list and deletes it on the service; it is freed.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override { NotifyUserListChange(); }

private:
    std::vector<std::unique_ptr<TQV_User>> FUsers; // in the order added
    bool FModified = false;
};

// The program's one user list.
TUserList& UserList();

} // namespace qv
